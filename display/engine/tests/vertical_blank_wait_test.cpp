// Refresh measurement and vertical-blank waits in virtual time: the period
// measured per method, the acceptance rule, the next-refresh arithmetic,
// the waits and the errors that end them when a source or the clock stops.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/runtime/priority_scheduling.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/display_platform.h"
#include "display/engine/tests/support/display_fixture.h"
#include "platform/display/virtual_timeline.h"

using namespace displaytest;
using namespace tessaly::display;

namespace
{

// Scheduling as a thread would keep it, so that a test sees what a
// measurement changed and whether it was put back.
// Records the test thread's scheduling only: the display's own blank and
// presentation threads raise themselves through the same scheduler while
// they run, and what they do is not what a measurement must put back.
class RecordingScheduler final : public IThreadScheduler
{
public:
    ThreadSchedulingState state;
    int changes = 0;
    ThreadSchedulingState Current() override { return Mine() ? state : ThreadSchedulingState{}; }
    bool SetPolicy(int policy, int priority) override
    {
        if (!Mine())
            return true;
        state.policy = policy;
        state.priority = priority;
        ++changes;
        return true;
    }
    bool SetNice(int nice) override
    {
        if (!Mine())
            return true;
        state.nice = nice;
        ++changes;
        return true;
    }
    bool MayComeBackTo(int) override { return true; }

private:
    bool Mine() const { return std::this_thread::get_id() == m_owner; }
    std::thread::id m_owner = std::this_thread::get_id();
};

class VerticalBlankWaitTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        m_previousScheduler = SetThreadSchedulerForTesting(&m_scheduler);
    }
    void TearDown() override
    {
        SetThreadSchedulerForTesting(m_previousScheduler);
        DisplayTest::TearDown();
    }
    // A display of the API, opened on a monitor whose refresh period is
    // exactly the given microseconds.
    TestDisplay* OpenWithPeriod(const char* api, int64_t periodUs, bool quietKernelThread = true)
    {
        UseTopology(DisplayTopology::Single(1920, 1080, {1000000, periodUs}));
        SetValue("Display.API", api);
        TestDisplay* d = MakeDevice("Display");
        d->failKernelWaits = quietKernelThread;
        DisplayDeviceInfo info{1920, 1080, 32, 1, 0, 0, 0, false};
        d->OpenWithDeviceInfo(info);
        return d;
    }

    RecordingScheduler m_scheduler;
    IThreadScheduler* m_previousScheduler = nullptr;
};

TEST_F(VerticalBlankWaitTest, KernelMethodMeasuresTheExactPeriod)
{
    TestDisplay* d = OpenWithPeriod("DX7C", 16667);
    d->CalculateRefreshRate(1000);
    EXPECT_NEAR(d->GetCalculatedRefreshDuration(), 16.667, 1e-9);
    EXPECT_NEAR(d->GetCalculatedRefreshRate(), 1000.0 / 16.667, 1e-6);
    EXPECT_GE(d->GetRefreshDurationStats()->N(), 58);
    EXPECT_TRUE(d->GetVerticalBlankKernel());
    EXPECT_EQ(m_scheduler.state, ThreadSchedulingState{}) << "priorities put back";
    EXPECT_GT(m_scheduler.changes, 0) << "priorities were raised for it";
}

TEST_F(VerticalBlankWaitTest, EveryBusyWaitMethodMeasuresSixtyHertz)
{
    // DX11N without its kernel method measures through the target's flips.
    for (const char* api : {"DX7", "DX7C", "DX11N", "DX11N-"})
    {
        SCOPED_TRACE(api);
        CDisplayPlatform::SetCompatApplied(false);
        const std::string name(api);
        m_context->values.clear();
        if (name == "DX11N-")
            SetValue("Display.VerticalBlankKernel", "0");
        // Through the target, time moves only with the target's waits for
        // the blank, as it would on a display: the measurement's own clock
        // readings would otherwise outrun the target's thread.
        m_time.SetStepNs(name == "DX11N-" ? 0 : 10000);
        TestDisplay* d = OpenWithPeriod(name == "DX11N-" ? "DX11N" : api, 16667);
        EXPECT_EQ(d->GetVerticalBlankKernel(), name == "DX7C" || name == "DX11N");
        ASSERT_EQ(d->CreateSurfaces(), 0); // the target's source surface
        d->CalculateRefreshRate(500);
        EXPECT_NEAR(d->GetCalculatedRefreshDuration(), 16.667, 0.011);
        d->Close();
    }
    m_time.SetStepNs(10000);
}

