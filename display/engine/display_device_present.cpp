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
#include "core/runtime/yield.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/engine/flip_request.h"
#include "display/engine/overlay_manager.h"

using namespace tessaly::display;

namespace
{
// However slowly the system runs the presenting thread, a flip pending this
// long has nothing that will report it.
constexpr auto kMinimumFlipDeadline = std::chrono::milliseconds(250);
constexpr int64_t kFlipDeadlinePeriods = 4;
} // namespace

std::chrono::steady_clock::duration CDisplayDevice::FlipDeadline() const
{
    const auto periods = std::chrono::microseconds(kFlipDeadlinePeriods * GetRefreshDurationMicro());
    return std::max<std::chrono::steady_clock::duration>(periods, kMinimumFlipDeadline);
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
    m_flipDeadline = std::chrono::steady_clock::now() + FlipDeadline();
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
        // then completes at its deadline.
        m_pDxFlipRequest.Reset(m_pDxTarget->Flip());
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
        // A chain whose previous flip never shows is waited for a few
        // periods only.
        HResult hr = kOk;
        if (m_pFlipChain->IsFlipPending() && m_pBlankSource)
            hr = m_pFlipChain->WaitForFlip(m_pBlankSource->Now() +
                                           kFlipDeadlinePeriods * 1000 *
                                               static_cast<int64_t>(GetRefreshDurationMicro()));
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
    request->m_nSuspicion = suspicion;
    m_pPendingFlip = nullptr;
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
    const bool late = std::chrono::steady_clock::now() >= m_flipDeadline;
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
            FinishPendingFlip(now - 1000, CFlipRequest::SuspectNone);
            return;
        }
    }
    if (late)
        FinishPendingFlip(now > 1000 ? now - 1000 : now, CFlipRequest::SuspectDeadline);
}

void CDisplayDevice::UpdateBackBuffer()
{
    if (!m_pBack || !m_pWorking || m_bBackBufferCurrent || m_bDeferBackBufferCopy)
        return;
    if (!IsPreviousFlipDone())
        return;
    HResult hr = m_pBack->Blt(nullptr, m_pWorking.get(), nullptr, kBltWait, nullptr);
    if (hr == kErrSurfaceBusy)
        hr = m_pBack->Blt(nullptr, m_pWorking.get(), nullptr, kBltWait, nullptr);
    if (Failed(hr))
        ThrowDisplayError(11078);
    m_bBackBufferCurrent = true;
}

void CDisplayDevice::OnRunLoop()
{
    if (GetState() != StateOpen)
        return;
    if (m_pPendingFlip)
        CompletePendingFlip();
    // The back buffer follows the working surface once the target has drawn
    // what it took from it.
    if (!m_pDxFlipRequest || m_pDxFlipRequest->GetRenderedTime() != 0)
        UpdateBackBuffer();
    if (HasDirectDraw())
        PollVerticalBlank();
}
