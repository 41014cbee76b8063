#include "sound/sound_buffer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "common/integer.h"
#include "common/persist_xml.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/output_files.h"
#include "core/runtime/run_timeline_slot.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/yield.h"
#include "core/script/pcode_callbacks.h"
#include "platform/file/replace_file.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "sound/direct_sound_buffer_lock.h"
#include "sound/ffmpeg_presenter.h"
#include "sound/graph_presenter.h"
#include "sound/sound_capture.h"
#include "sound/sound_device.h"
#include "sound/sound_presenter.h"
#include "sound/tonekit_strings.h"
#include "sound/wave_presenter.h"

using namespace dsound;
namespace fs = std::filesystem;

namespace
{

std::atomic<uint32_t> g_dataWaitTimeoutMs{10000};
std::atomic<uint32_t> g_startWaitMs{3000};
std::atomic<void (*)()> g_fillThreadStartHook{nullptr};
// The shortest MaxLength a script may set (milliseconds).
constexpr int32_t kShortestMaxLength = 100;
// A streaming ring's quarter holds what the output reads ahead at once.
constexpr int64_t kReadAheadsPerRing = 4;

using Lock = std::lock_guard<std::recursive_mutex>;

uint32_t NowMs()
{
    CClock* clock = qzxGetRealtimeClock();
    return clock ? clock->GetTime() : 0;
}

uint64_t NowMicro()
{
    CClock* clock = qzxGetRealtimeClock();
    return clock ? clock->GetTimeMicrosec() : 0;
}

// A deadline on the steady clock: a run's clock may be virtual and stand
// still, which must never leave a wait without an end.
class Deadline
{
public:
    explicit Deadline(uint32_t ms) : m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms))
    {
    }
    bool Passed() const { return std::chrono::steady_clock::now() >= m_end; }

private:
    std::chrono::steady_clock::time_point m_end;
};

int64_t RoundHalfAway(double value)
{
    if (!(value > -9.2e18 && value < 9.2e18))
        throw CInteger::CIntegerException(value < 0 ? CInteger::CIntegerException::Underflow
                                                    : CInteger::CIntegerException::Overflow);
    return static_cast<int64_t>(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5));
}

uint32_t Quarter(uint32_t size)
{
    return static_cast<uint32_t>(std::lround(static_cast<float>(size) * 0.25f));
}

uint8_t SilenceOf(const WAVEFORMATEX& format)
{
    return format.wBitsPerSample == 8 ? 0x80 : 0;
}

} // namespace

void CSoundBuffer::SetDataWaitTimeout(uint32_t ms)
{
    g_dataWaitTimeoutMs = ms;
}

void CSoundBuffer::SetStartWait(uint32_t ms)
{
    g_startWaitMs = ms;
}

void CSoundBuffer::SetFillThreadStartHook(void (*hook)())
{
    g_fillThreadStartHook = hook;
}

CSoundBuffer::CSoundBuffer() = default;

CSoundBuffer::~CSoundBuffer()
{
    m_bFillStopRequested = true;
    if (m_fillThread.joinable())
        m_fillThread.join();
    if (m_pBuffer)
        m_pBuffer->Release();
    if (m_pDirectSound)
        m_pDirectSound->Release();
    if (m_pSoundDevice)
        m_pSoundDevice->Release();
}

// ---- properties ---------------------------------------------------------

int32_t CSoundBuffer::GetReserved1() const
{
    Lock lock(GetObjectLock());
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    if (!m_pBuffer || Failed(m_pBuffer->GetCaps(&caps)))
        return 0;
    return static_cast<int32_t>(caps.dwFlags);
}

std::string CSoundBuffer::GetFilename() const
{
    Lock lock(GetObjectLock());
    return m_strFilename;
}

void CSoundBuffer::SetFilename(const std::string& name)
{
    Lock lock(GetObjectLock());
    m_strFilename = name;
}

bool CSoundBuffer::GetLoop() const
{
    Lock lock(GetObjectLock());
    return m_bLoop;
}

void CSoundBuffer::SetLoop(bool loop)
{
    Lock lock(GetObjectLock());
    m_bLoop = loop;
    if (m_pPresenter)
        m_pPresenter->SetLoop(loop);
}

int32_t CSoundBuffer::GetMaxLength() const
{
    Lock lock(GetObjectLock());
    return m_nMaxLength;
}

void CSoundBuffer::SetMaxLength(int32_t ms)
{
    if (ms < kShortestMaxLength)
        throw tonekit::SoundError(18010);
    Lock lock(GetObjectLock());
    m_nMaxLength = ms;
}

bool CSoundBuffer::GetVolumeControl() const
{
    Lock lock(GetObjectLock());
    return m_bVolumeControl;
}

bool CSoundBuffer::GetPanControl() const
{
    Lock lock(GetObjectLock());
    return m_bPanControl;
}

void CSoundBuffer::SetControls(bool volume, bool pan)
{
    Lock lock(GetObjectLock());
    m_bVolumeControl = volume;
    m_bPanControl = pan;
}

int32_t CSoundBuffer::GetVolume()
{
    Lock lock(GetObjectLock());
    if (m_pBuffer)
    {
        int32_t volume = 0;
        if (Failed(m_pBuffer->GetVolume(&volume)))
            return INT32_MIN;
        m_nVolume = volume;
    }
    return m_nVolume;
}

void CSoundBuffer::SetVolume(int32_t volume)
{
    Lock lock(GetObjectLock());
    if (m_pBuffer)
    {
        const HRESULT hr = m_pBuffer->SetVolume(volume);
        if (Failed(hr))
            throw tonekit::SoundError(18001, static_cast<uint32_t>(hr));
    }
    m_nVolume = volume;
}

int32_t CSoundBuffer::GetPan()
{
    Lock lock(GetObjectLock());
    if (m_pBuffer)
    {
        int32_t pan = 0;
        if (Failed(m_pBuffer->GetPan(&pan)))
            return INT32_MIN;
        m_nPan = pan;
    }
    return m_nPan;
}

void CSoundBuffer::SetPan(int32_t pan)
{
    Lock lock(GetObjectLock());
    if (m_pBuffer)
    {
        const HRESULT hr = m_pBuffer->SetPan(pan);
        if (Failed(hr))
            throw tonekit::SoundError(18000, static_cast<uint32_t>(hr));
    }
    m_nPan = pan;
}

bool CSoundBuffer::GetStopAfter() const
{
    Lock lock(GetObjectLock());
    return m_bStopAfter;
}

void CSoundBuffer::SetStopAfter(bool stopAfter)
{
    Lock lock(GetObjectLock());
    m_bStopAfter = stopAfter;
}

std::string CSoundBuffer::GetStopAfterMode() const
{
    Lock lock(GetObjectLock());
    return m_nStopAfterMode == 1 ? "OffsetTime" : m_nStopAfterMode == 2 ? "NextOnsetTime" : "";
}

void CSoundBuffer::SetStopAfterMode(const std::string& mode)
{
    Lock lock(GetObjectLock());
    m_nStopAfterMode = tessaly::EqualsIgnoreCase(mode, "OffsetTime")      ? 1
                       : tessaly::EqualsIgnoreCase(mode, "NextOnsetTime") ? 2
                                                                          : 0;
}

