// The tempra-sim process: sockets, discovery file and the serving loop.
#include "tools/tempra-sim/sim_server.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace tessaly::tempra::sim
{
namespace
{

// Records from the host are read into kRecordMax + 1 bytes, so that on this packet socket a longer
// record, which is cut to the buffer size, shows up as one byte too many instead of fitting
// exactly.
constexpr size_t kRecordMax = kWireHeaderSize + kMaxPayload;
// A control command is one packet read in one recv of at most this many bytes; a longer packet is
// cut to this size.
constexpr size_t kControlMax = 4096;
// Flush reports failure once more records than this wait unsent, e.g. 4097; Run then drops the
// host or closes the control peer.
constexpr size_t kPeerBacklogLimit = 4096; // records; a host that never reads is dropped

// Zeroes the whole address first so that sun_path stays NUL-terminated, and refuses a path as long
// as sun_path or longer because the terminator then has no room.
bool FillAddress(const std::string& path, sockaddr_un& a)
{
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path)
        return false;
    std::memcpy(a.sun_path, path.c_str(), path.size());
    return true;
}

} // namespace

// Whole microseconds of the raw monotonic clock, e.g. 2 s and 500000 ns give 2000500; the model
// gets this as its clock, and Run measures its waits against the same clock.
uint64_t MonotonicRawUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}

// Only derives the folder, the two socket paths and the model from the options; no folder, socket
// or file is touched until Start.
SimServer::SimServer(ServerOptions options) : m_options(std::move(options))
{
    m_dir = m_options.dir.empty() ? DiscoveryDir() : m_options.dir;
    m_socketPath = m_dir + "/" + m_options.device.serial + ".sock";
    m_controlPath = m_dir + "/" + m_options.device.serial + ".ctl";
    m_model = std::make_unique<DeviceModel>(m_options.device, MonotonicRawUs);
}

// Cleanup resets every descriptor and ownership flag it handles, so running it here after an
// earlier call repeats no close or unlink.
SimServer::~SimServer()
{
    Cleanup();
}

std::string SimServer::DiscoveryPath() const
{
    return m_dir + "/" + m_options.device.serial + std::string(kDiscoverySuffix);
}

// A probe connect tells a live simulator from a stale socket file: only when nothing answers is
// the file unlinked and bound again. owned is set only after listen succeeds, so Cleanup unlinks
// only files this process bound.
bool SimServer::BindListener(const std::string& path, int& fd, bool& owned)
{
    sockaddr_un a;
    if (!FillAddress(path, a))
    {
        m_error = "socket path too long: " + path;
        return false;
    }
    // A socket file left by a simulator that died is reused; one that still
    // answers belongs to a running simulator of the same serial number.
    int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
    {
        ::close(probe);
        m_error = "another simulator serves " + path;
        return false;
    }
    if (probe >= 0)
        ::close(probe);
    ::unlink(path.c_str());
    fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0)
    {
        m_error = "cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }
    owned = true;
    return true;
}

// Order matters: folder, both listeners, the audio files, and the discovery file last, so the
// discovery file only appears once both sockets already listen.
bool SimServer::Start()
{
    // The default folder is the user's own with mode 0700 (its control
    // socket steers the device), and one that is not is refused; a folder
    // the user named keeps its own permissions.
    if (m_options.dir.empty() && !DiscoveryDirIsNamed())
    {
        // An empty fault text means the default folder is acceptable.
        m_error = DefaultDiscoveryDirFault(m_dir, true);
        if (!m_error.empty())
            return false;
    }
    else
    {
        std::error_code ec;
        bool created = std::filesystem::create_directories(m_dir, ec);
        if (ec)
        {
            m_error = "cannot create " + m_dir + ": " + ec.message();
            return false;
        }
        // Only a folder created here is narrowed to 0700; one that already existed keeps its mode.
        if (created)
            ::chmod(m_dir.c_str(), 0700);
    }
    if (!BindListener(m_socketPath, m_deviceListen, m_ownSocket) ||
        !BindListener(m_controlPath, m_controlListen, m_ownControl))
        return false;
    if (!m_options.audioOutWav.empty())
    {
        if (!m_wav.Open(m_options.audioOutWav, 2, 48000))
        {
            m_error = m_wav.Error();
            return false;
        }
        // Failed is checked before and after each Append, so a write failure is reported once,
        // when it first happens, not on every later block.
        m_model->SetAudioOutSink(
            [this](const uint8_t* d, size_t n)
            {
                bool failed = m_wav.Failed();
                m_wav.Append(d, n);
                if (!failed && m_wav.Failed())
                    std::fprintf(stderr, "tempra-sim: %s\n", m_wav.Error().c_str());
            });
    }
    if (!m_options.audioInWav.empty())
    {
        m_model->SetAudioInSink(
            [this](const uint8_t* d, size_t n, uint32_t rate, bool start)
            {
                // The file is opened anew at each recording's start with that recording's rate, so
                // it holds only the latest recording.
                if (start && !m_inWav.Open(m_options.audioInWav, 1, rate))
                    std::fprintf(stderr, "tempra-sim: %s\n", m_inWav.Error().c_str());
                bool failed = m_inWav.Failed();
                m_inWav.Append(d, n);
                if (!failed && m_inWav.Failed())
                    std::fprintf(stderr, "tempra-sim: %s\n", m_inWav.Error().c_str());
            });
    }
    return WriteDiscovery();
}

