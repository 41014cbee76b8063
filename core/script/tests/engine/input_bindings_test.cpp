// Input devices, input masks, mask filters, mask collections and the mask
// manager driven through the engine, on a fake keyboard whose masks are real
// input masks and a fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/rte_collection.h"
#include "core/runtime/input_filter_device.h"
#include "core/runtime/input_history_manager.h"
#include "core/runtime/target_manager.h"
#include "core/runtime/tests/mask_fixture.h"
#include "core/script/module_state.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_engine/fake_engine.h"
#include "tests/fake_engine/fake_internal.h"

namespace
{

using fake_engine::CallMethod;
using fake_engine::CallResult;
using fake_engine::GetProperty;
using fake_engine::SetProperty;
using fake_engine::Value;

// Refuses every response while attached.
class RefusingFilter : public CInputMaskFilter
{
public:
    bool FilterResponse(CResponseData*) override { return false; }

protected:
    // The destructor is protected, so instances end only through Release.
    ~RefusingFilter() override = default;
};

class InputBindings : public ::testing::Test
{
protected:
    // The clock reads 1000 ms before the instance exists, so any time the module takes from it
    // during startup is fixed.
    void SetUp() override
    {
        m_clock.SetMilliseconds(1000);
        qzxSetRealtimeClock(&m_clock);
        m_instance = fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
        ASSERT_NE(m_instance, nullptr);
        m_keyboard = new TestKeyboard();
        m_keyboard->SetName("Keyboard");
        ASSERT_EQ(m_keyboard->Open(), 0u);
    }
    // The instance is destroyed while the fake clock is still installed, and the clock is cleared
    // afterwards.
    void TearDown() override
    {
        QzvmDestroyInstance(m_instance);
        qzxSetRealtimeClock(nullptr);
    }

    // CreateInputMask on the keyboard with the given arguments.
    CallResult Create(const std::vector<Value>& args)
    {
        return CallMethod(m_instance, "InputDevice", m_keyboard, "CreateInputMask", args);
    }
    // The six required arguments, then those given.
    static std::vector<Value> MaskArgs(const char* allowable, const char* correct, int32_t timeLimit,
                                       int32_t maxCount, int32_t endAction, std::vector<Value> more = {})
    {
        // The sixth required argument is passed as false in every test. Extra values follow in
        // order: termination response, user tag, custom options, echo clients and then a further
        // object.
        std::vector<Value> args{Value::String(allowable), Value::String(correct), Value::Long(timeLimit),
                                Value::Long(maxCount),    Value::Long(endAction),  Value::Boolean(false)};
        for (Value& v : more)
        {
            args.push_back(std::move(v));
        }
        return args;
    }
    // Returns the created mask with the reference the call handed back, which the caller must
    // release. If the call raises or returns another class, it records a failure and returns null.
    CInputMask* CreateMask(const std::vector<Value>& args)
    {
        CallResult r = Create(args);
        EXPECT_FALSE(r.raised) << r.number << " " << r.text;
        auto* mask = dynamic_cast<CInputMask*>(static_cast<CRteObject*>(r.result.objVal));
        EXPECT_NE(mask, nullptr);
        return mask;
    }
    // A call of one dispatch index with the object in slot 1, as the engine
    // makes it, with any argument count.
    CallResult DispatchRaw(uint16_t index, void* object, const std::vector<Value>& args, int32_t count)
    {
        QzvmArgBlock block;
        block.thread = static_cast<QzvmThread*>(fake_engine::MainThread(m_instance));
        block.slots.resize(2);
        block.slots[1].type = QZVT_OBJECT;
        block.slots[1].objVal = object;
        for (const Value& v : args)
        {
            block.slots.push_back(v.variant);
        }
        block.thread->raised = false;
        RuntimeCallback(block.thread, index, count, &block);
        CallResult result;
        result.raised = block.thread->raised;
        result.number = block.thread->raisedNumber;
        result.result = block.slots[0];
        block.thread->raised = false;
        return result;
    }
    // Poll is what delivers the queued press to any armed masks; Push alone does not.
    void Press(char key, uint32_t time)
    {
        m_keyboard->Push(key, true, time);
        m_keyboard->Poll();
    }

