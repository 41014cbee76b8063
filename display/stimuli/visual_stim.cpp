// Geometry, colours and display device of a visible stimulus.
#include "display/stimuli/visual_stim.h"

#include <algorithm>
#include <cctype>

#include "common/leading_integer.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "display/engine/display_device.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_strings.h"
#include "display/stimuli/stim_presentation.h"
#include "display/stimuli/stim_text.h"

using tessaly::display::Rect;
using tessaly::display::Surface;

namespace
{

// The C library's reading of a long: 32 bits, clamped.
int32_t ReadLong(std::string_view text)
{
    // Reads the leading integer and clamps it to 32 bits, so "99999999999" gives INT32_MAX and
    // "12abc" gives 12.
    size_t end = 0;
    const int64_t n = ReadLeadingInt64(text, end);
    return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

// The text cut at a percent sign to its leading run of sign and digit
// characters; true when there was a percent sign.
bool CutPercent(std::string& text)
{
    // Only a text containing '%' is cut. For example, "25%" becomes "25" and "12abc%" becomes
    // "12". A text without '%' stays whole, so a kept text such as "12abc" survives.
    if (text.find('%') == std::string::npos)
        return false;
    const size_t run = text.find_first_not_of("+-0123456789");
    text.resize(run == std::string::npos ? text.size() : run);
    return true;
}

// Coordinates stay inside 32 bits however large the texts are.
int32_t Clamp32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The percentage is worked in double and clamped before the conversion. For example, 33% of 1000
// gives 330.
int32_t PercentOf(int32_t n, int32_t size)
{
    const double value = static_cast<double>(n) / 100.0 * static_cast<double>(size);
    return Clamp32(static_cast<int64_t>(std::clamp(value, -2147483648.0, 2147483647.0)));
}

} // namespace

// The call is qualified, but during construction derived overrides would not run anyway. With no
// display open, the parent stays empty.
CVisualStim::CVisualStim()
{
    CRtePtr<CDisplayDevice> first;
    first.Attach(GetDisplayDeviceList()->GetFirstDevice());
    m_pDisplayDevice = first;
    if (m_pDisplayDevice)
        CVisualStim::OnDisplayDeviceSet();
}

CVisualStim::~CVisualStim() = default;

// Only when no device is attached, for example after ReleaseGdiObjects, is the first open display
// attached again.
void CVisualStim::EnsureDisplayDevice()
{
    if (m_pDisplayDevice)
        return;
    CRtePtr<CDisplayDevice> first;
    first.Attach(GetDisplayDeviceList()->GetFirstDevice());
    if (first)
        SetDisplayDevice(first);
}

// Devices are numbered from 1 to count and compared without regard to case. An empty name leaves
// the device as it is. No match throws 11052 with the name.
void CVisualStim::SetDisplayDeviceByName(std::string_view name)
{
    if (name.empty())
        return;
    CDisplayDeviceList* list = GetDisplayDeviceList();
    const int32_t count = list->GetCount();
    for (int32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CDisplayDevice> device;
        device.Attach(list->GetDevice(i));
        if (device && stimtext::EqualNoCase(device->GetName(), name))
        {
            SetDisplayDevice(device);
            return;
        }
    }
    ThrowDisplayError(11052, std::string(name));
}

// The extra surface and the cached back pixel belong to the old device, so they are dropped and
// marked stale. The parent is emptied until OnDisplayDeviceSet puts in the new display's
// rectangle.
void CVisualStim::SetDisplayDevice(CDisplayDevice* device)
{
    if (device == m_pDisplayDevice.Get())
        return;
    m_pExtraSurface.reset();
    SetParentRect(nullptr);
    m_bBackPixelStale = true;
    m_pDisplayDevice = device;
    if (m_pDisplayDevice)
        OnDisplayDeviceSet();
}

void CVisualStim::SetDisplayName(std::string_view name)
{
    SetDisplayDeviceByName(name);
}

// A null rect means an empty parent. Setting the same rectangle again does nothing. A new parent
// re-reads every stored text, so percentages and edge words follow it.
void CVisualStim::SetParentRect(const Rect* rect)
{
    const Rect value = rect ? *rect : Rect{};
    if (value == m_rcParent)
        return;
    m_rcParent = value;
    ParseGeometry();
    UpdateLayout();
}

void CVisualStim::ParseGeometry()
{
    // Each setter keeps its text again, so copies go in.
    SetX(std::string(m_strX));
    SetY(std::string(m_strY));
    SetWidth(std::string(m_strWidth));
    SetHeight(std::string(m_strHeight));
    SetXAlign(std::string(m_strXAlign));
    SetYAlign(std::string(m_strYAlign));
}

// Only the surface and device are dropped; the parent and geometry stay as they were.
void CVisualStim::ReleaseGdiObjects()
{
    m_pExtraSurface.reset();
    m_pDisplayDevice = nullptr;
}

// Clearing applies only to an opaque stimulus with a display. Both display buffers are filled with
// the back colour over the current rectangle.
void CVisualStim::Clear()
{
    if (!m_pDisplayDevice || m_nBackStyle != kBackStyleOpaque)
        return;
    UpdateLayout();
    m_pDisplayDevice->FillPrimaryRect(m_clrBack, &m_rc);
    m_pDisplayDevice->FillWorkingRect(m_clrBack, &m_rc);
    stimpresent::RedrawEchoClients(*m_pDisplayDevice, &m_rc);
}

// The stored position is the aligned point. For example, centre alignment at 800 with width 100
// gives 750 to 850. An unknown alignment keeps the previous low edge. OnRectChanged runs only when
// the rectangle really moves.
void CVisualStim::UpdateLayout()
{
    Rect r = m_rc;
    auto place = [](int32_t align, int32_t pos, int32_t size, int32_t& low, int32_t& high)
    {
        switch (align)
        {
        case kAlignLeft:
            low = pos;
            break;
        case kAlignCenter:
            low = Clamp32(int64_t{pos} - size / 2);
            break;
        case kAlignRight:
            low = Clamp32(int64_t{pos} - size);
            break;
        default:
            break;
        }
        high = Clamp32(int64_t{low} + size);
    };
    place(m_nXAlign, m_nX, m_nWidth, r.left, r.right);
    place(m_nYAlign, m_nY, m_nHeight, r.top, r.bottom);
    if (r == m_rc)
        return;
    m_rc = r;
    OnRectChanged();
}

// SetParentRect re-reads only when the rectangle differs. The explicit calls also cover a display
// rectangle equal to the old parent.
void CVisualStim::OnDisplayDeviceSet()
{
    if (!m_pDisplayDevice)
        return;
    const Rect display = m_pDisplayDevice->GetRect();
    SetParentRect(&display);
    ParseGeometry();
    UpdateLayout();
}

// The input is expected in lower case. kAlignLeft stands for "left" or "top" and kAlignRight for
// "right" or "bottom", depending on the axis; any other word gives -1.
int32_t CVisualStim::AlignWord(std::string_view lower, bool vertical)
{
    if (lower == "center")
        return kAlignCenter;
    if (lower == (vertical ? "top" : "left"))
        return kAlignLeft;
    if (lower == (vertical ? "bottom" : "right"))
        return kAlignRight;
    return -1;
}

// A text counts as a number when it reads non-zero or is exactly "0"; anything else must be an
// edge word. So "0" is the parent's low edge, and "00" or "abc" fall to the word test and are
// refused. Numbers and percentages are offsets from the parent's left or top edge.
bool CVisualStim::ParsePosition(std::string_view text, bool vertical, int32_t& value, std::string& kept) const
{
    std::string t = stimtext::Lower(stimtext::Trim(text));
    const bool percent = CutPercent(t);
    const int32_t n = ReadLong(t);
    const int32_t low = vertical ? m_rcParent.top : m_rcParent.left;
    const int32_t size = vertical ? m_rcParent.Height() : m_rcParent.Width();
    if (n != 0 || t == "0")
        value = Clamp32(int64_t{low} + (percent ? PercentOf(n, size) : n));
    else
    {
        switch (AlignWord(t, vertical))
        {
        case kAlignCenter:
            value = low + size / 2;
            break;
        case kAlignLeft:
            value = low;
            break;
        case kAlignRight:
            value = vertical ? m_rcParent.bottom : m_rcParent.right;
            break;
        default:
            return false;
        }
    }
    kept = percent ? t + "%" : t;
    return true;
}

// Sizes are not lower-cased and must be positive or exactly "0". A percentage is taken of the
// parent's size at the time of parsing, for example "0%" gives 0 and is kept as "0%".
bool CVisualStim::ParseSize(std::string_view text, bool vertical, int32_t& value, std::string& kept) const
{
    std::string t = stimtext::Trim(text);
    const bool percent = CutPercent(t);
    const int32_t n = ReadLong(t);
    if (!(n > 0 || (n == 0 && t == "0")))
        return false;
    const int32_t size = vertical ? m_rcParent.Height() : m_rcParent.Width();
    value = percent ? PercentOf(n, size) : n;
    kept = percent ? t + "%" : t;
    return true;
}

// A refused text leaves both the number and its text unchanged.
void CVisualStim::SetX(std::string_view text)
{
    if (ParsePosition(text, false, m_nX, m_strX))
        UpdateLayout();
}

void CVisualStim::SetY(std::string_view text)
{
    if (ParsePosition(text, true, m_nY, m_strY))
        UpdateLayout();
}

void CVisualStim::SetWidth(std::string_view text)
{
    if (ParseSize(text, false, m_nWidth, m_strWidth))
        UpdateLayout();
}

void CVisualStim::SetHeight(std::string_view text)
{
    if (ParseSize(text, true, m_nHeight, m_strHeight))
        UpdateLayout();
}

// Words of the other axis and unknown words are refused. The accepted word is kept trimmed and
// lower-cased.
bool CVisualStim::ApplyAlignWord(std::string_view text, bool vertical, int32_t& value, std::string& kept)
{
    std::string t = stimtext::Lower(stimtext::Trim(text));
    const int32_t n = AlignWord(t, vertical);
    if (n < 0)
        return false;
    value = n;
    kept = std::move(t);
    return true;
}

void CVisualStim::SetXAlign(std::string_view text)
{
    if (ApplyAlignWord(text, false, m_nXAlign, m_strXAlign))
        UpdateLayout();
}

void CVisualStim::SetYAlign(std::string_view text)
{
    if (ApplyAlignWord(text, true, m_nYAlign, m_strYAlign))
        UpdateLayout();
}

// Content alignment only steers AlignRect when content is fitted, so the stimulus rectangle is not
// laid out again.
void CVisualStim::SetAlignHorizontal(std::string_view text)
{
    ApplyAlignWord(text, false, m_nAlignHorizontal, m_strAlignHorizontal);
}

void CVisualStim::SetAlignVertical(std::string_view text)
{
    ApplyAlignWord(text, true, m_nAlignVertical, m_strAlignVertical);
}

void CVisualStim::SetBackStyle(std::string_view text)
{
    const std::string t = stimtext::Lower(stimtext::Trim(text));
    if (t == "opaque")
        m_nBackStyle = kBackStyleOpaque;
    else if (t == "transparent")
        m_nBackStyle = kBackStyleTransparent;
    else
        return;
    m_strBackStyle = t;
}

void CVisualStim::SetBorderWidth(int32_t width)
{
    if (width >= 0)
        m_nBorderWidth = width;
}

// The centre is first clamped so that half the current size fits inside the parent. The stored
// reference point then depends on the alignment: the low edge, the centre itself, or the high
// edge. The results replace the position texts as plain numbers.
void CVisualStim::SetCenter(int32_t x, int32_t y)
{
    const int32_t hw = m_rc.Width() / 2;
    const int32_t hh = m_rc.Height() / 2;
    if (x < m_rcParent.left + hw)
        x = m_rcParent.left + hw;
    if (x > m_rcParent.right - hw)
        x = m_rcParent.right - hw;
    if (y < m_rcParent.top + hh)
        y = m_rcParent.top + hh;
    if (y > m_rcParent.bottom - hh)
        y = m_rcParent.bottom - hh;
    auto reference = [](int32_t align, int32_t c, int32_t half, int32_t& out)
    {
        switch (align)
        {
        case kAlignLeft:
            out = c - half;
            return true;
        case kAlignCenter:
            out = c;
            return true;
        case kAlignRight:
            out = c + half;
            return true;
        default:
            return false;
        }
    };
    if (!reference(m_nXAlign, x, hw, m_nX))
        return;
    if (!reference(m_nYAlign, y, hh, m_nY))
        return;
    m_strX = std::to_string(m_nX);
    m_strY = std::to_string(m_nY);
    UpdateLayout();
}

// A new colour marks the cached surface pixel stale, so PrepareBackPixel converts it again.
void CVisualStim::SetBackColor(uint32_t color)
{
    if (color != m_clrBack)
        m_bBackPixelStale = true;
    m_clrBack = color;
}

void CVisualStim::SetBorderColor(uint32_t color)
{
    if (color != m_clrBorder)
        m_bBorderPixelStale = true;
    m_clrBorder = color;
}

// The layout is refreshed first, so the result reflects every setter called so far.
Rect CVisualStim::GetRect()
{
    UpdateLayout();
    return m_rc;
}

// A reference is added for the caller before the device is returned.
CDisplayDevice* CVisualStim::GetDisplayDevice() const
{
    if (m_pDisplayDevice)
        m_pDisplayDevice->AddRef();
    return m_pDisplayDevice.Get();
}

bool CVisualStim::HasDirectDraw() const
{
    return m_pDisplayDevice && m_pDisplayDevice->HasDirectDraw();
}

// On the vertical axis kAlignLeft means top and kAlignRight means bottom. Any other value centres,
// for example (0 + 200 - 100) / 2 = 50 for width 100 in 0 to 200.
void CVisualStim::AlignRect(Rect& rect, int32_t w, int32_t h) const
{
    switch (m_nAlignHorizontal)
    {
    case kAlignLeft:
        rect.right = rect.left + w;
        break;
    case kAlignRight:
        rect.left = rect.right - w;
        break;
    default:
        rect.left = (rect.left + rect.right - w) / 2;
        rect.right = rect.left + w;
        break;
    }
    switch (m_nAlignVertical)
    {
    case kAlignLeft:
        rect.bottom = rect.top + h;
        break;
    case kAlignRight:
        rect.top = rect.bottom - h;
        break;
    default:
        rect.top = (rect.top + rect.bottom - h) / 2;
        rect.bottom = rect.top + h;
        break;
    }
}

// Both rectangles get the smaller width and height and the same alignment. The source is therefore
// cropped to exactly the part copied 1:1 into the destination.
void CVisualStim::FitRectsNoStretch(Rect& source, Rect& destination) const
{
    const int32_t w = std::min(source.Width(), destination.Width());
    const int32_t h = std::min(source.Height(), destination.Height());
    AlignRect(source, w, h);
    AlignRect(destination, w, h);
}

// A mode outside the range falls back to no stretching. The result tells whether both fitted
// rectangles have area.
bool CVisualStim::FitRectsStretch(Rect& source, Rect& destination, int32_t mode) const
{
    if (mode < kStretchModeStretch || mode > kStretchModeFill)
    {
        FitRectsNoStretch(source, destination);
        return !source.IsEmpty() && !destination.IsEmpty();
    }
    int64_t sw = source.Width(), sh = source.Height();
    int64_t dw = destination.Width(), dh = destination.Height();
    // A picture without pixels (a movie before its first frame, an empty
    // image) or an area without room: the scaled sizes would divide by zero,
    // and there is nothing to show anyway.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
    {
        source = Rect{source.left, source.top, source.left, source.top};
        destination = Rect{destination.left, destination.top, destination.left, destination.top};
        return false;
    }
    // wScaled is the picture's width at the destination's height, and hScaled is its height at the
    // destination's width. Both are worked in 64 bits so the products cannot overflow. For
    // example, 100 by 50 into 200 by 200 gives 400 and 100.
    const int64_t wScaled = sw * dh / sh;
    const int64_t hScaled = dw * sh / sw;
    // fitX matches widths. A picture that would be too tall has its source height cropped to dh *
    // sh / hScaled; a shorter one shrinks the destination height to hScaled. fitY does the same
    // for the other axis.
    auto fitX = [&]
    {
        if (hScaled > dh)
            sh = dh * sh / hScaled;
        else if (hScaled < dh)
            dh = hScaled;
    };
    auto fitY = [&]
    {
        if (wScaled > dw)
            sw = dw * sw / wScaled;
        else if (wScaled < dw)
            dw = wScaled;
    };
    switch (mode)
    {
    case kStretchModeFitX:
        fitX();
        break;
    case kStretchModeFitY:
        fitY();
        break;
    // Fit shows the whole picture by choosing the axis that limits it. Fill covers the whole area
    // by choosing the other axis and cropping.
    case kStretchModeFit:
        if (wScaled >= dw)
            fitX();
        else
            fitY();
        break;
    case kStretchModeFill:
        if (wScaled > dw)
            fitY();
        else
            fitX();
        break;
    default:
        break;
    }
    AlignRect(source, static_cast<int32_t>(sw), static_cast<int32_t>(sh));
    AlignRect(destination, static_cast<int32_t>(dw), static_cast<int32_t>(dh));
    return !source.IsEmpty() && !destination.IsEmpty();
}

// Text properties go through the table and the others are converted first. An unknown element
// returns false so the caller can handle it.
bool CVisualStim::ApplyVisualProperty(std::string_view element, std::string_view text)
{
    using Setter = void (CVisualStim::*)(std::string_view);
    struct TextProperty
    {
        std::string_view name;
        Setter setter;
    };
    static constexpr TextProperty kTexts[] = {
        {"BackStyle", &CVisualStim::SetBackStyle},
        {"X", &CVisualStim::SetX},
        {"Y", &CVisualStim::SetY},
        {"Width", &CVisualStim::SetWidth},
        {"Height", &CVisualStim::SetHeight},
        {"XAlign", &CVisualStim::SetXAlign},
        {"YAlign", &CVisualStim::SetYAlign},
        {"AlignHorizontal", &CVisualStim::SetAlignHorizontal},
        {"AlignVertical", &CVisualStim::SetAlignVertical},
        {"DisplayName", &CVisualStim::SetDisplayName},
    };
    for (const TextProperty& p : kTexts)
        if (p.name == element)
        {
            (this->*p.setter)(text);
            return true;
        }
    if (element == "ForeColor")
        SetForeColor(qzxGetColor(text));
    else if (element == "BackColor")
        SetBackColor(qzxGetColor(text));
    else if (element == "BorderColor")
        SetBorderColor(qzxGetColor(text));
    else if (element == "BorderWidth")
        SetBorderWidth(ReadLong(text));
    else if (element == "ClearAfter")
        SetClearAfter(qzxGetLogical(text));
    else
        return false;
    return true;
}

// Without a surface, the cached pixel is returned and stays stale until a surface is given.
uint32_t CVisualStim::PrepareBackPixel(Surface* surface)
{
    if (surface && m_bBackPixelStale)
    {
        m_backPixel = CDisplayDevice::ColorToSurfacePixel(surface, m_clrBack);
        m_bBackPixelStale = false;
    }
    return m_backPixel;
}

uint32_t CVisualStim::PrepareBorderPixel(Surface* surface)
{
    if (surface && m_bBorderPixelStale)
    {
        m_borderPixel = CDisplayDevice::ColorToSurfacePixel(surface, m_clrBorder);
        m_bBorderPixelStale = false;
    }
    return m_borderPixel;
}
