// Drawn slide sub-objects and the slide text.
#include "display/stimuli/slide_visual.h"

#include <cmath>

#include "common/leading_integer.h"
#include "common/persist_xml.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/script/thread_runner.h"
#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/stimuli/stim_presentation.h"

using tessaly::display::BltFx;
using tessaly::display::Rect;
using tessaly::display::Surface;
namespace gfx = tessaly::gfx;

namespace
{

// Colour-fills the rectangle with the pixel value in one blit that waits for completion. An empty
// rectangle is skipped, so a side strip that comes out empty paints nothing.
void FillSurfaceRect(Surface& surface, const Rect& r, uint32_t pixel)
{
    if (r.IsEmpty())
        return;
    BltFx fx;
    fx.fillColor = pixel;
    surface.Blt(&r, nullptr, nullptr, tessaly::display::kBltColorFill | tessaly::display::kBltWait, &fx);
}

// Only the leading integer counts, as ReadLeadingInt64 reads it, narrowed to 32 bits; the end
// position it reports is not used.
int32_t ReadBorderWidth(const std::string& text)
{
    size_t end = 0;
    return static_cast<int32_t>(ReadLeadingInt64(text, end));
}

} // namespace

void CSlideVisualStim::SetDisplayDevice(CDisplayDevice* device)
{
    // Setting the device it already has does nothing, so the kept-parent dance below runs only on
    // a real change.
    if (device == DisplayDevice())
        return;
    // The base form clears the parent area; a sub-object's comes from its
    // state and stays.
    m_rcKeptParent = GetParentRect();
    // While this flag is set, OnDisplayDeviceSet lays out against the kept rectangle rather than
    // the current parent area.
    m_bKeepParent = true;
    try
    {
        CVisualStim::SetDisplayDevice(device);
    }
    catch (...)
    {
        // On failure the flag is cleared and the error passes on; the parent area is not put back
        // in that case.
        m_bKeepParent = false;
        throw;
    }
    m_bKeepParent = false;
    // Puts the state-given parent area back after the base call.
    SetParentRect(&m_rcKeptParent);
}

void CSlideVisualStim::OnDisplayDeviceSet()
{
    // Without a device there is nothing to measure geometry against, so the layout is left as it
    // is.
    if (!DisplayDevice())
        return;
    const Rect parent = m_bKeepParent ? m_rcKeptParent : GetParentRect();
    // Setting the parent again parses the geometry texts against it.
    const Rect none{};
    // An empty parent is set first, then the real one, so the real one is always set anew.
    SetParentRect(&none);
    SetParentRect(&parent);
    UpdateLayout();
}

void CSlideVisualStim::Shutdown()
{
    ReleaseGdiObjects();
    CSlideStim::Shutdown();
}

void CSlideVisualStim::Draw(CCanvas* canvas)
{
    CDisplayDevice* device = DisplayDevice();
    // With a canvas, the sub-object is drawn only into the canvas surface and nothing is
    // presented. A canvas without a surface draws nothing.
    if (canvas)
    {
        if (canvas->GetDisplayDevice() != device)
            ThrowDisplayError(10048);
        if (!qzxThreadAllowYield(nullptr))
            ThrowDisplayError(11145, "SlideVisualStim.Draw");
        if (std::shared_ptr<Surface> surface = canvas->GetSurface())
            DrawTo(surface.get(), true);
        return;
    }
    // Without a device or a working surface, drawing is silently skipped.
    if (!device)
        return;
    const std::shared_ptr<Surface> working = device->GetWorkingSurface();
    if (!working)
        return;
    DrawTo(working.get(), true);
    // The current rectangle must reflect the latest geometry before it is clipped to the display.
    UpdateLayout();
    // Only the part on the display is presented. For example, a rectangle {-10,0,50,40} on a
    // display {0,0,800,600} presents {0,0,50,40}, and one wholly off-screen presents nothing.
    const Rect shown = Intersect(GetCurrentRect(), device->GetRect());
    if (shown.IsEmpty())
        return;
    stimpresent::PresentWorkingSurfaceRect(*device, shown);
}

