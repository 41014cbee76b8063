// Coercions between Quill types: the C* conversion functions, assignment to a
// typed variable, and string <-> number with the invariant (US) conventions.
#pragma once

#include "quill/value.h"

#include <optional>
#include <string>

namespace quill
{

// Round half to even, the rounding of CInt, CLng, \ and Mod.
double RoundHalfEven(double x);

// The value converted to `type` (Empty, Null, Variant and Array are taken
// as-is or refused): 13 for a type that cannot convert, 6 when out of range,
// 94 for Null into anything but a Variant.
Value ConvertTo(const Value& value, VType type);

// The conversion functions of the language.
uint8_t ToByte(const Value& value);       // CByte
int16_t ToInteger(const Value& value);    // CInt
int32_t ToLong(const Value& value);       // CLng
float ToSingle(const Value& value);       // CSng
double ToDouble(const Value& value);      // CDbl
int64_t ToCurrency(const Value& value);   // CCur, in ten-thousandths
double ToDate(const Value& value);        // CDate
bool ToBoolean(const Value& value);       // CBool
std::u16string ToText(const Value& value); // CStr
Value ToNumber(const Value& value);       // a numeric value (strings to Double), as arithmetic sees it

// The bytes of a value's text, two a UTF-16 unit, low byte first (an odd byte string's last unit gives one);
// a Byte array gives its own bytes. And back: a byte string of them (see Value::ByteString).
std::string TextBytes(const Value& value);
Value ByteStringOf(std::string_view bytes);

// A String * n value: truncated or padded with spaces to n characters.
Value FixLength(const Value& value, int32_t length);

// Numeric text as the conversions accept it: blanks around, sign, digits with
// thousands commas, a decimal point, an exponent (E or D), or &H / &O.
// Hex and octal give an Integer when they fit 16 bits, else a Long.
std::optional<Value> ParseNumber(std::u16string_view text);

// Double and Single as CStr writes them (15 and 7 significant digits).
std::u16string DoubleToText(double value);
std::u16string SingleToText(float value);
std::u16string CurrencyToText(int64_t scaled);
// A Double that must fit Currency (6 when not), rounded half-even to 4 places.
int64_t DoubleToCurrency(double value);
double CurrencyToDouble(int64_t scaled);

// Date range of the language: 1 Jan 100 to 31 Dec 9999.
inline constexpr double kMinDate = -657434.0;
inline constexpr double kMaxDate = 2958465.999994213;

} // namespace quill
