// The advisor module manager.
#include "core/advisor/advisor_module_manager.h"

#include <algorithm>
#include <vector>

#include "common/persist_xml.h"
#include "common/resource_strings.h"
#include "core/advisor/experiment_advisor.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/context_values.h"
#include "core/runtime/event.h"
#include "core/runtime/event_manager.h"

using tessaly::xml::XmlNode;

namespace
{

// This is the same key form used for the manager's items and the event index entries, so lookups
// by definition GUID find the module.
std::string ModuleKey(CAdvisorModule* module)
{
    return AdvisorGuidKey(module->GetDefinitionGuid().GetValue());
}

// Events subscribe the modules that listen to them when they are made; an
// event made before the module came (the experiment object's events exist
// before a script can reach the advisor through it) is subscribed here, or
// its firings would never reach the module.
void SubscribeExistingEvents(CAdvisorModule* module, const std::vector<std::string>& eventKeys)
{
    // The event manager's count is re-read on each pass, and items are taken 1-based. A null
    // manager or a null item is skipped.
    CRtePtr<CEventManager> events;
    events.Attach(CEventManager::Instance());
    for (int32_t i = 1; events && i <= static_cast<int32_t>(events->GetCount()); ++i)
    {
        CRtePtr<CRteEvent> event;
        event.Attach(events->Get(i));
        if (!event)
            continue;
        // An event is subscribed only when its GUID key is one of the module's runtime event keys.
        const std::string key = AdvisorGuidKey(event->GetEventGuid());
        if (std::find(eventKeys.begin(), eventKeys.end(), key) != eventKeys.end())
            event->Subscribe(module);
    }
}

} // namespace

// The advisor is kept, with a reference added, only when it is a CExperimentAdvisor. Otherwise
// m_pAdvisor stays null, and Load then loads no listener modules.
CAdvisorModuleManager::CAdvisorModuleManager(CRteObject* advisor) : CRteCollection(false, false, false)
{
    if (dynamic_cast<CExperimentAdvisor*>(advisor) != nullptr)
    {
        m_pAdvisor = advisor;
        m_pAdvisor->AddRef();
    }
    m_pEventIndex.Attach(new CRteCollection(true, true, true));
}

CAdvisorModuleManager::~CAdvisorModuleManager()
{
    Close();
}

void CAdvisorModuleManager::Shutdown()
{
    // Close runs before the base shutdown, so the modules, index and libraries are let go in
    // Close's order.
    Close();
    CRteCollection::Shutdown();
}

CAdvisorModule* CAdvisorModuleManager::GetAdvisorModule(const GUID& definition)
{
    return GetAdvisorModule(std::string_view(AdvisorGuidKey(definition)));
}

CAdvisorModule* CAdvisorModuleManager::GetAdvisorModule(std::string_view key)
{
    // RequestItem returns a referenced item. An item that is not a module has that reference
    // released, so the caller gets null with nothing to release.
    CRteObject* item = RequestItem(key);
    auto* module = dynamic_cast<CAdvisorModule*>(item);
    if (module == nullptr && item != nullptr)
        item->Release();
    return module;
}

CAdvisorModule* CAdvisorModuleManager::GetAdvisorModule(uint32_t index)
{
    CRteObject* item = GetItem(index);
    auto* module = dynamic_cast<CAdvisorModule*>(item);
    if (module == nullptr && item != nullptr)
        item->Release();
    return module;
}

bool CAdvisorModuleManager::HasAdvisorModule(std::string_view key)
{
    return HasItem(key);
}

CRteCollection* CAdvisorModuleManager::GetAdvisorModulesWithEvent(const GUID& event)
{
    if (!m_pEventIndex)
        return nullptr;
    // The event index maps an event key to a collection of the modules that listen to it, and
    // OnAdding fills it.
    CRteObject* item = m_pEventIndex->RequestItem(std::string_view(AdvisorGuidKey(event)));
    auto* modules = dynamic_cast<CRteCollection*>(item);
    if (modules == nullptr && item != nullptr)
        item->Release();
    return modules;
}

