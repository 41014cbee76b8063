/*
 * Implements the audit and runnable objects. Each runnable object enters a process-wide registry
 * under the text of its ID when built. It moves to its name when the name is set, which also
 * rebuilds its StartTime and FinishTime events under that name. Run counts the run and arms the
 * object's task manager, and EndOfProcedure disarms it. Shutdown closes the events and the task
 * manager before the base shutdown, and the destructor releases only what Shutdown left.
 * Properties come as XML from the object's data section; only Duration and HandlesConditionalExit
 * are read here.
 */
#include "core/runtime/runnable.h"

#include <strings.h>

#include <cstdlib>

#include "common/guid.h"
#include "common/persist_xml.h"
#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/context_values.h"
#include "core/runtime/data_sections.h"
#include "core/runtime/event.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_manager.h"

using tessaly::xml::XmlNode;

namespace
{

// A function-local static, so the registry exists at the first registration whatever order the
// other statics are set up in.
CRteRunnableObject::RegistryMap& TheRegistry()
{
    static CRteRunnableObject::RegistryMap registry;
    return registry;
}

// The caller keeps the returned event in one of its members and gives it up only through
// DropEvent.
CRteEvent* MakeRunnableEvent(const char* guid, const std::string& prefix, const char* name,
                             CRteObject* parent)
{
    GUID value{};
    ParseCanonicalGuid(guid, value);
    return new CRteEvent(value, prefix, name, parent);
}

// Removes the object's entries: an object is registered only under its
// name or under its ID's text, and an entry under either key is removed
// only when it is this object's, so a name that was refused as a duplicate
// does not take the other object's entry away.
void Unregister(const CRteRunnableObject* object)
{
    auto& registry = TheRegistry();
    for (const std::string& key : {object->GetName(), std::to_string(object->GetID())})
    {
        // An empty name is not looked up at all, so an unnamed object only ever removes its ID
        // entry.
        auto it = key.empty() ? registry.end() : registry.find(key);
        if (it != registry.end() && it->second == object)
            registry.erase(it);
    }
}

} // namespace

void CRteAuditObject::ResetLoggingProperties()
{
    m_nStartTime = 0;
    m_nOnsetTime = 0;
    m_nOffsetTime = 0;
    m_nFinishTime = 0;
}

