// Page flipping: the display's flip requests, the readiness test before a
// flip, and the run-loop step that completes flips and keeps the back buffer
// current. Every pending flip completes: from what the target or the flip
// chain reports, or, when nothing reports it shown in time, as
// timing-suspect at a deadline on the monotonic clock (the realtime clock
// may stand still while a run is paused).
#include <algorithm>
#include <chrono>

#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/run_timing.h"
#include "core/runtime/yield.h"
#include "display/engine/blit_clip.h"
#include "display/engine/display_device.h"
#include "display/engine/display_frame_host.h"
#include "display/engine/display_platform.h"
#include "display/engine/display_strings.h"
#include "display/engine/display_window_proc.h"
#include "display/engine/flip_request.h"
#include "display/engine/overlay_manager.h"
#include "platform/clock/counter.h"

using namespace tessaly::display;

namespace
{
// However slowly the system runs the presenting thread, a flip pending this
// long has nothing that will report it.
constexpr auto kMinimumFlipDeadline = std::chrono::milliseconds(250);
constexpr int64_t kFlipDeadlinePeriods = 4;
constexpr int64_t kChainFlipLimitNs = 1000000000;
// How long the back buffer is kept for a presenting thread that has not yet
// taken its picture; one that takes longer has stopped, and the run goes on
// without it as it would after any flip's deadline.
constexpr auto kTargetHoldLimit = std::chrono::seconds(2);

bool TargetDoneWithSource(DxTarget::IFlipRequest& request)
{
    return request.GetRenderedTime() != 0 || request.GetPresentedTime() != 0;
}
} // namespace

bool CDisplayDevice::IsBackBufferOwedToTarget()
{
    if (!m_pDxReading && !m_bDxFlipOwed)
        return false;
    if (std::chrono::steady_clock::now() >= m_dxHoldUntil || !m_pDxTarget)
    {
        DropTargetHolds();
        return false;
    }
    if (m_pDxReading && TargetDoneWithSource(*m_pDxReading.Get()))
        m_pDxReading.Reset();
    if (m_bDxFlipOwed && !m_pDxReading)
    {
        // The target is free once it takes a flip: the owed picture goes
        // to the screen, untimed (its own flip has ended already).
        CDxPtr<DxTarget::IFlipRequest> owed;
        owed.Reset(m_pDxTarget->Flip());
        if (owed)
        {
            m_bDxFlipOwed = false;
            if (!TargetDoneWithSource(*owed.Get()))
                m_pDxReading = owed;
        }
    }
    return m_pDxReading || m_bDxFlipOwed;
}

void CDisplayDevice::DropTargetHolds()
{
    m_pDxReading.Reset();
    m_bDxFlipOwed = false;
}

std::chrono::steady_clock::duration CDisplayDevice::FlipDeadline() const
{
    const auto periods = std::chrono::microseconds(kFlipDeadlinePeriods * GetRefreshDurationMicro());
    return std::max<std::chrono::steady_clock::duration>(periods, kMinimumFlipDeadline);
}

void CDisplayDevice::StartFlipDeadline()
{
    // In virtual time the blank a flip waits for comes only as the run's
    // own thread moves the time on, and the presenting thread holds the
    // time still while it works: real time spent meanwhile (writing the
    // log, drawing a dialog, writing a frame image, a slow disk, a starved
    // machine) says nothing about the flip, so its deadline is on the run's
    // clock. That holds wherever the display's blanks are on time that the
    // run drives, however the virtual time was installed. A presenting
    // thread that stops working lets the time go on after a while, and the
    // deadline comes.
    m_tFlipDeadlineMicro = 0;
    if (CDisplayPlatform::IsInVirtualTime() || (m_pBlankSource && m_pBlankSource->IsDrivenByRun()))
    {
        const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(FlipDeadline()).count();
        m_tFlipDeadlineMicro = ClockMicro() + static_cast<uint64_t>(micro);
        return;
    }
    m_flipDeadline = std::chrono::steady_clock::now() + FlipDeadline();
}

bool CDisplayDevice::IsFlipDeadlinePassed()
{
    if (m_tFlipDeadlineMicro != 0)
        return ClockMicro() >= m_tFlipDeadlineMicro;
    return std::chrono::steady_clock::now() >= m_flipDeadline;
}

