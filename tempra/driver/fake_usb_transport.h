// A scripted USB transport for tests: devices with canned answers, recorded
// writes, injected failures. Completions run on the thread that makes them
// possible (the submitting thread or the one pushing data), never under the
// fake's own lock.
#pragma once

#include "tempra/driver/usb_transport.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>

class FakeUsbDevice : public std::enable_shared_from_this<FakeUsbDevice>
{
public:
    // Sees every OUT transfer after it was recorded; may push answers.
    using WriteHook = std::function<void(FakeUsbDevice&, uint8_t endpoint, const std::vector<uint8_t>& data)>;

    FakeUsbDevice(std::string path, std::string hardwareId, std::u16string serial);

    UsbDeviceInfo Info() const { return {m_path, m_hardwareId}; }

    void SetWriteHook(WriteHook hook);
    // Data for the next IN transfer on the endpoint (delivered once a read is
    // pending; longer data is cut to the read's length).
    void PushIn(uint8_t endpoint, std::vector<uint8_t> data);
    // The next IN transfer on the endpoint completes with this status.
    void FailIn(uint8_t endpoint, UsbStatus status);
    // OUT transfers complete with this status / only this many bytes.
    void SetWriteResult(UsbStatus status, uint32_t maxBytes = 0xFFFFFFFF);
    // OUT transfers stay pending until aborted.
    void HoldWrites(bool hold);
    // Submit fails with this status (Ok: accept) on the endpoint.
    void SetSubmitStatus(uint8_t endpoint, UsbStatus status);
    // Aborts on the endpoint are counted but complete nothing (a transport
    // that never honours them).
    void IgnoreAborts(uint8_t endpoint, bool on);
    // Completes every pending transfer with Removed and refuses new ones.
    void Remove();

    std::vector<std::vector<uint8_t>> Writes(uint8_t endpoint) const;
    size_t PendingReads(uint8_t endpoint) const;
    int AbortCount(uint8_t endpoint) const;
    std::map<uint8_t, uint8_t> Policies() const;

    std::atomic<bool> held{false}; // Open answers AccessDenied
    UsbStatus openStatus = UsbStatus::Ok;
    std::u16string serial;
    std::u16string friendlyName = u"Tempra";
    UsbStatus descriptorStatus = UsbStatus::Ok;

    // IUsbConnection operations, used by the connection proxy.
    UsbStatus Submit(uint8_t endpoint, uint8_t* buffer, uint32_t length, UsbCompletion completion);
    UsbStatus AbortPipe(uint8_t endpoint);
    UsbStatus SetPipePolicy(uint8_t endpoint, UsbPipePolicy policy, uint8_t value);
    UsbStatus ReadStringDescriptor(uint8_t index, uint16_t language, std::u16string& text);
    void CancelAll();

private:
    struct Pending
    {
        uint8_t* buffer;
        uint32_t length;
        UsbCompletion completion;
    };
    struct Scripted
    {
        std::vector<uint8_t> data;
        UsbStatus status;
    };
    using Done = std::vector<std::pair<UsbCompletion, UsbTransferResult>>;
    void MatchLocked(uint8_t endpoint, Done& done);
    static void Run(Done& done);

    std::string m_path;
    std::string m_hardwareId;
    mutable std::mutex m_mutex;
    WriteHook m_hook;
    std::map<uint8_t, std::deque<Pending>> m_pending;
    std::map<uint8_t, std::deque<Scripted>> m_scripted;
    std::map<uint8_t, std::vector<std::vector<uint8_t>>> m_writes;
    std::map<uint8_t, int> m_aborts;
    std::map<uint8_t, bool> m_ignoreAborts;
    std::map<uint8_t, UsbStatus> m_submitStatus;
    std::map<uint8_t, uint8_t> m_policies;
    UsbStatus m_writeStatus = UsbStatus::Ok;
    uint32_t m_writeMax = 0xFFFFFFFF;
    bool m_holdWrites = false;
    bool m_removed = false;
};

class FakeUsbTransport : public IUsbTransport
{
public:
    std::shared_ptr<FakeUsbDevice> Add(const std::string& serial,
                                       const std::string& hardwareId = "USB\\VID_2266&PID_0007\\5&1");
    void Detach(const std::shared_ptr<FakeUsbDevice>& device);

    UsbStatus available = UsbStatus::Ok;
    UsbStatus enumerateStatus = UsbStatus::Ok;

    UsbStatus Available() override { return available; }
    UsbStatus Enumerate(std::vector<UsbDeviceInfo>& devices) override;
    UsbStatus Open(const UsbDeviceInfo& device, std::unique_ptr<IUsbConnection>& connection) override;

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<FakeUsbDevice>> m_devices;
    int m_next = 0;
};
