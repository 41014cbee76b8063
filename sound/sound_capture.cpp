#include "sound/sound_capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/guid.h"
#include "common/persist_xml.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/output_files.h"
#include "core/runtime/run_timeline_slot.h"
#include "core/runtime/runtime_state.h"
#include "core/script/pcode_callbacks.h"
#include "platform/settings/settings_store.h"
#include "platform/text/utf.h"
#include "sound/tonekit_strings.h"
#include "sound/wave_file_writer.h"

namespace snd = tessaly::sound;
using namespace dsound;

namespace
{

// Where recordings come from: the machine's settings name the input's host
// ("default": PortAudio's default, PulseAudio where it runs; "jack";
// "alsa": an ALSA hardware device; "virtual" for tests) and its device.
constexpr const char* kCaptureKey = "Software\\Halvane\\Tessaly\\SoundCapture";
// How long an input just started is given to hand over its first sound: far
// more than a server's start takes, on a busy machine too.
constexpr int32_t kFirstPeriodWaitMs = 5000;

snd::Backend InputBackend(const std::string& host)
{
    if (tessaly::EqualsIgnoreCase(host, "jack"))
        return snd::Backend::PortAudioJack;
    if (tessaly::EqualsIgnoreCase(host, "alsa"))
        return snd::Backend::PortAudioAlsaHardware;
    if (tessaly::EqualsIgnoreCase(host, "virtual"))
        return snd::Backend::Virtual;
    return snd::Backend::PortAudioDefault;
}

std::string KeyOf(CRteObject* object)
{
    char key[16];
    std::snprintf(key, sizeof key, "%x", static_cast<uint32_t>(object->GetID()));
    return key;
}

} // namespace

bool CSoundCaptureBufferCollection::CanAdd(CRteObject* item)
{
    if (dynamic_cast<CSoundCaptureBuffer*>(item) == nullptr)
        throw tonekit::SoundError(18002);
    return true;
}

// ---- the device ------------------------------------------------------------

CSoundCaptureDevice::CSoundCaptureDevice()
{
    m_pBuffers.Attach(new CSoundCaptureBufferCollection());
}

CSoundCaptureDevice::~CSoundCaptureDevice() = default;

void CSoundCaptureDevice::RecalcFormat()
{
    m_format.nBlockAlign = static_cast<uint16_t>(m_format.wBitsPerSample / 8 * m_format.nChannels);
    m_format.nAvgBytesPerSec = m_format.nBlockAlign * m_format.nSamplesPerSec;
}

void CSoundCaptureDevice::SetChannels(int32_t channels)
{
    if (channels != m_format.nChannels)
    {
        m_format.nChannels = static_cast<uint16_t>(channels);
        RecalcFormat();
    }
}

void CSoundCaptureDevice::SetBitsPerSample(int32_t bits)
{
    if (bits != m_format.wBitsPerSample)
    {
        m_format.wBitsPerSample = static_cast<uint16_t>(bits);
        RecalcFormat();
    }
}

void CSoundCaptureDevice::SetSamplesPerSecond(int32_t rate)
{
    if (rate != static_cast<int32_t>(m_format.nSamplesPerSec))
    {
        m_format.nSamplesPerSec = static_cast<uint32_t>(rate);
        RecalcFormat();
    }
}

uint32_t CSoundCaptureDevice::Open()
{
    const std::string endpoint = qzxGetContextValueFmt("%s.EndpointId", GetName());
    ::GUID parsed{};
    if (!endpoint.empty() && ParseCanonicalGuid(endpoint, parsed))
        m_strEndpoint = endpoint;
    if (CDevice::Open() != 0)
        throw tonekit::SoundError(10051, GetName(), static_cast<uint32_t>(GetLastErrorNumber()),
                                  GetLastErrorMessage());
    return 0;
}

