/*
 * Turns a Value into text under a format string. FormatValue picks one path from the format's name
 * or content: General Number, the Yes/No, True/False and On/Off names, named number and date
 * formats, text formats built on '@' and '&', date formats, and otherwise number formats. A number
 * format is split into ';' sections by Sections, and the chosen section is parsed into tokens by
 * ParseNumberFormat. FormatNumber then rounds the value through FormatDecimal and lays its digits
 * into those tokens. A date format is walked letter run by letter run in FormatDate over the
 * DateParts of the value's serial.
 */
#include "quill/format.h"

#include "quill/value_convert.h"
#include "quill/value_date.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace quill
{

namespace
{

using Text = std::u16string;
using TextView = std::u16string_view;

// Widens each byte to one UTF-16 code unit; the callers pass digits, names and punctuation.
Text FormatAscii(const std::string& s)
{
    return Text(s.begin(), s.end());
}

bool SameNoCase(TextView a, TextView b)
{
    return CompareText(a, b, true) == 0;
}

bool StartsNoCase(TextView s, size_t at, TextView prefix)
{
    // True when prefix fits in s from at onward and matches it ignoring case; at must not exceed
    // s.size(), which every caller keeps by passing an index inside the text.
    return s.size() - at >= prefix.size() && SameNoCase(s.substr(at, prefix.size()), prefix);
}

// Splits a format at ';' outside quotes and escapes.
std::vector<Text> Sections(TextView format)
{
    // Starts with one empty section, so an empty format yields one empty section and a format
    // ending in ';' yields an empty last section. Quoted runs and escaped pairs are copied with
    // their quotes and backslash so the section parsers still see them.
    std::vector<Text> out(1);
    for (size_t i = 0; i < format.size(); ++i)
    {
        char16_t c = format[i];
        if (c == u'"')
        {
            size_t close = format.find(u'"', i + 1);
            // An unclosed quote runs to the end of the format, and no ';' after it splits
            // anything.
            size_t end = close == TextView::npos ? format.size() : close + 1;
            out.back() += format.substr(i, end - i);
            // i lands on the closing quote, and the loop's ++i steps past it.
            i = end - 1;
        }
        else if (c == u'\\' && i + 1 < format.size())
        {
            out.back() += format.substr(i, 2);
            ++i;
        }
        else if (c == u';')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// |x| as up to 15 significant decimal digits: value = 0.digits * 10^point.
struct FormatDecimal
{
    // Significant digits with no trailing zeros; an empty string is the value zero.
    std::string digits;
    // Power of ten applied to 0.digits: digits "123" with point 2 is 12.3, with point -1 it is
    // 0.0123.
    int point = 0;
};

FormatDecimal DecimalOfDouble(double x)
{
    FormatDecimal d;
    x = std::fabs(x);
    if (x == 0)
        return d;
    char buf[40];
    // %.14e prints one digit, a point and fourteen more, 15 significant in all: 1234.5 prints as
    // 1.23450000000000e+03.
    std::snprintf(buf, sizeof buf, "%.14e", x);
    std::string s = buf;
    size_t e = s.find('e');
    // Drops the point: for 1234.5 the digits become "123450000000000" and point is 3 + 1 = 4,
    // since 0.12345 * 10^4 = 1234.5.
    d.digits = s.substr(0, 1) + s.substr(2, e - 2);
    d.point = std::stoi(s.substr(e + 1)) + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Rounds half away from zero to `decimals` places after the point.
FormatDecimal RoundDecimal(FormatDecimal d, int decimals)
{
    // keep counts the digits that lie before the cut: digits 12345 with point 2 (12.345) at 2
    // decimals keeps 1234, sees '5' next and rounds up to 1235, which is 12.35.
    int keep = d.point + decimals;
    // With keep below zero the first digit is already two or more places past the cut, so the
    // result is zero.
    if (keep < 0)
        return FormatDecimal{};
    if (static_cast<int>(d.digits.size()) <= keep)
        return d;
    bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up)
    {
        int i = keep - 1;
        // Carries through 9s: 0.999 (digits 999, point 0) at 2 decimals keeps 99, rounds both to
        // 0, prefixes a 1 and raises point to 1, which after trimming is digits "1", point 1, the
        // value 1.
        while (i >= 0 && d.digits[size_t(i)] == '9')
            d.digits[size_t(i--)] = '0';
        if (i < 0)
        {
            d.digits.insert(d.digits.begin(), '1');
            ++d.point;
        }
        else
            ++d.digits[size_t(i)];
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    // Rounding can leave no digits (0.4 at 0 decimals); point then resets to 0 so zero has only
    // one form.
    if (d.digits.empty())
        d.point = 0;
    return d;
}

std::string IntegerDigits(const FormatDecimal& d)
{
    // Digits before the point, padded with zeros when the point lies past the last digit: digits
    // 12 with point 4 give "1200"; a value below 1 gives an empty string.
    if (d.point <= 0 || d.digits.empty())
        return {};
    std::string s = d.digits.substr(0, std::min(d.digits.size(), size_t(d.point)));
    s.resize(size_t(d.point), '0');
    return s;
}

// Exactly decimals digits after the point, with '0' wherever the digit string has none: digits 125
// with point 2 (12.5) at 3 decimals give "500", and digits 5 with point -1 (0.05) give "050".
std::string FractionDigits(const FormatDecimal& d, int decimals)
{
    std::string s;
    for (int i = 0; i < decimals; ++i)
    {
        int index = d.point + i;
        s.push_back(index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[size_t(index)] : '0');
    }
    return s;
}

// One element of a parsed number section: a '0' place, a '#' place, the decimal point, the
// exponent marker, or a run of literal text.
struct NumToken
{
    enum Kind
    {
        Zero,
        Hash,
        Point,
        Exponent,
        Literal
    } kind;
    Text text;         // Literal text, or the E/e of an exponent
    bool plus = false; // E+ shows the sign of a positive exponent
};

struct NumFormat
{
    std::vector<NumToken> tokens;
    // intPlaces counts the places before the point, fracPlaces those after it, expPlaces those
    // after the exponent marker; expZeros counts the '0' places among the last and sets the
    // exponent's minimum width.
    int intPlaces = 0;
    int fracPlaces = 0;
    int expPlaces = 0;
    int expZeros = 0;
    // Set by a ',' that follows an integer place and is followed by another place, as in "#,##0".
    bool group = false;
    // Each comma in a run that no place follows divides by 1000: "0,," divides the value by a
    // million.
    int scale = 0; // thousands dividers
    // Count of '%' characters; each multiplies the value by 100 and is also shown as literal text.
    int percent = 0;
    bool exponent = false;
};

NumFormat ParseNumberFormat(TextView f)
{
    NumFormat nf;
    bool point = false;
    // Appends literal text to a preceding Literal token instead of starting a new one, so adjacent
    // literals form one run.
    auto literal = [&](Text t) {
        if (!nf.tokens.empty() && nf.tokens.back().kind == NumToken::Literal)
            nf.tokens.back().text += t;
        else
            nf.tokens.push_back({NumToken::Literal, std::move(t)});
    };
    for (size_t i = 0; i < f.size(); ++i)
    {
        char16_t c = f[i];
        if (c == u'"')
        {
            size_t close = f.find(u'"', i + 1);
            size_t end = close == TextView::npos ? f.size() : close;
            literal(Text(f.substr(i + 1, end - i - 1)));
            // Skips to the closing quote; the quote characters themselves are not shown.
            i = end;
        }
        else if (c == u'\\')
        {
            if (i + 1 < f.size())
                literal(Text(1, f[++i]));
        }
        else if (c == u'0' || c == u'#')
        {
            // A place after the exponent marker counts toward the exponent, one after the point
            // toward the fraction, any other toward the integer part.
            nf.tokens.push_back({c == u'0' ? NumToken::Zero : NumToken::Hash, {}});
            if (nf.exponent)
            {
                ++nf.expPlaces;
                nf.expZeros += c == u'0';
            }
            else if (point)
                ++nf.fracPlaces;
            else
                ++nf.intPlaces;
        }
        else if (c == u'.' && !point && !nf.exponent)
        {
            // Only the first point counts; a later '.' or one after the exponent marker falls
            // through to literal text.
            point = true;
            nf.tokens.push_back({NumToken::Point, {}});
        }
        else if (c == u',' && !point && !nf.exponent)
        {
            // Takes the whole comma run at once: a run followed by a place turns grouping on, a
            // run after integer places with no place after it adds one divider per comma, and a
            // run before any integer place is dropped.
            size_t j = i;
            while (j < f.size() && f[j] == u',')
                ++j;
            bool placeholderFollows = j < f.size() && (f[j] == u'0' || f[j] == u'#');
            if (placeholderFollows && nf.intPlaces > 0)
                nf.group = true;
            else if (nf.intPlaces > 0)
                nf.scale += static_cast<int>(j - i);
            // i ends on the last comma so the loop's ++i resumes after the run.
            i = j - 1;
        }
        else if ((c == u'E' || c == u'e') && i + 1 < f.size() && (f[i + 1] == u'+' || f[i + 1] == u'-') &&
                 !nf.exponent)
        {
            // Only the first E+ or E- becomes the exponent, with the letter kept in text and the
            // sign choice in plus; an E with no sign after it is literal text.
            nf.exponent = true;
            nf.tokens.push_back({NumToken::Exponent, Text(1, c), f[i + 1] == u'+'});
            ++i;
        }
        else
        {
            if (c == u'%')
                ++nf.percent;
            literal(Text(1, c));
        }
    }
    return nf;
}

Text FormatNumber(double x, TextView section, bool minus)
{
    NumFormat nf = ParseNumberFormat(section);
    // Percent and divider scaling come before rounding, so rounding applies to the shown value:
    // 0.1234 under "0.0%" becomes 12.34 and then 12.3%.
    for (int i = 0; i < nf.percent; ++i)
        x *= 100;
    for (int i = 0; i < nf.scale; ++i)
        x /= 1000;

    FormatDecimal d = DecimalOfDouble(x);
    int exponent = 0;
    // Scientific layout moves the point so that lead digits precede it, and the shift becomes the
    // exponent: 12345 under "0.00E+00" has point 5, lead 1, exponent 4 and shows 1.23E+04. If
    // rounding adds a digit (9.999 becomes 10.00) the point passes lead, so the exponent grows by
    // one and the point is put back, giving 1.00E+01.
    if (nf.exponent && !d.digits.empty())
    {
        int lead = nf.intPlaces > 0 ? nf.intPlaces : 1;
        exponent = d.point - lead;
        d.point = lead;
        d = RoundDecimal(d, nf.fracPlaces);
        if (d.point > lead)
        {
            ++exponent;
            d.point = lead;
        }
    }
    else
        d = RoundDecimal(d, nf.fracPlaces);

    std::string intDigits = IntegerDigits(d);
    std::string fracDigits = FractionDigits(d, nf.fracPlaces);
    // '#' places at the end of the fraction drop their zeros.
    {
        // Lists the kinds of the fraction places in order, so fracKinds[i] is the place that shows
        // fracDigits[i]; trailing zeros are then dropped only while their place is '#'. Under
        // "0.0#" the value 1.5 has fracDigits "50", the last place is '#', and 1.5 is shown.
        std::vector<NumToken::Kind> fracKinds;
        bool afterPoint = false;
        for (const auto& t : nf.tokens)
        {
            if (t.kind == NumToken::Point)
                afterPoint = true;
            else if (t.kind == NumToken::Exponent)
                break;
            else if (afterPoint && (t.kind == NumToken::Zero || t.kind == NumToken::Hash))
                fracKinds.push_back(t.kind);
        }
        while (!fracDigits.empty() && fracDigits.back() == '0' && fracKinds[fracDigits.size() - 1] == NumToken::Hash)
            fracDigits.pop_back();
    }

    // The integer field: extra digits go before the first place.
    int length = static_cast<int>(intDigits.size());
    // padded is the width of the integer field, the larger of the number's digit count and the
    // place count; digits beyond the places are written before the first place.
    int padded = std::max(length, nf.intPlaces);
    int extra = padded - nf.intPlaces;
    // total counts the integer digits to be written, for the grouping commas: the extra digits
    // plus each place that shows a digit or is a '0'. 1234567 under "#,##0" has length 7, four
    // places, extra 3 and total 7.
    int total = extra;
    {
        int k = 0;
        for (const auto& t : nf.tokens)
        {
            if (t.kind == NumToken::Point || t.kind == NumToken::Exponent)
                break;
            if (t.kind == NumToken::Zero || t.kind == NumToken::Hash)
            {
                // index counts places from the left of the padded field; places left of padded -
                // length come before the number's first digit.
                int index = padded - nf.intPlaces + k++;
                bool present = index >= padded - length;
                total += (present || t.kind == NumToken::Zero) ? 1 : 0;
            }
        }
    }
    Text out;
    int emitted = 0;
    // Writes one integer digit, then a comma when grouping is on and a nonzero multiple of three
    // digits still follows: with total 7 the commas come after the first and fourth digits, giving
    // 1,234,567.
    auto emitDigit = [&](char ch) {
        out.push_back(static_cast<char16_t>(ch));
        ++emitted;
        if (nf.group && total - emitted > 0 && (total - emitted) % 3 == 0)
            out.push_back(u',');
    };
    int k = 0;
    int fracIndex = 0;
    int expIndex = 0;
    bool inInteger = true, inExponent = false;
    Text expText;
    {
        // Only the exponent's magnitude; the Exponent token writes its sign.
        int e = exponent < 0 ? -exponent : exponent;
        expText = FormatAscii(std::to_string(e));
    }
    for (const auto& t : nf.tokens)
    {
        switch (t.kind)
        {
        case NumToken::Literal:
            out += t.text;
            break;
        case NumToken::Point:
            inInteger = false;
            out.push_back(u'.');
            break;
        case NumToken::Exponent:
            inInteger = false;
            inExponent = true;
            out += t.text;
            if (exponent < 0)
                out.push_back(u'-');
            else if (t.plus)
                out.push_back(u'+');
            // Pads to the count of '0' places after the marker: exponent 4 under E+00 shows as 04.
            if (static_cast<int>(expText.size()) < nf.expZeros)
                expText.insert(0, size_t(nf.expZeros) - expText.size(), u'0');
            break;
        default:
            if (inExponent)
            {
                // All exponent digits appear at the first exponent place.
                if (expIndex++ == 0)
                    out += expText;
            }
            else if (inInteger)
            {
                // The first integer place also writes every digit that exceeds the places, so
                // 12345 under "0" shows all five digits.
                if (k == 0)
                    for (int i = 0; i < extra; ++i)
                        emitDigit(intDigits[size_t(i)]);
                int index = padded - nf.intPlaces + k++;
                // A place left of the number's digits shows '0' when it is a '0' place and nothing
                // when it is '#': 5 under "#00" shows 05.
                if (index >= padded - length)
                    emitDigit(intDigits[size_t(index - (padded - length))]);
                else if (t.kind == NumToken::Zero)
                    emitDigit('0');
            }
            else
            {
                // Fraction places past the trimmed fracDigits write nothing.
                if (fracIndex < static_cast<int>(fracDigits.size()))
                    out.push_back(static_cast<char16_t>(fracDigits[size_t(fracIndex)]));
                ++fracIndex;
            }
            break;
        }
    }
    // The minus sign is added only when the rounded value is nonzero, so -0.001 under "0.00" shows
    // 0.00 with no sign.
    if (minus && !d.digits.empty())
        out.insert(out.begin(), u'-');
    return out;
}

// Named number formats.
const char16_t* NamedNumberFormat(TextView name)
{
    struct Named
    {
        const char16_t* name;
        const char16_t* format;
    };
    static const Named named[] = {
        {u"Currency", u"$#,##0.00;($#,##0.00)"},
        {u"Fixed", u"0.00"},
        {u"Standard", u"#,##0.00"},
        {u"Percent", u"0.00%"},
        {u"Scientific", u"0.00E+00"},
    };
    // Names match ignoring case; nullptr when none matches.
    for (const auto& n : named)
        if (SameNoCase(name, n.name))
            return n.format;
    return nullptr;
}

Text FormatNumberValue(double x, TextView format, bool isNull)
{
    // Infinite and NaN values raise Overflow before any section is chosen.
    if (!std::isfinite(x))
        Raise(RunError::Overflow);
    std::vector<Text> sections = Sections(format);
    // A null value uses the fourth section, or gives empty text when there is none; negatives use
    // a nonempty second section with no minus sign added, otherwise the first section with one;
    // zero uses a nonempty third section. Under "0;(0)" the value -5 shows as (5).
    if (isNull)
        return sections.size() >= 4 ? FormatNumber(0, sections[3], false) : Text();
    if (x < 0)
    {
        if (sections.size() >= 2 && !sections[1].empty())
            return FormatNumber(x, sections[1], false);
        return FormatNumber(x, sections[0], true);
    }
    if (x == 0 && sections.size() >= 3 && !sections[2].empty())
        return FormatNumber(x, sections[2], false);
    return FormatNumber(x, sections[0], false);
}

const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Zero-pads n to at least width digits: 7 at width 2 gives "07"; wider numbers are not cut.
Text PaddedNumber(int n, int width)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, n);
    return FormatAscii(buf);
}

// weekday and month count from 1 into the name tables, so weekday 1 reads kDays[0] and month 1
// reads kMonths[0].
Text LongDate(const DateParts& p)
{
    return FormatAscii(std::string(kDays[p.weekday - 1]) + ", " + kMonths[p.month - 1] + " " +
                       std::to_string(p.day) + ", " + std::to_string(p.year));
}

Text ShortDate(const DateParts& p)
{
    return FormatAscii(std::to_string(p.month) + "/" + std::to_string(p.day) + "/" + std::to_string(p.year));
}

Text LongTime(const DateParts& p)
{
    // Hours 0 and 12 both show as 12: hour 13, minute 5, second 9 gives 1:05:09 PM.
    int h = p.hour % 12 == 0 ? 12 : p.hour % 12;
    return FormatAscii(std::to_string(h)) + u":" + PaddedNumber(p.minute, 2) + u":" +
           PaddedNumber(p.second, 2) + (p.hour < 12 ? u" AM" : u" PM");
}

Text FormatDate(double serial, TextView f, int firstDay, int firstWeek)
{
    // A first pass over the whole format decides 12- or 24-hour display before anything is
    // written, since an AM/PM marker may come after the hours it governs.
    DateParts p = SplitDate(serial);
    // Any AM/PM marker makes the hours 12-hour.
    bool twelve = false;
    for (size_t i = 0; i < f.size(); ++i)
        if (StartsNoCase(f, i, u"am/pm") || StartsNoCase(f, i, u"a/p") || StartsNoCase(f, i, u"ampm"))
            twelve = true;
    int hour = twelve ? (p.hour % 12 == 0 ? 12 : p.hour % 12) : p.hour;

    Text out;
    bool afterHour = false;
    for (size_t i = 0; i < f.size();)
    {
        char16_t c = f[i];
        char16_t lc = ToLowerChar(c);
        // run is the length of the same letter repeated, ignoring case, and picks the token's
        // form: "mmm" is run 3.
        size_t run = 1;
        while (i + run < f.size() && ToLowerChar(f[i + run]) == lc)
            ++run;
        if (c == u'"')
        {
            size_t close = f.find(u'"', i + 1);
            size_t end = close == TextView::npos ? f.size() : close;
            out += f.substr(i + 1, end - i - 1);
            // Moves past the closing quote, or past the end of the format when the quote is
            // unclosed.
            i = end + 1;
            continue;
        }
        if (c == u'\\')
        {
            if (i + 1 < f.size())
                out += f[i + 1];
            i += 2;
            continue;
        }
        if (StartsNoCase(f, i, u"am/pm"))
        {
            // Upper case only when the marker starts with 'A'; "ampm" always writes upper case.
            bool upper = f[i] == u'A';
            out += p.hour < 12 ? (upper ? u"AM" : u"am") : (upper ? u"PM" : u"pm");
            i += 5;
            continue;
        }
        if (StartsNoCase(f, i, u"a/p"))
        {
            bool upper = f[i] == u'A';
            out += p.hour < 12 ? (upper ? u"A" : u"a") : (upper ? u"P" : u"p");
            i += 3;
            continue;
        }
        if (StartsNoCase(f, i, u"ampm"))
        {
            out += p.hour < 12 ? u"AM" : u"PM";
            i += 4;
            continue;
        }
        switch (lc)
        {
        case u'd':
            // One or two d give the day number, three or four the short or full weekday name, five
            // the short date, six or more the long date.
            if (run == 1 || run == 2)
                out += PaddedNumber(p.day, int(run));
            else if (run == 3)
                out += FormatAscii(std::string(kDays[p.weekday - 1]).substr(0, 3));
            else if (run == 4)
                out += FormatAscii(kDays[p.weekday - 1]);
            else if (run == 5)
                out += ShortDate(p);
            else
                out += LongDate(p);
            afterHour = false;
            break;
        case u'm':
            // afterHour is set only by an h token and cleared by the d, m, y, n, s, w, q and c
            // tokens, so "hh:mm" reads mm as minutes while "hh dd mm" reads it as the month; three
            // or more m show the month name even after h.
            if (afterHour && run <= 2)
                out += PaddedNumber(p.minute, int(run));
            else if (run <= 2)
                out += PaddedNumber(p.month, int(run));
            else if (run == 3)
                out += FormatAscii(std::string(kMonths[p.month - 1]).substr(0, 3));
            else
                out += FormatAscii(kMonths[p.month - 1]);
            afterHour = false;
            break;
        case u'y':
            // A single y gives the day of the year, counting the first day as 1; two or three give
            // the two-digit year, four or more the year padded to four digits.
            if (run == 1)
                out += FormatAscii(
                    std::to_string(DaysFromCivil(p.year, p.month, p.day) - DaysFromCivil(p.year, 1, 1) + 1));
            else if (run <= 3)
                out += PaddedNumber(p.year % 100, 2);
            else
                out += PaddedNumber(p.year, 4);
            afterHour = false;
            break;
        case u'h':
            out += PaddedNumber(hour, run >= 2 ? 2 : 1);
            afterHour = true;
            break;
        case u'n':
            out += PaddedNumber(p.minute, run >= 2 ? 2 : 1);
            afterHour = false;
            break;
        case u's':
            out += PaddedNumber(p.second, run >= 2 ? 2 : 1);
            afterHour = false;
            break;
        case u'w':
            // w gives the weekday's position counted from firstDay: weekday 1 with firstDay 2
            // gives (1 - 2 + 7) % 7 + 1 = 7; two or more w give the week of the year under
            // firstDay and firstWeek.
            out += FormatAscii(std::to_string(run >= 2 ? WeekOfYear(serial, firstDay, firstWeek)
                                                       : (p.weekday - firstDay + 7) % 7 + 1));
            afterHour = false;
            break;
        case u'q':
            // Quarter: months 1 to 3 give 1, months 10 to 12 give 4.
            out += FormatAscii(std::to_string((p.month - 1) / 3 + 1));
            afterHour = false;
            break;
        case u'c':
            out += DateToText(serial);
            afterHour = false;
            break;
        case u't':
            // Five or more t show the long time; shorter runs are copied as they are.
            if (run >= 5)
            {
                out += LongTime(p);
                break;
            }
            out += f.substr(i, run);
            break;
        default:
            // Separators and anything else stand for themselves; they do not end an "h m" pair.
            out += f.substr(i, run);
            break;
        }
        i += run;
    }
    return out;
}

const char16_t* NamedDateFormat(TextView name)
{
    struct Named
    {
        const char16_t* name;
        const char16_t* format;
    };
    // Each name maps to a format string that FormatDate reads directly, with no further lookup.
    static const Named named[] = {
        {u"General Date", u"c"},          {u"Long Date", u"dddddd"},      {u"Medium Date", u"dd-mmm-yy"},
        {u"Short Date", u"ddddd"},        {u"Long Time", u"ttttt"},       {u"Medium Time", u"hh:nn AM/PM"},
        {u"Short Time", u"hh:nn"},
    };
    for (const auto& n : named)
        if (SameNoCase(name, n.name))
            return n.format;
    return nullptr;
}

// A date format has at least one of d m y h n s w q c t : / outside quotes and escapes, in either
// case, and no '0', '#', '@' or '&' there: "hh:nn" is one, "yy-0" is not.
bool IsDateFormat(TextView f)
{
    bool date = false;
    for (size_t i = 0; i < f.size(); ++i)
    {
        char16_t c = ToLowerChar(f[i]);
        if (c == u'"')
        {
            size_t close = f.find(u'"', i + 1);
            i = close == TextView::npos ? f.size() : close;
            continue;
        }
        if (c == u'\\')
        {
            // Steps onto the escaped character; the loop's ++i then moves past it.
            ++i;
            continue;
        }
        if (c == u'0' || c == u'#' || c == u'@' || c == u'&')
            return false;
        if (c == u'd' || c == u'm' || c == u'y' || c == u'h' || c == u'n' || c == u's' || c == u'w' || c == u'q' ||
            c == u'c' || c == u't' || c == u':' || c == u'/')
            date = true;
    }
    return date;
}

// Any '@', '&', '<' or '>' anywhere in the format, quoted or not, makes it a text format.
bool IsTextFormat(TextView f)
{
    for (char16_t c : f)
        if (c == u'@' || c == u'&' || c == u'<' || c == u'>')
            return true;
    return false;
}

Text FormatText(const Text& value, TextView f)
{
    std::vector<Text> sections = Sections(f);
    // An empty value uses the second section when there is one.
    TextView section = (value.empty() && sections.size() >= 2) ? TextView(sections[1]) : TextView(sections[0]);
    int places = 0;
    bool leftToRight = false;
    // caseMode -1 lowers the value for '<' and 1 raises it for '>'; the last marker in the section
    // wins.
    int caseMode = 0;
    for (char16_t c : section)
    {
        if (c == u'@' || c == u'&')
            ++places;
        else if (c == u'!')
            leftToRight = true;
        else if (c == u'<')
            caseMode = -1;
        else if (c == u'>')
            caseMode = 1;
    }
    Text source = caseMode < 0 ? ToLower(value) : caseMode > 0 ? ToUpper(value) : value;
    int length = static_cast<int>(source.size());
    // Places fill from the right (from the left after "!"); characters that
    // do not fit go with the first place (the last, from the left).
    int shift = leftToRight ? 0 : length - places;
    Text out;
    int k = 0;
    for (size_t i = 0; i < section.size(); ++i)
    {
        char16_t c = section[i];
        if (c == u'"')
        {
            size_t close = section.find(u'"', i + 1);
            size_t end = close == TextView::npos ? section.size() : close;
            out += section.substr(i + 1, end - i - 1);
            i = end;
        }
        else if (c == u'\\')
        {
            if (i + 1 < section.size())
                out += section[++i];
        }
        else if (c == u'@' || c == u'&')
        {
            if (k == 0 && shift > 0)
                out += source.substr(0, size_t(shift));
            int index = k + shift;
            if (index >= 0 && index < length)
                out += source[size_t(index)];
            else if (c == u'@')
                out += u' ';
            // Filling from the left, the characters beyond the last place follow it: "abcde" under
            // "!@@" writes a, b and then "cde".
            if (++k == places && leftToRight && length > places)
                out += source.substr(size_t(places));
        }
        else if (c != u'!' && c != u'<' && c != u'>')
            out += c;
    }
    // With no places the whole value follows the section's literal text.
    if (places == 0)
        out += source;
    return out;
}

} // namespace

std::u16string FormatValue(const Value& value, std::u16string_view format, int firstDay, int firstWeek)
{
    // Objects, arrays and records raise TypeMismatch; an empty format gives the value's plain
    // text, or empty text for null.
    if (value.IsObject() || value.IsArray() || value.IsRecord())
        Raise(RunError::TypeMismatch);
    if (format.empty())
        return value.IsNull() ? Text() : ToText(value);

    if (SameNoCase(format, u"General Number"))
    {
        if (value.IsNull())
            return {};
        Value number = ToNumber(value);
        // A date shows as its serial number here.
        return ToText(number.Type() == VType::Date ? Value::Double(number.RawDate()) : number);
    }
    if (SameNoCase(format, u"Yes/No") || SameNoCase(format, u"True/False") || SameNoCase(format, u"On/Off"))
    {
        if (value.IsNull())
            return {};
        bool on = ToBoolean(value);
        if (SameNoCase(format, u"Yes/No"))
            return on ? u"Yes" : u"No";
        if (SameNoCase(format, u"True/False"))
            return on ? u"True" : u"False";
        return on ? u"On" : u"Off";
    }
    // A named number format is replaced by its format string and goes through the general paths
    // below; a named date format is formatted at once.
    if (const char16_t* named = NamedNumberFormat(format))
        format = named;
    else if (const char16_t* namedDate = NamedDateFormat(format))
    {
        if (value.IsNull())
            return {};
        return FormatDate(ToDate(value), namedDate, firstDay, firstWeek);
    }

    // Text formats are tested before date formats and date formats before number formats, so a
    // format with '@' is always taken as text.
    if (IsTextFormat(format))
        return FormatText(value.IsNull() ? Text() : ToText(value), format);
    if (IsDateFormat(format))
    {
        if (value.IsNull())
            return {};
        // A string that reads as neither a date nor a number is returned unchanged.
        if (value.IsString() && !ParseDate(value.RawString()) && !ParseNumber(value.RawString()))
            return Text(value.RawString());
        return FormatDate(ToDate(value), format, firstDay, firstWeek);
    }
    if (value.IsNull())
        return FormatNumberValue(0, format, true);
    if (value.IsString() && !ParseNumber(value.RawString()))
        return Text(value.RawString());
    return FormatNumberValue(ToDouble(ToNumber(value)), format, false);
}

} // namespace quill