    tessaly::FakeClock m_clock;
    qzHINSTANCE m_instance = nullptr;
    TestKeyboard* m_keyboard = nullptr;
};

TEST_F(InputBindings, CreateInputMaskRefusesBadArgumentsWithoutLeakingTheMask)
{
    // A FakeEchoClient is used both as an object that is not a collection and as the one member of
    // the valid echo collection further down.
    auto* notCollection = new tessaly::FakeEchoClient();
    const struct
    {
        const char* what;
        std::vector<Value> args;
        int32_t error;
    } cases[] = {
        {"end action -1", MaskArgs("abc", "a", 1000, 1, -1), 10016},
        {"end action 3", MaskArgs("abc", "a", 1000, 1, 3), 10016},
        {"echo clients a number",
         MaskArgs("abc", "a", 1000, 1, 0, {Value::String(""), Value::String(""), Value::String(""), Value::Long(5)}),
         10015},
        {"echo clients a text",
         MaskArgs("abc", "a", 1000, 1, 0,
                  {Value::String(""), Value::String(""), Value::String(""), Value::String("x")}),
         10015},
        {"unknown allowable key", MaskArgs("abq", "a", 1000, 1, 0), 10000},
        {"empty allowable", MaskArgs("", "", 1000, 1, 0), 10001},
        {"duplicate allowable", MaskArgs("aa", "a", 1000, 1, 0), 10002},
        {"correct not allowable", MaskArgs("abc", "d", 1000, 1, 0), 10018},
        {"time limit -4", MaskArgs("abc", "a", -4, 1, 0), 10092},
        {"termination not convertible", MaskArgs("abc", "a", 1000, 1, 0, {Value::String("zz")}), 10017},
        {"termination not allowable", MaskArgs("abc", "a", 1000, 1, 0, {Value::String("d")}), 10019},
        {"unknown custom option",
         MaskArgs("abc", "a", 1000, 1, 0, {Value::String(""), Value::String(""), Value::String("Colour:red")}), 10020},
        {"reserved object",
         MaskArgs("abc", "a", 1000, 1, 0,
                  {Value::String(""), Value::String(""), Value::String(""), Value::Object(nullptr),
                   Value::Object(static_cast<CRteObject*>(notCollection))}),
         10024},
    };
    // Each refused argument set must leave the live object count unchanged, so a mask built before
    // validation failed must already have been released. No result object may come back either.
    for (const auto& c : cases)
    {
        const int32_t objects = CRteObject::GetRteObjectCount();
        CallResult r = Create(c.args);
        EXPECT_TRUE(r.raised) << c.what;
        EXPECT_EQ(r.number, c.error) << c.what << ": " << r.text;
        EXPECT_FALSE(r.fatal) << c.what;
        EXPECT_EQ(r.result.objVal, nullptr) << c.what;
        EXPECT_EQ(CRteObject::GetRteObjectCount(), objects) << c.what << ": the refused mask is gone";
    }

    // A collection of echo clients is taken over; Nothing, or an object that
    // is no collection, stands for none; anything else in the collection is
    // refused by the mask.
    auto* echoes = new CRteCollection();
    echoes->Add(notCollection, "");
    auto* wrong = new CRteCollection();
    wrong->Add(static_cast<CRteObject*>(m_keyboard), "");
    auto withEchoes = [](CRteObject* echo) {
        return MaskArgs("abc", "a", 1000, 1, 0,
                        {Value::String(""), Value::String(""), Value::String(""), Value::Object(echo)});
    };
    const struct
    {
        CRteObject* echo;
        uint32_t clients;
    } echoCases[] = {{echoes, 1}, {nullptr, 0}, {notCollection, 0}};
    for (const auto& c : echoCases)
    {
        CInputMask* mask = CreateMask(withEchoes(c.echo));
        ASSERT_NE(mask, nullptr);
        // Attach adopts the reference returned by the getter, so the manager is released when
        // clients leaves scope.
        CRtePtr<CEchoClientManager> clients;
        clients.Attach(mask->GetEchoClientManager());
        EXPECT_EQ(clients->GetCount(), c.clients);
        mask->Release();
    }
    // A collection holding the keyboard, which is no echo client, is refused with its own number.
    EXPECT_EQ(Create(withEchoes(wrong)).number, 10023);
    wrong->Release();
    echoes->Release();
    notCollection->Release();
}

TEST_F(InputBindings, DeviceSettingsRoundTrip)
{
    m_keyboard->SetAutoResponseSupported(true);
    const struct
    {
        const char* property;
        Value value;
        std::string text; // String properties
        int32_t number;   // Long and Boolean properties
    } cases[] = {
        {"AutoResponseCorrectProbability", Value::String("50%"), "50%", 0},
        {"AutoResponseCorrectProbability", Value::String("29"), "29%", 0},
        {"AutoResponseTimeLimitLowerBound", Value::String("no digits"), "0%", 0},
        {"AutoResponseTimeLimitUpperBound", Value::String("%1%2%0%"), "120%", 0},
        {"AutoResponseMaxCountLowerBound", Value::String("-25%"), "-25%", 0},
        {"AutoResponseMaxCountUpperBound", Value::String("100%"), "100%", 0},
        {"AutoResponseAllowableOverride", Value::String("{ANY}"), "{ANY}", 0},
        {"AutoResponseTimeLimitWhenInfinite", Value::Long(2500), "", 2500},
        {"AutoResponseDelayBetweenResponses", Value::Long(-1), "", -1},
        {"AutoResponseEnabled", Value::Boolean(false), "", 0},
        {"AutoResponseEnabled", Value::Boolean(true), "", -1},
    };
    for (const auto& c : cases)
    {
        CallResult set = SetProperty(m_instance, "InputDevice", m_keyboard, c.property, c.value);
        ASSERT_FALSE(set.raised) << c.property << ": " << set.text;
        CallResult get = GetProperty(m_instance, "InputDevice", m_keyboard, c.property);
        ASSERT_FALSE(get.raised) << c.property;
        // Booleans are compared by boolVal, with true read as -1. Other string-set properties are
        // compared as text, and the rest by lVal.
        if (get.result.type == QZVT_BOOLEAN)
        {
            EXPECT_EQ(get.result.boolVal, c.number) << c.property;
        }
        else if (c.value.variant.type == QZVT_STRING)
        {
            EXPECT_EQ(get.resultText, c.text) << c.property;
        }
        else
        {
            EXPECT_EQ(get.result.lVal, c.number) << c.property;
        }
    }

    // The key sequences: refused by a device class without them, kept by one with them.
    const char* sequences[] = {"SystemAbortWatchSequence", "UserBreakSequence", "ConditionalExitSequence"};
    for (const char* property : sequences)
    {
        // The sequence properties raise 10082 while the device does not support sequences. Once it
        // does, any text is stored as given, even text that is not a key sequence.
        EXPECT_EQ(SetProperty(m_instance, "InputDevice", m_keyboard, property, Value::String("{ESC}")).number, 10082)
            << property;
    }
    m_keyboard->SetSupportsSequences(true);
    for (const char* property : sequences)
    {
        EXPECT_FALSE(SetProperty(m_instance, "InputDevice", m_keyboard, property, Value::String("xyz")).raised);
        EXPECT_EQ(GetProperty(m_instance, "InputDevice", m_keyboard, property).resultText, "xyz") << property;
    }

    EXPECT_EQ(GetProperty(m_instance, "InputDevice", m_keyboard, "CollectionMode").result.lVal, qzPressesOnly);
    EXPECT_EQ(GetProperty(m_instance, "InputDevice", m_keyboard, "EmulateDeviceName").resultText, "");
    // Attaching the returned object ensures the property's reference is released once the cast
    // check is done.
    auto objectOf = [&](const char* property) {
        CallResult r = GetProperty(m_instance, "InputDevice", m_keyboard, property);
        EXPECT_FALSE(r.raised) << property;
        auto* object = static_cast<CRteObject*>(r.result.objVal);
        CRtePtr<CRteObject> held;
        held.Attach(object);
        return held;
    };
    EXPECT_NE(dynamic_cast<CInputHistoryManager*>(objectOf("History").Get()), nullptr);
    EXPECT_NE(dynamic_cast<CTargetManager*>(objectOf("Targets").Get()), nullptr);
    EXPECT_NE(dynamic_cast<CRteCollection*>(objectOf("FilterDevices").Get()), nullptr);
}

TEST_F(InputBindings, InsertResponseTakesAnOptionalTime)
{
    CRtePtr<CInputHistoryManager> history;
    history.Attach(m_keyboard->GetInputHistoryManager());
    ASSERT_FALSE(CallMethod(m_instance, "InputDevice", m_keyboard, "InsertResponse",
                            {Value::String("a"), Value::Long(1234)})
                     .raised);
    // The second response carries no time, so it must take the clock's 2000 and not reuse the
    // first response's 1234.
    m_clock.SetMilliseconds(2000);
    ASSERT_FALSE(CallMethod(m_instance, "InputDevice", m_keyboard, "InsertResponse", {Value::String("b")}).raised);
    // The history is only updated on Poll, and its items are numbered from 1.
    m_keyboard->Poll();
    ASSERT_EQ(history->GetCount(), 2u);
    CRtePtr<CResponseData> first;
    first.Attach(dynamic_cast<CResponseData*>(history->GetItem(1u)));
    CRtePtr<CResponseData> second;
    second.Attach(dynamic_cast<CResponseData*>(history->GetItem(2u)));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetResponse(), "a");
    EXPECT_EQ(first->GetTime(), 1234u);
    EXPECT_EQ(second->GetResponse(), "b");
    EXPECT_EQ(second->GetTime(), 2000u) << "no time: the clock's time now";