uint32_t CSoundCaptureDevice::OpenDevice()
{
    SetLastErrorNumber(0);
    SetLastErrorMessage("");
    m_headless.reset();
    // The run's own input, when the environment chooses one, stands in for
    // every device: a study that records runs where no microphone is.
    std::string why;
    if (std::optional<snd::HeadlessInput> chosen = snd::HeadlessInput::Chosen(why))
    {
        m_headless = std::move(chosen);
        qzxDebugPrint("SoundCaptureDevice %s: records %s (%s)", GetName(), m_headless->Describe(),
                      snd::kSoundInputVariable);
        return 0;
    }
    if (!why.empty())
        return FailOpen(why);
    const tessaly::SettingsStore store;
    const snd::Backend backend = InputBackend(store.GetString(kCaptureKey, "Host", "default"));
    m_pInput = snd::CreateSoundInput(backend);
    // The input is opened in the recording format when a buffer records:
    // the format may still change after the open. Whether there is an
    // input to record from at all is known now, and a device without one
    // does not open.
    snd::InputParams params;
    params.device = store.GetString(kCaptureKey, "Device", "");
    bool there = m_pInput && m_pInput->Probe(params);
    if (!there && m_pInput)
        why = m_pInput->LastError();
    // A real input records from the open on, in the device's format: a
    // server's input (PulseAudio's) hands over its first sound half a
    // second after its stream starts, which a recording started only at
    // Record lost, a short one wholly ("No sound recorded" after the
    // participant answered). An input that opens but never delivers is no
    // input, and the open fails now rather than at the first save.
    m_bWaitForFirstPeriod = backend != snd::Backend::Virtual;
    if (there && m_bWaitForFirstPeriod)
        there = OpenInput(m_format, why);
    if (there && m_pInput && !m_pInput->Notice().empty())
        qzxDebugPrint("SoundCaptureDevice %s: %s", GetName(), m_pInput->Notice());
    if (there)
        return 0;
    if (why.empty())
        why = "the host has no input device";
    // On the virtual blank nobody speaks: a study that records is tried
    // there end to end, and its takes hold silence of their length.
    if (RunIsInVirtualTime())
    {
        CloseInput();
        m_headless.emplace();
        qzxDebugPrint("SoundCaptureDevice %s: %s; on the virtual blank it records silence", GetName(), why);
        return 0;
    }
    return FailOpen(why);
}

uint32_t CSoundCaptureDevice::FailOpen(const std::string& why)
{
    qzxDebugPrint("SoundCaptureDevice %s: %s", GetName(), why);
    // What the host lacks, and how to run without it: the open's 10051
    // carries this text to the script.
    SetLastErrorNumber(901);
    SetLastErrorMessage(
        tessaly::Format("No sound input to record from: %s\nTo record without a microphone, set "
                        "%s to silence, tone:<Hz> or file:<path of a WAV file>",
                        why, snd::kSoundInputVariable));
    CloseDevice();
    return 1;
}

bool CSoundCaptureDevice::RunIsInVirtualTime()
{
    if (qzxGetRunTimeline() != nullptr)
        return true;
    // A device opened before the display: the run's time is virtual once
    // the display opens, when the environment asks for it.
    const char* blank = std::getenv("TESSALY_DISPLAY_BLANK");
    return blank != nullptr && tessaly::EqualsIgnoreCase(blank, "virtual");
}

void CSoundCaptureDevice::CloseInput()
{
    if (m_pInput)
        m_pInput->Close();
    m_pInput.reset();
    m_bInputOpen = false;
}

bool CSoundCaptureDevice::WaitForFirstPeriod(int32_t ms)
{
    std::unique_lock lock(m_clientLock);
    return m_periodCame.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_nPeriods > 0; });
}

bool CSoundCaptureDevice::PrepareInput(const WAVEFORMATEX& format, std::string& error)
{
    if (GetState() != StateOpen || (!m_pInput && !m_headless))
        throw tonekit::SoundError(10053, GetName(), "GetDirectSoundCapture");
    // A headless input has nothing to open: each take renders its own.
    if (m_headless)
        return true;
    return OpenInput(format, error);
}

