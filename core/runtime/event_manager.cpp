/*
 * Keeps every run-time event in two structures under one recursive lock: a vector in the order
 * events were added, for 1-based access by position, and a map keyed by the case-folded full name,
 * for lookups and duplicate checks. Add and Remove keep both in step. The static functions manage
 * one process-wide instance under a separate mutex; the release of a manager is always done
 * outside that mutex.
 */
#include "core/runtime/event_manager.h"

#include <algorithm>
#include <mutex>

#include "common/string_cache.h"
#include "core/runtime/event.h"

namespace
{

using Guard = std::lock_guard<std::recursive_mutex>;

std::mutex g_instanceLock;
// The instance holds one reference of its own here, dropped by DeleteInstance, by
// InstanceRemoveEvent after the last event, or by Shutdown.
CEventManager* g_pInstance = nullptr;

// Adds a reference for the caller; null passes through.
CRteEvent* WithReference(CRteEvent* event)
{
    if (event)
        event->AddRef();
    return event;
}

} // namespace

bool CEventManager::Add(CRteEvent* event)
{
    if (event == nullptr)
        return false;
    Guard guard(m_lock);
    auto [listed, added] = m_byName.emplace(CCaseInsStringCache::Folded(event->GetFullName()), event);
    // Adding the same event twice reports success without listing it again; a different event with
    // a taken name gets false.
    if (!added)
        return listed->second == event;
    m_events.push_back(event);
    return true;
}

bool CEventManager::Remove(CRteEvent* event)
{
    Guard guard(m_lock);
    auto it = std::find(m_events.begin(), m_events.end(), event);
    if (it == m_events.end())
        return false;
    m_events.erase(it);
    auto named = m_byName.find(CCaseInsStringCache::Folded(event->GetFullName()));
    // The name entry is erased only when it maps to this event, so another event's entry under the
    // same folded name stays.
    if (named != m_byName.end() && named->second == event)
        m_byName.erase(named);
    return true;
}

CRteEvent* CEventManager::Get(int32_t index)
{
    Guard guard(m_lock);
    // For example, with 3 events index 3 reads m_events[2], and 0 or 4 gives null.
    if (index < 1 || static_cast<size_t>(index) > m_events.size())
        return nullptr;
    return WithReference(m_events[static_cast<size_t>(index) - 1]);
}

CRteEvent* CEventManager::Get(std::string_view fullName)
{
    if (fullName.empty())
        return nullptr;
    Guard guard(m_lock);
    auto named = m_byName.find(CCaseInsStringCache::Folded(fullName));
    return named == m_byName.end() ? nullptr : WithReference(named->second);
}

uint32_t CEventManager::GetCount()
{
    Guard guard(m_lock);
    return static_cast<uint32_t>(m_events.size());
}

CEventManager* CEventManager::Instance()
{
    // Each call adds a reference, including the call that creates the manager.
    std::lock_guard guard(g_instanceLock);
    if (g_pInstance == nullptr)
        g_pInstance = new CEventManager();
    g_pInstance->AddRef();
    return g_pInstance;
}

void CEventManager::DeleteInstance()
{
    CEventManager* instance = nullptr;
    {
        std::lock_guard guard(g_instanceLock);
        std::swap(instance, g_pInstance);
    }
    if (instance)
        instance->Release();
}

void CEventManager::InstanceRemoveEvent(CRteEvent* event)
{
    CEventManager* last = nullptr;
    {
        std::lock_guard guard(g_instanceLock);
        if (g_pInstance == nullptr)
            return;
        g_pInstance->Remove(event);
        if (g_pInstance->GetCount() == 0)
            std::swap(last, g_pInstance);
    }
    // Released outside the lock: the release may run the manager's Shutdown,
    // which takes the lock itself.
    if (last)
        last->Release();
}

void CEventManager::Shutdown()
{
    {
        Guard guard(m_lock);
        // The lists are emptied before the base shutdown, and the instance reference is dropped
        // last, only if this is still the global instance.
        m_events.clear();
        m_byName.clear();
    }
    CRteObject::Shutdown();
    bool wasInstance = false;
    {
        std::lock_guard guard(g_instanceLock);
        if (g_pInstance == this)
        {
            g_pInstance = nullptr;
            wasInstance = true;
        }
    }
    if (wasInstance)
        Release();
}
