// 2-D drawing onto a display surface with the rules programs written for
// the Windows drawing layer expect: thin pens that leave out a line's last
// pixel, shapes without anti-aliasing, alternate or winding polygon fill,
// mix modes, and text in a named face (mapped to the nearest installed
// font) that is measured, aligned and word-wrapped. Shapes are rasterised
// with cairo, text laid out with pango.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/surface.h"

namespace tessaly::gfx
{

using display::HResult;
using display::Rect;

struct Point
{
    int32_t x = 0;
    int32_t y = 0;
};

struct Size
{
    int32_t cx = 0;
    int32_t cy = 0;
    bool operator==(const Size&) const = default;
};

enum class PenStyle : uint8_t
{
    Solid,
    Null,
};

struct Pen
{
    PenStyle style = PenStyle::Solid;
    int32_t width = 1;  // 0 and 1 are the one-pixel pen
    uint32_t color = 0; // COLORREF
};

enum class BrushStyle : uint8_t
{
    Solid,
    Null,
};

struct Brush
{
    BrushStyle style = BrushStyle::Solid;
    uint32_t color = 0xFFFFFF;
};

// How a pen or brush colour combines with what is there.
enum class MixMode : uint8_t
{
    Black,
    NotCopyPen,
    Not,
    XorPen,
    MaskPen, // and
    Nop,
    MergePen, // or
    CopyPen,
    White,
};

enum class FillMode : uint8_t
{
    Alternate,
    Winding,
};

struct FontSpec
{
    std::string face = "Arial";
    // Negative: the character (em) height in pixels; positive: the cell
    // height (ascent + descent) in pixels; 0: pointSize decides.
    int32_t height = 0;
    double pointSize = 12.0; // used when height is 0, at the context's DPI
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;
    // Grayscale smoothing, as the system's default font quality draws text:
    // each pixel of a glyph's edge is one blend of the text colour and what
    // lies under it, never coloured fringes. Shapes are never smoothed.
    bool antialiased = true;
};

// Text placement for TextOut.
enum TextAlign : uint32_t
{
    kTaLeft = 0,
    kTaRight = 2,
    kTaCenter = 6,
    kTaTop = 0,
    kTaBottom = 8,
    kTaBaseline = 24,
};

// DrawText formatting.
enum DrawTextFlags : uint32_t
{
    kDtLeft = 0,
    kDtCenter = 0x1,
    kDtRight = 0x2,
    kDtVCenter = 0x4, // single line only
    kDtBottom = 0x8,  // single line only
    kDtWordBreak = 0x10,
    kDtSingleLine = 0x20,
    kDtNoClip = 0x100,
    kDtCalcRect = 0x400,
};

enum class BackgroundMode : uint8_t
{
    Transparent,
    Opaque,
};

// The installed family a face name is drawn with (fontconfig's best match).
std::string ResolveFontFace(std::string_view face);

class DrawContext
{
public:
    // Opens drawing on the surface, which stays locked (blits on it answer
    // busy) until the context is destroyed. kErrSurfaceBusy when the surface
    // is locked, kErrUnsupported for video formats, kErrOutOfMemory.
    static HResult Open(display::Surface& surface, std::unique_ptr<DrawContext>& out);
    ~DrawContext();
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    void SetPen(const Pen& pen) { m_pen = pen; }
    void SetBrush(const Brush& brush) { m_brush = brush; }
    void SetMixMode(MixMode mode) { m_mix = mode; }
    void SetFillMode(FillMode mode) { m_fill = mode; }
    void SetTextColor(uint32_t color) { m_textColor = color; }
    void SetBackColor(uint32_t color) { m_backColor = color; }
    void SetBackgroundMode(BackgroundMode mode) { m_backMode = mode; }
    void SetTextAlign(uint32_t align) { m_textAlign = align; }
    void SetFont(const FontSpec& font) { m_font = font; }
    const FontSpec& GetFont() const { return m_font; }
    // Pixels per inch for point sizes; 96 unless set.
    void SetDpi(double dpi) { m_dpi = dpi > 0 ? dpi : 96.0; }
    // Drawing outside the rectangle is dropped; nullopt: the whole surface.
    void SetClipRect(std::optional<Rect> clip);