    // Any other argument count (the object included) is refused.
    for (int32_t count : {1, 4})
    {
        // Three argument slots are always supplied, so only the claimed count differs. Counts 1
        // and 4 both lie outside the accepted forms of two or three.
        CallResult r = DispatchRaw(320, m_keyboard, {Value::Long(0), Value::Long(0), Value::Long(0)}, count);
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.number, 10009) << count;
    }
}

TEST_F(InputBindings, MaskPropertiesAsCreated)
{
    // Arguments: allowable "abc", correct "b", 1500 ms limit, two responses, end action 1, then
    // termination "c", user tag "trial 7" and the custom option that turns auto response off.
    CInputMask* mask =
        CreateMask(MaskArgs("abc", "b", 1500, 2, 1,
                            {Value::String("c"), Value::String("trial 7"), Value::String("AutoResponseEnabled:no")}));
    ASSERT_NE(mask, nullptr);
    const struct
    {
        const char* property;
        std::string text;
        int32_t number;
    } cases[] = {
        {"AllowableResponse", "abc", 0},
        {"CRESP", "b", 0},
        {"RESP", "", 0},
        {"TerminationResponse", "c", 0},
        {"UserTag", "trial 7", 0},
        {"TimeLimit", "", 1500},
        {"MaxCount", "", 2},
        {"EndResponseAction", "", 1},
        {"FlushInputBuffer", "", 0},
        {"ACC", "", 0},
        {"RT", "", 0},
        {"RTTime", "", 0},
        {"Status", "", qzStatusUnarmed},
        {"AutoResponseEnabled", "", 0},
    };
    for (const auto& c : cases)
    {
        CallResult r = GetProperty(m_instance, "InputMask", mask, c.property);
        ASSERT_FALSE(r.raised) << c.property;
        // An expected text that is not empty forces a text comparison whatever type comes back.
        // Otherwise Booleans are compared by boolVal and everything else by lVal.
        if (r.result.type == QZVT_STRING || !c.text.empty())
        {
            EXPECT_EQ(r.resultText, c.text) << c.property;
        }
        else if (r.result.type == QZVT_BOOLEAN)
        {
            EXPECT_EQ(r.result.boolVal, c.number) << c.property;
        }
        else
        {
            EXPECT_EQ(r.result.lVal, c.number) << c.property;
        }
    }
    // The custom option only set the starting value; the property can still turn auto response on.
    EXPECT_FALSE(SetProperty(m_instance, "InputMask", mask, "AutoResponseEnabled", Value::Boolean(true)).raised);
    EXPECT_TRUE(mask->GetAutoResponseEnabled());
    EXPECT_EQ(CallMethod(m_instance, "InputMask", mask, "IsPending", {}).result.boolVal, 0);

    const struct
    {
        const char* property;
        bool (*isClass)(CRteObject*);
    } collections[] = {
        {"Responses", [](CRteObject* o) { return dynamic_cast<CResponseDataCollection*>(o) != nullptr; }},
        {"AutoResponses", [](CRteObject* o) { return dynamic_cast<CAutoResponseCollection*>(o) != nullptr; }},
        {"EchoClients", [](CRteObject* o) { return dynamic_cast<CEchoClientManager*>(o) != nullptr; }},
    };
    for (const auto& c : collections)
    {
        CRtePtr<CRteObject> object;
        object.Attach(static_cast<CRteObject*>(GetProperty(m_instance, "InputMask", mask, c.property).result.objVal));
        EXPECT_TRUE(c.isClass(object.Get())) << c.property;
    }

    // Ending a mask that is not armed is refused.
    EXPECT_EQ(CallMethod(m_instance, "InputMask", mask, "Terminate", {}).number, 10022);
    // Terminate and Timeout refuse the unarmed mask with different numbers.
    EXPECT_EQ(CallMethod(m_instance, "InputMask", mask, "Timeout", {}).number, 10060);
    mask->Release();
}

