// The system millisecond timer that the secondary clock reads: a 32-bit
// millisecond count that wraps, whose resolution is raised to 1 ms while a
// period is held. Here a periodic thread refreshes the count every
// millisecond while any period is held; tests replace the timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/thread/thread.h"

namespace tickkit
{

class IMillisecondTimer
{
public:
    virtual ~IMillisecondTimer() = default;
    // The smallest and largest supported periods in ms; false when unknown.
    virtual bool GetCaps(uint32_t& minPeriod, uint32_t& maxPeriod) = 0;
    // Holds a period (counted); false when it is not supported.
    virtual bool BeginPeriod(uint32_t periodMs) = 0;
    virtual void EndPeriod(uint32_t periodMs) = 0;
    // Milliseconds since an arbitrary origin, wrapping after 2^32.
    virtual uint32_t GetTime() = 0;
};

// The count from the performance counter, refreshed by a thread that wakes
// every millisecond while a period is held; between periods it is read
// from the counter directly.
class PeriodicMillisecondTimer final : public IMillisecondTimer
{
public:
    PeriodicMillisecondTimer() = default;
    ~PeriodicMillisecondTimer() override;

    bool GetCaps(uint32_t& minPeriod, uint32_t& maxPeriod) override;
    bool BeginPeriod(uint32_t periodMs) override;
    void EndPeriod(uint32_t periodMs) override;
    uint32_t GetTime() override;

private:
    void Tick();

    std::mutex m_lock;
    int32_t m_nHeld = 0;
    std::atomic<bool> m_bRunning{false};
    std::atomic<uint32_t> m_nValue{0};
    tessaly::Thread m_thread;
};

// The process-wide timer (the periodic one unless a test replaced it).
IMillisecondTimer& CurrentMillisecondTimer();
// nullptr restores the periodic timer; returns the one that was in place.
IMillisecondTimer* SetMillisecondTimerForTesting(IMillisecondTimer* timer);

} // namespace tickkit
