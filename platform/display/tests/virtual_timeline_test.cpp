// The discrete-event clock of the virtual vertical blank: who moves the time,
// and how other threads' waits and work hold it. Outcomes do not depend on
// how the threads are scheduled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/display/vertical_blank.h"
#include "platform/display/virtual_timeline.h"

using namespace tessaly::display;

namespace
{

constexpr int64_t kPeriod = 16'666'666; // 60 Hz: blank 1
constexpr int64_t kStep = 10'000;

const VerticalBlankTiming k60{{60, 1}, 0, 1125, 1080};

// Steps the driver's time until it reaches t, as a script's readings in a
// wait loop do.
void StepUntil(VirtualTimeline& timeline, int64_t t)
{
    while (timeline.Now() < t)
        timeline.Step(kStep);
}

using namespace std::chrono_literals;

// Steps the driver's time until it moves, as a script's readings in a wait
// loop do; false when it has not moved within a minute of real time.
bool StepUntilTheTimeMoves(VirtualTimeline& timeline)
{
    const int64_t from = timeline.Now();
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (timeline.Step(kStep) == from)
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
    return true;
}

// A worker thread the test moves from step to step: it tells the timeline
// who it is, then does what each step says.
class StagedWorker
{
public:
    enum class Step
    {
        Sleep,   // blocked outside the timeline until the next step
        Spin,    // on the processor until the next step
        Release, // done with its work
        End,
    };
    explicit StagedWorker(VirtualTimeline& timeline)
        : m_timeline(timeline), m_thread([this] { Run(); })
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_begun == 0; });
    }
    ~StagedWorker()
    {
        Go(Step::End);
        m_thread.join();
    }
    std::thread::id Id() const { return m_thread.get_id(); }
    // Returns once the worker has begun the step.
    void Go(Step step)
    {
        std::unique_lock lock(m_lock);
        m_step = step;
        const int given = ++m_given;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_begun >= given; });
    }

private:
    void Run()
    {
        m_timeline.ReleaseWorker(std::this_thread::get_id());
        std::unique_lock lock(m_lock);
        m_begun = 0;
        m_changed.notify_all();
        for (;;)
        {
            m_changed.wait(lock, [&] { return m_given.load() > m_begun; });
            const int step = m_given.load();
            if (m_step == Step::Release)
                m_timeline.ReleaseWorker(std::this_thread::get_id());
            m_begun = step;
            m_changed.notify_all();
            if (m_step == Step::End)
                return;
            if (m_step == Step::Spin)
            {
                lock.unlock();
                while (m_given.load() == step)
                {
                }
                lock.lock();
            }
        }
    }

    VirtualTimeline& m_timeline;
    std::mutex m_lock;
    std::condition_variable m_changed;
    Step m_step = Step::Sleep;
    std::atomic<int> m_given{0};
    int m_begun = -1;
    std::thread m_thread;
};

bool CanSeeThreads()
{
    std::error_code ec;
    return std::filesystem::exists("/proc/self/task", ec);
}

} // namespace

