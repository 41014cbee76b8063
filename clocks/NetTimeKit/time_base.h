// The time base of the network-time clock: the NTP time at one counter value
// and the rate that extrapolates from there, published by the polling thread
// and read by any thread without blocking. A sequence lock makes every read
// see one whole published base, never a mix of two.
#pragma once

#include <atomic>
#include <cstdint>

struct CTimeBase
{
    uint64_t ntpTime = 0;   // client units at the moment the counter showed `counter`
    int64_t counter = 0;    // performance-counter value
    int64_t frequency = 0;  // counter ticks per second used for extrapolation
    int64_t jumpOffset = 0; // accumulated jump offset, published with the base, not read
};

// One published base. Writers must be serialised by the caller; readers may
// run on any thread at any time and never wait for a lock.
class CTimeBaseCell
{
public:
    void Store(const CTimeBase& base);
    CTimeBase Load() const;

private:
    std::atomic<uint32_t> m_sequence{0};
    std::atomic<uint64_t> m_ntpTime{0};
    std::atomic<int64_t> m_counter{0};
    std::atomic<int64_t> m_frequency{0};
    std::atomic<int64_t> m_jumpOffset{0};
};

// The time of `base` at the counter value `counter`: the base's NTP time plus
// the elapsed ticks converted at the base's frequency, through 100-ns units.
// A counter before the base's counter counts backwards; a frequency of 0 or
// less stands for `fallbackFrequency`.
uint64_t ExtrapolateTimeBase(const CTimeBase& base, int64_t counter, int64_t fallbackFrequency);
