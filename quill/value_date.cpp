/*
 * Calendar support for date serials, which count days from 1899-12-30 with the time of day as the
 * fraction. DaysFromCivil and CivilFromDays convert between serial days and proleptic Gregorian
 * fields with March-based era arithmetic. SplitDate, JoinDate, DatePart and TimePart apply one
 * sign convention: a negative serial's fraction counts forward from its truncated day. ParseDate
 * tokenises the text, sorts the tokens into time parts, a month word and date numbers, then
 * validates the result. DateToText formats the fields that SplitDate yields.
 */
#include "quill/value_date.h"

#include "quill/value_convert.h"
#include "quill/value_error.h"
#include "quill/value_string.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace quill
{

namespace
{
// Serial of 1970-01-01.
constexpr int64_t kUnixEpochSerial = 25569;

// Division rounding toward negative infinity: FloorDiv(-1, 400) is -1 where '/' gives 0. Years and
// days before the epochs need this.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The inverse of DaysFromCivil, with the same offsets. It counts years from March, so the leap day
// falls last in the year, and a January or February result belongs to the next civil year.
void CivilFromDays(int64_t serialDays, int64_t& year, int& month, int& day)
{
    int64_t z = serialDays - kUnixEpochSerial + 719468;
    int64_t era = FloorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = y + (month <= 2 ? 1 : 0);
}

const char16_t* const kMonthNames[12] = {u"january", u"february", u"march",     u"april",   u"may",      u"june",
                                         u"july",    u"august",   u"september", u"october", u"november", u"december"};
const char16_t* const kDayNames[7] = {u"sunday",   u"monday", u"tuesday", u"wednesday",
                                      u"thursday", u"friday", u"saturday"};

// A month name or its first three letters (or more): 1..12, else 0.
int MonthFromWord(std::u16string_view word)
{
    // Matching is by prefix of at least three letters: "mar" and "marc" give 3, "ma" gives 0 and
    // "marches" gives 0. The lowercase table order settles ties.
    if (word.size() < 3)
        return 0;
    std::u16string lower = ToLower(word);
    for (int m = 0; m < 12; ++m)
    {
        std::u16string_view name = kMonthNames[m];
        if (lower.size() <= name.size() && name.substr(0, lower.size()) == lower)
            return m + 1;
    }
    return 0;
}

// The same prefix rule as for months. ParseDate uses it only to let weekday names through.
bool IsDayWord(std::u16string_view word)
{
    if (word.size() < 3)
        return false;
    std::u16string lower = ToLower(word);
    for (auto* name : kDayNames)
    {
        std::u16string_view n = name;
        if (lower.size() <= n.size() && n.substr(0, lower.size()) == lower)
            return true;
    }
    return false;
}

struct DateToken
{
    // Whether the token is digits, as opposed to a word.
    bool number;
    // Only the first nine digits are accumulated, so a long run cannot overflow.
    int64_t value;
    // Counts every digit, leading zeros included. Year detection relies on this: "05" has two
    // digits and means 2005, "0005" has four and means year 5.
    int digits;
    std::u16string word;
    char16_t after; // separator that follows, or 0
};

// A plain widening; snprintf output here is ASCII.
std::u16string DateAscii(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

} // namespace

bool IsLeapYear(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int64_t year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1..12 because it indexes the table.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

int64_t DaysFromCivil(int64_t y, int m, int d)
{
    // Shifts to a year that begins in March, matching CivilFromDays. By the epoch constant,
    // 1970-01-01 gives 25569.
    y -= m <= 2 ? 1 : 0;
    int64_t era = FloorDiv(y, 400);
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + kUnixEpochSerial;
}

// Truncates toward zero: -1.25 gives -1.
int64_t DatePart(double serial)
{
    return static_cast<int64_t>(std::trunc(serial));
}

// The fraction is unsigned: -1.25 gives 0.25, which under the serial convention means 6 AM.
double TimePart(double serial)
{
    return std::fabs(serial - std::trunc(serial));
}

// JoinDate(-1, 0.25) gives -1.25, the inverse of DatePart and TimePart.
double JoinDate(int64_t days, double timeFraction)
{
    return days >= 0 ? double(days) + timeFraction : double(days) - timeFraction;
}

DateParts SplitDate(double serial)
{
    // A date that came from outside (a module, a file) may be anything.
    if (!(serial >= kMinDate - 1 && serial <= kMaxDate + 1))
        Raise(RunError::Overflow);
    // The negated test also turns NaN away. The one-day slack lets callers split dates just
    // outside the range.
    DateParts p;
    int64_t days = DatePart(serial);
    // Rounding to the nearest second can reach 86400, so the whole day then moves forward. A
    // serial just below 1.0 reads as day 1, midnight.
    auto seconds = static_cast<int64_t>(std::llround(TimePart(serial) * 86400.0));
    if (seconds >= 86400)
    {
        seconds -= 86400;
        ++days;
        if (days == 0 && serial < 0)
            days = 0;
    }
    int64_t year;
    CivilFromDays(days, year, p.month, p.day);
    p.year = static_cast<int>(year);
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>(seconds / 60 % 60);
    p.second = static_cast<int>(seconds % 60);
    // The +7 undoes C++'s negative remainder. Serial 0, a Saturday, gives (0+7+6)%7+1 = 7, and
    // serial 1 gives 1 (Sunday).
    p.weekday = static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
    return p;
}

double DateSerial(int64_t year, int64_t month, int64_t day)
{
    if (year >= 0 && year <= 29)
        year += 2000;
    else if (year >= 30 && year <= 99)
        year += 1900;
    // These limits keep the month and day arithmetic inside int64 and double precision; beyond
    // them the call is refused.
    if (std::llabs(year) > 100000 || std::llabs(month) > 1200000 || std::llabs(day) > 100000000)
        Raise(RunError::InvalidCall);
    // Months carry into years by floor division: (2024, 13, 1) gives 2025-01, and month 0 gives
    // December of the year before.
    int64_t months = year * 12 + (month - 1);
    int64_t y = FloorDiv(months, 12);
    int m = static_cast<int>(months - y * 12) + 1;
    // Days are added to the first of the month, so day 0 is the last day of the previous month:
    // (2024, 3, 0) is 29 Feb 2024.
    double serial = double(DaysFromCivil(y, m, 1) + (day - 1));
    if (serial < kMinDate || serial > kMaxDate)
        Raise(RunError::InvalidCall);
    return serial;
}

double TimeSerial(int64_t hour, int64_t minute, int64_t second)
{
    if (std::llabs(hour) > 100000000 || std::llabs(minute) > 100000000 || std::llabs(second) > 100000000)
        Raise(RunError::Overflow);
    int64_t total = hour * 3600 + minute * 60 + second;
    // Floor division borrows from the previous day. (0, 0, -1) gives days -1 and rest 86399, which
    // JoinDate makes about -1.99999; SplitDate reads that as 1899-12-29 23:59:59.
    int64_t days = FloorDiv(total, 86400);
    int64_t rest = total - days * 86400;
    double serial = JoinDate(days, double(rest) / 86400.0);
    if (serial < kMinDate || serial > kMaxDate)
        Raise(RunError::Overflow);
    return serial;
}

int64_t WeekStart(int64_t day, int firstDay)
{
    int weekday = static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;
    // Steps back 0..6 days to the chosen first weekday. Serial 0 (Saturday, 7) with firstDay 1
    // backs up 6 days to -6.
    return day - (weekday - firstDay + 7) % 7;
}

int WeekOfYear(double serial, int firstDay, int firstWeek)
{
    // The split and rejoin drop the time, and rounding to the second can carry into the next day.
    DateParts p = SplitDate(serial);
    int64_t day = DaysFromCivil(p.year, p.month, p.day);
    auto firstWeekStart = [&](int64_t year) {
        int64_t jan1 = DaysFromCivil(year, 1, 1);
        int64_t start = WeekStart(jan1, firstDay);
        // How many days of the week holding Jan 1 fall in the new year. With too few for the rule,
        // week 1 begins a week later.
        int64_t inFirst = start + 7 - jan1;
        if ((firstWeek == 2 && inFirst < 4) || (firstWeek == 3 && inFirst < 7))
            start += 7;
        return start;
    };
    int64_t start = firstWeekStart(p.year);
    // Early January days before week 1 count within the previous year's weeks.
    if (day < start)
        start = firstWeekStart(p.year - 1);
    return static_cast<int>((WeekStart(day, firstDay) - start) / 7 + 1);
}

std::optional<double> ParseDate(std::u16string_view text)
{
    // '#' is stripped from both ends as well, so literal-style text such as "#12/13/2026#" parses.
    while (!text.empty() && (text.front() == u' ' || text.front() == u'#'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'#'))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;

    std::vector<DateToken> tokens;
    for (size_t i = 0; i < text.size();)
    {
        char16_t c = text[i];
        // Letters are recognised by having a case form, so only cased scripts can start a word
        // token.
        if (c >= u'0' && c <= u'9')
        {
            DateToken t{true, 0, 0, {}, 0};
            while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            {
                if (t.digits < 9)
                    t.value = t.value * 10 + (text[i] - u'0');
                ++t.digits;
                ++i;
            }
            tokens.push_back(std::move(t));
        }
        else if (ToLowerChar(c) != ToUpperChar(c))
        {
            DateToken t{false, 0, 0, {}, 0};
            while (i < text.size() && ToLowerChar(text[i]) != ToUpperChar(text[i]))
                t.word.push_back(text[i++]);
            tokens.push_back(std::move(t));
        }
        else if (c == u'/' || c == u'-' || c == u':' || c == u'.' || c == u',' || c == u' ')
        {
            // A separator before any token fails. A real separator replaces a recorded space but
            // never the reverse, so "1 / 2" records '/', and a second real separator is ignored.
            if (tokens.empty())
                return std::nullopt;
            if (tokens.back().after == 0 || tokens.back().after == u' ')
                tokens.back().after = c;
            ++i;
        }
        else
            return std::nullopt;
    }

    int hour = -1, minute = 0, second = 0;
    int ampm = 0; // 1 AM, 2 PM
    int month = 0;
    std::vector<DateToken> dateNumbers;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const DateToken& t = tokens[i];
        // A number followed by ':' starts the one h:m[:s] group, and seconds are read only when
        // the minute token is also followed by ':'.
        if (t.number && t.after == u':' && hour < 0)
        {
            hour = static_cast<int>(t.value);
            if (i + 1 >= tokens.size() || !tokens[i + 1].number)
                return std::nullopt;
            minute = static_cast<int>(tokens[++i].value);
            if (tokens[i].after == u':')
            {
                if (i + 1 >= tokens.size() || !tokens[i + 1].number)
                    return std::nullopt;
                second = static_cast<int>(tokens[++i].value);
            }
            continue;
        }
        // A lone number directly before an AM/PM word, as in "3 PM", is an hour with minute 0. The
        // word itself is handled on the next pass.
        if (t.number && i + 1 < tokens.size() && !tokens[i + 1].number && hour < 0)
        {
            std::u16string w = ToLower(tokens[i + 1].word);
            if (w == u"am" || w == u"pm" || w == u"a" || w == u"p")
            {
                hour = static_cast<int>(t.value);
                continue;
            }
        }
        // Every other number is left for the date; how many there are decides the layout.
        if (t.number)
        {
            dateNumbers.push_back(t);
            continue;
        }
        // AM or PM must follow an hour and may appear once. Only one month word is allowed, and a
        // second one falls through to the day-name test and fails.
        std::u16string w = ToLower(t.word);
        if (w == u"am" || w == u"a")
        {
            if (hour < 0 || ampm)
                return std::nullopt;
            ampm = 1;
        }
        else if (w == u"pm" || w == u"p")
        {
            if (hour < 0 || ampm)
                return std::nullopt;
            ampm = 2;
        }
        else if (int m = MonthFromWord(w); m && !month)
            month = m;
        else if (!IsDayWord(w))
            return std::nullopt;
    }

    double serial = 0;
    // A time with no date lands on day 0, 1899-12-30.
    bool haveDate = month != 0 || !dateNumbers.empty();
    if (haveDate)
    {
        int64_t year = 0;
        int day = 0;
        auto fullYear = [](const DateToken& t)
        {
            // Two-digit years pivot at 30: 29 is 2029 and 30 is 1930.
            if (t.digits <= 2)
                return t.value < 30 ? t.value + 2000 : t.value + 1900;
            return t.value;
        };
        if (month)
        {
            if (dateNumbers.size() != 2)
                return std::nullopt;
            const DateToken& a = dateNumbers[0];
            const DateToken& b = dateNumbers[1];
            // With a month word, a first number that is long or above 31 is the year, as in "2026
            // Dec 13". Otherwise it is the day, followed by the year: "13 Dec 2026" or "Dec 13,
            // 2026".
            if (a.digits >= 3 || a.value > 31)
            {
                year = fullYear(a);
                day = static_cast<int>(b.value);
            }
            else
            {
                day = static_cast<int>(a.value);
                year = fullYear(b);
            }
        }
        else
        {
            if (dateNumbers.size() != 3)
                return std::nullopt;
            const DateToken& a = dateNumbers[0];
            const DateToken& b = dateNumbers[1];
            const DateToken& c = dateNumbers[2];
            // Year first reads as y-m-d ("2026-12-13"), otherwise m/d/y. "13/12/2026" swaps to
            // month 12, day 13.
            if (a.digits >= 3 || a.value > 31)
            {
                year = fullYear(a);
                month = static_cast<int>(b.value);
                day = static_cast<int>(c.value);
            }
            else
            {
                month = static_cast<int>(a.value);
                day = static_cast<int>(b.value);
                year = fullYear(c);
                // A first number that cannot be a month is the day.
                if (month > 12 && day <= 12)
                    std::swap(month, day);
            }
        }
        // Impossible days such as 2/30 fail instead of carrying over, unlike DateSerial.
        if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
            return std::nullopt;
        serial = double(DaysFromCivil(year, month, day));
    }
    if (hour >= 0)
    {
        if (ampm)
        {
            if (hour < 1 || hour > 12)
                return std::nullopt;
            // A 12-hour clock: 12 AM is 0, 12 PM stays 12, 3 PM is 15.
            hour = hour % 12 + (ampm == 2 ? 12 : 0);
        }
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        // JoinDate keeps the serial's sign convention. A time alone always yields a positive
        // fraction of day 0.
        serial = JoinDate(static_cast<int64_t>(serial), (hour * 3600 + minute * 60 + second) / 86400.0);
    }
    else if (!haveDate || ampm)
        return std::nullopt;
    return serial;
}

std::u16string DateToText(double serial)
{
    DateParts p = SplitDate(serial);
    // Seconds are counted after SplitDate's rounding, so a time that rounds to midnight shows
    // none.
    bool hasTime = p.hour || p.minute || p.second;
    // Day 0 (1899-12-30) counts as having no date. Serial 0 therefore prints "12:00:00 AM", and
    // 0.5 prints "12:00:00 PM".
    bool hasDate = !(p.year == 1899 && p.month == 12 && p.day == 30);
    char buf[64];
    std::string out;
    if (hasDate || !hasTime)
    {
        if (hasDate)
        {
            std::snprintf(buf, sizeof buf, "%d/%d/%d", p.month, p.day, p.year);
            out = buf;
        }
    }
    if (hasTime || !hasDate)
    {
        // Hour 0 prints as 12 AM and 13 as 1 PM.
        int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
        std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h12, p.minute, p.second, p.hour < 12 ? "AM" : "PM");
        if (!out.empty())
            out += ' ';
        out += buf;
    }
    return DateAscii(out);
}

} // namespace quill
