/*
 * Tests CInt64, a reference-counted script object holding one signed 64-bit value. It covers word,
 * text and double assignment, wrapping arithmetic, shifts, radix and printf-style text, byte
 * export, conversions between FILETIME, Unix and NTP layouts, the installable start-time source
 * and the read-only switch. Each test makes its objects through Int64Ref, which releases them at
 * scope end, and reads failures through Int64ErrorOf, which turns either exception type into its
 * error number. Cases preload a value other than the expected one, so an assignment that writes is
 * told apart from one that leaves the old value.
 */
#include "core/object/int64.h"

#include "common/integer.h"
#include "common/rte_exception.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <limits>

namespace
{
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Script objects are released, never deleted.
struct Int64Ref
{
    // Holds the creator's reference from construction and gives it back in the destructor, so an
    // early test exit still releases the object.
    Int64Ref() : p(new CInt64()) {}
    ~Int64Ref() { p->Release(); }
    CInt64* operator->() const { return p; }
    CInt64& operator*() const { return *p; }
    CInt64* p;
};

// Returns the number of the error f raises, or 0 when it raises none; a CRteException must be
// non-fatal and a CIntegerException fatal, and that check runs on every call.
uint32_t Int64ErrorOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const CRteException& e)
    {
        EXPECT_FALSE(e.IsFatal());
        return e.ErrNum();
    }
    catch (const CInteger::CIntegerException& e)
    {
        EXPECT_TRUE(e.IsFatal());
        return static_cast<uint32_t>(e.GetNumber());
    }
    return 0;
}

// Packs hi into the upper 32 bits and lo into the lower; lo is unsigned, so it never sign-extends
// into hi. Ntp(1, 2) is 4294967298.
int64_t Ntp(uint32_t hi, uint32_t lo)
{
    return static_cast<int64_t>((uint64_t{hi} << 32) | lo);
}
} // namespace

TEST(Int64, NewObjectAndWordAssignments)
{
    Int64Ref v;
    EXPECT_TRUE(v->IsZero());
    EXPECT_EQ(v->ToString(10), "0");
    EXPECT_EQ(v->GetValueHigh(), 0);
    EXPECT_EQ(v->GetValueLow(), 0);
    EXPECT_FALSE(v->GetReadOnly());

    struct Case
    {
        int32_t high, low;
        int64_t value;
    };
    // The low word is read as unsigned, so {0, -1} gives 4294967295, not -1. INT32_MIN in the high
    // word with a zero low word gives the smallest value.
    const Case cases[] = {{1, 2, 4294967298}, {0, -1, 4294967295}, {-1, -1, -1}, {INT32_MIN, 0, kMin}};
    for (const Case& c : cases)
    {
        v->Assign(c.high, c.low);
        EXPECT_EQ(v->GetValueInt64(), c.value);
        EXPECT_EQ(v->GetValueHigh(), c.high);
        EXPECT_EQ(v->GetValueLow(), c.low);
    }
}

TEST(Int64, TextAssignment)
{
    struct Case
    {
        const char* text;
        int64_t value;
        uint32_t error;
    };
    // Leading whitespace and a sign are accepted; trailing characters, even one space, are not. On
    // error the value holds what was parsed so far (42 for "42x", 0 for "x"), not the preloaded 5.
    // Out-of-range text clamps to the nearest limit without error.
    const Case cases[] = {
        {"  -42", -42, 0},
        {"", 0, 0},
        {"+17", 17, 0},
        {"42x", 42, 10096},
        {"42 ", 42, 10096},
        {"x", 0, 10096},
        {"  ", 0, 10096},
        {"-", 0, 10096},
        {"99999999999999999999", kMax, 0},
        {"-9223372036854775808", kMin, 0},
        {"-99999999999999999999", kMin, 0},
        {"\t\n7", 7, 0},
    };
    for (const Case& c : cases)
    {
        Int64Ref v;
        v->Assign(int64_t{5});
        EXPECT_EQ(Int64ErrorOf([&] { v->Assign(std::string_view(c.text)); }), c.error) << c.text;
        EXPECT_EQ(v->GetValueInt64(), c.value) << c.text;
    }
}

