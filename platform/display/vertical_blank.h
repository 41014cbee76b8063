// Vertical-blank sources: when each blank of a monitor happens, on the
// source's own nanosecond clock, and a blocking wait for the next one.
// Virtual time for deterministic tests, simulated real time for the
// offscreen back-end, the kernel's DRM events on real hardware.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock/counter.h"
#include "platform/display/virtual_timeline.h"

namespace tessaly::display
{

// A rate as an exact fraction, e.g. 60000/1001 Hz.
struct Fraction
{
    int64_t num = 60;
    int64_t den = 1;
    double ToDouble() const { return den ? double(num) / double(den) : 0.0; }
    bool operator==(const Fraction&) const = default;
};

struct VerticalBlankTiming
{
    Fraction refreshHz{60, 1};
    int64_t phaseNs = 0;       // start of blank 0
    int32_t totalLines = 1125; // scan lines per refresh, blank included
    int32_t visibleLines = 1080;
};

enum class WaitStatus : uint8_t
{
    Blank,           // a blank started; index and time tell which
    DeadlineReached, // the deadline came first
    Cancelled,
    Failed, // the source could not wait (driver error, injected failure)
};

struct BlankWait
{
    WaitStatus status = WaitStatus::Failed;
    int64_t index = -1; // the blank that ended the wait
    int64_t timeNs = 0; // when that blank started
    int64_t wokeNs = 0; // when the waiter ran again (later than timeNs on real clocks)
    int32_t missed = 0; // blanks passed over before it
};

// Set from any thread to end a wait early.
class CancelToken
{
public:
    void Cancel() { m_bCancelled.store(true, std::memory_order_release); }
    void Reset() { m_bCancelled.store(false, std::memory_order_release); }
    bool IsCancelled() const { return m_bCancelled.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_bCancelled{false};
};

enum class BlankSourceKind : uint8_t
{
    Virtual,
    Simulated,
    Drm,
};
std::string_view BlankSourceName(BlankSourceKind kind);
// The kind a setting names ("virtual" or "simulated", in any case); none for
// anything else.
std::optional<BlankSourceKind> ParseBlankSourceName(std::string_view name);

constexpr int64_t kNoDeadline = INT64_MAX;

class VerticalBlankSource
{
public:
    virtual ~VerticalBlankSource() = default;
    virtual BlankSourceKind GetKind() const = 0;
    // The source's clock (ns). Every time below is on this clock.
    virtual int64_t Now() = 0;
    virtual VerticalBlankTiming GetTiming() const = 0;
    // Blocks until the next blank after now, the deadline (absolute, on this
    // clock) or a cancel, whichever comes first; a cancel already set returns
    // at once. Injected faults are taken here.
    virtual BlankWait WaitForBlank(int64_t deadlineNs = kNoDeadline, const CancelToken* cancel = nullptr) = 0;
    // The source's time as a performance-counter reading of the run's clock.
    virtual uint64_t ToCounter(int64_t ns);
    // Work handed to another thread (a frame to present) and that thread's
    // end of it: virtual time stands still in between, real clocks ignore it.
    virtual void HoldForWorker(std::thread::id) {}
    virtual void ReleaseWorker(std::thread::id) {}
    // True when the source's time moves only as the run's own thread goes
    // on, and stands still while work held for a worker is unfinished (a
    // driven virtual timeline): real time then says nothing about when a
    // blank comes.
    virtual bool IsDrivenByRun() const { return false; }
    // True while work handed to a worker holds the source's time still (a
    // driven virtual timeline): a clock that stands still then has not
    // stopped.
    virtual bool IsHeldByWorkers() const { return false; }

    // Arithmetic over GetTiming(); exact for fractional rates.
    // The last blank that started at or before t (negative before blank 0).
    int64_t BlankIndexAt(int64_t t) const;
    int64_t TimeOfBlank(int64_t index) const;
    // The start of the first blank strictly after t.
    int64_t NextBlankAfter(int64_t t) const;
    bool InVerticalBlank(int64_t t) const;
    // The scan line at t, from 0 at the top of the visible area; lines at
    // or past visibleLines are inside the blank.
    int32_t ScanLineAt(int64_t t) const;
    // The length of the blank that starts at the index (rounded up).
    int64_t BlankLength(int64_t index) const;

