/*
 * Locks a display surface and draws GDI-style figures and text onto its pixels, held as 0x00RRGGBB
 * words. Xrgb8888 surfaces are drawn in place. Other formats are copied into m_converted on Open
 * and written back by the destructor, which also unlocks the surface. Thin lines go through
 * ThinLine to PaintPixel one pixel at a time. Wide lines, fills, shapes and text are rasterised by
 * cairo into a Mask over the clipped bounding box, and Paint merges the covered pixels with the
 * mix mode or by alpha. Text is laid out by pango with faces mapped through FaceToDrawWith, and a
 * kDtCalcRect DrawText keeps its layout in m_measured for the next matching call.
 */
#include "platform/gfx/draw_context.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <map>
#include <mutex>
#include <strings.h>
#include <pango/pangocairo.h>

#include "platform/module/module.h"

namespace tessaly::gfx
{

using display::PixelFormat;

namespace
{

// GLib keeps the types pango registers for the life of the process: pango
// must stay loaded as long, even when the module drawing with it is
// unloaded (see KeepLoadedForProcess). Done as the module loads.
[[maybe_unused]] const bool g_pangoKept =
    KeepLoadedForProcess(reinterpret_cast<const void*>(&pango_cairo_create_context));

// The family fontconfig picks for `face` under its current rules.
std::string MatchedFamily(const char* face)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
    // Config and default substitutions run before FcFontMatch, so the match follows the system's
    // alias rules. The result is empty when nothing matches or the match has no family.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string family;
    FcChar8* value = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch && value)
        family = reinterpret_cast<const char*>(value);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return family;
}

// The face text is drawn with for a face a script or definition names. A
// face the machine has is used as named. One it lacks (Arial, Times New
// Roman, MS Sans Serif) is drawn with the DejaVu face of its kind, as on a
// machine with DejaVu alone: the system's newer rules put Noto first once
// it is installed, which would change every such text's size and shape.
// Noto stays installed for the letters DejaVu has no glyph for (Japanese,
// Devanagari, Thai...), which fontconfig's fallback finds.
std::string FaceToDrawWith(const std::string& face)
{
    // Process-wide cache, one entry per exact (case-sensitive) face string, never evicted. The
    // mutex serialises callers, because both the map and the fontconfig work below are shared.
    static std::mutex lock;
    static std::map<std::string, std::string> chosen;
    std::lock_guard guard(lock);
    if (auto it = chosen.find(face); it != chosen.end())
        return it->second;
    FcInit();
    std::string result = face;
    const std::string matched = MatchedFamily(face.c_str());
    // A face counts as installed when fontconfig's best match has its name, ignoring case.
    // Replacement happens only when DejaVu Sans itself matches; otherwise the face is kept and
    // fontconfig's own choice stands.
    if (strcasecmp(matched.c_str(), face.c_str()) != 0 && MatchedFamily("DejaVu Sans") == "DejaVu Sans")
    {
        // The kind is the first generic family the system's rules give it.
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        // Default when the substituted families name none of the three generic families.
        result = "DejaVu Sans";
        FcChar8* family = nullptr;
        // Walks the families in the order substitution left them, and the first generic one
        // decides. A face whose list reaches "serif" before "monospace" or "sans-serif" becomes
        // "DejaVu Serif".
        for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        {
            const std::string name = reinterpret_cast<const char*>(family);
            if (name == "monospace" || name == "serif" || name == "sans-serif")
            {
                result = name == "monospace" ? "DejaVu Sans Mono" : name == "serif" ? "DejaVu Serif" : "DejaVu Sans";
                break;
            }
        }
        FcPatternDestroy(pattern);
    }
    // The face is cached even when unchanged, so later calls skip fontconfig entirely.
    chosen.emplace(face, result);
    return result;
}

// Packs red into bits 16–23, green into 8–15 and blue into 0–7, the layout of the locked pixels.
// The top byte is left zero.
uint32_t ToXrgb(uint32_t colorRef)
{
    return (uint32_t(display::RedOf(colorRef)) << 16) | (uint32_t(display::GreenOf(colorRef)) << 8) |
           display::BlueOf(colorRef);
}

// Binary raster operations on 24-bit colours. The results that can set bits above 0xFFFFFF (the
// NOTs, XOR, OR) are masked back down.
uint32_t Mix(MixMode mode, uint32_t dst, uint32_t pen)
{
    switch (mode)
    {
    case MixMode::Black:
        return 0;
    case MixMode::NotCopyPen:
        return ~pen & 0xFFFFFF;
    case MixMode::Not:
        return ~dst & 0xFFFFFF;
    case MixMode::XorPen:
        return (dst ^ pen) & 0xFFFFFF;
    case MixMode::MaskPen:
        return dst & pen;
    case MixMode::Nop:
        return dst;
    case MixMode::MergePen:
        return (dst | pen) & 0xFFFFFF;
    case MixMode::CopyPen:
        return pen;
    case MixMode::White:
        return 0xFFFFFF;
    }
    // Reached only for a mode value not listed above, which then draws like CopyPen.
    return pen;
}

