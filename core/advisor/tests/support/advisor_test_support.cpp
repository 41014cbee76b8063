// Test support for the advisor.
#include "core/advisor/tests/support/advisor_test_support.h"

#include <unistd.h>

#include <random>

#include "core/advisor/system_info.h"
#include "core/runtime/task_schedule_manager.h"

namespace advisortest
{

// The process id and a random number keep folders from parallel test processes and from one
// process apart; owner_all limits access to the owner.
TempFolder::TempFolder()
{
    std::random_device random;
    m_path = std::filesystem::temp_directory_path() /
             ("advisor_test_" + std::to_string(::getpid()) + "_" + std::to_string(random()));
    std::filesystem::create_directories(m_path);
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
}

TempFolder::~TempFolder()
{
    // The error-code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string DefinitionXml(const std::string& guid, const std::string& caption,
                          const std::vector<std::string>& runtimeEvents)
{
    // The GUID and caption are inserted as given, so they must be valid XML text; an empty event
    // list gives an empty RuntimeEvents element.
    std::string xml = "<ExperimentAdvisorModuleDefinition><Guid>" + guid + "</Guid><Caption>" + caption +
                      "</Caption><Description>About " + caption + "</Description><RuntimeEvents>";
    for (const auto& event : runtimeEvents)
        xml += "<RuntimeEvent><Guid>" + event + "</Guid></RuntimeEvent>";
    return xml + "</RuntimeEvents><ComposaEvents/></ExperimentAdvisorModuleDefinition>";
}

CAdvisorModuleDefinition* MakeDefinition(const std::string& guid, const std::string& caption,
                                         const std::vector<std::string>& runtimeEvents)
{
    tessaly::xml::XmlDocument document;
    // A failed parse is recorded but does not stop the call; the definition is still built from
    // the root.
    EXPECT_TRUE(document.LoadText(DefinitionXml(guid, caption, runtimeEvents)));
    const tessaly::xml::XmlNode root = document.GetDocumentElement();
    return new CAdvisorModuleDefinition(&root);
}

void AdvisorTest::SetUp()
{
    // Any advisor left over is released, so each test starts without one and with the fake clock
    // at 1000 ms.
    ReleaseExperimentAdvisor();
    m_clock.SetMilliseconds(1000);
    qzxSetRealtimeClock(&m_clock);
}

void AdvisorTest::TearDown()
{
    // Events are closed and released before the manager and the advisor.
    for (CRteEvent* event : m_events)
    {
        event->Close();
        event->Release();
    }
    m_events.clear();
    // The manager's reference comes from its first Manager() call and is released before the
    // advisor.
    if (m_manager)
        m_manager->Release();
    m_manager = nullptr;
    ReleaseExperimentAdvisor();
    CEventManager::DeleteInstance();
    CTaskScheduleManager::ReleaseGlobal();
    if (m_context)
        m_context->Release();
    m_context = nullptr;
    qzxSetRealtimeClock(nullptr);
    SetAdvisorProgramFolder({});
    SetAdvisorRunInfo(nullptr);
    ReleaseCpuInfo();
}

CExperimentAdvisor* AdvisorTest::Advisor()
{
    // The returned reference is dropped at once; the pointer stays valid because the run keeps its
    // own hold until ReleaseExperimentAdvisor.
    CExperimentAdvisor* advisor = qzxGetExperimentAdvisor();
    advisor->Release();
    return advisor;
}

tessaly::xml::XmlDocument AdvisorTest::BuildReport()
{
    CRtePtr<CExperimentAdvisorReport> report;
    report.Attach(Advisor()->GetReport());
    auto document = report->Build(Advisor());
    EXPECT_TRUE(document);
    // An empty document stands in when building fails, after the failure is recorded.
    return document ? *document : tessaly::xml::XmlDocument();
}

CAdvisorModuleManager* AdvisorTest::Manager()
{
    // Cached: the first call takes the one reference that TearDown releases.
    if (m_manager == nullptr)
        m_manager = Advisor()->GetAdvisorModuleManager();
    return m_manager;
}

CAdvisorModule* AdvisorTest::AddModule(const std::string& guid, const std::string& caption,
                                       const std::vector<std::string>& events)
{
    CRef<CAdvisorModuleDefinition> definition;
    definition.Attach(MakeDefinition(guid, caption, events));
    auto* module = new CAdvisorModule(definition.Get());
    Manager()->InternalAdd2(module);
    // The creation reference is dropped after adding, so the returned pointer lives on the
    // manager's reference.
    module->Release();
    return module;
}

CRteEvent* AdvisorTest::MakeEvent(const GUID& guid, const std::string& name)
{
    auto* event = new CRteEvent(guid, "Test", name, nullptr);
    m_events.push_back(event);
    return event;
}

void AdvisorTest::SetContextValues(const std::map<std::string, std::string>& values)
{
    // One context per test; each call replaces all of its attributes rather than merging them.
    if (m_context == nullptr)
        m_context = new FakeContext();
    m_context->attributes = values;
}

std::vector<std::string> AdvisorTest::FindingsOf(const tessaly::xml::XmlDocument& report)
{
    std::vector<std::string> findings;
    // For example, a timing finding "late" heard once gives "Timing|late|1".
    for (const auto& node : report.AsNode().SelectNodes("Report/AdvisorModuleFindings/AdvisorModuleFinding"))
        findings.push_back(node.SelectSingleNode("Category").GetText() + "|" +
                           node.SelectSingleNode("Message").GetText() + "|" +
                           node.SelectSingleNode("MessageCount").GetText());
    return findings;
}

} // namespace advisortest
