/*
 * Tests CComUnknown's non-delegating reference count and interface query, and
 * CComUnknownCollection, which keeps a reference on each item it holds. ComUnknownCounted bumps a
 * shared atomic in its destructor, so each test can check that an object is freed exactly once,
 * and only when its last reference is released. Count reads the current count without changing it.
 * The last test runs a producer thread against a consumer that takes items from the front,
 * checking order and that nothing is lost.
 */
#include "common/com_unknown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

class ComUnknownCounted : public CComUnknown
{
public:
    explicit ComUnknownCounted(std::atomic<int>& deletes, int value = 0) : value(value), m_deletes(deletes) {}
    // The add and the release cancel out, so the value returned is the count before the call.
    uint32_t Count()
    {
        NonDelegatingAddRef();
        return NonDelegatingRelease();
    }
    const int value;

protected:
    // The destructor is protected, so these objects end only through NonDelegatingRelease reaching
    // 0.
    ~ComUnknownCounted() override { ++m_deletes; }

private:
    std::atomic<int>& m_deletes;
};

TEST(ComUnknown, ReleasesOnceAndAnswersUnknownOnly)
{
    std::atomic<int> deletes = 0;
    auto* object = new ComUnknownCounted(deletes);
    EXPECT_EQ(object->NonDelegatingQueryInterface(IID_IUnknown, nullptr), kE_POINTER);
    void* out = nullptr;
    EXPECT_EQ(object->NonDelegatingQueryInterface(IID_IUnknown, &out), kS_OK);
    EXPECT_EQ(out, object);
    // out is made non-null first so the next check shows that a refused query clears it.
    out = object;
    EXPECT_EQ(object->NonDelegatingQueryInterface(GUID{1, 0, 0, {}}, &out), kE_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // The object starts at 1 and the successful query took one more, so two releases reach 0 and
    // delete it once.
    EXPECT_EQ(object->NonDelegatingRelease(), 1u);
    EXPECT_EQ(object->NonDelegatingRelease(), 0u);
    EXPECT_EQ(deletes, 1);
}

TEST(ComUnknownCollection, HoldsAReferenceForEveryItemItKeeps)
{
    std::atomic<int> deletes = 0;
    auto* a = new ComUnknownCounted(deletes, 1);
    auto* b = new ComUnknownCounted(deletes, 2);
    {
        CComUnknownCollection<ComUnknownCounted> items;
        items.Add(a);
        items.Add(b);
        b->NonDelegatingRelease(); // the collection holds b alone now
        // A null item is expected to be skipped, so the count stays at 2.
        items.Add(nullptr);
        EXPECT_EQ(items.GetCount(), 2u);
        EXPECT_EQ(a->Count(), 2u);

        // Outside 1..count: nothing, and no reference taken anywhere.
        EXPECT_EQ(items.GetItem(0), nullptr);
        EXPECT_EQ(items.GetItem(3), nullptr);
        EXPECT_FALSE(items.Remove(3u));

        // GetItem is expected to hand back a reference of its own: b's count reads 2 until it is
        // released just below.
        ComUnknownCounted* second = items.GetItem(2);
        ASSERT_EQ(second, b);
        EXPECT_EQ(b->Count(), 2u);
        b->NonDelegatingRelease();

        // Removal releases the collection's reference only.
        EXPECT_TRUE(items.Remove(1u));
        EXPECT_EQ(items.GetCount(), 1u);
        EXPECT_EQ(a->Count(), 1u);
        EXPECT_FALSE(items.Remove(a));

        // Each item in the snapshot carries a reference the caller must release, hence the release
        // below.
        std::vector<ComUnknownCounted*> copy = items.Snapshot();
        ASSERT_EQ(copy.size(), 1u);
        EXPECT_EQ(b->Count(), 2u);
        copy[0]->NonDelegatingRelease();
    }
    // The collection's end released b's last reference; a is still ours.
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(a->NonDelegatingRelease(), 0u);
    EXPECT_EQ(deletes, 2);
}

// A producer appends while a consumer takes from the front, as a decoder
// and its presentation side do: every item arrives once, in order, and
// every one is freed.
TEST(ComUnknownCollection, AnAppendingAndATakingThreadLoseNothing)
{
    constexpr int kItems = 20000;
    std::atomic<int> deletes = 0;
    CComUnknownCollection<ComUnknownCounted> queue;
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i)
        {
            auto* item = new ComUnknownCounted(deletes, i);
            queue.Add(item);
            item->NonDelegatingRelease();
        }
    });
    int expected = 0;
    while (expected < kItems)
    {
        // TakeFirst passes the collection's reference to the caller; null only means the producer
        // has not caught up, so the consumer yields and tries again.
        ComUnknownCounted* item = queue.TakeFirst();
        if (!item)
        {
            std::this_thread::yield();
            continue;
        }
        // An item out of order stops the test at once rather than cascading failures.
        ASSERT_EQ(item->value, expected);
        ++expected;
        item->NonDelegatingRelease();
    }
    producer.join();
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_EQ(deletes, kItems);
}

} // namespace
