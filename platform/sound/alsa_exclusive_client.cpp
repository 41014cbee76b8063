// The exclusive endpoint over an ALSA device opened directly: the period
// limits are the device's own, the period is set exactly (or refused as not
// aligned with the nearest one the device takes), and the device's poll
// descriptors say when it can take the next period.
#include "platform/sound/exclusive_endpoint.h"
#include "platform/sound/library_chatter.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

namespace tessaly::sound
{

namespace
{

using namespace endpoint_result;

// The period the device is given when asked for its default: the one it
// takes nearest to 10 ms, the usual period of a shared output.
constexpr unsigned kDefaultPeriodMicroseconds = 10000;

// ALSA calls report failure as a negative errno, so the code is negated before matching. 0 maps to
// kOk, and any code not listed here, a positive one included, falls to kFail. A suspended device
// (ESTRPIPE) counts as invalidated, along with ENODEV and EBADFD.
int32_t FromAlsa(int error)
{
    switch (-error)
    {
    case 0:
        return kOk;
    case EBUSY:
        return kDeviceInUse;
    case ENOENT:
    case ENXIO:
        return kNotFound;
    case ENODEV:
    case EBADFD:
    case ESTRPIPE:
        return kDeviceInvalidated;
    case EINVAL:
        return kInvalidArgument;
    case ENOMEM:
        return kOutOfMemory;
    default:
        return kFail;
    }
}

// Maps the endpoint's integer sample widths to ALSA's little-endian formats. 24 bits is the packed
// three-byte form, which is why Initialize counts 3 bytes for a 24-bit sample. Any other width
// gives UNKNOWN, which Constrain refuses as kUnsupportedFormat.
snd_pcm_format_t AlsaFormat(uint32_t bits)
{
    switch (bits)
    {
    case 16:
        return SND_PCM_FORMAT_S16_LE;
    case 24:
        return SND_PCM_FORMAT_S24_3LE;
    case 32:
        return SND_PCM_FORMAT_S32_LE;
    default:
        return SND_PCM_FORMAT_UNKNOWN;
    }
}

// Drives one opened PCM through the exclusive client's steps. Initialize installs one period and a
// two-period buffer. GetRenderClient allocates the single period buffer that GetBuffer hands out
// and ReleaseBuffer writes to the device. SetEventHandle lets a PeriodEvent poll the device for
// free space.
class AlsaExclusiveClient : public ExclusiveAudioClient
{
public:
    explicit AlsaExclusiveClient(snd_pcm_t* pcm) : m_pcm(pcm) {}
    // Drop discards any frames still queued, so closing does not wait for the buffer to play out.
    ~AlsaExclusiveClient() override
    {
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
    }

    // Reads the limits from a scratch parameter space narrowed to the format. snd_pcm_hw_params is
    // never called here, so nothing is installed on the device and a later Initialize starts
    // afresh.
    int32_t GetDevicePeriod(const EndpointFormat& format, int64_t* defaultPeriod,
                            int64_t* minimumPeriod) override
    {
        snd_pcm_hw_params_t* params = nullptr;
        snd_pcm_hw_params_alloca(&params);
        if (const int32_t result = Constrain(params, format); EndpointFailed(result))
        {
            return result;
        }
        snd_pcm_uframes_t minimum = 0;
        int direction = 0;
        if (const int error = snd_pcm_hw_params_get_period_size_min(params, &minimum, &direction); error < 0)
        {
            return FromAlsa(error);
        }
        // A reported minimum of 0 frames counts as 1, so the minimum period is never zero. For
        // example, 64 frames at 48000 Hz give (640,000,000 + 47,999) / 48,000 = 13,334 units, just
        // above the exact 13,333.3.
        minimum = std::max<snd_pcm_uframes_t>(minimum, 1);
        // In 100-ns units, rounded up so that the period asked for is never
        // below the device's least.
        *minimumPeriod = int64_t((uint64_t(minimum) * kHundredNanosecondsPerSecond + format.sampleRate - 1) /
                                 format.sampleRate);
        // Asks for the period nearest 10 ms: at 48000 Hz a device that takes 480 frames gives a
        // default of 100,000 units. The default is rounded down, so the max below keeps it from
        // falling under the rounded-up minimum.
        unsigned near = kDefaultPeriodMicroseconds;
        direction = 0;
        if (const int error = snd_pcm_hw_params_set_period_time_near(m_pcm, params, &near, &direction);
            error < 0)
        {
            return FromAlsa(error);
        }
        snd_pcm_uframes_t frames = 0;
        snd_pcm_hw_params_get_period_size(params, &frames, &direction);
        *defaultPeriod = std::max(
            *minimumPeriod, int64_t(uint64_t(frames) * kHundredNanosecondsPerSecond / format.sampleRate));
        return kOk;
    }

