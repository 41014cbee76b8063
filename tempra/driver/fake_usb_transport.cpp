/*
 * Implements scripted USB devices and a transport that hands them out, for tests. IN reads and
 * scripted answers queue per endpoint and are paired in order as either of them arrives. OUT
 * writes are recorded, then either completed at once with the configured status or held until
 * aborted. Each method that completes transfers collects them into a list while it holds the
 * device mutex and runs them only after releasing it, so a completion may call back into the
 * device. Open marks a device held until its connection is destroyed; the destructor then cancels
 * everything pending and drops the scripted answers.
 */
#include "tempra/driver/fake_usb_transport.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

FakeUsbDevice::FakeUsbDevice(std::string path, std::string hardwareId, std::u16string serialNumber)
    : serial(std::move(serialNumber)), m_path(std::move(path)), m_hardwareId(std::move(hardwareId))
{
}

void FakeUsbDevice::SetWriteHook(WriteHook hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Submit copies the hook under this mutex, so a replacement applies from the next write on.
    m_hook = std::move(hook);
}

// Runs each collected completion in the order it was added, outside any lock, then empties the
// list so nothing can run twice.
void FakeUsbDevice::Run(Done& done)
{
    for (auto& [completion, result] : done)
        completion(result);
    done.clear();
}

// Caller must hold m_mutex. Pairs the oldest pending transfer with the oldest scripted answer on
// the endpoint until either queue runs dry, only collecting the completions; operator[] creates
// empty queues for endpoints seen here first.
void FakeUsbDevice::MatchLocked(uint8_t endpoint, Done& done)
{
    auto& pending = m_pending[endpoint];
    auto& scripted = m_scripted[endpoint];
    while (!pending.empty() && !scripted.empty())
    {
        Pending p = std::move(pending.front());
        pending.pop_front();
        Scripted s = std::move(scripted.front());
        scripted.pop_front();
        // A scripted failure completes with its status and 0 bytes.
        UsbTransferResult result{s.status, 0};
        if (s.status == UsbStatus::Ok)
        {
            // Data is cut to the read's length: a 64-byte read given 100 scripted bytes gets the
            // first 64 and bytes = 64; an empty answer completes Ok with 0 bytes and nothing
            // copied.
            uint32_t n = std::min<uint32_t>(p.length, static_cast<uint32_t>(s.data.size()));
            if (n)
                std::memcpy(p.buffer, s.data.data(), n);
            result.bytes = n;
        }
        done.emplace_back(std::move(p.completion), result);
    }
}

void FakeUsbDevice::PushIn(uint8_t endpoint, std::vector<uint8_t> data)
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With no read pending the answer waits in the queue; otherwise the oldest read completes
        // on this calling thread once the lock drops.
        m_scripted[endpoint].push_back({std::move(data), UsbStatus::Ok});
        MatchLocked(endpoint, done);
    }
    Run(done);
}

void FakeUsbDevice::FailIn(uint8_t endpoint, UsbStatus status)
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A failure takes its place in the same queue as data, so its order among pushed answers
        // is kept.
        m_scripted[endpoint].push_back({{}, status});
        MatchLocked(endpoint, done);
    }
    Run(done);
}

void FakeUsbDevice::SetWriteResult(UsbStatus status, uint32_t maxBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeStatus = status;
    m_writeMax = maxBytes;
}

void FakeUsbDevice::HoldWrites(bool hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Held writes join the endpoint's pending queue, where AbortPipe, Remove and CancelAll
    // complete them with Cancelled or Removed.
    m_holdWrites = hold;
}

void FakeUsbDevice::SetSubmitStatus(uint8_t endpoint, UsbStatus status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An Ok entry behaves like no entry, so setting Ok undoes an earlier failure.
    m_submitStatus[endpoint] = status;
}

