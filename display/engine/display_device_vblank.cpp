// Vertical blanks of a display: the three detection methods that feed one
// list of blank times, the wait for the next blank (detected, or
// synthesized from the measured period), the next-refresh arithmetic, and
// the refresh-period measurement with its acceptance rule.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "core/runtime/context_values.h"
#include "core/runtime/priority_scheduling.h"
#include "core/runtime/run_timing.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/yield.h"
#include "core/script/debugger.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "platform/clock/counter.h"

using namespace tessaly::display;

namespace
{
constexpr uint64_t kDefaultPeriodUs = 16666;
// A measurement counts a source that does not answer within this many
// refresh periods as one failed reading and goes on.
constexpr uint64_t kWaitPeriods = 4;
// A wait for a blank gives up only after a whole second without one: a
// loaded machine may hold the script thread for tens of milliseconds, and
// a run must not end for that.
constexpr uint64_t kSyncLimitUs = 1000000;

int64_t g_catchDuration = -1;

int64_t CatchDuration()
{
    if (g_catchDuration < 0)
    {
        const int32_t v = qzxGetContextValueLong("Display.CatchDuration");
        g_catchDuration = v == 0 ? 500 : v;
    }
    return g_catchDuration;
}

int64_t SteadyNowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Ends a wait whose clock stands still (a frozen or paused realtime
// clock), which would otherwise never reach its deadline: the clock must
// move within the same second of real time that bounds every wait.
// However slowly the system lets the target's thread run, a request that
// has not come back in this long belongs to a target that stopped.
constexpr auto kTargetRequestLimit = std::chrono::milliseconds(2000);

class FrozenClockGuard
{
public:
    // The display's blank source, whose time the clock may follow.
    explicit FrozenClockGuard(const VerticalBlankSource* source) : m_source(source) {}
    // False once the clock has shown the same reading for too long. In
    // virtual time the clock stands still while a worker holds the time (a
    // frame being presented), however long the system takes over it: that
    // time does not count.
    bool Moves(uint64_t clockNow)
    {
        if (clockNow != m_lastClock || m_since == 0 || (m_source && m_source->IsHeldByWorkers()))
        {
            m_lastClock = clockNow;
            m_since = SteadyNowUs();
            return true;
        }
        return SteadyNowUs() - m_since < m_limitUs;
    }

private:
    const VerticalBlankSource* m_source;
    int64_t m_limitUs = static_cast<int64_t>(kSyncLimitUs);
    uint64_t m_lastClock = 0;
    int64_t m_since = 0;
};

// The measurement runs at the highest priorities the system permits and
// puts the previous ones back however it ends.
class MeasurementPriority
{
public:
    MeasurementPriority()
        : m_definition(CPriorityDefinition::RealtimePriorityClass,
                       CPriorityDefinition::ThreadPriorityTimeCritical),
          m_scope(&m_definition)
    {
    }

private:
    CPriorityDefinition m_definition;
    CScopedPriority m_scope;
};
} // namespace

void ResetDisplayCatchDuration()
{
    g_catchDuration = -1;
}

uint64_t CDisplayDevice::GetRefreshDurationMicro() const
{
    if (m_dCalculatedRefreshDuration < 1.0)
        return kDefaultPeriodUs;
    return static_cast<uint64_t>(m_dCalculatedRefreshDuration * 1000.0);
}

uint64_t CDisplayDevice::GetNextRefreshTime()
{
    bool any;
    uint64_t last;
    {
        std::lock_guard lock(GetObjectLock());
        any = !m_verticalBlankTimes.empty();
        last = any ? m_verticalBlankTimes.back() : 0;
    }
    const uint64_t now = ClockMicro();
    const double p =
        m_dCalculatedRefreshDuration != 0 ? m_dCalculatedRefreshDuration * 1000.0 : 16666.666666666668;
    if (!any)
    {
        // No blank recorded yet (none is between waits unless the display
        // simulates them): the blank source knows where its next blank is.
        if (tessaly::display::VerticalBlankSource* source = m_pBlankSource)
        {
            const int64_t sourceNow = source->Now();
            const int64_t ahead = source->NextBlankAfter(sourceNow) - sourceNow;
            if (ahead > 0)
                return now + static_cast<uint64_t>(ahead / 1000);
        }
        return static_cast<uint64_t>(static_cast<double>(now) + p);
    }
    const uint64_t v = std::max(now, last);
    const uint64_t step = GetRefreshDurationMicro();
    uint64_t w = last + step;
    if (w <= v)
        w += (v - w) / step * step + step;
    return w;
}

void CDisplayDevice::WaitUntilReady()
{
    // A debugger that holds the script must not be waited for by it.
    if (!m_bFlippingEnabled || RteDebug_IsDebugging())
        return;
    while (!IsReadyToFlip())
        RteYield(true);
}

void CDisplayDevice::PollVerticalBlank()
{
    if (!GetClock())
        return;
    // The kernel model converts its counter readings through this one pair
    // of readings: a pair split by a preemption is read again.
    int64_t counter = 0;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const int64_t before = static_cast<int64_t>(tessaly::PerformanceCounter());
        m_tLastPoll = ClockMicro();
        counter = static_cast<int64_t>(tessaly::PerformanceCounter());
        if ((counter - before) * CKernelBlankRecorder::MicrosPerTick() <= 20.0)
            break;
    }
    m_bVerticalBlankSeen = false;
    if (m_bVerticalBlankDxgi && m_pDxTarget)
    {
        // Without it the history grows only by flips and by the optional
        // blank thread: a wait with neither would never see its blank.
        if (m_pDxBlankPoll)
            m_pDxBlankPoll->PollVerticalBlank();
        const uint32_t n = m_pDxTarget->GetVerticalBlankCount();
        if (n >= 1)
        {
            const int64_t blank = m_pDxTarget->GetVerticalBlankTime(static_cast<int32_t>(n - 1));
            if (blank > 0)
                AddVerticalBlankTime(static_cast<uint64_t>(blank));
        }
    }
    if (m_bVerticalBlankDx7 && m_pDD)
    {
        bool inBlank = false;
        if (!Failed(GetVerticalBlankStatus(inBlank)) && inBlank)
            AddVerticalBlankTime(ClockMicro());
    }
    if (m_bVerticalBlankKernel)
        m_kernelBlankRecorder.Update(counter, m_tLastPoll);
}

