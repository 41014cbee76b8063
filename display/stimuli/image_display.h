// The image display: a picture (a BMP, PNG, JPEG or GIF file, or the current
// content of a canvas) loaded once at its own size and, at each run,
// rendered into the stimulus rectangle before the onset: cut or scaled by
// the stretch mode, mirrored, with a transparent colour key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "display/stimuli/stim_display.h"

class CImageDisplay : public CSurfaceStimDisplay
{
public:
    CImageDisplay();

    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    void DoSetup() override;
    // The picture is loaded again for the new display.
    void OnDisplayDeviceSet() override;

    // Loads the picture named by Filename; raises 11041 (with a marker),
    // 11042 (no name) or 11043 (the file could not be loaded) and then has
    // no picture.
    void Load();
    int32_t GetNativeWidth() const;
    int32_t GetNativeHeight() const;
    bool IsPlaceholder() const { return m_bPlaceholder; }
    // The loaded picture, for its owner's drawing.
    tessaly::display::Surface* GetImage() const { return m_pImage.get(); }

    std::string GetFilename() const { return m_strFilename; }
    void SetFilename(std::string_view name) { m_strFilename = name; }
    bool GetStretch() const { return m_bStretch; }
    void SetStretch(bool stretch) { m_bStretch = stretch; }
    int32_t GetStretchMode() const { return m_nStretchMode; }
    void SetStretchMode(int32_t mode) { m_nStretchMode = mode; }
    // Words of the stretch mode ("Fit", "max", "LeftRight" ...); 0 (no
    // scaling) for any other text.
    static int32_t StretchModeOfText(std::string_view text);
    bool GetMirrorLeftRight() const { return m_bMirrorLeftRight; }
    void SetMirrorLeftRight(bool on) { m_bMirrorLeftRight = on; }
    bool GetMirrorUpDown() const { return m_bMirrorUpDown; }
    void SetMirrorUpDown(bool on) { m_bMirrorUpDown = on; }
    uint32_t GetSourceColorKey() const { return m_clrSourceKey; }
    void SetSourceColorKey(uint32_t color);
    // Whether the key colour is converted to the display's pixel value again
    // before the next draw.
    bool IsSourceColorKeyStale() const { return m_bKeyPixelStale; }
    bool GetUseSourceColorKey() const { return m_bUseSourceColorKey; }
    void SetUseSourceColorKey(bool on) { m_bUseSourceColorKey = on; }
    // The key colour in the surface's pixel format, recomputed when stale.
    uint32_t UpdateColorKeyPixel(tessaly::display::Surface* surface);

protected:
    ~CImageDisplay() override;
    void Shutdown() override;
    const char* DrawCommandName() const override { return "ImageDisplay.Draw"; }

private:
    std::string m_strFilename;
    bool m_bStretch = false;
    int32_t m_nStretchMode = kStretchModeStretch;
    bool m_bMirrorLeftRight = false;
    bool m_bMirrorUpDown = false;
    uint32_t m_clrSourceKey = 0;
    bool m_bUseSourceColorKey = false;
    uint32_t m_keyPixel = 0;
    bool m_bKeyPixelStale = true;
    bool m_bPlaceholder = false;
    std::shared_ptr<tessaly::display::Surface> m_pImage;
};
