// The image sub-object of a slide state: an image file in a surface of its
// own, drawn into the state unstretched and aligned or fitted by a stretch
// mode, optionally mirrored and with a source colour key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "display/stimuli/slide_visual.h"

// A media file name with every "@Resources" replaced by the experiment's
// resources folder and its '\' turned into '/'.
std::string ResolveMediaFileName(const std::string& name);

// The stretch-mode names of the image and movie properties ("Both" and
// "Stretch" 1 ... "Fill" and "max" 5); 0 for an empty or unknown name.
int32_t StretchModeFromName(std::string_view name);
// The first name of the value; empty for 0 and unknown values.
std::string StretchModeName(int32_t mode);

class CSlideImage : public CSlideVisualStim
{
public:
    CSlideImage() = default;

    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;
    void DrawTo(tessaly::display::Surface* surface, bool frame) override;
    // The sub-object form, then the file is read again when one is named.
    void OnDisplayDeviceSet() override;

    // Reads Filename into the image surface; 11042 without a name, 11041
    // without a display. The time it took becomes the load time.
    void Load();
    // 0 without an image.
    int32_t GetNativeWidth() const;
    int32_t GetNativeHeight() const;

    std::string GetFilename() const { return m_strFilename; }
    void SetFilename(std::string_view name) { m_strFilename = name; }
    bool GetStretch() const { return m_bStretch; }
    void SetStretch(bool on) { m_bStretch = on; }
    int32_t GetStretchMode() const { return m_nStretchMode; }
    void SetStretchMode(int32_t mode) { m_nStretchMode = mode; }
    bool GetMirrorLeftRight() const { return m_bMirrorLeftRight; }
    void SetMirrorLeftRight(bool on) { m_bMirrorLeftRight = on; }
    bool GetMirrorUpDown() const { return m_bMirrorUpDown; }
    void SetMirrorUpDown(bool on) { m_bMirrorUpDown = on; }
    uint32_t GetSourceColorKey() const { return m_clrSourceColorKey; }
    void SetSourceColorKey(uint32_t color)
    {
        m_clrSourceColorKey = color;
        m_bKeyPixelStale = true;
    }
    bool GetUseSourceColorKey() const { return m_bUseSourceColorKey; }
    void SetUseSourceColorKey(bool on) { m_bUseSourceColorKey = on; }

protected:
    ~CSlideImage() override = default;

private:
    std::string m_strFilename;
    bool m_bStretch = false;
    int32_t m_nStretchMode = kStretchModeStretch;
    bool m_bMirrorLeftRight = false;
    bool m_bMirrorUpDown = false;
    uint32_t m_clrSourceColorKey = 0;
    bool m_bUseSourceColorKey = false;
    std::shared_ptr<tessaly::display::Surface> m_pImage;
    uint32_t m_keyPixel = 0;
    bool m_bKeyPixelStale = true;
};
