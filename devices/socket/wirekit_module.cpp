// WireKit's registration and the binding functions behind the script class
// SocketDevice, the record SocketDeviceInfo and the cast CSocketDevice.
#include "devices/socket/wirekit_module.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "devices/common/ansi_text.h"
#include "devices/common/device_bindings.h"
#include "devices/common/device_bytes.h"
#include "devices/common/device_dispatch.h"
#include "devices/common/device_module.h"
#include "devices/common/engine_args.h"
#include "devices/socket/socket_device.h"
#include "devices/socket/wirekit_strings.h"

namespace wirekit
{
namespace
{

// The script's SocketDeviceInfo as the engine lays it out.
struct SocketDeviceInfoRecord
{
    // The fields keep the order in which Declare registers them, Server, Port, SocketType,
    // ByteOrdering, because BindOpen reads the engine's record through this struct.
    qzHSTRING Server;
    int32_t Port;
    int32_t SocketType;
    int32_t ByteOrdering;
};

// The most one ReadString takes: the amount when the count is left out, and the cap when it is
// larger.
constexpr int32_t kReadStringLimit = 1023;

CSocketDevice& Device(qzARGS* args)
{
    return devices::Self<CSocketDevice>(args);
}

// An optional Long count after the first argument; `fallback` when absent.
// The engine's count of a method call includes the object in slot 1, so
// the count argument was given only when it is 3.
int32_t OptionalCount(int32_t count, qzARGS* args, int32_t fallback)
{
    return count >= 3 ? QzvmGetArgLong(args, 3) : fallback;
}

void BindOpen(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Slot 1 holds the object and slot 2 the record; the dynamic_cast yields null for any object
    // that is not a CSocketDevice, which is reported as Unknown SocketDevice.
    CRteObject* object = devices::ArgObject(args, 1);
    auto* device = object != nullptr ? dynamic_cast<CSocketDevice*>(object) : nullptr;
    const auto* record = static_cast<const SocketDeviceInfoRecord*>(QzvmGetArgRecord(args, 2));
    if (device == nullptr || record == nullptr)
        throw devices::DeviceError(Strings(), devices::kOpenFailed, "Unknown SocketDevice", -1, "");
    CSocketDeviceInfo info;
    info.Server = devices::EngineStringText(thread, record->Server);
    info.Port = record->Port;
    info.SocketType = record->SocketType;
    info.ByteOrdering = record->ByteOrdering;
    device->SetDeviceInfo(info);
    // Open reports failure by its return value; here it becomes a script error carrying the
    // device's name, number and message, so a script reads the device's own text, such as Invalid
    // protocol: 7.
    if (device->Open() != 0)
        throw devices::DeviceError(Strings(), devices::kOpenFailed, device->GetName(),
                                   static_cast<uint32_t>(device->GetLastErrorNumber()),
                                   device->GetLastErrorMessage());
}

void BindClose(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).Close();
}

void BindInputCount(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, Device(args).GetInputCount());
}

void BindReadBytes(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CSocketDevice& device = Device(args);
    devices::IntegerArrayArg array(thread, QzvmGetArgArray(args, 2));
    // Without a usable array nothing is read and the result is 0.
    if (!array.Usable())
    {
        QzvmSetArgLong(args, 0, 0);
        return;
    }
    const auto elements = static_cast<int32_t>(std::min<size_t>(array.Count(), INT32_MAX));
    // The count is clipped to the array's length, so the device never fills past the last element:
    // b(1 To 10) with count 2 reads at most 2, and no count reads up to 10. A negative count
    // passes through, and the device throws 10048.
    const int32_t wanted = std::min(elements, OptionalCount(count, args, elements));
    QzvmSetArgLong(args, 0, device.ReadBytes(array.Data(), wanted));
}

void BindReadString(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CSocketDevice& device = Device(args);
    // wanted is at most 1023: a count of 3 reads up to 3 bytes, and no count reads up to 1023.
    const int32_t wanted = std::min(kReadStringLimit, OptionalCount(count, args, kReadStringLimit));
    // One zeroed char more than wanted, and max keeps a negative count from sizing the buffer; the
    // device then throws on the count itself.
    std::vector<char> buffer(static_cast<size_t>(std::max(wanted, 0)) + 1, '\0');
    const int32_t read = device.ReadString(buffer.data(), wanted);
    // Only the first read bytes are converted, so the zeroed tail of the buffer never reaches the
    // text.
    const std::string text = devices::AnsiBytesToText(
        std::span(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(read)));
    QzvmSetArgString(args, 2, QzvmCreateString(thread, text.c_str()));
    QzvmSetArgLong(args, 0, read);
}

void BindReadByte(qzHTHREAD, int32_t, qzARGS* args)
{
    char byte = 0;
    const int32_t read = Device(args).ReadByte(&byte);
    // The byte goes through uint8_t first so that bytes above 127 reach the script as 128 to 255:
    // 200 arrives as 200, not -56.
    QzvmSetArgInteger(args, 2, static_cast<int16_t>(static_cast<uint8_t>(byte)));
    QzvmSetArgLong(args, 0, read);
}