    int32_t Initialize(int64_t duration, const EndpointFormat& format) override
    {
        // m_initialised is set only at the end of a full success, so a refused or not-aligned call
        // can be followed by another Initialize.
        if (m_initialised)
        {
            return kAlreadyInitialized;
        }
        snd_pcm_hw_params_t* params = nullptr;
        snd_pcm_hw_params_alloca(&params);
        if (const int32_t result = Constrain(params, format); EndpointFailed(result))
        {
            return result;
        }
        // Converts the duration from 100-ns units to frames, rounded to nearest, with a negative
        // duration counting as 0. For example, 100,000 units at 48000 Hz give (4,800,000,000 +
        // 5,000,000) / 10,000,000 = 480 frames.
        const uint64_t wanted = (uint64_t(std::max<int64_t>(duration, 0)) * format.sampleRate +
                                 kHundredNanosecondsPerSecond / 2) /
                                kHundredNanosecondsPerSecond;
        snd_pcm_uframes_t least = 0;
        snd_pcm_uframes_t most = 0;
        int direction = 0;
        snd_pcm_hw_params_get_period_size_min(params, &least, &direction);
        snd_pcm_hw_params_get_period_size_max(params, &most, &direction);
        // A zero period is refused before anything is tested on the device. So is one outside the
        // device's own limits, or one above 1,048,576 frames.
        if (wanted == 0 || wanted < least || wanted > most || wanted > 1u << 20)
        {
            return kBufferSizeError;
        }
        const auto frames = static_cast<snd_pcm_uframes_t>(wanted);
        // The test only checks the size; params keeps the same configuration space afterwards.
        if (snd_pcm_hw_params_test_period_size(m_pcm, params, frames, 0) < 0)
        {
            // What the device would take instead, for the caller's retry.
            snd_pcm_hw_params_t* probe = nullptr;
            snd_pcm_hw_params_alloca(&probe);
            // The nearest size is found on a copy. m_frames records it without setting
            // m_initialised, so GetBufferSize reports the aligned count while GetRenderClient and
            // Start still refuse.
            snd_pcm_hw_params_copy(probe, params);
            snd_pcm_uframes_t nearest = frames;
            direction = 0;
            if (snd_pcm_hw_params_set_period_size_near(m_pcm, probe, &nearest, &direction) < 0)
            {
                return kBufferSizeError;
            }
            m_frames = static_cast<uint32_t>(nearest);
            return kBufferSizeNotAligned;
        }
        // The buffer asked for holds two periods. set_buffer_size_near may round it to a size the
        // device takes.
        snd_pcm_uframes_t buffer = 2 * frames;
        int error = snd_pcm_hw_params_set_period_size(m_pcm, params, frames, 0);
        if (error >= 0)
        {
            error = snd_pcm_hw_params_set_buffer_size_near(m_pcm, params, &buffer);
        }
        if (error >= 0)
        {
            // Each of these steps runs only while the previous ones succeeded. The first failure
            // is mapped and returned, with none of the client's fields changed.
            error = snd_pcm_hw_params(m_pcm, params);
        }
        if (error < 0)
        {
            return FromAlsa(error);
        }
        snd_pcm_sw_params_t* software = nullptr;
        snd_pcm_sw_params_alloca(&software);
        snd_pcm_uframes_t boundary = 0;
        error = snd_pcm_sw_params_current(m_pcm, software);
        if (error >= 0)
        {
            snd_pcm_sw_params_get_boundary(software, &boundary);
            // The stream starts when the client says so, not when the first
            // period arrives; the device wakes the client for each period.
            error = snd_pcm_sw_params_set_start_threshold(m_pcm, software, boundary);
        }
        if (error >= 0)
        {
            // An avail_min of one period makes the poll descriptors report writable only once a
            // whole period of space is free; SetEventHandle's wake test reads exactly that. With
            // the start threshold at the boundary, only Start and the underrun restart in
            // ReleaseBuffer start the stream.
            error = snd_pcm_sw_params_set_avail_min(m_pcm, software, frames);
        }
        if (error >= 0)
        {
            error = snd_pcm_sw_params(m_pcm, software);
        }
        if (error < 0)
        {
            return FromAlsa(error);
        }
        m_frames = static_cast<uint32_t>(frames);
        // Bytes per interleaved frame: for example, 2 channels of 24-bit samples take 2 × 3 = 6
        // bytes, and 2 channels of 16-bit samples take 4.
        m_frameBytes = format.channels * (format.bitsPerSample == 24 ? 3 : format.bitsPerSample / 8);
        m_initialised = true;
        return kOk;
    }

