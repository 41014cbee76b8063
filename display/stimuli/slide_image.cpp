// The slide image.
#include "display/stimuli/slide_image.h"

#include <algorithm>

#include "common/persist_xml.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/output_files.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/stimuli/image_display.h"
#include "display/stimuli/image_loading.h"
#include "display/stimuli/stim_text.h"

using tessaly::display::BltFx;
using tessaly::display::Rect;
using tessaly::display::Surface;

namespace
{

// The first name of each mode, from 1.
constexpr const char* kStretchNames[] = {"Both", "LeftRight", "UpDown", "Fit", "Fill"};

} // namespace

// The "@Resources" replacement runs before the separators are turned, so a '\' that the replaced
// folder brings in also becomes '/'; "@Resources\pics\a.bmp" ends with "/pics/a.bmp".
std::string ResolveMediaFileName(const std::string& name)
{
    // Named as images and sounds are: "@Resources" anywhere, folders parted
    // by '\' as well as '/'.
    std::string path = ReplaceResources(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Delegates to the image display's parser, so slide images and image displays accept the same
// stretch-mode names.
int32_t StretchModeFromName(std::string_view name)
{
    return CImageDisplay::StretchModeOfText(name);
}

std::string StretchModeName(int32_t mode)
{
    // Modes 1 to 5 index the names from 0: mode 4 gives kStretchNames[3], "Fit"; 0, 6 or a
    // negative mode gives an empty name.
    return mode >= 1 && mode <= 5 ? kStretchNames[mode - 1] : "";
}

void CSlideImage::OnDisplayDeviceSet()
{
    // The base form runs first so that DisplayDevice() below sees the new device; the image
    // surface is then read again for it.
    CSlideVisualStim::OnDisplayDeviceSet();
    if (DisplayDevice() && !m_strFilename.empty())
        Load();
}

void CSlideImage::Load()
{
    uint64_t start = 0;
    // BeginLoad supplies the clock and start time, or null; returning here keeps the previous
    // image, because m_pImage is not yet reset.
    CClock* clock = BeginLoad(11041, 2001, start);
    if (!clock)
        return;
    ImageLoadRequest request;
    request.filename = m_strFilename;
    request.device = DisplayDevice();
    // Without a device this is false rather than a call through null.
    request.hasDirectDraw = request.device && request.device->HasDirectDraw();
    request.labelColor = GetForeColor();
    request.labelWithExtension = false;
    request.decodeFailureIsInternal = true;
    // The old surface goes before the new load, so a load that throws or yields no image leaves
    // none, and GetNativeWidth then reports 0. The key pixel is marked stale because it is
    // computed from the image surface itself.
    m_pImage.reset();
    m_bKeyPixelStale = true;
    m_pImage = LoadStimulusImage(request).image;
    // The elapsed microseconds since the start that BeginLoad gave become the load time.
    SetLoadTimeMicro(static_cast<int64_t>(clock->GetTimeMicrosec() - start));
}

int32_t CSlideImage::GetNativeWidth() const
{
    return m_pImage ? m_pImage->GetWidth() : 0;
}

int32_t CSlideImage::GetNativeHeight() const
{
    return m_pImage ? m_pImage->GetHeight() : 0;
}

void CSlideImage::DrawTo(Surface* surface, bool /*frame*/)
{
    const std::shared_ptr<Surface> image = m_pImage; // held for the call
    if (!image || !surface)
        return;
    // The layout is brought up to date before PaintFrame, whose returned area becomes the
    // destination.
    UpdateLayout();
    Rect source = image->GetRect();
    Rect dest = PaintFrame(*surface);
    if (m_bStretch)
    {
        // An empty image or an area without room draws nothing.
        if (!FitRectsStretch(source, dest, m_nStretchMode))
            return;
    }
    else
    {
        // This fit reports no result, so an empty outcome is caught by the IsEmpty check below.
        FitRectsNoStretch(source, dest);
    }
    if (source.IsEmpty() || dest.IsEmpty())
        return;
    uint32_t flags = tessaly::display::kBltWait;
    BltFx fx;
    if (m_bUseSourceColorKey)
    {
        // The surface pixel for the key colour is computed once and reused until SetSourceColorKey
        // or Load marks it stale.
        if (m_bKeyPixelStale)
        {
            m_keyPixel = CDisplayDevice::ColorToSurfacePixel(image.get(), m_clrSourceColorKey);
            m_bKeyPixelStale = false;
        }
        // Both bounds of the source key are the same pixel value, and the override flag makes the
        // blit use this key.
        fx.srcKey = {m_keyPixel, m_keyPixel};
        flags |= tessaly::display::kBltKeySrcOverride;
    }
    // The two mirror flags combine, so setting both flips the image both ways.
    if (m_bMirrorUpDown)
        flags |= tessaly::display::kBltMirrorUpDown;
    if (m_bMirrorLeftRight)
        flags |= tessaly::display::kBltMirrorLeftRight;
    surface->Blt(&dest, image.get(), &source, flags, &fx);
}

void CSlideImage::LoadXml(const tessaly::xml::XmlNode* node, int32_t /*value*/)
{
    // A missing or empty node leaves every setting as it was.
    if (!node || !*node)
        return;
    LoadName(*node);
    LoadVisualProperties(*node, false);
    ApplySlideProperty(*node, "Visible", [this](const std::string& t) { SetVisible(qzxGetLogical(t)); });
    ApplySlideProperty(*node, "Stretch", [this](const std::string& t) { m_bStretch = qzxGetLogical(t); });
    ApplySlideProperty(*node, "MirrorLeftRight",
                       [this](const std::string& t) { m_bMirrorLeftRight = qzxGetLogical(t); });
    ApplySlideProperty(*node, "MirrorUpDown",
                       [this](const std::string& t) { m_bMirrorUpDown = qzxGetLogical(t); });
    ApplySlideProperty(*node, "UseSourceColorKey",
                       [this](const std::string& t) { m_bUseSourceColorKey = qzxGetLogical(t); });
    // An unknown name yields mode 0.
    ApplySlideProperty(*node, "StretchMode",
                       [this](const std::string& t) { m_nStretchMode = StretchModeFromName(t); });
    // Goes through SetSourceColorKey so the cached key pixel is recomputed.
    ApplySlideProperty(*node, "SourceColorKey",
                       [this](const std::string& t) { SetSourceColorKey(qzxGetColor(t)); });
    // The name is cleared first, so a definition without Filename leaves no name. Filename is
    // applied last, so Load runs after the visual properties it reads (the fore colour as label
    // colour) are set.
    m_strFilename.clear();
    ApplySlideProperty(*node, "Filename",
                       [this](const std::string& t)
                       {
                           m_strFilename = t;
                           Load();
                       });
}