CFlipRequest* CDisplayDevice::GetPendingFlip()
{
    CFlipRequest* request = m_pPendingFlip.Get();
    CReferencedObject::TakeReference(request);
    return request;
}

bool CDisplayDevice::IsPreviousFlipDone()
{
    if (m_pDxTarget)
        return !m_pDxFlipRequest;
    if (m_pFlipChain)
        return !m_pFlipChain->IsFlipPending();
    // A windowed display presents by a blit, done when it returns.
    return true;
}

bool CDisplayDevice::IsReadyToFlip()
{
    return m_pBack && m_pWorking && (m_pPrimary || m_pDxTarget) && !m_pPendingFlip && !m_pDxFlipRequest &&
           m_bBackBufferCurrent && !Failed(m_pBack->GetBltStatus(kStatusIsBltDone));
}

void CDisplayDevice::WaitForPendingFlip()
{
    // The run loop completes the flip; the step is also run here so that a
    // display whose run-loop step is not registered still gets there, and
    // the flip's deadline ends the wait however the loop behaves.
    while (m_pPendingFlip)
    {
        // Asleep until shortly before the blank the flip is meant for.
        RtePaceWait(ClockMicro(), m_pPendingFlip->m_tNextTargetRefresh);
        RteYield(true);
        if (m_pPendingFlip)
            CompletePendingFlip();
    }
}

CFlipRequest* CDisplayDevice::Flip()
{
    WaitForPendingFlip();
    if ((!m_pPrimary && !m_pDxTarget) || !m_pBack)
    {
        m_bBackBufferCurrent = false;
        return nullptr;
    }
    CRef<CFlipRequest> request;
    try
    {
        request.Attach(new CFlipRequest());
    }
    catch (const std::bad_alloc&)
    {
        ThrowDisplayError(11079);
    }
    m_pPendingFlip = request.Get();
    StartFlipDeadline();
    if (static_cast<int64_t>(m_dumpFlipRequests.size()) < m_nDumpFlipRequestsMax)
        m_dumpFlipRequests.emplace_back(request.Get());

    request->m_tRequested = ClockMicro();
    request->Notify(CFlipRequest::StateRequested);
    {
        std::lock_guard lock(GetObjectLock());
        request->m_tLastRefresh = m_verticalBlankTimes.empty() ? 0 : m_verticalBlankTimes.back();
    }
    request->m_tNextTargetRefresh = GetNextRefreshTime();

    if (m_pDxTarget)
    {
        // Null while the target still has a request of its own; this one
        // then completes at its deadline, and its picture is handed to the
        // target once it is free (IsBackBufferOwedToTarget).
        m_pDxFlipRequest.Reset(m_pDxTarget->Flip());
        if (m_pDxFlipRequest)
            DropTargetHolds();
        else
        {
            m_bDxFlipOwed = true;
            m_dxHoldUntil = std::chrono::steady_clock::now() + kTargetHoldLimit;
        }
        if (m_pDxFlipRequest && static_cast<int64_t>(m_dumpDxFlipRequests.size()) < m_nDumpFlipRequestsMax)
            m_dumpDxFlipRequests.push_back(m_pDxFlipRequest);
    }
    else if (m_bWindowed)
    {
        const Rect window = m_rcWindow;
        const Rect display = m_rcDisplay;
        BltFx fx;
        if (Failed(m_pPrimary->Blt(&window, m_pBack.get(), &display, kBltWait, &fx)))
            FailPendingFlip(11080);
    }
    else if (m_pFlipChain)
    {
        // A chain whose previous flip never shows fails the flip, but only
        // after the second that bounds every blank wait: a loaded machine
        // may hold a flip back for a few periods, and a run must not end
        // for that.
        HResult hr = kOk;
        // Dialogs and panels over the display are part of the frame.
        DrawChildWindows(*this, *m_pBack);
        if (m_pFlipChain->IsFlipPending() && m_pBlankSource)
            hr = m_pFlipChain->WaitForFlip(m_pBlankSource->Now() + kChainFlipLimitNs);
        if (!Failed(hr))
            hr = m_pFlipChain->Flip(kFlipDoNotWait);
        if (Failed(hr))
            FailPendingFlip(11080);
    }

    request->m_tExecuted = ClockMicro();
    request->Notify(CFlipRequest::StateExecuted);
    m_bBackBufferCurrent = false;
    CReferencedObject::TakeReference(request.Get());
    return request.Get();
}