// Mixes each channel as (s·a + d·(255−a) + 127) / 255, rounding to nearest. For s=255, d=0, a=128
// this gives 32767/255 = 128. The top byte stays zero.
uint32_t Blend(uint32_t dst, uint32_t src, unsigned alpha)
{
    uint32_t out = 0;
    for (int shift : {0, 8, 16})
    {
        const unsigned d = (dst >> shift) & 0xFF, s = (src >> shift) & 0xFF;
        out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

// Gives the points' pixel box with exclusive right and bottom, grown on all sides. For
// (0,0),(10,5) with grow 2 it returns {-2,-2,13,8}. The arithmetic is done in 64 bits so +1 and
// grow cannot overflow, and the result is clamped to half the int32 range so widths taken from it
// stay representable.
Rect BoundsOf(const std::vector<Point>& points, int32_t grow)
{
    int64_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    for (const Point& p : points)
    {
        l = std::min<int64_t>(l, p.x);
        t = std::min<int64_t>(t, p.y);
        r = std::max<int64_t>(r, int64_t(p.x) + 1);
        b = std::max<int64_t>(b, int64_t(p.y) + 1);
    }
    auto clampTo = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
    return {clampTo(l - grow), clampTo(t - grow), clampTo(r + grow), clampTo(b + grow)};
}

} // namespace

// A coverage mask the size of the surface: cairo draws into it without
// anti-aliasing (a pixel is in when its centre is), Paint combines the
// covered pixels with a colour and the mix mode.
struct DrawContext::Mask
{
    // Covers only the box (already clipped): cairo draws in surface
    // coordinates, translated onto the box's own small image.
    explicit Mask(const Rect& area) : box(area)
    {
        // A box with no area still gets a 1×1 surface. Paint walks only the box, so nothing from
        // that surface reaches the pixels.
        surface =
            cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, box.Width()), std::max(1, box.Height()));
        cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        // Maps surface coordinates onto the mask's origin, so paths can be built in surface
        // coordinates.
        cairo_translate(cr, -box.left, -box.top);
    }
    ~Mask()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    cairo_surface_t* surface;
    cairo_t* cr;
    Rect box;
    // When set, Paint alpha-blends by coverage and ignores the mix mode. It is turned on for
    // anti-aliased text.
    bool smooth = false;
};

std::string ResolveFontFace(std::string_view face)
{
    return FaceToDrawWith(std::string(face));
}

// The layout kept by a kDtCalcRect DrawText, owned here until TextLayout takes it or a later
// measure replaces it. Fits compares every input that shapes the layout.
struct DrawContext::MeasuredText
{
    std::string text;
    FontSpec font;
    double dpi = 0;
    uint32_t flags = 0;
    // -1 means the layout was built without a wrapping width.
    int32_t wrapWidth = -1;
    PangoLayout* layout = nullptr;
    ~MeasuredText()
    {
        if (layout)
            g_object_unref(layout);
    }
    bool Fits(std::string_view t, const FontSpec& f, double d, uint32_t fl, int32_t w) const
    {
        return t == text && f.face == font.face && f.height == font.height && f.pointSize == font.pointSize &&
               f.bold == font.bold && f.italic == font.italic && f.underline == font.underline &&
               f.strikeout == font.strikeout && f.antialiased == font.antialiased && d == dpi &&
               fl == flags && w == wrapWidth;
    }
};

DrawContext::DrawContext(display::Surface& surface) : m_surface(surface) {}

HResult DrawContext::Open(display::Surface& surface, std::unique_ptr<DrawContext>& out)
{
    // Cleared first, so every failure path leaves `out` empty.
    out.reset();
    if (display::IsYuv(surface.GetFormat()))
        return display::kErrUnsupported;
    display::LockedRect lr;
    if (HResult r = surface.Lock(nullptr, display::kLockWait, lr); display::Failed(r))
        return r;
    std::unique_ptr<DrawContext> dc(new DrawContext(surface));
    dc->m_width = surface.GetWidth();
    dc->m_height = surface.GetHeight();
    dc->m_clip = surface.GetRect();
    if (surface.GetFormat() == PixelFormat::Xrgb8888)
    {
        dc->m_pixels = reinterpret_cast<uint32_t*>(lr.bits);
        // The lock's pitch is in bytes; m_pitch counts 32-bit pixels.
        dc->m_pitch = lr.pitch / 4;
    }
    else
    {
        // Other formats are converted pixel by pixel into a packed buffer whose pitch equals its
        // width. The destructor copies it back.
        try
        {
            dc->m_converted.resize(size_t(dc->m_width) * dc->m_height);
        }
        catch (const std::bad_alloc&)
        {
            surface.Unlock();
            return display::kErrOutOfMemory;
        }
        for (int32_t y = 0; y < dc->m_height; ++y)
            for (int32_t x = 0; x < dc->m_width; ++x)
                dc->m_converted[size_t(y) * dc->m_width + x] = ToXrgb(surface.GetPixelColor(x, y));
        dc->m_pixels = dc->m_converted.data();
        dc->m_pitch = dc->m_width;
        dc->m_bConverted = true;
    }
    out = std::move(dc);
    return display::kOk;
}

