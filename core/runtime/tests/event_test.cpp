/*
 * Exercises the run-time event machinery through the TaskTest fixture, whose clock sets scheduled
 * times and whose recording tasks log what they perform. An event is listed with a singleton
 * manager under its case-insensitive full name when it is built. Firing schedules one action for
 * each armed task and runs one update. The event data objects convert parameters between numbers
 * and text, and read values from a source object when one was given. CreateTask ties a task to an
 * event by full name, and Arm makes the event count it. Further tests cover the advisor service
 * hooks and how events hold or drop their parent.
 */
#include "core/runtime/event.h"

#include <gtest/gtest.h>

#include "core/runtime/event_manager.h"
#include "core/runtime/tests/task_fixture.h"

namespace
{

using namespace tasktest;

// Every event here shares this one identifier; the manager tells them apart by full name, as the
// count of 2 for two differently named events shows.
const GUID kEventTestGuid = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};

// Counts the data it hands out.
class CCountingEvent : public CRteEvent
{
public:
    using CRteEvent::CRteEvent;
    // Counts each call and then lets the base class build the data, so a test can tell whether a
    // firing built event data at all.
    CEventData* AllocateNewEventData() override
    {
        ++m_allocations;
        return CRteEvent::AllocateNewEventData();
    }
    int m_allocations = 0;
};

// An input mask or response stand-in that answers a few values.
class CValueObject : public CRteObject, public IEventValueSource
{
public:
    // ACC answers 1 and RT answers 300 as numbers, RESP and Data both answer the text "12abc", and
    // any other name returns false. Because that text starts with digits, reading it as a number
    // yields 12.
    bool GetEventValue(std::string_view name, EventValue& value) override
    {
        if (name == "ACC" || name == "RT")
            value = int32_t{name == "ACC" ? 1 : 300};
        else if (name == "RESP" || name == "Data")
            value = std::string("12abc");
        else
            return false;
        return true;
    }
    // Returns the public flag, which the stored-mask test sets before handing this object to an
    // input-mask event.
    bool GetEventFireBlanks() override { return m_fireBlanks; }
    bool m_fireBlanks = true;
};

class EventTest : public TaskTest
{
};

TEST_F(EventTest, ManagerListsEventsByFullName)
{
    // The full name is the object name and the event name joined by a dot; building the event
    // lists it with the manager, so the count is 1.
    Owned<CRteEvent> first(kEventTestGuid, "Stim", "OnsetTime", nullptr);
    EXPECT_EQ(first->GetFullName(), "Stim.OnsetTime");
    CRtePtr<CEventManager> manager;
    // Instance returns a reference the caller owns, which Attach takes over so the pointer gives
    // it back.
    manager.Attach(CEventManager::Instance());
    EXPECT_EQ(manager->GetCount(), 1u);
    {
        // Names match regardless of case, so this event collides with the first and is not listed.
        // Adding it by hand fails, while adding the already listed first event reports true.
        Owned<CRteEvent> second(kEventTestGuid, "stim", "onsettime", nullptr);
        EXPECT_EQ(manager->GetCount(), 1u) << "the second of a full name is not listed";
        EXPECT_FALSE(manager->Add(second.get()));
        EXPECT_TRUE(manager->Add(first.get()));
    }
    // An empty object name still gets the dot, so the full name starts with one; this second
    // distinct name brings the count to 2.
    Owned<CRteEvent> experiment(kEventTestGuid, "", "ExperimentStart", nullptr);
    EXPECT_EQ(experiment->GetFullName(), ".ExperimentStart");
    EXPECT_EQ(manager->GetCount(), 2u);

    // Index lookup counts from 1, so 0 and 3 both give null here. Name lookup ignores case, and an
    // empty or unknown name gives null, as does adding null.
    EXPECT_EQ(manager->Get(0), nullptr);
    EXPECT_EQ(manager->Get(3), nullptr);
    CRtePtr<CRteEvent> byIndex;
    byIndex.Attach(manager->Get(1));
    EXPECT_EQ(byIndex.Get(), first.get());
    CRtePtr<CRteEvent> byName;
    byName.Attach(manager->Get("STIM.onsettime"));
    EXPECT_EQ(byName.Get(), first.get());
    EXPECT_EQ(manager->Get(""), nullptr);
    EXPECT_EQ(manager->Get("Stim.OffsetTime"), nullptr);
    EXPECT_FALSE(manager->Add(nullptr));

    // Closing takes the event off the manager's list.
    first->Close();
    EXPECT_EQ(manager->GetCount(), 1u);
}

