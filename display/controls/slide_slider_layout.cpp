// The slider's geometry (sizes in pixels, the axis, tick marks, label boxes
// and the value-to-position mapping both ways), the pictures it renders
// into the image surface cache, its child buttons with their drawing order,
// and the ticks rebuilt from the range and units.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "common/integer.h"
#include "display/controls/control_numbers.h"
#include "display/controls/control_support.h"
#include "display/controls/slide_slider.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/engine/display_utilities.h"
#include "display/stimuli/slide.h"
#include "display/stimuli/slide_state.h"
#include "display/stimuli/stim_text.h"
#include "platform/gfx/draw_context.h"

using tessaly::display::Rect;

namespace
{
// The colour key set on every style that shows a picture drawn in this file.
constexpr uint32_t kKey = controls::kPictureKey;
// The upper bound on ticks in one minor or major pass of RebuildTicks; a pass above it makes no
// ticks at all.
constexpr double kMaxTicksPerPass = 10000;

// Each part is followed by a dash and then the suffix, so {"a","b"} gives "a-b-Slider.memory".
std::string Join(std::initializer_list<std::string> parts)
{
    std::string key;
    for (const std::string& part : parts)
        key += part + "-";
    return key + "Slider.memory";
}
} // namespace

// ---- sizes

bool CSlideSlider::IsSliderPercentText(std::string_view text, bool allowMinus)
{
    // Accepts digits with at most one point, a leading minus only when allowMinus is set, and a
    // final percent sign. "12.5%" and "-3%" pass; "%", "5" and "1.2.3%" fail.
    if (text.size() < 2 || text.back() != '%')
        return false;
    bool point = false;
    for (size_t i = 0; i + 1 < text.size(); ++i)
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            continue;
        if (c == '.' && !point)
            point = true;
        else if (!(c == '-' && i == 0 && allowMinus))
            return false;
    }
    return true;
}

double CSlideSlider::ParseSliderPercent(std::string_view text)
{
    if (!IsSliderPercentText(text, true))
        return 0;
    double value = 0;
    // The percent sign is cut off and the rest is parsed, so "25%" gives 0.25. Texts such as "-%"
    // or ".%" pass the check above but fail here and give 0.
    const std::string number(text.substr(0, text.size() - 1));
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    return result.ec == std::errc() ? value * 0.01 : 0.0;
}

Rect CSlideSlider::LocalRect() const
{
    // The rectangle is moved to the origin, so right and bottom are the width and height.
    const Rect r = const_cast<CSlideSlider*>(this)->GetRect();
    return {0, 0, r.right - r.left, r.bottom - r.top};
}

int32_t CSlideSlider::CrossSize() const
{
    const Rect r = LocalRect();
    // The extent across the axis: the width when vertical, the height when horizontal. AlongSize
    // is the other one.
    return IsVertical() ? r.right : r.bottom;
}

int32_t CSlideSlider::AlongSize() const
{
    const Rect r = LocalRect();
    return IsVertical() ? r.bottom : r.right;
}

int32_t CSlideSlider::SizePixels(const std::string& text, int32_t base, bool paddingTest) const
{
    // Tick padding uses IsPercentText, the other sizes the slider's own check. A percent is taken
    // of base and truncated toward zero, so "25%" of 42 gives 10. Any other text is read as a
    // base-10 integer.
    const bool percent = paddingTest ? IsPercentText(text, true) : IsSliderPercentText(text, true);
    if (percent)
        return static_cast<int32_t>(base * ParseSliderPercent(text));
    return CInteger32(text, 10).m_nValue;
}

int32_t CSlideSlider::GetAxisThicknessPixels() const
{
    return SizePixels(m_strAxisThickness, CrossSize(), false);
}

int32_t CSlideSlider::GetAxisPaddingPixels() const
{
    return SizePixels(m_strAxisPadding, CrossSize(), false);
}

int32_t CSlideSlider::GetMajorTickPaddingPixels() const
{
    // With tick position 2 the ticks cross the axis and GetTickLine ignores padding, so it counts
    // as 0 here as well.
    return m_nTickPosition == 2 ? 0 : SizePixels(m_strMajorTickPadding, CrossSize(), true);
}

int32_t CSlideSlider::GetMinorTickPaddingPixels() const
{
    return m_nTickPosition == 2 ? 0 : SizePixels(m_strMinorTickPadding, CrossSize(), true);
}

int32_t CSlideSlider::GetMajorTickSizePixels() const
{
    // Tick sizes are measured against half the cross size, the room on one side of the centred
    // axis. Integer halving turns a 41-pixel cross size into 20.
    return SizePixels(m_strMajorTickSize, CrossSize() / 2, false);
}

