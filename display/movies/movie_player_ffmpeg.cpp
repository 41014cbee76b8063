// The FFmpeg movie player: opening, buffering, the decode thread and the
// presentation step on the display's refresh.
#include "display/movies/movie_player_ffmpeg.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/stimuli/slide_sound.h"
#include "media/codecmap/codec_configuration.h"
#include "sound/sound_buffer.h"
#include "sound/sound_device.h"

using tessaly::display::PixelFormat;
using tessaly::display::Rect;
using tessaly::display::Surface;

namespace
{
constexpr int32_t kFfmpegPlayerEFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kEPointer = static_cast<int32_t>(0x80004003u);
// Why a frame was dropped.
constexpr int32_t kDroppedInRenderer = 1;
// What a sound presenter raises for a start past the sound's end: FFmpeg's
// refuses every position with 1234, the media graph's a start with 18056.
constexpr uint32_t kSoundPositionRefused = 1234;
constexpr uint32_t kGraphSoundStartRefused = 18056;
constexpr int32_t kDroppedSchedulingMultiple = 4;
constexpr int32_t kDroppedNotRendered = 5;
// Frames without a time of their own are placed 40 ms apart.
constexpr int64_t kDefaultFrameUnits = 400000;

[[noreturn]] void FfmpegFailOpen(int32_t marker, int32_t hr = kFfmpegPlayerEFail)
{
    ThrowDisplayError(11053, marker, hr, hr);
}
} // namespace

CMoviePlayerFFmpeg::CMoviePlayerFFmpeg() : m_pClock(qzxGetRealtimeClock())
{
    CFFmpegBinding::AddUser();
    m_bUser = true;
}

CMoviePlayerFFmpeg::~CMoviePlayerFFmpeg()
{
    try
    {
        Close();
    }
    catch (...)
    {
        // A player that goes away leaves nothing behind either way.
    }
    StopThread();
    if (m_bUser)
        CFFmpegBinding::ReleaseUser();
}

uint64_t CMoviePlayerFFmpeg::NowMicro() const
{
    if (m_pClock)
        return m_pClock->GetTimeMicrosec();
    return m_pDevice ? m_pDevice->ClockMicro() : 0;
}

// ---- opening and closing

void CMoviePlayerFFmpeg::SetDisplayDevice(CDisplayDevice* device)
{
    if (device == m_pDevice.Get())
        return;
    Close();
    m_pDevice = device;
}

void CMoviePlayerFFmpeg::Open(const std::string& fileName)
{
    if (!m_pDevice)
        ThrowDisplayError(11073);
    Stop();
    if (fileName.empty())
        FfmpegFailOpen(234, kEPointer);
    if (!m_pDevice->GetDirectDraw())
        FfmpegFailOpen(235, kEPointer);
    if (m_pFrames)
        m_pFrames->InternalRemoveAll();
    OpenProducer(fileName); // raises the file's errors with nothing left open
    try
    {
        const auto flip = m_pDevice->GetFlipSurface();
        m_surfaceFormat = flip ? flip->GetFormat() : PixelFormat::Xrgb8888;
        // Pictures are converted to the display's 32-bit format only.
        if (m_surfaceFormat != PixelFormat::Xrgb8888)
            FfmpegFailOpen(244);
        if (!m_pPool || m_pPool->GetWidth() != m_nNativeWidth || m_pPool->GetHeight() != m_nNativeHeight)
        {
            if (m_pPool)
                m_pPool->Shutdown();
            m_pPool = nullptr;
            m_pPool.Attach(new CSurfaceBufferManager(m_pDevice.Get(), m_nNativeWidth, m_nNativeHeight));
        }
        if (!m_pHost)
        {
            CRtePtr<CDisplayFrameHostManager> hosts;
            hosts.Attach(m_pDevice->GetDisplayFrameHostManager(true));
            if (!hosts)
                FfmpegFailOpen(238);
            m_pHost.Attach(hosts->CreateHost());
            if (!m_pHost)
                FfmpegFailOpen(237);
        }
        m_pHost->SetDrawingEnabled(m_bVisible);
        m_pFrames = nullptr;
        m_pFrames.Attach(new CMovieDisplayFrameManager());
        m_pBlankSource = m_pDevice->GetBlankSource();
        StartProducer();
    }
    catch (...)
    {
        Stop();
        throw;
    }
    try
    {
        // The sound is decoded and played by the sound module on its own.
        ReleaseSound(std::move(m_pSound));
        if (m_bHasAudio && !CZvkGraphBuilder::GetSkipAudio())
            m_pSound = CreateSoundBuffer(fileName);
        if (m_bHasAudio && !m_pSound)
            qzxDebugPrint("The movie '%s' plays without sound", fileName);
    }
    catch (...)
    {
        Stop();
        throw;
    }
}

void CMoviePlayerFFmpeg::OpenProducer(const std::string& fileName)
{
    m_decoder.Open(fileName);
    m_nConversionFaults = 0;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_nNativeWidth = m_decoder.GetWidth();
    m_nNativeHeight = m_decoder.GetHeight();
    m_frameRate = m_decoder.GetFrameRate();
    m_nDurationMicro = m_decoder.GetDuration();
    m_strCodec = m_decoder.GetCodecName();
    m_bHasAudio = m_decoder.HasAudio();
}