void CDisplayDevice::WaitForVerticalBlank(uint32_t targetMs, int32_t mode, bool count)
{
    if (count && m_bFlippingEnabled)
        ++m_nWaitsWhileFlipping;
    FrozenClockGuard guard(m_pBlankSource);
    uint64_t t = 0;
    bool detected = false;

    if (m_bVerticalBlankSimulationEnabled)
    {
        const bool yield = qzxGetYieldDuringLongOperationsEnabled();
        const int64_t catchUs = CatchDuration();
        const double period = m_dCalculatedRefreshDuration > 0 ? m_dCalculatedRefreshDuration * 1000.0
                                                               : static_cast<double>(kDefaultPeriodUs);
        const uint64_t now0 = ClockMicro();
        t = std::max(static_cast<uint64_t>(targetMs) * 1000u, now0);
        // Without a recorded blank (the first wait of a run) the arithmetic
        // counts from the blank before the next one the display knows of:
        // counted from now, the wait ended at once, up to a whole refresh
        // before the blank it stands for, and an onset timed on it came
        // early.
        const bool anyBlank = GetVerticalBlankCount() != 0;
        const uint64_t last = anyBlank
                                  ? GetLastVerticalBlankTime()
                                  : static_cast<uint64_t>(static_cast<double>(GetNextRefreshTime()) - period);
        const double span = static_cast<double>(static_cast<int64_t>(t - last)) + period - 10.0;
        const uint32_t n = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(span / period)));
        const uint64_t expected = static_cast<uint64_t>(static_cast<double>(last) + n * period);
        uint64_t end =
            static_cast<uint64_t>(static_cast<double>(last) + n * period + static_cast<double>(catchUs));
        if (end < static_cast<uint64_t>(static_cast<double>(m_tLastBlank) + period - 10.0))
            end = static_cast<uint64_t>(static_cast<double>(m_tLastBlank) + period +
                                        static_cast<double>(catchUs));
        while (true)
        {
            const uint64_t now = ClockMicro();
            if (GetVerticalBlankCount() != 0 && GetLastVerticalBlankTime() > now0 &&
                now > m_tLastBlank + 2000)
            {
                detected = true;
                break;
            }
            if (now >= end)
                break;
            if (!guard.Moves(now))
                ThrowDisplayError(11101);
            if (qzxGetConditionalExitState() != 0)
                break;
            // Asleep until shortly before the blank is due.
            RtePaceWait(now, expected);
            if (yield)
                RteYield(false);
            else
                PollVerticalBlank();
        }
        t = ClockMicro();
        if (detected)
        {
            ++m_nVerticalBlankDetectedCount;
            m_tLastDetectedBlank = t;
        }
        else
        {
            ++m_nVerticalBlankSimulatedCount;
            m_tLastSimulatedBlank = t;
        }
    }
    else if (m_bVerticalBlankDx7 || m_bVerticalBlankDxgi || m_bVerticalBlankKernel)
    {
        uint64_t now = ClockMicro();
        const uint64_t deadline = now + kSyncLimitUs;
        const bool anyBlank = GetVerticalBlankCount() != 0;
        const uint64_t last0 = anyBlank ? GetLastVerticalBlankTime() : 0;
        if (anyBlank && last0 <= now && now <= last0 + static_cast<uint64_t>(m_tVerticalBlankSlack))
        {
            if (mode == 1)
                return;
            while ((now = ClockMicro()) <= last0 + static_cast<uint64_t>(m_tVerticalBlankSlack))
                if (!guard.Moves(now))
                    ThrowDisplayError(11101);
        }
        while (true)
        {
            if (GetVerticalBlankCount() != 0 && GetLastVerticalBlankTime() > last0)
                break;
            if (qzxGetConditionalExitState() != 0)
                break;
            now = ClockMicro();
            if (now > deadline || !guard.Moves(now))
                ThrowDisplayError(11101);
            PollVerticalBlank();
        }
        t = ClockMicro();
        detected = true;
        ++m_nVerticalBlankDetectedCount;
        m_tLastDetectedBlank = t;
    }
    else
    {
        // No method at all: the status of the legacy interface, as long as
        // it answers. This path raises nothing; a status that never
        // changes ends the wait after the same second as any other.
        bool inBlank = false;
        if (Failed(GetVerticalBlankStatus(inBlank)))
            return;
        if (inBlank && mode == 1)
            return;
        const uint64_t deadline = ClockMicro() + kSyncLimitUs;
        for (bool wanted : {false, true})
        {
            while (inBlank != wanted)
            {
                const uint64_t now = ClockMicro();
                if (now > deadline || !guard.Moves(now))
                    return;
                if (Failed(GetVerticalBlankStatus(inBlank)))
                    return;
            }
        }
        return;
    }

    m_tLastBlank = t;
    SetReservedValue(detected ? 2 : 3, static_cast<int64_t>(t));
    SetReservedValue(4, static_cast<int64_t>(t));
}

