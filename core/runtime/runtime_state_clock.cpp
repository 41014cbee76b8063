// The parts of the run-time state that work on the installed realtime
// clock: its pause state and qzxSleep.
#include "core/object/int64.h"
#include "core/runtime/clock.h"
#include "core/runtime/clock_counter.h"
#include "core/runtime/run_timing.h"
#include "core/runtime/runtime_state.h"

#include <atomic>
#include <mutex>

#include "platform/clock/counter.h"
#include "platform/clock/counter_generation.h"

namespace
{

std::mutex g_clockCounterLock;
std::atomic<tessaly::ICounter*> g_clockCounter{nullptr};
// Added to the performance counter once a module's counter, which ran
// ahead of it, was taken away.
std::atomic<uint64_t> g_clockCounterOffset{0};

} // namespace

bool qzxSetClockCounter(tessaly::ICounter* counter)
{
    std::lock_guard lock(g_clockCounterLock);
    if (counter && counter->Frequency() != tessaly::PerformanceFrequency())
    {
        return false;
    }
    tessaly::ICounter* previous = g_clockCounter.exchange(counter);
    if (previous && previous != counter)
    {
        const uint64_t stood = previous->Value();
        const uint64_t real = tessaly::PerformanceCounter();
        if (stood > real + g_clockCounterOffset.load())
        {
            g_clockCounterOffset.store(stood - real);
        }
    }
    return true;
}

uint64_t qzxGetClockCounter()
{
    if (tessaly::ICounter* counter = g_clockCounter.load(std::memory_order_acquire))
    {
        return counter->Value();
    }
    return tessaly::PerformanceCounter() + g_clockCounterOffset.load(std::memory_order_relaxed);
}

bool ClockCounterIsReal()
{
    return g_clockCounter.load(std::memory_order_acquire) == nullptr && tessaly::CounterIsReal();
}

uint64_t qzxGetClockCounterFrequency()
{
    return tessaly::PerformanceFrequency();
}

uint64_t qzxGetClockCounterWithGeneration(uint64_t* generation)
{
    uint64_t number = 0;
    uint64_t value = 0;
    if (tessaly::ICounter* counter = g_clockCounter.load(std::memory_order_acquire))
    {
        // Before the counter: a replacement between the two is then seen
        // by the next reading, never missed.
        number = tessaly::CounterGeneration();
        value = counter->Value();
    }
    else
    {
        value = tessaly::PerformanceCounterAndGeneration(number) +
                g_clockCounterOffset.load(std::memory_order_relaxed);
    }
    if (generation)
    {
        *generation = number;
    }
    return value;
}

// The NTP time stamp of the installed clock's time 0, as a network-time
// clock publishes it in its reserved values; a clock that stores nothing
// there gives 0 for both halves.
bool ReadRealtimeClockStartTime(int32_t& high, int32_t& low)
{
    CClock* clock = qzxGetRealtimeClock();
    if (!clock)
    {
        return false;
    }
    high = clock->GetReservedValue(1001);
    low = clock->GetReservedValue(1002);
    return true;
}

void InstallRealtimeClockStartTimeSource()
{
    CInt64::SetStartTimeSource(&ReadRealtimeClockStartTime);
}

bool qzxIsClockPaused()
{
    CClock* clock = qzxGetRealtimeClock();
    return clock && clock->IsPaused();
}

void qzxPauseClocks()
{
    CClock* clock = qzxGetRealtimeClock();
    if (!clock || clock->IsPaused() || !clock->Pause())
    {
        return;
    }
    if (auto signal = GetRuntimeStateServices().signalClockStop)
    {
        signal(true);
    }
}

void qzxResumeClocks()
{
    CClock* clock = qzxGetRealtimeClock();
    if (!clock || !clock->IsPaused() || !clock->Resume())
    {
        return;
    }
    if (auto signal = GetRuntimeStateServices().signalClockStop)
    {
        signal(false);
    }
}

void qzxSleep(int32_t ms)
{
    CClock* clock = qzxGetRealtimeClock();
    if (!clock)
    {
        return;
    }
    // A negative time waits like 0: added as a wrapped unsigned value it
    // would put the target near 2^64 while the clock is still below it, and
    // the loop would never end.
    const uint64_t wait = ms > 0 ? static_cast<uint64_t>(ms) * 1000u : 0u;
    const uint64_t target = clock->GetTimeMicrosec() + wait;
    const auto yield = GetRuntimeStateServices().yield;
    uint64_t now = clock->GetTimeMicrosec();
    do
    {
        RtePaceWait(now, target);
        if (yield)
        {
            yield(true);
        }
    } while ((now = clock->GetTimeMicrosec()) < target);
}
