/*
 * Events are built with the realtime clock, the global task schedule manager and an advisor got
 * through the installed services, and each lists itself in the event manager. Fire checks
 * IsLoaded, makes data through the virtual AllocateNewEventData and passes it to OnFireEvent.
 * OnFireEvent queues one task action per armed task, updates the schedule once, and passes the
 * data to the advisor only while someone is subscribed. Close empties the subscribers, unlists the
 * event, empties the armed tasks and drops every reference. Source events hand their stored object
 * to exactly one firing's data, and script events stamp their data with the clock's time.
 */
#include "core/runtime/event.h"

#include <mutex>
#include <vector>

#include "common/guid_text.h"
#include "core/runtime/clock.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task.h"
#include "core/runtime/task_action.h"
#include "core/runtime/task_schedule_manager.h"

namespace
{

// {BA868C88-EBC8-4C89-BD57-1ADF98AC6902}
constexpr GUID kScriptEventGuid = GuidLiteral("{BA868C88-EBC8-4C89-BD57-1ADF98AC6902}");

// Guards the services, which SetEventAdvisorServices may replace while events are built or fired.
std::mutex g_eventAdvisorLock;
EventAdvisorServices g_eventAdvisor;

// Returns a copy, so the function pointers are called without holding the lock.
EventAdvisorServices AdvisorServices()
{
    std::lock_guard guard(g_eventAdvisorLock);
    return g_eventAdvisor;
}

// Adds one reference for the caller; an empty pointer gives null.
template <class T> T* WithReference(const CRtePtr<T>& held)
{
    T* object = held.Get();
    if (object)
        object->AddRef();
    return object;
}

// The items of a collection in order, each with a reference.
std::vector<CRtePtr<CRteObject>> ItemsOf(CRteCollection& collection)
{
    // Positions run from 1 to the count, so a count of 3 reads items 1, 2 and 3. Each item is
    // held, and an item that comes back null is skipped. The loop in OnFireEvent walks this copy,
    // so actions that change the collection do not disturb it.
    std::vector<CRtePtr<CRteObject>> items;
    const uint32_t count = collection.GetCount();
    items.reserve(count);
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> item;
        item.Attach(collection.InternalGetItem(i));
        if (item)
            items.push_back(std::move(item));
    }
    return items;
}

} // namespace

void SetEventAdvisorServices(const EventAdvisorServices& services)
{
    std::lock_guard guard(g_eventAdvisorLock);
    g_eventAdvisor = services;
}

CRteEvent::CRteEvent(const GUID& eventGuid, std::string_view prefix, std::string_view name,
                     CRteObject* parent)
    : m_pClock(qzxGetRealtimeClock()), m_strPrefix(prefix), m_strName(name), m_guidEvent(eventGuid)
{
    // A prefix "Script" and a name "Go" give "Script.Go".
    m_strFullName = m_strPrefix + "." + m_strName;
    m_pParent = parent;
    m_pTaskScheduleManager.Attach(CTaskScheduleManager::GetGlobal());
    // The services are read once here. Without acquireAdvisor, m_pAdvisor stays empty, and
    // subscribeModules is then skipped.
    const EventAdvisorServices advisor = AdvisorServices();
    if (advisor.acquireAdvisor)
        m_pAdvisor.Attach(advisor.acquireAdvisor());
    // The collections exist before subscribeModules runs; a Subscribe call made from it would
    // otherwise find no collection and drop the subscriber.
    m_pArmedTasks.Attach(new CRteCollection());
    m_pSubscribers.Attach(new CRteCollection());
    {
        CRtePtr<CEventManager> manager;
        manager.Attach(CEventManager::Instance());
        if (manager)
            manager->Add(this);
    }
    if (m_pAdvisor && advisor.subscribeModules)
        advisor.subscribeModules(m_pAdvisor.Get(), this);
    // Events fire even with nobody listening unless a subclass turns this off.
    m_bFireBlanks = true;
}

CRteEvent::~CRteEvent()
{
    // An event destroyed without a shutdown must not stay listed.
    CEventManager::InstanceRemoveEvent(this);
}

CEventData* CRteEvent::AllocateNewEventData()
{
    return new CEventData();
}

void CRteEvent::Fire(int32_t timestamp)
{
    // Nothing is allocated when there are no armed tasks, no subscribers and FireBlanks is off.
    if (!IsLoaded())
        return;
    CRtePtr<CEventData> data;
    data.Attach(AllocateNewEventData());
    if (!data)
        return;
    data->SetTimestamp(timestamp);
    OnFireEvent(data.Get());
}

