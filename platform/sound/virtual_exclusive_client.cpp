// The exclusive endpoints without a device: a paced output asks for a
// period, takes the one the client released and signals the event for the
// next, as a device holding one period does.
#include "platform/sound/exclusive_endpoint_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace tessaly::sound
{

namespace
{

using namespace endpoint_result;

// How long the device waits for a period the client is late with before it
// plays silence instead.
constexpr auto kLateLimit = std::chrono::milliseconds(1000);

// Plays two roles over one period buffer: the exclusive client the caller drives (Initialize,
// GetBuffer, ReleaseBuffer, Start, Stop) and the IRenderClient the sound output calls back through
// RenderPeriod on its own thread. m_mutex guards the hand-over: m_full is set when the client
// releases the period and cleared when the output takes it. The caller's order is Initialize,
// SetEventHandle, then Start; after that, each event signal invites one GetBuffer and
// ReleaseBuffer pair.
class VirtualExclusiveClient : public ExclusiveAudioClient, private IRenderClient
{
public:
    // The settings are copied once, here, into a const member, so every later check in this client
    // uses these values.
    VirtualExclusiveClient(Backend backend, std::string device)
        : m_backend(backend), m_device(std::move(device)), m_settings(GetVirtualEndpointSettings())
    {
    }
    // Stop runs before Close so that no RenderPeriod is still waiting on the period when the
    // output is closed.
    ~VirtualExclusiveClient() override
    {
        Stop();
        if (m_output)
        {
            m_output->Close();
        }
    }

    // The format is not looked at. Both periods come from the settings, in the same units that
    // Initialize takes its duration in.
    int32_t GetDevicePeriod(const EndpointFormat&, int64_t* defaultPeriod, int64_t* minimumPeriod) override
    {
        // Every entry point except Stop asks VirtualEndpointFault first, so a fault set for a call
        // name is returned before any state is checked or changed.
        if (const int32_t fault = VirtualEndpointFault("GetDevicePeriod"))
        {
            return fault;
        }
        *defaultPeriod = m_settings.defaultPeriod;
        *minimumPeriod = m_settings.minimumPeriod;
        return kOk;
    }

    // Checks run in a fixed order: fault, double initialisation, sample width, duration range,
    // then frame alignment. Only a call that passes all of them creates the output.
    int32_t Initialize(int64_t duration, const EndpointFormat& format) override
    {
        if (const int32_t fault = VirtualEndpointFault("Initialize"))
        {
            return fault;
        }
        if (m_initialised)
        {
            return kAlreadyInitialized;
        }
        if (format.bitsPerSample != 16 && format.bitsPerSample != 24 && format.bitsPerSample != 32)
        {
            return kUnsupportedFormat;
        }
        if (duration < m_settings.minimumPeriod || duration > m_settings.maximumPeriod)
        {
            return kBufferSizeError;
        }
        // Converts the duration to frames, rounded to the nearest frame. For example, a duration
        // of one tenth of kHundredNanosecondsPerSecond at 48000 Hz gives 4800 frames.
        const uint64_t frames = (uint64_t(duration) * format.sampleRate + kHundredNanosecondsPerSecond / 2) /
                                kHundredNanosecondsPerSecond;
        // A frameStep of zero counts as one, so that any nonzero frame count is aligned.
        const uint32_t step = m_settings.frameStep ? m_settings.frameStep : 1;
        if (frames == 0 || frames % step != 0)
        {
            // The nearest whole number of steps, never none.
            m_frames = std::max<uint32_t>(step, uint32_t((frames + step / 2) / step * step));
            // m_initialised stays false, but m_frames now holds the aligned size. GetBufferSize
            // reports that size, so the caller can retry with a matching duration.
            return kBufferSizeNotAligned;
        }
        OutputParams params;
        params.sampleRate = format.sampleRate;
        params.channels = format.channels;
        params.framesPerPeriod = uint32_t(frames);
        params.sampleType = format.bitsPerSample == 16   ? SampleType::Int16
                            : format.bitsPerSample == 24 ? SampleType::Int24
                                                         : SampleType::Int32;
        params.device = m_device;
        // Only the virtual endpoint keeps to the test's clock.
        params.realTime = true;
        // A new output is created on each attempt. If Open fails, it is dropped and its reason is
        // kept for LastError. DeviceMissing decides between kNotFound and kUnsupportedFormat.
        m_output = CreateSoundOutput(m_backend);
        if (!m_output->Open(params))
        {
            const bool missing = m_output->DeviceMissing();
            m_error = m_output->LastError();
            m_output.reset();
            return missing ? kNotFound : kUnsupportedFormat;
        }
        m_frames = uint32_t(frames);
        // 24-bit samples take 3 bytes here. For example, 2 channels at 24 bits give 6 bytes per
        // frame, so 480 frames need a 2880-byte period.
        m_frameBytes = format.channels * (format.bitsPerSample / 8);
        m_period.assign(size_t(m_frames) * m_frameBytes, 0);
        m_initialised = true;
        return kOk;
    }

    int32_t GetBufferSize(uint32_t* frames) override
    {
        if (const int32_t fault = VirtualEndpointFault("GetBufferSize"))
        {
            return fault;
        }
        // This tests m_frames, not m_initialised, so the aligned size suggested after
        // kBufferSizeNotAligned is also returned.
        if (m_frames == 0)
        {
            return kNotInitialized;
        }
        *frames = m_frames;
        return kOk;
    }

    int32_t GetRenderClient() override
    {
        if (const int32_t fault = VirtualEndpointFault("GetRenderClient"))
        {
            return fault;
        }
        return m_initialised ? kOk : kNotInitialized;
    }

    // The event is stored but not owned. It is set under the lock because RenderPeriod reads it on
    // the output's thread.
    int32_t SetEventHandle(PeriodEvent* event) override
    {
        if (const int32_t fault = VirtualEndpointFault("SetEventHandle"))
        {
            return fault;
        }
        if (!event)
        {
            return kInvalidArgument;
        }
        std::lock_guard lock(m_mutex);
        m_event = event;
        return kOk;
    }

    // Always hands out the start of the single period buffer; frames only has to fit. While a
    // released period has not yet been taken, m_full refuses the request.
    int32_t GetBuffer(uint32_t frames, uint8_t** data) override
    {
        if (const int32_t fault = VirtualEndpointFault("GetBuffer"))
        {
            return fault;
        }
        std::lock_guard lock(m_mutex);
        if (!m_initialised)
        {
            return kNotInitialized;
        }
        if (m_full || frames > m_frames)
        {
            return kBufferSizeError;
        }
        *data = m_period.data();
        return kOk;
    }

    // Only a whole period can be released. Setting m_full wakes a RenderPeriod that is waiting for
    // it.
    int32_t ReleaseBuffer(uint32_t frames) override
    {
        if (const int32_t fault = VirtualEndpointFault("ReleaseBuffer"))
        {
            return fault;
        }
        std::lock_guard lock(m_mutex);
        if (frames != m_frames)
        {
            return kInvalidArgument;
        }
        m_full = true;
        m_changed.notify_all();
        return kOk;
    }

    // m_stopped is cleared before the output starts, so the first RenderPeriod waits for a period
    // instead of returning silence at once. A refusal from the output maps to kNotStopped.
    int32_t Start() override
    {
        if (const int32_t fault = VirtualEndpointFault("Start"))
        {
            return fault;
        }
        if (!m_initialised || !m_event)
        {
            return kNotInitialized;
        }
        {
            std::lock_guard lock(m_mutex);
            m_stopped = false;
        }
        return m_output->Start(this) ? kOk : kNotStopped;
    }

    // Skips the fault check and tolerates a missing output, so the destructor can call it in any
    // state. Setting m_stopped wakes a waiting RenderPeriod, which then plays silence without
    // counting an underflow.
    int32_t Stop() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
            m_changed.notify_all();
        }
        // Outside the lock: a period being asked for ends first.
        if (m_output)
        {
            m_output->Stop();
        }
        return kOk;
    }

    // m_underflows is atomic because it is read here without the lock while RenderPeriod
    // increments it.
    uint64_t Underflows() const override { return m_underflows; }
    std::string LastError() const override { return m_error; }

private:
    // Called by the output for each period. It waits up to kLateLimit for a released period or a
    // stop. A released period of the expected size is copied out, emptied and followed by a signal
    // for the next one. Any other case plays silence; unless stopped, it counts an underflow and
    // still signals, so the client is asked again.
    void RenderPeriod(uint8_t* data, uint32_t frames) override
    {
        std::unique_lock lock(m_mutex);
        // The predicate is checked first, so an already released period is taken without waiting.
        m_changed.wait_for(lock, kLateLimit, [this] { return m_full || m_stopped; });
        const size_t bytes = size_t(frames) * m_frameBytes;
        if (m_full && frames == m_frames)
        {
            std::memcpy(data, m_period.data(), bytes);
            m_full = false;
            if (m_event)
            {
                m_event->Signal();
            }
            return;
        }
        std::memset(data, 0, bytes);
        if (!m_stopped)
        {
            ++m_underflows;
            if (m_event)
            {
                m_event->Signal();
            }
        }
    }

    const Backend m_backend;
    const std::string m_device;
    std::string m_error;
    const VirtualEndpointSettings m_settings;
    std::unique_ptr<SoundOutput> m_output;
    bool m_initialised = false;
    // Holds the period size once initialised, or the aligned suggestion after a misaligned
    // Initialize.
    uint32_t m_frames = 0;
    uint32_t m_frameBytes = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint8_t> m_period;
    bool m_full = false;
    // Starts true, so a RenderPeriod before Start returns silence without an underflow.
    bool m_stopped = true;
    PeriodEvent* m_event = nullptr;
    std::atomic<uint64_t> m_underflows{0};
};

} // namespace

// Creates the client only; no output exists until Initialize succeeds.
std::unique_ptr<ExclusiveAudioClient> MakeVirtualExclusiveClient(Backend backend, std::string device)
{
    return std::make_unique<VirtualExclusiveClient>(backend, std::move(device));
}

} // namespace tessaly::sound
