/*
 * Tests CRteObject, the reference-counted base of script objects, with the process-wide table of
 * live objects. The table finds objects by 1-based position, by name in any case, and by ID. The
 * tests cover name rules, table order and lookup cost, weak and strong holders, type names, the
 * version record, and the bulk ShutdownAll and ReleaseAll paths, including objects that hold each
 * other. CProbeObject records its ID in a caller's list when destroyed, drops the one object it
 * may hold in Shutdown, and can throw from Shutdown. The fixture demands an empty table before and
 * after each test.
 */
#include "core/object/rte_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "core/object/rte_version.h"
#include "core/object/rte_weak_ptr.h"

namespace
{

// Records its destruction and can hold one other object, which it drops in
// Shutdown, as objects that hold others do.
class CProbeObject : public CRteObject
{
public:
    explicit CProbeObject(std::vector<int>* destroyed = nullptr) : m_destroyed(destroyed) {}

    int m_nShutdowns = 0;
    bool m_bThrowInShutdown = false;
    // A strong holder; releasing it in Shutdown is what lets two objects that hold each other be
    // destroyed.
    CRtePtr<CRteObject> m_held;

    using CRteObject::SetReserved1;

protected:
    ~CProbeObject() override
    {
        // Recorded in the destructor, so the list counts actual destructions rather than releases.
        if (m_destroyed)
            m_destroyed->push_back(GetID());
    }
    void Shutdown() override
    {
        ++m_nShutdowns;
        m_held.Release();
        // The base Shutdown runs before the optional throw, so a throwing probe is still fully
        // shut down.
        CRteObject::Shutdown();
        if (m_bThrowInShutdown)
            throw CRteException(1, "shutdown failed", false);
    }

private:
    std::vector<int>* m_destroyed;
};

class COtherObject : public CRteObject
{
};

namespace inner
{
// These classes are used only for their type names: one in a namespace, a template, and one whose
// name has no leading C.
class CTextDisplay : public CRteObject
{
};
template <class T> class CHolder : public CRteObject
{
};
} // namespace inner

class lowercase : public CRteObject
{
};

// Every test leaves the object table as it found it.
class RteObjectTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(CRteObject::GetRteObjectCount(), 0); }
    void TearDown() override { EXPECT_EQ(CRteObject::GetRteObjectCount(), 0); }
};

// Returns the error number SetName raises, or 0.
int32_t RteObjectErrorOf(CRteObject* object, const std::string& name)
{
    try
    {
        object->SetName(name);
    }
    catch (const CRteException& e)
    {
        EXPECT_FALSE(e.IsFatal());
        return static_cast<int32_t>(e.ErrNum());
    }
    return 0;
}

TEST_F(RteObjectTest, NameRules)
{
    struct Case
    {
        std::string name;
        int32_t error;
    };
    // Length is counted in UTF-16 units with a limit of 80, and it is checked before the
    // characters. So 79 a's plus ä (80 units) fails on ä, while 80 a's plus ä (81 units) fails on
    // length. A digit, underscore or non-ASCII letter may not come first. Underscore, space and
    // non-ASCII characters are refused later on. A failing name leaves the name empty.
    const Case cases[] = {
        {std::string(80, 'a'), 0},
        {std::string(81, 'a'), 10044},
        {"a" + std::string(79, '9'), 0},
        {"", 10043},
        {"1abc", 10045},
        {"_abc", 10045},
        {"\xC3\xA4rger", 10045}, // a non-ASCII letter first
        {"ab_c", 10046},
        {"ab c", 10046},
        {"ab\xC3\xA4", 10046},
        {"A" + std::string(40, '\xC3'), 10046},
        {"Stim1", 0},
        {std::string(79, 'a') + "\xC3\xA4", 10046}, // 80 UTF-16 units, but not a letter
        {std::string(80, 'a') + "\xC3\xA4", 10044}, // 81 UTF-16 units
    };
    for (const auto& c : cases)
    {
        auto* object = new CProbeObject();
        EXPECT_EQ(RteObjectErrorOf(object, c.name), c.error) << c.name;
        EXPECT_EQ(object->GetName(), c.error == 0 ? c.name : "");
        object->Release();
    }
}

TEST_F(RteObjectTest, NameIsSetOnce)
{
    auto* object = new CProbeObject();
    // A second name, even the same one, raises. TrySetName reports that case as false, but still
    // raises for an invalid name.
    EXPECT_TRUE(object->TrySetName("First"));
    EXPECT_EQ(RteObjectErrorOf(object, "First"), 10042);
    EXPECT_FALSE(object->TrySetName("Second"));
    EXPECT_EQ(object->GetName(), "First");
    object->Release();

    auto* unnamed = new CProbeObject();
    EXPECT_THROW(unnamed->TrySetName("bad name"), CRteException);
    EXPECT_EQ(unnamed->GetName(), "");
    unnamed->Release();
}