    int32_t GetBufferSize(uint32_t* frames) override
    {
        // m_frames is also set after a not-aligned Initialize, so this can answer the aligned
        // count before the client is initialised.
        if (m_frames == 0)
        {
            return kNotInitialized;
        }
        *frames = m_frames;
        return kOk;
    }

    int32_t GetRenderClient() override
    {
        if (!m_initialised)
        {
            return kNotInitialized;
        }
        try
        {
            // Allocates the single period buffer, zero-filled: for example, 480 frames × 4 bytes =
            // 1920 bytes. Calling again reallocates and clears it.
            m_period.assign(size_t(m_frames) * m_frameBytes, 0);
        }
        catch (const std::bad_alloc&)
        {
            return kOutOfMemory;
        }
        return kOk;
    }

    int32_t SetEventHandle(PeriodEvent* event) override
    {
        if (!event)
        {
            return kInvalidArgument;
        }
        // A device with no poll descriptors is refused as an invalid argument, since there would
        // be nothing to wait on.
        const int count = snd_pcm_poll_descriptors_count(m_pcm);
        if (count <= 0)
        {
            return FromAlsa(count < 0 ? count : -EINVAL);
        }
        std::vector<pollfd> fds(static_cast<size_t>(count));
        const int filled = snd_pcm_poll_descriptors(m_pcm, fds.data(), static_cast<unsigned>(count));
        if (filled < 0)
        {
            return FromAlsa(filled);
        }
        // The lambda holds the raw PCM handle, so the event must not be waited on after this
        // client is destroyed and the handle closed.
        snd_pcm_t* pcm = m_pcm;
        event->Attach(std::move(fds),
                      [pcm](pollfd* ready, size_t n)
                      {
                          unsigned short events = 0;
                          // snd_pcm_poll_descriptors_revents turns the raw poll results into the
                          // playback events the device means.
                          snd_pcm_poll_descriptors_revents(pcm, ready, static_cast<unsigned>(n), &events);
                          // An error is "wanted" too: the next write tells it.
                          return (events & (POLLOUT | POLLERR)) != 0;
                      });
        return kOk;
    }

    int32_t GetBuffer(uint32_t frames, uint8_t** data) override
    {
        if (m_period.empty())
        {
            return kNotInitialized;
        }
        // Any count up to one period gets the same buffer, from its start. There is only one
        // buffer, so each GetBuffer must be followed by ReleaseBuffer before the next.
        if (frames > m_frames)
        {
            return kBufferSizeError;
        }
        *data = m_period.data();
        return kOk;
    }

    int32_t ReleaseBuffer(uint32_t frames) override
    {
        if (m_period.empty() || frames > m_frames)
        {
            return kInvalidArgument;
        }
        const uint8_t* at = m_period.data();
        snd_pcm_uframes_t left = frames;
        // A device that cannot take the period at once gets a bounded wait,
        // so a stalled device never holds the thread for ever.
        for (int tries = 0; left > 0 && tries < 50; ++tries)
        {
            // A short write advances the pointer by the frames taken, and the loop writes the
            // rest. Every pass counts as a try, whether it wrote, waited or recovered.
            const snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, at, left);
            if (written >= 0)
            {
                at += size_t(written) * m_frameBytes;
                left -= snd_pcm_uframes_t(written);
                continue;
            }
            // The PCM was opened non-blocking, so a full device answers -EAGAIN instead of
            // blocking. Each wait lasts at most 10 ms, within the 50 tries.
            if (written == -EAGAIN)
            {
                snd_pcm_wait(m_pcm, 10);
                continue;
            }
            if (written == -EPIPE)
            {
                // Ran dry: counted, and the stream goes on from here.
                ++m_underflows;
                // Prepare takes the PCM out of its underrun state. Writes never start the stream,
                // so it stays stopped, and m_restart asks for a restart only when Start had been
                // called.
                if (const int error = snd_pcm_prepare(m_pcm); error < 0)
                {
                    return FromAlsa(error);
                }
                m_restart = m_running;
                continue;
            }
            return FromAlsa(int(written));
        }
        // Frames still unwritten after 50 tries fail the call with kFail, and the stream is left
        // as it is.
        if (left > 0)
        {
            return kFail;
        }
        // The restart comes after the whole period is written, so the device resumes with data
        // queued.
        if (m_restart)
        {
            m_restart = false;
            return FromAlsa(snd_pcm_start(m_pcm));
        }
        return kOk;
    }

