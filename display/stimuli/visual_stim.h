// The geometry and drawing state every visible stimulus shares: its display
// device, the parent area its coordinates refer to, position and size given
// as texts (pixels, percent of the parent, or alignment words), content
// alignment, colours and back style. Its parsers are the one reading of
// those property texts for every stimulus, slide object and control.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "platform/display/surface.h"

class CDisplayDevice;

class CVisualStim
{
public:
    using Rect = tessaly::display::Rect;

    enum : int32_t
    {
        kAlignLeft = 0, // also top
        kAlignCenter = 1,
        kAlignRight = 2, // also bottom
    };
    enum : int32_t
    {
        kBackStyleOpaque = 0,
        kBackStyleTransparent = 1,
    };
    enum : int32_t
    {
        kStretchModeNone = 0,
        kStretchModeStretch = 1,
        kStretchModeFitX = 2,
        kStretchModeFitY = 3,
        kStretchModeFit = 4,
        kStretchModeFill = 5,
    };

    CVisualStim();
    virtual ~CVisualStim();
    CVisualStim(const CVisualStim&) = delete;
    CVisualStim& operator=(const CVisualStim&) = delete;

    // ---- the overridable steps
    // Keeps the device it has; without one, takes the first of the list.
    virtual void EnsureDisplayDevice();
    // An empty name does nothing; a name not in the list raises 11052.
    virtual void SetDisplayDeviceByName(std::string_view name);
    // The same device does nothing; otherwise the parent area is cleared,
    // the back pixel goes stale and OnDisplayDeviceSet follows.
    virtual void SetDisplayDevice(CDisplayDevice* device);
    // The DisplayName property.
    virtual void SetDisplayName(std::string_view name);
    virtual Rect GetParentRect() const { return m_rcParent; }
    // Null means the empty rectangle; a change parses the geometry texts
    // again against the new parent.
    virtual void SetParentRect(const Rect* rect);
    // Releases the drawing objects and the display device.
    virtual void ReleaseGdiObjects();
    // Fills the stimulus rectangle with the back colour on screen and on the
    // working surface (opaque stimuli only).
    virtual void Clear();
    virtual void UpdateLayout();
    virtual void OnRectChanged() {}
    // The parent becomes the display rectangle and the texts are parsed again.
    virtual void OnDisplayDeviceSet();

    // ---- geometry texts; invalid texts are ignored and change nothing
    void SetX(std::string_view text);
    void SetY(std::string_view text);
    void SetWidth(std::string_view text);
    void SetHeight(std::string_view text);
    void SetXAlign(std::string_view text);
    void SetYAlign(std::string_view text);
    void SetAlignHorizontal(std::string_view text);
    void SetAlignVertical(std::string_view text);
    void SetBackStyle(std::string_view text);
    // Negative widths are ignored.
    void SetBorderWidth(int32_t width);
    // Places the rectangle's reference point so that its centre is (x, y),
    // kept inside the parent.
    void SetCenter(int32_t x, int32_t y);