void CSlideVisualStim::LoadVisualProperties(const tessaly::xml::XmlNode& node, bool withForeColor)
{
    // Some callers pass false and leave the fore colour alone. Each property holding an attribute
    // reference is skipped by ApplySlideProperty.
    if (withForeColor)
        ApplySlideProperty(node, "ForeColor", [this](const std::string& t) { SetForeColor(qzxGetColor(t)); });
    ApplySlideProperty(node, "BackColor", [this](const std::string& t) { SetBackColor(qzxGetColor(t)); });
    ApplySlideProperty(node, "BackStyle", [this](const std::string& t) { SetBackStyle(t); });
    ApplySlideProperty(node, "BorderColor", [this](const std::string& t) { SetBorderColor(qzxGetColor(t)); });
    ApplySlideProperty(node, "BorderWidth",
                       [this](const std::string& t) { SetBorderWidth(ReadBorderWidth(t)); });
    ApplySlideProperty(node, "X", [this](const std::string& t) { SetX(t); });
    ApplySlideProperty(node, "Y", [this](const std::string& t) { SetY(t); });
    ApplySlideProperty(node, "Width", [this](const std::string& t) { SetWidth(t); });
    ApplySlideProperty(node, "Height", [this](const std::string& t) { SetHeight(t); });
    ApplySlideProperty(node, "XAlign", [this](const std::string& t) { SetXAlign(t); });
    ApplySlideProperty(node, "YAlign", [this](const std::string& t) { SetYAlign(t); });
    ApplySlideProperty(node, "AlignHorizontal", [this](const std::string& t) { SetAlignHorizontal(t); });
    ApplySlideProperty(node, "AlignVertical", [this](const std::string& t) { SetAlignVertical(t); });
}

// For example, {10,10,110,60} with a border of 5 becomes {15,15,105,55}. A zero or negative width
// leaves the rectangle unchanged.
Rect ShrinkByBorder(const Rect& rect, int32_t border)
{
    return border > 0 ? Rect{rect.left + border, rect.top + border, rect.right - border, rect.bottom - border}
                      : rect;
}

Rect PaintBorderAndBack(CVisualStim& stim, Surface& surface, const Rect& rc)
{
    const int32_t b = stim.GetBorderWidth();
    const Rect inner = ShrinkByBorder(rc, b);
    // The four strips are left, top, right and bottom; they overlap at the corners. With a border
    // of 5 on {10,10,110,60}, the left strip is {10,10,15,60}.
    if (b > 0)
    {
        const uint32_t border = stim.PrepareBorderPixel(&surface);
        FillSurfaceRect(surface, {rc.left, rc.top, inner.left, rc.bottom}, border);
        FillSurfaceRect(surface, {rc.left, rc.top, rc.right, inner.top}, border);
        FillSurfaceRect(surface, {inner.right, rc.top, rc.right, rc.bottom}, border);
        FillSurfaceRect(surface, {rc.left, inner.bottom, rc.right, rc.bottom}, border);
    }
    // A background that is not opaque leaves the inner area untouched, so what was on the surface
    // shows through.
    if (stim.GetBackStyle() == CVisualStim::kBackStyleOpaque)
        FillSurfaceRect(surface, inner, stim.PrepareBackPixel(&surface));
    return inner;
}

Rect CSlideVisualStim::PaintFrame(Surface& surface)
{
    // The layout is updated first, so the frame follows the current geometry and parent area.
    UpdateLayout();
    return PaintBorderAndBack(*this, surface, GetCurrentRect());
}

CClock* CSlideVisualStim::BeginLoad(int32_t error, int32_t marker, uint64_t& start)
{
    // Without a realtime clock, it returns null at once: start is not written and the device is
    // not checked.
    CClock* clock = qzxGetRealtimeClock();
    if (!clock)
        return nullptr;
    start = clock->GetTimeMicrosec();
    CDisplayDevice* device = DisplayDevice();
    // A missing device, or one without DirectDraw, raises the caller's error number with its
    // marker after start is recorded.
    if (!device || !device->HasDirectDraw())
        ThrowDisplayError(error, marker);
    return clock;
}