// The target's method ends every detection wait on the blank it waited
// for, one blank after another, with or without the kernel method beside
// it, though nothing flips and the target's blank thread is off.
TEST_F(VerticalBlankWaitTest, TargetMethodWaitsEndOnTheirBlank)
{
    for (const char* kernel : {"0", "1"})
    {
        SCOPED_TRACE(std::string("kernel method ") + kernel);
        CDisplayPlatform::SetCompatApplied(false);
        m_context->values.clear();
        SetValue("Display.VerticalBlankKernel", kernel);
        SetValue("Display.EnableDXGIVerticalBlankThreadProc", "0");
        TestDisplay* d = OpenWithPeriod("DX11N", 16667);
        ASSERT_TRUE(d->GetVerticalBlankDxgi());
        ASSERT_EQ(d->CreateSurfaces(), 0);
        d->SetCalculatedRefreshDuration(0); // detection only: a blank or 11101
        VirtualBlankSource* source = m_time.Source();
        int64_t previous = -1;
        for (int i = 0; i < 20; ++i)
        {
            ASSERT_EQ(ErrorOf([&] { d->WaitForVerticalBlank(0, 0, false); }), 0) << "wait " << i;
            // The realtime clock reads the source's time plus one second.
            const int64_t now = (static_cast<int64_t>(d->GetLastBlank()) - 1000000) * 1000;
            const int64_t index = source->BlankIndexAt(now);
            EXPECT_LT(now - source->TimeOfBlank(index), 200000) << "wait " << i << " ends at its blank";
            if (previous >= 0)
            {
                EXPECT_EQ(index, previous + 1) << "wait " << i << " ends on the next blank";
            }
            previous = index;
        }
        EXPECT_EQ(d->GetVerticalBlankDetectedCount(), 20);
        d->Close();
    }
}

TEST_F(VerticalBlankWaitTest, AFailingSourceIsRejectedAndTurnedOff)
{
    TestDisplay* d = OpenWithPeriod("DX7C", 16667);
    // The kernel source fails every wait, then the legacy status every poll.
    m_time.Source()->InjectFailingWaits(1 << 30);
    d->failStatus = true;
    d->CalculateRefreshRate(100);
    EXPECT_FALSE(d->GetVerticalBlankKernel());
    EXPECT_EQ(d->GetCalculatedRefreshRate(), 0.0);
    EXPECT_FALSE(d->GetVerticalBlankSimulationEnabled());
    EXPECT_EQ(m_scheduler.state, ThreadSchedulingState{});
}

TEST_F(VerticalBlankWaitTest, MissedBlanksMakeAJitterySourceThatIsRejected)
{
    TestDisplay* d = OpenWithPeriod("DX7C", 16667);
    // Every third wait wakes two blanks late: a third of the intervals lie
    // far from the most frequent one.
    std::vector<uint64_t> intervals;
    for (int i = 0; i < 30; ++i)
        intervals.push_back(i % 3 == 0 ? 50001 : 16667);
    CRtePtr<CSummation> sum;
    sum.Attach(new CSummation());
    EXPECT_FALSE(d->AcceptRefreshIntervals(intervals, sum));
    EXPECT_EQ(d->GetRefreshDurationStats()->N(), 0);
}

