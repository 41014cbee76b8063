// Conversions: the C* functions, rounding, ranges, string <-> number text.
#include "quill/value_convert.h"
#include "quill/value_date.h"

#include "quill/tests/value_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quill;
using namespace quill::test;


// Checks conversions between value types. The tests cover whole-number rounding, range errors and
// Null handling, parsing numbers and dates from text, and the text each value type shows. They
// also cover the calendar arithmetic of DateSerial, TimeSerial and SplitDate. Each table pairs an
// input with its expected result or error number, and an expected error of 0 means nothing is
// raised.
TEST(ValueConvert, BankersRoundingInWholeNumberConversions)
{
    struct Case
    {
        double in;
        int32_t out;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}};
    for (auto c : cases)
    {
        EXPECT_EQ(ToInteger(Value::Double(c.in)), c.out) << c.in;
        EXPECT_EQ(ToLong(Value::Double(c.in)), c.out) << c.in;
    }
    EXPECT_EQ(ToInteger(S("2.5")), 2);
    // Currency is scaled by 10000, so 25000 is 2.5 and rounds to 2, while 35000 is 3.5 and rounds
    // to 4.
    EXPECT_EQ(ToLong(Value::CurrencyScaled(25000)), 2);  // 2.5 as Currency
    EXPECT_EQ(ToLong(Value::CurrencyScaled(35000)), 4);
    EXPECT_EQ(ToByte(Value::Double(254.5)), 254);
}

TEST(ValueConvert, RangesAndErrors)
{
    struct Case
    {
        const char* what;
        std::function<void()> fn;
        int error;
    } cases[] = {
        {"CInt 32767.5", [] { ToInteger(Value::Double(32767.5)); }, 6},
        {"CInt -32768.5", [] { ToInteger(Value::Double(-32768.5)); }, 0}, // rounds to -32768
        {"CInt 32768", [] { ToInteger(Value::Long(32768)); }, 6},
        {"CByte -1", [] { ToByte(Value::Integer(-1)); }, 6},
        {"CByte 256", [] { ToByte(Value::Integer(256)); }, 6},
        {"CLng 2^31", [] { ToLong(Value::Double(2147483648.0)); }, 6},
        {"CLng NaN text", [] { ToLong(S("abc")); }, 13},
        {"CSng 1e39", [] { ToSingle(Value::Double(1e39)); }, 6},
        {"CCur 1e16", [] { ToCurrency(Value::Double(1e16)); }, 6},
        {"CInt Null", [] { ToInteger(Value::Null()); }, 94},
        {"CStr Null", [] { ToText(Value::Null()); }, 94},
        {"CDbl Nothing", [] { ToDouble(Value::Nothing()); }, 13},
        {"CBool yes", [] { ToBoolean(S("yes")); }, 13},
        {"CDate text", [] { ToDate(S("not a date")); }, 13},
        {"CDate 1e7", [] { ToDate(Value::Double(1e7)); }, 6},
        {"CDbl empty text", [] { ToDouble(S("")); }, 13},
    };
    // 32767.5 rounds to 32768, past the Integer range, while -32768.5 rounds to -32768 and
    // succeeds. 1e16 as Currency is 1e20 once scaled, beyond int64. Null raises 94, but Nothing
    // and unparsable text raise 13.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.fn), c.error) << c.what;
}

TEST(ValueConvert, NumbersFromText)
{
    struct Case
    {
        const char* text;
        double value;
    } cases[] = {{"  12  ", 12}, {"-1.5", -1.5}, {"+3", 3},   {"1,234.5", 1234.5}, {"1e3", 1000},
                 {"2D2", 200},   {".5", 0.5},    {"5.", 5},   {"&H1F", 31},        {"&HFFFF", -1},
                 {"&O17", 15},   {"&H10000", 65536}, {"&HFFFFFFFF", -1}};
    for (auto c : cases)
    {
        // Surrounding spaces, a sign, comma grouping, a D exponent and &H or &O prefixes are
        // accepted.
        auto v = ParseNumber(Utf8ToUtf16(c.text));
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(ToDouble(*v), c.value) << c.text;
    }
    // Empty or partial text, embedded spaces, a digit outside the radix and a leading comma are
    // refused.
    for (const char* bad : {"", " ", "1 2", "abc", "1e", "-", ".", "&H", "&HG", "&O8", "1.2.3", ",1"})
        EXPECT_FALSE(ParseNumber(Utf8ToUtf16(bad)).has_value()) << bad;
    // Hex text that fits 16 bits is an Integer, so &HFFFF is -1. A longer literal becomes a Long,
    // where &HFFFFFFFF is again -1.
    EXPECT_EQ(ParseNumber(u"&HFFFF")->Type(), VType::Integer);
    EXPECT_EQ(ParseNumber(u"&H10000")->Type(), VType::Long);
}

TEST(ValueConvert, TextOfNumbers)
{
    struct Case
    {
        Value v;
        const char* text;
    } cases[] = {
        {Value::Double(0.1 + 0.2), "0.3"},
        {Value::Double(1.0 / 3), "0.333333333333333"},
        {Value::Double(1e15), "1E+15"},
        {Value::Double(123456789012345.0), "123456789012345"},
        {Value::Double(1234567890123456.0), "1.23456789012346E+15"},
        {Value::Double(0.0001), "0.0001"},
        {Value::Double(0.00001), "1E-05"},
        {Value::Double(-0.0), "0"},
        {Value::Double(-2.5), "-2.5"},
        {Value::Single(0.1f), "0.1"},
        {Value::Single(1.0f / 3), "0.3333333"},
        {Value::CurrencyScaled(12345), "1.2345"},
        {Value::CurrencyScaled(-5), "-0.0005"},
        {Value::CurrencyScaled(10000), "1"},
        {Value::Boolean(true), "True"},
        {Value::Boolean(false), "False"},
        {Value::Integer(-32768), "-32768"},
        {Value::Byte(255), "255"},
        {Value(), ""},
        {Value::Error(2042), "Error 2042"},
        {Value::Date(46369.4375), "12/13/2026 10:30:00 AM"},
        {Value::Date(46369), "12/13/2026"},
        {Value::Date(0.75), "6:00:00 PM"},
        {Value::Date(0), "12:00:00 AM"},
    };
    // Doubles show up to 15 significant digits, switching to E notation at 1E+15 and below 0.0001.
    // Singles show up to 7 digits. Currency drops trailing zeros. A serial with no fraction shows
    // only the date, and one with no whole part only the time.
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.v), c.text);
}