void CSoundBuffer::NeedsRefill()
{
    m_bPrepared = false;
    m_bFillRequired = true;
}

int32_t CSoundBuffer::GetStartOffset() const
{
    Lock lock(GetObjectLock());
    return m_nStartOffset;
}

void CSoundBuffer::SetStartOffset(int32_t offset)
{
    Lock lock(GetObjectLock());
    m_nStartOffset = offset;
    NeedsRefill();
}

int32_t CSoundBuffer::GetStopOffset() const
{
    Lock lock(GetObjectLock());
    return m_nStopOffset;
}

void CSoundBuffer::SetStopOffset(int32_t offset)
{
    Lock lock(GetObjectLock());
    m_nStopOffset = offset;
    NeedsRefill();
}

int32_t CSoundBuffer::GetEndSoundAction() const
{
    Lock lock(GetObjectLock());
    return m_nEndSoundAction;
}

void CSoundBuffer::SetEndSoundAction(int32_t action)
{
    Lock lock(GetObjectLock());
    m_nEndSoundAction = action;
}

int32_t CSoundBuffer::GetPositionTimeFormat() const
{
    Lock lock(GetObjectLock());
    return m_nPositionTimeFormat;
}

void CSoundBuffer::SetPositionTimeFormat(int32_t format)
{
    Lock lock(GetObjectLock());
    if (format == m_nPositionTimeFormat)
        return;
    if (static_cast<uint32_t>(format) > 3)
        throw tonekit::SoundError(18014);
    NeedsRefill();
    m_nPositionTimeFormat = format;
    ResetStartStopOffsets();
}

void CSoundBuffer::ResetStartStopOffsets()
{
    Lock lock(GetObjectLock());
    m_nStartOffset = 0;
    m_nStopOffset = 0;
    if (m_pPresenter)
        m_pPresenter->SetPositions(0, 0);
}

int32_t CSoundBuffer::GetSoundMode() const
{
    Lock lock(GetObjectLock());
    return m_nSoundMode;
}

void CSoundBuffer::SetSoundMode(int32_t mode)
{
    Lock lock(GetObjectLock());
    if (mode == m_nSoundMode)
        return;
    if (static_cast<uint32_t>(mode) > 1)
        throw tonekit::SoundError(18015);
    if (GetStatus() != Stopped)
        throw tonekit::SoundError(18016);
    NeedsRefill();
    m_nSoundMode = mode;
}

int32_t CSoundBuffer::GetSize()
{
    const auto presenter = GetSoundPresenter();
    return presenter ? static_cast<int32_t>(ConvertReferenceTimeToBytes(presenter->GetLength())) : 0;
}

int32_t CSoundBuffer::GetLoadTime() const
{
    Lock lock(GetObjectLock());
    return m_nLoadTime == -999999 ? -999999 : static_cast<int32_t>(m_nLoadTime / 1000);
}

int64_t CSoundBuffer::GetLoadTimeMicro() const
{
    Lock lock(GetObjectLock());
    return m_nLoadTime;
}

void CSoundBuffer::SetLoadTimeMicro(int64_t micro)
{
    Lock lock(GetObjectLock());
    m_nLoadTime = micro;
}

WAVEFORMATEX CSoundBuffer::GetWaveFormat() const
{
    Lock lock(GetObjectLock());
    return m_format;
}

int32_t CSoundBuffer::GetChannels() const
{
    return GetWaveFormat().nChannels;
}

int32_t CSoundBuffer::GetSamplesPerSecond() const
{
    return static_cast<int32_t>(GetWaveFormat().nSamplesPerSec);
}

int32_t CSoundBuffer::GetBitsPerSample() const
{
    return GetWaveFormat().wBitsPerSample;
}

void CSoundBuffer::SetSoundDevice(CSoundDevice* device)
{
    Lock lock(GetObjectLock());
    if (device)
        device->AddRef();
    if (m_pSoundDevice)
        m_pSoundDevice->Release();
    m_pSoundDevice = device;
}

CSoundDevice* CSoundBuffer::GetSoundDevice() const
{
    Lock lock(GetObjectLock());
    return m_pSoundDevice;
}

IDirectSoundBuffer* CSoundBuffer::GetDirectSoundBuffer()
{
    Lock lock(GetObjectLock());
    if (m_pBuffer)
        m_pBuffer->AddRef();
    return m_pBuffer;
}

std::shared_ptr<CSoundPresenterBase> CSoundBuffer::GetSoundPresenter() const
{
    Lock lock(GetObjectLock());
    return m_pPresenter;
}

bool CSoundBuffer::IsMapped() const
{
    const std::shared_ptr<CSoundPresenterBase> presenter = GetSoundPresenter();
    if (!presenter)
        return false;
    const auto graph = presenter->GetGraphReport();
    return !graph || (graph->errors == 0 && graph->blocks > 0 && !graph->autoConnected);
}

int32_t CSoundBuffer::StreamingRingLength() const
{
    // The ring is refilled a quarter at a time, a quarter at each of the
    // run's polls, once the play cursor has passed it, and its passes are
    // counted where the cursor comes back into its first quarter. So what
    // the output reads ahead of the cursor must have been refilled, and no
    // step of the cursor may pass a whole quarter: an output that reads a
    // block at once (and moves its cursor on by as much) gets a ring whose
    // quarter holds the block, and on top the ring the shortest MaxLength
    // makes, whose three quarters are the polls' slack on an output that
    // reads at its cursor. A longer ring only holds more decoded sound:
    // MaxLength stays as the script set it, and positions count in the
    // ring's own length.
    IDirectSound* device = m_pSoundDevice ? m_pSoundDevice->GetDirectSound() : nullptr;
    if (!device)
        return m_nMaxLength;
    IDirectSoundReadAhead* output = nullptr;
    uint32_t readAhead = 0;
    if (!Failed(device->QueryInterface(IID_IDirectSoundReadAhead, reinterpret_cast<void**>(&output))) &&
        output)
    {
        if (Failed(output->GetReadAhead(&readAhead)))
            readAhead = 0;
        output->Release();
    }
    device->Release();
    const int64_t ring = kShortestMaxLength + (int64_t(readAhead) * kReadAheadsPerRing + 999) / 1000;
    return static_cast<int32_t>(std::max<int64_t>(m_nMaxLength, ring));
}

void CSoundBuffer::LimitReadAhead(int32_t ringLength)
{
    // A ring holds the read-ahead it was sized for and no more: a larger
    // block the output is asked for after the load would read parts of it
    // not refilled yet. Told so, an output that can keeps to it while the
    // sound plays. A buffered sound is read once, as far ahead as the
    // output likes.
    IDirectSoundBufferReadAheadLimit* buffer = nullptr;
    if (!m_pBuffer ||
        Failed(m_pBuffer->QueryInterface(IID_IDirectSoundBufferReadAheadLimit,
                                         reinterpret_cast<void**>(&buffer))) ||
        !buffer)
        return;
    const int64_t limit =
        ringLength > 0
            ? std::max<int64_t>(1, (int64_t(ringLength) - kShortestMaxLength) * 1000 / kReadAheadsPerRing)
            : 0;
    buffer->SetReadAheadLimit(static_cast<uint32_t>(std::min<int64_t>(limit, UINT32_MAX)));
    buffer->Release();
}

