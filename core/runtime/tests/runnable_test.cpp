// Runnable objects: the registry by name and by identifier, names unique
// without regard to case, loading Duration and HandlesConditionalExit from
// a definition, and what the logging reset keeps.
#include <gtest/gtest.h>

#include <functional>

#include "core/runtime/event.h"
#include "core/runtime/runnable.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/tests/task_fixture.h"
#include "platform/xml/xml_document.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

class Stimulus : public CRteRunnableObject
{
public:
    using CRteRunnableObject::ShouldConditionalExit;
    using CRteRunnableObject::Shutdown;
};

int32_t RunnableErrorOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const CRteException& e)
    {
        return static_cast<int32_t>(e.ErrNum());
    }
    return 0;
}

bool Registered(const std::string& key, const CRteRunnableObject* object)
{
    CRteRunnableObject* found = CRteRunnableObject::Registry::Get(key);
    if (found)
    {
        found->Release();
    }
    return found == object;
}

// A runnable object's events make the module's schedule and join the event
// manager: both go after each test, so that no later test finds a schedule
// made without its clock.
class RunnableObject : public ::testing::Test
{
protected:
    void TearDown() override { tasktest::DropEventsAndSchedule(); }
};

} // namespace

TEST_F(RunnableObject, RegistryByIdThenNameAndDuplicateNames)
{
    auto* first = new Stimulus();
    auto* second = new Stimulus();
    const std::string secondId = std::to_string(second->GetID());
    EXPECT_TRUE(Registered(std::to_string(first->GetID()), first));
    first->SetName("Stim1");
    EXPECT_TRUE(Registered("stim1", first));
    EXPECT_FALSE(Registered(std::to_string(first->GetID()), first));
    ASSERT_NE(first->GetStartTimeEvent(), nullptr);
    EXPECT_EQ(first->GetStartTimeEvent()->GetName(), "StartTime");

    EXPECT_EQ(RunnableErrorOf([&] { second->SetName("STIM1"); }), 10100);
    EXPECT_TRUE(Registered("Stim1", first));
    EXPECT_TRUE(Registered(secondId, second));
    // Letting the refused object go leaves the first one's entry alone.
    second->Release();
    EXPECT_TRUE(Registered("Stim1", first));
    EXPECT_TRUE(Registered(secondId, nullptr)); // gone with it
    const int32_t before = CRteRunnableObject::Registry::Count();
    first->Shutdown(); // the events hold their parent until then
    first->Release();
    EXPECT_EQ(CRteRunnableObject::Registry::Count(), before - 1);
}

TEST_F(RunnableObject, LoadsDurationAndConditionalExit)
{
    const struct
    {
        const char* data;
        int32_t duration;
        bool handles;
    } cases[] = {
        {"", 0, true},
        {"<Duration>1500</Duration><HandlesConditionalExit>Off</HandlesConditionalExit>", 1500, false},
        {"<Duration>[Dur]</Duration><HandlesConditionalExit>[Flag]</HandlesConditionalExit>", 77, false},
        {"<HandlesConditionalExit></HandlesConditionalExit>", 0, true},
        {"<HandlesConditionalExit>maybe</HandlesConditionalExit>", 0, true},
    };
    for (const auto& c : cases)
    {
        auto* object = new Stimulus();
        object->SetDuration(77);
        object->SetHandlesConditionalExit(false);
        XmlDocument doc;
        ASSERT_TRUE(doc.LoadText(std::string("<DataSection><ComposaItem><ObjectData>") + c.data +
                                 "</ObjectData></ComposaItem></DataSection>"));
        const XmlNode node = doc.GetDocumentElement();
        object->LoadXml(&node, 0);
        EXPECT_EQ(object->GetDuration(), c.duration) << c.data;
        EXPECT_EQ(object->GetHandlesConditionalExit(), c.handles) << c.data;
        object->Release();
    }
}

TEST_F(RunnableObject, RunCountsAndResetKeepsTimingSettings)
{
    auto* object = new Stimulus();
    object->SetDuration(500);
    object->SetTargetOnsetTime(10);
    object->SetTargetOffsetTime(20);
    object->SetStartTime(1);
    object->SetOnsetTime(2);
    object->SetActionTime(3);
    object->SetActionDelay(4);
    object->Run(nullptr);
    object->Run(nullptr);
    object->ResetLoggingProperties();
    EXPECT_EQ(object->GetRunCount(), 2);
    EXPECT_EQ(object->GetDuration(), 500);
    EXPECT_EQ(object->GetTargetOnsetTime(), 10u);
    EXPECT_EQ(object->GetTargetOffsetTime(), 20u);
    EXPECT_EQ(object->GetStartTime(), 0u);
    EXPECT_EQ(object->GetOnsetTime(), 0u);
    EXPECT_EQ(object->GetActionTime(), 0u);
    EXPECT_EQ(object->GetActionDelay(), 0);

    qzxSetConditionalExitState(-1);
    EXPECT_TRUE(object->ShouldConditionalExit());
    object->SetHandlesConditionalExit(false);
    EXPECT_FALSE(object->ShouldConditionalExit());
    qzxSetConditionalExitState(0);
    object->Release();
}

// A named runnable object makes its StartTime and FinishTime events, which
// point back at it; releasing the object's last reference still destroys it
// and its events, and frees its name.
TEST_F(RunnableObject, NamedObjectIsDestroyedWithItsLastReference)
{
    auto* stimulus = new Stimulus();
    const int32_t id = stimulus->GetID();
    stimulus->SetName("Released");
    CRtePtr<CRteEvent> start;
    start = stimulus->GetStartTimeEvent();
    stimulus->Release();
    EXPECT_EQ(CRteObject::GetRteObjectById(id), nullptr) << "destroyed";
    CRtePtr<CRteObject> parent;
    parent.Attach(start->GetParent());
    EXPECT_EQ(parent.Get(), nullptr);
    EXPECT_TRUE(Registered("Released", nullptr));
    auto* again = new Stimulus();
    again->SetName("Released");
    EXPECT_TRUE(Registered("released", again));
    again->Release();
}