int32_t CSlideSlider::GetMinorTickSizePixels() const
{
    return SizePixels(m_strMinorTickSize, CrossSize() / 2, false);
}

double CSlideSlider::GetMajorTickThicknessPixels() const
{
    // Thickness keeps its fraction: "15%" on a 30-pixel cross size gives 15 * 0.15 = 2.25.
    if (IsSliderPercentText(m_strMajorTickThickness, true))
        return (CrossSize() / 2) * ParseSliderPercent(m_strMajorTickThickness);
    return CInteger32(m_strMajorTickThickness, 10).m_nValue;
}

double CSlideSlider::GetMinorTickThicknessPixels() const
{
    if (IsSliderPercentText(m_strMinorTickThickness, true))
        return (CrossSize() / 2) * ParseSliderPercent(m_strMinorTickThickness);
    return CInteger32(m_strMinorTickThickness, 10).m_nValue;
}

int32_t CSlideSlider::GetTickLabelPaddingPixels() const
{
    return SizePixels(m_strTickLabelPadding, CrossSize(), false);
}

int32_t CSlideSlider::GetTickLabelSizePixels() const
{
    // The label width is a share of the extent along the axis, not across it.
    return SizePixels(m_strTickLabelSize, AlongSize(), false);
}

int32_t CSlideSlider::GetValuePaddingPixels() const
{
    return SizePixels(m_strValuePadding, CrossSize(), false);
}

// ---- geometry

void CSlideSlider::GetAxisGeometry(SliderPoint& start, SliderPoint& end, Rect& area) const
{
    const Rect r = LocalRect();
    const int32_t pad = GetAxisPaddingPixels();
    if (IsVertical())
    {
        // The axis runs through the middle of the cross size, inset by the padding at both ends. A
        // horizontal slider 200 by 40 with 10 pixels of padding runs from (10,20) to (190,20).
        start = {r.right / 2, pad};
        end = {r.right / 2, r.bottom - pad};
    }
    else
    {
        start = {pad, r.bottom / 2};
        end = {r.right - pad, r.bottom / 2};
    }
    // The tick band is as deep as the larger of the shown major and minor ticks with their
    // padding, and 0 when neither is shown.
    const int32_t major = GetMajorTickVisible() ? GetMajorTickSizePixels() + GetMajorTickPaddingPixels() : 0;
    const int32_t minor = GetMinorTickVisible() ? GetMinorTickSizePixels() + GetMinorTickPaddingPixels() : 0;
    const int32_t t = std::max(major, minor);
    if (IsVertical())
    {
        area.top = start.y;
        area.bottom = end.y;
        const int32_t axis = start.x;
        // Position 0 puts the band to the right of a vertical axis or above a horizontal one, 1 to
        // the left or below, and 2 on both sides, as GetTickLine draws them.
        area.left = m_nTickPosition == 1 || m_nTickPosition == 2 ? axis - t : axis;
        area.right = m_nTickPosition == 0 || m_nTickPosition == 2 ? axis + t : axis;
    }
    else
    {
        area.left = start.x;
        area.right = end.x;
        const int32_t axis = start.y;
        area.top = m_nTickPosition == 0 || m_nTickPosition == 2 ? axis - t : axis;
        area.bottom = m_nTickPosition == 1 || m_nTickPosition == 2 ? axis + t : axis;
    }
    // A band of zero width or height is widened by one pixel, so the rectangle is never empty.
    if (area.left == area.right)
        ++area.right;
    if (area.top == area.bottom)
        ++area.bottom;
}

SliderPoint CSlideSlider::ValueToPoint(double x) const
{
    SliderPoint start, end;
    Rect area{};
    GetAxisGeometry(start, end, area);
    const double min = m_dValueMin, max = m_dValueMax;
    // Crossed, too close or not numbers at all: the start.
    if (!(max - min >= 0.001))
        return start;
    // NaN lands on the minimum. Values out of range clamp to the nearer end, and reversal
    // exchanges the ends.
    if (std::isnan(x))
        x = min;
    double f = 0;
    if (x > max)
        f = IsReversed() ? 0 : 1;
    else if (x < min)
        f = IsReversed() ? 1 : 0;
    else
        f = IsReversed() ? (max - x) / (max - min) : (x - min) / (max - min);
    // Only the coordinate along the axis moves, truncated toward zero. With the axis from x 10 to
    // 190, a range of 0 to 100 and x 25, f is 0.25 and gives x 55; reversed, f is 0.75 and gives x
    // 145.
    SliderPoint p = start;
    if (IsVertical())
        p.y = static_cast<int32_t>(start.y + f * (end.y - start.y));
    else
        p.x = static_cast<int32_t>(start.x + f * (end.x - start.x));
    return p;
}

