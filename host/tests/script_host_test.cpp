// The script host over the fake engine and fixture modules: module
// discovery and the warning pass, compile and run errors with their script
// lines, clock selection and its failures, errors thrown while the script
// waits, and the end of a run.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "common/guid.h"
#include "common/rte_exception.h"
#include "core/runtime/runtime_state.h"
#include "host/tests/host_fixture.h"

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
    EXPECT_NE(fixture.Output().find("'Broken.qzn' failed to load"), std::string::npos);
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

} // namespace
