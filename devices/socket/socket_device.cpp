/*
 * Connects an IPv4 TCP or UDP socket to a configured server and port, and turns each received byte
 * into a timed raw input record. OpenDevice resolves and connects, then starts a reader thread
 * that waits on the socket and an eventfd. The reader feeds each record to the base device's raw
 * input queue and to a private read queue. The Read and Peek methods drain that private queue,
 * while the Write methods send straight to the socket. The reader thread, its result and its
 * started and running flags are shared with the caller's thread under m_readerLock and
 * m_readerChanged, and StopReader must run before the socket and eventfd are closed.
 */
#include "devices/socket/socket_device.h"

#include <cerrno>
#include <chrono>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "common/referenced_object.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "devices/common/ansi_text.h"
#include "devices/common/device_bytes.h"
#include "devices/common/device_info.h"
#include "devices/socket/socket_responses.h"
#include "devices/socket/wirekit_strings.h"

namespace
{

// Bytes taken by one recv; a larger datagram or burst arrives as several chunks.
constexpr int kReceiveBufferSize = 4096;
// How long OpenDevice waits for the reader thread to signal that it has started before failing
// with kReaderFailed.
constexpr auto kReaderStartLimit = std::chrono::milliseconds(1000);
// How long a graceful TCP close waits for the server to end the connection after our write half is
// shut down.
constexpr auto kGracefulCloseLimit = std::chrono::milliseconds(3000);

// Owns a getaddrinfo result so that every return path of Connect frees it.
struct AddressList
{
    addrinfo* first = nullptr;
    ~AddressList()
    {
        if (first)
            freeaddrinfo(first);
    }
};

// The field of a tab- or apostrophe-separated list, counted from 0.
std::string Token(std::string_view list, int32_t index)
{
    // Splits on tab or apostrophe; for example, "a\tb'c" with index 2 gives "c". An index past the
    // last field, or a negative one, gives "(unknown)".
    int32_t field = 0;
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i)
    {
        // Checking i == list.size() closes the last field, which has no separator after it.
        if (i == list.size() || list[i] == '\t' || list[i] == '\'')
        {
            if (field == index)
                return std::string(list.substr(start, i - start));
            ++field;
            start = i + 1;
        }
    }
    return "(unknown)";
}

} // namespace

CSocketDevice::CSocketDevice()
{
    // The read queue starts at its largest allowed size; SetInputMaxCount can only shrink it.
    m_readQueue.SetSize(kReadQueueSize);
}

CSocketDevice::~CSocketDevice()
{
    // A device dropped without Close must not leave its reader writing
    // into freed queues.
    StopReader(false);
}

// Adds nothing to the base shutdown; the reader is stopped by Close or the destructor.
void CSocketDevice::Shutdown()
{
    CInputDevice::Shutdown();
}

// Records the error number and its formatted message as the device's last error and returns the
// number, so open paths can write return Fail(...).
template <class... A> uint32_t CSocketDevice::Fail(int32_t number, const A&... args)
{
    const CRteException e = wirekit::Error(number, args...);
    SetLastErrorNumber(number);
    SetLastErrorMessage(e.ErrMsg());
    return static_cast<uint32_t>(number);
}

// Only copies the fields; a connection is affected only when OpenDevice runs next.
void CSocketDevice::SetDeviceInfo(const CSocketDeviceInfo& info)
{
    m_strServer = info.Server;
    m_nPort = info.Port;
    m_nSocketType = info.SocketType;
    m_nByteOrdering = info.ByteOrdering;
}

uint32_t CSocketDevice::Open()
{
    // Opening an open device reconnects. POSIX sockets need no services
    // started first, so nothing can fail before the connection itself.
    Close();
    // Calling Close first means a device that is already open drops its old connection and reader
    // before the new open.
    return CInputDevice::Open();
}

void CSocketDevice::Close()
{
    CloseDevice();
    CInputDevice::Close();
}