// The entry goes to a .tmp file first and is renamed over the final name, so a reader sees either
// the old file or the whole new one; on any failure the temporary file is removed.
bool SimServer::WriteDiscovery()
{
    DiscoveryEntry e;
    char hw[64];
    std::snprintf(hw, sizeof hw, "USB\\VID_%04X&PID_%04X&REV_%04X", kVendorId, m_options.device.productId,
                  m_options.device.firmwareVersion);
    e.hardwareId = hw;
    e.serial = m_options.device.serial;
    e.product = m_options.device.product;
    e.socketPath = m_socketPath;
    e.controlPath = m_controlPath;
    e.pid = int32_t(::getpid());
    std::string text = FormatDiscovery(e), final = DiscoveryPath(), temp = final + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "w");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok || std::rename(temp.c_str(), final.c_str()) != 0)
    {
        m_error = "cannot write " + final + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    m_published = true;
    return true;
}

// Only a file this object published is unlinked, so repeated calls, or a call before Start wrote
// the file, remove nothing.
void SimServer::RemoveDiscovery()
{
    if (m_published)
        ::unlink(DiscoveryPath().c_str());
    m_published = false;
}

void SimServer::Queue(Peer& peer, const WireMessage& message)
{
    QueueRaw(peer, EncodeMessage(message));
}

// Records for a closed peer are dropped instead of piling up.
void SimServer::QueueRaw(Peer& peer, std::vector<uint8_t> record)
{
    if (peer.fd < 0)
        return;
    peer.out.push_back(std::move(record));
}

