/*
 * Lets scripts drive a serial line: OpenDevice opens the port at m_strPortPath, reads and then
 * rewrites its line settings, and registers PollCallback, whose polls move arriving bytes into
 * m_queue as time-stamped records. Reads take bytes only from that queue, while writes go straight
 * to the port with a one-second timeout. The stored line settings are used only at the next open.
 */
#include "devices/comline/serial_device.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "common/rte_ptr.h"
#include "core/runtime/clock.h"
#include "core/script/pcode_callbacks.h"
#include "devices/comline/comline_strings.h"
#include "devices/comline/serial_task.h"
#include "devices/common/ansi_text.h"
#include "devices/common/device_bytes.h"
#include "devices/common/device_info.h"

using comlinekit::ThrowComLineError;

namespace
{

// Reads in PollPort pass 0 instead, so a poll never waits.
constexpr int32_t kWriteTimeoutMs = 1000;

// The line settings' names: a field of a tab-separated text, or
// "(unknown)" outside it.
std::string TokenOf(int32_t id, int32_t index)
{
    const std::string text = devices::DeviceText(comlinekit::ComLineStrings(), id);
    size_t start = 0;
    // Walks the fields up to the index-th: for "5\t6\t7\t8", index 3 returns "8", while index 4 or
    // any negative index gives "(unknown)".
    for (int32_t i = 0; index >= 0; ++i)
    {
        const size_t end = text.find('\t', start);
        if (i == index)
            return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "(unknown)";
}

} // namespace

// Gives a device that is never passed to SetCommPort the path of the default port 1.
CSerialDevice::CSerialDevice()
{
    m_queue.SetSize(kQueueSize);
    m_strPortPath = tessaly::serial::ComPortPath(m_nCommPort);
}

CSerialDevice::~CSerialDevice()
{
    // The poll must never reach a device that is gone.
    CloseDevice();
}

void CSerialDevice::Shutdown()
{
    CDevice::Shutdown();
}

uint32_t CSerialDevice::Open()
{
    return CDevice::Open();
}

void CSerialDevice::Close()
{
    CDevice::Close();
}

void CSerialDevice::SetCommPort(int32_t port)
{
    if (port <= 0)
        ThrowComLineError(17001);
    m_nCommPort = port;
    // Port 12 gives \\.\COM12; the path that is actually opened comes from ComPortPath.
    m_strPortName = "\\\\.\\COM" + std::to_string(port);
    m_strPortPath = tessaly::serial::ComPortPath(port);
}

void CSerialDevice::OpenWithDeviceInfo(const comlinekit::SerialDeviceInfo* info)
{
    if (!info)
        return;
    // The line settings are stored even when the open that follows fails.
    SetCommPort(info->CommPort);
    m_nBaudRate = info->BaudRate;
    m_nDataBits = info->DataBits;
    m_nParity = info->Parity;
    m_nStopBits = info->StopBits;
    if (Open() != 0)
        ThrowComLineError(10051, GetName(), static_cast<uint32_t>(GetLastErrorNumber()),
                          GetLastErrorMessage());
}

// Fills the text with the error, so 7001 and 2 give "Unable to open port: 0x00000002", then
// releases the port and the poll; the 1 is OpenDevice's failure result.
uint32_t CSerialDevice::Fail(int32_t number, int error)
{
    SetLastErrorNumber(number);
    SetLastErrorMessage(tessaly::Format(devices::DeviceText(comlinekit::ComLineStrings(), number),
                                        static_cast<uint32_t>(error)));
    CloseDevice();
    return 1;
}

uint32_t CSerialDevice::OpenDevice()
{
    SetLastErrorNumber(0);
    SetLastErrorMessage("");
    // Releases any earlier port and callback, so a reopen never holds two registrations.
    CloseDevice();
    // Registered before the port opens; every failure goes through Fail, whose CloseDevice
    // unregisters it again.
    m_nCallback = RteRegisterPcodeCallback(&CSerialDevice::PollCallback, this);
    if (int error = m_port.Open(m_strPortPath))
        return Fail(7001, error);
    if (int error = m_port.ReadLine())
        return Fail(7002, error);
    const tessaly::serial::LineSettings line{m_nBaudRate, m_nDataBits, m_nParity, m_nStopBits};
    if (int error = m_port.WriteLine(line))
        return Fail(7003, error);
    // Reads return at once with what has arrived, writes wait up to a
    // second: both are how the port is used below, nothing to set.
    return 0;
}

CTask* CSerialDevice::AllocateNewTask()
{
    return new CSerialDeviceTask();
}

void CSerialDevice::CloseDevice()
{
    if (m_nCallback != 0)
    {
        // Unregistered before the port closes, so no poll reads a closed port.
        RteUnRegisterPcodeCallback(m_nCallback);
        m_nCallback = 0;
    }
    m_port.Close();
    CDevice::CloseDevice();
}

void CSerialDevice::PollCallback(int32_t, void* context)
{
    auto* device = static_cast<CSerialDevice*>(context);
    // Keeps the device referenced while PollPort runs.
    CRtePtr<CSerialDevice> hold;
    hold = device;
    device->PollPort();
}

void CSerialDevice::PollPort()
{
    CClock* clock = GetClock();
    // Polls that arrive while the device is closed, has no port or has no clock add nothing.
    if (GetState() != StateOpen || !m_port.IsOpen() || !clock)
        return;
    uint8_t bytes[kBytesPerPoll];
    // A timeout of 0 takes only what has already arrived, at most 256 bytes; the rest waits for
    // the next poll, and every byte in one batch shares one timestamp.
    const int n = m_port.Read(bytes, sizeof bytes, 0);
    if (n <= 0)
        return;
    const uint32_t now = clock->GetTime();
    for (int i = 0; i < n; ++i)
    {
        auto* record = new CRawInputData();
        record->SetTime(now);
        record->SetData(bytes[i]);
        m_queue.AddItem(record);
        // The new record's own reference is dropped once AddItem has it.
        CReferencedObject::DropReference(record);
    }
}

void CSerialDevice::RequireOpen(const char* method)
{
    // Names the script method in 10053, for example "Peek" on a closed device.
    if (GetState() != StateOpen || !m_port.IsOpen())
        ThrowComLineError(10053, GetName(), method);
}

int32_t CSerialDevice::Peek(uint8_t* out)
{
    RequireOpen("Peek");
    if (!out)
        ThrowComLineError(devices::kInvalidParameter);
    CRef<CRawInputData> record;
    // There is no m_queue.Delete here, so the byte stays queued for the next read.
    record.Attach(m_queue.GetItem());
    if (!record)
        return 0;
    *out = static_cast<uint8_t>(record->GetData());
    return 1;
}

int32_t CSerialDevice::ReadByte(uint8_t* out)
{
    RequireOpen("ReadByte");
    if (!out)
        ThrowComLineError(devices::kInvalidParameter);
    // On an empty queue the output is set to 0.
    return ReadBytes(out, 1) == 1 ? 1 : (*out = 0, 0);
}

int32_t CSerialDevice::ReadBytes(uint8_t* out, int32_t count)
{
    RequireOpen("ReadBytes");
    // A count of 0 accepts a null buffer, since the loop then writes nothing.
    if (devices::CheckByteCount(count) > 0 && !out)
        ThrowComLineError(devices::kInvalidParameter);
    int32_t taken = 0;
    while (taken < count)
    {
        CRef<CRawInputData> record;
        record.Attach(m_queue.GetItem());
        if (!record)
            break;
        out[taken++] = static_cast<uint8_t>(record->GetData());
        m_queue.Delete();
    }
    return taken;
}

int32_t CSerialDevice::ReadWhole(const char* method, uint8_t* bytes, int32_t size, bool hasOut)
{
    RequireOpen(method);
    if (!hasOut)
        ThrowComLineError(devices::kInvalidParameter);
    // All or nothing: ReadLong with 3 bytes queued returns 0 and leaves all 3 bytes queued.
    if (m_queue.GetCount() < size)
        return 0;
    return ReadBytes(bytes, size);
}

int32_t CSerialDevice::ReadInteger(int16_t* out)
{
    uint8_t bytes[2] = {};
    // With fewer than 2 bytes queued, the zeroed buffer makes *out 0; the bytes 0x01 0x02 make
    // 0x0201.
    const int32_t n = ReadWhole("ReadInteger", bytes, 2, out != nullptr);
    *out = static_cast<int16_t>(devices::BytesToInteger(bytes, 2, false));
    return n;
}

int32_t CSerialDevice::ReadLong(int32_t* out)
{
    uint8_t bytes[4] = {};
    const int32_t n = ReadWhole("ReadLong", bytes, 4, out != nullptr);
    *out = static_cast<int32_t>(devices::BytesToInteger(bytes, 4, false));
    return n;
}

int32_t CSerialDevice::ReadString(std::string& out, int32_t count)
{
    RequireOpen("ReadString");
    // Example: with count 0, a capacity of 4096 and 10 bytes queued, count becomes 4096 and then
    // 10.
    const auto size = static_cast<int32_t>(std::min<uint32_t>(m_queue.GetSize(), INT32_MAX));
    if (count <= 0 || count > size)
        count = size;
    count = std::min(count, m_queue.GetCount());
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    const int32_t n = ReadBytes(bytes.data(), count);
    out = devices::AnsiBytesToText(std::span<const uint8_t>(bytes.data(), static_cast<size_t>(n)));
    return n;
}

int32_t CSerialDevice::WriteRaw(const uint8_t* bytes, size_t size)
{
    const int n = m_port.Write(bytes, size, kWriteTimeoutMs);
    // A negative port result becomes 0, so callers only ever see a byte count.
    return n > 0 ? n : 0;
}

int32_t CSerialDevice::WriteByte(int32_t value)
{
    RequireOpen("WriteByte");
    // Only the low byte goes out: 0x1FF and -1 both send 0xFF.
    const auto byte = static_cast<uint8_t>(value & 0xFF);
    return WriteRaw(&byte, 1);
}

int32_t CSerialDevice::WriteBytes(const uint8_t* block, int32_t length)
{
    RequireOpen("WriteBytes");
    // This is tested before the null check, so an empty block with a null pointer raises nothing.
    if (length <= 0)
        return 0;
    if (!block)
        ThrowComLineError(devices::kInvalidParameter);
    return WriteRaw(block, static_cast<size_t>(length));
}

int32_t CSerialDevice::WriteBytesEach(const uint8_t* bytes, int32_t count)
{
    RequireOpen("WriteBytes");
    if (devices::CheckByteCount(count) > 0 && !bytes)
        ThrowComLineError(devices::kInvalidParameter);
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        if (WriteRaw(bytes + i, 1) != 1)
            break;
        ++written;
    }
    return written;
}

