/*
 * Tests CRteCollection, an ordered list of reference-counted objects with optional keys that must
 * be unique regardless of letter case. The fixture builds a hooked collection that logs CanAdd,
 * OnAdding, OnAdded and OnRemoving, and can refuse adds or throw on removal. It also makes four
 * items. TearDown releases the collection, then demands that each item's release reach zero and
 * that no objects remain, so every test also checks that the collection gave back the references
 * it took. Positions are 1-based, lookups return a new reference the caller must release, and
 * errors are read as numbers through ErrorOf.
 */
#include "core/object/rte_collection.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

class CItem : public CRteObject
{
public:
    explicit CItem(std::string label) : m_label(std::move(label)) {}
    const std::string& Label() const { return m_label; }

private:
    std::string m_label;
};

// A collection whose hooks tests can watch and make fail.
class CHookedCollection : public CRteCollection
{
public:
    using CRteCollection::CRteCollection;

    std::vector<std::string> m_calls;
    std::function<void(CRteObject*)> m_onRemoving;
    bool m_bRefuse = false;

protected:
    // Logs before answering, so a refused add still shows CanAdd; when m_bRefuse is set, the base
    // check is not reached.
    bool CanAdd(CRteObject* item) override
    {
        m_calls.push_back("CanAdd");
        return !m_bRefuse && CRteCollection::CanAdd(item);
    }
    void OnAdding(CRteObject*) override { m_calls.push_back("OnAdding"); }
    void OnAdded(CRteObject*) override { m_calls.push_back("OnAdded"); }
    // Calls m_onRemoving after logging, which lets a test throw from inside a removal.
    void OnRemoving(CRteObject* item) override
    {
        m_calls.push_back("OnRemoving");
        if (m_onRemoving)
            m_onRemoving(item);
    }
};

// Valid only for CItem objects. Order meets the CReentrant of its test only after that item is
// gone.
std::string Label(CRteObject* object)
{
    return static_cast<CItem*>(object)->Label();
}

class RteCollectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The collection and each item start with one creator's reference, held by the fixture.
        m_collection = new CHookedCollection();
        for (const char* label : {"a", "b", "c", "d"})
            m_items.push_back(new CItem(label));
    }
    void TearDown() override
    {
        m_collection->Release();
        for (CItem* item : m_items)
            EXPECT_EQ(item->Release(), 0u) << item->Label();
        EXPECT_EQ(CRteObject::GetRteObjectCount(), 0);
    }

    CItem* Item(char label) { return m_items[static_cast<size_t>(label - 'a')]; }

    // The labels in collection order.
    std::string Order()
    {
        std::string out;
        // GetItem is 1-based and returns an added reference, which is released right after the
        // label is read.
        for (uint32_t i = 1; i <= m_collection->GetCount(); ++i)
        {
            CRteObject* item = m_collection->GetItem(i);
            out += Label(item);
            item->Release();
        }
        return out;
    }

    // The error number an operation raises, 0 when it raises none.
    static int32_t ErrorOf(const std::function<void()>& operation)
    {
        try
        {
            operation();
        }
        catch (const CRteException& e)
        {
            EXPECT_FALSE(e.IsFatal());
            return static_cast<int32_t>(e.ErrNum());
        }
        return 0;
    }

    void AddAbc(bool keyed)
    {
        for (char label : {'a', 'b', 'c'})
            m_collection->Add(Item(label), keyed ? std::string(1, label) + "Key" : std::string());
    }

    CHookedCollection* m_collection = nullptr;
    std::vector<CItem*> m_items;
};