// Writes the converted buffer back through the surface's own pixel encoding before unlocking.
// Nothing needs copying when drawing was done in place.
DrawContext::~DrawContext()
{
    if (m_bConverted)
    {
        for (int32_t y = 0; y < m_height; ++y)
            for (int32_t x = 0; x < m_width; ++x)
            {
                const uint32_t c = m_converted[size_t(y) * m_width + x];
                m_surface.SetPixel(x, y,
                                   m_surface.ColorToSurfacePixel(
                                       display::MakeColorRef(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c))));
            }
    }
    m_surface.Unlock();
}

void DrawContext::SetClipRect(std::optional<Rect> clip)
{
    // The clip is always kept within the surface, so any pixel that passes a clip test lies inside
    // the pixel buffer.
    m_clip = clip ? display::Intersect(*clip, m_surface.GetRect()) : m_surface.GetRect();
}

void DrawContext::PaintPixel(int32_t x, int32_t y, uint32_t color)
{
    // The clip's right and bottom are exclusive.
    if (x < m_clip.left || y < m_clip.top || x >= m_clip.right || y >= m_clip.bottom)
        return;
    uint32_t& d = m_pixels[size_t(y) * m_pitch + x];
    // The top byte is dropped before mixing, and every Mix result keeps it zero.
    d = Mix(m_mix, d & 0xFFFFFF, ToXrgb(color));
}

// The mask's box must already lie inside m_clip, because pixels are written here without a clip
// test. Every caller intersects the box with m_clip first.
void DrawContext::Paint(const Mask& mask, uint32_t color)
{
    // Flushing makes cairo's pending drawing visible in the raw data read below.
    cairo_surface_flush(mask.surface);
    const uint8_t* data = cairo_image_surface_get_data(mask.surface);
    const int stride = cairo_image_surface_get_stride(mask.surface);
    const uint32_t pen = ToXrgb(color);
    for (int32_t y = mask.box.top; y < mask.box.bottom; ++y)
        for (int32_t x = mask.box.left; x < mask.box.right; ++x)
        {
            // A8 masks hold one coverage byte per pixel, with rows `stride` bytes apart.
            const unsigned a = data[size_t(y - mask.box.top) * stride + (x - mask.box.left)];
            // Without anti-aliasing, coverage is 0 or full, so any non-zero byte counts as a
            // covered pixel.
            if (!a)
                continue;
            uint32_t& d = m_pixels[size_t(y) * m_pitch + x];
            if (mask.smooth)
                d = Blend(d & 0xFFFFFF, pen, a);
            else
                d = Mix(m_mix, d & 0xFFFFFF, pen);
        }
}

// Worked case (0,0)→(5,2): x is major, n=5, and k=1..4 give exact minors 0.4, 0.8, 1.2 and 1.6,
// which round to 0, 1, 1 and 2. The pixels are (0,0),(1,0),(2,1),(3,1),(4,2), with (5,2) painted
// only when lastPixel is set.
void DrawContext::ThinLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool lastPixel)
{
    // Step along the major axis, the minor coordinate rounded from the exact
    // line; only the steps inside the clip rectangle are walked, so a line
    // to far-away coordinates costs no more than one across the surface.
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    // A zero-length line paints its single pixel only when the end point counts.
    if (dx == 0 && dy == 0)
    {
        if (lastPixel)
            PaintPixel(x0, y0, m_pen.color);
        return;
    }
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const int64_t major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
    const int64_t dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    const int64_t n = std::llabs(dMajor);
    const int64_t step = dMajor > 0 ? 1 : -1;
    const int64_t lo = xMajor ? m_clip.left : m_clip.top,
                  hi = int64_t(xMajor ? m_clip.right : m_clip.bottom) - 1;
    // k ranges over the steps whose major coordinate lies in [lo, hi]. For example, with step +1,
    // major0 = -100 and lo = 0, walking starts at k = 100. An empty clip makes kFirst exceed
    // kLast, so nothing is drawn.
    int64_t kFirst = step > 0 ? lo - major0 : major0 - hi;
    int64_t kLast = step > 0 ? hi - major0 : major0 - lo;
    kFirst = std::max<int64_t>(kFirst, 0);
    kLast = std::min<int64_t>(kLast, lastPixel ? n : n - 1);
    using Wide = __int128;
    for (int64_t k = kFirst; k <= kLast; ++k)
    {
        // round(k * dMinor / n), halves upwards, in exact arithmetic.
        const Wide num = Wide(2) * k * dMinor + n;
        Wide q = num / (2 * n);
        // C++ division truncates toward zero, so a negative numerator is floored here to keep the
        // halves rounding upwards. 2n is always positive.
        if (num % (2 * n) < 0)
            --q;
        // The minor coordinate may fall outside int32 and is clamped; PaintPixel then rejects it
        // against the clip.
        const int64_t major = major0 + step * k, minor = minor0 + int64_t(q);
        if (xMajor)
            PaintPixel(int32_t(major), int32_t(std::clamp<int64_t>(minor, INT32_MIN, INT32_MAX)),
                       m_pen.color);
        else
            PaintPixel(int32_t(std::clamp<int64_t>(minor, INT32_MIN, INT32_MAX)), int32_t(major),
                       m_pen.color);
    }
}

