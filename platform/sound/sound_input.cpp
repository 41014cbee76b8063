// The inputs: PortAudio's capture streams and the virtual input.
#include "platform/sound/sound_input.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/sound/library_chatter.h"
#include "platform/sound/portaudio_devices.h"
#include "platform/sound/pulse_source.h"

namespace tessaly::sound
{

namespace
{

// A capture stream of interleaved 16-bit samples from a back-end's device. Probe only checks that
// the device exists. Open and Close pair Pa_Initialize with Pa_Terminate through m_initialised.
class PortAudioInput final : public SoundInput
{
public:
    explicit PortAudioInput(Backend backend) : m_backend(backend) {}
    ~PortAudioInput() override { Close(); }

    bool Probe(const InputParams& params) override
    {
        const StderrDiversion quiet;
        // An input that is already open answers yes without initialising PortAudio again.
        if (m_stream)
            return true;
        // Initialising probes every host, each with its messages.
        QuietAudioLibraries();
        if (Pa_Initialize() != paNoError)
            return Fail("PortAudio cannot be initialised");
        // Probe terminates its own initialisation whatever the search finds. Only a failed
        // Pa_Initialize returns without terminating.
        const bool found = FindDevice(m_backend, params.device, true) != paNoDevice;
        if (!found)
            Fail(NoDeviceText(params.device));
        Pa_Terminate();
        return found;
    }

    bool Open(const InputParams& params) override
    {
        const StderrDiversion quiet;
        Close();
        QuietAudioLibraries();
        if (Pa_Initialize() != paNoError)
            return Fail("PortAudio cannot be initialised");
        m_initialised = true;
        const PaDeviceIndex device = FindDevice(m_backend, params.device, true);
        if (device == paNoDevice)
        {
            // The text is built before Close, because NoDeviceText looks up the host and needs
            // PortAudio still initialised.
            const std::string why = NoDeviceText(params.device);
            Close();
            return Fail(why);
        }
        PaStreamParameters in{};
        in.device = device;
        in.channelCount = static_cast<int>(params.channels);
        // The format is always paInt16, whatever the device offers, because the callback hands the
        // buffer on as int16 samples.
        in.sampleFormat = paInt16;
        in.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowInputLatency;
        const PaError opened =
            Pa_OpenStream(&m_stream, &in, nullptr, params.sampleRate, paFramesPerBufferUnspecified, paClipOff,
                          &PortAudioInput::Callback, this);
        if (opened != paNoError)
        {
            // The pointer is reset after a failed open, so Close only terminates PortAudio.
            m_stream = nullptr;
            Close();
            return Fail(std::string("the input cannot be opened: ") + Pa_GetErrorText(opened));
        }
        // The default input through PulseAudio: on a machine without a
        // microphone the server offers its output's monitor, which opens
        // and records silence (or what the computer plays) without a word.
        std::string notice;
        // Only the default back-end with no named device asks the PulseAudio server. Every other
        // Open stores an empty notice, which clears any earlier one.
        if (m_backend == Backend::PortAudioDefault && params.device.empty())
            if (const std::optional<std::string> output = DefaultPulseInputMonitors())
                notice = "the default input is the monitor of the output '" + *output +
                         "', no microphone: it records what the computer plays";
        {
            // The notice is set under m_mutex because Notice may read it from another thread.
            std::lock_guard lock(m_mutex);
            m_notice = std::move(notice);
        }
        return true;
    }
    std::string Notice() const override
    {
        std::lock_guard lock(m_mutex);
        return m_notice;
    }
    bool Start(ICaptureClient* client) override
    {
        const StderrDiversion quiet;
        if (!m_stream || !client || m_running)
            return Fail("input not open or already started");
        // The client is set before the stream starts, because the callback reads it from the first
        // period on.
        m_client = client;
        const PaError started = Pa_StartStream(m_stream);
        if (started != paNoError)
        {
            m_client = nullptr;
            return Fail(std::string("the input cannot be started: ") + Pa_GetErrorText(started));
        }
        m_running = true;
        return true;
    }
    void Stop() override
    {
        if (m_running)
            Pa_StopStream(m_stream);
        m_running = false;
        // The client is cleared only after Pa_StopStream, so callbacks still running during the
        // stop keep a client.
        m_client = nullptr;
    }
    void Close() override
    {
        const StderrDiversion quiet;
        Stop();
        if (m_stream)
            Pa_CloseStream(m_stream);
        m_stream = nullptr;
        if (m_initialised)
            Pa_Terminate();
        m_initialised = false;
    }
    std::string LastError() const override
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    // Returns false so callers can return its result directly.
    bool Fail(std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_error = std::move(text);
        return false;
    }
    // Why no device was found, while PortAudio is initialised.
    std::string NoDeviceText(const std::string& name) const
    {
        if (HostIndex(m_backend) < 0)
            return "PortAudio has no such host (is the server running?)";
        return name.empty() ? "the host has no input device" : "no such input device: " + name;
    }
    static int Callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self)
    {
        auto* me = static_cast<PortAudioInput*>(self);
        // A callback with no input buffer or no client delivers nothing but keeps the stream
        // running.
        if (input && me->m_client)
            me->m_client->CapturePeriod(static_cast<const int16_t*>(input), static_cast<uint32_t>(frames));
        return paContinue;
    }

