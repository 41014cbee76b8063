#include <gtest/gtest.h>

#include <thread>

#include "platform/display/vertical_blank.h"

using namespace tessaly::display;

namespace
{

VerticalBlankTiming Timing(Fraction rate, int64_t phase = 0, int32_t total = 1125, int32_t visible = 1080)
{
    VerticalBlankTiming t;
    t.refreshHz = rate;
    t.phaseNs = phase;
    t.totalLines = total;
    t.visibleLines = visible;
    return t;
}

} // namespace

TEST(VerticalBlankArithmetic, BlankTimesAreExactForFractionalRates)
{
    VirtualBlankSource ntsc(Timing({60000, 1001}));
    // 1001/60 ms per refresh: 60 refreshes take exactly 1.001 s.
    EXPECT_EQ(ntsc.TimeOfBlank(60), 1'001'000'000);
    EXPECT_EQ(ntsc.TimeOfBlank(1), 16'683'333);
    EXPECT_EQ(ntsc.TimeOfBlank(3), 50'050'000);
    // A day of refreshes drifts by nothing.
    EXPECT_EQ(ntsc.TimeOfBlank(60000LL * 60 * 24), 1001LL * 60 * 24 * 1'000'000'000 / 1000 * 1000);
    VirtualBlankSource sixty(Timing({60, 1}, 5'000));
    EXPECT_EQ(sixty.TimeOfBlank(0), 5'000);
    EXPECT_EQ(sixty.TimeOfBlank(-1), 5'000 - 16'666'667);
}

TEST(VerticalBlankArithmetic, IndexAndNextBlankAgreeWithBlankTimes)
{
    for (Fraction rate : {Fraction{60, 1}, Fraction{60000, 1001}, Fraction{144, 1}, Fraction{75, 1}})
    {
        VirtualBlankSource s(Timing(rate, 1234));
        for (int64_t n : {-3LL, -1LL, 0LL, 1LL, 2LL, 59LL, 1000LL, 123456LL})
        {
            const int64_t t = s.TimeOfBlank(n);
            EXPECT_EQ(s.BlankIndexAt(t), n) << rate.num << "/" << rate.den << " n=" << n;
            EXPECT_EQ(s.BlankIndexAt(t - 1), n - 1);
            EXPECT_EQ(s.BlankIndexAt(s.TimeOfBlank(n + 1) - 1), n);
            EXPECT_EQ(s.NextBlankAfter(t), s.TimeOfBlank(n + 1));
            EXPECT_EQ(s.NextBlankAfter(t - 1), t);
        }
    }
}

TEST(VerticalBlankArithmetic, ScanLineAndInBlank)
{
    // 100 lines, 90 visible, 100 Hz: 100 us per line; blank n starts at n*10 ms.
    VirtualBlankSource s(Timing({100, 1}, 0, 100, 90));
    struct Case
    {
        int64_t t;
        int32_t line;
        bool inBlank;
    } cases[] = {
        {0, 90, true},          // the blank's first line
        {999'999, 99, true},    // its last
        {1'000'000, 0, false},  // top of the visible area
        {5'550'000, 45, false}, // middle
        {9'999'999, 89, false}, // bottom visible line
        {10'000'000, 90, true}, // next blank
        {-1, 89, false},        // before blank 0
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(s.ScanLineAt(c.t), c.line) << c.t;
        EXPECT_EQ(s.InVerticalBlank(c.t), c.inBlank) << c.t;
    }
    EXPECT_EQ(s.BlankLength(0), 1'000'000);
}

TEST(VerticalBlankArithmetic, NonsenseTimingDoesNotDivideByZero)
{
    VirtualBlankSource s(Timing({0, 0}, 0, 0, 5));
    EXPECT_EQ(s.TimeOfBlank(1), 16'666'666);
    EXPECT_GE(s.ScanLineAt(123), 0);
}

TEST(VirtualBlankSource, WaitsAdvanceToEachNextBlank)
{
    VirtualBlankSource s(Timing({60, 1}));
    s.SetNow(1'000);
    BlankWait w = s.WaitForBlank();
    EXPECT_EQ(w.status, WaitStatus::Blank);
    EXPECT_EQ(w.index, 1);
    EXPECT_EQ(w.timeNs, 16'666'666);
    EXPECT_EQ(s.Now(), w.timeNs);
    // Waiting exactly at a blank waits for the next one.
    w = s.WaitForBlank();
    EXPECT_EQ(w.index, 2);
    EXPECT_EQ(w.missed, 0);
}

TEST(VirtualBlankSource, DeadlineCancelFailureAndMissedBlanks)
{
    VirtualBlankSource s(Timing({60, 1}));
    // Deadline before the next blank: time moves to the deadline.
    BlankWait w = s.WaitForBlank(10'000'000);
    EXPECT_EQ(w.status, WaitStatus::DeadlineReached);
    EXPECT_EQ(s.Now(), 10'000'000);
    // A deadline already past does not move time backwards.
    w = s.WaitForBlank(5);
    EXPECT_EQ(w.status, WaitStatus::DeadlineReached);
    EXPECT_EQ(s.Now(), 10'000'000);
    // A deadline exactly at the blank still sees it.
    w = s.WaitForBlank(16'666'666);
    EXPECT_EQ(w.status, WaitStatus::Blank);

    CancelToken cancel;
    cancel.Cancel();
    w = s.WaitForBlank(kNoDeadline, &cancel);
    EXPECT_EQ(w.status, WaitStatus::Cancelled);
    EXPECT_EQ(s.Now(), 16'666'666);

    s.InjectFailingWaits(2);
    EXPECT_EQ(s.WaitForBlank().status, WaitStatus::Failed);
    EXPECT_EQ(s.WaitForBlank().status, WaitStatus::Failed);
    EXPECT_EQ(s.Now(), 16'666'666);
    s.InjectMissedBlanks(2);
    w = s.WaitForBlank();
    EXPECT_EQ(w.status, WaitStatus::Blank);
    EXPECT_EQ(w.index, 4);
    EXPECT_EQ(w.missed, 2);
    w = s.WaitForBlank();
    EXPECT_EQ(w.index, 5);
    EXPECT_EQ(w.missed, 0);
}

TEST(VirtualBlankSource, PhaseShiftMovesEveryBlank)
{
    VirtualBlankSource v(VerticalBlankTiming{{50, 1}, 0, 1125, 1080}, 0);
    v.SetPhaseShift(7'000'000);
    EXPECT_EQ(v.TimeOfBlank(0), 7'000'000);
    EXPECT_EQ(v.NextBlankAfter(0), 7'000'000);
    EXPECT_EQ(v.WaitForBlank().timeNs, 7'000'000);
    EXPECT_EQ(v.WaitForBlank().timeNs, 27'000'000);
}

// A run's clock starts wherever the host's clock stood: the blanks counted
// from that zero fall on the same nanoseconds of the run whatever it was
// (a blank one nanosecond off moved a reading across a microsecond, and a
// sound's onset to the next blank, in one run of two).
TEST(VirtualBlankSource, BlanksAlignedAtAZeroFallOnTheSameTimesFromItWhereverItIs)
{
    const int64_t zeros[] = {0, 1, 123'456'789, 1'627'930'576'166, 987'654'321'987, 5'000'000'000'017};
    for (Fraction rate : {Fraction{60, 1}, Fraction{60000, 1001}, Fraction{144, 1}, Fraction{75, 1}})
    {
        SCOPED_TRACE(rate.ToDouble());
        VirtualBlankSource reference(Timing(rate));
        for (int64_t zero : zeros)
        {
            SCOPED_TRACE(zero);
            VirtualBlankSource v(Timing(rate, 3'333));
            v.AlignBlanksAt(zero);
            const int64_t first = v.BlankIndexAt(zero);
            ASSERT_EQ(v.TimeOfBlank(first), zero);
            for (int64_t j = 0; j <= 600; ++j)
                ASSERT_EQ(v.TimeOfBlank(first + j) - zero, reference.TimeOfBlank(j)) << "blank " << j;
        }
    }
}

TEST(VirtualTimeCounter, ReadingsStepTheSharedTimeOfItsSources)
{
    const VerticalBlankTiming t{{60, 1}, 0, 1125, 1080};
    VirtualBlankSource a(t, 1'000'000);
    VirtualBlankSource b(t, 0);
    VirtualTimeCounter counter({&a, &b}, 10'000);
    EXPECT_EQ(counter.Frequency(), 10'000'000u);
    // The latest source gives the time; all are moved along.
    EXPECT_EQ(counter.Value(), 1'010'000u / 100);
    EXPECT_EQ(b.Now(), 1'010'000);
    // A wait on either source moves the time every reading sees.
    const BlankWait w = b.WaitForBlank();
    ASSERT_EQ(w.status, WaitStatus::Blank);
    EXPECT_EQ(counter.Value(), uint64_t(w.timeNs + 10'000) / 100);
    EXPECT_EQ(a.Now(), w.timeNs + 10'000);
    // Never back: a source set earlier is raised, not followed.
    a.SetNow(0);
    EXPECT_EQ(counter.Value(), uint64_t(w.timeNs + 20'000) / 100);
    // A frozen counter (step 0) reads the sources as they stand.
    VirtualTimeCounter frozen({&a}, 0);
    EXPECT_EQ(frozen.Value(), frozen.Value());
}

TEST(BlankSourceSetting, NamesAKind)
{
    EXPECT_EQ(ParseBlankSourceName("virtual"), BlankSourceKind::Virtual);
    EXPECT_EQ(ParseBlankSourceName("SIMULATED"), BlankSourceKind::Simulated);
    EXPECT_EQ(ParseBlankSourceName("drm"), std::nullopt) << "not the offscreen back-end's to pick";
    EXPECT_EQ(ParseBlankSourceName(""), std::nullopt);
    EXPECT_EQ(ParseBlankSourceName("virtua"), std::nullopt);
}

TEST(SimulatedBlankSource, CancelEndsAWaitFromAnotherThread)
{
    // 1 Hz: the blank is far away, only the cancel can end the wait soon.
    SimulatedBlankSource s(Timing({1, 1}));
    CancelToken cancel;
    std::thread canceller([&] { cancel.Cancel(); });
    const BlankWait w = s.WaitForBlank(kNoDeadline, &cancel);
    canceller.join();
    EXPECT_EQ(w.status, WaitStatus::Cancelled);
}

TEST(SimulatedBlankSource, ReportsTheBlankItSleptTo)
{
    SimulatedBlankSource s(Timing({1000, 1}));
    const BlankWait w = s.WaitForBlank();
    ASSERT_EQ(w.status, WaitStatus::Blank);
    EXPECT_EQ(w.timeNs, s.TimeOfBlank(w.index));
    EXPECT_GE(w.wokeNs, w.timeNs);
    const int64_t deadline = s.Now();
    EXPECT_EQ(s.WaitForBlank(deadline).status, WaitStatus::DeadlineReached);
}