// Sends queued records in order until the socket would block; EINTR retries the same record and
// any other send error fails at once. A full socket still counts as success unless the backlog
// passed kPeerBacklogLimit.
bool SimServer::Flush(Peer& peer)
{
    while (peer.fd >= 0 && !peer.out.empty())
    {
        const std::vector<uint8_t>& r = peer.out.front();
        ssize_t n = ::send(peer.fd, r.data(), r.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        peer.out.pop_front();
    }
    return peer.out.size() <= kPeerBacklogLimit;
}

// One host at a time: while the device is removed or already taken, the new connection gets a
// Hello carrying NoDevice or Busy and is closed; that send does not wait.
void SimServer::AcceptDevice()
{
    int fd = ::accept4(m_deviceListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    // Another user's process is never served the device.
    if (!PeerIsTrusted(fd))
    {
        ::close(fd);
        return;
    }
    WireStatus refusal = m_model->Removed() ? WireStatus::NoDevice
                         : m_device.fd >= 0 ? WireStatus::Busy
                                            : WireStatus::Ok;
    if (refusal != WireStatus::Ok)
    {
        std::vector<uint8_t> r = EncodeMessage({{WireKind::Hello, 0, 0, refusal, kWireVersion}, {}});
        ::send(fd, r.data(), r.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        return;
    }
    // The queue is cleared so that nothing left over for an earlier host reaches this one; the
    // model's Connect answer is its first record.
    m_device.fd = fd;
    m_device.out.clear();
    Queue(m_device, m_model->Connect());
}

void SimServer::DropDevice()
{
    if (m_device.fd < 0)
        return;
    ::close(m_device.fd);
    m_device.fd = -1;
    m_device.out.clear();
    m_model->Disconnect();
}

// Reads until the socket is empty. True means drained and still connected; false, for a closed
// host, a receive error or a record that does not decode or the model refuses, tells Run to drop
// the host.
bool SimServer::ReadDevice()
{
    std::vector<uint8_t> buffer(kRecordMax + 1);
    for (;;)
    {
        ssize_t n = ::recv(m_device.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0)
            return false; // the host closed the device
        auto message = DecodeMessage(buffer.data(), size_t(n));
        if (!message || !m_model->Receive(*message))
        {
            std::fprintf(stderr, "tempra-sim: malformed record from the host; connection dropped\n");
            return false;
        }
    }
}

void SimServer::AcceptControl()
{
    int fd = ::accept4(m_controlListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    if (!PeerIsTrusted(fd))
    {
        ::close(fd);
        return;
    }
    m_controls.push_back({fd, {}});
}

// Each packet is one command, its trailing line ends removed so "press 3\n" matches "press 3".
// Only quit is handled here; it sets m_quit, and Run's loop then ends.
bool SimServer::ReadControl(Peer& peer)
{
    char buffer[kControlMax];
    for (;;)
    {
        ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0)
            return false;
        std::string line(buffer, size_t(n));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        std::string reply;
        if (line == "quit")
        {
            m_quit = true;
            reply = "ok";
        }
        else
        {
            // The removed state is compared before and after the command: an unplug deletes the
            // discovery file so no new host or ctl finds it, a replug writes it again, and a
            // failed rewrite turns the reply into "error ...", which the ctl side exits 1 on.
            bool removedBefore = m_model->Removed();
            reply = m_model->Control(line);
            if (!removedBefore && m_model->Removed())
            {
                RemoveDiscovery();
            }
            else if (removedBefore && !m_model->Removed() && !WriteDiscovery())
            {
                reply = "error " + m_error;
            }
        }
        QueueRaw(peer, std::vector<uint8_t>(reply.begin(), reply.end()));
    }
}

// Queues whatever the model has due for the host. A Notice with status NoDevice means the device
// was unplugged, also by a scripted command.
void SimServer::PumpModel()
{
    std::vector<WireMessage> out = m_model->Poll();
    bool removed = false;
    for (const WireMessage& m : out)
    {
        Queue(m_device, m);
        removed = removed || (m.header.kind == WireKind::Notice && m.header.status == WireStatus::NoDevice);
    }
    if (removed)
    {
        RemoveDiscovery(); // also when a scripted command unplugged it
        // Unplugged: the notice goes out, then the connection ends.
        Flush(m_device);
        DropDevice();
    }
}

// main keeps the stop signals blocked; ppoll with an empty mask unblocks them only during the
// wait, so a signal arriving just after the stop check still ends that wait.
int SimServer::Run(volatile std::sig_atomic_t& stop)
{
    sigset_t none;
    sigemptyset(&none);
    while (!stop && !m_quit)
    {
        std::vector<pollfd> fds;
        fds.push_back({m_deviceListen, POLLIN, 0});
        fds.push_back({m_controlListen, POLLIN, 0});
        if (m_device.fd >= 0)
            fds.push_back({m_device.fd, short(POLLIN | (m_device.out.empty() ? 0 : POLLOUT)), 0});
        for (const Peer& c : m_controls)
            fds.push_back({c.fd, short(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        // Sleep until the model has something due (microsecond precision, so
        // that answers and stamps are not held back by a millisecond timer).
        uint64_t now = MonotonicRawUs(), wake = m_model->NextWakeUs();
        // The wait is capped at 100 ms, e.g. a wake 250000 µs away gives 100000 µs, and a wake
        // already past gives 0.
        uint64_t waitUs = wake <= now ? 0 : std::min<uint64_t>(wake - now, 100000);
        timespec timeout{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
        int r = ::ppoll(fds.data(), fds.size(), &timeout, &none);
        if (r < 0 && errno != EINTR)
        {
            m_error = std::string("poll failed: ") + std::strerror(errno);
            return 1;
        }
        if (r > 0)
        {
            // Entries 0 and 1 are the two listeners; the device entry, when present, comes next
            // and then one entry per control peer, in the order the array was built.
            size_t i = 2;
            if (m_device.fd >= 0)
            {
                short ev = fds[i++].revents;
                if ((ev & (POLLIN | POLLHUP | POLLERR)) && !ReadDevice())
                    DropDevice();
            }
            for (size_t c = 0; c < m_controls.size(); ++c, ++i)
            {
                Peer& peer = m_controls[c];
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadControl(peer))
                {
                    ::close(peer.fd);
                    peer.fd = -1;
                }
            }
            // New connections are taken only after the reads, so a control peer added now has no
            // pollfd entry this round and the indices above stay aligned.
            if (fds[0].revents & POLLIN)
                AcceptDevice();
            if (fds[1].revents & POLLIN)
                AcceptControl();
        }
        // The model is pumped on every pass, also one with no input, so timed events and answers
        // go out when they fall due.
        if (m_device.fd >= 0)
            PumpModel();
        if (m_device.fd >= 0 && !Flush(m_device))
        {
            // Only a growing backlog is reported here; a send error drops the host without a
            // message.
            if (m_device.out.size() > kPeerBacklogLimit)
                std::fprintf(stderr, "tempra-sim: the host does not read; connection dropped\n");
            DropDevice();
        }
        for (Peer& c : m_controls)
            if (c.fd >= 0 && !Flush(c))
            {
                ::close(c.fd);
                c.fd = -1;
            }
        // Closed control peers are removed only after every index use this round.
        std::erase_if(m_controls, [](const Peer& p) { return p.fd < 0; });
    }
    // After the loop, replies still waiting, such as the "ok" to quit, get one last attempt to
    // send.
    for (Peer& c : m_controls)
        Flush(c);
    return 0;
}

// Closes the host, control peers and listeners, unlinks only the socket files this process bound,
// deletes the discovery file and closes both WAV files.
void SimServer::Cleanup()
{
    DropDevice();
    for (Peer& c : m_controls)
        if (c.fd >= 0)
            ::close(c.fd);
    m_controls.clear();
    for (int* fd : {&m_deviceListen, &m_controlListen})
        if (*fd >= 0)
        {
            ::close(*fd);
            *fd = -1;
        }
    if (m_ownSocket)
        ::unlink(m_socketPath.c_str());
    if (m_ownControl)
        ::unlink(m_controlPath.c_str());
    m_ownSocket = m_ownControl = false;
    RemoveDiscovery();
    m_wav.Close();
    m_inWav.Close();
}

} // namespace tessaly::tempra::sim
