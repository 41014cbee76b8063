// The Clickpad's client drivers. The user-mode driver talks to the box over
// the serial line itself: its server opens the line, sends the commands and
// runs a reader thread that decodes the state bytes into a bounded ring of
// events, which the script thread empties during its polls. The two kernel
// driver clients exist for the device's driver choice; their drivers do not
// exist on this system, so their open reports the driver as not installed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/runtime/raw_input_data.h"
#include "devices/clickpad/clickpad_protocol.h"
#include "platform/serial/serial_port.h"

namespace clickpad
{

// The settings record of an open: size 12, COM port number, configuration.
struct ClickpadOpenSettings
{
    uint32_t size = 12;
    uint32_t port = 1;
    uint32_t configuration = 0;
};

// The reader's events on their way to the script thread: at most kSize
// wait; when full the oldest goes. The count is kept under the lock and
// never exceeds the size.
class ClickpadEventRing
{
public:
    static constexpr uint32_t kSize = 1024;

    // Waits at most 10 ms for the lock; false (the event lost) on time-out.
    bool Put(const ClickpadEvent& event);
    // Takes up to `count` events without waiting; how many it took.
    uint32_t Take(ClickpadEvent* out, uint32_t count);
    uint32_t GetCount();

private:
    std::timed_mutex m_lock;
    uint32_t m_nRead = 0;
    uint32_t m_nCount = 0;
    ClickpadEvent m_events[kSize];
};

// One read of the reader thread into `bytes`: at most `size` bytes, the
// first waited for up to a millisecond. With `immediate` (the context value
// "CLICKPAD.ReadImmeadiate") it returns as soon as any came; otherwise it
// goes on taking what comes until that millisecond is over in all or the
// buffer is full. `read(buffer, size, waitMs)` is the line's read (-1 when
// the line is gone), `nowUs()` a steady clock in microseconds. The count
// read, or -1 when the line is gone before anything came.
template <class Read, class NowUs>
int ReadClickpadBatch(Read&& read, NowUs&& nowUs, bool immediate, uint8_t* bytes, size_t size)
{
    const int64_t end = nowUs() + 1000;
    int n = read(bytes, size, 1);
    if (n <= 0 || immediate)
        return n;
    while (static_cast<size_t>(n) < size && nowUs() < end)
    {
        const int more = read(bytes + n, size - static_cast<size_t>(n), 0);
        if (more < 0)
            break; // what came before the line went is still handed on
        n += more;
    }
    return n;
}

} // namespace clickpad

class CClickpadClientDriverBase
{
public:
    virtual ~CClickpadClientDriverBase() = default;
    // True when the box can be used; a failure is recorded, never thrown.
    virtual bool Open(const clickpad::ClickpadOpenSettings* settings) = 0;
    virtual void Close() = 0;
    virtual uint32_t GetLamps() = 0;
    virtual void SetLamps(uint32_t bits) = 0;
    virtual int32_t GetVoiceKeyTripLevel() = 0;
    virtual void SetVoiceKeyTripLevel(int32_t level) = 0;
    // A new record (Data the key, State 1 press / 0 release, Time the lag)
    // owned by the caller, or null when no event waits.
    virtual CRawInputData* ReadEvent() = 0;
    virtual int32_t GetConfiguration() = 0;
    virtual void SetConfiguration(int32_t value) = 0;
    virtual bool IsOpen() = 0;

    int32_t GetLastErrorNumber() const { return m_nLastErrorNumber; }
    const std::string& GetLastErrorMessage() const { return m_strLastErrorMessage; }

protected:
    void SetLastError(int32_t number, std::string message)
    {
        m_nLastErrorNumber = number;
        m_strLastErrorMessage = std::move(message);
    }

private:
    int32_t m_nLastErrorNumber = 0;
    std::string m_strLastErrorMessage;
};