TEST_F(VerticalBlankWaitTest, AcceptanceNeedsEightyPercentNearTheMode)
{
    TestDisplay* d = MakeDevice();
    struct Case
    {
        int near;
        int far;
        bool accepted;
    };
    for (const Case& c : {Case{8, 2, true}, Case{7, 3, false}, Case{0, 0, false}})
    {
        std::vector<uint64_t> intervals(static_cast<size_t>(c.near), 16667);
        intervals.insert(intervals.end(), static_cast<size_t>(c.far), 40000 + c.far);
        CRtePtr<CSummation> sum;
        sum.Attach(new CSummation());
        EXPECT_EQ(d->AcceptRefreshIntervals(intervals, sum), c.accepted) << c.near << "/" << c.far;
        EXPECT_EQ(d->GetRefreshDurationStats()->N(), c.accepted ? c.near : 0);
        EXPECT_EQ(d->GetVerticalBlankDurationStats()->N(), 0);
    }
    // Failed readings (zeros) never count as a period.
    CRtePtr<CSummation> sum;
    sum.Attach(new CSummation());
    EXPECT_FALSE(d->AcceptRefreshIntervals(std::vector<uint64_t>(10, 0), sum));
}

TEST_F(VerticalBlankWaitTest, NextRefreshTime)
{
    TestDisplay* d = MakeDevice();
    m_time.SetStepNs(0);
    m_time.Source()->SetNow(0);
    // No blank and no period: now plus a 60 Hz period.
    EXPECT_EQ(d->GetNextRefreshTime(), 1000000u + 16666u);
    d->AddVerticalBlankTime(1000000);
    d->SetCalculatedRefreshDuration(16.667);
    m_time.Source()->SetNow(50000000); // clock 1 050 000 µs
    EXPECT_EQ(d->GetNextRefreshTime(), 1050001u);
}

TEST_F(VerticalBlankWaitTest, SynthesizedWaitWithoutAnyBlankStartsNow)
{
    TestDisplay* d = OpenWithPeriod("DX7", 16667);
    ASSERT_TRUE(d->GetVerticalBlankSimulationEnabled());
    ASSERT_EQ(d->GetVerticalBlankCount(), 0u);
    d->failStatus = true; // nothing is ever detected
    const uint64_t before = d->ClockMicro();
    d->WaitForVerticalBlank(0, 0, false);
    const uint64_t after = d->ClockMicro();
    EXPECT_EQ(d->GetVerticalBlankSimulatedCount(), 1);
    EXPECT_LT(after - before, 2u * 16667u);
    EXPECT_EQ(d->GetReservedValue(3), d->GetReservedValue(4));
}

// With no blank recorded yet (the first wait of a run, or a source that
// detects none), a synthesized blank is the source's next blank, never the
// moment the wait began: whatever the phase of the refresh at the call, the
// wait ends at that blank or just after it, never before.
TEST_F(VerticalBlankWaitTest, ASynthesizedWaitWithoutARecordedBlankEndsAtTheNextBlank)
{
    constexpr int64_t kPeriodUs = 16667;
    TestDisplay* d = OpenWithPeriod("DX7", kPeriodUs);
    ASSERT_TRUE(d->GetVerticalBlankSimulationEnabled());
    d->failStatus = true; // nothing is ever detected
    d->SetCalculatedRefreshDuration(kPeriodUs / 1000.0);
    VirtualBlankSource* source = m_time.Source();
    int64_t second = 10;
    for (const int64_t phaseUs : {50, 1000, 7000, 9500, 14000, 16600})
    {
        SCOPED_TRACE(phaseUs);
        ASSERT_EQ(d->GetVerticalBlankCount(), 0u);
        // A blank lies on every multiple of the period: the call comes the
        // phase after one, a second on from the last call.
        const int64_t blankBefore = source->NextBlankAfter(second++ * 1000000000) - kPeriodUs * 1000;
        source->SetNow(blankBefore + phaseUs * 1000);
        const uint64_t nextBlank = static_cast<uint64_t>((blankBefore + kPeriodUs * 1000) / 1000) + 1000000;
        d->WaitForVerticalBlank(0, 0, false);
        EXPECT_GE(d->GetLastBlank(), nextBlank) << "ended before its blank";
        EXPECT_LT(d->GetLastBlank(), nextBlank + 2000) << "ended well after its blank";
    }
}

