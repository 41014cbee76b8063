// The 64-bit integer script object.
#include "core/object/int64.h"

#include "common/integer.h"
#include "common/leading_integer.h"
#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"

#include <atomic>
#include <cctype>
#include <mutex>

namespace
{
// Numbers of BaseKit string-table entries raised by this object: read-only, divide by zero,
// unparsable text and invalid parameter.
constexpr int32_t kReadOnly = 10093;
constexpr int32_t kDivideByZero = 10095;
constexpr int32_t kUnparsable = 10096;
constexpr int32_t kInvalidParameter = 10048;

// Null until SetStartTimeSource installs a function. It is atomic so it can be set and read from
// different threads without a lock.
std::atomic<CInt64::StartTimeSource> g_startTimeSource{nullptr};

// Registers BaseKit's table before throwing, so the number resolves to its text even if nothing
// else has installed the table yet.
[[noreturn]] void Raise(int32_t number)
{
    EnsureBaseKitStrings();
    ThrowRteException(number);
}

// Builds digits from the least significant end by inserting at the front. The do-while gives "0"
// for zero. Example: 255 in radix 16 gives "FF", or "ff" in lower case.
std::string Digits(uint64_t magnitude, unsigned radix, bool upperCase)
{
    const char* digits =
        upperCase ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    do
    {
        out.insert(out.begin(), digits[magnitude % radix]);
        magnitude /= radix;
    } while (magnitude != 0);
    return out;
}

// One integer conversion of a format, parsed and checked.
struct Conversion
{
    // precision -1 means none was given. An "l" modifier keeps bits at 32, "h" gives 16, and "ll"
    // or "I64" give 64.
    bool leftAlign = false, plus = false, space = false, alternate = false, zeroPad = false;
    int width = 0;
    int precision = -1;
    int bits = 32; // 16, 32 or 64: how much of the value the conversion reads
    char type = 'd';
};

constexpr int kMaxField = 255;

// Reads at most three digits, with a value of at most 255. "256" or "1000" fails; no digits at all
// succeeds with 0.
bool ReadFormatNumber(std::string_view format, size_t& i, int& out)
{
    out = 0;
    size_t digits = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9')
    {
        out = out * 10 + (format[i++] - '0');
        if (++digits > 3 || out > kMaxField)
            return false;
    }
    return true;
}

// Parses the conversion after a "%" (i at the first character after it);
// false for anything that is not one integer conversion.
bool ParseConversion(std::string_view format, size_t& i, Conversion& c)
{
    // Flags may repeat in any order. A '0' here is a flag, so in "%08x" the width read next is 8.
    for (; i < format.size(); ++i)
    {
        const char f = format[i];
        if (f == '-')
            c.leftAlign = true;
        else if (f == '+')
            c.plus = true;
        else if (f == ' ')
            c.space = true;
        else if (f == '#')
            c.alternate = true;
        else if (f == '0')
            c.zeroPad = true;
        else
            break;
    }
    if (!ReadFormatNumber(format, i, c.width))
        return false;
    // A '.' with no digits after it gives precision 0, as in printf.
    if (i < format.size() && format[i] == '.')
    {
        ++i;
        if (!ReadFormatNumber(format, i, c.precision))
            return false;
    }
    const std::string_view rest = format.substr(i);
    if (rest.starts_with("I64"))
    {
        c.bits = 64;
        i += 3;
    }
    else if (rest.starts_with("ll"))
    {
        c.bits = 64;
        i += 2;
    }
    else if (rest.starts_with("l"))
    {
        i += 1;
    }
    else if (rest.starts_with("h"))
    {
        c.bits = 16;
        i += 1;
    }
    // Only d, i, u, x, X and o are accepted. "%f", "%s" or a format ending after the modifiers
    // makes the conversion invalid.
    if (i >= format.size() || std::string_view("diuxXo").find(format[i]) == std::string_view::npos)
        return false;
    c.type = format[i++];
    return true;
}

// Only the low bits selected by the modifier are read. With 32 bits, 0x100000001 renders as 1
// under %d, and -1 renders as ffffffff under %x. Negating via unsigned arithmetic also gives the
// magnitude of INT64_MIN.
std::string Render(const Conversion& c, int64_t value)
{
    const bool isSigned = c.type == 'd' || c.type == 'i';
    bool negative = false;
    uint64_t magnitude = 0;
    if (isSigned)
    {
        const int64_t v = c.bits == 64   ? value
                          : c.bits == 32 ? int64_t{static_cast<int32_t>(value)}
                                         : int64_t{static_cast<int16_t>(value)};
        negative = v < 0;
        magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    }
    else
    {
        magnitude = c.bits == 64   ? static_cast<uint64_t>(value)
                    : c.bits == 32 ? uint64_t{static_cast<uint32_t>(value)}
                                   : uint64_t{static_cast<uint16_t>(value)};
    }
    const unsigned radix = (c.type == 'x' || c.type == 'X') ? 16 : c.type == 'o' ? 8 : 10;
    std::string digits = Digits(magnitude, radix, c.type == 'X');
    // As in printf, precision 0 prints nothing for zero, and a larger precision pads digits with
    // zeros: %.3d of 7 gives "007".
    if (c.precision == 0 && magnitude == 0)
        digits.clear();
    if (c.precision > 0 && static_cast<int>(digits.size()) < c.precision)
        digits.insert(0, static_cast<size_t>(c.precision) - digits.size(), '0');
    std::string prefix;
    if (isSigned)
        prefix = negative ? "-" : c.plus ? "+" : c.space ? " " : "";
    // # gives octal a leading 0 and non-zero hex a 0x or 0X prefix. For zero, hex keeps no prefix.
    if (c.alternate && c.type == 'o' && (digits.empty() || digits[0] != '0'))
        digits.insert(0, 1, '0');
    if (c.alternate && radix == 16 && magnitude != 0)
        prefix = c.type == 'X' ? "0X" : "0x";
    const size_t length = prefix.size() + digits.size();
    const auto width = static_cast<size_t>(c.width);
    if (length >= width)
        return prefix + digits;
    const size_t pad = width - length;
    if (c.leftAlign)
        return prefix + digits + std::string(pad, ' ');
    // Zero padding goes between the sign or prefix and the digits and is ignored when a precision
    // was given. Example: %+06d of 42 gives "+00042", while %6d gives "    42".
    if (c.zeroPad && c.precision < 0)
        return prefix + std::string(pad, '0') + digits;
    return std::string(pad, ' ') + prefix + digits;
}
} // namespace