void CMoviePlayerFFmpeg::StartProducer()
{
    StartDecodeThread(-1);
}

void CMoviePlayerFFmpeg::StartDecodeThread(int64_t fromMicro)
{
    {
        std::lock_guard<std::mutex> hold(m_rendererLock);
        m_bDecodeEnabled = false;
        m_bStopRequest = false;
    }
    m_bEndReached = false;
    m_nLastDelivered = 0;
    m_nDecodeFaults = 0;
    std::lock_guard<std::mutex> hold(m_rendererLock);
    m_bThreadRunning = true;
    m_thread = std::thread([this, fromMicro] { DecodeThread(fromMicro); });
    m_decodeThreadId = m_thread.get_id();
}

void CMoviePlayerFFmpeg::StopProducer()
{
    // The thread ends before anything it uses is freed.
    StopThread();
    m_decoder.Close(); // the scaler's context with the rest
    ClearQueue();
    m_pictureSurfaces.clear();
    m_nLastDelivered = 0;
}

void CMoviePlayerFFmpeg::StopThread()
{
    if (m_thread.joinable())
    {
        {
            std::lock_guard<std::mutex> hold(m_rendererLock);
            m_bStopRequest = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
}

void CMoviePlayerFFmpeg::ClearQueue()
{
    std::deque<CRenderFrame*> queue;
    {
        std::lock_guard<std::mutex> hold(m_rendererLock);
        queue.swap(m_queue);
    }
    for (CRenderFrame* frame : queue)
        frame->NonDelegatingRelease();
}

void CMoviePlayerFFmpeg::RemoveHost()
{
    CRtePtr<CDisplayFrameHost> host = std::move(m_pHost);
    if (!host || !m_pDevice)
        return;
    CRtePtr<CDisplayFrameHostManager> hosts;
    hosts.Attach(m_pDevice->GetDisplayFrameHostManager(false));
    if (hosts)
        hosts->RemoveHost(host.Get());
}

CRtePtr<CSoundBuffer> CMoviePlayerFFmpeg::CreateSoundBuffer(const std::string& path)
{
    CRtePtr<CSoundBuffer> sound;
    CRtePtr<CSoundDevice> device = FirstDeviceOf<CSoundDevice>();
    if (!device || device->GetState() != 1)
        return sound;
    _SOUNDBUFFERINFO info{};
    info.MaxLength = qzxGetContextValueLong("Movie.SoundBufferSize");
    if (info.MaxLength <= 0)
        info.MaxLength = 3000;
    CSoundBuffer* created = nullptr;
    device->CreateBuffer(&info, &created);
    sound.Attach(created);
    if (!sound)
        return sound;
    sound->SetFilename(path);
    try
    {
        sound->Load(false);
    }
    catch (const CRteException& e)
    {
        ReleaseSound(std::move(sound));
        if (e.ErrNum() != 109) // the file has no sound: the movie is silent
            throw;
    }
    return sound;
}

void CMoviePlayerFFmpeg::ReleaseSound(CRtePtr<CSoundBuffer> sound)
{
    if (!sound)
        return;
    sound->Stop();
    // The device keeps every buffer it made until the buffer is shut down:
    // a movie's sound let go of without leaving it stayed there with its
    // samples, megabytes for every load for the rest of the session. Taken
    // off, the buffer goes with the player's last reference.
    if (CSoundDevice* device = sound->GetSoundDevice())
        device->OnSoundBufferShutdown(sound.Get());
}

CSoundBuffer* CMoviePlayerFFmpeg::GetSoundBuffer() const
{
    CSoundBuffer* sound = m_pSound.Get();
    if (sound)
        sound->AddRef();
    return sound;
}

void CMoviePlayerFFmpeg::StartAudio()
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_bSoundStarted = true;
    }
    if (!m_pSound)
        return;
    // A paused movie's sound goes on where it paused, with its picture.
    if (m_pSound->GetStatus() == CSoundBuffer::Paused)
        m_pSound->Continue();
    else
        m_pSound->Play();
}

