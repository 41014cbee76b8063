// PortAudio streams for the real outputs.
#include "platform/sound/portaudio_output.h"

#include "platform/sound/library_chatter.h"
#include "platform/sound/portaudio_devices.h"

#include <pa_linux_alsa.h>
#include <portaudio.h>

#include <cerrno>
#include <cstring>

namespace tessaly::sound
{

namespace
{

// Maps a native sample type to PortAudio's format. Open folds big-endian types to native ones
// before calling it, and any value not listed, Int16 included, gives paInt16.
PaSampleFormat PaFormat(SampleType type)
{
    switch (type)
    {
    case SampleType::Int24:
        return paInt24;
    case SampleType::Int32:
        return paInt32;
    case SampleType::Float32:
        return paFloat32;
    default:
        return paInt16;
    }
}

} // namespace

PortAudioOutput::PortAudioOutput(Backend backend) : m_backend(backend) {}

PortAudioOutput::~PortAudioOutput()
{
    // Close stops the stream before closing it, and it terminates PortAudio only when Open's
    // initialisation succeeded, so destroying an output that was never opened makes no PortAudio
    // call.
    Close();
}

// Records the error text and whether the failure counts as an absent device. Both are held under
// m_mutex so that LastError and DeviceMissing can read them from another thread. Open calls
// Fail("") to clear them before each attempt.
void PortAudioOutput::Fail(std::string text, bool missing)
{
    std::lock_guard lock(m_mutex);
    m_error = std::move(text);
    m_missing = missing;
}

bool PortAudioOutput::DeviceMissing() const
{
    std::lock_guard lock(m_mutex);
    return m_missing;
}

bool PortAudioOutput::Open(const OutputParams& params)
{
    const StderrDiversion quiet;
    // Closing first lets a second Open release the previous stream and its Pa_Initialize. Through
    // m_initialised, each successful Pa_Initialize is matched by exactly one Pa_Terminate.
    Close();
    Fail("");
    QuietAudioLibraries();
    if (Pa_Initialize() != paNoError)
    {
        Fail("PortAudio cannot be initialised", true);
        return false;
    }
    // This is set straight after initialisation, so every later failure path's Close reaches
    // Pa_Terminate.
    m_initialised = true;
    const PaDeviceIndex device = FindDevice(m_backend, params.device, false);
    if (device == paNoDevice)
    {
        // The text tells the cases apart: a negative host index means the back-end's host is
        // absent, an empty name means the host has no default output, and otherwise the named
        // device was not found. All three count as missing.
        Fail(HostIndex(m_backend) < 0 ? "PortAudio has no such host (is the server running?)"
             : params.device.empty()  ? "the host has no output device"
                                      : "no such output device: " + params.device,
             true);
        Close();
        return false;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    // Big-endian types are no PortAudio format: the nearest native one.
    SampleType type = params.sampleType;
    if (IsBigEndian(type))
    {
        // The enum keeps each big-endian type four places after its native one. For example,
        // Int24BigEndian (5) minus Int16BigEndian (4) gives Int24 (1). m_info then reports the
        // folded type, so the client renders native samples.
        type = static_cast<SampleType>(static_cast<int>(type) - static_cast<int>(SampleType::Int16BigEndian));
    }
    // JACK runs in float: ask for it, so the samples reach it unconverted.
    if (m_backend == Backend::PortAudioJack)
    {
        type = SampleType::Float32;
    }
    PaStreamParameters out{};
    out.device = device;
    out.channelCount = static_cast<int>(params.channels);
    out.sampleFormat = PaFormat(type);
    out.suggestedLatency = info->defaultLowOutputLatency;
    uint32_t frames = params.framesPerPeriod;
    if (frames == 0)
    {
        // When no period size is asked, JACK keeps 0, which becomes paFramesPerBufferUnspecified
        // so the host picks each callback's size. The other back-ends take 256 frames.
        frames = m_backend == Backend::PortAudioJack ? 0 : 256;
    }
    PaStream* stream = nullptr;
    // Clipping and dithering are off, so samples reach the device as the client wrote them. The
    // output itself is the callback's context.
    const PaError opened = Pa_OpenStream(
        &stream, nullptr, &out, params.sampleRate, frames ? frames : paFramesPerBufferUnspecified,
        paClipOff | paDitherOff, reinterpret_cast<PaStreamCallback*>(&PortAudioOutput::Callback), this);
    if (opened != paNoError)
    {
        // A device the host lists but the system cannot find (an ALSA
        // default with no card behind it) is as absent as an unlisted one.
        const PaHostErrorInfo* host =
            opened == paUnanticipatedHostError ? Pa_GetLastHostErrorInfo() : nullptr;
        // ALSA returns errors as negated errno values. A device that does not exist or has no
        // driver behind it therefore shows as -ENOENT, -ENODEV or -ENXIO.
        const bool gone =
            host && (host->errorCode == -ENOENT || host->errorCode == -ENODEV || host->errorCode == -ENXIO);
        // Other failures, such as an unsupported rate or format, leave missing false. The caller
        // then sees a real error rather than an absent device.
        Fail(std::string("the output cannot be opened: ") + Pa_GetErrorText(opened) +
                 (host && host->errorText ? std::string(" (") + host->errorText + ")" : std::string()),
             gone || opened == paInvalidDevice || opened == paDeviceUnavailable);
        // The stream is still null here, so Close only terminates PortAudio.
        Close();
        return false;
    }
    // The stream is stored only after a successful open, so Close never closes a stream that
    // failed to open.
    m_stream = stream;
    if (m_backend == Backend::PortAudioAlsaHardware)
    {
        // The device's thread runs at real-time priority where the process
        // may (silently unchanged where it may not).
        PaAlsa_EnableRealtimeScheduling(stream, 1);
    }
    m_info = OutputInfo{};
    m_info.name = info->name;
    m_info.sampleType = type;
    m_info.sampleRate = params.sampleRate;
    m_info.channels = params.channels;
    m_info.framesPerPeriod = frames;
    // All three sizes are the one fixed period and granularity is 0, so the output offers a single
    // period size. With JACK's unspecified size, all of them are 0.
    m_info.minFrames = m_info.maxFrames = m_info.preferredFrames = frames;
    m_info.granularity = 0;
    if (const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream))
    {
        // The latency is converted from seconds to frames, rounded to nearest. For example, 0.0058
        // s at 48000 Hz gives 278.4, plus 0.5, which truncates to 278.
        m_info.outputLatency = static_cast<uint32_t>(streamInfo->outputLatency * params.sampleRate + 0.5);
    }
    // The underflow count restarts with each opened stream.
    m_underflows = 0;
    return true;
}

bool PortAudioOutput::Start(IRenderClient* client)
{
    const StderrDiversion quiet;
    if (!m_stream || !client || m_running)
    {
        Fail(!m_stream ? "output not open" : "output already started");
        return false;
    }
    // The client is set before the stream starts, because the callback reads it from the first
    // period on.
    m_client = client;
    const PaError started = Pa_StartStream(static_cast<PaStream*>(m_stream));
    if (started != paNoError)
    {
        m_client = nullptr;
        Fail(std::string("the output cannot be started: ") + Pa_GetErrorText(started));
        return false;
    }
    m_running = true;
    return true;
}

void PortAudioOutput::Stop()
{
    const StderrDiversion quiet;
    if (m_running)
    {
        // Returns after the last callback has finished.
        Pa_StopStream(static_cast<PaStream*>(m_stream));
        m_running = false;
    }
    // The client is cleared only after Pa_StopStream has returned, so no running callback meets a
    // null client.
    m_client = nullptr;
}

void PortAudioOutput::Close()
{
    const StderrDiversion quiet;
    Stop();
    if (m_stream)
    {
        Pa_CloseStream(static_cast<PaStream*>(m_stream));
        m_stream = nullptr;
    }
    if (m_initialised)
    {
        Pa_Terminate();
        m_initialised = false;
    }
}

std::string PortAudioOutput::LastError() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

int PortAudioOutput::Callback(const void*, void* output, unsigned long frames, const void*,
                              unsigned long flags, void* self)
{
    // This runs on PortAudio's thread. Each call flagged with an output underflow is counted in
    // the atomic that Underflows reads. The client fills the whole buffer of `frames` frames in
    // the stream's sample type. The callback always returns paContinue, so only Stop ends the
    // stream.
    auto* me = static_cast<PortAudioOutput*>(self);
    if (flags & paOutputUnderflow)
    {
        ++me->m_underflows;
    }
    me->m_client->RenderPeriod(static_cast<uint8_t*>(output), static_cast<uint32_t>(frames));
    return paContinue;
}

// Enumerate initialises PortAudio on its own and terminates it before returning, independently of
// any open output. When initialisation fails or the back-end has no host, the list is empty. ALSA
// hardware lists only "(hw:" names, as FindDevice does, and each rate is truncated to a whole
// number.
std::vector<DeviceInfo> PortAudioOutput::Enumerate(Backend backend)
{
    const StderrDiversion quiet;
    std::vector<DeviceInfo> devices;
    QuietAudioLibraries();
    if (Pa_Initialize() != paNoError)
    {
        return devices;
    }
    const PaHostApiIndex host = HostIndex(backend);
    if (host >= 0)
    {
        const PaHostApiInfo* hostInfo = Pa_GetHostApiInfo(host);
        for (int i = 0; i < hostInfo->deviceCount; ++i)
        {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(Pa_HostApiDeviceIndexToDeviceIndex(host, i));
            if (!info || info->maxOutputChannels <= 0 ||
                (backend == Backend::PortAudioAlsaHardware && !IsHardwareName(info->name)))
            {
                continue;
            }
            devices.push_back(DeviceInfo{info->name, hostInfo->name,
                                         static_cast<uint32_t>(info->maxOutputChannels),
                                         static_cast<uint32_t>(info->defaultSampleRate)});
        }
    }
    Pa_Terminate();
    return devices;
}

} // namespace tessaly::sound