void CInt64::SetStartTimeSource(StartTimeSource source)
{
    g_startTimeSource.store(source);
}

CInt64::CInt64() = default;

bool CInt64::GetReadOnly() const
{
    // Each getter and locked mutator holds the object lock for its whole body, so a read never
    // sees a half-finished update from another thread.
    std::lock_guard guard(GetObjectLock());
    return m_bReadOnly;
}

void CInt64::SetReadOnly(bool readOnly)
{
    std::lock_guard guard(GetObjectLock());
    m_bReadOnly = readOnly;
}

// Raises 10093 when the object is read-only. The locked mutators call it after taking the lock,
// before they write.
void CInt64::CheckReadOnly() const
{
    if (m_bReadOnly)
        Raise(kReadOnly);
}

int64_t CInt64::GetValueInt64() const
{
    std::lock_guard guard(GetObjectLock());
    return m_nValue;
}

int32_t CInt64::GetValueHigh() const
{
    std::lock_guard guard(GetObjectLock());
    return static_cast<int32_t>(m_nValue >> 32);
}

int32_t CInt64::GetValueLow() const
{
    std::lock_guard guard(GetObjectLock());
    // The low 32 bits read as signed: a value of 0xFFFFFFFF gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(m_nValue)));
}

double CInt64::GetValueDouble() const
{
    std::lock_guard guard(GetObjectLock());
    return static_cast<double>(m_nValue);
}

bool CInt64::IsZero() const
{
    std::lock_guard guard(GetObjectLock());
    return m_nValue == 0;
}

bool CInt64::IsEven() const
{
    std::lock_guard guard(GetObjectLock());
    // IsOdd takes the object lock again while this call still holds it.
    return !IsOdd();
}

bool CInt64::IsOdd() const
{
    std::lock_guard guard(GetObjectLock());
    return (m_nValue & 1) != 0;
}

bool CInt64::IsGreaterThan(int64_t other) const
{
    std::lock_guard guard(GetObjectLock());
    return m_nValue > other;
}

bool CInt64::IsGreaterThanOrEqual(int64_t other) const
{
    std::lock_guard guard(GetObjectLock());
    return m_nValue >= other;
}

bool CInt64::IsLessThan(int64_t other) const
{
    std::lock_guard guard(GetObjectLock());
    return m_nValue < other;
}

bool CInt64::IsLessThanOrEqual(int64_t other) const
{
    std::lock_guard guard(GetObjectLock());
    return m_nValue <= other;
}

void CInt64::Assign(int64_t value)
{
    std::lock_guard guard(GetObjectLock());
    CheckReadOnly();
    m_nValue = value;
}