TEST_F(InputBindings, ArmedMaskRecordsAResponseForItsOwner)
{
    auto* owner = new TestOwner();
    owner->SetName("Stim");
    CRtePtr<CInputMaskManager> manager;
    manager.Attach(owner->GetInputMaskManager());
    CInputMask* first = CreateMask(MaskArgs("abc", "b", 5000, 1, 0));
    CInputMask* second = CreateMask(MaskArgs("xyz", "x", 5000, 1, 0));
    ASSERT_TRUE(first && second);
    // The first mask joins the manager directly through the generic collection Add. The second
    // goes into the custom collection under the key "late" and reaches the manager only when masks
    // are armed.
    ASSERT_FALSE(CallMethod(m_instance, "RteCollection", manager.Get(), "Add", {Value::Object(first)}).raised);
    CRtePtr<CInputMaskCollection> custom;
    custom.Attach(static_cast<CInputMaskCollection*>(
        static_cast<CRteObject*>(GetProperty(m_instance, "InputMaskManager", manager.Get(), "CustomInputMasks")
                                     .result.objVal)));
    ASSERT_TRUE(custom);
    ASSERT_FALSE(CallMethod(m_instance, "RteCollection", custom.Get(), "Add",
                            {Value::Object(second), Value::String("late")})
                     .raised);
    EXPECT_EQ(CallMethod(m_instance, "InputMaskManager", manager.Get(), "IsPending", {}).result.boolVal, 0);

    owner->ArmInputMasks();
    EXPECT_EQ(manager->GetCount(), 2u) << "the custom mask joined at arming";
    EXPECT_EQ(CallMethod(m_instance, "InputMaskManager", manager.Get(), "IsPending", {}).result.boolVal, -1);
    EXPECT_EQ(CallMethod(m_instance, "InputMask", first, "IsPending", {}).result.boolVal, -1);

    // Pressing the correct key once reaches the mask's limit of one response. ACC becomes 1,
    // RTTime holds the absolute 1240, RT is 1240 minus the manager's onset, and the status becomes
    // the max-count state. The owner receives RESP and ACC too, and with no other mask pending the
    // manager is no longer pending.
    Press('b', 1240);
    EXPECT_EQ(GetProperty(m_instance, "InputMask", first, "RESP").resultText, "b");
    EXPECT_EQ(GetProperty(m_instance, "InputMask", first, "ACC").result.lVal, 1);
    EXPECT_EQ(GetProperty(m_instance, "InputMask", first, "RTTime").result.lVal, 1240);
    EXPECT_EQ(GetProperty(m_instance, "InputMask", first, "RT").result.lVal,
              static_cast<int32_t>(1240 - manager->GetOnsetTime()));
    EXPECT_EQ(GetProperty(m_instance, "InputMask", first, "Status").result.lVal, qzStatusMaxCount);
    EXPECT_EQ(CallMethod(m_instance, "InputMask", first, "IsPending", {}).result.boolVal, 0);
    EXPECT_EQ(CallMethod(m_instance, "InputMaskManager", manager.Get(), "IsPending", {}).result.boolVal, 0);
    EXPECT_EQ(owner->GetRESP(), "b");
    EXPECT_EQ(owner->GetACC(), 1);
    CRtePtr<CResponseDataCollection> responses;
    responses.Attach(static_cast<CResponseDataCollection*>(static_cast<CRteObject*>(
        GetProperty(m_instance, "InputMaskManager", manager.Get(), "Responses").result.objVal)));
    ASSERT_TRUE(responses);
    EXPECT_EQ(responses->GetCount(), 1u);

    // The second mask is still armed: the manager ends it on request.
    EXPECT_FALSE(CallMethod(m_instance, "InputMaskManager", manager.Get(), "Timeout", {}).raised);
    EXPECT_EQ(second->GetStatus(), qzStatusTimeout);
    EXPECT_EQ(CallMethod(m_instance, "InputMask", second, "IsPending", {}).result.boolVal, 0);
    // The first mask ended on its own, so Terminate on it is refused, while Terminate on the
    // manager with nothing armed succeeds.
    EXPECT_EQ(CallMethod(m_instance, "InputMask", first, "Terminate", {}).number, 10022);
    EXPECT_FALSE(CallMethod(m_instance, "InputMaskManager", manager.Get(), "Terminate", {}).raised)
        << "no armed mask: nothing to end";

    // Items by index: the manager's (409) and the typed collection's (407); by key (406).
    EXPECT_EQ(DispatchRaw(409, manager.Get(), {Value::Long(2)}, 2).result.objVal, second);
    second->Release();
    EXPECT_EQ(DispatchRaw(407, manager.Get(), {Value::Long(1)}, 2).result.objVal, first);
    first->Release();
    // Reset empties the manager, and the removed masks return to the unarmed state.
    EXPECT_FALSE(CallMethod(m_instance, "InputMaskManager", manager.Get(), "Reset", {}).raised);
    EXPECT_EQ(manager->GetCount(), 0u);
    EXPECT_EQ(first->GetStatus(), qzStatusUnarmed) << "a removed mask is closed";

    // A manager without owner refuses to end its masks.
    auto* orphan = new CInputMaskManager();
    // All three methods need an owner and raise 10025 on a manager created without one.
    for (const char* method : {"Terminate", "Timeout", "Reset"})
    {
        EXPECT_EQ(CallMethod(m_instance, "InputMaskManager", orphan, method, {}).number, 10025) << method;
    }
    orphan->Release();
    first->Release();
    second->Release();
    owner->Release();
}

