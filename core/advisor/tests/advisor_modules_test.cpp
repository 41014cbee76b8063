// Discovery of advisor definitions and listener modules in the program's
// folders, the experiment's instance settings, and routing of fired events
// to the listeners of those modules (three stand-in modules built beside
// this test).
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "core/advisor/core_advisor_listeners.h"
#include "core/advisor/tests/support/advisor_test_support.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

const std::filesystem::path kProgram = ADVISOR_FIXTURE_DIR;
const std::string kAdvisorModulesKeyA = "{A0000000-0000-0000-0000-00000000000A}";
const std::string kAdvisorModulesKeyB = "{B0000000-0000-0000-0000-00000000000B}";
const std::string kKeyC = "{C0000000-0000-0000-0000-00000000000C}";
// Two event ids that differ only in their last byte; in the routing test X has two subscribers and
// Y has none.
constexpr GUID kEventX = {0xE0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xE1}};
constexpr GUID kEventY = {0xE0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xE2}};

// With RTLD_NOLOAD, dlopen returns a handle only when the library is already mapped, and it never
// loads it; the handle adds a reference, so the dlclose drops that reference again and leaves the
// load state as it was.
bool IsLoaded(const std::filesystem::path& module)
{
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    ::dlclose(handle);
    return true;
}

class AdvisorModulesTest : public advisortest::AdvisorTest
{
protected:
    // The program folder is set after the base setup and before any Load, so that module discovery
    // searches the fixture folder.
    void SetUp() override
    {
        AdvisorTest::SetUp();
        SetAdvisorProgramFolder(kProgram);
        // Keeps the registration export linked for the stand-in modules.
        ASSERT_EQ(RegisterExperimentAdvisorModuleListeners(nullptr), -1);
    }

    // Loads the advisor's properties from an instance manager element.
    void Load(const std::string& instances)
    {
        // The instances text is spliced between the two wrapper elements; an empty string gives a
        // manager with an empty instance list, which later tests use to load every module with its
        // defaults.
        ASSERT_TRUE(m_settings.LoadText("<AdvisorModuleInstanceManager><AdvisorModuleInstances>" + instances +
                                        "</AdvisorModuleInstances></AdvisorModuleInstanceManager>"));
        Advisor()->LoadProperties(m_settings.GetDocumentElement());
    }

    // Builds one instance element whose Enabled value is typed boolean through the datatypes
    // namespace and written as 1 or 0.
    static std::string Instance(const std::string& guid, bool enabled)
    {
        return "<AdvisorModuleInstance><Guid>" + guid +
               "</Guid><Enabled dt:dt=\"boolean\" "
               "xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">" +
               (enabled ? "1" : "0") + "</Enabled></AdvisorModuleInstance>";
    }

    // Builds a report from the advisor's current state and returns each finding as "Message
    // xCount" in report order, for example "Alpha:X x2".
    std::vector<std::string> FindingMessages()
    {
        std::vector<std::string> messages;
        CRtePtr<CExperimentAdvisorReport> report;
        report.Attach(Advisor()->GetReport());
        auto document = report->Build(Advisor());
        for (const auto& node :
             document->AsNode().SelectNodes("Report/AdvisorModuleFindings/AdvisorModuleFinding"))
            messages.push_back(node.SelectSingleNode("Message").GetText() + " x" +
                               node.SelectSingleNode("MessageCount").GetText());
        return messages;
    }

    // Kept as a member so the settings document outlives each Load call that hands its element to
    // the advisor.
    XmlDocument m_settings;
};

} // namespace

TEST_F(AdvisorModulesTest, FirstDefinitionFoundWinsAndDevicesFolderAddsDefinitions)
{
    CRef<CAdvisorModuleDefinitionSet> set;
    set.Attach(new CAdvisorModuleDefinitionSet());
    DiscoverAdvisorModuleDefinitions(*set, AdvisorSearchFolders(kProgram, true));
    std::vector<std::string> captions;
    // Definition indexes are 1-based, so the loop runs from 1 through GetCount inclusive.
    for (uint32_t i = 1; i <= set->GetCount(); ++i)
    {
        CRef<CAdvisorModuleDefinition> definition;
        definition.Attach(set->GetItem(i));
        captions.push_back(definition->GetCaption());
    }
    // Each caption appears once, so a definition seen again in a later folder is not added a
    // second time.
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Alpha A", "Beta B", "Gamma C", "Gamma D, authoring only"}));
}