double CSlideSlider::PointToValue(SliderPoint p) const
{
    SliderPoint start, end;
    Rect area{};
    GetAxisGeometry(start, end, area);
    // This is the inverse of ValueToPoint, with the band length equal to the axis length. The
    // fraction is not clamped here, so x 55 gives 25, while a point past an end gives a value
    // outside the range before SnapValue.
    const int32_t length = IsVertical() ? area.bottom - area.top : area.right - area.left;
    const double f =
        length > 0 ? static_cast<double>(IsVertical() ? p.y - start.y : p.x - start.x) / length : 0.0;
    const double span = m_dValueMax - m_dValueMin;
    return SnapValue(IsReversed() ? m_dValueMax - span * f : m_dValueMin + span * f);
}

void CSlideSlider::GetTickLine(double value, int32_t type, SliderPoint& nearEnd, SliderPoint& farEnd) const
{
    // A tick starts at the axis point plus its padding and reaches size pixels further out.
    // Position 2, and any other value than 0 or 1, draws it across the axis from size on one side
    // to size on the other.
    const SliderPoint p = ValueToPoint(value);
    const bool minor = type == CSlideSliderTick::Minor;
    const int32_t pad = minor ? GetMinorTickPaddingPixels() : GetMajorTickPaddingPixels();
    const int32_t size = minor ? GetMinorTickSizePixels() : GetMajorTickSizePixels();
    if (IsVertical())
    {
        switch (m_nTickPosition)
        {
        case 0:
            nearEnd = {p.x + pad, p.y}, farEnd = {p.x + pad + size, p.y};
            break;
        case 1:
            nearEnd = {p.x - pad, p.y}, farEnd = {p.x - pad - size, p.y};
            break;
        default:
            nearEnd = {p.x + size, p.y}, farEnd = {p.x - size, p.y};
            break;
        }
        return;
    }
    switch (m_nTickPosition)
    {
    case 0:
        nearEnd = {p.x, p.y - pad}, farEnd = {p.x, p.y - pad - size};
        break;
    case 1:
        nearEnd = {p.x, p.y + pad}, farEnd = {p.x, p.y + pad + size};
        break;
    default:
        nearEnd = {p.x, p.y + size}, farEnd = {p.x, p.y - size};
        break;
    }
}

Rect CSlideSlider::GetTickLabelRect(double value, int32_t type) const
{
    const int32_t size = GetTickLabelSizePixels();
    const int32_t pad = GetTickLabelPaddingPixels();
    SliderPoint nearEnd, farEnd;
    GetTickLine(value, type, nearEnd, farEnd);
    const Rect r = LocalRect();
    Rect box{};
    const bool valueBelowLeft = m_nValuePosition == 1;
    // Along the axis the box is centred on the tick's far end and is size wide, size/2 on each
    // side, so an odd size loses a pixel. Across the axis it runs from the facing tick end plus
    // padding to the slider's edge. With ticks on both sides, a value position of 1 puts the
    // labels above a horizontal axis or left of a vertical one.
    if (!IsVertical())
    {
        box.left = farEnd.x - size / 2;
        box.right = farEnd.x + size / 2;
        if (m_nTickPosition == 0 || (m_nTickPosition == 2 && valueBelowLeft))
            box.top = 0, box.bottom = farEnd.y - pad;
        else if (m_nTickPosition == 1)
            box.top = farEnd.y + pad, box.bottom = r.bottom;
        else
            box.top = nearEnd.y + pad, box.bottom = r.bottom;
        return box;
    }
    box.top = farEnd.y - size / 2;
    box.bottom = farEnd.y + size / 2;
    if (m_nTickPosition == 1 || (m_nTickPosition == 2 && valueBelowLeft))
        box.left = 0, box.right = farEnd.x - pad;
    else if (m_nTickPosition == 0)
        box.left = farEnd.x + pad, box.right = r.right;
    else
        box.left = nearEnd.x + pad, box.right = r.right;
    return box;
}

Rect CSlideSlider::ToParentRect(const Rect& local) const
{
    const Rect own = const_cast<CSlideSlider*>(this)->GetRect();
    const Rect parent = GetParentRect();
    // Adds the slider's offset inside its parent. A slider at (50,30) in a parent at (0,0) maps
    // local (10,20) to (60,50).
    const int32_t dx = own.left - parent.left, dy = own.top - parent.top;
    return {local.left + dx, local.top + dy, local.right + dx, local.bottom + dy};
}