void CDisplayDevice::FailPendingFlip(int32_t error)
{
    // The request ends here (nothing will show it) with its times as they
    // are, so that no later flip waits for it.
    if (CFlipRequest* request = m_pPendingFlip.Get())
    {
        CRef<CFlipRequest> hold(request);
        request->m_tExecuted = ClockMicro();
        FinishPendingFlip(request->m_tExecuted, CFlipRequest::SuspectDeadline);
    }
    ThrowDisplayError(error);
}

void CDisplayDevice::SetShown(CFlipRequest& request, int64_t shownMicro, bool estimated)
{
    // A time before the request is no time of this frame.
    if (shownMicro <= 0 || static_cast<uint64_t>(shownMicro) < request.m_tRequested)
        return;
    request.m_tShown = static_cast<uint64_t>(shownMicro);
    request.m_bShownEstimated = estimated;
    if (estimated)
        ++m_nEstimatedShownFlips;
}

void CDisplayDevice::FinishPendingFlip(uint64_t completed, int32_t suspicion)
{
    CRef<CFlipRequest> request(m_pPendingFlip.Get());
    if (!request)
        return;
    if (request->m_tAcknowledged == 0)
    {
        request->m_tAcknowledged = ClockMicro();
        request->Notify(CFlipRequest::StateAcknowledged);
    }
    if (request->m_tCompleted == 0)
        request->m_tCompleted = completed;
    m_tLastFlipRequested = request->m_tRequested;
    m_tLastFlipShown = request->m_tShown;
    request->m_nSuspicion = suspicion;
    m_pPendingFlip = nullptr;
    if (m_pDxFlipRequest && !TargetDoneWithSource(*m_pDxFlipRequest.Get()))
    {
        m_pDxReading = m_pDxFlipRequest;
        m_dxHoldUntil = std::chrono::steady_clock::now() + kTargetHoldLimit;
    }
    m_pDxFlipRequest.Reset();
    if (suspicion != CFlipRequest::SuspectNone)
        qzxDebugPrint("%s: flip requested at %I64u completed as timing-suspect (%s)", GetName(),
                      request->m_tRequested,
                      suspicion == CFlipRequest::SuspectTarget ? "the target did not see it shown"
                                                               : "not reported shown in time");
    request->Notify(CFlipRequest::StateCompleted);
}

void CDisplayDevice::CompletePendingFlip()
{
    CRef<CFlipRequest> request(m_pPendingFlip.Get());
    if (!request)
        return;
    const bool late = IsFlipDeadlinePassed();
    if (m_pDxFlipRequest)
    {
        if (request->m_tAcknowledged == 0)
        {
            request->m_tAcknowledged = ClockMicro();
            request->Notify(CFlipRequest::StateAcknowledged);
        }
        // The target sets the presented time when it is done with the
        // request, shown or not; whether it was shown is its suspicion.
        const int64_t presented = m_pDxFlipRequest->GetPresentedTime();
        if (presented > 0 && !m_pDxFlipRequest->IsTimingSuspect())
            SetShown(*request, m_pDxFlipRequest->GetVerticalBlankTime(),
                     m_pDxFlipRequest->IsVerticalBlankTimeEstimated());
        if (presented > 0)
            FinishPendingFlip(static_cast<uint64_t>(presented), m_pDxFlipRequest->IsTimingSuspect()
                                                                    ? CFlipRequest::SuspectTarget
                                                                    : CFlipRequest::SuspectNone);
        else if (late)
            FinishPendingFlip(ClockMicro(), CFlipRequest::SuspectDeadline);
        return;
    }
    const uint64_t now = ClockMicro();
    if (m_pPrimary && IsPreviousFlipDone())
    {
        if (request->m_tAcknowledged == 0)
        {
            request->m_tAcknowledged = now;
            request->Notify(CFlipRequest::StateAcknowledged);
        }
        if (now > request->m_tNextTargetRefresh + 2000)
        {
            // The chain knows the blank the frame came at, on the
            // performance counter: taken onto the run's clock from one
            // reading of the clock between two of the counter.
            if (m_pFlipChain)
                if (const std::optional<FrameTiming> shown = m_pFlipChain->GetLastFrame())
                {
                    const double before = static_cast<double>(tessaly::PerformanceCounter());
                    const double clock = static_cast<double>(ClockMicro());
                    const double after = static_cast<double>(tessaly::PerformanceCounter());
                    const double ticks = (before + after) / 2 - static_cast<double>(shown->counter);
                    const double micro =
                        clock - ticks * 1000000.0 / static_cast<double>(tessaly::PerformanceFrequency());
                    SetShown(*request, static_cast<int64_t>(micro), IsEstimate(shown->source));
                }
            FinishPendingFlip(now - 1000, CFlipRequest::SuspectNone);
            return;
        }
    }
    if (late)
        FinishPendingFlip(now > 1000 ? now - 1000 : now, CFlipRequest::SuspectDeadline);
}

