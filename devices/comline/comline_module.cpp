// ComLineKit's registration and the bindings behind the script class
// SerialDevice, its record type SerialDeviceInfo and the line constants.
#include "devices/comline/comline_module.h"

#include <algorithm>
#include <array>
#include <climits>
#include <span>
#include <vector>

#include "core/script/bs_args.h"
#include "devices/comline/comline_strings.h"
#include "devices/comline/serial_device.h"
#include "devices/common/ansi_text.h"
#include "devices/common/device_bindings.h"
#include "devices/common/device_bytes.h"
#include "devices/common/device_dispatch.h"
#include "devices/common/device_module.h"
#include "devices/common/engine_args.h"

namespace comlinekit
{
namespace
{

qzHINSTANCE g_instance = nullptr;
// The script thread of the latest runtime call, returned by CurrentScriptThread; null before the
// first call and again after Term.
qzHTHREAD g_thread = nullptr;

// A method call's object; count is the engine's, the object included.
CSerialDevice* Self(qzARGS* args)
{
    // Argument 1 is the object; the dynamic_cast yields null when it is not a CSerialDevice, and
    // every binding then does nothing.
    return dynamic_cast<CSerialDevice*>(devices::ArgObject(args, 1));
}

// Whether a method got its object and between least and most arguments.
bool MethodCount(int32_t count, int32_t least, int32_t most)
{
    // Example: a method with exactly one argument has least = most = 1, so only count 2 passes; 1
    // (object only) or 3 fails.
    return count >= least + 1 && count <= most + 1;
}

// The call's device when the count is one the registration allows; null
// (the call does nothing) otherwise.
CSerialDevice* Target(qzARGS* args, int32_t count, int32_t least, int32_t most)
{
    return MethodCount(count, least, most) ? Self(args) : nullptr;
}

void BindLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    // Creation and destruction of the script object go through the shared LifeCycle template,
    // chosen by operation.
    devices::LifeCycle<CSerialDevice>(operation, args);
}

template <int32_t (CSerialDevice::*Get)()> void BindGetLong(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    if (CSerialDevice* self = Target(args, count, 0, 0))
        CBSArgs(args, "", thread, true).ReturnLong((self->*Get)());
}

// Differs from BindGetLong only in taking a const getter, which the setting getters are.
template <int32_t (CSerialDevice::*Get)() const>
void BindGetSetting(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    if (CSerialDevice* self = Target(args, count, 0, 0))
        CBSArgs(args, "", thread, true).ReturnLong((self->*Get)());
}

// OutputCount and OutCount (indices 5 and 7) report 0 without looking at the object; only the
// count is checked.
void BindZero(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    if (MethodCount(count, 0, 0))
        CBSArgs(args, "", thread, true).ReturnLong(0);
}

// FlushOutBuffer and FlushOutputBuffer (16 and 17) do nothing.
void BindNothing(qzHTHREAD, int32_t, qzARGS*) {}

void BindSetInputMaxCount(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    if (CSerialDevice* self = Target(args, count, 1, 1))
        self->SetInputMaxCount(CBSArgs(args, "l", thread, true).Long(1));
}

void BindClose(qzHTHREAD, int32_t count, qzARGS* args)
{
    if (CSerialDevice* self = Target(args, count, 0, 0))
        self->Close();
}

void BindFlushInput(qzHTHREAD, int32_t count, qzARGS* args)
{
    if (CSerialDevice* self = Target(args, count, 0, 0))
        self->FlushInputBuffer();
}

void BindOpen(qzHTHREAD, int32_t count, qzARGS* args)
{
    // Argument 2 is the record; Declare registers it as ComLineKit.SerialDeviceInfo, and it is
    // cast straight to SerialDeviceInfo here.
    if (CSerialDevice* self = Target(args, count, 1, 1))
        self->OpenWithDeviceInfo(static_cast<const SerialDeviceInfo*>(QzvmGetArgRecord(args, 2)));
}

// A write of one value: WriteByte, WriteInteger, WriteLong.
template <int32_t (CSerialDevice::*Write)(int32_t), bool Long>
void BindWriteValue(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // The count is checked before any argument is read; WriteByte and WriteInteger read their
    // value with Int, WriteLong with Long.
    if (!MethodCount(count, 1, 1))
        return;
    CBSArgs a(args, "l", thread, true);
    if (CSerialDevice* self = Self(args))
        (self->*Write)(Long ? a.Long(1) : a.Int(1));
}

// The bytes a script array moves: every element without a count, else the
// count the script gave (negative: 10048, 0: nothing), at most the elements.
int32_t ArrayCount(const devices::IntegerArrayArg& array, int32_t count, qzARGS* args)
{
    // Elements are capped at INT32_MAX; count below 3 means the script gave only the array.
    // Example: ten elements with a count of 4 move 4, with a count of 20 move 10.
    const auto elements = static_cast<int32_t>(std::min<size_t>(array.Count(), INT32_MAX));
    if (count < 3)
        return elements;
    const auto wanted = devices::CheckByteCount(QzvmGetArgLong(args, 3));
    return static_cast<int32_t>(std::min<size_t>(wanted, static_cast<size_t>(elements)));
}

void BindWriteBytes(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CSerialDevice* self = Target(args, count, 1, 2);
    if (!self)
        return;
    std::vector<uint8_t> bytes;
    {
        devices::IntegerArrayArg array(thread, QzvmGetArgArray(args, 2));
        // ArrayCount runs before the usability check, so the count argument is checked even when
        // the array cannot be used.
        const int32_t n = ArrayCount(array, count, args);
        if (!array.Usable())
        {
            // An unusable array still reaches the device, as a write of no bytes.
            self->WriteBytesEach(nullptr, 0);
            return;
        }
        // The copy is made inside the block, so the array argument is released before the device
        // writes; each element keeps only its low byte, e.g. 0x1FF and -1 both become 0xFF.
        bytes.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(array.Data()[i] & 0xFF);
    }
    self->WriteBytesEach(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void BindReadBytes(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CSerialDevice* self = Target(args, count, 1, 2);
    if (!self)
        return;
    // count - 1 is the argument count without the object.
    CBSArgs a(args, "al", thread, true, count - 1);
    devices::IntegerArrayArg array(thread, QzvmGetArgArray(args, 2));
    const int32_t n = ArrayCount(array, count, args);
    if (!array.Usable())
    {
        uint8_t none = 0;
        self->ReadBytes(&none, 0);
        a.ReturnLong(0);
        return;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    // The device may read fewer than n; only those elements are written back, the rest of the
    // script's array is left as it was, and the count read is the result.
    const int32_t read = self->ReadBytes(bytes.data(), n);
    for (int32_t i = 0; i < read; ++i)
        array.Data()[i] = bytes[static_cast<size_t>(i)];
    a.ReturnLong(read);
}

void BindWriteString(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CSerialDevice* self = Target(args, count, 1, 2);
    if (!self)
        return;
    CBSArgs a(args, "sl", thread, true, count - 1);
    // Without the optional second argument (count below 3) 0 is passed.
    self->WriteText(a.Str(1), count >= 3 ? a.Long(2) : 0);
}

void BindPeek(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CSerialDevice* self = Target(args, count, 0, 0);
    if (!self)
        return;
    uint8_t byte = 0;
    const int32_t n = self->Peek(&byte);
    // A one-character string when Peek returned 1, otherwise an empty string; the byte is turned
    // into text as ANSI.
    const std::string text(n == 1 ? 1 : 0, static_cast<char>(byte));
    CBSArgs(args, "", thread, true)
        .ReturnStr(devices::AnsiBytesToText(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

void StoreInteger(qzARGS* args, int16_t value)
{
    QzvmSetArgInteger(args, 2, value);
}

void StoreLong(qzARGS* args, int32_t value)
{
    QzvmSetArgLong(args, 2, value);
}

// ReadByte's ByRef argument is registered as Integer, so the byte is widened to int16_t before it
// is stored.
void StoreByte(qzARGS* args, uint8_t value)
{
    QzvmSetArgInteger(args, 2, static_cast<int16_t>(value));
}

// A read into the ByRef argument with the count read as result: ReadByte,
// ReadInteger, ReadLong.
template <class V, int32_t (CSerialDevice::*Read)(V*), void (*Store)(qzARGS*, V)>
void BindReadValue(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CSerialDevice* self = Target(args, count, 1, 1);
    if (!self)
        return;
    // The value starts at zero and is stored back whatever n is, so a read of nothing hands the
    // script whatever the device left in it, 0 if untouched.
    V value{};
    const int32_t n = (self->*Read)(&value);
    Store(args, value);
    CBSArgs(args, "l", thread, true).ReturnLong(n);
}

void BindReadString(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CSerialDevice* self = Target(args, count, 1, 2);
    if (!self)
        return;
    CBSArgs a(args, "sl", thread, true, count - 1);
    std::string text;
    const int32_t n = self->ReadString(text, count >= 3 ? a.Long(2) : 0);
    // The text goes back through ByRef argument 2 and the count read is the function's result.
    QzvmSetArgString(args, 2, QzvmCreateStringN(thread, text.data(), text.size()));
    a.ReturnLong(n);
}

void BindCast(qzHTHREAD, int32_t count, qzARGS* args)
{
    // CSerialDevice is a plain function, not a method, so there is no object to check; one
    // argument is enough.
    if (count >= 1)
        devices::Cast<CSerialDevice>(args);
}

// Indexed by dispatch index; entry 0 is never called.
// clang-format off
constexpr std::array<devices::DeviceBinding, 31> kTable = {
    nullptr,
    &BindLifeCycle, // 1
    &BindGetLong<&CSerialDevice::GetInputCount>, // 2
    &BindSetInputMaxCount, // 3
    &BindGetLong<&CSerialDevice::GetInputMaxCount>, // 4
    &BindZero, // 5
    &BindGetLong<&CSerialDevice::GetInputCount>, // 6
    &BindZero, // 7
    &BindGetSetting<&CSerialDevice::GetCommPort>, // 8
    &BindGetSetting<&CSerialDevice::GetBaudRate>, // 9
    &BindGetSetting<&CSerialDevice::GetDataBits>, // 10
    &BindGetSetting<&CSerialDevice::GetParity>, // 11
    &BindGetSetting<&CSerialDevice::GetStopBits>, // 12
    &BindClose, // 13
    &BindFlushInput, // 14
    &BindFlushInput, // 15
    &BindNothing, // 16
    &BindNothing, // 17
    &BindOpen, // 18
    &BindWriteValue<&CSerialDevice::WriteByte, false>, // 19
    &BindWriteBytes, // 20
    &BindWriteValue<&CSerialDevice::WriteInteger, false>, // 21
    &BindWriteValue<&CSerialDevice::WriteLong, true>, // 22
    &BindWriteString, // 23
    &BindPeek, // 24
    &BindReadValue<uint8_t, &CSerialDevice::ReadByte, &StoreByte>, // 25
    &BindReadBytes, // 26
    &BindReadValue<int16_t, &CSerialDevice::ReadInteger, &StoreInteger>, // 27
    &BindReadValue<int32_t, &CSerialDevice::ReadLong, &StoreLong>, // 28
    &BindReadString, // 29
    &BindCast, // 30
};
// clang-format on

void Declare(qzHPROTOLIST list)
{
    constexpr uint32_t L = QZVT_LONG;
    // Parity values run 0 to 4 and stop-bit values 0 to 2, as script constants.
    static constexpr devices::LongConstant kConstants[] = {
        {"qzParityNo", 0},    {"qzParityOdd", 1},   {"qzParityEven", 2},  {"qzParityMark", 3},
        {"qzParitySpace", 4}, {"qzStopBits1_0", 0}, {"qzStopBits1_5", 1}, {"qzStopBits2_0", 2},
    };
    devices::RegisterLongConstants(list, kConstants);

    // The record BindOpen gets is cast straight to SerialDeviceInfo, so these five Long fields and
    // their order are read against that struct's layout; a change here must be matched there.
    QzvmRegisterType(list, "SerialDeviceInfo");
    for (const char* field : {"CommPort", "BaudRate", "DataBits", "Parity", "StopBits"})
        QzvmRegisterTypeField(list, field, L, nullptr);

    // Every index registered below is a position in kTable; a getter with setter -1 is read-only,
    // and only InputMaxCount has a setter (3).
    QzvmRegisterClass(list, "SerialDevice", 1, "BaseKit.Device");
    QzvmRegisterProperty(list, 0, "InputCount", -1, 2, L, nullptr);
    QzvmRegisterProperty(list, 0, "InputMaxCount", 3, 4, L, nullptr);
    QzvmRegisterProperty(list, 0, "OutputCount", -1, 5, L, nullptr);
    QzvmRegisterProperty(list, 0, "InCount", -1, 6, L, nullptr);
    QzvmRegisterProperty(list, 0, "OutCount", -1, 7, L, nullptr);
    QzvmRegisterProperty(list, 0, "CommPort", -1, 8, L, nullptr);
    QzvmRegisterProperty(list, 0, "BaudRate", -1, 9, L, nullptr);
    QzvmRegisterProperty(list, 0, "DataBits", -1, 10, L, nullptr);
    QzvmRegisterProperty(list, 0, "Parity", -1, 11, L, nullptr);
    QzvmRegisterProperty(list, 0, "StopBits", -1, 12, L, nullptr);
    QzvmRegisterMethodSub(list, 0, "Close", 13, 0, 0);
    QzvmRegisterMethodSub(list, 0, "FlushInBuffer", 14, 0, 0);
    QzvmRegisterMethodSub(list, 0, "FlushInputBuffer", 15, 0, 0);
    QzvmRegisterMethodSub(list, 0, "FlushOutBuffer", 16, 0, 0);
    QzvmRegisterMethodSub(list, 0, "FlushOutputBuffer", 17, 0, 0);
    QzvmRegisterMethodSub(list, 0, "Open", 18, 1, 1, uint32_t{QZVT_RECORD}, "ComLineKit.SerialDeviceInfo");
    QzvmRegisterMethodSub(list, 0, "WriteByte", 19, 1, 1, uint32_t{QZVT_INTEGER});
    // The optional Long after the array is the count ArrayCount reads when count is 3.
    QzvmRegisterMethodSub(list, 0, "WriteBytes", 20, 1, 2, uint32_t{QZVT_INTEGER | QZTW_ARRAY}, L);
    QzvmRegisterMethodSub(list, 0, "WriteInteger", 21, 1, 1, uint32_t{QZVT_INTEGER});
    QzvmRegisterMethodSub(list, 0, "WriteLong", 22, 1, 1, L);
    QzvmRegisterMethodSub(list, 0, "WriteString", 23, 1, 2, uint32_t{QZVT_STRING}, L);
    QzvmRegisterMethodFunction(list, 0, "Peek", 24, QZVT_STRING, nullptr, 0, 0);
    QzvmRegisterMethodFunction(list, 0, "ReadByte", 25, L, nullptr, 1, 1,
                               uint32_t{QZVT_INTEGER | QZTW_BYREF});
    QzvmRegisterMethodFunction(list, 0, "ReadBytes", 26, L, nullptr, 1, 2,
                               uint32_t{QZVT_INTEGER | QZTW_ARRAY}, L);
    QzvmRegisterMethodFunction(list, 0, "ReadInteger", 27, L, nullptr, 1, 1,
                               uint32_t{QZVT_INTEGER | QZTW_BYREF});
    QzvmRegisterMethodFunction(list, 0, "ReadLong", 28, L, nullptr, 1, 1, uint32_t{QZVT_LONG | QZTW_BYREF});
    QzvmRegisterMethodFunction(list, 0, "ReadString", 29, L, nullptr, 1, 2,
                               uint32_t{QZVT_STRING | QZTW_BYREF}, L);
    // The cast takes any BaseKit.RteObject and returns a SerialDevice, through BindCast at index
    // 30.
    QzvmRegisterFunction(list, 0, "CSerialDevice", 30, QZVT_OBJECT, "SerialDevice", 1, 1,
                         uint32_t{QZVT_OBJECT}, "BaseKit.RteObject");
}

} // namespace

int32_t Init(qzHINSTANCE instance)
{
    // Kept until Term; returning 1 lets the module load.
    g_instance = instance;
    return 1;
}

qzHMODULE Register()
{
    return devices::RegisterDeclarations(&Declare);
}

void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    // The thread is recorded before dispatch, so a binding that asks CurrentScriptThread during
    // this call gets the calling thread.
    g_thread = thread;
    devices::DispatchDeviceCall(kTable, thread, index, count, args);
}

int32_t Term(int32_t)
{
    // Both handles are cleared, so CurrentScriptThread returns null after the module ends.
    g_thread = nullptr;
    g_instance = nullptr;
    return 1;
}

qzHTHREAD CurrentScriptThread()
{
    return g_thread;
}

} // namespace comlinekit