SliderPoint CSlideSlider::ToParentPoint(SliderPoint local) const
{
    // The point is passed as an empty rectangle and its corner is read back.
    const Rect r = ToParentRect({local.x, local.y, local.x, local.y});
    return {r.left, r.top};
}

// ---- picture names

std::string CSlideSlider::GetBackgroundKey() const
{
    CRtePtr<CSlideState> state;
    state.Attach(GetParentState());
    // The name carries the state size, the slider size and every tick, axis and range setting, so
    // sliders with equal settings share one cached picture and a changed setting never reuses a
    // stale one. Thicknesses enter as integers, as RenderBackground truncates its pen widths too.
    const Rect s = state ? state->GetCurrentRect() : Rect{};
    const Rect r = LocalRect();
    const auto n = [](int64_t v) { return std::to_string(v); };
    const auto d = [](double v) { return FormatDecimal(v, 10, false); };
    const auto yes = [](bool v) { return std::string(v ? "Yes" : "No"); };
    return Join({n(s.right - s.left),
                 n(s.bottom - s.top),
                 n(r.right),
                 n(r.bottom),
                 GetLayout(),
                 GetDisplayOrder(),
                 yes(GetMajorTickVisible()),
                 n(m_nMajorTickColor),
                 n(GetMajorTickSizePixels()),
                 n(GetMajorTickPaddingPixels()),
                 n(static_cast<int64_t>(GetMajorTickThicknessPixels())),
                 d(m_dMajorTickUnits),
                 yes(GetMinorTickVisible()),
                 n(m_nMinorTickColor),
                 n(GetMinorTickSizePixels()),
                 n(GetMinorTickPaddingPixels()),
                 n(static_cast<int64_t>(GetMinorTickThicknessPixels())),
                 d(m_dMinorTickUnits),
                 n(m_nNumberOfDecimals),
                 GetTickPosition(),
                 d(m_dValueMin),
                 d(m_dValueMax),
                 n(GetAxisThicknessPixels()),
                 n(GetAxisPaddingPixels()),
                 n(m_nAxisColor)});
}

std::string CSlideSlider::GetIndicatorKey() const
{
    return std::string(m_nIndicatorType == 1 ? "Round" : "Rectangle") + "-" +
           std::to_string(m_nIndicatorColor) + "-" + GetLayout() + "-Slider.memory";
}

// ---- drawing

CSlideButtonStyle* CSlideSlider::NormalStyleOf(CSlideButton* button)
{
    if (!button)
        return nullptr;
    // Null when there is no button or it has no theme.
    CRtePtr<CSlideButtonTheme> theme;
    theme.Attach(button->GetTheme());
    return theme ? theme->Style(CSlideButtonTheme::Normal) : nullptr;
}

CSlideButton* CSlideSlider::Child(const char* suffix, CRtePtr<CSlideButton>& held, bool* created)
{
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(controls::StateObjects(*this));
    if (!objects)
        return nullptr;
    // Finds or creates the button named after the slider plus the suffix among the state's
    // objects. created is written through, so it must not be null. held is replaced even by a null
    // result, but is left as it was when the state has no objects.
    CSlideButton* button = controls::AcquireChildButton(this, objects.Get(), GetName() + suffix, created);
    if (button && *created)
        button->SetTabStop(false);
    held = button;
    return button;
}

bool CSlideSlider::RenderBackground(const std::string& name, const std::string& displayName)
{
    const Rect r = LocalRect();
    // Nothing is drawn for an empty size, and the caller then leaves rendered false.
    if (r.right <= 0 || r.bottom <= 0)
        return false;
    std::unique_ptr<tessaly::gfx::DrawContext> dc;
    std::shared_ptr<tessaly::display::Surface> surface = controls::NewKeyedPicture(r.right, r.bottom, dc);
    // Colours are masked to their low 24 bits, and pens are at least one pixel wide, so a
    // thickness under 1 still draws.
    const auto line = [&](SliderPoint a, SliderPoint b, int32_t color, double width)
    {
        dc->SetPen({tessaly::gfx::PenStyle::Solid, std::max(1, static_cast<int32_t>(width)),
                    static_cast<uint32_t>(color) & 0xFFFFFF});
        dc->MoveTo(a.x, a.y);
        dc->LineTo(b.x, b.y);
    };
    // The axis is drawn between the points of the range ends, so padding and reversal apply. Ticks
    // of a hidden type are skipped.
    line(ValueToPoint(m_dValueMin), ValueToPoint(m_dValueMax), m_nAxisColor, GetAxisThicknessPixels());
    const uint32_t count = m_pTicks ? m_pTicks->GetCount() : 0;
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> held;
        held.Attach(m_pTicks->RequestItem(i));
        auto* tick = dynamic_cast<CSlideSliderTick*>(held.Get());
        if (!tick)
            continue;
        const bool minor = tick->GetType() == CSlideSliderTick::Minor;
        if (minor ? !GetMinorTickVisible() : !GetMajorTickVisible())
            continue;
        SliderPoint nearEnd, farEnd;
        GetTickLine(tick->GetValueDouble(), tick->GetType(), nearEnd, farEnd);
        line(nearEnd, farEnd, minor ? m_nMinorTickColor : m_nMajorTickColor,
             minor ? GetMinorTickThicknessPixels() : GetMajorTickThicknessPixels());
    }
    // The drawing context is released before the surface is adopted under the key name; the handle
    // is kept in m_backgrounds.
    dc.reset();
    CImageSurfaceHandle handle;
    handle.Adopt(name, displayName, surface);
    m_backgrounds.push_back(handle);
    return true;
}