void CMoviePlayerFFmpeg::SetCurrentPosition(CMovieFrameTime time)
{
    // The picture moves with the sound: a sound moved alone would play out
    // of step with the picture for the rest of the movie. The position is
    // limited to the movie (0 when its length is not known).
    int64_t target = std::max<int64_t>(time.GetTime(), 0);
    const int64_t duration = GetDurationMicro() * 10;
    target = duration > 0 ? std::min(target, duration) : 0;
    const int32_t status = GetState();
    // Before the first frames are prepared (the start position handed over
    // while loading) the producer starts at the start position by itself.
    const bool moved = m_pHost && m_pFrames && m_pFrames->GetCount() > 0 && m_pPool && SeekProducer(target);
    if (moved)
    {
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            // Frames are timed from the new position on.
            m_seekPosition.SetTime(target);
            m_lastDisplayed.SetTime(target);
        }
        if (status == qzMovieStatusStopped)
        {
            // Not played yet: the movie stands ready at the new position,
            // as if it had been loaded there.
            ForEachFrame([](CMovieDisplayFrame* frame) { frame->SetSurfaceBuffer(nullptr); });
            m_pFrames->InternalRemoveAll();
            m_nCurrentFrame = 0;
            // The sound first, which the buffering fills from there.
            MoveSound(target);
            PrepareFrames();
            ShowFirstFrame();
        }
        else
        {
            // Frames of the old position that were not shown yet are passed
            // by: stopped, not dropped, as none of them was due (FramesDropped
            // counts late frames only). The first frame of the new position
            // is shown at the next refresh and the later ones are timed
            // from it.
            const uint64_t now = NowMicro();
            ForEachFrame(
                [&](CMovieDisplayFrame* frame)
                {
                    if (frame->GetFrameNumber() >= m_nCurrentFrame &&
                        frame->GetStatus() == CDisplayFrame::StatusRendered)
                    {
                        frame->SetTimeStopped(now);
                        frame->SetState(CDisplayFrame::StatusStopped);
                    }
                });
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            m_nCurrentFrame = static_cast<int32_t>(m_pFrames->GetCount()) + 1;
            m_nStartFrame = m_nCurrentFrame;
            m_bTimeFromStartFrame = true;
        }
        if (status == qzMovieStatusPlaying)
            SetDecodeEnabled(true);
    }
    // Before the first frames are prepared the sound stands at the start
    // position its load was given (a position the picture did not take
    // either); a playing sound moves in any case.
    if (moved ? status != qzMovieStatusStopped : m_pSound && m_pSound->GetStatus() == CSoundBuffer::Playing)
        MoveSound(target);
}

void CMoviePlayerFFmpeg::MoveSound(int64_t time)
{
    if (!m_pSound)
        return;
    if (m_pSound->GetStatus() == CSoundBuffer::Playing)
    {
        m_pSound->SetCurrentPositionFrameTime(time);
        return;
    }
    // A sound that stands (stopped, or paused with its picture) starts
    // again from the new position when the movie next plays: left where it
    // was, it would be heard from its old place, apart from the picture by
    // the whole move.
    m_pSound->Stop();
    m_pSound->SetStartOffsetFrameTime(time);
    m_pSound->FillBuffer(false);
}

void CMoviePlayerFFmpeg::ForEachFrame(const std::function<void(CMovieDisplayFrame*)>& action)
{
    const int32_t count = m_pFrames ? static_cast<int32_t>(m_pFrames->GetCount()) : 0;
    for (int32_t number = 1; number <= count; ++number)
        if (CRtePtr<CMovieDisplayFrame> frame = FrameAt(number))
            action(frame.Get());
}

bool CMoviePlayerFFmpeg::SeekProducer(int64_t time)
{
    if (!m_decoder.IsOpen())
        return false;
    // The decode thread starts again from the new position; what it had
    // queued belongs to the old one.
    StopThread();
    ClearQueue();
    StartDecodeThread(time / 10);
    return true;
}

void CMoviePlayerFFmpeg::Stop()
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_nStatus = qzMovieStatusStopped;
    }
    RemoveHost();
    ReleaseSound(std::move(m_pSound));
    ReleaseSound(std::move(m_pSoundTail));
    StopProducer();
}

void CMoviePlayerFFmpeg::Close()
{
    Stop();
    if (m_pFrames)
        m_pFrames->InternalRemoveAll();
    if (m_pPool)
        m_pPool->Shutdown();
    m_pPool = nullptr;
    m_pDevice = nullptr;
}

// ---- the decode thread

void CMoviePlayerFFmpeg::HoldTimeLocked()
{
    if (m_pBlankSource && m_bThreadRunning)
        m_pBlankSource->HoldForWorker(m_decodeThreadId);
}

bool CMoviePlayerFFmpeg::SetDecodeEnabled(bool enabled)
{
    {
        std::lock_guard<std::mutex> hold(m_rendererLock);
        m_bDecodeEnabled = enabled;
        if (enabled)
            HoldTimeLocked();
    }
    if (enabled)
        m_wake.notify_all();
    return true;
}

