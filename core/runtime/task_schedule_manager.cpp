#include "core/runtime/task_schedule_manager.h"

#include <mutex>

#include "core/runtime/clock.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_action.h"

namespace
{

std::mutex g_globalLock;
CTaskScheduleManager* g_pGlobal = nullptr;

// The task action at a position, with a reference; null for other items.
CTaskAction* ActionAt(CRteCollection& collection, uint32_t position, bool& exists)
{
    CRteObject* item = collection.InternalGetItem(position);
    exists = item != nullptr;
    auto* action = dynamic_cast<CTaskAction*>(item);
    if (item && !action)
        item->Release();
    return action;
}

// The module's schedule stops being the module's when it is destroyed: the
// release of every object at the module's end drops the reference the
// module's pointer held, and the next run in the same process must make a
// fresh schedule, not reach a freed one. Not at its shut-down: a run may
// still reach its schedule after that (one whose abort was declined does).
void ForgetGlobal(const CTaskScheduleManager* schedule)
{
    std::lock_guard guard(g_globalLock);
    if (g_pGlobal == schedule)
        g_pGlobal = nullptr;
}

} // namespace

CTaskActionManager::CTaskActionManager() : CRteCollection(false, false, false) {}

void CTaskActionManager::SetMaxCount(uint32_t maxCount)
{
    std::lock_guard guard(GetCollectionLock());
    m_nMaxCount = maxCount;
    CheckMaxCount();
}

void CTaskActionManager::CheckMaxCount()
{
    // An empty history has nothing left to drop, whatever the maximum.
    while (GetCount() > 0 && GetCount() >= m_nMaxCount)
        InternalRemove(1u);
}

bool CTaskActionManager::CanAdd(CRteObject* item)
{
    return dynamic_cast<CTaskAction*>(item) != nullptr;
}

void CTaskActionManager::OnAdded(CRteObject*)
{
    // Trimmed once the new action is in (the collection does not allow
    // changes while an add is under way): the oldest go until at most
    // MaxCount are left, none for a maximum of 0.
    while (GetCount() > m_nMaxCount)
        InternalRemove(1u);
}

void CTaskActionManager::OnRemoving(CRteObject* item)
{
    if (auto* action = dynamic_cast<CTaskAction*>(item))
        action->Close();
}

CTaskScheduleManager::CTaskScheduleManager()
    : CRteCollection(true, true, true), m_pHistory(new CTaskActionManager())
{
}

CTaskScheduleManager::~CTaskScheduleManager()
{
    ForgetGlobal(this);
    if (m_pHistory)
        m_pHistory->Release();
}

void CTaskScheduleManager::Shutdown()
{
    if (m_pHistory)
    {
        m_pHistory->InternalRemoveAll();
        m_pHistory->Release();
        m_pHistory = nullptr;
    }
    CRteCollection::Shutdown();
}

void CTaskScheduleManager::InternalAdd(CRteObject* item, std::string_view key)
{
    std::lock_guard guard(GetCollectionLock());
    auto* added = dynamic_cast<CTaskAction*>(item);
    if (added != nullptr)
    {
        const uint32_t count = GetCount();
        for (uint32_t position = 1; position <= count; ++position)
        {
            bool exists = false;
            CRtePtr<CTaskAction> action;
            action.Attach(ActionAt(*this, position, exists));
            if (action && action->GetTimeTarget() > added->GetTimeTarget())
            {
                CRteCollection::InternalAdd(item, key, position, 0u);
                return;
            }
        }
    }
    CRteCollection::InternalAdd(item, key);
}

CTaskActionManager* CTaskScheduleManager::GetActionHistory() const
{
    if (m_pHistory)
        m_pHistory->AddRef();
    return m_pHistory;
}

void CTaskScheduleManager::PerformAt(uint32_t position, CTaskAction* action)
{
    // The reference the caller holds keeps the action alive once the
    // schedule has let go of it.
    InternalRemove(position);
    if (!qzxGetManagementMode())
    {
        action->PerformTask();
        action->SetDidRun(true);
    }
    if (m_pHistory)
        m_pHistory->InternalAdd(action, "");
}

void CTaskScheduleManager::UpdateTasks()
{
    if (m_bBusy)
        return;
    m_bBusy = true;
    CAutoResetBool busy(&m_bBusy, false);
    // The clock installed now, not the one installed when the schedule was
    // made: the process's schedule outlives a clock that is replaced, and
    // may be made before the first is installed.
    CClock* clock = qzxGetRealtimeClock();
    if (clock == nullptr)
        return;
    const uint32_t now = clock->GetTime();
    for (uint32_t position = 1;; ++position)
    {
        bool exists = false;
        CRtePtr<CTaskAction> action;
        action.Attach(ActionAt(*this, position, exists));
        if (!exists)
            return;
        if (!action)
            continue;
        if (now >= action->GetTimeTarget())
            PerformAt(position, action.Get());
        return;
    }
}

void CTaskScheduleManager::FlushPendingTasks(uint32_t time)
{
    if (m_bBusy)
        return;
    m_bBusy = true;
    CAutoResetBool busy(&m_bBusy, false);
    if (time == 0)
    {
        CClock* clock = qzxGetRealtimeClock();
        if (clock == nullptr)
            return;
        time = clock->GetTime();
    }
    uint32_t position = 1;
    for (;;)
    {
        bool exists = false;
        CRtePtr<CTaskAction> action;
        action.Attach(ActionAt(*this, position, exists));
        if (!exists)
            return;
        if (action && action->GetTimeTarget() <= time)
            PerformAt(position, action.Get());
        else
            ++position;
    }
}

CTaskScheduleManager* CTaskScheduleManager::GetGlobal()
{
    std::lock_guard guard(g_globalLock);
    if (g_pGlobal == nullptr)
        g_pGlobal = new CTaskScheduleManager();
    g_pGlobal->AddRef();
    return g_pGlobal;
}

CTaskScheduleManager* CTaskScheduleManager::GetGlobalIfExists()
{
    std::lock_guard guard(g_globalLock);
    if (g_pGlobal)
        g_pGlobal->AddRef();
    return g_pGlobal;
}

void CTaskScheduleManager::ReleaseGlobal()
{
    CTaskScheduleManager* global = nullptr;
    {
        std::lock_guard guard(g_globalLock);
        std::swap(global, g_pGlobal);
    }
    if (global == nullptr)
        return;
    // Pending actions go even when another holder keeps the schedule.
    global->InternalRemoveAll2();
    global->Release();
}

void CTaskScheduleManager::FlushGlobalPendingTasks()
{
    CTaskScheduleManager* global = GetGlobalIfExists();
    if (global == nullptr)
        return;
    CRtePtr<CTaskScheduleManager> hold;
    hold.Attach(global);
    global->FlushPendingTasks(0);
}
