// The canvas's surface, properties, font and the frame every drawing
// operation runs in.
#include "display/engine/canvas.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

#include "core/runtime/runtime_state.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/engine/script_record_array.h"

using tessaly::display::Rect;
using namespace tessaly::gfx;

namespace
{
// Strips blanks at both ends and lowercases byte by byte, so "  Opaque " becomes "opaque"; names
// and back styles compare through it.
std::string TrimLower(const std::string& text)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    std::string s = text.substr(b, e - b);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
} // namespace

CCanvas::CCanvas(CDisplayDevice* device, std::shared_ptr<tessaly::display::Surface> surface)
    : m_pDevice(device), m_pSurface(std::move(surface))
{
}

// Unregisters from the device; DetachDevice and Shutdown do the same and null the pointer, so
// whichever runs first makes the later ones skip the call.
CCanvas::~CCanvas()
{
    if (m_pDevice)
        m_pDevice->ForgetCanvas(this);
}

void CCanvas::DetachDevice()
{
    if (m_pDevice)
        m_pDevice->ForgetCanvas(this);
    m_pDevice = nullptr;
}

// The surface goes first, the device registration next, and the base shutdown last.
void CCanvas::Shutdown()
{
    m_pSurface.reset();
    if (m_pDevice)
        m_pDevice->ForgetCanvas(this);
    m_pDevice = nullptr;
    CRteObject::Shutdown();
}

void CCanvas::SetSurface(std::shared_ptr<tessaly::display::Surface> surface)
{
    m_pSurface = std::move(surface);
    // Set so that FillPixel converts the fill colour again for the new surface's pixel format.
    m_bChanged = true;
    // The colour key lives on the surface, so the stored key is put on each new one; a key of 0 is
    // treated as none and not applied.
    if (m_pSurface && m_clrSourceColorKey != 0)
    {
        const uint32_t pixel = ColorKeyPixel(m_clrSourceColorKey);
        m_pSurface->SetColorKey(tessaly::display::ColorKey{pixel, pixel});
    }
}

bool CCanvas::IsWorkingCanvas() const
{
    // Working only when the surface is the very object the device composes into; only then does
    // drawing present, wait and count.
    return m_pDevice && m_pSurface && m_pSurface == m_pDevice->GetWorkingSurface();
}

bool CCanvas::IsPrimaryCanvas() const
{
    if (!m_pDevice)
        return false;
    // Recognized by name alone. Example: a device named "Display" matches a canvas named "
    // displayprimarycanvas ".
    return TrimLower(GetName()) == TrimLower(m_pDevice->GetName() + "PrimaryCanvas");
}

// ---- properties

void CCanvas::SetBackStyle(const std::string& text)
{
    // Stored normalized; any text other than opaque or transparent is kept but leaves transparency
    // as it was.
    m_strBackStyle = TrimLower(text);
    if (m_strBackStyle == "opaque")
        m_bTransparent = false;
    else if (m_strBackStyle == "transparent")
        m_bTransparent = true;
}

uint32_t CCanvas::ColorKeyPixel(uint32_t color) const
{
    // Windowed mode and surface-less canvases use the colour as given; otherwise it becomes the
    // surface's pixel value.
    if (qzxGetWindowed() || !m_pSurface)
        return color;
    return CDisplayDevice::ColorToSurfacePixel(m_pSurface.get(), color);
}

void CCanvas::SetSourceColorKey(uint32_t color)
{
    if (m_pSurface)
    {
        const uint32_t pixel = ColorKeyPixel(color);
        m_pSurface->SetColorKey(tessaly::display::ColorKey{pixel, pixel});
    }
    // Stored even without a surface, so SetSurface can apply it later.
    m_clrSourceColorKey = color;
}

uint32_t CCanvas::FillPixel()
{
    // Converted only when marked changed and a surface exists; otherwise the cached pixel is
    // returned, which with no surface is the last one converted.
    if (m_bChanged && m_pSurface)
    {
        m_fillPixel = CDisplayDevice::ColorToSurfacePixel(m_pSurface.get(), m_clrFill);
        m_bChanged = false;
    }
    return m_fillPixel;
}

// ---- font

