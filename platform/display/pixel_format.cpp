/*
 * Converts between colour references, packed pixel values and YUV for each pixel format, and
 * reports each format's sizes and channel masks. Colour references keep red in the low byte, while
 * Xrgb8888 puts red in bits 16-23, so conversions reorder channels. Pal8 needs a palette table and
 * yields 0 without one.
 */
#include "platform/display/pixel_format.h"

#include <algorithm>
#include <climits>

namespace tessaly::display
{

int BitsPerPixel(PixelFormat format)
{
    switch (format)
    {
    case PixelFormat::Xrgb8888:
        return 32;
    case PixelFormat::Rgb565:
        return 16;
    case PixelFormat::Pal8:
        return 8;
    case PixelFormat::Yv12:
        // An average over the planes: one 8-bit Y sample per pixel plus two chroma planes of a
        // quarter size each.
        return 12;
    case PixelFormat::Yuy2:
        return 16;
    }
    // Values outside the enumeration give 0, as in BytesPerPixel.
    return 0;
}

int BytesPerPixel(PixelFormat format)
{
    switch (format)
    {
    case PixelFormat::Xrgb8888:
        return 4;
    case PixelFormat::Rgb565:
        return 2;
    case PixelFormat::Pal8:
        return 1;
    case PixelFormat::Yv12:
        return 1;
    case PixelFormat::Yuy2:
        return 2;
    }
    return 0;
}

bool IsYuv(PixelFormat format)
{
    return format == PixelFormat::Yv12 || format == PixelFormat::Yuy2;
}

ChannelMasks MasksOf(PixelFormat format)
{
    switch (format)
    {
    case PixelFormat::Xrgb8888:
        return {0xFF0000, 0xFF00, 0xFF};
    case PixelFormat::Rgb565:
        return {0xF800, 0x7E0, 0x1F};
    default:
        return {};
    }
}

static uint8_t ClampByte(int v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

void YuvToRgb(uint8_t y, uint8_t u, uint8_t v, uint8_t& r, uint8_t& g, uint8_t& b)
{
    // Fixed point, 8 fractional bits, rounded.
    const int c = 298 * (int(y) - 16);
    const int d = int(u) - 128;
    const int e = int(v) - 128;
    // Adding 128 before the shift rounds. Limited-range white (y 235, u and v 128) gives (298 *
    // 219 + 128) >> 8 = 255 on each channel, and y 16 gives 0.
    r = ClampByte((c + 409 * e + 128) >> 8);
    g = ClampByte((c - 100 * d - 208 * e + 128) >> 8);
    b = ClampByte((c + 516 * d + 128) >> 8);
}

void RgbToYuv(uint8_t r, uint8_t g, uint8_t b, uint8_t& y, uint8_t& u, uint8_t& v)
{
    // White maps to y 235; the chroma weights each sum to zero, so any grey keeps u and v at 128.
    y = ClampByte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    u = ClampByte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    v = ClampByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

uint32_t ColorToPixel(PixelFormat format, uint32_t colorRef, const PaletteTable* palette)
{
    const uint32_t r = RedOf(colorRef), g = GreenOf(colorRef), b = BlueOf(colorRef);
    switch (format)
    {
    case PixelFormat::Xrgb8888:
        return (r << 16) | (g << 8) | b;
    case PixelFormat::Rgb565:
        // Keeps the top 5, 6 and 5 bits, so white becomes 0xFFFF.
        return ((r >> 3) << 11) | ((g & 0xFC) << 3) | (b >> 3);
    case PixelFormat::Pal8:
    {
        if (!palette)
            return 0;
        int best = 0;
        int bestDistance = INT_MAX;
        for (int i = 0; i < 256; ++i)
        {
            const PaletteEntry& e = (*palette)[i];
            const int dr = int(e.red) - int(r), dg = int(e.green) - int(g), db = int(e.blue) - int(b);
            const int distance = dr * dr + dg * dg + db * db;
            // Strict less-than keeps the lowest index on ties; the entries' flags play no part.
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = i;
            }
        }
        return static_cast<uint32_t>(best);
    }
    case PixelFormat::Yv12:
    case PixelFormat::Yuy2:
    {
        uint8_t y, u, v;
        RgbToYuv(uint8_t(r), uint8_t(g), uint8_t(b), y, u, v);
        // Y in bits 0-7, U in 8-15 and V in 16-23, the layout PixelToColor unpacks.
        return y | (uint32_t(u) << 8) | (uint32_t(v) << 16);
    }
    }
    return 0;
}

uint32_t PixelToColor(PixelFormat format, uint32_t pixel, const PaletteTable* palette)
{
    switch (format)
    {
    case PixelFormat::Xrgb8888:
        return MakeColorRef((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    case PixelFormat::Rgb565:
    {
        // Replicate the top bits into the low ones so that white stays white.
        const uint32_t r5 = (pixel >> 11) & 0x1F, g6 = (pixel >> 5) & 0x3F, b5 = pixel & 0x1F;
        // For r5 = 31: (31 << 3) | (31 >> 2) = 248 | 7 = 255.
        return MakeColorRef(uint8_t((r5 << 3) | (r5 >> 2)), uint8_t((g6 << 2) | (g6 >> 4)),
                            uint8_t((b5 << 3) | (b5 >> 2)));
    }
    case PixelFormat::Pal8:
    {
        if (!palette)
            return 0;
        // Only the low byte indexes the table; higher bits are ignored.
        const PaletteEntry& e = (*palette)[pixel & 0xFF];
        return MakeColorRef(e.red, e.green, e.blue);
    }
    case PixelFormat::Yv12:
    case PixelFormat::Yuy2:
    {
        uint8_t r, g, b;
        YuvToRgb(pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF, r, g, b);
        return MakeColorRef(r, g, b);
    }
    }
    return 0;
}

} // namespace tessaly::display