void DrawContext::StrokePath(const std::vector<Point>& points, bool closed)
{
    // A null pen or fewer than two points draws nothing.
    if (m_pen.style == PenStyle::Null || points.size() < 2)
        return;
    // Widths of 0 and 1 both use thin lines. Each segment leaves out its end pixel, which the next
    // segment starts on, so under XorPen a shared vertex is not toggled twice. An open polyline's
    // final point stays unpainted.
    if (m_pen.width <= 1)
    {
        for (size_t i = 1; i < points.size(); ++i)
            ThinLine(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, false);
        if (closed)
            ThinLine(points.back().x, points.back().y, points[0].x, points[0].y, false);
        return;
    }
    // The mask covers the points' box grown by the pen width plus one and then clipped. Any stroke
    // ink outside it is lost.
    Mask mask(display::Intersect(BoundsOf(points, m_pen.width + 1), m_clip));
    cairo_set_line_width(mask.cr, m_pen.width);
    cairo_set_line_cap(mask.cr, CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(mask.cr, CAIRO_LINE_JOIN_MITER);
    // The half-pixel offset runs the path through pixel centres. A width-3 pen at x=5 covers
    // 4.0–7.0, and since a pixel is in when its centre is, that paints pixels 4, 5 and 6.
    cairo_move_to(mask.cr, points[0].x + 0.5, points[0].y + 0.5);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(mask.cr, points[i].x + 0.5, points[i].y + 0.5);
    if (closed)
        cairo_close_path(mask.cr);
    cairo_stroke(mask.cr);
    Paint(mask, m_pen.color);
}

void DrawContext::LineTo(int32_t x, int32_t y)
{
    // Follows the thin-line rule of leaving the end pixel unpainted; the current position then
    // moves to the end point.
    StrokePath({m_pos, {x, y}}, false);
    m_pos = {x, y};
}

void DrawContext::Polyline(const std::vector<Point>& points)
{
    StrokePath(points, false);
}

void DrawContext::Polygon(const std::vector<Point>& points)
{
    if (points.size() < 2)
        return;
    if (m_brush.style != BrushStyle::Null)
    {
        // The fill path uses integer vertices, not centres, so it covers the pixels whose centres
        // fall inside the polygon.
        Mask mask(display::Intersect(BoundsOf(points, 1), m_clip));
        // Alternate maps to even-odd; any other fill mode maps to winding.
        cairo_set_fill_rule(mask.cr, m_fill == FillMode::Alternate ? CAIRO_FILL_RULE_EVEN_ODD
                                                                   : CAIRO_FILL_RULE_WINDING);
        cairo_move_to(mask.cr, points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i)
            cairo_line_to(mask.cr, points[i].x, points[i].y);
        cairo_close_path(mask.cr);
        cairo_fill(mask.cr);
        Paint(mask, m_brush.color);
    }
    // The outline is drawn after the fill, with the pen, and closed back to the first point.
    StrokePath(points, true);
}

void DrawContext::FillRect(const Rect& rect, const Brush& brush)
{
    if (brush.style == BrushStyle::Null)
        return;
    // Filling a rectangle ignores the mix mode.
    const Rect r = display::Intersect(rect, m_clip);
    // Pixels are written directly, so each one takes the brush colour exactly.
    const uint32_t pixel = ToXrgb(brush.color);
    for (int32_t y = r.top; y < r.bottom; ++y)
        std::fill_n(m_pixels + size_t(y) * m_pitch + r.left, size_t(r.Width()), pixel);
}

namespace
{

enum ShapeKind
{
    kRect,
    kRound,
    kEllipse,
    kChord,
    kPie,
    kArc,
};

// The shape's outline as a path, inset from the box by the given amount.
void ShapePath(cairo_t* cr, int kind, double l, double t, double r, double b, double inset,
               const double* angles, double rx, double ry)
{
    // Insetting moves all four sides inward. Once the inset consumes the box, no path is added at
    // all.
    l += inset, t += inset, r -= inset, b -= inset;
    if (r <= l || b <= t)
        return;
    const double cx = (l + r) / 2, cy = (t + b) / 2, ax = (r - l) / 2, ay = (b - t) / 2;
    switch (kind)
    {
    case kRect:
        cairo_rectangle(cr, l, t, r - l, b - t);
        break;
    case kRound:
    {
        // rx and ry are the corner ellipse's full diameters. They are halved to radii, shrunk by
        // the inset to keep inner corners concentric, and capped at half the box. With rx=20 and
        // an inset of 3, ex is 7.
        const double ex = std::min(std::max(rx / 2 - inset, 0.0), ax),
                     ey = std::min(std::max(ry / 2 - inset, 0.0), ay);
        // A corner radius of zero or less degrades to a plain rectangle.
        if (ex <= 0 || ey <= 0)
        {
            cairo_rectangle(cr, l, t, r - l, b - t);
            break;
        }
        cairo_new_sub_path(cr);
        // Each row holds a corner centre and the start angle of its quarter arc. The corners run
        // top-right, bottom-right, bottom-left, top-left, and cairo_arc joins consecutive arcs
        // with straight edges.
        const double corners[4][3] = {{r - ex, t + ey, -M_PI / 2},
                                      {r - ex, b - ey, 0},
                                      {l + ex, b - ey, M_PI / 2},
                                      {l + ex, t + ey, M_PI}};
        for (const auto& c : corners)
        {
            // Line width is taken from the matrix in force when stroking, so the scale is undone
            // right after the arc to keep the pen round.
            cairo_save(cr);
            cairo_translate(cr, c[0], c[1]);
            cairo_scale(cr, ex, ey);
            cairo_arc(cr, 0, 0, 1, c[2], c[2] + M_PI / 2);
            cairo_restore(cr);
        }
        cairo_close_path(cr);
        break;
    }
    default:
    {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, ax, ay);
        if (kind == kEllipse)
        {
            cairo_new_sub_path(cr);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        }
        else
        {
            // cairo_arc_negative moves toward smaller angles, which with y pointing down is
            // counter-clockwise on screen. The end angle is therefore pulled below the start. For
            // start 0 and end π/2 (below the centre), a2 becomes −3π/2, and the arc runs over the
            // top and left to the bottom. Equal angles give a full turn.
            double a2 = angles[1];
            while (a2 >= angles[0])
                a2 -= 2 * M_PI;
            // A pie starts at the centre, so closing adds both radii. A chord starts a fresh
            // sub-path, so closing adds the straight chord. An arc stays open.
            if (kind == kPie)
                cairo_move_to(cr, 0, 0);
            else
                cairo_new_sub_path(cr);
            cairo_arc_negative(cr, 0, 0, 1, angles[0], a2);
            if (kind != kArc)
                cairo_close_path(cr);
        }
        cairo_restore(cr);
        break;
    }
    }
}

} // namespace

