// Choose, Switch, Partition and the display functions (FormatNumber and its
// kin, FormatDateTime, MonthName, WeekdayName).
#include "quill/tests/lib_test_support.h"

using namespace quill;
using namespace quill::test;

namespace
{
// The int16_t cast would wrap values out of range; every value used in these tests fits.
Value LibChoiceDisplayI(int v)
{
    return Value::Integer(int16_t(v));
}
Value B(bool v)
{
    return Value::Boolean(v);
}
} // namespace

// A fractional index of 2.4 chooses "b", the same as 2. An index of 0, one past the last choice,
// or -1e300 answers Null rather than an error. Switch takes the first pair whose condition is
// true, and 3 counts as true. An odd argument count raises 5.
TEST(LibChoice, ChooseSwitchAndPartition)
{
    CallContext cx;
    RunCases(
        cx,
        {
            {"Choose", {LibChoiceDisplayI(2), S("a"), S("b"), S("c")}, "b"},
            {"Choose", {D(2.4), S("a"), S("b"), S("c")}, "b"},
            {"Choose", {LibChoiceDisplayI(3), S("a"), S("b"), S("c")}, "c"},
            {"Choose", {LibChoiceDisplayI(0), S("a"), S("b")}, "<Null>"},
            {"Choose", {LibChoiceDisplayI(3), S("a"), S("b")}, "<Null>"},
            {"Choose", {D(-1e300), S("a")}, "<Null>"},
            {"Choose", {S("1"), D(7)}, "7"},
            {"Choose", {N, S("a")}, "", 94},
            {"Switch", {B(false), S("a"), B(true), S("b"), B(true), S("c")}, "b"},
            {"Switch", {B(false), S("a")}, "<Null>"},
            {"Switch", {D(3), S("nonzero is true")}, "nonzero is true"},
            {"Switch", {B(false), S("a"), B(true)}, "", 5},
            {"Switch", {N, S("a")}, "", 94},
            {"Partition",
             {LibChoiceDisplayI(267), LibChoiceDisplayI(0), LibChoiceDisplayI(500), LibChoiceDisplayI(50)},
             "250:299"},
            {"Partition",
             {LibChoiceDisplayI(5), LibChoiceDisplayI(0), LibChoiceDisplayI(99), LibChoiceDisplayI(5)},
             "  5:  9"},
            {"Partition",
             {LibChoiceDisplayI(-5), LibChoiceDisplayI(0), LibChoiceDisplayI(99), LibChoiceDisplayI(5)},
             "   : -1"},
            {"Partition",
             {LibChoiceDisplayI(100), LibChoiceDisplayI(0), LibChoiceDisplayI(99), LibChoiceDisplayI(5)},
             "100:   "},
            {"Partition",
             {LibChoiceDisplayI(1005), LibChoiceDisplayI(100), LibChoiceDisplayI(1010),
              LibChoiceDisplayI(20)},
             "1000:1010"},
            {"Partition",
             {LibChoiceDisplayI(150), LibChoiceDisplayI(100), LibChoiceDisplayI(1010), LibChoiceDisplayI(20)},
             " 140: 159"},
            {"Partition",
             {LibChoiceDisplayI(7), LibChoiceDisplayI(0), LibChoiceDisplayI(10), LibChoiceDisplayI(1)},
             " 7: 7"},
            {"Partition", {N, LibChoiceDisplayI(0), LibChoiceDisplayI(10), LibChoiceDisplayI(1)}, "<Null>"},
            {"Partition",
             {LibChoiceDisplayI(1), LibChoiceDisplayI(-1), LibChoiceDisplayI(10), LibChoiceDisplayI(1)},
             "",
             5},
            {"Partition",
             {LibChoiceDisplayI(1), LibChoiceDisplayI(10), LibChoiceDisplayI(10), LibChoiceDisplayI(1)},
             "",
             5},
            {"Partition",
             {LibChoiceDisplayI(1), LibChoiceDisplayI(0), LibChoiceDisplayI(10), LibChoiceDisplayI(0)},
             "",
             5},
        });
    // Choose hands back the chosen value itself, type and all.
    EXPECT_EQ(Call(cx, "Choose", {LibChoiceDisplayI(1), Value::CurrencyScaled(12345)}).Type(),
              VType::Currency);
}

