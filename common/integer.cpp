// Checked integer conversions.
#include "common/integer.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{

// Writes the bits of value in radix, most significant digit first, upper case.
std::string UnsignedToText(uint64_t value, int radix)
{
    if (radix < 2 || radix > 36)
        return {};
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    char buf[65];
    int pos = 65;
    do
    {
        buf[--pos] = digits[value % static_cast<uint64_t>(radix)];
        value /= static_cast<uint64_t>(radix);
    } while (value != 0);
    return std::string(buf + pos, buf + 65);
}

std::string SignedToText(int64_t value, uint64_t bits, int radix)
{
    if (radix == 10 && value < 0)
        return "-" + UnsignedToText(0 - static_cast<uint64_t>(value), 10);
    return UnsignedToText(bits, radix);
}

} // namespace

CInteger::CIntegerException::CIntegerException(int32_t kind) : m_kind(kind)
{
    switch (kind)
    {
    case Overflow:
        m_number = 10098;
        m_text = "An integer operation resulted in overflow";
        m_fatal = true;
        break;
    case Underflow:
        m_number = 10099;
        m_text = "An integer operation resulted in underflow";
        m_fatal = true;
        break;
    default:
        m_number = 10097;
        m_text = "An error occurred while processing an integer";
        m_fatal = false;
        break;
    }
}

CInteger32::CInteger32(double value)
{
    // A value that rounds to 2147483647 (up to .5 exclusive) still fits.
    if (value >= 2147483647.5)
        throw CIntegerException(CIntegerException::Overflow);
    if (value < -2147483648.0)
        throw CIntegerException(CIntegerException::Underflow);
    if (std::isnan(value))
    {
        m_nValue = INT32_MIN;
        return;
    }
    // Both sums stay inside the range after truncation toward zero.
    m_nValue = static_cast<int32_t>(value > 0 ? value + 0.5 : value - 0.5);
}

CInteger32::CInteger32(std::string_view text, int base)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (base == 0 || base == 16)
    {
        std::string_view rest = text.substr(i);
        if (rest.starts_with("&H") || rest.starts_with("&h") || rest.starts_with("0x") ||
            rest.starts_with("0X"))
        {
            base = 16;
            i += 2;
        }
    }
    if (base == 0)
        base = 10;
    if (i >= text.size())
        return;
    // strtol needs a terminated text; it reads an optional sign and digits
    // and clamps what does not fit a long, which is then clamped to 32 bits.
    const std::string rest(text.substr(i));
    const long long read = std::strtoll(rest.c_str(), nullptr, base);
    if (read > INT32_MAX)
        m_nValue = INT32_MAX;
    else if (read < INT32_MIN)
        m_nValue = INT32_MIN;
    else
        m_nValue = static_cast<int32_t>(read);
}

std::string CInteger32::ToString(int radix) const
{
    return SignedToText(m_nValue, static_cast<uint32_t>(m_nValue), radix);
}

CInteger64::CInteger64(double value)
{
    constexpr double kLargestBelow2e63 = 9223372036854774784.0;
    constexpr double kMinus2e63 = -9223372036854775808.0;
    constexpr double k2e52 = 4503599627370496.0;
    if (value > kLargestBelow2e63)
        throw CIntegerException(CIntegerException::Overflow);
    if (value < kMinus2e63)
        throw CIntegerException(CIntegerException::Underflow);
    if (std::isnan(value))
    {
        m_nValue = INT64_MIN;
        return;
    }
    if (value > 0)
    {
        // From 2^52 on every double is already an integer.
        m_nValue = static_cast<int64_t>(value < k2e52 ? value + 0.5 : value);
    }
    else if (value > -k2e52)
        m_nValue = static_cast<int64_t>(value - 0.5);
    else if (value < -kLargestBelow2e63)
        m_nValue = INT64_MIN;
    else
        m_nValue = static_cast<int64_t>(value);
}

std::string CInteger64::ToString(int radix) const
{
    return SignedToText(m_nValue, static_cast<uint64_t>(m_nValue), radix);
}
