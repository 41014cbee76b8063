// The experiment advisor: routing of fired events through the manager to
// module listeners, its settings, findings and the report file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/rte_exception.h"
#include "core/advisor/core_advisor_listeners.h"
#include "core/advisor/tests/support/advisor_test_support.h"
#include "core/runtime/clock.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/output_files.h"

using advisortest::RecordingListener;

namespace
{

// Written into the definitions' RuntimeEvents; the test relies on them naming the events of
// kExperimentFinishEventGuid and kStartTimeEventGuid, since a module accepts listeners only for
// events its definition lists.
const std::string kFinish = "{8979AB53-D481-4d27-945F-C74FDF00DF39}";
const std::string kStart = "{F72894DB-E5E4-44a3-8330-4FA95A7EE850}";
// Module keys that only need to differ from each other.
const std::string kExperimentAdvisorKeyA = "{A0000000-0000-0000-0000-00000000000A}";
const std::string kExperimentAdvisorKeyB = "{B0000000-0000-0000-0000-00000000000B}";

class ExperimentAdvisorTest : public advisortest::AdvisorTest
{
protected:
    void SetUp() override
    {
        AdvisorTest::SetUp();
        // Each test gets an empty program folder; AdvisorTest::TearDown resets it.
        SetAdvisorProgramFolder(m_empty.Path());
    }

    void Listen(CAdvisorModule* module, const GUID& event, const std::string& label)
    {
        CRef<CAdvisorModuleListener> listener;
        listener.Attach(new RecordingListener(&m_log, label));
        // The local reference is dropped on return, so the log fills only while the module keeps
        // the listener.
        EXPECT_EQ(module->RegisterListener(listener.Get(), event), 0);
    }

    advisortest::TempFolder m_empty;
    std::vector<std::string> m_log;
};

} // namespace

// Listeners are heard in the order the modules were added, a before b, for each fired event.
TEST_F(ExperimentAdvisorTest, EventsReachEachListeningModuleOnceInOrder)
{
    CAdvisorModule* a = AddModule(kExperimentAdvisorKeyA, "A", {kFinish, kStart});
    CAdvisorModule* b = AddModule(kExperimentAdvisorKeyB, "B", {kFinish});
    Listen(a, kExperimentFinishEventGuid, "a-finish");
    Listen(a, kStartTimeEventGuid, "a-start");
    Listen(b, kExperimentFinishEventGuid, "b-finish");
    CRef<CAdvisorModuleListener> refused;
    refused.Attach(new RecordingListener(&m_log, "refused"));
    // -4 because b's definition lists only the finish event; -2 for a null listener.
    EXPECT_EQ(b->RegisterListener(refused.Get(), kStartTimeEventGuid), -4);
    EXPECT_EQ(b->RegisterListener(nullptr, kExperimentFinishEventGuid), -2);

    CRteEvent* finish = MakeEvent(kExperimentFinishEventGuid, "Finish");
    CRteEvent* start = MakeEvent(kStartTimeEventGuid, "Start");
    finish->Fire(1000);
    start->Fire(1000);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a-finish:Finish", "b-finish:Finish", "a-start:Start"}));

    // No data, a disabled module, a disabled manager, a disabled advisor.
    m_log.clear();
    // Processing with no event data delivers nothing: the log holds only the a-finish of the next
    // fire.
    Manager()->ProcessEvent(finish, nullptr);
    b->SetEnabled(false);
    finish->Fire(1001);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a-finish:Finish"}));
    // With the manager and then the advisor disabled, neither fire reaches a, so the log keeps its
    // one entry.
    Manager()->SetEnabled(false);
    finish->Fire(1002);
    Manager()->SetEnabled(true);
    Advisor()->SetEnabled(false);
    finish->Fire(1003);
    EXPECT_EQ(m_log.size(), 1u);

    // A closed module refuses listeners.
    a->Close();
    // -1 once the module is closed, even for an event its definition lists.
    EXPECT_EQ(a->RegisterListener(refused.Get(), kExperimentFinishEventGuid), -1);
}

TEST_F(ExperimentAdvisorTest, EnablingAModuleWithoutItsDefinitionIsRefused)
{
    CRef<CAdvisorModuleDefinition> missing;
    missing.Attach(new CAdvisorModuleDefinition());
    CRtePtr<CAdvisorModule> module;
    module.Attach(new CAdvisorModule(missing.Get()));
    module->SetEnabled(false);
    try
    {
        // Enabling a module whose definition was made from nothing throws a non-fatal exception,
        // and the module stays disabled.
        module->SetEnabled(true);
        FAIL() << "no error";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10079u);
        EXPECT_STREQ(e.ErrMsg(), "Unable to enable missing AdvisorModule");
        EXPECT_FALSE(e.IsFatal());
    }
    EXPECT_FALSE(module->GetEnabled());
}

