// A procedure's phase events and its tasks: each phase fires the event of
// its name under the procedure's name; ProcedureFinish and ArmTasks arm the
// procedure's tasks, EndOfProcedure leaves them as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/procedure.h"
#include "core/runtime/task_manager.h"
#include "core/runtime/tests/task_fixture.h"

namespace
{

using namespace tasktest;

const GUID kStimOnsetGuid = {0x44444444, 0x5555, 0x6666, {7, 7, 8, 8, 9, 9, 1, 1}};

class Procedure : public CProcedure
{
public:
    using CProcedure::Shutdown;

protected:
    ~Procedure() override = default;
};

class ProcedurePhasesTest : public TaskTest
{
protected:
    void SetUp() override
    {
        TaskTest::SetUp();
        m_procedure = new Procedure();
        m_procedure->SetName("TrialProc");
    }
    void TearDown() override
    {
        m_procedure->Shutdown();
        m_procedure->Release();
        for (CRecordingTask* task : m_tasks)
            task->Release();
        TaskTest::TearDown();
    }
    CRecordingTask* Task(const std::string& label, const std::string& eventName)
    {
        auto* task = new CRecordingTask(label);
        CreateTask(task, eventName);
        m_tasks.push_back(task);
        return task;
    }
    void AddToProcedure(CRecordingTask* task)
    {
        CRtePtr<CTaskManager> tasks;
        tasks.Attach(m_procedure->GetTaskManager());
        tasks->InternalAdd(task, "");
    }

    Procedure* m_procedure = nullptr;
    std::vector<CRecordingTask*> m_tasks;
};

// GCC 12's vptr check misreads a call through a pointer to member function
// made from a table in the caller's frame: it looks for the object's vptr at
// the wrong stack address (a false report, with an ASan stack overflow read
// after it). The call is sound (clean under clang, at -O0 and under
// valgrind), so only this one call leaves the check out.
__attribute__((no_sanitize("vptr"))) void CallPhase(CProcedure& procedure, void (CProcedure::*call)())
{
    (procedure.*call)();
}

} // namespace

TEST_F(ProcedurePhasesTest, EachPhaseFiresItsOwnEvent)
{
    const struct
    {
        const char* phase;
        void (CProcedure::*call)();
    } phases[] = {
        {"ProcedureStart", &CProcedure::ProcedureStart}, {"ProcedureFinish", &CProcedure::ProcedureFinish},
        {"TimelineStart", &CProcedure::TimelineStart},   {"TimelineFinish", &CProcedure::TimelineFinish},
        {"FeedbackStart", &CProcedure::FeedbackStart},   {"FeedbackFinish", &CProcedure::FeedbackFinish},
        {"EndOfProcedure", &CProcedure::EndOfProcedure},
    };
    for (const auto& p : phases)
    {
        Task(p.phase, std::string("TrialProc.") + p.phase)->Arm();
    }
    for (const auto& p : phases)
    {
        SCOPED_TRACE(p.phase);
        PerformLog().clear();
        CallPhase(*m_procedure, p.call);
        EXPECT_EQ(PerformLog(), std::vector<std::string>{p.phase});
    }
}

TEST_F(ProcedurePhasesTest, ProcedureFinishArmsTheTasksEndOfProcedureLeavesThem)
{
    Owned<CRteEvent> onset(kStimOnsetGuid, "Stim", "OnsetTime", nullptr);
    CRecordingTask* task = Task("stim", "Stim.OnsetTime");
    AddToProcedure(task);

    m_procedure->EndOfProcedure();
    EXPECT_EQ(task->GetStatus(), CTask::StatusCreated);
    m_procedure->ProcedureFinish();
    EXPECT_EQ(task->GetStatus(), CTask::StatusArmed);
    m_procedure->EndOfProcedure();
    EXPECT_EQ(task->GetStatus(), CTask::StatusArmed);

    task->Disarm();
    m_procedure->ArmTasks();
    EXPECT_EQ(task->GetStatus(), CTask::StatusArmed);
    onset->Close();
}

// The module's managers that the first procedure makes go with the test.
class ProcedureLifetime : public ::testing::Test
{
protected:
    void TearDown() override { tasktest::DropEventsAndSchedule(); }
};

// A list finds a level's procedure by name, yet the table holds no reference
// of its own: a named procedure the script lets go of is destroyed with its
// engine thread and phase events, so procedures made per trial never pile up.
TEST_F(ProcedureLifetime, NamedProcedureGoesWithItsLastReference)
{
    // The first one also makes the module's managers, which stay.
    for (int trial = 0; trial < 3; ++trial)
    {
        const int32_t objectsBefore = CRteObject::GetRteObjectCount();
        auto* procedure = new Procedure();
        procedure->SetName("MadePerTrial");
        EXPECT_GT(CRteObject::GetRteObjectCount(), objectsBefore + 1) << "the procedure and its events";
        procedure->Release();
        EXPECT_EQ(CRteObject::GetRteObject("MadePerTrial"), nullptr);
        if (trial > 0)
        {
            EXPECT_EQ(CRteObject::GetRteObjectCount(), objectsBefore) << trial;
        }
    }
}
