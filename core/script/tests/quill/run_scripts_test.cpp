// Runnable objects under the real script engine, as a researcher's script
// uses them: a procedure whose subroutine runs waits, the audit values read
// back and checked against each other, waits run from a collection with
// For Each, and the errors a script can meet. Time is a fake clock that
// moves a little on every reading, and the display's vertical blank is a
// stand-in that moves it to the next 10 ms boundary: nothing here depends on
// real time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/runnable_input.h"
#include "core/runtime/runtime_state.h"
#include "core/script/module_state.h"
#include "core/script/tests/quill/support/basekit_scripts.h"
#include "quill/engine.h"
#include "tests/fake_clock/fake_clock.h"

namespace
{

// Points at the running fixture's clock. It is a global because the vertical-blank override is a
// plain function with no data argument. It is null outside SetUp and TearDown, so
// FakeVerticalBlank may only run while a test is set up.
tessaly::FakeClock* g_clock = nullptr;
// Records every target handed to the vertical-blank override, so a test can count how many waits
// synced with the refresh.
std::vector<uint32_t> g_blankTargets;

void FakeVerticalBlank(uint32_t target)
{
    g_blankTargets.push_back(target);
    const uint32_t now = g_clock->GetTime();
    // A target still ahead is kept. A target already passed is replaced by the next millisecond,
    // so the clock never moves back.
    const uint32_t from = target >= now ? target : now + 1;
    // Rounds up to a 10 ms boundary. Target 10260 with now 10250 gives (10260+9)/10*10 = 10260. A
    // passed target 10100 with now 10250 uses 10251 and gives 10260. This is why the probe's onset
    // is a multiple of 10.
    g_clock->SetMilliseconds((from + 9) / 10 * 10);
}

class RunScripts : public basekit_test::BaseKitScripts
{
protected:
    void SetUp() override
    {
        g_clock = &m_clock;
        g_blankTargets.clear();
        // The clock starts at 10000 ms and is set to advance 250 ms per reading, so a wait's
        // successive time readings differ.
        m_clock.SetMilliseconds(10000);
        m_clock.SetAdvancePerRead(250);
        CRteRunnableInputObject::SetVerticalBlankWaitOverride(&FakeVerticalBlank);
        StartEngine();
        // The engine's realtime clock is set only once the instance exists. TearDown clears it
        // after the instance is gone.
        qzxSetRealtimeClock(&m_clock);
    }
    void TearDown() override
    {
        StopEngine();
        qzxSetRealtimeClock(nullptr);
        CRteRunnableInputObject::SetVerticalBlankWaitOverride(nullptr);
        // ErrorsCarryTheSystemsNumbers points this at a missing folder. Resetting it keeps later
        // tests from inheriting that.
        CRteRunnableInputObject::SetDisplayModuleFolder({});
        g_clock = nullptr;
    }