bool CCanvas::MakeFont(std::optional<DpiFont>& out) const
{
    if (!m_pSurface)
        return false;
    const uint32_t style = DpiFontStyle(m_bFontBold, m_bFontItalic, m_bFontUnderline, m_bFontStrikeout);
    // The size goes in tenths of a point; without a device the device name is empty.
    out = CreateDpiFont(nullptr, m_pDevice ? m_pDevice->GetName() : std::string(), m_strFontName, m_nFontSize,
                        style);
    return out.has_value();
}

// Sets the field, then builds a font from all font fields; on failure the old value is restored
// and false returned, so a failed change leaves both the field and the current font unchanged.
template <class T> bool CCanvas::ChangeFont(T& field, T value)
{
    T previous = field;
    field = value;
    std::optional<DpiFont> font;
    if (!MakeFont(font))
    {
        field = previous;
        return false;
    }
    m_font = font;
    return true;
}

bool CCanvas::SetFontName(const std::string& name)
{
    return ChangeFont(m_strFontName, name);
}

bool CCanvas::SetFontBold(bool on)
{
    return ChangeFont(m_bFontBold, on);
}

bool CCanvas::SetFontItalic(bool on)
{
    return ChangeFont(m_bFontItalic, on);
}

bool CCanvas::SetFontUnderline(bool on)
{
    return ChangeFont(m_bFontUnderline, on);
}

bool CCanvas::SetFontStrikeout(bool on)
{
    return ChangeFont(m_bFontStrikeout, on);
}

bool CCanvas::SetFontSizeValue(double points)
{
    // Sizes far beyond any screen stay inside the 32-bit tenths.
    points = std::clamp(points, 0.0, 100000.0);
    // Whole points times ten, plus 5 only when the tenths land exactly on a half. Example: 12.5
    // gives fine 125 and tenths 125; 12.7 gives fine 127 and tenths 120.
    int32_t tenths = static_cast<int32_t>(points) * 10;
    const int32_t fine = static_cast<int32_t>(points * 10);
    if (fine % 5 == 0 && fine % 10 != 0)
        tenths += 5;
    return ChangeFont(m_nFontSize, tenths);
}

void CCanvas::SetFontSize(const std::string& text)
{
    // A decimal number in the classic notation, whatever the locale.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    // Text that does not parse reads as 0, which passes the test below and sets size 0; only
    // negative numbers leave the size alone.
    if (!(in >> value))
        value = 0;
    if (value >= 0 || text == "0")
        SetFontSizeValue(value);
}

std::string CCanvas::GetFontSize() const
{
    // Tenths are never negative: the setter clamps them.
    const int32_t tenths = std::max<int32_t>(m_nFontSize, 0);
    const std::string whole = std::to_string(tenths / 10);
    // Example: 125 tenths give "12.5", 120 give "12".
    return tenths % 10 == 0 ? whole : whole + "." + std::to_string(tenths % 10);
}

// ---- the drawing frame

void CCanvas::WaitUntilReady()
{
    // Only the working canvas waits for the device; other canvases draw at once.
    if (m_pDevice && m_pSurface && IsWorkingCanvas())
        m_pDevice->WaitUntilReady();
}

void CCanvas::Present(const Rect* changed)
{
    if (m_pDevice)
        m_pDevice->UpdateRect(changed);
}

void CCanvas::CountCommand()
{
    if (m_bCommandCounting)
        ++m_nDirectCommandCount;
}

// Every drawing operation's frame: wait for the device, open a context on the surface, set the mix
// mode, draw, then, for the working canvas only, present the changed area (none means the whole),
// wait again and count the command.
template <class F> void CCanvas::Draw(const std::optional<Rect>& changed, F&& draw)
{
    WaitUntilReady();
    if (!m_pSurface)
        return;
    {
        std::unique_ptr<DrawContext> dc;
        if (DrawContext::Open(*m_pSurface, dc) != tessaly::display::kOk || !dc)
            return;
        // Indexed by m_nROPMode from 1 to 16; entry 0 is never read, and values outside that range
        // draw with CopyPen.
        static constexpr MixMode kModes[17] = {
            MixMode::CopyPen,  MixMode::Black, MixMode::CopyPen, MixMode::CopyPen, MixMode::NotCopyPen,
            MixMode::CopyPen,  MixMode::Not,   MixMode::XorPen,  MixMode::CopyPen, MixMode::MaskPen,
            MixMode::CopyPen,  MixMode::Nop,   MixMode::CopyPen, MixMode::CopyPen, MixMode::CopyPen,
            MixMode::MergePen, MixMode::White};
        dc->SetMixMode(m_nROPMode >= 1 && m_nROPMode <= 16 ? kModes[m_nROPMode] : MixMode::CopyPen);
        draw(*dc);
    }
    if (IsWorkingCanvas())
    {
        Present(changed ? &*changed : nullptr);
        WaitUntilReady();
        CountCommand();
    }
}

