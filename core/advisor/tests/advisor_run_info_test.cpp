// The advisor's default reader of the run: runnable objects from their
// registry, the statistics of runnable input objects, a procedure's flow
// items found in the object table, and the experiment object's times, as
// the report's sections write them.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "core/advisor/tests/support/advisor_test_support.h"
#include "core/runtime/experiment.h"
#include "core/runtime/procedure.h"
#include "core/runtime/runnable_input.h"
#include "core/runtime/summation.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

// Shut down by the test, so that the events the objects own let them go.
template <class T> class Owned : public T
{
public:
    using T::Shutdown;

protected:
    // The protected destructor means the objects cannot be deleted directly and can only go
    // through Release in TearDown; Owned also makes Shutdown public.
    ~Owned() override = default;
};

class AdvisorRunInfoTest : public advisortest::AdvisorTest
{
protected:
    void SetUp() override
    {
        AdvisorTest::SetUp();
        SetAdvisorProgramFolder(m_empty.Path());
        Advisor()->SetProgressEnabled(false);
    }
    void TearDown() override
    {
        // Each object is shut down and then released, in creation order, and the RTE is released
        // only after all of them.
        for (auto& [object, shutdown] : m_objects)
        {
            shutdown();
            object->Release();
        }
        ReleaseRte();
        AdvisorTest::TearDown();
    }

    // The returned pointer holds the fixture's reference, which TearDown gives up, so tests must
    // not release it themselves.
    template <class T> T* Make(const std::string& name)
    {
        auto* object = new Owned<T>();
        object->SetName(name);
        // Shutdown is reached through Owned<T>, so the lambda captures the typed pointer, while
        // the CRteObject pointer in the pair is used only for Release.
        m_objects.emplace_back(object, [object] { object->Shutdown(); });
        return object;
    }

    advisortest::TempFolder m_empty;
    std::vector<std::pair<CRteObject*, std::function<void()>>> m_objects;
};

} // namespace

TEST_F(AdvisorRunInfoTest, InputObjectsGiveTheirStatisticsAndOnlyThey)
{
    auto* stimulus = Make<CRteRunnableInputObject>("Stimulus");
    auto* plain = Make<CRteRunnableObject>("Plain");
    stimulus->IncrementRunCount();
    CRtePtr<CLoggableSummation> delay;
    delay.Attach(stimulus->GetOnsetDelayStats());
    ASSERT_TRUE(delay);
    // Logging is turned on so the report includes these delay statistics: N 2 and mean (2 + 4) / 2
    // = 3.
    delay->SetLogEnabled(true);
    delay->AddObservation(2);
    delay->AddObservation(4);

    IAdvisorRunInfo* run = GetAdvisorRunInfo();
    ASSERT_NE(run, nullptr);
    std::vector<AdvisorRunnable> runnables;
    run->ListRunnables(runnables);
    std::vector<std::string> listed;
    // The registry may hold other runnables, so only these two names are compared; they come in
    // name order, with Plain before Stimulus.
    for (const AdvisorRunnable& r : runnables)
        if (r.name == "Stimulus" || r.name == "Plain")
            listed.push_back(r.name + ":" + std::to_string(r.runCount));
    EXPECT_EQ(listed, (std::vector<std::string>{"Plain:0", "Stimulus:1"}));

    AdvisorTimeAudit audit;
    ASSERT_TRUE(run->GetTimeAudit(stimulus, audit));
    // The audit hands back the very statistics object the input object owns, not a copy.
    EXPECT_EQ(audit.onsetDelay.Get(), delay.Get());
    EXPECT_TRUE(audit.loadTime);
    AdvisorTimeAudit none;
    EXPECT_FALSE(run->GetTimeAudit(plain, none));
    // A plain runnable and a null object both give no audit.
    EXPECT_FALSE(run->GetTimeAudit(nullptr, none));

    // The report lists the input object with the statistics it logs; the
    // load times are not logged, so they are left out.
    const XmlDocument report = BuildReport();
    const XmlNode object = report.AsNode().SelectSingleNode(
        "Report/TimeAuditInfo/TimeAuditObjects/TimeAuditObject[Name='Stimulus']");
    ASSERT_TRUE(object);
    EXPECT_EQ(object.SelectSingleNode("OnsetDelayStats/N").GetText(), "2");
    EXPECT_EQ(object.SelectSingleNode("OnsetDelayStats/Mean").GetText(), "3");
    EXPECT_FALSE(object.SelectSingleNode("LoadTimeStats"));
    EXPECT_FALSE(report.AsNode().SelectSingleNode(
        "Report/TimeAuditInfo/TimeAuditObjects/TimeAuditObject[Name='Plain']"));
}