TEST_F(RteObjectTest, NameErrorsCarryTheirTexts)
{
    auto* object = new CProbeObject();
    try
    {
        object->SetName("9");
        FAIL();
    }
    catch (const CRteException& e)
    {
        EXPECT_STREQ(e.ErrMsg(), "Name must begin with a letter.");
    }
    object->Release();
}

TEST_F(RteObjectTest, TableKeepsCreationOrderAndFindsByPositionAndName)
{
    std::vector<CProbeObject*> objects;
    for (int i = 0; i < 4; ++i)
        objects.push_back(new CProbeObject());
    // Objects may share a name apart from case.
    objects[1]->SetName("Twin");
    objects[3]->SetName("TWIN");
    EXPECT_EQ(CRteObject::GetRteObjectCount(), 4);

    // Name lookup ignores case and returns the earliest match in the table, with a reference the
    // caller releases.
    CRteObject* found = CRteObject::GetRteObject("twin");
    EXPECT_EQ(found, objects[1]);
    found->Release();
    EXPECT_EQ(CRteObject::GetRteObject(""), nullptr);
    EXPECT_EQ(CRteObject::GetRteObject("Nobody"), nullptr);
    // Positions run from 1 to the count, so 0 and 5 find nothing among four objects.
    EXPECT_EQ(CRteObject::GetRteObject(0), nullptr);
    EXPECT_EQ(CRteObject::GetRteObject(5), nullptr);

    CRteObject* third = CRteObject::GetRteObject(3);
    EXPECT_EQ(third, objects[2]);
    third->Release();

    // Destroying an object moves every later one down by one position; IDs
    // are never reused.
    const int32_t lastId = objects[3]->GetID();
    // objects[1] had only its creator's reference, so this destroys it and objects[2] moves to
    // position 2.
    objects[1]->Release();
    CRteObject* second = CRteObject::GetRteObject(2);
    EXPECT_EQ(second, objects[2]);
    second->Release();
    EXPECT_EQ(CRteObject::GetRteObject(4), nullptr);
    auto* fresh = new CProbeObject();
    // IDs continue past the highest ever given, even after a destruction.
    EXPECT_EQ(fresh->GetID(), lastId + 1);
    fresh->Release();
    objects[0]->Release();
    objects[2]->Release();
    objects[3]->Release();
}

// Lookups by name and ID are hashed: their cost is counted in table steps,
// and stays the same with ten objects in the table and with ten thousand.
TEST_F(RteObjectTest, LookupsByNameAndIdCostTheSameHoweverManyObjectsLive)
{
    for (int crowd : {10, 10000})
    {
        std::vector<CProbeObject*> objects;
        for (int i = 0; i < crowd; ++i)
        {
            objects.push_back(new CProbeObject());
            objects.back()->SetName("Object" + std::to_string(i));
        }
        // GetTableSteps is a running counter, so differences measure one stretch of calls.
        const uint64_t before = CRteObject::GetTableSteps();
        CRteObject* last = CRteObject::GetRteObject("OBJECT" + std::to_string(crowd - 1));
        ASSERT_EQ(last, objects.back()) << crowd;
        last->Release();
        EXPECT_EQ(CRteObject::GetRteObject("Object" + std::to_string(crowd)), nullptr);
        CRteObject* byId = CRteObject::GetRteObjectById(objects.back()->GetID());
        EXPECT_EQ(byId, objects.back());
        byId->Release();
        // A hit by name, a miss by name and a hit by ID cost two steps together at both sizes.
        EXPECT_EQ(CRteObject::GetTableSteps() - before, 2u) << crowd;
        // A walk by position steps once per object, not once per object for
        // every position asked.
        const uint64_t walk = CRteObject::GetTableSteps();
        for (int position = 1; position <= crowd; ++position)
            CRteObject::GetRteObject(position)->Release();
        // A walk that restarted from the first object for every position would take 50005000 steps
        // at 10000 objects, far past this bound of 10000.
        EXPECT_LE(CRteObject::GetTableSteps() - walk, static_cast<uint64_t>(crowd)) << crowd;
        for (CProbeObject* object : objects)
            object->Release();
    }
}

// A destroyed object leaves the name index: the name finds the next object
// that carries it, in table order, and then none.
TEST_F(RteObjectTest, NameLookupFollowsTheObjectsThatLive)
{
    auto* first = new CProbeObject();
    auto* second = new CProbeObject();
    auto* third = new CProbeObject();
    third->SetName("Shared");
    second->SetName("SHARED"); // named later, but earlier in the table
    CRteObject* found = CRteObject::GetRteObject("shared");
    EXPECT_EQ(found, second);
    found->Release();
    second->Release();
    found = CRteObject::GetRteObject("shared");
    EXPECT_EQ(found, third);
    found->Release();
    const int32_t thirdId = third->GetID();
    third->Release();
    EXPECT_EQ(CRteObject::GetRteObject("shared"), nullptr);
    // The destroyed object's ID finds nothing either.
    EXPECT_EQ(CRteObject::GetRteObjectById(thirdId), nullptr);
    first->Release();
}