// One open line to the box with its reader thread.
class CClickpadServerDriverUM
{
public:
    // Opens and sets up the line and starts the reader; the object exists
    // even when the line could not be opened (IsPortOpen false).
    CClickpadServerDriverUM(int32_t port, int32_t configuration);
    // Tells the box the host leaves, stops the reader and waits for it
    // without a limit (each of its reads waits a millisecond at most), and
    // only then closes the line.
    virtual ~CClickpadServerDriverUM();
    CClickpadServerDriverUM(const CClickpadServerDriverUM&) = delete;
    CClickpadServerDriverUM& operator=(const CClickpadServerDriverUM&) = delete;

    bool IsPortOpen() const { return m_port.IsOpen(); }
    int GetOpenError() const { return m_nOpenError; }
    void SetLamps(uint32_t bits);
    void SetVoiceKeyTripLevel(int32_t level);
    void SetConfiguration(int32_t value);
    // Depths 1, 4, 8 and 14 are accepted on an open line; the line driver
    // here chooses its own receive trigger, so nothing is sent.
    bool SetFifoDepth(int32_t depth);
    uint32_t ReadEvents(clickpad::ClickpadEvent* buffer, uint32_t count);

    uint32_t GetLamps() const { return m_nLamps; }
    int32_t GetVoiceKeyTripLevel() const { return m_nLevel; }
    int32_t GetConfiguration() const { return m_nConfiguration.load(); }
    // True once the line went away under the reader (the box unplugged).
    bool IsLineLost() const { return m_bLineLost.load(); }
    clickpad::ClickpadEventRing& GetRing() { return m_ring; }

private:
    void Send(uint8_t command);
    void ReaderLoop();

    tessaly::serial::SerialPort m_port;
    int m_nOpenError = 0;
    bool m_bReadImmediate = false;
    uint32_t m_nLamps = 0xFFFFFFFF; // unknown: the first command is always sent
    int32_t m_nLevel = -1;
    std::atomic<int32_t> m_nConfiguration{0};
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bLineLost{false};
    clickpad::ClickpadEventRing m_ring;
    std::thread m_reader;
};

class CClickpadClientDriverUM : public CClickpadClientDriverBase
{
public:
    ~CClickpadClientDriverUM() override;
    bool Open(const clickpad::ClickpadOpenSettings* settings) override;
    void Close() override;
    uint32_t GetLamps() override;
    void SetLamps(uint32_t bits) override;
    int32_t GetVoiceKeyTripLevel() override;
    void SetVoiceKeyTripLevel(int32_t level) override;
    CRawInputData* ReadEvent() override;
    int32_t GetConfiguration() override;
    void SetConfiguration(int32_t value) override;
    bool IsOpen() override;

    CClickpadServerDriverUM* GetServer() const { return m_pServer.get(); }

private:
    std::unique_ptr<CClickpadServerDriverUM> m_pServer;
};

// The box's kernel drivers: not present on this system. Open fails with the
// driver's not-installed error; everything else does nothing.
class CClickpadClientDriverKernel : public CClickpadClientDriverBase
{
public:
    void Close() override {}
    uint32_t GetLamps() override { return 0; }
    void SetLamps(uint32_t) override {}
    int32_t GetVoiceKeyTripLevel() override { return 0; }
    // 19005 for a level above 31, as the kernel clients check before sending.
    void SetVoiceKeyTripLevel(int32_t level) override;
    CRawInputData* ReadEvent() override { return nullptr; }
    int32_t GetConfiguration() override { return 0; }
    void SetConfiguration(int32_t) override {}
    bool IsOpen() override { return false; }
};

class CClickpadClientDriverWdm final : public CClickpadClientDriverKernel
{
public:
    // 19013 with the not-installed text: no device of the driver's class.
    bool Open(const clickpad::ClickpadOpenSettings* settings) override;
};

class CClickpadClientDriverVxd final : public CClickpadClientDriverKernel
{
public:
    // 9001: the legacy driver's device cannot be made.
    bool Open(const clickpad::ClickpadOpenSettings* settings) override;
};
