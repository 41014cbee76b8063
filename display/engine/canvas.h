// The canvas: a script object over one display surface with a pen, a fill,
// a font and colours. Scripts draw lines, arrows, shapes, pixels and text on
// it; drawing on a display's own canvas (its working surface) shows at
// once, an off-screen canvas reaches the screen through Copy. Drawing is in
// canvas.cpp, copies and image files in canvas_copy.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/object/rte_object.h"
#include "display/engine/dpi_font.h"
#include "platform/display/surface.h"
#include "platform/gfx/draw_context.h"
#include "quill/qzvm.h"

class CDisplayDevice;

class CCanvas : public CRteObject
{
public:
    using Rect = tessaly::display::Rect;
    using Point = tessaly::gfx::Point;

    // Copy effect flags.
    enum : int32_t
    {
        kCopyMirrorUpDown = 1,
        kCopyMirrorLeftRight = 2,
        kCopySourceColorKey = 4,
    };
    static constexpr int32_t kRopCopyPen = 13;

    CCanvas(CDisplayDevice* device, std::shared_ptr<tessaly::display::Surface> surface);

    std::string GetTypeName() const override { return "Canvas"; }
    CDisplayDevice* GetDisplayDevice() const { return m_pDevice; }
    // The device goes first: the canvas keeps its surface but no device.
    // Cuts the canvas from its display, and takes it off the display's list
    // of canvases, so that the display never reaches it once it is freed.
    void DetachDevice();
    std::shared_ptr<tessaly::display::Surface> GetSurface() const { return m_pSurface; }
    void SetSurface(std::shared_ptr<tessaly::display::Surface> surface);
    // The surface is the display's working surface: drawing shows at once.
    bool IsWorkingCanvas() const;
    // The canvas the display keeps on its screen surface.
    bool IsPrimaryCanvas() const;
    int32_t GetWidth() const { return m_pSurface ? m_pSurface->GetWidth() : 0; }
    int32_t GetHeight() const { return m_pSurface ? m_pSurface->GetHeight() : 0; }

    // ---- properties
    uint32_t GetFillColor() const { return m_clrFill; }
    void SetFillColor(uint32_t color)
    {
        m_clrFill = color;
        m_bChanged = true;
    }
    uint32_t GetPenColor() const { return m_clrPen; }
    void SetPenColor(uint32_t color) { m_clrPen = color; }
    int32_t GetPenWidth() const { return m_nPenWidth; }
    void SetPenWidth(int32_t width) { m_nPenWidth = width; }
    uint32_t GetTextColor() const { return m_clrText; }
    void SetTextColor(uint32_t color) { m_clrText = color; }
    uint32_t GetTextBackColor() const { return m_clrTextBack; }
    void SetTextBackColor(uint32_t color) { m_clrTextBack = color; }
    int32_t GetROPMode() const { return m_nROPMode; }
    void SetROPMode(int32_t mode) { m_nROPMode = mode; }
    int32_t GetArrowHeadAngle() const { return m_nArrowHeadAngle; }
    void SetArrowHeadAngle(int32_t degrees) { m_nArrowHeadAngle = degrees; }
    int32_t GetArrowHeadWidth() const { return m_nArrowHeadWidth; }
    void SetArrowHeadWidth(int32_t width) { m_nArrowHeadWidth = width; }
    // Trimmed and lower-cased; "opaque" and "transparent" switch the fill
    // and text background, any other text is kept but changes nothing.
    void SetBackStyle(const std::string& text);
    const std::string& GetBackStyle() const { return m_strBackStyle; }
    bool IsTransparent() const { return m_bTransparent; }
    uint32_t GetSourceColorKey() const { return m_clrSourceColorKey; }
    // Raises 11000 when the surface refuses the key.
    void SetSourceColorKey(uint32_t color);

    // ---- font (each setter answers whether the font could be made; a
    // failure keeps the previous font and value)
    const std::string& GetFontName() const { return m_strFontName; }
    bool SetFontName(const std::string& name);
    bool GetFontBold() const { return m_bFontBold; }
    bool SetFontBold(bool on);
    bool GetFontItalic() const { return m_bFontItalic; }
    bool SetFontItalic(bool on);
    bool GetFontUnderline() const { return m_bFontUnderline; }
    bool SetFontUnderline(bool on);
    bool GetFontStrikeout() const { return m_bFontStrikeout; }
    bool SetFontStrikeout(bool on);
    // Whole and half points are kept, other fractions cut.
    bool SetFontSizeValue(double points);
    // A decimal text; negative values are ignored, a text that is no
    // number reads as 0.
    void SetFontSize(const std::string& text);
    // "18", "18.5".
    std::string GetFontSize() const;
    int32_t GetFontSizeTenths() const { return m_nFontSize; }