Pen CCanvas::MakePen() const
{
    return Pen{PenStyle::Solid, m_nPenWidth, m_clrPen};
}

Brush CCanvas::FillBrush() const
{
    return m_bTransparent ? Brush{BrushStyle::Null, 0} : Brush{BrushStyle::Solid, m_clrFill};
}

Rect CCanvas::PenInflated(Rect r) const
{
    // A pen wider than one pixel widens the changed area by width minus one on every side.
    // Example: width 3 turns {10, 10, 20, 20} into {8, 8, 22, 22}.
    if (m_nPenWidth > 1)
    {
        const int32_t d = m_nPenWidth - 1;
        r = {r.left - d, r.top - d, r.right + d, r.bottom + d};
    }
    return r;
}

// ---- drawing operations

namespace
{
int32_t Sign(int32_t a, int32_t b)
{
    // +1 when b lies after a, -1 before, 0 when equal.
    return a < b ? 1 : (b < a ? -1 : 0);
}

// Rounds half away from zero.
int32_t RoundAway(float v)
{
    // Example: 2.5 gives 3, -2.5 gives -3.
    return static_cast<int32_t>(v > 0 ? std::floor(v + 0.5f) : std::ceil(v - 0.5f));
}

Rect Bounds(std::initializer_list<Point> points)
{
    // Needs at least one point; right and bottom are the largest coordinates themselves, so
    // callers add 1 to cover those pixels.
    Rect r{points.begin()->x, points.begin()->y, points.begin()->x, points.begin()->y};
    for (const Point& p : points)
    {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}
} // namespace

void CCanvas::MoveTo(int32_t x, int32_t y)
{
    // The position changes only when there is a surface to draw on.
    if (!m_pSurface)
        return;
    m_nX = x;
    m_nY = y;
}

void CCanvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool move)
{
    Rect changed = Bounds({{x1, y1}, {x2, y2}});
    changed.right += 1;
    changed.bottom += 1;
    Draw(PenInflated(changed),
         [&](DrawContext& dc)
         {
             dc.SetPen(MakePen());
             if (x1 == x2 && y1 == y2)
             {
                 // The square end caps of a line of no length: one pen-wide dot.
                 const int32_t w = std::max(m_nPenWidth, 1);
                 // Centres the dot on the point. Example: width 3 covers x1-1 to x1+1; width 4
                 // covers x1-1 to x1+2.
                 const int32_t left = x1 - (w - 1) / 2;
                 const int32_t top = y1 - (w - 1) / 2;
                 dc.FillRect({left, top, left + w, top + w}, Brush{BrushStyle::Solid, m_clrPen});
             }
             dc.MoveTo(x1, y1);
             // One past the end, so that the end point is drawn too.
             dc.LineTo(x2 + Sign(x1, x2), y2 + Sign(y1, y2));
             // A vertical line reaching row 0 or above also sets the pixel in row 0 of that
             // column.
             if (x1 == x2 && (y1 <= 0 || y2 <= 0))
                 dc.SetPixel(x1, 0, m_clrPen);
         });
    if (move)
    {
        m_nX = x2;
        m_nY = y2;
    }
}

void CCanvas::LineTo(int32_t x, int32_t y, bool move)
{
    // Taken before drawing, since the current position may move afterwards.
    const int32_t fromX = m_nX;
    const int32_t fromY = m_nY;
    Rect changed = PenInflated(Bounds({{fromX, fromY}, {x, y}}));
    changed.right += 1;
    changed.bottom += 1;
    Draw(changed,
         [&](DrawContext& dc)
         {
             dc.SetPen(MakePen());
             dc.MoveTo(fromX, fromY);
             dc.LineTo(x, y);
             // Unlike Line, the end pixel is set directly rather than by drawing one past it.
             dc.SetPixel(x, y, m_clrPen);
             if (x == fromX && (fromY <= 0 || y <= 0))
                 dc.SetPixel(fromX, 0, m_clrPen);
         });
    if (move)
    {
        m_nX = x;
        m_nY = y;
    }
}