void CDisplayDevice::CompletePendingFlipBeforeClose()
{
    // The last picture a run asked for (the screen put back after a dialog,
    // an indicator moved by the last response) is what the screen holds
    // when the run ends. The wait ends at the flip's deadline, which in
    // virtual time the clock's readings here reach; the real-time bound
    // holds where this thread does not drive the time.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    try
    {
        while (m_pPendingFlip && std::chrono::steady_clock::now() < limit)
        {
            RtePaceWait(ClockMicro(), m_pPendingFlip->m_tNextTargetRefresh);
            CompletePendingFlip();
        }
    }
    catch (...)
    {
        // A flip that cannot complete is dropped with the display.
    }
}

void CDisplayDevice::UpdateBackBuffer()
{
    if (!m_pBack || !m_pWorking || m_bBackBufferCurrent || m_bDeferBackBufferCopy)
        return;
    if (!IsPreviousFlipDone() || IsBackBufferOwedToTarget())
        return;
    HResult hr = m_pBack->Blt(nullptr, m_pWorking.get(), nullptr, kBltWait, nullptr);
    if (hr == kErrSurfaceBusy)
        hr = m_pBack->Blt(nullptr, m_pWorking.get(), nullptr, kBltWait, nullptr);
    // Still held by the target, which may be reading a frame whose request
    // ended at its deadline: the copy waits for a later pass of the run
    // loop instead of ending the run.
    if (hr == kErrSurfaceBusy && m_pDxTarget)
        return;
    if (Failed(hr))
        ThrowDisplayError(11078);
    m_bBackBufferCurrent = true;
}

void CDisplayDevice::OnRunLoop()
{
    if (GetState() != StateOpen)
        return;
    if (m_pMovieManager)
    {
        CRef<CDisplayMovieManager> movies = m_pMovieManager;
        movies->Poll();
    }
    // Overlay changes reach the screen with the frame hosts' next pass, or
    // straight onto the primary surface without frame hosts.
    if (m_pOverlayManager && m_pOverlayManager->CollectChanges())
    {
        if (m_pFrameHostManager)
            m_pFrameHostManager->SetUpdatePending(true);
        else if (m_pPrimary)
        {
            const Rect clip = m_rcClip.IsEmpty() ? m_rcDisplay : Intersect(m_rcClip, m_rcDisplay);
            const Rect frame = DisplayToWindowRect(clip);
            m_pOverlayManager->DrawChanged(m_pPrimary.get(), &frame, clip);
            ShowFrontBuffer();
        }
    }
    if (m_pFrameHostManager && m_pFrameHostManager->IsUpdatePending())
    {
        CRtePtr<CDisplayFrameHostManager> hold = m_pFrameHostManager;
        hold->OnRefresh();
    }
    RemoveFinishedButtons();
    if (m_pPendingFlip)
        CompletePendingFlip();
    // The back buffer follows the working surface once the target has drawn
    // what it took from it.
    if (!m_pDxFlipRequest || m_pDxFlipRequest->GetRenderedTime() != 0)
        UpdateBackBuffer();
    // Only blanks that a synthesized wait may end on are collected between
    // waits; a detection wait polls for itself.
    if (m_bVerticalBlankSimulationEnabled)
        PollVerticalBlank();
}