void CSlideSlider::UpdateSliderLayout()
{
    CDisplayDevice* display = DisplayDevice();
    CRtePtr<CSlideButtonTheme> theme;
    theme.Attach(GetTheme());
    CSlideButtonStyle* normal = theme ? theme->Style(CSlideButtonTheme::Normal) : nullptr;
    // Does nothing until the slider is ready, has a display device and has a normal style.
    if (!m_bReady || !display || !normal)
        return;
    CVisualStim::UpdateLayout();
    const std::string name = GetBackgroundKey();
    const std::string displayName = ImageDisplayKey(display);
    const std::string own = normal->GetText(SP_BackFilename);
    // A background file the author named, one that is not a drawn picture name, turns drawing off
    // and is never overwritten below. rendered is true only when a new picture was drawn in this
    // call.
    const bool authors = !own.empty() && !IsDrawnPictureName(own);
    bool rendered = false;
    if (!authors && !CImageSurfaceHandle::IsCached(name, displayName))
        rendered = RenderBackground(name, displayName);
    // The tick labels, each placed and styled unless its tag keeps that to
    // its author.
    const uint32_t count = m_pTicks ? m_pTicks->GetCount() : 0;
    for (uint32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CRteObject> held;
        held.Attach(m_pTicks->RequestItem(i));
        auto* tick = dynamic_cast<CSlideSliderTick*>(held.Get());
        CSlideButton* label = tick ? tick->PeekSlideButton() : nullptr;
        if (!label)
            continue;
        // Tags are matched without regard to case. ownerdraw skips the label entirely, and each
        // custom word found as a substring of the lowercased tag keeps one setting as the author
        // left it.
        std::string tag = label->GetTag();
        if (stimtext::EqualNoCase(tag, "ownerdraw"))
            continue;
        std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return std::tolower(c); });
        const bool minor = tick->GetType() == CSlideSliderTick::Minor;
        // The box is computed in slider pixels and moved into parent coordinates; the sizes go to
        // the button as text.
        const Rect box = ToParentRect(GetTickLabelRect(tick->GetValueDouble(), tick->GetType()));
        label->SetXAlign("left");
        label->SetYAlign("top");
        label->SetX(std::to_string(box.left));
        label->SetY(std::to_string(box.top));
        label->SetWidth(std::to_string(box.right - box.left));
        label->SetHeight(std::to_string(box.bottom - box.top));
        CSlideButtonStyle* style = NormalStyleOf(label);
        if (!style)
            continue;
        if (tag.find("custombackstyle") == std::string::npos)
            style->SetText(SP_BackStyle, "transparent");
        if (tag.find("customtext") == std::string::npos)
            style->SetText(SP_Text, FormatDecimal(tick->GetValueDouble(), m_nNumberOfDecimals, false));
        // Only major labels are shown, and only while major ticks are shown, unless the tag holds
        // customvisible.
        if (tag.find("customvisible") == std::string::npos)
            label->SetVisible(!minor && GetMajorTickVisible());
        if (tag.find("customtextcolor") == std::string::npos)
            // In the tick's own colour: the styles hold colour values as the
            // ticks do, so exchanging red and blue would show blue ticks
            // with red labels.
            style->SetNumber(SP_TextColor, minor ? m_nMinorTickColor : m_nMajorTickColor);
        // The text leans toward the axis. Labels above a horizontal axis align to the bottom of
        // their box, and labels right of a vertical axis align left. With ticks on both sides the
        // value position decides, as in GetTickLabelRect.
        const char* alignX = "center";
        const char* alignY = "center";
        const bool valueBelowLeft = m_nValuePosition == 1;
        if (IsVertical())
            alignX = m_nTickPosition == 0   ? "left"
                     : m_nTickPosition == 1 ? "right"
                                            : (valueBelowLeft ? "right" : "left");
        else
            alignY = m_nTickPosition == 0   ? "bottom"
                     : m_nTickPosition == 1 ? "top"
                                            : (valueBelowLeft ? "bottom" : "top");
        style->SetText(SP_TextAlignX, alignX);
        style->SetText(SP_TextAlignY, alignY);
    }
    // Unless the author supplied a background, the normal style points at the drawn picture and
    // uses kKey as its colour key.
    if (!authors)
    {
        normal->SetText(SP_BackFilename, name);
        normal->SetNumber(SP_BackColorKey, static_cast<int32_t>(kKey));
        normal->SetNumber(SP_BackUseColorKey, 1);
    }
    // The axis button is placed again only after a new drawing or when it does not exist yet. The
    // final reorder runs only after a new drawing, since UpdateValueText and UpdateIndicator
    // reorder on their own.
    UpdateValueText();
    if (rendered || !m_pAxis)
        UpdateAxisButton();
    UpdateIndicator();
    if (rendered)
        OrderChildButtons();
}

