// Display functions of the built-in library: FormatNumber, FormatPercent,
// FormatCurrency, FormatDateTime, MonthName and WeekdayName. Each builds a
// format for Format$, so the digits, rounding and names agree with it.
#include "quill/format.h"
#include "quill/lib/builtins_table.h"
#include "quill/value_convert.h"

namespace quill
{

namespace
{

// Tristate arguments: -2 (or absent) takes the regional default.
bool TristateArg(std::span<Value> args, size_t i, bool fallback)
{
    // An absent argument or -2 gives the fallback. Otherwise 0 is false and any other value is
    // true.
    if (!HasArg(args, i))
        return fallback;
    int v = ToInteger(args[i]);
    return v == -2 ? fallback : v != 0;
}

// FormatNumber(Expression, NumDigitsAfterDecimal, IncludeLeadingDigit,
// UseParensForNegativeNumbers, GroupDigits) and the two that share its arguments.
Value FormatFixed(std::span<Value> args, std::u16string_view prefix, std::u16string_view suffix,
                  bool parensByDefault)
{
    if (args[0].IsNull())
        Raise(RunError::InvalidUseOfNull);
    double x = ToDouble(args[0]);
    // An absent argument or -1 means two decimals. Values outside -1..99 raise InvalidCall.
    int digits = HasArg(args, 1) ? ToInteger(args[1]) : -1;
    if (digits < -1 || digits > 99)
        Raise(RunError::InvalidCall);
    if (digits == -1)
        digits = 2;
    bool leading = TristateArg(args, 2, true);
    bool parens = TristateArg(args, 3, parensByDefault);
    bool group = TristateArg(args, 4, true);

    // Builds a format string. For example, FormatCurrency with defaults gives
    // "$#,##0.00;($#,##0.00)", and FormatNumber(x, 1) gives "#,##0.0".
    std::u16string body(prefix);
    body += group ? u"#,##" : u"#";
    // Without a leading digit, the integer place becomes "#", so 0.5 with two decimals formats as
    // ".50". A "0" is kept when there are no decimals.
    body += leading || digits == 0 ? u"0" : u"#";
    if (digits > 0)
        body += u"." + std::u16string(size_t(digits), u'0');
    body += suffix;
    // The section after ";" is the form used for negative values: the same body inside
    // parentheses.
    std::u16string format = parens ? body + u";(" + body + u")" : body;
    return Value::String(FormatValue(Value::Double(x), format));
}

// Formats a fixed date with a month or weekday pattern, so the name matches what Format$ produces.
Value NameFromDate(double serial, bool abbreviate, const char16_t* shortForm, const char16_t* longForm)
{
    return Value::String(FormatValue(Value::Date(serial), abbreviate ? shortForm : longForm));
}

} // namespace

Value LibFormatNumber(std::span<Value> args, CallContext&)
{
    return FormatFixed(args, u"", u"", false);
}

Value LibFormatPercent(std::span<Value> args, CallContext&)
{
    return FormatFixed(args, u"", u"%", false);
}

Value LibFormatCurrency(std::span<Value> args, CallContext&)
{
    return FormatFixed(args, u"$", u"", true);
}

Value LibFormatDateTime(std::span<Value> args, CallContext&)
{
    if (args[0].IsNull())
        Raise(RunError::InvalidUseOfNull);
    static const char16_t* const kNamed[] = {u"General Date", u"Long Date", u"Short Date", u"Long Time",
                                             u"Short Time"};
    // The index 0..4 picks one of the named formats above.
    int named = HasArg(args, 1) ? ToInteger(args[1]) : 0;
    if (named < 0 || named > 4)
        Raise(RunError::InvalidCall);
    return Value::String(FormatValue(Value::Date(ToDate(args[0])), kNamed[named]));
}

Value LibMonthName(std::span<Value> args, CallContext&)
{
    int month = ToInteger(args[0]);
    if (month < 1 || month > 12)
        Raise(RunError::InvalidCall);
    bool abbreviate = HasArg(args, 1) && ToBoolean(args[1]);
    // The first of that month in 2000.
    static const int kFirstOfMonth[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
    // For example, month 3 gives 36526 + 60, which is 1 March 2000. That offset is 31 + 29 because
    // 2000 is a leap year.
    return NameFromDate(36526.0 + kFirstOfMonth[month - 1], abbreviate, u"mmm", u"mmmm");
}

Value LibWeekdayName(std::span<Value> args, CallContext&)
{
    int weekday = ToInteger(args[0]);
    bool abbreviate = HasArg(args, 1) && ToBoolean(args[1]);
    int firstDay = HasArg(args, 2) ? ToInteger(args[2]) : 0;
    if (weekday < 1 || weekday > 7 || firstDay < 0 || firstDay > 7)
        Raise(RunError::InvalidCall);
    if (firstDay == 0)
        firstDay = 1;                                   // the system's first day: Sunday
    // For example, weekday 1 with firstDay 2 gives (0+1)%7 = 1, which is serial 36528, a Monday.
    // Weekday 7 with firstDay 7 gives 12%7 = 5, a Friday.
    int sundayBased = (weekday - 1 + firstDay - 1) % 7; // 0 = Sunday
    // 2000-01-02 (serial 36527) was a Sunday.
    return NameFromDate(36527.0 + sundayBased, abbreviate, u"ddd", u"dddd");
}

Value LibQBColor(std::span<Value> args, CallContext&)
{
    // The sixteen colours of the old BASIC palette, as RGB numbers (&HBBGGRR).
    static const int32_t kColors[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                        0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                        0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    if (args[0].IsNull())
        Raise(RunError::InvalidUseOfNull);
    // Only the sixteen indexes 0..15 are valid, and any other value raises InvalidCall.
    int32_t color = ToLong(args[0]);
    if (color < 0 || color > 15)
        Raise(RunError::InvalidCall);
    return Value::Long(kColors[color]);
}

} // namespace quill