void DrawStimulusText(gfx::DrawContext& dc, std::string_view text, const Rect& inner, uint32_t flags,
                      int32_t alignVertical)
{
    Rect textRect = inner;
    // kAlignRight stands for bottom here. The text is first measured with kDtCalcRect to find its
    // height.
    if (alignVertical == CVisualStim::kAlignCenter || alignVertical == CVisualStim::kAlignRight)
    {
        Rect measured = inner;
        dc.DrawText(text, measured, flags | gfx::kDtCalcRect);
        if (alignVertical == CVisualStim::kAlignCenter)
        {
            // For example, an inner height of 100 with a measured height of 40 gives m = 50 - 20 =
            // 30, so the text starts 30 below the inner top.
            const int32_t m = inner.Height() / 2 - measured.Height() / 2;
            textRect = Rect{inner.left, inner.top + m, inner.right, measured.bottom + m};
        }
        else
        {
            // Bottom alignment shifts the top down by the space left under the measured text. For
            // example, inner {0,0,200,100} with a measured bottom of 40 starts the text at 60.
            textRect =
                Rect{inner.left, inner.top + (inner.bottom - measured.bottom), inner.right, inner.bottom};
        }
    }
    // A text taller than its rectangle starts above it and is cut here.
    dc.SetClipRect(inner);
    dc.DrawText(text, textRect, flags);
    dc.SetClipRect(std::nullopt);
}

CSlideText::CSlideText()
{
    // No device is known yet, so the font is made for an empty device name.
    MakeFont();
}

void CSlideText::Shutdown()
{
    m_font.reset();
    CSlideVisualStim::Shutdown();
}

void CSlideText::EnsureDisplayDevice()
{
    CVisualStim::EnsureDisplayDevice();
    // The font is remade for the device's name once the device is known.
    MakeFont();
}

bool CSlideText::MakeFont()
{
    const uint32_t style = DpiFontStyle(m_bFontBold, m_bFontItalic, m_bFontUnderline, m_bFontStrikeout);
    CDisplayDevice* device = DisplayDevice();
    std::optional<DpiFont> font =
        CreateDpiFont(nullptr, device ? device->GetName() : std::string(), m_strFontName, m_nFontSize, style);
    // A font that cannot be made leaves the previous one in m_font, and the caller is told by
    // false.
    if (!font)
        return false;
    m_font = std::move(font);
    return true;
}

template <class T> void CSlideText::SetFontField(T& field, T value)
{
    T old = std::move(field);
    field = std::move(value);
    // The old value is restored when no font can be made from the new one, so the fields always
    // describe the font held.
    if (!MakeFont())
        field = std::move(old);
}

void CSlideText::SetFontName(std::string_view name)
{
    SetFontField(m_strFontName, std::string(name));
}

void CSlideText::SetFontBold(bool on)
{
    SetFontField(m_bFontBold, on);
}

void CSlideText::SetFontItalic(bool on)
{
    SetFontField(m_bFontItalic, on);
}

void CSlideText::SetFontUnderline(bool on)
{
    SetFontField(m_bFontUnderline, on);
}

void CSlideText::SetFontStrikeout(bool on)
{
    SetFontField(m_bFontStrikeout, on);
}

void CSlideText::SetFontPointSize(double points)
{
    const double whole = std::trunc(points);
    // NaN, infinite and very large sizes are ignored, which also keeps the int casts below from
    // overflowing.
    if (!(std::fabs(points) < 1e8))
        return; // no size a font could take
    // Sizes are kept in tenths, snapped to whole or half points. For example, 12.5 gives 120, then
    // cut 125 adds 5 to make 125, while 12.7 gives 120.
    int32_t tenths = static_cast<int32_t>(whole) * 10;
    const int64_t cut = static_cast<int64_t>(std::trunc(points * 10.0));
    if (cut % 5 == 0 && cut % 10 != 0)
        tenths += 5;
    SetFontField(m_nFontSize, tenths);
}