void FakeUsbDevice::Remove()
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once set, Submit refuses new transfers with Removed; scripted answers stay queued.
        m_removed = true;
        for (auto& [ep, list] : m_pending)
        {
            for (auto& p : list)
                done.emplace_back(std::move(p.completion), UsbTransferResult{UsbStatus::Removed, 0});
            list.clear();
        }
    }
    Run(done);
}

// Returns a copy, so a test can inspect it while the device keeps recording.
std::vector<std::vector<uint8_t>> FakeUsbDevice::Writes(uint8_t endpoint) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_writes.find(endpoint);
    return it == m_writes.end() ? std::vector<std::vector<uint8_t>>{} : it->second;
}

// Counts every transfer queued on the endpoint, which on an OUT endpoint means held writes.
size_t FakeUsbDevice::PendingReads(uint8_t endpoint) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_pending.find(endpoint);
    return it == m_pending.end() ? 0 : it->second.size();
}

int FakeUsbDevice::AbortCount(uint8_t endpoint) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_aborts.find(endpoint);
    return it == m_aborts.end() ? 0 : it->second;
}

// SetPipePolicy discards the policy kind, so only the last value set per endpoint shows here.
std::map<uint8_t, uint8_t> FakeUsbDevice::Policies() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_policies;
}

// Early refusals return without calling the completion. Once a transfer is accepted the result is
// Ok, and the completion runs either now on this thread or later when it is matched, aborted,
// removed or cancelled.
UsbStatus FakeUsbDevice::Submit(uint8_t endpoint, uint8_t* buffer, uint32_t length, UsbCompletion completion)
{
    Done done;
    WriteHook hook;
    std::vector<uint8_t> written;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_removed)
            return UsbStatus::Removed;
        auto s = m_submitStatus.find(endpoint);
        if (s != m_submitStatus.end() && s->second != UsbStatus::Ok)
            return s->second;
        // Endpoints with the high bit set are IN endpoints, so the transfer waits for a scripted
        // answer.
        if (endpoint & 0x80)
        {
            m_pending[endpoint].push_back({buffer, length, std::move(completion)});
            MatchLocked(endpoint, done);
        }
        else
        {
            // The write is recorded before its completion runs, so the completion and the hook
            // already find it in Writes.
            written.assign(buffer, buffer + length);
            m_writes[endpoint].push_back(written);
            hook = m_hook;
            if (m_holdWrites)
                m_pending[endpoint].push_back({buffer, length, std::move(completion)});
            else
                done.emplace_back(std::move(completion),
                                  UsbTransferResult{m_writeStatus, m_writeStatus == UsbStatus::Ok
                                                                       ? std::min(length, m_writeMax)
                                                                       : 0});
        }
    }
    Run(done);
    // The hook runs after the completion and outside the lock, so it may call PushIn to answer the
    // write.
    if (hook)
        hook(*this, endpoint, written);
    return UsbStatus::Ok;
}

UsbStatus FakeUsbDevice::AbortPipe(uint8_t endpoint)
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Ignored aborts are still counted, so a test can tell that an abort was tried even though
        // nothing completed.
        ++m_aborts[endpoint];
        if (m_ignoreAborts[endpoint])
            return UsbStatus::Ok;
        for (auto& p : m_pending[endpoint])
            done.emplace_back(std::move(p.completion), UsbTransferResult{UsbStatus::Cancelled, 0});
        m_pending[endpoint].clear();
    }
    Run(done);
    return UsbStatus::Ok;
}

void FakeUsbDevice::IgnoreAborts(uint8_t endpoint, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ignoreAborts[endpoint] = on;
}

UsbStatus FakeUsbDevice::SetPipePolicy(uint8_t endpoint, UsbPipePolicy policy, uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    (void)policy;
    m_policies[endpoint] = value;
    return UsbStatus::Ok;
}

UsbStatus FakeUsbDevice::ReadStringDescriptor(uint8_t index, uint16_t, std::u16string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A failing descriptorStatus answers every index.
    if (descriptorStatus != UsbStatus::Ok)
        return descriptorStatus;
    // Index 3 gives serial, 4 gives friendlyName and any other index an empty string; the language
    // is not used.
    text = index == 3 ? serial : index == 4 ? friendlyName : std::u16string();
    return UsbStatus::Ok;
}

