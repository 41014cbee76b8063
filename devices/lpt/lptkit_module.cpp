// LptKit's registration and the binding functions behind the script classes
// ParallelPortDevice and ParallelPortResponseData, the record
// ParallelPortDeviceInfo and the two cast functions.
#include "devices/lpt/lptkit_module.h"

#include <array>

#include "devices/common/device_bindings.h"
#include "devices/common/device_dispatch.h"
#include "devices/common/device_module.h"
#include "devices/common/engine_args.h"
#include "devices/lpt/lpt_responses.h"
#include "devices/lpt/lptkit_strings.h"
#include "devices/lpt/parallel_port_device.h"

namespace lptkit
{
namespace
{

// The script's ParallelPortDeviceInfo as the engine lays it out.
struct ParallelPortDeviceInfoRecord
{
    // The order and types must match what Declare registers for ParallelPortDeviceInfo (six longs,
    // then a string), because BindOpen reads the engine's record through this layout.
    int32_t LPT;
    int32_t Invert;
    int32_t Mask;
    int32_t DataPort;
    int32_t Debounce;
    int32_t CollectionMode;
    qzHSTRING EmulateDeviceName;
};

// Every binding reaches the script object's device through this; a call's own arguments start at
// index 2, and index 0 carries a function's or getter's result.
CParallelPortInputDevice& Device(qzARGS* args)
{
    return devices::Self<CParallelPortInputDevice>(args);
}

void BindSetDebounce(qzHTHREAD, int32_t, qzARGS* args)
{
    // The script's Long is cast to unsigned, so -1 arrives as 4294967295.
    Device(args).SetDebounce(static_cast<uint32_t>(QzvmGetArgLong(args, 2)));
}

void BindGetDebounce(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, static_cast<int32_t>(Device(args).GetDebounce()));
}

void BindClose(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).Close();
}

void BindConfigureForInput(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).ConfigurePortForInput();
}

void BindConfigureForOutput(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).ConfigurePortForOutput();
}

void BindOpen(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CParallelPortInputDevice& device = Device(args);
    const auto* record = static_cast<const ParallelPortDeviceInfoRecord*>(QzvmGetArgRecord(args, 2));
    // A missing record raises the common invalid-parameter error before the device is touched.
    if (record == nullptr)
        throw devices::DeviceError(devices::kInvalidParameter);
    ParallelPortDeviceInfo info;
    info.LPT = record->LPT;
    info.Invert = record->Invert;
    info.Mask = record->Mask;
    info.DataPort = record->DataPort;
    info.Debounce = record->Debounce;
    info.CollectionMode = record->CollectionMode;
    // The engine string handle is converted to text through the calling thread.
    info.EmulateDeviceName = devices::EngineStringText(thread, record->EmulateDeviceName);
    device.OpenWithDeviceInfo(info);
}

void BindResetBit(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).ResetBit(QzvmGetArgInteger(args, 2));
}

void BindSetBit(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).SetBit(QzvmGetArgInteger(args, 2));
}

void BindToggleBit(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).ToggleBit(QzvmGetArgInteger(args, 2));
}

void BindWriteByte(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).WriteByte(QzvmGetArgInteger(args, 2));
}

void BindReadCurrentByte(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgInteger(args, 0, Device(args).ReadCurrentByte());
}

// A slot's index is the number each Declare call gives its class, property, method or function
// (Open is 7, ReadCurrentByte 12, the response data class 14), so the order here and the numbers
// in Declare must change together; slot 0 stays empty.
constexpr std::array<devices::DeviceBinding, 18> kBindings = {
    nullptr,
    &devices::BindLifeCycle<CParallelPortInputDevice>,
    &BindSetDebounce,
    &BindGetDebounce,
    &BindClose,
    &BindConfigureForInput,
    &BindConfigureForOutput,
    &BindOpen,
    &BindResetBit,
    &BindSetBit,
    &BindToggleBit,
    &BindWriteByte,
    &BindReadCurrentByte,
    &devices::BindCast<CParallelPortInputDevice>,
    &devices::BindLifeCycle<CParallelPortResponseData>,
    &devices::BindExtra1<CParallelPortResponseData>,
    &devices::BindExtra2<CParallelPortResponseData>,
    &devices::BindCast<CParallelPortResponseData>,
};

void Declare(qzHPROTOLIST list)
{
    // The record's fields are registered in the same order as ParallelPortDeviceInfoRecord lays
    // them out.
    QzvmRegisterType(list, "ParallelPortDeviceInfo");
    for (const char* field : {"LPT", "Invert", "Mask", "DataPort", "Debounce", "CollectionMode"})
        QzvmRegisterTypeField(list, field, QZVT_LONG, nullptr);
    QzvmRegisterTypeField(list, "EmulateDeviceName", QZVT_STRING, nullptr);

    // Class number 1 is the lifecycle entry of kBindings, and the class derives from BaseKit's
    // InputDevice.
    QzvmRegisterClass(list, "ParallelPortDevice", 1, "BaseKit.InputDevice");
    // Debounce is set through slot 2 and read through slot 3.
    QzvmRegisterProperty(list, 0, "Debounce", 2, 3, QZVT_LONG, nullptr);
    QzvmRegisterMethodSub(list, 0, "Close", 4, 0, 0);
    QzvmRegisterMethodSub(list, 0, "ConfigurePortForInput", 5, 0, 0);
    QzvmRegisterMethodSub(list, 0, "ConfigurePortForOutput", 6, 0, 0);
    // Open takes exactly one argument, a record of LptKit's ParallelPortDeviceInfo type.
    QzvmRegisterMethodSub(list, 0, "Open", 7, 1, 1, QZVT_RECORD, "LptKit.ParallelPortDeviceInfo");
    QzvmRegisterMethodSub(list, 0, "ResetBit", 8, 1, 1, QZVT_INTEGER);
    QzvmRegisterMethodSub(list, 0, "SetBit", 9, 1, 1, QZVT_INTEGER);
    QzvmRegisterMethodSub(list, 0, "ToggleBit", 10, 1, 1, QZVT_INTEGER);
    QzvmRegisterMethodSub(list, 0, "WriteByte", 11, 1, 1, QZVT_INTEGER);
    QzvmRegisterMethodFunction(list, 0, "ReadCurrentByte", 12, QZVT_INTEGER, nullptr, 0, 0);
    // The cast function takes any BaseKit RteObject and returns it as a ParallelPortDevice through
    // BindCast in slot 13.
    QzvmRegisterFunction(list, 0, "CParallelPortDevice", 13, QZVT_OBJECT, "ParallelPortDevice", 1, 1,
                         QZVT_OBJECT, "BaseKit.RteObject");
    QzvmRegisterClass(list, "ParallelPortResponseData", 14, "BaseKit.ResponseData");
    // DataRaw and DataMasked have -1 in the setter position and only a getter slot (15 and 16),
    // served by the BindExtra entries.
    QzvmRegisterProperty(list, 0, "DataRaw", -1, 15, QZVT_LONG, nullptr);
    QzvmRegisterProperty(list, 0, "DataMasked", -1, 16, QZVT_LONG, nullptr);
    QzvmRegisterFunction(list, 0, "CParallelPortResponseData", 17, QZVT_OBJECT, "ParallelPortResponseData", 1,
                         1, QZVT_OBJECT, "BaseKit.RteObject");
}

} // namespace

// Declare and kBindings are handed to the module's entry points, one describing the types and the
// other dispatching calls by number.
TESSALY_DEVICE_MODULE_ENTRY_POINTS(Declare, kBindings)

} // namespace lptkit