TEST(Int64, DoubleAssignment)
{
    struct Case
    {
        double in;
        int64_t value;
        uint32_t error;
    };
    // Halves round away from zero (2.5 to 3, -2.5 to -3). Out-of-range doubles raise one error
    // above and another below, and keep the preloaded 7. 9223372036854774784 is the largest double
    // below 2^63 and -2^63 is exact, so both convert without error.
    const Case cases[] = {
        {2.5, 3, 0},
        {-2.5, -3, 0},
        {0.4, 0, 0},
        {1e19, 7, 10098},
        {-1e19, 7, 10099},
        {9223372036854774784.0, 9223372036854774784, 0},
        {-9223372036854775808.0, kMin, 0},
    };
    for (const Case& c : cases)
    {
        Int64Ref v;
        v->Assign(int64_t{7});
        EXPECT_EQ(Int64ErrorOf([&] { v->Assign(c.in); }), c.error) << c.in;
        EXPECT_EQ(v->GetValueInt64(), c.value) << c.in;
    }
}

TEST(Int64, ArithmeticWrapsAndDivisionTruncates)
{
    Int64Ref v;
    v->Assign(kMax);
    v->Add(1);
    EXPECT_EQ(v->GetValueInt64(), kMin);
    v->Decrement();
    EXPECT_EQ(v->GetValueInt64(), kMax);
    // kMax * 2 is 2^64 - 2, which wraps to -2.
    v->Multiply(2);
    EXPECT_EQ(v->GetValueInt64(), -2);
    v->Subtract(kMax); // -2 - kMax wraps to kMax
    EXPECT_EQ(v->GetValueInt64(), kMax);

    v->Assign(int64_t{-7});
    // Division truncates toward zero: -7 / 2 is -3, not -4. Division by zero raises an error and
    // leaves the value as it was.
    v->Divide(2);
    EXPECT_EQ(v->GetValueInt64(), -3);
    EXPECT_EQ(Int64ErrorOf([&] { v->Divide(0); }), 10095u);
    EXPECT_EQ(v->GetValueInt64(), -3);
    v->Assign(kMin);
    // kMin / -1 overflows; the result wraps back to kMin instead of raising.
    v->Divide(-1);
    EXPECT_EQ(v->GetValueInt64(), kMin);

    v->Assign(int64_t{0b1100});
    // 1100 & 1010 = 1000, then | 1 = 1001, then ^ 1111 = 0110. That value, 6, is used by the
    // comparisons below.
    v->BitwiseAnd(0b1010);
    EXPECT_EQ(v->GetValueInt64(), 0b1000);
    v->BitwiseOr(1);
    v->BitwiseXOr(0b1111);
    EXPECT_EQ(v->GetValueInt64(), 0b0110);
    EXPECT_TRUE(v->IsEven());
    EXPECT_FALSE(v->IsOdd());
    EXPECT_TRUE(v->IsGreaterThan(5));
    EXPECT_TRUE(v->IsGreaterThanOrEqual(6));
    EXPECT_TRUE(v->IsLessThan(7));
    EXPECT_TRUE(v->IsLessThanOrEqual(6));
    EXPECT_FALSE(v->IsLessThan(-1));
}

TEST(Int64, Shifts)
{
    struct Case
    {
        int64_t value;
        bool left;
        uint16_t count;
        int64_t result;
    };
    // Counts of 64 or more give 0 for left shifts and the sign fill (0 or -1) for right shifts.
    // Counts of 256 and 257 behave as 0 and 1, and 0xffff as 255, so the cases agree with only the
    // count's low byte being used: 3 << 257 is 3 << 1 = 6.
    const Case cases[] = {
        {1, true, 64, 0},      {-5, false, 64, -1},  {5, false, 64, 0},
        {kMin, false, 63, -1}, {1, true, 0xffff, 0}, {1, true, 256, 1},
        {1, true, 63, kMin},   {-8, false, 2, -2},   {3, true, 257, 6},
    };
    for (const Case& c : cases)
    {
        Int64Ref v;
        v->Assign(c.value);
        if (c.left)
            v->LeftShift(c.count);
        else
            v->RightShift(c.count);
        EXPECT_EQ(v->GetValueInt64(), c.result) << c.value << (c.left ? " << " : " >> ") << c.count;
    }
}