    // ---- drawing
    void MoveTo(int32_t x, int32_t y);
    void LineTo(int32_t x, int32_t y, bool move);
    void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool move);
    void ArrowTo(int32_t x, int32_t y, bool move);
    void Arrow(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool move);
    void Rectangle(int32_t x, int32_t y, int32_t w, int32_t h);
    void RoundedRectangle(int32_t x, int32_t y, int32_t w, int32_t h, int32_t ew, int32_t eh);
    void Oval(int32_t x, int32_t y, int32_t w, int32_t h);
    void Circle(int32_t x, int32_t y, int32_t r);
    void Arc(int32_t x, int32_t y, int32_t r, int32_t startDegrees, int32_t endDegrees);
    void Pie(int32_t x, int32_t y, int32_t r, int32_t startDegrees, int32_t endDegrees);
    void Chord(int32_t x, int32_t y, int32_t r, int32_t startDegrees, int32_t endDegrees);
    // The first count points, never more than the points given.
    void Polygon(std::span<const Point> points, int32_t count);
    // The same over a script array of Point records (x, y as 32-bit
    // integers), never reading past the array's real length.
    void Polygon(qzHTHREAD thread, qzHARRAY points, int32_t count);
    void SetPixel(int32_t x, int32_t y, uint32_t color);
    // The colour there; 0 without a display; 0xFFFFFFFF outside the surface.
    uint32_t GetPixel(int32_t x, int32_t y);
    // Fills the whole surface with the fill colour.
    void Clear();
    void Text(int32_t x, int32_t y, const std::string& text);
    // Width and height of the text as one line; 0 and 0 without a surface.
    void CalculateTextSize(const std::string& text, int32_t& width, int32_t& height);
    int32_t GetCurrentX() const { return m_nX; }
    int32_t GetCurrentY() const { return m_nY; }

    // ---- copies and image files (canvas_copy.cpp)
    // Copies (stretching) a rectangle of the source canvas (none: all of it)
    // onto the destination rectangle (none: the source's size at 0, 0); the
    // destination is cut to this surface. Raises 11001 to 11007, 11011,
    // 10054 as the checks fail.
    void Copy(CCanvas* source, const Rect* srcRect, const Rect* destRect, int32_t flags);
    // The internal copy from a surface, with no wait and no presenting.
    void CopyRect(tessaly::display::Surface* source, const Rect* srcRect, const Rect* destRect);
    // The file (a script path) at the top left corner, not scaled; raises
    // 11048 without a surface and the image errors otherwise.
    void LoadImageFile(const std::string& name, int32_t* width = nullptr, int32_t* height = nullptr);
    void LoadImage(const std::string& name) { LoadImageFile(name); }
    // The rectangle (none: all) as a BMP file under the script path, which
    // replaces any old file whole; the rectangle is cut to the surface.
    void SaveImageRect(const std::string& name, const Rect* rect);
    void SaveImage(const std::string& name) { SaveImageRect(name, nullptr); }

    // ---- command counting (direct drawing on the display's own canvas)
    bool GetCommandCounting() const { return m_bCommandCounting; }
    // Returns the previous setting.
    bool SetCommandCounting(bool on)
    {
        const bool previous = m_bCommandCounting;
        m_bCommandCounting = on;
        return previous;
    }
    int32_t GetDirectCommandCount() const { return m_nDirectCommandCount; }

protected:
    ~CCanvas() override;
    void Shutdown() override;

private:
    enum class PenKind
    {
        Line,
        Outline,
    };
    // The frame of every drawing operation: waits for the display, opens
    // drawing on the surface (nothing happens when it cannot), draws, and
    // on the display's own canvas shows the changed rectangle (none: the
    // whole display) and counts the command.
    template <class F> void Draw(const std::optional<Rect>& changed, F&& draw);
    void WaitUntilReady();
    void Present(const Rect* changed);
    void CountCommand();
    tessaly::gfx::Pen MakePen() const;
    tessaly::gfx::Brush FillBrush() const;
    void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void ArcShape(int kind, int32_t x, int32_t y, int32_t r, int32_t startDegrees, int32_t endDegrees);
    bool MakeFont(std::optional<DpiFont>& out) const;
    // Stores the value, makes the font; restores the value on failure.
    template <class T> bool ChangeFont(T& field, T value);
    uint32_t FillPixel();
    uint32_t ColorKeyPixel(uint32_t color) const;
    Rect PenInflated(Rect r) const;
    // The checks every copy makes of this canvas, and its two rectangles.
    void PrepareCopy(const tessaly::display::Surface& source, const Rect* srcRect, const Rect* destRect,
                     Rect& src, Rect& dst) const;

    CDisplayDevice* m_pDevice;
    std::shared_ptr<tessaly::display::Surface> m_pSurface;
    int32_t m_nPenWidth = 1;
    int32_t m_nArrowHeadAngle = 30;
    int32_t m_nArrowHeadWidth = 10;
    uint32_t m_clrPen = 0;
    uint32_t m_clrFill = 0xFFFFFF;
    uint32_t m_clrText = 0;
    uint32_t m_clrTextBack = 0xFFFFFF;
    std::string m_strBackStyle;
    bool m_bTransparent = false;
    int32_t m_nROPMode = kRopCopyPen;
    int32_t m_nX = 0;
    int32_t m_nY = 0;
    uint32_t m_clrSourceColorKey = 0;
    int32_t m_nDirectCommandCount = 0;
    bool m_bCommandCounting = true;
    bool m_bChanged = true; // the fill pixel needs computing
    uint32_t m_fillPixel = 0;
    std::optional<DpiFont> m_font; // none: the default font
    std::string m_strFontName = "Consolas";
    int32_t m_nFontSize = 180;
    bool m_bFontBold = true;
    bool m_bFontItalic = false;
    bool m_bFontUnderline = false;
    bool m_bFontStrikeout = false;
};