uint32_t CSocketDevice::OpenDevice()
{
    // Clears the last error so that a successful open leaves none behind from an earlier failure.
    SetLastErrorNumber(0);
    SetLastErrorMessage("");
    CloseDevice();
    // Only 0 (TCP) and 1 (UDP) are accepted; the check comes before any name lookup.
    if (m_nSocketType != 0 && m_nSocketType != 1)
        return Fail(wirekit::kInvalidProtocol, m_nSocketType);
    const std::string portText = std::to_string(m_nPort);
    if (const uint32_t failed = Connect(portText))
        return failed;

    if (m_nSocketType == 0)
    {
        const int on = 1;
        // TCP_NODELAY disables Nagle batching so that small writes go out at once; if setting it
        // fails, the whole open fails.
        if (setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        {
            const int error = errno;
            CloseDevice();
            return Fail(wirekit::kNoDelayFailed, error);
        }
    }

    // The eventfd lets StopReader wake the reader out of its blocking poll. It is non-blocking and
    // close-on-exec.
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
    {
        CloseDevice();
        return Fail(wirekit::kReaderFailed);
    }
    {
        std::lock_guard guard(m_readerLock);
        // Reset under the lock so the wait below cannot see a started flag left by an earlier
        // reader.
        m_bReaderStarted = false;
    }
    m_nReaderResult = 0;
    // Set before the thread exists, so the reader's own false on an early exit cannot be
    // overwritten afterwards.
    m_bReaderRunning = true;
    try
    {
        // std::thread throws when no thread can be made; the catch turns that into kReaderFailed.
        m_reader = std::thread([this] { ReaderMain(); });
    }
    catch (...)
    {
        m_bReaderRunning = false;
        CloseDevice();
        return Fail(wirekit::kReaderFailed);
    }
    bool started = false;
    {
        std::unique_lock lock(m_readerLock);
        // The predicate guards against spurious wakeups and against a notify that came before this
        // wait.
        started = m_readerChanged.wait_for(lock, kReaderStartLimit, [this] { return m_bReaderStarted; });
    }
    if (!started)
    {
        CloseDevice();
        return Fail(wirekit::kReaderFailed);
    }
    // A reader that found no clock clears this flag with a result of -1 before notifying, so that
    // case also fails here as kConnectFailed.
    if (!m_bReaderRunning)
    {
        // The connection ended (or the first receive failed) before the open
        // was done: nothing could be read or written through it, so the open
        // fails with the reason rather than passing as a success.
        const int32_t reason = m_nReaderResult.load();
        CloseDevice();
        return Fail(wirekit::kConnectFailed, m_strServer, portText, reason);
    }
    return 0;
}

uint32_t CSocketDevice::Connect(const std::string& portText)
{
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    // Only IPv4 addresses are asked for.
    hints.ai_family = AF_INET;
    hints.ai_socktype = m_nSocketType == 0 ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_protocol = m_nSocketType == 0 ? IPPROTO_TCP : IPPROTO_UDP;
    AddressList list;
    if (const int code = getaddrinfo(m_strServer.c_str(), portText.c_str(), &hints, &list.first))
        return Fail(wirekit::kResolveFailed, m_strServer, portText, code);

    int lastError = 0;
    // Each resolved address is tried in turn; the first one that connects wins, and lastError
    // keeps the errno of the last failure for the report.
    for (addrinfo* a = list.first; a != nullptr; a = a->ai_next)
    {
        // SOCK_CLOEXEC keeps the socket from leaking into child processes.
        const int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0)
        {
            lastError = errno;
            continue;
        }
        if (m_nSocketType == 1)
        {
            // A local address (and port) to receive on, when the context
            // names one; a binding that fails leaves the choice to the
            // system.
            const std::string localServer = qzxGetContextValue(GetName() + ".UDPRecvServer");
            // With no local port in the context, the remote port is reused for the local binding.
            std::string localPort = qzxGetContextValue(GetName() + ".UDPRecvPort");
            if (localPort.empty())
                localPort = portText;
            AddressList local;
            if (!localServer.empty() &&
                getaddrinfo(localServer.c_str(), localPort.c_str(), &hints, &local.first) == 0 && local.first)
                (void)bind(s, local.first->ai_addr, local.first->ai_addrlen);
        }
        int result = 0;
        // For UDP, connect only fixes the default peer, so it succeeds without any exchange.
        // Connects interrupted by a signal are retried.
        do
            result = connect(s, a->ai_addr, a->ai_addrlen);
        while (result != 0 && errno == EINTR);
        if (result == 0)
        {
            m_socket = s;
            return 0;
        }
        lastError = errno;
        close(s);
    }
    return Fail(wirekit::kConnectFailed, m_strServer, portText, lastError);
}