TEST(Int64, RadixText)
{
    struct Case
    {
        int64_t value;
        int radix;
        const char* text;
    };
    // Negative values in radices other than 10 print as their unsigned 64-bit pattern: -255 in hex
    // is FFFFFFFFFFFFFF01, and -1 in octal has 22 digits. Decimal keeps the sign. Digits past 9
    // are capital letters, so 35 in radix 36 is Z.
    const Case cases[] = {
        {-255, 10, "-255"},
        {-255, 16, "FFFFFFFFFFFFFF01"},
        {5, 2, "101"},
        {kMin, 10, "-9223372036854775808"},
        {-1, 16, "FFFFFFFFFFFFFFFF"},
        {35, 36, "Z"},
        {0, 2, "0"},
        {-1, 8, "1777777777777777777777"},
    };
    for (const Case& c : cases)
    {
        Int64Ref v;
        v->Assign(c.value);
        EXPECT_EQ(v->ToString(c.radix), c.text);
    }
    Int64Ref v;
    // Radices 1 and 37 both raise, bounding the accepted range on each side.
    EXPECT_EQ(Int64ErrorOf([&] { v->ToString(1); }), 10048u);
    EXPECT_EQ(Int64ErrorOf([&] { v->ToString(37); }), 10048u);
}

TEST(Int64, FormattedTextMatchesPrintfForAcceptedFormats)
{
    // Formats a script may give; the expected text comes from the C library
    // with the matching argument width (a test-chosen format, not a script's).
    struct Case
    {
        const char* ours;
        const char* printfFormat;
        int bits;
    };
    // The 32-bit entries, %ld among them, expect the value cut to 32 bits, and %hd expects it cut
    // to 16. The values 0x123456789abcdef, 40000 and -40000 show whether the cut happens.
    const Case cases[] = {
        {"%I64d", "%" PRId64, 64},
        {"%lld", "%" PRId64, 64},
        {"%I64u", "%" PRIu64, 64},
        {"%I64X", "%" PRIX64, 64},
        {"%#llx", "%#" PRIx64, 64},
        {"%I64o", "%" PRIo64, 64},
        {"[%-20I64d]", "[%-20" PRId64 "]", 64},
        {"%+025I64d", "%+025" PRId64, 64},
        {"% .30I64d", "% .30" PRId64, 64},
        {"%d", "%d", 32},
        {"%08x", "%08x", 32},
        {"%u%%", "%u%%", 32},
        {"%ld", "%d", 32},
        {"%hd", "%hd", 16},
        {"%#o", "%#o", 32},
        {"%.0d", "%.0d", 32},
        {"no conversion", "no conversion", 32},
    };
    const int64_t values[] = {0, 1, -1, 255, -255, kMin, kMax, 0x123456789abcdefLL, 40000, -40000};
    for (const Case& c : cases)
    {
        for (int64_t value : values)
        {
            char expected[512];
            // snprintf needs an argument whose type matches the conversion's width, so each case
            // casts the value to the width it declares.
            if (c.bits == 64)
                std::snprintf(expected, sizeof expected, c.printfFormat, value);
            else if (c.bits == 32)
                std::snprintf(expected, sizeof expected, c.printfFormat, static_cast<int32_t>(value));
            else
                std::snprintf(expected, sizeof expected, c.printfFormat,
                              static_cast<int>(static_cast<int16_t>(value)));
            Int64Ref v;
            v->Assign(value);
            EXPECT_EQ(v->ToString(std::string_view(c.ours)), expected) << c.ours << " " << value;
        }
    }
}

