// The script host over the fake engine and fixture modules: module
// discovery and the warning pass, compile and run errors with their script
// lines, clock selection and its failures, errors thrown while the script
// waits, the end of a run, and a running Main paused and held by the
// debugger as the control panel pauses it.
#include <cerrno>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "common/guid.h"
#include "common/rte_exception.h"
#include "core/runtime/runtime_state.h"
#include "core/script/debug.h"
#include "core/script/debugger.h"
#include "host/tests/host_fixture.h"
#include "platform/window/window_queue.h"

using namespace hosttest;

namespace
{

class ScriptHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Events().clear();
        ClockModules().clear();
        g_yield = nullptr;
        g_experimentsFolder = m_experiments.Path();
        m_clock.SetAdvancePerRead(1000); // 1 ms passes at every reading
        ClockModules()["ClockKit"] =
            ClockModule{ClockDefinitionsXml(kFixtureClockGuid, "clockkit.qzn"), &m_clock};
        AddFixture(m_modules.Path(), "good", "Good");
        AddFixture(m_modules.Path(), "clock", "ClockKit");
        // The host program's folder offers the same clock module.
        AddFixture(m_hostFolder.Path(), "clock", "ClockKit");
    }
    void TearDown() override
    {
        g_yield = nullptr;
        qzxSetRealtimeClock(nullptr);
    }

    TempFolder m_modules;
    TempFolder m_hostFolder;
    TempFolder m_experiments;
    tessaly::FakeClock m_clock;
};

TEST_F(ScriptHostTest, ModulesThatAreNotCompleteOrOfAnotherVersionAreReportedNotHandedOut)
{
    AddFixture(m_modules.Path(), "old", "Old");
    AddFixture(m_modules.Path(), "noversion", "NoVersion");
    AddFixture(m_modules.Path(), "noterm", "NoTerm");
    std::ofstream(m_modules.Path() / "Broken.qzn") << "not a library";
    EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());

    struct Expected
    {
        std::string file;
        int32_t state;
        bool handedOut;
        int32_t version;
    };
    const std::vector<Expected> expected = {
        {"Broken.qzn", ExtensionLoadFailed, false, 0},        {"ClockKit.qzn", ExtensionComplete, true, 301},
        {"Good.qzn", ExtensionComplete, true, 301},           {"NoTerm.qzn", ExtensionEntryMissing, false, 0},
        {"NoVersion.qzn", ExtensionVersionMissing, false, 0}, {"Old.qzn", ExtensionComplete, false, 300}};
    const auto& extensions = fixture.Host().GetExtensions();
    ASSERT_EQ(extensions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(extensions[i]->GetPath().filename(), expected[i].file);
        EXPECT_EQ(extensions[i]->GetLoadState(), expected[i].state) << expected[i].file;
        EXPECT_EQ(extensions[i]->IsHandedOut(), expected[i].handedOut) << expected[i].file;
        EXPECT_EQ(extensions[i]->GetPersistVersion(), expected[i].version) << expected[i].file;
    }
    EXPECT_FALSE(extensions[0]->GetLoadError().empty());
    // The engine took the handed-out modules in the order of their names.
    EXPECT_EQ(Events(), (std::vector<std::string>{"ClockKit:Init", "Good:Init"}));

    tessaly::VARIANT_BOOL succeeded = tessaly::VariantFalse;
    fixture.Engine().Compile(ScriptWithClock("yield").c_str(), nullptr, nullptr, nullptr, &succeeded);
    EXPECT_EQ(succeeded, tessaly::VariantTrue);
    EXPECT_NE(
        fixture.Output().find("WARNING: 'Old.qzn' failed to load and is not included in the runtime (load "
                              "state/error = 0/0 version/expected = 300/301)"),
        std::string::npos)
        << fixture.Output();
    EXPECT_NE(
        fixture.Output().find("WARNING: 'NoVersion.qzn' failed to load and is not included in the runtime "
                              "(load state/error = -3/0 version/expected = 0/301)"),
        std::string::npos);
    // A file that is not a library is named with the system's error for
    // it and with the loader's reason.
    EXPECT_NE(fixture.Output().find("WARNING: 'Broken.qzn' failed to load and is not included in the runtime "
                                    "(load state/error = -1/" +
                                    std::to_string(ENOEXEC) + " version/expected = 0/301)"),
              std::string::npos)
        << fixture.Output();
    EXPECT_NE(fixture.Output().find("WARNING: 'Broken.qzn': " + extensions[0]->GetLoadError()),
              std::string::npos)
        << fixture.Output();
    EXPECT_EQ(fixture.Output().find("'Good.qzn'"), std::string::npos);

    // Releasing ends every handed-out module once.
    Events().clear();
    fixture.Release();
    EXPECT_EQ(Events(), (std::vector<std::string>{"Good:Term", "ClockKit:Term"}));
    EXPECT_EQ(CComQuillEngine::GetLiveObjectCount(), 0);
}

