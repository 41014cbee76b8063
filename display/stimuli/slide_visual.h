// The drawn sub-objects of a slide state: the base of texts, images, movies
// and the slide controls, and the text sub-object. A sub-object's geometry
// refers to its state's inner area, which the state hands it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "display/engine/dpi_font.h"
#include "display/stimuli/slide_stim.h"
#include "display/stimuli/visual_stim.h"

class CCanvas;
class CClock;

class CSlideVisualStim : public CSlideStim, public CVisualStim
{
public:
    CSlideVisualStim() = default;

    // Draws the sub-object alone at its rectangle in display coordinates,
    // into the canvas or onto the display (10048 for a canvas of another
    // display, 11145 where the script thread may not yield).
    virtual void Draw(CCanvas* canvas);
    virtual void SetVisible(bool visible) { m_bVisible = visible; }
    bool GetVisible() const { return m_bVisible; }
    // Draws the sub-object into the surface, whose origin is the origin of
    // the sub-object's rectangle; frame: draw a movie's current frame too.
    virtual void DrawTo(tessaly::display::Surface* /*surface*/, bool /*frame*/) {}

    // A new device keeps the parent area, which comes from the state, and
    // parses the geometry again against it.
    void SetDisplayDevice(CDisplayDevice* device) override;
    void OnDisplayDeviceSet() override;
    // Releases the drawing objects, then the sub-object's end of life.
    void Shutdown() override;

protected:
    ~CSlideVisualStim() override = default;
    // The common geometry and colour properties of a drawn sub-object's
    // definition, from BackColor to AlignVertical.
    void LoadVisualProperties(const tessaly::xml::XmlNode& node, bool withForeColor);
    // Border and background of the sub-object's rectangle in the surface;
    // the inner rectangle is what remains inside the border.
    tessaly::display::Rect PaintFrame(tessaly::display::Surface& surface);
    // The start of a media load: the realtime clock (null: no load without
    // one) and the start time; error with the marker without a display.
    CClock* BeginLoad(int32_t error, int32_t marker, uint64_t& start);

private:
    bool m_bVisible = true;
    bool m_bKeepParent = false;
    Rect m_rcKeptParent{};
};

class CSlideText : public CSlideVisualStim
{
public:
    CSlideText();

    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    void DrawTo(tessaly::display::Surface* surface, bool frame) override;
    // The base step, then the font is made for the device.
    void EnsureDisplayDevice() override;
    void Shutdown() override;

    std::string GetText() const { return m_strText; }
    void SetText(std::string_view text);
    bool GetWordWrap() const { return m_bWordWrap; }
    void SetWordWrap(bool wrap) { m_bWordWrap = wrap; }
    std::string GetFontName() const { return m_strFontName; }
    bool GetFontBold() const { return m_bFontBold; }
    bool GetFontItalic() const { return m_bFontItalic; }
    bool GetFontUnderline() const { return m_bFontUnderline; }
    bool GetFontStrikeout() const { return m_bFontStrikeout; }
    // Each setter keeps its old value when no font can be made from the new
    // one; no error is raised.
    void SetFontName(std::string_view name);
    void SetFontBold(bool on);
    void SetFontItalic(bool on);
    void SetFontUnderline(bool on);
    void SetFontStrikeout(bool on);
    // Points, kept in tenths (a half point after cutting survives).
    void SetFontPointSize(double points);
    // A leading number of points; negative values are ignored.
    void SetFontSize(std::string_view text);
    // "18", "12.5", ".5"; empty for 0.
    std::string GetFontSize() const;
    int32_t GetFontSizeTenths() const { return m_nFontSize; }
    bool HasFont() const { return m_font.has_value(); }

protected:
    ~CSlideText() override = default;

private:
    // Makes the font from the five font fields; false (the old font kept)
    // when none can be made.
    bool MakeFont();
    template <class T> void SetFontField(T& field, T value);

    std::string m_strText;
    bool m_bWordWrap = true;
    std::optional<DpiFont> m_font;
    std::string m_strFontName = "Consolas Bold";
    int32_t m_nFontSize = 180;
    bool m_bFontBold = true;
    bool m_bFontItalic = false;
    bool m_bFontUnderline = false;
    bool m_bFontStrikeout = false;
};

// The rectangle shrunk by the border width on every side (unchanged for
// widths of 0 or less).
tessaly::display::Rect ShrinkByBorder(const tessaly::display::Rect& rect, int32_t border);
// Paints the stimulus's border inside the rectangle of the surface and,
// when it is opaque, its background inside the border; the inner
// rectangle.
tessaly::display::Rect PaintBorderAndBack(CVisualStim& stim, tessaly::display::Surface& surface,
                                          const tessaly::display::Rect& rect);

// Draws text with the layout rules the text stimuli share: inside inner,
// wrapped or not, aligned horizontally by the flags and vertically by
// alignVertical (0 top, 1 center, 2 bottom), clipped to inner.
void DrawStimulusText(tessaly::gfx::DrawContext& dc, std::string_view text,
                      const tessaly::display::Rect& inner, uint32_t flags, int32_t alignVertical);