void CCanvas::ArrowTo(int32_t x, int32_t y, bool move)
{
    Arrow(m_nX, m_nY, x, y, move);
}

void CCanvas::Arrow(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool move)
{
    // Single precision throughout, so the head lands on the same pixels
    // whatever the compiler keeps in registers.
    const float theta = std::atan2(static_cast<float>(y2 - y1), static_cast<float>(x2 - x1));
    // alpha is the angle between the shaft and each head side; the head's base spans 2 * length *
    // sin(alpha), which equals pen width plus twice the head width. Example: pen 1, head width 5,
    // angle 30 gives length 11/(2*0.5) = 11.
    const float alpha = static_cast<float>(m_nArrowHeadAngle) * 3.1415927f / 180.0f;
    float length = 0;
    // A zero or negative angle leaves length 0, so the head collapses onto the tip.
    if (alpha > 0)
        length = static_cast<float>(m_nPenWidth + 2 * m_nArrowHeadWidth) / (2.0f * std::sin(alpha));
    // How far back from the tip the shaft stops: the head's depth plus half the pen, less 1.5.
    // Example: 30 degrees, length 11, pen 1: 9.53 + 0.5 - 1.5 = 8.53, rounded away to 9.
    const float d = std::cos(alpha) * length + static_cast<float>(m_nPenWidth) * 0.5f - 1.5f;
    // p0 and p2 are the head's base corners, set back from the tip along the shaft direction
    // turned by -alpha and +alpha.
    const Point p0{x2 - RoundAway(std::cos(theta - alpha) * length),
                   y2 - RoundAway(std::sin(theta - alpha) * length)};
    const Point p1{x2, y2};
    const Point p2{x2 - RoundAway(std::cos(theta + alpha) * length),
                   y2 - RoundAway(std::sin(theta + alpha) * length)};
    const Point p3{x2 - RoundAway(std::cos(theta) * d), y2 - RoundAway(std::sin(theta) * d)};
    // Covers the shaft start and every head point.
    Rect changed = PenInflated(Bounds({{x1, y1}, p1, p0, p2, p3}));
    changed.right += 1;
    changed.bottom += 1;
    Draw(changed,
         [&](DrawContext& dc)
         {
             dc.SetPen(MakePen());
             dc.MoveTo(x1, y1);
             dc.LineTo(p3.x, p3.y);
             // The head is outlined with a one-pixel pen and filled in the pen colour, so a wide
             // pen does not swell it.
             dc.SetPen(Pen{PenStyle::Solid, 1, m_clrPen});
             dc.SetBrush(Brush{BrushStyle::Solid, m_clrPen});
             dc.Polygon({p0, p1, p2});
         });
    if (move)
    {
        m_nX = x2;
        m_nY = y2;
    }
}

void CCanvas::Rectangle(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const Rect whole{x, y, x + w, y + h};
    // Copy mode on a device above 8 bits fills with surface blits instead of a drawing context,
    // and repeats Draw's present, wait and count itself.
    if (m_nROPMode == kRopCopyPen && m_pDevice && m_pDevice->GetColorDepth() > 8)
    {
        // Colour fills: the border lies inside the rectangle. Fills are
        // clipped to the surface, so a rectangle past its edge draws what
        // fits.
        WaitUntilReady();
        if (!m_pSurface)
            return;
        const auto fill = [this](const Rect& r, uint32_t pixel)
        {
            // Each strip is cut to the surface, and a strip wholly outside is skipped.
            Rect clipped = tessaly::display::Intersect(r, m_pSurface->GetRect());
            if (clipped.IsEmpty())
                return;
            tessaly::display::BltFx fx;
            fx.fillColor = pixel;
            m_pSurface->Blt(&clipped, nullptr, nullptr,
                            tessaly::display::kBltColorFill | tessaly::display::kBltWait, &fx);
        };
        const int32_t pw = m_nPenWidth;
        if (!m_bTransparent)
        {
            Rect inner = whole;
            // The fill excludes the border. Example: x 10, w 50, pen 2 fills 12 to 58; pen 0 fills
            // the whole rectangle.
            if (pw >= 1)
                inner = {x + pw, y + pw, x + w - pw, y + h - pw};
            fill(inner, FillPixel());
        }
        // Four strips drawn after the fill so the border lies on top; they overlap at the corners.
        if (pw > 0)
        {
            const uint32_t pen = CDisplayDevice::ColorToSurfacePixel(m_pSurface.get(), m_clrPen);
            fill({x, y, x + w, y + pw}, pen);
            fill({x, y, x + pw, y + h}, pen);
            fill({x + w - pw, y, x + w, y + h}, pen);
            fill({x, y + h - pw, x + w, y + h}, pen);
        }
        if (IsWorkingCanvas())
        {
            Present(&whole);
            WaitUntilReady();
            CountCommand();
        }
        return;
    }
    Draw(whole,
         [&](DrawContext& dc)
         {
             dc.SetPen(MakePen());
             dc.SetBrush(FillBrush());
             dc.Rectangle(whole.left, whole.top, whole.right, whole.bottom);
         });
}

