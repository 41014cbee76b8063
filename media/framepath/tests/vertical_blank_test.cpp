// The vertical-blank history and the vertical-blank thread on virtual time.
#include <gtest/gtest.h>

#include "media/framepath/tests/support/target_fakes.h"

using namespace framepath_test;
using namespace tessaly::display;

TEST(VerticalBlankHistory, ReportsOfOneBlankAreMergedAndOlderOnesDropped)
{
    TargetRig rig;
    struct Case
    {
        int64_t time;
        uint32_t countAfter;
    };
    // Within 2000 us of the newest, or older than it: dropped.
    for (Case c : {Case{10'000, 1}, Case{11'500, 1}, Case{12'000, 2}, Case{11'000, 2}, Case{13'999, 2},
                   Case{14'000, 3}})
    {
        SCOPED_TRACE(c.time);
        rig.target->RecordVerticalBlank(c.time);
        EXPECT_EQ(rig.target->GetVerticalBlankCount(), c.countAfter);
    }
    EXPECT_EQ(rig.target->GetVerticalBlankTime(0), 10'000);
    EXPECT_EQ(rig.target->GetVerticalBlankTime(2), 14'000);
    EXPECT_EQ(rig.target->GetVerticalBlankTime(3), 0);
    EXPECT_EQ(rig.target->GetVerticalBlankTime(-1), 0);
}

TEST(VerticalBlankHistory, TheLengthBoundsTheHistoryAndNeverGoesBelowAHundred)
{
    TargetRig rig;
    for (int64_t i = 1; i <= 1000; ++i)
        rig.target->RecordVerticalBlank(i * 16'667);
    EXPECT_EQ(rig.target->GetVerticalBlankCount(), 1000u);
    rig.target->SetVerticalBlankHistoryLength(150);
    EXPECT_EQ(rig.target->GetVerticalBlankCount(), 150u);
    EXPECT_EQ(rig.target->GetVerticalBlankTime(0), 851 * 16'667);
    rig.target->RecordVerticalBlank(1001 * 16'667);
    EXPECT_EQ(rig.target->GetVerticalBlankCount(), 150u);
    rig.target->SetVerticalBlankHistoryLength(-4);
    EXPECT_EQ(rig.target->GetVerticalBlankHistoryLength(), 100u);
    EXPECT_EQ(rig.target->GetVerticalBlankCount(), 100u);
}

TEST(VerticalBlankThread, RecordsEveryBlankOnce)
{
    TargetRig rig(true);
    ASSERT_TRUE(rig.Initialize());
    ASSERT_TRUE(WaitFor([&] { return rig.target->GetVerticalBlankCount() >= 50; }));
    rig.target->Close();
    ASSERT_TRUE(DxTarget::WaitUntilClosed(*rig.target, std::chrono::seconds(10)));
    const uint32_t n = rig.target->GetVerticalBlankCount();
    ASSERT_GE(n, 50u);
    // After Initialize's own entry, one entry per refresh period.
    for (uint32_t i = 2; i < n; ++i)
    {
        const int64_t step =
            rig.target->GetVerticalBlankTime(int32_t(i)) - rig.target->GetVerticalBlankTime(int32_t(i - 1));
        ASSERT_TRUE(step == 16'666 || step == 16'667) << i << ": " << step;
    }
}

TEST(VerticalBlankThread, AfterAHundredFailedWaitsItPollsAndStillEndsOnClose)
{
    TargetRig rig(true);
    rig.source.InjectFailingWaits(101);
    ASSERT_TRUE(rig.Initialize());
    // The failing waits are used up; the thread now polls the statistics.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            BlankWait w = rig.source.WaitForBlank(kNoDeadline, nullptr);
            return w.status == WaitStatus::Blank;
        }));
    rig.source.Advance(100'000'000);
    ASSERT_TRUE(WaitFor([&] { return rig.target->GetVerticalBlankCount() >= 2; }));
    rig.target->Close();
    EXPECT_TRUE(DxTarget::WaitUntilClosed(*rig.target, std::chrono::seconds(10)));
}

TEST(VerticalBlankThread, RunsWithoutAContextValueInterface)
{
    TargetRig rig;
    rig.target->Close(); // drops the rig's context values
    ASSERT_TRUE(rig.Initialize());
    ASSERT_TRUE(WaitFor([&] { return rig.target->GetVerticalBlankCount() >= 5; }));
}

// Without the blank thread and without flips, the caller's poll is what
// records the blanks: each new one once, at its own time, and nothing after
// Close.
TEST(VerticalBlankPoll, RecordsEachNewBlankOnceWithoutTheThread)
{
    TargetRig rig; // no blank thread
    ASSERT_TRUE(rig.Initialize());
    void* object = nullptr;
    ASSERT_EQ(rig.target->QueryInterface(DxTarget::IID_IVerticalBlankPoll, &object), DxTarget::S_OK);
    auto* poll = static_cast<DxTarget::IVerticalBlankPoll*>(object);
    const uint32_t before = rig.target->GetVerticalBlankCount();
    const int64_t start = rig.source.Now();
    for (int i = 1; i <= 5; ++i)
    {
        // A poll a little after the blank, and again before the next one.
        rig.source.AdvanceTo(rig.source.NextBlankAfter(rig.source.Now()) + 300'000);
        poll->PollVerticalBlank();
        rig.source.Advance(5'000'000);
        poll->PollVerticalBlank();
        ASSERT_EQ(rig.target->GetVerticalBlankCount(), before + uint32_t(i));
        const int64_t newest = rig.target->GetVerticalBlankTime(int32_t(before) + i - 1);
        EXPECT_EQ(newest, rig.source.TimeOfBlank(rig.source.BlankIndexAt(rig.source.Now())) / 1000);
    }
    EXPECT_GT(rig.target->GetVerticalBlankTime(int32_t(before)), start / 1000);
    rig.target->Close();
    ASSERT_TRUE(DxTarget::WaitUntilClosed(*rig.target, std::chrono::seconds(10)));
    const uint32_t closed = rig.target->GetVerticalBlankCount();
    rig.source.Advance(100'000'000);
    poll->PollVerticalBlank();
    EXPECT_EQ(rig.target->GetVerticalBlankCount(), closed);
    poll->Release();
}
