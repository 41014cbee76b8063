// The display's advisor modules: the definitions the export delivers, and
// the listeners' findings through the advisor's report.
#include <gtest/gtest.h>

#include <set>

#include "core/advisor/advisor_module_definition.h"
#include "core/advisor/tests/support/advisor_test_support.h"
#include "core/runtime/event.h"
#include "core/runtime/runnable_input.h"
#include "display/engine/display_advisor.h"
#include "display/engine/display_device.h"
#include "platform/xml/xml_document.h"

namespace
{

// The query lambdas set up below capture nothing, so they reach the fixture's display through this
// global; TearDown sets it back to null.
CDisplayDevice* g_display = nullptr;
// The objects the stimulus-display query answers yes for; each test fills it, and any object left
// out counts as not a stimulus display.
std::set<CRteObject*> g_stims;

class DisplayAdvisorTest : public advisortest::AdvisorTest
{
protected:
    void SetUp() override
    {
        AdvisorTest::SetUp();
        // Event identifiers that the modules below are registered under; the last test pairs the
        // same four module identifiers with these events in its listener table.
        const std::string S = "{F72894DB-E5E4-44A3-8330-4FA95A7EE850}";
        const std::string F = "{CA79CE0A-0986-4B71-A026-CE164E517D78}";
        const std::string B = "{61ECBB49-8F4B-4F4D-A5B1-A2958DFDA843}";
        // The advisor learns four module definitions, each with the one event it belongs to, so
        // the listeners' findings have a module to be filed under.
        AddModule("{4AD2EB1F-8E4A-4b24-A38C-1E0EE032A9EC}", "Duration", {S});
        AddModule("{E1AF242F-4142-48ec-9FEE-2A47AF3176FD}", "NonVisual", {S});
        AddModule("{802B9EB1-1D9C-4b1d-A36C-05748B9F93C9}", "ClearAfter", {F});
        AddModule("{5762C01F-C62A-4dee-A697-D59AF3626A6D}", "Wfvb", {B});
        // Registration returns 0 with a real advisor and -1 without one, as the last definitions
        // test checks.
        ASSERT_EQ(RegisterDisplayAdvisorListeners(Advisor()), 0);
        // The fixture holds this display until TearDown releases it; every displayOf answer
        // returns it.
        m_display = new CDisplayDevice();
        m_display->SetName("Display1");
        g_display = m_display;
        // With clearAfter always true, every stimulus display that fires FinishTime gets the
        // ClearAfter finding.
        DisplayAdvisorQueries q;
        q.isStimDisplay = [](CRteObject* o) { return g_stims.count(o) != 0; };
        q.displayOf = [](CRteObject*) { return g_display; };
        q.clearAfter = [](CRteObject*) { return true; };
        SetDisplayAdvisorQueries(q);
    }
    void TearDown() override
    {
        // Empty queries go in before the globals are cleared, so no later test can call a lambda
        // that reads a stale display or object set.
        SetDisplayAdvisorQueries({});
        for (CRteObject* o : m_objects)
            o->Release();
        m_display->Release();
        g_display = nullptr;
        g_stims.clear();
        AdvisorTest::TearDown();
    }
    // Each object is kept in m_objects and released in TearDown. As the findings' text shows, an
    // onset sync of 1 is the vertical-blank setting.
    CRteRunnableInputObject* Runnable(const std::string& name, int32_t duration, int32_t onsetSync,
                                      int32_t offsetSync)
    {
        auto* r = new CRteRunnableInputObject();
        r->SetName(name);
        r->SetDuration(duration);
        r->SetOnsetSync(onsetSync);
        r->SetOffsetSync(offsetSync);
        m_objects.push_back(r);
        return r;
    }
    void Fire(const GUID& event, const std::string& name, CRteObject* object)
    {
        // The event is kept in the base fixture's list before it fires.
        auto* e = new CRteEvent(event, "Test", name, object);
        m_events.push_back(e);
        e->Fire(1000);
    }
    // The report is built anew on every call from what the advisor holds at that moment.
    std::vector<std::string> Findings() { return FindingsOf(BuildReport()); }

