/*
 * Checks the UTF-8 and UTF-16 converters, the validity test, the simple case mapping,
 * case-insensitive equality and the byte-limited prefix against hand-built inputs. Each decoding
 * case is checked against both Utf8ToUtf16 and Utf16Length, so the path that counts and the path
 * that builds must agree. Ill-formed input must give one U+FFFD per maximal ill-formed part, and
 * validity must match whether any U+FFFD came out. The case tests check listed pairs and fixed
 * points, and that upper and lower folding agree over every 16-bit unit.
 */
#include "platform/text/utf.h"

#include <gtest/gtest.h>

namespace tessaly
{
namespace
{

TEST(Utf, WellFormedRoundTrip)
{
    // ASCII, two-, three- and four-byte forms, and the boundaries of each.
    const std::string text = "A\x7F"
                             "\xC2\x80\xC3\xA9\xDF\xBF"
                             "\xE0\xA0\x80\xE2\x82\xAC\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                             "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
    const std::u16string wide = Utf8ToUtf16(text);
    // Each four-byte input becomes a surrogate pair, so the expected string holds six more units
    // than there are code points.
    const std::u16string expected = u"A\x7F\x80\xE9\x7FF\x800\x20AC\xD7FF\xE000\xFFFF"
                                    u"\xD800\xDC00\xD83D\xDE00\xDBFF\xDFFF";
    EXPECT_EQ(wide, expected);
    EXPECT_EQ(Utf16ToUtf8(wide), text);
    // The counting path must give the length of the built string, pairs counted as two units.
    EXPECT_EQ(Utf16Length(text), expected.size());
    EXPECT_EQ(Utf8ToUtf16(""), u"");
    EXPECT_EQ(Utf16ToUtf8(u""), "");
}

TEST(Utf, IllFormedUtf8BecomesReplacement)
{
    struct Case
    {
        std::string in;
        std::u16string out;
    };
    // Each case gives the exact replacement output; a part that stops early gives one U+FFFD,
    // while a lead byte that no sequence can start gives one U+FFFD per byte.
    const Case cases[] = {
        {"\x80", u"\xFFFD"}, // stray continuation
        {"a\xBF\xBF"
         "b",
         u"a\xFFFD\xFFFD"
         u"b"},
        {"\xC0\xAF", u"\xFFFD\xFFFD"}, // overlong '/'
        {"\xC1\xBF", u"\xFFFD\xFFFD"},
        {"\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},           // overlong three-byte
        {"\xF0\x80\x80\xAF", u"\xFFFD\xFFFD\xFFFD\xFFFD"}, // overlong four-byte
        {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"}, // above U+10FFFF
        {"\xF5\x80", u"\xFFFD\xFFFD"},
        {"\xFF\xFE", u"\xFFFD\xFFFD"},
        {"\xE2\x82", u"\xFFFD"}, // truncated at end: one maximal part
        {"\xE2\x82"
         "x",
         u"\xFFFD"
         u"x"},
        {"\xF0\x9F\x98", u"\xFFFD"},
        {"\xF0\x9F\x98"
         "\xC3\xA9",
         u"\xFFFD\xE9"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)}, // NUL is data
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(Utf16Length(c.in), c.out.size()) << testing::PrintToString(c.in);
        // Validity is expected exactly when the decoded output holds no U+FFFD.
        EXPECT_EQ(IsValidUtf8(c.in), c.out.find(u'\xFFFD') == std::u16string::npos)
            << testing::PrintToString(c.in);
    }
    // IsValidUtf8 decides by round trip rather than by searching for U+FFFD, so a well-formed
    // U+FFFD already in the input still counts as valid.
    EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9 \xEF\xBF\xBD")); // a replacement character that was there
}

TEST(Utf, LoneSurrogatesBecomeReplacement)
{
    EXPECT_EQ(Utf16ToUtf8(u"\xD800"), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(u"\xDC00x"), "\xEF\xBF\xBDx");
    // A high surrogate at the very end has no partner to read and is replaced on its own.
    EXPECT_EQ(Utf16ToUtf8(u"x\xD83D"), "x\xEF\xBF\xBD");
    // A high surrogate followed by another high one, then a valid pair.
    EXPECT_EQ(Utf16ToUtf8(u"\xD83D\xD83D\xDE00"), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

TEST(Utf, CaseMappingTable)
{
    struct Case
    {
        char16_t upper;
        char16_t lower;
    };
    // Each row is checked in both directions, and mapping a letter that is already in the target
    // case must leave it unchanged.
    const Case pairs[] = {
        {u'A', u'a'},     {u'Z', u'z'},     {0x00C0, 0x00E0}, {0x00DE, 0x00FE}, {0x0178, 0x00FF},
        {0x0100, 0x0101}, {0x012E, 0x012F}, {0x0132, 0x0133}, {0x0141, 0x0142}, {0x0152, 0x0153},
        {0x0160, 0x0161}, {0x017D, 0x017E}, {0x0386, 0x03AC}, {0x0388, 0x03AD}, {0x038C, 0x03CC},
        {0x038F, 0x03CE}, {0x0391, 0x03B1}, {0x03A3, 0x03C3}, {0x03A9, 0x03C9}, {0x03AB, 0x03CB},
        {0x0401, 0x0451}, {0x040F, 0x045F}, {0x0410, 0x0430}, {0x042F, 0x044F}, {0x0490, 0x0491},
        {0x04C0, 0x04CF}, {0x04C1, 0x04C2}, {0x04D0, 0x04D1}, {0x0531, 0x0561}, {0x1E94, 0x1E95},
        {0x1EA0, 0x1EA1}, {0x1EFE, 0x1EFF}, {0xFF21, 0xFF41}, {0xFF3A, 0xFF5A},
    };
    for (const Case& c : pairs)
    {
        EXPECT_EQ(ToLowerUtf16(c.upper), c.lower) << std::hex << int(c.upper);
        EXPECT_EQ(ToUpperUtf16(c.lower), c.upper) << std::hex << int(c.lower);
        EXPECT_EQ(ToUpperUtf16(c.upper), c.upper) << std::hex << int(c.upper);
        EXPECT_EQ(ToLowerUtf16(c.lower), c.lower) << std::hex << int(c.lower);
    }
    // Left alone: no reversible single-character partner, or not a letter.
    const char16_t unchanged[] = {u'0',   u'@',   u'[',   u'`',   u'{',   0x00D7, 0x00F7, 0x00DF,
                                  0x00B5, 0x0130, 0x0131, 0x0138, 0x0149, 0x017F, 0x03A2, 0x03C2,
                                  0x0482, 0x4E2D, 0xD800, 0xDFFF, 0xFFFD, 0xFF20, 0xFF3B};
    for (char16_t c : unchanged)
    {
        EXPECT_EQ(ToUpperUtf16(c), c) << std::hex << int(c);
        EXPECT_EQ(ToLowerUtf16(c), c) << std::hex << int(c);
    }
}

TEST(Utf, CaseMappingIsConsistentEverywhere)
{
    // Folding to upper or to lower must give the same equality classes, or a
    // hash over one fold and a comparison over the other would disagree.
    for (uint32_t i = 0; i <= 0xFFFF; ++i)
    {
        const char16_t c = static_cast<char16_t>(i);
        const char16_t u = ToUpperUtf16(c);
        const char16_t l = ToLowerUtf16(c);
        EXPECT_EQ(ToUpperUtf16(l), u) << std::hex << i;
        EXPECT_EQ(ToLowerUtf16(u), l) << std::hex << i;
    }
}

TEST(Utf, EqualsIgnoreCase)
{
    EXPECT_TRUE(EqualsIgnoreCase("Settings", "SETTINGS"));
    EXPECT_TRUE(EqualsIgnoreCase("", ""));
    // Non-ASCII letters fold only after the input is decoded to UTF-16 units.
    EXPECT_TRUE(EqualsIgnoreCase("\xC3\x89"
                                 "cran",
                                 "\xC3\xA9"
                                 "CRAN"));                                                 // Écran / éCRAN
    EXPECT_TRUE(EqualsIgnoreCase("\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xBC\xD0\x98\xD0\xA0")); // Мир / мИР
    EXPECT_FALSE(EqualsIgnoreCase("abc", "abd"));
    // Inputs with different lengths after decoding are never equal.
    EXPECT_FALSE(EqualsIgnoreCase("abc", "abcd"));
    EXPECT_FALSE(EqualsIgnoreCase("stra\xC3\x9F"
                                  "e",
                                  "STRASSE"));       // no one-to-many folding
    EXPECT_FALSE(EqualsIgnoreCase("\xC4\xB1", "I")); // dotless i stays itself
}

TEST(Utf, APrefixCutToABytesLimitNeverEndsInPartOfACharacter)
{
    struct Case
    {
        std::string_view text;
        size_t bytes;
        std::string_view prefix;
    };
    // Every prefix must end where a character ends, by the lead-byte length, and must be no longer
    // than the byte limit.
    const Case cases[] = {
        {"abc", 2, "ab"},
        {"abc", 3, "abc"},
        {"abc", 9, "abc"},
        {"ab\xC3\xA9", 3, "ab"},                      // é is two bytes
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},              //
        {"a\xE2\x82\xAC", 3, "a"},                    // € is three
        {"\xF0\x9F\x98\x80z", 3, ""},                 // an emoji is four
        {"\xF0\x9F\x98\x80z", 4, "\xF0\x9F\x98\x80"}, //
        {"a\x80"
         "b",
         2, "a\x80"}, // a stray byte counts as one
        {"", 5, ""},
    };
    // The byte limit is streamed so that a failing case names its limit.
    for (const Case& c : cases)
        EXPECT_EQ(Utf8Prefix(c.text, c.bytes), c.prefix) << c.bytes;
}

} // namespace
} // namespace tessaly