void DrawContext::Shape(int kind, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        const double* angles, int32_t rx, int32_t ry)
{
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    // Far-away coordinates draw nothing visible; keep the arithmetic below
    // from overflowing.
    constexpr int32_t kFar = 1 << 24;
    // kFar keeps the grown box and the cairo coordinates within ranges that cannot overflow.
    left = std::clamp(left, -kFar, kFar), right = std::clamp(right, -kFar, kFar);
    top = std::clamp(top, -kFar, kFar), bottom = std::clamp(bottom, -kFar, kFar);
    const bool pen = m_pen.style != PenStyle::Null;
    // Any pen draws at least one pixel wide.
    const double w = pen ? std::max(1, m_pen.width) : 0;
    // Without a pen the figure is a pixel smaller to the right and below.
    const double r = pen ? right : right - 1, b = pen ? bottom : bottom - 1;
    // Rectangles, rounded rectangles and ellipses paint their pen as a filled band. Chords, pies
    // and arcs stroke their outline instead.
    const bool closedRing = kind == kRect || kind == kRound || kind == kEllipse;
    const int32_t grow = int32_t(w) + 1;
    // One clipped area serves both the fill mask and the pen mask.
    const Rect area = display::Intersect({left - grow, top - grow, right + grow, bottom + grow}, m_clip);
    if (kind != kArc && m_brush.style != BrushStyle::Null)
    {
        Mask mask(area);
        // Closed rings fill inside the band the pen covers. Chords and pies fill up to the
        // stroke's centre line, and the pen painted afterwards covers the rest.
        ShapePath(mask.cr, kind, left, top, r, b, closedRing ? w : w / 2, angles, rx, ry);
        cairo_fill(mask.cr);
        Paint(mask, m_brush.color);
    }
    if (!pen)
        return;
    Mask mask(area);
    if (closedRing)
    {
        // The pen covers the band between the outline and the outline moved
        // in by the pen's width: exact pixels, no gaps, no anti-aliasing.
        cairo_set_fill_rule(mask.cr, CAIRO_FILL_RULE_EVEN_ODD);
        // Even-odd over the outline and its copy inset by w leaves only the band between them.
        // When the inset copy vanishes on a small box, the whole figure takes the pen colour.
        ShapePath(mask.cr, kind, left, top, r, b, 0, angles, rx, ry);
        ShapePath(mask.cr, kind, left, top, r, b, w, angles, rx, ry);
        cairo_fill(mask.cr);
    }
    else
    {
        cairo_set_line_width(mask.cr, w);
        cairo_set_line_cap(mask.cr, CAIRO_LINE_CAP_SQUARE);
        // The stroke runs w/2 inside the outline, so the pen's outer edge lies on the box.
        ShapePath(mask.cr, kind, left, top, r, b, w / 2, angles, rx, ry);
        cairo_stroke(mask.cr);
    }
    Paint(mask, m_pen.color);
}