TEST_F(EventTest, ManagerGoesWithItsLastEvent)
{
    CEventManager* before = nullptr;
    {
        Owned<CRteEvent> only(kEventTestGuid, "A", "B", nullptr);
        // The reference Instance returned is dropped at once, leaving the event as the manager's
        // holder. After the event closes, a new Instance lists nothing.
        before = CEventManager::Instance();
        before->Release();
        only->Close();
    }
    CRtePtr<CEventManager> after;
    after.Attach(CEventManager::Instance());
    EXPECT_EQ(after->GetCount(), 0u);
    // Ends the singleton so the tests that follow start without it.
    CEventManager::DeleteInstance();
}

TEST_F(EventTest, NobodyListeningAllocatesNothing)
{
    Owned<CCountingEvent> event(kEventTestGuid, "Obj", "Quiet", nullptr);
    // With blank firing off and no armed task the event is not loaded, so Fire returns without
    // building data. With blank firing on, one firing allocates exactly one data object.
    event->SetFireBlanks(false);
    EXPECT_FALSE(event->IsLoaded());
    event->Fire(5);
    EXPECT_EQ(event->m_allocations, 0);
    event->SetFireBlanks(true);
    event->Fire(5);
    EXPECT_EQ(event->m_allocations, 1);
}

TEST_F(EventTest, FiringSchedulesOneActionPerArmedTaskAndPerformsTheFirst)
{
    Owned<CRteEvent> event(kEventTestGuid, "Stim", "OnsetTime", nullptr);
    Owned<CRecordingTask> a("a");
    Owned<CRecordingTask> b("b");
    // Both tasks hook the event by full name; arming them is what counts them on the event and
    // makes it loaded.
    CreateTask(a.get(), "Stim.OnsetTime");
    CreateTask(b.get(), "Stim.OnsetTime");
    ASSERT_TRUE(a->Arm());
    ASSERT_TRUE(b->Arm());
    EXPECT_EQ(event->GetArmedTaskCount(), 2u);
    EXPECT_TRUE(event->IsLoaded());

    // The clock reads 2500 while the firing is stamped 2400: the scheduled time comes from the
    // clock, and the stamp travels in the event data.
    m_clock.SetMilliseconds(2500);
    // Schedules an action for a and one for b, then runs a single update, which performs a's
    // action and leaves b's pending.
    event->Fire(2400);
    // One update runs inside the firing: the first action only.
    EXPECT_EQ(PerformLog(), std::vector<std::string>{"a"});
    CRtePtr<CTaskScheduleManager> schedule;
    schedule.Attach(event->GetTaskScheduleManager());
    ASSERT_EQ(schedule->GetCount(), 1u);
    CRtePtr<CTaskAction> pending;
    pending = schedule->InternalGetItem(1u);
    pending->Release(); // InternalGetItem's own reference
    EXPECT_EQ(pending->GetTimeScheduled(), 2500u) << "the clock's time, not the stamp";
    CRtePtr<CTaskActionManager> history;
    // A performed action moves to the history, keeping its scheduled time and the event data that
    // carries the firing's stamp.
    history.Attach(schedule->GetActionHistory());
    CRtePtr<CTaskAction> done;
    done = history->InternalGetItem(1u);
    done->Release();
    EXPECT_EQ(done->GetTimeScheduled(), 2500u);
    CRtePtr<CEventData> data;
    data.Attach(done->GetEventData());
    EXPECT_EQ(data->GetTimestamp(), 2400);

    // A second update performs the pending action, b's.
    schedule->UpdateTasks();
    EXPECT_EQ(PerformLog(), (std::vector<std::string>{"a", "b"}));

    // Disarmed tasks get nothing.
    a->Disarm();
    b->Disarm();
    PerformLog().clear();
    event->Fire(2600);
    EXPECT_TRUE(PerformLog().empty());
}

