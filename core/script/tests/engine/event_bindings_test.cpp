// Script events and the event manager driven through the engine.
#include <gtest/gtest.h>

#include "core/runtime/event.h"
#include "core/runtime/event_manager.h"
#include "core/script/module_state.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

using fake_engine::CallGlobal;
using fake_engine::CallMethod;
using fake_engine::CallResult;
using fake_engine::GetProperty;
using fake_engine::SetProperty;
using fake_engine::Value;

// Each test gets a fresh engine instance with the BaseKit module, destroyed in TearDown.
class EventBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_instance = fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
        ASSERT_NE(m_instance, nullptr);
    }
    void TearDown() override { QzvmDestroyInstance(m_instance); }
    qzHINSTANCE m_instance = nullptr;
};

TEST_F(EventBindings, CreateScriptEventWithAndWithoutParent)
{
    // A script-created Summation serves as the parent object.
    CallResult created = fake_engine::CreateObject(m_instance, "Summation");
    auto* parent = static_cast<CRteObject*>(created.result.objVal);
    CallResult r = CallGlobal(m_instance, "CreateScriptEvent", {Value::String("Ping"), Value::Object(parent)});
    ASSERT_FALSE(r.raised) << r.text;
    auto* event = dynamic_cast<CScriptEvent*>(static_cast<CRteObject*>(r.result.objVal));
    ASSERT_NE(event, nullptr);
    CallResult p = GetProperty(m_instance, "RteEvent", event, "Parent");
    EXPECT_EQ(p.result.objVal, parent);
    // The returned parent is released only when it is non-null.
    if (p.result.objVal)
    {
        parent->Release();
    }
    EXPECT_FALSE(GetProperty(m_instance, "RteEvent", event, "FullName").resultText.empty());
    // 38 characters is the braced text form of a GUID: 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(GetProperty(m_instance, "RteEvent", event, "EventGuid").resultText.size(), 38u);

    EXPECT_FALSE(SetProperty(m_instance, "RteEvent", event, "FireBlanks", Value::Boolean(true)).raised);
    // The Boolean true reads back as -1.
    EXPECT_EQ(GetProperty(m_instance, "RteEvent", event, "FireBlanks").result.boolVal, -1);
    // Nothing armed: the event counts as loaded only because it fires blanks.
    EXPECT_EQ(CallMethod(m_instance, "RteEvent", event, "IsLoaded", {}).result.boolVal, -1);
    // Without a clock firing does nothing, and raises nothing.
    EXPECT_FALSE(CallMethod(m_instance, "ScriptEvent", event, "Fire", {}).raised);

    // Without a parent argument the event's Parent is Nothing.
    CallResult orphan = CallGlobal(m_instance, "CreateScriptEvent", {Value::String("Lone")});
    ASSERT_FALSE(orphan.raised);
    auto* lone = static_cast<CRteObject*>(orphan.result.objVal);
    EXPECT_EQ(GetProperty(m_instance, "RteEvent", lone, "Parent").result.objVal, nullptr);

    CEventManager* manager = CEventManager::Instance();
    ASSERT_NE(manager, nullptr);
    // The count the script sees equals the manager's own count.
    const int32_t count = CallMethod(m_instance, "EventManager", manager, "GetEventCount", {}).result.lVal;
    EXPECT_EQ(static_cast<uint32_t>(count), manager->GetCount());

    lone->Release();
    event->Release();
    parent->Release();
}

} // namespace
