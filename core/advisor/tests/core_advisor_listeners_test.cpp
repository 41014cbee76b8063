// BaseKit's own advisor checks, run through fired events with BaseKit's
// definitions loaded as modules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/advisor/basekit_advisor_definitions.h"
#include "core/advisor/core_advisor_listeners.h"
#include "core/advisor/tests/support/advisor_test_support.h"
#include "core/runtime/runnable.h"
#include "core/runtime/tests/task_fixture.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

// Fake run information that SetUp installs through SetAdvisorRunInfo; tests fill its public fields
// to choose what the listeners read, while the time audit and the experiment times always answer
// false.
class CoreAdvisorListenersFakeRunInfo : public IAdvisorRunInfo
{
public:
    std::vector<AdvisorRunnable> runnables;
    CRteObject* procedure = nullptr;
    int32_t pending = 0;

    void ListRunnables(std::vector<AdvisorRunnable>& out) override { out = runnables; }
    bool GetTimeAudit(CRteObject*, AdvisorTimeAudit&) override { return false; }
    // Answers only for the object held in procedure, under the fixed name "TrialProc" with the
    // pending count; any other owner gets false.
    bool GetPendingInputMasks(CRteObject* owner, std::string& name, int32_t& count) override
    {
        if (owner != procedure)
            return false;
        name = "TrialProc";
        count = pending;
        return true;
    }
    bool GetExperimentTimes(uint32_t&, uint32_t&) override { return false; }
};

// Volatile clock listener whose CPU facts come from the constructor flag instead of the machine:
// true sets both MultiCore and InvariantTsc, false clears both, so tests can drive the clock check
// either way.
class VolatileClockWithCpu : public CCoreAdvisorModuleListenerVolatileClock
{
public:
    explicit VolatileClockWithCpu(bool good) : m_good(good) {}

protected:
    std::unique_ptr<CCpuInfo> ReadCpuInfo() const override
    {
        auto info = std::make_unique<CCpuInfo>("/nonexistent", "/nonexistent");
        info->MultiCore = m_good;
        info->InvariantTsc = m_good;
        return info;
    }

private:
    bool m_good;
};