void CSlideSlider::UpdateAxisButton()
{
    if (!m_bReady || !DisplayDevice())
        return;
    bool created = false;
    CSlideButton* axis = Child("Axis", m_pAxis, &created);
    if (!axis)
        return;
    // A new axis button is enabled and placed before the value button in the state's objects.
    if (created)
    {
        axis->SetEnabled(true);
        CRtePtr<CSlideStimCollection> objects;
        objects.Attach(controls::StateObjects(*this));
        if (m_pValueButton)
            MoveCollectionItemBefore(objects.Get(), axis, m_pValueButton.Get());
    }
    SliderPoint start, end;
    Rect area{};
    GetAxisGeometry(start, end, area);
    // The button covers the tick band and 10 more pixels beyond each end of the axis.
    if (IsVertical())
        area.top -= 10, area.bottom += 10;
    else
        area.left -= 10, area.right += 10;
    const Rect box = ToParentRect(area);
    axis->SetXAlign("left");
    axis->SetYAlign("top");
    axis->SetX(std::to_string(box.left));
    axis->SetY(std::to_string(box.top));
    axis->SetWidth(std::to_string(box.right - box.left));
    axis->SetHeight(std::to_string(box.bottom - box.top));
    if (CSlideButtonStyle* style = NormalStyleOf(axis))
        style->SetText(SP_BackStyle, "transparent");
    // The axis button is shown or hidden with the slider itself.
    axis->SetVisible(GetVisible());
}

