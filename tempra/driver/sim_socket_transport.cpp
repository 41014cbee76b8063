/*
 * Reaches simulated devices over Unix sequenced-packet sockets instead of USB. Enumerate reads
 * discovery files from a folder and lists the socket of each simulator still alive; Open connects,
 * checks that the peer is trusted and waits for a Hello before building a connection. Each
 * connection sends Submit, Abort and Control messages tagged with increasing ids, and a reader
 * thread matches Complete and ControlReply messages back to them by id, running completions on
 * that thread. When the socket closes, a packet cannot be decoded or the peer reports NoDevice,
 * everything pending fails with Removed and new submissions are refused.
 */
#include "tempra/driver/sim_socket_transport.h"

#include "tempra/driver/tempra_result.h"
#include "tempra/driver/tempra_wait.h"

#include "tempra/sim/sim_wire.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace sim = tessaly::tempra::sim;

namespace
{
// Any wire status not listed counts as Failed.
UsbStatus SimStatusOf(sim::WireStatus s)
{
    switch (s)
    {
    case sim::WireStatus::Ok:
        return UsbStatus::Ok;
    case sim::WireStatus::Timeout:
        return UsbStatus::Timeout;
    case sim::WireStatus::Cancelled:
        return UsbStatus::Cancelled;
    case sim::WireStatus::NoDevice:
        return UsbStatus::Removed;
    default:
        return UsbStatus::Failed;
    }
}

class SimConnection : public IUsbConnection
{
public:
    // The reader thread starts here and does all receiving for the socket's whole life.
    explicit SimConnection(int fd) : m_fd(fd)
    {
        m_reader = std::thread([this] { Receive(); });
        pthread_setname_np(m_reader.native_handle(), "tempra-usb");
    }

    ~SimConnection() override
    {
        // Shutting the socket down wakes the blocked recv so the reader can be joined; the reader
        // then fails everything still pending with Removed and sets m_removed, so the FailAll
        // after it finds nothing left.
        shutdown(m_fd, SHUT_RDWR);
        if (m_reader.joinable())
            m_reader.join();
        close(m_fd);
        FailAll(UsbStatus::Cancelled);
    }

    void RaiseCompletionPriority() override { TempraRaiseToHighest(m_reader); }

    UsbStatus Submit(uint8_t endpoint, uint8_t* buffer, uint32_t length, UsbCompletion completion) override
    {
        // IN transfers are never split; only their length travels in the header.
        if (endpoint & 0x80)
            return SubmitRecord(endpoint, buffer, length, std::move(completion));
        // One OUT transfer's records go out together, never between those
        // of another.
        std::lock_guard<std::mutex> order(m_outLock);
        // kMaxPayload is the most one record carries; longer writes go as several records.
        if (length <= sim::kMaxPayload)
            return SubmitRecord(endpoint, buffer, length, std::move(completion));
        return SubmitInRecords(endpoint, buffer, length, std::move(completion));
    }

    UsbStatus AbortPipe(uint8_t endpoint) override
    {
        // The abort is only sent; transfers it cancels complete later through the reader thread.
        sim::WireMessage m;
        m.header.kind = sim::WireKind::Abort;
        m.header.endpoint = endpoint;
        return Send(m) ? UsbStatus::Ok : UsbStatus::Failed;
    }

    // Accepted and ignored, as on the libusb connection.
    UsbStatus SetPipePolicy(uint8_t, UsbPipePolicy, uint8_t) override { return UsbStatus::Ok; }