void CCanvas::RoundedRectangle(int32_t x, int32_t y, int32_t w, int32_t h, int32_t ew, int32_t eh)
{
    // Changed area widened by the pen, as for ellipses.
    Draw(PenInflated({x, y, x + w, y + h}),
         [&](DrawContext& dc)
         {
             dc.SetPen(MakePen());
             dc.SetBrush(FillBrush());
             dc.RoundRect(x, y, x + w, y + h, ew, eh);
         });
}

void CCanvas::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Draw(PenInflated({left, top, right, bottom}),
         [&](DrawContext& dc)
         {
             dc.SetPen(MakePen());
             dc.SetBrush(FillBrush());
             dc.Ellipse(left, top, right, bottom);
         });
}

void CCanvas::Oval(int32_t x, int32_t y, int32_t w, int32_t h)
{
    Ellipse(x, y, x + w, y + h);
}

void CCanvas::Circle(int32_t x, int32_t y, int32_t r)
{
    Ellipse(x - r, y - r, x + r, y + r);
}

void CCanvas::ArcShape(int kind, int32_t x, int32_t y, int32_t r, int32_t startDegrees, int32_t endDegrees)
{
    // Radians per degree.
    constexpr double kRadiansPerDegree = 0.017453292519444445;
    const double start = startDegrees * kRadiansPerDegree;
    const double end = endDegrees * kRadiansPerDegree;
    const int32_t sx = x + static_cast<int32_t>(std::cos(start) * r);
    // y subtracts the sine because screen y grows downward, so angles run counter-clockwise from
    // the right; each cast truncates toward zero.
    const int32_t sy = y - static_cast<int32_t>(std::sin(start) * r);
    const int32_t ex = x + static_cast<int32_t>(std::cos(end) * r);
    const int32_t ey = y - static_cast<int32_t>(std::sin(end) * r);
    // No changed rectangle, so the whole display is presented.
    Draw(std::nullopt,
         [&](DrawContext& dc)
         {
             dc.SetPen(MakePen());
             dc.SetBrush(FillBrush());
             // kind 0 draws an arc, 1 a pie, any other value a chord.
             if (kind == 0)
                 dc.Arc(x - r, y - r, x + r, y + r, sx, sy, ex, ey);
             else if (kind == 1)
                 dc.Pie(x - r, y - r, x + r, y + r, sx, sy, ex, ey);
             else
                 dc.Chord(x - r, y - r, x + r, y + r, sx, sy, ex, ey);
         });
}

void CCanvas::Arc(int32_t x, int32_t y, int32_t r, int32_t startDegrees, int32_t endDegrees)
{
    ArcShape(0, x, y, r, startDegrees, endDegrees);
}

void CCanvas::Pie(int32_t x, int32_t y, int32_t r, int32_t startDegrees, int32_t endDegrees)
{
    ArcShape(1, x, y, r, startDegrees, endDegrees);
}

void CCanvas::Chord(int32_t x, int32_t y, int32_t r, int32_t startDegrees, int32_t endDegrees)
{
    ArcShape(2, x, y, r, startDegrees, endDegrees);
}

