// The text display: one block of text in its rectangle, rendered before the
// onset into an off-screen surface of the stimulus size (back fill, border,
// the text word-wrapped and aligned in the named font) and copied onto the
// display at the onset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "display/engine/dpi_font.h"
#include "display/stimuli/stim_display.h"

class CTextDisplay : public CSurfaceStimDisplay
{
public:
    CTextDisplay();

    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    // Renders the text (11103 without a display or a surface).
    void DoSetup() override;
    // The font depends on the display: it is made again with the device.
    void EnsureDisplayDevice() override;

    std::string GetText() const { return m_strText; }
    void SetText(std::string_view text) { m_strText = text; }
    bool GetWordWrap() const { return m_bWordWrap; }
    void SetWordWrap(bool wrap) { m_bWordWrap = wrap; }
    std::string GetFontName() const { return m_strFontName; }
    // Each font setter makes the font again and keeps the old value when
    // that fails; the result tells whether the font was made.
    bool SetFontName(std::string_view name);
    bool GetFontBold() const { return m_bFontBold; }
    bool SetFontBold(bool on);
    bool GetFontItalic() const { return m_bFontItalic; }
    bool SetFontItalic(bool on);
    bool GetFontUnderline() const { return m_bFontUnderline; }
    bool SetFontUnderline(bool on);
    bool GetFontStrikeout() const { return m_bFontStrikeout; }
    bool SetFontStrikeout(bool on);
    // A number text in points; only whole and half points are kept.
    void SetFontSize(std::string_view text);
    bool SetFontSizePoints(double points);
    // "18", "12.5", ".5", "" for 0.
    std::string GetFontSize() const;
    int32_t GetFontSizeTenths() const { return m_nFontSize; }
    // The font the text is drawn with, when one could be made.
    const std::optional<DpiFont>& GetFont() const { return m_font; }
    bool CreateTextFont();

protected:
    ~CTextDisplay() override;
    void Shutdown() override;
    const char* DrawCommandName() const override { return "TextDisplay.Draw"; }

private:
    template <class T> bool ChangeFont(T& field, T value);

    std::string m_strText;
    bool m_bWordWrap = true;
    std::optional<DpiFont> m_font;
    std::string m_strFontName = "Consolas";
    int32_t m_nFontSize = 180;
    bool m_bFontBold = true;
    bool m_bFontItalic = false;
    bool m_bFontUnderline = false;
    bool m_bFontStrikeout = false;
};