void CSocketDevice::ReaderMain()
{
    // Records are stamped by this clock. Without one, the reader reports started but stopped at
    // once, so that OpenDevice fails.
    CClock* clock = GetClock();
    {
        std::lock_guard guard(m_readerLock);
        m_bReaderStarted = true;
        if (clock == nullptr)
        {
            m_nReaderResult = -1;
            m_bReaderRunning = false;
        }
    }
    m_readerChanged.notify_all();
    if (clock == nullptr)
        return;

    const bool udp = m_nSocketType == 1;
    // Numbers every byte of this connection from kFirstByteCount upward; the count is stored in
    // each record's Extra2.
    uint32_t running = kFirstByteCount;
    std::array<uint8_t, kReceiveBufferSize> buffer{};
    int32_t result = 0;
    for (;;)
    {
        // Waits with no timeout on both the socket and the wake eventfd. Only data, an error or
        // StopReader's write ends the wait.
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            result = errno;
            break;
        }
        // Wake is checked first, so data still pending on the socket is not read once closing has
        // begun.
        if (fds[1].revents != 0)
            break; // the device is closing
        // MSG_DONTWAIT keeps recv from blocking if poll reported readiness but no data is there.
        const ssize_t n = recv(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
        // For UDP, a zero-length datagram is valid and produces no records.
        if (n == 0 && !udp)
        {
            result = ECONNRESET; // the server closed the connection
            break;
        }
        if (n < 0)
        {
            const int error = errno;
            // An unreachable UDP peer (an earlier datagram refused) does not
            // end the connection: the peer may start listening later.
            if (error == EINTR || error == EAGAIN || (udp && error == ECONNREFUSED))
                continue;
            result = error;
            break;
        }
        // All bytes from one recv share one time stamp taken after the recv returns, and Extra1
        // holds that chunk's size. For example, a 3-byte chunk gives three records with the same
        // time and Extra1 = 3.
        const uint32_t time = clock->GetTime();
        for (ssize_t i = 0; i < n; ++i)
        {
            auto* record = new CRawInputData();
            record->SetTime(time);
            record->SetData(buffer[static_cast<size_t>(i)]);
            record->SetExtra1(static_cast<uint32_t>(n));
            record->SetExtra2(running++);
            record->SetDeviceSequence(IncrementDeviceSequence());
            // Both queues take their own hold on the record, so the reader drops the one it got
            // from new.
            GetRawInputDataQueue().AddItem(record);
            m_readQueue.AddItem(record);
            CReferencedObject::DropReference(record);
        }
    }
    {
        std::lock_guard guard(m_readerLock);
        // The result is written under the lock, together with the running flag, so a waiter that
        // sees running false also sees the reason.
        m_nReaderResult = result;
        m_bReaderRunning = false;
    }
    m_readerChanged.notify_all();
}

void CSocketDevice::StopReader(bool graceful)
{
    // The graceful path is used only for TCP with a live socket and thread. The destructor passes
    // false and skips it.
    if (m_socket >= 0 && graceful && m_nSocketType == 0 && m_reader.joinable())
    {
        // Tell the server that nothing more comes and give it the chance to
        // end the connection itself.
        shutdown(m_socket, SHUT_WR);
        std::unique_lock lock(m_readerLock);
        // The server closing its side makes recv return 0, which ends the reader. A server that
        // never closes costs the full 3 seconds before the forced stop below.
        m_readerChanged.wait_for(lock, kGracefulCloseLimit, [this] { return !m_bReaderRunning.load(); });
    }
    if (m_wake >= 0)
    {
        // Writing any nonzero count makes the eventfd readable, which wakes the reader's poll.
        const uint64_t one = 1;
        (void)!write(m_wake, &one, sizeof one);
    }
    // The socket and eventfd are closed only after the join, so the reader never polls closed
    // descriptors.
    if (m_reader.joinable())
        m_reader.join();
    if (m_socket >= 0)
    {
        close(m_socket);
        m_socket = -1;
    }
    if (m_wake >= 0)
    {
        close(m_wake);
        m_wake = -1;
    }
    m_bReaderRunning = false;
}

void CSocketDevice::CloseDevice()
{
    StopReader(true);
    // Bytes received but not yet read are dropped; a reopened device starts with an empty read
    // queue.
    m_readQueue.DeleteAll();
    CInputDevice::CloseDevice();
}

void CSocketDevice::OnSaveDeviceInfo(const tessaly::xml::XmlNode& node)
{
    CInputDevice::OnSaveDeviceInfo(node);
    devices::AddProperty(node, "Server", m_strServer);
    devices::AddProperty(node, "Port", m_nPort, devices::PropertyType::Int);
    devices::AddProperty(
        node, "Protocol",
        Token(devices::DeviceText(wirekit::Strings(), wirekit::kProtocolNames), m_nSocketType));
    devices::AddProperty(
        node, "ByteOrdering",
        Token(devices::DeviceText(wirekit::Strings(), wirekit::kByteOrderingNames), m_nByteOrdering));
}