void DrawContext::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Shape(kRect, left, top, right, bottom, nullptr);
}

void DrawContext::RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t ew, int32_t eh)
{
    Shape(kRound, left, top, right, bottom, nullptr, ew, eh);
}

void DrawContext::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Shape(kEllipse, left, top, right, bottom, nullptr);
}

// Converts the two points to angles on the box's ellipse scaled to a unit circle. For box
// (0,0,20,10), the point (20,5) gives atan2(0, 1) = 0. The 0.5 minimum keeps a flat box from
// dividing by zero.
static void RadialAngles(int32_t l, int32_t t, int32_t r, int32_t b, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2, double out[2])
{
    const double cx = (l + r) / 2.0, cy = (t + b) / 2.0;
    const double ax = std::max(0.5, std::abs(r - l) / 2.0), ay = std::max(0.5, std::abs(b - t) / 2.0);
    out[0] = std::atan2((y1 - cy) / ay, (x1 - cx) / ax);
    out[1] = std::atan2((y2 - cy) / ay, (x2 - cx) / ax);
}

void DrawContext::Arc(int32_t l, int32_t t, int32_t r, int32_t b, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2)
{
    double a[2];
    RadialAngles(l, t, r, b, x1, y1, x2, y2, a);
    Shape(kArc, l, t, r, b, a);
}

void DrawContext::Chord(int32_t l, int32_t t, int32_t r, int32_t b, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2)
{
    double a[2];
    RadialAngles(l, t, r, b, x1, y1, x2, y2, a);
    Shape(kChord, l, t, r, b, a);
}

void DrawContext::Pie(int32_t l, int32_t t, int32_t r, int32_t b, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2)
{
    double a[2];
    RadialAngles(l, t, r, b, x1, y1, x2, y2, a);
    Shape(kPie, l, t, r, b, a);
}

void DrawContext::SetPixel(int32_t x, int32_t y, uint32_t color)
{
    // SetPixel ignores the mix mode but still respects the clip, and restores the mix mode
    // afterwards.
    const MixMode saved = m_mix;
    m_mix = MixMode::CopyPen;
    PaintPixel(x, y, color);
    m_mix = saved;
}