uint32_t CSoundBuffer::GetDirectSoundBufferSize() const
{
    // Kept from the creation: not every output reports a buffer's size in
    // its capabilities.
    Lock lock(GetObjectLock());
    return m_pBuffer ? m_nBufferBytes : 0;
}

// ---- conversions --------------------------------------------------------

int32_t CSoundBuffer::ConvertMilliSecondsToBytes(int32_t ms) const
{
    const WAVEFORMATEX f = GetWaveFormat();
    const float bytes = static_cast<float>(ms) / 8000.0f * f.nChannels *
                        static_cast<float>(f.nSamplesPerSec) * f.wBitsPerSample;
    return static_cast<int32_t>(bytes);
}

int64_t CSoundBuffer::ConvertBytesToReferenceTime(int64_t bytes) const
{
    const WAVEFORMATEX f = GetWaveFormat();
    const double perUnit =
        static_cast<double>(f.nSamplesPerSec) * f.nChannels * (f.wBitsPerSample / 8) / 10000000.0;
    if (perUnit == 0)
        return 0;
    return RoundHalfAway(static_cast<double>(bytes) / perUnit);
}

uint32_t CSoundBuffer::ConvertReferenceTimeToBytes(int64_t time) const
{
    const WAVEFORMATEX f = GetWaveFormat();
    const double perUnit =
        static_cast<double>(f.nSamplesPerSec) * f.nChannels * (f.wBitsPerSample / 8) / 10000000.0;
    return static_cast<uint32_t>(RoundHalfAway(perUnit * static_cast<double>(time)));
}

namespace
{

int64_t OffsetFrameTime(int32_t format, int32_t offset, const CSoundBuffer& buffer)
{
    switch (format)
    {
    case CSoundBuffer::Milli:
        return int64_t(offset) * 10000;
    case CSoundBuffer::Micro:
        return int64_t(offset) * 10;
    case CSoundBuffer::Bytes:
        return buffer.ConvertBytesToReferenceTime(offset);
    case CSoundBuffer::ReferenceTime:
        return offset;
    default:
        return 0;
    }
}

} // namespace

int64_t CSoundBuffer::GetStartOffsetFrameTime() const
{
    Lock lock(GetObjectLock());
    return OffsetFrameTime(m_nPositionTimeFormat, m_nStartOffset, *this);
}

int64_t CSoundBuffer::GetStopOffsetFrameTime() const
{
    Lock lock(GetObjectLock());
    return OffsetFrameTime(m_nPositionTimeFormat, m_nStopOffset, *this);
}

int32_t CSoundBuffer::FrameTimeOffset(int64_t time) const
{
    switch (m_nPositionTimeFormat)
    {
    case Milli:
        return static_cast<int32_t>(time / 10000);
    case Micro:
        return static_cast<int32_t>(time / 10);
    case Bytes:
        return static_cast<int32_t>(ConvertReferenceTimeToBytes(time));
    default:
        return static_cast<int32_t>(time);
    }
}

void CSoundBuffer::SetOffsetFrameTime(int32_t& offset, int64_t time)
{
    Lock lock(GetObjectLock());
    const int32_t changed = FrameTimeOffset(time);
    if (changed == offset)
        return;
    offset = changed;
    NeedsRefill();
}

void CSoundBuffer::SetStartOffsetFrameTime(int64_t time)
{
    SetOffsetFrameTime(m_nStartOffset, time);
}

void CSoundBuffer::SetStopOffsetFrameTime(int64_t time)
{
    SetOffsetFrameTime(m_nStopOffset, time);
}

void CSoundBuffer::SetCurrentPositionFrameTime(int64_t time)
{
    if (GetStatus() != Playing)
        return;
    // The sound starts again from the new place; its start offset is the
    // movie's to set again at its next load.
    Stop();
    SetStartOffsetFrameTime(std::max<int64_t>(time, 0));
    FillBuffer(false);
    Play();
}

// ---- object definition --------------------------------------------------

void CSoundBuffer::LoadXml(const tessaly::xml::XmlNode* node, int32_t)
{
    if (node == nullptr || !*node)
        return;
    const auto text = [&](const char* name, std::string& out)
    {
        out = PersistXML_GetText(*node, name, "");
        return !qzxIsAttribute(out, false);
    };
    SetPositionTimeFormat(PersistXML_GetLong(*node, "PositionTimeFormat", 0));
    std::string value;
    if (text("Loop", value))
        SetLoop(qzxGetLogical(value));
    if (text("StopAfter", value))
        SetStopAfter(qzxGetLogical(value));
    if (text("StopAfterMode", value))
        SetStopAfterMode(value);
    if (text("StartOffset", value))
        SetStartOffset(std::atoi(value.c_str()));
    if (text("StopOffset", value))
        SetStopOffset(std::atoi(value.c_str()));
    SetEndSoundAction(PersistXML_GetLong(*node, "EndSoundAction", 0));
    SetSoundMode(PersistXML_GetLong(*node, "SoundMode", 0));
    if (GetVolumeControl() && text("Volume", value))
        SetVolume(std::atoi(value.c_str()));
    if (GetPanControl() && text("Pan", value))
        SetPan(std::atoi(value.c_str()));
    if (text("Filename", value))
        SetFilename(value);
}

// ---- loading ------------------------------------------------------------

