/*
 * Implements the task collection, which accepts only tasks, and the task manager. Arm first moves
 * the custom tasks into the manager and empties their collection, then Arm, Disarm and Terminate
 * each loop over a snapshot taken under the collection lock; Reset and Close remove tasks, and
 * OnRemoving closes each task as it leaves.
 */
#include "core/runtime/task_manager.h"

#include <mutex>

#include "core/runtime/task.h"

bool CTaskCollection::CanAdd(CRteObject* item)
{
    return dynamic_cast<CTask*>(item) != nullptr;
}

CTaskManager::CTaskManager() : CRteCollection(true, true, true)
{
    m_pCustomTasks.Attach(new CTaskCollection());
}

CTaskManager::~CTaskManager() = default;

std::vector<CRtePtr<CTask>> CTaskManager::Snapshot()
{
    std::lock_guard guard(GetCollectionLock());
    std::vector<CRtePtr<CTask>> tasks;
    const uint32_t count = GetCount();
    tasks.reserve(count);
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> item;
        // InternalGetItem hands over a reference, taken by Attach; assigning to a task pointer
        // leaves it null for an item that is not a task, which is then skipped.
        item.Attach(InternalGetItem(i));
        CRtePtr<CTask> task;
        task = item.Get();
        if (task)
            tasks.push_back(std::move(task));
    }
    return tasks;
}

void CTaskManager::Arm()
{
    if (m_pCustomTasks)
    {
        const uint32_t count = m_pCustomTasks->GetCount();
        for (uint32_t i = 1; i <= count; ++i)
        {
            CRtePtr<CRteObject> item;
            item.Attach(m_pCustomTasks->InternalGetItem(i));
            if (dynamic_cast<CTask*>(item.Get()) != nullptr)
                InternalAdd(item.Get(), "");
        }
        // Emptied so that a later Arm does not move the same tasks in again.
        m_pCustomTasks->RemoveAll();
    }
    for (auto& task : Snapshot())
        task->Arm();
}

void CTaskManager::Disarm()
{
    for (auto& task : Snapshot())
        task->Disarm();
}

void CTaskManager::Terminate()
{
    for (auto& task : Snapshot())
        if (task->IsArmed())
            task->Terminate();
}

void CTaskManager::Reset()
{
    Disarm();
    RemoveAll();
}

void CTaskManager::Close()
{
    Reset();
    if (m_pCustomTasks)
        m_pCustomTasks->RemoveAll();
}

CTaskCollection* CTaskManager::GetCustomTasks() const
{
    CTaskCollection* tasks = m_pCustomTasks.Get();
    if (tasks)
        tasks->AddRef();
    return tasks;
}

void CTaskManager::Shutdown()
{
    Close();
    CRteCollection::Shutdown();
}

void CTaskManager::OnRemoving(CRteObject* item)
{
    if (auto* task = dynamic_cast<CTask*>(item))
        task->Close();
}
