// The object model's bindings driven through the engine: life cycles,
// collections, versions, the object table and the casts.
#include <gtest/gtest.h>

#include "core/object/rte_collection.h"
#include "core/object/rte_version.h"
#include "core/runtime/summation.h"
#include "core/runtime/target.h"
#include "core/script/binding_table.h"
#include "core/script/module_state.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

using fake_engine::CallGlobal;
using fake_engine::CallMethod;
using fake_engine::CallResult;
using fake_engine::GetProperty;
using fake_engine::Value;

// Each test gets a fresh BaseKit-only instance. Every object reference the test receives is
// collected in m_owned and released in TearDown.
class ObjectBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_instance = fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
        ASSERT_NE(m_instance, nullptr);
    }
    void TearDown() override
    {
        // References are released before the instance is destroyed.
        for (CRteObject* o : m_owned)
        {
            o->Release();
        }
        QzvmDestroyInstance(m_instance);
    }
    // Creates through the class's life-cycle entry; the test owns the object.
    CRteObject* Create(const char* className)
    {
        CallResult r = fake_engine::CreateObject(m_instance, className);
        EXPECT_FALSE(r.raised) << className << ": " << r.text;
        auto* o = static_cast<CRteObject*>(r.result.objVal);
        if (o)
        {
            m_owned.push_back(o);
        }
        return o;
    }
    // An object result handed to the test: it owns the reference.
    CRteObject* Take(const CallResult& r)
    {
        EXPECT_FALSE(r.raised) << r.text;
        // Only an object-typed result is taken. Any other type, or a null object, gives nullptr,
        // which is what ends the enumeration loop below.
        auto* o = r.result.type == QZVT_OBJECT ? static_cast<CRteObject*>(r.result.objVal) : nullptr;
        if (o)
        {
            m_owned.push_back(o);
        }
        return o;
    }

    qzHINSTANCE m_instance = nullptr;
    std::vector<CRteObject*> m_owned;
};

// Expects a raised, non-fatal error with the given number, and prints the error text if the number
// differs.
void ObjectBindingsExpectError(const CallResult& r, int32_t number)
{
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.number, number) << r.text;
    EXPECT_FALSE(r.fatal);
}

TEST_F(ObjectBindings, CreatableAndAbstractClasses)
{
    for (const char* creatable : {"RteVersion", "RteCollection", "Summation", "LoggableSummation", "Int64",
                                  "EchoClientCollection", "TargetCollection", "AutoResponseCollection"})
    {
        SCOPED_TRACE(creatable);
        CRteObject* o = Create(creatable);
        ASSERT_NE(o, nullptr);
        // The engine's add and release reach the object's count.
        EXPECT_FALSE(fake_engine::AddRefObject(m_instance, creatable, o).raised);
        EXPECT_FALSE(fake_engine::ReleaseObject(m_instance, creatable, o).raised);
    }
    // Creating any of these classes raises 10069 with the abstract-object text.
    for (const char* abstract : {"InputMask", "TaskManager", "RteObject", "EventData", "Task"})
    {
        SCOPED_TRACE(abstract);
        CallResult r = fake_engine::CreateObject(m_instance, abstract);
        ObjectBindingsExpectError(r, 10069);
        EXPECT_EQ(r.text, "Can not create new instance of abstract object");
    }
}