// A weak pointer reads the object while it lives and null from its final
// release on, so a part's pointer back to its owner keeps nothing alive.
TEST_F(RteObjectTest, WeakPointerLetsTheObjectGo)
{
    std::vector<int> destroyed;
    auto* owner = new CProbeObject(&destroyed);
    CRteWeakPtr<CProbeObject> weak;
    weak = owner;
    EXPECT_EQ(weak.Get(), owner);
    // Acquire adds a strong reference; Get does not.
    CProbeObject* held = weak.Acquire();
    ASSERT_EQ(held, owner);
    // The acquired reference keeps the object alive, so the creator's release leaves 1 and only
    // releasing held destroys it.
    EXPECT_EQ(owner->Release(), 1u);
    held->Release();
    EXPECT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(weak.Get(), nullptr);
    EXPECT_EQ(weak.Acquire(), nullptr);

    CRteWeakPtr<CRteCollection> wrongClass;
    auto* other = new CProbeObject();
    // An object of another class leaves the weak pointer reading null.
    wrongClass = other;
    EXPECT_EQ(wrongClass.Get(), nullptr);
    other->Release();
}

TEST_F(RteObjectTest, ReferenceCounting)
{
    std::vector<int> destroyed;
    auto* object = new CProbeObject(&destroyed);
    // A new object starts with one reference, its creator's.
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed.size(), 1u);
}

TEST_F(RteObjectTest, FinalReleaseDestroysEvenWhenShutdownThrows)
{
    std::vector<int> destroyed;
    auto* object = new CProbeObject(&destroyed);
    object->m_bThrowInShutdown = true;
    // Release returns 0 and destroys the object without letting the Shutdown exception out.
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed.size(), 1u);
}

TEST_F(RteObjectTest, TypeNameDropsNamespaceAndLeadingC)
{
    auto* text = new inner::CTextDisplay();
    auto* holder = new inner::CHolder<int>();
    auto* plain = new lowercase();
    auto* base = new CProbeObject();
    // The namespace and one leading C are dropped. Template arguments stay, and a name that does
    // not start with C is kept whole.
    EXPECT_EQ(text->GetTypeName(), "TextDisplay");
    EXPECT_EQ(holder->GetTypeName(), "Holder<int>");
    EXPECT_EQ(plain->GetTypeName(), "lowercase");
    EXPECT_EQ(base->GetTypeName(), "ProbeObject");
    auto* collection = new CRteCollection();
    EXPECT_EQ(collection->GetTypeName(), "RteCollection");
    for (CRteObject* o : std::initializer_list<CRteObject*>{text, holder, plain, base, collection})
        o->Release();
}

TEST_F(RteObjectTest, TextsAndValues)
{
    auto* object = new CProbeObject();
    object->SetGuid("{c6ea798e-9777-4db8-bdb7-e93c3b717fa0}");
    // The GUID comes back in capitals.
    EXPECT_EQ(object->GetGuid(), "{C6EA798E-9777-4DB8-BDB7-E93C3B717FA0}");
    object->SetTag("mixed Case");
    EXPECT_EQ(object->GetTag(), "mixed Case");
    object->ResetProperties();
    EXPECT_EQ(object->GetTag(), "");
    object->SetReserved1(42);
    EXPECT_EQ(object->GetReserved1(), 42);
    // LoadXml with no data leaves the reserved value as it was.
    object->LoadXml(nullptr, 0);
    EXPECT_EQ(object->GetReserved1(), 42);
    object->Release();
}

TEST_F(RteObjectTest, VersionRecordIsBuiltOnceAndReadOnly)
{
    auto* object = new CProbeObject();
    CRteVersion* first = object->GetVersion();
    // Each call returns the same record with a new reference, which is why both are released
    // below.
    CRteVersion* second = object->GetVersion();
    EXPECT_EQ(first, second);
    // The product version compiled into the module (3.0.3.60).
    EXPECT_EQ(first->GetMajor(), 3u);
    EXPECT_EQ(first->GetMinor(), 0u);
    EXPECT_EQ(first->GetInternal(), 3u);
    EXPECT_EQ(first->GetBuild(), 60u);
    EXPECT_EQ(first->GetServicePack(), 0u);
    try
    {
        // Setters on the version raise instead of changing it.
        first->SetMajor(9);
        FAIL();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10050u);
        EXPECT_STREQ(e.ErrMsg(), "The version is read only");
    }
    first->Release();
    second->Release();
    object->Release(); // releases the record too
}

