/*
 * Vertical-blank arithmetic shared by every source, plus the waits of the virtual and simulated
 * sources. A blank's time is derived from the timing's phase and exact fractional rate in 128-bit
 * integers with floor and ceiling division, so BlankIndexAt and TimeOfBlank invert each other at
 * any rate. Virtual waits move a VirtualTimeline, while simulated ones sleep on CLOCK_MONOTONIC.
 * Both check a cancel, then an injected failure, then injected missed blanks before waiting.
 * VirtualTimeCounter turns virtual time into 100 ns counter ticks.
 */
#include "platform/display/vertical_blank.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <utility>

#include "platform/clock/counter.h"

namespace tessaly::display
{

namespace
{

constexpr int64_t kBlankNsPerSecond = 1'000'000'000;

using Wide = __int128;

// Rounds toward negative infinity where C++ division truncates: FloorDiv(-7, 2) is -4, while -7 /
// 2 is -3. Blank indices before blank 0 depend on this.
Wide FloorDiv(Wide a, Wide b)
{
    Wide q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// CeilDiv(7, 2) = -FloorDiv(-7, 2) = 4.
Wide CeilDiv(Wide a, Wide b)
{
    return -FloorDiv(-a, b);
}

// A rate of 0 or less would divide by zero below; such a timing stands for 60 Hz.
Fraction SaneRate(const Fraction& f)
{
    if (f.num <= 0 || f.den <= 0)
        return {60, 1};
    return f;
}

} // namespace

std::string_view BlankSourceName(BlankSourceKind kind)
{
    switch (kind)
    {
    case BlankSourceKind::Virtual:
        return "virtual";
    case BlankSourceKind::Simulated:
        return "simulated";
    case BlankSourceKind::Drm:
        return "drm";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

// Compares case-insensitively by lowering only the input, against lower-case words. Only "virtual"
// and "simulated" parse; "drm" gives none.
std::optional<BlankSourceKind> ParseBlankSourceName(std::string_view name)
{
    auto same = [&](std::string_view word)
    {
        return name.size() == word.size() &&
               std::equal(name.begin(), name.end(), word.begin(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    if (same("virtual"))
        return BlankSourceKind::Virtual;
    if (same("simulated"))
        return BlankSourceKind::Simulated;
    return std::nullopt;
}

// Offsets from the current reading of both clocks. For example, ns 1 ms past Now() at a 10 MHz
// frequency gives nowTicks + 10000; the offset is floored, and results before the counter's zero
// read 0.
uint64_t VerticalBlankSource::ToCounter(int64_t ns)
{
    // Map through one simultaneous reading of both clocks.
    const int64_t nowNs = Now();
    const uint64_t nowTicks = PerformanceCounter();
    const uint64_t freq = PerformanceFrequency();
    const Wide deltaTicks = FloorDiv(Wide(ns - nowNs) * freq, kBlankNsPerSecond);
    const Wide ticks = Wide(nowTicks) + deltaTicks;
    return ticks < 0 ? 0 : uint64_t(ticks);
}

int64_t VerticalBlankSource::TimeOfBlank(int64_t index) const
{
    const VerticalBlankTiming t = GetTiming();
    const Fraction r = SaneRate(t.refreshHz);
    // The index times the period, floored. At 60000/1001 Hz blank 1 comes 1001e9/60000 =
    // 16683333.3 ns after the phase, giving 16683333.
    return t.phaseNs + int64_t(FloorDiv(Wide(index) * kBlankNsPerSecond * r.den, r.num));
}

int64_t VerticalBlankSource::BlankIndexAt(int64_t time) const
{
    const VerticalBlankTiming t = GetTiming();
    const Fraction r = SaneRate(t.refreshHz);
    // The largest n with floor(n * period) <= time - phase.
    const Wide d = Wide(time) - t.phaseNs;
    // floor(n*P) <= d holds exactly when n*P < d+1, so n is the ceiling of (d+1)*num/(1e9*den),
    // minus one. At 60 Hz, d = 16666666 (blank 1's start) gives ceil(1.00000002) - 1 = 1, and d =
    // 16666665 gives 0.
    return int64_t(CeilDiv((d + 1) * r.num, Wide(kBlankNsPerSecond) * r.den) - 1);
}

int64_t VerticalBlankSource::NextBlankAfter(int64_t t) const
{
    return TimeOfBlank(BlankIndexAt(t) + 1);
}

int32_t VerticalBlankSource::ScanLineAt(int64_t time) const
{
    const VerticalBlankTiming t = GetTiming();
    // Line visibleLines starts each frame, and the modulo wraps to 0 where the visible area
    // begins. At 1125 total and 1080 visible, a time one tenth into a frame gives 1080 + 112 =
    // 1192, then 67.
    const int32_t total = std::max(1, t.totalLines);
    const int32_t visible = std::clamp(t.visibleLines, 0, total);
    const int64_t n = BlankIndexAt(time);
    const int64_t start = TimeOfBlank(n);
    // At least 1 ns, so the division below never divides by zero.
    const int64_t length = std::max<int64_t>(1, TimeOfBlank(n + 1) - start);
    const int64_t line = visible + int64_t(Wide(time - start) * total / length);
    return int32_t(line % total);
}

bool VerticalBlankSource::InVerticalBlank(int64_t t) const
{
    const VerticalBlankTiming timing = GetTiming();
    // Uses the same clamping as ScanLineAt, so both agree on where the blank begins.
    return ScanLineAt(t) >= std::clamp(timing.visibleLines, 0, std::max(1, timing.totalLines));
}

int64_t VerticalBlankSource::BlankLength(int64_t index) const
{
    const VerticalBlankTiming t = GetTiming();
    const int32_t total = std::max(1, t.totalLines);
    const int32_t blankLines = total - std::clamp(t.visibleLines, 0, total);
    const int64_t length = TimeOfBlank(index + 1) - TimeOfBlank(index);
    // The blank lines' share of this frame, rounded up: at 60 Hz, 1125 lines and 1080 visible,
    // 16666666 x 45 / 1125 = 666666.64 gives 666667.
    return int64_t(CeilDiv(Wide(length) * blankLines, total));
}

bool VerticalBlankSource::TakeFailure()
{
    // Takes one only while the count is positive. A failed compare-exchange reloads n, so
    // concurrent waiters each take a distinct failure and the count never drops below zero.
    int32_t n = m_failNext.load();
    while (n > 0)
    {
        if (m_failNext.compare_exchange_weak(n, n - 1))
            return true;
    }
    return false;
}

BlankWait VirtualBlankSource::WaitForBlank(int64_t deadlineNs, const CancelToken* cancel)
{
    BlankWait w;
    const int64_t now = Now();
    w.wokeNs = now;
    if (cancel && cancel->IsCancelled())
    {
        w.status = WaitStatus::Cancelled;
        return w;
    }
    if (TakeFailure())
    {
        w.status = WaitStatus::Failed;
        return w;
    }
    const int32_t missed = TakeMissed();
    // The target is the first blank after now, pushed later by the injected missed count.
    const int64_t index = BlankIndexAt(now) + 1 + missed;
    const int64_t time = TimeOfBlank(index);
    // Time never goes backwards, not even to a deadline already past.
    const int64_t end = time > deadlineNs ? std::max(now, deadlineNs) : time;
    // A false return means a cancel came first; the wake is then stamped with the timeline's time
    // at that point.
    if (!m_timeline->WaitUntil(end, cancel))
    {
        w.status = WaitStatus::Cancelled;
        w.wokeNs = Now();
        return w;
    }
    // The wake-up is stamped at the time waited for: a driver that has
    // moved on since then does not make the waiter late.
    w.wokeNs = end;
    if (time > deadlineNs)
    {
        w.status = WaitStatus::DeadlineReached;
        return w;
    }
    w.status = WaitStatus::Blank;
    w.index = index;
    w.timeNs = time;
    w.missed = missed;
    return w;
}

void VirtualBlankSource::AlignBlanksAt(int64_t t)
{
    // Cleared first so the index and time below come from the unshifted timing.
    SetPhaseShift(0);
    const Fraction r = SaneRate(m_timing.refreshHz);
    // A blank whose time from the timing's own phase is a whole number of
    // nanoseconds: from there the rounding of each later blank is the one
    // it has counted from 0. Such blanks come every `whole` periods.
    const Wide perSecond = Wide(kBlankNsPerSecond) * r.den;
    Wide a = perSecond, b = r.num;
    // Euclid's gcd of 1e9*den and num; every num/gcd blanks span a whole number of nanoseconds. At
    // 60000/1001 Hz the gcd is 20000, so whole = 3, covering exactly 50050000 ns.
    while (b != 0)
        a = std::exchange(b, a % b);
    const int64_t whole = int64_t(Wide(r.num) / a);
    // Rounds t's blank index down to a multiple of whole; the shift then moves that blank onto t.
    const int64_t index = int64_t(FloorDiv(BlankIndexAt(t), whole) * whole);
    SetPhaseShift(t - TimeOfBlank(index));
}

VirtualTimeline* SharedTimeline(const std::vector<VirtualBlankSource*>& sources)
{
    // None for an empty list, and none when any source runs on a different timeline.
    if (sources.empty())
        return nullptr;
    VirtualTimeline& timeline = sources.front()->Timeline();
    for (VirtualBlankSource* source : sources)
        if (&source->Timeline() != &timeline)
            return nullptr;
    return &timeline;
}

uint64_t VirtualTimeCounter::Value()
{
    // With no sources the counter reads 0.
    if (m_sources.empty())
        return 0;
    int64_t now = 0;
    if (VirtualTimeline* timeline = SharedTimeline(m_sources))
        now = timeline->Step(m_stepNs);
    else
    {
        // Sources of their own (tests): the latest time, stepped, for all.
        now = m_sources.front()->Now();
        for (VirtualBlankSource* source : m_sources)
            now = std::max(now, source->Now());
        now += m_stepNs;
        for (VirtualBlankSource* source : m_sources)
            source->AdvanceTo(now);
    }
    // 100 ns ticks, to match the 10 MHz Frequency; negative times read 0.
    return now < 0 ? 0 : uint64_t(now) / 100;
}

int64_t MonotonicNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kBlankNsPerSecond + ts.tv_nsec;
}

bool SleepUntilMonotonic(int64_t ns, const CancelToken* cancel)
{
    // Sleep to shortly before the time, then spin on the clock: a wake-up
    // from clock_nanosleep alone comes tens to hundreds of microseconds late,
    // the spin absorbs that at the cost of a little CPU per blank.
    constexpr int64_t kSlice = 2'000'000;
    constexpr int64_t kSpin = 200'000;
    for (;;)
    {
        if (cancel && cancel->IsCancelled())
            return false;
        const int64_t now = MonotonicNowNs();
        if (now >= ns)
            return true;
        if (ns - now <= kSpin)
        {
            while (MonotonicNowNs() < ns)
                if (cancel && cancel->IsCancelled())
                    return false;
            return true;
        }
        // With a cancel token the sleep is cut into 2 ms slices so a cancel is seen within one;
        // without one it sleeps straight to 200 us before the time.
        const int64_t until = std::min(ns - kSpin, cancel ? now + kSlice : ns);
        timespec ts{time_t(until / kBlankNsPerSecond), long(until % kBlankNsPerSecond)};
        // An interrupted sleep restarts toward the same absolute time.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR)
        {
        }
    }
}

SimulatedBlankSource::SimulatedBlankSource(VerticalBlankTiming timing) : m_timing(timing)
{
    // Blank 0 falls at construction time on the monotonic clock, plus the configured phase.
    m_timing.phaseNs += MonotonicNowNs();
}

int64_t SimulatedBlankSource::Now()
{
    return MonotonicNowNs();
}

BlankWait SimulatedBlankSource::WaitForBlank(int64_t deadlineNs, const CancelToken* cancel)
{
    BlankWait w;
    if (cancel && cancel->IsCancelled())
    {
        w.status = WaitStatus::Cancelled;
        w.wokeNs = Now();
        return w;
    }
    if (TakeFailure())
    {
        w.status = WaitStatus::Failed;
        w.wokeNs = Now();
        return w;
    }
    const int32_t missed = TakeMissed();
    const int64_t index = BlankIndexAt(Now()) + 1 + missed;
    const int64_t time = TimeOfBlank(index);
    const bool deadlineFirst = time > deadlineNs;
    // Sleeps to whichever of the blank and the deadline comes first.
    if (!SleepUntilMonotonic(deadlineFirst ? deadlineNs : time, cancel))
    {
        w.status = WaitStatus::Cancelled;
        w.wokeNs = Now();
        return w;
    }
    // Unlike the virtual wait, the wake is stamped with the real time after the sleep, which can
    // be later than the blank.
    w.wokeNs = Now();
    if (deadlineFirst)
    {
        w.status = WaitStatus::DeadlineReached;
        return w;
    }
    w.status = WaitStatus::Blank;
    w.index = index;
    w.timeNs = time;
    w.missed = missed;
    return w;
}

} // namespace tessaly::display
