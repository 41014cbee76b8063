// The display's echo clients: a rectangle of the display that shows what a
// subject types while an input mask is armed, with its own font, colours,
// border and position marker, drawn over everything else as an overlay
// item; and the display's keyed collection of them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/rte_ptr.h"
#include "core/runtime/echo_client.h"
#include "display/engine/overlay_manager.h"
#include "platform/display/surface.h"

class CDisplayDevice;
class CDisplayEchoClientManager;

class CDisplayEchoClient : public CEchoClient, public IDisplayOverlayItem
{
public:
    CDisplayEchoClient();
    std::string GetTypeName() const override { return "DisplayDeviceEchoClient"; }

    // Named keys ("{ENTER}", "{SPACE}" …) and single characters edit the
    // text; "{BACKSPACE}" takes the last character back; releases and other
    // words are ignored.
    void AddEchoData(std::string_view text) override;
    void Detach() override;

    // Makes the client's picture for the area; false when the manager has
    // no display or the picture cannot be made.
    bool Attach(CDisplayEchoClientManager* manager, const tessaly::display::Rect& area);
    // Renders when modified, then has the manager redraw the area.
    void Draw(tessaly::display::Surface* target);
    // Draws the part of the area within rect onto the target (null: the
    // working surface); raises 11014, 11013 or 11012.
    void RedrawOnto(const tessaly::display::Rect& rect, tessaly::display::Surface* target);

    // IDisplayOverlayItem
    bool IsOverlayChanged() override { return IsModified(); }
    tessaly::display::Rect GetOverlayRect() override { return m_rcArea; }
    bool IsOverlayShown() override { return GetEnabled(); }
    bool IsOverlayTransparent() override { return m_nBackStyle == 1; }
    void DrawOverlay(tessaly::display::Surface* surface, const tessaly::display::Rect* clip) override;

    // ---- properties
    uint32_t GetForeColor() const { return m_clrFore; }
    void SetForeColor(uint32_t c);
    uint32_t GetBackColor() const { return m_clrBack; }
    void SetBackColor(uint32_t c);
    uint32_t GetBorderColor() const { return m_clrBorder; }
    void SetBorderColor(uint32_t c);
    int32_t GetBorderWidth() const { return m_nBorderWidth; }
    void SetBorderWidth(int32_t w);
    std::string GetFontName() const { return m_strFontName; }
    void SetFontName(const std::string& name);
    std::string GetFontSize() const { return m_strFontSize; }
    // Points as text ("18", "18.5"); whole and half points are kept.
    void SetFontSize(const std::string& points);
    int32_t GetFontSizeTenths() const { return m_nFontSize; }
    bool GetFontBold() const { return m_bBold; }
    void SetFontBold(bool v);
    bool GetFontItalic() const { return m_bItalic; }
    void SetFontItalic(bool v);
    bool GetFontUnderline() const { return m_bUnderline; }
    void SetFontUnderline(bool v);
    bool GetFontStrikeout() const { return m_bStrikeout; }
    void SetFontStrikeout(bool v);
    bool GetWordWrap() const { return m_bWordWrap; }
    void SetWordWrap(bool v);
    bool GetShowPositionMarker() const { return m_bShowPositionMarker; }
    void SetShowPositionMarker(bool v);
    bool GetClearAfter() const { return m_bClearAfter; }
    void SetClearAfter(bool v) { m_bClearAfter = v; }
    // "transparent" or "opaque".
    std::string GetBackStyle() const { return m_nBackStyle == 1 ? "transparent" : "opaque"; }
    void SetBackStyle(std::string_view style);

    tessaly::display::Rect GetArea() const { return m_rcArea; }
    // The colour the transparent back is filled with: the back colour,
    // unless it is the fore or border colour.
    uint32_t GetKeyColor() const;
    tessaly::display::Surface* GetEchoSurface() const { return m_pEchoSurface.get(); }
    // Renders the text into the echo surface when modified.
    void RenderIfModified();

protected:
    ~CDisplayEchoClient() override;
    void Shutdown() override;
    void OnChangeEnabled() override;

private:
    void ReleaseResources();
    void Modified() { SetModifiedFlag(true); }

    CRtePtr<CDisplayEchoClientManager> m_pManager;
    uint32_t m_clrFore = 0;
    uint32_t m_clrBack = 0xFFFFFF;
    uint32_t m_clrBorder = 0;
    int32_t m_nBorderWidth = 0;
    std::string m_strFontName = "Consolas";
    std::string m_strFontSize = "180";
    int32_t m_nFontSize = 180;
    bool m_bBold = false;
    bool m_bItalic = false;
    bool m_bUnderline = false;
    bool m_bStrikeout = false;
    bool m_bWordWrap = true;
    bool m_bShowPositionMarker = false;
    bool m_bClearAfter = false;
    int32_t m_nBackStyle = 0;
    tessaly::display::Rect m_rcArea{};
    tessaly::display::Rect m_rcSurface{};
    std::shared_ptr<tessaly::display::Surface> m_pEchoSurface;
    // While disabling with a redraw, the client draws as if still enabled.
    bool m_bDrawAsEnabled = false;
};

class CDisplayEchoClientManager : public CEchoClientManager
{
public:
    CDisplayEchoClientManager();
    std::string GetTypeName() const override { return "DisplayDeviceEchoClientManager"; }

    // Removes every client and keeps the device; false for none. Only the
    // device that owns the manager sets it (and clears it before it goes),
    // so the manager holds no reference to it.
    bool SetDisplayDevice(CDisplayDevice* device);
    CDisplayDevice* GetDisplayDevice() const { return m_pDevice; }
    // A new client over the area (pixel numbers or percentages of the
    // display, e.g. "10%"), cut to the display; null when it cannot be made.
    // The caller gets a reference.
    CDisplayEchoClient* CreateEchoClient(std::string_view x, std::string_view y, std::string_view width,
                                         std::string_view height);
    // Redraws every client over the rectangle (null: the whole display).
    void Redraw(const tessaly::display::Rect* rect, tessaly::display::Surface* target);

protected:
    ~CDisplayEchoClientManager() override;
    void Shutdown() override;
    void OnAdding(CRteObject* item) override;
    void OnRemoving(CRteObject* item) override;

private:
    CDisplayDevice* m_pDevice = nullptr;
};

// A position or size text: pixels, or with "%" a share of the span (rounded
// half away from zero) added to the origin; 0 for an empty or non-numeric
// text.
int32_t EchoAreaValue(std::string_view text, int32_t origin, int32_t span, bool isPosition);
