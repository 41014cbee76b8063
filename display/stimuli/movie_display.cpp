// The movie display.
#include "display/stimuli/movie_display.h"

#include "common/guid.h"
#include "common/persist_xml.h"
#include "core/runtime/clock.h"
#include "core/runtime/event.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"

using tessaly::display::Rect;
using tessaly::display::Surface;

CMovieDisplay::~CMovieDisplay()
{
    DropEvent(m_pAfterMovieStopped, false);
}

void CMovieDisplay::Shutdown()
{
    ShutdownMovie();
    DropEvent(m_pAfterMovieStopped);
    CSurfaceStimDisplay::Shutdown();
}

void CMovieDisplay::OnNameSet()
{
    CSurfaceStimDisplay::OnNameSet();
    // The old event is dropped first, so only one AfterMovieStopped exists, always carrying the
    // current name. The GUID is fixed for this event kind.
    DropEvent(m_pAfterMovieStopped);
    GUID id{};
    ParseCanonicalGuid("{42E6EEC9-6020-432E-80D2-2BC3DDBBB921}", id);
    m_pAfterMovieStopped = new CRteEvent(id, GetName(), "AfterMovieStopped", this);
}

void CMovieDisplay::OnDisplayDeviceSet()
{
    CSurfaceStimDisplay::OnDisplayDeviceSet();
    // Unprepared, so the next run sets up again. The movie is reloaded only when there is a device
    // and a file name.
    SetPrepared(false);
    if (DisplayDevice() && !GetFilename().empty())
        Load();
}

void CMovieDisplay::OnMovieLoaded(int64_t micro)
{
    // A new load invalidates the frame drawn by DoSetup, so the next run prepares again.
    SetPrepared(false);
    SetLoadTimeMicro(micro);
}

void CMovieDisplay::GuardedStart()
{
    CheckLoaded();
    StartPicture();
}

void CMovieDisplay::Play()
{
    // Played outside a prepared run, the display is set up around the start and finished
    // afterwards. A display that is already prepared keeps its setup.
    const bool prepared = IsPrepared();
    if (!prepared)
        DoSetup();
    GuardedStart();
    StartSound();
    if (!prepared)
        DoFinish();
}

void CMovieDisplay::Stop()
{
    // StopMovie always runs. The event fires only for a movie that was playing, with the
    // millisecond time truncated to 32 bits.
    if (StopMovie() != qzMovieStatusPlaying || !m_pAfterMovieStopped)
        return;
    if (CClock* clock = qzxGetRealtimeClock())
        m_pAfterMovieStopped->Fire(static_cast<int32_t>(clock->GetTimeMillisec()));
}

void CMovieDisplay::SetOnsetTime(uint32_t time)
{
    CSurfaceStimDisplay::SetOnsetTime(time);
    HandOnsetTime(time);
}

void CMovieDisplay::DrawCurrentFrame()
{
    Surface* target = GetRenderingSurface();
    std::shared_ptr<Surface> picture;
    Rect source;
    Rect dest;
    if (!target || !CurrentFrame(picture, source, dest))
        return;
    // The frame's place on the display, moved into the stimulus surface.
    const Rect stim = GetCurrentRect();
    // For example, a stimulus at (100, 50) and a frame destination of (120, 60, 320, 210) give
    // (20, 10, 220, 160) on the stimulus surface.
    dest = {dest.left - stim.left, dest.top - stim.top, dest.right - stim.left, dest.bottom - stim.top};
    target->Blt(&dest, picture.get(), &source, tessaly::display::kBltWait);
}

void CMovieDisplay::DoSetup()
{
    if (!DisplayDevice() || !HasDirectDraw())
        return;
    Rect inner;
    if (!PrepareRenderingSurface(inner))
        return;
    SetPlayerRects();
    DrawCurrentFrame();
    SetPrepared(true);
}

void CMovieDisplay::Draw(CCanvas* canvas)
{
    // The picture starts only on the display's own drawing. Drawing onto a canvas just copies the
    // surface.
    if (!canvas)
        GuardedStart();
    SurfaceDraw(canvas, DrawCommandName());
}

void CMovieDisplay::DoAction()
{
    TellRunStarted();
    CDisplayDevice* device = DisplayDevice();
    // With flipping, SurfaceDoAction runs first and then the sound starts. Without flipping, the
    // surface action runs first, then the guarded start, then the sound.
    if (device && device->GetFlippingEnabled())
    {
        // The picture started with the drawing before the flip.
        StartSound();
        SurfaceDoAction();
        return;
    }
    SurfaceDoAction();
    GuardedStart();
    StartSound();
}

void CMovieDisplay::DoPostAction()
{
    // The stop-after settings are applied before the surface's own post-action.
    StopAfterOffset();
    SurfaceDoPostAction();
}

void CMovieDisplay::DoNextOnset()
{
    if (RunEndedStops())
        Stop();
    CSurfaceStimDisplay::DoNextOnset();
}

void CMovieDisplay::LoadXml(const tessaly::xml::XmlNode* node, int32_t value)
{
    LoadObjectData(node, value,
                   {"BackColor",
                    "BackStyle",
                    "BorderColor",
                    "BorderWidth",
                    "X",
                    "Y",
                    "Width",
                    "Height",
                    "XAlign",
                    "YAlign",
                    "AlignHorizontal",
                    "AlignVertical",
                    "StopAfter",
                    "StopAfterMode",
                    "Stretch",
                    "StretchMode",
                    "StartPosition",
                    "StopPosition",
                    "EndMovieAction",
                    "DisplayName",
                    "Filename"},
                   [this](std::string_view element, const std::string& text)
                   {
                       // EndMovieAction is excluded from the lambda and is read separately below.
                       if (element != "EndMovieAction" && !ApplyMovieProperty(element, text))
                           ApplyVisualProperty(element, text);
                   },
                   {"EndMovieAction"});
    // The end-of-movie action must be given; its value is read as a number.
    if (!node || !*node)
        return;
    const tessaly::xml::XmlNode data = node->SelectSingleNode("ComposaItem/ObjectData");
    if (!data)
        return;
    // A definition without the element raises 10061. When present, its value is read as a number,
    // with 0 as the default.
    if (!data.SelectSingleNode("EndMovieAction"))
        ThrowDisplayError(10061);
    SetEndMovieAction(PersistXML_GetLong(data, "EndMovieAction", 0));
}
