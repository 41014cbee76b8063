// WireKit's socket device: a TCP or UDP client connection whose received
// bytes become one-character responses (one raw record per byte, from a
// reader thread) and wait in a read queue for the script's reads, and whose
// writes send bytes, integers in a chosen byte order and texts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "core/runtime/input_device.h"
#include "core/runtime/raw_input_data.h"

// The connection settings a script passes to Open.
class CSocketDeviceInfo
{
public:
    virtual ~CSocketDeviceInfo() = default;

    std::string Server;
    int32_t Port = 0;
    int32_t SocketType = 0;   // 0 TCP, 1 UDP
    int32_t ByteOrdering = 0; // 1 most significant byte first
};

class CSocketDevice : public CInputDevice
{
public:
    static constexpr uint32_t kReadQueueSize = 4096;
    // The running count of Extra2 starts here at every open.
    static constexpr uint32_t kFirstByteCount = 187;

    CSocketDevice();

    std::string GetTypeName() const override { return "SocketDevice"; }
    // Reconnects when already open; 0 or the recorded error number.
    uint32_t Open() override;
    void Close() override;
    void OnSaveDeviceInfo(const tessaly::xml::XmlNode& node) override;
    // The framework's flush, then the read queue is emptied.
    void FlushInputBuffer() override;
    // Responses inserted by a script never become raw input here.
    CRawInputData* ConvertResponseToRawInputData(std::string_view) override { return nullptr; }
    // The one character of the byte; empty for the byte 0 or no record.
    std::string ConvertRawInputDataToResponse(CRawInputData* record) override;

    void SetDeviceInfo(const CSocketDeviceInfo& info);

    // Reads take what has arrived and never wait. Each raises 10053 naming
    // itself unless the device is open with a socket, 10048 for a missing
    // out pointer; each returns the number of bytes taken.
    int32_t Peek(char* out);
    int32_t ReadByte(char* out);
    // Up to count bytes, each zero-extended into one element; a negative
    // count raises 10048.
    int32_t ReadBytes(int16_t* elements, int32_t count);
    int32_t ReadInteger(int16_t* out);
    int32_t ReadLong(int32_t* out);
    int32_t ReadString(char* buffer, int32_t count);

    // Writes send everything or raise 21005; 10053 unless open with a
    // socket. Each returns the number of bytes sent.
    int32_t WriteByte(int32_t value);
    int32_t WriteBytes(std::span<const uint8_t> bytes);
    // The low byte of each of the first count elements; a negative count
    // raises 10048, 0 sends nothing.
    int32_t WriteBytes(const int16_t* elements, int32_t count);
    int32_t WriteInteger(int32_t value);
    int32_t WriteLong(int32_t value);
    // At most count characters of the text, one byte each (Windows-1252).
    int32_t WriteString(std::string_view text, int32_t count);

    // 0 unless open with a socket.
    int32_t GetInputCount();
    uint32_t GetInputMaxCount();
    // Above 4096: 10014. Empties the read queue.
    void SetInputMaxCount(uint32_t size);
    std::string GetServer() const { return m_strServer; }
    int32_t GetPort() const { return m_nPort; }
    int32_t GetSocketType() const { return m_nSocketType; }
    int32_t GetByteOrdering() const { return m_nByteOrdering; }
    // Whether the receiving thread of the connection is still at work.
    bool IsReaderRunning() const { return m_bReaderRunning.load(); }

protected:
    ~CSocketDevice() override;
    void Shutdown() override;
    uint32_t OpenDevice() override;
    void CloseDevice() override;
    CTask* AllocateNewTask() override;
    CRteObject* AllocateNewInputMask() override;
    CInputHistoryManager* AllocateNewInputHistoryManager() override;
    CResponseData* AllocateNewResponseData() override;

private:
    // Records the error as the device's last error and returns its number.
    template <class... A> uint32_t Fail(int32_t number, const A&... args);
    uint32_t Connect(const std::string& portText);
    void ReaderMain();
    void StopReader(bool graceful);
    void CheckOpen(const char* method) const;
    bool BigEndian() const { return m_nByteOrdering == 1; }
    // Up to n bytes from the read queue.
    size_t Take(uint8_t* out, size_t n);
    int32_t Send(std::span<const uint8_t> bytes, const char* method);

    int m_socket = -1;
    int m_wake = -1; // an eventfd that ends the reader's wait
    std::thread m_reader;
    std::mutex m_readerLock;
    std::condition_variable m_readerChanged;
    bool m_bReaderStarted = false;
    std::atomic<bool> m_bReaderRunning{false};
    std::atomic<int32_t> m_nReaderResult{0};

    std::string m_strServer;
    int32_t m_nPort = 0;
    int32_t m_nSocketType = 0;
    int32_t m_nByteOrdering = 0;
    CRawInputDataQueue m_readQueue;
};
