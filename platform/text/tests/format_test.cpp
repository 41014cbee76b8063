/*
 * Checks FormatV and the variadic Format front against expected output. Most tests build a table
 * of Case entries, each a format, its FormatArg list and the exact expected text, which RunTable
 * compares one by one. The groups cover integer sizing under the 32-bit rules, texts and
 * characters measured in code points, floating values from the C library, the "<?>" marker for
 * missing or mismatched arguments, and hostile or random formats that must stay bounded. The last
 * group checks argument lifetimes through the variadic front.
 */
#include "platform/text/format.h"

#include <gtest/gtest.h>

#include <random>

#include <climits>
#include <cstdint>
#include <vector>

namespace tessaly
{
namespace
{

struct Case
{
    const char* format;
    // Elements are built by implicit FormatArg conversions. A temporary std::string moves into the
    // argument and is owned by it, while literals are only referred to.
    std::vector<FormatArg> args;
    std::string expected;
};

void RunTable(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(FormatV(c.format, c.args), c.expected) << "format: " << c.format;
}

TEST(Format, Integers)
{
    RunTable({
        {"%d", {42}, "42"},
        {"%i|%d", {-7, INT_MIN}, "-7|-2147483648"},
        {"%u", {-1}, "4294967295"},
        {"%x %X", {255, 255}, "ff FF"},
        {"%x", {-1}, "ffffffff"},
        {"%08x", {5}, "00000005"},
        {"0x%08x", {uint32_t{0xDEADBEEF}}, "0xdeadbeef"},
        {"%o", {8}, "10"},
        {"%#o|%#x|%#X|%#x", {8, 255, 255, 0}, "010|0xff|0XFF|0"},
        {"%d", {uint32_t{0xFFFFFFFF}}, "-1"}, // a 32-bit value is read as 32 bits
        {"%d", {true}, "1"},
        {"%d", {'A'}, "65"},
        {"%x", {static_cast<signed char>(-1)}, "ffffffff"},
        {"%hd|%hu|%hx", {70000, -1, -1}, "4464|65535|ffff"},
        {"%ld|%lu|%lx", {-2, -2, -2}, "-2|4294967294|fffffffe"},
        {"%I32d", {-3}, "-3"},
        // 64-bit values: %d prints them exactly, %x takes 32 bits when they fit.
        {"%d", {int64_t{5000000000}}, "5000000000"},
        {"%d", {int64_t{-5000000000}}, "-5000000000"},
        {"%d", {UINT64_MAX}, "18446744073709551615"},
        {"%x", {int64_t{-1}}, "ffffffff"},
        {"%x", {int64_t{0x123456789}}, "123456789"},
        {"%u", {int64_t{-5000000000}}, "18446744068709551616"},
        {"%I64d|%lld", {INT64_MIN, INT64_MAX}, "-9223372036854775808|9223372036854775807"},
        {"%I64u|%llu", {-1, UINT64_MAX}, "18446744073709551615|18446744073709551615"},
        {"%I64x|%I64X", {-1, int64_t{0xABCDEF0123}}, "ffffffffffffffff|ABCDEF0123"},
        {"%I64d", {uint32_t{0xFFFFFFFF}}, "4294967295"},
        {"%I64d", {UINT64_MAX}, "-1"},
        // flags, width, precision
        {"[%5d][%-5d][%05d][%+d][% d][%+d]",
         {42, 42, -42, 42, 42, -42},
         "[   42][42   ][-0042][+42][ 42][-42]"},
        {"[%.3d][%8.3d][%-8.3x][%08.3d]", {7, -7, 10, 7}, "[007][    -007][00a     ][     007]"},
        {"[%.0d][%5.0d][%.0x]", {0, 0, 0}, "[][     ][]"},
        {"[%-05d]", {3}, "[3    ]"},
        {"[%+u][% x]", {3, 3}, "[3][3]"},
        {"%p", {reinterpret_cast<const void*>(uintptr_t{0x1234})}, "00001234"},
        {"%p", {reinterpret_cast<const void*>(uintptr_t{0x123456789A})}, "000000123456789A"},
        {"%p|%p", {nullptr, 0xBEEFu}, "00000000|0000BEEF"},
        {"%x", {reinterpret_cast<const void*>(uintptr_t{0xAB})}, "ab"},
    });
}

TEST(Format, TextsAndCharacters)
{
    const std::string utf8 = "gr\xC3\xBC\xC3\x9F"; // "grüß", 4 code points
    const std::u16string utf16 = u"\x00E9t\x00E9"; // "été"
    // This pointer goes through the const char* constructor and becomes a null Text, while nullptr
    // becomes a null Pointer. Both print "(null)".
    const char* nullText = nullptr;
    RunTable({
        {"%s", {"abc"}, "abc"},
        {"%s|%hs|%ls|%S", {"a", std::string("b"), std::string_view("c"), u"d"}, "a|b|c|d"},
        {"%s", {utf16}, "\xC3\xA9t\xC3\xA9"},
        {"%s|%s", {nullText, nullptr}, "(null)|(null)"},
        {"[%6s][%-6s][%.3s][%.0s]",
         {utf8, utf8, utf8, utf8},
         "[  gr\xC3\xBC\xC3\x9F][gr\xC3\xBC\xC3\x9F  ][gr\xC3\xBC][]"},
        {"[%*s][%-*s][%.*s]", {4, "ab", 4, "ab", 1, "ab"}, "[  ab][ab  ][a]"},
        {"[%*d]", {-4, 1}, "[1   ]"},
        {"[%.*d]", {-1, 5}, "[5]"},
        {"%c%c%c", {'o', u'\x00E9', char32_t{0x1F600}}, "o\xC3\xA9\xF0\x9F\x98\x80"},
        {"[%3c][%-3c]", {'x', 'y'}, "[  x][y  ]"},
        {"[%c]", {0}, "[]"},
        {"[%c][%c]", {0xD800, 0x110000}, "[\xEF\xBF\xBD][\xEF\xBF\xBD]"},
        {"100%% sure", {}, "100% sure"},
        {"no fields", {1, "x"}, "no fields"},
        {"", {1}, ""},
    });
}

TEST(Format, FloatingValues)
{
    // 1.5f reaches the double constructor. %-8.1f of 2.25 gives "2.2" because the C library rounds
    // the exactly representable half to even.
    RunTable({
        {"%f|%.2f|%8.3f|%-8.1f|", {1.5, 3.14159, 2.0, 2.25}, "1.500000|3.14|   2.000|2.2     |"},
        {"%e|%E", {12345.678, 0.5}, "1.234568e+04|5.000000E-01"},
        {"%g|%G|%g", {0.0001, 1e-10, 100000.0}, "0.0001|1E-10|100000"},
        {"%+.1f|%08.2f", {2.0, -1.5}, "+2.0|-0001.50"},
        {"%f", {1.5f}, "1.500000"},
        {"%.1f|%.0f", {3, int64_t{-5000000000}}, "3.0|-5000000000"}, // integers are converted
    });
}

TEST(Format, MismatchesPrintMarker)
{
    RunTable({
        {"%d", {"text"}, "<?>"},
        {"%x", {2.5}, "<?>"},
        {"%s", {42}, "<?>"},
        {"%s", {reinterpret_cast<const void*>(uintptr_t{16})}, "<?>"},
        {"%f", {"1.0"}, "<?>"},
        {"%c", {"c"}, "<?>"},
        {"%p", {"p"}, "<?>"},
        {"%p", {1.0}, "<?>"},
        // the mismatched argument is used up; the next one stays in place
        {"%d %s %d", {"a", "b", 3}, "<?> b 3"},
        {"%*d|%d", {"w", 5, 6}, "<?>|6"},
        {"%.*f|%d", {1.0, 2.0, 6}, "<?>|6"},
    });
}

TEST(Format, MissingArgumentsPrintMarker)
{
    RunTable({
        {"%d", {}, "<?>"},
        {"%s and %s", {"one"}, "one and <?>"},
        {"%*d", {5}, "<?>"},
        {"%*.*d", {}, "<?>"},
        {"%I64x %p %c %f", {}, "<?> <?> <?> <?>"},
    });
}

TEST(Format, HostileFormats)
{
    const int64_t huge = INT64_MAX;
    // Width 4096 minus the one column of "1" gives 4095 spaces. The same cap applies to
    // 9999999999, to INT64_MAX through *, and to INT_MIN, which also sets left alignment.
    const std::string maxPad(kFormatMaxWidth - 1, ' ');
    RunTable({
        {"%n", {nullptr}, "%n"}, // never writes through an argument
        {"%hn%ln%5n", {}, "%hn%ln%5n"},
        {"%k%y%Q%", {1}, "%k%y%Q%"}, // unknown conversions print literally
        {"end %", {}, "end %"},
        {"end %-08.3l", {1}, "end %-08.3l"},
        {"%I64", {1}, "%I64"},
        {"%%%%%%%%%%%%", {}, "%%%%%%"},
        {"%%%d%%", {5}, "%5%"},
        {"%5%", {}, "%"},
        {"%9999999999d", {1}, maxPad + "1"},
        {"%.9999999999d", {1}, std::string(kFormatMaxWidth - 1, '0') + "1"},
        {"%*d", {huge, 1}, maxPad + "1"},
        {"%*d", {INT_MIN, 1}, "1" + maxPad},
        {"%*.*f", {100000000, 100000000, 1.0}, "1." + std::string(kFormatMaxWidth, '0')},
        {"%.*e", {INT_MAX, 1e22}, "1." + std::string(kFormatMaxWidth, '0') + "e+22"},
        {"%s", {std::string("a\0b", 3)}, std::string("a\0b", 3)},
    });
    // A format made entirely of conversions and junk never reads past its arguments.
    std::string junk;
    // Each piece ends with '%' straight after the I64 prefix, which is read as an escaped percent.
    // "#-+ 0" is then plain text, so the format takes no argument.
    for (int i = 0; i < 2000; ++i)
        junk += "%*.*I64%#-+ 0";
    const std::vector<FormatArg> some = {1, 2, "x"};
    EXPECT_NO_THROW((void)FormatV(junk, some));
    // The conversion is unfinished at the end of the format, so it is printed verbatim and the
    // argument is ignored.
    EXPECT_EQ(Format("%08.3I64", 1), "%08.3I64");
}

TEST(Format, RandomFormatsStayBounded)
{
    // Formats built from the pieces of conversions, in any order: nothing
    // may crash, and the output is bounded by the capped widths.
    const std::string_view pieces = "%%%%-+ #0123456789.**hhlLIw6432diuxXoeEfFgGcCsSpnk";
    // One argument of each kind, including a wide value, a UTF-16 text and a huge double that
    // stresses %f.
    const std::vector<FormatArg> args = {-1, "text", 2.5, nullptr, uint64_t{1} << 40, u"wide", 'c', 1e300};
    // The fixed seed makes each run produce the same formats.
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round)
    {
        std::string format;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i)
            format += pieces[random() % pieces.size()];
        // A prefix of 0 to 8 arguments is used, so missing-argument paths are exercised too.
        const auto used = std::span<const FormatArg>(args).first(random() % (args.size() + 1));
        const std::string out = FormatV(format, used);
        // Each of at most 24 format characters may expand to one capped field plus the C library's
        // digits. The bound gives every character room for that.
        ASSERT_LE(out.size(), format.size() * (2 * kFormatMaxWidth + 400)) << format;
    }
}

TEST(Format, VariadicFront)
{
    enum Colour
    {
        Red = 2
    };
    const std::string name = "Trial";
    EXPECT_EQ(Format("Object %s not found (%i)", name, 10043), "Object Trial not found (10043)");
    EXPECT_EQ(Format("LastError:0x%08x", uint32_t{5}), "LastError:0x00000005");
    // An unscoped enum is formatted through its underlying integer type.
    EXPECT_EQ(Format("%d", Red), "2");
    EXPECT_EQ(Format("%d %s"), "<?> <?>");
    EXPECT_EQ(Format("plain"), "plain");
    // Both temporaries are owned by their arguments: the std::string is moved in, and the UTF-16
    // text is converted to a kept UTF-8 string.
    const std::vector<FormatArg> temporaries = {std::string("kept"), std::u16string(u"kept too")};
    EXPECT_EQ(FormatV("%s, %s", temporaries), "kept, kept too");
    // Copying an argument copies its owned string, so both copies stay valid after the temporary
    // u16string is gone.
    const FormatArg copy = FormatArg(std::u16string(u"copied"));
    const std::vector<FormatArg> args = {copy, copy};
    EXPECT_EQ(FormatV("%s=%s", args), "copied=copied");
}

} // namespace
} // namespace tessaly
