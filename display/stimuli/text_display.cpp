// The text display.
#include "display/stimuli/text_display.h"

#include <cmath>
#include <cstdlib>

#include "common/leading_integer.h"
#include "core/runtime/context_values.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "platform/gfx/draw_context.h"

using namespace tessaly::display;
using namespace tessaly::gfx;
using tessaly::xml::XmlNode;

// The base constructor has already attached the first open display, if there is one, so the font
// is sized for that display.
CTextDisplay::CTextDisplay()
{
    // Text drawn before any font property is set uses the default font.
    CreateTextFont();
}

CTextDisplay::~CTextDisplay() = default;

// The font is dropped before the base class shuts down.
void CTextDisplay::Shutdown()
{
    m_font.reset();
    CStimDisplay::Shutdown();
}

// The base attaches the device first, so the new font is made with that display's name.
void CTextDisplay::EnsureDisplayDevice()
{
    CVisualStim::EnsureDisplayDevice();
    CreateTextFont();
}

// The size is kept in tenths of a point. On failure, m_font keeps its previous font and false is
// returned. ChangeFont relies on that false to undo the property change.
bool CTextDisplay::CreateTextFont()
{
    const uint32_t style = DpiFontStyle(m_bFontBold, m_bFontItalic, m_bFontUnderline, m_bFontStrikeout);
    // Without a display the size is taken at the default resolution.
    const std::string display = DisplayDevice() ? DisplayDevice()->GetName() : std::string();
    std::optional<DpiFont> font = CreateDpiFont(nullptr, display, m_strFontName, m_nFontSize, style);
    if (!font)
        return false;
    m_font = std::move(font);
    return true;
}

// The field is set before the font is made, because CreateTextFont reads the fields. If the font
// cannot be made, the old value is put back, so the fields keep describing the font that is still
// in m_font.
template <class T> bool CTextDisplay::ChangeFont(T& field, T value)
{
    T old = field;
    field = std::move(value);
    if (CreateTextFont())
        return true;
    field = std::move(old);
    return false;
}

bool CTextDisplay::SetFontName(std::string_view name)
{
    return ChangeFont(m_strFontName, std::string(name));
}

bool CTextDisplay::SetFontBold(bool on)
{
    return ChangeFont(m_bFontBold, on);
}

bool CTextDisplay::SetFontItalic(bool on)
{
    return ChangeFont(m_bFontItalic, on);
}

bool CTextDisplay::SetFontUnderline(bool on)
{
    return ChangeFont(m_bFontUnderline, on);
}

bool CTextDisplay::SetFontStrikeout(bool on)
{
    return ChangeFont(m_bFontStrikeout, on);
}

// The copy gives strtod a terminated string, which a string_view need not be. A negative size is
// ignored, and text without a number sets size 0.
void CTextDisplay::SetFontSize(std::string_view text)
{
    // The C library's reading: text that does not start with a number is 0.
    const std::string copy(text);
    const double points = std::strtod(copy.c_str(), nullptr);
    if (points >= 0)
        SetFontSizePoints(points);
}

// For example, 12.5 points gives 120 from the whole part. Its tenths are 125, which is divisible
// by 5 but not by 10, so 5 is added to make 125. 12.7 gives tenths 127, so it stays 120. A NaN
// fails the comparison and is refused.
bool CTextDisplay::SetFontSizePoints(double points)
{
    const double whole = std::trunc(points);
    if (!(whole < 214748364.0))
        return false; // no font is that large, and the tenths would overflow
    int32_t tenths = static_cast<int32_t>(whole) * 10;
    const auto inTenths = static_cast<int64_t>(std::trunc(points * 10.0));
    if (inTenths % 5 == 0 && inTenths % 10 != 0)
        tenths += 5;
    return ChangeFont(m_nFontSize, tenths);
}

// The last digit of the tenths becomes the decimal. For example, 180 gives "18", 125 gives "12.5",
// 5 gives ".5", and 0 gives "".
std::string CTextDisplay::GetFontSize() const
{
    const std::string digits = std::to_string(m_nFontSize);
    std::string out = digits.substr(0, digits.size() - 1);
    if (digits.back() != '0')
        out += std::string(".") + digits.back();
    return out;
}