bool CDisplayDevice::AcceptRefreshIntervals(const std::vector<uint64_t>& intervals, CSummation* summation)
{
    std::map<uint64_t, int32_t> perMs;
    for (uint64_t x : intervals)
        ++perMs[static_cast<uint64_t>(static_cast<double>(x) * 0.001)];
    uint64_t mode = 0;
    int32_t best = -1;
    for (const auto& [ms, n] : perMs)
        if (n > best)
        {
            best = n;
            mode = ms;
        }
    // Unsigned bounds: around a mode of 0 (failed readings) nothing lies
    // in range.
    const uint64_t low = mode * 1000 - 1000;
    const uint64_t high = mode * 1000 + 1000;
    for (uint64_t x : intervals)
        if (x >= low && x <= high && summation)
            summation->AddObservation(static_cast<double>(x));
    if (m_pVerticalBlankDurationStats)
        m_pVerticalBlankDurationStats->Reset();
    if (!intervals.empty() && summation &&
        static_cast<double>(summation->N()) / static_cast<double>(intervals.size()) >= 0.8)
    {
        CRtePtr<CSummation> copy;
        copy.Attach(new CSummation());
        copy->Assign(*summation);
        m_pRefreshDurationStats = copy;
        return true;
    }
    if (m_pRefreshDurationStats)
        m_pRefreshDurationStats->Reset();
    return false;
}