TEST_F(RteCollectionTest, KeysAreCaseInsensitiveAndKeepTheirFirstSpelling)
{
    m_collection->Add(Item('a'), "Alpha");
    // A key equal to an existing one apart from case is a duplicate, and the refused add leaves no
    // entry for b.
    EXPECT_EQ(ErrorOf([&] { m_collection->Add(Item('b'), "ALPHA"); }), 10033);
    CRteObject* found = m_collection->GetItem("alpha");
    EXPECT_EQ(found, Item('a'));
    found->Release();
    EXPECT_EQ(m_collection->GetKey(Item('a')), "Alpha");
    EXPECT_EQ(m_collection->GetKey(Item('b')), "");
    EXPECT_TRUE(m_collection->HasItem("aLPHA"));
    EXPECT_FALSE(m_collection->HasItem(""));
    EXPECT_EQ(m_collection->GetCount(), 1u);
}

// The key text handed out stays valid however many keys are added later.
TEST_F(RteCollectionTest, GetKeyReturnsACopyThatOutlivesPoolGrowth)
{
    m_collection->Add(Item('a'), "FirstKey");
    const std::string key = m_collection->GetKey(Item('a'));
    // Each probe with a new key makes that key known to the collection, so 200 probes grow its key
    // storage while the copy taken above must stay intact.
    for (int i = 0; i < 200; ++i)
        m_collection->HasItem("SomeLongerKeyNumber" + std::to_string(i));
    EXPECT_EQ(key, "FirstKey");
    EXPECT_EQ(m_collection->GetKey(Item('a')), "FirstKey");
}

TEST_F(RteCollectionTest, PositionalAdd)
{
    struct Case
    {
        uint32_t before;
        uint32_t after;
        const char* order;
        int32_t error;
    };
    // before puts the item ahead of that 1-based position and after puts it behind. A position
    // past the count (4 for three items) raises, and so do giving both or giving neither (0, 0),
    // each with its own error. Failed adds leave abc.
    const Case cases[] = {
        {1, 0, "dabc", 0},    {2, 0, "adbc", 0},    {3, 0, "abdc", 0},
        {0, 3, "abcd", 0},    {0, 1, "adbc", 0},    {4, 0, "abc", 10028},
        {0, 4, "abc", 10027}, {0, 0, "abc", 10034}, {1, 1, "abc", 10026},
    };
    for (const auto& c : cases)
    {
        // InternalRemoveAll resets the list between cases.
        m_collection->InternalRemoveAll();
        AddAbc(false);
        EXPECT_EQ(ErrorOf([&] { m_collection->Add(Item('d'), "", c.before, c.after); }), c.error)
            << c.before << "/" << c.after;
        EXPECT_EQ(Order(), c.order) << c.before << "/" << c.after;
    }
    // A null item is refused with the same error a refusing CanAdd gives, with or without
    // positions.
    EXPECT_EQ(ErrorOf([&] { m_collection->Add(nullptr, "", 1u, 0u); }), 10035);
    EXPECT_EQ(ErrorOf([&] { m_collection->Add(nullptr, ""); }), 10035);
}

TEST_F(RteCollectionTest, AddNextToAKeyedEntry)
{
    struct Case
    {
        std::optional<std::string> before;
        std::optional<std::string> after;
        const char* order;
        int32_t error;
    };
    // Keys match in any case, so "AKEY" finds aKey. An empty or never-seen key raises the same
    // errors as a position past the end. A key the collection knows but no entry carries raises
    // distinct errors, one for before and one for after.
    const Case cases[] = {
        {"aKey", std::nullopt, "dab", 0},
        {std::nullopt, "AKEY", "adb", 0},
        {std::nullopt, "bKey", "abd", 0},
        {"NeverUsed", std::nullopt, "ab", 10028},
        {"", std::nullopt, "ab", 10028},
        {"Probed", std::nullopt, "ab", 10037}, // known to the collection, carried by no entry
        {std::nullopt, "Probed", "ab", 10038},
        {std::nullopt, "NeverUsed", "ab", 10027},
        {std::nullopt, "", "ab", 10027},
        {std::nullopt, std::nullopt, "ab", 10034},
        {"aKey", "bKey", "ab", 10026},
    };
    for (const auto& c : cases)
    {
        m_collection->InternalRemoveAll();
        m_collection->Add(Item('a'), "aKey");
        m_collection->Add(Item('b'), "bKey");
        // Probing makes "Probed" known to the collection without adding an entry, which the
        // "Probed" cases rely on.
        EXPECT_FALSE(m_collection->HasItem("Probed"));
        std::optional<std::string_view> before, after;
        if (c.before)
            before = *c.before;
        if (c.after)
            after = *c.after;
        EXPECT_EQ(ErrorOf([&] { m_collection->Add(Item('d'), "", before, after); }), c.error) << c.order;
        EXPECT_EQ(Order(), c.order);
    }
}