    UsbStatus ReadStringDescriptor(uint8_t index, uint16_t language, std::u16string& text) override
    {
        sim::WireMessage m;
        m.header.kind = sim::WireKind::Control;
        // The setup packet carries the index and language and asks for at most 255 bytes; that
        // length also goes in the header value.
        sim::WireSetup setup{0x80, 6, static_cast<uint16_t>((3 << 8) | index), language, 255};
        m.payload = sim::EncodeSetup(setup);
        m.header.value = setup.length;
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_removed)
            return UsbStatus::Removed;
        m.header.id = ++m_nextId;
        uint32_t id = m.header.id;
        // An empty slot made before sending lets the reader store a reply that arrives before this
        // thread starts waiting.
        m_controls[id] = std::nullopt;
        lock.unlock();
        if (!Send(m))
            return UsbStatus::Failed;
        lock.lock();
        // Waits up to 2 seconds; FailAll wakes the wait when the connection goes, so it returns
        // Removed instead of timing out.
        bool answered = m_controlDone.wait_for(lock, std::chrono::seconds(2),
                                               [&] { return m_controls[id].has_value() || m_removed; });
        std::optional<sim::WireMessage> reply = m_controls[id];
        // The slot is erased on every path after the wait, so a late reply finds no entry and is
        // dropped by the reader.
        m_controls.erase(id);
        if (!answered || !reply)
            return m_removed ? UsbStatus::Removed : UsbStatus::Timeout;
        if (reply->header.status != sim::WireStatus::Ok)
            return SimStatusOf(reply->header.status);
        const auto& p = reply->payload;
        // Decoded as on the libusb connection: the size is the smaller of the payload size and its
        // first byte, characters start at byte 2, and a payload under 2 bytes gives an empty
        // string.
        size_t size = p.size() >= 2 ? std::min<size_t>(p.size(), p[0]) : 0;
        text.clear();
        for (size_t i = 2; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
        return UsbStatus::Ok;
    }

private:
    // An OUT transfer longer than a record (a mix block of the box's larger
    // mix sizes) goes as several records in order, which the device takes
    // one after another; it completes once every one has, with their bytes
    // added up and the first status that is not Ok. A record that cannot be
    // sent fails the transfer: those sent before it complete to no one.
    UsbStatus SubmitInRecords(uint8_t endpoint, uint8_t* buffer, uint32_t length, UsbCompletion completion)
    {
        struct Parts
        {
            std::mutex lock;
            uint32_t left = 0;
            bool failed = false;
            UsbTransferResult sum;
            UsbCompletion completion;
        };
        // Shared by every record's completion, so it lives until the last of them has run.
        auto parts = std::make_shared<Parts>();
        // Rounds up: if kMaxPayload were 1000, 2500 bytes would go as 3 records of 1000, 1000 and
        // 500.
        parts->left = static_cast<uint32_t>((length + sim::kMaxPayload - 1) / sim::kMaxPayload);
        parts->completion = std::move(completion);
        for (uint32_t at = 0; at < length; at += static_cast<uint32_t>(sim::kMaxPayload))
        {
            const auto n = static_cast<uint32_t>(std::min<size_t>(sim::kMaxPayload, length - at));
            const UsbStatus status = SubmitRecord(endpoint, buffer + at, n,
                                                  [parts](const UsbTransferResult& r)
                                                  {
                                                      UsbCompletion done;
                                                      UsbTransferResult sum;
                                                      {
                                                          std::lock_guard<std::mutex> lock(parts->lock);
                                                          parts->sum.bytes += r.bytes;
                                                          // Only the first non-Ok status is kept; later
                                                          // statuses leave it unchanged.
                                                          if (parts->sum.status == UsbStatus::Ok)
                                                              parts->sum.status = r.status;
                                                          // The completion is moved out under the lock and
                                                          // called after the lock drops, so it runs at most
                                                          // once and never with parts->lock held.
                                                          if (--parts->left != 0 || parts->failed)
                                                              return;
                                                          done = std::move(parts->completion);
                                                          sum = parts->sum;
                                                      }
                                                      done(sum);
                                                  });
            if (status != UsbStatus::Ok)
            {
                std::lock_guard<std::mutex> lock(parts->lock);
                parts->failed = true;
                return status;
            }
        }
        return UsbStatus::Ok;
    }

