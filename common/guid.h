// GUID values and their text forms: braced, dashed, bare digits and
// parenthesised, parsed leniently and written in either letter case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The 16-byte identifier: a 32-bit word, two 16-bit words and eight bytes.
struct GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

bool operator==(const GUID& a, const GUID& b);

// {00000000-0000-0000-C000-000000000046}, the identifier every COM-style
// object answers.
constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class CGuid
{
public:
    // Holds the zero GUID.
    CGuid();
    explicit CGuid(const GUID& value);
    // Starts empty and parses the text (Parse).
    explicit CGuid(std::string_view text);
    // A copy of an empty CGuid is empty too.
    CGuid(const CGuid& other);
    CGuid(CGuid&& other) noexcept = default;
    // Copies the value; assigning an empty CGuid makes this one empty.
    CGuid& operator=(const CGuid& other);
    CGuid& operator=(CGuid&& other) noexcept = default;
    ~CGuid() = default;

    // Braced, dashed without braces, or 32 bare hex digits; anything else
    // stores the zero GUID.
    void Parse(std::string_view text);
    // Layout by the first character of `layout` (null means "B"): "D" dashed
    // without braces, "N" digits only, "P" in parentheses, anything else
    // braced. An empty object takes the zero GUID first.
    std::string ToString(const char* layout, bool upperCase);

    bool IsEmpty() const { return !m_value; }
    // The value, or the zero GUID for an empty object (which stays empty).
    GUID GetValue() const;
    bool operator==(const CGuid& other) const { return GetValue() == other.GetValue(); }

private:
    std::unique_ptr<GUID> m_value;
};

// Reads exactly the canonical 38-character braced form (hex digits in either
// case); false for anything else.
bool ParseCanonicalGuid(std::string_view text, GUID& out);
// The canonical braced form in upper case.
std::string CanonicalGuidText(const GUID& value);