TEST_F(RteCollectionTest, MovePlacesTheEntryBehindAPosition)
{
    struct Case
    {
        char item;
        std::string key;
        uint32_t index;
        const char* order;
        bool result;
    };
    // The index is a position in the current order, and the entry goes behind the item there.
    // Moving a to 2 gives bac, 0 puts an entry first, its own position or the one before changes
    // nothing, and 9 puts it last. The key must be the item's own; empty, another entry's or an
    // unknown key makes Move return false and keep the order.
    const Case cases[] = {
        {'c', "cKey", 0, "cab", true},  {'a', "aKey", 2, "bac", true},  {'b', "bKey", 1, "abc", true},
        {'b', "bKey", 2, "abc", true},  {'a', "aKey", 9, "bca", true},  {'a', "", 2, "abc", false},
        {'a', "bKey", 2, "abc", false}, {'a', "zKey", 2, "abc", false},
    };
    for (const auto& c : cases)
    {
        m_collection->InternalRemoveAll();
        AddAbc(true);
        EXPECT_EQ(m_collection->Move(Item(c.item), c.key, c.index), c.result) << c.item << c.index;
        EXPECT_EQ(Order(), c.order) << c.item << c.index;
        // Keys travel with their entries.
        CRteObject* a = m_collection->GetItem("aKey");
        EXPECT_EQ(a, Item('a'));
        a->Release();
    }
    // A null item is refused by returning false, not by raising.
    EXPECT_FALSE(m_collection->Move(nullptr, "aKey", 1));
}

TEST_F(RteCollectionTest, RemovingByPositionObjectAndKey)
{
    AddAbc(false);
    // The same object may be added twice without a key, giving two entries.
    m_collection->Add(Item('a'), "");
    EXPECT_EQ(m_collection->GetCount(), 4u);
    m_collection->Remove(Item('a')); // the first entry holding it
    EXPECT_EQ(Order(), "bca");
    EXPECT_TRUE(m_collection->HasItem(Item('a')));
    m_collection->Remove(Item('d')); // not held: nothing happens
    // Position 0, a position past the count and an empty key raise one error; an unknown key
    // raises another.
    EXPECT_EQ(ErrorOf([&] { m_collection->Remove(0u); }), 10036);
    EXPECT_EQ(ErrorOf([&] { m_collection->Remove(5u); }), 10036);
    EXPECT_EQ(ErrorOf([&] { m_collection->Remove(std::string_view()); }), 10036);
    EXPECT_EQ(ErrorOf([&] { m_collection->Remove("nokey"); }), 10039);

    m_collection->Add(Item('d'), "dKey");
    // Once any entry has a key, removing by object is refused, even for an
    // object added without one; RemoveEvery still works.
    EXPECT_EQ(ErrorOf([&] { m_collection->Remove(Item('a')); }), 10040);
    m_collection->Add(Item('a'), "");
    // RemoveEvery returns how many entries held the object, here the two unkeyed entries of a.
    EXPECT_EQ(m_collection->RemoveEvery(Item('a')), 2);
    EXPECT_FALSE(m_collection->HasItem(Item('a')));
    EXPECT_EQ(m_collection->RemoveEvery(nullptr), 0);
    // Key removal matches in any case.
    m_collection->Remove("DKEY");
    EXPECT_EQ(Order(), "bc");
    m_collection->Remove(1u);
    EXPECT_EQ(Order(), "c");
}