int32_t CSerialDevice::WriteInteger(int32_t value)
{
    RequireOpen("WriteInteger");
    const auto bytes = devices::IntegerToBytes<2>(static_cast<uint32_t>(value), false);
    return WriteRaw(bytes.data(), bytes.size());
}

int32_t CSerialDevice::WriteLong(int32_t value)
{
    RequireOpen("WriteLong");
    const auto bytes = devices::IntegerToBytes<4>(static_cast<uint32_t>(value), false);
    return WriteRaw(bytes.data(), bytes.size());
}

int32_t CSerialDevice::WriteString(const char* bytes, int32_t count)
{
    RequireOpen("WriteString");
    // A count of 0 returns before the null check, so a null pointer then raises nothing.
    if (devices::CheckByteCount(count) == 0)
        return 0;
    if (!bytes)
        ThrowComLineError(devices::kInvalidParameter);
    return WriteRaw(reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(count));
}

int32_t CSerialDevice::WriteText(std::string_view text, int32_t count)
{
    if (text.empty())
        return 0;
    const std::vector<uint8_t> bytes = devices::TextToAnsiBytes(text, devices::TextCharCount(text));
    const auto size = static_cast<int32_t>(bytes.size());
    // Example: "abcd" with count 2 sends "ab", and count 9 or -1 sends all 4 bytes.
    if (count <= 0 || count > size)
        count = size;
    return WriteString(reinterpret_cast<const char*>(bytes.data()), count);
}

