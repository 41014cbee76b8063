// The millisecond-timer clock over a fake timer, and the periodic timer's
// period bookkeeping.
#include <gtest/gtest.h>

#include "clocks/TickKit/millisecond_timer.h"
#include "clocks/TickKit/mm_clock.h"

namespace
{

// Stands in for the system millisecond timer; m_held counts periods begun minus ended, so tests
// can check that Init and UnInit balance.
class FakeTimer final : public tickkit::IMillisecondTimer
{
public:
    // Reports the configured range; m_capsOk false makes the query fail.
    bool GetCaps(uint32_t& minPeriod, uint32_t& maxPeriod) override
    {
        minPeriod = m_min;
        maxPeriod = m_max;
        return m_capsOk;
    }
    bool BeginPeriod(uint32_t) override
    {
        if (!m_beginOk)
            return false;
        ++m_held;
        return true;
    }
    void EndPeriod(uint32_t) override { --m_held; }
    uint32_t GetTime() override { return m_now; }

    uint32_t m_now = 0;
    uint32_t m_min = 1;
    uint32_t m_max = 1000000;
    bool m_capsOk = true;
    bool m_beginOk = true;
    int m_held = 0;
};

// The pieces the base leaves open, so the class can be made.
class TestMMClock final : public CMMClock
{
public:
    int OnInit() override { return 1; }
    bool Pause() override { return false; }
    bool Resume() override { return false; }
    int OnUnInit() override { return 1; }
    std::string GetInformation() override { return {}; }
    int64_t GetNumberOfMinutesUntilRollover() override { return 1 << 20; }
    const GUID& GetGuid() const override { return m_guid; }
    std::string GetStartTimeNative() override { return {}; }
    bool IsPaused() const override { return false; }

private:
    GUID m_guid{};
};

class MMClockTest : public ::testing::Test
{
protected:
    void SetUp() override { tickkit::SetMillisecondTimerForTesting(&m_timer); }
    void TearDown() override { tickkit::SetMillisecondTimerForTesting(nullptr); }
    FakeTimer m_timer;
};

TEST_F(MMClockTest, CountsTimerMillisecondsWhateverTheScale)
{
    // Each scale gets a fresh clock at timer 1000, so 37 ms later it must read 37 ms and 37,000 us
    // whatever the scale.
    for (double scale : {1.0, 2.0, 0.5})
    {
        m_timer.m_now = 1000;
        TestMMClock clock;
        clock.SetScale(scale);
        ASSERT_EQ(clock.Init(), 1);
        clock.Start();
        m_timer.m_now += 37;
        EXPECT_EQ(clock.GetTimeMillisec(), 37u) << scale;
        EXPECT_EQ(clock.GetTimeMicrosec(), 37'000u) << scale;
        clock.UnInit();
    }
    // Every Init was matched by UnInit, so no period is still held.
    EXPECT_EQ(m_timer.m_held, 0);
}

TEST_F(MMClockTest, ATimerWrapBetweenStartAndReadGivesTheElapsedTime)
{
    m_timer.m_now = 0xFFFFFFF0u;
    TestMMClock clock;
    clock.Init();
    clock.Start();
    // The timer wrapped: 0x10 - 0xFFFFFFF0 in 32-bit unsigned arithmetic is 0x20, 32 ms.
    m_timer.m_now = 0x10u;
    EXPECT_EQ(clock.GetTimeMillisec(), 0x20u);
}

TEST_F(MMClockTest, InitRefusesATimerThatCannotRunAtOneMillisecond)
{
    struct Case
    {
        bool capsOk;
        uint32_t min;
        uint32_t max;
        bool beginOk;
    };
    // The four ways 1 ms is out of reach: the caps query fails, the minimum period is 2, the
    // maximum is 0, or beginning the period fails.
    for (const Case& c : {Case{false, 1, 10, true}, Case{true, 2, 10, true}, Case{true, 1, 0, true},
                          Case{true, 1, 10, false}})
    {
        m_timer.m_capsOk = c.capsOk;
        m_timer.m_min = c.min;
        m_timer.m_max = c.max;
        m_timer.m_beginOk = c.beginOk;
        TestMMClock clock;
        EXPECT_EQ(clock.Init(), 0);
        // UnInit after a failed Init must not give back a period it never took.
        clock.UnInit();
        EXPECT_EQ(m_timer.m_held, 0); // the resolution was left as it was
    }
}

TEST(PeriodicMillisecondTimer, RefreshesWhileAPeriodIsHeldAndStopsAfterTheLast)
{
    tickkit::PeriodicMillisecondTimer timer;
    // A period of 0 is refused.
    EXPECT_FALSE(timer.BeginPeriod(0));
    ASSERT_TRUE(timer.BeginPeriod(1));
    ASSERT_TRUE(timer.BeginPeriod(1));
    timer.EndPeriod(1);
    timer.EndPeriod(1);
    timer.EndPeriod(1); // unbalanced: ignored
    // After the last hold ended, a new one can begin.
    ASSERT_TRUE(timer.BeginPeriod(1));
    timer.EndPeriod(1);
}

} // namespace
