// The movie display.
#include "display/stimuli/movie_display.h"

#include <algorithm>

#include "common/persist_xml.h"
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

using tessaly::display::Rect;
using tessaly::display::Surface;

CMovieDisplay::CMovieDisplay() : m_pLoadThread(std::make_unique<CMovieLoadThread>())
{
    m_pPosition.Attach(new CRteMovieFrameTimePosition());
    qzxGetCpuInfo(); // measured now, ready for the first load
}

CMovieDisplay::~CMovieDisplay()
{
    // A load still under way ends before anything it could touch goes.
    m_pLoadThread.reset();
}

void CMovieDisplay::Shutdown()
{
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
    CSurfaceStimDisplay::Shutdown();
}

void CMovieDisplay::SetFilename(std::string_view name)
{
    m_strFilename = name;
    m_nLoadState = 3;
}

void CMovieDisplay::SetStartPosition(std::string_view text)
{
    CheckMovieFrameTime(text);
    m_strStartPosition = text;
    m_nLoadState = 4;
}

void CMovieDisplay::SetStopPosition(std::string_view text)
{
    CheckMovieFrameTime(text);
    m_strStopPosition = text;
    m_nLoadState = 5;
}

void CMovieDisplay::SetEndMovieAction(int32_t action)
{
    m_nEndMovieAction = action;
    if (m_pPlayer)
        m_pPlayer->SetEndMovieAction(action);
}

void CMovieDisplay::OnDisplayDeviceSet()
{
    CSurfaceStimDisplay::OnDisplayDeviceSet();
    SetPrepared(false);
    if (DisplayDevice() && !m_strFilename.empty())
        Load();
}

void CMovieDisplay::Fit(Rect& source, Rect& dest) const
{
    if (m_bStretch)
        FitRectsStretch(source, dest, m_nStretchMode);
    else
        FitRectsNoStretch(source, dest);
}

void CMovieDisplay::SetPlayerRects()
{
    if (!m_pPlayer)
        return;
    UpdateLayout();
    const Rect dest = ShrinkByBorder(GetCurrentRect(), GetBorderWidth());
    SetMoviePlayerRects(m_pPlayer.Get(), dest, [this](Rect& s, Rect& d) { Fit(s, d); });
}

void CMovieDisplay::Load()
{
    CClock* clock = qzxGetRealtimeClock();
    if (!clock)
        return;
    const uint64_t start = clock->GetTimeMicrosec();
    CDisplayDevice* device = DisplayDevice();
    if (!device || !device->HasDirectDraw())
        ThrowDisplayError(11044, 78);
    m_pPosition->SetPlayer(nullptr);
    if (m_pPlayer)
        m_pPlayer->Close();
    // The old player is closed: until a load succeeds, starting raises the
    // load-required error instead of playing nothing.
    if (m_nLoadState == 1)
        m_nLoadState = 2;
    if (m_strFilename.empty())
        ThrowDisplayError(11045);

    // The load work gets copies of what it needs and never touches this
    // object, so a load given up leaves nothing half-written here.
    MovieLoadRequest request;
    request.fileName = ResolveMediaFileName(m_strFilename);
    request.player = std::move(m_pPlayer);
    request.device = device;
    request.manager.Attach(GetMoviePlayerManager(device));
    request.visible = true;
    request.endMovieAction = m_nEndMovieAction;
    request.startPosition = MovieFrameTimeOf(m_strStartPosition);
    request.stopPosition = MovieFrameTimeOf(m_strStopPosition);
    UpdateLayout();
    request.destination = ShrinkByBorder(GetCurrentRect(), GetBorderWidth());
    const bool stretch = m_bStretch;
    const int32_t mode = m_nStretchMode;
    request.fit = [this, stretch, mode](Rect& s, Rect& d)
    {
        if (stretch)
            FitRectsStretch(s, d, mode);
        else
            FitRectsNoStretch(s, d);
    };
    CRef<CMoviePlayerManager> manager = request.manager;
    const auto discard = [manager](CMoviePlayerBase* p)
    {
        if (!p)
            return;
        try
        {
            p->Close();
            if (manager)
                manager->RemovePlayer(p);
        }
        catch (...)
        {
            // Nothing more can be done for a player that is given up.
        }
    };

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
                                    interval, [] { RteYield(true); }, discard);
    }
    if (IsShutdown())
    {
        discard(player.Get());
        return;
    }
    m_pPlayer = std::move(player);
    if (m_pPlayer)
        m_pPosition->SetPlayer(m_pPlayer.Get());
    m_nLoadState = 1;
    SetPrepared(false);
    SetLoadTimeMicro(static_cast<int64_t>(clock->GetTimeMicrosec() - start));
}

void CMovieDisplay::GuardedStart()
{
    if (m_nLoadState == 2)
    {
        const std::string type = GetTypeName();
        ThrowDisplayError(11108, type, type, type, type);
    }
    if (m_nLoadState != 1)
    {
        const std::string type = GetTypeName();
        ThrowDisplayError(11107, type, MovieReloadReasonName(m_nLoadState), type, type, type);
    }
    if (m_pPlayer)
    {
        SetPlayerRects();
        m_pPlayer->Start();
    }
}

void CMovieDisplay::Play()
{
    const bool prepared = IsPrepared();
    if (!prepared)
        DoSetup();
    GuardedStart();
    if (m_pPlayer)
        m_pPlayer->StartAudio();
    if (!prepared)
        DoFinish();
}

void CMovieDisplay::Stop()
{
    m_nLoadState = 2;
    if (m_pPlayer)
        m_pPlayer->Stop();
}

