// What an input dialog's text box shows, read from a picture of the screen
// (a frame image or a screenshot): the dark text and the caret, an
// underscore after it, in the box's top left corner.
#pragma once

#include <cstdint>
#include <string>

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
    bool caret = false;     // a row after the text with only a short line in it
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
    int32_t lastTextRow = -1;
    for (int32_t r = y; r < y + 24; ++r)
    {
        int32_t first = -1, last = -1, marked = 0;
        for (int32_t c = left; c < left + 80; ++c)
        {
            const uint32_t p = ScreenPixel(screen, c, r);
            look.picture += dark(p) ? '#' : (p != 0xFFFFFFu ? 'o' : '.');
            if (p == 0xFFFFFFu)
                continue;
            ++marked;
            if (first < 0)
                first = c;
            last = c;
            if (dark(p))
                ++look.textPixels;
        }
        look.picture += '\n';
        // The underscore: one unbroken short line on a row of its own,
        // below the letters.
        if (marked >= 5 && marked == last - first + 1 && marked <= 12 && lastTextRow >= 0 &&
            r > lastTextRow + 1)
            look.caret = true;
        else if (marked > 0 && !look.caret)
            lastTextRow = r;
    }
    return look;
}
} // namespace controlsrun