TEST_F(ScriptHostTest, CompileErrorsReportScriptLinesAndNullSucceededDoesNothing)
{
    EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());
    struct Case
    {
        std::string design;
        int32_t line;
        int32_t column;
    };
    // The fake reports the line it is told, counted in the compiled text:
    // 9 is the first script line after the eight prelude lines.
    const Case cases[] = {{"syntax 9 4 Expected: expression", 1, 4},
                          {"syntax 0 0 Somewhere", 0, 0},
                          {"syntax 5 1 Inside the prelude", 0, 1},
                          {"yield\nbogus statement", 2, 1}};
    for (const Case& c : cases)
    {
        int32_t line = -1;
        int32_t column = -1;
        std::string text;
        tessaly::VARIANT_BOOL succeeded = tessaly::VariantTrue;
        EXPECT_EQ(
            fixture.Engine().Compile(ScriptWithClock(c.design).c_str(), &line, &column, &text, &succeeded),
            tessaly::HrOk);
        EXPECT_EQ(succeeded, tessaly::VariantFalse) << c.design;
        EXPECT_EQ(line, c.line) << c.design;
        EXPECT_EQ(column, c.column) << c.design;
        EXPECT_FALSE(text.empty());
    }

    int32_t line = 77;
    EXPECT_EQ(fixture.Engine().Compile("", &line, nullptr, nullptr, nullptr), tessaly::HrPointer);
    EXPECT_EQ(fixture.Engine().Run("", &line, nullptr, nullptr, nullptr, nullptr), tessaly::HrPointer);
    EXPECT_EQ(line, 77);
}

TEST_F(ScriptHostTest, ARunEndsWithNoErrorAndLeavesTheClockStoppedWithAllOutParametersOptional)
{
    EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());
    const EngineFixture::RunResult result = fixture.Run(ScriptWithClock("yield 3"));
    EXPECT_TRUE(result.succeeded) << result.text;
    EXPECT_EQ(result.number, 0);
    EXPECT_EQ(result.line, 0);
    EXPECT_EQ(m_clock.GetInitCount(), 1);
    EXPECT_EQ(m_clock.GetStartCount(), 1);
    EXPECT_EQ(m_clock.GetStopCount(), 1);
    EXPECT_EQ(m_clock.GetUnInitCount(), 1);
    EXPECT_EQ(qzxGetRealtimeClock(), &m_clock);

    tessaly::VARIANT_BOOL succeeded = tessaly::VariantFalse;
    EXPECT_EQ(fixture.Engine().Run(ScriptWithClock("yield").c_str(), nullptr, nullptr, nullptr, nullptr,
                                   &succeeded),
              tessaly::HrOk);
    EXPECT_EQ(succeeded, tessaly::VariantTrue);
}

TEST_F(ScriptHostTest, TheScriptRunsInsideTheRunTimingScopeWhichEndsHoweverTheRunEnds)
{
    EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());
    std::vector<int> openWhileWaiting;
    g_yield = [&] { openWhileWaiting.push_back(g_runTimingOpen); };
    for (const char* body : {"yield", "yield\nraise 1234 Custom failure"})
    {
        openWhileWaiting.clear();
        fixture.Run(ScriptWithClock(body));
        EXPECT_EQ(openWhileWaiting, std::vector<int>{1}) << body;
        EXPECT_EQ(g_runTimingOpen, 0) << body;
    }
    // A run that never starts its script opens none.
    fixture.Run("Sub Main(\n");
    EXPECT_EQ(g_runTimingOpen, 0);
}

