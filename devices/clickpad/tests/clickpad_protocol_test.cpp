// The Clickpad's byte protocol and the reader's ring: edge detection with
// debounce, the two-unit layouts and their shared voice key, the command
// bytes, and a ring that keeps the newest events and never counts past
// its size.
#include <gtest/gtest.h>

#include <vector>

#include "devices/clickpad/clickpad_driver.h"
#include "devices/clickpad/clickpad_protocol.h"

namespace
{

using clickpad::ClickpadEvent;

std::vector<ClickpadEvent> Decode(int32_t configuration, const std::vector<uint8_t>& bytes)
{
    clickpad::ClickpadDecoder decoder;
    decoder.SetConfiguration(configuration);
    std::vector<ClickpadEvent> events;
    decoder.Decode(bytes.data(), bytes.size(), events);
    return events;
}

TEST(ClickpadProtocol, ABouncingKeyReportsOnePressAndItsRelease)
{
    // The release at the third byte and the press at the fourth fall inside
    // the debounce and produce nothing; the state byte still follows them.
    const auto events = Decode(0, {0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (ClickpadEvent{'1', 1, 6}));
    EXPECT_EQ(events[1], (ClickpadEvent{'1', 0, 0}));
}

TEST(ClickpadProtocol, EventsOfOneByteComeInKeyOrderWithTheSameLag)
{
    const auto events = Decode(0, {0x81, 0x00});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (ClickpadEvent{'1', 1, 1}));
    EXPECT_EQ(events[1], (ClickpadEvent{'8', 1, 1}));
}

TEST(ClickpadProtocol, TwoUnitLayouts)
{
    for (int32_t configuration = 1; configuration <= 4; ++configuration)
    {
        SCOPED_TRACE(configuration);
        // The second unit's first key.
        EXPECT_EQ(Decode(configuration, {0x81}), (std::vector<ClickpadEvent>{{'6', 1, 0}}));
        EXPECT_EQ(Decode(configuration, {0x90}), (std::vector<ClickpadEvent>{{'A', 1, 0}}));
        // The shared voice key reports once, from the first byte showing it.
        EXPECT_EQ(Decode(configuration, {0x20, 0xA0}), (std::vector<ClickpadEvent>{{'^', 1, 1}}));
        EXPECT_EQ(Decode(configuration, {0xA0, 0x20, 0x00, 0x80}),
                  (std::vector<ClickpadEvent>{{'^', 1, 3}, {'^', 0, 1}}));
        // The voice key has no debounce; bit 6 is never examined.
        EXPECT_EQ(Decode(configuration, {0x20, 0x00, 0x20, 0x60}),
                  (std::vector<ClickpadEvent>{{'^', 1, 3}, {'^', 0, 2}, {'^', 1, 1}}));
    }
}

TEST(ClickpadProtocol, CommandBytes)
{
    EXPECT_EQ(clickpad::LampCommand(0x15), 0xF5);
    EXPECT_EQ(clickpad::LampCommand(0xFF), 0xFF);
    struct Case
    {
        int32_t level, clamped;
        uint8_t command;
    };
    for (const Case& c :
         {Case{31, 31, 0xA0}, Case{0, 0, 0xBF}, Case{40, 31, 0xA0}, Case{-3, 0, 0xBF}, Case{16, 16, 0xAF}})
    {
        EXPECT_EQ(clickpad::ClampTripLevel(c.level), c.clamped);
        EXPECT_EQ(clickpad::LevelCommand(clickpad::ClampTripLevel(c.level)), c.command) << c.level;
    }
}

TEST(ClickpadEventRing, KeepsTheNewestAndNeverCountsPastItsSize)
{
    clickpad::ClickpadEventRing ring;
    for (uint32_t i = 0; i < 1100; ++i)
    {
        ASSERT_TRUE(ring.Put(ClickpadEvent{'1', 1, i}));
        ASSERT_LE(ring.GetCount(), clickpad::ClickpadEventRing::kSize);
    }
    EXPECT_EQ(ring.GetCount(), 1024u);
    std::vector<ClickpadEvent> out(2000);
    EXPECT_EQ(ring.Take(out.data(), 2000), 1024u);
    EXPECT_EQ(out[0].lag, 76u);
    EXPECT_EQ(out[1023].lag, 1099u);
    EXPECT_EQ(ring.Take(out.data(), 1), 0u);
}

} // namespace

namespace
{
// A line whose bytes arrive at set microseconds of a fake clock; every read
// costs 100 us, and a read that waits moves the clock to the next byte or
// to the end of its wait.
struct ScriptedLine
{
    std::vector<std::pair<int64_t, uint8_t>> arrivals;
    bool gone = false;
    size_t next = 0;
    int64_t now = 0;

    int Read(uint8_t* to, size_t size, int waitMs)
    {
        if (gone)
            return -1;
        if (waitMs > 0 && (next == arrivals.size() || arrivals[next].first > now))
            now = next < arrivals.size() ? std::min(arrivals[next].first, now + waitMs * 1000)
                                         : now + waitMs * 1000;
        now += 100;
        size_t n = 0;
        while (n < size && next < arrivals.size() && arrivals[next].first <= now)
            to[n++] = arrivals[next++].second;
        return static_cast<int>(n);
    }
};
} // namespace

// Without "CLICKPAD.ReadImmeadiate" a read takes what comes within its
// millisecond; with it a read ends with the first bytes.
TEST(ClickpadReader, AReadEndsAtOnceOnlyWhenTheLineIsReadImmediately)
{
    struct Case
    {
        const char* what;
        std::vector<int64_t> times; // when each byte arrives
        bool gone;
        int batched;   // bytes the first read takes without the setting
        int immediate; // and with it
    };
    std::vector<int64_t> many(40, 0);
    const Case cases[] = {
        {"three bytes within a millisecond", {0, 300, 600}, false, 3, 1},
        {"a second byte after the millisecond", {0, 1500}, false, 1, 1},
        {"more than the buffer holds", many, false, 32, 32},
        {"nothing comes", {}, false, 0, 0},
        {"the line is gone", {}, true, -1, -1},
    };
    for (const Case& c : cases)
        for (bool immediate : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.what << (immediate ? ", immediate" : ", batched"));
            ScriptedLine line;
            line.gone = c.gone;
            for (int64_t t : c.times)
                line.arrivals.push_back({t, uint8_t(line.arrivals.size())});
            uint8_t bytes[32] = {};
            const int n = clickpad::ReadClickpadBatch(
                [&](uint8_t* to, size_t size, int waitMs) { return line.Read(to, size, waitMs); },
                [&] { return line.now; }, immediate, bytes, sizeof bytes);
            EXPECT_EQ(n, immediate ? c.immediate : c.batched);
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(bytes[i], i) << "the bytes in the order they came";
        }
}