TEST(Int64, FormatsThatNeverReachPrintf)
{
    Int64Ref v;
    v->Assign(Ntp(3913056000u, 2147483648u));
    // The NTP format prints the high word, a dot and the low word, both as unsigned decimals, and
    // the format name matches in any case.
    EXPECT_EQ(v->ToString(std::string_view("ntp")), "3913056000.2147483648");
    EXPECT_EQ(v->ToString(std::string_view("NTP")), "3913056000.2147483648");
    // An empty format gives plain signed decimal.
    EXPECT_EQ(v->ToString(std::string_view("")), std::to_string(Ntp(3913056000u, 2147483648u)));

    // Every entry is refused with the same error. They include non-integer conversions, %n, more
    // than one conversion, and widths or precisions taken from arguments. Also refused are a width
    // of 1000 or a precision of 256 (where 20, 25 and 30 pass), incomplete specifications, and
    // length modifiers outside the accepted set.
    const char* refused[] = {"%s", "%n",    "%p",  "%f", "%d %d", "%*d",  "%.*d", "%1000d", "%.256d",
                             "%",  "%I32d", "%lc", "%-", "%qd",   "%I64", "%zd",  "%jd"};
    for (const char* f : refused)
        EXPECT_EQ(Int64ErrorOf([&] { v->ToString(std::string_view(f)); }), 10048u) << f;
}

TEST(Int64, Bytes)
{
    Int64Ref v;
    // 258 is 0x0102 and the low byte 2 comes first. Bytes are written least significant first, one
    // per element, as values 0 to 255. Only eight elements are written, so the last two keep -7.
    v->Assign(int64_t{258});
    int16_t bytes[10] = {-7, -7, -7, -7, -7, -7, -7, -7, -7, -7};
    v->GetBytes(bytes, 10);
    EXPECT_EQ(std::vector<int16_t>(bytes, bytes + 10),
              (std::vector<int16_t>{2, 1, 0, 0, 0, 0, 0, 0, -7, -7}));

    v->Assign(int64_t{-2});
    int16_t shortArray[4] = {};
    // A buffer of fewer than 8 elements raises, yet the first three bytes of -2 (254, 255, 255)
    // are already written and the fourth element is left alone.
    EXPECT_EQ(Int64ErrorOf([&] { v->GetBytes(shortArray, 3); }), 10048u);
    EXPECT_EQ(std::vector<int16_t>(shortArray, shortArray + 4), (std::vector<int16_t>{254, 255, 255, 0}));
    EXPECT_EQ(Int64ErrorOf([&] { v->GetBytes(nullptr, 8); }), 10048u);
}

TEST(Int64, TimeLayouts)
{
    Int64Ref v;
    // 116444736000000000 FILETIME ticks of 100 ns is the Unix epoch. The Unix layout is therefore
    // 0, and the NTP layout has 2208988800 whole seconds and no fraction.
    v->AssignUnixFromFileTime(116444736000000000);
    EXPECT_EQ(v->GetValueInt64(), 0);
    v->AssignNTPFromFileTime(116444736000000000);
    EXPECT_EQ(v->GetValueInt64(), Ntp(2208988800u, 0));

    // An NTP fraction of 2^31 is half a second. The Unix layout keeps it as 500000 in the low
    // word, and FILETIME as 5000000 ticks.
    const int64_t halfSecond = Ntp(2208988800u, 2147483648u);
    v->AssignUnixFromNTP(halfSecond);
    EXPECT_EQ(v->GetValueInt64(), Ntp(0, 500000));
    v->AssignFileTimeFromNTP(halfSecond);
    EXPECT_EQ(v->GetValueInt64(), 116444736005000000);
    v->AssignNTPFromUnix(Ntp(0, 500000));
    EXPECT_EQ(v->GetValueInt64(), halfSecond);
    v->AssignFileTimeFromUnix(Ntp(0, 500000));
    EXPECT_EQ(v->GetValueInt64(), 116444736005000000);

    // The round trip through NTP comes back one tick lower, so conversions through the NTP
    // fraction are not exact.
    v->AssignNTPFromFileTime(125911584001234567);
    v->AssignFileTimeFromNTP(v->GetValueInt64());
    EXPECT_EQ(v->GetValueInt64(), 125911584001234566);

    // ConvertToFILETIME splits the value into its low and high 32-bit halves, and ConvertTo__int64
    // joins them back.
    const FILETIME ft = CInt64::ConvertToFILETIME(0x0123456789abcdefLL);
    EXPECT_EQ(ft.dwLowDateTime, 0x89abcdefu);
    EXPECT_EQ(ft.dwHighDateTime, 0x01234567u);
    EXPECT_EQ(CInt64::ConvertTo__int64(ft), 0x0123456789abcdefLL);
}

