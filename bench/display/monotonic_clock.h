// The run's realtime clock on the monotonic clock, which the simulated
// vertical-blank source follows too: the display benchmarks' clock.
#pragma once

#include <cstdint>

#include "platform/display/vertical_blank.h"
#include "tests/fake_clock/reading_clock.h"

namespace bench
{

class MonotonicClock final : public tessaly::ReadingClock
{
public:
    uint64_t GetTimeMicrosec() override
    {
        return static_cast<uint64_t>(tessaly::display::MonotonicNowNs() / 1000);
    }
};

} // namespace bench