int32_t CSerialDevice::GetInputCount()
{
    // Queued bytes are reported as 0 while the device is not open.
    if (GetState() != StateOpen)
        return 0;
    return m_queue.GetCount();
}

int32_t CSerialDevice::GetInputMaxCount()
{
    return static_cast<int32_t>(m_queue.GetSize());
}

void CSerialDevice::SetInputMaxCount(int32_t size)
{
    // A negative size raises 10014 too.
    if (size < 0 || static_cast<uint32_t>(size) > kQueueSize)
        ThrowComLineError(10014);
    m_queue.SetSize(static_cast<uint32_t>(size));
}

void CSerialDevice::FlushInputBuffer()
{
    m_queue.DeleteAll();
}

void CSerialDevice::OnSaveDeviceInfo(const tessaly::xml::XmlNode& node)
{
    CDevice::OnSaveDeviceInfo(node);
    static constexpr const char* kParity[] = {"None", "Odd", "Even", "Mark", "Space"};
    devices::AddProperty(node, "PortName", m_strPortName);
    devices::AddProperty(node, "BaudRate", m_nBaudRate, devices::PropertyType::Int);
    // The data-bits list starts at 5: 8 gives index 3 and so "8", while 4 or 9 give "(unknown)".
    devices::AddProperty(node, "DataBits", TokenOf(1004, m_nDataBits - 5));
    // Parity outside 0 to 4 is saved as "(unknown)" rather than indexing the table.
    devices::AddProperty(node, "Parity", m_nParity >= 0 && m_nParity <= 4 ? kParity[m_nParity] : "(unknown)");
    // Stop bits index the list directly: 0 is "1", 1 is "1.5" and 2 is "2".
    devices::AddProperty(node, "StopBits", TokenOf(1001, m_nStopBits));
}
