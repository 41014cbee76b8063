/*
 * Tests CRawInputDataQueue, a bounded queue of reference-counted CRawInputData records. AddItem
 * takes a reference of its own, so a producer drops its reference right after adding. GetItem and
 * GetItemAt hand the caller a reference while the record stays queued, and only Delete removes the
 * oldest record. A full queue drops and releases its oldest record to make room; SetSize clamps
 * the bound and empties the queue. The last two tests add from several threads at once, with
 * CountedPayload showing that every record is released exactly once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/runtime/raw_input_data.h"

namespace
{

// Counts destructions so that the tests can see every record released.
class CountedPayload : public CReferencedObject
{
public:
    // Holds a reference to a counter that outlives the payload, so destructions can be counted
    // after the queues are gone.
    explicit CountedPayload(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}
    ~CountedPayload() override { ++m_destroyed; }

private:
    std::atomic<int>& m_destroyed;
};

// The caller receives the creator's reference and must drop it once the record is queued.
CRawInputData* MakeRecord(uint32_t data)
{
    auto* record = new CRawInputData();
    record->SetData(data);
    return record;
}

// Returns 0 for a missing index, which cannot be told apart from data 0, so the tests only queue
// nonzero data; the reference GetItemAt gave is dropped before returning.
uint32_t DataAt(CRawInputDataQueue& queue, uint32_t index)
{
    CRawInputData* record = queue.GetItemAt(index);
    if (record == nullptr)
        return 0;
    const uint32_t data = record->GetData();
    CReferencedObject::DropReference(record);
    return data;
}

} // namespace

TEST(RawInputDataQueue, OverflowDropsAndReleasesTheOldest)
{
    CRawInputDataQueue queue;
    // With a bound of 2, adding 3 drops record 1; a keeps the test's own reference, so a count of
    // 1 shows the queue released the reference it held.
    queue.SetSize(2);
    CRawInputData* a = MakeRecord(1);
    queue.AddItem(a);
    for (uint32_t data : {2u, 3u})
    {
        CRawInputData* r = MakeRecord(data);
        queue.AddItem(r);
        CReferencedObject::DropReference(r);
    }
    EXPECT_EQ(queue.GetCount(), 2);
    EXPECT_EQ(DataAt(queue, 0), 2u);
    EXPECT_EQ(DataAt(queue, 1), 3u);
    // Only the test's own reference is left on a.
    EXPECT_EQ(a->GetReferenceCount(), 1);
    CReferencedObject::DropReference(a);
}

TEST(RawInputDataQueue, SizeRulesAndEmptyOperations)
{
    CRawInputDataQueue queue;
    EXPECT_EQ(queue.GetSize(), 64u);
    // On an empty queue GetItem returns null, Delete does nothing and AddItem(nullptr) adds
    // nothing.
    EXPECT_EQ(queue.GetItem(), nullptr);
    queue.Delete();
    queue.AddItem(nullptr);
    EXPECT_TRUE(queue.IsEmpty());

    struct Case
    {
        uint32_t requested;
        uint32_t expected;
    };
    // A request of 0 and one above the maximum both give 1,048,576, while 10 is kept as it is;
    // each SetSize also empties the 50 records queued before it.
    for (const Case c : {Case{0, 1'048'576}, Case{2'000'000, 1'048'576}, Case{10, 10}})
    {
        for (uint32_t i = 1; i <= 50; ++i)
        {
            CRawInputData* r = MakeRecord(i);
            queue.AddItem(r);
            CReferencedObject::DropReference(r);
        }
        queue.SetSize(c.requested);
        EXPECT_EQ(queue.GetSize(), c.expected) << c.requested;
        EXPECT_EQ(queue.GetCount(), 0);
    }
}

TEST(RawInputDataQueue, GetItemAtBoundsAndGetItemKeepsTheRecordQueued)
{
    CRawInputDataQueue queue;
    for (uint32_t i = 1; i <= 3; ++i)
    {
        CRawInputData* r = MakeRecord(i);
        queue.AddItem(r);
        CReferencedObject::DropReference(r);
    }
    EXPECT_EQ(DataAt(queue, 0), 1u);
    EXPECT_EQ(queue.GetItemAt(3), nullptr);
    // GetItem leaves the record queued, so the count stays 3 until Delete removes it.
    CRawInputData* oldest = queue.GetItem();
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest->GetData(), 1u);
    EXPECT_EQ(queue.GetCount(), 3);
    queue.Delete();
    // After Delete only the reference from GetItem is left on the record.
    EXPECT_EQ(oldest->GetReferenceCount(), 1);
    CReferencedObject::DropReference(oldest);
    EXPECT_EQ(DataAt(queue, 0), 2u);
}

TEST(RawInputData, SharedRecordLivesUntilEveryHolderReleasedIt)
{
    std::atomic<int> destroyed{0};
    {
        CRawInputDataQueue input;
        CRawInputDataQueue history;
        CRawInputData* record = MakeRecord(7);
        auto* payload = new CountedPayload(destroyed);
        record->SetReferencedObject(payload);
        CReferencedObject::DropReference(payload);
        // Each queue takes its own reference, so record stays valid after the test drops its own
        // at 643.
        input.AddItem(record);
        history.AddItem(record);
        CReferencedObject::DropReference(record);
        // Emptying one queue leaves the record, and with it the payload, alive in history.
        input.DeleteAll();
        EXPECT_EQ(destroyed.load(), 0);
        // GetReferencedObject hands back a reference that the caller must drop.
        CReferencedObject* held = record->GetReferencedObject();
        EXPECT_EQ(held, payload);
        CReferencedObject::DropReference(held);
    }
    // Leaving the block destroys history, the last holder of the record, and the record then
    // releases the payload.
    EXPECT_EQ(destroyed.load(), 1);
}

// Several device threads fill one queue while the script thread drains it:
// nothing is lost below the bound, every record is released exactly once,
// and each producer's records keep their order.
TEST(RawInputDataQueue, SeveralProducersAndOneConsumer)
{
    constexpr int kProducers = 4;
    constexpr uint32_t kPerProducer = 5000;
    CRawInputDataQueue queue;
    // The bound equals the total, so no record is dropped for overflow.
    queue.SetSize(kProducers * kPerProducer);
    std::atomic<int> destroyed{0};
    std::atomic<bool> start{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back(
            [&, p]
            {
                // Producers spin until start is set, so all four add at about the same moment.
                while (!start.load())
                    std::this_thread::yield();
                for (uint32_t i = 1; i <= kPerProducer; ++i)
                {
                    auto* record = new CRawInputData();
                    // The data holds the producer's index and the sequence counts from 1, so the
                    // consumer can check each producer's order on its own.
                    record->SetData(static_cast<uint32_t>(p));
                    record->SetDeviceSequence(i);
                    auto* payload = new CountedPayload(destroyed);
                    record->SetReferencedObject(payload);
                    CReferencedObject::DropReference(payload);
                    queue.AddItem(record);
                    CReferencedObject::DropReference(record);
                }
            });
    start.store(true);
    std::vector<uint32_t> lastSeen(kProducers, 0);
    uint32_t taken = 0;
    bool ordered = true;
    while (taken < kProducers * kPerProducer)
    {
        CRawInputData* record = queue.GetItem();
        if (record == nullptr)
        {
            std::this_thread::yield();
            continue;
        }
        // A single consumer can pair GetItem with Delete: the record it looked at is the one
        // removed.
        queue.Delete();
        const uint32_t p = record->GetData();
        const uint32_t seq = record->GetDeviceSequence();
        // Each record must come exactly one after the last one seen from its producer.
        ordered = ordered && seq == lastSeen[p] + 1;
        lastSeen[p] = seq;
        CReferencedObject::DropReference(record);
        ++taken;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(queue.IsEmpty());
    // Every payload is destroyed, so every record was released exactly once.
    EXPECT_EQ(destroyed.load(), kProducers * static_cast<int>(kPerProducer));
}

// With a small bound and no consumer, the queue keeps exactly Size records
// and releases the rest.
TEST(RawInputDataQueue, BoundHoldsUnderConcurrentProducers)
{
    CRawInputDataQueue queue;
    queue.SetSize(16);
    std::atomic<int> destroyed{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back(
            [&]
            {
                for (int i = 0; i < 1000; ++i)
                {
                    auto* record = new CRawInputData();
                    auto* payload = new CountedPayload(destroyed);
                    record->SetReferencedObject(payload);
                    CReferencedObject::DropReference(payload);
                    queue.AddItem(record);
                    CReferencedObject::DropReference(record);
                }
            });
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(queue.GetCount(), 16);
    // 4 producers add 1000 records each, 4000 in all; 16 stay queued and 3984 are released on
    // overflow, and DeleteAll releases the last 16.
    EXPECT_EQ(destroyed.load(), 4000 - 16);
    queue.DeleteAll();
    EXPECT_EQ(destroyed.load(), 4000);
}