    const Backend m_backend;
    bool m_initialised = false;
    PaStream* m_stream = nullptr;
    ICaptureClient* m_client = nullptr;
    bool m_running = false;
    mutable std::mutex m_mutex;
    std::string m_error;
    std::string m_notice;
};

class VirtualInput;

// The registry of started virtual inputs. g_virtualLock guards it and each entry's client, so
// Feed, Start and Stop never overlap.
std::mutex g_virtualLock;
std::vector<VirtualInput*> g_virtualInputs;

class VirtualInput final : public SoundInput
{
public:
    ~VirtualInput() override { Close(); }
    bool Probe(const InputParams&) override { return true; }
    bool Open(const InputParams& params) override
    {
        Close();
        // Open reserves no device, so it always succeeds. The channel count is at least 1.
        m_channels = std::max<uint32_t>(params.channels, 1);
        m_open = true;
        return true;
    }
    bool Start(ICaptureClient* client) override
    {
        std::lock_guard lock(g_virtualLock);
        // Start refuses an input that is not open, a null client, or an input already started.
        // Registering the input is what lets Feed reach it.
        if (!m_open || !client || m_client)
            return false;
        m_client = client;
        g_virtualInputs.push_back(this);
        return true;
    }
    void Stop() override
    {
        std::lock_guard lock(g_virtualLock);
        m_client = nullptr;
        // Removing a pointer that is absent changes nothing, so Stop can be repeated. Once Stop
        // returns, no Feed is still delivering to this input.
        g_virtualInputs.erase(std::remove(g_virtualInputs.begin(), g_virtualInputs.end(), this),
                              g_virtualInputs.end());
    }
    void Close() override
    {
        // Close unregisters through Stop, and the destructor calls Close, so a destroyed input
        // never stays in the registry.
        Stop();
        m_open = false;
    }
    std::string LastError() const override { return {}; }

    // Under g_virtualLock.
    void Deliver(const int16_t* data, uint32_t frames)
    {
        if (m_client)
            m_client->CapturePeriod(data, frames);
    }

private:
    uint32_t m_channels = 2;
    bool m_open = false;
    ICaptureClient* m_client = nullptr;
};

} // namespace

std::unique_ptr<SoundInput> CreateSoundInput(Backend backend)
{
    // Any back-end not listed gives null, so the caller must check.
    switch (backend)
    {
    case Backend::Virtual:
        return std::make_unique<VirtualInput>();
    case Backend::PortAudioJack:
    case Backend::PortAudioAlsaHardware:
    case Backend::PortAudioDefault:
        return std::make_unique<PortAudioInput>(backend);
    default:
        return nullptr;
    }
}

void VirtualSoundInput::Feed(const int16_t* data, uint32_t frames)
{
    std::lock_guard lock(g_virtualLock);
    // Each started virtual input receives the same buffer, in the order they started. Delivery
    // runs under the non-recursive lock, so a CapturePeriod that calls Start or Stop on any
    // virtual input would lock it again.
    for (VirtualInput* input : g_virtualInputs)
        input->Deliver(data, frames);
}

size_t VirtualSoundInput::Running()
{
    std::lock_guard lock(g_virtualLock);
    // The count of virtual inputs that have started and not yet stopped.
    return g_virtualInputs.size();
}

} // namespace tessaly::sound
