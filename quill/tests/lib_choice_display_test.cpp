// Choose, Switch, Partition and the display functions (FormatNumber and its
// kin, FormatDateTime, MonthName, WeekdayName).
#include "quill/tests/lib_test_support.h"

using namespace quill;
using namespace quill::test;

namespace
{
Value I(int v)
{
    return Value::Integer(int16_t(v));
}
Value B(bool v)
{
    return Value::Boolean(v);
}
} // namespace

TEST(LibChoice, ChooseSwitchAndPartition)
{
    CallContext cx;
    RunCases(cx, {
                     {"Choose", {I(2), S("a"), S("b"), S("c")}, "b"},
                     {"Choose", {D(2.4), S("a"), S("b"), S("c")}, "b"},
                     {"Choose", {I(3), S("a"), S("b"), S("c")}, "c"},
                     {"Choose", {I(0), S("a"), S("b")}, "<Null>"},
                     {"Choose", {I(3), S("a"), S("b")}, "<Null>"},
                     {"Choose", {D(-1e300), S("a")}, "<Null>"},
                     {"Choose", {S("1"), D(7)}, "7"},
                     {"Choose", {N, S("a")}, "", 94},
                     {"Switch", {B(false), S("a"), B(true), S("b"), B(true), S("c")}, "b"},
                     {"Switch", {B(false), S("a")}, "<Null>"},
                     {"Switch", {D(3), S("nonzero is true")}, "nonzero is true"},
                     {"Switch", {B(false), S("a"), B(true)}, "", 5},
                     {"Switch", {N, S("a")}, "", 94},
                     {"Partition", {I(267), I(0), I(500), I(50)}, "250:299"},
                     {"Partition", {I(5), I(0), I(99), I(5)}, "  5:  9"},
                     {"Partition", {I(-5), I(0), I(99), I(5)}, "   : -1"},
                     {"Partition", {I(100), I(0), I(99), I(5)}, "100:   "},
                     {"Partition", {I(1005), I(100), I(1010), I(20)}, "1000:1010"},
                     {"Partition", {I(150), I(100), I(1010), I(20)}, " 140: 159"},
                     {"Partition", {I(7), I(0), I(10), I(1)}, " 7: 7"},
                     {"Partition", {N, I(0), I(10), I(1)}, "<Null>"},
                     {"Partition", {I(1), I(-1), I(10), I(1)}, "", 5},
                     {"Partition", {I(1), I(10), I(10), I(1)}, "", 5},
                     {"Partition", {I(1), I(0), I(10), I(0)}, "", 5},
                 });
    // Choose hands back the chosen value itself, type and all.
    EXPECT_EQ(Call(cx, "Choose", {I(1), Value::CurrencyScaled(12345)}).Type(), VType::Currency);
}

TEST(LibDisplay, NumberCurrencyAndPercent)
{
    CallContext cx;
    RunCases(cx, {
                     {"FormatNumber", {D(1234.567)}, "1,234.57"},
                     {"FormatNumber", {D(-1234.567)}, "-1,234.57"},
                     {"FormatNumber", {D(1234.567), I(0)}, "1,235"},
                     {"FormatNumber", {D(0.5), I(3)}, "0.500"},
                     {"FormatNumber", {D(0.5), I(2), I(0)}, ".50"},
                     {"FormatNumber", {D(-0.5), I(2), I(-2), I(-1)}, "(0.50)"},
                     {"FormatNumber", {D(1234567), I(1), I(-1), I(0), I(0)}, "1234567.0"},
                     {"FormatNumber", {S("12.5"), I(-1)}, "12.50"},
                     {"FormatNumber", {Value::Boolean(true)}, "-1.00"},
                     {"FormatNumber", {Value()}, "0.00"},
                     {"FormatNumber", {N}, "", 94},
                     {"FormatNumber", {S("abc")}, "", 13},
                     {"FormatNumber", {D(1), I(-2)}, "", 5},
                     {"FormatCurrency", {D(1234.5)}, "$1,234.50"},
                     {"FormatCurrency", {D(-1234.5)}, "($1,234.50)"},
                     {"FormatCurrency", {D(-1234.5), Value::Missing(), Value::Missing(), I(0)}, "-$1,234.50"},
                     {"FormatCurrency", {D(0.25), I(0)}, "$0"},
                     {"FormatPercent", {D(0.1234)}, "12.34%"},
                     {"FormatPercent", {D(0.5), I(0)}, "50%"},
                     {"FormatPercent", {D(-0.125), I(1)}, "-12.5%"},
                     {"FormatPercent", {D(12.5), I(0)}, "1,250%"},
                 });
}

TEST(LibDisplay, DateTimeAndNames)
{
    CallContext cx;
    Value when = Value::Date(46369.75); // 13 December 2026, 6 PM
    RunCases(cx, {
                     {"FormatDateTime", {when}, "12/13/2026 6:00:00 PM"},
                     {"FormatDateTime", {Value::Date(46369)}, "12/13/2026"},
                     {"FormatDateTime", {Value::Date(0.75)}, "6:00:00 PM"},
                     {"FormatDateTime", {when, I(1)}, "Sunday, December 13, 2026"},
                     {"FormatDateTime", {when, I(2)}, "12/13/2026"},
                     {"FormatDateTime", {when, I(3)}, "6:00:00 PM"},
                     {"FormatDateTime", {when, I(4)}, "18:00"},
                     {"FormatDateTime", {S("2026-01-02 07:05"), I(4)}, "07:05"},
                     {"FormatDateTime", {when, I(5)}, "", 5},
                     {"FormatDateTime", {N}, "", 94},
                     {"FormatDateTime", {S("not a date")}, "", 13},
                     {"MonthName", {I(1)}, "January"},
                     {"MonthName", {I(2), B(true)}, "Feb"},
                     {"MonthName", {I(12)}, "December"},
                     {"MonthName", {I(0)}, "", 5},
                     {"MonthName", {I(13)}, "", 5},
                     {"WeekdayName", {I(1)}, "Sunday"},
                     {"WeekdayName", {I(7), B(true)}, "Sat"},
                     {"WeekdayName", {I(1), B(false), I(2)}, "Monday"},
                     {"WeekdayName", {I(7), B(false), I(2)}, "Sunday"},
                     {"WeekdayName", {I(3), B(true), I(7)}, "Mon"},
                     {"WeekdayName", {I(1), B(false), I(0)}, "Sunday"},
                     {"WeekdayName", {I(8)}, "", 5},
                     {"WeekdayName", {I(1), B(false), I(8)}, "", 5},
                 });
}
