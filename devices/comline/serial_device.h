// ComLineKit's serial line device: a COM port opened with its line settings,
// bytes, 16- and 32-bit integers and text written to it, and what arrives
// read into the device's queue by the yield loop's poll, from where the
// script's read operations take it. Received bytes are never responses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/runtime/device.h"
#include "core/runtime/raw_input_data.h"
#include "platform/serial/serial_port.h"

namespace comlinekit
{

// The script's SerialDeviceInfo record, read in place.
struct SerialDeviceInfo
{
    int32_t CommPort;
    int32_t BaudRate;
    int32_t DataBits;
    int32_t Parity;
    int32_t StopBits;
};

} // namespace comlinekit

class CSerialDevice : public CDevice
{
public:
    static constexpr uint32_t kQueueSize = 4096;
    // Bytes taken from the port in one poll at most: the kernel's buffer
    // must not overflow while the script polls slowly at a high speed.
    static constexpr size_t kBytesPerPoll = 256;

    CSerialDevice();

    uint32_t Open() override;
    void Close() override;
    void OnSaveDeviceInfo(const tessaly::xml::XmlNode& node) override;

    // 17001 for a number of 0 or less (the old port stays).
    void SetCommPort(int32_t port);
    // Nothing without a record; 17001 from the port number, 10051 when the
    // open fails.
    void OpenWithDeviceInfo(const comlinekit::SerialDeviceInfo* info);

    // Every read and write raises 10053 unless the device is open with a port.
    int32_t Peek(uint8_t* out);
    int32_t ReadByte(uint8_t* out);
    // Takes the smaller of count and the queued number.
    int32_t ReadBytes(uint8_t* out, int32_t count);
    // 2 (or 4) with the value, first byte lowest; 0 and nothing taken while
    // fewer bytes wait.
    int32_t ReadInteger(int16_t* out);
    int32_t ReadLong(int32_t* out);
    // Up to count bytes as text, or up to the queue's size when count is 0
    // or larger than it.
    int32_t ReadString(std::string& out, int32_t count);

    int32_t WriteByte(int32_t value);
    // The block in one call: the bytes the port took. An empty block (a
    // task's empty parameter) writes nothing.
    int32_t WriteBytes(const uint8_t* block, int32_t length);
    // One call per byte, stopping at the first that fails.
    int32_t WriteBytesEach(const uint8_t* bytes, int32_t count);
    int32_t WriteInteger(int32_t value);
    int32_t WriteLong(int32_t value);
    // The bytes as they are; count 0 writes nothing.
    int32_t WriteString(const char* bytes, int32_t count);
    // The text as single-byte characters: its first count bytes, all of it
    // when count is 0, negative or larger. An empty text writes nothing and
    // raises nothing, even on a closed device.
    int32_t WriteText(std::string_view text, int32_t count);

    int32_t GetInputCount();
    int32_t GetInputMaxCount();
    // 10014 above the queue's size; empties the queue.
    void SetInputMaxCount(int32_t size);
    void FlushInputBuffer();

    int32_t GetCommPort() const { return m_nCommPort; }
    int32_t GetBaudRate() const { return m_nBaudRate; }
    int32_t GetDataBits() const { return m_nDataBits; }
    int32_t GetParity() const { return m_nParity; }
    int32_t GetStopBits() const { return m_nStopBits; }
    const std::string& GetPortName() const { return m_strPortName; }
    // Where the port leads on this system.
    const std::string& GetPortPath() const { return m_strPortPath; }

    // One poll of the yield loop: what the port holds goes to the queue.
    void PollPort();

protected:
    ~CSerialDevice() override;
    void Shutdown() override;
    uint32_t OpenDevice() override;
    void CloseDevice() override;
    CTask* AllocateNewTask() override;

private:
    void RequireOpen(const char* method);
    // All `size` bytes or none: the count taken.
    int32_t ReadWhole(const char* method, uint8_t* bytes, int32_t size, bool hasOut);
    int32_t WriteRaw(const uint8_t* bytes, size_t size);
    uint32_t Fail(int32_t number, int error);
    static void PollCallback(int32_t slot, void* context);

    tessaly::serial::SerialPort m_port;
    std::string m_strPortName = "COM1";
    std::string m_strPortPath;
    int32_t m_nBaudRate = 9600;
    int32_t m_nDataBits = 8;
    int32_t m_nParity = 0;
    int32_t m_nStopBits = 0;
    int32_t m_nCommPort = 1;
    int32_t m_nCallback = 0;
    CRawInputDataQueue m_queue;
};