    int32_t Start() override
    {
        if (!m_initialised)
        {
            return kNotInitialized;
        }
        if (const int error = snd_pcm_start(m_pcm); error < 0)
        {
            return FromAlsa(error);
        }
        // m_running tells ReleaseBuffer whether an underrun recovery must restart the stream.
        m_running = true;
        return kOk;
    }

    int32_t Stop() override
    {
        // The flag is cleared first, so an underrun after Stop does not restart the stream. A
        // success value from drop is clamped to 0, and a failure is mapped.
        m_running = false;
        return FromAlsa(std::min(0, snd_pcm_drop(m_pcm)));
    }

    uint64_t Underflows() const override { return m_underflows; }

private:
    // The format as the device must take it: interleaved, no conversion.
    int32_t Constrain(snd_pcm_hw_params_t* params, const EndpointFormat& format)
    {
        const snd_pcm_format_t sample = AlsaFormat(format.bitsPerSample);
        if (sample == SND_PCM_FORMAT_UNKNOWN || format.sampleRate == 0)
        {
            return kUnsupportedFormat;
        }
        // hw_params_any resets params to the device's full space, so every caller starts from the
        // same limits whatever the buffer held before.
        if (const int error = snd_pcm_hw_params_any(m_pcm, params); error < 0)
        {
            return FromAlsa(error);
        }
        // With resampling off and the exact rate, ALSA refuses a rate the hardware lacks instead
        // of converting it. Any single refusal reports kUnsupportedFormat rather than its ALSA
        // code.
        if (snd_pcm_hw_params_set_rate_resample(m_pcm, params, 0) < 0 ||
            snd_pcm_hw_params_set_access(m_pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
            snd_pcm_hw_params_set_format(m_pcm, params, sample) < 0 ||
            snd_pcm_hw_params_set_channels(m_pcm, params, format.channels) < 0 ||
            snd_pcm_hw_params_set_rate(m_pcm, params, format.sampleRate, 0) < 0)
        {
            return kUnsupportedFormat;
        }
        return kOk;
    }

    snd_pcm_t* m_pcm;
    // Set only by a fully successful Initialize; GetRenderClient and Start need it.
    bool m_initialised = false;
    bool m_running = false;
    // Set by an underrun while the stream runs, and cleared once ReleaseBuffer restarts the
    // stream.
    bool m_restart = false;
    // Frames per period: 0 until Initialize sets it. A not-aligned Initialize also sets it, to the
    // nearest size.
    uint32_t m_frames = 0;
    uint32_t m_frameBytes = 0;
    // Empty until GetRenderClient; GetBuffer and ReleaseBuffer refuse while it is empty.
    std::vector<uint8_t> m_period;
    // Counts each underrun that ReleaseBuffer recovers from.
    uint64_t m_underflows = 0;
};

class AlsaEndpoint : public ExclusiveEndpoint
{
public:
    explicit AlsaEndpoint(std::string name) : m_name(std::move(name)) {}
    int32_t Activate(std::unique_ptr<ExclusiveAudioClient>* client) override
    {
        snd_pcm_t* pcm = nullptr;
        // Non-blocking, so a device held elsewhere fails at once with EBUSY (kDeviceInUse) instead
        // of waiting. Writes later answer -EAGAIN rather than block.
        if (const int error = snd_pcm_open(&pcm, m_name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
            error < 0)
        {
            // ALSA refuses a card it does not have as an invalid name.
            return error == -EINVAL ? kNotFound : FromAlsa(error);
        }
        *client = std::make_unique<AlsaExclusiveClient>(pcm);
        return kOk;
    }

private:
    std::string m_name;
};

} // namespace

// The name is passed to snd_pcm_open unchecked when Activate runs; nothing is opened here.
std::unique_ptr<ExclusiveEndpoint> AlsaExclusiveEndpoint(const std::string& pcmName)
{
    QuietAudioLibraries();
    return std::make_unique<AlsaEndpoint>(pcmName);
}

} // namespace tessaly::sound
