/*
 * Paces waits: WaitSleepBefore keeps each sleep at or below sliceMicro and ends it before the last
 * spinMicro before the end, and SleepMicroseconds sleeps on the monotonic clock.
 */
#include "platform/thread/wait_pacing.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace tessaly
{

uint64_t WaitSleepBefore(uint64_t now, uint64_t end, const WaitPacing& pacing)
{
    if (end == kWaitHasNoEnd)
        return pacing.sliceMicro;
    if (now >= end || end - now <= pacing.spinMicro)
        return 0;
    // With a slice of 1000, a spin of 500, now = 15900 and end = 16667, this gives min(267, 1000)
    // = 267.
    return std::min(end - now - pacing.spinMicro, pacing.sliceMicro);
}

void SleepMicroseconds(uint64_t micro)
{
    if (micro == 0)
        return;
    timespec span{};
    span.tv_sec = static_cast<time_t>(micro / 1000000u);
    span.tv_nsec = static_cast<long>((micro % 1000000u) * 1000u);
    clock_nanosleep(CLOCK_MONOTONIC, 0, &span, nullptr);
}

} // namespace tessaly