void CRteEvent::OnFireEvent(CEventData* data)
{
    // After Close or Shutdown these members are null, so firing a closed event does nothing.
    if (data == nullptr || !m_pArmedTasks || !m_pTaskScheduleManager || m_pClock == nullptr)
        return;
    // Held for the whole delivery: an action performed below may close this
    // event or the schedule.
    CRtePtr<CRteEvent> self;
    self = this;
    // The local reference keeps the schedule alive through the loop even if an action closes this
    // event.
    CRtePtr<CTaskScheduleManager> schedule = m_pTaskScheduleManager;
    // The clock is read once, so every action of one firing starts from the same time.
    const uint32_t now = m_pClock->GetTime();
    bool added = false;
    for (const auto& task : ItemsOf(*m_pArmedTasks))
    {
        CRtePtr<CTaskAction> action;
        action.Attach(new CTaskAction(task.Get(), now, data));
        schedule->InternalAdd(action.Get(), "");
        added = true;
    }
    // The schedule is updated once after all additions, and only when something was added.
    if (added)
        schedule->UpdateTasks();

    const EventAdvisorServices advisor = AdvisorServices();
    // Subscribers only gate the call; the data goes to the advisor and not to each subscriber.
    if (m_pSubscribers && m_pSubscribers->GetCount() > 0 && m_pAdvisor && advisor.processEvent)
        advisor.processEvent(m_pAdvisor.Get(), this, data);
}

void CRteEvent::AddTask(CTask* task)
{
    // A task that is already armed is not added a second time.
    if (m_pArmedTasks && task != nullptr && !m_pArmedTasks->HasItem(task))
        m_pArmedTasks->InternalAdd(task, "");
}

void CRteEvent::RemoveTask(CTask* task)
{
    // Removes every occurrence of the task, so one call disarms it fully.
    if (m_pArmedTasks && task != nullptr)
        m_pArmedTasks->InternalRemoveEvery(task);
}

uint32_t CRteEvent::GetArmedTaskCount()
{
    return m_pArmedTasks ? m_pArmedTasks->GetCount() : 0;
}

void CRteEvent::Subscribe(CRteObject* subscriber)
{
    if (m_pSubscribers && subscriber != nullptr && !m_pSubscribers->HasItem(subscriber))
        m_pSubscribers->InternalAdd(subscriber, "");
}

void CRteEvent::Unsubscribe(CRteObject* subscriber)
{
    if (m_pSubscribers && subscriber != nullptr)
        m_pSubscribers->InternalRemoveEvery(subscriber);
}

uint32_t CRteEvent::GetSubscriberCount()
{
    return m_pSubscribers ? m_pSubscribers->GetCount() : 0;
}

bool CRteEvent::Supports(std::string_view name)
{
    // The prototype is built on first use and reused until Close drops it.
    if (!m_pPrototype)
        m_pPrototype.Attach(AllocatePrototypeEventData());
    return m_pPrototype && m_pPrototype->GetParameter(name) != nullptr;
}

bool CRteEvent::Supports(std::string_view name, std::string_view type)
{
    if (!m_pPrototype)
        m_pPrototype.Attach(AllocatePrototypeEventData());
    return m_pPrototype && m_pPrototype->Supports(name, type);
}

bool CRteEvent::IsLoaded()
{
    if (GetArmedTaskCount() > 0 || GetSubscriberCount() > 0)
        return true;
    return m_bFireBlanks;
}

CRteObject* CRteEvent::GetParent() const
{
    return m_pParent.Acquire();
}

CTaskScheduleManager* CRteEvent::GetTaskScheduleManager() const
{
    return WithReference(m_pTaskScheduleManager);
}

CRteObject* CRteEvent::GetExperimentAdvisor() const
{
    return WithReference(m_pAdvisor);
}

void CRteEvent::Close()
{
    // Subscribers are emptied before the event is unlisted.
    if (m_pSubscribers)
    {
        m_pSubscribers->InternalRemoveAll();
        m_pSubscribers = nullptr;
    }
    CEventManager::InstanceRemoveEvent(this);
    if (m_pArmedTasks)
    {
        // The member is cleared before the collection empties, so AddTask, RemoveTask and
        // OnFireEvent find no collection while it empties; the local reference keeps it alive
        // until the end of the block.
        CRtePtr<CRteCollection> tasks = m_pArmedTasks;
        m_pArmedTasks = nullptr;
        tasks->InternalRemoveAll();
    }
    m_pParent = nullptr;
    m_pTaskScheduleManager = nullptr;
    m_pAdvisor = nullptr;
    m_pPrototype = nullptr;
}

