// Typed values of XML elements: the data types of the
// "urn:schemas-microsoft-com:datatypes" namespace (named by a dt:dt
// attribute), read from and written to element text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::xml
{

inline constexpr std::string_view kDataTypesNamespace = "urn:schemas-microsoft-com:datatypes";

enum class XmlValueKind
{
    Empty,
    String,
    Integer,         // signed: i1, i2, i4, int, i8
    UnsignedInteger, // ui1, ui2, ui4, ui8
    Double,          // r4, r8, float, fixed.14.4
    Boolean,
    Bytes, // bin.base64, bin.hex
    Date,  // dateTime, dateTime.tz, date, time, time.tz: days since 1899-12-30
};

// One typed value; only the member of its kind is meaningful. variantType is
// the automation variant type the value has always had (8 text, 3 32-bit
// integer, 11 Boolean, 7 date, 0x2011 byte array, ...), which some readers
// use to decide what they accept.
struct XmlTypedValue
{
    XmlValueKind kind = XmlValueKind::Empty;
    int32_t variantType = 0;
    std::string text;
    int64_t integer = 0;
    uint64_t unsignedInteger = 0;
    double real = 0.0;
    bool boolean = false;
    std::vector<uint8_t> bytes;

    static XmlTypedValue String(std::string_view value);
    static XmlTypedValue Int32(int32_t value);
    static XmlTypedValue UInt32(uint32_t value);
    static XmlTypedValue Int64(int64_t value);
    static XmlTypedValue UInt64(uint64_t value);
    static XmlTypedValue Double(double value);
    static XmlTypedValue Boolean(bool value);
    static XmlTypedValue Bytes(std::vector<uint8_t> value);
};

// Reads element text as the named data type. An empty or unknown type reads
// as a string. False when the text is not a valid value of the type (out of
// range, not a number, bad base64, ...).
bool ParseTypedValue(std::string_view dataType, std::string_view text, XmlTypedValue& out);

// The text that stores the value under the named data type (an empty or
// unknown type stores the value's natural text). False when the value does
// not fit the type (a negative number for "ui4", 300 for "ui1", ...).
bool FormatTypedValue(std::string_view dataType, const XmlTypedValue& value, std::string& out);

// True for the data type names this layer knows.
bool IsKnownDataType(std::string_view dataType);

std::string EncodeBase64(const std::vector<uint8_t>& bytes);
// Whitespace between groups is allowed; false for anything else malformed.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>& out);

} // namespace tessaly::xml
