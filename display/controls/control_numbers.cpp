/*
 * Formats numbers as fixed two-decimal text with std::to_chars, which does not depend on the
 * process locale, and snaps slider values to a grid in constant time. Both are free functions that
 * share no state.
 */
#include "display/controls/control_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace controls
{
std::string FormatTwoDecimals(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

double SnapSliderValue(double x, double min, double max, double unit, bool reversed)
{
    if (min > max || x <= min)
        return min;
    if (x >= max)
        return max;
    const double u = std::max(unit, kMinimumSnapUnit);
    if (!reversed)
    {
        // prev is the grid point at or below x and cur the next one up, so x lies between them.
        // Example: min 0, unit 0.25, x 0.6 gives prev 0.5 and cur 0.75; since 0.15 > 0.1, the
        // result is 0.5.
        const double prev = min + std::floor((x - min) / u) * u;
        const double cur = prev + u;
        if (cur > max)
            return max;
        return cur - x <= x - prev ? cur : prev;
    }
    const double prev = max - std::floor((max - x) / u) * u;
    const double cur = prev - u;
    if (cur < min)
        return min;
    return x - cur <= prev - x ? cur : prev;
}
} // namespace controls