void FakeUsbDevice::CancelAll()
{
    Done done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [ep, list] : m_pending)
        {
            for (auto& p : list)
                done.emplace_back(std::move(p.completion), UsbTransferResult{UsbStatus::Cancelled, 0});
            list.clear();
        }
        // Unlike Remove, this also drops scripted answers and does not mark the device removed, so
        // a later connection starts clean.
        m_scripted.clear();
    }
    Run(done);
}

namespace
{
class FakeConnection : public IUsbConnection
{
public:
    explicit FakeConnection(std::shared_ptr<FakeUsbDevice> device) : m_device(std::move(device)) {}
    ~FakeConnection() override
    {
        // Cancelling before clearing held keeps a connection opened after held drops from having
        // its transfers cancelled here.
        m_device->CancelAll();
        m_device->held = false;
    }
    UsbStatus Submit(uint8_t endpoint, uint8_t* buffer, uint32_t length, UsbCompletion completion) override
    {
        return m_device->Submit(endpoint, buffer, length, std::move(completion));
    }
    UsbStatus AbortPipe(uint8_t endpoint) override { return m_device->AbortPipe(endpoint); }
    UsbStatus SetPipePolicy(uint8_t endpoint, UsbPipePolicy policy, uint8_t value) override
    {
        return m_device->SetPipePolicy(endpoint, policy, value);
    }
    UsbStatus ReadStringDescriptor(uint8_t index, uint16_t language, std::u16string& text) override
    {
        return m_device->ReadStringDescriptor(index, language, text);
    }

private:
    std::shared_ptr<FakeUsbDevice> m_device;
};
} // namespace

// Paths carry the process id: a device's sharing channel is named after its
// path, and tests in parallel processes must not answer for each other.
std::shared_ptr<FakeUsbDevice> FakeUsbTransport::Add(const std::string& serial, const std::string& hardwareId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Widens each char to one char16_t, which keeps ASCII serials intact.
    std::u16string s(serial.begin(), serial.end());
    // m_next numbers devices per transport, so two devices added with the same serial still get
    // distinct paths such as …/tempra/0 and …/tempra/1.
    auto device = std::make_shared<FakeUsbDevice>(
        "/fake/" + std::to_string(getpid()) + "/tempra/" + std::to_string(m_next++), hardwareId, s);
    m_devices.push_back(device);
    return device;
}

void FakeUsbTransport::Detach(const std::shared_ptr<FakeUsbDevice>& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The device disappears from Enumerate and Open; a connection already open keeps its own
    // reference and keeps working.
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
}

UsbStatus FakeUsbTransport::Enumerate(std::vector<UsbDeviceInfo>& devices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    devices.clear();
    // The output is cleared first, so a failing enumerateStatus leaves the caller with an empty
    // list.
    if (enumerateStatus != UsbStatus::Ok)
        return enumerateStatus;
    for (auto& d : m_devices)
        devices.push_back(d->Info());
    return UsbStatus::Ok;
}

UsbStatus FakeUsbTransport::Open(const UsbDeviceInfo& info, std::unique_ptr<IUsbConnection>& connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& d : m_devices)
    {
        // Devices are matched by path alone; the hardware id in info is not compared.
        if (d->Info().path != info.path)
            continue;
        // held is checked before openStatus, so opening a held device gives AccessDenied even when
        // openStatus is set to fail.
        if (d->held)
            return UsbStatus::AccessDenied;
        if (d->openStatus != UsbStatus::Ok)
            return d->openStatus;
        d->held = true;
        connection = std::make_unique<FakeConnection>(d);
        return UsbStatus::Ok;
    }
    // No device with that path, e.g. one taken away by Detach, gives OpenFailed.
    return UsbStatus::OpenFailed;
}
