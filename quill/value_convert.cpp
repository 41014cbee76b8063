#include "quill/value_convert.h"

#include "quill/array.h"
#include "quill/value_date.h"
#include "quill/value_decimal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quill
{

double RoundHalfEven(double x)
{
    // The default floating-point environment rounds to nearest, ties to even.
    return std::nearbyint(x);
}

namespace
{

// 0xA0 is the no-break space, so text pasted with it still trims.
bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0;
}

std::u16string_view TrimBlanks(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

[[noreturn]] void Overflow()
{
    Raise(RunError::Overflow);
}

// Banker's rounding on the scaled integer, with no trip through double. Division truncates toward
// zero, so r carries the sign of scaled. With a scale of ten-thousandths, 25000 (2.5) gives q 2
// and twice 10000, which is a tie with q even, so 2 stays. 35000 rounds to 4. -25000 gives q -2,
// which stays -2.
int64_t RoundCurrencyToInteger(int64_t scaled)
{
    int64_t q = scaled / kCurrencyScale;
    int64_t r = scaled % kCurrencyScale;
    int64_t twice = (r < 0 ? -r : r) * 2;
    if (twice > kCurrencyScale || (twice == kCurrencyScale && (q % 2 != 0)))
        q += (scaled < 0) ? -1 : 1;
    return q;
}

// A whole number in [lo, hi] from any value, rounding half to even.
int64_t WholeNumber(const Value& v, int64_t lo, int64_t hi)
{
    int64_t n = 0;
    switch (v.Type())
    {
    case VType::Empty:
        return 0;
    case VType::Null:
        Raise(RunError::InvalidUseOfNull);
    case VType::Byte:
        n = v.RawByte();
        break;
    case VType::Integer:
        n = v.RawInteger();
        break;
    case VType::Boolean:
        // As stored: -1 for True, except where a module hands back a true
        // of its own (some read 1) that a script must see as it is.
        n = v.RawInteger();
        break;
    case VType::Long:
        n = v.RawLong();
        break;
    case VType::Currency:
        // Currency rounds by its own integer rule, so a value such as 2.5 never meets double
        // rounding error.
        n = RoundCurrencyToInteger(v.RawCurrency());
        break;
    case VType::Decimal:
    {
        // The rounded whole number is range-checked as a 128-bit value, so a huge Decimal raises
        // Overflow instead of wrapping when it is narrowed.
        __int128 whole = DecimalRoundedScaled(DecimalOf(v), 0);
        if (whole < lo || whole > hi)
            Overflow();
        return static_cast<int64_t>(whole);
    }
    case VType::Single:
    case VType::Double:
    case VType::Date:
    {
        // A Date takes this path too, so its serial rounds to a whole day count.
        double d = RoundHalfEven(v.Type() == VType::Single ? double(v.RawSingle()) : v.RawDouble());
        // Written as a negated conjunction, so NaN also fails and raises Overflow. For example,
        // 32767.5 rounds to 32768, which overflows the CInt range.
        if (!(d >= double(lo) && d <= double(hi)))
            Overflow();
        return static_cast<int64_t>(d);
    }
    case VType::String:
    {
        // The parsed text is a Double or a hex/octal Integer or Long, and the recursion applies
        // the same rounding and range to it.
        auto parsed = ParseNumber(v.RawString());
        if (!parsed)
            Raise(RunError::TypeMismatch);
        return WholeNumber(*parsed, lo, hi);
    }
    default:
        Raise(RunError::TypeMismatch);
    }
    // The types that only read a raw integer meet the range check here. For CByte, an Integer of
    // -1 raises Overflow.
    if (n < lo || n > hi)
        Overflow();
    return n;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    return CompareText(a, b, true) == 0;
}

std::u16string ConvertAscii(const char* s)
{
    std::u16string out;
    while (*s)
        out.push_back(static_cast<char16_t>(*s++));
    return out;
}

std::u16string FormatG(double value, int digits)
{
    // -0.0 compares equal to 0, so this also keeps "-0" out of the text.
    if (value == 0)
        return u"0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*G", digits, value);
    return ConvertAscii(buf);
}

} // namespace

