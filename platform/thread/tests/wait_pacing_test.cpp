#include "platform/thread/wait_pacing.h"

#include <gtest/gtest.h>

namespace tessaly
{
namespace
{

TEST(WaitPacing, SleepsUpToASliceAndNeverIntoTheLastStretch)
{
    const WaitPacing pacing{500, 1000};
    struct Case
    {
        uint64_t now, end, sleep;
    } cases[] = {
        {0, 16667, 1000},         // far from the end: a whole slice
        {15000, 16667, 1000},     // 1667 left: a slice still ends before the last stretch
        {15900, 16667, 267},      // only the part before the last stretch
        {16167, 16667, 0},        // in the last stretch: spin
        {16600, 16667, 0},        //
        {16667, 16667, 0},        // at the end
        {17000, 16667, 0},        // past it
        {0, kWaitHasNoEnd, 1000}, // no end of its own: a slice at a time
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaitSleepBefore(c.now, c.end, pacing), c.sleep) << c.now << " to " << c.end;
}

TEST(WaitPacing, AWaitOnAFakeClockSleepsAllButItsLastStretch)
{
    // A wait of one refresh, each pass costing 3 us: the sleeps add up to
    // the wait less the last stretch, and the spinning passes stay within it.
    const WaitPacing pacing{500, 1000};
    const uint64_t end = 16667;
    uint64_t now = 0, slept = 0, spun = 0;
    while (now < end)
    {
        const uint64_t sleep = WaitSleepBefore(now, end, pacing);
        if (sleep > 0)
        {
            ASSERT_LE(now + sleep, end - pacing.spinMicro);
        }
        slept += sleep;
        if (sleep == 0)
            spun += 3;
        now += sleep + 3;
    }
    EXPECT_GE(slept, end - pacing.spinMicro - 17 * 3);
    EXPECT_LE(spun, pacing.spinMicro + 3);
}

} // namespace
} // namespace tessaly
