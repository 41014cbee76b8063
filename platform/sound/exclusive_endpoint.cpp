// The period event, the system's enumerator of exclusive endpoints and the
// settings of the virtual ones.
#include "platform/sound/exclusive_endpoint.h"

#include "platform/sound/exclusive_endpoint_internal.h"
#include "platform/sound/library_chatter.h"
#include "platform/sound/sound_output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tessaly::sound
{

namespace
{

// Guards g_settings, g_calls and g_lastVirtualId, which enumerators, endpoints and tests can reach
// from any thread.
std::mutex g_settingsMutex;
VirtualEndpointSettings g_settings;
// How often each step was used since the run's enumerator was made.
std::vector<std::pair<std::string, uint32_t>> g_calls;
// Written by each successful VirtualEndpoint::Activate and read by LastVirtualEndpointId.
std::string g_lastVirtualId;

// The ALSA name of an enumerated hardware output: the "hw:X,Y" inside its
// whole name, or the name itself when it is one.
std::string HardwareName(const std::string& listed)
{
    // For "Card (hw:1,0)", open is 5, and substr(6, 13 - 5 - 2) gives "hw:1,0". back() is read
    // only when "(hw:" was found, so an empty name is returned as it is.
    const size_t open = listed.rfind("(hw:");
    if (open != std::string::npos && listed.back() == ')')
    {
        return listed.substr(open + 1, listed.size() - open - 2);
    }
    return listed;
}

bool IsVirtualId(const VirtualEndpointSettings& settings, const std::string& id)
{
    // "virtual" and "null" are always virtual. Extra identifiers must match in full.
    if (id == "virtual" || id == "null")
    {
        return true;
    }
    for (const std::string& extra : settings.extraIds)
    {
        if (extra == id)
        {
            return true;
        }
    }
    return false;
}

class VirtualEndpoint : public ExclusiveEndpoint
{
public:
    explicit VirtualEndpoint(std::string id) : m_id(std::move(id)) {}
    int32_t Activate(std::unique_ptr<ExclusiveAudioClient>* client) override
    {
        // The fault check comes first, so a failing Activate leaves the last identifier unchanged.
        // Only "null" gets the null back-end; "virtual" and every extra identifier get the virtual
        // one.
        if (const int32_t fault = VirtualEndpointFault("Activate"))
        {
            return fault;
        }
        {
            std::lock_guard lock(g_settingsMutex);
            g_lastVirtualId = m_id;
        }
        *client = MakeVirtualExclusiveClient(m_id == "null" ? Backend::Null : Backend::Virtual);
        return endpoint_result::kOk;
    }

private:
    std::string m_id;
};

// Wraps an output that is not ALSA hardware in a client fed period by period. Unlike
// VirtualEndpoint, it consults no fault settings and records no identifier.
class OutputEndpoint : public ExclusiveEndpoint
{
public:
    OutputEndpoint(Backend backend, std::string device) : m_backend(backend), m_device(std::move(device)) {}
    int32_t Activate(std::unique_ptr<ExclusiveAudioClient>* client) override
    {
        *client = MakeVirtualExclusiveClient(m_backend, m_device);
        return endpoint_result::kOk;
    }

private:
    const Backend m_backend;
    const std::string m_device;
};

class SystemEnumerator : public ExclusiveEnumerator
{
public:
    int32_t GetEndpoint(const std::string& id, std::unique_ptr<ExclusiveEndpoint>* endpoint) override
    {
        if (const int32_t fault = VirtualEndpointFault("GetEndpoint"))
        {
            return fault;
        }
        // Virtual identifiers are checked first, so an extra identifier equal to a hardware name
        // opens the virtual endpoint.
        if (IsVirtualId(GetVirtualEndpointSettings(), id))
        {
            *endpoint = std::make_unique<VirtualEndpoint>(id);
            return endpoint_result::kOk;
        }
        // Only a device the enumeration lists is opened: the identifier comes
        // from a settings file, and other ALSA names can name plug-ins that
        // write files.
        if (!id.empty())
        {
            // Each call enumerates the devices afresh. An identifier matches a device's whole name
            // or its "hw:X,Y" part, and the device is always opened by the "hw:X,Y" part.
            for (const DeviceInfo& device : EnumerateDevices(Backend::PortAudioAlsaHardware))
            {
                if (device.name == id || HardwareName(device.name) == id)
                {
                    *endpoint = AlsaExclusiveEndpoint(HardwareName(device.name));
                    return endpoint_result::kOk;
                }
            }
        }
        return endpoint_result::kNotFound;
    }

    int32_t GetDefaultEndpoint(std::unique_ptr<ExclusiveEndpoint>* endpoint) override
    {
        if (const int32_t fault = VirtualEndpointFault("GetDefaultEndpoint"))
        {
            return fault;
        }
        // With virtualDefault set, the hardware is not enumerated at all. Otherwise the first
        // listed output is the default, and an empty list gives kNotFound.
        if (GetVirtualEndpointSettings().virtualDefault)
        {
            *endpoint = std::make_unique<VirtualEndpoint>("virtual");
            return endpoint_result::kOk;
        }
        const std::vector<DeviceInfo> devices = EnumerateDevices(Backend::PortAudioAlsaHardware);
        if (devices.empty())
        {
            return endpoint_result::kNotFound;
        }
        *endpoint = AlsaExclusiveEndpoint(HardwareName(devices.front().name));
        return endpoint_result::kOk;
    }
};

} // namespace

// Counts each use of a step since the last CreateExclusiveEnumerator. It returns the result of the
// first fault whose step and count match, or kOk (0), so callers test it with a plain if. For
// example, a fault {"Initialize", 2} lets the first Initialize pass and fails only the second.
int32_t VirtualEndpointFault(const char* step)
{
    std::lock_guard lock(g_settingsMutex);
    uint32_t call = 0;
    // Each step name appears once in g_calls: a known one is incremented here, and a new one is
    // appended below with count 1.
    for (auto& [name, count] : g_calls)
    {
        if (name == step)
        {
            call = ++count;
        }
    }
    if (call == 0)
    {
        g_calls.emplace_back(step, 1);
        call = 1;
    }
    for (const VirtualEndpointSettings::Fault& fault : g_settings.faults)
    {
        if (fault.step == step && fault.call == call)
        {
            return fault.result;
        }
    }
    return endpoint_result::kOk;
}

// A failed eventfd leaves m_fd at -1, which Valid reports. The counter starts at 0, unsignalled.
PeriodEvent::PeriodEvent() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PeriodEvent::~PeriodEvent()
{
    if (m_fd >= 0)
    {
        close(m_fd);
    }
}

void PeriodEvent::Signal()
{
    // Each Signal adds 1 to the eventfd counter, so several Signals before a Reset collapse into
    // one wake.
    const uint64_t one = 1;
    // A full counter means it is set already.
    [[maybe_unused]] const ssize_t written = write(m_fd, &one, sizeof one);
}

void PeriodEvent::Reset()
{
    // The read takes the whole counter and zeroes it. On a counter already at 0, the non-blocking
    // read fails at once instead of blocking.
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_fd, &value, sizeof value);
}