void CSlideSlider::UpdateIndicator()
{
    CDisplayDevice* display = DisplayDevice();
    if (!m_bReady || !display)
        return;
    bool created = false;
    CSlideButton* indicator = Child("Indicator", m_pIndicator, &created);
    if (!indicator)
        return;
    if (created)
    {
        // A new indicator can be dragged and is placed before the axis button.
        indicator->SetDraggable(true);
        CRtePtr<CSlideStimCollection> objects;
        objects.Attach(controls::StateObjects(*this));
        if (m_pAxis)
            MoveCollectionItemBefore(objects.Get(), indicator, m_pAxis.Get());
    }
    CSlideButtonStyle* style = NormalStyleOf(indicator);
    if (!style)
        return;
    const std::string own = style->GetText(SP_ImgFilename);
    const std::string displayName = ImageDisplayKey(display);
    // With the author's own picture, the button takes that picture's size. Otherwise a 16 by 16
    // circle, or a bar across the axis, is drawn once per key and display and kept in
    // m_indicators. The bar is 22 by 9 on a vertical slider and 9 by 22 on a horizontal one.
    if (!own.empty() && !IsDrawnPictureName(own))
    {
        CImageSurfaceHandle picture;
        picture.Load(own, displayName);
        const Rect size = picture.GetSizeRect();
        indicator->SetWidth(std::to_string(size.right - size.left));
        indicator->SetHeight(std::to_string(size.bottom - size.top));
    }
    else
    {
        const std::string name = GetIndicatorKey();
        const bool round = m_nIndicatorType == 1;
        const int32_t width = round ? 16 : IsVertical() ? 22 : 9;
        const int32_t height = round ? 16 : IsVertical() ? 9 : 22;
        if (!CImageSurfaceHandle::IsCached(name, displayName))
        {
            std::unique_ptr<tessaly::gfx::DrawContext> dc;
            std::shared_ptr<tessaly::display::Surface> surface = controls::NewKeyedPicture(width, height, dc);
            // The colour is masked to its low 24 bits; the circle takes the pen and brush, and the
            // bar is filled.
            const uint32_t color = static_cast<uint32_t>(m_nIndicatorColor) & 0xFFFFFF;
            dc->SetPen({tessaly::gfx::PenStyle::Solid, 1, color});
            dc->SetBrush({tessaly::gfx::BrushStyle::Solid, color});
            if (round)
                dc->Ellipse(0, 0, width, height);
            else
                dc->FillRect({0, 0, width, height}, {tessaly::gfx::BrushStyle::Solid, color});
            dc.reset();
            CImageSurfaceHandle handle;
            handle.Adopt(name, displayName, surface);
            m_indicators.push_back(handle);
        }
        // The style is pointed at the picture on every call, including when the picture was
        // already cached.
        style->SetText(SP_ImgFilename, name);
        style->SetNumber(SP_ImgColorKey, static_cast<int32_t>(kKey));
        style->SetNumber(SP_ImgUseColorKey, 1);
        style->SetText(SP_BackStyle, "transparent");
        indicator->SetWidth(std::to_string(width));
        indicator->SetHeight(std::to_string(height));
    }
    // The indicator is centred on the value's axis point in parent coordinates. ValueToPoint
    // clamps, so a value out of range sits at an end.
    const SliderPoint at = ToParentPoint(ValueToPoint(m_dValue));
    indicator->SetXAlign("center");
    indicator->SetYAlign("center");
    indicator->SetX(std::to_string(at.x));
    indicator->SetY(std::to_string(at.y));
    indicator->SetVisible(GetVisible());
    OrderChildButtons();
}

void CSlideSlider::UpdateValueText()
{
    if (!m_bReady || !DisplayDevice())
        return;
    bool created = false;
    CSlideButton* value = Child("Value", m_pValueButton, &created);
    if (!value)
        return;
    if (created)
    {
        // A new value button gets the label theme as its theme's parent and is placed before the
        // slider.
        CRtePtr<CSlideButtonTheme> theme;
        theme.Attach(value->GetTheme());
        if (theme)
            theme->SetParent(m_pLabelTheme.Get());
        CRtePtr<CSlideStimCollection> objects;
        objects.Attach(controls::StateObjects(*this));
        MoveCollectionItemBefore(objects.Get(), value, this);
    }
    CSlideButtonStyle* style = NormalStyleOf(value);
    if (!style)
        return;
    const Rect r = LocalRect();
    const int32_t pad = GetValuePaddingPixels();
    const bool belowLeft = m_nValuePosition == 1;
    // The box is the whole slider, inset by the value padding across the axis only. The text goes
    // to the side the value position names: on a horizontal slider, position 1 aligns it to the
    // bottom.
    Rect box = r;
    if (IsVertical())
    {
        style->SetText(SP_TextAlignX, belowLeft ? "left" : "right");
        style->SetText(SP_TextAlignY, "center");
        box.left += pad;
        box.right -= pad;
    }
    else
    {
        style->SetText(SP_TextAlignX, "center");
        style->SetText(SP_TextAlignY, belowLeft ? "bottom" : "top");
        box.top += pad;
        box.bottom -= pad;
    }
    box = ToParentRect(box);
    value->SetXAlign("left");
    value->SetYAlign("top");
    value->SetX(std::to_string(box.left));
    value->SetY(std::to_string(box.top));
    value->SetWidth(std::to_string(box.right - box.left));
    value->SetHeight(std::to_string(box.bottom - box.top));
    // The button is disabled and shows the current value, formatted with m_nNumberOfDecimals, in
    // the value colour.
    value->SetEnabled(false);
    style->SetNumber(SP_TextColor, m_nValueColor);
    style->SetText(SP_Text, FormatDecimal(m_dValue, m_nNumberOfDecimals, false));
    style->SetText(SP_BackStyle, "transparent");
    value->SetVisible(GetValueVisible());
    OrderChildButtons();
}

void CSlideSlider::OrderChildButtons()
{
    CRtePtr<CSlideStimCollection> objects;
    objects.Attach(controls::StateObjects(*this));
    if (!objects)
        return;
    // Each move is made relative to a button already placed, so the steps leave the relative order
    // indicator, axis, value button, slider. A step whose button is missing is skipped.
    if (m_pValueButton)
        MoveCollectionItemBefore(objects.Get(), m_pValueButton.Get(), this);
    if (m_pAxis && m_pValueButton)
        MoveCollectionItemBefore(objects.Get(), m_pAxis.Get(), m_pValueButton.Get());
    if (m_pIndicator && m_pAxis)
        MoveCollectionItemBefore(objects.Get(), m_pIndicator.Get(), m_pAxis.Get());
}

