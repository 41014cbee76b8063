// The streaming buffer's edge cases, one table: reads across chunks leave a
// partly read chunk at the front, reads and writes of nothing change
// nothing, a flush empties the queue, and an owned chunk goes (with its
// array) once read to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "media/streaming/streaming_buffer.h"

namespace
{

enum class Op
{
    Write,      // n bytes, copied
    WriteOwned, // n bytes in an array the queue takes
    WriteNull,  // a null pointer claiming n bytes
    Read,       // up to n bytes
    ReadNull,   // up to n bytes into a null destination
    Flush,
};

struct Step
{
    Op op;
    int32_t n;
    // After the step: what a read returned (-1 for other steps), the bytes
    // available and the chunks queued.
    int32_t returned;
    int32_t available;
    int32_t packets;
};

struct Case
{
    const char* what;
    std::vector<Step> steps;
};

} // namespace

TEST(StreamingBuffer, EdgeCases)
{
    const Case cases[] = {
        {"a read across two chunks leaves the second partly read",
         {{Op::Write, 100, -1, 100, 1},
          {Op::Write, 50, -1, 150, 2},
          {Op::Read, 120, 120, 30, 1},
          {Op::Read, 500, 30, 0, 0}}},
        {"a read of nothing, or into nothing, changes nothing",
         {{Op::Write, 100, -1, 100, 1},
          {Op::Read, 0, 0, 100, 1},
          {Op::ReadNull, 50, 0, 100, 1},
          {Op::Read, -5, 0, 100, 1}}},
        {"a read of more than is there takes what is there",
         {{Op::Write, 30, -1, 30, 1}, {Op::Read, 500, 30, 0, 0}, {Op::Read, 10, 0, 0, 0}}},
        {"a write of nothing, or of no data, adds no chunk",
         {{Op::Write, 20, -1, 20, 1},
          {Op::Write, 0, -1, 20, 1},
          {Op::WriteNull, 10, -1, 20, 1},
          {Op::WriteOwned, 0, -1, 20, 1}}},
        {"a flush empties the queue, which fills again",
         {{Op::Write, 40, -1, 40, 1},
          {Op::Write, 8, -1, 48, 2},
          {Op::Flush, 0, -1, 0, 0},
          {Op::Write, 10, -1, 10, 1}}},
        {"an owned chunk is gone once read to its end",
         {{Op::WriteOwned, 64, -1, 64, 1}, {Op::Read, 60, 60, 4, 1}, {Op::Read, 4, 4, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CStreamingBuffer queue;
        // Every byte written is its running number, so a read shows exactly
        // which bytes it took and in which order.
        uint8_t next = 1;
        uint8_t expected = 1;
        int index = 0;
        for (const Step& s : c.steps)
        {
            SCOPED_TRACE(testing::Message() << "step " << ++index);
            int32_t returned = -1;
            std::vector<uint8_t> bytes(static_cast<size_t>(std::max(s.n, 0)));
            for (uint8_t& b : bytes)
                b = next++;
            switch (s.op)
            {
            case Op::Write:
            {
                uint8_t none = 0; // a real pointer even for no bytes
                queue.Write(bytes.empty() ? &none : bytes.data(), s.n, false);
                break;
            }
            case Op::WriteOwned:
            {
                auto* owned = new uint8_t[bytes.size() + 1];
                std::copy(bytes.begin(), bytes.end(), owned);
                queue.Write(owned, s.n, true);
                break;
            }
            case Op::WriteNull:
                next = static_cast<uint8_t>(next - s.n); // nothing was written
                queue.Write(nullptr, s.n, false);
                break;
            case Op::Read:
            case Op::ReadNull:
            {
                next = static_cast<uint8_t>(next - bytes.size());
                std::vector<uint8_t> to(static_cast<size_t>(std::max(s.n, 0)) + 1, 0);
                returned = queue.Read(s.op == Op::Read ? to.data() : nullptr, s.n);
                for (int32_t i = 0; i < returned; ++i)
                    ASSERT_EQ(to[static_cast<size_t>(i)], expected++) << "byte " << i;
                EXPECT_EQ(to[static_cast<size_t>(std::max(returned, 0))], 0)
                    << "nothing past what it returned";
                break;
            }
            case Op::Flush:
                queue.Flush();
                expected = next; // the flushed bytes are gone
                break;
            }
            EXPECT_EQ(returned, s.returned);
            EXPECT_EQ(queue.GetAvailable(), s.available);
            EXPECT_EQ(queue.GetPacketCount(), s.packets);
        }
    }
}