// FormatNumber's optional arguments are digits, leading zero, parentheses for negatives and
// grouping. Digits -1 gives the same two places as no argument: "12.5" becomes "12.50". A
// leading-zero argument of 0 turns 0.50 into ".50". Boolean true formats as -1 and an empty value
// as 0.
TEST(LibDisplay, NumberCurrencyAndPercent)
{
    CallContext cx;
    RunCases(cx, {
                     {"FormatNumber", {D(1234.567)}, "1,234.57"},
                     {"FormatNumber", {D(-1234.567)}, "-1,234.57"},
                     {"FormatNumber", {D(1234.567), LibChoiceDisplayI(0)}, "1,235"},
                     {"FormatNumber", {D(0.5), LibChoiceDisplayI(3)}, "0.500"},
                     {"FormatNumber", {D(0.5), LibChoiceDisplayI(2), LibChoiceDisplayI(0)}, ".50"},
                     {"FormatNumber",
                      {D(-0.5), LibChoiceDisplayI(2), LibChoiceDisplayI(-2), LibChoiceDisplayI(-1)},
                      "(0.50)"},
                     {"FormatNumber",
                      {D(1234567), LibChoiceDisplayI(1), LibChoiceDisplayI(-1), LibChoiceDisplayI(0),
                       LibChoiceDisplayI(0)},
                      "1234567.0"},
                     {"FormatNumber", {S("12.5"), LibChoiceDisplayI(-1)}, "12.50"},
                     {"FormatNumber", {Value::Boolean(true)}, "-1.00"},
                     {"FormatNumber", {Value()}, "0.00"},
                     {"FormatNumber", {N}, "", 94},
                     {"FormatNumber", {S("abc")}, "", 13},
                     {"FormatNumber", {D(1), LibChoiceDisplayI(-2)}, "", 5},
                     {"FormatCurrency", {D(1234.5)}, "$1,234.50"},
                     {"FormatCurrency", {D(-1234.5)}, "($1,234.50)"},
                     {"FormatCurrency",
                      {D(-1234.5), Value::Missing(), Value::Missing(), LibChoiceDisplayI(0)},
                      "-$1,234.50"},
                     {"FormatCurrency", {D(0.25), LibChoiceDisplayI(0)}, "$0"},
                     {"FormatPercent", {D(0.1234)}, "12.34%"},
                     {"FormatPercent", {D(0.5), LibChoiceDisplayI(0)}, "50%"},
                     {"FormatPercent", {D(-0.125), LibChoiceDisplayI(1)}, "-12.5%"},
                     {"FormatPercent", {D(12.5), LibChoiceDisplayI(0)}, "1,250%"},
                 });
}

// With format 0, a value with no time part prints only the date and one with no date part prints
// only the time; 0.75 of a day is 18 hours, 6:00 PM. Formats 1 to 4 choose long date, short date,
// long time and 24-hour time, and 5 raises 5.
TEST(LibDisplay, DateTimeAndNames)
{
    CallContext cx;
    Value when = Value::Date(46369.75); // 13 December 2026, 6 PM
    RunCases(cx, {
                     {"FormatDateTime", {when}, "12/13/2026 6:00:00 PM"},
                     {"FormatDateTime", {Value::Date(46369)}, "12/13/2026"},
                     {"FormatDateTime", {Value::Date(0.75)}, "6:00:00 PM"},
                     {"FormatDateTime", {when, LibChoiceDisplayI(1)}, "Sunday, December 13, 2026"},
                     {"FormatDateTime", {when, LibChoiceDisplayI(2)}, "12/13/2026"},
                     {"FormatDateTime", {when, LibChoiceDisplayI(3)}, "6:00:00 PM"},
                     {"FormatDateTime", {when, LibChoiceDisplayI(4)}, "18:00"},
                     {"FormatDateTime", {S("2026-01-02 07:05"), LibChoiceDisplayI(4)}, "07:05"},
                     {"FormatDateTime", {when, LibChoiceDisplayI(5)}, "", 5},
                     {"FormatDateTime", {N}, "", 94},
                     {"FormatDateTime", {S("not a date")}, "", 13},
                     {"MonthName", {LibChoiceDisplayI(1)}, "January"},
                     {"MonthName", {LibChoiceDisplayI(2), B(true)}, "Feb"},
                     {"MonthName", {LibChoiceDisplayI(12)}, "December"},
                     {"MonthName", {LibChoiceDisplayI(0)}, "", 5},
                     {"MonthName", {LibChoiceDisplayI(13)}, "", 5},
                     {"WeekdayName", {LibChoiceDisplayI(1)}, "Sunday"},
                     {"WeekdayName", {LibChoiceDisplayI(7), B(true)}, "Sat"},
                     {"WeekdayName", {LibChoiceDisplayI(1), B(false), LibChoiceDisplayI(2)}, "Monday"},
                     {"WeekdayName", {LibChoiceDisplayI(7), B(false), LibChoiceDisplayI(2)}, "Sunday"},
                     {"WeekdayName", {LibChoiceDisplayI(3), B(true), LibChoiceDisplayI(7)}, "Mon"},
                     {"WeekdayName", {LibChoiceDisplayI(1), B(false), LibChoiceDisplayI(0)}, "Sunday"},
                     {"WeekdayName", {LibChoiceDisplayI(8)}, "", 5},
                     {"WeekdayName", {LibChoiceDisplayI(1), B(false), LibChoiceDisplayI(8)}, "", 5},
                 });
}