TEST_F(RteCollectionTest, LookupsThatFindNothing)
{
    AddAbc(false);
    // Positions 0 and past the count raise here, while RequestItem below returns null for the same
    // misses.
    EXPECT_EQ(ErrorOf([&] { m_collection->GetItem(0u); }), 10041);
    EXPECT_EQ(ErrorOf([&] { m_collection->GetItem(4u); }), 10041);
    EXPECT_EQ(ErrorOf([&] { m_collection->GetItem("x"); }), 10039);
    EXPECT_EQ(m_collection->RequestItem(0u), nullptr);
    EXPECT_EQ(m_collection->RequestItem("x"), nullptr);
    EXPECT_EQ(m_collection->RequestItem(std::string_view()), nullptr);
    EXPECT_FALSE(m_collection->HasItem(static_cast<CRteObject*>(nullptr)));
}

TEST_F(RteCollectionTest, SwitchesRefuseScriptChanges)
{
    // With all three switches off, scripted Add, Remove and RemoveAll each raise their own error.
    // InternalAdd still adds.
    auto* closed = new CRteCollection(false, false, false);
    EXPECT_EQ(ErrorOf([&] { closed->Add(Item('a'), ""); }), 10030);
    EXPECT_EQ(ErrorOf([&] { closed->Add(Item('a'), "", 1u, 0u); }), 10030);
    EXPECT_EQ(ErrorOf([&] { closed->Add(Item('a'), "", std::string_view("k"), std::nullopt); }), 10030);
    closed->InternalAdd(Item('a'), "k");
    EXPECT_EQ(ErrorOf([&] { closed->Remove(1u); }), 10031);
    EXPECT_EQ(ErrorOf([&] { closed->Remove("k"); }), 10031);
    EXPECT_EQ(ErrorOf([&] { closed->Remove(Item('a')); }), 10031);
    EXPECT_EQ(ErrorOf([&] { closed->RemoveEvery(Item('a')); }), 10031);
    EXPECT_EQ(ErrorOf([&] { closed->RemoveAll(); }), 10032);
    EXPECT_EQ(closed->GetCount(), 1u);
    // Releasing the collection drops its entry's reference to a, which TearDown's count of zero
    // depends on.
    closed->Release();
}

TEST_F(RteCollectionTest, HooksAndReferences)
{
    m_collection->Add(Item('a'), "k");
    EXPECT_EQ(m_collection->m_calls, (std::vector<std::string>{"CanAdd", "OnAdding", "OnAdded"}));
    EXPECT_EQ(Item('a')->AddRef(), 3u); // creator, collection, this call
    Item('a')->Release();

    m_collection->m_bRefuse = true;
    // A refusing CanAdd raises the same error as a null item and adds nothing.
    EXPECT_EQ(ErrorOf([&] { m_collection->Add(Item('b'), "other"); }), 10035);
    EXPECT_EQ(m_collection->GetCount(), 1u);
    m_collection->m_bRefuse = false;

    m_collection->m_calls.clear();
    m_collection->Remove("k");
    // Among the logged hooks, removal calls only OnRemoving.
    EXPECT_EQ(m_collection->m_calls, (std::vector<std::string>{"OnRemoving"}));
    EXPECT_EQ(Item('a')->AddRef(), 2u);
    Item('a')->Release();

    // The same object twice without keys.
    m_collection->Add(Item('b'), "");
    m_collection->Add(Item('b'), "");
    EXPECT_EQ(m_collection->GetCount(), 2u);
    // The count covers the creator, the two entries and this call.
    EXPECT_EQ(Item('b')->AddRef(), 4u);
    Item('b')->Release();
}