void BindReadInteger(qzHTHREAD, int32_t, qzARGS* args)
{
    int16_t value = 0;
    const int32_t read = Device(args).ReadInteger(&value);
    // The by-ref argument is written even when nothing was read, and then it is 0, as the script
    // test's empty ReadByte shows.
    QzvmSetArgInteger(args, 2, value);
    QzvmSetArgLong(args, 0, read);
}

void BindReadLong(qzHTHREAD, int32_t, qzARGS* args)
{
    int32_t value = 0;
    const int32_t read = Device(args).ReadLong(&value);
    QzvmSetArgLong(args, 2, value);
    QzvmSetArgLong(args, 0, read);
}

void BindPeek(qzHTHREAD thread, int32_t, qzARGS* args)
{
    char byte = 0;
    std::string text;
    // Nothing queued gives an empty string; otherwise the one byte converted to text, as 0x01 in
    // the script test.
    if (Device(args).Peek(&byte) == 1)
    {
        const auto b = static_cast<uint8_t>(byte);
        text = devices::AnsiBytesToText(std::span(&b, 1));
    }
    QzvmSetArgString(args, 0, QzvmCreateString(thread, text.c_str()));
}

void BindSetInputMaxCount(qzHTHREAD, int32_t, qzARGS* args)
{
    // The Long is taken as unsigned, so a negative bound arrives as a value of at least
    // 2147483648.
    Device(args).SetInputMaxCount(static_cast<uint32_t>(QzvmGetArgLong(args, 2)));
}

void BindGetInputMaxCount(qzHTHREAD, int32_t, qzARGS* args)
{
    QzvmSetArgLong(args, 0, static_cast<int32_t>(Device(args).GetInputMaxCount()));
}

void BindFlushInputBuffer(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).FlushInputBuffer();
}

void BindOutputCount(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args);
    // Always reports 0 once the device is fetched.
    QzvmSetArgLong(args, 0, 0);
}

void BindWriteBytes(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CSocketDevice& device = Device(args);
    devices::IntegerArrayArg array(thread, QzvmGetArgArray(args, 2));
    // Without a usable array nothing is sent.
    if (!array.Usable())
        return;
    const auto elements = static_cast<int32_t>(std::min<size_t>(array.Count(), INT32_MAX));
    device.WriteBytes(array.Data(), std::min(elements, OptionalCount(count, args, elements)));
}

void BindWriteString(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CSocketDevice& device = Device(args);
    const std::string text = devices::EngineStringText(thread, QzvmGetArgString(args, 2));
    // The default count is the text's character count, so WriteString "Hi" sends 2 and "hello", 3
    // sends h, e, l; the device counts in characters as well.
    const auto chars = static_cast<int32_t>(std::min<size_t>(devices::TextCharCount(text), INT32_MAX));
    device.WriteString(text, std::min(chars, OptionalCount(count, args, chars)));
}

void BindWriteByte(qzHTHREAD, int32_t, qzARGS* args)
{
    // An Integer goes in and the device sends its low byte.
    Device(args).WriteByte(QzvmGetArgInteger(args, 2));
}

void BindWriteInteger(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).WriteInteger(QzvmGetArgInteger(args, 2));
}

void BindWriteLong(qzHTHREAD, int32_t, qzARGS* args)
{
    Device(args).WriteLong(QzvmGetArgLong(args, 2));
}

void BindFlushOutputBuffer(qzHTHREAD, int32_t, qzARGS* args)
{
    // Fetches the device and does nothing else.
    Device(args);
}

// Indexed by the numbers Declare gives each member: Open is 2, Close 3 and the cast 21, while
// entry 0 is empty and entry 1 is BindLifeCycle. A new binding needs both a slot here and its
// index in Declare.
constexpr std::array<devices::DeviceBinding, 22> kBindings = {
    nullptr,
    &devices::BindLifeCycle<CSocketDevice>,
    &BindOpen,
    &BindClose,
    &BindInputCount,
    &BindReadBytes,
    &BindReadString,
    &BindReadByte,
    &BindReadInteger,
    &BindReadLong,
    &BindPeek,
    &BindSetInputMaxCount,
    &BindGetInputMaxCount,
    &BindFlushInputBuffer,
    &BindOutputCount,
    &BindWriteBytes,
    &BindWriteString,
    &BindWriteByte,
    &BindWriteInteger,
    &BindWriteLong,
    &BindFlushOutputBuffer,
    &devices::BindCast<CSocketDevice>,
};

