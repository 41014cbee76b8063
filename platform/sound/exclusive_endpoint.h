// An output device held by one client and fed period by period when it asks,
// in the order of steps an exclusive, event-driven stream takes: find the
// endpoint, activate a client, read its periods, initialise it with a
// period, set the event it signals, get and release period buffers. Each
// step answers a result code of the exclusive output's own family, so that
// the caller can record where a run failed and why. The back-ends: an ALSA
// device opened directly (its period limits are the device's own), and the
// virtual and null endpoints, paced by the virtual sound clock or in real
// time, whose periods, alignment and failing steps tests can set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

#include "platform/sound/sound_output.h"

namespace tessaly::sound
{

// The results of the steps: 0 or a failure code.
namespace endpoint_result
{
constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);
constexpr int32_t kNotFound = static_cast<int32_t>(0x80070490u);
constexpr int32_t kNotInitialized = static_cast<int32_t>(0x88890001u);
constexpr int32_t kAlreadyInitialized = static_cast<int32_t>(0x88890002u);
constexpr int32_t kDeviceInvalidated = static_cast<int32_t>(0x88890004u);
constexpr int32_t kNotStopped = static_cast<int32_t>(0x88890005u);
constexpr int32_t kUnsupportedFormat = static_cast<int32_t>(0x88890008u);
constexpr int32_t kDeviceInUse = static_cast<int32_t>(0x8889000Au);
constexpr int32_t kBufferSizeError = static_cast<int32_t>(0x88890016u);
// The period is not a whole number of the device's period steps; the
// client's buffer size then tells the nearest one it takes.
constexpr int32_t kBufferSizeNotAligned = static_cast<int32_t>(0x88890019u);
constexpr int32_t kBufferOperationPending = static_cast<int32_t>(0x8889000Bu);
} // namespace endpoint_result

inline bool EndpointFailed(int32_t result)
{
    return result < 0;
}

// 100-ns units per second.
constexpr int64_t kHundredNanosecondsPerSecond = 10'000'000;

struct EndpointFormat
{
    uint32_t sampleRate = 48000;
    uint32_t channels = 2;
    // 16, 24 or 32 (integer samples, little-endian).
    uint32_t bitsPerSample = 16;
};

// An event the device signals when it can take a period. Auto reset. Back
// ends whose device speaks through file descriptors of its own add them
// with a test that says whether they mean "a period is wanted".
class PeriodEvent
{
public:
    PeriodEvent();
    ~PeriodEvent();
    PeriodEvent(const PeriodEvent&) = delete;
    PeriodEvent& operator=(const PeriodEvent&) = delete;

    // False when the event could not be made.
    bool Valid() const { return m_fd >= 0; }
    void Signal();
    void Reset();
    int Fd() const { return m_fd; }
    void Attach(std::vector<pollfd> fds, std::function<bool(pollfd*, size_t)> wanted);

    enum class Wake
    {
        Period,
        Stop,
        Timeout,
        Failed,
    };
    // Waits until the device wants a period or `stop` is signalled (stop
    // first when both are), at most `timeoutMs`. Allocates nothing.
    Wake Wait(const PeriodEvent& stop, uint32_t timeoutMs);
    // The stop side of Wait: looks without waiting, leaves it set.
    bool IsSignalled() const;

private:
    int m_fd = -1;
    std::vector<pollfd> m_fds;
    std::function<bool(pollfd*, size_t)> m_wanted;
    std::vector<pollfd> m_pollSet;
};

// One activated client of an endpoint; its steps in the order they are used.
class ExclusiveAudioClient
{
public:
    virtual ~ExclusiveAudioClient() = default;
    // The device's default and minimum periods at this format, in 100-ns.
    virtual int32_t GetDevicePeriod(const EndpointFormat& format, int64_t* defaultPeriod,
                                    int64_t* minimumPeriod) = 0;
    // Exclusive, event-driven; the buffer holds one period of `duration`.
    virtual int32_t Initialize(int64_t duration, const EndpointFormat& format) = 0;
    // Frames per period; after kBufferSizeNotAligned the aligned count.
    virtual int32_t GetBufferSize(uint32_t* frames) = 0;
    // The render side of the client, where period buffers come from.
    virtual int32_t GetRenderClient() = 0;
    virtual int32_t SetEventHandle(PeriodEvent* event) = 0;
    // The buffer for the next `frames` frames, valid until ReleaseBuffer.
    virtual int32_t GetBuffer(uint32_t frames, uint8_t** data) = 0;
    virtual int32_t ReleaseBuffer(uint32_t frames) = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    // Periods the device ran dry since Start (the stream went on).
    virtual uint64_t Underflows() const { return 0; }
    // Why the last step failed, where the device says more than its result.
    virtual std::string LastError() const { return {}; }
};

class ExclusiveEndpoint
{
public:
    virtual ~ExclusiveEndpoint() = default;
    virtual int32_t Activate(std::unique_ptr<ExclusiveAudioClient>* client) = 0;
};

class ExclusiveEnumerator
{
public:
    virtual ~ExclusiveEnumerator() = default;
    // The endpoint of that identifier; kNotFound when none has it.
    virtual int32_t GetEndpoint(const std::string& id, std::unique_ptr<ExclusiveEndpoint>* endpoint) = 0;
    // The system's default output endpoint.
    virtual int32_t GetDefaultEndpoint(std::unique_ptr<ExclusiveEndpoint>* endpoint) = 0;
};

// The enumerator of the system: "virtual" and "null" name the endpoints
// without a device; other identifiers name an ALSA hardware output as the
// device enumeration lists it ("hw:X,Y" or its whole name). The default
// endpoint is the first hardware output.
int32_t CreateExclusiveEnumerator(std::unique_ptr<ExclusiveEnumerator>* enumerator);

// An ALSA device opened directly, by its ALSA name (not checked against the
// enumeration: the caller decides which names may be opened).
std::unique_ptr<ExclusiveEndpoint> AlsaExclusiveEndpoint(const std::string& pcmName);

// The endpoint of one sound output, held by one client at a time: an ALSA
// hardware device opened directly, any other output through a client that
// feeds it period by period (what the environment's choice of output,
// TESSALY_SOUND_OUTPUT, gives the exclusive output).
std::unique_ptr<ExclusiveEndpoint> OutputExclusiveEndpoint(Backend backend, const std::string& device);

// The virtual and null endpoints' behaviour, which tests set.
struct VirtualEndpointSettings
{
    int64_t defaultPeriod = 100'000;
    int64_t minimumPeriod = 10'000;
    int64_t maximumPeriod = 5'000'000;
    // Periods are whole multiples of this many frames (1: any).
    uint32_t frameStep = 1;
    // A step fails with `result` on its `call`-th use in one run (1-based);
    // step names are the client's method names plus "CreateEnumerator",
    // "GetEndpoint" and "GetDefaultEndpoint".
    struct Fault
    {
        std::string step;
        uint32_t call = 1;
        int32_t result = endpoint_result::kFail;
    };
    std::vector<Fault> faults;
    // Identifiers besides "virtual" and "null" that the enumerator knows,
    // as virtual endpoints.
    std::vector<std::string> extraIds;
    // The default endpoint is virtual instead of the first ALSA hardware one.
    bool virtualDefault = false;
};
void SetVirtualEndpointSettings(const VirtualEndpointSettings& settings);
VirtualEndpointSettings GetVirtualEndpointSettings();
// The identifier of the virtual endpoint the last run activated.
std::string LastVirtualEndpointId();

} // namespace tessaly::sound
