// The movie holder: what the movie display and the slide movie share.
#include "display/stimuli/movie_holder.h"

#include <algorithm>

#include "core/advisor/system_info.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/yield.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/stimuli/slide_image.h"
#include "display/stimuli/slide_visual.h"
#include "display/stimuli/stim_text.h"
#include "display/stimuli/visual_stim.h"

using tessaly::display::Rect;

namespace
{
// Closes a player that is no longer wanted and takes it off its manager.
void DiscardPlayer(CMoviePlayerBase* player, CMoviePlayerManager* manager)
{
    if (!player)
        return;
    try
    {
        player->Close();
        if (manager)
            manager->RemovePlayer(player);
    }
    catch (...)
    {
        // Nothing more can be done for a player that is given up.
    }
}
} // namespace

CMovieHolder::CMovieHolder() : m_pLoadThread(std::make_unique<CMovieLoadThread>())
{
    m_pPosition.Attach(new CRteMovieFrameTimePosition());
    qzxGetCpuInfo(); // measured now, ready for the first load
}

CMovieHolder::~CMovieHolder()
{
    // A load still under way ends before anything it could touch goes.
    m_pLoadThread.reset();
}

void CMovieHolder::ShutdownMovie()
{
    // The load thread ends first: after this nothing writes to the movie.
    if (m_pLoadThread)
        m_pLoadThread->CancelAndJoin();
    if (m_pPosition)
        m_pPosition->SetPlayer(nullptr);
    if (CRef<CMoviePlayerBase> player = std::move(m_pPlayer))
    {
        try
        {
            player->Shutdown();
        }
        catch (...)
        {
            // Shutting down goes on for the rest of the object.
        }
    }
}

void CMovieHolder::SetFilename(std::string_view name)
{
    m_strFilename = name;
    m_nReloadReason = kReloadFilename;
}

void CMovieHolder::SetStartPosition(std::string_view text)
{
    CheckMovieFrameTime(text);
    m_strStartPosition = text;
    m_nReloadReason = kReloadStartPosition;
}

void CMovieHolder::SetStopPosition(std::string_view text)
{
    CheckMovieFrameTime(text);
    m_strStopPosition = text;
    m_nReloadReason = kReloadStopPosition;
}

void CMovieHolder::SetEndMovieAction(int32_t action)
{
    m_nEndMovieAction = action;
    if (m_pPlayer)
        m_pPlayer->SetEndMovieAction(action);
}

void CMovieHolder::Fit(Rect& source, Rect& dest)
{
    if (m_bStretch)
        MovieVisual().FitRectsStretch(source, dest, m_nStretchMode); // empties both when either has no area
    else
        MovieVisual().FitRectsNoStretch(source, dest);
}

void CMovieHolder::SetPlayerRects()
{
    if (!m_pPlayer)
        return;
    CVisualStim& visual = MovieVisual();
    visual.UpdateLayout();
    const Rect dest = ShrinkByBorder(visual.GetCurrentRect(), visual.GetBorderWidth());
    SetMoviePlayerRects(m_pPlayer.Get(), dest, [this](Rect& s, Rect& d) { Fit(s, d); });
}