    CDisplayDevice* m_display = nullptr;
    std::vector<CRteObject*> m_objects;
};

// A refresh of 16.667 ms makes 7 frames 116.669 ms and 8 frames 133.336 ms. At 116 ms, Fits lies
// 0.669 ms below a multiple, within the 1 ms allowed. At 117 ms, Late lies 0.331 ms above one and
// is reported. Its suggestions are the two multiples cut to 116 and 133.
TEST_F(DisplayAdvisorTest, DurationAgainstTheMeasuredRefresh)
{
    // The report turns this into 60.00Hz/16.67ms (1000 / 16.667). No rate was requested, so that
    // part reads "(unspecified)".
    m_display->SetCalculatedRefreshDuration(16.667);
    CRteRunnableInputObject* fits = Runnable("Fits", 116, 1, 0);
    CRteRunnableInputObject* late = Runnable("Late", 117, 1, 0);
    g_stims = {fits, late};
    Fire(kStartTimeEventGuid, "StartTime", fits);
    EXPECT_TRUE(Findings().empty()) << "116 ms lies within 1 ms below a multiple";
    Fire(kStartTimeEventGuid, "StartTime", late);
    const auto findings = Findings();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(
        findings[0].find("Timing|The 'Late' object has its OnsetSync property set to (vertical blank) and a "
                         "Duration value (117)"),
        std::string::npos)
        << findings[0];
    EXPECT_NE(findings[0].find("(Requested: (unspecified), Calculated: 60.00Hz/16.67ms, Suggested: low=116, "
                               "high=133)"),
              std::string::npos)
        << findings[0];
}

// Without a measured refresh, a 500 ms duration has nothing to be divided by, and the finding says
// so instead of suggesting durations.
TEST_F(DisplayAdvisorTest, NoMeasuredRefreshGivesItsOwnText)
{
    CRteRunnableInputObject* r = Runnable("Stim", 500, 1, 0);
    g_stims = {r};
    Fire(kStartTimeEventGuid, "StartTime", r);
    const auto findings = Findings();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(
        findings[0].find("| The 'Stim' object has its OnsetSync property set to (vertical blank), but the "
                         "calculated refresh rate is zero."),
        std::string::npos)
        << findings[0];
}

// Wait1 syncs its offset but is missing from g_stims, so its StartTime gives the non-visual
// finding. Text1 is a stimulus display, so its FinishTime gives the ClearAfter one. Exactly two
// findings must come out.
TEST_F(DisplayAdvisorTest, NonVisualObjectSyncingAndClearAfter)
{
    CRteRunnableInputObject* wait = Runnable("Wait1", 0, 0, 1);
    Fire(kStartTimeEventGuid, "StartTime", wait);
    CRteRunnableInputObject* shown = Runnable("Text1", 0, 0, 0);
    g_stims = {shown};
    Fire(kFinishTimeEventGuid, "FinishTime", shown);
    Fire(kFinishTimeEventGuid, "FinishTime", wait); // not a stimulus display
    const auto findings = Findings();
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_NE(std::find_if(findings.begin(), findings.end(),
                           [](const std::string& f) {
                               // A finding starts with its category and a bar, so the test checks
                               // the text as a prefix at position 0.
                               return f.find("Misc|The 'Wait1' object has its OffsetSync property set") == 0;
                           }),
              findings.end());
    EXPECT_NE(
        std::find_if(findings.begin(), findings.end(),
                     [](const std::string& f)
                     { return f.find("BestPractice|The 'Text1' object has its ClearAfter property") == 0; }),
        findings.end());
}

TEST(DisplayAdvisorDefinitions, TheExportDeliversTheTwelvePublicDefinitions)
{
    tessaly::xml::XmlDocument document;
    tessaly::xml::XmlNode root = document.CreateElement("Collected");
    ASSERT_TRUE(document.SetDocumentElement(root));
    // The return value is the number of definitions appended under the node.
    EXPECT_EQ(GetDisplayAdvisorDefinitions(&root), 12);
    const auto all = root.SelectNodes("ExperimentAdvisorModuleDefinition");
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all.front().SelectSingleNode("Caption").GetText(), "Duration not divisible by refresh rate");
    EXPECT_EQ(all.back().SelectSingleNode("Guid").GetText(), "{B5BD4D2C-FF28-4457-8560-4081F8DAE11C}");
    // This identifier is not one of the exported definitions.
    EXPECT_FALSE(root.SelectSingleNode("ExperimentAdvisorModuleDefinition[Guid='{053E8365-7ABD-4676-AFA8-"
                                       "7B51E5F36E17}']"));
    // The feedback check's definition names the event its listener hears.
    EXPECT_EQ(all[3].SelectNodes("RuntimeEvents/RuntimeEvent").size(), 1u);
    EXPECT_EQ(all[3].SelectNodes("ComposaEvents/ComposaEvent").size(), 1u);
    // A null node gives the module's no-node value instead of a count.
    EXPECT_EQ(GetDisplayAdvisorDefinitions(nullptr), advisordefs::kNoNode);
    EXPECT_EQ(RegisterDisplayAdvisorListeners(nullptr), -1);
}

