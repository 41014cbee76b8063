// The target's two threads: the presentation thread, which draws, presents
// and stamps each flip request, and the vertical-blank thread, which records
// the display's blanks.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>

#include "common/realtime_thread.h"
#include "media/framepath/dx_target_object.h"

namespace FramePath
{

using namespace tessaly::display;

namespace
{

// Raises the calling thread to the target's priority where the system lets
// it (a Windows priority above normal becomes SCHED_FIFO) and restores the
// former scheduling when it ends; a refusal leaves the thread as it was.
class ThreadPriorityScope
{
public:
    explicit ThreadPriorityScope(int32_t windowsPriority)
    {
        if (windowsPriority <= 0 || pthread_getschedparam(pthread_self(), &m_policy, &m_param) != 0)
            return;
        const int low = sched_get_priority_min(SCHED_FIFO), high = sched_get_priority_max(SCHED_FIFO);
        m_bRaised = tessaly::RaiseThreadToFifo(pthread_self(), std::clamp(low + windowsPriority, low, high));
    }
    ~ThreadPriorityScope()
    {
        if (m_bRaised)
            pthread_setschedparam(pthread_self(), m_policy, &m_param);
    }
    ThreadPriorityScope(const ThreadPriorityScope&) = delete;
    ThreadPriorityScope& operator=(const ThreadPriorityScope&) = delete;

private:
    int m_policy = SCHED_OTHER;
    sched_param m_param{};
    bool m_bRaised = false;
};

// Tells the caller which scheduling the calling thread got, and lets go of
// the thread's hold on the note.
void NoteScheduling(DxTarget::IThreadSchedulingNote* note, const char16_t* thread, int32_t requested)
{
    if (!note)
        return;
    const tessaly::CallingThreadScheduling got = tessaly::ReadCallingThreadScheduling();
    note->NoteThreadScheduling(thread, requested, got.policy, got.priority, got.nice);
    note->Release();
}

inline void CpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

// The realtime clock extrapolated from one reference reading, by the blank
// source's clock (the target's performance counter, in ns) times the
// clock's scale, so that a stamp costs no call into the caller's clock.
class CDxTarget::ThreadClock
{
public:
    ThreadClock(DxTarget::IClock& clock, CSwapChain& chain)
        : m_clock(clock), m_source(chain.Source()), m_scale(clock.GetScale())
    {
    }
    void FormReference() { ReadBoth(m_refCounter, m_refTime); }
    // The clock's time at a moment of the blank source's clock, from a
    // fresh reading of both: exact to the reading's few microseconds,
    // however old the reference the thread's other stamps run on.
    int64_t TimeAt(int64_t counterNs)
    {
        int64_t counter = 0, time = 0;
        ReadBoth(counter, time);
        return time - ToMicroseconds(counter - counterNs);
    }
    int64_t Counter() { return m_source.Now(); }
    int64_t Now() { return m_refTime + ToMicroseconds(Counter() - m_refCounter); }
    int64_t ToMicroseconds(int64_t counterNs) const { return int64_t(double(counterNs) / 1000.0 * m_scale); }
    DxTarget::IClock& Clock() { return m_clock; }

private:
    // One reading of both clocks, close together: a pair split by a
    // preemption is read again (a few times at most), since every time
    // taken from it carries the split as its error.
    void ReadBoth(int64_t& counter, int64_t& time)
    {
        constexpr int64_t kTightNs = 20'000;
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            const int64_t before = m_source.Now();
            time = m_clock.GetTimeMicrosec();
            const int64_t after = m_source.Now();
            counter = before + (after - before) / 2;
            if (after - before <= kTightNs)
                break;
        }
    }

