/*
 * Describes how a slide button looks in one state through a table of named properties. Each
 * property has a kind that decides how its text is parsed, stored as a number or text, and printed
 * back. Values inherit through the property-tree base, with root defaults taken from the table.
 * Once properties resolve, picture paths are expanded and stale images dropped; LoadImages or
 * LoadPictureFiles then load them. PrepareForDrawing builds pixels, inner rectangles and the font
 * once per change, and the rectangle helpers lay out padding, borders and the icon.
 */
#include "display/controls/slide_button_style.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/integer.h"
#include "common/persist_xml.h"
#include "common/string_cache.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/output_files.h"
#include "display/engine/display_device.h"
#include "display/engine/library_utilities.h"
#include "platform/xml/xml_document.h"

using tessaly::display::Rect;

namespace
{
constexpr EnumEntry kBackStyleEntries[] = {{1, "Opaque"}, {2, "Transparent"}, {0, nullptr}};
constexpr EnumEntry kAlignXEntries[] = {{1, "Left"}, {2, "Center"}, {3, "Right"}, {0, nullptr}};
constexpr EnumEntry kAlignYEntries[] = {{1, "Top"}, {2, "Center"}, {3, "Bottom"}, {0, nullptr}};
// Several names share a value, so parsing accepts each of them while GetText prints the first
// listed: 2 reads back as Both, 5 as Fit, 6 as Fill. Value 0 has no entry and prints as empty
// text.
constexpr EnumEntry kStretchEntries[] = {{1, "None"},    {2, "Both"}, {3, "LeftRight"}, {4, "UpDown"},
                                         {2, "Stretch"}, {3, "FitX"}, {4, "FitY"},      {5, "Fit"},
                                         {6, "Fill"},    {5, "min"},  {6, "max"},       {0, nullptr}};

// rootNumber and rootText are the root defaults; rootText is null for kinds that keep no text.
struct PropertyDef
{
    const char* name;
    StyleKind kind;
    int32_t rootNumber;
    const char* rootText;
};

// Indexed by StyleProperty, so the rows must follow its order. Root numbers use each kind's
// encoding: FontSize 180 is 18 points in tenths, and 2 for an alignment is Center.
const PropertyDef kProperties[kStylePropertyCount] = {
    {"BorderColor", StyleKind::Color, 0, nullptr},
    {"BorderWidth", StyleKind::Integer, 0, nullptr},
    {"BackColor", StyleKind::Color, 0xFFFFFF, nullptr},
    {"BackStyle", StyleKind::BackStyle, 1, nullptr},
    {"PaddingLeft", StyleKind::Integer, 0, nullptr},
    {"PaddingRight", StyleKind::Integer, 0, nullptr},
    {"PaddingTop", StyleKind::Integer, 0, nullptr},
    {"PaddingBottom", StyleKind::Integer, 0, nullptr},
    {"Text", StyleKind::Text, 0, ""},
    {"TextAlignX", StyleKind::AlignX, 2, nullptr},
    {"TextAlignY", StyleKind::AlignY, 2, nullptr},
    {"TextColor", StyleKind::Color, 0, nullptr},
    {"FontName", StyleKind::Text, 0, "Consolas"},
    {"FontSize", StyleKind::FontSize, 180, nullptr},
    {"FontBold", StyleKind::Logical, 0, nullptr},
    {"FontItalic", StyleKind::Logical, 0, nullptr},
    {"FontUnderline", StyleKind::Logical, 0, nullptr},
    {"FontStrikeout", StyleKind::Logical, 0, nullptr},
    {"ImgFilename", StyleKind::Text, 0, ""},
    {"ImgAlignX", StyleKind::AlignX, 2, nullptr},
    {"ImgAlignY", StyleKind::AlignY, 2, nullptr},
    {"ImgMirrorX", StyleKind::Logical, 0, nullptr},
    {"ImgMirrorY", StyleKind::Logical, 0, nullptr},
    {"ImgStretch", StyleKind::Logical, 0, nullptr},
    {"ImgStretchMode", StyleKind::Stretch, 2, nullptr},
    {"ImgUseColorKey", StyleKind::Logical, 0, nullptr},
    {"ImgColorKey", StyleKind::Color, 0, nullptr},
    {"IconFilename", StyleKind::Text, 0, ""},
    {"IconWidth", StyleKind::Size, 0, nullptr},
    {"IconHeight", StyleKind::Size, 0, nullptr},
    {"IconAlignX", StyleKind::AlignX, 1, nullptr},
    {"IconAlignY", StyleKind::AlignY, 2, nullptr},
    {"IconWrapContentX", StyleKind::Logical, 1, nullptr},
    {"IconWrapContentY", StyleKind::Logical, 1, nullptr},
    {"IconMarginX", StyleKind::Size, 0, nullptr},
    {"IconMarginY", StyleKind::Size, 0, nullptr},
    {"IconStretchMode", StyleKind::Stretch, 5, nullptr},
    {"IconUseColorKey", StyleKind::Logical, 0, nullptr},
    {"IconColorKey", StyleKind::Color, 0, nullptr},
    {"BackFilename", StyleKind::Text, 0, ""},
    {"BackBorderLeft", StyleKind::Integer, 0, nullptr},
    {"BackBorderRight", StyleKind::Integer, 0, nullptr},
    {"BackBorderTop", StyleKind::Integer, 0, nullptr},
    {"BackBorderBottom", StyleKind::Integer, 0, nullptr},
    {"BackUseColorKey", StyleKind::Logical, 0, nullptr},
    {"BackColorKey", StyleKind::Color, 0, nullptr},
    {"MaskFilename", StyleKind::Text, 0, ""},
    {"MaskColorKey", StyleKind::Color, 0xFFFFFF, nullptr},
};

bool IsEnum(StyleKind kind)
{
    return kind == StyleKind::BackStyle || kind == StyleKind::AlignX || kind == StyleKind::AlignY ||
           kind == StyleKind::Stretch;
}

const EnumEntry* EnumTable(StyleKind kind)
{
    switch (kind)
    {
    case StyleKind::BackStyle:
        return kBackStyleEntries;
    case StyleKind::AlignX:
        return kAlignXEntries;
    case StyleKind::AlignY:
        return kAlignYEntries;
    default:
        return kStretchEntries;
    }
}

const std::array<PropertyFieldInfo, kStylePropertyCount>& StyleFieldInfo()
{
    static const auto info = []
    {
        std::array<PropertyFieldInfo, kStylePropertyCount> table{};
        for (size_t i = 0; i < kStylePropertyCount; ++i)
        {
            const StyleKind kind = kProperties[i].kind;
            // Text fields are flagged as text. The number is each kind's inherit value: 0 for
            // enums and texts, kStyleInherit for the rest, matching what SetText stores for
            // !inherit!.
            table[i] = {kind == StyleKind::Text, IsEnum(kind) || kind == StyleKind::Text ? 0 : kStyleInherit};
        }
        return table;
    }();
    return info;
}

StyleRecord MakeStyleRootDefaults()
{
    StyleRecord r;
    for (size_t i = 0; i < kStylePropertyCount; ++i)
    {
        r.numbers[i] = kProperties[i].rootNumber;
        if (kProperties[i].rootText)
            r.texts[i] = std::string(kProperties[i].rootText);
    }
    return r;
}

const StyleRecord& StyleRootDefaults()
{
    static const StyleRecord root = MakeStyleRootDefaults();
    return root;
}

// Colours whose surface pixels PrepareForDrawing caches, in m_pixels order; any other colour
// property gets 0 from GetPixel.
constexpr StyleProperty kColourProperties[6] = {SP_BorderColor,  SP_BackColor,    SP_ImgColorKey,
                                                SP_IconColorKey, SP_BackColorKey, SP_MaskColorKey};
// Ordered like the picture slots of m_images, m_paths and m_rcImages.
constexpr StyleProperty kPictureProperties[CSlideButtonStyle::PictureCount] = {
    SP_ImgFilename, SP_IconFilename, SP_BackFilename, SP_MaskFilename};

bool IsInheritText(std::string_view text)
{
    // Exact and case-sensitive, unlike the font-size check in SetText.
    return text == "!inherit!";
}

// The font size in tenths rounded to half points; nothing for a text that
// is not a number of at least 0.
std::optional<int32_t> ParseFontSize(std::string_view text)
{
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // Rejects empty text, trailing characters, negatives, NaN and sizes above 1e8.
    if (end == s.c_str() || *end != '\0' || !(v >= 0) || v > 1e8)
        return std::nullopt;
    // Adding 2.5 before flooring to fives rounds to half points: 10.2 gives 100 (10.0), and 10.3
    // gives 105 (10.5).
    return static_cast<int32_t>(5 * std::floor((10 * v + 2.5) / 5));
}
} // namespace