void CAdvisorModuleManager::InternalAdd2(CAdvisorModule* module)
{
    if (module != nullptr)
        InternalAdd(module, ModuleKey(module));
}

void CAdvisorModuleManager::RegisterListener(CAdvisorModuleListener* listener, const GUID& definition,
                                             const GUID& event)
{
    if (listener == nullptr)
        return;
    CRtePtr<CAdvisorModule> module;
    // The module reference from GetAdvisorModule is held by the CRtePtr and released when it
    // leaves scope.
    module.Attach(GetAdvisorModule(definition));
    if (module)
        module->RegisterListener(listener, event);
}

void CAdvisorModuleManager::ProcessEvent(CRteEvent* event, CEventData* data)
{
    // A disabled or closed manager drops the firing without looking anything up.
    if (!m_bEnabled || event == nullptr || data == nullptr || !m_pEventIndex)
        return;
    CRtePtr<CRteCollection> modules;
    modules.Attach(GetAdvisorModulesWithEvent(event->GetEventGuid()));
    if (!modules)
        return;
    // Modules are reached 1-based through RequestItem, and each reference is released at the end
    // of its pass.
    for (uint32_t i = 1; i <= modules->GetCount(); ++i)
    {
        CRtePtr<CAdvisorModule> module;
        module.Attach(dynamic_cast<CAdvisorModule*>(modules->RequestItem(i)));
        if (module)
            module->ProcessEvent(event, data);
    }
}

void CAdvisorModuleManager::LoadXml(const XmlNode* node, int32_t /*value*/)
{
    // The manager is rebuilt from nothing on every load. Removing the old modules also takes them
    // out of the event index.
    InternalRemoveAll();
    if (node == nullptr || !*node)
        return;
    const std::filesystem::path programFolder = AdvisorProgramFolder();
    {
        CRef<CAdvisorModuleDefinitionSet> definitions;
        definitions.Attach(new CAdvisorModuleDefinitionSet());
        // Definitions are searched for in the Devices subfolder too. The listener modules below
        // are looked for only in the program folder and Tessaly-Objects.
        DiscoverAdvisorModuleDefinitions(*definitions, AdvisorSearchFolders(programFolder, true));
        for (uint32_t i = 1; i <= definitions->GetCount(); ++i)
        {
            CRef<CAdvisorModuleDefinition> definition;
            definition.Attach(definitions->GetItem(i));
            // Checks of the authoring program only have nothing to watch here.
            if (!definition || definition->GetRuntimeEventCount() == 0)
                continue;
            // InternalAdd2 raises when a key is already in use, so a GUID that is already filed is
            // skipped here instead.
            if (HasItem(AdvisorGuidKey(definition->GetGuid())))
                continue;
            CRtePtr<CAdvisorModule> module;
            module.Attach(new CAdvisorModule(definition.Get()));
            InternalAdd2(module);
        }
    }
    // Listener modules load after every definition module is filed, so their registrations can
    // find modules through RegisterListener.
    for (const auto& folder : AdvisorSearchFolders(programFolder, false))
        Load(folder);

    for (const XmlNode& instance : node->SelectNodes("AdvisorModuleInstances/AdvisorModuleInstance"))
    {
        const XmlNode guidNode = instance.SelectSingleNode("Guid");
        // The Guid text is used untrimmed and looked up as written. An instance whose text does
        // not name a filed module is ignored.
        const std::string text = guidNode ? guidNode.GetText() : std::string();
        if (!IsGuidText(text) || !HasAdvisorModule(text))
            continue;
        CRtePtr<CAdvisorModule> module;
        module.Attach(GetAdvisorModule(std::string_view(text)));
        if (!module)
            continue;
        // Enabled defaults to false when absent. A nonzero context value
        // AdvisorModule.<digits>.Disabled then disables the module whatever the XML said.
        module->SetEnabled(PersistXML_GetBool(instance, "Enabled", false));
        const std::string digits = module->GetDefinitionGuid().ToString("N", true);
        if (qzxGetContextValueLongFmt("AdvisorModule.%s.Disabled", digits) != 0)
            module->SetEnabled(false);
    }
}