// strcasecmp makes the keys case-insensitive: "Stim" and "stim" are one key, so Get finds either
// spelling and OnNameSet treats them as the same name.
bool CRteRunnableObject::NameLess::operator()(const std::string& a, const std::string& b) const
{
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

CRteRunnableObject::RegistryMap::const_iterator CRteRunnableObject::Registry::Begin()
{
    return TheRegistry().cbegin();
}

CRteRunnableObject::RegistryMap::const_iterator CRteRunnableObject::Registry::End()
{
    return TheRegistry().cend();
}

int32_t CRteRunnableObject::Registry::Count()
{
    return static_cast<int32_t>(TheRegistry().size());
}

// The map holds no reference of its own, so the caller owns the one added here and must release
// it.
CRteRunnableObject* CRteRunnableObject::Registry::Get(std::string_view name)
{
    auto it = TheRegistry().find(std::string(name));
    if (it == TheRegistry().end())
    {
        return nullptr;
    }
    it->second->AddRef();
    return it->second;
}

CRteRunnableObject::CRteRunnableObject() : m_pTaskManager(new CTaskManager())
{
    // Until a name is set the object is reachable only under its ID's text, e.g. an object with ID
    // 42 under "42".
    TheRegistry()[std::to_string(GetID())] = this;
}

CRteRunnableObject::~CRteRunnableObject()
{
    // Removal comes first, so no registry lookup reaches the object while its members are
    // released.
    Unregister(this);
    if (m_pTaskManager)
    {
        m_pTaskManager->Release();
    }
    // Passing false releases without closing; after a Shutdown both pointers are already null and
    // nothing happens.
    DropEvent(m_pStartTimeEvent, false);
    DropEvent(m_pFinishTimeEvent, false);
}

void CRteRunnableObject::DropEvent(CRteEvent*& event, bool close)
{
    if (event)
    {
        // The member is cleared before Close and Release, so the object never holds a pointer to
        // an event it is giving up, even while Close runs.
        CRteEvent* old = event;
        event = nullptr;
        if (close)
        {
            old->Close();
        }
        old->Release();
    }
}

void CRteRunnableObject::OnNameSet()
{
    const std::string name = GetName();
    auto& registry = TheRegistry();
    auto it = registry.find(name);
    // A name held by another object, compared without case, throws before anything changes;
    // setting the object's own name again passes.
    if (it != registry.end() && it->second != this)
    {
        ThrowRteException(10100);
    }
    // The ID entry goes, so the object stays registered under only one key, as Unregister expects.
    registry.erase(std::to_string(GetID()));
    registry[name] = this;
    // The events take the name as their prefix, so each rename closes the old ones and builds new
    // ones under the new name.
    DropEvent(m_pStartTimeEvent);
    m_pStartTimeEvent = MakeRunnableEvent("{F72894DB-E5E4-44A3-8330-4FA95A7EE850}", name, "StartTime", this);
    DropEvent(m_pFinishTimeEvent);
    m_pFinishTimeEvent =
        MakeRunnableEvent("{CA79CE0A-0986-4B71-A026-CE164E517D78}", name, "FinishTime", this);
}

void CRteRunnableObject::Run(CRteObject*)
{
    IncrementRunCount();
    if (m_pTaskManager)
    {
        m_pTaskManager->Arm();
    }
}

void CRteRunnableObject::EndOfProcedure()
{
    if (m_pTaskManager)
    {
        m_pTaskManager->Disarm();
    }
}

void CRteRunnableObject::ResetLoggingProperties()
{
    CRteAuditObject::ResetLoggingProperties();
    m_nActionTime = 0;
    m_nActionDelay = 0;
}

void CRteRunnableObject::LoadXml(const XmlNode* node, int32_t value)
{
    CRteObject::LoadXml(node, value);
    // The base load runs first; a null or empty node then leaves duration and the conditional-exit
    // flag as they were.
    if (!node || !*node)
    {
        return;
    }
    const XmlNode data = node->SelectSingleNode("ComposaItem/ObjectData");
    if (!data)
    {
        return;
    }
    const std::string duration = PersistXML_GetText(data, "Duration", "");
    // Parsed only when qzxIsAttribute is false for the text. strtol reads leading decimal digits,
    // so "500" sets 500 and text with no digits sets 0.
    if (!qzxIsAttribute(duration, false))
    {
        m_nDuration = static_cast<int32_t>(std::strtol(duration.c_str(), nullptr, 10));
    }
    const std::string handles = PersistXML_GetText(data, "HandlesConditionalExit", "");
    if (!qzxIsAttribute(handles, false))
    {
        m_bHandlesConditionalExit = qzxGetLogical(handles);
    }
}

void CRteRunnableObject::OnLoadProperties(const XmlNode& node)
{
    LoadXml(&node, 0);
}

void CRteRunnableObject::LoadProperties()
{
    // With no data section for the object's GUID, the properties stay as they are.
    const XmlNode section = qzxGetDataSection(GetGuid());
    if (section)
    {
        OnLoadProperties(section);
    }
}

CTaskManager* CRteRunnableObject::GetTaskManager() const
{
    if (m_pTaskManager)
    {
        m_pTaskManager->AddRef();
    }
    return m_pTaskManager;
}

bool CRteRunnableObject::ShouldConditionalExit() const
{
    // True only when the object handles conditional exit and the run-time state reads -1; the wait
    // loops in the input object's Run leave early on it.
    return m_bHandlesConditionalExit && qzxGetConditionalExitState() == -1;
}

void CRteRunnableObject::Shutdown()
{
    DropEvent(m_pStartTimeEvent);
    DropEvent(m_pFinishTimeEvent);
    if (m_pTaskManager)
    {
        // The member is cleared before Close, so GetTaskManager, Run and EndOfProcedure see null
        // from then on and the destructor does not release it again.
        CTaskManager* manager = m_pTaskManager;
        m_pTaskManager = nullptr;
        manager->Close();
        manager->Release();
    }
    CRteObject::Shutdown();
}
