// The performance counter over CLOCK_MONOTONIC_RAW, and the swappable
// process-wide counter.
#include "platform/clock/counter.h"
#include "platform/clock/counter_generation.h"

#include <time.h>

namespace tessaly
{
namespace
{

RealCounter g_realCounter;
std::atomic<ICounter*> g_current{&g_realCounter};
std::atomic<uint64_t> g_generation{1};

inline uint64_t ReadRealCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<uint64_t>(now.tv_sec) * RealCounter::kFrequency +
           static_cast<uint64_t>(now.tv_nsec) / 100;
}

} // namespace

uint64_t RealCounter::Value()
{
    return ReadRealCounter();
}

void FakeCounter::AdvanceMicroseconds(uint64_t us)
{
    // Split to avoid overflow of us * frequency for long spans.
    const uint64_t ticks = (us / 1'000'000) * m_frequency + (us % 1'000'000) * m_frequency / 1'000'000;
    Advance(ticks);
}

uint64_t PerformanceCounter()
{
    // The real counter is read in place: every realtime clock reading comes
    // through here, and it should cost the system call and nothing more.
    ICounter* counter = g_current.load(std::memory_order_acquire);
    return counter == &g_realCounter ? ReadRealCounter() : counter->Value();
}

uint64_t PerformanceFrequency()
{
    return CurrentCounter().Frequency();
}

ICounter& CurrentCounter()
{
    return *g_current.load(std::memory_order_acquire);
}

bool CounterIsReal()
{
    return g_current.load(std::memory_order_acquire) == &g_realCounter;
}

ICounter* SetCounterForTesting(ICounter* counter)
{
    ICounter* previous = g_current.exchange(counter ? counter : &g_realCounter, std::memory_order_acq_rel);
    g_generation.fetch_add(1, std::memory_order_acq_rel);
    return previous;
}

uint64_t CounterGeneration()
{
    return g_generation.load(std::memory_order_acquire);
}

uint64_t PerformanceCounterAndGeneration(uint64_t& generation)
{
    generation = g_generation.load(std::memory_order_acquire);
    ICounter* counter = g_current.load(std::memory_order_acquire);
    return counter == &g_realCounter ? ReadRealCounter() : counter->Value();
}

} // namespace tessaly
