// Where text ink lies: the rows of a column that carry a colour, for tests
// that tell a line drawn through text (strikeout) from the letters.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/display/surface.h"

namespace stimtest
{

// The rows from top to bottom (exclusive) at which column x has the colour.
inline std::vector<int32_t> RowsWithColor(const tessaly::display::Surface& surface, int32_t x, int32_t top,
                                          int32_t bottom, uint32_t color)
{
    std::vector<int32_t> rows;
    for (int32_t y = top; y < bottom; ++y)
        if (surface.GetPixelColor(x, y) == color)
            rows.push_back(y);
    return rows;
}

} // namespace stimtest
