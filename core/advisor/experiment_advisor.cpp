// The run's experiment advisor and its place among BaseKit's singletons.
#include "core/advisor/experiment_advisor.h"

#include <mutex>

#include "common/persist_xml.h"
#include "common/rte_exception.h"
#include "core/advisor/advisor_report.h"
#include "core/advisor/system_info.h"
#include "core/runtime/data_sections.h"
#include "core/runtime/event.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/output_files.h"
#include "core/script/module_state.h"

using tessaly::xml::XmlNode;

namespace
{

std::mutex g_advisorLock;
CExperimentAdvisor* g_advisor = nullptr;

CRteObject* AcquireAdvisor()
{
    return qzxGetExperimentAdvisor();
}

void SubscribeModules(CRteObject* advisorObject, CRteEvent* event)
{
    auto* advisor = dynamic_cast<CExperimentAdvisor*>(advisorObject);
    if (advisor == nullptr || event == nullptr)
        return;
    CRtePtr<CAdvisorModuleManager> manager;
    manager.Attach(advisor->GetAdvisorModuleManager());
    if (!manager)
        return;
    CRtePtr<CRteCollection> modules;
    modules.Attach(manager->GetAdvisorModulesWithEvent(event->GetEventGuid()));
    if (!modules)
        return;
    for (uint32_t i = 1; i <= modules->GetCount(); ++i)
    {
        CRtePtr<CRteObject> module;
        module.Attach(modules->RequestItem(i));
        if (module)
            event->Subscribe(module);
    }
}

void ProcessEvent(CRteObject* advisorObject, CRteEvent* event, CEventData* data)
{
    if (auto* advisor = dynamic_cast<CExperimentAdvisor*>(advisorObject))
        advisor->ProcessEvent(event, data);
}

// Installs the advisor where events and Term reach it.
struct AdvisorRegistration
{
    AdvisorRegistration()
    {
        EventAdvisorServices services;
        services.acquireAdvisor = &AcquireAdvisor;
        services.subscribeModules = &SubscribeModules;
        services.processEvent = &ProcessEvent;
        SetEventAdvisorServices(services);
        SetTermRelease(TermRelease::ExperimentAdvisor, &ReleaseExperimentAdvisor);
        SetTermRelease(TermRelease::CpuInfo, &ReleaseCpuInfo);
    }
};
const AdvisorRegistration g_registration;

} // namespace

CExperimentAdvisor::CExperimentAdvisor()
{
    m_pModules.Attach(new CAdvisorModuleManager(this));
    m_pReport.Attach(new CExperimentAdvisorReport());
}

CExperimentAdvisor::~CExperimentAdvisor()
{
    // The run's pointer goes with its object on every path, also when the
    // object table's release at Term drops the last count before Term's
    // own advisor step has run (or when that step is skipped).
    {
        std::lock_guard guard(g_advisorLock);
        if (g_advisor == this)
            g_advisor = nullptr;
    }
    Close();
    m_pReport = nullptr;
}

void CExperimentAdvisor::Shutdown()
{
    Close();
    CRteObject::Shutdown();
}

void CExperimentAdvisor::LoadProperties()
{
    const XmlNode section = qzxGetDataSection(kExperimentDataSectionGuid);
    if (!section)
        return;
    const XmlNode element = section.SelectSingleNode("ExperimentObject/AdvisorModuleInstanceManager");
    if (element)
        LoadProperties(element);
}

void CExperimentAdvisor::LoadProperties(const XmlNode& instanceManager)
{
    if (!instanceManager)
        return;
    m_bEnabled = PersistXML_GetBool(instanceManager, "GenerateReportForRuntimeEnabled", true);
    if (m_pModules)
    {
        m_pModules->LoadXml(&instanceManager, 0);
        m_pModules->SetEnabled(PersistXML_GetBool(instanceManager, "AllowAdvisorModulesToContribute", true));
    }
    m_bProgressEnabled = PersistXML_GetBool(instanceManager, "RuntimeReportProgressEnabled", true);
}

void CExperimentAdvisor::ProcessEvent(CRteEvent* event, CEventData* data)
{
    if (m_pModules && m_bEnabled)
        m_pModules->ProcessEvent(event, data);
}

void CExperimentAdvisor::AddFinding(CAdvisorModuleFinding* finding)
{
    if (finding != nullptr && m_pReport)
        m_pReport->AddFinding(finding);
}

void CExperimentAdvisor::GenerateReport()
{
    // Without a name there is no file to write, and an empty entry in the
    // run's output files would name nothing.
    if (!m_pReport || m_strFilename.empty())
        return;
    // The report describes the run; it must not end it. A report that was
    // not written is logged and left out of the run's output files, which
    // would otherwise name a file that is not there.
    bool written = false;
    try
    {
        written = m_pReport->Generate(this, m_strFilename, "xml");
    }
    catch (const CRteException& error)
    {
        qzxDebugPrint("The experiment advisor report failed: %s", std::string(error.ErrMsg()));
    }
    catch (const std::exception& error)
    {
        qzxDebugPrint("The experiment advisor report failed: %s", std::string(error.what()));
    }
    catch (...)
    {
        qzxDebugPrint("The experiment advisor report failed.");
    }
    if (written)
        qzxAddOutputFile(m_strFilename);
}

void CExperimentAdvisor::Close()
{
    if (m_pModules)
    {
        CRtePtr<CAdvisorModuleManager> modules;
        modules.Attach(m_pModules.Detach());
        modules->Close();
    }
}

CAdvisorModuleManager* CExperimentAdvisor::GetAdvisorModuleManager() const
{
    if (m_pModules)
        m_pModules->AddRef();
    return m_pModules;
}

CExperimentAdvisorReport* CExperimentAdvisor::GetReport() const
{
    if (m_pReport)
        m_pReport->AddRef();
    return m_pReport;
}

CExperimentAdvisor* qzxGetExperimentAdvisor()
{
    try
    {
        std::lock_guard guard(g_advisorLock);
        if (g_advisor == nullptr)
            g_advisor = new CExperimentAdvisor();
        g_advisor->AddRef();
        return g_advisor;
    }
    catch (...)
    {
        return nullptr;
    }
}

void ReleaseExperimentAdvisor()
{
    CExperimentAdvisor* advisor = nullptr;
    {
        std::lock_guard guard(g_advisorLock);
        advisor = g_advisor;
        g_advisor = nullptr;
    }
    if (advisor != nullptr)
    {
        advisor->Close();
        advisor->Release();
    }
}