void CSlideText::SetFontSize(std::string_view text)
{
    // The leading decimal number: sign, digits, a point and more digits.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
    }
    const std::string number(text.substr(start, i - start));
    const double value = (number.empty() || number == "+" || number == "-") ? 0.0 : std::atof(number.c_str());
    // Negative sizes are ignored. Text with no number reads as 0, which sets the size to 0.
    if (value >= 0 || text == "0")
        SetFontPointSize(value);
}

std::string CSlideText::GetFontSize() const
{
    // A size of 0 reads as the empty text.
    if (m_nFontSize == 0)
        return {};
    const std::string digits = std::to_string(m_nFontSize);
    // The tenths digit becomes a decimal only when it is not 0. For example, 125 gives "12.5", 120
    // gives "12" and 5 gives ".5".
    std::string result = digits.substr(0, digits.size() - 1);
    if (digits.back() != '0')
        result += std::string(".") + digits.back();
    return result;
}

void CSlideText::SetText(std::string_view text)
{
    if (text != m_strText)
        m_strText = text;
}

void CSlideText::LoadXml(const tessaly::xml::XmlNode* node, int32_t /*value*/)
{
    // A null or empty node loads nothing and leaves every property as it was.
    if (!node || !*node)
        return;
    LoadName(*node);
    LoadVisualProperties(*node, true);
    ApplySlideProperty(*node, "Text", [this](const std::string& t) { SetText(t); });
    ApplySlideProperty(*node, "FontName", [this](const std::string& t) { SetFontName(t); });
    ApplySlideProperty(*node, "FontSize", [this](const std::string& t) { SetFontSize(t); });
    // Each switch is read against its current value, then set through the font setter, so a font
    // that cannot be made keeps the old switch.
    ApplySlideProperty(*node, "FontBold",
                       [this](const std::string& t)
                       { SetFontBold(FontSwitchFromDefinition(t, m_bFontBold)); });
    ApplySlideProperty(*node, "FontItalic",
                       [this](const std::string& t)
                       { SetFontItalic(FontSwitchFromDefinition(t, m_bFontItalic)); });
    ApplySlideProperty(*node, "FontUnderline",
                       [this](const std::string& t)
                       { SetFontUnderline(FontSwitchFromDefinition(t, m_bFontUnderline)); });
    ApplySlideProperty(*node, "FontStrikeout",
                       [this](const std::string& t)
                       { SetFontStrikeout(FontSwitchFromDefinition(t, m_bFontStrikeout)); });
    ApplySlideProperty(*node, "Visible", [this](const std::string& t) { SetVisible(qzxGetLogical(t)); });
    // WordWrap is read as a number directly, not through ApplySlideProperty; a missing element
    // reads as 0, which means off.
    m_bWordWrap = PersistXML_GetLong(*node, "WordWrap", 0) != 0;
}

void CSlideText::DrawTo(Surface* surface, bool /*frame*/)
{
    UpdateLayout();
    // Without a surface, only the layout is refreshed.
    if (!surface)
        return;
    const Rect inner = PaintFrame(*surface);
    std::unique_ptr<gfx::DrawContext> dc;
    // If no draw context opens, the frame is already painted but the text is not drawn.
    if (tessaly::display::Failed(gfx::DrawContext::Open(*surface, dc)) || !dc)
        return;
    uint32_t flags = m_bWordWrap ? static_cast<uint32_t>(gfx::kDtWordBreak) : 0u;
    if (GetAlignHorizontal() == kAlignCenter)
        flags |= gfx::kDtCenter;
    else if (GetAlignHorizontal() == kAlignRight)
        flags |= gfx::kDtRight;
    dc->SetTextColor(GetForeColor());
    // The background mode is transparent so the text leaves the painted background around its
    // glyphs.
    dc->SetBackgroundMode(gfx::BackgroundMode::Transparent);
    // Without a made font, the draw context's own font is used.
    if (m_font)
        dc->SetFont(m_font->spec);
    DrawStimulusText(*dc, m_strText, inner, flags, GetAlignVertical());
}