TEST_F(ObjectBindings, CollectionAddItemRemoveAndEnumerate)
{
    CRteObject* coll = Create("RteCollection");
    CRteObject* a = Create("Summation");
    CRteObject* b = Create("Summation");
    CRteObject* c = Create("Summation");
    // Adding a null object raises 10029.
    ObjectBindingsExpectError(CallMethod(m_instance, "RteCollection", coll, "Add", {Value::Object(nullptr)}),
                              10029);
    // a goes in under key "a"; b goes in without a key.
    EXPECT_FALSE(CallMethod(m_instance, "RteCollection", coll, "Add", {Value::Object(a), Value::String("a")}).raised);
    EXPECT_FALSE(CallMethod(m_instance, "RteCollection", coll, "Add", {Value::Object(b)}).raised);
    // An empty key and a before index of 0: at the end.
    EXPECT_FALSE(CallMethod(m_instance, "RteCollection", coll, "Add",
                            {Value::Object(c), Value::String(""), Value::Long(0)})
                     .raised);
    // Before the first element by key.
    CRteObject* d = Create("Summation");
    // d is added under key "d" before the element keyed "a", which gives the order d, a, b, c.
    EXPECT_FALSE(CallMethod(m_instance, "RteCollection", coll, "Add",
                            {Value::Object(d), Value::String("d"), Value::String("a")})
                     .raised);
    // A double as the third argument raises 10028. Longs as both third and fourth arguments raise
    // 10026, and two Empty values raise 10027. None of these adds anything, so the count stays at
    // 4.
    ObjectBindingsExpectError(CallMethod(m_instance, "RteCollection", coll, "Add",
                                         {Value::Object(d), Value::String(""), Value::Double(1.5)}),
                              10028);
    ObjectBindingsExpectError(
        CallMethod(m_instance, "RteCollection", coll, "Add",
                   {Value::Object(d), Value::String(""), Value::Long(1), Value::Long(1)}),
        10026);
    ObjectBindingsExpectError(
        CallMethod(m_instance, "RteCollection", coll, "Add",
                   {Value::Object(d), Value::String(""), Value::Empty(), Value::Empty()}),
        10027);
    EXPECT_EQ(GetProperty(m_instance, "RteCollection", coll, "Count").result.lVal, 4);

    // Key "A" finds the element added as "a".
    EXPECT_EQ(Take(CallMethod(m_instance, "RteCollection", coll, "Item", {Value::String("A")})), a);
    // HasItem answers -1 for an object or a key it holds. A long 1 gives 0, even though the
    // collection holds four elements.
    EXPECT_EQ(CallMethod(m_instance, "RteCollection", coll, "HasItem", {Value::Object(c)}).result.boolVal, -1);
    EXPECT_EQ(CallMethod(m_instance, "RteCollection", coll, "HasItem", {Value::String("d")}).result.boolVal, -1);
    EXPECT_EQ(CallMethod(m_instance, "RteCollection", coll, "HasItem", {Value::Long(1)}).result.boolVal, 0);

    // For Each: the enumerator hands out the elements in order, then Nothing.
    CRteObject* e = Take(GetProperty(m_instance, "RteCollection", coll, ".NewEnum"));
    ASSERT_NE(e, nullptr);
    std::vector<CRteObject*> seen;
    // Each element handed out is owned by the test. A null result ends the loop.
    while (CRteObject* next = Take(GetProperty(m_instance, "RteCollectionEnum", e, ".Next")))
    {
        seen.push_back(next);
    }
    EXPECT_EQ(seen, (std::vector<CRteObject*>{d, a, b, c}));

    // Remove with a double raises 10048.
    ObjectBindingsExpectError(CallMethod(m_instance, "RteCollection", coll, "Remove", {Value::Double(1.0)}),
                              10048);
    EXPECT_FALSE(CallMethod(m_instance, "RteCollection", coll, "Remove", {Value::String("a")}).raised);
    // Removing by object needs a collection without keys.
    EXPECT_FALSE(CallMethod(m_instance, "RteCollection", coll, "Remove", {Value::String("d")}).raised);
    // After "a" and "d" are removed, the remaining b and c have no keys, so removing b by object
    // succeeds.
    CallResult removed = CallMethod(m_instance, "RteCollection", coll, "Remove", {Value::Object(b)});
    EXPECT_FALSE(removed.raised) << removed.number << " " << removed.text;
    // An integer 1 removes c, the only element left, which brings the count to 0.
    EXPECT_FALSE(CallMethod(m_instance, "RteCollection", coll, "Remove", {Value::Integer(1)}).raised);
    EXPECT_EQ(GetProperty(m_instance, "RteCollection", coll, "Count").result.lVal, 0);
    // RemoveAll empties a collection that holds an element again.
    EXPECT_FALSE(CallMethod(m_instance, "RteCollection", coll, "Add", {Value::Object(a)}).raised);
    EXPECT_FALSE(CallMethod(m_instance, "RteCollection", coll, "RemoveAll", {}).raised);
    EXPECT_EQ(GetProperty(m_instance, "RteCollection", coll, "Count").result.lVal, 0);
}

TEST_F(ObjectBindings, VersionComparisonsAndPatchText)
{
    auto* v = static_cast<CRteVersion*>(Create("RteVersion"));
    auto* w = static_cast<CRteVersion*>(Create("RteVersion"));
    CRteObject* other = Create("Summation");
    EXPECT_EQ(GetProperty(m_instance, "RteVersion", v, "Patch").resultText, "");
    // v gets patch 'b' and minor 2 while w keeps its defaults, so v ranks above w.
    v->InternalSetPatch(u'b');
    EXPECT_EQ(GetProperty(m_instance, "RteVersion", v, "Patch").resultText, "b");
    v->InternalSetMinor(2);
    struct Case
    {
        const char* member;
        Value arg;
        int16_t expected;
    } cases[] = {
        {"IsEqual", Value::Object(nullptr), 0},  {"IsGreater", Value::Object(nullptr), -1},
        {"IsEqual", Value::Object(other), 0},    {"IsGreater", Value::Object(other), -1},
        {"IsEqual", Value::Object(w), 0},        {"IsGreater", Value::Object(w), -1},
        {"IsEqual", Value::Object(v), -1},       {"IsGreater", Value::Object(v), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.member);
        CallResult r = CallMethod(m_instance, "RteVersion", v, c.member, {c.arg});
        EXPECT_FALSE(r.raised) << r.text;
        EXPECT_EQ(r.result.boolVal, c.expected);
    }
    // Compared only up to the major number, the two are equal.
    EXPECT_EQ(CallMethod(m_instance, "RteVersion", v, "IsEqual", {Value::Object(w), Value::Long(0)}).result.boolVal,
              -1);
}