// ---- presentation of regions

void CDisplayDevice::SetClipRect(const Rect* rect)
{
    const Rect display{0, 0, m_nXRes, m_nYRes};
    if (!rect)
    {
        m_rcClip = display;
        return;
    }
    const Rect cut = Intersect(*rect, display);
    m_rcClip = cut.IsEmpty() ? Rect{} : cut;
}

namespace
{
// Cuts an unstretched copy of width x height from src to dst so that both
// rectangles lie inside their surfaces, moving the other side by what one
// loses. False when nothing is left to copy.
bool ClipCopy(Rect& dst, Rect& src, const Rect& dstBounds, const Rect& srcBounds)
{
    return ClipBlitToBounds(dst, src, dstBounds) && ClipBlitToBounds(src, dst, srcBounds);
}
} // namespace

void CDisplayDevice::CopyToWorkingSurface(Surface* source, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                                          int32_t width, int32_t height)
{
    m_bDeferBackBufferCopy = false;
    m_bWorkingSurfaceStale = false;
    if (!source || !m_pWorking || source == m_pWorking.get() || width <= 0 || height <= 0)
        return;
    Rect dst{dx, dy, dx + width, dy + height};
    Rect src{sx, sy, sx + width, sy + height};
    // The display's rectangle, the working surface's own and the source's
    // bound the copy: what lies outside any of them is not copied.
    if (!ClipCopy(dst, src, Intersect(m_rcDisplay, m_pWorking->GetRect()), source->GetRect()))
        return;
    BltFx fx;
    const HResult hr = m_pWorking->Blt(&dst, source, &src, kBltWait, &fx);
    if (Failed(hr))
        ThrowDisplayError(11011, static_cast<uint32_t>(hr), 8);
    if (m_pOverlayManager)
        m_pOverlayManager->RedrawRegion(dst, m_pWorking);
    m_bBackBufferCurrent = false;
}

void CDisplayDevice::UpdateDisplayRegion(Surface* source, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                                         int32_t width, int32_t height)
{
    // The drawing clip: an all-zero clip shows nothing.
    int32_t left = dx, top = dy;
    if (left < m_rcClip.left)
    {
        sx += m_rcClip.left - left;
        left = m_rcClip.left;
    }
    if (top < m_rcClip.top)
    {
        sy += m_rcClip.top - top;
        top = m_rcClip.top;
    }
    const int32_t right = std::min<int64_t>(int64_t(dx) + width, m_rcClip.right);
    const int32_t bottom = std::min<int64_t>(int64_t(dy) + height, m_rcClip.bottom);
    if (right - left <= 0 || bottom - top <= 0)
        return;
    if (m_pOverlayManager)
        m_pOverlayManager->CollectChanges();
    const int32_t w = right - left, h = bottom - top;
    // What transparent overlays show through is the region's new content:
    // the frame hosts compose the overlays over it, so their background is
    // taken from the source now, not from the surface the last frame left.
    if (m_pOverlayManager && source && m_pFrameHostManager)
        m_pOverlayManager->SaveUnder(source, {sx, sy, sx + w, sy + h}, left - sx, top - sy);
    // Through the target a region reaches the screen only by the frame
    // hosts' flip; without their manager nothing is shown.
    if (m_pDxTarget)
    {
        if (m_pFrameHostManager)
            HandToFrameHosts(source, sx, sy, left, top, w, h);
        return;
    }
    if (!source || !m_pPrimary || source == m_pPrimary.get())
        return;
    if (m_pFrameHostManager)
    {
        // Without flipping, a stimulus's own region (not a redraw of the
        // working surface) makes the hosts' passes active again.
        if (!m_bFlippingEnabled && source != m_pWorking.get())
            m_pFrameHostManager->SetActive(true);
        HandToFrameHosts(source, sx, sy, left, top, w, h);
    }
    else
        CopyRegionToPrimary(source, sx, sy, left, top, w, h);
}