void CRteEvent::Shutdown()
{
    Close();
    // Without a clock, the FireEvent overloads and FireData do nothing after shutdown.
    m_pClock = nullptr;
    m_guidEvent = GUID{};
    CRteObject::Shutdown();
}

CScriptEvent::CScriptEvent(std::string_view name, CRteObject* parent)
    : CRteEvent(kScriptEventGuid, "Script", name, parent)
{
    // A counted reference next to the base's weak one; Close releases it.
    m_pHeldParent = parent;
}

void CScriptEvent::Close()
{
    CRteEvent::Close();
    m_pHeldParent = nullptr;
}

CEventData* CScriptEvent::AllocateNewEventData()
{
    return new CScriptEventData();
}

void CScriptEvent::FireData(CEventData* data)
{
    CRtePtr<CEventData> held;
    // Takes over the caller's reference, which is released on every return, including the early
    // one.
    held.Attach(data);
    CClock* clock = GetClock();
    if (clock == nullptr || !IsLoaded())
        return;
    // The clock's unsigned time is stored as a signed timestamp.
    held->SetTimestamp(static_cast<int32_t>(clock->GetTime()));
    OnFireEvent(held.Get());
}

void CScriptEvent::FireEvent()
{
    // Plain CEventData has only Timestamp in its map, so a task reading Parameter from this firing
    // finds nothing.
    if (GetClock() != nullptr && IsLoaded())
        FireData(new CEventData());
}

void CScriptEvent::FireEvent(int32_t parameter)
{
    // Checked before allocating, so no data is built when nothing would fire; FireData checks
    // again.
    if (GetClock() == nullptr || !IsLoaded())
        return;
    auto* data = new CScriptEventData();
    data->SetParameterValue(parameter);
    FireData(data);
}

void CScriptEvent::FireEvent(std::string_view parameter)
{
    if (GetClock() == nullptr || !IsLoaded())
        return;
    auto* data = new CScriptEventData();
    data->SetParameterText(parameter);
    FireData(data);
}

void CRteEventWithSource::Close()
{
    m_pSource = nullptr;
    CRteEvent::Close();
}

void CRteEventWithSource::StoreSource(CRteObject* source)
{
    m_pSource = source;
    // Only a source that implements IEventValueSource changes FireBlanks; any other leaves the
    // current setting.
    if (auto* values = dynamic_cast<IEventValueSource*>(source))
        SetFireBlanks(values->GetEventFireBlanks());
}

CRteObject* CRteEventWithSource::AcquireSource() const
{
    return WithReference(m_pSource);
}

CRteEventInputMask::CRteEventInputMask(const GUID& eventGuid, std::string_view prefix, std::string_view name,
                                       CRteObject* parent)
    : CRteEventWithSource(eventGuid, prefix, name, parent)
{
    // Mask events fire only when tasks are armed or modules subscribed.
    SetFireBlanks(false);
}

CEventData* CRteEventInputMask::AllocateNewEventData()
{
    CRtePtr<CRteObject> mask;
    // The stored mask is detached, so a second firing without a new SetInputMask carries a null
    // mask; the data keeps its own reference.
    mask.Attach(TakeSource());
    return new CEventDataInputMask(mask.Get());
}

CEventData* CRteEventInputMask::AllocatePrototypeEventData()
{
    // Built with no source, so Supports never uses up the stored mask.
    return new CEventDataInputMask(nullptr);
}

CRteEventResponseData::CRteEventResponseData(const GUID& eventGuid, std::string_view prefix,
                                             std::string_view name, CRteObject* parent)
    : CRteEventWithSource(eventGuid, prefix, name, parent)
{
    // Response events likewise fire only when someone listens.
    SetFireBlanks(false);
}

CEventData* CRteEventResponseData::AllocateNewEventData()
{
    CRtePtr<CRteObject> response;
    // Each stored response goes to one firing, as with masks.
    response.Attach(TakeSource());
    return new CEventDataResponseData(response.Get());
}

CEventData* CRteEventResponseData::AllocatePrototypeEventData()
{
    return new CEventDataResponseData(nullptr);
}
