// The command packet: lengths sent, triplets, mirror operations, sequence.
#include "tempra/driver/tempra_command.h"
#include "tempra/driver/tempra_result.h"

#include <gtest/gtest.h>

TEST(TempraCommand, LengthSentByCode)
{
    struct Case
    {
        uint8_t code, count;
        uint32_t length;
    } cases[] = {{0, 0, 4},    {0, 20, 64}, {6, 0, 5},    {22, 0, 4}, {24, 0, 4},  {25, 0, 6},
                 {26, 60, 64}, {26, 2, 6},  {27, 0, 36},  {28, 0, 3}, {29, 9, 4},  {30, 0, 4},
                 {31, 0, 4},   {32, 0, 6},  {33, 60, 64}, {34, 0, 3}, {35, 1, 36}, {99, 0, 64}};
    for (const Case& c : cases)
    {
        TEMPRA_COMMAND p(c.code, c.count);
        EXPECT_EQ(TempraCommandLength(p), c.length) << int(c.code) << "/" << int(c.count);
    }
}

TEST(TempraCommand, TwentyTripletsFillAPacketAndNoMore)
{
    TEMPRA_COMMAND p(0);
    // Twenty ops fill a code-0 packet, so the twenty-first is refused and the count in bytes[3]
    // stays at 20.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(TempraAddRegisterOp(p, 0x83, static_cast<uint8_t>(i), 1));
    EXPECT_FALSE(TempraAddRegisterOp(p, 0x83, 99, 1));
    EXPECT_EQ(p.bytes[3], 20);
    EXPECT_EQ(TempraCommandLength(p), 64u);
    TEMPRA_COMMAND other(24);
    // A packet of code 24 takes no register op at all.
    EXPECT_FALSE(TempraAddRegisterOp(other, 0x83, 1, 1));
}

TEST(TempraCommand, RegisterOperations)
{
    struct Case
    {
        uint8_t current, op, value, result;
    } cases[] = {{0xFF, 0, 0x0F, 0xF0}, {0x00, 1, 0x04, 0x04},   {0x04, 2, 0x04, 0x00}, {0x12, 3, 0x34, 0x34},
                 {250, 4, 10, 4},       {3, 5, 4, 255},          {16, 6, 16, 0},        {9, 7, 2, 4},
                 {9, 7, 0, 9},          {0x00, 0x82, 0x04, 0x04}};
    // For example, op 0 with 0xFF and 0x0F gives 0xF0, and op 7 on 9 gives 4 with value 2 but
    // leaves 9 with value 0.
    for (const Case& c : cases)
        EXPECT_EQ(TempraApplyRegisterOp(c.current, c.op, c.value), c.result) << int(c.op);
}

TEST(TempraCommand, CodesSixAndThirtyThreeKeepTheirBytesButAdvanceTheCounter)
{
    TEMPRA_COMMAND a(0), raw(33), b(0);
    raw.bytes[1] = 0x34;
    raw.bytes[2] = 0x72;
    TempraStampSequence(a);
    TempraStampSequence(raw);
    TempraStampSequence(b);
    EXPECT_EQ(raw.bytes[1], 0x34);
    EXPECT_EQ(raw.bytes[2], 0x72);
    // Only raw was stamped between a and b, so a difference of 2 shows raw's stamp used up a step
    // even though its bytes 1 and 2 kept their values; the uint16_t cast keeps the difference at 2
    // across a wrap.
    EXPECT_EQ(static_cast<uint16_t>(b.Sequence() - a.Sequence()), 2);
}

TEST(TempraResult, TextsAndNumbers)
{
    EXPECT_EQ(TempraResultText(-2), "IDS_ERROR_CWINUSB_UNKNOWN\t");
    EXPECT_EQ(TempraResultText(-43), "IDS_ERROR_TEMPRA_AGGREGATE_NOT_SUPPORTED");
    // Codes -15 to -31 have no text, and neither does -44, one below the last named code.
    for (int c = -31; c <= -15; ++c)
        EXPECT_TRUE(TempraResultText(c).empty()) << c;
    EXPECT_TRUE(TempraResultText(-44).empty());
    EXPECT_EQ(TempraErrorNumber(-38), 19538);
}