void CInt64::Assign(int32_t high, int32_t low)
{
    std::lock_guard guard(GetObjectLock());
    CheckReadOnly();
    // low is widened as unsigned so its sign bit cannot spill into the high half: high 1 and low
    // -1 give 0x1FFFFFFFF (8589934591).
    m_nValue = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                    static_cast<uint32_t>(low));
}

void CInt64::Assign(double value)
{
    std::lock_guard guard(GetObjectLock());
    CheckReadOnly();
    m_nValue = CInteger64(value).m_nValue;
}

void CInt64::Assign(std::string_view text)
{
    std::lock_guard guard(GetObjectLock());
    CheckReadOnly();
    // ReadLeadingInt64 reports in end how much of the text it consumed. Any leftover characters,
    // such as in "12ab", raise 10096.
    size_t end = 0;
    m_nValue = ReadLeadingInt64(text, end);
    // Without digits nothing was read: the whole text is left over.
    if (end != text.size())
        Raise(kUnparsable);
}

void CInt64::Assign(const CInt64& other)
{
    CheckReadOnly();
    m_nValue = other.m_nValue;
}

void CInt64::Assign(const CInt64* other)
{
    CheckReadOnly();
    // A null pointer assigns 0 rather than raising.
    m_nValue = other != nullptr ? other->m_nValue : 0;
}

void CInt64::AssignFromStartTimeNative()
{
    int32_t high = 0, low = 0;
    const StartTimeSource source = g_startTimeSource.load();
    // A missing source or one that reports failure gives 0. The value goes through Assign(high,
    // low), so the read-only check still applies.
    if (source == nullptr || !source(high, low))
        high = low = 0;
    Assign(high, low);
}

void CInt64::Add(int64_t value)
{
    std::lock_guard guard(GetObjectLock());
    CheckReadOnly();
    // The arithmetic is done on unsigned values so overflow wraps instead of being undefined:
    // INT64_MAX + 1 becomes INT64_MIN. Subtract and Multiply wrap the same way.
    m_nValue = static_cast<int64_t>(static_cast<uint64_t>(m_nValue) + static_cast<uint64_t>(value));
}

void CInt64::Subtract(int64_t value)
{
    std::lock_guard guard(GetObjectLock());
    CheckReadOnly();
    m_nValue = static_cast<int64_t>(static_cast<uint64_t>(m_nValue) - static_cast<uint64_t>(value));
}

void CInt64::Multiply(int64_t value)
{
    std::lock_guard guard(GetObjectLock());
    CheckReadOnly();
    m_nValue = static_cast<int64_t>(static_cast<uint64_t>(m_nValue) * static_cast<uint64_t>(value));
}

void CInt64::Divide(int64_t value)
{
    std::lock_guard guard(GetObjectLock());
    CheckReadOnly();
    // Dividing by zero raises 10095 and leaves the value unchanged.
    if (value == 0)
        Raise(kDivideByZero);
    // Division by -1 is done as an unsigned negation, because INT64_MIN / -1 overflows. With this
    // path INT64_MIN stays INT64_MIN. Other divisors truncate toward zero.
    if (value == -1)
        m_nValue = static_cast<int64_t>(0 - static_cast<uint64_t>(m_nValue));
    else
        m_nValue /= value;
}

void CInt64::Increment()
{
    // Increment and Decrement go through Add and Subtract, so they take the lock, check read-only
    // and wrap in the same way.
    Add(1);
}

void CInt64::Decrement()
{
    Subtract(1);
}

void CInt64::BitwiseAnd(int64_t value)
{
    std::lock_guard guard(GetObjectLock());
    CheckReadOnly();
    m_nValue &= value;
}

void CInt64::BitwiseOr(int64_t value)
{
    std::lock_guard guard(GetObjectLock());
    CheckReadOnly();
    m_nValue |= value;
}

void CInt64::BitwiseXOr(int64_t value)
{
    std::lock_guard guard(GetObjectLock());
    CheckReadOnly();
    m_nValue ^= value;
}

void CInt64::LeftShift(uint16_t count)
{
    std::lock_guard guard(GetObjectLock());
    CheckReadOnly();
    // Only the low 8 bits of count are used, so 0x101 shifts by 1. Any shift of 64 or more gives 0
    // when shifting left.
    const unsigned n = count & 0xffu;
    m_nValue = n >= 64 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(m_nValue) << n);
}

void CInt64::RightShift(uint16_t count)
{
    std::lock_guard guard(GetObjectLock());
    CheckReadOnly();
    const unsigned n = count & 0xffu;
    // A right shift of 64 or more fills with the sign: -5 becomes -1 and 5 becomes 0. Shorter
    // shifts are arithmetic.
    m_nValue = n >= 64 ? (m_nValue < 0 ? -1 : 0) : m_nValue >> n;
}