TEST_F(VerticalBlankWaitTest, SynthesizedWaitsFollowTheMeasuredPeriod)
{
    // Polling between the run loop's passes, so that every blank is seen.
    qzxSetYieldDuringLongOperationsEnabled(false);
    TestDisplay* d = OpenWithPeriod("DX7", 16667);
    d->Init();
    const int32_t simulated = d->GetVerticalBlankSimulatedCount();
    uint64_t previous = 0;
    for (int i = 0; i < 5; ++i)
    {
        d->WaitForVerticalBlank(0, 0, false);
        if (previous)
        {
            const uint64_t gap = d->GetLastBlank() - previous;
            EXPECT_NEAR(static_cast<double>(gap), 16667.0, 700.0);
        }
        previous = d->GetLastBlank();
    }
    EXPECT_EQ(d->GetVerticalBlankDetectedCount() + d->GetVerticalBlankSimulatedCount() - simulated, 5);
    EXPECT_GT(d->GetVerticalBlankDetectedCount(), 0) << "polling the legacy status sees the blanks";
    qzxSetYieldDuringLongOperationsEnabled(true);

    // Yielding to the run loop, the display's run-loop step polls instead.
    const int32_t ended = d->GetVerticalBlankDetectedCount() + d->GetVerticalBlankSimulatedCount();
    for (int i = 0; i < 3; ++i)
        d->WaitForVerticalBlank(0, 0, false);
    EXPECT_EQ(d->GetVerticalBlankDetectedCount() + d->GetVerticalBlankSimulatedCount(), ended + 3);
}

TEST_F(VerticalBlankWaitTest, DetectionWaitReturnsAtOnceInsideTheSlack)
{
    TestDisplay* d = OpenWithPeriod("DX7", 16667);
    d->SetCalculatedRefreshDuration(0); // detection only
    d->AddVerticalBlankTime(d->ClockMicro() - 100);
    d->WaitForVerticalBlank(0, 1, false);
    EXPECT_EQ(d->GetVerticalBlankDetectedCount(), 0);
    EXPECT_EQ(d->GetReservedValue(4), 0);
    d->WaitForVerticalBlank(0, 0, false);
    EXPECT_EQ(d->GetVerticalBlankDetectedCount(), 1);
    EXPECT_NE(d->GetReservedValue(2), 0);
}

TEST_F(VerticalBlankWaitTest, OnlyScriptWaitsWhileFlippingAreCounted)
{
    TestDisplay* d = OpenWithPeriod("DX7", 16667);
    d->SetFlippingEnabled(true);
    d->WaitForVerticalBlank(0, 0, true);
    d->WaitForVerticalBlank(0, 0, true);
    d->WaitForVerticalBlank(0, 0, false);
    EXPECT_EQ(d->GetWaitsWhileFlipping(), 2);
}