TEST_F(ExperimentAdvisorTest, SettingsComeFromTheInstanceManagerWithTrueDefaults)
{
    tessaly::xml::XmlDocument settings;
    // Typed booleans: "0" reads as false for both the advisor and its manager.
    const std::string dt = " dt:dt=\"boolean\" xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"";
    ASSERT_TRUE(settings.LoadText("<AdvisorModuleInstanceManager><GenerateReportForRuntimeEnabled" + dt +
                                  ">0</GenerateReportForRuntimeEnabled><AllowAdvisorModulesToContribute" +
                                  dt +
                                  ">0</AllowAdvisorModulesToContribute></AdvisorModuleInstanceManager>"));
    Advisor()->LoadProperties(settings.GetDocumentElement());
    EXPECT_FALSE(Advisor()->GetEnabled());
    EXPECT_FALSE(Manager()->GetEnabled());
    // Progress is not among these settings and stays at its default.
    EXPECT_TRUE(Advisor()->GetProgressEnabled());

    // An empty element has neither setting, so both fall back to true.
    ASSERT_TRUE(settings.LoadText("<AdvisorModuleInstanceManager/>"));
    Advisor()->LoadProperties(settings.GetDocumentElement());
    EXPECT_TRUE(Advisor()->GetEnabled());
    EXPECT_TRUE(Manager()->GetEnabled());

    // Without the experiment's data section nothing changes.
    Advisor()->SetEnabled(false);
    // Without an argument the advisor looks for the experiment's data section, absent in these
    // tests.
    Advisor()->LoadProperties();
    EXPECT_FALSE(Advisor()->GetEnabled());
}

TEST_F(ExperimentAdvisorTest, EmptyFileNameWritesAndRegistersNothing)
{
    // The run's output list is compared as a whole string before and after.
    const std::string before = qzxGetOutputFiles();
    Advisor()->SetFilename("");
    Advisor()->GenerateReport();
    EXPECT_EQ(qzxGetOutputFiles(), before);
}

TEST_F(ExperimentAdvisorTest, ReportIsWrittenWithItsStylesheetAndRegistered)
{
    advisortest::TempFolder folder;
    const std::string path = (folder.Path() / "run.xml").string();
    Advisor()->SetProgressEnabled(false);
    Advisor()->SetFilename(path);
    CRef<CAdvisorModuleFinding> finding;
    finding.Attach(new CAdvisorModuleFinding(nullptr, AdvisorModuleFindingCategoryTiming, "late"));
    Advisor()->AddFinding(finding.Get());
    // A null finding is ignored, so the report holds the one finding with a count of 1.
    Advisor()->AddFinding(nullptr);
    Advisor()->GenerateReport();

    tessaly::xml::XmlDocument report;
    ASSERT_TRUE(report.LoadFile(path));
    EXPECT_EQ(FindingsOf(report), (std::vector<std::string>{"Timing|late|1"}));
    // The stylesheet is written beside the report as advisor.xsl.
    std::ifstream xsl(folder.Path() / "advisor.xsl", std::ios::binary);
    std::stringstream text;
    text << xsl.rdbuf();
    ASSERT_FALSE(text.str().empty());
    // Every line ends with a carriage return and a line feed.
    EXPECT_EQ(text.str().find("\r\n"), text.str().find('\n') - 1);
    EXPECT_EQ(text.str().find("\n\n"), std::string::npos);
    EXPECT_NE(qzxGetOutputFiles().find("run.xml"), std::string::npos);
    // Takes the report off the run's output list so later tests start from the same list.
    qzxRemoveOutputFile(path);
}

TEST_F(ExperimentAdvisorTest, BaseKitRegistrationReachesEventsMadeBeforeIt)
{
    CRteEvent* early = MakeEvent(kExperimentFinishEventGuid, "ExperimentFinish");
    EXPECT_EQ(early->GetSubscriberCount(), 0u);
    ASSERT_EQ(RegisterExperimentAdvisorModuleListeners(Advisor()), 0);
    // Registration also subscribes an event that already existed.
    EXPECT_EQ(early->GetSubscriberCount(), 1u);
    CRtePtr<CAdvisorModule> os;
    os.Attach(Manager()->GetAdvisorModule(kOperatingSystemNotVerifiedGuid));
    ASSERT_TRUE(os);
    EXPECT_EQ(os->GetCaption(), "Operating System not verified");

    // The private module is present once: registering again repeats its key.
    EXPECT_EQ(RegisterExperimentAdvisorModuleListeners(Advisor()), -2);
}