TEST(ValueConvert, BooleanAndConvertTo)
{
    EXPECT_TRUE(ToBoolean(S(" true ")));
    EXPECT_FALSE(ToBoolean(S("FALSE")));
    // Numeric text is true when nonzero, with no rounding first, so 0.5 and -0.1 are true. Empty
    // is false.
    EXPECT_TRUE(ToBoolean(S("0.5")));
    EXPECT_FALSE(ToBoolean(Value()));
    EXPECT_TRUE(ToBoolean(Value::Double(-0.1)));
    EXPECT_EQ(ConvertTo(S("12"), VType::Integer).Type(), VType::Integer);
    EXPECT_EQ(Text(ConvertTo(Value::Double(1.5), VType::Currency)), "1.5");
    EXPECT_EQ(ToCurrency(Value::Long(3)), 30000);
    // 1.23456 scaled is 12345.6, which rounds to 12346.
    EXPECT_EQ(ToCurrency(S("1.23456")), 12346);
    EXPECT_EQ(ErrorOf([] { ConvertTo(Value::Null(), VType::Long); }), 94);
    // Null converts to Variant unchanged but raises 94 when converted to Long.
    EXPECT_TRUE(ConvertTo(Value::Null(), VType::Variant).IsNull());
    // FixLength truncates or pads with spaces to the given length.
    EXPECT_EQ(Text(FixLength(S("abcdef"), 3)), "abc");
    EXPECT_EQ(Text(FixLength(S("ab"), 4)), "ab  ");
}

TEST(ValueConvert, DatesFromText)
{
    struct Case
    {
        const char* text;
        double serial;
    } cases[] = {
        {"2026-12-13", 46369},
        {"#2026-12-13 10:30#", 46369.4375},
        {"12/13/2026", 46369},
        {"13/12/2026", 46369}, // a first number past 12 is the day
        {"December 13, 2026", 46369},
        {"13 Dec 2026", 46369},
        {"Sunday, December 13, 2026", 46369},
        {"10:30 AM", 0.4375},
        {"12:00 AM", 0},
        {"6:00:00 PM", 0.75},
        {"1/1/30", 10959},  // two-digit 30 is 1930
        {"1/1/29", 47119},  // and 29 is 2029
        {"12/30/1899", 0},
    };
    // Serials count whole days, with the time as a fraction of a day, so 10:30 is 10.5 / 24 =
    // 0.4375.
    for (auto c : cases)
    {
        auto d = ParseDate(Utf8ToUtf16(c.text));
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_NEAR(*d, c.serial, 1e-9) << c.text;
    }
    // Impossible days, months, hours and minutes, a missing year, 13 PM and trailing text all
    // fail.
    for (const char* bad : {"", "abc", "2/30/2026", "13/13/2026", "25:00", "10:61", "1/2", "13 PM", "12/13/2026 x"})
        EXPECT_FALSE(ParseDate(Utf8ToUtf16(bad)).has_value()) << bad;
}

TEST(ValueConvert, DateArithmeticOfTheCalendar)
{
    EXPECT_EQ(DateSerial(2026, 12, 13), 46369);
    // Out-of-range parts roll over. Month 13 is the next January, day 0 is the last day of the
    // previous month, and February 30 of a leap year is March 1.
    EXPECT_EQ(DateSerial(2026, 13, 1), DateSerial(2027, 1, 1));
    EXPECT_EQ(DateSerial(2026, 3, 0), DateSerial(2026, 2, 28));
    EXPECT_EQ(DateSerial(2024, 2, 30), DateSerial(2024, 3, 1));
    // A two-digit year is read as a 2000s year, and year 10000 raises 5.
    EXPECT_EQ(DateSerial(26, 1, 1), DateSerial(2026, 1, 1));
    EXPECT_EQ(DateSerial(2026, 0, 1), DateSerial(2025, 12, 1));
    EXPECT_EQ(DateSerial(100, 1, 1), -657434);
    EXPECT_EQ(ErrorOf([] { DateSerial(10000, 1, 1); }), 5);
    EXPECT_DOUBLE_EQ(TimeSerial(12, 30, 0), 0.5 + 30.0 / 1440);
    // 90 minutes carry into hours, giving 1.5 / 24.
    EXPECT_DOUBLE_EQ(TimeSerial(0, 90, 0), 1.5 / 24);
    // Negative serials keep a forward time of day: -1.25 is 12/29/1899 6:00 AM.
    DateParts p = SplitDate(-1.25);
    EXPECT_EQ(p.day, 29);
    EXPECT_EQ(p.hour, 6);
    // A fraction within half a second of midnight rounds up into the next day.
    p = SplitDate(46369.99999999);
    EXPECT_EQ(p.day, 14); // rounds to the next second, midnight of the next day
    EXPECT_EQ(p.hour, 0);
    EXPECT_EQ(SplitDate(46369).weekday, 1); // a Sunday
}
