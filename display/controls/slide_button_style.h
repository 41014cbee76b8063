// A button style: the look of a slide button in one circumstance (normal,
// hover, fixated, down, disabled, each also checked), 48 properties that
// may each be inherited from other styles down to root defaults, its four
// pictures from the image surface cache and the rectangle arithmetic of the
// button drawing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "display/controls/image_surface_cache.h"
#include "display/controls/property_tree.h"
#include "display/engine/dpi_font.h"
#include "platform/display/surface.h"

namespace tessaly::xml
{
class XmlNode;
}

enum StyleProperty : int32_t
{
    SP_BorderColor,
    SP_BorderWidth,
    SP_BackColor,
    SP_BackStyle,
    SP_PaddingLeft,
    SP_PaddingRight,
    SP_PaddingTop,
    SP_PaddingBottom,
    SP_Text,
    SP_TextAlignX,
    SP_TextAlignY,
    SP_TextColor,
    SP_FontName,
    SP_FontSize,
    SP_FontBold,
    SP_FontItalic,
    SP_FontUnderline,
    SP_FontStrikeout,
    SP_ImgFilename,
    SP_ImgAlignX,
    SP_ImgAlignY,
    SP_ImgMirrorX,
    SP_ImgMirrorY,
    SP_ImgStretch,
    SP_ImgStretchMode,
    SP_ImgUseColorKey,
    SP_ImgColorKey,
    SP_IconFilename,
    SP_IconWidth,
    SP_IconHeight,
    SP_IconAlignX,
    SP_IconAlignY,
    SP_IconWrapContentX,
    SP_IconWrapContentY,
    SP_IconMarginX,
    SP_IconMarginY,
    SP_IconStretchMode,
    SP_IconUseColorKey,
    SP_IconColorKey,
    SP_BackFilename,
    SP_BackBorderLeft,
    SP_BackBorderRight,
    SP_BackBorderTop,
    SP_BackBorderBottom,
    SP_BackUseColorKey,
    SP_BackColorKey,
    SP_MaskFilename,
    SP_MaskColorKey,
    SP_Count
};

enum class StyleKind : uint8_t
{
    Color,
    Integer,
    Logical,
    BackStyle,
    AlignX,
    AlignY,
    Stretch,
    Text,
    Size,
    FontSize
};

inline constexpr int32_t kStyleInherit = INT32_MIN;
inline constexpr size_t kStylePropertyCount = SP_Count;
using StyleRecord = CPropertyRecord<kStylePropertyCount>;

// The property's script name and kind.
const char* StylePropertyName(StyleProperty p);
StyleKind StylePropertyKind(StyleProperty p);
// "!inherit!" in the size encoding; a percentage is odd.
int32_t ParseStyleSize(std::string_view text);
std::string FormatStyleSize(int32_t value);
// Pixels of an encoded size against an extent.
int32_t ResolveStyleSize(int32_t value, int32_t extent);

class CSlideButtonStyle : public CPropertyTreeObjectBase<kStylePropertyCount>
{
public:
    using Rect = tessaly::display::Rect;

    CSlideButtonStyle(std::string stateName, bool checked);
    std::string GetTypeName() const override { return "SlideButtonStyle"; }

    // The effective value in its script form: a number for colours,
    // integers and logicals, a text for the others.
    int32_t GetNumber(StyleProperty p) const { return GetEffective().numbers[p]; }
    std::string GetText(StyleProperty p) const;
    // The own value from a number (colours, integers, logicals) or a text
    // (the others), with each kind's change rule; never raises.
    void SetNumber(StyleProperty p, int32_t value);
    void SetText(StyleProperty p, std::string_view text);

    void LoadXml(const tessaly::xml::XmlNode* node, int32_t flags) override;

    void ReleaseResources() override;
    void OnPropertiesResolved() override;

    const std::string& GetStateName() const { return m_strState; }
    bool IsChecked() const { return m_bChecked; }
    std::string ResolveMediaPath(std::string_view fileName) const;

    // The four pictures for a display (by name); force reloads them.
    void LoadImages(const std::string& displayName, bool force);
    // Those of the four pictures that name files, for a display (by name):
    // read before the style is first drawn, so that a file that cannot be
    // read is told before the participant can bring the style about.
    void LoadPictureFiles(const std::string& displayName);
    // Colours in the surface's pixels and the font, after a resolution.
    void PrepareForDrawing(std::string_view contextName, tessaly::display::Surface* surface);

    enum Picture : int32_t
    {
        Img,
        Icon,
        Back,
        Mask,
        PictureCount
    };
    const CImageSurfaceHandle& GetImage(Picture p) const { return m_images[p]; }
    Rect GetImageRect(Picture p) const { return m_rcImages[p]; }
    Rect GetBackInnerRect() const { return m_rcBackInner; }
    Rect GetMaskInnerRect() const { return m_rcMaskInner; }
    uint32_t GetPixel(StyleProperty colour) const;
    const std::optional<DpiFont>& GetFont() const { return m_font; }

    void GetInnerRect(Rect& r) const;
    void GetContentRect(Rect& r) const;
    void GetIconRect(Rect& r) const;
    void ApplyBackBorders(Rect& r) const;
    static void CollapseInvertedRect(Rect& r);

    // The module-wide change counter of the styles.
    static uint32_t& ChangeCounter();

protected:
    ~CSlideButtonStyle() override;
    uint32_t& Counter() const override { return ChangeCounter(); }
    const Record& RootDefaults() const override;
    const std::array<PropertyFieldInfo, kStylePropertyCount>& FieldInfo() const override;

private:
    void LoadPictures(const std::string& displayName, bool force, bool filesOnly);

    std::string m_strState;
    bool m_bChecked = false;
    std::array<std::string, PictureCount> m_paths;
    bool m_bNeedsPrepare = true;
    std::array<uint32_t, 6> m_pixels{};
    std::optional<DpiFont> m_font;
    std::array<CImageSurfaceHandle, PictureCount> m_images;
    std::array<Rect, PictureCount> m_rcImages{};
    Rect m_rcBackInner{};
    Rect m_rcMaskInner{};
};