// Loads BaseKit's module definitions into the manager and points XDG_CONFIG_HOME at a temporary
// folder, so settings written with SetSetting are the ones the listeners read.
class CoreListenersTest : public advisortest::AdvisorTest
{
protected:
    void SetUp() override
    {
        AdvisorTest::SetUp();
        // An empty saved value stands for "was unset"; TearDown unsets the variable in that case
        // instead of restoring it.
        m_oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        // BaseKit's public checks as modules, as discovery would make them.
        XmlDocument document;
        XmlNode root = document.CreateElement("ExperimentAdvisorModuleDefinitions");
        ASSERT_TRUE(document.SetDocumentElement(root));
        // Exactly eight definitions are expected, so a change in BaseKit's set stops every test
        // here.
        ASSERT_EQ(GetExperimentAdvisorModuleDefinitions(&root), 8);
        for (const XmlNode& element : root.SelectNodes("ExperimentAdvisorModuleDefinition"))
        {
            CRef<CAdvisorModuleDefinition> definition;
            definition.Attach(new CAdvisorModuleDefinition(&element));
            // A definition without run-time events could never hear a fired event, so no module is
            // made for it.
            if (definition->GetRuntimeEventCount() == 0)
                continue;
            CRtePtr<CAdvisorModule> module;
            module.Attach(new CAdvisorModule(definition.Get()));
            Manager()->InternalAdd2(module);
        }
        // Installed after the modules exist; AdvisorTest::TearDown clears it again.
        SetAdvisorRunInfo(&m_run);
    }
    void TearDown() override
    {
        // A test that fails while in management mode would otherwise leave the mode on for the
        // next test.
        if (qzxGetManagementMode())
            qzxExitManagementMode();
        if (m_oldConfig.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        // Tasks are closed and released here, before AdvisorTest::TearDown releases the events and
        // the global schedule manager.
        for (auto* task : m_tasks)
        {
            task->Close();
            task->Release();
        }
        m_tasks.clear();
        AdvisorTest::TearDown();
    }

    void RegisterBaseKit() { ASSERT_EQ(RegisterExperimentAdvisorModuleListeners(Advisor()), 0); }

    // Messages of the report's findings with their counts.
    std::vector<std::string> Findings()
    {
        // Each finding becomes "<message> x<count>", so a message counted twice ends in " x2".
        // Progress is turned off before the report is built.
        CRtePtr<CExperimentAdvisorReport> report;
        report.Attach(Advisor()->GetReport());
        Advisor()->SetProgressEnabled(false);
        std::vector<std::string> out;
        for (const auto& node : report->Build(Advisor())->AsNode().SelectNodes(
                 "Report/AdvisorModuleFindings/AdvisorModuleFinding"))
            out.push_back(node.SelectSingleNode("Message").GetText() + " x" +
                          node.SelectSingleNode("MessageCount").GetText());
        return out;
    }

    // Fires the experiment-finish event at time 1000; the listeners that summarise a run report on
    // this event.
    void FinishExperiment() { MakeEvent(kExperimentFinishEventGuid, "ExperimentFinish")->Fire(1000); }

    // A task on the event "Test.Go" whose every performance takes the given
    // time on the clock.
    tasktest::CRecordingTask* MakeTask(uint64_t takesMicroseconds, const std::string& custom = "7")
    {
        // The task writes its custom data on "Test.Go"; the hook advances the fake clock by the
        // given microseconds on each performance, so the action history records exactly that
        // duration. TearDown closes and releases every task made here.
        auto* task = new tasktest::CRecordingTask();
        task->Create(nullptr, "Test.Go", 0, "Write", "(custom)", custom, "Long", true);
        task->Arm();
        task->m_hook = [this, takesMicroseconds](CEventData*)
        { m_clock.AdvanceMicroseconds(takesMicroseconds); };
        m_tasks.push_back(task);
        return task;
    }

    void SetSetting(const std::string& name, const std::string& value)
    {
        // Each call rewrites settings.ini from scratch, so only the setting of the last call
        // survives.
        std::filesystem::create_directories(m_config.Path() / "Tessaly");
        std::ofstream(m_config.Path() / "Tessaly" / "settings.ini") << "[Software\\Halvane\\General]\n"
                                                                    << name << "=" << value << "\n";
    }

    CoreAdvisorListenersFakeRunInfo m_run;
    advisortest::TempFolder m_config;
    std::string m_oldConfig;
    std::vector<tasktest::CRecordingTask*> m_tasks;
};

} // namespace

TEST_F(CoreListenersTest, ObjectsThatNeverRanAreNamedInRegistryOrder)
{
    // Only "beta" has a run count (3); the count check below proves it is not named, leaving
    // exactly Alpha and Gamma.
    m_run.runnables = {{"Alpha", 0, {}}, {"beta", 3, {}}, {"Gamma", 0, {}}};
    RegisterBaseKit();
    // This machine's distribution with a wildcard version.
    SetSetting("VerifiedOperatingSystems", COSVersionRecord::Read().distributionId + ":*");
    FinishExperiment();
    const auto findings = Findings();
    EXPECT_NE(std::find(findings.begin(), findings.end(),
                        "The 'Alpha' did not run during the experiment session. x1"),
              findings.end());
    EXPECT_NE(std::find(findings.begin(), findings.end(),
                        "The 'Gamma' did not run during the experiment session. x1"),
              findings.end());
    EXPECT_EQ(std::count_if(findings.begin(), findings.end(),
                            [](const std::string& f) { return f.find("did not run") != std::string::npos; }),
              2);
}

TEST_F(CoreListenersTest, PendingMasksGiveOneFindingPerItemCountedOnce)
{
    CRtePtr<CRteObject> procedure;
    procedure.Attach(new CRteObject());
    // The fake reports pending masks only for this object, so the FinishTime event below must
    // carry it as its owner.
    m_run.procedure = procedure;
    m_run.pending = 2;
    RegisterBaseKit();
    // Made directly rather than with MakeEvent because it needs the "TrialProc" prefix and the
    // owner; it goes into m_events so TearDown closes and releases it.
    auto* finish = new CRteEvent(kFinishTimeEventGuid, "TrialProc", "FinishTime", procedure);
    m_events.push_back(finish);
    finish->Fire(1000);
    const auto findings = Findings();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].find("There are input masks that continue to collect responses at the end of the "
                               "'TrialProc' Procedure."),
              0u);
    // Two pending masks give one finding counted twice, not two findings.
    EXPECT_EQ(findings[0].substr(findings[0].size() - 3), " x2");
}