    std::string GetXText() const { return m_strX; }
    std::string GetYText() const { return m_strY; }
    std::string GetWidthText() const { return m_strWidth; }
    std::string GetHeightText() const { return m_strHeight; }
    std::string GetXAlignText() const { return m_strXAlign; }
    std::string GetYAlignText() const { return m_strYAlign; }
    std::string GetAlignHorizontalText() const { return m_strAlignHorizontal; }
    std::string GetAlignVerticalText() const { return m_strAlignVertical; }
    std::string GetBackStyleText() const { return m_strBackStyle; }
    int32_t GetX() const { return m_nX; }
    int32_t GetY() const { return m_nY; }
    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }
    int32_t GetXAlign() const { return m_nXAlign; }
    int32_t GetYAlign() const { return m_nYAlign; }
    int32_t GetAlignHorizontal() const { return m_nAlignHorizontal; }
    int32_t GetAlignVertical() const { return m_nAlignVertical; }
    int32_t GetBackStyle() const { return m_nBackStyle; }
    int32_t GetBorderWidth() const { return m_nBorderWidth; }

    // ---- colours (COLORREF); a changed back or border colour goes stale
    uint32_t GetForeColor() const { return m_clrFore; }
    void SetForeColor(uint32_t color) { m_clrFore = color; }
    uint32_t GetBackColor() const { return m_clrBack; }
    void SetBackColor(uint32_t color);
    uint32_t GetBorderColor() const { return m_clrBorder; }
    void SetBorderColor(uint32_t color);
    bool GetClearAfter() const { return m_bClearAfter; }
    void SetClearAfter(bool clear) { m_bClearAfter = clear; }

    // UpdateLayout, then the rectangle.
    Rect GetRect();
    // The rectangle as last laid out.
    Rect GetCurrentRect() const { return m_rc; }
    // The device with a reference added, or null.
    CDisplayDevice* GetDisplayDevice() const;
    // The device without a reference, for the owner's own use.
    CDisplayDevice* DisplayDevice() const { return m_pDisplayDevice.Get(); }
    // Whether the device can make surfaces (the display's surface factory).
    bool HasDirectDraw() const;

    // ---- fitting content into a rectangle
    // Sizes the rectangle to w x h, placed by AlignHorizontal/AlignVertical.
    void AlignRect(Rect& rect, int32_t w, int32_t h) const;
    // Cuts both to the smaller size, aligned.
    void FitRectsNoStretch(Rect& source, Rect& destination) const;
    // Scales by the mode (1 to 5; others as FitRectsNoStretch). False, with
    // both rectangles made empty, when either has no area: there is nothing
    // to draw then.
    bool FitRectsStretch(Rect& source, Rect& destination, int32_t mode) const;

    // Applies one element of an object definition that belongs to the
    // visual part (ForeColor, BackColor, BorderColor, BorderWidth, BackStyle,
    // X, Y, Width, Height, XAlign, YAlign, AlignHorizontal, AlignVertical,
    // ClearAfter, DisplayName); false for any other element.
    bool ApplyVisualProperty(std::string_view element, std::string_view text);

    // The colours in the surface's pixel format, recomputed when stale.
    uint32_t PrepareBackPixel(tessaly::display::Surface* surface);
    uint32_t PrepareBorderPixel(tessaly::display::Surface* surface);

protected:
    // Words of the alignment properties: "left"/"top" 0, "center" 1,
    // "right"/"bottom" 2; -1 for anything else.
    static int32_t AlignWord(std::string_view lower, bool vertical);
    void MarkBackPixelStale() { m_bBackPixelStale = true; }

    std::shared_ptr<tessaly::display::Surface> m_pExtraSurface;

private:
    // Shared by X and Y: the parent edge, size and the words.
    bool ParsePosition(std::string_view text, bool vertical, int32_t& value, std::string& kept) const;
    bool ParseSize(std::string_view text, bool vertical, int32_t& value, std::string& kept) const;
    void ParseGeometry();
    static bool ApplyAlignWord(std::string_view text, bool vertical, int32_t& value, std::string& kept);

    CRtePtr<CDisplayDevice> m_pDisplayDevice;
    Rect m_rc{};
    Rect m_rcParent{};
    uint32_t m_clrFore = 0xFFFFFF;
    uint32_t m_clrBack = 0;
    uint32_t m_clrBorder = 0;
    std::string m_strBackStyle = "opaque";
    int32_t m_nBackStyle = kBackStyleOpaque;
    int32_t m_nBorderWidth = 0;
    std::string m_strX = "center";
    std::string m_strY = "center";
    int32_t m_nX = -1;
    int32_t m_nY = -1;
    std::string m_strXAlign = "center";
    std::string m_strYAlign = "center";
    int32_t m_nXAlign = kAlignCenter;
    int32_t m_nYAlign = kAlignCenter;
    std::string m_strAlignHorizontal = "center";
    std::string m_strAlignVertical = "center";
    int32_t m_nAlignHorizontal = kAlignCenter;
    int32_t m_nAlignVertical = kAlignCenter;
    std::string m_strWidth = "100%";
    std::string m_strHeight = "100%";
    int32_t m_nWidth = -1;
    int32_t m_nHeight = -1;
    bool m_bClearAfter = false;
    uint32_t m_backPixel = 0;
    uint32_t m_borderPixel = 0;
    bool m_bBackPixelStale = true;
    bool m_bBorderPixelStale = true;
};
