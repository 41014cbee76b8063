/*
 * Tests reference counting on CReferencedObject, on the CRef holder and on CReferencedCollection.
 * A new object starts at count 1 for its creator. TakeReference and DropReference adjust the
 * count, and the last drop destroys the object, which ReferencedObjectCounted records through an
 * outside atomic counter. CRef adds a reference when assigned and gives it back when cleared or
 * destroyed, while Attach adopts the creator's reference instead. The collection holds one
 * reference per stored item and hands out one more per read, which the caller must drop.
 */
#include "common/referenced_collection.h"
#include "common/referenced_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// Counts its destructions so that tests see exactly when it goes.
class ReferencedObjectCounted : public CReferencedObject
{
public:
    // The counter lives outside the object so that it can still be read after the destructor has
    // run. It is atomic because the concurrent test destroys objects from several threads.
    explicit ReferencedObjectCounted(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    ~ReferencedObjectCounted() override { ++*m_destroyed; }

private:
    std::atomic<int>* m_destroyed;
};

// A second class derived from CReferencedObject. Tests use it to check that typed holders and
// collections refuse objects of the wrong class.
class OtherCounted : public CReferencedObject
{
};

TEST(ReferencedObjectTest, OneTakeAndTwoDropsDestroyExactlyOnce)
{
    std::atomic<int> destroyed{0};
    auto* object = new ReferencedObjectCounted(&destroyed);
    EXPECT_EQ(object->GetReferenceCount(), 1);
    CReferencedObject::TakeReference(object);
    // DropReference returns the count left after the drop: 1 here, and 0 once the object is
    // destroyed.
    EXPECT_EQ(CReferencedObject::DropReference(object), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(CReferencedObject::DropReference(object), 0);
    EXPECT_EQ(destroyed, 1);
    // Both static calls accept null, and a drop on null reports 0.
    CReferencedObject::TakeReference(nullptr);
    EXPECT_EQ(CReferencedObject::DropReference(nullptr), 0);
}

TEST(ReferencedObjectTest, HolderKeepsOneReference)
{
    std::atomic<int> destroyed{0};
    auto* object = new ReferencedObjectCounted(&destroyed);
    {
        CRef<ReferencedObjectCounted> a;
        a = object;
        EXPECT_EQ(object->GetReferenceCount(), 2);
        CRef<ReferencedObjectCounted> b(a);
        EXPECT_EQ(object->GetReferenceCount(), 3);
        a = object; // re-assigning the held object keeps it
        EXPECT_EQ(object->GetReferenceCount(), 3);
        // Assigning nullptr gives back b's reference.
        b = nullptr;
        EXPECT_EQ(object->GetReferenceCount(), 2);
    }
    // Leaving the scope ends a, whose reference is given back, so only the creator's reference is
    // left.
    EXPECT_EQ(object->GetReferenceCount(), 1);
    CRef<ReferencedObjectCounted> adopt;
    adopt.Attach(object); // takes the creator's reference over
    EXPECT_EQ(object->GetReferenceCount(), 1);
    // Release drops the one adopted reference, which destroys the object and leaves the holder
    // null.
    adopt.Release();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(adopt.Get(), nullptr);
}

TEST(ReferencedObjectTest, HolderOfADerivedClassRefusesOtherClasses)
{
    std::atomic<int> destroyed{0};
    auto* other = new OtherCounted();
    auto* counted = new ReferencedObjectCounted(&destroyed);
    CRef<ReferencedObjectCounted> holder;
    // Assigning a base pointer checks the object's real class. A matching object is held, while
    // another class yields null and takes no reference. Counted's reference is given back in both
    // steps, so each count ends at 1.
    holder = static_cast<CReferencedObject*>(counted);
    EXPECT_EQ(holder.Get(), counted);
    holder = static_cast<CReferencedObject*>(other);
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(other->GetReferenceCount(), 1);
    EXPECT_EQ(counted->GetReferenceCount(), 1);
    CReferencedObject::DropReference(other);
    CReferencedObject::DropReference(counted);
    EXPECT_EQ(destroyed, 1);
}

TEST(ReferencedCollectionTest, ReadsAreTypedAndCounted)
{
    std::atomic<int> destroyed{0};
    CRef<CReferencedCollection<ReferencedObjectCounted>> collection;
    collection.Attach(new CReferencedCollection<ReferencedObjectCounted>());
    auto* a = new ReferencedObjectCounted(&destroyed);
    auto* other = new OtherCounted();
    // Add takes a reference of its own, so a goes from 1 to 2.
    collection->Add(a, "A");
    // Items of another class are kept but never handed out.
    collection->Add(other, "Other");
    EXPECT_EQ(collection->GetCount(), 2u);
    EXPECT_EQ(a->GetReferenceCount(), 2);

    // Indices start at 1. GetItem hands out a new reference, which the caller must drop.
    ReferencedObjectCounted* read = collection->GetItem(1u);
    EXPECT_EQ(read, a);
    EXPECT_EQ(a->GetReferenceCount(), 3);
    CReferencedObject::DropReference(read);

    // Index 0, an index past the count, a key of another class and an unknown key all give null
    // and leave every count as it was.
    EXPECT_EQ(collection->GetItem(0u), nullptr);
    EXPECT_EQ(collection->GetItem(3u), nullptr);
    EXPECT_EQ(collection->GetItem("Other"), nullptr);
    EXPECT_EQ(collection->GetItem("missing"), nullptr);
    EXPECT_EQ(other->GetReferenceCount(), 2);
    EXPECT_EQ(a->GetReferenceCount(), 2);

    // Adding under a key in use changes nothing.
    auto* b = new ReferencedObjectCounted(&destroyed);
    // "a" counts as the key "A" already in use, so key matching ignores case.
    collection->Add(b, "a");
    EXPECT_EQ(collection->GetCount(), 2u);
    EXPECT_EQ(b->GetReferenceCount(), 1);
    CReferencedObject::DropReference(b);
    EXPECT_EQ(destroyed, 1);

    CReferencedObject::DropReference(a);
    CReferencedObject::DropReference(other);
    // Once the test's own references are dropped, the collection holds a's only reference, so
    // Remove(1) destroys a and other moves up to index 1.
    collection->Remove(1u);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(collection->GetCount(), 1u);
    collection.Release(); // the last reference: the item goes with it
}

TEST(ReferencedCollectionTest, DroppingTheLastReferenceReleasesTheItems)
{
    std::atomic<int> destroyed{0};
    auto* collection = new CReferencedCollection<ReferencedObjectCounted>();
    for (int i = 0; i < 3; ++i)
    {
        auto* item = new ReferencedObjectCounted(&destroyed);
        collection->Add(item);
        // After this drop, the collection's reference is the only one the item has.
        CReferencedObject::DropReference(item);
    }
    EXPECT_EQ(destroyed, 0);
    // Destroying the collection releases every item it holds, so all three go with it.
    CReferencedObject::DropReference(collection);
    EXPECT_EQ(destroyed, 3);
}

// Run under the thread sanitizer: counts change only under the object's
// lock, and the collection is read while another thread adds to it.
TEST(ReferencedObjectTest, ConcurrentReferencesAndCollectionAccess)
{
    std::atomic<int> destroyed{0};
    auto* shared = new ReferencedObjectCounted(&destroyed);
    auto* collection = new CReferencedCollection<ReferencedObjectCounted>();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // Even threads add items, and odd threads read item 1 and remove it. Every thread takes
        // and gives back a reference to shared through a CRef, so that count is changed from four
        // threads at once.
        threads.emplace_back(
            [&, t]
            {
                // Spins until all threads exist, so that their work overlaps.
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < 2000; ++i)
                {
                    CRef<ReferencedObjectCounted> hold;
                    hold = shared;
                    if (t % 2 == 0)
                    {
                        auto* item = new ReferencedObjectCounted(&destroyed);
                        collection->Add(item);
                        CReferencedObject::DropReference(item);
                    }
                    else if (ReferencedObjectCounted* item = collection->GetItem(1u))
                    {
                        // Another thread may change the list between GetItem and Remove, so
                        // Remove(1) may take a different item. The totals checked below hold
                        // either way.
                        CReferencedObject::DropReference(item);
                        collection->Remove(1u);
                    }
                }
            });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shared->GetReferenceCount(), 1);
    const int left = static_cast<int>(collection->GetCount());
    // The two adding threads make 2000 items each, and every one of them is either destroyed or
    // still in the collection.
    EXPECT_EQ(destroyed + left, 4000);
    CReferencedObject::DropReference(collection);
    // Dropping the collection destroys whatever is left, which brings the total to 4000.
    EXPECT_EQ(destroyed, 4000);
    CReferencedObject::DropReference(shared);
    EXPECT_EQ(destroyed, 4001);
}

} // namespace
