#include "design/datafile/batch_pipeline.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

using tessaly::datafile::BatchPipeline;

struct PipelineBatch
{
    int sequence = -1;
};

// Each consumer takes every batch once, in the order published.
std::vector<int> DrainPipeline(BatchPipeline<PipelineBatch>& pipeline, size_t consumer)
{
    std::vector<int> seen;
    for (PipelineBatch* batch; (batch = pipeline.Next(consumer)) != nullptr; pipeline.Done(consumer))
        seen.push_back(batch->sequence);
    return seen;
}

TEST(BatchPipelineTest, EveryConsumerSeesEveryBatchInOrderThroughFewSlots)
{
    struct PipelineCase
    {
        size_t consumers;
        size_t slots;
        int batches;
    };
    for (const PipelineCase c : {PipelineCase{1, 1, 50}, PipelineCase{2, 3, 1000}, PipelineCase{3, 8, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.consumers << " consumers, " << c.slots << " slots");
        BatchPipeline<PipelineBatch> pipeline(c.consumers, c.slots);
        std::vector<std::vector<int>> seen(c.consumers);
        std::vector<std::thread> threads;
        for (size_t k = 0; k < c.consumers; ++k)
            threads.emplace_back([&, k] { seen[k] = DrainPipeline(pipeline, k); });
        for (int i = 0; i < c.batches; ++i)
        {
            PipelineBatch& batch = pipeline.Fill();
            // A slot comes back only when every consumer is done with it:
            // it holds the batch one round of slots earlier, or none.
            EXPECT_EQ(batch.sequence, i >= static_cast<int>(c.slots) ? i - static_cast<int>(c.slots) : -1);
            batch.sequence = i;
            pipeline.Publish();
        }
        pipeline.Finish();
        for (std::thread& t : threads)
            t.join();
        std::vector<int> expected;
        for (int i = 0; i < c.batches; ++i)
            expected.push_back(i);
        for (const auto& s : seen)
            EXPECT_EQ(s, expected);
    }
}

TEST(BatchPipelineTest, AFinishedPipelineEndsConsumersThatWaitAndThoseThatComeLater)
{
    BatchPipeline<PipelineBatch> pipeline(2, 2);
    std::vector<int> early;
    std::thread waiting([&] { early = DrainPipeline(pipeline, 0); });
    pipeline.Fill().sequence = 7;
    pipeline.Publish();
    pipeline.Finish();
    waiting.join();
    EXPECT_EQ(early, std::vector<int>{7});
    EXPECT_EQ(DrainPipeline(pipeline, 1), std::vector<int>{7});
    EXPECT_EQ(pipeline.Next(0), nullptr);
}

} // namespace
