#include "quill/value_decimal.h"

#include "quill/value_convert.h"
#include "quill/value_error.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace quill
{

namespace
{

using u128 = unsigned __int128;

constexpr u128 kMantissaLimit = u128(1) << 96;

// An unsigned 256-bit whole number: room for a 96-bit mantissa times 10^46, or two mantissas multiplied.
struct Wide
{
    std::array<uint64_t, 4> limb{}; // least significant first

    static Wide Of(u128 v)
    {
        Wide w;
        w.limb[0] = static_cast<uint64_t>(v);
        w.limb[1] = static_cast<uint64_t>(v >> 64);
        return w;
    }
    bool IsZero() const { return (limb[0] | limb[1] | limb[2] | limb[3]) == 0; }
    bool FitsMantissa() const { return limb[3] == 0 && limb[2] == 0 && limb[1] < (uint64_t(1) << 32); }
    u128 Low() const { return (u128(limb[1]) << 64) | limb[0]; }
    // false when the product does not fit.
    bool MulSmall(uint64_t k)
    {
        u128 carry = 0;
        for (auto& l : limb)
        {
            u128 p = u128(l) * k + carry;
            l = static_cast<uint64_t>(p);
            carry = p >> 64;
        }
        return carry == 0;
    }
    uint64_t DivSmall(uint64_t k)
    {
        u128 rem = 0;
        for (int i = 3; i >= 0; --i)
        {
            u128 cur = (rem << 64) | limb[static_cast<size_t>(i)];
            limb[static_cast<size_t>(i)] = static_cast<uint64_t>(cur / k);
            rem = cur % k;
        }
        return static_cast<uint64_t>(rem);
    }
    void Add(const Wide& o)
    {
        u128 carry = 0;
        for (size_t i = 0; i < 4; ++i)
        {
            u128 s = u128(limb[i]) + o.limb[i] + carry;
            limb[i] = static_cast<uint64_t>(s);
            carry = s >> 64;
        }
    }
    void Sub(const Wide& o) // *this >= o
    {
        uint64_t borrow = 0;
        for (size_t i = 0; i < 4; ++i)
        {
            u128 d = u128(limb[i]) - o.limb[i] - borrow;
            limb[i] = static_cast<uint64_t>(d);
            borrow = (d >> 64) ? 1 : 0;
        }
    }
    int Compare(const Wide& o) const
    {
        for (int i = 3; i >= 0; --i)
            if (limb[static_cast<size_t>(i)] != o.limb[static_cast<size_t>(i)])
                return limb[static_cast<size_t>(i)] < o.limb[static_cast<size_t>(i)] ? -1 : 1;
        return 0;
    }
    bool Bit(int i) const { return (limb[static_cast<size_t>(i / 64)] >> (i % 64)) & 1u; }
    void SetBit(int i) { limb[static_cast<size_t>(i / 64)] |= uint64_t(1) << (i % 64); }
};

Wide WideMultiply(u128 a, u128 b)
{
    uint64_t x[2] = {static_cast<uint64_t>(a), static_cast<uint64_t>(a >> 64)};
    uint64_t y[2] = {static_cast<uint64_t>(b), static_cast<uint64_t>(b >> 64)};
    Wide r;
    for (size_t i = 0; i < 2; ++i)
    {
        u128 carry = 0;
        for (size_t j = 0; j < 2; ++j)
        {
            u128 p = u128(x[i]) * y[j] + r.limb[i + j] + carry;
            r.limb[i + j] = static_cast<uint64_t>(p);
            carry = p >> 64;
        }
        r.limb[i + 2] += static_cast<uint64_t>(carry);
    }
    return r;
}

// n / d for a divisor below 2^96; whether a remainder was left.
Wide WideDivide(const Wide& n, u128 d, bool& inexact)
{
    Wide q;
    u128 rem = 0;
    for (int i = 255; i >= 0; --i)
    {
        rem = (rem << 1) | (n.Bit(i) ? 1u : 0u);
        if (rem >= d)
        {
            rem -= d;
            q.SetBit(i);
        }
    }
    inexact = rem != 0;
    return q;
}

[[noreturn]] void Overflow()
{
    Raise(RunError::Overflow);
}

// The nearest Decimal to m / 10^scale, half to even; `inexact` says digits below m were dropped already
// (they break a tie upwards). Scales past 28 and mantissas past 96 bits lose digits from the right.
// Drops digits from the right of m while `more` says so, then rounds what is left half to even (`sticky`:
// digits were dropped before). Whether any digit went.
template <typename More> bool DropDigits(Wide& m, int& scale, bool sticky, More more)
{
    int lastDigit = -1;
    while (more())
    {
        if (lastDigit > 0)
            sticky = true;
        lastDigit = static_cast<int>(m.DivSmall(10));
        --scale;
    }
    if (lastDigit > 5 || (lastDigit == 5 && (sticky || (m.limb[0] & 1u))))
        m.Add(Wide::Of(1));
    return lastDigit >= 0;
}

Decimal Normalize(Wide m, int scale, bool negative, bool inexact = false)
{
    for (;;)
    {
        bool dropped = DropDigits(
            m, scale, inexact, [&] { return scale > 0 && (scale > kMaxDecimalScale || !m.FitsMantissa()); });
        if (!m.FitsMantissa())
        {
            if (scale == 0)
                Overflow();
            inexact = dropped || inexact; // rounding carried into a new digit: shorten once more
            continue;
        }
        while (scale < 0)
        {
            if (!m.MulSmall(10) || !m.FitsMantissa())
                Overflow();
            ++scale;
        }
        Decimal d;
        d.mantissa = m.Low();
        d.scale = scale;
        d.negative = negative && d.mantissa != 0;
        return d;
    }
}

// a's mantissa brought to a larger scale, exactly.
Wide Rescaled(const Decimal& a, int scale)
{
    Wide w = Wide::Of(a.mantissa);
    for (int s = a.scale; s < scale; ++s)
        w.MulSmall(10);
    return w;
}

Decimal AddSigned(const Decimal& a, const Decimal& b, bool negateB)
{
    bool bNegative = negateB ? !b.negative : b.negative;
    int scale = a.scale > b.scale ? a.scale : b.scale;
    Wide x = Rescaled(a, scale), y = Rescaled(b, scale);
    if (a.negative == bNegative)
    {
        x.Add(y);
        return Normalize(x, scale, a.negative);
    }
    if (x.Compare(y) >= 0)
    {
        x.Sub(y);
        return Normalize(x, scale, a.negative);
    }
    y.Sub(x);
    return Normalize(y, scale, bNegative);
}

// Digits with an optional point and exponent, as Val and CDec read them; nullopt for anything else.
bool ParseDecimalText(std::u16string_view s, Decimal& out)
{
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t'))
        s.remove_suffix(1);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    Wide m;
    int scale = 0;
    int kept = 0; // significant digits taken into m
    bool digits = false, dropped = false, point = false;
    for (; i < s.size(); ++i)
    {
        char16_t c = s[i];
        if (c == u'.' && !point)
        {
            point = true;
            continue;
        }
        if (c == u',' && digits && !point)
            continue;
        if (c < u'0' || c > u'9')
            break;
        digits = true;
        if (kept < 60)
        {
            m.MulSmall(10);
            m.Add(Wide::Of(static_cast<u128>(c - u'0')));
            if (!m.IsZero())
                ++kept;
            if (point)
                ++scale;
        }
        else if (point)
            dropped = dropped || c != u'0';
        else
            --scale; // a whole digit past what is kept: the value is ten times larger
    }
    if (!digits)
        return false;
    if (i < s.size() && (s[i] == u'E' || s[i] == u'e' || s[i] == u'D' || s[i] == u'd'))
    {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
            expNegative = s[i++] == u'-';
        int exponent = 0;
        bool expDigits = false;
        for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
        {
            expDigits = true;
            if (exponent < 1000)
                exponent = exponent * 10 + (s[i] - u'0');
        }
        if (!expDigits)
            return false;
        scale += expNegative ? exponent : -exponent;
    }
    if (i != s.size())
        return false;
    if (m.IsZero())
    {
        out = Decimal{};
        return true;
    }
    if (scale < -kMaxDecimalScale - 1)
        Overflow();
    if (scale > 200)
    {
        out = Decimal{}; // far below the smallest step: rounds to 0
        return true;
    }
    out = Normalize(m, scale, negative, dropped);
    return true;
}

// A binary floating value to its nearest Decimal of `digits` significant digits (15 for Double, 7 for
// Single), the precision the value carries.
Decimal FromFloating(double d, int digits)
{
    if (!std::isfinite(d))
        Overflow();
    if (d == 0)
        return Decimal{};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, d);
    std::u16string text;
    for (const char* p = buf; *p; ++p)
        text.push_back(static_cast<char16_t>(*p));
    Decimal r;
    if (!ParseDecimalText(text, r))
        Raise(RunError::TypeMismatch);
    return r;
}

} // namespace