bool PeriodEvent::IsSignalled() const
{
    // Polling with a 0 timeout leaves the counter as it is, unlike Reset.
    pollfd one{m_fd, POLLIN, 0};
    return poll(&one, 1, 0) == 1 && (one.revents & POLLIN);
}

void PeriodEvent::Attach(std::vector<pollfd> fds, std::function<bool(pollfd*, size_t)> wanted)
{
    m_fds = std::move(fds);
    m_wanted = std::move(wanted);
    // The poll set is sized here, with two slots for the stop and own events ahead of the device's
    // descriptors, so Wait reuses it without allocating.
    m_pollSet.assign(m_fds.size() + 2, pollfd{});
}

PeriodEvent::Wake PeriodEvent::Wait(const PeriodEvent& stop, uint32_t timeoutMs)
{
    // Without Attach, the set holds just the two events.
    if (m_pollSet.size() < 2)
    {
        m_pollSet.assign(2, pollfd{});
    }
    // The deadline is fixed once, and each pass polls only for the time left. Retries after EINTR,
    // or after a device wake that wants nothing, therefore cannot stretch the wait beyond
    // timeoutMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true)
    {
        // Every slot is refilled on each pass because poll overwrites revents. Device entries are
        // copied from m_fds with revents cleared.
        m_pollSet[0] = pollfd{stop.m_fd, POLLIN, 0};
        m_pollSet[1] = pollfd{m_fd, POLLIN, 0};
        for (size_t i = 0; i < m_fds.size(); ++i)
        {
            m_pollSet[i + 2] = m_fds[i];
            m_pollSet[i + 2].revents = 0;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A deadline already passed is clamped to 0, making poll return at once.
        const int ready =
            poll(m_pollSet.data(), m_pollSet.size(), static_cast<int>(std::max<int64_t>(0, left.count())));
        if (ready < 0 && errno == EINTR)
        {
            continue;
        }
        if (ready < 0)
        {
            return Wake::Failed;
        }
        if (ready == 0)
        {
            return Wake::Timeout;
        }
        // Stop is tested before the own event and the device, so it wins when several are ready,
        // and it stays set. Only the own event is reset on return, which gives the auto reset.
        if (m_pollSet[0].revents & POLLIN)
        {
            return Wake::Stop;
        }
        if (m_pollSet[1].revents & POLLIN)
        {
            Reset();
            return Wake::Period;
        }
        // The device's descriptors go to the back-end's test, which decides whether their events
        // mean a period is wanted.
        if (m_wanted && m_wanted(m_pollSet.data() + 2, m_fds.size()))
        {
            return Wake::Period;
        }
        // The device stirred without asking for a period: wait on.
    }
}

int32_t CreateExclusiveEnumerator(std::unique_ptr<ExclusiveEnumerator>* enumerator)
{
    QuietAudioLibraries();
    {
        std::lock_guard lock(g_settingsMutex);
        // Clearing the counts makes fault call numbers start from this enumerator's creation; this
        // "CreateEnumerator" check is its call 1.
        g_calls.clear();
    }
    if (const int32_t fault = VirtualEndpointFault("CreateEnumerator"))
    {
        return fault;
    }
    *enumerator = std::make_unique<SystemEnumerator>();
    return endpoint_result::kOk;
}

void SetVirtualEndpointSettings(const VirtualEndpointSettings& settings)
{
    std::lock_guard lock(g_settingsMutex);
    // Settings are copied in and out under the lock, so a reader gets a whole snapshot even while
    // a test replaces them.
    g_settings = settings;
}

VirtualEndpointSettings GetVirtualEndpointSettings()
{
    std::lock_guard lock(g_settingsMutex);
    return g_settings;
}

std::string LastVirtualEndpointId()
{
    std::lock_guard lock(g_settingsMutex);
    return g_lastVirtualId;
}

std::unique_ptr<ExclusiveEndpoint> OutputExclusiveEndpoint(Backend backend, const std::string& device)
{
    // ALSA hardware is opened directly by the given name, which is not checked against the
    // enumeration. Every other back-end is wrapped in an OutputEndpoint.
    if (backend == Backend::PortAudioAlsaHardware)
    {
        return AlsaExclusiveEndpoint(device);
    }
    return std::make_unique<OutputEndpoint>(backend, device);
}

} // namespace tessaly::sound
