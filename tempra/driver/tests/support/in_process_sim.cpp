/*
 * Serves simulated devices inside the test process: Add stores one model per device, Enumerate
 * lists those not removed, and Open hands the driver one end of a sequenced-packet socket pair
 * while a per-device pump thread serves the other end with the model. Each Device's mutex guards
 * its model, stop flag and socket between the pump and the test-facing calls. Control and the
 * destructor write the eventfd so a pump blocked in poll wakes at once. A pump ends when the host
 * hangs up, sends an undecodable or rejected message, or the model reports removal; it then
 * disconnects the model and shuts the socket down.
 */
#include "tempra/driver/tests/support/in_process_sim.h"

#include "tempra/driver/sim_socket_transport.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace sim = tessaly::tempra::sim;

struct InProcessSim::Device
{
    // The model reads time through HostNow, so device time and the test's own timestamps come from
    // one steady clock.
    Device(sim::DeviceConfig config, size_t i) : model(std::move(config), &InProcessSim::HostNow), index(i) {}
    std::mutex lock;
    sim::DeviceModel model;
    size_t index;
    int server = -1;
    // Writing 1 to this nonblocking eventfd wakes the pump's poll; the pump drains it by reading
    // the counter.
    int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    bool stop = false;
    std::thread pump;
};

namespace
{
// Whether the host's end of a device's socket pair is closed.
bool HostHungUp(int server)
{
    pollfd fd{server, POLLIN, 0};
    // With a zero timeout, nothing pending or plain readable data counts as still connected; only
    // a hang-up or error reports true.
    return poll(&fd, 1, 0) == 1 && (fd.revents & (POLLHUP | POLLERR)) != 0;
}
} // namespace

uint64_t InProcessSim::HostNow()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

InProcessSim::InProcessSim() = default;

InProcessSim::~InProcessSim()
{
    // Stop is set under the device lock before the wake, so the pump sees it at the top of its
    // next loop and leaves before the join.
    for (auto& d : m_devices)
    {
        {
            std::lock_guard<std::mutex> lock(d->lock);
            d->stop = true;
        }
        uint64_t one = 1;
        (void)!write(d->wake, &one, sizeof one);
        if (d->pump.joinable())
            d->pump.join();
        if (d->server >= 0)
            close(d->server);
        close(d->wake);
    }
}

size_t InProcessSim::Add(sim::DeviceConfig config)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_devices.push_back(std::make_unique<Device>(std::move(config), m_devices.size()));
    return m_devices.size() - 1;
}

std::string InProcessSim::Control(size_t i, const std::string& line)
{
    // at throws std::out_of_range for an unknown index.
    Device& d = *m_devices.at(i);
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(d.lock);
        answer = d.model.Control(line);
    }
    // A control line can queue messages or move the model's next wake, so the pump is woken to act
    // on it instead of sleeping up to 100 ms.
    uint64_t one = 1;
    (void)!write(d.wake, &one, sizeof one);
    return answer;
}

uint64_t InProcessSim::DeviceTimeAt(size_t i, uint64_t hostUs)
{
    Device& d = *m_devices.at(i);
    std::lock_guard<std::mutex> lock(d.lock);
    return d.model.DeviceTimeAt(hostUs);
}