TEST_F(ExperimentAdvisorTest, EventsMadeBeforeTheirModuleStillReachIt)
{
    // The experiment object's events exist before a script can reach the
    // advisor through that object and load its modules.
    CRteEvent* finish = MakeEvent(kExperimentFinishEventGuid, "Finish");
    CRteEvent* start = MakeEvent(kStartTimeEventGuid, "Start");
    CAdvisorModule* a = AddModule(kExperimentAdvisorKeyA, "A", {kFinish});
    Listen(a, kExperimentFinishEventGuid, "a-finish");
    // Listen subscribed the existing finish event; no listener asked for start.
    EXPECT_EQ(finish->GetSubscriberCount(), 1u);
    EXPECT_EQ(start->GetSubscriberCount(), 0u);
    finish->Fire(1000);
    start->Fire(1000);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a-finish:Finish"}));
}

namespace
{

class CapturedDebugOutput : public IHostDebugOutput
{
public:
    // Captures host debug text only for its lifetime, each text followed by a line feed; the
    // destructor uninstalls it.
    CapturedDebugOutput() { qzxSetHostDebugOutput(this); }
    ~CapturedDebugOutput() { qzxSetHostDebugOutput(nullptr); }
    bool IsOutputEnabled() override { return true; }
    void OutputText(const std::string& text) override { m_text += text + "\n"; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// A realtime clock whose part of the report fails.
class FailingClock final : public CClock
{
public:
    int OnInit() override { return 0; }
    void Start() override {}
    void Stop() override {}
    bool Pause() override { return false; }
    bool Resume() override { return false; }
    int OnUnInit() override { return 0; }
    std::string GetInformation() override { return {}; }
    int64_t GetNumberOfMinutesUntilRollover() override { return 0; }
    const GUID& GetGuid() const override { return m_guid; }
    std::string GetStartTimeNative() override { return {}; }
    bool IsPaused() const override { return false; }
    // The only failing part; GenerateReport must catch this and log "The experiment advisor report
    // failed: clock gone".
    void SaveClockInfo(const tessaly::xml::XmlNode&) override
    {
        throw CRteException(10041, "clock gone", true);
    }

private:
    GUID m_guid{};
};

// Read in binary so carriage returns are kept for comparison.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST_F(ExperimentAdvisorTest, AReportThatCannotBeWrittenIsLoggedAndNotRegistered)
{
    advisortest::TempFolder folder;
    const std::filesystem::path data = folder.Path() / "Run-1-1.txt";
    // The data file's content, carriage return included, is checked unchanged at the end.
    std::ofstream(data, std::ios::binary) << "trial\t1\r\n";
    const std::string before = qzxGetOutputFiles();
    Advisor()->SetProgressEnabled(false);
    struct Case
    {
        const char* name;
        std::string filename;
        const char* logged;
    };
    // A file of another kind, a folder, and a path whose parent folder does not exist; each is
    // logged and leaves the output list as it was.
    const Case cases[] = {
        {"the data file's name", data.string(), "is a file of another kind"},
        {"a folder's name", folder.Path().string(), "is a file of another kind"},
        {"a folder that is not there", (folder.Path() / "missing" / "report.xml").string(),
         "could not be written to"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CapturedDebugOutput output;
        Advisor()->SetFilename(c.filename);
        Advisor()->GenerateReport();
        EXPECT_NE(output.Text().find(c.logged), std::string::npos) << output.Text();
        EXPECT_EQ(qzxGetOutputFiles(), before);
    }
    EXPECT_EQ(ReadAll(data), "trial\t1\r\n");
    // A report that is not written gets no stylesheet either.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "advisor.xsl"));

    // A section that fails ends the report, not the run.
    FailingClock failing;
    qzxSetRealtimeClock(&failing);
    {
        CapturedDebugOutput output;
        Advisor()->SetFilename((folder.Path() / "report.xml").string());
        EXPECT_NO_THROW(Advisor()->GenerateReport());
        EXPECT_NE(output.Text().find("The experiment advisor report failed: clock gone"), std::string::npos)
            << output.Text();
    }
    // The fixture's clock is installed again before teardown.
    qzxSetRealtimeClock(&m_clock);
    EXPECT_EQ(qzxGetOutputFiles(), before);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "report.xml"));
}

TEST_F(ExperimentAdvisorTest, AnEarlierReportIsReplaced)
{
    advisortest::TempFolder folder;
    const std::string path = (folder.Path() / "report.xml").string();
    Advisor()->SetProgressEnabled(false);
    Advisor()->SetFilename(path);
    Advisor()->GenerateReport();
    // The first report must be non-empty; the second run's finding shows the file was rewritten.
    const std::string first = ReadAll(path);
    ASSERT_FALSE(first.empty());
    CRef<CAdvisorModuleFinding> finding;
    finding.Attach(new CAdvisorModuleFinding(nullptr, AdvisorModuleFindingCategoryTiming, "second run"));
    Advisor()->AddFinding(finding.Get());
    Advisor()->GenerateReport();
    EXPECT_NE(ReadAll(path).find("second run"), std::string::npos);
    qzxRemoveOutputFile(path);
}