// In virtual time the run's clock stands still while a worker holds the
// time (a frame being presented), for as long as the system takes over that
// work: a wait for the blank meanwhile is no wait on a stopped clock, and
// ends on its blank once the worker is done, as in any run.
TEST_F(VerticalBlankWaitTest, AClockHeldByAWorkerHasNotStopped)
{
    TestDisplay* d = OpenWithPeriod("DX7", 16667);
    ASSERT_NE(m_time.Source(), nullptr);
    ASSERT_EQ(d->GetBlankSource(), m_time.Source());
    d->SetCalculatedRefreshDuration(16.667);
    d->SetVerticalBlankSimulationEnabled(true);
    m_time.Drive();
    VirtualTimeline& timeline = m_time.Source()->Timeline();
    // Longer than the second after which a clock that stands still has
    // stopped; on the processor all along. Known to the timeline first, so
    // that however long the system keeps it waiting it is not taken as stuck.
    std::atomic<bool> known{false}, done{false};
    std::thread worker(
        [&]
        {
            timeline.ReleaseWorker(std::this_thread::get_id());
            known = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
            while (std::chrono::steady_clock::now() < until)
            {
            }
            done = true;
            timeline.ReleaseWorker(std::this_thread::get_id());
        });
    while (!known.load())
        std::this_thread::yield();
    timeline.HoldForWorker(worker.get_id());
    const int32_t error = ErrorOf([&] { d->WaitForVerticalBlank(0, 0, true); });
    const bool workerDone = done.load();
    worker.join();
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(workerDone) << "the wait ended while the time was held";
}

TEST_F(VerticalBlankWaitTest, WaitsEndInTheirErrorWhenNothingAnswers)
{
    TestDisplay* d = OpenWithPeriod("DX7", 16667);
    d->failStatus = true;

    // Detection: a source that never answers.
    d->SetCalculatedRefreshDuration(0);
    const uint64_t before = d->ClockMicro();
    EXPECT_EQ(ErrorOf([&] { d->WaitForVerticalBlank(0, 0, true); }), 11101);
    EXPECT_GE(d->ClockMicro() - before, 1000000u) << "a whole second, not a few periods";
    EXPECT_LT(d->ClockMicro() - before, 1100000u);

    // Detection and synthesis: a clock that stands still.
    m_time.SetStepNs(0);
    EXPECT_EQ(ErrorOf([&] { d->WaitForVerticalBlank(0, 0, true); }), 11101);
    d->SetCalculatedRefreshDuration(16.667);
    d->SetVerticalBlankSimulationEnabled(true);
    EXPECT_EQ(ErrorOf([&] { d->WaitForVerticalBlank(0, 0, true); }), 11101);

    // Measurements end too, and put the priorities back.
    d->failStatus = false;
    CRtePtr<CSummation> refresh, blanking;
    refresh.Attach(new CSummation());
    blanking.Attach(new CSummation());
    int32_t total = 0, exceeded = 0, errors = 0;
    EXPECT_EQ(ErrorOf([&] { d->CalcActualRefreshRate(10, 20, refresh, blanking, total, exceeded, errors); }),
              11101);
    d->CalculateRefreshRate(1000);
    EXPECT_EQ(m_scheduler.state, ThreadSchedulingState{});
}

