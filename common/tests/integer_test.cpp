/*
 * Checks CInteger32 and CInteger64. The tests cover conversion from double, with rounding half
 * away from zero and range checks that throw CIntegerException. They also cover reading integers
 * from decimal, hexadecimal and other-base text, and writing them back with ToString. Each
 * exception kind has its own number and text, and the overflow and underflow kinds are fatal. NaN
 * gives the type's lowest value instead of throwing.
 */
#include "common/integer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// One input and the value it must give; int64_t holds the expected results of both widths.
struct DoubleCase
{
    double input;
    int64_t expected;
};

TEST(CInteger32Test, RoundsHalfAwayFromZeroUpToTheLimits)
{
    // The boundary rows: 2147483647.49 still rounds to the maximum, and -2147483647.6 rounds to
    // the minimum.
    const DoubleCase cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {0.5, 1},
        {-0.5, -1},
        {0.49, 0},
        {-0.49, 0},
        {2147483647.4, 2147483647},
        {2147483647.49, 2147483647},
        {-2147483648.0, -2147483648LL},
        {-2147483647.6, -2147483648LL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CInteger32(c.input).m_nValue, c.expected) << c.input;
}

TEST(CInteger32Test, OutOfRangeThrowsFatalOverflowOrUnderflow)
{
    try
    {
        // 2147483647.6 would round to 2^31, one past the maximum.
        CInteger32 v(2147483647.6);
        FAIL() << "no exception, value " << v.m_nValue;
    }
    catch (const CInteger::CIntegerException& e)
    {
        EXPECT_EQ(e.GetKind(), CInteger::CIntegerException::Overflow);
        EXPECT_EQ(e.GetNumber(), 10098);
        EXPECT_EQ(e.GetText(), "An integer operation resulted in overflow");
        EXPECT_TRUE(e.IsFatal());
    }
    try
    {
        // Rounding half away from zero would bring -2147483648.1 back to the minimum, yet the test
        // requires an underflow.
        CInteger32 v(-2147483648.1);
        FAIL() << "no exception, value " << v.m_nValue;
    }
    catch (const CInteger::CIntegerException& e)
    {
        EXPECT_EQ(e.GetNumber(), 10099);
        EXPECT_EQ(e.GetText(), "An integer operation resulted in underflow");
        EXPECT_TRUE(e.IsFatal());
    }
    // A value exactly half past the maximum rounds away from zero to 2^31, so it throws.
    EXPECT_THROW(CInteger32(2147483647.5), CInteger::CIntegerException);
    EXPECT_THROW(CInteger32(std::numeric_limits<double>::infinity()), CInteger::CIntegerException);
    EXPECT_THROW(CInteger32(-std::numeric_limits<double>::infinity()), CInteger::CIntegerException);
}

TEST(CInteger32Test, NanGivesTheLowestValue)
{
    EXPECT_EQ(CInteger32(std::nan("")).m_nValue, INT32_MIN);
    EXPECT_EQ(CInteger64(std::nan("")).m_nValue, INT64_MIN);
}

TEST(CInteger32Test, GeneralExceptionKind)
{
    // A kind other than overflow or underflow gives the general number and text, and it is not
    // fatal.
    CInteger::CIntegerException e(7);
    EXPECT_EQ(e.GetNumber(), 10097);
    EXPECT_EQ(e.GetText(), "An error occurred while processing an integer");
    EXPECT_FALSE(e.IsFatal());
    CInteger::CIntegerException copy(e);
    EXPECT_EQ(copy.GetKind(), 7);
}

TEST(CInteger64Test, RoundsAndChecksTheRange)
{
    // 2^52 - 0.5 is still exact in a double, so rounding half away gives 2^52. 9007199254740993
    // cannot be represented, and the literal already reads as 2^53. 9223372036854774784 is 2^63 -
    // 1024, the largest double below 2^63.
    const DoubleCase cases[] = {
        {4503599627370495.5, 4503599627370496LL}, // just below 2^52
        {-4503599627370495.5, -4503599627370496LL},
        {2.5, 3},
        {-2.5, -3},
        {9007199254740993.0, 9007199254740992LL}, // already integral beyond 2^52
        {-9223372036854775808.0, INT64_MIN},
        {9223372036854774784.0, 9223372036854774784LL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CInteger64(c.input).m_nValue, c.expected) << c.input;

    try
    {
        // 2^63 is one past INT64_MAX, so it overflows.
        CInteger64 v(9223372036854775808.0);
        FAIL() << v.m_nValue;
    }
    catch (const CInteger::CIntegerException& e)
    {
        EXPECT_EQ(e.GetNumber(), 10098);
    }
    // The next double below -2^63 lies 2048 lower, so this is the closest value that must
    // underflow.
    EXPECT_THROW(CInteger64(-9223372036854777856.0), CInteger::CIntegerException);
}

TEST(CInteger32Test, ReadsDecimalAndHexadecimalText)
{
    struct TextCase
    {
        const char* text;
        int base;
        int32_t expected;
    };
    // Leading blanks are skipped. The "&H" and "0x" prefixes are taken only in base 0 and 16,
    // reading stops at the first non-digit, values that are too large clamp to the limits, and an
    // unknown base reads 0.
    const TextCase cases[] = {
        {"  &HFF", 0, 255},
        {"0x10", 0, 16},
        {"0X10", 16, 16},
        {"&h1f", 16, 31},
        {"\t\t42", 0, 42},
        {"12abc", 0, 12},
        {"abc", 0, 0},
        {"", 0, 0},
        {"99999999999", 0, 2147483647},
        {"-99999999999", 0, INT32_MIN},
        {"-17", 10, -17},
        {"010", 0, 10},  // no octal: base 0 without a prefix is decimal
        {"ff", 16, 255}, // base 16 without a prefix
        {"0x10", 10, 0}, // the prefix is only looked for in base 0 and 16
        {"101", 2, 5},
        {"&H", 0, 0},
        {"7", 99, 0}, // a base the reader does not know reads nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(CInteger32(c.text, c.base).m_nValue, c.expected) << '"' << c.text << "\" base " << c.base;
}

TEST(CIntegerTest, ToStringWritesUpperCaseDigits)
{
    CInteger32 minusOne(-1.0);
    // Non-decimal bases write the two's-complement bit pattern, so -1 fills every digit.
    EXPECT_EQ(minusOne.ToString(16), "FFFFFFFF");
    EXPECT_EQ(minusOne.ToString(10), "-1");
    EXPECT_EQ(minusOne.ToString(2), std::string(32, '1'));
    EXPECT_EQ(CInteger32(255.0).ToString(16), "FF");
    EXPECT_EQ(CInteger32(0.0).ToString(10), "0");
    EXPECT_EQ(CInteger32(-2147483648.0).ToString(10), "-2147483648");
    // Base 1 writes nothing.
    EXPECT_EQ(CInteger32(5.0).ToString(1), "");
    EXPECT_EQ(CInteger64(-1.0).ToString(16), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(CInteger64(-9223372036854775808.0).ToString(10), "-9223372036854775808");
    EXPECT_EQ(CInteger64(35.0).ToString(36), "Z");
}

} // namespace
