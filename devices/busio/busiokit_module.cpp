// BusIoKit's registration and the binding functions behind the script
// classes PortDevice and PortResponseData, the record PortDeviceInfo and
// the cast functions.
#include "devices/busio/busiokit_module.h"

#include <array>

#include "devices/busio/port_input_device.h"
#include "devices/busio/port_responses.h"
#include "devices/common/device_bindings.h"
#include "devices/common/device_dispatch.h"
#include "devices/common/device_module.h"
#include "devices/common/engine_args.h"

namespace busiokit
{
namespace
{

// The script's PortDeviceInfo as the engine lays it out.
struct PortDeviceInfoRecord
{
    // The field order and widths follow the fields that Declare registers for PortDeviceInfo,
    // because BindOpen reads the engine's record through this struct.
    int32_t Address;
    int32_t Size;
    int32_t Invert;
    int32_t Mask;
    int32_t Debounce;
    int32_t CollectionMode;
    // This is an engine string handle; BindOpen turns it into text with EngineStringText.
    qzHSTRING EmulateDeviceName;
};

CPortInputDevice& Device(qzARGS* args)
{
    return devices::Self<CPortInputDevice>(args);
}

void BindOpen(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Argument 1 is the PortDevice that Open runs on, and argument 2 is its PortDeviceInfo record;
    // dynamic_cast yields null for an object of any other class.
    CRteObject* object = devices::ArgObject(args, 1);
    auto* device = object != nullptr ? dynamic_cast<CPortInputDevice*>(object) : nullptr;
    const auto* record = static_cast<const PortDeviceInfoRecord*>(QzvmGetArgRecord(args, 2));
    if (device == nullptr || record == nullptr)
        throw devices::DeviceError(devices::kOpenFailed, "Unknown PortDevice", -1, "");
    PortDeviceInfo info;
    info.Address = record->Address;
    info.Size = record->Size;
    info.Invert = record->Invert;
    info.Mask = record->Mask;
    info.Debounce = record->Debounce;
    info.CollectionMode = record->CollectionMode;
    // Only this field needs the thread, because the record holds a handle and not the text itself.
    info.EmulateDeviceName = devices::EngineStringText(thread, record->EmulateDeviceName);
    device->OpenWithDeviceInfo(info);
}

void BindClose(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).Close();
}

void BindSetDebounce(qzHTHREAD, int32_t, qzARGS* args)
{
    // The new value arrives in argument 2; a negative long becomes a large unsigned debounce
    // through the cast.
    Device(args).SetDebounce(static_cast<uint32_t>(QzvmGetArgLong(args, 2)));
}

void BindGetDebounce(qzHTHREAD, int32_t, qzARGS* args)
{
    // Slot 0 carries the property's value back to the script, narrowed from the device's unsigned
    // value.
    QzvmSetArgLong(args, 0, static_cast<int32_t>(Device(args).GetDebounce()));
}

// Each entry's index is the number that Declare's registrations pass. Open uses 2, the Debounce
// property writes through 4 and reads through 5, and DataRaw and DataMasked read through 7 and 8.
// Index 0 holds no binding.
constexpr std::array<devices::DeviceBinding, 12> kBindings = {
    nullptr,
    &devices::BindLifeCycle<CPortInputDevice>,
    &BindOpen,
    &BindClose,
    &BindSetDebounce,
    &BindGetDebounce,
    &devices::BindLifeCycle<CPortResponseData>,
    &devices::BindExtra1<CPortResponseData>,
    &devices::BindExtra2<CPortResponseData>,
    &devices::BindCast<CPortInputDevice>,
    &devices::BindCast<CPortResponseData>,
    &devices::BindCast<CPortInputMask>,
};

void Declare(qzHPROTOLIST list)
{
    // The record type is registered before the PortDevice class, whose Open takes a PortDeviceInfo
    // record.
    QzvmRegisterType(list, "PortDeviceInfo");
    // Six LONG fields are followed by one STRING field, the same order that PortDeviceInfoRecord
    // mirrors.
    for (const char* field : {"Address", "Size", "Invert", "Mask", "Debounce", "CollectionMode"})
        QzvmRegisterTypeField(list, field, QZVT_LONG, nullptr);
    QzvmRegisterTypeField(list, "EmulateDeviceName", QZVT_STRING, nullptr);

    // Binding 1 is BindLifeCycle<CPortInputDevice>, and BaseKit.InputDevice is the script base
    // class.
    QzvmRegisterClass(list, "PortDevice", 1, "BaseKit.InputDevice");
    QzvmRegisterMethodSub(list, 0, "Open", 2, 1, 1, QZVT_RECORD, "PortDeviceInfo");
    QzvmRegisterMethodSub(list, 0, "Close", 3, 0, 0);
    QzvmRegisterProperty(list, 0, "Debounce", 4, 5, QZVT_LONG, nullptr);
    QzvmRegisterClass(list, "PortResponseData", 6, "BaseKit.ResponseData");
    // DataRaw and DataMasked pass -1 in the place where Debounce passes its setter number 4.
    QzvmRegisterProperty(list, 0, "DataRaw", -1, 7, QZVT_LONG, nullptr);
    QzvmRegisterProperty(list, 0, "DataMasked", -1, 8, QZVT_LONG, nullptr);
    // Cast functions 9 to 11 each take one BaseKit.RteObject and return it as the named class
    // through BindCast.
    QzvmRegisterFunction(list, 0, "CPortDevice", 9, QZVT_OBJECT, "PortDevice", 1, 1, QZVT_OBJECT,
                         "BaseKit.RteObject");
    QzvmRegisterFunction(list, 0, "CPortResponseData", 10, QZVT_OBJECT, "PortResponseData", 1, 1, QZVT_OBJECT,
                         "BaseKit.RteObject");
    // The mask's class is BaseKit's: scripts hold the port's masks as
    // InputMask objects.
    QzvmRegisterFunction(list, 0, "CPortInputMask", 11, QZVT_OBJECT, "BaseKit.InputMask", 1, 1, QZVT_OBJECT,
                         "BaseKit.RteObject");
}

} // namespace

TESSALY_DEVICE_MODULE_ENTRY_POINTS(Declare, kBindings)

} // namespace busiokit