double InProcessSim::PumpCpuSeconds(size_t i)
{
    Device& d = *m_devices.at(i);
    clockid_t id;
    timespec ts{};
    // Returns 0 when no pump was ever started or its CPU-time clock cannot be read.
    if (!d.pump.joinable() || pthread_getcpuclockid(d.pump.native_handle(), &id) != 0 ||
        clock_gettime(id, &ts) != 0)
        return 0;
    // For example, 1 s and 250000000 ns give 1.25.
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

UsbStatus InProcessSim::Enumerate(std::vector<UsbDeviceInfo>& devices)
{
    std::lock_guard<std::mutex> lock(m_lock);
    devices.clear();
    for (size_t i = 0; i < m_devices.size(); ++i)
    {
        std::lock_guard<std::mutex> dl(m_devices[i]->lock);
        if (m_devices[i]->model.Removed())
            continue;
        char id[64];
        std::snprintf(id, sizeof id, "USB\\VID_2266&PID_%04X", m_devices[i]->model.Config().productId);
        // The process id keeps sharing channels of parallel test processes apart.
        devices.push_back({"inproc:" + std::to_string(i) + ":" + std::to_string(getpid()) + ":" +
                               m_devices[i]->model.Config().serial,
                           id});
    }
    return UsbStatus::Ok;
}

UsbStatus InProcessSim::Open(const UsbDeviceInfo& info, std::unique_ptr<IUsbConnection>& connection)
{
    // Skips the seven characters of "inproc:"; stoul stops at the next colon, so
    // "inproc:2:4711:SIMA" gives device 2.
    size_t i = std::stoul(info.path.substr(7));
    Device& d = *m_devices.at(i);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return UsbStatus::OpenFailed;
    {
        std::unique_lock<std::mutex> lock(d.lock);
        if (d.model.Connected() && d.server >= 0 && HostHungUp(d.server))
        {
            // The host has closed the last session and its pump is ending
            // it: a reopen right after a close waits for that, as a box
            // that is free again would answer, instead of finding it held.
            lock.unlock();
            if (d.pump.joinable())
                d.pump.join();
            lock.lock();
        }
        // A held device answers a Hello with Busy status on the new pair and closes its end, so
        // the second opener reads the refusal and then end of stream; the running pump is left
        // alone.
        if (d.model.Connected())
        {
            sim::WireMessage busy{{sim::WireKind::Hello, 0, 0, sim::WireStatus::Busy, sim::kWireVersion}, {}};
            auto bytes = sim::EncodeMessage(busy);
            send(pair[1], bytes.data(), bytes.size(), MSG_NOSIGNAL);
            close(pair[1]);
            return SimSocketTransport::Connect(pair[0], connection);
        }
        // The model's greeting is queued on the device end before the pump starts, so the host
        // finds it waiting.
        auto bytes = sim::EncodeMessage(d.model.Connect());
        send(pair[1], bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Joined outside the lock, since a pump takes the lock on each loop; any earlier pump has
    // already disconnected the model and left, so this returns promptly before its old socket is
    // replaced.
    if (d.pump.joinable())
        d.pump.join();
    if (d.server >= 0)
        close(d.server);
    d.server = pair[1];
    d.stop = false;
    // Capturing d by reference holds because each Device lives behind a unique_ptr, so its address
    // stays fixed when m_devices grows.
    d.pump = std::thread([this, &d] { Pump(d); });
    pthread_setname_np(d.pump.native_handle(), "tempra-sim");
    return SimSocketTransport::Connect(pair[0], connection);
}

void InProcessSim::Pump(Device& d)
{
    std::vector<uint8_t> buffer(sim::kWireHeaderSize + sim::kMaxPayload);
    for (;;)
    {
        int timeout;
        {
            std::lock_guard<std::mutex> lock(d.lock);
            if (d.stop)
                break;
            uint64_t next = d.model.NextWakeUs(), now = HostNow();
            // No scheduled wake polls every 100 ms; otherwise the wait rounds up to whole
            // milliseconds, capped at 100, so a wake 2500 us away gives 3 ms.
            timeout = next == UINT64_MAX ? 100
                      : next <= now      ? 0
                                    : static_cast<int>(std::min<uint64_t>((next - now + 999) / 1000, 100));
        }
        pollfd fds[2] = {{d.server, POLLIN, 0}, {d.wake, POLLIN, 0}};
        poll(fds, 2, timeout);
        std::lock_guard<std::mutex> lock(d.lock);
        if (fds[1].revents & POLLIN)
        {
            uint64_t v;
            (void)!read(d.wake, &v, sizeof v);
        }
        bool closed = false;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
        {
            for (;;)
            {
                // Drains every queued packet: EAGAIN means none left, while 0 bytes (host closed)
                // or another error ends the session.
                ssize_t n = recv(d.server, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n < 0 && errno == EAGAIN)
                    break;
                if (n <= 0)
                {
                    closed = true;
                    break;
                }
                auto m = sim::DecodeMessage(buffer.data(), static_cast<size_t>(n));
                if (!m || !d.model.Receive(*m))
                {
                    closed = true;
                    break;
                }
            }
        }
        if (!closed)
        {
            // The send time is taken just before each message goes out, so the observer sees when
            // the device emitted it.
            for (const sim::WireMessage& m : d.model.Poll())
            {
                auto bytes = sim::EncodeMessage(m);
                uint64_t sent = HostNow();
                send(d.server, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (m_observer)
                    m_observer(d.index, m, sent);
            }
            if (d.model.Removed())
                closed = true;
        }
        if (closed)
        {
            // Disconnect frees the model for the next Open; shutdown rather than close gives the
            // host end of stream while the descriptor stays valid for Open or the destructor to
            // close.
            d.model.Disconnect();
            shutdown(d.server, SHUT_RDWR);
            break;
        }
    }
}
