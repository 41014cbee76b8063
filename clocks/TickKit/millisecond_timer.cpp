/*
 * Provides a 32-bit, wrapping millisecond count taken from the performance counter. BeginPeriod
 * and EndPeriod keep a count of held periods. The first hold starts a thread that stores the count
 * into an atomic every millisecond, and GetTime returns that atomic. When the last hold ends the
 * thread is joined, and GetTime computes the count directly. CurrentMillisecondTimer returns one
 * process-wide periodic timer unless a test has installed a replacement.
 */
#include "clocks/TickKit/millisecond_timer.h"

#include <time.h>

#include "platform/clock/counter.h"

namespace tickkit
{
namespace
{

constexpr uint32_t kPeriodMs = 1;
constexpr uint32_t kMaxPeriodMs = 1000000;

uint32_t MillisecondsFromCounter()
{
    const uint64_t value = tessaly::PerformanceCounter();
    const uint64_t frequency = tessaly::PerformanceFrequency();
    // Split so that value * 1000 cannot overflow.
    const uint64_t ms = value / frequency * 1000 + value % frequency * 1000 / frequency;
    // Keeping the low 32 bits makes the count wrap every 2^32 ms.
    return static_cast<uint32_t>(ms);
}

std::atomic<IMillisecondTimer*> g_testTimer{nullptr};

} // namespace

PeriodicMillisecondTimer::~PeriodicMillisecondTimer()
{
    m_bRunning = false;
    m_thread.Join();
}

bool PeriodicMillisecondTimer::GetCaps(uint32_t& minPeriod, uint32_t& maxPeriod)
{
    minPeriod = kPeriodMs;
    maxPeriod = kMaxPeriodMs;
    return true;
}

bool PeriodicMillisecondTimer::BeginPeriod(uint32_t periodMs)
{
    if (periodMs < kPeriodMs || periodMs > kMaxPeriodMs)
    {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the first hold starts the thread. The value is seeded before running is set, so GetTime
    // never returns a stale value once running reads true.
    if (m_nHeld++ == 0)
    {
        m_thread.Join();
        m_nValue = MillisecondsFromCounter();
        m_bRunning = true;
        m_thread = tessaly::Thread("mm-timer", [this] { Tick(); });
    }
    return true;
}

void PeriodicMillisecondTimer::EndPeriod(uint32_t)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // An EndPeriod with no hold outstanding does nothing, so the count never goes negative. Only
    // the last release stops and joins the thread.
    if (m_nHeld > 0 && --m_nHeld == 0)
    {
        m_bRunning = false;
        m_thread.Join();
    }
}

uint32_t PeriodicMillisecondTimer::GetTime()
{
    // This read takes no lock. While running, it can be up to about one period old.
    return m_bRunning ? m_nValue.load(std::memory_order_acquire) : MillisecondsFromCounter();
}

void PeriodicMillisecondTimer::Tick()
{
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (m_bRunning.load(std::memory_order_acquire))
    {
        // Each deadline is one period after the previous deadline, not after the wake-up, so late
        // wake-ups do not add up to drift.
        next.tv_nsec += 1000000L * kPeriodMs;
        if (next.tv_nsec >= 1000000000L)
        {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        m_nValue.store(MillisecondsFromCounter(), std::memory_order_release);
    }
}

IMillisecondTimer& CurrentMillisecondTimer()
{
    static PeriodicMillisecondTimer periodic;
    // The replacement is checked on every call, so installing or removing one takes effect at
    // once.
    IMillisecondTimer* test = g_testTimer.load();
    return test ? *test : periodic;
}

IMillisecondTimer* SetMillisecondTimerForTesting(IMillisecondTimer* timer)
{
    return g_testTimer.exchange(timer);
}

} // namespace tickkit
