#include "core/runtime/run_timing.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "core/runtime/priority_definition.h"
#include "core/runtime/tests/fake_scheduler.h"
#include "core/runtime/yield.h"
#include "platform/clock/counter.h"

namespace
{

// Sleeps on a fake clock: each sleep moves it on by what was asked.
class FakeSleeper final : public IWaitSleeper
{
public:
    void SleepMicroseconds(uint64_t micro) override
    {
        m_now += micro;
        m_sleeps.push_back(micro);
    }
    uint64_t m_now = 0;
    std::vector<uint64_t> m_sleeps;
};

class RunTimingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = SetWaitSleeperForTesting(&m_sleeper);
        CPriorityDefinition::SetMultiCoreQuery([] { return true; });
        ClearThreadPriorityRecords();
        SetOSThreadPriorityId(1);
    }
    void TearDown() override
    {
        SetWaitSleeperForTesting(m_previous);
        CPriorityDefinition::SetMultiCoreQuery(nullptr);
        ClearThreadPriorityRecords();
        SetOSThreadPriorityId(1);
    }
    // One wait from now to end as the run's loops make it: a pass costs 2 us.
    void Wait(uint64_t end)
    {
        for (uint64_t& now = m_sleeper.m_now; now < end; now += 2)
            RtePaceWait(now, end);
    }

    FakeSleeper m_sleeper;
    IWaitSleeper* m_previous = nullptr;
};

TEST_F(RunTimingTest, RaisesTheScriptThreadAtItsFirstWaitAndPutsItBack)
{
    struct Case
    {
        bool privileged;
        int niceFloor;
        ThreadSchedulingState during;
    } cases[] = {
        // 584, realtime and highest: SCHED_FIFO where permitted, else the
        // lowest nice value the limit allows, else nothing.
        {true, 20, {SCHED_FIFO, 11, 0}},
        {false, -20, {SCHED_OTHER, 0, -20}},
        {false, 20, {SCHED_OTHER, 0, 0}},
    };
    for (const Case& c : cases)
    {
        FakeScheduler scheduler(c.privileged, c.niceFloor);
        try
        {
            CRunTimingScope scope(scheduler);
            EXPECT_EQ(scheduler.Current(), ThreadSchedulingState{}) << "raised before any wait";
            Wait(m_sleeper.m_now + 5000);
            EXPECT_EQ(scheduler.Current(), c.during) << c.privileged << " " << c.niceFloor;
            const std::vector<ThreadPriorityRecord> records = GetThreadPriorityRecords();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].thread, "Script");
            EXPECT_EQ(records[0].priorityId, 584);
            EXPECT_EQ(records[0].got, c.during);
            throw std::runtime_error("the run ends with an error");
        }
        catch (const std::runtime_error&)
        {
        }
        EXPECT_EQ(scheduler.Current(), ThreadSchedulingState{});
        ClearThreadPriorityRecords();
    }
}

TEST_F(RunTimingTest, AScriptsOwnPriorityStays)
{
    FakeScheduler scheduler(true, 20);
    CRunTimingScope scope(scheduler);
    SetOSThreadPriorityId(529);
    Wait(m_sleeper.m_now + 3000);
    EXPECT_EQ(scheduler.Current(), ThreadSchedulingState{});
    EXPECT_TRUE(GetThreadPriorityRecords().empty());
}

TEST_F(RunTimingTest, WaitsSleepAllButTheLastStretchOnlyInsideARealTimeRun)
{
    FakeScheduler scheduler(true, 20);
    Wait(16667);
    EXPECT_TRUE(m_sleeper.m_sleeps.empty()) << "paced outside a run";
    {
        CRunTimingScope scope(scheduler);
        m_sleeper.m_now = 0;
        Wait(16667);
        uint64_t slept = 0;
        for (uint64_t s : m_sleeper.m_sleeps)
        {
            EXPECT_LE(s, 1000u);
            slept += s;
        }
        // Asleep for all but the last half millisecond and a few passes.
        EXPECT_GE(slept, 16667u - 500u - 40u);
        EXPECT_LE(slept, 16667u - 500u);

        // Another thread's waits are not the script's.
        m_sleeper.m_sleeps.clear();
        std::thread([&] { RtePaceWait(0, 16667); }).join();
        EXPECT_TRUE(m_sleeper.m_sleeps.empty());

        // A virtual time moves only while the run works: no sleep, and the
        // thread goes back to where it was.
        tessaly::FakeCounter counter;
        tessaly::ScopedCounterForTesting virtualTime(counter);
        ASSERT_EQ(scheduler.Current().policy, SCHED_FIFO);
        Wait(m_sleeper.m_now + 100);
        m_sleeper.m_now = 0;
        RtePaceWait(0, 16667);
        EXPECT_TRUE(m_sleeper.m_sleeps.empty());
        EXPECT_EQ(scheduler.Current(), ThreadSchedulingState{});
    }
    m_sleeper.m_now = 0;
    Wait(16667);
    EXPECT_TRUE(m_sleeper.m_sleeps.empty()) << "paced after the run";
}

} // namespace
