// The exclusive output's render thread: open the device with the primary
// format, mix one period each time the device asks, record how the run
// ended.
#include "media/soundpath/direct_sound_exclusive.h"

#include "common/path.h"
#include "platform/settings/ini_file.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace SoundPath
{

using namespace dsound;
namespace snd = tessaly::sound;

namespace
{

std::atomic<uint32_t> g_stallTimeoutMs{2000};
constexpr uint32_t kStartTimeoutMs = 5000;

// The endpoints that are no device: playing into nothing, or on the virtual
// clock for tests. Neither names a file, so a settings file in an
// experiment's folder can choose them.
snd::Backend BackendFor(const std::string& endpoint, std::string& device)
{
    if (endpoint == "null")
    {
        return snd::Backend::Null;
    }
    if (endpoint == "virtual")
    {
        return snd::Backend::Virtual;
    }
    device = endpoint;
    return snd::Backend::PortAudioAlsaHardware;
}

} // namespace

CDirectSoundExclusive::CDirectSoundExclusive() = default;

CDirectSoundExclusive::~CDirectSoundExclusive()
{
    Stop();
}

void CDirectSoundExclusive::SetStallTimeout(uint32_t milliseconds)
{
    g_stallTimeoutMs = milliseconds;
}

HRESULT CDirectSoundExclusive::Play(uint32_t, uint32_t, uint32_t)
{
    if (m_playing)
    {
        // A second run would find its own device busy.
        return S_OK;
    }
    // A run that ended by itself is joined before the next one starts.
    if (m_thread.joinable())
    {
        m_thread.join();
    }
    {
        std::lock_guard lock(m_runLock);
        m_started = m_finished = m_stop = m_mixFailed = false;
        m_periods = 0;
    }
    try
    {
        m_thread = std::thread([this] { Render(); });
    }
    catch (...)
    {
        return E_FAIL;
    }
    std::unique_lock lock(m_runLock);
    m_changed.wait_for(lock, std::chrono::milliseconds(kStartTimeoutMs),
                       [this] { return m_started || m_finished; });
    if (m_started && !m_finished)
    {
        m_playing = 1;
        return S_OK;
    }
    m_stop = true;
    m_changed.notify_all();
    lock.unlock();
    m_thread.join();
    // A run that never started is a failure even when its stage recorded no
    // result of its own.
    const HRESULT result = GetLastErrorResult();
    return Failed(result) ? result : E_FAIL;
}

HRESULT CDirectSoundExclusive::Stop()
{
    {
        std::lock_guard lock(m_runLock);
        m_stop = true;
    }
    m_changed.notify_all();
    // Joined without the device lock, so a period being mixed can finish;
    // the thread never outlives what it uses.
    if (m_thread.joinable())
    {
        m_thread.join();
    }
    std::lock_guard lock(m_deviceLock);
    m_playing = 0;
    return S_OK;
}

void CDirectSoundExclusive::Finish(int32_t stage, HRESULT result)
{
    RecordError(stage, result);
    std::lock_guard lock(m_runLock);
    m_finished = true;
    m_changed.notify_all();
}

void CDirectSoundExclusive::RenderPeriod(uint8_t* data, uint32_t frames)
{
    const uint32_t bytes = m_periodBytes;
    const uint32_t mixed = MixBuffers(data, bytes);
    (void)frames;
    std::lock_guard lock(m_runLock);
    if (mixed != bytes)
    {
        m_mixFailed = true;
    }
    ++m_periods;
    m_changed.notify_all();
}

void CDirectSoundExclusive::Render()
{
    const tessaly::IniFile ini(CombinePath(ConfigurationFolder(), "CoreAudio.ini"));
    uint32_t needed = 0;
    HRESULT hr = GetFormat(nullptr, 0, &needed);
    if (needed == 0)
    {
        return Finish(StageFormatSize, hr);
    }
    WAVEFORMATEX format{};
    hr = GetFormat(&format, sizeof format, &needed);
    if (Failed(hr))
    {
        return Finish(StageFormatCopy, hr);
    }
    std::string endpoint = ini.GetString("CoreAudio", "EndpointId", "");
    if (endpoint.size() > 255)
    {
        endpoint.clear();
    }
    std::string device;
    snd::Backend backend = BackendFor(endpoint, device);
    if (backend == snd::Backend::PortAudioAlsaHardware && !device.empty())
    {
        // An identifier that names no endpoint plays on the default one.
        bool known = false;
        for (const snd::DeviceInfo& info : snd::EnumerateDevices(backend))
        {
            known = known || info.name == device;
        }
        if (!known)
        {
            device.clear();
        }
    }
    const int32_t requested = ini.GetInt("CoreAudio", "RequestedDurationMilli", -1);
    uint32_t frames = requested > 0     ? uint32_t(uint64_t(requested) * format.nSamplesPerSec / 1000)
                      : requested == -1 ? kMinimumPeriodFrames
                                        : kDefaultPeriodFrames;
    if (frames == 0 || frames > 65536)
    {
        frames = kDefaultPeriodFrames;
    }
    std::unique_ptr<snd::SoundOutput> output = snd::CreateSoundOutput(backend);
    snd::OutputParams params;
    params.sampleRate = format.nSamplesPerSec;
    params.channels = format.nChannels;
    params.framesPerPeriod = frames;
    params.sampleType = snd::SampleType::Int16;
    params.device = device;
    if (backend == snd::Backend::PortAudioAlsaHardware && snd::EnumerateDevices(backend).empty())
    {
        return Finish(StageEndpoint, E_NOT_FOUND);
    }
    if (!output->Open(params) || output->Info().sampleType != snd::SampleType::Int16 ||
        output->Info().framesPerPeriod != frames)
    {
        return Finish(StageInitialise, E_FAIL);
    }
    m_periodBytes = frames * format.nBlockAlign;
    if (m_periodBytes != frames * 2u * format.nChannels || !ReserveMix(m_periodBytes))
    {
        return Finish(StageInitialise, E_INVALIDARG);
    }
    // The first period the device takes is mixed like every other one (the
    // output asks the client for it), never stale memory.
    if (!output->Start(this))
    {
        return Finish(StageStart, E_FAIL);
    }
    int32_t stage = StageStopped;
    {
        std::unique_lock lock(m_runLock);
        m_started = true;
        m_changed.notify_all();
        while (true)
        {
            const uint64_t seen = m_periods;
            const bool woke = m_changed.wait_for(lock, std::chrono::milliseconds(g_stallTimeoutMs.load()),
                                                 [&] { return m_stop || m_mixFailed || m_periods != seen; });
            if (m_stop)
            {
                break;
            }
            if (m_mixFailed)
            {
                stage = StageMixCount;
                break;
            }
            if (!woke)
            {
                stage = StageStalled;
                break;
            }
        }
    }
    output->Close();
    Finish(stage, 0);
}

} // namespace SoundPath
