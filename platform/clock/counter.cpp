// The performance counter over CLOCK_MONOTONIC_RAW, and the swappable
// process-wide counter.
#include "platform/clock/counter.h"

#include <time.h>

namespace tessaly
{
namespace
{

RealCounter g_realCounter;
std::atomic<ICounter*> g_current{&g_realCounter};

} // namespace

uint64_t RealCounter::Value()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<uint64_t>(now.tv_sec) * kFrequency + static_cast<uint64_t>(now.tv_nsec) / 100;
}

void FakeCounter::AdvanceMicroseconds(uint64_t us)
{
    // Split to avoid overflow of us * frequency for long spans.
    const uint64_t ticks = (us / 1'000'000) * m_frequency + (us % 1'000'000) * m_frequency / 1'000'000;
    Advance(ticks);
}

uint64_t PerformanceCounter()
{
    return CurrentCounter().Value();
}

uint64_t PerformanceFrequency()
{
    return CurrentCounter().Frequency();
}

ICounter& CurrentCounter()
{
    return *g_current.load(std::memory_order_acquire);
}

ICounter* SetCounterForTesting(ICounter* counter)
{
    return g_current.exchange(counter ? counter : &g_realCounter, std::memory_order_acq_rel);
}

} // namespace tessaly