TEST(Int64, StartTimeComesFromTheInstalledClock)
{
    Int64Ref v;
    v->Assign(int64_t{9});
    // With no source installed, the assignment writes 0 over the preloaded 9.
    CInt64::SetStartTimeSource(nullptr);
    v->AssignFromStartTimeNative();
    EXPECT_EQ(v->GetValueInt64(), 0);

    CInt64::SetStartTimeSource(
        [](int32_t& high, int32_t& low)
        {
            high = static_cast<int32_t>(3913056000u);
            low = static_cast<int32_t>(2147483648u);
            return true;
        });
    v->AssignFromStartTimeNative();
    EXPECT_EQ(v->ToString(std::string_view("ntp")), "3913056000.2147483648");
    // The source is set through a static member and outlives this test, so it is cleared here to
    // leave later tests on the default.
    CInt64::SetStartTimeSource(nullptr);
}

TEST(Int64, ReadOnlyRefusesEveryChange)
{
    Int64Ref v;
    v->Assign(int64_t{42});
    v->SetReadOnly(true);
    Int64Ref other;
    // Every change raises the read-only error and keeps 42, including Divide(0) and a null CInt64.
    // The read-only check therefore comes before the zero and null checks.
    const std::vector<std::function<void()>> changes = {
        [&] { v->Assign(int64_t{1}); },
        [&] { v->Assign(1, 2); },
        [&] { v->Assign(1.0); },
        [&] { v->Assign(std::string_view("1")); },
        [&] { v->Assign(*other); },
        [&] { v->Assign(static_cast<const CInt64*>(nullptr)); },
        [&] { v->AssignFromStartTimeNative(); },
        [&] { v->Add(1); },
        [&] { v->Subtract(1); },
        [&] { v->Multiply(2); },
        [&] { v->Divide(0); },
        [&] { v->Increment(); },
        [&] { v->Decrement(); },
        [&] { v->BitwiseAnd(0); },
        [&] { v->BitwiseOr(1); },
        [&] { v->BitwiseXOr(1); },
        [&] { v->LeftShift(1); },
        [&] { v->RightShift(1); },
        [&] { v->AssignNTPFromFileTime(0); },
        [&] { v->AssignUnixFromFileTime(0); },
        [&] { v->AssignFileTimeFromNTP(0); },
        [&] { v->AssignFileTimeFromUnix(0); },
        [&] { v->AssignUnixFromNTP(0); },
        [&] { v->AssignNTPFromUnix(0); },
        [&] { v->CheckReadOnly(); },
    };
    for (size_t i = 0; i < changes.size(); ++i)
    {
        EXPECT_EQ(Int64ErrorOf(changes[i]), 10093u) << i;
        EXPECT_EQ(v->GetValueInt64(), 42) << i;
    }
    // Reads are unaffected by the read-only switch.
    EXPECT_EQ(v->ToString(10), "42");
    EXPECT_EQ(v->GetValueHigh(), 0);
    EXPECT_TRUE(v->IsGreaterThan(41));
    int16_t bytes[8];
    v->GetBytes(bytes, 8);
    EXPECT_EQ(bytes[0], 42);
}