void CSocketDevice::FlushInputBuffer()
{
    CInputDevice::FlushInputBuffer();
    // Clears the private read queue as well as the base queues, so the Read methods see nothing of
    // what was flushed.
    m_readQueue.DeleteAll();
}

std::string CSocketDevice::ConvertRawInputDataToResponse(CRawInputData* record)
{
    if (record == nullptr)
        return {};
    const uint8_t byte = static_cast<uint8_t>(record->GetData());
    // The record's data holds one received byte, which is converted to text through the ANSI
    // conversion.
    return devices::AnsiBytesToText(std::span<const uint8_t>(&byte, 1));
}

void CSocketDevice::CheckOpen(const char* method) const
{
    // A device whose state is open but whose socket is already closed also counts as not open.
    if (GetState() != StateOpen || m_socket < 0)
        throw devices::DeviceError(wirekit::Strings(), devices::kNotOpen, GetName(), method);
}

// Removes up to n bytes from the front of the read queue and returns how many were taken, which is
// 0 when the queue is empty.
size_t CSocketDevice::Take(uint8_t* out, size_t n)
{
    size_t taken = 0;
    while (taken < n && !m_readQueue.IsEmpty())
    {
        CRawInputData* record = m_readQueue.GetItem();
        if (record == nullptr)
            break;
        out[taken++] = static_cast<uint8_t>(record->GetData());
        m_readQueue.Delete();
        CReferencedObject::DropReference(record);
    }
    return taken;
}

int32_t CSocketDevice::Peek(char* out)
{
    CheckOpen("Peek");
    if (out == nullptr)
        throw devices::DeviceError(devices::kInvalidParameter);
    // GetItem hands over a reference that must be dropped, but the record stays in the queue.
    CRawInputData* record = m_readQueue.GetItem();
    if (record == nullptr)
        return 0;
    *out = static_cast<char>(record->GetData());
    CReferencedObject::DropReference(record);
    return 1;
}

int32_t CSocketDevice::ReadByte(char* out)
{
    CheckOpen("ReadByte");
    if (out == nullptr)
        throw devices::DeviceError(devices::kInvalidParameter);
    uint8_t byte = 0;
    const size_t n = Take(&byte, 1);
    if (n == 1)
        *out = static_cast<char>(byte);
    // Returns 0 with out left unchanged when no byte is waiting.
    return static_cast<int32_t>(n);
}

int32_t CSocketDevice::ReadBytes(int16_t* elements, int32_t count)
{
    CheckOpen("ReadBytes");
    const size_t wanted = devices::CheckByteCount(count);
    // A zero count returns before the null check, so a null array is accepted then.
    if (wanted == 0)
        return 0;
    if (elements == nullptr)
        throw devices::DeviceError(devices::kInvalidParameter);
    // The buffer is capped at the bytes now queued; asking for more returns only what is there.
    std::vector<uint8_t> bytes(std::min<size_t>(wanted, static_cast<size_t>(std::max(GetInputCount(), 0))));
    const size_t n = Take(bytes.data(), bytes.size());
    for (size_t i = 0; i < n; ++i)
        elements[i] = static_cast<int16_t>(bytes[i]);
    return static_cast<int32_t>(n);
}

int32_t CSocketDevice::ReadInteger(int16_t* out)
{
    CheckOpen("ReadInteger");
    if (out == nullptr)
        throw devices::DeviceError(devices::kInvalidParameter);
    std::array<uint8_t, 2> bytes{};
    // Takes up to two bytes and returns how many were taken, so a result below 2 tells the caller
    // the value is short.
    const size_t n = Take(bytes.data(), bytes.size());
    *out = static_cast<int16_t>(devices::BytesToInteger(std::span(bytes.data(), n), 2, BigEndian()));
    return static_cast<int32_t>(n);
}

int32_t CSocketDevice::ReadLong(int32_t* out)
{
    CheckOpen("ReadLong");
    if (out == nullptr)
        throw devices::DeviceError(devices::kInvalidParameter);
    std::array<uint8_t, 4> bytes{};
    const size_t n = Take(bytes.data(), bytes.size());
    *out = static_cast<int32_t>(devices::BytesToInteger(std::span(bytes.data(), n), 4, BigEndian()));
    return static_cast<int32_t>(n);
}

