// Tables of published event identifiers checked against the events that
// objects really fire: each row's identifier is copied from the published
// table, never from the code, so a listener, a script's EventGuid or a tool
// keyed by the published identifier meets the event.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

#include "common/guid.h"
#include "common/rte_ptr.h"
#include "core/runtime/event.h"
#include "core/runtime/event_manager.h"

namespace testsupport
{

struct EventIdentifierRow
{
    const char* name;
    const char* guid; // as published
};

inline GUID PublishedGuid(const char* text)
{
    GUID guid{};
    EXPECT_TRUE(ParseCanonicalGuid(text, guid)) << text;
    return guid;
}

// Every listed event of the parent, by name.
inline std::map<std::string, GUID> EventsOf(CRteObject* parent)
{
    std::map<std::string, GUID> events;
    CRtePtr<CEventManager> manager;
    manager.Attach(CEventManager::Instance());
    const int32_t count = static_cast<int32_t>(manager->GetCount());
    for (int32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteEvent> event;
        event.Attach(manager->Get(i));
        CRtePtr<CRteObject> owner;
        owner.Attach(event->GetParent());
        if (owner.Get() == parent)
            events[event->GetName()] = event->GetEventGuid();
    }
    return events;
}

// Each row's event is among the parent's, under the row's identifier.
inline void ExpectPublishedIdentifiers(CRteObject* parent, std::initializer_list<EventIdentifierRow> rows)
{
    const std::map<std::string, GUID> events = EventsOf(parent);
    std::string names;
    for (const auto& [name, guid] : events)
        names += " " + name;
    for (const EventIdentifierRow& row : rows)
    {
        const auto found = events.find(row.name);
        ASSERT_NE(found, events.end()) << row.name << " not among" << names;
        EXPECT_EQ(CanonicalGuidText(found->second), CanonicalGuidText(PublishedGuid(row.guid))) << row.name;
    }
}

} // namespace testsupport
