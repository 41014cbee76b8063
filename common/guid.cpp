// GUID parsing and formatting.
#include "common/guid.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{
// Maps one character to its value 0 to 15, accepting letters in either case, and answers -1 for
// anything else so that ReadHex can reject the text.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Shifts each digit in four bits at a time, so "1A" gives 1 and then 0x1A = 26. It does no bounds
// check: the caller must have verified the length first, as ParseCanonicalGuid does. On failure,
// out holds the digits read so far.
bool ReadHex(std::string_view text, size_t pos, size_t digits, uint64_t& out)
{
    out = 0;
    for (size_t i = 0; i < digits; ++i)
    {
        const int v = HexValue(text[pos + i]);
        if (v < 0)
            return false;
        out = (out << 4) | static_cast<uint64_t>(v);
    }
    return true;
}

// This is the value an empty CGuid reads as, and the value a failed Parse stores.
const GUID kZero = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
} // namespace

bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

// All positions are fixed: braces at 0 and 37, dashes at 9, 14, 19 and 24. The result is built in
// g, so out is written only on success.
bool ParseCanonicalGuid(std::string_view text, GUID& out)
{
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return false;
    GUID g{};
    uint64_t v = 0;
    if (!ReadHex(text, 1, 8, v))
        return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!ReadHex(text, 10, 4, v))
        return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(text, 15, 4, v))
        return false;
    g.Data3 = static_cast<uint16_t>(v);
    // The first two bytes of Data4 sit before the dash at 24. The other six run from 25 to 35 in
    // steps of two.
    static const size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i)
    {
        if (!ReadHex(text, kBytePos[i], 2, v))
            return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    out = g;
    return true;
}

std::string CanonicalGuidText(const GUID& value)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(38);
    // Writes the most significant nibble first: for Data1 with 8 digits the shift starts at 28 and
    // falls to 0.
    auto put = [&](uint64_t v, int digits)
    {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            out.push_back(kDigits[(v >> shift) & 0xf]);
    };
    out.push_back('{');
    put(value.Data1, 8);
    out.push_back('-');
    put(value.Data2, 4);
    out.push_back('-');
    put(value.Data3, 4);
    out.push_back('-');
    put(value.Data4[0], 2);
    put(value.Data4[1], 2);
    out.push_back('-');
    for (int i = 2; i < 8; ++i)
        put(value.Data4[i], 2);
    out.push_back('}');
    return out;
}

CGuid::CGuid() : m_value(std::make_unique<GUID>(kZero)) {}

CGuid::CGuid(const GUID& value) : m_value(std::make_unique<GUID>(value)) {}

// m_value starts null here, and Parse allocates it.
CGuid::CGuid(std::string_view text)
{
    Parse(text);
}

CGuid::CGuid(const CGuid& other)
{
    if (other.m_value)
        m_value = std::make_unique<GUID>(*other.m_value);
}

// The existing allocation is reused when there is one. The self-check keeps the copy from running
// on itself.
CGuid& CGuid::operator=(const CGuid& other)
{
    if (this == &other)
        return *this;
    if (!other.m_value)
    {
        m_value.reset();
        return *this;
    }
    if (!m_value)
        m_value = std::make_unique<GUID>();
    *m_value = *other.m_value;
    return *this;
}

GUID CGuid::GetValue() const
{
    return m_value ? *m_value : kZero;
}

// "6B29FC40-CA47-1067-B31D-00DD010662DA" is not canonical. Stripping it leaves 32 digits, which
// are rebuilt as "{6B29FC40-CA47-1067-B31D-00DD010662DA}" and parsed. A parenthesised text keeps
// its parentheses and so fails. The same happens to 32 characters that are not all hex digits.
void CGuid::Parse(std::string_view text)
{
    if (!m_value)
        m_value = std::make_unique<GUID>();
    if (ParseCanonicalGuid(text, *m_value))
        return;
    // A closing brace is deliberately kept, so a text that still has one
    // counts 33 characters and fails.
    std::string digits;
    for (char c : text)
    {
        if (c != '{' && c != '-')
            digits.push_back(c);
    }
    std::string rebuilt;
    if (digits.size() == 32)
    {
        rebuilt = "{" + digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
                  digits.substr(16, 4) + "-" + digits.substr(20, 12) + "}";
    }
    if (!ParseCanonicalGuid(rebuilt, *m_value))
        *m_value = kZero;
}

// An empty object is given storage here, so IsEmpty is false after the first call.
std::string CGuid::ToString(const char* layout, bool upperCase)
{
    if (!m_value)
        m_value = std::make_unique<GUID>(kZero);
    std::string text = CanonicalGuidText(*m_value);
    const char letter = (layout != nullptr && layout[0] != '\0') ? layout[0] : 'B';
    auto drop = [&text](std::string_view chars)
    { std::erase_if(text, [chars](char c) { return chars.find(c) != std::string_view::npos; }); };
    switch (letter)
    {
    case 'D':
        drop("{}");
        break;
    // Removing the braces and dashes leaves the 32 bare digits.
    case 'N':
        drop("{}()-");
        break;
    // Replacing the braces in place keeps the length at 38.
    case 'P':
        text.front() = '(';
        text.back() = ')';
        break;
    default:
        break;
    }
    // CanonicalGuidText writes upper case, so this loop only changes the letters when upperCase is
    // false.
    for (char& c : text)
        c = static_cast<char>(upperCase ? std::toupper(static_cast<unsigned char>(c))
                                        : std::tolower(static_cast<unsigned char>(c)));
    return text;
}
