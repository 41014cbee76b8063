// Date and time functions of the built-in library, on a fixed clock.
#include "quill/tests/lib_test_support.h"
#include "quill/value_date.h"

using namespace quill;
using namespace quill::test;

namespace
{
// The parse result is dereferenced directly, so every text passed must be one ParseDate accepts.
Value Date(const char* text)
{
    return Value::Date(*ParseDate(Utf8ToUtf16(text)));
}
Value S16(const char* text)
{
    return S(text);
}
Value LibDatesI(int v)
{
    return Value::Integer(static_cast<int16_t>(v));
}
} // namespace

// The clock's fraction is seconds since midnight divided by 86400. Timer answers those seconds as
// a Single: 22 * 3600 + 5 * 60 + 9.257 = 79509.257, within 0.01 of 79509.25. After Set, the
// quarter day gives 21600 seconds, 6:00 AM.
TEST(LibDates, ClockFunctions)
{
    // 2026-12-13 22:05:09.257
    FixedClock clock(46369 + (22 * 3600 + 5 * 60 + 9.257) / 86400.0);
    CallContext cx;
    cx.clock = &clock;
    RunCases(cx, {
                     {"Now", {}, "12/13/2026 10:05:09 PM"},
                     {"Date", {}, "12/13/2026"},
                     {"Time", {}, "10:05:09 PM"},
                     {"Date$", {}, "12-13-2026"},
                     {"Time$", {}, "22:05:09"},
                 });
    Value timer = Call(cx, "Timer");
    EXPECT_EQ(timer.Type(), VType::Single);
    EXPECT_NEAR(timer.RawSingle(), 79509.25, 0.01);
    clock.Set(46370.25);
    EXPECT_EQ(Text(Call(cx, "Now")), "12/14/2026 6:00:00 AM");
    EXPECT_NEAR(Call(cx, "Timer").RawSingle(), 21600.0, 0.01);
}

// Weekday counts Sunday as 1 by default and as 7 when Monday is first (2). DateSerial rolls an
// overflowing day into the next month and a month of -1 into the previous year, and reads the
// two-digit year 99 as 1999. A TimeSerial of 25 hours passes a whole day, so it prints a date
// part; 13:-1 stays under a day and prints only the time.
TEST(LibDates, PartsAndSerials)
{
    CallContext cx;
    Value d = Date("2026-12-13 22:05:09");
    RunCases(cx, {
                     {"Year", {d}, "2026"},
                     {"Month", {d}, "12"},
                     {"Day", {d}, "13"},
                     {"Hour", {d}, "22"},
                     {"Minute", {d}, "5"},
                     {"Second", {d}, "9"},
                     {"Year", {S16("3/1/2024")}, "2024"},
                     {"Year", {Value::Null()}, "<Null>"},
                     {"Year", {S16("nonsense")}, "", 13},
                     {"Weekday", {d}, "1"}, // Sunday
                     {"Weekday", {d, LibDatesI(2)}, "7"},
                     {"Weekday", {d, LibDatesI(8)}, "", 5},
                     {"DateSerial", {LibDatesI(2026), LibDatesI(2), LibDatesI(29)}, "3/1/2026"},
                     {"DateSerial", {LibDatesI(2024), LibDatesI(2), LibDatesI(29)}, "2/29/2024"},
                     {"DateSerial", {LibDatesI(2026), LibDatesI(-1), LibDatesI(1)}, "11/1/2025"},
                     {"DateSerial", {LibDatesI(99), LibDatesI(1), LibDatesI(1)}, "1/1/1999"},
                     {"TimeSerial", {LibDatesI(25), LibDatesI(0), LibDatesI(0)}, "12/31/1899 1:00:00 AM"},
                     {"TimeSerial", {LibDatesI(13), LibDatesI(-1), LibDatesI(0)}, "12:59:00 PM"},
                     {"DateValue", {d}, "12/13/2026"},
                     {"TimeValue", {S16("6:30 PM")}, "6:30:00 PM"},
                 });
}

