// The system keyboard and pointer stand-ins: key codes of the window
// systems mapped to the key tables' scan codes, buffered events with their
// stamps, a full buffer dropping the oldest event, and warping.
#include <gtest/gtest.h>

#include <tuple>

#include "platform/clock/counter.h"
#include "platform/input/input_sources.h"
#include "platform/input/key_codes.h"

using namespace tessaly::input;

TEST(KeyCodes, LinuxAndSdlCodesMapToScanCodes)
{
    const std::tuple<uint32_t, uint8_t> linuxCases[] = {
        {30, 0x1E},  {1, 0x01},   {88, 0x58},  {96, 0x9C},  {97, 0x9D}, {100, 0xB8},
        {103, 0xC8}, {111, 0xD3}, {119, 0xC5}, {185, 0x66}, {0, 0},     {500, 0},
    };
    for (auto [key, scan] : linuxCases)
        EXPECT_EQ(ScanCodeFromLinuxKey(key), scan) << key;
    const std::tuple<uint32_t, uint8_t> sdlCases[] = {
        {4, 0x1E},   {5, 0x30},   {29, 0x2C},  {30, 0x02},  {39, 0x0B}, {40, 0x1C}, {42, 0x0E},  {44, 0x39},
        {45, 0x0C},  {57, 0x3A},  {83, 0x45},  {88, 0x9C},  {89, 0x4F}, {99, 0x53}, {224, 0x1D}, {225, 0x2A},
        {226, 0x38}, {228, 0x9D}, {229, 0x36}, {230, 0xB8}, {82, 0xC8}, {0, 0},     {300, 0},
    };
    for (auto [code, scan] : sdlCases)
        EXPECT_EQ(ScanCodeFromSdlScancode(code), scan) << code;
}

TEST(KeyboardSource, EventsKeepOrderStampAndState)
{
    tessaly::FakeCounter counter(10'000'000, 500);
    tessaly::ScopedCounterForTesting scope(counter);
    KeyboardSource keyboard;
    keyboard.Post(0x2A, true);
    keyboard.Post(0x1E, true, 123);
    EXPECT_TRUE(keyboard.IsDown(0x2A));
    KeyEvent events[4];
    ASSERT_EQ(keyboard.Read(events, 4), 2u);
    EXPECT_EQ(events[0].scanCode, 0x2A);
    EXPECT_EQ(events[0].ticks, 500u);
    EXPECT_EQ(events[1].ticks, 123u);
    EXPECT_EQ(keyboard.Read(events, 4), 0u);
    EXPECT_TRUE(keyboard.IsDown(0x1E));
}

TEST(KeyboardSource, AFullBufferDropsTheOldestEvent)
{
    KeyboardSource keyboard;
    for (size_t i = 0; i < KeyboardSource::kCapacity + 2; ++i)
        keyboard.Post(uint8_t(i & 0x7F), true);
    EXPECT_EQ(keyboard.GetBufferedCount(), KeyboardSource::kCapacity);
    EXPECT_EQ(keyboard.GetDroppedCount(), 2u);
    KeyEvent first;
    ASSERT_EQ(keyboard.Read(&first, 1), 1u);
    EXPECT_EQ(first.scanCode, 2);
}

TEST(PointerSource, ButtonsPositionAndWarp)
{
    PointerSource pointer;
    pointer.PostButton(2, true, 10, 20);
    EXPECT_EQ(pointer.GetButtons(), 4u);
    EXPECT_EQ(pointer.GetX(), 10);
    pointer.PostButton(9, true, 1, 1); // no such button
    PointerEvent events[4];
    ASSERT_EQ(pointer.Read(events, 4), 1u);
    EXPECT_EQ(events[0].button, 2);
    int warpedX = -1;
    pointer.SetWarpHandler([&](int32_t x, int32_t) { warpedX = x; });
    pointer.Warp(300, 400);
    EXPECT_EQ(warpedX, 300);
    EXPECT_EQ(pointer.GetY(), 400);
}

// Moves stand in order among the button events, so that a reader that
// looks late sees where the pointer went between a press and its release;
// moves one after another keep only the last, so that however far the
// pointer travels it never pushes a button event out of the buffer.
TEST(PointerSource, MovesKeepTheirPlaceAmongButtonsAndNeverCrowdThemOut)
{
    PointerSource pointer;
    for (int32_t i = 0; i < 3000; ++i)
        pointer.PostMove(i, 1);
    pointer.PostButton(0, true, 2999, 1, 5);
    for (int32_t i = 0; i < 3000; ++i)
        pointer.PostMove(i, 2, 7);
    PointerEvent events[8];
    ASSERT_EQ(pointer.Read(events, 8), 3u);
    EXPECT_TRUE(events[0].move);
    EXPECT_EQ(events[0].x, 2999);
    EXPECT_FALSE(events[1].move);
    EXPECT_TRUE(events[1].down);
    EXPECT_EQ(events[1].ticks, 5u);
    EXPECT_TRUE(events[2].move);
    EXPECT_EQ(events[2].x, 2999);
    EXPECT_EQ(events[2].y, 2);
    EXPECT_EQ(events[2].ticks, 7u);
    EXPECT_EQ(pointer.GetX(), 2999);
}