TEST_F(ObjectBindings, CastsAndObjectIds)
{
    CRteObject* sum = Create("Summation");
    CRteObject* coll = Create("RteCollection");
    // A cast returns the object when its class fits, and nullptr for another class or for a null
    // argument.
    EXPECT_EQ(Take(CallGlobal(m_instance, "CSummation", {Value::Object(sum)})), sum);
    EXPECT_EQ(Take(CallGlobal(m_instance, "CSummation", {Value::Object(coll)})), nullptr);
    EXPECT_EQ(Take(CallGlobal(m_instance, "CSummation", {Value::Object(nullptr)})), nullptr);
    // A loggable summation is a summation; a collection is no task manager.
    CRteObject* logged = Create("LoggableSummation");
    EXPECT_EQ(Take(CallGlobal(m_instance, "CSummation", {Value::Object(logged)})), logged);
    EXPECT_EQ(Take(CallGlobal(m_instance, "CTaskManager", {Value::Object(coll)})), nullptr);
    EXPECT_EQ(Take(CallGlobal(m_instance, "CRteCollection", {Value::Object(coll)})), coll);
    // The observation list is the one object of its script class.
    auto* observations = new CTargetObservationManager; // starts with the test's reference
    // Take adds its own reference, so the test's initial reference from new is dropped separately
    // below.
    EXPECT_EQ(Take(CallGlobal(m_instance, "CTargetObservationCollection", {Value::Object(observations)})),
              observations);
    EXPECT_EQ(Take(CallGlobal(m_instance, "CTargetObservationCollection", {Value::Object(coll)})), nullptr);
    observations->Release();

    // Scripts hand around object ids, never addresses.
    EXPECT_EQ(Take(CallGlobal(m_instance, "CRteObjectFromAddress", {Value::Long(0)})), nullptr);
    EXPECT_EQ(Take(CallGlobal(m_instance, "CRteObjectFromAddress", {Value::Long(sum->GetID())})), sum);
    EXPECT_EQ(Take(CallGlobal(m_instance, "CRteObjectFromAddress", {Value::Long(0x7FFFFFF0)})), nullptr);
    const auto address = static_cast<int32_t>(reinterpret_cast<intptr_t>(coll));
    EXPECT_NE(Take(CallGlobal(m_instance, "CRteObjectFromAddress", {Value::Long(address)})), coll);

    sum->SetName("Counter");
    // The lookup by "counter" finds the object named "Counter".
    EXPECT_EQ(Take(CallMethod(m_instance, "Rte", nullptr, "GetObject", {Value::String("counter")})), sum);
    const int32_t count = CallMethod(m_instance, "Rte", nullptr, "GetObjectCount", {}).result.lVal;
    // The count includes at least the summation, collection and loggable summation this test
    // created.
    EXPECT_GE(count, 3);
}

TEST_F(ObjectBindings, RteObjectProperties)
{
    CRteObject* sum = Create("Summation");
    // Properties of the RteObject class are reached on a Summation object.
    EXPECT_FALSE(fake_engine::SetProperty(m_instance, "RteObject", sum, "Tag", Value::String("t1")).raised);
    EXPECT_EQ(GetProperty(m_instance, "RteObject", sum, "Tag").resultText, "t1");
    EXPECT_FALSE(fake_engine::SetProperty(m_instance, "RteObject", sum, "Name", Value::String("S1")).raised);
    EXPECT_EQ(GetProperty(m_instance, "RteObject", sum, "Name").resultText, "S1");
    EXPECT_EQ(GetProperty(m_instance, "RteObject", sum, "ID").result.lVal, sum->GetID());
    EXPECT_EQ(GetProperty(m_instance, "RteObject", sum, "TypeName").resultText, sum->GetTypeName());
    // Version returns a new CRteVersion reference that the test takes ownership of.
    CRteObject* version = Take(GetProperty(m_instance, "RteObject", sum, "Version"));
    EXPECT_NE(dynamic_cast<CRteVersion*>(version), nullptr);
}

} // namespace
