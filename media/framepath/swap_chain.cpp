/*
 * Wraps one monitor's backend flip chain and vertical-blank source as a swap chain. One mutex
 * guards the chain, the fullscreen flag and the injection counters, and waits on the blank source
 * run with it released. Present first uses up any injected result, then waits blank by blank until
 * no flip is pending, and then either drops the present as lost or flips without waiting.
 * DrawBackBuffer and Present both leave the back buffer alone while a flip is pending.
 */
#include "media/framepath/swap_chain.h"

namespace FramePath
{

using namespace tessaly::display;

// out is reset first so every failure leaves it empty; a monitor with no blank source gives
// kErrInvalidParams before any chain is made.
HResult CSwapChain::Create(DisplayBackend& backend, int32_t monitor, int32_t width, int32_t height,
                           std::shared_ptr<CSwapChain>& out)
{
    out.reset();
    VerticalBlankSource* source = backend.GetVerticalBlank(monitor);
    if (!source)
        return kErrInvalidParams;
    std::unique_ptr<FlipChain> chain;
    if (HResult r = backend.CreateFlipChain(monitor, PixelFormat::Xrgb8888, width, height, chain); Failed(r))
        return r;
    out.reset(new CSwapChain(*source, std::move(chain)));
    return kOk;
}

CSwapChain::CSwapChain(VerticalBlankSource& source, std::unique_ptr<FlipChain> chain)
    : m_source(source), m_chain(std::move(chain))
{
    m_width = m_chain->Back().GetWidth();
    m_height = m_chain->Back().GetHeight();
}

int64_t CSwapChain::PeriodNs() const
{
    // The spacing of the first two blanks, floored at 1 ns so a caller dividing by the period
    // never divides by zero.
    return std::max<int64_t>(1, m_source.TimeOfBlank(1) - m_source.TimeOfBlank(0));
}

bool CSwapChain::IsVirtual() const
{
    return m_source.GetKind() == BlankSourceKind::Virtual;
}

// The lock is dropped while waiting so a flip can complete. After a timeout or cancel, the result
// is whatever one last check sees.
bool CSwapChain::WaitUntilIdle(int64_t deadlineNs, const CancelToken* cancel)
{
    for (;;)
    {
        {
            std::lock_guard lock(m_lock);
            if (!m_chain->IsFlipPending())
                return true;
        }
        if (cancel && cancel->IsCancelled())
            return false;
        const BlankWait w = m_source.WaitForBlank(deadlineNs, cancel);
        if (w.status != WaitStatus::Blank)
        {
            std::lock_guard lock(m_lock);
            return !m_chain->IsFlipPending();
        }
    }
}

bool CSwapChain::DrawBackBuffer(const std::function<void(Surface&)>& draw)
{
    // The lock is held through draw, so Present cannot flip the buffer mid-draw; draw is not
    // called while a flip is pending.
    std::lock_guard lock(m_lock);
    if (m_chain->IsFlipPending())
        return false;
    draw(m_chain->Back());
    return true;
}

DxTarget::HRESULT CSwapChain::Present(int64_t deadlineNs, const CancelToken* cancel, uint32_t& frameNumber)
{
    {
        std::lock_guard lock(m_lock);
        // Injected results are used up first, before any wait, one per call.
        frameNumber = m_chain->GetFrameStatistics().presentCount + 1;
        if (m_injectedResults > 0)
        {
            --m_injectedResults;
            return m_injectedResult;
        }
    }
    if (!WaitUntilIdle(deadlineNs, cancel))
        return DxTarget::DXGI_ERROR_WAS_STILL_DRAWING;
    std::lock_guard lock(m_lock);
    // Read again after the wait, since a flip that finished in the meantime raises presentCount.
    frameNumber = m_chain->GetFrameStatistics().presentCount + 1;
    // A lost present reports S_OK without flipping, so the next call reports the same frame
    // number.
    if (m_lostPresents > 0)
    {
        --m_lostPresents;
        return DxTarget::S_OK;
    }
    if (HResult r = m_chain->Flip(kFlipDoNotWait); Failed(r))
        return r;
    return DxTarget::S_OK;
}

DxTarget::FrameStatistics CSwapChain::GetFrameStatistics()
{
    DxTarget::FrameStatistics s;
    std::lock_guard lock(m_lock);
    const FrameStatistics shown = m_chain->GetFrameStatistics();
    s.presentCount = shown.presentCount;
    s.presentRefreshCount = shown.presentRefreshCount;
    // The latest blank at or before now, as the display reports its sync.
    const int64_t latest = m_source.BlankIndexAt(m_source.Now());
    s.syncRefreshCount = uint32_t(latest);
    s.syncTimeNs = m_source.TimeOfBlank(latest);
    return s;
}

std::optional<FrameTiming> CSwapChain::GetLastFrame()
{
    std::lock_guard lock(m_lock);
    return m_chain->GetLastFrame();
}

bool CSwapChain::IsFullscreen() const
{
    std::lock_guard lock(m_lock);
    return m_bFullscreen;
}

void CSwapChain::SetFullscreen(bool fullscreen)
{
    std::lock_guard lock(m_lock);
    m_bFullscreen = fullscreen;
}

void CSwapChain::InjectPresentResults(DxTarget::HRESULT result, int32_t count)
{
    std::lock_guard lock(m_lock);
    m_injectedResult = result;
    // Replaces any remaining count; a count of zero or less injects nothing.
    m_injectedResults = count;
}

void CSwapChain::InjectLostPresents(int32_t count)
{
    std::lock_guard lock(m_lock);
    m_lostPresents = count;
}

} // namespace FramePath
