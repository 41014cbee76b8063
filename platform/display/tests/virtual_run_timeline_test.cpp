// The display's virtual time offered to a worker outside the display (the
// sound output): the time waits at each of the worker's times until its work
// for that time is done, and letting go ends the worker's waits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/display/virtual_run_timeline.h"
#include "platform/display/virtual_timeline.h"

using namespace tessaly::display;

namespace
{
constexpr int64_t kWorkerPeriod = 5'333'333; // 256 frames at 48 kHz
constexpr int64_t kBlank = 16'666'666;
} // namespace

// However the threads are scheduled, the worker has done exactly the work
// of every time the driver has reached, and none beyond.
TEST(VirtualRunTimeline, TheTimeWaitsAtEachOfTheWorkersTimesUntilItsWorkIsDone)
{
    VirtualTimeline timeline;
    timeline.SetDriver();
    auto run = std::make_shared<VirtualRunTimeline>(timeline);
    std::atomic<int64_t> done{-1};
    std::atomic<bool> joined{false};
    std::unique_ptr<tessaly::IRunTimelineWaiter> place;
    std::thread worker(
        [&]
        {
            while (!joined.load())
                std::this_thread::yield();
            for (int64_t k = 0;; ++k)
            {
                if (!place->WaitUntil(k * kWorkerPeriod))
                    return;
                // Slow work: the time must not move on meanwhile.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                done = k;
            }
        });
    place = run->Join(worker.get_id());
    ASSERT_NE(place, nullptr);
    joined = true;
    for (int blank = 1; blank <= 12; ++blank)
    {
        ASSERT_TRUE(timeline.WaitUntil(blank * kBlank, nullptr));
        // The driver moves on only once the worker waits again, so its work
        // for every time up to now is done.
        EXPECT_EQ(done.load(), blank * kBlank / kWorkerPeriod) << blank;
    }
    run->Detach();
    worker.join();
    EXPECT_EQ(run->Join(std::this_thread::get_id()), nullptr) << "nothing joins a timeline let go";
    EXPECT_EQ(run->Now(), 12 * kBlank) << "the time where it was let go";
    // The worker's place lets the timeline be: the driver moves freely.
    place.reset();
    EXPECT_TRUE(timeline.WaitUntil(20 * kBlank, nullptr));
}

TEST(VirtualRunTimeline, ACancelledPlaceEndsItsWaitAndEveryLaterOne)
{
    VirtualTimeline timeline;
    timeline.SetDriver();
    auto run = std::make_shared<VirtualRunTimeline>(timeline);
    std::atomic<bool> joined{false};
    std::unique_ptr<tessaly::IRunTimelineWaiter> place;
    std::atomic<int> ended{0};
    std::thread worker(
        [&]
        {
            while (!joined.load())
                std::this_thread::yield();
            // The driver never moves the time here: only the cancel ends it.
            EXPECT_FALSE(place->WaitUntil(kBlank));
            EXPECT_FALSE(place->WaitUntil(1));
            ended = 1;
        });
    place = run->Join(worker.get_id());
    joined = true;
    place->Cancel();
    worker.join();
    EXPECT_EQ(ended.load(), 1);
    EXPECT_EQ(timeline.Now(), 0);
    place.reset();
}