void CMoviePlayerFFmpeg::DecodeThread(int64_t fromMicro)
{
    int64_t startTarget = 0;
    int64_t stopTarget = 0;
    int64_t preSeekInterval = qzxGetContextValueLong("FFmpeg.PreSeekInterval");
    if (preSeekInterval == 0)
        preSeekInterval = 5000000;
    int64_t preSeek = 0;
    bool startFound = true;
    bool firstPass = true;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> hold(m_rendererLock);
            if (!m_bDecodeEnabled && !m_bStopRequest && m_pBlankSource)
                m_pBlankSource->ReleaseWorker(std::this_thread::get_id()); // idle: time may go on
            m_wake.wait(hold, [this] { return m_bDecodeEnabled || m_bStopRequest; });
            if (m_bStopRequest)
                break;
        }
        if (firstPass)
        {
            // The positions are read once decoding is first asked for, not
            // as the thread starts: the thread starts while the movie
            // opens, before the load hands the positions over, and read
            // then it would decode from the old start and show every
            // picture before the new one.
            firstPass = false;
            {
                std::lock_guard<std::recursive_mutex> hold(m_lock);
                startTarget = fromMicro >= 0 ? fromMicro : m_startPosition.GetMicro();
                stopTarget = m_stopPosition.GetMicro();
            }
            startFound = startTarget <= 0;
            // A move of the position goes back to the start too.
            if (!startFound || fromMicro >= 0)
                m_decoder.Seek(startTarget);
        }
        int64_t start = 0;
        int64_t duration = 0;
        if (m_decoder.Next(start, duration) != CFFmpegDecoder::Result::Picture)
            break;
        if (!startFound)
        {
            // The seek may land after the start when the key picture before
            // it is far back: step back further until it is reached.
            if (start > startTarget && preSeek < startTarget && preSeekInterval > 0)
            {
                preSeek += preSeekInterval;
                m_decoder.Seek(startTarget - preSeek);
                continue;
            }
            // Pictures wholly before the start are not shown.
            if (start + std::max<int64_t>(duration, 1) <= startTarget)
                continue;
            startFound = true;
        }
        if (stopTarget > 0 && start > stopTarget)
            break;
        Deliver(start, duration);
    }
    const int32_t faults = m_decoder.GetFaultCount() + m_nConversionFaults;
    m_nDecodeFaults = faults;
    // The report beside the movie was written as it opened; what decoding
    // met since reaches it as its warnings.
    if (faults > 0)
        m_decoder.WriteLoadReport(faults);
    m_bEndReached = true;
    std::lock_guard<std::mutex> hold(m_rendererLock);
    m_bThreadRunning = false;
    if (m_pBlankSource)
        m_pBlankSource->ReleaseWorker(std::this_thread::get_id());
}

std::shared_ptr<Surface> CMoviePlayerFFmpeg::PictureSurface()
{
    for (const std::shared_ptr<Surface>& kept : m_pictureSurfaces)
    {
        if (kept.use_count() == 1)
        {
            // The last holder let go on another thread: its reads of the
            // pixels are done before these are written again.
            std::atomic_thread_fence(std::memory_order_acquire);
            return kept;
        }
    }
    tessaly::display::SurfaceDesc desc;
    desc.width = m_nNativeWidth;
    desc.height = m_nNativeHeight;
    desc.format = m_surfaceFormat;
    desc.memory = tessaly::display::MemoryKind::System;
    std::shared_ptr<Surface> surface;
    if (tessaly::display::Failed(Surface::Create(desc, nullptr, surface)) || !surface)
        return nullptr;
    // Enough for every picture that can be under way at once: the queue,
    // the pool's buffers and the frames around them.
    const size_t pool = m_pPool ? static_cast<size_t>(m_pPool->GetBufferCount()) : 0;
    if (m_pictureSurfaces.size() < static_cast<size_t>(std::max(GetQueueLimit(), 0)) + pool + 4)
        m_pictureSurfaces.push_back(surface);
    return surface;
}

bool CMoviePlayerFFmpeg::Deliver(int64_t startMicro, int64_t durationMicro)
{
    std::shared_ptr<Surface> surface = PictureSurface();
    if (!surface)
        return false;
    tessaly::display::LockedRect locked;
    if (tessaly::display::Failed(
            surface->Lock(nullptr, tessaly::display::kLockWait | tessaly::display::kLockWriteOnly, locked)))
        return false;
    const bool converted =
        m_decoder.ConvertTo(locked.bits, locked.pitch, surface->GetHeight(), AV_PIX_FMT_BGRA);
    surface->Unlock();
    if (!converted)
    {
        // The picture is lost; the movie goes on with the next one.
        ++m_nConversionFaults;
        if (!m_decoder.WarningsHidden())
            qzxDebugPrint("CRenderFrame failed");
        return false;
    }
    const int64_t start = startMicro * 10;
    const int64_t stop = (startMicro + durationMicro) * 10;
    auto* frame = new CRenderFrame(std::move(surface), start, stop, start, stop);
    m_nLastDelivered = start;
    std::lock_guard<std::mutex> hold(m_rendererLock);
    m_queue.push_back(frame);
    if (static_cast<int32_t>(m_queue.size()) >= m_nQueueLimit)
        m_bDecodeEnabled = false;
    return true;
}

// ---- the frame source

CRenderFrame* CMoviePlayerFFmpeg::GetNextFrame()
{
    std::unique_lock<std::mutex> hold(m_rendererLock);
    CRenderFrame* frame = nullptr;
    if (!m_queue.empty())
    {
        frame = m_queue.front();
        m_queue.pop_front();
    }
    if (static_cast<int32_t>(m_queue.size()) < m_nResumeThreshold && !m_bDecodeEnabled)
    {
        m_bDecodeEnabled = true;
        HoldTimeLocked();
        hold.unlock();
        m_wake.notify_all();
    }
    return frame;
}

int32_t CMoviePlayerFFmpeg::GetQueuedFrameCount()
{
    std::lock_guard<std::mutex> hold(m_rendererLock);
    return static_cast<int32_t>(m_queue.size());
}

int32_t CMoviePlayerFFmpeg::GetResumeThreshold()
{
    std::lock_guard<std::mutex> hold(m_rendererLock);
    return m_nResumeThreshold;
}

