// The advisor module "Interactive List was active": its definition through
// the export's work, and the findings its listener adds when the
// experiment finishes.
#include <gtest/gtest.h>

#include "core/advisor/advisor_module_definition.h"
#include "core/advisor/tests/support/advisor_test_support.h"
#include "design/lists/factor.h"
#include "design/script/design_advisor.h"
#include "platform/xml/xml_document.h"

namespace
{
// Fixture that adds one advisor module and the design listeners on top of the base advisor test.
// It owns every list it creates through List(), so TearDown can shut each one down and release it.
class DesignAdvisorTest : public advisortest::AdvisorTest
{
protected:
    void SetUp() override
    {
        AdvisorTest::SetUp();
        // The module is added by its identifier and caption, with one further identifier, before
        // the listeners are registered. SetUp then requires registration to return 1, and a failed
        // assertion there skips the test body.
        AddModule("{7C56F734-D88D-4749-923B-25D8B7EB019C}", "Interactive List was active",
                  {"{8979AB53-D481-4d27-945F-C74FDF00DF39}"});
        ASSERT_EQ(designkit::RegisterAdvisorListeners(Advisor()), 1);
    }
    void TearDown() override
    {
        // Each list is shut down before its one reference is released, and all of this happens
        // before the base TearDown runs.
        for (CFactor* list : m_lists)
        {
            list->Shutdown();
            list->Release();
        }
        AdvisorTest::TearDown();
    }
    // Creates a named list and records each given time as an interactive time, in the order given.
    // An empty set of times gives a list that never became interactive.
    CFactor* List(const std::string& name, std::initializer_list<uint32_t> times)
    {
        auto* list = new CFactor();
        list->InitList(name);
        for (uint32_t t : times)
            list->RecordInteractiveTime(t);
        m_lists.push_back(list);
        return list;
    }
    // Strips each finding to its message. For "Design|msg|3", first is 6 and last is 10, so
    // substr(7, 3) gives "msg". Because rfind takes the last bar, a message that itself contains
    // '|' is kept whole.
    std::vector<std::string> Findings()
    {
        // "<category>|<message>|<count>": every finding is a design finding.
        std::vector<std::string> out;
        for (const std::string& finding : FindingsOf(BuildReport()))
        {
            const size_t first = finding.find('|');
            const size_t last = finding.rfind('|');
            EXPECT_EQ(finding.substr(0, first), "Design");
            out.push_back(finding.substr(first + 1, last - first - 1));
        }
        return out;
    }
    // The listener adds its findings when this event fires at time 1000, so each test calls Finish
    // before reading Findings().
    void Finish() { MakeEvent(kExperimentFinishEventGuid, "ExperimentFinish")->Fire(1000); }

    // One reference per list, all released in TearDown.
    std::vector<CFactor*> m_lists;
};

TEST_F(DesignAdvisorTest, NoInteractiveListNoFinding)
{
    List("Quiet", {});
    Finish();
    EXPECT_TRUE(Findings().empty());
}

TEST_F(DesignAdvisorTest, EachInteractiveListIsReportedWithItsTimes)
{
    // Times appear in the order they were recorded, joined by "; ".
    List("Trials", {120, 450, 900});
    Finish();
    EXPECT_EQ(Findings(), (std::vector<std::string>{
                              "The List 'Trials' became interactive at the following times: 120; 450; 900"}));
}

TEST_F(DesignAdvisorTest, ReportsStopAfterFiftyTimesAndFiftyLists)
{
    CFactor* busy = List("Busy", {});
    // Records 51 times, one past the cap. The expected message lists 1 to 50, each followed by ";
    // ", and then the stop marker.
    for (uint32_t t = 1; t <= 51; ++t)
        busy->RecordInteractiveTime(t);
    // With Busy this makes 51 interactive lists, one past 50, which is expected to add the
    // separate "more than 50 lists" finding.
    for (int i = 0; i < 50; ++i)
        List("L" + std::to_string(i), {7});
    Finish();
    const auto findings = Findings();
    ASSERT_FALSE(findings.empty());
    std::string times;
    for (int t = 1; t <= 50; ++t)
        times += std::to_string(t) + "; ";
    // Membership is checked with find instead of comparing the whole vector, since only these two
    // findings are pinned down here.
    EXPECT_NE(std::find(findings.begin(), findings.end(),
                        "The List 'Busy' became interactive at the following times: " + times +
                            "(stopped after 50 entries)"),
              findings.end());
    EXPECT_NE(std::find(findings.begin(), findings.end(), "(more than 50 lists were interactive)"),
              findings.end());
}

TEST(DesignAdvisorDefinitions, TheExportAppendsTheOneDefinition)
{
    tessaly::xml::XmlDocument document;
    tessaly::xml::XmlNode root = document.CreateElement("Collected");
    ASSERT_TRUE(document.SetDocumentElement(root));
    // One definition is expected to be appended under the root, with its Caption child holding the
    // module's caption.
    EXPECT_EQ(designkit::GetAdvisorDefinitions(&root), 1);
    EXPECT_EQ(root.SelectSingleNode("ExperimentAdvisorModuleDefinition/Caption").GetText(),
              "Interactive List was active");
    // A null node is expected to return kNoNode, and a null advisor is expected to return -1.
    EXPECT_EQ(designkit::GetAdvisorDefinitions(nullptr), advisordefs::kNoNode);
    EXPECT_EQ(designkit::RegisterAdvisorListeners(nullptr), -1);
}
} // namespace
