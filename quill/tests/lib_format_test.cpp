// Format$ over numbers, dates, strings and the named formats.
#include "quill/format.h"
#include "quill/tests/lib_test_support.h"
#include "quill/value_date.h"

using namespace quill;
using namespace quill::test;

namespace
{

struct FormatCase
{
    Value value;
    const char16_t* format;
    const char* text;
};

// Formats each value and compares with the expected text; a failure shows the value and the
// format.
void Check(const std::vector<FormatCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(Utf16ToUtf8(FormatValue(c.value, c.format)), c.text)
            << c.value.DebugText() << " with " << Utf16ToUtf8(c.format);
}

// Parses the text and dereferences the result, so every text passed here must parse as a date.
Value When(const char* text)
{
    return Value::Date(*ParseDate(Utf8ToUtf16(text)));
}

} // namespace

TEST(LibFormat, NamedNumberFormats)
{
    // The names select fixed layouts. Currency puts negatives in parentheses, the yes/no styles
    // treat any nonzero value as true, an empty format gives plain text, and Null gives "".
    Check({
        {D(1234.567), u"General Number", "1234.567"},
        {D(1234.567), u"Currency", "$1,234.57"},
        {D(-1234.567), u"Currency", "($1,234.57)"},
        {D(1234.567), u"Fixed", "1234.57"},
        {D(0.5), u"Fixed", "0.50"},
        {D(1234567.891), u"Standard", "1,234,567.89"},
        {D(0.1234), u"Percent", "12.34%"},
        {D(1234.5), u"Scientific", "1.23E+03"},
        {D(0.000123), u"Scientific", "1.23E-04"},
        {D(0), u"Yes/No", "No"},
        {D(-1), u"Yes/No", "Yes"},
        {D(2), u"True/False", "True"},
        {D(0), u"On/Off", "Off"},
        {D(5), u"", "5"},
        {Value::Date(46369.5), u"General Number", "46369.5"},
        {Value::Null(), u"", ""},
    });
}

TEST(LibFormat, UserNumberFormats)
{
    // Sections are separated by ';': the second is for negatives, the third for zero, the fourth
    // for Null. A value that is not numeric text, such as "abc", comes back unchanged.
    Check({
        {D(5), u"0.00", "5.00"},
        {D(2.5), u"0", "3"},          // Format rounds half away from zero, unlike CInt
        {D(-2.5), u"0", "-3"},
        {D(2.675), u"0.00", "2.68"},   // on the decimal digits, not the binary value
        {D(0.125), u"0.00", "0.13"},
        {D(0.5), u"#.##", ".5"},
        {D(5), u"#.##", "5."},
        {D(0), u"#", ""},
        {D(0), u"0", "0"},
        {D(1234567), u"#,##0", "1,234,567"},
        {D(123), u"#,##0", "123"},
        {D(1234), u"#,##0.00", "1,234.00"},
        {D(1234567), u"#,##0,", "1,235"},   // a comma before the point scales by 1000
        {D(1234567890), u"0,,", "1235"},
        {D(7), u"000", "007"},
        {D(12345), u"00", "12345"},
        {D(0.256), u"0.0%", "25.6%"},
        {D(12345.678), u"0.00E+00", "1.23E+04"},
        {D(0.00012), u"0.0E-0", "1.2E-4"},
        {D(5551234), u"###-####", "555-1234"},
        {D(3), u"\"x\"0\\!", "x3!"},
        {D(-5), u"0;(0)", "(5)"},
        {D(0), u"0;(0);\"zero\"", "zero"},
        {D(-5), u"0;;\"zero\"", "-5"},
        {Value::Null(), u"0;0;0;\"none\"", "none"},
        {D(-0.001), u"0.00", "0.00"},
        {D(0.999), u"0.00", "1.00"},
        {D(99.999), u"#,##0.00", "100.00"},
        {S("12.5"), u"0.00", "12.50"},
        {S("abc"), u"0.00", "abc"},
        {Value::CurrencyScaled(12345678), u"#,##0.00", "1,234.57"},
        {Value::Boolean(true), u"0", "-1"},
    });
}

TEST(LibFormat, DateFormats)
{
    Value d = When("2026-12-03 14:05:09");
    // Named date formats switch between 12- and 24-hour time and between long and short day and
    // month names.
    Check({
        {d, u"General Date", "12/3/2026 2:05:09 PM"},
        {d, u"Long Date", "Thursday, December 3, 2026"},
        {d, u"Medium Date", "03-Dec-26"},
        {d, u"Short Date", "12/3/2026"},
        {d, u"Long Time", "2:05:09 PM"},
        {d, u"Medium Time", "02:05 PM"},
        {d, u"Short Time", "14:05"},
        {d, u"yyyy-mm-dd hh:nn:ss", "2026-12-03 14:05:09"},
        {d, u"d/m/yy", "3/12/26"},
        {d, u"dddd d mmmm yyyy", "Thursday 3 December 2026"},
        {d, u"ddd mmm", "Thu Dec"},
        {d, u"h:mm", "14:05"},          // m after h is minutes
        {d, u"hh:mm AM/PM", "02:05 PM"},
        {d, u"h:nn am/pm", "2:05 pm"},
        {d, u"h a/p", "2 p"},
        {d, u"q", "4"},
        {d, u"y", "337"},
        {d, u"w ww", "5 49"},
        {d, u"ttttt", "2:05:09 PM"},
        {d, u"ddddd", "12/3/2026"},
        {d, u"c", "12/3/2026 2:05:09 PM"},
        {d, u"yyyy\\y", "2026y"},
        {d, u"\"on\" d", "on 3"},
        {When("2026-12-03 00:30"), u"hh:nn AM/PM", "12:30 AM"},
        {D(46359), u"yyyy-mm-dd", "2026-12-03"},
        {S("2026-12-03"), u"dd.mm.yyyy", "03.12.2026"},
        {S("not a date"), u"yyyy", "not a date"},
    });
}

TEST(LibFormat, TextFormats)
{
    // '@' fills from the right, padding on the left with spaces; '!' flips the fill to the left;
    // '&' never pads; text longer than the placeholders is kept whole; '>' and '<' change case.
    Check({
        {S("abc"), u"@@@@@", "  abc"},
        {S("abc"), u"!@@@@@", "abc  "},
        {S("abc"), u"&&&&&", "abc"},
        {S("abcdef"), u"@@@", "abcdef"},
        {S("5551234"), u"@@@-@@@@", "555-1234"},
        {S("Hello"), u">", "HELLO"},
        {S("Hello"), u"<@@@@@", "hello"},
        {S(""), u"@;\"empty\"", "empty"},
    });
    // Nothing cannot be formatted and raises 13.
    EXPECT_EQ(ErrorOf([] { FormatValue(Value::Nothing(), u"0"); }), 13);
}