TEST_F(CoreListenersTest, OperatingSystemOutsideTheVerifiedListIsReported)
{
    RegisterBaseKit();
    const COSVersionRecord system = COSVersionRecord::Read();
    // The exact distribution and version of this machine are listed as verified, so the first
    // finish adds no unverified finding.
    SetSetting("VerifiedOperatingSystems", system.distributionId + ":" + system.distributionVersion);
    FinishExperiment();
    const auto verified = Findings();
    EXPECT_TRUE(std::none_of(verified.begin(), verified.end(),
                             [](const std::string& f)
                             { return f.find("has not been verified") != std::string::npos; }));

    // "none:0" matches no machine; findings gather in the same advisor across both finishes, and
    // the count of one shows the first finish added none.
    SetSetting("VerifiedOperatingSystems", "none:0");
    FinishExperiment();
    const auto findings = Findings();
    EXPECT_EQ(std::count_if(findings.begin(), findings.end(),
                            [](const std::string& f)
                            { return f.find("has not been verified") != std::string::npos; }),
              1);
}

TEST_F(CoreListenersTest, VolatileClockNamesEachCause)
{
    // Only this listener is registered, so every finding comes from the volatile clock check.
    CRef<CAdvisorModuleListener> bad;
    bad.Attach(new VolatileClockWithCpu(false));
    RegisterAdvisorListenerMappings(Advisor(), bad.Get());
    // A scale of 2.0 together with the false CPU flags yields the three causes expected below, in
    // that order.
    m_clock.SetScale(2.0);
    FinishExperiment();
    std::vector<std::string> causes;
    for (const auto& finding : Findings())
        causes.push_back(finding.substr(finding.find("Cause: ")));
    EXPECT_EQ(causes, (std::vector<std::string>{"Cause: 128.  Additional: Clock Scale not 1.000000000 x1",
                                                "Cause: 64.  Additional: Single Core CPU Detected x1",
                                                "Cause: 16.  Additional: (none) x1"}));
}

TEST_F(CoreListenersTest, VolatileClockIsQuietOnAGoodMachine)
{
    CRef<CAdvisorModuleListener> good;
    good.Attach(new VolatileClockWithCpu(true));
    RegisterAdvisorListenerMappings(Advisor(), good.Get());
    // Good CPU flags and the clock's default scale leave no cause at all.
    FinishExperiment();
    EXPECT_TRUE(Findings().empty());
}

TEST_F(CoreListenersTest, ProtractedActionsAboveTheThreshold)
{
    // With no setting, 1500 is not listed but 1501 is, so only durations strictly above the
    // threshold appear; with "2", 2000 and 1600 are left out and 2001 is listed; "0" expects no
    // finding at all.
    struct Case
    {
        const char* setting;
        std::vector<uint64_t> durations;
        std::string list;
    } cases[] = {
        {"", {1500, 1501}, "Name, Data, Start, Finish, Duration - Write, 7, 1001500, 1003001, 1501"},
        {"0", {1500}, ""},
        {"2", {2000, 2001, 1600}, "Name, Data, Start, Finish, Duration - Write, 7, 1002000, 1004001, 2001"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting);
        // Each case starts from a new fixture, so findings, history and context do not carry over;
        // the first case also discards the fixture's initial setup.
        TearDown();
        SetUp();
        CRef<CAdvisorModuleListener> listener;
        listener.Attach(new CCoreAdvisorModuleListenerTaskActionProtracted());
        RegisterAdvisorListenerMappings(Advisor(), listener.Get());
        // An empty setting leaves the context unset, so the listener's default threshold applies.
        if (*c.setting)
            SetContextValues({{"Core.TaskActionProtractedError", c.setting}});
        // The Start column counts from here: in the "2" case the listed action starts at 1000000 +
        // 2000 = 1002000, after the first task's performance, and finishes 2001 later at 1004001.
        m_clock.SetMicroseconds(1000000);
        CRteEvent* go = MakeEvent(GUID{1, 0, 0, {}}, "Go");
        for (uint64_t duration : c.durations)
        {
            MakeTask(duration);
            go->Fire(1000);
            // Disarming each task after its fire means the next fire performs only the newest
            // task, one action per duration.
            m_tasks.back()->Disarm();
        }
        FinishExperiment();
        const auto findings = Findings();
        if (c.list.empty())
            EXPECT_TRUE(findings.empty());
        else
            EXPECT_EQ(findings,
                      (std::vector<std::string>{
                          "Task Actions required additional time to execute and could cause timing errors: " +
                          c.list + " x1"}));
    }
}

