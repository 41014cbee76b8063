// A fraction read from and written as a percentage text ("25%" is 0.25); the
// automatic-response bounds of input devices are held in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Removes every "%", reads the rest as a 32-bit integer (decimal, or
// hexadecimal after "&H" or "0x"; no digits give 0) and divides by 100:
// "25%" and "25" give 0.25, "12.5%" gives 0.12.
double ParsePercentageText(std::string_view text);

// The whole percent of a fraction, truncated as "%i" of fraction * 100
// would be, but after snapping to a millionth of a percent, so that a
// fraction read from "29%" (0.29, just below in binary) gives 29 and 0.259
// gives 25. Clamped to the 32-bit range; NaN gives 0.
int32_t TruncatedPercent(double fraction);

class CPercentageText
{
public:
    CPercentageText() = default;
    explicit CPercentageText(double fraction) : m_fraction(fraction) {}
    explicit CPercentageText(std::string_view text) : m_fraction(ParsePercentageText(text)) {}

    double GetValue() const { return m_fraction; }
    // The fraction as a whole percentage, rounded to the nearest percent so
    // that a text read back gives what was written ("29%" stays "29%").
    std::string ToString() const;

private:
    double m_fraction = 0.0;
};
