/*
 * Tests for the task schedule: its order of actions, when actions come due, how they are
 * performed, and the history it keeps. ScheduleTest builds a test event and takes the module's
 * global schedule. Task makes recording tasks bound to that event, Schedule wraps a task in a
 * CTaskAction and adds it, and Labels reads the order back from a collection. Due times are judged
 * by whichever fake clock is installed when the schedule looks. The base fixture sets that clock
 * to 1000 ms, so targets at or below 1000 are due. UpdateTasks performs one due action per call,
 * while FlushPendingTasks performs every due one. Performed actions move to the history
 * collection.
 */
#include "core/runtime/task_schedule_manager.h"

#include <gtest/gtest.h>

#include "common/rte_exception.h"
#include "core/runtime/tests/task_fixture.h"

namespace
{

using namespace tasktest;

// Identifies the test's event; it is passed only to the event's constructor.
const GUID kTaskScheduleTestGuid = {0x33333333, 0x4444, 0x5555, {6, 6, 7, 7, 8, 8, 9, 9}};

// SetUp must run the base first, so the perform log is cleared before any task is made.
class ScheduleTest : public TaskTest
{
protected:
    void SetUp() override
    {
        TaskTest::SetUp();
        m_event = new CRteEvent(kTaskScheduleTestGuid, "Sched", "Event", nullptr);
        m_schedule.Attach(CTaskScheduleManager::GetGlobal());
    }
    void TearDown() override
    {
        // Teardown order: empty the schedule and drop the held reference, then close the event so
        // armed tasks and the event stop holding each other. Only then are the tasks and the event
        // released, before the base drops the module's events, schedule and clock.
        m_schedule->InternalRemoveAll2();
        m_schedule = nullptr;
        m_event->Close();
        for (CRecordingTask* task : m_tasks)
            task->Release();
        m_event->Release();
        TaskTest::TearDown();
    }

    // A task labelled label whose actions are due delay ms after scheduling.
    CRecordingTask* Task(const std::string& label, int32_t delay = 0)
    {
        // Each task is remembered so that TearDown can release its creator's reference.
        auto* task = new CRecordingTask(label);
        CreateTask(task, "Sched.Event", delay);
        m_tasks.push_back(task);
        return task;
    }
    // Puts an action of the task, scheduled at time, into the schedule.
    void Schedule(CRecordingTask* task, uint32_t time)
    {
        CRtePtr<CTaskAction> action;
        // The action's target time is the given time plus the task's delay.
        action.Attach(new CTaskAction(task, time, nullptr));
        m_schedule->InternalAdd(action.Get(), "");
    }
    // The labels of the collection's actions, in order ("?" for others).
    static std::vector<std::string> Labels(CRteCollection* collection)
    {
        std::vector<std::string> labels;
        for (uint32_t i = 1; i <= collection->GetCount(); ++i)
        {
            CRtePtr<CRteObject> item;
            item.Attach(collection->InternalGetItem(i));
            auto* action = dynamic_cast<CTaskAction*>(item.Get());
            CRtePtr<CTask> task;
            if (action)
                task.Attach(action->GetTask());
            // Items that are not actions, or actions without a task, show as "?" so that order
            // checks still cover them.
            labels.push_back(task ? static_cast<CRecordingTask*>(task.Get())->m_label : "?");
        }
        return labels;
    }
    std::vector<std::string> History()
    {
        CRtePtr<CTaskActionManager> history;
        history.Attach(m_schedule->GetActionHistory());
        return Labels(history.Get());
    }