TEST_F(CoreListenersTest, ProtractedListStopsAtOneHundredEntries)
{
    CRef<CAdvisorModuleListener> listener;
    listener.Attach(new CCoreAdvisorModuleListenerTaskActionProtracted());
    RegisterAdvisorListenerMappings(Advisor(), listener.Get());
    CRtePtr<CTaskScheduleManager> schedule;
    schedule.Attach(CTaskScheduleManager::GetGlobal());
    CRtePtr<CTaskActionManager> history;
    history.Attach(schedule->GetActionHistory());
    // A history of 200 keeps all 150 performances, so the cap of 100 comes from the listener's
    // list and not from the history.
    history->SetMaxCount(200);
    CRteEvent* go = MakeEvent(GUID{1, 0, 0, {}}, "Go");
    // The custom data is matched verbatim, "%d" included, in each listed entry.
    MakeTask(5000, "100%d");
    for (int i = 0; i < 150; ++i)
        go->Fire(1000);
    FinishExperiment();
    const auto findings = Findings();
    ASSERT_EQ(findings.size(), 1u);
    size_t entries = 0;
    // Counts every occurrence of the entry text, moving one past each match.
    for (size_t at = findings[0].find("Write, 100%d, "); at != std::string::npos;
         at = findings[0].find("Write, 100%d, ", at + 1))
        ++entries;
    EXPECT_EQ(entries, 100u);
    EXPECT_NE(findings[0].find(" - ...warning report stopped at 100th instance... x1"), std::string::npos);
}

TEST_F(CoreListenersTest, ActionsSkippedInManagementModeAreListed)
{
    CRef<CAdvisorModuleListener> listener;
    listener.Attach(new CCoreAdvisorModuleListenerTaskActionSkipped());
    RegisterAdvisorListenerMappings(Advisor(), listener.Get());
    CRteEvent* go = MakeEvent(GUID{1, 0, 0, {}}, "Go");
    // One fire before management mode and two during it; only the two during it are expected,
    // joined by " - ".
    MakeTask(0, "first");
    go->Fire(1000);
    qzxEnterManagementMode();
    go->Fire(1001);
    go->Fire(1002);
    qzxExitManagementMode();
    FinishExperiment();
    EXPECT_EQ(Findings(),
              (std::vector<std::string>{"Task Actions skipped because Management Mode was active: "
                                        ",,Write,first - ,,Write,first x1"}));
}

TEST_F(CoreListenersTest, WithoutAnInstalledReaderTheRegistryNamesObjectsThatNeverRan)
{
    // Without a reader the listener falls back to the runnable objects themselves; "Fixation" has
    // run once, so only "Feedback" is named.
    SetAdvisorRunInfo(nullptr);
    CRtePtr<CRteRunnableObject> ran;
    ran.Attach(new CRteRunnableObject());
    ran->SetName("Fixation");
    ran->IncrementRunCount();
    CRtePtr<CRteRunnableObject> idle;
    idle.Attach(new CRteRunnableObject());
    idle->SetName("Feedback");
    CRef<CAdvisorModuleListener> listener;
    listener.Attach(new CCoreAdvisorModuleListenerObjectDidNotRun());
    RegisterAdvisorListenerMappings(Advisor(), listener.Get());
    FinishExperiment();
    EXPECT_EQ(Findings(),
              (std::vector<std::string>{"The 'Feedback' did not run during the experiment session. x1"}));
}
