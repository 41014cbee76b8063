// Advisor modules, listeners and findings.
#include "core/advisor/advisor_module.h"

#include <vector>

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/event.h"

// Maps the enum's five values to their report names. Any other number, 0 included, gives an empty
// string rather than failing.
const char* AdvisorFindingCategoryText(int32_t category)
{
    switch (category)
    {
    case AdvisorModuleFindingCategoryMisc:
        return "Misc";
    case AdvisorModuleFindingCategoryTiming:
        return "Timing";
    case AdvisorModuleFindingCategoryAnalysis:
        return "Analysis";
    case AdvisorModuleFindingCategoryDesign:
        return "Design";
    case AdvisorModuleFindingCategoryBestPractice:
        return "BestPractice";
    default:
        return "";
    }
}

// dynamic_cast leaves m_pModule null for a null module or any object that is not a CAdvisorModule.
// The reference taken here keeps the module alive as long as the finding and is dropped in the
// destructor.
CAdvisorModuleFinding::CAdvisorModuleFinding(CRteObject* module, AdvisorModuleFindingCategoryEnum category,
                                             std::string_view message)
    : m_pModule(dynamic_cast<CAdvisorModule*>(module)), m_category(category), m_strMessage(message)
{
    if (m_pModule)
        m_pModule->AddRef();
}

CAdvisorModuleFinding::~CAdvisorModuleFinding()
{
    if (m_pModule)
        m_pModule->Release();
}

// Each call adds a reference, so each caller owes one Release.
CAdvisorModule* CAdvisorModuleFinding::GetAdvisorModule() const
{
    if (m_pModule)
        m_pModule->AddRef();
    return m_pModule;
}

CAdvisorModule::CAdvisorModule(CAdvisorModuleDefinition* definition)
{
    m_pDefinition = definition;
    m_pListeners.Attach(new CReferencedCollection<ListenerList>());
}

CAdvisorModule::~CAdvisorModule()
{
    // Close also runs from Shutdown. A second run finds no listeners and only clears the
    // definition again.
    Close();
}

void CAdvisorModule::Shutdown()
{
    Close();
    CRteObject::Shutdown();
}

std::string CAdvisorModule::GetCaption() const
{
    return m_pDefinition ? m_pDefinition->GetCaption() : std::string();
}

std::string CAdvisorModule::GetDescription() const
{
    return m_pDefinition ? m_pDefinition->GetDescription() : std::string();
}

CGuid CAdvisorModule::GetDefinitionGuid() const
{
    return CGuid(m_pDefinition ? m_pDefinition->GetGuid() : GUID{});
}

uint32_t CAdvisorModule::GetRuntimeEventCount() const
{
    return m_pDefinition ? m_pDefinition->GetRuntimeEventCount() : 0;
}

CGuid CAdvisorModule::GetRuntimeEvent(uint32_t index) const
{
    return CGuid(m_pDefinition ? m_pDefinition->GetRuntimeEvent(index) : GUID{});
}

uint32_t CAdvisorModule::GetComposaEventCount() const
{
    return m_pDefinition ? m_pDefinition->GetComposaEventCount() : 0;
}

CGuid CAdvisorModule::GetComposaEvent(uint32_t index) const
{
    return CGuid(m_pDefinition ? m_pDefinition->GetComposaEvent(index) : GUID{});
}

bool CAdvisorModule::IsPresent() const
{
    return m_pDefinition && m_pDefinition->IsPresent();
}

void* CAdvisorModule::GetImageSmall() const
{
    return m_pDefinition ? m_pDefinition->GetImageSmall() : nullptr;
}

void CAdvisorModule::SetEnabled(bool enabled)
{
    // Only a real change reaches OnEnabledChanged, so setting the current value never throws.
    if (enabled == m_bEnabled)
        return;
    m_bEnabled = enabled;
    OnEnabledChanged();
}

void CAdvisorModule::OnEnabledChanged()
{
    // Enabled goes back to false before the throw, so a failed enable leaves the module disabled.
    if (m_bEnabled && !IsPresent())
    {
        m_bEnabled = false;
        EnsureBaseKitStrings();
        ThrowRteException(10079);
    }
}

int32_t CAdvisorModule::RegisterListener(CAdvisorModuleListener* listener, const GUID& event)
{
    // The checks run in this order, so a null listener on a closed module returns -1, not -2.
    if (!m_pListeners)
        return -1;
    if (listener == nullptr)
        return -2;
    if (!m_pDefinition)
        return -3;
    if (!m_pDefinition->HasRuntimeEvent(event))
        return -4;
    const std::string key = AdvisorGuidKey(event);
    CRef<ListenerList> list;
    // There is one list per event GUID, keyed by its text. The first registration for an event
    // creates and stores that list.
    list.Attach(m_pListeners->GetItem(key));
    if (!list)
    {
        list.Attach(new ListenerList());
        m_pListeners->Add(list.Get(), key);
    }
    list->Add(listener);
    return 0;
}

void CAdvisorModule::ProcessEvent(CRteEvent* event, CEventData* data)
{
    // A disabled or closed module, or a missing argument, makes this do nothing. The call also
    // ends when no listener registered for the event.
    if (!m_bEnabled || event == nullptr || data == nullptr || !m_pListeners)
        return;
    CRef<ListenerList> list;
    list.Attach(m_pListeners->GetItem(AdvisorGuidKey(event->GetEventGuid())));
    if (!list)
        return;
    // A snapshot, so that a listener may register others while it runs.
    std::vector<CRef<CAdvisorModuleListener>> listeners;
    // The list is 1-based, hence 1 to the count inclusive.
    for (uint32_t i = 1; i <= list->GetCount(); ++i)
    {
        CRef<CAdvisorModuleListener> listener;
        listener.Attach(list->GetItem(i));
        if (listener)
            listeners.push_back(listener);
    }
    // Listeners run in registration order from the snapshot, each held by its own reference during
    // its call.
    for (auto& listener : listeners)
        listener->OnEvent(event, data);
}

void CAdvisorModule::Close()
{
    if (m_pListeners)
    {
        // The collection leaves the member before it is emptied, so later registrations find no
        // collection and return -1.
        CRef<CReferencedCollection<ListenerList>> listeners = std::move(m_pListeners);
        listeners->RemoveAll();
    }
    // The definition goes last. After that IsPresent is false and the text getters return empty
    // strings.
    m_pDefinition = nullptr;
}