TEST(EventDataTest, ParameterConversions)
{
    Owned<CScriptEventData> data;
    struct Case
    {
        int32_t value;
        const char* type;
        int32_t expected;
    };
    // Numbers are narrowed to the named type with wrap-around, and type names match in any case.
    // For example, 300 as Byte is 300 - 256 = 44, and 200 gives 200 - 256 = -56. As Integer, 70000
    // gives 70000 - 65536 = 4464 and 40000 gives 40000 - 65536 = -25536. Long and String leave the
    // value whole.
    const Case cases[] = {
        {300, "Byte", 44},      {200, "byte", -56},         {-1, "Byte", -1},
        {127, "Byte", 127},     {70000, "Integer", 4464},   {40000, "INTEGER", -25536},
        {70000, "Long", 70000}, {-70000, "String", -70000},
    };
    for (const Case& c : cases)
    {
        // The parameter name is matched regardless of case, so "parameter" reaches the value
        // stored here.
        data->SetParameterValue(c.value);
        int32_t read = 0;
        EXPECT_TRUE(data->GetParameter("parameter", c.type, read)) << c.value << " " << c.type;
        EXPECT_EQ(read, c.expected) << c.value << " " << c.type;
    }
    // Read as text, the number comes back whole even when Byte is named.
    data->SetParameterValue(300);
    std::string text;
    EXPECT_TRUE(data->GetParameter("Parameter", "Byte", text));
    EXPECT_EQ(text, "300") << "texts are not narrowed";

    // Read as a number, the text gives its leading number after the leading space, so " 42 apples"
    // yields 42; read as text it comes back unchanged, spaces included.
    data->SetParameterText(" 42 apples");
    int32_t number = 0;
    EXPECT_TRUE(data->GetParameter("Parameter", "Long", number));
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(data->GetParameter("Parameter", "String", text));
    EXPECT_EQ(text, " 42 apples");

    // The timestamp is itself a parameter, named in any case. An unknown name, an empty name and
    // an empty type all fail.
    data->SetTimestamp(1234);
    EXPECT_TRUE(data->GetParameter("TIMESTAMP", "String", text));
    EXPECT_EQ(text, "1234");
    EXPECT_FALSE(data->GetParameter("Missing", "Long", number));
    EXPECT_FALSE(data->GetParameter("", "Long", number));
    EXPECT_FALSE(data->GetParameter("Timestamp", "", number));
}

TEST(EventDataTest, ParameterMaps)
{
    // Response data lists 15 parameters indexed from 0, with Data first and Timestamp last. An
    // index of -1 or of the count itself gives null.
    Owned<CEventDataResponseData> response(nullptr);
    EXPECT_EQ(response->GetParameterCount(), 15u);
    ASSERT_NE(response->GetParameter(14), nullptr);
    EXPECT_STREQ(response->GetParameter(14)->name, "Timestamp");
    EXPECT_STREQ(response->GetParameter(0)->name, "Data");
    EXPECT_EQ(response->GetParameter(15), nullptr);
    EXPECT_EQ(response->GetParameter(-1), nullptr);

    // Input-mask data lists 9, with Timestamp last. Supports checks name and type together,
    // ignoring case: RESP is offered as String but not as Byte, and SEQ is not in the map at all.
    Owned<CEventDataInputMask> mask(nullptr);
    EXPECT_EQ(mask->GetParameterCount(), 9u);
    EXPECT_STREQ(mask->GetParameter(8)->name, "Timestamp");
    EXPECT_TRUE(mask->Supports("acc", "LONG"));
    EXPECT_TRUE(mask->Supports("RESP", "String"));
    EXPECT_FALSE(mask->Supports("RESP", "Byte"));
    EXPECT_FALSE(mask->Supports("SEQ", "Long"));

    // Plain data carries one parameter, and script data carries two with Parameter at index 0.
    Owned<CEventData> plain;
    EXPECT_EQ(plain->GetParameterCount(), 1u);
    Owned<CScriptEventData> script;
    EXPECT_EQ(script->GetParameterCount(), 2u);
    EXPECT_STREQ(script->GetParameter(0)->name, "Parameter");
}

