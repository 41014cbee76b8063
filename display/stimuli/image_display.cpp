// The image display.
#include "display/stimuli/image_display.h"

#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/stimuli/image_loading.h"
#include "display/stimuli/stim_text.h"

using namespace tessaly::display;
using tessaly::xml::XmlNode;

CImageDisplay::CImageDisplay() = default;

CImageDisplay::~CImageDisplay() = default;

void CImageDisplay::Shutdown()
{
    // Releases this display's hold on the picture before the base shutdown, so GetNativeWidth and
    // GetNativeHeight report 0 from then on.
    m_pImage.reset();
    CStimDisplay::Shutdown();
}

int32_t CImageDisplay::StretchModeOfText(std::string_view text)
{
    // Matching is whole-word and ignores case, so the order of entries does not matter. Several
    // words share a mode: "min" gives Fit, "max" gives Fill and "Both" gives Stretch. For example,
    // "fity" returns kStretchModeFitY, and "Center" falls through to kStretchModeNone.
    static constexpr std::pair<std::string_view, int32_t> kModes[] = {
        {"Stretch", kStretchModeStretch}, {"FitX", kStretchModeFitX},    {"FitY", kStretchModeFitY},
        {"Fit", kStretchModeFit},         {"Fill", kStretchModeFill},    {"min", kStretchModeFit},
        {"max", kStretchModeFill},        {"Both", kStretchModeStretch}, {"LeftRight", kStretchModeFitX},
        {"UpDown", kStretchModeFitY},
    };
    for (const auto& [word, mode] : kModes)
        if (stimtext::EqualNoCase(word, text))
            return mode;
    return kStretchModeNone;
}

void CImageDisplay::SetSourceColorKey(uint32_t color)
{
    // Set again to the same colour, the key is still converted anew: after
    // a palette or display change that is how a script refreshes it.
    m_clrSourceKey = color;
    m_bKeyPixelStale = true;
}

uint32_t CImageDisplay::UpdateColorKeyPixel(Surface* surface)
{
    // With a null surface the stale flag stays set and the cached value is returned, so the
    // conversion waits for the next call that has a surface.
    if (surface && m_bKeyPixelStale)
    {
        m_keyPixel = CDisplayDevice::ColorToSurfacePixel(surface, m_clrSourceKey);
        m_bKeyPixelStale = false;
    }
    return m_keyPixel;
}

int32_t CImageDisplay::GetNativeWidth() const
{
    return m_pImage ? m_pImage->GetWidth() : 0;
}

int32_t CImageDisplay::GetNativeHeight() const
{
    return m_pImage ? m_pImage->GetHeight() : 0;
}

void CImageDisplay::OnDisplayDeviceSet()
{
    // The old picture belongs to the previous device. The display is marked unprepared so that the
    // next DoSetup renders again, and it reloads only when a file name is set.
    m_pImage.reset();
    CVisualStim::OnDisplayDeviceSet();
    SetPrepared(false);
    if (!m_strFilename.empty())
        Load();
}

void CImageDisplay::LoadXml(const XmlNode* node, int32_t value)
{
    // Each listed element's text reaches the lambda below. Elements that are not image-specific
    // fall to ApplyVisualProperty.
    LoadObjectData(node, value,
                   {"BackColor",
                    "BorderColor",
                    "BorderWidth",
                    "BackStyle",
                    "X",
                    "Y",
                    "Width",
                    "Height",
                    "XAlign",
                    "YAlign",
                    "AlignHorizontal",
                    "AlignVertical",
                    "ClearAfter",
                    "UseSourceColorKey",
                    "SourceColorKey",
                    "Stretch",
                    "StretchMode",
                    "MirrorLeftRight",
                    "MirrorUpDown",
                    "DisplayName",
                    "Filename"},
                   [this](std::string_view element, const std::string& text)
                   {
                       if (element == "UseSourceColorKey")
                           SetUseSourceColorKey(qzxGetLogical(text));
                       else if (element == "SourceColorKey")
                           SetSourceColorKey(qzxGetColor(text));
                       else if (element == "Stretch")
                           SetStretch(qzxGetLogical(text));
                       else if (element == "StretchMode")
                           SetStretchMode(StretchModeOfText(stimtext::Trim(text)));
                       else if (element == "MirrorLeftRight")
                           SetMirrorLeftRight(qzxGetLogical(text));
                       else if (element == "MirrorUpDown")
                           SetMirrorUpDown(qzxGetLogical(text));
                       else if (element == "Filename")
                       {
                           SetFilename(text);
                           // A definition that leaves the picture to the
                           // script loads nothing yet.
                           if (!text.empty())
                               Load();
                       }
                       else
                           ApplyVisualProperty(element, text);
                   });
}

void CImageDisplay::Load()
{
    // Without the realtime clock, Load returns before touching anything, so the previous picture
    // and state are kept and no error is raised.
    CClock* clock = qzxGetRealtimeClock();
    if (!clock)
        return;
    const uint64_t start = clock->GetTimeMicrosec();
    ImageLoadRequest request;
    request.filename = m_strFilename;
    request.device = DisplayDevice();
    request.hasDirectDraw = HasDirectDraw();
    request.labelColor = GetForeColor();
    RequireImageDisplay(request);
    // Clearing the picture, placeholder flag and prepared flag before LoadStimulusImage means that
    // a raised error leaves the display with no picture and unprepared.
    m_pImage.reset();
    m_bPlaceholder = false;
    SetPrepared(false);
    LoadedImage loaded = LoadStimulusImage(request);
    m_pImage = std::move(loaded.image);
    m_bPlaceholder = loaded.placeholder;
    // This runs only when the load returns normally. It times the whole call, including the
    // display check, in microseconds.
    SetLoadTimeMicro(static_cast<int64_t>(clock->GetTimeMicrosec() - start));
}

void CImageDisplay::DoSetup()
{
    // Without a picture, device or DirectDraw, the display stays unprepared and nothing is drawn.
    if (!m_pImage || !DisplayDevice() || !HasDirectDraw())
        return;
    Rect inner;
    if (!PrepareRenderingSurface(inner))
        return;
    Surface* target = GetRenderingSurface();
    Rect source = m_pImage->GetRect();
    Rect destination = inner;
    bool visible;
    // Both rectangles are adjusted in place. Without stretching, the picture is drawn only if
    // neither rectangle ends up empty.
    if (m_bStretch)
        visible = FitRectsStretch(source, destination, m_nStretchMode);
    else
    {
        FitRectsNoStretch(source, destination);
        visible = !source.IsEmpty() && !destination.IsEmpty();
    }
    if (visible)
    {
        uint32_t flags = kBltWait;
        BltFx fx;
        if (m_bUseSourceColorKey)
        {
            // Both ends of the key range are the same pixel value, so exactly that one converted
            // colour is left transparent.
            const uint32_t key = UpdateColorKeyPixel(target);
            fx.srcKey = {key, key};
            flags |= kBltKeySrcOverride;
        }
        if (m_bMirrorUpDown)
            flags |= kBltMirrorUpDown;
        if (m_bMirrorLeftRight)
            flags |= kBltMirrorLeftRight;
        // A failing copy leaves the background; the run goes on.
        target->Blt(&destination, m_pImage.get(), &source, flags, &fx);
    }
    // Prepared is set even when nothing was visible, so the run does not repeat the setup.
    SetPrepared(true);
}