const char* StylePropertyName(StyleProperty p)
{
    return kProperties[p].name;
}

StyleKind StylePropertyKind(StyleProperty p)
{
    return kProperties[p].kind;
}

int32_t ParseStyleSize(std::string_view text)
{
    if (text.empty() || IsInheritText(text))
        return kStyleInherit;
    const std::string s(text);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // Text with no leading number counts as 0, not as inherit.
    if (end == s.c_str())
        v = 0;
    const bool percent = end != s.c_str() && *end == '%';
    // Percent sizes are kept in hundredths of a percent.
    if (percent)
        v *= 100;
    // The clamp keeps 2n+1 within int32.
    v = std::clamp(v, -268435455.0, 268435455.0);
    const auto n = static_cast<int32_t>(v + 0.5);
    // The low bit tags the kind: even for pixels, odd for percent. "40" gives 80; "12.5%" gives
    // 1250 and so 2501.
    return percent ? 2 * n + 1 : 2 * n;
}

std::string FormatStyleSize(int32_t value)
{
    const int32_t n = value >> 1;
    if ((value & 1) == 0)
        return std::to_string(n);
    // Trailing zeros are left off. For n = 1250, 1250 % 10 is 0 but 1250 % 100 is not, so one
    // decimal is printed: 12.5%.
    const int decimals = n % 10 != 0 ? 2 : n % 100 != 0 ? 1 : 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f%%", decimals, n / 100.0);
    return buffer;
}