TEST(EventDataTest, DataWithoutItsObjectAnswersTheTimestampOnly)
{
    // With a null source, the timestamp still reads back because the data keeps it itself, but ACC
    // has nothing to answer it.
    Owned<CEventDataInputMask> empty(nullptr);
    empty->SetTimestamp(77);
    int32_t value = 0;
    EXPECT_TRUE(empty->GetParameter("Timestamp", "Long", value));
    EXPECT_EQ(value, 77);
    EXPECT_FALSE(empty->GetParameter("ACC", "Long", value));

    Owned<CValueObject> source;
    // Values are asked of CValueObject and then converted to the requested type. For example,
    // "12abc" read as Long gives 12 and RT's 300 read as String gives "300". Status is in the map
    // but unknown to the object, so it fails.
    Owned<CEventDataInputMask> mask(source.get());
    EXPECT_TRUE(mask->GetParameter("ACC", "Long", value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(mask->GetParameter("resp", "Long", value)) << "a text read as a number";
    EXPECT_EQ(value, 12);
    std::string text;
    EXPECT_TRUE(mask->GetParameter("RT", "String", text)) << "a number read as a text";
    EXPECT_EQ(text, "300");
    EXPECT_FALSE(mask->GetParameter("Status", "Long", value)) << "the object has no such value";
    // Names outside the data's own map are never asked of the object.
    EXPECT_FALSE(mask->GetParameter("Data", "Long", value));
    // Response data does list Data, so the same object's "12abc" answers it as 12.
    Owned<CEventDataResponseData> response(source.get());
    EXPECT_TRUE(response->GetParameter("Data", "Long", value));
}

TEST_F(EventTest, StoredMaskGoesWithTheNextFiringOnly)
{
    Owned<CRteEventInputMask> event(kEventTestGuid, "Keyboard", "Mask", nullptr);
    // Before a mask is stored the input-mask event does not fire blanks; storing one makes the
    // event report true.
    EXPECT_FALSE(event->GetFireBlanks());
    Owned<CValueObject> mask;
    mask->m_fireBlanks = true;
    event->SetInputMask(mask.get());
    EXPECT_TRUE(event->GetFireBlanks()) << "taken from the mask's device";

    Owned<CRecordingTask> task;
    CreateTask(task.get(), "Keyboard.Mask", 0, "ACC", "", "Long");
    // Asking about parameters does not use up the stored mask.
    EXPECT_TRUE(event->Supports("ACC", "Long"));
    // Records ACC for each firing, or -1 when the firing's data cannot answer it.
    std::vector<int32_t> seen;
    task->m_hook = [&](CEventData* data)
    {
        int32_t acc = -1;
        seen.push_back(data->GetParameter("ACC", "Long", acc) ? acc : -1);
    };
    task->Arm();
    // The first firing carries the stored mask, so ACC reads 1. The mask goes with that firing,
    // leaving the second firing's data without a source and the event's stored mask null.
    event->Fire(1);
    event->Fire(2);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, -1}));
    CRtePtr<CRteObject> stored;
    stored.Attach(event->GetInputMask());
    EXPECT_EQ(stored.Get(), nullptr);
}

TEST_F(EventTest, ScriptEventsCarryTheirParameter)
{
    Owned<CRteObject> parent;
    Owned<CScriptEvent> event("Go", parent.get());
    // The full name uses "Script" as its object part, not anything taken from the parent.
    EXPECT_EQ(event->GetFullName(), "Script.Go");
    CRtePtr<CRteObject> held;
    held.Attach(event->GetParent());
    EXPECT_EQ(held.Get(), parent.get());
    EXPECT_TRUE(event->Supports("Parameter", "Long"));

    Owned<CRecordingTask> task;
    // The task names the event in lower case; full-name lookup ignores case.
    CreateTask(task.get(), "script.go", 0, "Parameter", "", "String");
    std::vector<std::string> seen;
    task->m_hook = [&](CEventData* data)
    {
        std::string text;
        int32_t number = 0;
        data->GetParameter("Parameter", "String", text);
        data->GetParameter("Parameter", "Long", number);
        seen.push_back(text + "/" + std::to_string(number) + "@" + std::to_string(data->GetTimestamp()));
    };
    task->Arm();
    m_clock.SetMilliseconds(1500);
    // Each FireEvent stamps the clock's 1500. A number reads back as both text and Long, while "9
    // lives" reads as itself and as 9. With no argument the parameter reads as empty text and 0.
    event->FireEvent(7);
    event->FireEvent("9 lives");
    event->FireEvent();
    EXPECT_EQ(seen, (std::vector<std::string>{"7/7@1500", "9 lives/9@1500", "/0@1500"}));

    // With no realtime clock and a null parent, FireEvent must still return without failing; seen
    // keeps its three entries.
    qzxSetRealtimeClock(nullptr);
    Owned<CScriptEvent> clockless("NoClock", nullptr);
    clockless->FireEvent(1);
    EXPECT_EQ(seen.size(), 3u);
}

// The service lambdas capture nothing, so they reach these counts and the advisor through globals.
struct AdvisorLog
{
    int subscribed = 0;
    int processed = 0;
};
AdvisorLog g_advisorLog;
CRteObject* g_advisor = nullptr;

