// Rte's switches, script tasks and the ports under the real script engine,
// as an experiment's script uses them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/rte_ptr.h"
#include "core/runtime/experiment.h"
#include "core/runtime/port_client_driver.h"
#include "core/runtime/port_driver_accessors.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task.h"
#include "core/runtime/yield.h"
#include "core/script/module_state.h"
#include "core/script/tests/quill/support/basekit_scripts.h"
#include "core/script/thread_runner.h"
#include "platform/power/keep_awake.h"
#include "quill/engine.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_devices/fake_port_io.h"

namespace
{

// What a runnable object's task manager does with its custom tasks when the
// object runs and ends, for scripts that have no runnable object; and the
// class of a procedure's context argument. Tasks still armed when a script
// ends are disarmed before the script goes, as the object's end would: a
// task's thread belongs to the script.
std::vector<CRtePtr<CTask>> g_armed;

void ProbeCallback(qzHTHREAD, uint16_t index, int32_t, qzARGS* args)
{
    if (auto* task = dynamic_cast<CTask*>(static_cast<CRteObject*>(QzvmGetArgObject(args, 1))))
    {
        if (index == 1)
        {
            if (task->Arm())
                g_armed.emplace_back() = task;
        }
        else
        {
            task->Disarm();
        }
    }
}

void DisarmRemainingTasks()
{
    for (auto& task : g_armed)
        task->Disarm();
    g_armed.clear();
}

qzHMODULE ProbeRegister()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    QzvmRegisterSub(list, 0, "ArmTask", 1, 1, 1, static_cast<uint32_t>(QZVT_OBJECT), "BaseKit.Task");
    QzvmRegisterSub(list, 0, "DisarmTask", 2, 1, 1, static_cast<uint32_t>(QZVT_OBJECT), "BaseKit.Task");
    // The experiment's context class, which the design module declares in a
    // full run; members declared after a class belong to it.
    QzvmRegisterClassEx(list, 0, "Context", QZVM_NO_INDEX, nullptr);
    qzHMODULE module = nullptr;
    return QzvmEndPrototypes(list, &module, 0) ? module : nullptr;
}

int32_t ProbeInit(qzHINSTANCE)
{
    return 1;
}

// Only the ports of one parallel port exist; any other fails as a port the
// system does not have.
class ParallelPortSpace final : public IPortSpace
{
public:
    bool Read(uint16_t port, uint8_t* bytes, uint32_t count, int32_t& error) override
    {
        return Known(port, error) && registers.Read(port, bytes, count, error);
    }
    bool Write(uint16_t port, const uint8_t* bytes, uint32_t count, int32_t& error) override
    {
        return Known(port, error) && registers.Write(port, bytes, count, error);
    }
    tessaly::FakePortSpace registers;

private:
    static bool Known(uint16_t port, int32_t& error)
    {
        if (port >= 0x378 && port <= 0x37A)
            return true;
        error = ENXIO;
        return false;
    }
};

std::shared_ptr<ParallelPortSpace> g_space;

std::unique_ptr<CPortClientDriverBase> MakeFakeDriver()
{
    return std::make_unique<CPortClientDriverWdm>([](int32_t&) -> std::unique_ptr<IPortIoDevice>
                                                  { return std::make_unique<CPortSpaceIoDevice>(g_space); });
}

class RteScripts : public basekit_test::BaseKitScripts
{
protected:
    void SetUp() override
    {
        g_space = std::make_shared<ParallelPortSpace>();
        SetPortClientDriverSources(&MakeFakeDriver, {});
        m_clock.SetMilliseconds(1000);
        // Waits in the scripts end as the clock moves on.
        m_clock.SetAdvancePerRead(100);
        // What the loaded module tells the yield loop about the running
        // thread; a test program links the parts without it.
        RteYieldHooks hooks;
        hooks.threadRunnerState = []
        {
            if (!IsThreadRunnerCurrent())
                return RteYieldHooks::RunnerNone;
            return CurrentThreadRunnerMayYield() ? RteYieldHooks::RunnerRunning
                                                 : RteYieldHooks::RunnerMayNotYield;
        };
        SetRteYieldHooks(hooks);
        qzxSetRealtimeClock(&m_clock);
        StartEngine({{"Probe", &ProbeInit, &ProbeRegister, &ProbeCallback, nullptr}});
    }
    void TearDown() override
    {
        StopEngine();
        SetRteYieldHooks({});
        qzxSetRealtimeClock(nullptr);
        ReleasePortClientDriver();
        SetPortClientDriverSources(nullptr, {});
        g_space.reset();
    }

    void BeforeScriptEnds() override { DisarmRemainingTasks(); }

    tessaly::FakeClock m_clock;
};

