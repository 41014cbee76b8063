// The numbers the slide controls compute and write themselves: sizes as
// texts with two decimals, which read the same whatever the process
// locale, and the snapping of a slider's value to its grid.
#pragma once

#include <string>

namespace controls
{
// "%0.2f" in the C locale: "12.50", "-0.25".
std::string FormatTwoDecimals(double value);

// The smallest unit a slider snaps to: a smaller one (0 included) would
// make a grid too fine to mean anything.
inline constexpr double kMinimumSnapUnit = 0.001;

// The value on the slider's grid nearest x. The grid starts at min and
// steps by unit (reversed: starts at max and steps down); a tie goes to the
// upper point (reversed: the lower one); a value past the last grid point
// goes to the far bound; crossed bounds give min. Computed, not walked, so
// any unit and range take the same time.
double SnapSliderValue(double x, double min, double max, double unit, bool reversed);
} // namespace controls