void CMoviePlayerFFmpeg::SetResumeThreshold(int32_t count)
{
    std::lock_guard<std::mutex> hold(m_rendererLock);
    m_nResumeThreshold = count;
}

int32_t CMoviePlayerFFmpeg::GetQueueLimit()
{
    std::lock_guard<std::mutex> hold(m_rendererLock);
    return m_nQueueLimit;
}

void CMoviePlayerFFmpeg::SetQueueLimit(int32_t count)
{
    std::lock_guard<std::mutex> hold(m_rendererLock);
    m_nQueueLimit = count;
}

// ---- buffering and the first frame

void CMoviePlayerFFmpeg::TakeFrame()
{
    if (!m_pFrames || !m_pPool || GetQueuedFrameCount() == 0 || m_pPool->GetFreeCount() == 0)
        return;
    CRenderFrame* decoded = GetNextFrame();
    if (!decoded)
        return;
    const std::shared_ptr<Surface> surface = decoded->GetSurface();
    const int64_t startTime = decoded->GetStartTime();
    decoded->NonDelegatingRelease();
    if (!surface)
        return;
    CRef<CSurfaceBuffer> buffer;
    buffer.Attach(m_pPool->TakeFreeBuffer());
    if (buffer)
        buffer->SetSurface(surface);
    const int32_t number = static_cast<int32_t>(m_pFrames->GetCount()) + 1;
    CMovieFrameTime position(startTime);
    if (startTime / 10 == 0)
        position.SetTime((number - 1) * kDefaultFrameUnits);
    CRtePtr<CMovieDisplayFrame> frame;
    frame.Attach(new CMovieDisplayFrame());
    frame->SetPlayer(this);
    frame->SetPosition(position);
    frame->SetFrameNumber(number);
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        frame->SetContentRect(m_rcSource);
        frame->SetDisplayRect(m_rcDest);
    }
    const uint64_t now = NowMicro();
    if (buffer)
    {
        frame->SetSurfaceBuffer(buffer.Get());
        frame->SetTimeRendered(now);
        frame->SetState(CDisplayFrame::StatusRendered);
    }
    else
        DropFrame(frame.Get(), kDroppedInRenderer, now);
    m_pFrames->InternalAdd(frame.Get(), "");
}

void CMoviePlayerFFmpeg::DropFrame(CDisplayFrame* frame, int32_t reason, uint64_t now)
{
    frame->SetReasonDropped(reason);
    frame->SetTimeDropped(now);
    frame->SetState(CDisplayFrame::StatusDropped);
}

void CMoviePlayerFFmpeg::PrepareFrames()
{
    if (!m_pPool)
        return;
    // The sound first, which the buffering fills from there. A sound track
    // that ends before the start position has nothing to play there: its
    // presenter refuses the position (1234, or 18056 through the media
    // graph), and the picture decides what the load gives, a start past the
    // whole movie failing with 11094, which names the cause, below.
    bool soundEndsBeforeTheStart = false;
    if (m_pSound)
    {
        try
        {
            m_pSound->FillBuffer(false);
        }
        catch (const CRteException& e)
        {
            const bool refused = e.ErrNum() == kSoundPositionRefused || e.ErrNum() == kGraphSoundStartRefused;
            if (!refused || !StartsAfterTheBeginning())
                throw;
            soundEndsBeforeTheStart = true;
        }
    }
    const double threshold = m_pPool->GetThreshold();
    m_pPool->SetThreshold(0);
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_runTimes.push_back(NowMicro());
    }
    int32_t sleepMs = qzxGetContextValueLong("Movie.LoadFactor");
    if (sleepMs <= 0)
        sleepMs = 10;
    if (!SetDecodeEnabled(true))
    {
        m_pPool->SetThreshold(threshold);
        ThrowDisplayError(11093);
    }
    // A large picture of a multi-threaded decoder comes out only after
    // several are under way: the retries count from the first picture (or
    // the end of the file), not from the start of decoding, so a busy
    // machine does not fail a good movie.
    const auto firstWait = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (GetQueuedFrameCount() == 0 && !ProducerEnded() && std::chrono::steady_clock::now() < firstWait)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (int32_t pass = 1;; ++pass)
    {
        const int32_t free = m_pPool->GetFreeCount();
        const int32_t queued = GetQueuedFrameCount();
        if (queued == 0)
        {
            // A thread that has ended delivers nothing more.
            if (ProducerEnded())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        }
        if (free == 0)
            break;
        if (pass > 100)
        {
            m_pPool->SetThreshold(threshold);
            ThrowDisplayError(11094, GetQueuedFrameCount(), -1, -1, -1, -1);
        }
        TakeFrame();
        // Frames already decoded are taken even after the thread ended.
        if (ProducerEnded() && GetQueuedFrameCount() == 0)
            break;
    }
    m_pPool->SetThreshold(threshold);
    if (!m_pFrames || m_pFrames->GetCount() == 0)
    {
        // Nothing at all from a start inside the movie: the start lies
        // past its end, which the buffering error names as the likely cause.
        if (StartsAfterTheBeginning())
            ThrowDisplayError(11094, GetQueuedFrameCount(), -1, -1, -1, -1);
        ThrowDisplayError(11120);
    }
    if (soundEndsBeforeTheStart)
    {
        // The picture goes on past the end of its sound track: silent.
        qzxDebugPrint(
            "The movie plays without sound from its start position: its sound track ends before it");
        ReleaseSound(std::move(m_pSound));
    }
}