// The collection's Shutdown (from ShutdownAll) empties it first, so each
// object ends with only its creator's reference and goes with its release.
TEST_F(RteObjectTest, ReleaseAllShutsDownAndReleasesEveryObjectOnce)
{
    std::vector<int> destroyed;
    auto* collection = new CRteCollection();
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i)
    {
        auto* item = new CProbeObject(&destroyed);
        ids.push_back(item->GetID());
        collection->InternalAdd(item, "");
    }
    // A cycle: two objects that hold each other.
    auto* a = new CProbeObject(&destroyed);
    auto* b = new CProbeObject(&destroyed);
    a->m_held = b;
    b->m_held = a;
    // An object that something else holds: only the creator's reference goes.
    auto* kept = new CProbeObject(&destroyed);
    kept->AddRef();

    // ReleaseAll shuts every object down and drops one reference from each, so five probes die.
    // The three items lose the collection's reference when it empties, then their creator's. a and
    // b release each other in Shutdown. kept still has its extra reference.
    CRteObject::ReleaseAll();
    EXPECT_EQ(destroyed.size(), 5u);
    EXPECT_EQ(CRteObject::GetRteObjectCount(), 1);
    EXPECT_EQ(kept->m_nShutdowns, 1);
    kept->Release();
}

TEST_F(RteObjectTest, ShutdownAllReachesEveryObjectWhenOneThrows)
{
    auto* first = new CProbeObject();
    auto* second = new CProbeObject();
    first->m_bThrowInShutdown = true;
    // The first Shutdown throws, yet the second object is shut down before the error leaves
    // ShutdownAll, and nothing is destroyed.
    EXPECT_THROW(CRteObject::ShutdownAll(), CRteException);
    EXPECT_EQ(first->m_nShutdowns, 1);
    EXPECT_EQ(second->m_nShutdowns, 1);
    EXPECT_EQ(CRteObject::GetRteObjectCount(), 2);
    first->m_bThrowInShutdown = false;
    // With the throw turned off, ReleaseAll removes both objects for the fixture's final check.
    CRteObject::ReleaseAll();
}

TEST(CRtePtrTest, AssignmentTestsTheClass)
{
    auto* probe = new CProbeObject();
    auto* other = new COtherObject();
    {
        CRtePtr<CProbeObject> ptr;
        // Assigning through the base type checks the object's class. The probe is taken and gains
        // a reference, counted below with the creator's and the call's.
        ptr = static_cast<CRteObject*>(probe);
        EXPECT_EQ(ptr.Get(), probe);
        EXPECT_EQ(probe->AddRef(), 3u);
        probe->Release();
        // Another class leaves the holder null and releases what it held.
        ptr = static_cast<CRteObject*>(other);
        EXPECT_EQ(ptr.Get(), nullptr);
        EXPECT_EQ(probe->AddRef(), 2u);
        probe->Release();
        EXPECT_EQ(other->AddRef(), 2u);
        other->Release();

        CRtePtr<CRteObject> any;
        any = static_cast<CRteObject*>(other);
        CRtePtr<CRteObject> copy;
        copy = any;
        // The count covers the creator, any, copy and this call. The earlier count of 2 shows the
        // refused assignment kept no reference.
        EXPECT_EQ(other->AddRef(), 4u);
        other->Release();
        any.Release();
        EXPECT_EQ(any.Get(), nullptr);

        probe->AddRef();
        // Attach takes over the reference just added without adding another. ptr releases it at
        // scope end, leaving only the creator's.
        ptr.Attach(probe);
    }
    EXPECT_EQ(probe->Release(), 0u);
    // copy left scope with its reference, so other also ends at 0.
    EXPECT_EQ(other->Release(), 0u);
}

// Run under the thread sanitizer: references and the object table may be
// used from any thread.
TEST_F(RteObjectTest, ObjectsAndReferencesOnManyThreads)
{
    auto* shared = new CProbeObject();
    shared->SetName("Shared");
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                // Threads wait here until all have started, so their loops overlap.
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < 500; ++i)
                {
                    shared->AddRef();
                    auto* local = new CProbeObject();
                    if (CRteObject* found = CRteObject::GetRteObject("shared"))
                        found->Release();
                    // Position 1 is whichever object is first in the table at that moment,
                    // possibly another thread's local.
                    if (CRteObject* any = CRteObject::GetRteObject(1))
                        any->Release();
                    local->Release();
                    shared->Release();
                }
            });
    go = true;
    for (auto& thread : threads)
        thread.join();
    // Each iteration released what it took, so only shared remains, with its creator's reference.
    EXPECT_EQ(CRteObject::GetRteObjectCount(), 1);
    EXPECT_EQ(shared->Release(), 0u);
}

} // namespace
