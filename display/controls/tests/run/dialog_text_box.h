// What an input dialog's text box shows, read from a picture of the screen
// (a frame image or a screenshot): the dark text and the caret, an
// underscore after it, in the box's top left corner.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/surface.h"

namespace controlsrun
{
inline uint32_t ScreenPixel(const tessaly::display::Surface& s, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= s.GetWidth() || y >= s.GetHeight())
        return 0xDEADBEEF;
    auto& surface = const_cast<tessaly::display::Surface&>(s);
    tessaly::display::LockedRect locked;
    if (tessaly::display::Failed(surface.Lock(nullptr, tessaly::display::kLockReadOnly, locked)))
        return 0xDEADBEEF;
    const uint32_t pixel = reinterpret_cast<const uint32_t*>(locked.bits + y * locked.pitch)[x] & 0xFFFFFF;
    surface.Unlock();
    return pixel;
}

struct TextBoxLook
{
    bool found = false;     // a dialog's white text box under its navy title
    int32_t textPixels = 0; // dark pixels of the text
    bool caret = false;     // a short line after the text: the underscore
    std::string picture;    // the corner, for a failure's message
};

// The box lies below the dialog's title bar; at x (right of anything
// typed) the rows go navy, then silver, then white where the box begins.
inline TextBoxLook ReadTextBox(const tessaly::display::Surface& screen, int32_t x = 450)
{
    TextBoxLook look;
    const int32_t h = screen.GetHeight();
    int32_t y = 0;
    while (y < h && ScreenPixel(screen, x, y) != 0x000080u)
        ++y;
    while (y < h && ScreenPixel(screen, x, y) == 0x000080u)
        ++y;
    while (y < h && ScreenPixel(screen, x, y) != 0xFFFFFFu)
        ++y;
    // The left edge, on a row below the first line of text.
    int32_t left = x;
    while (left > 0 && ScreenPixel(screen, left - 1, y + 40) == 0xFFFFFFu)
        --left;
    if (y + 24 >= h || left >= x)
        return look;
    look.found = true;
    const auto dark = [](uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 300; };
    constexpr int32_t kRows = 24, kColumns = 80;
    std::vector<std::string> grid;
    for (int32_t r = y; r < y + kRows; ++r)
    {
        std::string row;
        for (int32_t c = left; c < left + kColumns; ++c)
        {
            const uint32_t p = ScreenPixel(screen, c, r);
            row += dark(p) ? '#' : (p != 0xFFFFFFu ? 'o' : '.');
        }
        look.textPixels += static_cast<int32_t>(std::count(row.begin(), row.end(), '#'));
        look.picture += row + '\n';
        grid.push_back(std::move(row));
    }
    // The underscore: a short unbroken line that begins right of every
    // dark pixel of the other rows (the letters before it).
    for (size_t r = 0; r < grid.size() && !look.caret; ++r)
    {
        size_t lettersEnd = 0;
        for (size_t o = 0; o < grid.size(); ++o)
            if (o != r)
                if (const size_t at = grid[o].find_last_of('#'); at != std::string::npos)
                    lettersEnd = std::max(lettersEnd, at + 1);
        const size_t from = grid[r].find_first_not_of('.', lettersEnd);
        if (from == std::string::npos || lettersEnd == 0)
            continue;
        const size_t to = grid[r].find('.', from);
        const size_t run = (to == std::string::npos ? grid[r].size() : to) - from;
        look.caret = run >= 5 && run <= 12 && grid[r].find_first_not_of('.', from + run) == std::string::npos;
    }
    return look;
}
} // namespace controlsrun