    UsbStatus SubmitRecord(uint8_t endpoint, uint8_t* buffer, uint32_t length, UsbCompletion completion)
    {
        sim::WireMessage m;
        m.header.kind = sim::WireKind::Submit;
        m.header.endpoint = endpoint;
        m.header.value = length;
        // Only OUT records carry data; an IN record names just its length.
        if (!(endpoint & 0x80))
            m.payload.assign(buffer, buffer + length);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_removed)
                return UsbStatus::Removed;
            m.header.id = ++m_nextId;
            // The transfer is registered before sending so a Complete racing back finds it; ids
            // come from the same counter as control requests.
            m_pending[m.header.id] = {endpoint, buffer, length, std::move(completion)};
        }
        if (!Send(m))
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // A failed send takes the entry back out without calling the completion, and reports
            // Removed if the connection died meanwhile.
            m_pending.erase(m.header.id);
            return m_removed ? UsbStatus::Removed : UsbStatus::Failed;
        }
        return UsbStatus::Ok;
    }

    struct Pending
    {
        uint8_t endpoint;
        uint8_t* buffer;
        uint32_t length;
        UsbCompletion completion;
    };

    bool Send(const sim::WireMessage& m)
    {
        std::vector<uint8_t> bytes = sim::EncodeMessage(m);
        // m_sendLock keeps messages from different threads from interleaving; MSG_NOSIGNAL turns a
        // closed peer into an error return instead of SIGPIPE, and a short count counts as
        // failure.
        std::lock_guard<std::mutex> lock(m_sendLock);
        ssize_t r;
        do
            r = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        while (r < 0 && errno == EINTR);
        return r == static_cast<ssize_t>(bytes.size());
    }

    void FailAll(UsbStatus status)
    {
        // Marks the connection removed and takes the whole pending map under the lock, then runs
        // each completion outside it, so a completion that submits again just gets Removed.
        std::map<uint32_t, Pending> pending;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_removed = true;
            pending.swap(m_pending);
        }
        // Wakes ReadStringDescriptor waiters, which then see m_removed.
        m_controlDone.notify_all();
        for (auto& [id, p] : pending)
            p.completion(UsbTransferResult{status, 0});
    }

    void Receive()
    {
        // One buffer holds a full record: the header plus the largest payload.
        std::vector<uint8_t> buffer(sim::kWireHeaderSize + sim::kMaxPayload);
        for (;;)
        {
            ssize_t n = recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the peer closed; any error other than an interruption also ends the
            // reader.
            if (n <= 0)
                break;
            std::optional<sim::WireMessage> m = sim::DecodeMessage(buffer.data(), static_cast<size_t>(n));
            // A packet that cannot be decoded ends the connection instead of being skipped.
            if (!m)
                break;
            if (m->header.kind == sim::WireKind::Complete)
            {
                Pending p;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    auto it = m_pending.find(m->header.id);
                    // A Complete for an unknown id, such as one whose send failed, is ignored.
                    if (it == m_pending.end())
                        continue;
                    p = std::move(it->second);
                    m_pending.erase(it);
                }
                UsbTransferResult result{SimStatusOf(m->header.status), 0};
                if (p.endpoint & 0x80)
                {
                    // Never more than the read asked for, whatever the peer sends.
                    uint32_t bytes = static_cast<uint32_t>(std::min<size_t>(m->payload.size(), p.length));
                    if (bytes)
                        std::memcpy(p.buffer, m->payload.data(), bytes);
                    result.bytes = bytes;
                }
                else
                {
                    // For writes the peer reports the bytes taken in the header value, capped at
                    // the submitted length.
                    result.bytes = std::min(m->header.value, p.length);
                }
                // Completions run on this reader thread, outside m_lock.
                p.completion(result);
            }
            else if (m->header.kind == sim::WireKind::ControlReply)
            {
                std::lock_guard<std::mutex> lock(m_lock);
                auto it = m_controls.find(m->header.id);
                if (it != m_controls.end())
                    it->second = std::move(*m);
                // The reply is stored only if a requester still waits; notify_all wakes every
                // waiter, and each checks its own id.
                m_controlDone.notify_all();
            }
            else if (m->header.kind == sim::WireKind::Notice && m->header.status == sim::WireStatus::NoDevice)
            {
                break;
            }
        }
        // Every way out of the loop fails what remains with Removed and refuses later submissions.
        FailAll(UsbStatus::Removed);
    }

    int m_fd;
    std::thread m_reader;
    std::mutex m_lock, m_sendLock, m_outLock;
    std::condition_variable m_controlDone;
    std::map<uint32_t, Pending> m_pending;
    std::map<uint32_t, std::optional<sim::WireMessage>> m_controls;
    uint32_t m_nextId = 0;
    bool m_removed = false;
};
} // namespace

SimSocketTransport::SimSocketTransport(std::string folder) : m_folder(std::move(folder)) {}