double CurrencyToDouble(int64_t scaled)
{
    return static_cast<double>(scaled) / kCurrencyScale;
}

int64_t DoubleToCurrency(double value)
{
    // The value is scaled first, then rounded half-even to four places.
    double scaled = RoundHalfEven(value * kCurrencyScale);
    // 2^63 is exact as a double, and the upper bound is exclusive because 2^63 itself does not fit
    // int64. NaN fails both tests and raises Overflow.
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
        Overflow();
    return static_cast<int64_t>(scaled);
}

std::string TextBytes(const Value& value)
{
    // A Byte array yields its raw bytes with no UTF-16 packing.
    if (value.IsArray() && value.RawArray()->elemType == VType::Byte)
    {
        const ArrayRep& a = *value.RawArray();
        return std::string(static_cast<const char*>(a.data), static_cast<size_t>(a.total));
    }
    std::u16string own;
    std::u16string_view text;
    if (value.IsString())
        text = value.RawString();
    else
    {
        own = ToText(value);
        text = own;
    }
    // Each unit yields its low byte, then its high byte: u"AB" becomes 'A',0,'B',0. An odd byte
    // string drops the high byte of its last unit.
    std::string bytes(text.size() * 2 - (value.IsOddByteString() ? 1 : 0), '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 2 ? text[i / 2] >> 8 : text[i / 2] & 0xFF);
    return bytes;
}

Value ByteStringOf(std::string_view bytes)
{
    // Bytes pair up into units, with the even index as the low byte. Three bytes make two units,
    // and the second unit's high byte is zero; the odd flag records that it stands for one byte.
    std::u16string units((bytes.size() + 1) / 2, u'\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        units[i / 2] = static_cast<char16_t>(units[i / 2] | (uint8_t(bytes[i]) << (i % 2 ? 8 : 0)));
    return Value::ByteString(units, bytes.size() % 2 != 0);
}

std::optional<Value> ParseNumber(std::u16string_view text)
{
    std::u16string_view s = TrimBlanks(text);
    if (s.empty())
        return std::nullopt;
    // A bare "&" defaults to octal, so "&17" is 15. "&H" or "&O" with no digits fails.
    if (s[0] == u'&')
    {
        int radix = 8;
        size_t i = 1;
        if (i < s.size() && (s[i] == u'H' || s[i] == u'h'))
        {
            radix = 16;
            ++i;
        }
        else if (i < s.size() && (s[i] == u'O' || s[i] == u'o'))
            ++i;
        if (i >= s.size())
            return std::nullopt;
        uint64_t n = 0;
        for (; i < s.size(); ++i)
        {
            char16_t c = s[i];
            int digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (radix == 16 && c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (radix == 16 && c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return std::nullopt;
            if (digit >= radix)
                return std::nullopt;
            n = n * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
            // Over 32 bits fails rather than wrapping.
            if (n > 0xFFFFFFFFull)
                return std::nullopt;
        }
        // Values are read as unsigned bit patterns. "&HFFFF" becomes Integer -1, "&H10000" becomes
        // Long 65536 and "&HFFFFFFFF" becomes Long -1.
        if (n <= 0xFFFF)
            return Value::Integer(static_cast<int16_t>(static_cast<uint16_t>(n)));
        return Value::Long(static_cast<int32_t>(static_cast<uint32_t>(n)));
    }

    // A sign may also follow the number ("1234-"), parentheses stand for minus ("(5)"), and the currency
    // sign may come before or after a leading sign ("$1,000", "-$5", "($5)"), as the US conventions write
    // amounts.
    char sign = 0;
    bool currency = false;
    // "(5)" is handled before any leading sign is read, so "(-5)" keeps a '-' that the digit scan
    // rejects, and it fails.
    if (s.size() >= 2 && s.front() == u'(' && s.back() == u')')
    {
        s = TrimBlanks(s.substr(1, s.size() - 2));
        sign = '(';
    }
    // At most one sign and one '$' are taken from the front, in either order, so "-$5" and "$-5"
    // both parse.
    for (int lead = 0; lead < 2 && !s.empty(); ++lead)
    {
        if ((s[0] == u'+' || s[0] == u'-') && !sign)
            sign = static_cast<char>(s[0]);
        else if (s[0] == u'$' && !currency)
            currency = true;
        else
            break;
        s = TrimBlanks(s.substr(1));
    }
    // A trailing sign counts only when there was no leading one: "1234-" is -1234, but "-5-"
    // fails.
    if (!s.empty() && (s.back() == u'+' || s.back() == u'-') && !sign)
    {
        sign = static_cast<char>(s.back());
        s = TrimBlanks(s.substr(0, s.size() - 1));
    }
    // A '$' after the number is dropped only if none came before, so "$5$" leaves a '$' and fails.
    if (!s.empty() && s.back() == u'$' && !currency)
        s = TrimBlanks(s.substr(0, s.size() - 1));
    if (s.empty())
        return std::nullopt;
    std::string ascii;
    // Only a minus is written into ascii; a '+' sign adds nothing.
    if (sign == '-' || sign == '(')
        ascii.push_back('-');
    size_t i = 0;
    bool digits = false;
    // A comma counts only after a digit and is dropped wherever it falls, so "1,2,3" reads as 123
    // and ",5" fails. No comma is allowed after the point.
    while (i < s.size() && ((s[i] >= u'0' && s[i] <= u'9') || (s[i] == u',' && digits)))
    {
        if (s[i] != u',')
        {
            ascii.push_back(static_cast<char>(s[i]));
            digits = true;
        }
        ++i;
    }
    if (i < s.size() && s[i] == u'.')
    {
        ascii.push_back('.');
        ++i;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9')
        {
            ascii.push_back(static_cast<char>(s[i++]));
            digits = true;
        }
    }
    if (!digits)
        return std::nullopt;
    // The D exponent form maps to 'e' for from_chars. "1D3" is 1000, and an exponent with no
    // digits fails.
    if (i < s.size() && (s[i] == u'E' || s[i] == u'e' || s[i] == u'D' || s[i] == u'd'))
    {
        ascii.push_back('e');
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
            ascii.push_back(static_cast<char>(s[i++]));
        bool expDigits = false;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9')
        {
            ascii.push_back(static_cast<char>(s[i++]));
            expDigits = true;
        }
        if (!expDigits)
            return std::nullopt;
    }
    // Any leftover text, such as letters or a second point, rejects the whole string.
    if (i != s.size())
        return std::nullopt;
    const char* first = ascii.data();
    if (*first == '+')
        ++first;
    double d = 0;
    // from_chars ignores locale, so '.' is always the decimal point. Results that are out of range
    // or infinite are refused, and the caller reports them as a type mismatch, not an overflow.
    auto [end, ec] = std::from_chars(first, ascii.data() + ascii.size(), d);
    if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(d))
        return std::nullopt;
    // Decimal text always gives a Double, even "5".
    return Value::Double(d);
}

uint8_t ToByte(const Value& v)
{
    return static_cast<uint8_t>(WholeNumber(v, 0, 255));
}

int16_t ToInteger(const Value& v)
{
    return static_cast<int16_t>(WholeNumber(v, -32768, 32767));
}

int32_t ToLong(const Value& v)
{
    return static_cast<int32_t>(WholeNumber(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

double ToDouble(const Value& v)
{
    switch (v.Type())
    {
    case VType::Empty:
        return 0;
    case VType::Null:
        Raise(RunError::InvalidUseOfNull);
    case VType::Byte:
        return v.RawByte();
    case VType::Integer:
        return v.RawInteger();
    case VType::Boolean:
        return v.RawInteger(); // as stored, as above
    case VType::Long:
        return v.RawLong();
    case VType::Single:
        return v.RawSingle();
    case VType::Double:
    case VType::Date:
        return v.RawDouble();
    case VType::Currency:
        return CurrencyToDouble(v.RawCurrency());
    case VType::Decimal:
        return DecimalToDouble(DecimalOf(v));
    case VType::String:
    {
        auto parsed = ParseNumber(v.RawString());
        if (!parsed)
            Raise(RunError::TypeMismatch);
        return ToDouble(*parsed);
    }
    default:
        Raise(RunError::TypeMismatch);
    }
}

float ToSingle(const Value& v)
{
    if (v.Type() == VType::Single)
        return v.RawSingle();
    double d = ToDouble(v);
    // Only overflow is caught here. A value too small for float quietly becomes zero or subnormal.
    if (std::fabs(d) > double(std::numeric_limits<float>::max()))
        Overflow();
    return static_cast<float>(d);
}

int64_t ToCurrency(const Value& v)
{
    switch (v.Type())
    {
    case VType::Currency:
        return v.RawCurrency();
    case VType::Byte:
    case VType::Integer:
    case VType::Long:
    case VType::Boolean:
        // Taking the whole number within the 32-bit range and then scaling it cannot overflow
        // int64.
        return WholeNumber(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()) *
               kCurrencyScale;
    case VType::Decimal:
    {
        // Four decimal places match the currency scale. The 128-bit result is range-checked before
        // it is narrowed.
        __int128 scaled = DecimalRoundedScaled(DecimalOf(v), 4);
        if (scaled < std::numeric_limits<int64_t>::min() || scaled > std::numeric_limits<int64_t>::max())
            Overflow();
        return static_cast<int64_t>(scaled);
    }
    default:
        return DoubleToCurrency(ToDouble(v));
    }
}

double ToDate(const Value& v)
{
    double d;
    switch (v.Type())
    {
    case VType::Date:
        return v.RawDate();
    case VType::String:
    {
        // Parsed text is not checked against the range here; ParseDate already limits the year to
        // 100..9999.
        auto parsed = ParseDate(v.RawString());
        if (!parsed)
            Raise(RunError::TypeMismatch);
        return *parsed;
    }
    default:
        d = ToDouble(v);
    }
    // The upper bound allows up to one second past kMaxDate. A numeric 2958466, the day after the
    // last date, raises Overflow.
    if (!(d >= kMinDate && d < kMaxDate + 1.0 / 86400))
        Overflow();
    return d;
}

bool ToBoolean(const Value& v)
{
    switch (v.Type())
    {
    case VType::Boolean:
        return v.RawBoolean();
    case VType::String:
    {
        // "True" and "False" are matched without regard to case after trimming. Otherwise the text
        // must be numeric: " 0 " is false and "abc" raises TypeMismatch.
        std::u16string_view s = TrimBlanks(v.RawString());
        if (EqualsNoCase(s, u"True"))
            return true;
        if (EqualsNoCase(s, u"False"))
            return false;
        auto parsed = ParseNumber(s);
        if (!parsed)
            Raise(RunError::TypeMismatch);
        return ToDouble(*parsed) != 0;
    }
    case VType::Currency:
        // Tested on the raw scaled integer, with no double rounding.
        return v.RawCurrency() != 0;
    default:
        return ToDouble(v) != 0;
    }
}

std::u16string DoubleToText(double value)
{
    return FormatG(value, 15);
}

std::u16string SingleToText(float value)
{
    return FormatG(value, 7);
}

std::u16string CurrencyToText(int64_t scaled)
{
    bool negative = scaled < 0;
    // Negating as unsigned handles the most negative value, which has no positive int64.
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    std::string whole = std::to_string(magnitude / kCurrencyScale);
    uint64_t frac = magnitude % kCurrencyScale;
    std::string text = (negative ? "-" : "") + whole;
    if (frac)
    {
        char buf[8];
        // frac is below the scale, so a point plus four digits fits in buf. 12500 gives "1" and
        // ".2500", and after trimming, "1.25". 10000 gives "1" with no point.
        std::snprintf(buf, sizeof buf, ".%04u", static_cast<unsigned>(frac));
        std::string f = buf;
        while (f.back() == '0')
            f.pop_back();
        text += f;
    }
    return ConvertAscii(text.c_str());
}

std::u16string ToText(const Value& v)
{
    switch (v.Type())
    {
    case VType::Empty:
        return {};
    case VType::Null:
        Raise(RunError::InvalidUseOfNull);
    case VType::String:
        return std::u16string(v.RawString());
    case VType::Byte:
        return ConvertAscii(std::to_string(v.RawByte()).c_str());
    case VType::Integer:
        return ConvertAscii(std::to_string(v.RawInteger()).c_str());
    case VType::Long:
        return ConvertAscii(std::to_string(v.RawLong()).c_str());
    case VType::Boolean:
        return v.RawBoolean() ? u"True" : u"False";
    case VType::Single:
        return SingleToText(v.RawSingle());
    case VType::Double:
        return DoubleToText(v.RawDouble());
    case VType::Currency:
        return CurrencyToText(v.RawCurrency());
    case VType::Decimal:
        return DecimalToText(DecimalOf(v));
    case VType::Date:
        return DateToText(v.RawDate());
    case VType::Error:
        // An Error value reads as, for example, "Error 13".
        return ConvertAscii(("Error " + std::to_string(v.RawError())).c_str());
    default:
        if (v.IsArray() && v.RawArray()->elemType == VType::Byte)
            return TextOfBytes(*v.RawArray());
        Raise(RunError::TypeMismatch);
    }
}

Value ToNumber(const Value& v)
{
    // Strings always become Double, so "5" + 1 is Double arithmetic.
    if (v.IsString())
        return Value::Double(ToDouble(v));
    // Null passes through so that arithmetic can propagate it, where every other conversion
    // raises.
    if (v.IsNull())
        return v;
    switch (v.Type())
    {
    case VType::Empty:
        return Value::Integer(0);
    case VType::Boolean:
        // The result is normalised to -1 or 0 whatever raw value the Boolean holds.
        return Value::Integer(v.RawBoolean() ? -1 : 0);
    case VType::Byte:
    case VType::Integer:
    case VType::Long:
    case VType::Single:
    case VType::Double:
    case VType::Currency:
    case VType::Decimal:
    case VType::Date:
        return v;
    default:
        Raise(RunError::TypeMismatch);
    }
}

Value FixLength(const Value& value, int32_t length)
{
    std::u16string text = ToText(value);
    // resize truncates longer text and pads shorter text with spaces: "abc" at 5 becomes "abc  ".
    text.resize(static_cast<size_t>(length), u' ');
    return Value::String(text);
}

Value ConvertTo(const Value& v, VType type)
{
    // Null is refused before dispatch, so converting Null even to String or Empty raises
    // InvalidUseOfNull.
    if (v.IsNull() && type != VType::Variant && type != VType::Null)
        Raise(RunError::InvalidUseOfNull);
    switch (type)
    {
    case VType::Byte:
        return Value::Byte(ToByte(v));
    case VType::Integer:
        return Value::Integer(ToInteger(v));
    case VType::Long:
        return Value::Long(ToLong(v));
    case VType::Single:
        return Value::Single(ToSingle(v));
    case VType::Double:
        return Value::Double(ToDouble(v));
    case VType::Currency:
        return Value::CurrencyScaled(ToCurrency(v));
    case VType::Date:
        return Value::Date(ToDate(v));
    case VType::Boolean:
        return Value::Boolean(ToBoolean(v));
    case VType::Decimal:
        return ToDecimalValue(v);
    case VType::String:
        // A String already in place is returned as it is, not rebuilt.
        return v.IsString() ? v : Value::String(ToText(v));
    case VType::Variant:
        return v;
    case VType::Empty:
        return Value();
    case VType::Null:
        return Value::Null();
    default:
        // Any other target needs an exact type match; it is never converted.
        if (v.Type() != type)
            Raise(RunError::TypeMismatch);
        return v;
    }
}

} // namespace quill
