/*
 * Tests CTypedCollection, a list of item pointers counted from 1 with optional keys, along with
 * its owning variants and CValueArray. Keys compare without case unless the constructor is given
 * true. A refused add, or a remove of something absent, changes nothing and raises nothing. The
 * Referenced variant takes a reference per entry and per read, Release adopts the creator's
 * reference, and Delete deletes the item. Each variant does this on removal and for the entries
 * left at destruction.
 */
#include "common/typed_collection.h"
#include "common/value_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Item
{
    std::string name;
};

// Joins the item names from index 1 to GetCount, giving the list order as one string.
std::string Order(CTypedCollection<Item>& list)
{
    std::string out;
    for (uint32_t i = 1; i <= list.GetCount(); ++i)
        out += list.GetItem(i)->name;
    return out;
}

TEST(TypedCollectionTest, KeysFollowTheChosenCaseRule)
{
    Item a{"a"};
    CTypedCollection<Item> insensitive;
    insensitive.Add(&a, "Alpha");
    EXPECT_EQ(insensitive.GetItem("ALPHA"), &a);
    EXPECT_EQ(insensitive.GetKey(1), "Alpha");

    CTypedCollection<Item> sensitive(true);
    sensitive.Add(&a, "Alpha");
    EXPECT_EQ(sensitive.GetItem("ALPHA"), nullptr);
    EXPECT_EQ(sensitive.GetItem("Alpha"), &a);
}

TEST(TypedCollectionTest, RefusedAddsAreSilent)
{
    Item a{"a"}, b{"b"};
    CTypedCollection<Item> list;
    list.Add(&a, "k");
    list.Add(&b, "K");      // key in use
    list.Add(nullptr, "x"); // null item
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetItem("k"), &a);
    EXPECT_FALSE(list.HasKey("x"));
    list.Remove(5);
    list.Remove("missing");
    EXPECT_EQ(list.GetCount(), 1u);
}

TEST(TypedCollectionTest, PositionalAddFollowsTheCollectionRules)
{
    struct Case
    {
        uint32_t before;
        uint32_t after;
        const char* expected;
    };
    // before and after are positions counted from 1, with 0 meaning unused. before 1 puts d first
    // and after 3 appends it. Giving both, giving neither, or naming a position past the count of
    // 3 refuses the add and leaves abc.
    const Case cases[] = {
        {1, 0, "dabc"}, {3, 0, "abdc"}, {0, 3, "abcd"}, {0, 1, "adbc"},
        {4, 0, "abc"},  {0, 4, "abc"},  {0, 0, "abc"},  {1, 1, "abc"},
    };
    for (const auto& c : cases)
    {
        Item a{"a"}, b{"b"}, cc{"c"}, d{"d"};
        CTypedCollection<Item> list;
        list.Add(&a);
        list.Add(&b);
        list.Add(&cc);
        list.Add(&d, "", c.before, c.after);
        EXPECT_EQ(Order(list), c.expected) << c.before << "/" << c.after;
    }
}

TEST(TypedCollectionTest, RemoveByKeyTakesTheKeyedEntry)
{
    Item a{"a"}, b{"b"}, c{"c"};
    CTypedCollection<Item> list;
    list.Add(&a);
    list.Add(&b, "kb");
    list.Add(&c);
    // Removal by key ignores case, and the freed key can be used again at once.
    list.Remove("KB");
    EXPECT_EQ(Order(list), "ac");
    list.Add(&b, "kb"); // the key is free again
    EXPECT_EQ(Order(list), "acb");
    // Removing index 1 moves the rest down, so the keyed item becomes index 2.
    list.Remove(1);
    EXPECT_EQ(Order(list), "cb");
    EXPECT_EQ(list.GetKey(2), "kb");
    EXPECT_EQ(list.GetKey(1), "");
}

class TypedCollectionCounted : public CReferencedObject
{
public:
    explicit TypedCollectionCounted(int* destroyed) : m_destroyed(destroyed) {}
    ~TypedCollectionCounted() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

TEST(TypedCollectionTest, ReferencedVariantCountsEveryEntryAndRead)
{
    int destroyed = 0;
    auto* item = new TypedCollectionCounted(&destroyed);
    {
        CTypedCollectionReferenced<TypedCollectionCounted> list;
        list.Add(item, "k");
        list.GetItem("k");
        list.GetItem(1u);
        EXPECT_EQ(item->GetReferenceCount(), 4); // creator + entry + two reads
        // Removing the entry gives back only the entry's reference; the two read references stay
        // with the caller.
        list.Remove(1u);
        EXPECT_EQ(item->GetReferenceCount(), 3);
        // Re-adding gives the list a new reference, which it still holds when the scope ends.
        list.Add(item);
    }
    // The list's destructor released its entry.
    EXPECT_EQ(item->GetReferenceCount(), 3);
    // The creator's reference and the two read references are left, and the last drop destroys the
    // item.
    for (int i = 0; i < 3; ++i)
        CReferencedObject::DropReference(item);
    EXPECT_EQ(destroyed, 1);
}

TEST(TypedCollectionTest, ReleaseAndDeleteVariantsOwnTheirItems)
{
    int destroyed = 0;
    {
        CTypedCollectionRelease<TypedCollectionCounted> adopting;
        adopting.Add(new TypedCollectionCounted(&destroyed));
        adopting.Add(new TypedCollectionCounted(&destroyed));
        // On removal, the Release variant drops the reference it adopted, so the item is destroyed
        // at once.
        adopting.Remove(1u);
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);

    struct Tracked
    {
        int* destroyed;
        ~Tracked() { ++*destroyed; }
    };
    {
        CTypedCollectionDelete<Tracked> deleting;
        deleting.Add(new Tracked{&destroyed}, "x");
        deleting.Add(new Tracked{&destroyed});
        // The Delete variant deletes the item on removal, here found through key "X" matching "x".
        deleting.Remove("X");
        EXPECT_EQ(destroyed, 3);
    }
    EXPECT_EQ(destroyed, 4);
}

TEST(ValueArrayTest, OneValuePerKey)
{
    CRef<CValueArray<int32_t>> values;
    values.Attach(new CValueArray<int32_t>());
    // SetValue on a key that exists overwrites its value, and an empty key is refused, so the
    // count stays at 2.
    values->SetValue("1001", 5);
    values->SetValue("1002", 6);
    values->SetValue("1001", 7);
    values->SetValue("", 8);
    EXPECT_EQ(values->GetCount(), 2u);
    EXPECT_EQ(values->GetValue("1001"), 7);
    EXPECT_EQ(values->GetValue("1002"), 6);
    EXPECT_FALSE(values->GetValue("1003").has_value());
    values->Remove("1002");
    EXPECT_FALSE(values->HasValue("1002"));

    // CValueArray also works as a plain local object, without a CRef.
    CValueArray<std::string> texts;
    texts.SetValue("3", "three");
    EXPECT_EQ(texts.GetValue("3"), "three");
}

} // namespace
