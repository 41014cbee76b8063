// The client's time base: the stored true frequency, extrapolation from the
// counter, and whole bases for readers while the polling thread publishes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "clocks/NetTimeKit/ntp_units.h"
#include "clocks/NetTimeKit/sntp_client.h"
#include "clocks/NetTimeKit/time_base.h"

namespace
{

// Each case builds a new client over a 10 MHz counter. A stored frequency strictly within 0.1 % of
// nominal is kept; zero, negative, or off by 0.1 % or more gives the nominal 10,000,000.
TEST(TimeBaseTest, StoredTrueFrequencyIsUsedOnlyWithinOnePerMille)
{
    struct Case
    {
        int64_t stored;
        int64_t expected;
    } cases[] = {
        {0, 10'000'000},          {10'005'000, 10'005'000}, // 0.05 % fast
        {9'995'000, 9'995'000},   {10'020'000, 10'000'000}, // 0.2 % is not believed
        {10'010'000, 10'000'000},                           // the bounds themselves are out
        {9'990'000, 10'000'000},  {10'009'999, 10'009'999}, {-10'000'000, 10'000'000},
    };
    tessaly::FakeCounter counter(10'000'000);
    for (const Case& c : cases)
    {
        SntpClientSettings settings;
        settings.storedTrueFrequency = c.stored;
        CSNTPClient client(settings, counter);
        EXPECT_EQ(client.GetTrueFrequency(), c.expected) << c.stored;
    }
}

TEST(TimeBaseTest, ExtrapolatesForwardBackwardAndOverLongSpans)
{
    const uint64_t t0 = uint64_t{3'976'000'000} << 24;
    const CTimeBase base{t0, 1'000'000'000, 10'000'000, 0};
    EXPECT_EQ(ExtrapolateTimeBase(base, 1'000'000'000, 1), t0);
    // 10,000,000 ticks past the base counter at 10 MHz is exactly one second later; 5,000,000
    // ticks before it is half a second earlier.
    EXPECT_EQ(ExtrapolateTimeBase(base, 1'010'000'000, 1), t0 + sntp::kUnitsPerSecond);
    EXPECT_EQ(ExtrapolateTimeBase(base, 995'000'000, 1), t0 - sntp::kUnitsPerSecond / 2);
    // Three days at 10 MHz: ticks * 10^7 no longer fits 64 bits.
    const int64_t threeDays = int64_t{3} * 86400 * 10'000'000;
    // Three days is 2,592,000,000,000 ticks. Times 10^7 that is about 2.6 × 10^19, above 2^64
    // (about 1.8 × 10^19), so the 128-bit path runs.
    EXPECT_EQ(ExtrapolateTimeBase(base, 1'000'000'000 + threeDays, 1),
              t0 + uint64_t{3} * 86400 * sntp::kUnitsPerSecond);
    // A counter running 20 ppm fast with its true frequency in the base.
    const CTimeBase fast{t0, 0, 10'000'200, 0};
    // At the base's own 10,000,200 ticks per second, that many ticks is one second. The fallback
    // of 1 is not used because the base's frequency is positive.
    EXPECT_EQ(ExtrapolateTimeBase(fast, 10'000'200, 1), t0 + sntp::kUnitsPerSecond);
    // A base without a frequency uses the fallback instead of dividing by 0.
    const CTimeBase none{t0, 0, 0, 0};
    // A frequency of 0 falls back to 10,000,000, so 10,000,000 ticks is one second.
    EXPECT_EQ(ExtrapolateTimeBase(none, 10'000'000, 10'000'000), t0 + sntp::kUnitsPerSecond);
}

TEST(TimeBaseTest, ReadersNeverSeeAMixOfTwoBases)
{
    CTimeBaseCell cell;
    // This first base is the i = 0 case of the relations the readers check: 0 = 0 × 7, 1 = 0 + 1,
    // 0 = -0.
    cell.Store({0, 0, 1, 0});
    std::atomic<bool> done{false};
    std::atomic<int64_t> torn{0};
    std::atomic<int64_t> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
    {
        readers.emplace_back(
            [&]
            {
                while (!done.load(std::memory_order_relaxed))
                {
                    const CTimeBase b = cell.Load();
                    // Every published base satisfies these relations.
                    if (b.ntpTime != static_cast<uint64_t>(b.counter) * 7 || b.frequency != b.counter + 1 ||
                        b.jumpOffset != -b.counter)
                    {
                        torn.fetch_add(1);
                    }
                    reads.fetch_add(1, std::memory_order_relaxed);
                }
            });
    }
    // Publish until the readers have overlapped with plenty of stores.
    for (int64_t i = 1; i <= 50'000'000 && (reads.load(std::memory_order_relaxed) < 200'000 || i < 200'000);
         ++i)
    {
        cell.Store({static_cast<uint64_t>(i) * 7, i, i + 1, -i});
    }
    done = true;
    for (std::thread& t : readers)
    {
        t.join();
    }
    EXPECT_EQ(torn.load(), 0);
    // A positive read count shows the check actually ran.
    EXPECT_GT(reads.load(), 0);
}

TEST(TimeBaseTest, FrequencyChangeFromNowKeepsTheTimeContinuous)
{
    tessaly::FakeCounter counter(10'000'000, 5'000'000);
    CSNTPClient client(SntpClientSettings{}, counter);
    // The base puts NTP second 100 at counter 5,000,000, at a nominal 10 MHz.
    client.SetTimeBase({uint64_t{100} << 24, 5'000'000, 10'000'000, 0});
    // 4,000,000 ticks is 0.4 s at 10 MHz.
    counter.Advance(4'000'000);
    const uint64_t before = client.GetNtpTime();
    client.SetFrequencyFromNow(10'000'600);
    // Changing the frequency re-anchors at the current reading, so the time at that instant is
    // unchanged.
    EXPECT_EQ(client.GetNtpTime(), before);
    EXPECT_EQ(client.GetTrueFrequency(), 10'000'600);
    // Only ticks after the change use the new rate: 10,000,600 of them make exactly one second.
    counter.Advance(10'000'600);
    EXPECT_EQ(client.GetNtpTime(), before + sntp::kUnitsPerSecond);
}

TEST(TimeBaseTest, OutOfRangePollIntervalAndTimeoutFallBackToTheDefaults)
{
    struct Case
    {
        int32_t pollInterval, timeout, expectedPoll, expectedTimeout;
    } cases[] = {
        {0, 0, 500, 50}, {9, -5, 500, 50}, {-100, 1, 500, 1}, {10, 50, 10, 50}, {1000, 200, 1000, 200},
    };
    tessaly::FakeCounter counter;
    for (const Case& c : cases)
    {
        SntpClientSettings settings;
        settings.pollInterval = c.pollInterval;
        settings.timeout = c.timeout;
        CSNTPClient client(settings, counter);
        EXPECT_EQ(client.GetPollInterval(), c.expectedPoll) << c.pollInterval;
        EXPECT_EQ(client.GetTimeout(), c.expectedTimeout) << c.timeout;
    }
}

} // namespace
