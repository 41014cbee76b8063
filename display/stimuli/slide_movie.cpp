// The slide movie.
#include "display/stimuli/slide_movie.h"

#include <vector>

#include "common/persist_xml.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"

using tessaly::display::Rect;
using tessaly::display::Surface;

void CSlideMovie::Shutdown()
{
    // The movie is shut down before the base sub-object.
    ShutdownMovie();
    CSlideVisualStim::Shutdown();
}

void CSlideMovie::OnDisplayDeviceSet()
{
    CSlideVisualStim::OnDisplayDeviceSet();
    // The same device pattern as the slide image: the movie is loaded again only when a file is
    // named.
    if (DisplayDevice() && !GetFilename().empty())
        Load();
}

void CSlideMovie::PreparePlay()
{
    // CheckLoaded raises the not-loaded errors before anything is stamped or started.
    CheckLoaded();
    CClock* clock = qzxGetRealtimeClock();
    if (!clock)
        return;
    // The real-time clock's milliseconds, narrowed to 32 bits, are stored before the picture
    // starts. Without a clock neither happens.
    SetReserved4(static_cast<int32_t>(clock->GetTimeMillisec()));
    StartPicture();
}

void CSlideMovie::Play()
{
    PreparePlay();
    StartSound();
}

void CSlideMovie::DoAction()
{
    TellRunStarted();
    CDisplayDevice* device = DisplayDevice();
    // With flipping on, PrepareDraw already started the picture during the drawing before the
    // flip, so only the sound starts here. Without a device or flipping, Play starts both.
    if (!device || !device->GetFlippingEnabled())
        Play();
    else
        StartSound(); // the picture started with the drawing before the flip
}

void CSlideMovie::DoPostAction()
{
    StopAfterOffset();
}

void CSlideMovie::DoNextOnset()
{
    // The player is stopped only when RunEndedStops says the run's end stops it.
    if (RunEndedStops())
        m_pPlayer->Stop();
}

void CSlideMovie::SetOnsetTime(uint32_t time)
{
    HandOnsetTime(time);
}

void CSlideMovie::SetVisible(bool visible)
{
    CSlideVisualStim::SetVisible(visible);
    // The player's visibility follows the sub-object's.
    if (m_pPlayer)
        m_pPlayer->SetVisible(visible);
}

void CSlideMovie::DrawTo(Surface* surface, bool frame)
{
    if (!surface || !m_pPlayer || !DisplayDevice())
        return;
    UpdateLayout();
    PaintFrame(*surface);
    SetPlayerRects();
    // Without frame, only the border is painted and the player's rectangles are updated; the
    // current picture is blitted only when frame is true.
    if (!frame)
        return;
    std::shared_ptr<Surface> picture;
    Rect source;
    Rect dest;
    if (CurrentFrame(picture, source, dest))
        surface->Blt(&dest, picture.get(), &source, tessaly::display::kBltWait);
}

std::string CSlideMovie::GetReserved5() const
{
    std::vector<uint64_t> run;
    std::vector<uint64_t> pause;
    if (m_pPlayer)
        m_pPlayer->GetRunAndPauseTimes(run, pause);
    // Runs at 10 and 250 with no pauses give "RunTimes=10,250\nPauseTimes=\n". Without a player,
    // both lists are empty.
    const auto join = [](const std::vector<uint64_t>& times)
    {
        std::string text;
        for (size_t i = 0; i < times.size(); ++i)
            text += (i ? "," : "") + std::to_string(times[i]);
        return text;
    };
    return "RunTimes=" + join(run) + "\nPauseTimes=" + join(pause) + "\n";
}

void CSlideMovie::LoadXml(const tessaly::xml::XmlNode* node, int32_t /*value*/)
{
    if (!node || !*node)
        return;
    LoadName(*node);
    LoadVisualProperties(*node, false);
    ApplySlideProperty(*node, "Visible", [this](const std::string& t) { SetVisible(qzxGetLogical(t)); });
    // The name is captured by value, a pointer to a string literal, so it outlives the loop.
    for (const char* name :
         {"StopAfter", "StopAfterMode", "Stretch", "StretchMode", "StartPosition", "StopPosition"})
        ApplySlideProperty(*node, name, [this, name](const std::string& t) { ApplyMovieProperty(name, t); });
    // EndMovieAction is required: without it, error 10061 is raised after the earlier properties
    // were already applied.
    if (!node->SelectSingleNode("EndMovieAction"))
        ThrowDisplayError(10061);
    SetEndMovieAction(PersistXML_GetLong(*node, "EndMovieAction", 0));
    // Filename is applied last and is only stored; unlike the image, nothing is loaded here.
    ApplySlideProperty(*node, "Filename", [this](const std::string& t) { SetFilename(t); });
}