TEST_F(ScriptHostTest, RunTimeErrorsReportLineNumberAndTextOnceAndError91GetsTheLongText)
{
    EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());
    EngineFixture::RunResult result = fixture.Run(ScriptWithClock("yield\nraise 91 Object required"));
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.number, 91);
    EXPECT_EQ(result.line, 2);
    EXPECT_EQ(result.text, kObjectVariableNotSetText);
    EXPECT_NE(
        fixture.Output().find(std::string("Runtime Error (Line 2)\r\n91: ") + kObjectVariableNotSetText),
        std::string::npos)
        << fixture.Output();

    fixture.ClearOutput();
    result = fixture.Run(ScriptWithClock("yield\n\nraise 1234 Custom failure"));
    EXPECT_EQ(result.number, 1234);
    EXPECT_EQ(result.line, 3);
    EXPECT_EQ(result.text, "Custom failure");
    // The clock was stopped after the run all the same.
    EXPECT_EQ(m_clock.GetStopCount(), 2);
}

TEST_F(ScriptHostTest, AnErrorThatEndsTheRunWithoutReachingTheCallbackIsStillReported)
{
    EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());
    QzvmControl(fixture.Host().GetInstance(), QZCI_SET_RUNTIME_ERROR_CALLBACK, 0, 0);
    const EngineFixture::RunResult result = fixture.Run(ScriptWithClock("yield\nraise 77 Lost"));
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.number, 77);
    EXPECT_EQ(result.line, 2);
}

TEST_F(ScriptHostTest, ACompileFailureInsideRunReportsTheCompileErrorNotAnEarlierRunsError)
{
    EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());
    EngineFixture::RunResult result = fixture.Run(ScriptWithClock("raise 1234 Earlier"));
    ASSERT_EQ(result.number, 1234);
    result = fixture.Run(ScriptWithClock("yield\nsyntax 10 7 Expected: End Sub"));
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.line, 2);
    EXPECT_EQ(result.text, "Expected: End Sub");
    EXPECT_NE(result.number, 1234);
    EXPECT_NE(result.number, 0);
    // And a clean run afterwards reports nothing of either.
    result = fixture.Run(ScriptWithClock("yield"));
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.number, 0);
    EXPECT_EQ(result.text, "");
}

TEST_F(ScriptHostTest, ErrorsThrownWhileTheScriptWaitsBecomeScriptErrorsAtTheWaitingLine)
{
    EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());
    g_yield = [] { throw CRteException(10501, "The experiment was aborted", false); };
    EngineFixture::RunResult result = fixture.Run(ScriptWithClock("\nyield\nraise 5 never reached"));
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.number, 10501);
    EXPECT_EQ(result.line, 2);
    EXPECT_EQ(result.text, "The experiment was aborted");

    g_yield = [] { throw 42; };
    result = fixture.Run(ScriptWithClock("yield"));
    EXPECT_EQ(result.number, -999);
    EXPECT_EQ(result.text, "Unknown Internal Error");
    EXPECT_EQ(result.line, 1);
}

TEST_F(ScriptHostTest, ClockFailuresStopBeforeTheScriptWithLineZeroAndLeaveNoClockRunning)
{
    EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());
    EngineFixture::RunResult result = fixture.Run(Section("EXPERIMENT DESIGN SCRIPT", "raise 5 x"));
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.line, 0);
    EXPECT_EQ(result.text, "Clock Info not found.  Regenerated experiment.");

    result = fixture.Run(ScriptWithClock("yield", kOtherClockGuid));
    EXPECT_EQ(result.line, 0);
    EXPECT_EQ(result.text,
              "Clock not found on system: 'Fixture Clock' ('{AAAAAAAA-2222-3333-4444-555555555555}')");

    // A clock that never advances: stopped, uninitialised and uninstalled.
    m_clock.SetAdvancePerRead(0);
    result = fixture.Run(ScriptWithClock("raise 5 never runs"));
    EXPECT_EQ(result.number, 0);
    EXPECT_EQ(result.line, 0);
    EXPECT_EQ(result.text,
              "Unable to communicate with the clock.  Please make sure the clock is functioning properly!");
    EXPECT_EQ(m_clock.GetStartCount(), 1);
    EXPECT_EQ(m_clock.GetStopCount(), 1);
    EXPECT_EQ(m_clock.GetUnInitCount(), 1);
    EXPECT_EQ(qzxGetRealtimeClock(), nullptr);
}

TEST_F(ScriptHostTest, AClockStartingAtZeroPassesOnceItAdvances)
{
    EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());
    m_clock.SetMilliseconds(0);
    EXPECT_TRUE(fixture.Run(ScriptWithClock("yield")).succeeded);
}

