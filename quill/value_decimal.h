// Decimal: the Variant subtype of 96-bit whole numbers scaled by a power of ten from 0 to 28, with a sign,
// as CDec makes them. Sums, differences, products and quotients are exact while they fit 29 digits and
// are rounded half to even past that; a whole part past 96 bits overflows (error 6).
#pragma once

#include "quill/value.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quill
{

inline constexpr int kMaxDecimalScale = 28;

struct Decimal
{
    unsigned __int128 mantissa = 0; // below 2^96
    int scale = 0;                  // 0 to 28
    bool negative = false;          // never on zero
};

Decimal DecimalOf(const Value& v); // v is a Decimal
Value DecimalValue(const Decimal& d);

// CDec: any number, Boolean, Date, Empty or numeric text; 13 for other values, 6 past the range.
Decimal ToDecimal(const Value& v);
Value ToDecimalValue(const Value& v);

double DecimalToDouble(const Decimal& d);
// The value times 10^scale, rounded half to even to a whole number (scale 0: CLng's rounding, 4: Currency's);
// 6 past 96 bits.
__int128 DecimalRoundedScaled(const Decimal& d, int scale);
std::u16string DecimalToText(const Decimal& d);

Decimal DecimalAdd(const Decimal& a, const Decimal& b);
Decimal DecimalSubtract(const Decimal& a, const Decimal& b);
Decimal DecimalMultiply(const Decimal& a, const Decimal& b);
Decimal DecimalDivide(const Decimal& a, const Decimal& b); // 11 for a zero divisor
int DecimalCompare(const Decimal& a, const Decimal& b);
// Round half to even to `places` (at most 28), Fix (toward zero) and Int (down) of a Decimal.
Decimal DecimalRound(const Decimal& d, int places);
Decimal DecimalFix(const Decimal& d);
Decimal DecimalInt(const Decimal& d);

} // namespace quill