int32_t ResolveStyleSize(int32_t value, int32_t extent)
{
    // Percent of the extent, rounded: 2501 against 200 gives 1250 / 10000 * 200 = 25.
    if (value & 1)
        return static_cast<int32_t>((value >> 1) / 10000.0 * extent + 0.5);
    return value >> 1;
}

uint32_t& CSlideButtonStyle::ChangeCounter()
{
    static uint32_t counter = 0;
    return counter;
}

CSlideButtonStyle::CSlideButtonStyle(std::string stateName, bool checked)
    : CPropertyTreeObjectBase(StyleFieldInfo()), m_strState(std::move(stateName)), m_bChecked(checked)
{
}

CSlideButtonStyle::~CSlideButtonStyle() = default;

const StyleRecord& CSlideButtonStyle::RootDefaults() const
{
    return StyleRootDefaults();
}

const std::array<PropertyFieldInfo, kStylePropertyCount>& CSlideButtonStyle::FieldInfo() const
{
    return StyleFieldInfo();
}

std::string CSlideButtonStyle::GetText(StyleProperty p) const
{
    const StyleKind kind = kProperties[p].kind;
    const int32_t n = GetEffective().numbers[p];
    switch (kind)
    {
    case StyleKind::Text:
        return GetEffective().texts[p].value_or(std::string());
    case StyleKind::Size:
        return FormatStyleSize(n);
    case StyleKind::FontSize:
        // Tenths back to points: 185 prints as 18.5, and 180 as 18.
        return n % 10 == 0 ? std::to_string(n / 10) : std::to_string(n / 10) + "." + std::to_string(n % 10);
    case StyleKind::BackStyle:
    case StyleKind::AlignX:
    case StyleKind::AlignY:
    case StyleKind::Stretch:
        for (const EnumEntry* e = EnumTable(kind); e->name; ++e)
            if (e->value == n)
                return e->name;
        return std::string();
    default:
        return std::to_string(n);
    }
}

void CSlideButtonStyle::SetNumber(StyleProperty p, int32_t value)
{
    if (kProperties[p].kind == StyleKind::Logical)
    {
        const int32_t old = GetOwn().numbers[p];
        // Any two nonzero logical values mean true, so switching from 1 to -1 is not a change.
        if (old != 0 && value != 0 && old != kStyleInherit && value != kStyleInherit)
            return;
    }
    SetOwnNumber(p, value);
}