TEST_F(ScriptHostTest, AClockModuleThatWasNotHandedOutCannotBeUsed)
{
    ClockModules()["OtherClockKit"] =
        ClockModule{ClockDefinitionsXml(kOtherClockGuid, "OtherClockKit.qzn"), &m_clock};
    AddFixture(m_hostFolder.Path(), "clock2", "OtherClockKit");
    EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());
    const EngineFixture::RunResult result = fixture.Run(ScriptWithClock("yield", kOtherClockGuid));
    EXPECT_EQ(result.text,
              "Clock specified cannot be loaded: 'Fixture Clock' ('{AAAAAAAA-2222-3333-4444-555555555555}')");
    EXPECT_EQ(m_clock.GetInitCount(), 0);
}

TEST_F(ScriptHostTest, StartupInfoFilesOverrideTheScriptsClockTheExperimentsFileWinning)
{
    // The script names a clock that does not exist; the global file names
    // another that does not either; the experiment's file names the
    // fixture clock.
    auto startupInfo = [](const std::filesystem::path& file, const std::string& guid)
    {
        std::ofstream(file) << "<StartupInfo><StartupInfoItem itemName=\"Clock.GUID\">" << guid
                            << "</StartupInfoItem></StartupInfo>";
    };
    startupInfo(m_experiments.Path() / "Global.startupInfo3", "{BBBBBBBB-2222-3333-4444-555555555555}");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_experiments.Path());
    startupInfo(m_experiments.Path() / "Stroop.startupInfo3", kFixtureClockGuid);
    const std::string dataSections = Section(
        "EXPERIMENT DATA SECTIONS",
        "<DataSections><DataSection><ExperimentObject><Name>../Stroop</Name></ExperimentObject></DataSection>"
        "</DataSections>");
    EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());

    // "../Stroop" is reduced to "..Stroop": no such file, the global one rules.
    EngineFixture::RunResult result = fixture.Run(ScriptWithClock("yield", kOtherClockGuid) + dataSections);
    EXPECT_NE(result.text.find("{BBBBBBBB-2222-3333-4444-555555555555}"), std::string::npos) << result.text;

    std::filesystem::rename(m_experiments.Path() / "Stroop.startupInfo3",
                            m_experiments.Path() / "..Stroop.startupInfo3");
    result = fixture.Run(ScriptWithClock("yield", kOtherClockGuid) + dataSections);
    EXPECT_TRUE(result.succeeded) << result.text;
    std::filesystem::current_path(previous);
}

TEST_F(ScriptHostTest, WithoutAnInstanceCompileAndRunFailWithTheInternalError)
{
    CScriptHost host(ScriptHostFolders{}, TestServices());
    EXPECT_FALSE(host.Compile("yield"));
    EXPECT_EQ(host.GetCompileErrorText(), kInstanceIsNull);
    EXPECT_EQ(host.Run("yield", ""), RunFailed);
    EXPECT_EQ(host.GetRunError().text, kInstanceIsNull);
    EXPECT_EQ(host.GetRunErrorLine(), 0);
}

// What the control panel does while the debugger holds Main, once the
// pause has been shown: resume, step once and then resume, abort, or the
// program is killed.
enum class PauseAction
{
    Resume,
    StepThenResume,
    Abort,
    Kill,
};

struct PauseCase
{
    PauseAction action;
    bool succeeded;
    int32_t number;
    // The yields Main made in all: 1 before the pause, 3 when it ran on.
    int yields;
    // What the debugger's window saw, in order.
    std::vector<std::string> seen;
};

// The debugger's window (the run's default window) and the panel's part in
// it: the messages it was sent, and the action taken while paused.
class PausePanel
{
public:
    PausePanel(tessaly::FakeClock& clock, PauseAction action, volatile std::sig_atomic_t& stop)
        : m_clock(clock), m_action(action), m_stop(stop)
    {
        tessaly::ScriptThreadMessages().SetProcedure(Window(), [this](const tessaly::WindowMessage& m)
                                                     { OnMessage(m); });
        qzxSetDefaultHWnd(Window());
        qzxSetWindowed(true);
        qzxSetSystemAbortPromptEnabled(false);
    }
    ~PausePanel()
    {
        qzxSetWindowed(false);
        qzxSetDefaultHWnd(nullptr);
        qzxSetSystemAbortPromptEnabled(true);
        qzxSetSystemAbortWatchState(0);
        tessaly::ScriptThreadMessages().SetProcedure(Window(), nullptr);
    }
    tessaly::WindowId Window() { return this; }
    std::vector<std::string> seen;
    // The clock's reading when the pause began and when it ended.
    uint32_t pausedAt = 0;
    uint32_t resumedAt = 0;

private:
    static constexpr uint32_t kActMessage = tessaly::kMsgUser + 7;