    CRteEvent* m_event = nullptr;
    CRtePtr<CTaskScheduleManager> m_schedule;
    std::vector<CRecordingTask*> m_tasks;
};

TEST_F(ScheduleTest, OrderedByTargetTimeStableForEqualTimes)
{
    struct Case
    {
        std::vector<std::pair<std::string, uint32_t>> inserted; // label, target
        std::vector<std::string> expected;
    };
    // Order is by target time compared as plain unsigned numbers, so 0xFFFFFFF0 sorts after 1.
    // Equal times keep insertion order, as "20" before "20b" shows.
    const Case cases[] = {
        {{{"30", 30}, {"10", 10}, {"20", 20}}, {"10", "20", "30"}},
        {{{"30", 30}, {"10", 10}, {"20", 20}, {"20b", 20}}, {"10", "20", "20b", "30"}},
        {{{"a", 5}, {"b", 5}, {"c", 5}}, {"a", "b", "c"}},
        {{{"late", 0xFFFFFFF0u}, {"early", 1}}, {"early", "late"}},
        {{{"x", 7}}, {"x"}},
    };
    for (const Case& c : cases)
    {
        // Each case starts from an empty schedule; the tasks still pile up in m_tasks until
        // TearDown.
        m_schedule->InternalRemoveAll2();
        for (const auto& [label, target] : c.inserted)
            Schedule(Task(label), target);
        EXPECT_EQ(Labels(m_schedule.Get()), c.expected);
    }
    // Other objects go to the end and are skipped by the performing operations.
    Owned<CRteObject> other;
    m_schedule->InternalAdd(other.get(), "");
    Schedule(Task("y"), 3);
    EXPECT_EQ(Labels(m_schedule.Get()), (std::vector<std::string>{"y", "x", "?"}));
}

TEST_F(ScheduleTest, TheDelayMakesTheTarget)
{
    CRecordingTask* task = Task("d", 250);
    CRtePtr<CTaskAction> action;
    action.Attach(new CTaskAction(task, 1000, nullptr));
    // 1000 + 250 = 1250. From 0xFFFFFFFF, adding 250 wraps past 2^32 to 249.
    EXPECT_EQ(action->GetTimeTarget(), 1250u);
    CRtePtr<CTaskAction> wrapping;
    wrapping.Attach(new CTaskAction(task, 0xFFFFFFFFu, nullptr));
    EXPECT_EQ(wrapping->GetTimeTarget(), 249u) << "wraps as 32-bit milliseconds";
    Owned<CRteObject> notATask;
    CRtePtr<CTaskAction> empty;
    // Neither argument is a task or event data, so the action keeps no task and no data. Its
    // target is the bare 10, and performing it does nothing.
    empty.Attach(new CTaskAction(notATask.get(), 10, notATask.get()));
    EXPECT_EQ(empty->GetTask(), nullptr);
    EXPECT_EQ(empty->GetEventData(), nullptr);
    EXPECT_EQ(empty->GetTimeTarget(), 10u);
    empty->PerformTask(); // nothing to perform, no failure
}

TEST_F(ScheduleTest, UpdatePerformsOneDueActionFlushPerformsAll)
{
    Schedule(Task("first"), 900);
    Schedule(Task("second"), 900);
    Schedule(Task("later"), 1500);
    // At 1000 ms both 900 ms actions are due, but UpdateTasks performs only the first. Only that
    // one reaches the history.
    m_schedule->UpdateTasks();
    EXPECT_EQ(PerformLog(), std::vector<std::string>{"first"});
    EXPECT_EQ(History(), std::vector<std::string>{"first"});

    // With 0 the clock's 1000 ms decides, so "later" at 1500 stays. Passing 1500 makes it due.
    m_schedule->FlushPendingTasks(0);
    EXPECT_EQ(PerformLog(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(Labels(m_schedule.Get()), std::vector<std::string>{"later"});

    m_schedule->UpdateTasks();
    EXPECT_EQ(PerformLog().size(), 2u) << "not due yet";
    m_schedule->FlushPendingTasks(1500);
    EXPECT_EQ(PerformLog().back(), "later");
    EXPECT_EQ(m_schedule->GetCount(), 0u);
}

TEST_F(ScheduleTest, FlushLeavesWhatIsNotDue)
{
    Schedule(Task("a"), 100);
    Schedule(Task("b"), 2000);
    Owned<CRteObject> other;
    m_schedule->InternalAdd(other.get(), "");
    Schedule(Task("c"), 200);
    // Flushing at 500 performs a(100) and c(200) in target order. It leaves b(2000) and the plain
    // object in their places.
    m_schedule->FlushPendingTasks(500);
    EXPECT_EQ(PerformLog(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Labels(m_schedule.Get()), (std::vector<std::string>{"b", "?"}));
}

// A target of 0 is due at any clock time.
TEST_F(ScheduleTest, ZeroTargetAndFiringWithDelays)
{
    Schedule(Task("zero"), 0);
    m_schedule->UpdateTasks();
    EXPECT_EQ(PerformLog(), std::vector<std::string>{"zero"});

    PerformLog().clear();
    CRecordingTask* now = Task("now");
    CRecordingTask* soon = Task("soon", 40);
    soon->Arm();
    now->Arm();
    // The arming order does not decide the order of performing. A task with delay 0 runs inside
    // Fire, while "soon" gets target 1040.
    m_event->Fire(1000);
    EXPECT_EQ(PerformLog(), std::vector<std::string>{"now"}) << "performed before Fire returns";
    m_clock.AdvanceMilliseconds(39);
    m_schedule->UpdateTasks();
    EXPECT_EQ(PerformLog().size(), 1u);
    // At 1039 ms "soon" is not due; at 1040 it is, so the due check includes equality.
    m_clock.AdvanceMilliseconds(1);
    m_schedule->UpdateTasks();
    EXPECT_EQ(PerformLog(), (std::vector<std::string>{"now", "soon"}));
}

TEST_F(ScheduleTest, ManagementModeRecordsWithoutPerforming)
{
    // Entering the mode flushes what is pending wherever the module's yield
    // service is linked in; this test is about what comes due inside it.
    const RuntimeStateServices saved = GetRuntimeStateServices();
    // Without this service, entering management mode leaves "held" pending until UpdateTasks is
    // called inside the mode.
    RuntimeStateServices noFlush = saved;
    noFlush.flushPendingTasks = nullptr;
    SetRuntimeStateServices(noFlush);
    Schedule(Task("held"), 500);
    qzxEnterManagementMode();
    // Inside the mode a due action goes to the history without being performed, and GetDidRun
    // records that.
    m_schedule->UpdateTasks();
    EXPECT_TRUE(PerformLog().empty());
    ASSERT_EQ(History(), std::vector<std::string>{"held"});
    CRtePtr<CTaskActionManager> history;
    history.Attach(m_schedule->GetActionHistory());
    CRtePtr<CTaskAction> action;
    action = history->InternalGetItem(1u);
    action->Release();
    EXPECT_FALSE(action->GetDidRun());
    qzxExitManagementMode();
    // After leaving the mode the same path performs the action and marks it as run.
    Schedule(Task("run"), 500);
    m_schedule->UpdateTasks();
    action = history->InternalGetItem(2u);
    action->Release();
    EXPECT_TRUE(action->GetDidRun());
    SetRuntimeStateServices(saved);
}

TEST_F(ScheduleTest, HistoryKeepsTheNewestMaxCount)
{
    CRtePtr<CTaskActionManager> history;
    history.Attach(m_schedule->GetActionHistory());
    // The history limit defaults to 100; with a limit of 3, five actions leave the newest three.
    EXPECT_EQ(history->GetMaxCount(), 100u);
    history->SetMaxCount(3);
    for (const char* label : {"1", "2", "3", "4", "5"})
        Schedule(Task(label), 0);
    m_schedule->FlushPendingTasks(0);
    EXPECT_EQ(History(), (std::vector<std::string>{"3", "4", "5"}));
    // Scripts may not change the history.
    EXPECT_THROW(history->RemoveAll(), CRteException);
}

TEST_F(ScheduleTest, HistoryLimitOfZeroKeepsNothingAndStaysQuiet)
{
    CRtePtr<CTaskActionManager> history;
    history.Attach(m_schedule->GetActionHistory());
    Schedule(Task("before"), 0);
    m_schedule->UpdateTasks();
    // A limit of 0 empties the history. Later actions still run, but none is kept, and none of
    // this throws.
    EXPECT_NO_THROW(history->SetMaxCount(0));
    EXPECT_EQ(history->GetCount(), 0u);
    for (const char* label : {"a", "b"})
        Schedule(Task(label), 0);
    EXPECT_NO_THROW(m_schedule->UpdateTasks());
    EXPECT_NO_THROW(m_schedule->FlushPendingTasks(0));
    EXPECT_EQ(PerformLog(), (std::vector<std::string>{"before", "a", "b"}));
    EXPECT_EQ(history->GetCount(), 0u);
    // Raising the limit again keeps actions from then on.
    history->SetMaxCount(1);
    Schedule(Task("c"), 0);
    m_schedule->UpdateTasks();
    EXPECT_EQ(History(), std::vector<std::string>{"c"});
}

TEST_F(ScheduleTest, AFailingActionLeavesTheScheduleUsable)
{
    CRecordingTask* failing = Task("fails");
    // The hook throws inside Perform, so the exception leaves UpdateTasks.
    failing->m_hook = [](CEventData*) { throw CRteException(10109, "no waiting here", false); };
    Schedule(failing, 0);
    Schedule(Task("next"), 0);
    // The failed action is taken out of the schedule but not put in the history. "next" stays and
    // runs on the next update.
    EXPECT_THROW(m_schedule->UpdateTasks(), CRteException);
    EXPECT_TRUE(History().empty()) << "a failed action does not reach the history";
    EXPECT_EQ(Labels(m_schedule.Get()), std::vector<std::string>{"next"});
    m_schedule->UpdateTasks();
    EXPECT_EQ(PerformLog(), (std::vector<std::string>{"fails", "next"}));
}

TEST_F(ScheduleTest, PerformingDoesNotReenterTheSchedule)
{
    CRecordingTask* outer = Task("outer");
    // Calls from inside a performing task return without performing, so "inner" stays pending even
    // though it is due.
    outer->m_hook = [this](CEventData*)
    {
        m_schedule->UpdateTasks();
        m_schedule->FlushPendingTasks(0);
    };
    Schedule(outer, 0);
    Schedule(Task("inner"), 0);
    m_schedule->UpdateTasks();
    EXPECT_EQ(PerformLog(), std::vector<std::string>{"outer"});
}

TEST_F(ScheduleTest, PerformingIsTimed)
{
    CRecordingTask* slow = Task("slow");
    slow->m_hook = [this](CEventData*) { m_clock.AdvanceMicroseconds(2500); };
    // Start and finish are read in microseconds around Perform. 1,000,250 + 2500 = 1,002,750, and
    // the millisecond getters truncate these to 1000 and 1002.
    m_clock.SetMicroseconds(1'000'250);
    Schedule(slow, 0);
    m_schedule->UpdateTasks();
    CRtePtr<CTaskActionManager> history;
    history.Attach(m_schedule->GetActionHistory());
    CRtePtr<CTaskAction> action;
    action = history->InternalGetItem(1u);
    action->Release();
    EXPECT_EQ(action->GetTimeTaskStart_us(), 1'000'250u);
    EXPECT_EQ(action->GetTimeTaskFinish_us(), 1'002'750u);
    EXPECT_EQ(action->GetTimeTaskStart(), 1000u);
    EXPECT_EQ(action->GetTimeTaskFinish(), 1002u);
}

// No fixture here, so no clock is set; it is cleared explicitly. With no clock nothing is due by
// itself, but an explicit flush time of 5 makes the target-0 action due.
TEST(ScheduleWithoutClockTest, NeverPerformsOnItsOwn)
{
    qzxSetRealtimeClock(nullptr);
    CRtePtr<CTaskScheduleManager> schedule;
    schedule.Attach(new CTaskScheduleManager());
    Owned<CRecordingTask> task("t");
    CRtePtr<CTaskAction> action;
    action.Attach(new CTaskAction(task.get(), 0, nullptr));
    schedule->InternalAdd(action.Get(), "");
    PerformLog().clear();
    schedule->UpdateTasks();
    schedule->FlushPendingTasks(0);
    EXPECT_TRUE(PerformLog().empty());
    schedule->FlushPendingTasks(5);
    EXPECT_EQ(PerformLog(), std::vector<std::string>{"t"});
}

// The schedule reads whichever clock is installed when it looks: one made
// while no clock was installed performs its due actions once there is one,
// and a replaced clock is never read again (it may be gone).
TEST_F(ScheduleTest, DueMeansDueByTheClockInstalledNow)
{
    Schedule(Task("at 900"), 900);
    Schedule(Task("at 4000"), 4000);
    // With no clock installed, neither update nor a flush at 0 finds anything due.
    qzxSetRealtimeClock(nullptr);
    m_schedule->UpdateTasks();
    m_schedule->FlushPendingTasks(0);
    EXPECT_TRUE(PerformLog().empty()) << "no clock, no time: nothing is due";

    {
        tessaly::FakeClock replacement;
        replacement.SetMilliseconds(5000);
        qzxSetRealtimeClock(&replacement);
        // At 5000 ms both actions are due, but one update performs only the earliest.
        m_schedule->UpdateTasks();
        EXPECT_EQ(PerformLog(), std::vector<std::string>{"at 900"});
        // The schedule must not look again while the destroyed clock is still installed.
        qzxSetRealtimeClock(&m_clock); // back to 1000 ms, before the replacement goes
    }
    m_schedule->FlushPendingTasks(0);
    EXPECT_EQ(PerformLog().size(), 1u) << "4000 ms is not due at 1000 ms";
    EXPECT_EQ(Labels(m_schedule.Get()), std::vector<std::string>{"at 4000"});
}

// GetGlobal returns the same object while it lives. ReleaseGlobal empties the pending actions even
// while a caller still holds a reference, and the next GetGlobal makes a new schedule.
TEST(GlobalScheduleTest, CreatedOnceReleasedWithItsPendingActions)
{
    CRtePtr<CTaskScheduleManager> first;
    first.Attach(CTaskScheduleManager::GetGlobal());
    CRtePtr<CTaskScheduleManager> again;
    again.Attach(CTaskScheduleManager::GetGlobal());
    EXPECT_EQ(first.Get(), again.Get());
    Owned<CRecordingTask> task("t");
    CRtePtr<CTaskAction> action;
    action.Attach(new CTaskAction(task.get(), 0, nullptr));
    first->InternalAdd(action.Get(), "");
    CTaskScheduleManager::ReleaseGlobal();
    EXPECT_EQ(first->GetCount(), 0u);
    CRtePtr<CTaskScheduleManager> fresh;
    fresh.Attach(CTaskScheduleManager::GetGlobal());
    EXPECT_NE(fresh.Get(), first.Get());
    // The global schedule is flushed and released again so the next test starts with a fresh one.
    CTaskScheduleManager::FlushGlobalPendingTasks();
    CTaskScheduleManager::ReleaseGlobal();
}

// The release of every object at the module's end takes the module's
// schedule with it: the next run, in the same process, gets a fresh one
// instead of the freed one.
TEST(GlobalScheduleTest, ReleasingEveryObjectLetsTheModulesScheduleGo)
{
    // Both orders are run: ReleaseAll alone, and ShutdownAll before ReleaseAll.
    for (const bool shutDownFirst : {false, true})
    {
        SCOPED_TRACE(shutDownFirst ? "shut down, then released" : "released");
        CTaskScheduleManager* made = CTaskScheduleManager::GetGlobal();
        // This gives back the reference GetGlobal returned.
        made->Release(); // only the module's own reference is left
        if (shutDownFirst)
            CRteObject::ShutdownAll();
        CRteObject::ReleaseAll();
        CRtePtr<CTaskScheduleManager> left;
        // After ReleaseAll no module schedule is left, and GetGlobal builds an empty new one.
        left.Attach(CTaskScheduleManager::GetGlobalIfExists());
        EXPECT_EQ(left.Get(), nullptr) << "the released schedule is not the module's any more";
        CRtePtr<CTaskScheduleManager> fresh;
        fresh.Attach(CTaskScheduleManager::GetGlobal());
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->GetCount(), 0u);
        fresh = nullptr;
        CTaskScheduleManager::ReleaseGlobal();
    }
}

} // namespace