void CDisplayDevice::HandToFrameHosts(Surface* source, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                                      int32_t width, int32_t height)
{
    // The manager may be shut down by what its pass calls (a close from a
    // listener): it is held for the pass.
    CRtePtr<CDisplayFrameHostManager> hold = m_pFrameHostManager;
    hold->UpdateHosts(source, sx, sy, dx, dy, width, height);
}

void CDisplayDevice::CopyRegionToPrimary(Surface* source, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                                         int32_t width, int32_t height)
{
    if (!source || !m_pPrimary || source == m_pPrimary.get() || width <= 0 || height <= 0)
        return;
    if (m_pOverlayManager)
        m_pOverlayManager->SaveUnder(source, {sx, sy, sx + width, sy + height}, dx - sx, dy - sy);
    Rect area{dx, dy, dx + width, dy + height};
    Rect from{sx, sy, sx + width, sy + height};
    if (!ClipCopy(area, from, m_rcDisplay, source->GetRect()))
        return;
    const Rect primaryBounds = m_pPrimary->GetRect();
    // Each band is one blit of whole rows; the overlays go over the region
    // once after the last band, so their cost does not grow with the number
    // of bands. Bands never overlap, so the pixels are those of drawing the
    // overlays band by band.
    for (const Band& band :
         CopyBands(area.top, area.Height(), m_nSegmentCopyHeight, m_nSegmentCopyVerticalOffset))
    {
        const int32_t done = band.top - area.top;
        Rect dst = DisplayToWindowRect({area.left, band.top, area.right, band.top + band.rows});
        Rect src{from.left, from.top + done, from.right, from.top + done + band.rows};
        // Windowed, the window may reach past the screen: only what lies on
        // the primary surface is drawn.
        if (!ClipBlitToBounds(dst, src, primaryBounds))
            continue;
        BltFx fx;
        const HResult hr = m_pPrimary->Blt(&dst, source, &src, kBltWait, &fx);
        if (Failed(hr))
            ThrowDisplayError(11011, static_cast<uint32_t>(hr), 7);
    }
    if (m_pOverlayManager)
    {
        Rect dst = DisplayToWindowRect(area);
        Rect src = from;
        if (ClipBlitToBounds(dst, src, primaryBounds))
            m_pOverlayManager->DrawOverlaysInto(m_pPrimary.get(), &dst, area);
    }
    ShowFrontBuffer();
}

void CDisplayDevice::ShowFrontBuffer()
{
    // Drawn straight into the front buffer of a display that does not flip:
    // the monitor shows it from here on.
    if (m_pFlipChain && m_pPrimary.get() == &m_pFlipChain->Front() && !m_bFlippingEnabled)
        m_pFlipChain->ShowFront();
}

std::vector<CDisplayDevice::Band> CDisplayDevice::CopyBands(int32_t top, int32_t rows, int32_t segmentHeight,
                                                            int32_t scanLine)
{
    // Bands of H rows from the top down keep the copy behind the beam; from
    // the scan line V down the rest goes at once. A height of 0 or less
    // means no bands: the whole region in one blit, so that it is shown.
    std::vector<Band> bands;
    int32_t done = 0;
    while (done < rows)
    {
        const int32_t first = top + done;
        const bool last = segmentHeight <= 0 || first >= scanLine || done + segmentHeight > rows;
        const int32_t count = last ? rows - done : segmentHeight;
        bands.push_back({first, count});
        done += count;
        if (last)
            break;
    }
    return bands;
}

void CDisplayDevice::UpdateRect(const Rect* rect)
{
    const Rect r = rect ? *rect : m_rcDisplay;
    if (m_pOverlayManager)
        m_pOverlayManager->RedrawRegion(r, m_pWorking);
    UpdateDisplayRegion(m_pWorking.get(), r.left, r.top, r.left, r.top, r.Width(), r.Height());
    // Echo clients and the wait for the display's readiness come with their
    // own objects; nothing else is drawn over the region here.
}

