// The process-wide list of every run-time event by its full name. It exists
// while at least one event is listed and goes with the last one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/object/rte_object.h"

class CRteEvent;

class TESSALY_EXPORT CEventManager : public CRteObject
{
public:
    CEventManager() = default;

    // False for null. An event whose full name is listed already (ignoring
    // case) is not added: the result says whether it is this very event.
    virtual bool Add(CRteEvent* event);
    // True when the event was listed.
    virtual bool Remove(CRteEvent* event);
    // 1-based, with a reference added; null outside 1 to the count.
    virtual CRteEvent* Get(int32_t index);
    // The first event of that full name (ignoring case) with a reference
    // added; null for an empty name or none.
    virtual CRteEvent* Get(std::string_view fullName);
    virtual uint32_t GetCount();

    // The manager, created on first use, with a reference for the caller.
    static CEventManager* Instance();
    // Forgets the manager and drops the reference the instance held.
    static void DeleteInstance();
    // Removes the event from the manager when there is one, and lets the
    // manager go when that was its last event.
    static void InstanceRemoveEvent(CRteEvent* event);

protected:
    ~CEventManager() override = default;
    void Shutdown() override;

private:
    std::recursive_mutex m_lock;
    // Not counted: an event removes itself when it closes.
    std::vector<CRteEvent*> m_events;
    // The same events by folded full name, so that the check of a new name
    // and a lookup by name cost no walk of the list.
    std::unordered_map<std::string, CRteEvent*> m_byName;
};