bool CSoundCaptureDevice::OpenInput(const WAVEFORMATEX& format, std::string& error)
{
    snd::InputParams params;
    params.sampleRate = format.nSamplesPerSec;
    params.channels = format.nChannels;
    params.device = tessaly::SettingsStore().GetString(kCaptureKey, "Device", "");
    // Opening and starting a stream can take a server's round trips: both
    // are done while the recording is set up, and the stream runs on, so
    // that a recording starts with the next period its input delivers.
    if (m_bInputOpen && params.sampleRate == m_inputParams.sampleRate &&
        params.channels == m_inputParams.channels && params.device == m_inputParams.device)
        return true;
    m_pInput->Close();
    m_inputParams = params;
    {
        std::lock_guard lock(m_clientLock);
        m_nPeriods = 0;
    }
    m_bInputOpen = m_pInput->Open(params) && m_pInput->Start(this);
    if (!m_bInputOpen)
        error = m_pInput->LastError();
    // The same wait as at the open, for an input opened again in a buffer's
    // format: a recording started before the stream delivers would begin
    // late, or hold nothing.
    else if (m_bWaitForFirstPeriod && !WaitForFirstPeriod(kFirstPeriodWaitMs))
    {
        m_bInputOpen = false;
        error = tessaly::Format("the input delivered no sound within %i ms of its start", kFirstPeriodWaitMs);
    }
    if (!m_bInputOpen)
        m_pInput->Close();
    return m_bInputOpen;
}

bool CSoundCaptureDevice::StartInput(snd::ICaptureClient* client, const WAVEFORMATEX& format,
                                     std::string& error)
{
    if (!PrepareInput(format, error))
        return false;
    std::lock_guard lock(m_clientLock);
    m_pClient = client;
    return true;
}

void CSoundCaptureDevice::StopInput()
{
    std::lock_guard lock(m_clientLock);
    m_pClient = nullptr;
}

void CSoundCaptureDevice::CapturePeriod(const int16_t* data, uint32_t frames)
{
    bool first;
    {
        std::lock_guard lock(m_clientLock);
        first = m_nPeriods++ == 0;
        if (m_pClient)
            m_pClient->CapturePeriod(data, frames);
    }
    if (first)
        m_periodCame.notify_all();
}

void CSoundCaptureDevice::CloseDevice()
{
    if (m_pBuffers)
    {
        for (uint32_t i = 1; i <= m_pBuffers->GetCount(); ++i)
        {
            CRteObject* item = m_pBuffers->GetItem(i);
            if (auto* buffer = dynamic_cast<CSoundCaptureBuffer*>(item))
            {
                try
                {
                    buffer->Close();
                }
                catch (const CRteException&)
                {
                    // A recording that cannot be saved must not keep the
                    // device open; the others are still saved.
                }
            }
            item->Release();
        }
    }
    CloseInput();
    m_headless.reset();
    CDevice::CloseDevice();
}

void CSoundCaptureDevice::Shutdown()
{
    CDevice::Shutdown();
    if (m_pBuffers)
        m_pBuffers->InternalRemoveAll();
    m_pBuffers = nullptr;
}

CSoundCaptureBuffer* CSoundCaptureDevice::CreateCaptureBuffer()
{
    if (GetState() != StateOpen)
        throw tonekit::SoundError(10053, GetName(), "CreateCaptureBuffer");
    CRtePtr<CSoundCaptureBuffer> buffer;
    buffer.Attach(new CSoundCaptureBuffer(this, m_format));
    m_pBuffers->InternalAdd(buffer.Get(), KeyOf(buffer.Get()));
    return buffer.Detach();
}

// ---- the capture buffer -------------------------------------------------

int32_t CSoundCaptureBuffer::ms_nCurrentCaptureIndex = 0;
std::vector<CSoundCaptureBuffer*> CSoundCaptureBuffer::ms_buffers;

CSoundCaptureBuffer::CSoundCaptureBuffer(CSoundCaptureDevice* device, const WAVEFORMATEX& format)
    : m_format(format)
{
    m_pDevice = device;
    ms_buffers.push_back(this);
}

CSoundCaptureBuffer::~CSoundCaptureBuffer()
{
    ms_buffers.erase(std::remove(ms_buffers.begin(), ms_buffers.end(), this), ms_buffers.end());
}

