// The performance counter: a monotonic tick count and its frequency, read
// through a process-wide counter that tests can replace with a fake.
//
// The real counter reads CLOCK_MONOTONIC_RAW (not slewed by time
// synchronisation) and counts in 100 ns ticks, a frequency of 10 MHz, as the
// counter usually runs on Windows: code that computes ticks * 1000000 /
// frequency in 64 bits stays far from overflow for weeks of uptime.
// Callers must still only ever use value / frequency, never assume a rate.
#pragma once

#include <atomic>
#include <cstdint>

namespace tessaly
{

class ICounter
{
public:
    virtual ~ICounter() = default;
    // The current tick count; never decreases.
    virtual uint64_t Value() = 0;
    // Ticks per second; constant for the life of the counter, never 0.
    virtual uint64_t Frequency() = 0;
};

// The system's monotonic raw clock in 100 ns ticks.
class RealCounter final : public ICounter
{
public:
    static constexpr uint64_t kFrequency = 10'000'000;
    uint64_t Value() override;
    uint64_t Frequency() override { return kFrequency; }
};

// A counter that moves only when told; safe to read and move from several
// threads.
class FakeCounter final : public ICounter
{
public:
    explicit FakeCounter(uint64_t frequency = RealCounter::kFrequency, uint64_t start = 0)
        : m_frequency(frequency ? frequency : 1), m_value(start)
    {
    }
    uint64_t Value() override { return m_value.load(std::memory_order_acquire); }
    uint64_t Frequency() override { return m_frequency; }

    void Set(uint64_t value) { m_value.store(value, std::memory_order_release); }
    void Advance(uint64_t ticks) { m_value.fetch_add(ticks, std::memory_order_acq_rel); }
    // Advances by whole microseconds at this counter's frequency (rounded down).
    void AdvanceMicroseconds(uint64_t us);

private:
    const uint64_t m_frequency;
    std::atomic<uint64_t> m_value;
};

// The process-wide counter's value and frequency.
uint64_t PerformanceCounter();
uint64_t PerformanceFrequency();

// The process-wide counter (the real one unless a test replaced it).
ICounter& CurrentCounter();

// Whether the process-wide counter is the system's (not a test's or a
// virtual time's).
bool CounterIsReal();

// Replaces the process-wide counter; nullptr restores the real one. Returns
// the one that was in place. The counter given must outlive its use.
ICounter* SetCounterForTesting(ICounter* counter);

// Puts a counter in place for a scope and restores the previous one.
class ScopedCounterForTesting
{
public:
    explicit ScopedCounterForTesting(ICounter& counter) : m_previous(SetCounterForTesting(&counter)) {}
    ~ScopedCounterForTesting() { SetCounterForTesting(m_previous); }
    ScopedCounterForTesting(const ScopedCounterForTesting&) = delete;
    ScopedCounterForTesting& operator=(const ScopedCounterForTesting&) = delete;

private:
    ICounter* m_previous;
};

} // namespace tessaly