    DxTarget::IClock& m_clock;
    VerticalBlankSource& m_source;
    const double m_scale;
    int64_t m_refCounter = 0;
    int64_t m_refTime = 0;
};

void CDxTarget::StartThreads()
{
    const std::string device = ReadDeviceName();
    ThreadSettings settings;
    settings.busyWaitMethod = ReadContextLong(device + ".DXGIBusyWaitMethod");
    settings.gpuLogging = ReadContextLong(device + ".LogGPURender") != 0;
    settings.priority = m_presentThreadPriority.load();
    // Called under the target's lock (Initialize), which guards the debug object.
    void* note = nullptr;
    if (m_debug && !DxTarget::Failed(m_debug->QueryInterface(DxTarget::IID_IThreadSchedulingNote, &note)))
        settings.note = static_cast<DxTarget::IThreadSchedulingNote*>(note);
    const bool blankThread = ReadContextLong(device + ".EnableDXGIVerticalBlankThreadProc") != 0;
    {
        std::lock_guard signal(m_signalLock);
        m_bStop = m_bFlip = m_bRedraw = false;
        m_cancel.Reset();
    }
    // Each thread keeps the target, the swap chain and the clock alive
    // until it has ended.
    m_threads->present = true;
    AddRef();
    m_clock->AddRef();
    if (settings.note)
        settings.note->AddRef();
    m_presentThread =
        std::thread(&CDxTarget::PresentThreadMain, this, m_swapChain, m_clock, settings, m_threads);
    {
        std::lock_guard signal(m_signalLock);
        m_presentSource = &m_swapChain->Source();
        m_presentThreadId = m_presentThread.get_id();
    }
    if (blankThread)
    {
        m_threads->blank = true;
        AddRef();
        m_clock->AddRef();
        if (settings.note)
            settings.note->AddRef();
        m_blankThread =
            std::thread(&CDxTarget::BlankThreadMain, this, m_swapChain, m_clock, settings, m_threads);
    }
    if (settings.note)
        settings.note->Release();
}

void CDxTarget::SignalStop()
{
    std::lock_guard signal(m_signalLock);
    m_bStop = true;
    // The thread lets go of the time as it ends; nothing holds it after.
    m_presentSource = nullptr;
    m_cancel.Cancel();
    m_signalChanged.notify_all();
}

void CDxTarget::JoinThreads()
{
    for (std::thread* t : {&m_presentThread, &m_blankThread})
        if (t->joinable() && t->get_id() != std::this_thread::get_id())
            t->join();
}

bool CDxTarget::StopRequested()
{
    std::lock_guard lock(m_signalLock);
    return m_bStop;
}

CDxTarget::Signal CDxTarget::WaitForSignal(VerticalBlankSource& source)
{
    std::unique_lock lock(m_signalLock);
    // Nothing left to do: virtual time goes on without this thread until the
    // next signal (which holds it again, under this lock).
    if (!(m_bStop || m_bFlip || m_bRedraw))
        source.ReleaseWorker(std::this_thread::get_id());
    m_signalChanged.wait(lock, [&] { return m_bStop || m_bFlip || m_bRedraw; });
    const bool redraw = m_bRedraw;
    m_bRedraw = false;
    if (m_bStop)
        return Signal::Stop;
    if (m_bFlip)
        return Signal::Flip;
    (void)redraw;
    return Signal::Redraw;
}

bool CDxTarget::RenderFrame(bool copy)
{
    std::lock_guard lock(m_lock);
    if (!m_swapChain)
        return false;
    bool drawn = false;
    const bool ready = m_swapChain->DrawBackBuffer(
        [&](Surface& back)
        {
            m_pipeline.UpdateView();
            // What the quad leaves uncovered is black; a frame that cannot be
            // copied or drawn is shown black.
            drawn = (!copy || m_pipeline.CopySource(m_sourceSurface)) &&
                    m_pipeline.DrawQuad(back, m_width, m_height, true);
            if (!drawn)
            {
                BltFx black;
                back.Blt(nullptr, nullptr, nullptr, kBltColorFill, &black);
                return;
            }
            // Dialogs and panels shown over the display are part of what it
            // shows: painted over the picture in every frame while visible,
            // and the frame drawn again at the next refresh, so that what
            // they show now is on the screen.
            const int32_t children = m_monitor.childWindows && m_window
                                         ? m_monitor.childWindows->PaintVisibleChildWindows(m_window, back)
                                         : 0;
            m_bChildWindowsShown = children > 0;
        });
    return ready && drawn;
}

void CDxTarget::RedrawForChildWindows()
{
    if (!m_bChildWindowsShown)
        return;
    // On the presentation thread itself: no hold of the virtual time for
    // it, it runs already.
    std::lock_guard lock(m_signalLock);
    m_bRedraw = true;
}

void CDxTarget::PresentThreadMain(std::shared_ptr<CSwapChain> chain, DxTarget::IClock* clock,
                                  ThreadSettings settings, std::shared_ptr<ThreadFlags> flags)
{
    {
        ThreadPriorityScope priority(settings.priority);
        NoteScheduling(settings.note, u"Presentation", settings.priority);
        ThreadClock threadClock(*clock, *chain);
        for (;;)
        {
            const Signal signal = WaitForSignal(chain->Source());
            threadClock.FormReference();
            if (signal == Signal::Stop)
                break;
            const int64_t deadline = chain->Source().Now() + kDeadlinePeriods * chain->PeriodNs();
            if (signal == Signal::Redraw)
            {
                uint32_t frame = 0;
                if (chain->WaitUntilIdle(deadline, &m_cancel) && RenderFrame(false))
                    chain->Present(deadline, &m_cancel, frame);
                RedrawForChildWindows();
                continue;
            }
            CFlipRequest* request = nullptr;
            {
                // Under the target lock, so that a Flip cannot slip in
                // between the look and the reset.
                std::lock_guard lock(m_lock);
                if (m_current)
                {
                    request = m_current;
                    request->AddRef();
                }
                else
                {
                    std::lock_guard signalLock(m_signalLock);
                    m_bFlip = false;
                }
            }
            if (!request)
                continue;
            PresentRequest(*request, *chain, threadClock, settings);
            request->Release();
            RedrawForChildWindows();
        }
    }
    // Let go of the display and the target before reporting the thread as
    // ended: once IsClosed says so, the caller may tear the display down and
    // its release of the target is the last. The target may be gone after
    // Release; only the shared flags are touched then.
    chain->Source().ReleaseWorker(std::this_thread::get_id());
    chain.reset();
    clock->Release();
    Release();
    flags->present = false;
}

void CDxTarget::PresentRequest(CFlipRequest& request, CSwapChain& chain, ThreadClock& clock,
                               const ThreadSettings& settings)
{
    using T = CFlipRequest::Time;
    request.Set(T::Start, clock.Now());
    const int64_t deadline = chain.Source().Now() + kDeadlinePeriods * chain.PeriodNs();
    // A frame still pending (a redraw) is shown before this one is drawn.
    chain.WaitUntilIdle(deadline, &m_cancel);
    RenderFrame(true);
    request.Set(T::Rendered, clock.Now());
    m_bCurrentRendered = true;
    request.SetStatistics(CFlipRequest::Statistics::Present, chain.GetFrameStatistics());
    if (StopRequested())
    {
        CompleteRequest(request, false, chain.GetFrameStatistics(), clock, chain, "target closed");
        return;
    }
    request.Set(T::PresentCall, clock.Now());
    uint32_t frame = 0;
    const DxTarget::HRESULT presented = chain.Present(deadline, &m_cancel, frame);
    request.Set(T::PresentReturn, clock.Now());
    if (presented == DxTarget::DXGI_STATUS_OCCLUDED || DxTarget::Failed(presented))
    {
        CompleteRequest(request, false, chain.GetFrameStatistics(), clock, chain,
                        presented == DxTarget::DXGI_STATUS_OCCLUDED ? "occluded" : "present failed");
        return;
    }
    // Drawing is done on this thread before the present: the frame's
    // commands are finished when the present returns.
    if (settings.gpuLogging)
        request.Set(T::GpuDone, clock.Now());

    const int64_t shownBy = chain.Source().Now() + kDeadlinePeriods * chain.PeriodNs();
    DxTarget::FrameStatistics stats = chain.GetFrameStatistics();
    // Shown once counted, and once the blank it is shown at has come: a
    // display that stamps no time of its own has the frame on the blank
    // after the present call, which may still lie ahead when the call
    // returns, and no onset is reported before it happened.
    auto isShown = [&]
    {
        if (stats.presentCount < frame)
            return false;
        const std::optional<FrameTiming> last = chain.GetLastFrame();
        return !last || chain.Source().Now() >= last->timeNs;
    };
    bool shown = isShown();
    while (!shown)
    {
        if (StopRequested() || chain.Source().Now() >= shownBy ||
            !WaitBetweenPolls(chain, clock, settings.busyWaitMethod, shownBy))
            break;
        stats = chain.GetFrameStatistics();
        shown = isShown();
    }
    CompleteRequest(request, shown, stats, clock, chain,
                    StopRequested() ? "target closed" : "not shown in time");
}

bool CDxTarget::WaitBetweenPolls(CSwapChain& chain, ThreadClock& clock, int32_t method, int64_t deadlineNs)
{
    VerticalBlankSource& source = chain.Source();
    // Virtual time moves only when waited on; method 3 waits for the blank.
    if (chain.IsVirtual() || method == 3)
        return source.WaitForBlank(deadlineNs, &m_cancel).status == WaitStatus::Blank;
    switch (method)
    {
    case -1:
        break;
    case 1:
        sched_yield();
        break;
    case 2:
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
    case 4:
    {
        const int64_t until = clock.Counter() + 200'000;
        while (clock.Counter() < until && !m_cancel.IsCancelled())
            CpuPause();
        break;
    }
    default:
        CpuPause();
        break;
    }
    return true;
}

void CDxTarget::CompleteRequest(CFlipRequest& request, bool shown, const DxTarget::FrameStatistics& stats,
                                ThreadClock& clock, CSwapChain& chain, const char* why)
{
    {
        std::lock_guard lock(m_lock);
        CompleteRequestLocked(request, shown, stats, clock, chain);
    }
    // Said outside the target's lock: the debug output is the host's, and
    // whatever it does there must not hold up the script's thread's flips.
    if (!shown)
        DebugPrint(std::string("FramePath: flip request completed as timing-suspect (") + why + ")");
}

void CDxTarget::CompleteRequestLocked(CFlipRequest& request, bool shown, const DxTarget::FrameStatistics& stats,
                                      ThreadClock& clock, CSwapChain& chain)
{
    using T = CFlipRequest::Time;
    request.SetStatistics(CFlipRequest::Statistics::Presented, stats);
    const int64_t presented = clock.Now();
    if (shown)
    {
        // The blank the frame itself came on screen at, as the display
        // measured it; the latest blank is only the fallback, since a
        // thread that looked late would give a later blank than the frame's.
        int64_t blankNs = stats.syncTimeNs;
        if (const std::optional<FrameTiming> last = chain.GetLastFrame())
        {
            blankNs = last->timeNs;
            if (IsEstimate(last->source))
                request.MarkEstimated();
        }
        // From a fresh reading, not the reference of the signal: that one
        // is a frame or more old, and the two clocks' rates differ a little.
        const int64_t blank = clock.TimeAt(blankNs);
        // The presented time tells the display the request is done, and it
        // reads the request's other times from then on: set last, so that
        // no reader finds it presented without its blank (and calls it
        // suspect) while this thread is held up between the two.
        request.Set(T::VerticalBlank, blank);
        request.Set(T::Presented, presented);
        RecordVerticalBlank(presented - clock.ToMicroseconds(clock.Counter() - stats.syncTimeNs));
    }
    else
    {
        request.MarkSuspect();
        request.Set(T::Presented, presented);
    }
    if (m_current == &request)
    {
        m_current = nullptr;
        m_bFlipPending = false;
        {
            std::lock_guard signal(m_signalLock);
            m_bFlip = false;
        }
        request.Release();
    }
}

void CDxTarget::BlankThreadMain(std::shared_ptr<CSwapChain> chain, DxTarget::IClock* clock,
                                ThreadSettings settings, std::shared_ptr<ThreadFlags> flags)
{
    {
        ThreadPriorityScope priority(settings.priority);
        NoteScheduling(settings.note, u"Presentation vertical blank", settings.priority);
        VerticalBlankSource& source = chain->Source();
        int32_t failures = 0;
        bool blankWait = true;
        int64_t previousSync = kNoSync;
        for (;;)
        {
            if (blankWait)
            {
                const int64_t deadline = source.Now() + kDeadlinePeriods * chain->PeriodNs();
                const BlankWait w = source.WaitForBlank(deadline, &m_cancel);
                if (w.status == WaitStatus::Failed || w.status == WaitStatus::DeadlineReached)
                    if (++failures > 100)
                        blankWait = false;
            }
            if (StopRequested())
                break;
            RecordLatestBlank(*chain, *clock, previousSync);
            if (!blankWait)
            {
                // Polling the statistics: a short pause that still sees the stop.
                std::unique_lock lock(m_signalLock);
                m_signalChanged.wait_for(lock, std::chrono::milliseconds(1), [&] { return m_bStop; });
            }
        }
    }
    chain.reset();
    clock->Release();
    Release();
    flags->blank = false;
}

} // namespace FramePath
