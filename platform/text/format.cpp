// The type-safe printf-style formatter for message texts.
#include "platform/text/format.h"

#include "platform/text/utf.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace tessaly
{

// The text is referred to, not copied, so the caller's buffer must outlive the argument. A null
// pointer sets the null flag and leaves the view empty, and %s then prints "(null)".
FormatArg::FormatArg(const char* text) noexcept : m_kind(Kind::Text)
{
    if (text)
        m_text = text;
    else
        m_nullText = true;
}

// The UTF-16 text is converted to UTF-8 and kept in the argument itself, so a copy of the argument
// carries its own text. A null pointer is recorded as a null text.
FormatArg::FormatArg(const char16_t* text) : m_kind(Kind::Text)
{
    if (text)
    {
        m_owned = Utf16ToUtf8(text);
        m_ownsText = true;
    }
    else
    {
        m_nullText = true;
    }
}

// A view is always converted and owned. An empty view gives an empty text, never a null one.
FormatArg::FormatArg(std::u16string_view text)
    : m_kind(Kind::Text), m_ownsText(true), m_owned(Utf16ToUtf8(text))
{
}

namespace
{

// Printed in place of any conversion whose argument is missing or of the wrong kind.
constexpr std::string_view kMarker = "<?>";

// The prefixes l, w, I, L and I32 all leave Default, so only hh, h, ll and I64 change how an
// integer is read.
enum class Size
{
    Default, // 32-bit, as int and long are on 32-bit Windows
    Char,    // hh
    Short,   // h
    Long64,  // ll, I64
};

// One parsed conversion. Width and precision arrive already capped at kFormatMaxWidth, either by
// ReadNumber or by the * handling in FormatV.
struct Spec
{
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1; // -1: none
    Size size = Size::Default;
    char conversion = 0;
};

bool IsInteger(const FormatArg& a)
{
    return a.GetKind() == FormatArg::Kind::Signed || a.GetKind() == FormatArg::Kind::Unsigned;
}

// The argument's bits as a 64-bit pattern: signed values sign-extended.
uint64_t Bits64(const FormatArg& a)
{
    switch (a.GetKind())
    {
    case FormatArg::Kind::Signed:
        return static_cast<uint64_t>(a.GetSigned());
    case FormatArg::Kind::Pointer:
        return reinterpret_cast<uintptr_t>(a.GetPointer());
    default:
        return a.GetUnsigned();
    }
}

// True when the value lies in [INT32_MIN, UINT32_MAX], where a 32-bit view of
// it loses nothing but the sign convention.
bool FitsIn32(const FormatArg& a)
{
    // An int64_t of -1 lies in range, so %x prints "ffffffff". An int64_t of 0x123456789 lies
    // above UINT32_MAX, so all 64 bits are kept.
    if (a.GetKind() == FormatArg::Kind::Signed)
        return a.GetSigned() >= std::numeric_limits<int32_t>::min() &&
               a.GetSigned() <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max());
    return Bits64(a) <= std::numeric_limits<uint32_t>::max();
}

// A value read as a signed or unsigned integer: the magnitude and a sign.
struct IntValue
{
    bool negative = false;
    uint64_t magnitude = 0;
};

IntValue FromSigned(int64_t v)
{
    // Negating in unsigned arithmetic gives INT64_MIN a magnitude of 2^63 without signed overflow.
    if (v < 0)
        return {true, 0 - static_cast<uint64_t>(v)};
    return {false, static_cast<uint64_t>(v)};
}

// An explicit size truncates the bit pattern before sign-extending it. With no size, an argument
// of a narrow type is read as int32, so a uint32_t 0xFFFFFFFF prints -1. A wide signed value is
// exact, and a wide unsigned value or a pointer stays non-negative, so UINT64_MAX prints
// 18446744073709551615.
IntValue ReadSigned(const FormatArg& a, Size size)
{
    const uint64_t bits = Bits64(a);
    switch (size)
    {
    case Size::Char:
        return FromSigned(static_cast<int8_t>(bits));
    case Size::Short:
        return FromSigned(static_cast<int16_t>(bits));
    case Size::Long64:
        return FromSigned(static_cast<int64_t>(bits));
    case Size::Default:
        break;
    }
    if (!a.IsWide() && a.GetKind() != FormatArg::Kind::Pointer)
        return FromSigned(static_cast<int32_t>(bits));
    if (a.GetKind() == FormatArg::Kind::Signed)
        return FromSigned(a.GetSigned());
    return {false, bits};
}

// With no size, FitsIn32 decides the width. An int64_t of -5000000000 is below INT32_MIN, so all
// 64 bits print as 18446744068709551616.
uint64_t ReadUnsigned(const FormatArg& a, Size size)
{
    const uint64_t bits = Bits64(a);
    switch (size)
    {
    case Size::Char:
        return static_cast<uint8_t>(bits);
    case Size::Short:
        return static_cast<uint16_t>(bits);
    case Size::Long64:
        return bits;
    case Size::Default:
        break;
    }
    return FitsIn32(a) ? static_cast<uint32_t>(bits) : bits;
}

// A negative count (content wider than the field) adds nothing, so a field never truncates its
// content.
void Pad(std::string& out, int count, char fill)
{
    if (count > 0)
        out.append(static_cast<size_t>(count), fill);
}

// Places body (after prefix) in the field width.
void PutField(std::string& out, const Spec& spec, std::string_view prefix, std::string_view body,
              int bodyWidth, bool zeroPad)
{
    // bodyWidth is given separately from body because texts count code points, not bytes. Zero
    // fill goes between the prefix and the digits, so %05d of -42 gives "-" + "00" + "42".
    const int used = static_cast<int>(prefix.size()) + bodyWidth;
    const int fill = spec.width - used;
    if (spec.left)
    {
        out += prefix;
        out += body;
        Pad(out, fill, ' ');
    }
    else if (zeroPad)
    {
        out += prefix;
        Pad(out, fill, '0');
        out += body;
    }
    else
    {
        Pad(out, fill, ' ');
        out += prefix;
        out += body;
    }
}

void PutInteger(std::string& out, const Spec& spec, const FormatArg& arg)
{
    const char c = spec.conversion;
    const bool isSigned = c == 'd' || c == 'i';
    IntValue v;
    if (isSigned)
        v = ReadSigned(arg, spec.size);
    else
        v.magnitude = ReadUnsigned(arg, spec.size);

    const unsigned base = (c == 'x' || c == 'X') ? 16 : c == 'o' ? 8 : 10;
    const char* digitSet = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    // Base 8 needs 22 digits for a 64-bit magnitude, so 24 is always enough.
    char buffer[24];
    int len = 0;
    // A magnitude of 0 produces no digits here, which lets "%.0d" of 0 print nothing at all.
    for (uint64_t m = v.magnitude; m != 0; m /= base)
        buffer[len++] = digitSet[m % base];

    std::string digits;
    int minDigits = spec.precision >= 0 ? spec.precision : 1;
    // '#' with octal forces one more digit than the value has, so 8 ("10") becomes "010". A value
    // of 0 has length 0, which gives minDigits 1 and prints "0".
    if (c == 'o' && spec.alternate)
        minDigits = std::max(minDigits, len + 1);
    if (minDigits > len)
        digits.append(static_cast<size_t>(minDigits - len), '0');
    while (len > 0)
        digits.push_back(buffer[--len]);

    std::string_view prefix;
    if (isSigned)
    {
        if (v.negative)
            prefix = "-";
        else if (spec.plus)
            prefix = "+";
        else if (spec.space)
            prefix = " ";
    }
    else if (base == 16 && spec.alternate && v.magnitude != 0)
    {
        prefix = c == 'X' ? "0X" : "0x";
    }
    // An explicit precision turns off zero padding, so %08.3d of 7 gives "     007".
    PutField(out, spec, prefix, digits, static_cast<int>(digits.size()), spec.zero && spec.precision < 0);
}

void PutReal(std::string& out, const Spec& spec, double value)
{
    // Our own format built from parsed and capped fields only.
    char format[32];
    // Only flag characters, '*' and a conversion already checked by PutConversion go into this
    // buffer. At most 11 bytes are written, so 32 is enough.
    int n = 0;
    format[n++] = '%';
    if (spec.left)
        format[n++] = '-';
    if (spec.plus)
        format[n++] = '+';
    if (spec.space)
        format[n++] = ' ';
    if (spec.alternate)
        format[n++] = '#';
    if (spec.zero)
        format[n++] = '0';
    format[n++] = '*';
    format[n++] = '.';
    format[n++] = '*';
    format[n++] = spec.conversion;
    format[n] = 0;
    // Width and precision are passed as int arguments for the two stars. Without a precision, 6 is
    // passed, matching the C default.
    const int precision = spec.precision >= 0 ? spec.precision : 6;
    // The first call only measures, and the second writes into a buffer of exactly that size.
    const int needed = std::snprintf(nullptr, 0, format, spec.width, precision, value);
    // When snprintf reports an error or an empty result, nothing is appended.
    if (needed <= 0)
        return;
    // The extra byte holds the terminator that snprintf writes. The resize then drops it.
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, spec.width, precision, value);
    text.resize(static_cast<size_t>(needed));
    out += text;
}

