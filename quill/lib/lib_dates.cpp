// Date and time functions of the built-in library.
#include "quill/lib/builtins_table.h"
#include "quill/lib/clock.h"
#include "quill/value_convert.h"
#include "quill/value_date.h"

#include <cmath>
#include <cstdio>

namespace quill
{

namespace
{

// Returns a date serial from the context's clock when one is set. Otherwise it uses one system
// clock shared by every call, built the first time it is needed.
double NowSerial(const CallContext& context)
{
    static const SystemClock systemClock;
    return (context.clock ? context.clock : &systemClock)->Now();
}

// A date argument's calendar fields; nothing when it is Null.
bool PartsOf(const Value& v, DateParts& parts)
{
    if (v.IsNull())
        return false;
    parts = SplitDate(ToDate(v));
    return true;
}

// The member pointer picks which calendar field to return. A Null argument gives Null, and any
// other value is split with SplitDate. The field is narrowed to a 16-bit Integer.
template <int DateParts::*Field> Value Part(std::span<Value> args)
{
    DateParts p;
    if (!PartsOf(args[0], p))
        return Value::Null();
    return Value::Integer(static_cast<int16_t>(p.*Field));
}

// An absent argument gives 1, and so does 0. Anything outside 0..7 raises InvalidCall before a
// date is looked at.
int FirstDayArg(std::span<Value> args, size_t i)
{
    if (!HasArg(args, i))
        return 1;
    int d = ToInteger(args[i]);
    if (d < 0 || d > 7)
        Raise(RunError::InvalidCall);
    return d == 0 ? 1 : d;
}

// Renumbers the weekday so that the day equal to firstDay becomes 1. Adding 7 keeps the operand of
// % from going negative. For example, weekday 1 with firstDay 2 gives (1-2+7)%7+1 = 7.
int WeekdayFrom(const DateParts& p, int firstDay)
{
    return (p.weekday - firstDay + 7) % 7 + 1;
}

enum class Interval
{
    Year,
    Quarter,
    Month,
    DayOfYear,
    Day,
    Weekday,
    Week,
    Hour,
    Minute,
    Second
};

// The match ignores case because of ToLower. Any other text raises InvalidCall. Callers check the
// interval before they test their other arguments for Null, so a bad interval raises even when the
// date is Null.
Interval IntervalArg(const Value& v)
{
    std::u16string s = ToLower(ToText(v));
    if (s == u"yyyy")
        return Interval::Year;
    if (s == u"q")
        return Interval::Quarter;
    if (s == u"m")
        return Interval::Month;
    if (s == u"y")
        return Interval::DayOfYear;
    if (s == u"d")
        return Interval::Day;
    if (s == u"w")
        return Interval::Weekday;
    if (s == u"ww")
        return Interval::Week;
    if (s == u"h")
        return Interval::Hour;
    if (s == u"n")
        return Interval::Minute;
    if (s == u"s")
        return Interval::Second;
    Raise(RunError::InvalidCall);
}

// Calendar day number (days from 1899-12-30) and second of the day of a date.
void DayAndSecond(double serial, int64_t& day, int64_t& second)
{
    DateParts p = SplitDate(serial);
    day = DaysFromCivil(p.year, p.month, p.day);
    second = p.hour * 3600 + p.minute * 60 + p.second;
}

// Moves seconds outside 0..86399 into whole days using floor division, so negative seconds borrow
// from the day. For example, day 10 with second -1 gives extra -1, which becomes day 9, second
// 86399. Second 90000 gives day +1 and second 3600. A result outside kMinDate..kMaxDate raises
// InvalidCall.
double FromDayAndSecond(int64_t day, int64_t second)
{
    int64_t extra = second >= 0 ? second / 86400 : -((-second + 86399) / 86400);
    day += extra;
    second -= extra * 86400;
    double serial = JoinDate(day, double(second) / 86400.0);
    if (serial < kMinDate || serial > kMaxDate)
        Raise(RunError::InvalidCall);
    return serial;
}

// Counts months from year 0 and floor-divides by 12, so negative totals still land on months
// 1..12. The day is clamped to the new month's length, and the time of day is kept. For example,
// 31 Jan 2024 plus 1 month gives total 2024*12+1, which is February 2024, day min(31, 29) = 29.
// Years outside 100..9999 raise InvalidCall.
double AddMonths(double serial, int64_t months)
{
    DateParts p = SplitDate(serial);
    int64_t total = int64_t(p.year) * 12 + (p.month - 1) + months;
    int64_t year = total >= 0 ? total / 12 : -((-total + 11) / 12);
    int month = static_cast<int>(total - year * 12) + 1;
    if (year < 100 || year > 9999)
        Raise(RunError::InvalidCall);
    int day = std::min(p.day, DaysInMonth(year, month));
    return JoinDate(DaysFromCivil(year, month, day), TimePart(serial));
}

// Widens each byte to one UTF-16 unit. It is used only for the ASCII digits and separators that
// snprintf writes below.
std::u16string DatesAscii(const char* s)
{
    std::u16string out;
    while (*s)
        out.push_back(static_cast<char16_t>(*s++));
    return out;
}

} // namespace

Value LibNow(std::span<Value>, CallContext& context)
{
    // Now has whole seconds.
    double now = NowSerial(context);
    int64_t day, second;
    // Keeps the whole day from trunc and cuts the time part down to whole seconds. The sign of now
    // sets which way that part is added. The day and second are then joined back into a serial.
    DayAndSecond(std::trunc(now) + (now >= 0 ? 1 : -1) * std::floor(TimePart(now) * 86400.0) / 86400.0, day, second);
    return Value::Date(JoinDate(day, double(second) / 86400.0));
}

Value LibDate(std::span<Value> args, CallContext& context)
{
    // Truncates Now to its date, which leaves a time of zero.
    return Value::Date(double(DatePart(LibNow(args, context).RawDate())));
}

Value LibTime(std::span<Value> args, CallContext& context)
{
    return Value::Date(TimePart(LibNow(args, context).RawDate()));
}

Value LibTimer(std::span<Value>, CallContext& context)
{
    // Seconds since midnight from the unrounded clock, with no whole-second cut. The 1e-6 nudge
    // lets a product such as 4566.9999999 floor to 4567 rather than 4566.
    double seconds = TimePart(NowSerial(context)) * 86400.0;
    // Hundredths, as the language's timer reports them.
    return Value::Single(static_cast<float>(std::floor(seconds * 100.0 + 1e-6) / 100.0));
}

Value LibYear(std::span<Value> args, CallContext&)
{
    return Part<&DateParts::year>(args);
}

Value LibMonth(std::span<Value> args, CallContext&)
{
    return Part<&DateParts::month>(args);
}

Value LibDay(std::span<Value> args, CallContext&)
{
    return Part<&DateParts::day>(args);
}

Value LibHour(std::span<Value> args, CallContext&)
{
    return Part<&DateParts::hour>(args);
}

Value LibMinute(std::span<Value> args, CallContext&)
{
    return Part<&DateParts::minute>(args);
}

Value LibSecond(std::span<Value> args, CallContext&)
{
    return Part<&DateParts::second>(args);
}

Value LibWeekday(std::span<Value> args, CallContext&)
{
    DateParts p;
    if (!PartsOf(args[0], p))
        return Value::Null();
    return Value::Integer(static_cast<int16_t>(WeekdayFrom(p, FirstDayArg(args, 1))));
}

Value LibDateSerial(std::span<Value> args, CallContext&)
{
    // Any Null among year, month and day gives Null before conversion. The year goes through
    // ToInteger, while month and day go through ToLong.
    for (int i = 0; i < 3; ++i)
        if (args[i].IsNull())
            return Value::Null();
    return Value::Date(DateSerial(ToInteger(args[0]), ToLong(args[1]), ToLong(args[2])));
}

Value LibTimeSerial(std::span<Value> args, CallContext&)
{
    for (int i = 0; i < 3; ++i)
        if (args[i].IsNull())
            return Value::Null();
    return Value::Date(TimeSerial(ToLong(args[0]), ToLong(args[1]), ToLong(args[2])));
}

Value LibDateValue(std::span<Value> args, CallContext&)
{
    if (args[0].IsNull())
        return args[0];
    return Value::Date(double(DatePart(ToDate(args[0]))));
}

Value LibTimeValue(std::span<Value> args, CallContext&)
{
    if (args[0].IsNull())
        return args[0];
    return Value::Date(TimePart(ToDate(args[0])));
}

Value LibDateAdd(std::span<Value> args, CallContext&)
{
    Interval interval = IntervalArg(args[0]);
    if (args[1].IsNull() || args[2].IsNull())
        return Value::Null();
    // The number is truncated toward zero. A magnitude above 1e9 raises InvalidCall, which keeps
    // the later products such as 3600 * n well inside int64.
    double number = std::trunc(ToDouble(args[1]));
    if (std::fabs(number) > 1e9)
        Raise(RunError::InvalidCall);
    auto n = static_cast<int64_t>(number);
    double date = ToDate(args[2]);
    int64_t day, second;
    DayAndSecond(date, day, second);
    switch (interval)
    {
    case Interval::Year:
        return Value::Date(AddMonths(date, n * 12));
    case Interval::Quarter:
        return Value::Date(AddMonths(date, n * 3));
    case Interval::Month:
        return Value::Date(AddMonths(date, n));
    case Interval::DayOfYear:
    case Interval::Day:
    case Interval::Weekday:
        // Day of year, day and weekday all step by whole calendar days here.
        return Value::Date(FromDayAndSecond(day + n, second));
    case Interval::Week:
        return Value::Date(FromDayAndSecond(day + 7 * n, second));
    case Interval::Hour:
        return Value::Date(FromDayAndSecond(day, second + 3600 * n));
    case Interval::Minute:
        return Value::Date(FromDayAndSecond(day, second + 60 * n));
    // The only interval left is Second.
    default:
        return Value::Date(FromDayAndSecond(day, second + n));
    }
}

Value LibDateDiff(std::span<Value> args, CallContext&)
{
    Interval interval = IntervalArg(args[0]);
    if (args[1].IsNull() || args[2].IsNull())
        return Value::Null();
    // The first-day argument is checked even for intervals that do not use it.
    int firstDay = FirstDayArg(args, 3);
    double a = ToDate(args[1]), b = ToDate(args[2]);
    DateParts pa = SplitDate(a), pb = SplitDate(b);
    int64_t dayA, secA, dayB, secB;
    DayAndSecond(a, dayA, secA);
    DayAndSecond(b, dayB, secB);
    int64_t r = 0;
    switch (interval)
    {
    case Interval::Year:
        // Counts calendar boundaries crossed, not time elapsed. For example, 31 Dec 2023 to 1 Jan
        // 2024 gives 1 year, and the result is negative when the second date is earlier.
        r = pb.year - pa.year;
        break;
    case Interval::Quarter:
        r = (int64_t(pb.year) * 4 + (pb.month - 1) / 3) - (int64_t(pa.year) * 4 + (pa.month - 1) / 3);
        break;
    case Interval::Month:
        r = (int64_t(pb.year) * 12 + pb.month) - (int64_t(pa.year) * 12 + pa.month);
        break;
    case Interval::DayOfYear:
    case Interval::Day:
        r = dayB - dayA;
        break;
    case Interval::Weekday:
        // Whole weeks of elapsed days. C++ division truncates toward zero, so -13 days gives -1.
        r = (dayB - dayA) / 7;
        break;
    case Interval::Week:
        // The difference between the week starts of the two days for firstDay, divided by 7. It
        // counts week boundaries crossed.
        r = (WeekStart(dayB, firstDay) - WeekStart(dayA, firstDay)) / 7;
        break;
    case Interval::Hour:
        // Whole hours of each side are taken before subtracting. For example, 10:59:59 to 11:00:00
        // on the same day counts 1.
        r = (dayB * 24 + secB / 3600) - (dayA * 24 + secA / 3600);
        break;
    case Interval::Minute:
        r = (dayB * 1440 + secB / 60) - (dayA * 1440 + secA / 60);
        break;
    case Interval::Second:
        r = (dayB * 86400 + secB) - (dayA * 86400 + secA);
        break;
    }
    // The result must fit a Long, which a Second count across a wide span of years can exceed.
    if (r < INT32_MIN || r > INT32_MAX)
        Raise(RunError::Overflow);
    return Value::Long(static_cast<int32_t>(r));
}

Value LibDatePart(std::span<Value> args, CallContext&)
{
    Interval interval = IntervalArg(args[0]);
    DateParts p;
    if (!PartsOf(args[1], p))
        return Value::Null();
    int firstDay = FirstDayArg(args, 2);
    // Absent gives 1, and 0 is passed on as 1. Values outside 0..3 raise InvalidCall.
    int firstWeek = HasArg(args, 3) ? ToInteger(args[3]) : 1;
    if (firstWeek < 0 || firstWeek > 3)
        Raise(RunError::InvalidCall);
    int r = 0;
    switch (interval)
    {
    case Interval::Year:
        r = p.year;
        break;
    case Interval::Quarter:
        r = (p.month - 1) / 3 + 1;
        break;
    case Interval::Month:
        r = p.month;
        break;
    case Interval::DayOfYear:
        // Days since 1 January of the same year, plus one, so 1 January gives 1.
        r = static_cast<int>(DaysFromCivil(p.year, p.month, p.day) - DaysFromCivil(p.year, 1, 1) + 1);
        break;
    case Interval::Day:
        r = p.day;
        break;
    case Interval::Weekday:
        r = WeekdayFrom(p, firstDay);
        break;
    case Interval::Week:
        r = WeekOfYear(ToDate(args[1]), firstDay, firstWeek == 0 ? 1 : firstWeek);
        break;
    case Interval::Hour:
        r = p.hour;
        break;
    case Interval::Minute:
        r = p.minute;
        break;
    case Interval::Second:
        r = p.second;
        break;
    }
    // Every field here fits a 16-bit Integer.
    return Value::Integer(static_cast<int16_t>(r));
}

// Date$ and Time$ have their own fixed text forms: "12-13-2026", "22:05:09".
Value LibDateDollar(std::span<Value> args, CallContext& context)
{
    DateParts p = SplitDate(LibNow(args, context).RawDate());
    char buf[16];
    // Month first, zero-padded, with a four-digit year. The result is at most 10 characters, which
    // fits the 16-byte buffer.
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", p.month, p.day, p.year);
    return Value::String(DatesAscii(buf));
}

Value LibTimeDollar(std::span<Value> args, CallContext& context)
{
    DateParts p = SplitDate(LibNow(args, context).RawDate());
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
    return Value::String(DatesAscii(buf));
}

} // namespace quill