void CMovieHolder::LoadMovie()
{
    CClock* clock = qzxGetRealtimeClock();
    if (!clock)
        return;
    const uint64_t start = clock->GetTimeMicrosec();
    CVisualStim& visual = MovieVisual();
    CDisplayDevice* device = visual.DisplayDevice();
    if (!device || !device->HasDirectDraw())
        ThrowDisplayError(11044, 78);
    m_pPosition->SetPlayer(nullptr);
    if (m_pPlayer)
        m_pPlayer->Close();
    // The old player is closed: until a load succeeds, starting raises the
    // load-required error instead of playing nothing.
    if (m_nReloadReason == kReloadNone)
        m_nReloadReason = kReloadStopped;
    if (m_strFilename.empty())
        ThrowDisplayError(11045);

    // Everything the load work needs is taken now, on this thread: the work
    // itself never touches the stimulus, so a load given up leaves nothing
    // half-written here.
    MovieLoadRequest request;
    request.fileName = ResolveMediaFileName(m_strFilename);
    request.player = std::move(m_pPlayer);
    request.device = device;
    request.manager.Attach(GetMoviePlayerManager(device));
    request.visible = MovieVisible();
    request.endMovieAction = m_nEndMovieAction;
    request.startPosition = MovieFrameTimeOf(m_strStartPosition);
    request.stopPosition = MovieFrameTimeOf(m_strStopPosition);
    visual.UpdateLayout();
    request.destination = ShrinkByBorder(visual.GetCurrentRect(), visual.GetBorderWidth());
    const bool stretch = m_bStretch;
    const int32_t mode = m_nStretchMode;
    request.fit = [&visual, stretch, mode](Rect& s, Rect& d)
    {
        // Reads only the alignment, which no load changes.
        if (stretch)
            visual.FitRectsStretch(s, d, mode);
        else
            visual.FitRectsNoStretch(s, d);
    };
    CRef<CMoviePlayerManager> manager = request.manager;

    CRef<CMoviePlayerBase> player;
    if (MovieLoadsOnCallingThread())
    {
        std::atomic<bool> never{false};
        player = RunMovieLoadWork(request, never);
    }
    else
    {
        int32_t interval = qzxGetContextValueLong("Movie.LoadFactor");
        if (interval < 1 || interval > 100)
            interval = 10;
        player = m_pLoadThread->Run([&request](const std::atomic<bool>& cancel)
                                    { return RunMovieLoadWork(request, cancel); },
                                    interval, [] { RteYield(true); },
                                    [manager](CMoviePlayerBase* p) { DiscardPlayer(p, manager.Get()); });
    }
    if (MovieShutDown())
    {
        // Shut down while the load ran: the movie keeps nothing of it.
        DiscardPlayer(player.Get(), manager.Get());
        return;
    }
    m_pPlayer = std::move(player);
    if (m_pPlayer)
        m_pPosition->SetPlayer(m_pPlayer.Get());
    m_nReloadReason = kReloadNone;
    OnMovieLoaded(static_cast<int64_t>(clock->GetTimeMicrosec() - start));
}

namespace
{
// The two load-required texts end in "%.Run or %.Play": each of those
// placeholders takes the type's name as "%s" does, so that the message
// names the calls to make ("MovieDisplay.Run or MovieDisplay.Play").
template <class... A> [[noreturn]] void ThrowLoadRequired(int32_t id, const A&... args)
{
    std::string text = VisualKitText(id);
    for (size_t at = text.find("%."); at != std::string::npos; at = text.find("%.", at + 3))
        text.insert(at + 1, "s");
    throw CRteException(id, tessaly::Format(text, args...), false);
}
} // namespace

void CMovieHolder::CheckLoaded() const
{
    if (m_nReloadReason == kReloadStopped)
    {
        const std::string type = MovieTypeName();
        ThrowLoadRequired(11108, type, type, type, type);
    }
    if (m_nReloadReason != kReloadNone)
    {
        const std::string type = MovieTypeName();
        ThrowLoadRequired(11107, type, MovieReloadReasonName(m_nReloadReason), type, type, type);
    }
}

void CMovieHolder::StartPicture()
{
    if (!m_pPlayer)
        return;
    SetPlayerRects();
    m_pPlayer->Start();
}

void CMovieHolder::StartSound()
{
    if (m_pPlayer)
        m_pPlayer->StartAudio();
}

int32_t CMovieHolder::StopMovie()
{
    m_nReloadReason = kReloadStopped;
    if (!m_pPlayer)
        return qzMovieStatusStopped;
    const int32_t before = m_pPlayer->GetState();
    m_pPlayer->Stop();
    return before;
}

void CMovieHolder::StopAfterOffset()
{
    if (m_pPlayer && m_bStopAfter && m_nStopAfterMode == kStopAfterOffsetTime &&
        m_pPlayer->GetState() != qzMovieStatusStopped)
        m_pPlayer->Stop();
}

bool CMovieHolder::RunEndedStops()
{
    if (!m_pPlayer)
        return false;
    m_pPlayer->SetNextOnsetReached(true);
    return m_bStopAfter && m_nStopAfterMode == kStopAfterNextOnsetTime &&
           m_pPlayer->GetState() != qzMovieStatusStopped;
}

