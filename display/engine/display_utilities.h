// Small display-engine helpers shared by the modules' display code: number
// and percentage texts and the monitor of a display index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/display/surface.h"

// "%0.*f" in the "C" locale; with drop, a decimal part of only zeros is
// left off (2.00 gives "2", 1.50 stays "1.50").
std::string FormatDecimal(double value, int32_t decimals, bool drop);
std::string DoubleToText(double value);
// At least two characters, "%" last, digits or "." before it; "-" only
// first and only when allowed.
bool IsPercentText(std::string_view text, bool allowMinus);

struct MonitorPlacement
{
    tessaly::display::Rect rect; // on the virtual desktop
    bool primary = false;
    int32_t colorDepth = 32;
};
// The monitor of display index n (1-based, in the platform's order); raises
// 11066 with the index when there is none.
MonitorPlacement GetMonitorRectByDisplayIndex(int32_t index);