// DateAdd clamps month and year steps to the target month's last day, and raises 5 for an unknown
// interval or a result out of range. DateDiff counts boundaries crossed, not time elapsed: one day
// across a year end gives "yyyy" 1, and 10:59 to 11:00 gives "h" 1. Its "w" counts whole weeks, so
// 13 days gives 1.
TEST(LibDates, DateAddAndDiff)
{
    CallContext cx;
    RunCases(
        cx,
        {
            {"DateAdd", {S16("m"), LibDatesI(1), Date("2026-01-31")}, "2/28/2026"}, // clamps to the month end
            {"DateAdd", {S16("m"), LibDatesI(1), Date("2024-01-31")}, "2/29/2024"},
            {"DateAdd", {S16("yyyy"), LibDatesI(1), Date("2024-02-29")}, "2/28/2025"},
            {"DateAdd", {S16("q"), LibDatesI(-1), Date("2026-05-15")}, "2/15/2026"},
            {"DateAdd", {S16("d"), LibDatesI(20), Date("2026-12-13")}, "1/2/2027"},
            {"DateAdd", {S16("ww"), LibDatesI(2), Date("2026-12-13")}, "12/27/2026"},
            {"DateAdd", {S16("h"), LibDatesI(3), Date("2026-12-13 22:00")}, "12/14/2026 1:00:00 AM"},
            {"DateAdd", {S16("n"), LibDatesI(-90), Date("2026-12-13 00:30")}, "12/12/2026 11:00:00 PM"},
            {"DateAdd", {S16("s"), Value::Long(86400), Date("2026-12-13")}, "12/14/2026"},
            {"DateAdd", {S16("x"), LibDatesI(1), Date("2026-12-13")}, "", 5},
            {"DateAdd", {S16("yyyy"), LibDatesI(9000), Date("2026-12-13")}, "", 5},
            {"DateDiff", {S16("yyyy"), Date("2026-12-31"), Date("2027-01-01")}, "1"},
            {"DateDiff", {S16("m"), Date("2026-01-31"), Date("2026-02-01")}, "1"},
            {"DateDiff", {S16("d"), Date("2026-12-13 23:00"), Date("2026-12-14 01:00")}, "1"},
            {"DateDiff", {S16("d"), Date("2026-12-14"), Date("2026-12-13")}, "-1"},
            {"DateDiff", {S16("h"), Date("2026-12-13 10:59"), Date("2026-12-13 11:00")}, "1"},
            {"DateDiff", {S16("n"), Date("2026-12-13 10:00:59"), Date("2026-12-13 10:01:00")}, "1"},
            {"DateDiff", {S16("s"), Date("2026-12-13"), Date("2026-12-14")}, "86400"},
            {"DateDiff", {S16("w"), Date("2026-12-01"), Date("2026-12-14")}, "1"},
            // Sundays crossed: Sat 12/12 -> Sun 12/13 is one week boundary.
            {"DateDiff", {S16("ww"), Date("2026-12-12"), Date("2026-12-13")}, "1"},
            {"DateDiff", {S16("ww"), Date("2026-12-13"), Date("2026-12-19")}, "0"},
            {"DateDiff", {S16("q"), Date("2026-03-31"), Date("2026-04-01")}, "1"},
            {"DatePart", {S16("q"), Date("2026-12-13")}, "4"},
            {"DatePart", {S16("y"), Date("2026-12-31")}, "365"},
            {"DatePart", {S16("ww"), Date("2026-01-01")}, "1"},
            {"DatePart", {S16("ww"), Date("2026-12-31")}, "53"},
            {"DatePart",
             {S16("ww"), Date("2026-01-01"), LibDatesI(2), LibDatesI(2)},
             "1"}, // ISO-like: Thu 1/1 is week 1
            {"DatePart",
             {S16("ww"), Date("2027-01-01"), LibDatesI(2), LibDatesI(2)},
             "53"}, // Fri 1/1/2027 is in 2026's last
            {"DatePart", {S16("w"), Date("2026-12-13")}, "1"},
        });
}
