/*
 * Exercises Event in its manual and auto reset modes through zero, short and unbounded waits, and
 * under contention between Thread workers. Each threaded test keeps its threads in an inner scope
 * or joins them, because ~Thread joins, so the counters are final when they are checked. The
 * contention test pairs two auto events as a token and an acknowledgement, so that every Set can
 * be matched to exactly one release.
 */
#include "platform/thread/event.h"
#include "platform/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace tessaly
{
namespace
{

using WaitResult = Event::WaitResult;

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet)
{
    Event event(Event::ResetMode::Manual);
    EXPECT_FALSE(event.IsSet());
    // A zero timeout only looks, while 1 ms takes the timed wait path and runs out.
    EXPECT_EQ(event.Wait(0), WaitResult::TimedOut);
    EXPECT_EQ(event.Wait(1), WaitResult::TimedOut);
    std::atomic<int> released{0};
    {
        // A waiter may reach Wait before or after Set; a manual event stays set, so either way all
        // eight are released.
        std::vector<Thread> waiters;
        for (int i = 0; i < 8; ++i)
            waiters.emplace_back("waiter",
                                 [&]
                                 {
                                     if (event.Wait() == WaitResult::Signalled)
                                         ++released;
                                 });
        event.Set();
    }
    EXPECT_EQ(released.load(), 8);
    EXPECT_TRUE(event.IsSet());
    // Releasing waiters does not clear a manual event.
    EXPECT_EQ(event.Wait(0), WaitResult::Signalled);
    event.Reset();
    EXPECT_EQ(event.Wait(0), WaitResult::TimedOut);
    Event initiallySet(Event::ResetMode::Manual, true);
    EXPECT_EQ(initiallySet.Wait(0), WaitResult::Signalled);
}

TEST(Event, AutoResetIsTakenByOneWait)
{
    Event event(Event::ResetMode::Auto, true);
    // An event created set is taken by the first wait, which clears it.
    EXPECT_EQ(event.Wait(0), WaitResult::Signalled);
    EXPECT_EQ(event.Wait(0), WaitResult::TimedOut);
    event.Set();
    event.Set(); // setting a set event changes nothing
    EXPECT_EQ(event.Wait(5), WaitResult::Signalled);
    EXPECT_EQ(event.Wait(0), WaitResult::TimedOut);
    event.Set();
    // Reset discards a set that no waiter has taken yet.
    event.Reset();
    EXPECT_EQ(event.Wait(0), WaitResult::TimedOut);
}

TEST(Event, AutoResetReleasesExactlyOneWaiterPerSetUnderContention)
{
    constexpr int kTokens = 2000;
    constexpr int kConsumers = 4;
    Event token(Event::ResetMode::Auto);
    Event ack(Event::ResetMode::Auto);
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    {
        std::vector<Thread> consumers;
        for (int c = 0; c < kConsumers; ++c)
            consumers.emplace_back("consumer",
                                   [&]
                                   {
                                       for (;;)
                                       {
                                           token.Wait();
                                           if (stop)
                                               break;
                                           ++taken;
                                           ack.Set();
                                       }
                                       ack.Set();
                                   });
        // The main thread waits for each acknowledgement before the next Set. If one Set released
        // two consumers, taken would run ahead of i + 1.
        for (int i = 0; i < kTokens; ++i)
        {
            token.Set();
            ASSERT_EQ(ack.Wait(), WaitResult::Signalled);
            ASSERT_EQ(taken.load(), i + 1); // one set, one release
        }
        // Shutdown sends one token per consumer and waits for each exit acknowledgement. A
        // consumer that has exited no longer waits, so each token reaches a different consumer.
        stop = true;
        for (int c = 0; c < kConsumers; ++c)
        {
            token.Set();
            ack.Wait();
        }
    }
    EXPECT_EQ(taken.load(), kTokens);
}

TEST(Event, PingPongBetweenTwoThreadsWithTimedWaits)
{
    Event ping(Event::ResetMode::Auto);
    Event pong(Event::ResetMode::Auto);
    constexpr int kRounds = 5000;
    int timedOut = 0;
    Thread partner("partner",
                   [&]
                   {
                       for (int i = 0; i < kRounds; ++i)
                       {
                           // The 50 ms timeouts force the wait_until path on every round, and a
                           // wait that runs out simply retries.
                           while (ping.Wait(50) == WaitResult::TimedOut)
                           {
                           }
                           pong.Set();
                       }
                   });
    for (int i = 0; i < kRounds; ++i)
    {
        ping.Set();
        while (pong.Wait(50) == WaitResult::TimedOut)
            ++timedOut;
    }
    partner.Join();
    // Each Set was taken by exactly one wait, so both events end cleared.
    EXPECT_FALSE(ping.IsSet());
    EXPECT_FALSE(pong.IsSet());
    (void)timedOut; // how often a wait ran out depends on the machine's load
}

} // namespace
} // namespace tessaly