TEST_F(EventTest, AdvisorGetsFiringsWithSubscribers)
{
    Owned<CRteObject> advisor;
    g_advisor = advisor.get();
    g_advisorLog = {};
    EventAdvisorServices services;
    // Each call hands out a new reference to the same advisor.
    services.acquireAdvisor = []
    {
        g_advisor->AddRef();
        return g_advisor;
    };
    // Called once for each event built, as the count of 2 after two constructions shows; only the
    // event named Watched subscribes the advisor.
    services.subscribeModules = [](CRteObject*, CRteEvent* event)
    {
        ++g_advisorLog.subscribed;
        if (event->GetName() == "Watched")
            event->Subscribe(g_advisor);
    };
    services.processEvent = [](CRteObject* a, CRteEvent*, CEventData*)
    {
        EXPECT_EQ(a, g_advisor);
        ++g_advisorLog.processed;
    };
    // The services have to be in place before the events are built, since the subscribe hook runs
    // at construction.
    SetEventAdvisorServices(services);
    {
        Owned<CRteEvent> watched(kEventTestGuid, "X", "Watched", nullptr);
        Owned<CRteEvent> unwatched(kEventTestGuid, "X", "Unwatched", nullptr);
        EXPECT_EQ(g_advisorLog.subscribed, 2);
        EXPECT_EQ(watched->GetSubscriberCount(), 1u);
        // Subscribing the same advisor a second time does not add it again.
        watched->Subscribe(advisor.get());
        EXPECT_EQ(watched->GetSubscriberCount(), 1u) << "subscribed once";
        // A subscriber alone makes the event loaded, even with blank firing off. So the firing
        // reaches processEvent once, and the unwatched event calls nothing.
        watched->SetFireBlanks(false);
        EXPECT_TRUE(watched->IsLoaded());
        watched->Fire(1);
        unwatched->Fire(1);
        EXPECT_EQ(g_advisorLog.processed, 1);
        // Once the advisor is unsubscribed, firings no longer reach it.
        watched->Unsubscribe(advisor.get());
        watched->Fire(2);
        EXPECT_EQ(g_advisorLog.processed, 1);
        watched->Close();
        unwatched->Close();
    }
    // Empty services, so later tests fire events without the advisor.
    SetEventAdvisorServices({});
}

TEST_F(EventTest, CloseLetsGoOfEverything)
{
    Owned<CRteObject> parent;
    Owned<CRteEvent> event(kEventTestGuid, "P", "E", parent.get());
    Owned<CRecordingTask> task;
    CreateTask(task.get(), "P.E");
    task->Arm();
    // Close disarms the task, drops the parent and the schedule manager, and takes the event off
    // the manager's list.
    event->Close();
    EXPECT_EQ(event->GetArmedTaskCount(), 0u);
    EXPECT_EQ(event->GetParent(), nullptr);
    EXPECT_EQ(event->GetTaskScheduleManager(), nullptr);
    CRtePtr<CEventManager> manager;
    manager.Attach(CEventManager::Instance());
    EXPECT_EQ(manager->Get("P.E"), nullptr);
    event->Fire(1); // nothing to deliver to, and no failure
    EXPECT_TRUE(PerformLog().empty());
}

} // namespace

// An object's own events point back at it without keeping it alive: a named
// runnable object whose last reference goes is destroyed, with its events,
// and an event that someone still holds then has no parent.
TEST_F(EventTest, OwnedEventsLetTheirOwnerGo)
{
    auto* owner = new CRteObject();
    // The id is read before the last Release, because GetRteObjectById is how the test tells that
    // the object is gone.
    const int32_t ownerId = owner->GetID();
    CRteEvent* kept = new CRteEvent(kEventTestGuid, "Owner", "Kept", owner);
    CRtePtr<CRteObject> parent;
    parent.Attach(kept->GetParent());
    EXPECT_EQ(parent.Get(), owner);
    // The reference from GetParent has to go first, or the owner would outlive its Release.
    parent = nullptr;
    owner->Release();
    EXPECT_EQ(CRteObject::GetRteObjectById(ownerId), nullptr) << "destroyed";
    EXPECT_EQ(kept->GetParent(), nullptr);
    // The event was made with new and holds its own reference, so it outlives its owner until it
    // is closed and released here.
    kept->Close();
    kept->Release();
}

// A script event's parent is any object the script chose: the event keeps
// it until it closes.
TEST_F(EventTest, ScriptEventKeepsItsParentUntilClosed)
{
    auto* parent = new CRteObject();
    CScriptEvent* event = new CScriptEvent("Held", parent);
    // AddRef returns the new count: the creator's reference, the event's and this call's make 3.
    // The two Releases then leave only the event's.
    EXPECT_EQ(parent->AddRef(), 3u) << "the creator's, the event's and this one";
    parent->Release();
    parent->Release();
    CRtePtr<CRteObject> still;
    still.Attach(event->GetParent());
    EXPECT_EQ(still.Get(), parent);
    still = nullptr;
    // Close drops the event's hold on its parent, after which GetParent gives null.
    event->Close();
    EXPECT_EQ(event->GetParent(), nullptr);
    event->Release();
}