// The published definitions and listener pairs, each identifier copied from
// the published tables: a finding is filed under the module the advisor
// knows, for the event the objects fire.
TEST(DisplayAdvisorDefinitions, DefinitionsAndListenersCarryThePublishedIdentifiers)
{
    struct DefinitionRow
    {
        const char* guid;
        const char* caption;
        const char* runtime; // the published event, or none
    };
    // The event keys the rows and listener pairs are matched against; the run-time guids from the
    // XML are turned into keys before comparison.
    const char* const S = "{F72894DB-E5E4-44A3-8330-4FA95A7EE850}";
    const char* const F = "{CA79CE0A-0986-4B71-A026-CE164E517D78}";
    const char* const B = "{61ECBB49-8F4B-4F4D-A5B1-A2958DFDA843}";
    const char* const X = "{8979AB53-D481-4D27-945F-C74FDF00DF39}";
    const char* const C = "{0CA323E1-C88C-40FC-B0C7-EA8FC384F2A1}";
    // Eleven rows for twelve exported definitions: the walk below skips whatever stands between
    // the rows.
    const DefinitionRow rows[] = {
        {"{4AD2EB1F-8E4A-4b24-A38C-1E0EE032A9EC}", "Duration not divisible by refresh rate", S},
        {"{E1AF242F-4142-48ec-9FEE-2A47AF3176FD}", "Non-Visual object using OnsetSync or OffsetSync", S},
        {"{6C660ACC-674E-4e8f-9CEF-B5D1E6799E17}", "Text object has matching BackColor and ForeColor", S},
        // Published without a run-time event, which would leave its listener
        // (on StartTime) unregistered: it names StartTime.
        {"{98D03C97-997C-4eca-A748-47AD567B286B}", "FeedbackDisplay may report invalid stats", S},
        {"{802B9EB1-1D9C-4b1d-A36C-05748B9F93C9}", "Use of ClearAfter", F},
        {"{9FA8794D-625C-49a0-BF1B-C1244A18FB28}", "Use of Stretch", F},
        {"{08B7EA85-6E98-407f-BB95-BEEC0254B9D1}", "Display adapter set to clone mode", C},
        {"{F2B71F0D-E54F-447a-A362-FA8188103FD0}", "Large OnsetDelay", F},
        {"{5762C01F-C62A-4dee-A697-D59AF3626A6D}", "Use of WaitForVerticalBlank when FlippingEnabled", B},
        {"{E940F3DA-590B-4bd2-A7CA-B40803826403}", "Direct Canvas Commands", B},
        {"{B5BD4D2C-FF28-4457-8560-4081F8DAE11C}",
         "Value Default is not evenly divisible by Number of Decimals", X},
    };
    tessaly::xml::XmlDocument document;
    tessaly::xml::XmlNode root = document.CreateElement("Collected");
    ASSERT_TRUE(document.SetDocumentElement(root));
    GetDisplayAdvisorDefinitions(&root);
    // In the published order; the display's own findings of how it was shown
    // may stand between them.
    const auto all = root.SelectNodes("ExperimentAdvisorModuleDefinition");
    // The index only moves forward, so each row must turn up after the one before it. The for
    // loop's ++at steps past the definition just matched.
    size_t at = 0;
    for (size_t i = 0; i < std::size(rows); ++i, ++at)
    {
        while (at < all.size() && all[at].SelectSingleNode("Guid").GetText() != rows[i].guid)
            ++at;
        // A row not found after the previous one ran the index to the end; the failure names that
        // row's guid and caption.
        ASSERT_LT(at, all.size()) << rows[i].guid << " " << rows[i].caption;
        EXPECT_EQ(all[at].SelectSingleNode("Caption").GetText(), rows[i].caption);
        const auto events = all[at].SelectNodes("RuntimeEvents/RuntimeEvent/Guid");
        // A row with an event needs exactly one run-time event, and a row without one needs none.
        ASSERT_EQ(events.size(), rows[i].runtime ? 1u : 0u) << rows[i].caption;
        if (rows[i].runtime)
        {
            EXPECT_EQ(AdvisorGuidKey(CGuid(events[0].GetText()).GetValue()), rows[i].runtime)
                << rows[i].caption;
        }
    }

    // Each listener's one pair: its module and the event it listens to.
    struct ListenerRow
    {
        CAdvisorModuleListener* listener;
        const char* module;
        const char* event;
    };
    // The movie and audio listener's module is not among the definition rows; only its register
    // mapping is checked here.
    const ListenerRow listeners[] = {
        {new CDisplayAdvisorModuleListenerDurationDivisibleByRefresh(),
         "{4AD2EB1F-8E4A-4b24-A38C-1E0EE032A9EC}", S},
        {new CDisplayAdvisorModuleListenerNonVisualUsingSync(), "{E1AF242F-4142-48ec-9FEE-2A47AF3176FD}", S},
        {new CDisplayAdvisorModuleListenerClearAfterUsed(), "{802B9EB1-1D9C-4b1d-A36C-05748B9F93C9}", F},
        {new CDisplayAdvisorModuleListenerStretchUsed(), "{9FA8794D-625C-49a0-BF1B-C1244A18FB28}", F},
        {new CDisplayAdvisorModuleListenerLargeOnsetDelay(), "{F2B71F0D-E54F-447a-A362-FA8188103FD0}", F},
        {new CDisplayAdvisorModuleListenerWfvbWhileFlippingEnabled(),
         "{5762C01F-C62A-4dee-A697-D59AF3626A6D}", B},
        {new CDisplayAdvisorModuleListenerFeedbackDisplayReportInvalidStats(),
         "{98D03C97-997C-4eca-A748-47AD567B286B}", S},
        {new CDisplayAdvisorModuleListenerMovieAndAudioStimuliNotMapped(),
         "{72A59214-3F45-4B98-84BC-4E63903B8374}", S},
        {new CDisplayAdvisorModuleListenerDirectCanvasCommands(), "{E940F3DA-590B-4bd2-A7CA-B40803826403}",
         B},
        {new CDisplayAdvisorModuleListenerSlideSliderDefaultTooPrecise(),
         "{B5BD4D2C-FF28-4457-8560-4081F8DAE11C}", X},
    };
    for (const ListenerRow& row : listeners)
    {
        // The mappings end at an entry with a null definition. Every listener here must have
        // exactly one real entry before that end.
        const ADVISORMODULELISTENER_REGISTERMAPPINGS_ENTRY* mappings = row.listener->GetRegisterMappings();
        ASSERT_NE(mappings[0].definition, nullptr) << row.module;
        EXPECT_EQ(AdvisorGuidKey(*mappings[0].definition), AdvisorGuidKey(CGuid(row.module).GetValue()));
        EXPECT_EQ(AdvisorGuidKey(*mappings[0].event), row.event) << row.module;
        EXPECT_EQ(mappings[1].definition, nullptr) << row.module;
        // The test's reference to the listener made with new above is dropped once its mapping has
        // been checked.
        CReferencedObject::DropReference(row.listener);
    }
}

} // namespace
