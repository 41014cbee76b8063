/*
 * Tests the counter layer: the real counter's fixed rate and non-decreasing readings, the fake
 * counter's setting, advancing and microsecond conversion with its overflow and rounding cases,
 * and the process-wide counter replaced both by a scope and by direct calls.
 */
#include "platform/clock/counter.h"

#include <gtest/gtest.h>

namespace tessaly
{
namespace
{

TEST(Counter, RealCounterIsMonotonicAtItsFrequency)
{
    RealCounter real;
    EXPECT_EQ(real.Frequency(), 10'000'000u);
    uint64_t last = real.Value();
    EXPECT_GT(last, 0u);
    for (int i = 0; i < 1000; ++i)
    {
        const uint64_t now = real.Value();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(Counter, FakeCounterMovesOnlyWhenTold)
{
    FakeCounter fake(1'000'000, 500);
    EXPECT_EQ(fake.Value(), 500u);
    EXPECT_EQ(fake.Value(), 500u);
    fake.Advance(25);
    EXPECT_EQ(fake.Value(), 525u);
    fake.Set(7);
    EXPECT_EQ(fake.Value(), 7u);

    FakeCounter tenMHz;
    // One whole second gives 10,000,000 ticks and the remaining 500,001 us give 5,000,010.
    tenMHz.AdvanceMicroseconds(1'500'001);
    EXPECT_EQ(tenMHz.Value(), 15'000'010u);
    // A long span at a high frequency must not overflow in the conversion.
    FakeCounter fast(3'000'000'000);
    // The conversion splits this as 10,000,000 s times 3e9, which is 3e16 ticks with no remainder;
    // the plain product 1e13 times 3e9 would not fit in 64 bits.
    fast.AdvanceMicroseconds(10'000'000'000'000); // about 116 days
    EXPECT_EQ(fast.Value(), 30'000'000'000'000'000u);
    FakeCounter odd(3);
    // 999,999 times 3 divided by 1,000,000 is 2.999997, which integer division truncates.
    odd.AdvanceMicroseconds(999'999);
    EXPECT_EQ(odd.Value(), 2u); // rounded down
    EXPECT_EQ(FakeCounter(0).Frequency(), 1u);
}

TEST(Counter, ProcessCounterCanBeSwappedAndRestored)
{
    ICounter& real = CurrentCounter();
    EXPECT_EQ(PerformanceFrequency(), RealCounter::kFrequency);
    FakeCounter fake(1000, 42);
    {
        ScopedCounterForTesting scope(fake);
        EXPECT_EQ(&CurrentCounter(), &fake);
        EXPECT_EQ(PerformanceCounter(), 42u);
        EXPECT_EQ(PerformanceFrequency(), 1000u);
        fake.Advance(8);
        EXPECT_EQ(PerformanceCounter(), 50u);
    }
    EXPECT_EQ(&CurrentCounter(), &real);
    EXPECT_EQ(SetCounterForTesting(&fake), &real);
    // Passing nullptr puts the real counter back and returns the fake installed by the line above.
    EXPECT_EQ(SetCounterForTesting(nullptr), &fake);
    EXPECT_EQ(&CurrentCounter(), &real);
}

} // namespace
} // namespace tessaly