namespace
{

std::string BufferLowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string ResolveSoundPath(const std::string& name)
{
    std::string path = name;
    const std::string marker = "@resources";
    for (size_t at = BufferLowerAscii(path).find(marker); at != std::string::npos;
         at = BufferLowerAscii(path).find(marker, at))
    {
        const std::string folder = qzxGetResourcesFolder();
        path.replace(at, marker.size(), folder);
        at += folder.size();
    }
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

std::shared_ptr<CSoundPresenterBase> CreateSoundPresenter(const std::string& path, int32_t maxLength)
{
    const int32_t bufferSize = static_cast<int32_t>(maxLength * 1.5);
    // The codec configuration may send a file to a media graph; FFmpeg
    // decodes every other file, and without its libraries plain WAVE files
    // are still read directly.
    if (!CSoundPresenterDirectShow::UsesFFmpeg(path))
        return std::make_shared<CSoundPresenterDirectShow>(std::max(maxLength, 100),
                                                           std::max(maxLength, 100));
    if (CSoundPresenterFFmpeg::GetLibraryStatus() == 0)
        return std::make_shared<CSoundPresenterFFmpeg>(maxLength, bufferSize);
    if (CSoundPresenterWave::IsWaveFile(path))
        return std::make_shared<CSoundPresenterWave>(maxLength, bufferSize);
    return nullptr;
}

void CSoundBuffer::Load(bool setup)
{
    const uint32_t startMs = NowMs();
    const uint64_t startMicro = NowMicro();
    Stop();
    {
        Lock lock(GetObjectLock());
        if (qzxGetContextValueLong("Sound.DumpBuffers") != 0)
            m_pDump = std::make_unique<std::vector<uint8_t>>();
        m_nRingFillEnd = m_nRingFillStart = m_nWrapCount = 0;
        m_nEndPosition = m_nDeliveredBytes = 0;
        m_bEndKnown = false;
        m_bFillRequired = true;
        if (m_strFilename.empty())
            throw tonekit::SoundErrorText(101, "Sound filename is empty.");
        const std::string path = ResolveSoundPath(m_strFilename);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            throw tonekit::SoundFileNotFound(m_strFilename, path);
        if (m_bLoop && m_nSoundMode != Streaming)
            throw tonekit::SoundError(18029);
        if (m_pPresenter)
        {
            m_pPresenter->Unload();
            m_pPresenter.reset();
        }
        // The decoder keeps as much ahead as the buffer holds.
        const int32_t length = m_nSoundMode == Streaming ? StreamingRingLength() : m_nMaxLength;
        std::shared_ptr<CSoundPresenterBase> presenter = CreateSoundPresenter(path, length);
        if (m_pSoundDevice && m_pSoundDevice->GetEnforceFormat())
        {
            WAVEFORMATEX primary{};
            if (m_pSoundDevice->GetPrimaryBufferFormat(primary))
            {
                if (presenter)
                    presenter->SetFormat(&primary);
            }
        }
        if (!presenter)
            throw tonekit::SoundErrorText(101, "Cannot create sound presenter");
        m_pPresenter = presenter;
        const uint32_t presenterStart = NowMs();
        presenter->Load(path);
        SetReserved4(static_cast<int32_t>(NowMs() - presenterStart));
        WAVEFORMATEX format{};
        presenter->GetFormat(&format);
        if (std::memcmp(&format, &m_format, sizeof format) != 0 || !m_pBuffer || length != m_nBufferLength)
        {
            m_format = format;
            m_nBufferLength = length;
            Create();
        }
        LimitReadAhead(m_nSoundMode == Streaming ? length : 0);
        if (GetDirectSoundBufferSize() > static_cast<uint32_t>(std::max(presenter->GetThreshold(), 0)))
            throw tonekit::SoundErrorText(101, "Internal error buffer size issue");
    }
    if (setup)
    {
        const uint32_t setupStart = NowMs();
        DoSetup();
        SetReserved2(static_cast<int32_t>(NowMs() - setupStart));
    }
    SetReserved3(static_cast<int32_t>(NowMs() - startMs));
    SetLoadTimeMicro(static_cast<int64_t>(NowMicro() - startMicro));
}

int32_t CSoundBuffer::Create()
{
    Lock lock(GetObjectLock());
    if (m_pBuffer)
    {
        m_pBuffer->Release();
        m_pBuffer = nullptr;
    }
    if (!m_pSoundDevice)
        return -999;
    IDirectSound* ds = m_pSoundDevice->GetDirectSound();
    if (!ds)
        return -999;
    if (m_pDirectSound)
        m_pDirectSound->Release();
    m_pDirectSound = ds;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_STATIC;
    if (m_bVolumeControl)
        desc.dwFlags |= DSBCAPS_CTRLVOLUME;
    if (m_bPanControl)
        desc.dwFlags |= DSBCAPS_CTRLPAN;
    uint32_t bytes = static_cast<uint32_t>(static_cast<float>(m_nBufferLength) / 1000.0f *
                                           static_cast<float>(m_format.nAvgBytesPerSec));
    if (m_format.nBlockAlign != 0 && bytes % m_format.nBlockAlign != 0)
        bytes += m_format.nBlockAlign - bytes % m_format.nBlockAlign;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &m_format;
    IDirectSoundBuffer* buffer = nullptr;
    const HRESULT hr = m_pDirectSound->CreateSoundBuffer(&desc, &buffer, nullptr);
    if (Failed(hr) || !buffer)
    {
        if (buffer)
            buffer->Release();
        return Failed(hr) ? hr : E_FAIL;
    }
    m_pBuffer = buffer;
    m_nBufferBytes = bytes;
    if (m_bVolumeControl)
        m_pBuffer->SetVolume(m_nVolume);
    if (m_bPanControl)
        m_pBuffer->SetPan(m_nPan);
    FillBufferWithSilence();
    return 0;
}

void CSoundBuffer::FillBufferWithSilence()
{
    IDirectSoundBuffer* buffer = GetDirectSoundBuffer();
    if (!buffer)
        return;
    {
        CDirectSoundBufferLock lock(buffer, 0, GetDirectSoundBufferSize(), true, 0);
        const uint8_t silence = SilenceOf(GetWaveFormat());
        if (lock.m_pFirst)
            std::memset(lock.m_pFirst, silence, lock.m_nFirst);
        if (lock.m_pSecond)
            std::memset(lock.m_pSecond, silence, lock.m_nSecond);
    }
    buffer->Release();
}

void CSoundBuffer::FillBuffer(bool yield)
{
    {
        Lock lock(GetObjectLock());
        if (!m_bFillRequired && m_pBuffer)
            return;
        if (!m_pBuffer || !m_pPresenter)
            throw tonekit::SoundError(18027);
        if (!qzxGetRealtimeClock())
            return;
        m_bFillWorking = false;
        m_bFillStopRequested = false;
        m_nFillState = FillIdle;
    }
    const int32_t affinity = qzxGetContextValueLong("Sound.LoadAffinity");
    bool threaded;
    if (affinity == 1)
        threaded = false;
    else if (affinity >= 2 && affinity <= 100)
        threaded = true;
    else
        threaded = std::thread::hardware_concurrency() != 1;
    if (threaded)
        FillBufferMultiThreaded(yield);
    else
        FillBufferSingleThreaded();
}

void CSoundBuffer::RecordFillResult(int32_t number, const std::string& message)
{
    Lock lock(GetObjectLock());
    m_nFillErrorNumber = number;
    m_strFillErrorMessage = message;
}

void CSoundBuffer::RaiseRecordedFillError()
{
    Lock lock(GetObjectLock());
    if (m_nFillErrorNumber != 0 && m_nFillErrorNumber != 18101)
        throw CRteException(m_nFillErrorNumber, m_strFillErrorMessage, false);
}

void CSoundBuffer::FillBufferSingleThreaded()
{
    try
    {
        InternalFillBuffer();
    }
    catch (const CRteException& e)
    {
        RecordFillResult(static_cast<int32_t>(e.ErrNum()), e.ErrMsg());
    }
    RaiseRecordedFillError();
}

void CSoundBuffer::FillBufferMultiThreaded(bool yield)
{
    {
        Lock lock(GetObjectLock());
        m_nFillState = FillStarted;
    }
    if (m_fillThread.joinable())
        m_fillThread.join();
    // The thread holds its own reference from before it starts, so the
    // buffer outlives it whatever the script does meanwhile; it is always
    // joined before this returns.
    AddRef();
    m_fillThread = std::thread(
        [this]
        {
            if (void (*hook)() = g_fillThreadStartHook.load())
                hook();
            {
                Lock lock(GetObjectLock());
                if (m_bFillStopRequested)
                {
                    // Given up on before it began: nothing of it is wanted.
                    m_nFillErrorNumber = 18101;
                    m_strFillErrorMessage.clear();
                    m_nFillState = FillFailed;
                    Release();
                    return;
                }
                m_bFillWorking = true;
                m_nFillState = FillWorking;
            }
            int32_t result = 0;
            try
            {
                result = InternalFillBuffer();
            }
            catch (const CRteException& e)
            {
                RecordFillResult(static_cast<int32_t>(e.ErrNum()), e.ErrMsg());
                result = 18102;
            }
            catch (...)
            {
                RecordFillResult(10110, tonekit::SoundText(10110));
                result = 18102;
            }
            {
                Lock lock(GetObjectLock());
                m_bFillWorking = false;
                m_nFillState = result == 0 ? FillFinished : FillFailed;
            }
            Release();
        });
    const auto fillState = [this]
    {
        Lock lock(GetObjectLock());
        return m_nFillState;
    };
    // In the run's virtual time a load takes no time, but every reading of
    // the run's clock moves it on a step: a wait that kept the run turning
    // as often as this machine's decoder left it would move the run's time
    // by as much as the decoder was slow, and every later onset and sound
    // with it. The run turns again when the load is done.
    if (qzxGetRunTimeline() != nullptr)
        yield = false;
    // The start-up wait: the thread must have begun within its time. The
    // script thread sleeps in steps of "Sound.LoadFactor" ms (at least 10),
    // one step in each 50 ms, and keeps the run turning meanwhile.
    {
        const auto step = std::chrono::milliseconds(std::max(qzxGetContextValueLong("Sound.LoadFactor"), 10));
        const Deadline startup(g_startWaitMs);
        auto nextSleep = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (fillState() <= FillStarted && !startup.Passed())
        {
            if (std::chrono::steady_clock::now() >= nextSleep)
            {
                std::this_thread::sleep_for(step);
                nextSleep = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            }
            if (yield)
                RteYield(true);
            else
                std::this_thread::yield();
        }
    }
    if (const int32_t state = fillState(); state == FillStarted || state == FillFailed)
    {
        if (state == FillFailed)
        {
            m_fillThread.join();
            RaiseRecordedFillError();
        }
        // Not begun: the buffer gives up its sound and must be made again.
        int32_t threshold = 0, available = 0, presented = 0;
        int64_t length = 0;
        bool presenting = false;
        if (const auto presenter = GetSoundPresenter())
        {
            threshold = presenter->GetThreshold();
            available = presenter->GetAvailable();
            length = presenter->GetLength();
            presenting = presenter->IsPresenting();
            presented = presenter->GetPresentedBytes();
        }
        Shutdown(); // tells the thread to stop, and waits for it
        throw tonekit::SoundError(18031, threshold, available, length, presenting ? "Yes" : "No", presented);
    }
    // The fill wait: the fill must have finished within its time of the
    // start-up wait's end; past it the thread is told to stop, and waited
    // for.
    const Deadline deadline(g_dataWaitTimeoutMs);
    bool timedOut = false;
    const uint32_t timeStart = NowMs();
    while (fillState() <= FillWorking)
    {
        if (deadline.Passed() && !timedOut)
        {
            timedOut = true;
            m_bFillStopRequested = true;
        }
        if (yield && !timedOut)
            RteYield(true);
        // A sleep, not a spin: the decoder and the fill need the processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_fillThread.join();
    if (timedOut)
    {
        const auto presenter = GetSoundPresenter();
        Lock lock(GetObjectLock());
        throw tonekit::SoundError(18032, presenter ? presenter->GetThreshold() : 0,
                                  presenter ? presenter->GetAvailable() : 0,
                                  presenter ? presenter->GetLength() : int64_t(0), m_nBytesWaitedFor,
                                  presenter ? presenter->GetPresentedBytes() : 0,
                                  presenter && presenter->IsPresenting() ? "Yes" : "No",
                                  m_bFillWorking ? "Yes" : "No", timeStart, NowMs(), m_nTimeOfFirstData);
    }
    RaiseRecordedFillError();
    Lock lock(GetObjectLock());
    if (m_nSoundMode == Buffered && (!m_pBuffer || !m_pPresenter))
        throw tonekit::SoundError(18027);
}

int32_t CSoundBuffer::InternalFillBuffer()
{
    FillBufferWithSilence();
    const std::shared_ptr<CSoundPresenterBase> presenter = GetSoundPresenter();
    IDirectSoundBuffer* dsb = GetDirectSoundBuffer();
    // Given back on every way out: a presenter that refuses its positions or
    // its start throws, which left the whole buffer behind.
    struct Held
    {
        IDirectSoundBuffer* buffer;
        ~Held()
        {
            if (buffer)
                buffer->Release();
        }
    } held{dsb};
    const auto stopExit = [&]
    {
        RecordFillResult(18101, "");
        return 18101;
    };
    if (!presenter || !dsb)
    {
        RecordFillResult(18103, "");
        return 18103;
    }
    bool loop;
    int32_t mode;
    {
        Lock lock(GetObjectLock());
        loop = m_bLoop;
        mode = m_nSoundMode;
    }
    presenter->SetLoop(loop);
    int64_t resumeFrom;
    {
        Lock lock(GetObjectLock());
        resumeFrom = m_nResumeFrom;
        m_nResumeFrom = 0;
    }
    presenter->SetPositions(GetStartOffsetFrameTime() + resumeFrom, GetStopOffsetFrameTime());
    presenter->Start();
    const uint32_t size = GetDirectSoundBufferSize();
    int64_t needed = ConvertReferenceTimeToBytes(presenter->GetLength());
    const int64_t threshold = presenter->GetThreshold();
    if (loop)
        needed = threshold;
    else if (mode == Streaming)
        needed = std::min(threshold, needed);
    else if (size < needed)
    {
        RecordFillResult(18104, tonekit::SoundText(18104));
        return 18104;
    }
    else
    {
        // The whole sound, as far as the buffer holds it: a length that is
        // only an estimate (AAC in ADTS, a stream without a duration) may
        // fall short of the sound, whose end would then be cut off. The
        // wait ends with the stream.
        needed = size;
    }
    {
        Lock lock(GetObjectLock());
        m_nBytesWaitedFor = static_cast<uint32_t>(needed);
        m_nTimeOfFirstData = 0;
    }
    // Every wait for decoded sound has an end, on whichever thread it runs:
    // a decoder that never delivers fails the load instead of hanging it.
    const Deadline deadline(g_dataWaitTimeoutMs);
    for (;;)
    {
        if (m_bFillStopRequested)
            return stopExit();
        const int32_t available = presenter->GetAvailable();
        if (available != 0)
        {
            Lock lock(GetObjectLock());
            if (m_nTimeOfFirstData == 0)
                m_nTimeOfFirstData = NowMs();
        }
        if (available >= needed || !presenter->HasPendingData())
            break;
        if (loop)
            presenter->Rewind();
        // The end of the stream ends the wait, unless the sound loops: its
        // next pass starts as the rewind sees the end (the end may have come
        // just after the rewind above looked).
        if (!presenter->IsPresenting() && (!loop || (presenter->Rewind(), !presenter->IsPresenting())))
            break;
        if (deadline.Passed())
        {
            RecordFillResult(-999, "Timed out waiting for the sound data to be decoded");
            return -999;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (m_bFillStopRequested)
        return stopExit();
    {
        Lock lock(GetObjectLock());
        m_nRingFillStart = 0;
        m_nRingFillEnd = std::min(Quarter(size), size);
    }
    const uint32_t first =
        std::min<uint32_t>(size, static_cast<uint32_t>(std::max(presenter->GetAvailable(), 0)));
    uint32_t copied = 0;
    {
        CDirectSoundBufferLock region(dsb, 0, first, true, 0);
        if (!region.Locked())
        {
            return 0;
        }
        if (m_bFillStopRequested)
            return stopExit();
        copied = static_cast<uint32_t>(std::max(
            presenter->Read(static_cast<uint8_t*>(region.m_pFirst), static_cast<int32_t>(region.m_nFirst)),
            0));
        AppendToDump(static_cast<const uint8_t*>(region.m_pFirst), copied);
    }
    {
        Lock lock(GetObjectLock());
        // A streaming sound's end is found again at every fill: a play from
        // another offset ends elsewhere.
        m_nEndPosition = mode == Buffered ? copied : 0;
        m_bEndKnown = false;
        m_nDeliveredBytes = copied;
    }
    if (!presenter->HasPendingData())
    {
        if (m_bFillStopRequested)
            return stopExit();
        Lock lock(GetObjectLock());
        m_nEndPosition = m_nDeliveredBytes;
        m_bEndKnown = true;
        presenter->Rewind();
    }
    RecordFillResult(0, "");
    {
        Lock lock(GetObjectLock());
        m_bFillRequired = false;
    }
    return 0;
}

void CSoundBuffer::Copy(CSoundBuffer* source)
{
    if (source == nullptr || GetSoundMode() != Buffered || source->GetSoundMode() != Buffered)
        throw tonekit::SoundError(18023);
    source->Stop();
    IDirectSoundBuffer* from = source->GetDirectSoundBuffer();
    if (!from)
        throw tonekit::SoundError(18025);
    Stop();
    from->SetCurrentPosition(0);
    uint32_t sourceEnd;
    {
        Lock lock(source->GetObjectLock());
        sourceEnd = source->m_nEndPosition;
    }
    std::vector<uint8_t> bytes;
    {
        CDirectSoundBufferLock in(from, 0, source->GetDirectSoundBufferSize(), true, 0);
        if (in.Locked())
            bytes.assign(static_cast<uint8_t*>(in.m_pFirst),
                         static_cast<uint8_t*>(in.m_pFirst) + std::min(in.m_nFirst, sourceEnd));
    }
    from->Release();
    CopyBytes(source->GetWaveFormat(), source->GetMaxLength(), bytes.data(),
              static_cast<uint32_t>(bytes.size()));
}

void CSoundBuffer::Copy(CSoundCaptureBuffer* source)
{
    if (GetSoundMode() != Buffered)
        throw tonekit::SoundError(18026);
    if (source == nullptr)
        throw tonekit::SoundError(18025);
    source->Stop();
    const std::vector<uint8_t> bytes = source->GetRecording();
    if (bytes.empty())
        throw tonekit::SoundError(18025);
    Stop();
    CopyBytes(source->GetWaveFormat(), source->GetMaxLength(), bytes.data(),
              static_cast<uint32_t>(bytes.size()));
}

void CSoundBuffer::CopyBytes(const WAVEFORMATEX& format, int32_t maxLength, const uint8_t* bytes,
                             uint32_t count)
{
    {
        Lock lock(GetObjectLock());
        if (!m_pBuffer || std::memcmp(&format, &m_format, sizeof format) != 0 || m_nMaxLength != maxLength ||
            m_nBufferLength != maxLength)
        {
            m_format = format;
            m_nMaxLength = m_nBufferLength = maxLength;
            if (Create() != 0)
                throw tonekit::SoundError(18025);
        }
        CDirectSoundBufferLock out(m_pBuffer, 0, GetDirectSoundBufferSize(), true, 0);
        if (!out.Locked())
            throw tonekit::SoundError(18025);
        // The shorter of the two is copied; what the target holds beyond it
        // is silence, never bytes of an earlier sound.
        const uint32_t n = std::min(count, out.m_nFirst);
        std::memcpy(out.m_pFirst, bytes, n);
        std::memset(static_cast<uint8_t*>(out.m_pFirst) + n, SilenceOf(m_format), out.m_nFirst - n);
        if (out.m_pSecond)
            std::memset(out.m_pSecond, SilenceOf(m_format), out.m_nSecond);
        m_nEndPosition = n;
        m_nDeliveredBytes = n;
        m_bFillRequired = false;
        m_bPrepared = false;
    }
    DoSetup();
}

// ---- playback -----------------------------------------------------------

int32_t CSoundBuffer::GetStatus()
{
    Lock lock(GetObjectLock());
    if (m_bPaused)
        return Paused;
    uint32_t status = 0;
    if (m_bStarted && m_pBuffer && !Failed(m_pBuffer->GetStatus(&status)))
        return (status & DSBSTATUS_PLAYING) ? Playing : Stopped;
    return Stopped;
}

void CSoundBuffer::PollCallback(int32_t, void* context)
{
    auto* buffer = static_cast<CSoundBuffer*>(context);
    if (!buffer)
        return;
    buffer->AddRef();
    try
    {
        buffer->SoundBufferInstancePoll();
    }
    catch (...)
    {
        buffer->Release();
        throw;
    }
    buffer->Release();
}

void CSoundBuffer::DoSetup()
{
    {
        Lock lock(GetObjectLock());
        if (m_bPrepared)
            return;
    }
    if (GetStatus() != Stopped)
        Stop();
    {
        Lock lock(GetObjectLock());
        if (!m_pBuffer)
            return;
    }
    FillBuffer(true);
    Lock lock(GetObjectLock());
    if (m_nPollCallback == 0)
    {
        m_bStarted = false;
        m_nPollCallback = RteRegisterPcodeCallback(&CSoundBuffer::PollCallback, this);
    }
    m_bPrepared = true;
}

void CSoundBuffer::PlaySoundBuffer(bool fresh)
{
    Lock lock(GetObjectLock());
    m_bPaused = false;
    if (m_nSoundMode == Streaming && !m_pPresenter)
        throw tonekit::SoundErrorText(101, "Cannot access sound presenter for playing");
    if (!m_pBuffer)
        throw tonekit::SoundError(18030);
    if (fresh)
    {
        m_nPositionBase = 0;
        m_nWrapCount = 0;
        m_bPastFirstQuarter = false;
    }
    const uint32_t flags = (m_bLoop || m_nSoundMode == Streaming) ? DSBPLAY_LOOPING : 0;
    if (Failed(m_pBuffer->Play(0, 0, flags)))
        return;
    m_bEnded = false;
    m_bStarted = true;
}

void CSoundBuffer::Play()
{
    if (GetStatus() != Stopped)
        Stop();
    DoSetup();
    PlaySoundBuffer(true);
}

void CSoundBuffer::Pause()
{
    Lock lock(GetObjectLock());
    if (GetStatus() != Playing)
        return;
    m_bPaused = true;
    // The outputs put a stopped buffer's cursor back to its start: it is set
    // back where the sound paused, so that the position reads there while
    // paused (and the movie frames shown meanwhile carry it).
    uint32_t write = 0;
    if (Failed(m_pBuffer->GetCurrentPosition(&m_nPausedCursor, &write)))
        m_nPausedCursor = 0;
    m_pBuffer->Stop();
    m_pBuffer->SetCurrentPosition(m_nPausedCursor);
}

void CSoundBuffer::Continue()
{
    Lock lock(GetObjectLock());
    if (!m_bPaused)
        return;
    m_bPaused = false;
    if (m_pBuffer)
        m_pBuffer->SetCurrentPosition(m_nPausedCursor);
    PlaySoundBuffer(false);
}

void CSoundBuffer::Stop()
{
    Lock lock(GetObjectLock());
    m_bPaused = false;
    if (m_nSoundMode == Streaming)
        m_bFillRequired = true;
    if (m_pBuffer)
    {
        m_bEnded = true;
        m_pBuffer->Stop();
        // The fill puts the sound's start (at the start offset) at byte 0,
        // so that is where the next play begins.
        m_pBuffer->SetCurrentPosition(0);
        if (m_nPollCallback != 0)
        {
            RteUnRegisterPcodeCallback(m_nPollCallback);
            m_nPollCallback = 0;
        }
    }
    if (m_nSoundMode == Streaming && m_pPresenter)
        m_pPresenter->Stop(false);
    if (m_pDump)
        SaveDump();
    m_bPrepared = false;
}

void CSoundBuffer::AppendToDump(const uint8_t* bytes, uint32_t count)
{
    Lock lock(GetObjectLock());
    if (m_pDump && count > 0)
        m_pDump->insert(m_pDump->end(), bytes, bytes + count);
}

void CSoundBuffer::SaveDump()
{
    std::unique_ptr<std::vector<uint8_t>> dump;
    {
        Lock lock(GetObjectLock());
        dump = std::move(m_pDump);
    }
    if (!dump)
        return;
    // Named by the time in the current folder, where the run's data goes:
    // the name holds nothing from outside. A dump never replaces a file
    // that stands there already (another buffer's of the same second gets
    // a number after it), and a failed write (a full disk) leaves no part
    // of a file and is reported, never raised: a stop must always stop.
    std::error_code ec;
    const fs::path folder = fs::current_path(ec);
    const int64_t seconds = static_cast<int64_t>(std::time(nullptr));
    const std::string_view bytes(reinterpret_cast<const char*>(dump->data()), dump->size());
    for (int32_t copy = 1; copy <= 100; ++copy)
    {
        const std::string name = copy == 1 ? tessaly::Format("SoundBuffer%I64i.wavbin", seconds)
                                           : tessaly::Format("SoundBuffer%I64i_%i.wavbin", seconds, copy);
        if (tessaly::CreateFileContents(folder / name, bytes))
            return;
        if (errno != EEXIST)
        {
            qzxDebugPrint("The sound buffer's dump %s could not be written: %s", (folder / name).string(),
                          std::string(std::strerror(errno)));
            return;
        }
    }
    qzxDebugPrint("The sound buffer's dump could not be written: every name for second %I64i is taken",
                  seconds);
}

void CSoundBuffer::Clear()
{
    Stop();
    Lock lock(GetObjectLock());
    if (m_pPresenter)
    {
        m_pPresenter->Unload();
        m_pPresenter.reset();
    }
}

void CSoundBuffer::EndOfSound()
{
    Stop();
    qzxDoTerminationMode(m_nEndSoundAction, m_bAfterNextOnset);
}

void CSoundBuffer::EndOfSoundAt(uint32_t end)
{
    // An output that plays behind the cursor it answers may not have
    // played the last bytes yet: told where the sound ends, it plays them
    // before it falls silent. The stop that follows finds it stopped.
    IDirectSoundBufferEnd* ending = nullptr;
    if (m_pBuffer &&
        !Failed(m_pBuffer->QueryInterface(IID_IDirectSoundBufferEnd, reinterpret_cast<void**>(&ending))) &&
        ending)
    {
        ending->StopAtEnd(end);
        ending->Release();
    }
    EndOfSound();
}

void CSoundBuffer::SoundBufferInstancePoll()
{
    Lock lock(GetObjectLock());
    const int32_t status = GetStatus();
    if (status == Stopped && !m_bEnded)
        EndOfSound();
    else if (status == Playing && m_pBuffer)
    {
        if (m_nSoundMode == Streaming)
            UpdateStreamingBuffer();
        else
            UpdateFixedBuffer();
    }
}

void CSoundBuffer::UpdateFixedBuffer()
{
    Lock lock(GetObjectLock());
    uint32_t play = 0, write = 0;
    if (Failed(m_pBuffer->GetCurrentPosition(&play, &write)) || play < m_nEndPosition)
        return;
    if (m_bLoop)
        m_pBuffer->SetCurrentPosition(0);
    else
        EndOfSoundAt(m_nEndPosition);
}

void CSoundBuffer::UpdateStreamingBuffer()
{
    Lock lock(GetObjectLock());
    if (!m_pBuffer || !m_pPresenter || m_nSoundMode != Streaming)
        return;
    m_pPresenter->Rewind();
    const uint32_t size = GetDirectSoundBufferSize();
    uint32_t play = 0, write = 0;
    if (size == 0 || Failed(m_pBuffer->GetCurrentPosition(&play, &write)))
        return;
    const uint32_t firstQuarter = static_cast<uint32_t>(size - size * 0.75);
    if (m_bPastFirstQuarter && play < firstQuarter)
    {
        ++m_nWrapCount;
        m_bPastFirstQuarter = false;
    }
    else if (!m_bPastFirstQuarter && play >= firstQuarter)
        m_bPastFirstQuarter = true;
    const uint32_t p = m_nRingFillStart;
    const uint32_t f = m_nRingFillEnd;
    const bool due = play > f && (f > p || play < p);
    if (!m_bLoop && (m_nEndPosition != 0 || m_bEndKnown) &&
        uint64_t(m_nWrapCount) * size + play > m_nEndPosition)
    {
        // The ring holds silence after the sound's last byte: the sound is
        // heard to where the cursor found it ended.
        EndOfSoundAt(play);
        return;
    }
    if (!due)
        return;
    const uint32_t q = Quarter(size);
    const uint32_t length = f == 0 ? size - p : q;
    m_nRingFillStart = f;
    m_nRingFillEnd = f + 2 * q > size ? 0 : f + q;
    CDirectSoundBufferLock region(m_pBuffer, p, length, true, 0);
    if (!region.Locked() || region.m_nFirst == 0)
        return;
    auto* to = static_cast<uint8_t*>(region.m_pFirst);
    const int32_t want = static_cast<int32_t>(region.m_nFirst);
    int32_t got = std::max(m_pPresenter->Read(to, want), 0);
    // On the virtual sound clock (what the tests drive) and in the run's
    // virtual time the output moves only as it is told to, so a decoder
    // that was merely slower than the clock's driver is waited for: that
    // costs the sound's time nothing and keeps every run the same. In real
    // time the run loop must not wait; the ring's other quarters are the
    // decoder's head start.
    if (got < want && (tessaly::sound::VirtualSoundClock::Running() > 0 || qzxGetRunTimeline() != nullptr))
    {
        const Deadline deadline(g_dataWaitTimeoutMs);
        while (got < want && (m_bLoop || m_pPresenter->IsPresenting()) && !deadline.Passed())
        {
            // A looping sound's next pass starts when this one has ended.
            if (m_bLoop)
                m_pPresenter->Rewind();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            got += std::max(m_pPresenter->Read(to + got, want - got), 0);
        }
        if (got < want)
            got += std::max(m_pPresenter->Read(to + got, want - got), 0);
    }
    AppendToDump(to, static_cast<uint32_t>(got));
    m_nDeliveredBytes += static_cast<uint32_t>(got);
    if (static_cast<uint32_t>(got) < region.m_nFirst)
    {
        std::memset(to + got, SilenceOf(m_format), region.m_nFirst - static_cast<uint32_t>(got));
        // A sound that delivered nothing at all (its start lies past the
        // end of its track) ends at once: its end at byte 0 was taken for
        // no end, and it played silence for as long as its owner let it.
        if (!m_pPresenter->HasPendingData() && !m_bEndKnown && m_nEndPosition == 0)
        {
            m_nEndPosition = m_nDeliveredBytes;
            m_bEndKnown = true;
        }
    }
}

int32_t CSoundBuffer::GetCurrentPosition()
{
    Lock lock(GetObjectLock());
    uint32_t play = 0, write = 0;
    if (!m_pBuffer || Failed(m_pBuffer->GetCurrentPosition(&play, &write)))
        return -1;
    const int64_t bytes = m_nPositionBase + int64_t(m_nWrapCount) * GetDirectSoundBufferSize() + play;
    switch (m_nPositionTimeFormat)
    {
    case Milli:
        return static_cast<int32_t>(ConvertBytesToReferenceTime(bytes) / 10000);
    case Micro:
        return static_cast<int32_t>(ConvertBytesToReferenceTime(bytes) / 10);
    case Bytes:
        return static_cast<int32_t>(bytes);
    default:
        return static_cast<int32_t>(ConvertBytesToReferenceTime(bytes));
    }
}

int64_t CSoundBuffer::GetCurrentPositionFrameTime()
{
    Lock lock(GetObjectLock());
    uint32_t play = 0, write = 0;
    if (!m_pBuffer || Failed(m_pBuffer->GetCurrentPosition(&play, &write)))
        return 0;
    const int64_t bytes = m_nPositionBase + int64_t(m_nWrapCount) * GetDirectSoundBufferSize() + play;
    return (GetStartOffsetFrameTime() / 10 + ConvertBytesToReferenceTime(bytes) / 10) * 10;
}

void CSoundBuffer::SetCurrentPosition(int32_t)
{
    if (GetStatus() == Playing)
        throw tonekit::SoundError(10054);
    throw tonekit::SoundError(18008);
}

// ---- run hooks ----------------------------------------------------------

void CSoundBuffer::DoAction()
{
    {
        Lock lock(GetObjectLock());
        m_bAfterNextOnset = false;
    }
    PlaySoundBuffer(true);
}

void CSoundBuffer::DoPostAction()
{
    if (GetStopAfter() && GetStopAfterMode() == "OffsetTime")
        Stop();
}

void CSoundBuffer::DoFinish()
{
    Lock lock(GetObjectLock());
    m_bPrepared = false;
}

void CSoundBuffer::DoNextOnset()
{
    {
        Lock lock(GetObjectLock());
        m_bAfterNextOnset = true;
    }
    // Only a sound still playing is stopped: a buffer played again by the
    // next runner (one cue sound for every trial) has just been set up for
    // it, and a stop then dropped its poll and its decoder, so its ring
    // played round and round in place of the sound.
    if (GetStopAfter() && GetStopAfterMode() == "NextOnsetTime" && GetStatus() != Stopped)
        Stop();
}

// ---- device suspend and resume, shutdown --------------------------------

void CSoundBuffer::Suspend()
{
    Lock lock(GetObjectLock());
    if (m_pSoundDevice && !m_bSuspended && m_pDirectSound && m_pBuffer)
    {
        m_bSuspended = true;
        // Kept in bytes of sound played, whatever the position time format.
        uint32_t play = 0, write = 0;
        m_pBuffer->GetCurrentPosition(&play, &write);
        m_nSuspendedBytes = m_nPositionBase + int64_t(m_nWrapCount) * GetDirectSoundBufferSize() + play;
        m_bSuspendedWhilePlaying = GetStatus() == Playing;
        m_pBuffer->Stop();
        m_pBuffer->Release();
        m_pBuffer = nullptr;
        m_pDirectSound->Release();
        m_pDirectSound = nullptr;
    }
    if (m_nPollCallback != 0)
    {
        RteUnRegisterPcodeCallback(m_nPollCallback);
        m_nPollCallback = 0;
    }
}

void CSoundBuffer::Resume()
{
    bool playing;
    int64_t played;
    {
        Lock lock(GetObjectLock());
        if (!m_pSoundDevice || !m_bSuspended || m_pDirectSound || m_pBuffer)
            return;
        m_bSuspended = false;
        Create();
        if (!m_pBuffer)
            return;
        playing = m_bSuspendedWhilePlaying;
        played = m_nSuspendedBytes;
        m_bFillRequired = true;
    }
    const uint32_t size = GetDirectSoundBufferSize();
    if (GetSoundMode() == Streaming)
    {
        // The ring is refilled from where the sound had got to, so a resumed
        // sound continues instead of playing silence or starting over.
        {
            Lock lock(GetObjectLock());
            m_nResumeFrom = ConvertBytesToReferenceTime(played);
            m_nPositionBase = played;
            m_nWrapCount = 0;
            m_bPastFirstQuarter = false;
        }
        FillBuffer(true);
        Lock lock(GetObjectLock());
        m_pBuffer->SetCurrentPosition(0);
    }
    else
    {
        FillBuffer(true);
        Lock lock(GetObjectLock());
        if (size > 0)
            m_pBuffer->SetCurrentPosition(static_cast<uint32_t>(std::min<int64_t>(played, size - 1)));
    }
    if (playing)
    {
        Lock lock(GetObjectLock());
        if (m_nPollCallback == 0)
            m_nPollCallback = RteRegisterPcodeCallback(&CSoundBuffer::PollCallback, this);
        if (!Failed(m_pBuffer->Play(0, 0, (m_bLoop || m_nSoundMode == Streaming) ? DSBPLAY_LOOPING : 0)))
        {
            m_bEnded = false;
            m_bStarted = true;
        }
    }
}

void CSoundBuffer::Shutdown()
{
    m_bFillStopRequested = true;
    if (m_fillThread.joinable())
        m_fillThread.join();
    {
        Lock lock(GetObjectLock());
        if (m_pPresenter)
        {
            m_pPresenter->Unload();
            m_pPresenter.reset();
        }
    }
    Stop();
    CSoundDevice* device;
    {
        Lock lock(GetObjectLock());
        if (m_pBuffer)
            m_pBuffer->Release();
        m_pBuffer = nullptr;
        if (m_pDirectSound)
            m_pDirectSound->Release();
        m_pDirectSound = nullptr;
        device = m_pSoundDevice;
        m_pSoundDevice = nullptr;
    }
    if (device)
    {
        device->OnSoundBufferShutdown(this);
        device->Release();
    }
    CRteObject::Shutdown();
}
