/*
 * Drives BatchPipeline from several threads at once: producers take a slot with Fill, fill it and
 * Publish it by batch number, and each consumer walks the batches with Next and hands each one
 * back with Done. End gives the number of batches, after which Next returns null once everything
 * before it is consumed and a waiting Fill returns null. The first test varies the counts of
 * producers, consumers and slots and checks that every consumer sees every batch once, in number
 * order, and that a slot is reused only after every consumer is done with it. The second test
 * checks that an End releases both a blocked producer and a waiting consumer, and that a later,
 * larger End is ignored.
 */
#include "design/datafile/batch_pipeline.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

using tessaly::datafile::BatchPipeline;

struct PipelineBatch
{
    int number = -1;
};

// Each consumer takes every batch once, in number order.
std::vector<int> DrainPipeline(BatchPipeline<PipelineBatch>& pipeline, size_t consumer)
{
    std::vector<int> seen;
    // Done is called after each push and before the next Next, so a batch stays held by this
    // consumer only while its number is being recorded; a null from Next ends the loop.
    for (PipelineBatch* batch; (batch = pipeline.Next(consumer)) != nullptr; pipeline.Done(consumer))
        seen.push_back(batch->number);
    return seen;
}

TEST(BatchPipelineTest, EveryConsumerSeesEveryBatchInOrderWhateverOrderProducersFillThem)
{
    struct PipelineCase
    {
        size_t producers;
        size_t consumers;
        size_t slots;
        int batches;
    };
    // The last case has no batches at all, so End(0) alone must release the consumers; the first
    // has a single slot, so every batch waits for the one before to be done by all consumers.
    for (const PipelineCase c : {PipelineCase{1, 1, 1, 50}, PipelineCase{1, 2, 3, 1000},
                                 PipelineCase{3, 2, 8, 1000}, PipelineCase{2, 3, 2, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.producers << " producers, " << c.consumers << " consumers, "
                                        << c.slots << " slots");
        BatchPipeline<PipelineBatch> pipeline(c.consumers, c.slots);
        std::vector<std::vector<int>> seen(c.consumers);
        std::vector<std::thread> threads;
        for (size_t k = 0; k < c.consumers; ++k)
            threads.emplace_back([&, k] { seen[k] = DrainPipeline(pipeline, k); });
        // Producer p fills batches p, p + producers, ...
        for (size_t p = 0; p < c.producers; ++p)
            threads.emplace_back(
                [&, p]
                {
                    // With three producers, batches 0, 3, 6 come from one thread and 1, 4, 7 from
                    // another, so the pipeline may be filled out of number order.
                    for (int n = static_cast<int>(p); n < c.batches; n += static_cast<int>(c.producers))
                    {
                        PipelineBatch* batch = pipeline.Fill(n);
                        ASSERT_NE(batch, nullptr);
                        // A slot comes back only when every consumer is done
                        // with it: it holds the batch one round of slots
                        // earlier, or none.
                        const int slots = static_cast<int>(c.slots);
                        // With 8 slots, batch 10 gets the slot that held batch 2; batches 0 to 7
                        // find the -1 of a slot never used.
                        EXPECT_EQ(batch->number, n >= slots ? n - slots : -1);
                        batch->number = n;
                        pipeline.Publish(n);
                    }
                });
        // Producers are joined before End, so every batch up to c.batches has been published when
        // the end is set.
        for (size_t p = 0; p < c.producers; ++p)
            threads[c.consumers + p].join();
        pipeline.End(c.batches);
        for (size_t k = 0; k < c.consumers; ++k)
            threads[k].join();
        std::vector<int> expected;
        for (int i = 0; i < c.batches; ++i)
            expected.push_back(i);
        for (const auto& s : seen)
            EXPECT_EQ(s, expected);
    }
}

TEST(BatchPipelineTest, AnEndReleasesWaitingConsumersAndProducersAndOnlyComesNearer)
{
    BatchPipeline<PipelineBatch> pipeline(2, 2);
    std::vector<int> early;
    std::thread waiting([&] { early = DrainPipeline(pipeline, 0); });
    pipeline.Fill(0)->number = 0;
    pipeline.Publish(0);
    pipeline.Fill(1)->number = 1;
    pipeline.Publish(1);
    // Batch 2 waits for batch 0's slot, which consumer 1 still holds.
    PipelineBatch* late = reinterpret_cast<PipelineBatch*>(1);
    std::thread producer([&] { late = pipeline.Fill(2); });
    // Batch 2 lies at the end, so the blocked Fill(2) returns null instead of waiting for a slot
    // consumer 1 will only free later.
    pipeline.End(2);
    pipeline.End(5); // ignored: the end only comes nearer
    producer.join();
    waiting.join();
    EXPECT_EQ(late, nullptr);
    EXPECT_EQ(early, (std::vector<int>{0, 1}));
    // An End does not drop published batches: consumer 1, which took nothing so far, still gets
    // both.
    EXPECT_EQ(DrainPipeline(pipeline, 1), (std::vector<int>{0, 1}));
    // Once a consumer has passed the end, Next keeps returning null.
    EXPECT_EQ(pipeline.Next(0), nullptr);
}

} // namespace