TEST_F(InputBindings, FiltersCollectionsAndCasts)
{
    auto* owner = new TestOwner();
    owner->SetName("Stim");
    CRtePtr<CInputMaskManager> manager;
    manager.Attach(owner->GetInputMaskManager());
    CInputMask* mask = CreateMask(MaskArgs("abc", "a", 5000, 1, 0));
    ASSERT_NE(mask, nullptr);
    manager->Add(mask, "");
    auto* filter = new RefusingFilter();

    // Nothing and objects of another class attach nothing.
    for (void* other : {static_cast<void*>(nullptr), static_cast<void*>(static_cast<CRteObject*>(m_keyboard))})
    {
        EXPECT_FALSE(CallMethod(m_instance, "InputMask", mask, "AttachFilter", {Value::Object(other)}).raised);
        EXPECT_FALSE(CallMethod(m_instance, "InputMask", mask, "DetachFilter", {Value::Object(other)}).raised);
    }
    ASSERT_FALSE(CallMethod(m_instance, "InputMask", mask, "AttachFilter",
                            {Value::Object(static_cast<CRteObject*>(filter))})
                     .raised);
    // The filter reports the mask it serves with a new reference, which served adopts. A second
    // Attach replaces what it held.
    CRtePtr<CInputMask> served;
    served.Attach(filter->GetInputMask());
    EXPECT_EQ(served.Get(), mask);
    owner->ArmInputMasks();
    // The mask is armed but the filter refuses the press, so no response is recorded. Once the
    // filter is detached, a later press of the same key is recorded.
    Press('a', 1100);
    EXPECT_EQ(mask->GetResponse(), "") << "the filter refused the response";
    ASSERT_FALSE(CallMethod(m_instance, "InputMask", mask, "DetachFilter",
                            {Value::Object(static_cast<CRteObject*>(filter))})
                     .raised);
    served.Attach(filter->GetInputMask());
    EXPECT_EQ(served.Get(), nullptr);
    Press('a', 1200);
    EXPECT_EQ(mask->GetResponse(), "a");

    // Typed items: a collection holding something else answers Nothing.
    auto* mixed = new CRteCollection();
    mixed->Add(static_cast<CRteObject*>(m_keyboard), "kbd");
    mixed->Add(mask, "mask");
    // The typed Item answers Nothing for an entry of another class, by key or by index, instead of
    // raising. Only the entry that really is a mask comes back.
    EXPECT_EQ(CallMethod(m_instance, "InputMaskCollection", mixed, "Item", {Value::String("kbd")}).result.objVal,
              nullptr);
    EXPECT_EQ(DispatchRaw(407, mixed, {Value::Long(1)}, 2).result.objVal, nullptr);
    EXPECT_EQ(CallMethod(m_instance, "InputMaskCollection", mixed, "Item", {Value::String("mask")}).result.objVal,
              mask);
    mask->Release();

    CRtePtr<CInputMaskCollection> custom;
    custom.Attach(manager->GetCustomInputMasks());
    const struct
    {
        const char* cast;
        CRteObject* fits;
    } casts[] = {
        {"CInputMask", mask},
        {"CInputMaskFilter", filter},
        {"CInputMaskManager", manager.Get()},
        {"CInputMaskCollection", custom.Get()},
    };
    // Each cast function returns its argument only if the object is of that class, and answers
    // Nothing otherwise. A plain collection fits none of the four, not even CInputMaskCollection.
    // A successful cast adds a reference, which is released here.
    for (const auto& c : casts)
    {
        CallResult same = fake_engine::CallGlobal(m_instance, c.cast, {Value::Object(c.fits)});
        EXPECT_EQ(same.result.objVal, c.fits) << c.cast;
        if (same.result.objVal)
        {
            c.fits->Release();
        }
        EXPECT_EQ(fake_engine::CallGlobal(m_instance, c.cast, {Value::Object(mixed)}).result.objVal, nullptr)
            << c.cast;
    }
    mixed->Release();
    filter->Release();
    owner->Release();
}

} // namespace