void CDisplayDevice::RefreshDisplay(bool noRedraw)
{
    if (m_pDxTarget)
    {
        m_pDxTarget->Redraw();
        return;
    }
    if (m_pPrimary && m_bFlippingEnabled && !m_bWindowed)
    {
        if (m_pFlipChain && !m_pFlipChain->IsFlipPending())
            m_pFlipChain->Flip(kFlipDoNotWait);
        return;
    }
    if (!noRedraw)
        RepaintFromWorkingSurface(nullptr);
}

void CDisplayDevice::RepaintFromWorkingSurface(const Rect* clientRect)
{
    if (GetState() != StateOpen || !m_pPrimary || !m_pWorking)
        return;
    Rect src = clientRect ? ClientToDisplayRect(*clientRect) : m_rcDisplay;
    Rect dst = clientRect ? ClientToMonitorRect(*clientRect) : m_rcWindow;
    Rect srcForBack = src;
    if (ClipBlitToBounds(dst, src, m_pPrimary->GetRect()) &&
        ClipBlitToBounds(src, dst, m_pWorking->GetRect()))
    {
        BltFx fx;
        m_pPrimary->Blt(&dst, m_pWorking.get(), &src, kBltWait, &fx);
        if (m_pOverlayManager)
            m_pOverlayManager->DrawOverlaysInto(m_pPrimary.get(), &dst, src);
        ShowFrontBuffer();
    }
    // The back buffer is the display's size: the same picture at the same
    // place.
    if (m_bFlippingEnabled && m_pBack && m_pBack != m_pPrimary)
    {
        Rect backDst = srcForBack;
        if (ClipCopy(backDst, srcForBack, m_pBack->GetRect(), m_pWorking->GetRect()))
        {
            BltFx fx;
            m_pBack->Blt(&backDst, m_pWorking.get(), &srcForBack, kBltWait, &fx);
            if (m_pOverlayManager)
                m_pOverlayManager->DrawOverlaysInto(m_pBack.get(), &backDst, srcForBack);
        }
    }
}

Rect CDisplayDevice::ClientToDisplayRect(const Rect& client) const
{
    const int32_t w = m_rcWindow.Width(), h = m_rcWindow.Height();
    if (!m_bWindowed || w <= 0 || h <= 0)
        return client;
    const double sx = static_cast<double>(m_nXRes) / w, sy = static_cast<double>(m_nYRes) / h;
    return {static_cast<int32_t>(client.left * sx), static_cast<int32_t>(client.top * sy),
            static_cast<int32_t>(client.right * sx), static_cast<int32_t>(client.bottom * sy)};
}

Rect CDisplayDevice::ClientToMonitorRect(const Rect& client) const
{
    if (!m_bWindowed)
        return client;
    return OffsetRect(client, m_rcWindow.left, m_rcWindow.top);
}

bool CDisplayDevice::ScreenToDisplayPoint(int32_t x, int32_t y, int32_t& outX, int32_t& outY) const
{
    x -= m_rcMonitor.left;
    y -= m_rcMonitor.top;
    if (x < m_rcWindow.left || x >= m_rcWindow.right || y < m_rcWindow.top || y >= m_rcWindow.bottom)
        return false;
    if (m_bWindowed)
    {
        // 64-bit products: a large display times a large offset stays exact.
        outX = static_cast<int32_t>(int64_t(x - m_rcWindow.left) * m_nXRes / m_rcWindow.Width());
        outY = static_cast<int32_t>(int64_t(y - m_rcWindow.top) * m_nYRes / m_rcWindow.Height());
    }
    else
    {
        outX = x;
        outY = y;
    }
    return true;
}

int32_t CDisplayDevice::GetVideoMemoryFree() const
{
    if (!m_pDD)
        return 0;
    const auto memory = m_pDD->GetVideoMemory();
    return memory ? static_cast<int32_t>(std::min<uint64_t>(memory->GetFree(), INT32_MAX)) : 0;
}

int32_t CDisplayDevice::GetVideoMemoryTotal() const
{
    if (!m_pDD)
        return 0;
    const auto memory = m_pDD->GetVideoMemory();
    return memory ? static_cast<int32_t>(std::min<uint64_t>(memory->GetTotal(), INT32_MAX)) : 0;
}