    void OnMessage(const tessaly::WindowMessage& m)
    {
        if (m.message == kDebuggerWindowMessage && m.lParam)
        {
            const auto* info = reinterpret_cast<const RteDebugWindowInfo*>(m.lParam);
            seen.push_back("paused at " + std::to_string(info->line) +
                           (m_clock.IsPaused() ? " clock paused" : " clock running"));
            pausedAt = m_clock.GetTime();
            // The user reads the panel for five seconds; the run's clock
            // stands still meanwhile.
            m_clock.AdvanceMilliseconds(5000);
            // A second Pause (or a break condition met by a value edited
            // now) must leave the held script as it is.
            RteDebug_Enter();
            tessaly::ScriptThreadMessages().Post({Window(), kActMessage, 0, 0});
        }
        else if (m.message == kDebuggerWindowMessage)
        {
            seen.push_back("running");
            resumedAt = m_clock.GetTime();
        }
        else if (m.message == kActMessage)
        {
            seen.push_back("act");
            switch (m_action)
            {
            case PauseAction::Resume:
                RteDebug_Exit();
                break;
            case PauseAction::StepThenResume:
                qzxGetDebugObjectPtr(false)->SetDebugStep(1);
                m_action = PauseAction::Resume;
                break;
            case PauseAction::Abort:
                qzxSetSystemAbortWatchState(-2);
                break;
            case PauseAction::Kill:
                m_stop = 1;
                break;
            }
        }
    }

    tessaly::FakeClock& m_clock;
    PauseAction m_action;
    volatile std::sig_atomic_t& m_stop;
};

TEST_F(ScriptHostTest, PauseHoldsARunningMainUntilResumeStepAbortOrAKill)
{
    // The debugger reports lines of the compiled source, the prelude first:
    // the pause comes at the design's line 2, the step stops at line 3.
    int32_t prelude = 0;
    {
        EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());
        prelude = fixture.Host().GetPreludeLineCount();
    }
    const auto pausedAt = [&](int line)
    { return "paused at " + std::to_string(prelude + line) + " clock paused"; };
    const std::vector<std::string> resumed{pausedAt(2), "act", "running"};
    const std::vector<std::string> stepped{pausedAt(2), "act", "running", pausedAt(3), "act", "running"};
    const PauseCase cases[] = {
        {PauseAction::Resume, true, 0, 3, resumed},
        {PauseAction::StepThenResume, true, 0, 3, stepped},
        // Abort and a kill end the held run as they end a running one: fatal
        // 10004, nothing after the pause runs.
        {PauseAction::Abort, false, 10004, 1, resumed},
        {PauseAction::Kill, false, 10004, 1, resumed},
    };
    for (const PauseCase& c : cases)
    {
        SCOPED_TRACE(int(c.action));
        EngineFixture fixture(m_modules.Path(), m_hostFolder.Path());
        volatile std::sig_atomic_t stop = 0;
        fixture.Host().SetStopRequest(&stop);
        PausePanel panel(m_clock, c.action, stop);
        int yields = 0;
        // The control panel's Pause, clicked while Main waits at line 1.
        g_yield = [&]
        {
            if (++yields == 1)
                RteDebug_Enter();
        };
        const uint32_t before = m_clock.GetTime();
        const EngineFixture::RunResult result = fixture.Run(ScriptWithClock("yield\nyield\nyield"));
        EXPECT_EQ(result.succeeded, c.succeeded) << result.text;
        EXPECT_EQ(result.number, c.number) << result.text;
        EXPECT_EQ(yields, c.yields);
        EXPECT_EQ(panel.seen, c.seen);
        // Five seconds of reading per pause, none of it on the run's clock.
        EXPECT_LT(panel.resumedAt - panel.pausedAt, 1000u);
        EXPECT_LT(m_clock.GetTime() - before, 1000u);
        EXPECT_FALSE(m_clock.IsPaused());
        EXPECT_FALSE(qzxGetManagementMode());
        EXPECT_FALSE(RteDebug_IsDebugging());
        g_yield = nullptr;
    }
}

} // namespace