void CSlideButtonStyle::SetText(StyleProperty p, std::string_view text)
{
    const StyleKind kind = kProperties[p].kind;
    if (IsEnum(kind))
    {
        const EnumMap map{EnumTable(kind), 0};
        // !inherit! stores 0, the enum inherit value; other names are looked up in the kind's
        // table.
        SetOwnNumber(p, IsInheritText(text) ? 0 : LookupEnumValue(map, text));
        return;
    }
    if (kind == StyleKind::Size)
    {
        SetOwnNumber(p, ParseStyleSize(text));
        return;
    }
    if (kind == StyleKind::FontSize)
    {
        // Empty text or !inherit! in any case inherits. Text that is no valid size is ignored, and
        // the old value stays.
        if (text.empty() || CCaseInsStringCache::EqualNoCase(text, "!inherit!"))
            SetOwnNumber(p, kStyleInherit);
        else if (const auto tenths = ParseFontSize(text))
            SetOwnNumber(p, *tenths);
        return;
    }
    if (kind == StyleKind::Text)
    {
        auto& current = Own().texts[p];
        if (IsInheritText(text))
        {
            if (current)
            {
                current.reset();
                MarkChanged();
            }
            return;
        }
        // A different spelling of the same text is no change.
        if (current && CCaseInsStringCache::EqualNoCase(*current, text))
            return;
        current = std::string(text);
        MarkChanged();
        return;
    }
    // Numbers written as text, as object definitions give them.
    int32_t value = kStyleInherit;
    // Here only !inherit! inherits; empty text goes to the kind's parser.
    if (!IsInheritText(text))
    {
        if (kind == StyleKind::Color)
            value = static_cast<int32_t>(qzxGetColor(text));
        else if (kind == StyleKind::Logical)
            value = qzxGetLogical(text) ? 1 : 0;
        else
            value = CInteger32(text, 0).m_nValue;
    }
    SetNumber(p, value);
}

void CSlideButtonStyle::LoadXml(const tessaly::xml::XmlNode* node, int32_t)
{
    if (!node)
        return;
    for (size_t i = 0; i < kStylePropertyCount; ++i)
    {
        const auto p = static_cast<StyleProperty>(i);
        std::string text;
        const tessaly::xml::XmlVariables variables = {{"name", kProperties[i].name}};
        // Each property is looked up by its table name; when the lookup returns false, the
        // property keeps its value.
        if (!PersistXML_LoadString(*node, "Properties/Property[Name=$name]", "Value", false, false,
                                   "!inherit!", text, variables))
            continue;
        SetText(p, text);
    }
}

void CSlideButtonStyle::ReleaseResources()
{
    // The next PrepareForDrawing rebuilds the font and pixels.
    m_bNeedsPrepare = true;
    m_font.reset();
    for (auto& image : m_images)
        image.Release();
}

std::string CSlideButtonStyle::ResolveMediaPath(std::string_view fileName) const
{
    // @State becomes the state name, @Checked becomes Checked or nothing, then @Resources becomes
    // the resources folder.
    std::string path = ReplaceNoCase(fileName, "@State", m_strState);
    path = ReplaceNoCase(path, "@Checked", m_bChecked ? "Checked" : "");
    return ReplaceNoCase(path, "@Resources", qzxGetResourcesFolder());
}

void CSlideButtonStyle::OnPropertiesResolved()
{
    m_bNeedsPrepare = true;
    for (int32_t i = 0; i < PictureCount; ++i)
    {
        m_paths[i] = ResolveMediaPath(GetText(kPictureProperties[i]));
        // A slot whose image does not match the new path is released and its rectangle cleared, so
        // the next load picks up the new file.
        if (!m_images[i].Matches(m_paths[i], ""))
        {
            m_images[i].Release();
            m_rcImages[i] = {};
        }
    }
}

void CSlideButtonStyle::LoadImages(const std::string& displayName, bool force)
{
    LoadPictures(displayName, force, false);
}

void CSlideButtonStyle::LoadPictureFiles(const std::string& displayName)
{
    LoadPictures(displayName, false, true);
}

void CSlideButtonStyle::LoadPictures(const std::string& displayName, bool force, bool filesOnly)
{
    for (int32_t i = 0; i < PictureCount; ++i)
    {
        // Without force, slots already holding their path for this display are kept.
        if (!force && m_images[i].Matches(m_paths[i], displayName))
            continue;
        // A control's own picture is not a file: the control puts it into
        // the cache when it lays itself out, which may come after this.
        if (filesOnly && IsDrawnPictureName(m_paths[i]))
            continue;
        CImageSurfaceHandle loaded;
        loaded.Load(m_paths[i], displayName);
        // The slot takes the new handle whatever the load gave, along with the size rectangle it
        // reports.
        m_images[i] = loaded;
        m_rcImages[i] = m_images[i].GetSizeRect();
    }
    // The back and mask inner rectangles follow the freshly loaded sizes.
    m_rcBackInner = m_rcImages[Back];
    ApplyBackBorders(m_rcBackInner);
    m_rcMaskInner = m_rcImages[Mask];
    ApplyBackBorders(m_rcMaskInner);
}

