/*
 * Tests Thread naming, joining on destruction and on move assignment, and the lock aliases. A name
 * is read back on the new thread with CurrentThreadName, so the tests see the system's cut name,
 * while GetName keeps the full one.
 */
#include "platform/thread/lock.h"
#include "platform/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace tessaly
{
namespace
{

TEST(Thread, RunsNamedAndJoinsOnDestruction)
{
    std::string seenName;
    std::atomic<bool> done{false};
    {
        // The worker is destroyed at the end of the block and joined there, so done is set before
        // it is checked.
        Thread worker("VBlank",
                      [&]
                      {
                          seenName = CurrentThreadName();
                          done = true;
                      });
        EXPECT_EQ(worker.GetName(), "VBlank");
        EXPECT_TRUE(worker.IsJoinable());
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(seenName, "VBlank");
}

TEST(Thread, LongNamesAreCutOnACharacterBoundary)
{
    EXPECT_EQ(ThreadNameForSystem("short"), "short");
    EXPECT_EQ(ThreadNameForSystem("exactly15bytes!"), "exactly15bytes!");
    // Only the first 15 bytes are kept, because the system name needs room for a terminator.
    EXPECT_EQ(ThreadNameForSystem("SoundPathRenderThread"), "SoundPathRender");
    // 14 ASCII bytes and a two-byte letter that would straddle the limit.
    EXPECT_EQ(ThreadNameForSystem("abcdefghijklmn\xC3\xA9xyz"), "abcdefghijklmn");
    std::string seenName;
    // The system name is cut but GetName keeps the full name.
    Thread worker("SoundPathRenderThread", [&] { seenName = CurrentThreadName(); });
    worker.Join();
    EXPECT_EQ(seenName, "SoundPathRender");
    EXPECT_EQ(worker.GetName(), "SoundPathRenderThread");
}

TEST(Thread, MoveAssignmentJoinsThePreviousThread)
{
    std::atomic<int> finished{0};
    Thread a("first", [&] { ++finished; });
    // Assignment joins "first" before it takes "second", so at least one body has finished, while
    // "second" may still be running.
    a = Thread("second", [&] { ++finished; });
    EXPECT_GE(finished.load(), 1);
    EXPECT_EQ(a.GetName(), "second");
    a.Join();
    EXPECT_EQ(finished.load(), 2);
    EXPECT_FALSE(a.IsJoinable());
    a.Join(); // harmless when nothing runs
    // A default Thread starts nothing and is never joinable.
    Thread empty;
    EXPECT_FALSE(empty.IsJoinable());
}

TEST(Lock, RecursiveLockCanBeReenteredAndGuardsACounter)
{
    RecursiveLock recursive;
    {
        LockGuard<RecursiveLock> outer(recursive);
        // The same thread takes the recursive lock twice without blocking.
        LockGuard<RecursiveLock> inner(recursive);
    }
    Lock lock;
    int counter = 0;
    {
        // Leaving the block joins every worker, so all 4 × 10000 increments are counted.
        std::vector<Thread> workers;
        for (int t = 0; t < 4; ++t)
            workers.emplace_back("adder",
                                 [&]
                                 {
                                     for (int i = 0; i < 10000; ++i)
                                     {
                                         LockGuard<Lock> guard(lock);
                                         ++counter;
                                     }
                                 });
    }
    EXPECT_EQ(counter, 40000);
}

} // namespace
} // namespace tessaly