    void MoveTo(int32_t x, int32_t y) { m_pos = {x, y}; }
    Point GetCurrentPosition() const { return m_pos; }
    // From the current position to (x, y), leaving out the end pixel; the
    // end becomes the current position.
    void LineTo(int32_t x, int32_t y);
    void Polyline(const std::vector<Point>& points);
    // Outline with the pen (closed), inside with the brush by the fill mode.
    void Polygon(const std::vector<Point>& points);
    // The pen outlines the pixels from left/top to right-1/bottom-1; the
    // brush fills inside it (without a pen: left..right-1 by top..bottom-1).
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Fills left..right-1 by top..bottom-1 with the brush, no pen.
    void FillRect(const Rect& rect, const Brush& brush);
    void RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t ellipseWidth,
                   int32_t ellipseHeight);
    void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Counter-clockwise from the radial through (x1, y1) to the one through
    // (x2, y2) of the ellipse in the box.
    void Arc(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x1, int32_t y1, int32_t x2,
             int32_t y2);
    void Chord(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x1, int32_t y1, int32_t x2,
               int32_t y2);
    void Pie(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x1, int32_t y1, int32_t x2,
             int32_t y2);
    // SetPixel with a colour; GetPixel gives the colour, 0xFFFFFFFF outside.
    void SetPixel(int32_t x, int32_t y, uint32_t color);
    uint32_t GetPixel(int32_t x, int32_t y) const;

    // One line at (x, y) placed by the text alignment.
    void TextOut(int32_t x, int32_t y, std::string_view text);
    // Width and height of one line of text in the current font.
    Size GetTextExtent(std::string_view text);
    // Text formatted into the rectangle; returns the text's height. With
    // kDtCalcRect nothing is drawn and the rectangle's right and bottom are
    // set to what the text needs.
    int32_t DrawText(std::string_view text, Rect& rect, uint32_t flags);
    // The family the current font is drawn with.
    std::string GetResolvedFace();

private:
    DrawContext(display::Surface& surface);
    struct Mask;
    void Paint(const Mask& mask, uint32_t color);
    void PaintPixel(int32_t x, int32_t y, uint32_t color);
    void ThinLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool lastPixel);
    void StrokePath(const std::vector<Point>& points, bool closed);
    void Shape(int kind, int32_t left, int32_t top, int32_t right, int32_t bottom, const double* angles,
               int32_t rx = 0, int32_t ry = 0);
    void* MakeLayout(void* cairo, std::string_view text); // a PangoLayout*
    // DrawText's layout of text for its flags and wrapping width, the one
    // the last measure left when it was of the same text, font and flags.
    void* TextLayout(std::string_view text, uint32_t flags, int32_t wrapWidth); // a PangoLayout*
    double FontPixelSize();
    double RequestedPixelSize();

    display::Surface& m_surface;
    uint32_t* m_pixels = nullptr;      // XRGB rows
    int32_t m_pitch = 0;               // in pixels
    std::vector<uint32_t> m_converted; // for surfaces that are not 32-bit
    bool m_bConverted = false;
    int32_t m_width = 0, m_height = 0;
    Rect m_clip;
    Pen m_pen;
    Brush m_brush;
    MixMode m_mix = MixMode::CopyPen;
    FillMode m_fill = FillMode::Alternate;
    uint32_t m_textColor = 0;
    uint32_t m_backColor = 0xFFFFFF;
    BackgroundMode m_backMode = BackgroundMode::Opaque;
    uint32_t m_textAlign = kTaLeft | kTaTop;
    FontSpec m_font;
    double m_dpi = 96.0;
    Point m_pos;
    // The layout the last DrawText with kDtCalcRect made: a text is usually
    // measured, then drawn, and laying it out is most of what either costs.
    struct MeasuredText;
    std::unique_ptr<MeasuredText> m_measured;
};

} // namespace tessaly::gfx
