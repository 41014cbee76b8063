// The slide movie.
#include "display/stimuli/slide_movie.h"

#include <vector>

#include "common/persist_xml.h"
#include "core/advisor/system_info.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/yield.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/stimuli/slide_image.h"
#include "display/stimuli/stim_text.h"

using tessaly::display::Rect;
using tessaly::display::Surface;

CSlideMovie::CSlideMovie() : m_pLoadThread(std::make_unique<CMovieLoadThread>())
{
    m_pPosition.Attach(new CRteMovieFrameTimePosition());
    qzxGetCpuInfo(); // measured now, ready for the first load
}

CSlideMovie::~CSlideMovie()
{
    // A load still under way ends before anything it could touch goes.
    m_pLoadThread.reset();
}

void CSlideMovie::DiscardPlayer(CMoviePlayerBase* player, CMoviePlayerManager* manager)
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

void CSlideMovie::Shutdown()
{
    // The load thread ends first: after this nothing writes to the movie.
    if (m_pLoadThread)
        m_pLoadThread->CancelAndJoin();
    if (m_pPosition)
        m_pPosition->SetPlayer(nullptr);
    m_pPosition = nullptr;
    if (m_pPlayer)
    {
        CRef<CMoviePlayerBase> player = std::move(m_pPlayer);
        try
        {
            player->Shutdown();
        }
        catch (...)
        {
            // Shutting down goes on for the rest of the object.
        }
    }
    CSlideVisualStim::Shutdown();
}

void CSlideMovie::SetFilename(std::string_view name)
{
    m_strFilename = name;
    m_nReloadReason = kReloadFilename;
}

void CSlideMovie::SetStartPosition(std::string_view text)
{
    CheckMovieFrameTime(text);
    m_strStartPosition = text;
    m_nReloadReason = kReloadStartPosition;
}

void CSlideMovie::SetStopPosition(std::string_view text)
{
    CheckMovieFrameTime(text);
    m_strStopPosition = text;
    m_nReloadReason = kReloadStopPosition;
}

void CSlideMovie::SetEndMovieAction(int32_t action)
{
    m_nEndMovieAction = action;
    if (m_pPlayer)
        m_pPlayer->SetEndMovieAction(action);
}

void CSlideMovie::OnDisplayDeviceSet()
{
    CSlideVisualStim::OnDisplayDeviceSet();
    if (DisplayDevice() && !m_strFilename.empty())
        Load();
}

void CSlideMovie::Fit(Rect& source, Rect& dest) const
{
    if (m_bStretch)
        FitRectsStretch(source, dest, m_nStretchMode); // empties both when either has no area
    else
        FitRectsNoStretch(source, dest);
}

void CSlideMovie::SetPlayerRects()
{
    if (!m_pPlayer)
        return;
    UpdateLayout();
    const Rect dest = ShrinkByBorder(GetCurrentRect(), GetBorderWidth());
    SetMoviePlayerRects(m_pPlayer.Get(), dest, [this](Rect& s, Rect& d) { Fit(s, d); });
}