// ---- ticks

void CSlideSlider::RebuildTicks()
{
    CRtePtr<CSlideState> state;
    CRtePtr<CSlide> slide;
    CRtePtr<CSlideStimCollection> objects;
    // Objects are taken from the state only when both the state and the slide are found.
    if (controls::StateAndSlide(*this, state, slide))
        objects.Attach(state->GetObjects());
    if (!m_bReady || !m_pTicks || !m_pLabelButtons || !objects)
        return;
    // Existing ticks are removed. Label buttons remain in m_pLabelButtons and are looked up by
    // name below for reuse.
    m_pTicks->InternalRemoveAll();
    // Minor ticks are made before major ones, so where both fall on one value AddSorted keeps the
    // minor tick first. A pass is skipped when its unit is below the minimum snap unit, or when
    // the major unit is, even for the minor pass.
    for (int32_t type : {CSlideSliderTick::Minor, CSlideSliderTick::Major})
    {
        const double units = type == CSlideSliderTick::Minor ? m_dMinorTickUnits : m_dMajorTickUnits;
        if (m_dMajorTickUnits < controls::kMinimumSnapUnit || units < controls::kMinimumSnapUnit)
            continue;
        const double step = IsReversed() ? -units : units;
        // Every tick has a label button: a range far wider than its unit
        // would make more of them than any display has pixels for, and a
        // unit lost in the rounding of a large value would never end.
        const double ticks = std::abs(m_dValueMax - m_dValueMin) / units + 1;
        // The negated test also skips a NaN or infinite count.
        if (!(ticks <= kMaxTicksPerPass))
            continue;
        // last leaves one spare step for rounding, and the break below ends the pass. A range of 0
        // to 10 in units of 3 gives 4.33 and last 5, with ticks at 0, 3, 6 and 9; the next value,
        // 12, passes the maximum.
        const auto last = static_cast<int32_t>(ticks) + 1;
        // A reversed slider starts at the maximum and steps down until it passes the minimum.
        double v = IsReversed() ? m_dValueMax : m_dValueMin;
        for (int32_t n = 1; n <= last; ++n)
        {
            // Labels are named by type and count, so the nth minor tick gets the same button on
            // every rebuild.
            const std::string name = GetName() + (type == CSlideSliderTick::Minor ? "Minor" : "Major") +
                                     "Label" + std::to_string(n);
            CRtePtr<CRteObject> found;
            found.Attach(m_pLabelButtons->RequestItem(name));
            CRtePtr<CSlideButton> label = controls::Held<CSlideButton>(found.Get());
            if (!label)
            {
                bool created = false;
                label = controls::AcquireChildButton(this, objects.Get(), name, &created);
                if (label && created)
                {
                    label->SetTabStop(false);
                    CRtePtr<CSlideButtonTheme> theme;
                    theme.Attach(label->GetTheme());
                    if (theme)
                        theme->SetParent(m_pLabelTheme.Get());
                    // A new label gets the label theme as its theme's parent, goes before the
                    // slider in the state's objects and starts hidden.
                    MoveCollectionItemBefore(objects.Get(), label.Get(), this);
                    label->SetVisible(false);
                }
                // The label is kept under its name for later rebuilds. A tick can still get a null
                // label, and then shows none.
                if (label)
                    m_pLabelButtons->InternalAdd(label.Get(), name);
            }
            CRtePtr<CSlideSliderTick> tick;
            tick.Attach(
                new CSlideSliderTick(v, FormatDecimal(v, m_nNumberOfDecimals, false), type, label.Get()));
            m_pTicks->AddSorted(tick.Get());
            v += step;
            if (IsReversed() ? v < m_dValueMin : v > m_dValueMax)
                break;
        }
    }
    // All label buttons are hidden, including ones left from an earlier, longer rebuild.
    // UpdateSliderLayout then shows the major labels of the current ticks.
    for (uint32_t i = 1; i <= m_pLabelButtons->GetCount(); ++i)
    {
        CRtePtr<CRteObject> held;
        held.Attach(m_pLabelButtons->RequestItem(i));
        if (auto* label = dynamic_cast<CSlideButton*>(held.Get()))
            label->SetVisible(false);
    }
    UpdateSliderLayout();
}