void CSlideButtonStyle::PrepareForDrawing(std::string_view contextName, tessaly::display::Surface* surface)
{
    if (!m_bNeedsPrepare)
        return;
    m_bNeedsPrepare = false;
    for (size_t i = 0; i < std::size(kColourProperties); ++i)
    {
        const int32_t colour = GetNumber(kColourProperties[i]);
        // A colour of -1 leaves its cached pixel as it was.
        if (colour != -1)
            m_pixels[i] = CDisplayDevice::ColorToSurfacePixel(surface, static_cast<uint32_t>(colour));
    }
    // Recomputed here too, since the back border values may have changed after the images were
    // loaded.
    m_rcBackInner = m_rcImages[Back];
    ApplyBackBorders(m_rcBackInner);
    m_rcMaskInner = m_rcImages[Mask];
    ApplyBackBorders(m_rcMaskInner);
    const uint32_t style = DpiFontStyle(GetNumber(SP_FontBold) != 0, GetNumber(SP_FontItalic) != 0,
                                        GetNumber(SP_FontUnderline) != 0, GetNumber(SP_FontStrikeout) != 0);
    // The font takes the four style flags and the size in tenths.
    m_font = CreateDpiFont(nullptr, contextName, GetText(SP_FontName), GetNumber(SP_FontSize), style);
}

uint32_t CSlideButtonStyle::GetPixel(StyleProperty colour) const
{
    for (size_t i = 0; i < std::size(kColourProperties); ++i)
        if (kColourProperties[i] == colour)
            return m_pixels[i];
    return 0;
}

void CSlideButtonStyle::GetInnerRect(Rect& r) const
{
    const int32_t border = GetNumber(SP_BorderWidth);
    // Padding and border width shrink each side. The result is not collapsed here, so it can come
    // out inverted.
    r.left += GetNumber(SP_PaddingLeft) + border;
    r.right -= GetNumber(SP_PaddingRight) + border;
    r.top += GetNumber(SP_PaddingTop) + border;
    r.bottom -= GetNumber(SP_PaddingBottom) + border;
}

void CSlideButtonStyle::GetContentRect(Rect& r) const
{
    GetInnerRect(r);
    if (GetNumber(SP_IconWrapContentX) != 0)
    {
        const int32_t extent = r.right - r.left;
        // Margin plus icon width, each resolved against the inner width. Example: 200 wide with a
        // 10% icon (2001) and margin 8 (16) reserves 20 + 8 = 28.
        const int32_t reserve = ResolveStyleSize(GetNumber(SP_IconMarginX), extent) +
                                ResolveStyleSize(GetNumber(SP_IconWidth), extent);
        if (reserve > 0)
        {
            // Left alignment (1) takes the reserve from the left and right (3) from the right;
            // centred icons reserve nothing.
            if (GetNumber(SP_IconAlignX) == 1)
                r.left += reserve;
            else if (GetNumber(SP_IconAlignX) == 3)
                r.right -= reserve;
        }
    }
    if (GetNumber(SP_IconWrapContentY) != 0)
    {
        const int32_t extent = r.bottom - r.top;
        const int32_t reserve = ResolveStyleSize(GetNumber(SP_IconMarginY), extent) +
                                ResolveStyleSize(GetNumber(SP_IconHeight), extent);
        if (reserve > 0)
        {
            if (GetNumber(SP_IconAlignY) == 1)
                r.top += reserve;
            else if (GetNumber(SP_IconAlignY) == 3)
                r.bottom -= reserve;
        }
    }
    CollapseInvertedRect(r);
}

void CSlideButtonStyle::GetIconRect(Rect& r) const
{
    GetInnerRect(r);
    // Icon sizes resolve against the inner rectangle, then the icon is placed within it by its
    // alignments.
    const int32_t width = ResolveStyleSize(GetNumber(SP_IconWidth), r.right - r.left);
    const int32_t height = ResolveStyleSize(GetNumber(SP_IconHeight), r.bottom - r.top);
    AlignSizeInRect(r, width, height, GetNumber(SP_IconAlignX), GetNumber(SP_IconAlignY));
    CollapseInvertedRect(r);
}

void CSlideButtonStyle::ApplyBackBorders(Rect& r) const
{
    r.left += GetNumber(SP_BackBorderLeft);
    r.right -= GetNumber(SP_BackBorderRight);
    r.top += GetNumber(SP_BackBorderTop);
    r.bottom -= GetNumber(SP_BackBorderBottom);
    // Collapsed so the inner back and mask rectangles are never inverted.
    CollapseInvertedRect(r);
}

void CSlideButtonStyle::CollapseInvertedRect(Rect& r)
{
    // An inverted side collapses to its midpoint: left 10 and right 4 both become 7.
    if (r.right < r.left)
        r.left = r.right = (r.left + r.right) / 2;
    if (r.bottom < r.top)
        r.top = r.bottom = (r.top + r.bottom) / 2;
}