TEST_F(RteCollectionTest, EnumeratorIsASnapshot)
{
    m_collection->Add(Item('a'), "");
    m_collection->Add(Item('b'), "");
    CRteCollectionEnum* enumerator = m_collection->GetNewEnum();
    // The enumerator made before RemoveAll still yields a and b, then null on every later call.
    // Each item comes with a reference the caller releases.
    m_collection->RemoveAll();
    std::string seen;
    for (int i = 0; i < 4; ++i)
    {
        CRteObject* item = enumerator->Next();
        if (item == nullptr)
        {
            seen += '-';
            continue;
        }
        seen += Label(item);
        item->Release();
    }
    EXPECT_EQ(seen, "ab--");
    enumerator->Release();
}

// A hook that throws leaves a consistent collection: entries already taken
// out are gone, the rest stay usable, and RemoveAll still empties it.
TEST_F(RteCollectionTest, ThrowingHooksLeaveTheCollectionConsistent)
{
    AddAbc(true);
    m_collection->m_onRemoving = [&](CRteObject* item)
    {
        if (item == Item('b'))
            throw CRteException(1, "refused", false);
    };
    // The throwing hook runs while the entry is still present, so b and its key stay.
    EXPECT_EQ(ErrorOf([&] { m_collection->Remove("bKey"); }), 1);
    EXPECT_EQ(Order(), "abc");
    EXPECT_TRUE(m_collection->HasItem("bKey"));

    // RemoveAll passes the hook's error on, yet the collection ends empty. Each item is back to
    // its creator's reference, and AddRef below adds one more.
    EXPECT_EQ(ErrorOf([&] { m_collection->RemoveAll(); }), 1);
    EXPECT_EQ(m_collection->GetCount(), 0u);
    EXPECT_FALSE(m_collection->HasItem("bKey"));
    for (char label : {'a', 'b', 'c'})
    {
        EXPECT_EQ(Item(label)->AddRef(), 2u);
        Item(label)->Release();
    }
    m_collection->m_onRemoving = nullptr;
    m_collection->Add(Item('b'), "bKey");
    EXPECT_EQ(Order(), "b");
}

// Items whose last reference the collection holds go when their entry goes;
// their own Shutdown may use the collection again.
TEST_F(RteCollectionTest, ReleasingAnItemMayReenterTheCollection)
{
    class CReentrant : public CRteObject
    {
    public:
        explicit CReentrant(CRteCollection* owner) : m_owner(owner) {}

    protected:
        void Shutdown() override
        {
            m_seenCount = m_owner->GetCount();
            CRteObject::Shutdown();
        }

    public:
        CRteCollection* m_owner;
        uint32_t m_seenCount = 99;
    };
    auto* item = new CReentrant(m_collection);
    m_collection->Add(item, "r");
    m_collection->Add(Item('a'), "");
    // From here the collection holds the item's only reference, so removing "r" destroys it inside
    // Remove, and its Shutdown reads the collection's count.
    item->Release();
    m_collection->Remove("r");
    EXPECT_EQ(Order(), "a");
}

// Run under the thread sanitizer: every operation holds the collection's
// lock, so threads may add, read, enumerate and remove at once.
TEST_F(RteCollectionTest, ConcurrentUseKeepsEntriesAndReferencesConsistent)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [this, t]
            {
                // Each thread uses its own item and keys built from its thread and loop numbers,
                // so adds never collide on a key. GetKey always finds the thread's own entry,
                // which stays until InternalRemove.
                CItem* item = m_items[static_cast<size_t>(t)];
                for (int i = 0; i < 300; ++i)
                {
                    const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                    m_collection->InternalAdd(item, key);
                    if (CRteObject* found = m_collection->RequestItem(key))
                        found->Release();
                    CRteCollectionEnum* enumerator = m_collection->GetNewEnum();
                    while (CRteObject* next = enumerator->Next())
                        next->Release();
                    enumerator->Release();
                    EXPECT_EQ(m_collection->GetKey(item).empty(), false);
                    m_collection->InternalRemove(key);
                }
            });
    for (auto& thread : threads)
        thread.join();
    // Every add was matched by a remove, so the collection ends empty.
    EXPECT_EQ(m_collection->GetCount(), 0u);
}

} // namespace
