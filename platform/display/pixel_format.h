// Pixel formats of display surfaces and the conversions between colours
// (COLORREF: red in the low byte) and pixel values.
#pragma once

#include <array>
#include <cstdint>

namespace tessaly::display
{

enum class PixelFormat : uint8_t
{
    Xrgb8888, // 32 bits, masks 0xFF0000, 0xFF00, 0xFF
    Rgb565,   // 16 bits, masks 0xF800, 0x7E0, 0x1F
    Pal8,     // 8-bit palette index
    Yv12,     // planar 4:2:0: Y plane, then V and U planes at half size
    Yuy2,     // packed 4:2:2: Y0 U Y1 V per two pixels
};

struct PaletteEntry
{
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
    bool operator==(const PaletteEntry&) const = default;
};

using PaletteTable = std::array<PaletteEntry, 256>;

// Bits per pixel as a display mode reports it (12 for YV12).
int BitsPerPixel(PixelFormat format);
// Bytes per pixel of the first plane (1 for YV12's Y plane).
int BytesPerPixel(PixelFormat format);
bool IsYuv(PixelFormat format);
// The format's red, green and blue masks; all zero for palette and YUV formats.
struct ChannelMasks
{
    uint32_t red = 0, green = 0, blue = 0;
};
ChannelMasks MasksOf(PixelFormat format);

constexpr uint32_t MakeColorRef(uint8_t r, uint8_t g, uint8_t b)
{
    return r | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}
constexpr uint8_t RedOf(uint32_t c)
{
    return c & 0xFF;
}
constexpr uint8_t GreenOf(uint32_t c)
{
    return (c >> 8) & 0xFF;
}
constexpr uint8_t BlueOf(uint32_t c)
{
    return (c >> 16) & 0xFF;
}

// The pixel value showing the colour; for Pal8 the nearest palette entry
// (index 0 without a palette). YUV formats give the packed Y, U, V bytes
// (Y in the low byte).
uint32_t ColorToPixel(PixelFormat format, uint32_t colorRef, const PaletteTable* palette = nullptr);
// The colour a pixel value shows; black for a Pal8 pixel without a palette.
uint32_t PixelToColor(PixelFormat format, uint32_t pixel, const PaletteTable* palette = nullptr);

// Limited-range BT.601 conversions, as video decoders deliver their frames.
void YuvToRgb(uint8_t y, uint8_t u, uint8_t v, uint8_t& r, uint8_t& g, uint8_t& b);
void RgbToYuv(uint8_t r, uint8_t g, uint8_t b, uint8_t& y, uint8_t& u, uint8_t& v);

} // namespace tessaly::display