bool CMoviePlayerFFmpeg::StartsAfterTheBeginning() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_startPosition.GetTime() > 0 || m_seekPosition.GetTime() > 0;
}

CRtePtr<CMovieDisplayFrame> CMoviePlayerFFmpeg::FrameAt(int32_t number)
{
    CRtePtr<CMovieDisplayFrame> frame;
    if (!m_pFrames || number < 1 || number > static_cast<int32_t>(m_pFrames->GetCount()))
        return frame;
    CRtePtr<CRteObject> item;
    item.Attach(m_pFrames->RequestItem(static_cast<uint32_t>(number)));
    frame = dynamic_cast<CMovieDisplayFrame*>(item.Get());
    return frame;
}

void CMoviePlayerFFmpeg::ShowFirstFrame()
{
    if (!m_pDevice || !m_pFrames || !m_pHost)
        return;
    CRtePtr<CMovieDisplayFrame> first = FrameAt(1);
    if (!first)
        return;
    if (first->GetStatus() == CDisplayFrame::StatusRendered)
    {
        auto hold = m_pHost->Lock();
        m_pHost->ScheduleFrame(first.Get());
        m_nCurrentFrame = 1;
    }
    else
        DropFrame(first.Get(), kDroppedNotRendered, NowMicro());
}

// ---- playing

void CMoviePlayerFFmpeg::Start()
{
    bool resumed = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_nStatus == qzMovieStatusPlaying)
            return;
        resumed = m_nStatus == qzMovieStatusPaused;
        if (!resumed)
        {
            m_nCurrentFrame = 1;
            m_bTimeFromStartFrame = false;
        }
        m_nStartFrame = m_nCurrentFrame;
        m_nStatus = qzMovieStatusPlaying;
        m_bSoundStarted = false;
        m_runTimes.push_back(NowMicro());
    }
    if (m_nStartFrame == 1 && m_pHost)
    {
        m_pHost->BringToFront();
        m_pHost->SetOwnsArea(true);
        CRtePtr<CDisplayFrameHostManager> hosts;
        if (m_pDevice)
            hosts.Attach(m_pDevice->GetDisplayFrameHostManager(false));
        if (hosts)
            hosts->SetUpdatePending(true);
    }
    {
        // A resumed movie goes on from the frame that was due: its frames
        // are timed from now as if the pause had not been, or each one
        // would wait again for as long as the movie had played.
        const int64_t now = static_cast<int64_t>(NowMicro()) * 10;
        int64_t due = -1;
        if (resumed)
        {
            const CRtePtr<CMovieDisplayFrame> next = FrameAt(m_nCurrentFrame);
            const CRtePtr<CMovieDisplayFrame> shown = FrameAt(m_nCurrentFrame - 1);
            if (next)
                due = next->GetPosition().GetTime();
            else if (shown)
                due = shown->GetPosition().GetTime() + FrameUnits();
        }
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_startReference.SetTime(due >= 0 ? now - (due - m_seekPosition.GetTime()) : now);
    }
    if (resumed)
        SetDecodeEnabled(true);
    ScheduleStep();
}

int64_t CMoviePlayerFFmpeg::FrameUnits() const
{
    if (m_frameRate.num > 0 && m_frameRate.den > 0)
        return static_cast<int64_t>(std::llround(1e7 * m_frameRate.den / m_frameRate.num));
    return kDefaultFrameUnits;
}

void CMoviePlayerFFmpeg::Pause()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_nStatus != qzMovieStatusPlaying)
        return;
    m_nStatus = qzMovieStatusPaused;
    m_pauseTimes.push_back(NowMicro());
    SetDecodeEnabled(false);
    if (m_pSound)
        m_pSound->Pause();
}

int32_t CMoviePlayerFFmpeg::GetState() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_nStatus;
}

void CMoviePlayerFFmpeg::SetNextOnsetReached(bool reached)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_bRunEnded = reached;
}

void CMoviePlayerFFmpeg::SetOnsetTime(CMovieFrameTime time)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_startReference = time;
}

CMovieFrameTime CMoviePlayerFFmpeg::GetStartReference() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_startReference;
}

bool CMoviePlayerFFmpeg::MovieGoesOn()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_nStatus != qzMovieStatusPlaying || !m_pFrames)
        return false;
    const int32_t count = static_cast<int32_t>(m_pFrames->GetCount());
    if (count == 0)
        return true;
    CRtePtr<CMovieDisplayFrame> newest = FrameAt(count);
    if (newest && newest->GetStatus() != CDisplayFrame::StatusDisplayed &&
        newest->GetStatus() != CDisplayFrame::StatusDropped &&
        newest->GetStatus() != CDisplayFrame::StatusStopped)
        return true;
    // Frames still to come from the decoder keep the movie going: with no
    // stop position it plays to its end even when decoding falls behind.
    if (!ProducerEnded() || GetQueuedFrameCount() > 0)
        return m_stopPosition.GetTime() == 0 || LastDeliveredTime() < m_stopPosition.GetTime();
    // A sound track longer than the pictures (a still picture with its
    // narration, one picture lasting as long as its sound) keeps the last
    // picture up until the sound ends; the movie ended at its only picture,
    // before its sound had started, and played silently. The sound starts
    // just after the picture (after the flip that shows it).
    if (m_pSound && m_stopPosition.GetTime() == 0)
        return !m_bSoundStarted || m_pSound->GetStatus() == CSoundBuffer::Playing;
    return false;
}