void CSlideMovie::Load()
{
    uint64_t start = 0;
    CClock* clock = BeginLoad(11044, 78, start);
    if (!clock)
        return;
    CDisplayDevice* device = DisplayDevice();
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
    // itself never touches the movie.
    MovieLoadRequest request;
    request.fileName = ResolveMediaFileName(m_strFilename);
    request.player = std::move(m_pPlayer);
    request.device = device;
    request.manager.Attach(GetMoviePlayerManager(device));
    request.visible = GetVisible();
    request.endMovieAction = m_nEndMovieAction;
    request.startPosition = MovieFrameTimeOf(m_strStartPosition);
    request.stopPosition = MovieFrameTimeOf(m_strStopPosition);
    UpdateLayout();
    request.destination = ShrinkByBorder(GetCurrentRect(), GetBorderWidth());
    const bool stretch = m_bStretch;
    const int32_t mode = m_nStretchMode;
    request.fit = [this, stretch, mode](Rect& s, Rect& d)
    {
        // Reads only the alignment, which no load changes.
        if (stretch)
            FitRectsStretch(s, d, mode);
        else
            FitRectsNoStretch(s, d);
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
    if (IsShutdown())
    {
        // Shut down while the load ran: the movie keeps nothing of it.
        DiscardPlayer(player.Get(), manager.Get());
        return;
    }
    m_pPlayer = std::move(player);
    if (m_pPlayer)
        m_pPosition->SetPlayer(m_pPlayer.Get());
    m_nReloadReason = kReloadNone;
    SetLoadTimeMicro(static_cast<int64_t>(clock->GetTimeMicrosec() - start));
}

void CSlideMovie::PreparePlay()
{
    if (m_nReloadReason == kReloadStopped)
    {
        const std::string type = GetTypeName();
        ThrowDisplayError(11108, type, type, type, type);
    }
    if (m_nReloadReason != kReloadNone)
    {
        const std::string type = GetTypeName();
        ThrowDisplayError(11107, type, MovieReloadReasonName(m_nReloadReason), type, type, type);
    }
    CClock* clock = qzxGetRealtimeClock();
    if (!clock)
        return;
    SetReserved4(static_cast<int32_t>(clock->GetTimeMillisec()));
    if (m_pPlayer)
    {
        SetPlayerRects();
        m_pPlayer->Start();
    }
}

void CSlideMovie::Play()
{
    PreparePlay();
    if (m_pPlayer)
        m_pPlayer->StartAudio();
}

void CSlideMovie::Stop()
{
    m_nReloadReason = kReloadStopped;
    if (m_pPlayer)
        m_pPlayer->Stop();
}

void CSlideMovie::DoAction()
{
    if (m_pPlayer)
        m_pPlayer->SetNextOnsetReached(false);
    CDisplayDevice* device = DisplayDevice();
    if (!device || !device->GetFlippingEnabled())
        Play();
    else if (m_pPlayer)
        m_pPlayer->StartAudio(); // the picture started with the drawing before the flip
}

void CSlideMovie::DoPostAction()
{
    if (m_pPlayer && m_bStopAfter && m_nStopAfterMode == kStopAfterOffsetTime &&
        m_pPlayer->GetState() != qzMovieStatusStopped)
        m_pPlayer->Stop();
}

void CSlideMovie::DoNextOnset()
{
    if (!m_pPlayer)
        return;
    m_pPlayer->SetNextOnsetReached(true);
    if (m_bStopAfter && m_nStopAfterMode == kStopAfterNextOnsetTime &&
        m_pPlayer->GetState() != qzMovieStatusStopped)
        m_pPlayer->Stop();
}

void CSlideMovie::SetOnsetTime(uint32_t time)
{
    if (!m_pPlayer)
        return;
    CMovieFrameTime onset;
    onset.SetMilli(time);
    m_pPlayer->SetOnsetTime(onset);
}

void CSlideMovie::SetVisible(bool visible)
{
    CSlideVisualStim::SetVisible(visible);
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
    if (!frame)
        return;
    CRtePtr<CMovieDisplayFrameManager> frames;
    frames.Attach(m_pPlayer->GetFrames());
    if (!frames)
        return;
    const int32_t count = static_cast<int32_t>(frames->GetCount());
    const int32_t n = std::min(m_pPlayer->GetCurrentFrameNumber(), count);
    if (n <= 0)
        return; // before the first frame there is nothing to show
    CRtePtr<CRteObject> held;
    held.Attach(frames->RequestItem(static_cast<uint32_t>(n)));
    auto* item = dynamic_cast<CMovieDisplayFrame*>(held.Get());
    const std::shared_ptr<Surface> picture = item ? item->GetSurface() : nullptr;
    if (!picture)
        return;
    const Rect dest = m_pPlayer->GetDestRect();
    const Rect source = item->GetSourceRect();
    if (dest.IsEmpty() || source.IsEmpty())
        return; // a scale from or to nothing draws nothing
    surface->Blt(&dest, picture.get(), &source, tessaly::display::kBltWait);
}

std::string CSlideMovie::GetReserved5() const
{
    std::vector<uint64_t> run;
    std::vector<uint64_t> pause;
    if (m_pPlayer)
        m_pPlayer->GetRunAndPauseTimes(run, pause);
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
    ApplySlideProperty(*node, "StopAfter", [this](const std::string& t) { m_bStopAfter = qzxGetLogical(t); });
    ApplySlideProperty(*node, "StopAfterMode",
                       [this](const std::string& t)
                       {
                           m_nStopAfterMode = stimtext::EqualNoCase(t, "NextOnsetTime")
                                                  ? kStopAfterNextOnsetTime
                                              : stimtext::EqualNoCase(t, "OffsetTime") ? kStopAfterOffsetTime
                                                                                       : 0;
                       });
    ApplySlideProperty(*node, "Stretch", [this](const std::string& t) { m_bStretch = qzxGetLogical(t); });
    ApplySlideProperty(*node, "StretchMode",
                       [this](const std::string& t) { m_nStretchMode = StretchModeFromName(t); });
    ApplySlideProperty(*node, "StartPosition", [this](const std::string& t) { SetStartPosition(t); });
    ApplySlideProperty(*node, "StopPosition", [this](const std::string& t) { SetStopPosition(t); });
    if (!node->SelectSingleNode("EndMovieAction"))
        ThrowDisplayError(10061);
    SetEndMovieAction(PersistXML_GetLong(*node, "EndMovieAction", 0));
    ApplySlideProperty(*node, "Filename", [this](const std::string& t) { SetFilename(t); });
}

CRteMovieFrameTimePosition* CSlideMovie::GetCurrentPosition() const
{
    CRteMovieFrameTimePosition* position = m_pPosition;
    if (position)
        position->AddRef();
    return position;
}

CMovieDisplayFrameManager* CSlideMovie::GetFrames() const
{
    CMovieDisplayFrameManager* frames = m_pPlayer ? m_pPlayer->GetFrames() : nullptr;
    return frames ? frames : new CMovieDisplayFrameManager();
}

CMoviePlayerBase* CSlideMovie::GetMoviePlayer() const
{
    CMoviePlayerBase* player = m_pPlayer.Get();
    CReferencedObject::TakeReference(player);
    return player;
}

int32_t CSlideMovie::GetStatus() const
{
    return m_pPlayer ? m_pPlayer->GetState() : 0;
}

int32_t CSlideMovie::GetFramesDisplayed() const
{
    return m_pPlayer ? m_pPlayer->GetFramesDisplayed() : 0;
}

int32_t CSlideMovie::GetFramesDropped() const
{
    return m_pPlayer ? m_pPlayer->GetFramesDropped() : 0;
}

int32_t CSlideMovie::GetFirstFrameTime() const
{
    return m_pPlayer ? m_pPlayer->GetFirstFrameTime() : 0;
}

double CSlideMovie::GetFrameRate() const
{
    return m_pPlayer ? m_pPlayer->GetFrameRate() : 0;
}

int32_t CSlideMovie::GetNativeWidth() const
{
    return m_pPlayer ? m_pPlayer->GetNativeWidth() : 0;
}

int32_t CSlideMovie::GetNativeHeight() const
{
    return m_pPlayer ? m_pPlayer->GetNativeHeight() : 0;
}