UsbStatus SimSocketTransport::Enumerate(std::vector<UsbDeviceInfo>& devices)
{
    devices.clear();
    // A default folder another user made or may write names no device.
    std::string folder = m_folder.empty() ? sim::TrustedDiscoveryDir() : m_folder;
    // A missing or unreadable folder means no devices, not an error.
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!dir)
        return UsbStatus::Ok;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
    {
        std::string name = e->d_name;
        // Only names longer than the suffix and ending in it count, so a file named exactly the
        // suffix is skipped.
        if (name.size() > sim::kDiscoverySuffix.size() &&
            name.compare(name.size() - sim::kDiscoverySuffix.size(), std::string::npos,
                         sim::kDiscoverySuffix) == 0)
            names.push_back(name);
    }
    closedir(dir);
    // A stable order: by file name, that is by serial number.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        std::ifstream in(folder + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        // Files that do not parse are skipped.
        std::optional<sim::DiscoveryEntry> entry = sim::ParseDiscovery(text.str());
        if (!entry)
            continue;
        // A file left by a simulator that died names no device.
        if (entry->pid > 0 && kill(entry->pid, 0) != 0 && errno == ESRCH)
            continue;
        devices.push_back({entry->socketPath, entry->hardwareId});
    }
    return UsbStatus::Ok;
}

UsbStatus SimSocketTransport::Connect(int fd, std::unique_ptr<IUsbConnection>& connection)
{
    // Waits up to 2 seconds for the peer's first packet, which must be a Hello. Busy becomes
    // AccessDenied and any other failure gives OpenFailed; both close the socket. On success the
    // connection takes over the descriptor.
    pollfd p{fd, POLLIN, 0};
    uint8_t buffer[sim::kWireHeaderSize + 256];
    if (poll(&p, 1, 2000) != 1)
    {
        close(fd);
        return UsbStatus::OpenFailed;
    }
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    std::optional<sim::WireMessage> hello =
        n > 0 ? sim::DecodeMessage(buffer, static_cast<size_t>(n)) : std::nullopt;
    if (!hello || hello->header.kind != sim::WireKind::Hello)
    {
        close(fd);
        return UsbStatus::OpenFailed;
    }
    if (hello->header.status == sim::WireStatus::Busy)
    {
        close(fd);
        return UsbStatus::AccessDenied;
    }
    if (hello->header.status != sim::WireStatus::Ok)
    {
        close(fd);
        return UsbStatus::OpenFailed;
    }
    connection = std::make_unique<SimConnection>(fd);
    return UsbStatus::Ok;
}

UsbStatus SimSocketTransport::Open(const UsbDeviceInfo& device, std::unique_ptr<IUsbConnection>& connection)
{
    // SOCK_SEQPACKET keeps message boundaries, so each send and recv handles exactly one wire
    // message; SOCK_CLOEXEC keeps the descriptor out of child processes.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return UsbStatus::OpenFailed;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero, which the zeroed address supplies.
    if (device.path.size() >= sizeof addr.sun_path)
    {
        close(fd);
        return UsbStatus::OpenFailed;
    }
    std::memcpy(addr.sun_path, device.path.data(), device.path.size());
    // A socket served by another user could play any device.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !sim::PeerIsTrusted(fd))
    {
        close(fd);
        return UsbStatus::OpenFailed;
    }
    return Connect(fd, connection);
}

int32_t SimSocketTransport::FindRoute(const std::string& pattern, std::string& route, uint32_t& flavor)
{
    // Finds the first enumerated device whose hardware id contains the pattern, ignoring case, and
    // builds the route from the matched text and the device's 1-based position, e.g. pattern
    // "vid_12ab" on the second device gives "usb1 + VID_12AB(2)". An empty pattern matches nothing
    // and returns TEMPRA_ERROR_NOT_CONNECTED.
    auto lower = [](std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    std::vector<UsbDeviceInfo> devices;
    Enumerate(devices);
    const std::string wanted = lower(pattern);
    for (size_t i = 0; i < devices.size(); ++i)
    {
        const size_t at = lower(devices[i].hardwareId).find(wanted);
        if (wanted.empty() || at == std::string::npos)
            continue;
        // The matched text is cut from the original id at the position found in its lower-cased
        // copy, then upper-cased.
        std::string step = devices[i].hardwareId.substr(at, wanted.size());
        std::transform(step.begin(), step.end(), step.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        route = "usb1 + " + step + "(" + std::to_string(i + 1) + ")";
        flavor = 0; // the generic controller, as the kernel's tree reports every one
        return 2;
    }
    return TEMPRA_ERROR_NOT_CONNECTED;
}