void CAdvisorModuleManager::Load(const std::filesystem::path& folder)
{
    auto* advisor = dynamic_cast<CExperimentAdvisor*>(m_pAdvisor);
    if (advisor == nullptr)
        return;
    // Each Module that is not moved into m_libraries goes out of scope at the end of its pass.
    for (const auto& file : AdvisorModuleFiles(folder))
    {
        tessaly::Module module(file);
        if (!module.IsOpen())
            continue;
        auto registerListeners = module.SymbolAs<RegisterExperimentAdvisorModuleListenersFunction>(
            "RegisterExperimentAdvisorModuleListeners");
        if (registerListeners == nullptr)
            continue;
        // Only a positive result keeps the library; a module that registered nothing is let go at
        // once.
        if (registerListeners(advisor) > 0)
            m_libraries.push_back(std::move(module));
    }
}

void CAdvisorModuleManager::Close()
{
    if (m_pAdvisor)
    {
        // m_pAdvisor is cleared before Release, so any call made during the release sees no
        // advisor. A second Close finds nothing left to do.
        CRteObject* advisor = m_pAdvisor;
        m_pAdvisor = nullptr;
        advisor->Release();
    }
    if (GetCount() > 0)
        InternalRemoveAll();
    if (m_pEventIndex)
    {
        CRtePtr<CRteCollection> index;
        // The index is detached before it is emptied, so OnRemoving and GetAdvisorModulesWithEvent
        // find no index from then on.
        index.Attach(m_pEventIndex.Detach());
        index->InternalRemoveAll();
    }
    // The listeners are gone by now, so their code may go too.
    for (auto& library : m_libraries)
        library.Close();
    m_libraries.clear();
}

bool CAdvisorModuleManager::CanAdd(CRteObject* item)
{
    // Only advisor modules can be added, which is why the casts in OnAdding and OnRemoving expect
    // one.
    return dynamic_cast<CAdvisorModule*>(item) != nullptr;
}

void CAdvisorModuleManager::OnAdding(CRteObject* item)
{
    CRteCollection::OnAdding(item);
    auto* module = dynamic_cast<CAdvisorModule*>(item);
    if (module == nullptr || !m_pEventIndex)
        return;
    const std::string moduleKey = ModuleKey(module);
    std::vector<std::string> eventKeys;
    // Runtime events are 1-based. Each event key gets its own entry collection, created on first
    // use.
    for (uint32_t i = 1; i <= module->GetRuntimeEventCount(); ++i)
    {
        const std::string key = AdvisorGuidKey(module->GetRuntimeEvent(i).GetValue());
        eventKeys.push_back(key);
        CRtePtr<CRteCollection> entry;
        entry.Attach(dynamic_cast<CRteCollection*>(m_pEventIndex->RequestItem(std::string_view(key))));
        if (!entry)
        {
            entry.Attach(new CRteCollection(true, true, true));
            m_pEventIndex->InternalAdd(entry, key);
        }
        // The HasItem check keeps a module listed once per event even if its definition names that
        // event twice.
        if (!entry->HasItem(std::string_view(moduleKey)))
            entry->InternalAdd(module, moduleKey);
    }
    SubscribeExistingEvents(module, eventKeys);
}

void CAdvisorModuleManager::OnRemoving(CRteObject* item)
{
    CRteCollection::OnRemoving(item);
    auto* module = dynamic_cast<CAdvisorModule*>(item);
    if (module == nullptr)
        return;
    if (m_pEventIndex)
    {
        const std::string moduleKey = ModuleKey(module);
        // The module is removed from every event entry. Entries that end up empty stay in the
        // index.
        for (uint32_t i = 1; i <= m_pEventIndex->GetCount(); ++i)
        {
            CRtePtr<CRteCollection> entry;
            entry.Attach(dynamic_cast<CRteCollection*>(m_pEventIndex->RequestItem(i)));
            if (entry && entry->HasItem(std::string_view(moduleKey)))
                entry->InternalRemove(std::string_view(moduleKey));
        }
    }
    // The module is closed after it leaves the index, so no further firing is routed to it.
    module->Close();
}
