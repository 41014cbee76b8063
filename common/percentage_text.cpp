// Percentage texts.
#include "common/percentage_text.h"

#include "common/integer.h"

#include <algorithm>
#include <cmath>

double ParsePercentageText(std::string_view text)
{
    std::string digits(text);
    std::erase(digits, '%');
    return CInteger32(digits, 0).m_nValue / 100.0;
}

int32_t TruncatedPercent(double fraction)
{
    double percent = std::trunc(std::round(fraction * 100.0 * 1e6) / 1e6);
    if (std::isnan(percent))
        return 0;
    percent = std::clamp(percent, -2147483648.0, 2147483647.0);
    return static_cast<int32_t>(percent);
}

std::string CPercentageText::ToString() const
{
    // Plain truncation turned 0.29 * 100 (just below 29 in double arithmetic)
    // into 28%. Values beyond the 32-bit range are clamped, NaN reads as 0.
    double percent = std::round(m_fraction * 100.0);
    if (std::isnan(percent))
        percent = 0.0;
    percent = std::clamp(percent, -2147483648.0, 2147483647.0);
    return std::to_string(static_cast<int32_t>(percent)) + "%";
}