// Number of code points in UTF-8 text, counting each stray byte as one.
int CodePoints(std::string_view text)
{
    // Bytes of the form 10xxxxxx continue a sequence, so only the lead bytes are counted.
    int count = 0;
    for (char ch : text)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)
            ++count;
    return count;
}

// The first `limit` code points of text.
std::string_view FirstCodePoints(std::string_view text, int limit)
{
    // The cut falls just before the lead byte of code point limit+1, so a multibyte character is
    // never split. For "grüß" with limit 3, the cut comes before "ß" and the result is "grü" (4
    // bytes).
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
        {
            if (seen == limit)
                return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

// Prints one conversion; false when the argument does not fit it.
bool PutConversion(std::string& out, const Spec& spec, const FormatArg& arg)
{
    using Kind = FormatArg::Kind;
    const Kind kind = arg.GetKind();
    switch (spec.conversion)
    {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        // Pointers fall through to PutInteger, and Bits64 gives their address bits, so %x of a
        // pointer prints hex.
        if (kind == Kind::Real || kind == Kind::Text)
            return false;
        PutInteger(out, spec, arg);
        return true;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
        if (kind == Kind::Real)
            PutReal(out, spec, arg.GetReal());
        else if (kind == Kind::Signed)
            PutReal(out, spec, static_cast<double>(arg.GetSigned()));
        else if (kind == Kind::Unsigned)
            PutReal(out, spec, static_cast<double>(arg.GetUnsigned()));
        else
            return false;
        return true;
    case 'c':
    case 'C':
    {
        if (!IsInteger(arg))
            return false;
        // A negative signed value sign-extends to a value above 0x10FFFF and is replaced with
        // U+FFFD.
        const uint64_t code = Bits64(arg);
        std::string text;
        if (code != 0)
            AppendUtf8(text, code > 0x10FFFF ? char32_t{0xFFFD} : static_cast<char32_t>(code));
        // The width is 1 for one character, or 0 when %c of 0 printed nothing, in which case the
        // field is all spaces.
        PutField(out, spec, {}, text, text.empty() ? 0 : 1, false);
        return true;
    }
    case 's':
    case 'S':
    {
        std::string_view text;
        // Only a null pointer is accepted among pointers. Any other address is a mismatch.
        if (kind == Kind::Text)
            text = arg.IsNullText() ? std::string_view("(null)") : arg.GetText();
        else if (kind == Kind::Pointer && arg.GetPointer() == nullptr)
            text = "(null)";
        else
            return false;
        if (spec.precision >= 0)
            text = FirstCodePoints(text, spec.precision);
        PutField(out, spec, {}, text, CodePoints(text), false);
        return true;
    }
    case 'p':
    {
        if (kind != Kind::Pointer && !IsInteger(arg))
            return false;
        // An integer is read with the default 32-bit rules, so a 32-bit -1 becomes FFFFFFFF.
        const uint64_t value = kind == Kind::Pointer ? Bits64(arg) : ReadUnsigned(arg, Size::Default);
        const int digits = value <= std::numeric_limits<uint32_t>::max() ? 8 : 16;
        std::string text(static_cast<size_t>(digits), '0');
        uint64_t v = value;
        // The digits fill in from the right, four bits each, so leading zeros remain.
        for (int i = digits - 1; i >= 0; --i, v >>= 4)
            text[static_cast<size_t>(i)] = "0123456789ABCDEF"[v & 15];
        PutField(out, spec, {}, text, digits, false);
        return true;
    }
    default:
        return false;
    }
}

bool IsConversion(char c)
{
    return std::string_view("diuxXoeEfFgGcCsSp").find(c) != std::string_view::npos;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads digits at format[i], saturating at the cap.
int ReadNumber(std::string_view format, size_t& i)
{
    int value = 0;
    while (i < format.size() && IsDigit(format[i]))
    {
        // Clamping at every step keeps value at or below kFormatMaxWidth, so value * 10 cannot
        // overflow however many digits follow.
        value = std::min(kFormatMaxWidth, value * 10 + (format[i] - '0'));
        ++i;
    }
    return value;
}

bool StartsWith(std::string_view format, size_t i, std::string_view what)
{
    // substr is only called with i no greater than the size, where it returns a shorter or empty
    // view rather than throwing.
    return format.substr(i, what.size()) == what;
}

} // namespace

std::string FormatV(std::string_view format, std::span<const FormatArg> args)
{
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    size_t nextArg = 0;
    // Returns null once the arguments are used up, so no index ever passes the end of args.
    auto take = [&]() -> const FormatArg* { return nextArg < args.size() ? &args[nextArg++] : nullptr; };

    size_t i = 0;
    const size_t n = format.size();
    while (i < n)
    {
        const size_t percent = format.find('%', i);
        if (percent == std::string_view::npos)
        {
            out += format.substr(i);
            break;
        }
        out += format.substr(i, percent - i);
        i = percent + 1;

        Spec spec;
        // Flags can come in any order and any number, and repeats are harmless.
        for (; i < n; ++i)
        {
            const char f = format[i];
            if (f == '-')
                spec.left = true;
            else if (f == '+')
                spec.plus = true;
            else if (f == ' ')
                spec.space = true;
            else if (f == '#')
                spec.alternate = true;
            else if (f == '0')
                spec.zero = true;
            else
                break;
        }
        bool starWidth = false, starPrecision = false;
        if (i < n && format[i] == '*')
        {
            starWidth = true;
            ++i;
        }
        else
        {
            spec.width = ReadNumber(format, i);
        }
        if (i < n && format[i] == '.')
        {
            ++i;
            if (i < n && format[i] == '*')
            {
                starPrecision = true;
                ++i;
            }
            else
            {
                spec.precision = ReadNumber(format, i);
            }
        }
        if (StartsWith(format, i, "I64") || StartsWith(format, i, "ll"))
        {
            spec.size = Size::Long64;
            i += format[i] == 'I' ? 3 : 2;
        }
        else if (StartsWith(format, i, "I32"))
        {
            i += 3;
        }
        else if (StartsWith(format, i, "hh"))
        {
            spec.size = Size::Char;
            i += 2;
        }
        else if (i < n && format[i] == 'h')
        {
            spec.size = Size::Short;
            ++i;
        }
        else if (i < n && (format[i] == 'l' || format[i] == 'w' || format[i] == 'I' || format[i] == 'L'))
        {
            ++i;
        }

        // A conversion cut off by the end of the format, such as "%-08.3l", is copied verbatim and
        // takes no argument.
        if (i >= n)
        {
            out += format.substr(percent); // an unfinished conversion at the end
            break;
        }
        const char c = format[i++];
        // Flags, width and size before a second '%' are dropped, so "%5%" prints "%".
        if (c == '%')
        {
            out += '%';
            continue;
        }
        // An unknown character such as n or k copies everything from the '%' through that
        // character, and takes no argument.
        if (!IsConversion(c))
        {
            out += format.substr(percent, i - percent);
            continue;
        }
        spec.conversion = c;

        bool fits = true;
        // The star arguments are taken in printf order: width first, then precision, then the
        // value.
        if (starWidth)
        {
            const FormatArg* w = take();
            if (w && IsInteger(*w))
            {
                const IntValue v = ReadSigned(*w, Size::Default);
                // A negative width sets left alignment. Its magnitude is capped, so INT_MIN gives
                // a width of 4096.
                spec.left = spec.left || v.negative;
                spec.width = static_cast<int>(std::min<uint64_t>(v.magnitude, kFormatMaxWidth));
            }
            else
            {
                fits = false;
            }
        }
        if (starPrecision)
        {
            const FormatArg* p = take();
            if (p && IsInteger(*p))
            {
                const IntValue v = ReadSigned(*p, Size::Default);
                // A negative precision means none.
                spec.precision =
                    v.negative ? -1 : static_cast<int>(std::min<uint64_t>(v.magnitude, kFormatMaxWidth));
            }
            else
            {
                fits = false;
            }
        }
        // The value is taken even when a star argument failed, so every later conversion still
        // meets its own argument.
        const FormatArg* value = take();
        if (!fits || !value || !PutConversion(out, spec, *value))
            out += kMarker;
    }
    return out;
}

} // namespace tessaly
