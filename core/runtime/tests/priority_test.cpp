/*
 * Checks how CPriorityDefinition::Find maps codes to table entries, and how those entries are
 * applied to a thread and taken back. Find covers the ids 500-599 and the short codes 0 to 3 and
 * -1, where -1 depends on a replaceable multi-core query. PriorityLevelOf and PriorityTargetOf
 * turn an entry into a level and a Linux target made of a FIFO priority and a nice value.
 * ApplyPriorityDefinition returns the state it replaced, and RestoreThreadScheduling puts that
 * state back, both through a scheduler object: a FakeScheduler with a privilege flag and a nice
 * limit, or CLinuxThreadScheduler on a real thread. CScopedPriority pairs the two over a scope,
 * and the last test forks from a raised thread to see what policy the child starts with.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "common/realtime_thread.h"
#include "core/runtime/priority_definition.h"
#include "core/runtime/priority_scheduling.h"
#include "core/runtime/tests/fake_scheduler.h"

namespace
{

using P = CPriorityDefinition;

// One expected table entry: the code passed to Find, with the priority class and thread priority
// it must resolve to.
struct FindCase
{
    int code;
    uint32_t priorityClass;
    int32_t threadPriority;
};

TEST(PriorityDefinitionTest, FindMapsCodesAndIdsToTheTable)
{
    // Neighbouring ids share a range, so 500 and 509 both give idle -15 while 510 gives idle -2;
    // the short codes 0 to 3 resolve to realtime 2, realtime 0, high 0 and normal 1.
    const FindCase cases[] = {
        {500, P::IdlePriorityClass, -15},      {509, P::IdlePriorityClass, -15},
        {510, P::IdlePriorityClass, -2},       {516, P::IdlePriorityClass, 0},
        {525, P::BelowNormalPriorityClass, 1}, {527, P::BelowNormalPriorityClass, 1},
        {528, P::NormalPriorityClass, 1},      {533, P::NormalPriorityClass, 2},
        {534, P::AboveNormalPriorityClass, 0}, {545, P::HighPriorityClass, 0},
        {551, P::HighPriorityClass, 2},        {552, P::RealtimePriorityClass, -15},
        {555, P::RealtimePriorityClass, -7},   {576, P::RealtimePriorityClass, 0},
        {596, P::RealtimePriorityClass, 6},    {597, P::RealtimePriorityClass, 15},
        {599, P::RealtimePriorityClass, 15},   {0, P::RealtimePriorityClass, 2},
        {1, P::RealtimePriorityClass, 0},      {2, P::HighPriorityClass, 0},
        {3, P::NormalPriorityClass, 1},
    };
    for (const FindCase& c : cases)
    {
        const CPriorityDefinition* definition = CPriorityDefinition::Find(c.code);
        ASSERT_NE(definition, nullptr) << c.code;
        EXPECT_EQ(definition->GetPriorityClass(), c.priorityClass) << c.code;
        EXPECT_EQ(definition->GetThreadPriority(), c.threadPriority) << c.code;
    }
    // Codes outside 500-599 and outside the short codes, including 4, 100 and -2, find nothing.
    for (int code : {4, 600, 499, -2, 100})
        EXPECT_EQ(CPriorityDefinition::Find(code), nullptr) << code;
    // Short codes share the table's entries; every id has one.
    EXPECT_EQ(CPriorityDefinition::Find(0), CPriorityDefinition::Find(584));
    // The id range has no gaps: every id from 500 to 599 resolves to an entry.
    for (int id = 500; id <= 599; ++id)
        EXPECT_NE(CPriorityDefinition::Find(id), nullptr) << id;
}

TEST(PriorityDefinitionTest, MinusOneDependsOnTheProcessor)
{
    // The query decides what -1 means: 584 when it reports several cores, 529 when it does not.
    CPriorityDefinition::SetMultiCoreQuery([] { return true; });
    EXPECT_EQ(CPriorityDefinition::Find(-1), CPriorityDefinition::Find(584));
    CPriorityDefinition::SetMultiCoreQuery([] { return false; });
    EXPECT_EQ(CPriorityDefinition::Find(-1), CPriorityDefinition::Find(529));
    // With the query cleared, -1 must still resolve to some entry, whichever way the machine
    // answers.
    CPriorityDefinition::SetMultiCoreQuery(nullptr);
    EXPECT_NE(CPriorityDefinition::Find(-1), nullptr);
}

TEST(PriorityDefinitionTest, TargetsOnLinux)
{
    struct Case
    {
        int id;
        int level;
        int fifoPriority;
        int nice;
    };
    // In the realtime rows the FIFO priority is the level minus 15 (552 has level 16 and FIFO 1,
    // 597 has 31 and 16) with nice -20; the other rows keep FIFO 0 and carry only a nice value.
    const Case cases[] = {
        {552, 16, 1, -20}, {576, 24, 9, -20}, {597, 31, 16, -20}, {555, 17, 2, -20},
        {529, 9, 0, -2},   {549, 15, 0, -20}, {543, 13, 0, -14},  {500, 1, 0, 19},
        {516, 4, 0, 11},   {525, 7, 0, 2},    {534, 10, 0, -5},
    };
    for (const Case& c : cases)
    {
        const CPriorityDefinition& definition = *CPriorityDefinition::Find(c.id);
        EXPECT_EQ(PriorityLevelOf(definition), c.level) << c.id;
        const PriorityTarget target = PriorityTargetOf(definition);
        EXPECT_EQ(target.fifoPriority, c.fifoPriority) << c.id;
        EXPECT_EQ(target.nice, c.nice) << c.id;
    }
}

TEST(PrioritySchedulingTest, RaisingWithoutPrivilegeLeavesTheThreadAlone)
{
    // Not privileged, with a nice limit of 20, so none of the raises below is allowed.
    FakeScheduler scheduler(false, 20);
    // Every one of these codes raises the thread; each is refused without throwing and leaves the
    // state as it was, and restoring that unchanged state still succeeds.
    for (int code : {0, 1, 2, 597, 549})
    {
        const ThreadSchedulingState before = scheduler.Current();
        EXPECT_NO_THROW(ApplyPriorityDefinition(*CPriorityDefinition::Find(code), scheduler)) << code;
        EXPECT_EQ(scheduler.Current(), before) << code;
        EXPECT_TRUE(RestoreThreadScheduling(before, scheduler)) << code;
    }
}

TEST(PrioritySchedulingTest, NiceLimitAllowsPartOfTheRaise)
{
    // A nice limit of -5 lets a normal-class raise through but not the
    // realtime fallback of -20.
    FakeScheduler scheduler(false, -5);
    {
        // Code 3 asks for nice -2, which the limit of -5 allows; the scope's end then brings back
        // the default state.
        CScopedPriority scope(CPriorityDefinition::Find(3), scheduler);
        EXPECT_EQ(scheduler.Current().nice, -2);
    }
    EXPECT_EQ(scheduler.Current(), ThreadSchedulingState{});
    {
        // Code 0 is realtime, and without privilege it falls back to nice -20, past the limit, so
        // nothing changes.
        CScopedPriority scope(CPriorityDefinition::Find(0), scheduler);
        EXPECT_EQ(scheduler.Current(), ThreadSchedulingState{});
    }
}

TEST(PrioritySchedulingTest, PrivilegedRealtimeUsesFifoAndIsRestored)
{
    // Privileged; the starting nice of 3 checks that the restore brings back the nice value as
    // well as the policy.
    FakeScheduler scheduler(true, 20);
    scheduler.m_state.nice = 3;
    {
        CScopedPriority scope(CPriorityDefinition::Find(0), scheduler);
        EXPECT_EQ(scheduler.Current().policy, SCHED_FIFO);
        EXPECT_EQ(scheduler.Current().priority, 11);
        // A lower definition inside the scope leaves FIFO for a nice value.
        const ThreadSchedulingState inner = ApplyPriorityDefinition(*CPriorityDefinition::Find(3), scheduler);
        EXPECT_EQ(scheduler.Current().policy, SCHED_OTHER);
        EXPECT_EQ(scheduler.Current().nice, -2);
        EXPECT_TRUE(RestoreThreadScheduling(inner, scheduler));
        EXPECT_EQ(scheduler.Current().policy, SCHED_FIFO);
    }
    // After the scope the thread is back at SCHED_OTHER with nice 3, and the fake counts no
    // refusals.
    EXPECT_EQ(scheduler.Current(), (ThreadSchedulingState{SCHED_OTHER, 0, 3}));
    EXPECT_EQ(scheduler.m_refusals, 0);
}

TEST(PrioritySchedulingTest, LowersOnlyWhenItCanComeBack)
{
    // Code 500 asks for nice 19; under a limit of 20 the thread could not come back down to 0, so
    // the lowering is skipped.
    FakeScheduler strict(false, 20);
    {
        CScopedPriority scope(CPriorityDefinition::Find(500), strict);
        EXPECT_EQ(strict.Current().nice, 0) << "could never get back to 0";
    }
    // A limit of 0 allows the return, so nice goes to 19 inside the scope and back to 0 after it.
    FakeScheduler lenient(false, 0);
    {
        CScopedPriority scope(CPriorityDefinition::Find(500), lenient);
        EXPECT_EQ(lenient.Current().nice, 19);
    }
    EXPECT_EQ(lenient.Current().nice, 0);
    EXPECT_EQ(lenient.m_refusals, 0);
}

TEST(PrioritySchedulingTest, ScopeRestoresWhenLeftByAnError)
{
    FakeScheduler scheduler(true, 20);
    try
    {
        // The exception leaves the scope through its destructor, which must restore the FIFO
        // change just as a normal exit does.
        CScopedPriority scope(CPriorityDefinition::Find(597), scheduler);
        ASSERT_EQ(scheduler.Current().policy, SCHED_FIFO);
        throw std::runtime_error("inside");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ(scheduler.Current(), ThreadSchedulingState{});
    // A null definition changes nothing.
    CScopedPriority none(nullptr, scheduler);
    EXPECT_EQ(scheduler.Current(), ThreadSchedulingState{});
}

TEST(PrioritySchedulingTest, RealThreadIsBackWhereItStarted)
{
    // Whatever this process may do, every definition applied and restored on
    // a thread of its own leaves that thread as it was.
    std::vector<int> failures;
    // The definitions are applied on a thread of its own, so the test's main thread is never
    // touched; failures is written only by the worker and read after join.
    std::thread worker(
        [&]
        {
            CLinuxThreadScheduler scheduler;
            const ThreadSchedulingState start = scheduler.Current();
            for (int code : {0, 3, 500, 549, 597, 516})
            {
                {
                    CScopedPriority scope(CPriorityDefinition::Find(code), scheduler);
                }
                if (!(scheduler.Current() == start))
                    failures.push_back(code);
            }
        });
    worker.join();
    EXPECT_TRUE(failures.empty());
}

TEST(PrioritySchedulingTest, ARaisedThreadsChildStartsAtTheNormalPolicy)
{
    // A tool the run launches from a raised thread must not inherit its
    // real-time policy: each way of raising marks it to be reset on fork.
    struct PriorityForkCase
    {
        const char* how;
        bool (*raise)();
    };
    // The two ways of raising a thread to SCHED_FIFO; each must ask for reset on fork.
    const PriorityForkCase cases[] = {
        {"the run's scheduler", [] { return CLinuxThreadScheduler().SetPolicy(SCHED_FIFO, 1); }},
        {"a device or presentation thread", [] { return tessaly::RaiseThreadToFifo(pthread_self(), 1); }},
    };
    for (const PriorityForkCase& c : cases)
    {
        SCOPED_TRACE(c.how);
        bool raised = false;
        int parentPolicy = -1, childStatus = -1;
        std::thread worker(
            [&]
            {
                raised = c.raise();
                if (!raised)
                    return;
                // sched_getscheduler reports SCHED_RESET_ON_FORK ORed into the policy, so it is
                // masked off before the comparison with SCHED_FIFO.
                parentPolicy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
                const pid_t child = fork();
                // The child reports through its exit status and uses _exit, so it runs none of the
                // parent's exit handlers.
                if (child == 0)
                    _exit(sched_getscheduler(0) == SCHED_OTHER ? 0 : 1);
                if (child > 0)
                    waitpid(child, &childStatus, 0);
            });
        worker.join();
        // A refused raise skips the test, and GTEST_SKIP returns, so no later case runs either.
        if (!raised)
            GTEST_SKIP() << "this process may not use SCHED_FIFO";
        EXPECT_EQ(parentPolicy, SCHED_FIFO);
        ASSERT_TRUE(WIFEXITED(childStatus));
        EXPECT_EQ(WEXITSTATUS(childStatus), 0);
    }
}

} // namespace