uint32_t DrawContext::GetPixel(int32_t x, int32_t y) const
{
    // Bounds come from the surface, not the clip. 0xFFFFFFFF is returned for points outside the
    // surface.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0xFFFFFFFF;
    const uint32_t c = m_pixels[size_t(y) * m_pitch + x];
    return display::MakeColorRef(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
}

double DrawContext::FontPixelSize()
{
    // Beyond a few thousand pixels the rasteriser fails, and a failed font
    // spoils the shared font cache for all later text.
    return std::clamp(RequestedPixelSize(), 1.0, 4096.0);
}

double DrawContext::RequestedPixelSize()
{
    // A negative height is the em size in pixels.
    if (m_font.height < 0)
        return -double(m_font.height);
    // A zero height converts the point size at the context's dpi: 12 pt at 96 dpi gives 16 px.
    if (m_font.height == 0)
        return m_font.pointSize * m_dpi / 72.0;
    // A cell height: scale the em so that ascent + descent fill it.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, FaceToDrawWith(m_font.face).c_str());
    pango_font_description_set_absolute_size(desc, 100.0 * PANGO_SCALE);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, desc, nullptr);
    const double cell =
        double(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
        PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    pango_font_description_free(desc);
    g_object_unref(context);
    // Measures the face at a 100 px em and scales. If ascent plus descent is 117 there, a height
    // of 20 asks for 20·100/117 ≈ 17.1 px. A zero cell falls back to the height itself.
    return cell > 0 ? m_font.height * 100.0 / cell : m_font.height;
}

// Returns a new PangoLayout that the caller must unref. Face mapping, size clamping, weight, style
// and decorations all come from m_font.
void* DrawContext::MakeLayout(void* cairoContext, std::string_view text)
{
    auto* cr = static_cast<cairo_t*>(cairoContext);
    PangoContext* context = pango_cairo_create_context(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options,
                                     m_font.antialiased ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    PangoLayout* layout = pango_layout_new(context);
    // The layout holds its own reference to the context, so this one can be dropped.
    g_object_unref(context);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, FaceToDrawWith(m_font.face).c_str());
    pango_font_description_set_absolute_size(desc, FontPixelSize() * PANGO_SCALE);
    pango_font_description_set_weight(desc, m_font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, m_font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (m_font.underline || m_font.strikeout)
    {
        PangoAttrList* attrs = pango_attr_list_new();
        if (m_font.underline)
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (m_font.strikeout)
            pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    // Text from scripts or data files may hold bytes that are not UTF-8:
    // draw them as replacement characters rather than drop the whole text.
    if (g_utf8_validate(text.data(), gssize(text.size()), nullptr))
        pango_layout_set_text(layout, text.data(), int(text.size()));
    else
    {
        gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
        // g_utf8_make_valid returns a NUL-terminated string, hence the length of -1.
        pango_layout_set_text(layout, valid, -1);
        g_free(valid);
    }
    return layout;
}

Size DrawContext::GetTextExtent(std::string_view text)
{
    // The 1×1 surface exists only to give pango a cairo context to measure with.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    auto* layout = static_cast<PangoLayout*>(MakeLayout(cr, text));
    // Single-paragraph mode keeps line breaks in the text from starting new lines, so the extent
    // covers a single line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return {logical.width, logical.height};
}

void DrawContext::TextOut(int32_t x, int32_t y, std::string_view text)
{
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* measure = cairo_create(scratch);
    auto* layout = static_cast<PangoLayout*>(MakeLayout(measure, text));
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    const int32_t baseline = pango_layout_get_baseline(layout) / PANGO_SCALE;
    int32_t left = x, top = y;
    // Horizontally, the text is centred only when all of kTaCenter's bits are set, otherwise
    // right-aligned when any kTaRight bit is, otherwise starts at x. The vertical placement
    // follows the same pattern with baseline, bottom and top.
    if ((m_textAlign & kTaCenter) == kTaCenter)
        left = x - logical.width / 2;
    else if (m_textAlign & kTaRight)
        left = x - logical.width;
    if ((m_textAlign & kTaBaseline) == kTaBaseline)
        top = y - baseline;
    else if (m_textAlign & kTaBottom)
        top = y - logical.height;
    // The background goes through FillRect, so it ignores the mix mode and is clipped, and it is
    // painted before the text.
    if (m_backMode == BackgroundMode::Opaque)
        FillRect({left, top, left + logical.width, top + logical.height},
                 Brush{BrushStyle::Solid, m_backColor});
    // Italic and underline ink may leave the logical box a little.
    const int32_t slack = 2 + logical.height / 4;
    Mask mask(display::Intersect(
        {left - slack, top - slack, left + logical.width + slack, top + logical.height + slack}, m_clip));
    mask.smooth = m_font.antialiased;
    pango_cairo_update_layout(mask.cr, layout);
    // Subtracting the logical origin puts the logical box's top-left at (left, top).
    cairo_move_to(mask.cr, left - logical.x, top - logical.y);
    pango_cairo_show_layout(mask.cr, layout);
    g_object_unref(layout);
    // The measuring context is released only after the layout has been drawn.
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);
    const MixMode saved = m_mix;
    m_mix = MixMode::CopyPen; // text is drawn in the text colour whatever the mix mode
    Paint(mask, m_textColor);
    m_mix = saved;
}

void* DrawContext::TextLayout(std::string_view text, uint32_t flags, int32_t wrapWidth)
{
    // Hands over the layout kept by the last kDtCalcRect call when every shaping input matches. It
    // is detached before reset so the destructor does not unref it. A mismatch leaves the kept
    // layout in place.
    if (m_measured && m_measured->Fits(text, m_font, m_dpi, flags, wrapWidth))
    {
        PangoLayout* layout = m_measured->layout;
        m_measured->layout = nullptr;
        m_measured.reset();
        return layout;
    }
    // The layout keeps what it needs of the measuring context (the font
    // map, the options, the resolution), not the context itself.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* measure = cairo_create(scratch);
    auto* layout = static_cast<PangoLayout*>(MakeLayout(measure, text));
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);
    // Single-line mode stops line breaks in the text from starting new lines.
    pango_layout_set_single_paragraph_mode(layout, (flags & kDtSingleLine) ? TRUE : FALSE);
    if (wrapWidth > 0)
    {
        // Pango widths are in PANGO_SCALE units; word wrapping applies only with a positive width.
        pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    }
    // kDtCenter takes precedence over kDtRight.
    pango_layout_set_alignment(layout, (flags & kDtCenter)  ? PANGO_ALIGN_CENTER
                                       : (flags & kDtRight) ? PANGO_ALIGN_RIGHT
                                                            : PANGO_ALIGN_LEFT);
    return layout;
}

int32_t DrawContext::DrawText(std::string_view text, Rect& rect, uint32_t flags)
{
    const bool single = flags & kDtSingleLine;
    // Only these shape the layout; the rest place or clip it.
    const uint32_t layoutFlags = flags & (kDtSingleLine | kDtWordBreak | kDtCenter | kDtRight);
    // Wrapping needs kDtWordBreak, multiple lines and a rectangle of positive width. In every
    // other case the layout is unbounded.
    const int32_t wrapWidth = (flags & kDtWordBreak) && !single && rect.Width() > 0 ? rect.Width() : -1;
    auto* layout = static_cast<PangoLayout*>(TextLayout(text, layoutFlags, wrapWidth));
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    const int32_t height = logical.height;
    // Measuring only: the rectangle's right and bottom become the text size, nothing is drawn, and
    // the layout is kept so the next DrawText of the same text, font and layout flags skips
    // layout.
    if (flags & kDtCalcRect)
    {
        rect.right = rect.left + logical.width;
        rect.bottom = rect.top + height;
        auto measured = std::make_unique<MeasuredText>();
        measured->text = std::string(text);
        measured->font = m_font;
        measured->dpi = m_dpi;
        measured->flags = layoutFlags;
        measured->wrapWidth = wrapWidth;
        measured->layout = layout;
        m_measured = std::move(measured);
        return height;
    }
    // Without a wrapping width pango aligns within the text's own width:
    // place that block inside the rectangle ourselves.
    int32_t left = rect.left;
    // A negative width means no wrapping width was set.
    if (pango_layout_get_width(layout) < 0)
    {
        if (flags & kDtCenter)
            left = rect.left + (rect.Width() - logical.width) / 2;
        else if (flags & kDtRight)
            left = rect.right - logical.width;
    }
    int32_t top = rect.top;
    // Vertical centring and bottom alignment apply only to single-line text; other text starts at
    // rect.top.
    if (single && (flags & kDtVCenter))
        top = rect.top + (rect.Height() - height) / 2;
    else if (single && (flags & kDtBottom))
        top = rect.bottom - height;
    const int32_t slack = 2 + logical.height / 8;
    Rect area{left + logical.x - slack, top - slack, left + logical.x + logical.width + slack,
              top + height + slack};
    // Unless kDtNoClip is set, both the ink and the background are confined to the rectangle.
    if (!(flags & kDtNoClip))
        area = display::Intersect(area, rect);
    Mask mask(display::Intersect(area, m_clip));
    mask.smooth = m_font.antialiased;
    pango_cairo_update_layout(mask.cr, layout);
    if (m_backMode == BackgroundMode::Opaque)
    {
        Rect back{left + logical.x, top, left + logical.x + logical.width, top + height};
        if (!(flags & kDtNoClip))
            back = display::Intersect(back, rect);
        FillRect(back, Brush{BrushStyle::Solid, m_backColor});
    }
    cairo_move_to(mask.cr, left, top - logical.y);
    pango_cairo_show_layout(mask.cr, layout);
    g_object_unref(layout);
    const MixMode saved = m_mix;
    // Text is copied in the text colour whatever the mix mode, which is restored afterwards.
    m_mix = MixMode::CopyPen;
    Paint(mask, m_textColor);
    m_mix = saved;
    return height;
}

// Reports the family pango actually loads for the current font, which can differ from
// FaceToDrawWith's choice. It returns an empty string when no font loads.
std::string DrawContext::GetResolvedFace()
{
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    auto* layout = static_cast<PangoLayout*>(MakeLayout(cr, "x"));
    std::string family;
    PangoContext* context = pango_layout_get_context(layout);
    if (PangoFont* font = pango_context_load_font(context, pango_layout_get_font_description(layout)))
    {
        PangoFontDescription* d = pango_font_describe(font);
        if (const char* f = pango_font_description_get_family(d))
            family = f;
        pango_font_description_free(d);
        g_object_unref(font);
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return family;
}

} // namespace tessaly::gfx