TEST_F(AdvisorModulesTest, FoldersOthersCanWriteAreNotSearched)
{
    advisortest::TempFolder temp;
    const std::filesystem::path shared = temp.Path() / "program";
    std::filesystem::create_directories(shared / "Tessaly-Objects");
    std::filesystem::copy_file(kProgram / "Alpha.qzn", shared / "Alpha.qzn");
    // Without perm_options the permissions are replaced, leaving the program folder at owner read,
    // write and execute only.
    std::filesystem::permissions(shared, std::filesystem::perms::owner_all);
    std::filesystem::permissions(shared / "Tessaly-Objects",
                                 std::filesystem::perms::owner_all | std::filesystem::perms::others_all);
    // The Tessaly-Objects subfolder is dropped because others can write to it, while the program
    // folder itself is kept.
    EXPECT_EQ(AdvisorSearchFolders(shared, true), (std::vector<std::filesystem::path>{shared}));

    // Once the program folder itself is group-writable, the whole result is empty, not just that
    // one entry.
    std::filesystem::permissions(shared, std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::add);
    EXPECT_TRUE(AdvisorSearchFolders(shared, true).empty());

    // A module file others may replace is skipped in a trusted folder too.
    std::filesystem::permissions(shared, std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::remove);
    std::filesystem::permissions(shared / "Alpha.qzn", std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    // Alpha.qzn is the only module file in the folder, so skipping it leaves nothing.
    EXPECT_TRUE(AdvisorModuleFiles(shared).empty());
}

// Only names with the exact .qzn extension count (notes.txt and Alpha.qzn.bak are left out), and
// the result is sorted by name whatever the creation order.
TEST_F(AdvisorModulesTest, ModuleFilesComeByName)
{
    advisortest::TempFolder temp;
    // Every file is a copy of Alpha.qzn; only the names matter here.
    for (const char* name : {"Gamma.qzn", "Alpha.qzn", "notes.txt", "Beta.qzn", "Alpha.qzn.bak"})
        std::filesystem::copy_file(kProgram / "Alpha.qzn", temp.Path() / name);
    std::vector<std::string> names;
    for (const auto& file : AdvisorModuleFiles(temp.Path()))
        names.push_back(file.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha.qzn", "Beta.qzn", "Gamma.qzn"}));
}

TEST_F(AdvisorModulesTest, LoadBuildsModulesForRunTimeChecksAndAppliesInstances)
{
    // The key holds C's GUID digits without braces or dashes; its value 1 turns C off even though
    // C's instance says enabled.
    SetContextValues({{"AdvisorModule.C000000000000000000000000000000C.Disabled", "1"}});
    // B is given in lowercase with braces and is applied, A lacks braces and is ignored, and the
    // malformed GUID adds no module.
    Load(Instance("{b0000000-0000-0000-0000-00000000000b}", false) +
         Instance("a0000000-0000-0000-0000-00000000000a", false) + Instance(kKeyC, true) +
         Instance("{not-a-guid}", false));
    CAdvisorModuleManager* manager = Manager();
    // Only A, B and C become modules; the definition of D builds none, as HasAdvisorModule below
    // confirms.
    ASSERT_EQ(manager->GetCount(), 3u);
    std::vector<std::string> state;
    for (uint32_t i = 1; i <= 3; ++i)
    {
        CRtePtr<CAdvisorModule> module;
        module.Attach(manager->GetAdvisorModule(i));
        state.push_back(module->GetCaption() + (module->GetEnabled() ? " on" : " off"));
    }
    // A without braces is not applied; the context value turns C off.
    EXPECT_EQ(state, (std::vector<std::string>{"Alpha A on", "Beta B off", "Gamma C off"}));
    EXPECT_FALSE(manager->HasAdvisorModule("{D0000000-0000-0000-0000-00000000000D}"));
    // Index 4 is past the three modules, and an out-of-range index throws instead of returning
    // null.
    EXPECT_THROW(manager->GetAdvisorModule(4u), CRteException);
}

TEST_F(AdvisorModulesTest, EventsReachTheListenersOfLoadedModulesOnly)
{
    Load(Instance(kKeyC, true));
    CRteEvent* finish = MakeEvent(kExperimentFinishEventGuid, "ExperimentFinish");
    CRteEvent* x = MakeEvent(kEventX, "X");
    CRteEvent* y = MakeEvent(kEventY, "Y");
    EXPECT_EQ(finish->GetSubscriberCount(), 2u); // A and C
    EXPECT_EQ(x->GetSubscriberCount(), 2u);      // A and B
    EXPECT_EQ(y->GetSubscriberCount(), 0u);
    // X is fired twice with different values; both fires merge into one finding with count 2.
    finish->Fire(1000);
    x->Fire(1000);
    x->Fire(1001);
    y->Fire(1000);
    // Gamma's listeners were never registered: its folder is searched for
    // definitions only. Alpha's entry for an event its check does not list
    // was refused.
    EXPECT_EQ(FindingMessages(), (std::vector<std::string>{"Alpha:ExperimentFinish x1", "Alpha:X x2"}));
}

TEST_F(AdvisorModulesTest, ListenerModulesStayLoadedOnlyWhenTheyAskAndUntilClose)
{
    // Loading with no instances is enough to build the modules and load their files.
    Load("");
    EXPECT_TRUE(IsLoaded(kProgram / "Alpha.qzn"));
    EXPECT_FALSE(IsLoaded(kProgram / "Tessaly-Objects" / "Beta.qzn"));
    EXPECT_FALSE(IsLoaded(kProgram / "Devices" / "Gamma.qzn"));
    Advisor()->Close();
    EXPECT_FALSE(IsLoaded(kProgram / "Alpha.qzn"));

    // Closed: events find no manager, and the report lists no modules.
    CRteEvent* finish = MakeEvent(kExperimentFinishEventGuid, "ExperimentFinish");
    // Firing after Close must reach no listener; the empty findings list below shows that none was
    // recorded.
    finish->Fire(1000);
    CRtePtr<CExperimentAdvisorReport> report;
    report.Attach(Advisor()->GetReport());
    auto document = report->Build(Advisor());
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->AsNode().SelectSingleNode("Report/AdvisorModules"));
    EXPECT_TRUE(document->AsNode().SelectNodes("Report/AdvisorModuleFindings/AdvisorModuleFinding").empty());
}

TEST_F(AdvisorModulesTest, LoadingAgainRebuildsTheModules)
{
    // The second Load starts over: B's disabled state from the first Load does not carry over, and
    // the count stays at three instead of growing.
    Load(Instance(kAdvisorModulesKeyB, false));
    Load("");
    CRtePtr<CAdvisorModule> b;
    // The string_view overload looks a module up by its GUID text.
    b.Attach(Manager()->GetAdvisorModule(std::string_view(kAdvisorModulesKeyB)));
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->GetEnabled());
    EXPECT_EQ(Manager()->GetCount(), 3u);
}