void CMoviePlayerFFmpeg::Poll()
{
    if (GetState() != qzMovieStatusPlaying)
        return;
    if (MovieGoesOn())
    {
        ScheduleStep();
        return;
    }
    int32_t action = 0;
    bool runEnded = true;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        action = m_nEndMovieAction;
        runEnded = m_bRunEnded;
    }
    qzxDoTerminationMode(action, runEnded);
    // The pictures have ended, the sound has not: its last part lies after
    // the last picture's start (a frame's length, 40 ms at 25 frames a
    // second), and cut there a word or a click would be cut audibly. It
    // plays to its own end, which stops it, unless the player is stopped
    // or opened again first.
    CRtePtr<CSoundBuffer> tail;
    if (m_pSound && m_pSound->GetStatus() == CSoundBuffer::Playing)
        tail = std::move(m_pSound);
    Stop();
    m_pSoundTail = std::move(tail);
}

void CMoviePlayerFFmpeg::RefreshTimes(int64_t now, int64_t& next, int64_t& period)
{
    // The display's blank source knows its blanks exactly, also where the
    // display records none between its waits; the display's estimate
    // serves without one.
    if (tessaly::display::VerticalBlankSource* source = m_pDevice->GetBlankSource())
    {
        const tessaly::display::Fraction hz = source->GetTiming().refreshHz;
        if (hz.num > 0 && hz.den > 0)
        {
            const int64_t sourceNow = source->Now();
            next = now + (source->NextBlankAfter(sourceNow) - sourceNow) / 100;
            period = static_cast<int64_t>(std::llround(1e7 * hz.den / hz.num));
            return;
        }
    }
    next = static_cast<int64_t>(m_pDevice->GetNextRefreshTime()) * 10;
    period = static_cast<int64_t>(m_pDevice->GetRefreshDurationMicro()) * 10;
}

void CMoviePlayerFFmpeg::ScheduleStep()
{
    if (!m_pDevice || !m_pFrames || !m_pHost || GetState() != qzMovieStatusPlaying)
        return;
    // The producer goes on once the pool has room again.
    if (!ProducerEnded() && m_pPool && m_pPool->HasEnoughFreeBuffers() && !SetDecodeEnabled(true))
        ThrowDisplayError(11091);

    const int64_t now = static_cast<int64_t>(NowMicro()) * 10;
    int64_t start = GetStartReference().GetTime();
    if (start == 0)
        start = now;
    int64_t next = 0;
    int64_t period = 0;
    RefreshTimes(now, next, period);
    const int64_t current = next - period;
    const double p = static_cast<double>(period);
    const int64_t align = static_cast<int64_t>(m_pDevice->GetRefreshAlignment().GetValue() * p);
    const double offset = m_pDevice->GetThresholdRenderOffset();
    const int64_t early = current + static_cast<int64_t>((m_pDevice->GetThresholdBlackout() - offset) * p);
    const int64_t late = current + static_cast<int64_t>((m_pDevice->GetThresholdSchedule() - offset) * p);
    const int64_t timeBase = m_seekPosition.GetTime();

    CRtePtr<CMovieDisplayFrame> candidate;
    const int32_t count = static_cast<int32_t>(m_pFrames->GetCount());
    for (int32_t number = m_nCurrentFrame; number <= count; ++number)
    {
        CRtePtr<CMovieDisplayFrame> frame = FrameAt(number);
        if (!frame)
            break;
        // The first frame of a play is this step's frame whatever its time,
        // also when it already waits on the host since the first-frame
        // step: the next frame must not replace it before it was shown.
        if (number == m_nStartFrame)
        {
            candidate = frame;
            break;
        }
        if (frame->GetStatus() != CDisplayFrame::StatusRendered)
        {
            m_nCurrentFrame = number + 1;
            continue;
        }
        const int64_t target = frame->GetPosition().GetTime() + start - timeBase;
        if (target >= now && target - align > next)
            break; // belongs to a later refresh
        if (now < early || now > late)
            break; // outside this refresh's scheduling window
        if (candidate)
            DropFrame(candidate.Get(), kDroppedSchedulingMultiple, static_cast<uint64_t>(now / 10));
        candidate = frame;
    }
    if (candidate)
    {
        if (candidate->GetFrameNumber() == m_nStartFrame && m_bTimeFromStartFrame)
        {
            // The first frame after a move of the position: it is shown at
            // the next refresh and the frames after it are timed from there.
            m_bTimeFromStartFrame = false;
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            m_startReference.SetTime(next - (candidate->GetPosition().GetTime() - timeBase));
        }
        if (candidate->GetStatus() == CDisplayFrame::StatusRendered)
        {
            auto hold = m_pHost->Lock();
            m_pHost->ScheduleFrame(candidate.Get());
        }
        m_nCurrentFrame = candidate->GetFrameNumber() + 1;
    }
    TakeFrame();
}