void CSoundCaptureBuffer::SetMaxLength(int32_t ms)
{
    if (ms < 100)
        throw tonekit::SoundError(18010);
    if (ms > 60000)
        throw tonekit::SoundError(18018, 60000);
    m_nMaxLength = ms;
}

void CSoundCaptureBuffer::SetFilename(const std::string& name)
{
    std::string extension = std::filesystem::path(name).extension().string();
    m_strFilename = tessaly::EqualsIgnoreCase(extension, ".wav") ? name : name + ".wav";
}

std::string CSoundCaptureBuffer::GetStopAfterMode() const
{
    return m_nStopAfterMode == 1 ? "OffsetTime" : m_nStopAfterMode == 2 ? "NextOnsetTime" : "";
}

void CSoundCaptureBuffer::SetStopAfterMode(const std::string& mode)
{
    m_nStopAfterMode = tessaly::EqualsIgnoreCase(mode, "OffsetTime")      ? 1
                       : tessaly::EqualsIgnoreCase(mode, "NextOnsetTime") ? 2
                                                                          : 0;
}

int32_t CSoundCaptureBuffer::GetStatus()
{
    TakeUpToNow();
    return m_bCapturing.load() ? 4 : 0;
}

void CSoundCaptureBuffer::Create()
{
    // One buffer records at a time: every other is stopped and closed (its
    // recording saved) first.
    const std::vector<CSoundCaptureBuffer*> all = ms_buffers;
    for (CSoundCaptureBuffer* other : all)
    {
        other->Stop();
        other->Close();
    }
    if (!m_pDevice)
        throw tonekit::SoundError(18034);
    if (m_pDevice->GetState() != CDevice::StateOpen)
        throw tonekit::SoundError(10053, m_pDevice->GetName(), "GetDirectSoundCapture");
    if (m_format.wFormatTag != WAVE_FORMAT_PCM || m_format.wBitsPerSample != 16 || m_format.nChannels == 0 ||
        m_format.nChannels > 2 || m_format.nSamplesPerSec < 1000 || m_format.nSamplesPerSec > 192000)
        throw tonekit::SoundError(18020, static_cast<int32_t>(m_format.nChannels),
                                  static_cast<int32_t>(m_format.nSamplesPerSec),
                                  static_cast<int32_t>(m_format.wBitsPerSample));
    // Whole frames only: a recording never ends inside a sample.
    uint32_t bytes = static_cast<uint32_t>(static_cast<float>(m_nMaxLength) / 1000.0f *
                                           static_cast<float>(m_format.nAvgBytesPerSec));
    bytes -= bytes % m_format.nBlockAlign;
    // The input records in this buffer's format, which the device's may no
    // longer be (it was opened again in another since): its periods are
    // copied as frames of this format.
    std::string error;
    if (!m_pDevice->PrepareInput(m_format, error))
    {
        qzxDebugPrint("SoundCaptureBuffer: %s", error);
        throw tonekit::SoundError(18019, static_cast<uint32_t>(E_FAIL));
    }
    std::lock_guard lock(m_dataLock);
    m_data.assign(bytes, 0);
    m_nWritten = 0;
    m_nPacedBytes = 0;
    m_bHasMemory = true;
    m_bHoldsRecording = false;
}

void CSoundCaptureBuffer::CapturePeriod(const int16_t* data, uint32_t frames)
{
    std::lock_guard lock(m_dataLock);
    if (!m_bCapturing.load())
        return;
    const uint32_t at = m_nWritten.load();
    const uint32_t n =
        std::min<uint32_t>(frames * m_format.nBlockAlign, static_cast<uint32_t>(m_data.size()) - at);
    std::memcpy(m_data.data() + at, data, n);
    m_nWritten = at + n;
    // A take on the run's clock is full when the clock says so.
    if (m_nWritten.load() >= m_data.size() && !m_bPaced)
        m_bCapturing = false; // full: the buffer stops by itself
}