int32_t CSocketDevice::ReadString(char* buffer, int32_t count)
{
    CheckOpen("ReadString");
    const size_t wanted = devices::CheckByteCount(count);
    if (wanted == 0)
        return 0;
    if (buffer == nullptr)
        throw devices::DeviceError(devices::kInvalidParameter);
    return static_cast<int32_t>(Take(reinterpret_cast<uint8_t*>(buffer), wanted));
}

int32_t CSocketDevice::Send(std::span<const uint8_t> bytes, const char* method)
{
    CheckOpen(method);
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL: a peer that went away is an error to report, not a
        // signal that ends the program.
        const ssize_t n = send(m_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // EAGAIN is retried at once in a loop until the socket accepts more. Any other error
        // throws kWriteFailed with the errno.
        if (n < 0)
        {
            const int error = errno;
            if (error == EINTR || error == EAGAIN)
                continue;
            throw wirekit::Error(wirekit::kWriteFailed, error, error);
        }
        // send may accept only part of the bytes, so the loop continues from the first byte not
        // yet sent.
        sent += static_cast<size_t>(n);
    }
    return static_cast<int32_t>(sent);
}

int32_t CSocketDevice::WriteByte(int32_t value)
{
    // Only the low 8 bits of value are sent; Send also performs the open check.
    const uint8_t byte = static_cast<uint8_t>(value);
    return Send(std::span(&byte, 1), "WriteByte");
}

int32_t CSocketDevice::WriteBytes(std::span<const uint8_t> bytes)
{
    // Checked before the empty test, so a closed device throws even when there is nothing to
    // write.
    CheckOpen("WriteBytes");
    if (bytes.empty())
        return 0;
    return Send(bytes, "WriteBytes");
}

int32_t CSocketDevice::WriteBytes(const int16_t* elements, int32_t count)
{
    CheckOpen("WriteBytes");
    const size_t n = devices::CheckByteCount(count);
    if (n == 0)
        return 0;
    if (elements == nullptr)
        throw devices::DeviceError(devices::kInvalidParameter);
    std::vector<uint8_t> bytes(n);
    // Each element is cut to its low byte.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(elements[i]);
    return Send(bytes, "WriteBytes");
}

int32_t CSocketDevice::WriteInteger(int32_t value)
{
    // The low 16 bits are sent, in the byte order given by BigEndian().
    const auto bytes = devices::IntegerToBytes<2>(static_cast<uint32_t>(value), BigEndian());
    return Send(bytes, "WriteInteger");
}

int32_t CSocketDevice::WriteLong(int32_t value)
{
    const auto bytes = devices::IntegerToBytes<4>(static_cast<uint32_t>(value), BigEndian());
    return Send(bytes, "WriteLong");
}

int32_t CSocketDevice::WriteString(std::string_view text, int32_t count)
{
    CheckOpen("WriteString");
    const size_t n = devices::CheckByteCount(count);
    if (n == 0)
        return 0;
    // The text is converted to at most n ANSI bytes; if nothing results, 0 is returned and nothing
    // is sent.
    const std::vector<uint8_t> bytes = devices::TextToAnsiBytes(text, n);
    if (bytes.empty())
        return 0;
    return Send(bytes, "WriteString");
}

int32_t CSocketDevice::GetInputCount()
{
    // A closed device reports 0 even if records remain queued.
    if (GetState() != StateOpen || m_socket < 0)
        return 0;
    return m_readQueue.GetCount();
}

uint32_t CSocketDevice::GetInputMaxCount()
{
    return m_readQueue.GetSize();
}

void CSocketDevice::SetInputMaxCount(uint32_t size)
{
    // kReadQueueSize is the upper limit for the queue size.
    if (size > kReadQueueSize)
        throw devices::DeviceError(devices::kMaxCountTooLarge);
    m_readQueue.SetSize(size);
}

// These factories supply the socket-specific task, input mask, history manager and response data
// types that the base input device creates.
CTask* CSocketDevice::AllocateNewTask()
{
    return new CSocketTask();
}

CRteObject* CSocketDevice::AllocateNewInputMask()
{
    return new CSocketInputMask();
}

CInputHistoryManager* CSocketDevice::AllocateNewInputHistoryManager()
{
    return new CSocketHistoryManager();
}

CResponseData* CSocketDevice::AllocateNewResponseData()
{
    return new CSocketResponseData();
}
