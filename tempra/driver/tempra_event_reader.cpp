// The event reader thread: button, status and clock-sync records from the
// event endpoint, and the sharing channel through which other processes learn
// which device this process holds.
#include "tempra/driver/tempra_usb_device.h"

#include "platform/text/utf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// The listening end of the sharing channel: one client at a time gets the
// 40-byte answer after sending its request byte.
class SharingServer
{
public:
    // Binds an abstract-namespace socket: the zeroed address leaves sun_path[0] as 0 and the name
    // follows it, cut to fit. The length counts only the name, with no terminator. Any failure
    // leaves Error() set and no listening descriptor.
    SharingServer(const std::string& name, const TEMPRA_PIPE_ANSWER& answer) : m_answer(answer)
    {
        m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_listen < 0)
        {
            m_error = errno;
            return;
        }
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
        std::memcpy(addr.sun_path + 1, name.data(), n);
        socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(m_listen, 4) != 0)
        {
            m_error = errno;
            close(m_listen);
            m_listen = -1;
        }
    }
    ~SharingServer()
    {
        Drop();
        if (m_listen >= 0)
            close(m_listen);
    }
    // While a client is open, the listening descriptor reads as -1, so the reader's wait does not
    // pick up a second connection before the first is finished.
    int ListenFd() const { return m_client < 0 ? m_listen : -1; }
    int ClientFd() const { return m_client; }
    // The errno of a channel that could not be created; 0 when it listens.
    int Error() const { return m_error; }
    // Only a process of the same user, or root, is answered.
    void Accept()
    {
        m_client = accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (m_client >= 0 && !TempraPeerIsTrusted(m_client))
            Drop();
    }
    void Serve()
    {
        uint8_t request;
        // Any single byte earns the answer, and then the client is closed. A closed peer (0 bytes)
        // or a hard error also closes it, while EAGAIN or EINTR keeps it for the next wake-up.
        ssize_t r = recv(m_client, &request, 1, 0);
        if (r == 1)
            send(m_client, &m_answer, sizeof m_answer, MSG_NOSIGNAL);
        if (r < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        Drop();
    }

private:
    void Drop()
    {
        if (m_client >= 0)
            close(m_client);
        m_client = -1;
    }
    TEMPRA_PIPE_ANSWER m_answer;
    int m_listen = -1;
    int m_client = -1;
    int m_error = 0;
};
} // namespace

bool CTempraUsbDevice::QueueButtonEvent(const TEMPRA_EVENT& event)
{
    // An event with no changed button queues nothing and does not replace the last button event.
    if (event.buttonDeltas == 0)
        return false;
    TEMPRA_EVENT split[16];
    int n = 0;
    // Each changed bit becomes its own event that keeps the full state word. For example, deltas
    // 0x0005 with the counter at 7 give two events: delta 0x0001 numbered 8 and delta 0x0004
    // numbered 9.
    for (int bit = 0; bit < 16; ++bit)
    {
        if (!(event.buttonDeltas & (1u << bit)))
            continue;
        split[n] = event;
        split[n].buttonDeltas = static_cast<uint16_t>(1u << bit);
        split[n].eventNumber = m_eventCounter.fetch_add(1) + 1;
        ++n;
    }
    std::lock_guard<std::mutex> lock(m_buttonLock);
    m_lastButton = event;
    m_buttons.insert(m_buttons.end(), split, split + n);
    // Taken under the lock, so whoever pops these events sees their time.
    int64_t now = 0;
    if (GetHostTime(now) == 0)
        m_lastButtonQueuedAt.store(static_cast<uint64_t>(now), std::memory_order_release);
    return true;
}

void CTempraUsbDevice::QueueStatusEvent(const TEMPRA_EVENT& event)
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    m_statuses.push_back(event);
}

bool CTempraUsbDevice::PopButtonEvent(TEMPRA_EVENT& event)
{
    std::lock_guard<std::mutex> lock(m_buttonLock);
    if (m_buttons.empty())
        return false;
    event = m_buttons.front();
    m_buttons.pop_front();
    return true;
}

bool CTempraUsbDevice::PopStatusEvent(TEMPRA_EVENT& event)
{
    std::lock_guard<std::mutex> lock(m_statusLock);
    if (m_statuses.empty())
        return false;
    event = m_statuses.front();
    m_statuses.pop_front();
    return true;
}

void CTempraUsbDevice::GetLastButtonEvent(TEMPRA_EVENT& event)
{
    std::lock_guard<std::mutex> lock(m_buttonLock);
    event = m_lastButton;
}