int64_t CSoundCaptureBuffer::ClockNow() const
{
    return m_pTimeline ? m_pTimeline->Now()
                       : std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
}

uint32_t CSoundCaptureBuffer::RunClockMs()
{
    CClock* clock = qzxGetRealtimeClock();
    return clock ? clock->GetTime() : 0;
}

void CSoundCaptureBuffer::TakeUpToNow(bool stopping)
{
    if (!m_bPaced || !m_bCapturing.load())
        return;
    constexpr uint64_t kSecond = 1'000'000'000;
    const uint64_t rate = m_format.nSamplesPerSec;
    const uint32_t align = m_format.nBlockAlign;
    const uint64_t elapsed = static_cast<uint64_t>(std::max<int64_t>(0, ClockNow() - m_nStartNs));
    uint64_t frames = elapsed / kSecond * rate + elapsed % kSecond * rate / kSecond;
    if (m_pTimeline && frames * align < m_data.size())
    {
        // In virtual time the take ends where the run's clock says, in the
        // whole milliseconds the data log gives the stimulus (a SoundIn of
        // 2000 ms holds 2000 ms): each reading of that clock moves the time
        // on a little, which the take is not to count. It is read only when
        // the take stops; until then only whether it is full is asked.
        if (!stopping)
            return;
        frames = uint64_t(RunClockMs() - m_nStartMs) * rate / 1000;
    }
    std::lock_guard lock(m_dataLock);
    const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(frames * align, m_data.size()));
    const uint32_t had = m_nPacedBytes.load();
    if (bytes > had)
    {
        // A real input's periods lie in the memory from the take's start,
        // as far as it delivered them; the rest of the take stays silent.
        if (const snd::HeadlessInput* input = m_pDevice ? m_pDevice->GetHeadlessInput() : nullptr)
            input->Render(had / align, (bytes - had) / align, m_format.nSamplesPerSec, m_format.nChannels,
                          reinterpret_cast<int16_t*>(m_data.data() + had));
        m_nPacedBytes = bytes;
    }
    if (bytes >= m_data.size())
        m_bCapturing = false; // full: the buffer stops by itself
}

uint32_t CSoundCaptureBuffer::GetRecordedBytes() const
{
    return m_bPaced ? m_nPacedBytes.load() : m_nWritten.load();
}

void CSoundCaptureBuffer::PollCallback(int32_t, void* context)
{
    auto* buffer = static_cast<CSoundCaptureBuffer*>(context);
    buffer->AddRef();
    try
    {
        if (buffer->InstancePoll() < 0)
            throw tonekit::SoundError(18033);
    }
    catch (...)
    {
        buffer->Release();
        throw;
    }
    buffer->Release();
}

void CSoundCaptureBuffer::Record()
{
    if (m_bHoldsRecording || !m_bHasMemory)
        Create();
    if (m_nPollCallback == 0)
        m_nPollCallback = RteRegisterPcodeCallback(&CSoundCaptureBuffer::PollCallback, this);
    // In the run's virtual time, and from a headless input, a take lasts
    // the time it is given on the run's clock and holds that many samples,
    // the same every run: a real input delivers in real time, which the
    // virtual time does not keep to.
    m_pTimeline = qzxGetRunTimeline();
    m_bPaced = m_pDevice && (m_pTimeline || m_pDevice->GetHeadlessInput());
    m_nStartNs = ClockNow();
    if (m_pTimeline)
        m_nStartMs = RunClockMs();
    m_nPacedBytes = 0;
    m_bCapturing = true;
    std::string error;
    if (!m_pDevice || !m_pDevice->StartInput(this, m_format, error))
    {
        m_bCapturing = false;
        throw tonekit::SoundError(18035);
    }
    m_bInputRunning = true;
    ++ms_nCurrentCaptureIndex;
    m_bHoldsRecording = true;
    m_bNeedsSaving = true;
}

void CSoundCaptureBuffer::Stop()
{
    if (m_nPollCallback != 0)
    {
        RteUnRegisterPcodeCallback(m_nPollCallback);
        m_nPollCallback = 0;
    }
    TakeUpToNow(true);
    m_bCapturing = false;
    if (m_bInputRunning && m_pDevice)
        m_pDevice->StopInput();
    m_bInputRunning = false;
}