bool CDisplayDevice::EvaluateIntervals(const std::vector<uint64_t>& intervals, bool& sourceFlag)
{
    CRtePtr<CSummation> accepted;
    accepted.Attach(new CSummation());
    if (AcceptRefreshIntervals(intervals, accepted))
    {
        SetCalculatedRefreshDuration(accepted->Mean() * 0.001);
        return true;
    }
    sourceFlag = false;
    SetCalculatedRefreshDuration(0);
    return false;
}

void CDisplayDevice::CalculateRefreshRate(int32_t durationMs)
{
    MeasurementPriority priority;
    if (m_bVerticalBlankKernel && MeasureRefreshKernel(durationMs))
        return;
    if (m_bVerticalBlankDxgi && MeasureRefreshDxgi(durationMs))
        return;
    if (m_bVerticalBlankDx7)
        MeasureRefreshDx7(durationMs);
}

bool CDisplayDevice::MeasureRefreshKernel(int32_t durationMs)
{
    VerticalBlankSource* source = m_pBlankSource;
    if (!m_bVerticalBlankKernel || !source)
    {
        SetCalculatedRefreshDuration(0);
        return false;
    }
    const int64_t periodNs =
        static_cast<int64_t>(1e9 / std::max(1.0, source->GetTiming().refreshHz.ToDouble()));
    auto wait = [&]
    { return source->WaitForBlank(source->Now() + static_cast<int64_t>(kWaitPeriods) * periodNs); };
    const uint64_t end = ClockMicro() + static_cast<uint64_t>(std::max(durationMs, 0)) * 1000u;
    FrozenClockGuard guard(m_pBlankSource);
    std::vector<uint64_t> intervals;
    wait();
    uint64_t last = ClockMicro();
    for (uint64_t now = last; now < end && guard.Moves(now);)
    {
        const bool ok = wait().status == WaitStatus::Blank;
        now = ClockMicro();
        if (ok)
        {
            intervals.push_back(now - last);
            last = now;
        }
        else
            intervals.push_back(0);
    }
    return EvaluateIntervals(intervals, m_bVerticalBlankKernel);
}

bool CDisplayDevice::MeasureRefreshDxgi(int32_t durationMs)
{
    if (!m_bVerticalBlankDxgi || !m_pDxTarget)
    {
        SetCalculatedRefreshDuration(0);
        return false;
    }
    const uint64_t start = ClockMicro();
    const uint64_t end = start + static_cast<uint64_t>(std::max(durationMs, 0)) * 1000u;
    // The clock is judged frozen only between flips: while one is on its
    // way the target's thread has the processor's attention, however long
    // the system takes to give it, and the request's own bounds apply.
    FrozenClockGuard guard(m_pBlankSource);
    std::vector<uint64_t> intervals;
    CDxPtr<DxTarget::IFlipRequest> request;
    uint64_t requestDeadline = 0;
    std::chrono::steady_clock::time_point requestLimit;
    const bool drivenByRun = m_pBlankSource && m_pBlankSource->IsDrivenByRun();
    uint64_t previous = 0;
    for (uint64_t now = start; now < end && (request || guard.Moves(now)); now = ClockMicro())
    {
        if (!request)
        {
            request.Reset(m_pDxTarget->Flip());
            requestDeadline = now + kWaitPeriods * kDefaultPeriodUs;
            requestLimit = std::chrono::steady_clock::now() + kTargetRequestLimit;
            if (!request)
                intervals.push_back(0);
            continue;
        }
        const uint64_t presented = static_cast<uint64_t>(std::max<int64_t>(0, request->GetPresentedTime()));
        if (presented == 0)
        {
            // A flip that is never shown counts as a failed reading. On time
            // the run drives, the deadline on the run's clock bounds it: real
            // time spent meanwhile is the system's, not the target's.
            if (now > requestDeadline || (!drivenByRun && std::chrono::steady_clock::now() > requestLimit))
            {
                intervals.push_back(0);
                request.Reset();
            }
            continue;
        }
        // A frame the target could not see on screen (occluded, late) has
        // no blank to measure from: the series starts again after it. A
        // target that never shows a frame leaves no interval, which the
        // evaluation rejects.
        if (request->IsTimingSuspect())
            previous = 0;
        else
        {
            if (previous != 0)
                intervals.push_back(presented - previous);
            previous = presented;
        }
        request.Reset();
    }
    return EvaluateIntervals(intervals, m_bVerticalBlankDxgi);
}