// A source or script thread held up for longer than a few periods must not
// end a run: every blank wait gives up only after a second without a blank,
// and the wait on the legacy status alone raises nothing even then.
TEST_F(VerticalBlankWaitTest, WaitsOutlastAStallAndGiveUpOnlyAfterASecond)
{
    struct Case
    {
        const char* what;
        bool statusOnly; // no detection method left: the legacy status alone
        uint64_t stallUs;
        int32_t error;
        int32_t detected; // detected-blank count afterwards
    };
    const Case cases[] = {
        {"detection, 70 ms stall", false, 70000, 0, 1},
        {"detection, 900 ms stall", false, 900000, 0, 1},
        {"detection, 2 s without a blank", false, 2000000, 11101, 0},
        {"status alone, 70 ms stall", true, 70000, 0, 0},
        {"status alone, 2 s without a blank", true, 2000000, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestDisplay* d = OpenWithPeriod("DX7", 16667);
        if (c.statusOnly)
        {
            // A rejected measurement turns the only detection method off:
            // the status answers long enough to find a blank, then fails.
            d->answersBeforeFailing = 3000;
            d->CalculateRefreshRate(1000);
            d->answersBeforeFailing = -1;
            ASSERT_FALSE(d->GetVerticalBlankDx7());
        }
        else
            d->SetCalculatedRefreshDuration(0);
        const uint64_t before = d->ClockMicro();
        d->blindUntilUs = before + c.stallUs;
        EXPECT_EQ(ErrorOf([&] { d->WaitForVerticalBlank(0, 0, true); }), c.error);
        const uint64_t waited = d->ClockMicro() - before;
        EXPECT_GE(waited, std::min<uint64_t>(c.stallUs, 1000000u));
        EXPECT_LT(waited, std::min<uint64_t>(c.stallUs, 1000000u) + 100000u);
        EXPECT_EQ(d->GetVerticalBlankDetectedCount(), c.detected);
        d->Close();
    }

    // The script's own sampling outlasts a stall the same way.
    TestDisplay* d = OpenWithPeriod("DX7", 16667);
    CRtePtr<CSummation> refresh, blanking;
    refresh.Attach(new CSummation());
    blanking.Attach(new CSummation());
    int32_t total = 0, exceeded = 0, errors = 0;
    d->blindUntilUs = d->ClockMicro() + 70000;
    EXPECT_EQ(ErrorOf([&] { d->CalcActualRefreshRate(3, 100, refresh, blanking, total, exceeded, errors); }),
              0);
    EXPECT_EQ(refresh->N(), 3);
}

// The run loop collects blanks between waits only for the synthesized
// waits; with simulation off the list (and its dump) holds only the blanks
// that waits saw.
TEST_F(VerticalBlankWaitTest, TheRunLoopPollsBlanksOnlyWhileSimulationIsOn)
{
    for (bool simulation : {true, false})
    {
        SCOPED_TRACE(simulation ? "simulation on" : "simulation off");
        TestDisplay* d = OpenWithPeriod("DX7", 16667);
        d->SetCalculatedRefreshDuration(16.667);
        d->SetVerticalBlankSimulationEnabled(simulation);
        const size_t before = d->GetVerticalBlankCount();
        // A tenth of a second of passes.
        for (const uint64_t end = d->ClockMicro() + 100000; d->ClockMicro() < end;)
            d->OnRunLoop();
        if (simulation)
            EXPECT_GE(d->GetVerticalBlankCount(), before + 5);
        else
            EXPECT_EQ(d->GetVerticalBlankCount(), before);
        d->Close();
    }
}

TEST_F(VerticalBlankWaitTest, ActualRefreshRateSamples)
{
    TestDisplay* d = OpenWithPeriod("DX7", 16667);
    CRtePtr<CSummation> refresh, blanking;
    refresh.Attach(new CSummation());
    blanking.Attach(new CSummation());
    int32_t total = -1, exceeded = -1, errors = -1;
    d->CalcActualRefreshRate(10, 20, refresh, blanking, total, exceeded, errors);
    EXPECT_EQ(refresh->N(), 10);
    EXPECT_EQ(blanking->N(), 10);
    EXPECT_EQ(exceeded, 0);
    EXPECT_EQ(errors, 0);
    EXPECT_NEAR(refresh->Mean(), 16667.0, 15.0);
    EXPECT_NEAR(total, 166670, 150);

    // A threshold below the period counts every one as exceeded.
    d->CalcActualRefreshRate(3, 10, refresh, blanking, total, exceeded, errors);
    EXPECT_EQ(exceeded, 3);
    EXPECT_EQ(refresh->N(), 0);

    // No count, no sampling.
    for (int32_t count : {0, -5})
    {
        d->CalcActualRefreshRate(count, 20, refresh, blanking, total, exceeded, errors);
        EXPECT_EQ(refresh->N(), 0);
        EXPECT_EQ(blanking->N(), 0);
        EXPECT_EQ(total, 0);
    }
    EXPECT_EQ(m_scheduler.state, ThreadSchedulingState{});

    TestDisplay* target = nullptr;
    d->Close();
    target = OpenWithPeriod("DX11", 16667);
    EXPECT_EQ(
        ErrorOf([&] { target->CalcActualRefreshRate(10, 20, refresh, blanking, total, exceeded, errors); }),
        -999);
}

} // namespace