int32_t CSoundCaptureBuffer::InstancePoll()
{
    if (!m_bHasMemory)
        return 1;
    TakeUpToNow();
    if (m_bInputRunning && !m_bCapturing.load())
    {
        Stop();
        qzxDoTerminationMode(m_nEndAction, m_bAfterNextOnset);
    }
    return 0;
}

std::vector<uint8_t> CSoundCaptureBuffer::GetRecording() const
{
    std::lock_guard lock(m_dataLock);
    return std::vector<uint8_t>(m_data.begin(), m_data.begin() + GetRecordedBytes());
}

void CSoundCaptureBuffer::SaveToFile()
{
    if (!m_bHoldsRecording || !m_bHasMemory)
        throw tonekit::SoundError(18037);
    if (m_strFilename.empty())
        throw tonekit::SoundError(18038);
    Stop();
    const std::vector<uint8_t> recording = GetRecording();
    if (recording.empty())
        throw tonekit::SoundError(18037);
    std::error_code ec;
    const std::string path = std::filesystem::absolute(m_strFilename, ec).string();
    CWaveFileWriter writer;
    uint32_t written = 0;
    const bool ok =
        writer.Open(path, m_format) == S_OK &&
        writer.Write(static_cast<uint32_t>(recording.size()), recording.data(), &written) == S_OK &&
        writer.Close() == S_OK;
    if (!ok)
        throw tonekit::SoundError(18039);
    qzxAddOutputFile(path);
    m_bNeedsSaving = false;
}

void CSoundCaptureBuffer::Close()
{
    Stop();
    // A recording without a file name has nowhere to go, and an empty one
    // holds nothing: closing gives them up rather than keep every later
    // recording from starting.
    const bool save = m_bNeedsSaving && !m_strFilename.empty() && GetRecordedBytes() > 0;
    m_bNeedsSaving = false;
    if (save)
    {
        try
        {
            SaveToFile();
        }
        catch (const CRteException&)
        {
            m_bHoldsRecording = false;
            throw;
        }
    }
    m_bHoldsRecording = false;
    std::lock_guard lock(m_dataLock);
    m_data.clear();
    m_data.shrink_to_fit();
    m_nWritten = 0;
    m_nPacedBytes = 0;
    m_bHasMemory = false;
}

void CSoundCaptureBuffer::Shutdown()
{
    try
    {
        Close();
    }
    catch (const CRteException&)
    {
    }
    m_pDevice = nullptr;
    ms_buffers.erase(std::remove(ms_buffers.begin(), ms_buffers.end(), this), ms_buffers.end());
    CRteObject::Shutdown();
}

void CSoundCaptureBuffer::DoSetup()
{
    Create();
}

void CSoundCaptureBuffer::DoAction()
{
    m_bAfterNextOnset = false;
    Record();
}

void CSoundCaptureBuffer::DoPostAction()
{
    if (m_bStopAfter && m_nStopAfterMode == 1)
        Stop();
}

void CSoundCaptureBuffer::DoNextOnset()
{
    m_bAfterNextOnset = true;
    if (m_bStopAfter && m_nStopAfterMode == 2)
        Stop();
}

void CSoundCaptureBuffer::LoadXml(const tessaly::xml::XmlNode* node, int32_t)
{
    if (node == nullptr || !*node)
        return;
    const auto text = [&](const char* name, std::string& out)
    {
        out = PersistXML_GetText(*node, name, "");
        return !qzxIsAttribute(out, false);
    };
    std::string value;
    if (text("StopAfter", value))
        SetStopAfter(qzxGetLogical(value));
    if (text("StopAfterMode", value))
        SetStopAfterMode(value);
    SetEndSoundCaptureAction(PersistXML_GetLong(*node, "EndSoundCaptureAction", 0));
    if (text("Filename", value))
        SetFilename(value);
    if (text("BufferSize", value))
        SetMaxLength(std::atoi(value.c_str()));
}
