// Data-type table and text conversions of typed XML values.
#include "platform/xml/xml_typed_value.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tessaly::xml
{
namespace
{
// One row of the type table: the data-type name, the value kind it parses into, and the automation
// variant type stamped on each value parsed under that name.
struct DataType
{
    std::string_view name;
    XmlValueKind kind;
    int32_t variantType;
    // Range of the integer kinds.
    int64_t minimum;
    // maximum is unsigned so that ui8 can hold the full 64-bit range; minimum and maximum are
    // zero, and unread, for the non-integer kinds.
    uint64_t maximum;
};

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// "long" is accepted as a name of the signed 64-bit type, which some reports
// use for it.
const DataType kTypes[] = {
    {"string", XmlValueKind::String, 8, 0, 0},
    {"uuid", XmlValueKind::String, 8, 0, 0},
    {"number", XmlValueKind::String, 8, 0, 0},
    {"char", XmlValueKind::String, 18, 0, 0},
    {"int", XmlValueKind::Integer, 3, INT32_MIN, INT32_MAX},
    {"i4", XmlValueKind::Integer, 3, INT32_MIN, INT32_MAX},
    {"i1", XmlValueKind::Integer, 16, INT8_MIN, INT8_MAX},
    {"i2", XmlValueKind::Integer, 2, INT16_MIN, INT16_MAX},
    {"i8", XmlValueKind::Integer, 20, kMin64, INT64_MAX},
    {"long", XmlValueKind::Integer, 20, kMin64, INT64_MAX},
    {"ui1", XmlValueKind::UnsignedInteger, 17, 0, UINT8_MAX},
    {"ui2", XmlValueKind::UnsignedInteger, 18, 0, UINT16_MAX},
    {"ui4", XmlValueKind::UnsignedInteger, 19, 0, UINT32_MAX},
    {"ui8", XmlValueKind::UnsignedInteger, 21, 0, kMaxU64},
    {"r4", XmlValueKind::Double, 4, 0, 0},
    {"r8", XmlValueKind::Double, 5, 0, 0},
    {"float", XmlValueKind::Double, 5, 0, 0},
    {"fixed.14.4", XmlValueKind::Double, 6, 0, 0},
    {"boolean", XmlValueKind::Boolean, 11, 0, 0},
    {"bin.base64", XmlValueKind::Bytes, 0x2011, 0, 0},
    {"bin.hex", XmlValueKind::Bytes, 0x2011, 0, 0},
    {"dateTime", XmlValueKind::Date, 7, 0, 0},
    {"dateTime.tz", XmlValueKind::Date, 7, 0, 0},
    {"date", XmlValueKind::Date, 7, 0, 0},
    {"time", XmlValueKind::Date, 7, 0, 0},
    {"time.tz", XmlValueKind::Date, 7, 0, 0},
};

// Returned by reference for every unknown name, so IsKnownDataType can tell unknown from known by
// comparing addresses; it reads like an untyped string.
const DataType kUntyped = {"", XmlValueKind::String, 8, 0, 0};

// Linear, case-sensitive exact match, so "Int" or "I4" fall through to kUntyped and read as
// strings.
const DataType& FindType(std::string_view name)
{
    for (const DataType& t : kTypes)
    {
        if (t.name == name)
            return t;
    }
    return kUntyped;
}

bool IsXmlSpace(char c)
{
    // Only the four XML whitespace characters count; other control or Unicode spaces are kept by
    // XmlTrim.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view XmlTrim(std::string_view s)
{
    while (!s.empty() && IsXmlSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsXmlSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool ParseSigned(std::string_view s, int64_t& out)
{
    // std::from_chars does not accept a leading '+', so it is stripped here; "+" alone then fails
    // as empty.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Requiring end to reach the last character rejects trailing text such as "12abc"; overflow
    // gives result_out_of_range and also fails.
    return ec == std::errc() && end == s.data() + s.size();
}

bool ParseUnsigned(std::string_view s, uint64_t& out)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    // Rejecting '-' up front keeps "-0" and "-5" from being read as unsigned values.
    if (s.empty() || s.front() == '-')
        return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

bool ParseReal(std::string_view s, double& out)
{
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    // from_chars accepts "inf" and "nan", so isfinite rejects them after parsing; overflow beyond
    // double range fails through ec.
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// The shortest text that reads back as the same number; plain decimals in
// the everyday range, exponent form outside it.
std::string RealText(double v, bool single)
{
    const double magnitude = std::fabs(v);
    // Zero and magnitudes in [1e-5, 1e15) print in plain decimals, e.g. 0.5 gives "0.5", while
    // 1e20 gives "1e+20"; with no precision given, to_chars picks the shortest digits that read
    // back exactly.
    const auto format = (magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e15))
                            ? std::chars_format::fixed
                            : std::chars_format::scientific;
    char buffer[512];
    // With single set the value is narrowed first, so an r4 of 0.1 prints "0.1" rather than the
    // longer digits of the float's double value.
    auto result = single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(v), format)
                         : std::to_chars(buffer, buffer + sizeof buffer, v, format);
    return std::string(buffer, result.ptr);
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counting years from March puts February 29 at the end of a year. Example: 2000-03-01 gives
    // era 5, yoe 0, doy 0, so 5*146097 - 719468 = 11017 days after 1970-01-01.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    // Inverse of DaysFromCivil; the era uses floor division so negative day counts before the
    // shifted epoch still land in the right 400-year cycle.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Negative day count of the automation epoch; subtracting it turns days from 1970 into automation
// day numbers.
const int64_t kOleEpochDays = DaysFromCivil(1899, 12, 30);

// Takes exactly count digits and advances s only on success; out may hold a partial value after a
// failure.
bool ReadDigits(std::string_view& s, size_t count, unsigned& out)
{
    if (s.size() < count)
        return false;
    out = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    s.remove_prefix(count);
    return true;
}

bool Expect(std::string_view& s, char c)
{
    if (s.empty() || s.front() != c)
        return false;
    s.remove_prefix(1);
    return true;
}

// ISO 8601 forms: date "YYYY-MM-DD", time "hh:mm:ss[.fff]", dateTime both
// joined by "T"; the .tz types may end in "Z" or "+hh:mm"/"-hh:mm", which is
// taken off to give UTC. The result is an automation date: days since
// 1899-12-30, the time of day as the fraction.
bool ParseDate(std::string_view type, std::string_view s, double& out)
{
    // The data-type name alone decides which parts are expected; time-only types keep the
    // 1899-12-30 defaults, so their day number is 0.
    const bool hasDate = type != "time" && type != "time.tz";
    const bool hasTime = type != "date";
    const bool hasZone = type.ends_with(".tz");
    unsigned year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
    double fraction = 0.0;
    if (hasDate)
    {
        if (!ReadDigits(s, 4, year) || !Expect(s, '-') || !ReadDigits(s, 2, month) || !Expect(s, '-') ||
            !ReadDigits(s, 2, day))
            return false;
        // Only the ranges are checked; the day is not checked against the month's length.
        if (month < 1 || month > 12 || day < 1 || day > 31)
            return false;
        // When a time part follows the date it must start with 'T'; a date with nothing after it
        // reads as midnight.
        if (hasTime && !s.empty() && !Expect(s, 'T'))
            return false;
    }
    // The time block is optional: empty text, or text that starts with a zone marker, leaves the
    // time at 00:00:00. Seconds may be omitted, so "hh:mm" is accepted.
    if (hasTime && !s.empty() && s.front() != 'Z' && s.front() != '+' && s.front() != '-')
    {
        if (!ReadDigits(s, 2, hour) || !Expect(s, ':') || !ReadDigits(s, 2, minute))
            return false;
        if (!s.empty() && s.front() == ':')
        {
            s.remove_prefix(1);
            if (!ReadDigits(s, 2, second))
                return false;
        }
        if (!s.empty() && s.front() == '.')
        {
            s.remove_prefix(1);
            // Any number of fractional digits is summed, e.g. ".5" adds 0.5 s; a '.' with no
            // digits after it is rejected.
            double scale = 0.1;
            size_t n = 0;
            while (!s.empty() && s.front() >= '0' && s.front() <= '9')
            {
                fraction += (s.front() - '0') * scale;
                scale /= 10;
                s.remove_prefix(1);
                ++n;
            }
            if (n == 0)
                return false;
        }
        if (hour > 23 || minute > 59 || second > 59)
            return false;
    }
    int64_t zoneSeconds = 0;
    if (hasZone && !s.empty())
    {
        // "Z" means UTC and adds no offset; any other first character is taken as the sign of
        // "hh:mm".
        if (s == "Z")
        {
            s.remove_prefix(1);
        }
        else
        {
            const int sign = s.front() == '-' ? -1 : 1;
            s.remove_prefix(1);
            unsigned zh = 0, zm = 0;
            if (!ReadDigits(s, 2, zh) || !Expect(s, ':') || !ReadDigits(s, 2, zm))
                return false;
            // The offset is subtracted below, so "+02:00" moves the instant two hours earlier, to
            // UTC.
            zoneSeconds = sign * static_cast<int64_t>(zh * 3600 + zm * 60);
        }
    }
    // Anything left over, including a zone on a non-.tz type, makes the whole text invalid.
    if (!s.empty())
        return false;
    const int64_t days = DaysFromCivil(year, month, day) - kOleEpochDays;
    // Example: "2000-01-01T12:00:00" gives 36526 days and 43200 s, which yields 36526.5.
    const double secondsOfDay = hour * 3600.0 + minute * 60.0 + second + fraction - zoneSeconds;
    const double total = static_cast<double>(days) * 86400.0 + secondsOfDay;
    const double wholeDays = std::floor(total / 86400.0);
    const double dayFraction = (total - wholeDays * 86400.0) / 86400.0;
    // Automation dates before the epoch keep a positive time of day below a
    // negative day number.
    out = wholeDays >= 0 ? wholeDays + dayFraction : wholeDays - dayFraction;
    return true;
}

std::string DateText(std::string_view type, double oleDate)
{
    // Truncating toward zero and taking the absolute fraction undoes the negative-date encoding:
    // -1.75 gives day -1 at 18:00.
    const double wholeDays = std::trunc(oleDate);
    double dayFraction = std::fabs(oleDate - wholeDays);
    auto seconds = static_cast<int64_t>(std::llround(dayFraction * 86400.0));
    int64_t days = static_cast<int64_t>(wholeDays);
    // Rounding to whole seconds can reach 86400, e.g. 0.9999999999 days; that carries into the
    // next day at 00:00:00.
    if (seconds >= 86400)
    {
        seconds -= 86400;
        ++days;
    }
    int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days + kOleEpochDays, y, m, d);
    char buffer[64];
    const auto h = static_cast<int>(seconds / 3600), mi = static_cast<int>(seconds / 60 % 60),
               s = static_cast<int>(seconds % 60);
    // Fractional seconds are dropped. Types other than date, time and time.tz, including
    // dateTime.tz, print the full date and time with no zone suffix.
    if (type == "date")
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    else if (type == "time" || type == "time.tz")
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", h, mi, s);
    else
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(y), m,
                      d, h, mi, s);
    return buffer;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool DecodeHex(std::string_view s, std::vector<uint8_t>& out)
{
    // An odd length or a non-hex character fails; on failure out may hold the bytes decoded so
    // far. Empty text gives no bytes.
    out.clear();
    if (s.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < s.size(); i += 2)
    {
        const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

std::string EncodeHex(const std::vector<uint8_t>& bytes)
{
    // Writes lowercase digits, the high nibble first.
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes)
    {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// The natural text of a value, used to carry it into another data type.
std::string NaturalText(const XmlTypedValue& v)
{
    // Empty gives empty text, Boolean "1"/"0", Bytes base64, Date the "dateTime" form, and Double
    // the shortest round-trip text.
    switch (v.kind)
    {
    case XmlValueKind::Empty:
        return std::string();
    case XmlValueKind::String:
        return v.text;
    case XmlValueKind::Integer:
        return std::to_string(v.integer);
    case XmlValueKind::UnsignedInteger:
        return std::to_string(v.unsignedInteger);
    case XmlValueKind::Double:
        return RealText(v.real, false);
    case XmlValueKind::Boolean:
        return v.boolean ? "1" : "0";
    case XmlValueKind::Bytes:
        return EncodeBase64(v.bytes);
    case XmlValueKind::Date:
        return DateText("dateTime", v.real);
    }
    return std::string();
}
} // namespace

// Each factory sets the kind, the variant type matching its width, and only that kind's member.
XmlTypedValue XmlTypedValue::String(std::string_view value)
{
    XmlTypedValue v;
    v.kind = XmlValueKind::String;
    v.variantType = 8;
    v.text = std::string(value);
    return v;
}

XmlTypedValue XmlTypedValue::Int32(int32_t value)
{
    XmlTypedValue v;
    v.kind = XmlValueKind::Integer;
    v.variantType = 3;
    v.integer = value;
    return v;
}

XmlTypedValue XmlTypedValue::UInt32(uint32_t value)
{
    XmlTypedValue v;
    v.kind = XmlValueKind::UnsignedInteger;
    v.variantType = 19;
    v.unsignedInteger = value;
    return v;
}

XmlTypedValue XmlTypedValue::Int64(int64_t value)
{
    // Starting from Int32 reuses its kind; only the variant type and value differ.
    XmlTypedValue v = Int32(0);
    v.variantType = 20;
    v.integer = value;
    return v;
}

XmlTypedValue XmlTypedValue::UInt64(uint64_t value)
{
    XmlTypedValue v = UInt32(0);
    v.variantType = 21;
    v.unsignedInteger = value;
    return v;
}

XmlTypedValue XmlTypedValue::Double(double value)
{
    XmlTypedValue v;
    v.kind = XmlValueKind::Double;
    v.variantType = 5;
    v.real = value;
    return v;
}

XmlTypedValue XmlTypedValue::Boolean(bool value)
{
    XmlTypedValue v;
    v.kind = XmlValueKind::Boolean;
    v.variantType = 11;
    v.boolean = value;
    return v;
}

XmlTypedValue XmlTypedValue::Bytes(std::vector<uint8_t> value)
{
    XmlTypedValue v;
    v.kind = XmlValueKind::Bytes;
    v.variantType = 0x2011;
    v.bytes = std::move(value);
    return v;
}

bool IsKnownDataType(std::string_view dataType)
{
    // FindType returns kUntyped for an empty or unknown name, so pointer identity separates it
    // from every table row.
    return &FindType(dataType) != &kUntyped;
}

bool ParseTypedValue(std::string_view dataType, std::string_view text, XmlTypedValue& out)
{
    const DataType& type = FindType(dataType);
    XmlTypedValue v;
    v.kind = type.kind;
    v.variantType = type.variantType;
    // Numbers, booleans, bytes and dates are parsed from the trimmed text, but strings below keep
    // the raw text with its whitespace.
    const std::string_view trimmed = XmlTrim(text);
    switch (type.kind)
    {
    case XmlValueKind::Empty:
    case XmlValueKind::String:
        v.text = std::string(text);
        break;
    case XmlValueKind::Integer:
        // Both limits come from the table row. Example for i1: "200" exceeds 127 and "-129" is
        // below -128, so both fail; the cast is only done for positive values because maximum is
        // unsigned.
        if (!ParseSigned(trimmed, v.integer) || v.integer < type.minimum ||
            (v.integer > 0 && static_cast<uint64_t>(v.integer) > type.maximum))
            return false;
        break;
    case XmlValueKind::UnsignedInteger:
        if (!ParseUnsigned(trimmed, v.unsignedInteger) || v.unsignedInteger > type.maximum)
            return false;
        break;
    case XmlValueKind::Double:
        if (!ParseReal(trimmed, v.real))
            return false;
        // r4 rejects values beyond float range, then rounds to float precision while still storing
        // a double.
        if (type.variantType == 4)
        {
            if (std::fabs(v.real) > std::numeric_limits<float>::max())
                return false;
            v.real = static_cast<float>(v.real);
        }
        break;
    case XmlValueKind::Boolean:
        // Only "1" and "0" are accepted; "true" and "false" fail.
        if (trimmed == "1")
            v.boolean = true;
        else if (trimmed == "0")
            v.boolean = false;
        else
            return false;
        break;
    case XmlValueKind::Bytes:
        // Chosen by name: bin.hex decodes hex digits and bin.base64 decodes base64.
        if (!(dataType == "bin.hex" ? DecodeHex(trimmed, v.bytes) : DecodeBase64(trimmed, v.bytes)))
            return false;
        break;
    case XmlValueKind::Date:
        if (!ParseDate(dataType, trimmed, v.real))
            return false;
        break;
    }
    // out is assigned only after success, so a failed parse leaves the caller's value untouched.
    out = std::move(v);
    return true;
}

bool FormatTypedValue(std::string_view dataType, const XmlTypedValue& value, std::string& out)
{
    // v is scratch space for the conversions that round-trip through text.
    const DataType& type = FindType(dataType);
    XmlTypedValue v;
    switch (type.kind)
    {
    case XmlValueKind::Empty:
    case XmlValueKind::String:
        // String and unknown types accept any value and write its natural text.
        out = NaturalText(value);
        return true;
    case XmlValueKind::Bytes:
        if (value.kind != XmlValueKind::Bytes)
            return false;
        out = dataType == "bin.hex" ? EncodeHex(value.bytes) : EncodeBase64(value.bytes);
        return true;
    case XmlValueKind::Date:
        // Date and Double values hold an automation date in real and are printed directly; other
        // kinds must have natural text that parses as the target date type, e.g. String
        // "2000-01-01" as "date".
        if (value.kind == XmlValueKind::Date || value.kind == XmlValueKind::Double)
        {
            out = DateText(dataType, value.real);
            return true;
        }
        if (!ParseTypedValue(dataType, NaturalText(value), v))
            return false;
        out = DateText(dataType, v.real);
        return true;
    case XmlValueKind::Boolean:
        // Numbers map nonzero to "1"; strings and other kinds must read as "1" or "0".
        if (value.kind == XmlValueKind::Boolean)
            out = value.boolean ? "1" : "0";
        else if (value.kind == XmlValueKind::Integer)
            out = value.integer != 0 ? "1" : "0";
        else if (value.kind == XmlValueKind::UnsignedInteger)
            out = value.unsignedInteger != 0 ? "1" : "0";
        else if (value.kind == XmlValueKind::Double)
            out = value.real != 0.0 ? "1" : "0";
        else if (ParseTypedValue(dataType, NaturalText(value), v))
            out = v.boolean ? "1" : "0";
        else
            return false;
        return true;
    case XmlValueKind::Integer:
    case XmlValueKind::UnsignedInteger:
    case XmlValueKind::Double:
    {
        // Booleans carry their automation value (-1 for true) into numbers.
        const std::string text =
            value.kind == XmlValueKind::Boolean ? (value.boolean ? "-1" : "0") : NaturalText(value);
        // Going through text and the parser applies the target's range and syntax. Example:
        // Int32(300) as "ui1" fails on 300 > 255; Double 2.5 as "i4" fails because "2.5" is not an
        // integer; true as "ui4" fails on the '-'.
        if (!ParseTypedValue(dataType, text, v))
            return false;
        if (type.kind == XmlValueKind::Integer)
            out = std::to_string(v.integer);
        else if (type.kind == XmlValueKind::UnsignedInteger)
            out = std::to_string(v.unsignedInteger);
        else
            out = RealText(v.real, type.variantType == 4);
        return true;
    }
    }
    return false;
}

std::string EncodeBase64(const std::vector<uint8_t>& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four output characters for every three input bytes, a partial group rounded up.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3)
    {
        const uint32_t n = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(kAlphabet[n >> 18]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(kAlphabet[(n >> 6) & 63]);
        out.push_back(kAlphabet[n & 63]);
    }
    if (i < bytes.size())
    {
        // Tail of one or two bytes: one byte gives two characters plus "==", e.g. "M" (0x4D)
        // becomes "TQ=="; two bytes give three characters plus "=".
        const uint32_t n =
            (uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0u);
        out.push_back(kAlphabet[n >> 18]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

bool DecodeBase64(std::string_view text, std::vector<uint8_t>& out)
{
    out.clear();
    uint32_t accumulator = 0;
    int bits = 0;
    int padding = 0;
    size_t symbols = 0;
    for (char c : text)
    {
        // Whitespace is skipped anywhere, not only between groups.
        if (IsXmlSpace(c))
            continue;
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=')
        {
            ++padding;
            ++symbols;
            continue;
        }
        // Any data character after a '=' is rejected.
        if (value < 0 || padding > 0)
            return false;
        ++symbols;
        accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
        bits += 6;
        // Each byte is emitted once 8 bits are available; masking keeps fewer than 8 leftover bits
        // in the accumulator.
        if (bits >= 8)
        {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(accumulator >> bits));
            accumulator &= (1u << bits) - 1;
        }
    }
    // Padding counts as a symbol, so the total must be a multiple of four; leftover bits are
    // dropped. Empty text succeeds with no bytes.
    return symbols % 4 == 0 && padding <= 2;
}

} // namespace tessaly::xml