TEST_F(RteScripts, SwitchesAndRunningApplications)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    const std::string source = R"Q(
Sub Main()
    Rte.SystemAbortWatchEnabled = False
    Rte.SystemAbortPromptEnabled = False
    Rte.YieldDuringLongOperationsEnabled = False
    Rte.AutoResponseEnabled = True
    Rte.PreventSystemIdle = True
    Print Rte.SystemAbortWatchEnabled; Rte.SystemAbortPromptEnabled; Rte.YieldDuringLongOperationsEnabled
    Print Rte.AutoResponseEnabled; Rte.PreventSystemIdle
    Dim apps As String
    apps = Rte.GetRunningApplicationList()
    Print InStr(Chr(9) & apps & Chr(9), Chr(9) & ")Q" +
                               self + R"Q(" & Chr(9)) > 0
End Sub
)Q";
    ASSERT_EQ(Run(source), 0) << m_error;
    EXPECT_EQ(m_output, "FalseFalseFalse\nTrueTrue\nTrue\n");
    EXPECT_FALSE(qzxGetSystemAbortWatchEnabled());
    EXPECT_TRUE(qzxGetAutoResponseEnabled());
    EXPECT_NE(tessaly::GetExecutionState() & tessaly::kExecutionDisplayRequired, 0u);

    ASSERT_EQ(Run(R"Q(
Sub Main()
    Rte.SystemAbortWatchEnabled = True
    Rte.SystemAbortPromptEnabled = True
    Rte.YieldDuringLongOperationsEnabled = True
    Rte.AutoResponseEnabled = False
    Rte.PreventSystemIdle = False
    Print Rte.PreventSystemIdle
End Sub
)Q"),
              0)
        << m_error;
    EXPECT_EQ(tessaly::GetExecutionState(), tessaly::kExecutionContinuous);
    EXPECT_TRUE(qzxGetSystemAbortWatchEnabled());
}

// The script makes tasks on its own event; when the event fires, the task
// schedule performs a task without delay at once and a delayed one at the
// pass of the yield loop that finds it due; each procedure gets the context
// and its task's parameter. Disarmed tasks are not performed again.
TEST_F(RteScripts, ScriptTaskRunByTheTaskSchedule)
{
    const char* source = R"Q(
Sub OnPing(c As Context, n As Long)
    Print "ping"; n
End Sub

Sub OnWord(c As Context, s As String)
    Print "word "; s
End Sub

Sub Main()
    Dim e As ScriptEvent, t As Task, w As Task
    Set e = CreateScriptEvent("Ping")
    Set t = CreateScriptTask("Script.Ping", 0, "OnPing", "(custom)", "42", "Long", True)
    Set w = CreateScriptTask("Script.Ping", 5, "OnWord", "(custom)", "hello", "String", True)
    Print t.Action; t.Delay; w.Delay
    ArmTask t
    ArmTask w
    e.Fire
    Print "fired"
    Sleep 0
    Print "slept"
    Sleep 5
    e.Fire
    Sleep 0
    DisarmTask t
    DisarmTask w
    e.Fire
    Sleep 10
    Print "end"
End Sub
)Q";
    ASSERT_EQ(Run(source), 0) << m_error;
    EXPECT_EQ(m_output, "ScriptTask 0  5 \nping 42 \nfired\nslept\nword hello\nping 42 \nend\n");
}

TEST_F(RteScripts, ScriptTaskErrors)
{
    // A procedure that does not fit the data type is refused at creation.
    EXPECT_EQ(Run(R"Q(
Sub OnPing(c As Context)
End Sub
Sub Main()
    Dim t As Task
    Set t = CreateScriptTask("Script.Ping", 0, "OnPing", "(custom)", "1", "Long", True)
End Sub
)Q"),
              10105)
        << m_error;
    EXPECT_NE(m_error.find("function has the wrong number of arguments (expected 2)"), std::string::npos)
        << m_error;

    // A procedure may not wait: the task schedule runs it inside the yield
    // loop.
    m_error.clear();
    EXPECT_EQ(Run(R"Q(
Sub Waits(c As Context)
    Sleep 10
End Sub
Sub Main()
    Dim e As ScriptEvent, t As Task
    Set e = CreateScriptEvent("Ping")
    Set t = CreateScriptTask("Script.Ping", 0, "Waits", "(custom)", "", "", True)
    ArmTask t
    e.Fire
    Sleep 0
End Sub
)Q"),
              10109)
        << m_error;
    EXPECT_NE(m_error.find("The command is not supported at a Script Task Event or in this context"),
              std::string::npos)
        << m_error;
}

TEST_F(RteScripts, PortsOnTheFakeDevice)
{
    g_space->registers.SetRegister(0x379, 0x87);
    const char* source = R"Q(
Sub Main()
    WritePort &H378, 65
    Print ReadPort(&H379)
    Dim p As New IOPort
    p.Address = &H37A
    p.Data = 300
    p.Write
    p.Data = 0
    p.Read
    Print p.Data
    Print ReadPort(&H3F8)
    Print "not reached"
End Sub
)Q";
    EXPECT_EQ(Run(source), 10057) << m_error;
    EXPECT_EQ(m_output, " 135 \n 44 \n");
    EXPECT_EQ(g_space->registers.GetRegister(0x378), 65);
    EXPECT_EQ(g_space->registers.GetRegister(0x37A), 44);
    EXPECT_NE(m_error.find("10057 at 12:"), std::string::npos) << m_error;
}

} // namespace