    tessaly::FakeClock m_clock;
};

TEST_F(RunScripts, ProcedureRunsItsSubroutineWithWaitsAndTheirAuditValues)
{
    const char* source = R"(
Dim TrialProc As Procedure
Dim Fixation As Wait, Probe As Wait

Sub CheckAudit(w As Wait)
    Print w.Name; w.StartTime <= w.OnsetTime; w.OnsetTime <= w.OffsetTime; w.OffsetTime <= w.FinishTime
    Print w.OnsetDelay = w.OnsetTime - w.TargetOnsetTime; w.ActionDelay = w.ActionTime - w.OnsetTime
    Print w.DurationError = w.OffsetTime - w.OnsetTime - w.Duration; w.OffsetDelay = w.OffsetTime - w.TargetOffsetTime
End Sub

Sub TrialProc_Run(c As Variant)
    TrialProc.ProcedureStart
    Fixation.Run c
    Probe.Run c
    CheckAudit Fixation
    CheckAudit Probe
    ' Event timing: the probe aims at the fixation's onset plus its duration.
    Print Probe.TargetOnsetTime = Fixation.OnsetTime + Fixation.Duration
    ' The probe waited for the display's refresh.
    Print Probe.OnsetTime Mod 10 = 0; Probe.OnsetSync
    TrialProc.ProcedureFinish
    ' The context arrives as a Variant of unknown class: cast it to reach its members.
    Print "ran in "; CSummation(c).Name
End Sub

Sub Main()
    Set Fixation = New Wait
    Fixation.Name = "TrialFixation"
    Fixation.OnsetSync = 0
    Fixation.Duration = 40
    Set Probe = New Wait
    Probe.Name = "TrialProbe"
    Probe.Duration = 25
    Set TrialProc = New Procedure
    TrialProc.Name = "TrialProc"
    TrialProc.Subroutine = "TrialProc_Run"
    Print TrialProc.Subroutine; TrialProc.ChildObjectCount
    Dim c As New Summation
    c.Name = "TheContext"
    TrialProc.Run c
    TrialProc.Run c
    Print CRteRunnableObject(TrialProc) Is Nothing; CRteRunnableInputObject(TrialProc) Is Nothing
    Set TrialProc = Nothing
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error << "\n" << m_output;
    // One run of TrialProc_Run prints three CheckAudit lines per wait, then the target check, then
    // the onset-on-boundary check with OnsetSync printed as a number.
    const std::string once = "TrialFixationTrueTrueTrue\nTrueTrue\nTrueTrue\n"
                             "TrialProbeTrueTrueTrue\nTrueTrue\nTrueTrue\n"
                             "True\nTrue 1 \nran in TheContext\n";
    // The first line shows the subroutine's name and zero children. The two runs print the same.
    // The last line shows the procedure casts to a runnable object but not to a runnable input
    // object.
    EXPECT_EQ(m_output, "TrialProc_Run 0 \n" + once + once + "FalseTrue\n");
    // Fixation sets OnsetSync to 0, so only the probe calls the override, once in each of the two
    // runs.
    EXPECT_EQ(g_blankTargets.size(), 2u); // the probe's onset in each run
}

TEST_F(RunScripts, WaitsRunFromACollectionWithForEach)
{
    const char* source = R"(
Sub Main()
    Dim waits As New RteCollection
    Dim w As Wait, i As Long
    For i = 1 To 3
        Set w = New Wait
        w.Name = "Step" & i
        w.OnsetSync = 0
        w.TimingMode = qzTimingModeCumulative
        w.Duration = 10 * i
        waits.Add w
    Next
    Dim o As RteObject, r As RteRunnableObject, previous As RteRunnableObject
    For Each o In waits
        Set r = CRteRunnableObject(o)
        r.Run
        ' Cumulative timing: each target is the previous target plus its duration.
        If Not previous Is Nothing Then Print o.Name; r.TargetOnsetTime = previous.TargetOnsetTime + previous.Duration
        Set previous = r
    Next
    For Each o In waits
        Print o.Name; CWait(o).Duration; CWait(o).DurationError = CWait(o).OffsetTime - CWait(o).OnsetTime - CWait(o).Duration
    Next
    ' A reset clears the audit values and keeps the duration.
    Set w = CWait(waits(2))
    w.ResetLoggingProperties
    Print w.OnsetTime; w.FinishTime; w.Duration
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error << "\n" << m_output;
    // Step1 prints nothing in the first loop because previous is still Nothing there. The last
    // line shows zeroed times and the kept duration of 20.
    EXPECT_EQ(m_output, "Step2True\nStep3True\nStep1 10 True\nStep2 20 True\nStep3 30 True\n 0  0  20 \n");
}

TEST_F(RunScripts, ErrorsCarryTheSystemsNumbers)
{
    // No display module: a wait that syncs with the refresh cannot run.
    CRteRunnableInputObject::SetVerticalBlankWaitOverride(nullptr);
    // With no override and no display module, a wait with its default onset sync fails with 10072.
    CRteRunnableInputObject::SetDisplayModuleFolder("/nonexistent-display-folder");
    const char* source = R"(
Sub Main()
    Dim p As New Procedure, w As New Wait
    On Error Resume Next
    p.Run Nothing
    Print Err.Number; Err.Description
    Err.Clear
    p.Run 42
    Print Err.Number
    Err.Clear
    Print p.GetChildObjectName(1) ' skipped: the call fails
    Print Err.Number
    Err.Clear
    w.Duration = 5
    w.Run
    Print Err.Number; Err.Description
    Err.Clear
    w.OnsetSync = 0
    w.Run
    Print Err.Number; w.Duration
    Dim a As New Wait, b As New Wait
    a.Name = "Twice"
    b.Name = "TWICE"
    Print Err.Number
    On Error GoTo 0
    p.Run Nothing
End Sub
)";
    EXPECT_EQ(Run(source), 10010) << m_error;
    // 42 is no context (10010) and the empty procedure has no child 1 (10041). The wait runs once
    // OnsetSync is 0. Naming b "TWICE" after a is "Twice" gives 10100, so names that differ only
    // in case collide.
    EXPECT_EQ(m_output,
              " 10010 Invalid Context\n 10010 \n 10041 \n 10072 Unable to sync with vertical blank\n"
              " 0  5 \n 10100 \n");
    EXPECT_NE(m_error.find("10010 at 26"), std::string::npos) << m_error;
}

} // namespace
