// The exclusive output's render thread: open the endpoint with the primary
// format and the period the settings file asks for, mix one period each
// time the device signals, and record the stage where a run ended.
#include "media/soundpath/direct_sound_exclusive.h"

#include "platform/sound/output_choice.h"

#include "common/path.h"
#include "common/realtime_thread.h"
#include "platform/settings/ini_file.h"
#include "platform/text/format.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <pthread.h>
#include <sched.h>

namespace SoundPath
{

using namespace dsound;
namespace snd = tessaly::sound;

namespace
{

std::atomic<uint32_t> g_stallTimeoutMs{2000};
std::atomic<uint32_t> g_startTimeoutMs{5000};
constexpr size_t kEndpointIdChars = 255;

// The render thread runs at real-time priority where the process may (the
// scheduler's class for professional audio); unchanged where it may not.
void RaiseRenderThread()
{
    tessaly::RaiseThreadToFifo(pthread_self(), sched_get_priority_min(SCHED_FIFO) + 1);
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

void CDirectSoundExclusive::SetStartTimeout(uint32_t milliseconds)
{
    g_startTimeoutMs = milliseconds;
}

HRESULT CDirectSoundExclusive::Play(uint32_t, uint32_t, uint32_t)
{
    if (m_playing)
    {
        // A second run would find its own device busy.
        return S_OK;
    }
    if (!m_stopEvent.Valid())
    {
        return E_OUTOFMEMORY;
    }
    // A run that ended by itself is joined before the next one starts.
    if (m_thread.joinable())
    {
        m_thread.join();
    }
    m_stopEvent.Reset();
    {
        std::lock_guard lock(m_runLock);
        m_started = m_finished = false;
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
    m_changed.wait_for(lock, std::chrono::milliseconds(g_startTimeoutMs.load()),
                       [this] { return m_started || m_finished; });
    if (m_started)
    {
        m_playing = 1;
        return S_OK;
    }
    lock.unlock();
    m_stopEvent.Signal();
    m_thread.join();
    // A run that never started is a failure even when its stage recorded no
    // result of its own.
    const HRESULT result = GetLastErrorResult();
    return Failed(result) ? result : E_FAIL;
}

HRESULT CDirectSoundExclusive::Stop()
{
    m_stopEvent.Signal();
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

int32_t CDirectSoundExclusive::FillPeriod(snd::ExclusiveAudioClient& client, uint32_t frames,
                                          int32_t bufferStage, int32_t releaseStage, HRESULT& result)
{
    uint8_t* data = nullptr;
    result = client.GetBuffer(frames, &data);
    if (Failed(result))
    {
        return bufferStage;
    }
    if (MixBuffers(data, m_periodBytes) != m_periodBytes)
    {
        result = 0;
        return StageMixCount;
    }
    result = client.ReleaseBuffer(frames);
    return Failed(result) ? releaseStage : 0;
}

bool CDirectSoundExclusive::OpenStream(snd::ExclusiveEnumerator& enumerator,
                                       std::unique_ptr<snd::ExclusiveAudioClient>& client,
                                       snd::PeriodEvent& audioEvent, uint32_t& frames)
{
    const tessaly::IniFile ini(CombinePath(ConfigurationFolder(), "CoreAudio.ini"));
    const WAVEFORMATEX& format = m_runFormat;
    auto fail = [this](int32_t stage, HRESULT result)
    {
        Finish(stage, result);
        return false;
    };

    // The output the environment chose for the run, else the configured
    // endpoint, else the default one.
    std::string refused;
    const std::optional<snd::OutputChoice> choice = snd::ChosenOutput(refused);
    if (!refused.empty())
    {
        RecordErrorText(refused);
        return fail(StageEndpoint, snd::endpoint_result::kNotFound);
    }
    std::string id = ini.GetString("CoreAudio", "EndpointId", "");
    if (id.size() > kEndpointIdChars)
    {
        id.clear();
    }
    std::unique_ptr<snd::ExclusiveEndpoint> endpoint;
    HRESULT hr = snd::endpoint_result::kNotFound;
    if (choice)
    {
        endpoint = snd::OutputExclusiveEndpoint(choice->backend, choice->device);
        hr = snd::endpoint_result::kOk;
    }
    else if (!id.empty())
    {
        hr = enumerator.GetEndpoint(id, &endpoint);
    }
    if (Failed(hr) || !endpoint)
    {
        hr = enumerator.GetDefaultEndpoint(&endpoint);
        if (Failed(hr) || !endpoint)
        {
            return fail(StageEndpoint, hr);
        }
    }
    hr = endpoint->Activate(&client);
    if (Failed(hr))
    {
        return fail(StageActivate, hr);
    }
    const snd::EndpointFormat wanted{format.nSamplesPerSec, format.nChannels, format.wBitsPerSample};
    int64_t defaultPeriod = 0;
    int64_t minimumPeriod = 0;
    hr = client->GetDevicePeriod(wanted, &defaultPeriod, &minimumPeriod);
    if (Failed(hr))
    {
        return fail(StageDevicePeriod, hr);
    }
    const int32_t requested = ini.GetInt("CoreAudio", "RequestedDurationMilli", -1);
    int64_t duration = requested > 0     ? int64_t(requested) * 10000
                       : requested == -1 ? minimumPeriod
                                         : defaultPeriod;

    hr = client->Initialize(duration, wanted);
    if (hr == snd::endpoint_result::kBufferSizeNotAligned)
    {
        // The device takes only whole steps of its own: ask again with the
        // period its aligned buffer size comes to.
        uint32_t aligned = 0;
        const HRESULT sized = client->GetBufferSize(&aligned);
        if (Failed(sized))
        {
            RecordError(StageRealignSize, sized);
        }
        client.reset();
        duration = int64_t(double(snd::kHundredNanosecondsPerSecond) * aligned / format.nSamplesPerSec + 0.5);
        hr = endpoint->Activate(&client);
        if (Failed(hr))
        {
            return fail(StageRealignActivate, hr);
        }
        const std::string line =
            tessaly::Format("Trying again with periodicity of %I64u hundred-nanoseconds, or %u frames.\n",
                            uint64_t(duration), aligned);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        hr = client->Initialize(duration, wanted);
    }
    if (Failed(hr))
    {
        if (choice)
        {
            RecordErrorText("Tried " + snd::DescribeOutput(choice->backend, choice->device) + ": " +
                            client->LastError());
        }
        return fail(StageInitialise, hr);
    }
    uint32_t size = 0;
    if (hr = client->GetBufferSize(&size); Failed(hr))
    {
        return fail(StageBufferSize, hr);
    }
    if (!audioEvent.Valid())
    {
        return fail(StageEvent, 0);
    }
    if (hr = client->GetBufferSize(&frames); Failed(hr))
    {
        return fail(StageBufferSizeAgain, hr);
    }
    if (hr = client->GetRenderClient(); Failed(hr))
    {
        return fail(StageRenderClient, hr);
    }
    if (hr = client->SetEventHandle(&audioEvent); Failed(hr))
    {
        return fail(StageSetEvent, hr);
    }
    m_periodBytes = frames * format.nBlockAlign;
    if (!ReserveMix(m_periodBytes))
    {
        return fail(StageFirstBuffer, E_OUTOFMEMORY);
    }
    // The first period the device plays is a mixer block like every other
    // one, never stale memory.
    if (const int32_t stage = FillPeriod(*client, frames, StageFirstBuffer, StageFirstRelease, hr))
    {
        return fail(stage, hr);
    }
    RaiseRenderThread();
    if (hr = client->Start(); Failed(hr))
    {
        return fail(StageStart, hr);
    }
    return true;
}

void CDirectSoundExclusive::Render()
{
    uint32_t needed = 0;
    HRESULT hr = GetFormat(nullptr, 0, &needed);
    if (needed == 0)
    {
        return Finish(StageFormatSize, hr);
    }
    hr = GetFormat(&m_runFormat, sizeof m_runFormat, &needed);
    if (Failed(hr))
    {
        return Finish(StageFormatCopy, hr);
    }
    std::unique_ptr<snd::ExclusiveEnumerator> enumerator;
    if (hr = snd::CreateExclusiveEnumerator(&enumerator); Failed(hr))
    {
        return Finish(StageEnumerator, hr);
    }
    std::unique_ptr<snd::ExclusiveAudioClient> client;
    snd::PeriodEvent audioEvent;
    uint32_t frames = 0;
    if (!OpenStream(*enumerator, client, audioEvent, frames))
    {
        return;
    }
    {
        std::lock_guard lock(m_runLock);
        m_started = true;
        m_changed.notify_all();
    }
    int32_t stage = StageStopped;
    hr = 0;
    while (true)
    {
        const snd::PeriodEvent::Wake wake = audioEvent.Wait(m_stopEvent, g_stallTimeoutMs.load());
        if (wake == snd::PeriodEvent::Wake::Stop)
        {
            break;
        }
        if (wake != snd::PeriodEvent::Wake::Period)
        {
            stage = StageStalled;
            break;
        }
        if (const int32_t failed = FillPeriod(*client, frames, StageStreamBuffer, StageStreamBuffer, hr))
        {
            stage = failed;
            break;
        }
    }
    client->Stop();
    Finish(stage, stage == StageStreamBuffer ? hr : 0);
}

} // namespace SoundPath
