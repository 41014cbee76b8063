// Publishing and reading the time base under a sequence lock.
#include "clocks/NetTimeKit/time_base.h"

#include "clocks/NetTimeKit/ntp_units.h"

void CTimeBaseCell::Store(const CTimeBase& base)
{
    const uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    // Each field is released after the odd count, and each is acquired by a
    // reader before it reads the count again: a reader that saw any new field
    // sees the count changed. (No fences: the thread sanitizer cannot follow
    // them, and on x86 these orders cost nothing more.)
    m_ntpTime.store(base.ntpTime, std::memory_order_release);
    m_counter.store(base.counter, std::memory_order_release);
    m_frequency.store(base.frequency, std::memory_order_release);
    m_jumpOffset.store(base.jumpOffset, std::memory_order_release);
    m_sequence.store(sequence + 2, std::memory_order_release);
}

CTimeBase CTimeBaseCell::Load() const
{
    CTimeBase base;
    for (;;)
    {
        const uint32_t before = m_sequence.load(std::memory_order_acquire);
        base.ntpTime = m_ntpTime.load(std::memory_order_acquire);
        base.counter = m_counter.load(std::memory_order_acquire);
        base.frequency = m_frequency.load(std::memory_order_acquire);
        base.jumpOffset = m_jumpOffset.load(std::memory_order_acquire);
        const uint32_t after = m_sequence.load(std::memory_order_relaxed);
        // An odd count or a change means a publication overlapped: the
        // writer holds the cell for four stores only, so retrying is brief.
        if (before == after && (before & 1) == 0)
        {
            return base;
        }
    }
}

uint64_t ExtrapolateTimeBase(const CTimeBase& base, int64_t counter, int64_t fallbackFrequency)
{
    const int64_t frequency =
        base.frequency > 0 ? base.frequency : (fallbackFrequency > 0 ? fallbackFrequency : 1);
    const bool backwards = counter < base.counter;
    const uint64_t ticks = backwards ? static_cast<uint64_t>(base.counter) - static_cast<uint64_t>(counter)
                                     : static_cast<uint64_t>(counter) - static_cast<uint64_t>(base.counter);
    uint64_t hundredNs;
    // ticks * 10^7 overflows 64 bits after about a day at 10 MHz; only then
    // is the wider product needed.
    if (ticks <= UINT64_MAX / sntp::kHundredNsPerSecond)
    {
        hundredNs = ticks * sntp::kHundredNsPerSecond / static_cast<uint64_t>(frequency);
    }
    else
    {
        const unsigned __int128 wide = static_cast<unsigned __int128>(ticks) * sntp::kHundredNsPerSecond /
                                       static_cast<uint64_t>(frequency);
        hundredNs = wide > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(wide);
    }
    const uint64_t units = sntp::UnitsFromHundredNs(hundredNs);
    return backwards ? base.ntpTime - units : base.ntpTime + units;
}