int32_t CTempraUsbDevice::GetButtonStates(bool force)
{
    if (force || !m_cache.load())
    {
        // Register 6 holds the high byte and register 7 the low byte, so values 0x01 and 0x80 give
        // 384.
        uint8_t regs[2] = {6, 7}, values[2];
        int32_t r = ReadRegisters(regs, values, 2, true);
        if (r < 0)
            return r;
        return values[0] * 256 + values[1];
    }
    std::lock_guard<std::mutex> lock(m_buttonLock);
    return m_lastButton.buttonStates;
}

int32_t CTempraUsbDevice::GetButtonStatesLow()
{
    if (!m_cache.load())
        return ReadRegister(7, true);
    std::lock_guard<std::mutex> lock(m_buttonLock);
    return m_lastButton.buttonStates & 0xFF;
}

int32_t CTempraUsbDevice::ReadDigitalInBit(uint32_t bit)
{
    // Bits past the sixteen input lines read as clear.
    bit %= 32;
    if (bit > 15)
        return 0;
    return IsButtonDown(static_cast<int>(bit));
}

int32_t CTempraUsbDevice::IsButtonDown(int bit)
{
    if (bit < 0 || bit > 15)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    int32_t states = GetButtonStates(false);
    if (states < 0)
        return states;
    return (states >> bit) & 1;
}

void CTempraUsbDevice::HandleEventRecords(const uint8_t* data, uint32_t bytes, uint64_t hostTime)
{
    // Only whole records are handled: 25 bytes give two records, and the last 5 bytes are dropped.
    for (uint32_t off = 0; off + kTempraRawEventSize <= bytes; off += kTempraRawEventSize)
    {
        uint8_t record[kTempraRawEventSize];
        // The record is copied so that count and overflow records can be rewritten as status
        // records without touching the transfer buffer.
        std::memcpy(record, data + off, sizeof record);
        switch (record[0])
        {
        case TEMPRA_EVENT_BUTTONS:
            QueueButtonEvent(TempraDecodeEvent(record, hostTime));
            break;
        case TEMPRA_EVENT_STATUS:
            QueueStatusEvent(TempraDecodeEvent(record, hostTime));
            break;
        case TEMPRA_EVENT_COUNT:
        {
            // Bytes 6 to 9, most significant first, hold a count that is compared with the number
            // of button events this reader has numbered.
            uint32_t count =
                (static_cast<uint32_t>(record[6]) << 24) | (record[7] << 16) | (record[8] << 8) | record[9];
            // A zero count resets the local counter and arms the check; before that, no mismatch
            // is reported. Once armed, a count that differs queues a status event with code 3 that
            // carries this record's device time.
            if (count == 0)
            {
                m_eventCounter.store(0);
                m_countArmed.store(true);
            }
            else if (m_countArmed.load() && count != m_eventCounter.load())
            {
                record[0] = TEMPRA_EVENT_STATUS;
                record[6] = TEMPRA_STATUS_COUNT_MISMATCH;
                QueueStatusEvent(TempraDecodeEvent(record, hostTime));
            }
            break;
        }
        case TEMPRA_EVENT_OVERFLOW:
            // An overflow record becomes a status event with code 5 and keeps its device time.
            record[0] = TEMPRA_EVENT_STATUS;
            record[6] = TEMPRA_STATUS_INPUT_OVERFLOW;
            QueueStatusEvent(TempraDecodeEvent(record, hostTime));
            break;
        case TEMPRA_EVENT_SYNC_RECEIVE:
        case TEMPRA_EVENT_SYNC_TRANSMIT:
        {
            // With no slot array installed, or 16 slots already answered, the record is ignored. A
            // receive record fills t2 of the current slot. A transmit record fills t3 and sets the
            // answered count to the index in bytes 6-7 (low byte first) plus one.
            std::lock_guard<std::mutex> lock(m_stampLock);
            TEMPRA_TIME_STAMPS* slots = m_stampSlots.load(std::memory_order_acquire);
            int answered = m_answered.load(std::memory_order_acquire);
            if (!slots || answered >= 16)
                break;
            uint64_t t = TempraRecordTime(record);
            if (record[0] == TEMPRA_EVENT_SYNC_RECEIVE)
            {
                slots[answered].t2 = t;
            }
            else
            {
                slots[answered].t3 = t;
                int index = record[6] | (record[7] << 8);
                m_answered.store(index + 1, std::memory_order_release);
            }
            break;
        }
        default:
            break;
        }
    }
}