// Each listed element is handed to the callback with its text. Font switches start from their
// current values. Any element not handled here goes to ApplyVisualProperty, which covers the
// geometry, colours, styles and display name.
void CTextDisplay::LoadXml(const XmlNode* node, int32_t value)
{
    LoadObjectData(node, value,
                   {"ForeColor",
                    "BackColor",
                    "BorderColor",
                    "BorderWidth",
                    "BackStyle",
                    "X",
                    "Y",
                    "Width",
                    "Height",
                    "XAlign",
                    "YAlign",
                    "AlignHorizontal",
                    "AlignVertical",
                    "FontName",
                    "FontSize",
                    "FontBold",
                    "FontItalic",
                    "FontUnderline",
                    "FontStrikeout",
                    "ClearAfter",
                    "Text",
                    "WordWrap",
                    "DisplayName"},
                   [this](std::string_view element, const std::string& text)
                   {
                       if (element == "WordWrap")
                       {
                           // Read as a number, even from an attribute reference; an
                           // absent element switches wrapping off.
                           size_t end = 0;
                           SetWordWrap(ReadLeadingInt64(text, end) != 0);
                       }
                       else if (element == "FontName")
                           SetFontName(text);
                       else if (element == "FontSize")
                           SetFontSize(text);
                       else if (element == "FontBold")
                           SetFontBold(FontSwitchFromDefinition(text, m_bFontBold));
                       else if (element == "FontItalic")
                           SetFontItalic(FontSwitchFromDefinition(text, m_bFontItalic));
                       else if (element == "FontUnderline")
                           SetFontUnderline(FontSwitchFromDefinition(text, m_bFontUnderline));
                       else if (element == "FontStrikeout")
                           SetFontStrikeout(FontSwitchFromDefinition(text, m_bFontStrikeout));
                       else if (element == "Text")
                           SetText(text);
                       else
                           ApplyVisualProperty(element, text);
                   },
                   {"WordWrap"});
    // Loaded with its display open: its font and surface are made now,
    // before anything is timed.
    WarmUp();
}

// Rendering happens into the stimulus's own surface ahead of the onset. If the draw context cannot
// be opened, the method returns without marking the stimulus prepared.
void CTextDisplay::DoSetup()
{
    if (!DisplayDevice())
        ThrowDisplayError(11103);
    Rect inner;
    if (!PrepareRenderingSurface(inner))
        ThrowDisplayError(11103);
    std::unique_ptr<DrawContext> dc;
    if (Failed(DrawContext::Open(*GetRenderingSurface(), dc)))
        return;
    // Word wrap and horizontal alignment become draw-text flags. Left alignment needs no flag.
    uint32_t format = m_bWordWrap ? static_cast<uint32_t>(kDtWordBreak) : 0u;
    if (GetAlignHorizontal() == kAlignCenter)
        format |= kDtCenter;
    else if (GetAlignHorizontal() == kAlignRight)
        format |= kDtRight;
    dc->SetTextColor(GetForeColor());
    dc->SetBackgroundMode(BackgroundMode::Transparent);
    if (m_font)
        dc->SetFont(m_font->spec);
    dc->SetPen({PenStyle::Null, 0, 0});
    dc->SetBrush({BrushStyle::Null, 0});

    Rect textRect = inner;
    // For the vertical axis kAlignLeft means top, which the plain draw already gives. For centre
    // and bottom, the text is measured first with kDtCalcRect.
    if (GetAlignVertical() != kAlignLeft)
    {
        Rect measured = inner;
        dc->DrawText(m_strText, measured, format | kDtCalcRect);
        const int32_t height = measured.Height();
        if (GetAlignVertical() == kAlignCenter)
        {
            // For example, with an inner rectangle from 0 to 200 and a measured height of 40, the
            // text runs from 0 + 100 - 20 = 80 to 120.
            textRect.top = measured.top + inner.Height() / 2 - height / 2;
            textRect.bottom = textRect.top + height;
        }
        else
        {
            textRect.bottom = inner.bottom;
            textRect.top = inner.bottom - height;
        }
    }
    dc->DrawText(m_strText, textRect, format);
    dc.reset();
    SetPrepared(true);
}