void Declare(qzHPROTOLIST list)
{
    // Fields are registered in SocketDeviceInfoRecord's order.
    QzvmRegisterType(list, "SocketDeviceInfo");
    QzvmRegisterTypeField(list, "Server", QZVT_STRING, nullptr);
    QzvmRegisterTypeField(list, "Port", QZVT_LONG, nullptr);
    QzvmRegisterTypeField(list, "SocketType", QZVT_LONG, nullptr);
    QzvmRegisterTypeField(list, "ByteOrdering", QZVT_LONG, nullptr);

    // Native and LittleEndian share 0, Network and BigEndian share 1, and the device swaps bytes
    // only for 1.
    QzvmRegisterConstant(list, "qzProtocolTcp", QZVT_LONG, nullptr, 0);
    QzvmRegisterConstant(list, "qzProtocolUdp", QZVT_LONG, nullptr, 1);
    QzvmRegisterConstant(list, "qzByteOrderingNative", QZVT_LONG, nullptr, 0);
    QzvmRegisterConstant(list, "qzByteOrderingNetwork", QZVT_LONG, nullptr, 1);
    QzvmRegisterConstant(list, "qzByteOrderingLittleEndian", QZVT_LONG, nullptr, 0);
    QzvmRegisterConstant(list, "qzByteOrderingBigEndian", QZVT_LONG, nullptr, 1);

    constexpr uint32_t kIntArray = QZVT_INTEGER | QZTW_ARRAY;
    // SocketDevice extends BaseKit.InputDevice, and the number after each member's name is its
    // index in kBindings.
    QzvmRegisterClass(list, "SocketDevice", 1, "BaseKit.InputDevice");
    QzvmRegisterMethodSub(list, 0, "Open", 2, 1, 1, QZVT_RECORD, "SocketDeviceInfo");
    QzvmRegisterMethodSub(list, 0, "Close", 3, 0, 0);
    // Properties give a setter index, then a getter index: -1 leaves InputCount and OutputCount
    // read-only, while InputMaxCount sets through 11 and gets through 12.
    QzvmRegisterProperty(list, 0, "InputCount", -1, 4, QZVT_LONG, nullptr);
    // InCount, FlushInBuffer, OutCount and FlushOutBuffer are second names for the same bindings.
    QzvmRegisterProperty(list, 0, "InCount", -1, 4, QZVT_LONG, nullptr);
    // After the result type come the least and most argument counts: ReadBytes takes 1 or 2, so
    // its count is optional, which OptionalCount detects.
    QzvmRegisterMethodFunction(list, 0, "ReadBytes", 5, QZVT_LONG, nullptr, 1, 2, kIntArray, QZVT_LONG);
    QzvmRegisterMethodFunction(list, 0, "ReadString", 6, QZVT_LONG, nullptr, 1, 2, QZVT_STRING | QZTW_BYREF,
                               QZVT_LONG);
    QzvmRegisterMethodFunction(list, 0, "ReadByte", 7, QZVT_LONG, nullptr, 1, 1, QZVT_INTEGER | QZTW_BYREF);
    QzvmRegisterMethodFunction(list, 0, "ReadInteger", 8, QZVT_LONG, nullptr, 1, 1,
                               QZVT_INTEGER | QZTW_BYREF);
    QzvmRegisterMethodFunction(list, 0, "ReadLong", 9, QZVT_LONG, nullptr, 1, 1, QZVT_LONG | QZTW_BYREF);
    QzvmRegisterMethodFunction(list, 0, "Peek", 10, QZVT_STRING, nullptr, 0, 0);
    QzvmRegisterProperty(list, 0, "InputMaxCount", 11, 12, QZVT_LONG, nullptr);
    QzvmRegisterMethodSub(list, 0, "FlushInputBuffer", 13, 0, 0);
    QzvmRegisterMethodSub(list, 0, "FlushInBuffer", 13, 0, 0);
    QzvmRegisterProperty(list, 0, "OutputCount", -1, 14, QZVT_LONG, nullptr);
    QzvmRegisterProperty(list, 0, "OutCount", -1, 14, QZVT_LONG, nullptr);
    QzvmRegisterMethodSub(list, 0, "WriteBytes", 15, 1, 2, kIntArray, QZVT_LONG);
    QzvmRegisterMethodSub(list, 0, "WriteString", 16, 1, 2, QZVT_STRING, QZVT_LONG);
    QzvmRegisterMethodSub(list, 0, "WriteByte", 17, 1, 1, QZVT_INTEGER);
    QzvmRegisterMethodSub(list, 0, "WriteInteger", 18, 1, 1, QZVT_INTEGER);
    QzvmRegisterMethodSub(list, 0, "WriteLong", 19, 1, 1, QZVT_LONG);
    QzvmRegisterMethodSub(list, 0, "FlushOutputBuffer", 20, 0, 0);
    QzvmRegisterMethodSub(list, 0, "FlushOutBuffer", 20, 0, 0);
    // The cast takes any BaseKit.RteObject and gives the SocketDevice or Nothing, as
    // CSocketDevice(w) in the script test shows.
    QzvmRegisterFunction(list, 0, "CSocketDevice", 21, QZVT_OBJECT, "SocketDevice", 1, 1, QZVT_OBJECT,
                         "BaseKit.RteObject");
}

} // namespace

// Builds the module's entry points from Declare and kBindings.
TESSALY_DEVICE_MODULE_ENTRY_POINTS(Declare, kBindings)

} // namespace wirekit