    // Fault injection: the next wait wakes count blanks late; the next count
    // waits fail at once.
    void InjectMissedBlanks(int32_t count) { m_missNext.store(count); }
    void InjectFailingWaits(int32_t count) { m_failNext.store(count); }

protected:
    // Takes one failing wait when one is injected.
    bool TakeFailure();
    int32_t TakeMissed() { return m_missNext.exchange(0); }

private:
    std::atomic<int32_t> m_missNext{0};
    std::atomic<int32_t> m_failNext{0};
};

// A clock that stands still until waited on or moved, on a timeline that
// several sources (the monitors of one back-end) may share: see
// VirtualTimeline for who moves it. Thread-safe.
class VirtualBlankSource final : public VerticalBlankSource
{
public:
    explicit VirtualBlankSource(const VerticalBlankTiming& timing, int64_t startNs = 0)
        : VirtualBlankSource(timing, std::make_shared<VirtualTimeline>(startNs))
    {
    }
    VirtualBlankSource(const VerticalBlankTiming& timing, std::shared_ptr<VirtualTimeline> timeline)
        : m_timing(timing), m_timeline(std::move(timeline))
    {
    }
    BlankSourceKind GetKind() const override { return BlankSourceKind::Virtual; }
    int64_t Now() override { return m_timeline->Now(); }
    VerticalBlankTiming GetTiming() const override
    {
        VerticalBlankTiming timing = m_timing;
        timing.phaseNs += m_phaseShift.load();
        return timing;
    }
    BlankWait WaitForBlank(int64_t deadlineNs = kNoDeadline, const CancelToken* cancel = nullptr) override;
    // Moves every blank by the time from where the timing puts it, e.g. to
    // put the blanks at whole periods from another clock's zero.
    void SetPhaseShift(int64_t ns) { m_phaseShift.store(ns); }
    // Puts a blank at t and the later ones at whole periods from it, to the
    // nanosecond: blank j after it at t + floor(j x period), whatever t is,
    // so that the blanks fall on the same times of a clock whose zero is t
    // however far that zero lies from this source's own.
    void AlignBlanksAt(int64_t t);
    // Counter ticks of 100 ns from the virtual clock's zero.
    uint64_t ToCounter(int64_t ns) override { return ns < 0 ? 0 : uint64_t(ns) / 100; }
    void HoldForWorker(std::thread::id worker) override { m_timeline->HoldForWorker(worker); }
    void ReleaseWorker(std::thread::id worker) override { m_timeline->ReleaseWorker(worker); }
    bool IsDrivenByRun() const override { return m_timeline->IsDriven(); }
    bool IsHeldByWorkers() const override { return m_timeline->IsHeld(); }

    VirtualTimeline& Timeline() { return *m_timeline; }
    void SetNow(int64_t ns) { m_timeline->SetNow(ns); }
    void Advance(int64_t ns) { m_timeline->AdvanceTo(m_timeline->Now() + ns); }
    // Moves the clock to the time unless it is there or later already.
    void AdvanceTo(int64_t ns) { m_timeline->AdvanceTo(ns); }

private:
    const VerticalBlankTiming m_timing;
    std::atomic<int64_t> m_phaseShift{0};
    const std::shared_ptr<VirtualTimeline> m_timeline;
};

// The one timeline all the sources run on; null when they have several.
VirtualTimeline* SharedTimeline(const std::vector<VirtualBlankSource*>& sources);

// The performance counter of a run in virtual time: the virtual sources'
// clock in 100 ns ticks, moved on by a step at every reading of the
// timeline's driver, as time passes while code runs between two readings
// (see VirtualTimeline::Step); nothing else moves it but the driver's waits,
// so a run reads the same times every time. Sources on timelines of their
// own share one time: a reading takes the latest of theirs and sets them all.
class VirtualTimeCounter final : public ICounter
{
public:
    static constexpr int64_t kDefaultStepNs = 10'000;
    explicit VirtualTimeCounter(std::vector<VirtualBlankSource*> sources, int64_t stepNs = kDefaultStepNs)
        : m_sources(std::move(sources)), m_stepNs(stepNs < 0 ? 0 : stepNs)
    {
    }
    uint64_t Value() override;
    uint64_t Frequency() override { return 10'000'000; }

private:
    const std::vector<VirtualBlankSource*> m_sources;
    const int64_t m_stepNs;
};

// Blanks at the configured rate on the monotonic clock, blank 0 at the
// source's creation (plus the configured phase); waits sleep with
// clock_nanosleep to the blank.
class SimulatedBlankSource final : public VerticalBlankSource
{
public:
    explicit SimulatedBlankSource(VerticalBlankTiming timing);
    BlankSourceKind GetKind() const override { return BlankSourceKind::Simulated; }
    int64_t Now() override;
    VerticalBlankTiming GetTiming() const override { return m_timing; }
    BlankWait WaitForBlank(int64_t deadlineNs = kNoDeadline, const CancelToken* cancel = nullptr) override;

private:
    VerticalBlankTiming m_timing;
};

// CLOCK_MONOTONIC in ns, the clock of the simulated and DRM sources.
int64_t MonotonicNowNs();
// Sleeps until the absolute monotonic time (the last 200 us spinning on the
// clock), looking at the cancel at least every 2 ms; false when cancelled first.
bool SleepUntilMonotonic(int64_t ns, const CancelToken* cancel);

} // namespace tessaly::display