void CCanvas::Polygon(std::span<const Point> points, int32_t count)
{
    // A count below 1 draws nothing; a count above the points given is cut to their number.
    if (count < 1)
        return;
    // Never more points than the script's array holds.
    const size_t n = std::min(points.size(), static_cast<size_t>(count));
    if (n == 0)
        return;
    const std::vector<Point> used(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n));
    Draw(std::nullopt,
         [&](DrawContext& dc)
         {
             dc.SetPen(MakePen());
             dc.SetBrush(FillBrush());
             dc.Polygon(used);
         });
}

void CCanvas::Polygon(qzHTHREAD thread, qzHARRAY points, int32_t count)
{
    if (count < 1)
        return;
    std::vector<Point> copied;
    {
        // The records are copied out inside this block, so the script array is released before
        // drawing.
        const ScriptRecordArray array(thread, points, sizeof(int32_t) * 2);
        const ScriptRecords& r = array.Records();
        const size_t n = std::min(r.count, static_cast<size_t>(count));
        copied.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            // Each record is read as two 32-bit integers, x then y, at a stride of the array's
            // element size.
            std::memcpy(&copied[i].x, r.data + i * r.elementSize, sizeof(int32_t));
            std::memcpy(&copied[i].y, r.data + i * r.elementSize + sizeof(int32_t), sizeof(int32_t));
        }
    }
    // The count is passed again; the other overload still caps it at the copied size.
    Polygon(copied, count);
}

void CCanvas::SetPixel(int32_t x, int32_t y, uint32_t color)
{
    // One pixel is presented as the changed area.
    Draw(Rect{x, y, x + 1, y + 1}, [&](DrawContext& dc) { dc.SetPixel(x, y, color); });
}

uint32_t CCanvas::GetPixel(int32_t x, int32_t y)
{
    // Reads without waiting or presenting; 0 for no device, no surface or a context that fails to
    // open, which cannot be told from a black pixel.
    if (!m_pDevice || !m_pSurface)
        return 0;
    std::unique_ptr<DrawContext> dc;
    if (DrawContext::Open(*m_pSurface, dc) != tessaly::display::kOk || !dc)
        return 0;
    return dc->GetPixel(x, y);
}

void CCanvas::Clear()
{
    WaitUntilReady();
    if (!m_pSurface)
        return;
    if (IsWorkingCanvas() && m_pDevice)
    {
        // Without flipping the primary surface is filled too; then the working surface, and the
        // whole display is presented.
        if (!m_pDevice->GetFlippingEnabled())
            m_pDevice->FillPrimaryRect(m_clrFill, nullptr);
        m_pDevice->FillWorkingRect(m_clrFill, nullptr);
        Present(nullptr);
        WaitUntilReady();
        CountCommand();
        return;
    }
    // Any other canvas is filled with the cached fill pixel and nothing is presented.
    tessaly::display::BltFx fx;
    fx.fillColor = FillPixel();
    m_pSurface->Blt(nullptr, nullptr, nullptr, tessaly::display::kBltColorFill | tessaly::display::kBltWait,
                    &fx);
}

void CCanvas::Text(int32_t x, int32_t y, const std::string& text)
{
    if (!m_pSurface)
        return;
    // The extent is measured on the surface first, so that the changed
    // rectangle is known before drawing.
    int32_t w = 0;
    int32_t h = 0;
    // Measuring opens its own context first; Draw then opens another to draw.
    CalculateTextSize(text, w, h);
    Draw(Rect{x, y, x + w, y + h},
         [&](DrawContext& dc)
         {
             dc.SetTextColor(m_clrText);
             dc.SetBackColor(m_clrTextBack);
             dc.SetBackgroundMode(m_bTransparent ? BackgroundMode::Transparent : BackgroundMode::Opaque);
             // Without a built font the context's default font is used.
             if (m_font)
                 dc.SetFont(m_font->spec);
             dc.TextOut(x, y, text);
         });
}

void CCanvas::CalculateTextSize(const std::string& text, int32_t& width, int32_t& height)
{
    // Zeroed first, so any failure reports 0 by 0.
    width = 0;
    height = 0;
    if (!m_pSurface)
        return;
    std::unique_ptr<DrawContext> dc;
    if (DrawContext::Open(*m_pSurface, dc) != tessaly::display::kOk || !dc)
        return;
    if (m_font)
        dc->SetFont(m_font->spec);
    const Size size = dc->GetTextExtent(text);
    width = size.cx;
    height = size.cy;
}