Decimal DecimalOf(const Value& v)
{
    Decimal d;
    d.mantissa = (u128(v.RawDecimalHigh()) << 64) | v.RawDecimalLow();
    d.scale = v.RawDecimalScale();
    d.negative = v.RawDecimalNegative();
    return d;
}

Value DecimalValue(const Decimal& d)
{
    return Value::DecimalParts(static_cast<uint64_t>(d.mantissa), static_cast<uint32_t>(d.mantissa >> 64),
                               static_cast<uint8_t>(d.scale), d.negative && d.mantissa != 0);
}

Decimal ToDecimal(const Value& v)
{
    Decimal d;
    switch (v.Type())
    {
    case VType::Decimal:
        return DecimalOf(v);
    case VType::Empty:
        return d;
    case VType::Null:
        Raise(RunError::InvalidUseOfNull);
    case VType::Boolean:
    case VType::Byte:
    case VType::Integer:
    case VType::Long:
    {
        int64_t n = ToLong(v);
        d.negative = n < 0;
        d.mantissa = static_cast<u128>(n < 0 ? -n : n);
        return d;
    }
    case VType::Currency:
    {
        int64_t c = v.RawCurrency();
        u128 magnitude = c < 0 ? u128(0) - u128(static_cast<__int128>(c)) : u128(c);
        return Normalize(Wide::Of(magnitude), 4, c < 0);
    }
    case VType::Single:
        return FromFloating(v.RawSingle(), 7);
    case VType::Double:
    case VType::Date:
        return FromFloating(v.RawDouble(), 15);
    case VType::String:
    {
        if (ParseDecimalText(v.RawString(), d))
            return d;
        auto parsed = ParseNumber(v.RawString()); // &H and &O forms
        if (!parsed)
            Raise(RunError::TypeMismatch);
        return ToDecimal(*parsed);
    }
    default:
        Raise(RunError::TypeMismatch);
    }
}

