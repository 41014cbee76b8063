// The log relay: the block's layout, who frees it, and formatted messages.
#include "media/soundpath/exports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using SoundPath::LogItem;

namespace
{

// Blocks the receiver answered 0 for; the test frees each with LogItemFree once it is done reading
// them.
std::vector<LogItem*> g_kept;
int32_t g_answer = 1;
std::vector<std::u16string> g_messages;

// Records every message, and keeps the block only when answering 0, since only then does the
// receiver own it.
int32_t Receive(LogItem* item)
{
    g_messages.emplace_back(item->message);
    if (g_answer == 0)
        g_kept.push_back(item);
    return g_answer;
}

// Packs the variadic arguments into a va_list so that LogVA runs with fixed texts "a" and "b" and
// numbers 1 and 2.
void CallLogVA(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    LogVA(u"a", u"b", 1, 2, format, args);
    va_end(args);
}

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_kept.clear();
        g_messages.clear();
        g_answer = 1;
        // Registering is expected to hand back the callback just registered.
        EXPECT_EQ(&Receive, LogRegisterCB(&Receive));
    }
    // Unregistering keeps a later test's LogData from reaching this receiver.
    void TearDown() override { LogRegisterCB(nullptr); }
};

} // namespace

TEST_F(LogTest, TheBlockHoldsItsTextsRightAfterTheHeader)
{
    g_answer = 0;
    LogData(u"x", u"yz", 7, 9, u"abc");
    ASSERT_EQ(1u, g_kept.size());
    LogItem* item = g_kept[0];
    const auto* base = reinterpret_cast<const uint8_t*>(item);
    const uint32_t header = SoundPath::kLogHeaderSize;
    // The texts "x", "yz" and "abc" with their terminators take 2 + 3 + 4 = 9 char16_t units, or
    // 18 bytes after the header.
    EXPECT_EQ(header + 2u * (2 + 3 + 4), item->totalSize);
    // The native header a receiver reads (see LogItem): 40 bytes on 64-bit.
    if constexpr (sizeof(void*) == 8)
    {
        EXPECT_EQ(58u, item->totalSize);
    }
    EXPECT_EQ(base + header, reinterpret_cast<const uint8_t*>(item->firstText));
    // After "x" and its terminator: 2 units, so 4 bytes.
    EXPECT_EQ(base + header + 4, reinterpret_cast<const uint8_t*>(item->secondText));
    // A further 6 bytes for "yz" and its terminator gives 4 + 6 = 10.
    EXPECT_EQ(base + header + 10, reinterpret_cast<const uint8_t*>(item->message));
    EXPECT_EQ(7u, item->firstNumber);
    EXPECT_EQ(9u, item->secondNumber);
    EXPECT_EQ(std::u16string(u"abc"), item->message);
    // Kept blocks stay valid until the receiver frees them.
    LogData(u"", u"", 0, 0, u"second");
    EXPECT_EQ(std::u16string(u"yz"), g_kept[0]->secondText);
    for (LogItem* kept : g_kept)
        LogItemFree(kept);
}

TEST_F(LogTest, NullTextsAreCarriedAsEmptyAndNoCallbackMeansNothing)
{
    // A null message still reaches the receiver, as an empty one.
    LogData(nullptr, nullptr, 0, 0, nullptr);
    ASSERT_EQ(1u, g_messages.size());
    EXPECT_EQ(std::u16string(), g_messages[0]);
    LogRegisterCB(nullptr);
    LogData(u"a", u"b", 0, 0, u"c");
    // With no callback registered, the second LogData adds nothing.
    EXPECT_EQ(1u, g_messages.size());
}

TEST_F(LogTest, FormattedMessagesAreCutAtTheirLimitAndNeverRunPercentN)
{
    struct Case
    {
        std::u16string expected;
        std::u16string format;
    } cases[] = {
        {u"n=42 x=ff s=wide h=narrow", u"n=%i x=%x s=%s h=%hs"},
        {u"  7|-3|100%", u"%3d|%d|100%%"},
        {u"%n stays", u"%n stays"},
        {u"big 12345678901", u"big %I64d"},
    };
    CallLogVA(cases[0].format.c_str(), 42, 255, u"wide", "narrow");
    CallLogVA(cases[1].format.c_str(), 7, -3);
    CallLogVA(cases[2].format.c_str());
    CallLogVA(cases[3].format.c_str(), 12345678901LL);
    ASSERT_EQ(4u, g_messages.size());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(cases[i].expected, g_messages[i]) << i;
    const std::u16string longText(3000, u'q');
    CallLogVA(u"%s", longText.c_str());
    // A 3000-character argument comes back as 2047 characters.
    EXPECT_EQ(2047u, g_messages.back().size());
}