void CInt64::AssignNTPFromFileTime(int64_t fileTime)
{
    // Each time conversion passes the value through as unsigned and stores the result through
    // Assign, so the read-only check applies.
    Assign(static_cast<int64_t>(NtpFromFileTime(static_cast<uint64_t>(fileTime))));
}

void CInt64::AssignUnixFromFileTime(int64_t fileTime)
{
    Assign(static_cast<int64_t>(UnixFromFileTime(static_cast<uint64_t>(fileTime))));
}

void CInt64::AssignFileTimeFromNTP(int64_t ntp)
{
    Assign(static_cast<int64_t>(FileTimeFromNtp(static_cast<uint64_t>(ntp))));
}

void CInt64::AssignFileTimeFromUnix(int64_t unixTime)
{
    Assign(static_cast<int64_t>(FileTimeFromUnix(static_cast<uint64_t>(unixTime))));
}

void CInt64::AssignUnixFromNTP(int64_t ntp)
{
    Assign(static_cast<int64_t>(UnixFromNtp(static_cast<uint64_t>(ntp))));
}

void CInt64::AssignNTPFromUnix(int64_t unixTime)
{
    Assign(static_cast<int64_t>(NtpFromUnix(static_cast<uint64_t>(unixTime))));
}

FILETIME CInt64::ConvertToFILETIME(int64_t value)
{
    const auto bits = static_cast<uint64_t>(value);
    // The low 32 bits go to the first FILETIME field and the high 32 bits to the second.
    // ConvertTo__int64 joins them back in the same layout.
    return FILETIME{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
}

int64_t CInt64::ConvertTo__int64(FILETIME value)
{
    return static_cast<int64_t>((uint64_t{value.dwHighDateTime} << 32) | value.dwLowDateTime);
}

void CInt64::GetBytes(int16_t* out, size_t count) const
{
    std::lock_guard guard(GetObjectLock());
    // A null buffer raises before anything is written.
    if (out == nullptr)
        Raise(kInvalidParameter);
    const auto bits = static_cast<uint64_t>(m_nValue);
    const size_t n = count < 8 ? count : 8;
    // The bytes go out least significant first, each 0 to 255 in an int16_t: the value 0x0102
    // writes 2, then 1, then zeros. With fewer than 8 slots, those slots are filled first and
    // 10048 is raised afterwards.
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<int16_t>((bits >> (8 * i)) & 0xff);
    if (count < 8)
        Raise(kInvalidParameter);
}

std::string CInt64::ToString(int radix) const
{
    std::lock_guard guard(GetObjectLock());
    if (radix < 2 || radix > 36)
        Raise(kInvalidParameter);
    // Only radix 10 shows a sign. Other radices print the two's-complement bits in upper case, so
    // -1 in radix 16 is "FFFFFFFFFFFFFFFF".
    if (radix == 10 && m_nValue < 0)
        return "-" + Digits(0 - static_cast<uint64_t>(m_nValue), 10, true);
    return Digits(static_cast<uint64_t>(m_nValue), static_cast<unsigned>(radix), true);
}

std::string CInt64::ToString(std::string_view format) const
{
    std::lock_guard guard(GetObjectLock());
    // An empty format gives the plain decimal form.
    if (format.empty())
        return ToString(10);
    // "ntp", in any case, prints the high and low halves as unsigned decimals joined by a dot:
    // 0x0000000500000003 gives "5.3".
    if (format.size() == 3 && std::tolower(static_cast<unsigned char>(format[0])) == 'n' &&
        std::tolower(static_cast<unsigned char>(format[1])) == 't' &&
        std::tolower(static_cast<unsigned char>(format[2])) == 'p')
    {
        const auto bits = static_cast<uint64_t>(m_nValue);
        return std::to_string(bits >> 32) + "." + std::to_string(bits & 0xffffffffu);
    }
    std::string out;
    bool converted = false;
    // Other text is copied literally, with "%%" for a percent sign, and at most one conversion is
    // allowed. "id %d%%" of 7 gives "id 7%". A second conversion, a bad one or a trailing lone "%"
    // raises 10048.
    for (size_t i = 0; i < format.size();)
    {
        if (format[i] != '%')
        {
            out.push_back(format[i++]);
            continue;
        }
        ++i;
        if (i < format.size() && format[i] == '%')
        {
            out.push_back('%');
            ++i;
            continue;
        }
        Conversion c;
        if (converted || !ParseConversion(format, i, c))
            Raise(kInvalidParameter);
        out += Render(c, m_nValue);
        converted = true;
    }
    return out;
}
