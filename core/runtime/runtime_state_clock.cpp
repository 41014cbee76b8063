// The parts of the run-time state that work on the installed realtime
// clock: its pause state and qzxSleep.
#include "core/object/int64.h"
#include "core/runtime/clock.h"
#include "core/runtime/runtime_state.h"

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
    do
    {
        if (yield)
        {
            yield(true);
        }
    } while (clock->GetTimeMicrosec() < target);
}