TEST(VirtualTimeline, WithoutADriverAnyThreadsWaitJumpsTheTime)
{
    VirtualTimeline timeline(1'000);
    EXPECT_EQ(timeline.Step(kStep), 11'000);
    std::thread other([&] { EXPECT_TRUE(timeline.WaitUntil(50'000, nullptr)); });
    other.join();
    EXPECT_EQ(timeline.Now(), 50'000);
    EXPECT_TRUE(timeline.WaitUntil(20'000, nullptr)) << "a time already past";
    EXPECT_EQ(timeline.Now(), 50'000);
}

TEST(VirtualTimeline, OnlyTheDriversReadingsAndWaitsMoveTheTime)
{
    VirtualTimeline timeline;
    timeline.SetDriver();
    ASSERT_TRUE(timeline.IsDriven());
    std::thread other([&] { EXPECT_EQ(timeline.Step(kStep), 0) << "another thread's reading"; });
    other.join();
    EXPECT_EQ(timeline.Step(kStep), kStep);
    EXPECT_TRUE(timeline.WaitUntil(kPeriod, nullptr));
    EXPECT_EQ(timeline.Now(), kPeriod);
    timeline.ClearDriver();
    std::thread free([&] { EXPECT_EQ(timeline.Step(kStep), kPeriod + kStep); });
    free.join();
}

// A presentation thread's round: handed a frame, it waits for the next blank
// and stamps what it reads on waking. However late the system runs it, the
// stamp is the blank, and the driver's time does not pass the blank before
// the worker is done with it.
TEST(VirtualTimeline, AWorkersBlankWaitEndsExactlyOnTheBlankEveryRound)
{
    VirtualBlankSource source(k60);
    VirtualTimeline& timeline = source.Timeline();
    timeline.SetDriver();
    std::atomic<int> round{0};
    std::atomic<int64_t> stamped{-1};
    std::atomic<int64_t> heldAt{-1};
    std::mutex signalLock;
    std::condition_variable signal;
    bool work = false, stop = false;
    std::thread worker(
        [&]
        {
            std::unique_lock lock(signalLock);
            for (;;)
            {
                if (!work && !stop)
                    source.ReleaseWorker(std::this_thread::get_id());
                signal.wait(lock, [&] { return work || stop; });
                if (stop)
                    break;
                lock.unlock();
                // Slow on purpose: the driver must not run on meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const BlankWait w = source.WaitForBlank();
                stamped = source.Now();
                EXPECT_EQ(w.status, WaitStatus::Blank);
                EXPECT_EQ(w.wokeNs, w.timeNs);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                heldAt = source.Now();
                lock.lock();
                work = false;
                ++round;
            }
        });
    for (int i = 1; i <= 5; ++i)
    {
        {
            std::lock_guard lock(signalLock);
            work = true;
            source.HoldForWorker(worker.get_id());
            signal.notify_all();
        }
        // The driver polls for the result, reading the time as it goes.
        while (round.load() < i)
            timeline.Step(kStep);
        EXPECT_EQ(stamped.load(), source.TimeOfBlank(i)) << i;
        EXPECT_EQ(heldAt.load(), source.TimeOfBlank(i)) << "time stood while the worker ran";
    }
    {
        std::lock_guard lock(signalLock);
        stop = true;
        signal.notify_all();
    }
    worker.join();
    source.ReleaseWorker(worker.get_id());
}

// The driver itself waits on a blank (or a later time) while a worker waits
// for an earlier one: the time stops at the worker's blank until it has
// settled, then goes on.
TEST(VirtualTimeline, ADriversWaitStopsAtEachTimeAWorkerWaitsFor)
{
    VirtualTimeline timeline;
    timeline.SetDriver();
    std::atomic<int64_t> woke{-1};
    std::atomic<int64_t> afterWork{-1};
    std::atomic<bool> done{false};
    std::thread worker;
    {
        // Held before it starts, so the driver cannot pass its time first.
        worker = std::thread(
            [&]
            {
                timeline.WaitUntil(kPeriod, nullptr);
                woke = timeline.Now();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                afterWork = timeline.Now();
                done = true;
                timeline.ReleaseWorker(std::this_thread::get_id());
            });
        timeline.HoldForWorker(worker.get_id());
    }
    EXPECT_TRUE(timeline.WaitUntil(3 * kPeriod, nullptr));
    EXPECT_TRUE(done.load());
    EXPECT_EQ(woke.load(), kPeriod);
    EXPECT_EQ(afterWork.load(), kPeriod);
    EXPECT_EQ(timeline.Now(), 3 * kPeriod);
    worker.join();
}

TEST(VirtualTimeline, ReadingsStopAtAnotherThreadsWaitAndWakeIt)
{
    VirtualBlankSource source(k60, 0);
    VirtualTimeline& timeline = source.Timeline();
    timeline.SetDriver();
    std::atomic<int64_t> woke{-1};
    std::thread waiter(
        [&]
        {
            const BlankWait w = source.WaitForBlank();
            woke = w.wokeNs;
            source.ReleaseWorker(std::this_thread::get_id());
        });
    source.HoldForWorker(waiter.get_id());
    StepUntil(timeline, kPeriod + 5 * kStep);
    waiter.join();
    EXPECT_EQ(woke.load(), kPeriod);
    // The steps stopped on the blank: the readings after it are whole steps
    // from it.
    EXPECT_EQ((timeline.Now() - kPeriod) % kStep, 0);
}

TEST(VirtualTimeline, CancelAndTheDriversEndReleaseBlockedWaits)
{
    VirtualBlankSource source(k60, 0);
    VirtualTimeline& timeline = source.Timeline();
    timeline.SetDriver();
    CancelToken cancel;
    std::atomic<int> status{-1};
    std::thread cancelled([&] { status = int(source.WaitForBlank(kNoDeadline, &cancel).status); });
    cancel.Cancel();
    cancelled.join();
    EXPECT_EQ(status.load(), int(WaitStatus::Cancelled));
    EXPECT_EQ(timeline.Now(), 0) << "a cancelled wait moves nothing";

    // A deadline before the blank: it ends when the driver reaches it.
    std::thread deadline(
        [&]
        {
            status = int(source.WaitForBlank(1'000'000).status);
            source.ReleaseWorker(std::this_thread::get_id());
        });
    source.HoldForWorker(deadline.get_id());
    StepUntil(timeline, 2'000'000);
    deadline.join();
    EXPECT_EQ(status.load(), int(WaitStatus::DeadlineReached));

    // The run's end lets go of the time: a wait blocked on it ends as a
    // wait without a driver does (whether it began before or after).
    std::thread blocked([&] { status = int(source.WaitForBlank().status); });
    timeline.ClearDriver();
    blocked.join();
    EXPECT_EQ(status.load(), int(WaitStatus::Blank));
    EXPECT_EQ(timeline.Now(), kPeriod);
}

TEST(VirtualTimeCounter, ReadingsOnOtherThreadsLeaveTheDriversTimeAlone)
{
    auto timeline = std::make_shared<VirtualTimeline>(0);
    VirtualBlankSource a(k60, timeline);
    VirtualBlankSource b(k60, timeline);
    VirtualTimeCounter counter({&a, &b});
    timeline->SetDriver();
    EXPECT_EQ(counter.Value(), uint64_t(VirtualTimeCounter::kDefaultStepNs / 100));
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back(
            [&]
            {
                for (int n = 0; n < 1000; ++n)
                    counter.Value();
            });
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(counter.Value(), uint64_t(2 * VirtualTimeCounter::kDefaultStepNs / 100));
    EXPECT_EQ(b.Now(), 2 * VirtualTimeCounter::kDefaultStepNs);
}

// A worker that sleeps outside the timeline without running (it can no
// longer go on) is let go of, so the run goes on; once it has settled, the
// next work handed to it holds the time again from its start.
TEST(VirtualTimeline, AWorkerLetGoOfAsStuckHoldsTheTimeAgainOnceItHasSettled)
{
    if (!CanSeeThreads())
        GTEST_SKIP() << "no /proc/self/task: a stuck worker is told only by time";
    VirtualTimeline timeline;
    timeline.SetStuckLimits(20ms, 1h);
    timeline.SetDriver();
    StagedWorker worker(timeline);
    timeline.HoldForWorker(worker.Id());
    EXPECT_TRUE(StepUntilTheTimeMoves(timeline)) << "a stuck worker hung the run";

    worker.Go(StagedWorker::Step::Release);
    // New work, on the processor for 50 ms: the time stands until the
    // worker is done, however long the last work took; the driver's reading
    // waits for it and then moves the time on a step.
    timeline.HoldForWorker(worker.Id());
    worker.Go(StagedWorker::Step::Spin);
    const int64_t handed = timeline.Now();
    const auto readingBegan = std::chrono::steady_clock::now();
    std::thread finisher(
        [&]
        {
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(timeline.Now(), handed) << "the time went on while the worker ran";
            worker.Go(StagedWorker::Step::Release);
        });
    EXPECT_EQ(timeline.Step(kStep), handed + kStep);
    EXPECT_GE(std::chrono::steady_clock::now() - readingBegan, 50ms);
    finisher.join();
}

// Real time says nothing of a worker the system keeps waiting (starved of
// the processor, its pages read back from disk): it holds the time however
// long it takes, up to the limit that ends a runaway one.
TEST(VirtualTimeline, AWorkerTheSystemKeepsWaitingHoldsTheTimeUpToTheWorkingLimit)
{
    if (!CanSeeThreads())
        GTEST_SKIP() << "no /proc/self/task: a stuck worker is told only by time";
    struct Case
    {
        const char* what;
        std::chrono::steady_clock::duration workingLimit;
        bool letGo;
    } cases[] = {{"slowed down", 1h, false}, {"past the working limit", 50ms, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VirtualTimeline timeline;
        timeline.SetStuckLimits(10ms, c.workingLimit);
        timeline.SetDriver();
        StagedWorker worker(timeline);
        timeline.HoldForWorker(worker.Id());
        worker.Go(StagedWorker::Step::Spin);
        if (c.letGo)
            EXPECT_TRUE(StepUntilTheTimeMoves(timeline));
        else
        {
            // At work for thirty times the limit for a worker asleep: the
            // driver's reading waits for it, the time standing meanwhile.
            const auto readingBegan = std::chrono::steady_clock::now();
            std::thread finisher(
                [&]
                {
                    std::this_thread::sleep_for(300ms);
                    EXPECT_EQ(timeline.Now(), 0) << "the time went on while the worker ran";
                    worker.Go(StagedWorker::Step::Release);
                });
            EXPECT_EQ(timeline.Step(kStep), kStep);
            EXPECT_GE(std::chrono::steady_clock::now() - readingBegan, 300ms);
            finisher.join();
        }
        worker.Go(StagedWorker::Step::Release);
        const int64_t done = timeline.Now();
        EXPECT_EQ(timeline.Step(kStep), done + kStep) << "a settled worker holds nothing";
    }
}