void CMovieHolder::TellRunStarted()
{
    if (m_pPlayer)
        m_pPlayer->SetNextOnsetReached(false);
}

void CMovieHolder::HandOnsetTime(uint32_t milliseconds)
{
    if (!m_pPlayer)
        return;
    CMovieFrameTime onset;
    onset.SetMilli(milliseconds);
    m_pPlayer->SetOnsetTime(onset);
}

bool CMovieHolder::CurrentFrame(std::shared_ptr<tessaly::display::Surface>& picture, Rect& source,
                                Rect& dest) const
{
    if (!m_pPlayer)
        return false;
    CRtePtr<CMovieDisplayFrameManager> frames;
    frames.Attach(m_pPlayer->GetFrames());
    if (!frames)
        return false;
    const int32_t n = std::min(m_pPlayer->GetCurrentFrameNumber(), static_cast<int32_t>(frames->GetCount()));
    if (n <= 0)
        return false; // before the first frame there is nothing to show
    CRtePtr<CRteObject> held;
    held.Attach(frames->RequestItem(static_cast<uint32_t>(n)));
    auto* frame = dynamic_cast<CMovieDisplayFrame*>(held.Get());
    picture = frame ? frame->GetSurface() : nullptr;
    if (!picture)
        return false;
    source = frame->GetSourceRect();
    dest = m_pPlayer->GetDestRect();
    return !source.IsEmpty() && !dest.IsEmpty(); // a scale from or to nothing draws nothing
}

bool CMovieHolder::ApplyMovieProperty(std::string_view element, const std::string& text)
{
    if (element == "StopAfter")
        m_bStopAfter = qzxGetLogical(text);
    else if (element == "StopAfterMode")
        m_nStopAfterMode = stimtext::EqualNoCase(text, "NextOnsetTime") ? kStopAfterNextOnsetTime
                           : stimtext::EqualNoCase(text, "OffsetTime")  ? kStopAfterOffsetTime
                                                                        : 0;
    else if (element == "Stretch")
        m_bStretch = qzxGetLogical(text);
    else if (element == "StretchMode")
        m_nStretchMode = StretchModeFromName(text);
    else if (element == "StartPosition")
        SetStartPosition(text);
    else if (element == "StopPosition")
        SetStopPosition(text);
    else if (element == "Filename")
        SetFilename(text);
    else
        return false;
    return true;
}

CRteMovieFrameTimePosition* CMovieHolder::GetCurrentPosition() const
{
    CRteMovieFrameTimePosition* position = m_pPosition;
    if (position)
        position->AddRef();
    return position;
}

CMovieDisplayFrameManager* CMovieHolder::GetFrames() const
{
    CMovieDisplayFrameManager* frames = m_pPlayer ? m_pPlayer->GetFrames() : nullptr;
    return frames ? frames : new CMovieDisplayFrameManager();
}

CMoviePlayerBase* CMovieHolder::GetMoviePlayer() const
{
    CMoviePlayerBase* player = m_pPlayer.Get();
    CReferencedObject::TakeReference(player);
    return player;
}

int32_t CMovieHolder::GetStatus() const
{
    return m_pPlayer ? m_pPlayer->GetState() : 0;
}

int32_t CMovieHolder::GetFramesDisplayed() const
{
    return m_pPlayer ? m_pPlayer->GetFramesDisplayed() : 0;
}

int32_t CMovieHolder::GetFramesDropped() const
{
    return m_pPlayer ? m_pPlayer->GetFramesDropped() : 0;
}

int32_t CMovieHolder::GetFirstFrameTime() const
{
    return m_pPlayer ? m_pPlayer->GetFirstFrameTime() : 0;
}

double CMovieHolder::GetFrameRate() const
{
    return m_pPlayer ? m_pPlayer->GetFrameRate() : 0;
}

int32_t CMovieHolder::GetNativeWidth() const
{
    return m_pPlayer ? m_pPlayer->GetNativeWidth() : 0;
}

int32_t CMovieHolder::GetNativeHeight() const
{
    return m_pPlayer ? m_pPlayer->GetNativeHeight() : 0;
}