bool CDisplayDevice::MeasureRefreshDx7(int32_t durationMs)
{
    if (!m_bVerticalBlankDx7 || !m_pDD)
    {
        SetCalculatedRefreshDuration(0);
        return false;
    }
    FrozenClockGuard guard(m_pBlankSource);
    // Synchronise: a reading outside a blank, then one inside.
    const uint64_t syncEnd = ClockMicro() + 1000000;
    bool seenOutside = false;
    uint64_t start = 0;
    for (uint64_t now = ClockMicro();; now = ClockMicro())
    {
        if (now > syncEnd || !guard.Moves(now))
        {
            SetCalculatedRefreshDuration(0);
            return false;
        }
        bool inBlank = false;
        if (Failed(GetVerticalBlankStatus(inBlank)))
            continue;
        if (!inBlank)
            seenOutside = true;
        else if (seenOutside)
        {
            start = ClockMicro();
            break;
        }
    }
    const uint64_t end = start + static_cast<uint64_t>(std::max(durationMs, 0)) * 1000u;
    std::vector<uint64_t> intervals;
    uint64_t last = start;
    bool inBlankPhase = true;
    for (uint64_t now = start; now < end && guard.Moves(now);)
    {
        bool inBlank = false;
        const HResult hr = GetVerticalBlankStatus(inBlank);
        now = ClockMicro();
        if (Failed(hr))
            intervals.push_back(0);
        else if (inBlankPhase)
            inBlankPhase = inBlank;
        else if (inBlank)
        {
            intervals.push_back(now - last);
            last = now;
            inBlankPhase = true;
        }
    }
    return EvaluateIntervals(intervals, m_bVerticalBlankDx7);
}

void CDisplayDevice::CalcActualRefreshRate(int32_t maxCount, int32_t thresholdMs, CSummation* refresh,
                                           CSummation* blanking, int32_t& totalTime,
                                           int32_t& thresholdExceeded, int32_t& errors)
{
    const uint64_t threshold = static_cast<uint64_t>(static_cast<int64_t>(thresholdMs) * 1000);
    if (refresh)
        refresh->Reset();
    if (blanking)
        blanking->Reset();
    int32_t n = 0, exceeded = 0, failed = 0;
    if (m_pDxTarget)
        throw CRteException(-999, "not supported", false);
    MeasurementPriority priority;
    FrozenClockGuard guard(m_pBlankSource);
    // Polls until the status shows the phase; raises 11101 when the source
    // does not get there within the second that bounds every blank wait.
    auto pollUntil = [&](bool wantInBlank, bool countErrors)
    {
        const uint64_t deadline = ClockMicro() + kSyncLimitUs;
        while (true)
        {
            bool inBlank = false;
            const HResult hr = GetVerticalBlankStatus(inBlank);
            const uint64_t now = ClockMicro();
            if (!Failed(hr) && inBlank == wantInBlank)
                return now;
            if (Failed(hr))
            {
                if (!countErrors)
                    return uint64_t(0);
                ++failed;
            }
            if (now > deadline || !guard.Moves(now))
                ThrowDisplayError(11101);
        }
    };
    if (pollUntil(false, false) == 0)
        return;
    const uint64_t start = pollUntil(true, true);
    uint64_t last = start;
    while (n < maxCount)
    {
        const uint64_t blankEnd = pollUntil(false, true);
        if (blanking)
            blanking->AddObservation(static_cast<double>(blankEnd - last));
        const uint64_t next = pollUntil(true, true);
        const uint32_t d = static_cast<uint32_t>(next - last);
        if (d > threshold)
            ++exceeded;
        else if (refresh)
            refresh->AddObservation(d);
        last = next;
        ++n;
    }
    totalTime = static_cast<int32_t>(static_cast<uint32_t>(last - start));
    thresholdExceeded = exceeded;
    errors = failed;
}
