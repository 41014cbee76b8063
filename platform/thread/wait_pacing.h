// How a timed wait spends its time: asleep for most of it, spinning only the
// last stretch before its end, so that a thread raised to a realtime policy
// never holds a processor for long and the kernel never has to throttle it.
#pragma once

#include <cstdint>

namespace tessaly
{

struct WaitPacing
{
    // The stretch before the end that is spun, not slept: it covers the
    // system's wake-up latency, so the wait still ends on time.
    uint64_t spinMicro = 500;
    // The longest single sleep: a wait that also watches for input or for
    // another thread looks again at least this often.
    uint64_t sliceMicro = 1000;
};

// A wait that has no end of its own (it ends on input or on another thread).
constexpr uint64_t kWaitHasNoEnd = UINT64_MAX;

// How long to sleep before the wait looks again, at the time now of a wait
// that ends at end (both in the same clock's microseconds): nothing in the
// last stretch or past the end, else up to a slice and never into the last
// stretch.
uint64_t WaitSleepBefore(uint64_t now, uint64_t end, const WaitPacing& pacing = {});

// Sleeps on the monotonic clock; returns early only when a signal ends the
// sleep.
void SleepMicroseconds(uint64_t micro);

} // namespace tessaly