// ---- frames and statistics

void CMoviePlayerFFmpeg::OnFrameStatusChanged(CMovieDisplayFrame* frame, int32_t /*previous*/)
{
    if (!frame)
        return;
    const int32_t status = frame->GetStatus();
    if (status == CDisplayFrame::StatusDropped || status == CDisplayFrame::StatusStopped)
        frame->SetSurfaceBuffer(nullptr);
    else if (status == CDisplayFrame::StatusScheduled)
    {
        // The picture this one replaces on the screen frees its buffer.
        for (int32_t number = frame->GetFrameNumber() - 1; number >= 1; --number)
        {
            CRtePtr<CMovieDisplayFrame> before = FrameAt(number);
            if (before && before->GetStatus() == CDisplayFrame::StatusDisplayed)
            {
                before->SetSurfaceBuffer(nullptr);
                break;
            }
        }
    }
    if (m_pPool)
    {
        frame->SetBufferState(GetState() == qzMovieStatusPlaying ? 2 : 0);
        frame->SetBufferCount(m_pPool->GetBufferCount());
        frame->SetFreeBufferCount(m_pPool->GetFreeCount());
    }
    if (m_pFrames)
        frame->SetRenderedCount(m_pFrames->GetTrailingRenderedCount());
    if (status == CDisplayFrame::StatusDisplayed && m_pSound)
    {
        // Where the sound was when the picture came: for inspection.
        frame->SetSoundPosition(CMovieFrameTime(m_pSound->GetCurrentPositionFrameTime()));
        frame->SetSoundBufferPosition(m_pSound->GetCurrentPosition());
    }
    if (status == CDisplayFrame::StatusDisplayed)
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_lastDisplayed = frame->GetPosition();
    }
}

CMovieDisplayFrameManager* CMoviePlayerFFmpeg::GetFrames()
{
    CMovieDisplayFrameManager* frames = m_pFrames.Get();
    if (frames)
        frames->AddRef();
    return frames;
}

CMovieFrameTime CMoviePlayerFFmpeg::GetCurrentPosition() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_nStatus == qzMovieStatusPlaying)
        return m_lastDisplayed;
    return m_lastDisplayed.GetTime() ? m_lastDisplayed : m_startPosition;
}

int32_t CMoviePlayerFFmpeg::GetFirstFrameTime() const
{
    return m_pFrames ? m_pFrames->GetFirstDisplayedTime() / 1000 : 0;
}

double CMoviePlayerFFmpeg::GetFrameRate() const
{
    return m_pFrames ? m_pFrames->GetDisplayedFrameRate() : 0;
}

int32_t CMoviePlayerFFmpeg::GetFramesDisplayed() const
{
    return m_pFrames ? m_pFrames->GetDisplayedCount() : 0;
}

int32_t CMoviePlayerFFmpeg::GetFramesDropped() const
{
    return m_pFrames ? m_pFrames->GetDroppedCount() : 0;
}

bool CMoviePlayerFFmpeg::GetRunAndPauseTimes(std::vector<uint64_t>& run, std::vector<uint64_t>& pause) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    run = m_runTimes;
    pause = m_pauseTimes;
    return true;
}

// ---- settings

void CMoviePlayerFFmpeg::SetVisible(bool visible)
{
    m_bVisible = visible;
    if (m_pHost)
        m_pHost->SetDrawingEnabled(visible);
}

void CMoviePlayerFFmpeg::SetEndMovieAction(int32_t action)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_nEndMovieAction = action;
}

void CMoviePlayerFFmpeg::SetStartPosition(CMovieFrameTime position)
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_startPosition = position;
        m_lastDisplayed = CMovieFrameTime();
        // The decode thread reads the position when it first runs and seeks
        // there itself; frames are timed from it.
        m_seekPosition = position;
        if (!m_pSound)
            return;
        m_pSound->SetStartOffsetFrameTime(position.GetTime());
    }
    // Not under the lock: a move of the position may wait for the decode
    // thread, which takes the lock as it starts.
    SetCurrentPosition(position);
}

void CMoviePlayerFFmpeg::SetStopPosition(CMovieFrameTime position)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_stopPosition = position;
    if (m_pSound)
        m_pSound->SetStopOffsetFrameTime(position.GetTime());
}

void CMoviePlayerFFmpeg::SetDestRect(const Rect& rect)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_rcDest = rect;
}

void CMoviePlayerFFmpeg::SetSourceRect(const Rect& rect)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (rect == m_rcSource)
        return;
    if (rect.left < 0 || rect.top < 0 || rect.right > m_nNativeWidth || rect.bottom > m_nNativeHeight)
        ThrowDisplayError(11055);
    m_rcSource = rect;
}

Rect CMoviePlayerFFmpeg::GetDestRect() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_rcDest;
}

Rect CMoviePlayerFFmpeg::GetSourceRect() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_rcSource;
}