TEST_F(AdvisorRunInfoTest, ProcedureFlowItemsAreFoundByNameAndOthersAreNoProcedure)
{
    auto* trial = Make<CProcedure>("TrialProc");
    Make<CRteRunnableInputObject>("Fixation");
    Make<CRteRunnableObject>("Plain");
    XmlDocument definition;
    ASSERT_TRUE(definition.LoadText("<DataSection><ComposaItem><ObjectData><FlowItems>"
                                    "<FlowItem><Name>Fixation</Name></FlowItem>"
                                    "<FlowItem><Name>Plain</Name></FlowItem>"
                                    "<FlowItem><Name>Missing</Name></FlowItem>"
                                    "</FlowItems></ObjectData></ComposaItem></DataSection>"));
    const XmlNode root = definition.GetDocumentElement();
    trial->LoadXml(&root, 0);
    // "Missing" names no object in the table, yet it still counts as a flow item.
    ASSERT_EQ(trial->GetFlowItemCount(), 3);

    IAdvisorRunInfo* run = GetAdvisorRunInfo();
    std::string name;
    int32_t pending = -1;
    // A procedure answers with its own name and its pending count, while a non-procedure object or
    // null gives false.
    ASSERT_TRUE(run->GetPendingInputMasks(trial, name, pending));
    EXPECT_EQ(name, "TrialProc");
    EXPECT_EQ(pending, 0); // no mask was armed
    CRtePtr<CRteObject> fixation;
    fixation.Attach(CRteObject::GetRteObject(std::string_view("Fixation")));
    EXPECT_FALSE(run->GetPendingInputMasks(fixation, name, pending));
    EXPECT_FALSE(run->GetPendingInputMasks(nullptr, name, pending));
}

TEST_F(AdvisorRunInfoTest, ElapsedTimeOnlyWithTheExperimentObject)
{
    ASSERT_FALSE(RteExists());
    uint32_t start = 0;
    uint32_t finish = 0;
    EXPECT_FALSE(GetAdvisorRunInfo()->GetExperimentTimes(start, finish));
    // Asking for the times must not create the RTE, so this report has no ElapsedTime.
    EXPECT_FALSE(RteExists()); // asking created nothing
    EXPECT_FALSE(BuildReport().AsNode().SelectSingleNode("Report/ExperimentInfo/ElapsedTime"));

    CRef<CRte> rte;
    rte.Attach(qzxGetRte());
    ASSERT_TRUE(rte);
    m_clock.SetMilliseconds(1000);
    rte->ExperimentStart();
    // The fake clock advances 3661000 ms between start and finish, which is shown as 1 Hours, 1
    // Minutes, 1 Seconds.
    m_clock.SetMilliseconds(1000 + 3600 * 1000 + 61 * 1000);
    rte->ExperimentFinish();
    ASSERT_TRUE(GetAdvisorRunInfo()->GetExperimentTimes(start, finish));
    EXPECT_EQ(finish - start, (3600u + 61u) * 1000u);
    EXPECT_EQ(BuildReport().AsNode().SelectSingleNode("Report/ExperimentInfo/ElapsedTime").GetText(),
              "1 Hours, 1 Minutes, 1 Seconds");
}