Value ToDecimalValue(const Value& v)
{
    return DecimalValue(ToDecimal(v));
}

double DecimalToDouble(const Decimal& d)
{
    // Through the text, so that the nearest Double is found (a long double quotient may be one off).
    std::u16string text = DecimalToText(d);
    std::string ascii(text.begin(), text.end());
    return std::strtod(ascii.c_str(), nullptr);
}

__int128 DecimalRoundedScaled(const Decimal& d, int scale)
{
    Wide m = Wide::Of(d.mantissa);
    int s = d.scale;
    DropDigits(m, s, false, [&] { return s > scale; });
    while (s < scale)
    {
        m.MulSmall(10);
        ++s;
    }
    if (!m.FitsMantissa())
        Overflow();
    auto magnitude = static_cast<__int128>(m.Low());
    return d.negative ? -magnitude : magnitude;
}

std::u16string DecimalToText(const Decimal& d)
{
    // Digits from the right, with the point after `scale` of them and at least one digit before it.
    char buf[64];
    size_t at = sizeof buf;
    u128 m = d.mantissa;
    int written = 0;
    while (m || written <= d.scale)
    {
        if (written == d.scale && d.scale > 0)
            buf[--at] = '.';
        buf[--at] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
        ++written;
    }
    if (d.negative && d.mantissa != 0)
        buf[--at] = '-';
    std::string text(buf + at, sizeof buf - at);
    if (d.scale > 0)
    {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return std::u16string(text.begin(), text.end());
}

Decimal DecimalAdd(const Decimal& a, const Decimal& b)
{
    return AddSigned(a, b, false);
}

Decimal DecimalSubtract(const Decimal& a, const Decimal& b)
{
    return AddSigned(a, b, true);
}

Decimal DecimalMultiply(const Decimal& a, const Decimal& b)
{
    return Normalize(WideMultiply(a.mantissa, b.mantissa), a.scale + b.scale, a.negative != b.negative);
}

Decimal DecimalDivide(const Decimal& a, const Decimal& b)
{
    if (b.mantissa == 0)
        Raise(RunError::DivisionByZero);
    if (a.mantissa == 0)
        return Decimal{};
    // The dividend scaled up as far as 256 bits allow, so that the quotient carries more digits than a
    // Decimal keeps and rounds once.
    Wide n = Wide::Of(a.mantissa);
    int shift = 0;
    while (shift < 46)
    {
        Wide next = n;
        if (!next.MulSmall(10) || next.limb[3] >> 60)
            break;
        n = next;
        ++shift;
    }
    bool inexact = false;
    Wide q = WideDivide(n, b.mantissa, inexact);
    int scale = a.scale + shift - b.scale;
    // Trailing zeros of an exact quotient say nothing: 1 / 4 is 0.25, not 0.2500...
    while (!inexact && scale > 0 && !q.IsZero())
    {
        Wide t = q;
        if (t.DivSmall(10) != 0)
            break;
        q = t;
        --scale;
    }
    return Normalize(q, scale, a.negative != b.negative, inexact);
}

Decimal DecimalRound(const Decimal& d, int places)
{
    if (places >= d.scale)
        return d;
    __int128 scaled = DecimalRoundedScaled(d, places);
    u128 magnitude = scaled < 0 ? u128(-scaled) : u128(scaled);
    return Normalize(Wide::Of(magnitude), places, d.negative);
}

Decimal DecimalFix(const Decimal& d)
{
    Wide m = Wide::Of(d.mantissa);
    for (int s = d.scale; s > 0; --s)
        m.DivSmall(10);
    return Normalize(m, 0, d.negative);
}

Decimal DecimalInt(const Decimal& d)
{
    Decimal whole = DecimalFix(d);
    if (d.negative && DecimalCompare(whole, d) != 0)
    {
        Decimal one;
        one.mantissa = 1;
        return DecimalSubtract(whole, one);
    }
    return whole;
}

int DecimalCompare(const Decimal& a, const Decimal& b)
{
    bool an = a.negative && a.mantissa != 0, bn = b.negative && b.mantissa != 0;
    if (an != bn)
        return an ? -1 : 1;
    int scale = a.scale > b.scale ? a.scale : b.scale;
    int c = Rescaled(a, scale).Compare(Rescaled(b, scale));
    return an ? -c : c;
}

} // namespace quill