void CMovieDisplay::SetOnsetTime(uint32_t time)
{
    CSurfaceStimDisplay::SetOnsetTime(time);
    if (!m_pPlayer)
        return;
    CMovieFrameTime onset;
    onset.SetMilli(time);
    m_pPlayer->SetOnsetTime(onset);
}

void CMovieDisplay::DrawCurrentFrame()
{
    Surface* target = GetRenderingSurface();
    if (!target || !m_pPlayer)
        return;
    CRtePtr<CMovieDisplayFrameManager> frames;
    frames.Attach(m_pPlayer->GetFrames());
    if (!frames)
        return;
    const int32_t n = std::min(m_pPlayer->GetCurrentFrameNumber(), static_cast<int32_t>(frames->GetCount()));
    if (n <= 0)
        return;
    CRtePtr<CRteObject> held;
    held.Attach(frames->RequestItem(static_cast<uint32_t>(n)));
    auto* frame = dynamic_cast<CMovieDisplayFrame*>(held.Get());
    const std::shared_ptr<Surface> picture = frame ? frame->GetSurface() : nullptr;
    const Rect source = frame ? frame->GetSourceRect() : Rect{};
    if (!picture || source.IsEmpty())
        return;
    // The frame's place on the display, moved into the stimulus surface.
    const Rect stim = GetCurrentRect();
    Rect dest = m_pPlayer->GetDestRect();
    dest = {dest.left - stim.left, dest.top - stim.top, dest.right - stim.left, dest.bottom - stim.top};
    if (!dest.IsEmpty())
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
    if (!canvas)
        GuardedStart();
    SurfaceDraw(canvas, DrawCommandName());
}

void CMovieDisplay::DoAction()
{
    if (m_pPlayer)
        m_pPlayer->SetNextOnsetReached(false);
    CDisplayDevice* device = DisplayDevice();
    if (device && device->GetFlippingEnabled())
    {
        // The picture started with the drawing before the flip.
        if (m_pPlayer)
            m_pPlayer->StartAudio();
        SurfaceDoAction();
        return;
    }
    SurfaceDoAction();
    GuardedStart();
    if (m_pPlayer)
        m_pPlayer->StartAudio();
}

void CMovieDisplay::DoPostAction()
{
    if (m_pPlayer && m_bStopAfter && m_nStopAfterMode == kStopAfterOffsetTime &&
        m_pPlayer->GetState() != qzMovieStatusStopped)
        m_pPlayer->Stop();
    SurfaceDoPostAction();
}

void CMovieDisplay::DoNextOnset()
{
    if (m_pPlayer)
    {
        m_pPlayer->SetNextOnsetReached(true);
        if (m_bStopAfter && m_nStopAfterMode == kStopAfterNextOnsetTime &&
            m_pPlayer->GetState() != qzMovieStatusStopped)
            Stop();
    }
    CSurfaceStimDisplay::DoNextOnset();
}

void CMovieDisplay::LoadXml(const tessaly::xml::XmlNode* node, int32_t value)
{
    bool endMovieActionSeen = false;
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
                   [this, &endMovieActionSeen](std::string_view element, const std::string& text)
                   {
                       if (element == "StopAfter")
                           m_bStopAfter = qzxGetLogical(text);
                       else if (element == "StopAfterMode")
                           m_nStopAfterMode =
                               stimtext::EqualNoCase(text, "NextOnsetTime") ? kStopAfterNextOnsetTime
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
                       else if (element == "EndMovieAction")
                           endMovieActionSeen = true;
                       else if (element == "Filename")
                           SetFilename(text);
                       else
                           ApplyVisualProperty(element, text);
                   },
                   {"EndMovieAction"});
    // The end-of-movie action must be given; its value is read as a number.
    if (!node || !*node)
        return;
    const tessaly::xml::XmlNode data = node->SelectSingleNode("ComposaItem/ObjectData");
    if (!data)
        return;
    if (!data.SelectSingleNode("EndMovieAction"))
        ThrowDisplayError(10061);
    (void)endMovieActionSeen;
    SetEndMovieAction(PersistXML_GetLong(data, "EndMovieAction", 0));
}

CRteMovieFrameTimePosition* CMovieDisplay::GetCurrentPosition() const
{
    CRteMovieFrameTimePosition* position = m_pPosition;
    if (position)
        position->AddRef();
    return position;
}

CMovieDisplayFrameManager* CMovieDisplay::GetFrames() const
{
    CMovieDisplayFrameManager* frames = m_pPlayer ? m_pPlayer->GetFrames() : nullptr;
    return frames ? frames : new CMovieDisplayFrameManager();
}

CMoviePlayerBase* CMovieDisplay::GetMoviePlayer() const
{
    CMoviePlayerBase* player = m_pPlayer.Get();
    CReferencedObject::TakeReference(player);
    return player;
}

int32_t CMovieDisplay::GetStatus() const
{
    return m_pPlayer ? m_pPlayer->GetState() : 0;
}

int32_t CMovieDisplay::GetFramesDisplayed() const
{
    return m_pPlayer ? m_pPlayer->GetFramesDisplayed() : 0;
}

int32_t CMovieDisplay::GetFramesDropped() const
{
    return m_pPlayer ? m_pPlayer->GetFramesDropped() : 0;
}

int32_t CMovieDisplay::GetFirstFrameTime() const
{
    return m_pPlayer ? m_pPlayer->GetFirstFrameTime() : 0;
}

double CMovieDisplay::GetFrameRate() const
{
    return m_pPlayer ? m_pPlayer->GetFrameRate() : 0;
}

int32_t CMovieDisplay::GetNativeWidth() const
{
    return m_pPlayer ? m_pPlayer->GetNativeWidth() : 0;
}

int32_t CMovieDisplay::GetNativeHeight() const
{
    return m_pPlayer ? m_pPlayer->GetNativeHeight() : 0;
}