void CTempraUsbDevice::EventReaderThread()
{
    CTempraPipe* pipe = Pipe(TEMPRA_EP_EVENTS);
    // Two transfers alternate, so one read is already posted while the other's records are being
    // handled.
    CTempraTransfer a(pipe, kTempraEventReadSize), b(pipe, kTempraEventReadSize);
    TEMPRA_PIPE_ANSWER answer{};
    std::u16string serial = tessaly::Utf8ToUtf16(ReadSerialNumber());
    // The serial always ends with a zero inside its 16 units.
    for (size_t i = 0; i < serial.size() && i < 15; ++i)
        answer.serial[i] = serial[i];
    answer.version1 = m_version1;
    answer.version2 = m_version2;
    answer.processId = static_cast<uint32_t>(getpid());
    const std::string channel = TempraSharingChannelName(m_devicePath);
    SharingServer server(channel, answer);
    if (server.Error() != 0)
    {
        // Another process holds the channel's name: it could answer for
        // this device, so the open fails instead of running unannounced.
        m_openFailure = "the device's sharing channel \"" + channel + "\" cannot be created (" +
                        std::strerror(server.Error()) + "); another process may hold its name";
        DebugPrint(m_openFailure);
        m_readerFailed.store(true);
        m_eventReady.Set();
        return;
    }

    // A record's host time is when its transfer completed, taken on the
    // transport's thread: the reader's own wake-up comes one hand-over later.
    a.StampCompletions(HostClock());
    b.StampCompletions(HostClock());
    CTempraTransfer* current = &a;
    CTempraTransfer* next = &b;
    current->Start();
    m_eventReady.Set();
    int errors = 0;
    bool nextPosted = false;
    for (;;)
    {
        if (!nextPosted)
        {
            // Re-posts the transfer whose data was handled on the previous pass. A removed device
            // ends the loop; any other result counts as posted.
            int32_t r = next->Start();
            if (r == TEMPRA_ERROR_DEVICE_REMOVED)
                break;
            nextPosted = true;
        }
        // Indices follow the list order: 0 is the current read, 1 the stop event, 2 a pending
        // connection and 3 a client request. Channel work loops back without touching the
        // transfers, and nextPosted stays true, so nothing is posted twice.
        int which = TempraWaitAny({current->WaitFd(), m_stop.Fd(), server.ListenFd(), server.ClientFd()}, -1);
        int64_t now = 0;
        GetHostTime(now);
        if (which == 2)
        {
            server.Accept();
            continue;
        }
        if (which == 3)
        {
            server.Serve();
            continue;
        }
        if (which != 0 || m_stop.IsSet())
            break;
        UsbStatus status;
        uint32_t bytes = current->GetResult(status);
        // The completion stamp replaces the wake-up time only when it is set and is not later than
        // now.
        if (uint64_t completed = current->CompletedAt();
            completed != 0 && completed <= static_cast<uint64_t>(now))
            now = static_cast<int64_t>(completed);
        bool removed = status == UsbStatus::Removed;
        // A timeout or an empty success neither resets the error count nor adds to it.
        if (status == UsbStatus::Ok && bytes > 0)
        {
            errors = 0;
        }
        else if (status != UsbStatus::Ok && status != UsbStatus::Timeout)
        {
            // Every failure counts; a removed device ends the reader at
            // once instead of re-posting reads that can only fail.
            ++errors;
            if (removed || errors > 3)
                break;
            // The wait grows with each consecutive failure and is capped at 100. With a backoff of
            // 40 the waits are 40, 80 and 100, and a fourth failure stops the reader.
            m_stop.Wait(std::min(errors * m_backoffMs, 100));
        }
        // After the swap, next is the transfer that just completed. Its data is handled before the
        // next pass re-posts it, so the buffer is not overwritten while it is being read.
        std::swap(current, next);
        nextPosted = false;
        if (status == UsbStatus::Ok && bytes)
            HandleEventRecords(next->Data(), bytes, static_cast<uint64_t>(now));
    }
    a.Abort();
    b.Abort();
    // If the reader stops while failures are still counted, it queues a status event with code 7
    // that carries only a host time.
    if (errors)
    {
        TEMPRA_EVENT e;
        e.type = TEMPRA_EVENT_STATUS;
        e.statusCode = TEMPRA_STATUS_READER_STOPPED;
        int64_t now = 0;
        GetHostTime(now);
        e.hostTime = static_cast<uint64_t>(now);
        QueueStatusEvent(e);
    }
}
