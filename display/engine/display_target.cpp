// The presentation target over the platform's flip chain.
#include "display/engine/display_target.h"

using namespace tessaly::display;

// The time is worked out once and then kept, so later calls return it without asking the chain
// again. It stays 0 while a flip is still pending, and also while the last frame shown is from
// before the blank this flip was due at.
uint64_t CTargetFlip::GetPresentedTime()
{
    if (m_tPresented == 0 && !m_chain.IsFlipPending())
    {
        const auto last = m_chain.GetLastFrame();
        if (last && last->blankIndex >= m_nDueBlank)
            m_tPresented = m_toClock(last->timeNs);
    }
    return m_tPresented;
}

// When the requested size equals the monitor's current mode, the backend makes the chain for the
// monitor. Otherwise a chain of that size is made in video memory, timed by the monitor's blank
// source. On failure the reason is the result's name.
bool CDisplayTarget::Initialise(DisplayBackend* backend, int32_t monitor, int32_t width, int32_t height,
                                std::string& error)
{
    m_pSource_ = backend ? backend->GetVerticalBlank(monitor) : nullptr;
    if (!m_pSource_)
    {
        error = "no vertical-blank source for the monitor";
        return false;
    }
    const auto& monitors = backend->GetTopology().monitors;
    const auto& current = monitors[static_cast<size_t>(monitor)].current;
    HResult hr;
    if (current.width == width && current.height == height)
        hr = backend->CreateFlipChain(monitor, PixelFormat::Xrgb8888, m_pChain);
    else
    {
        SurfaceDesc desc;
        desc.width = width;
        desc.height = height;
        hr = FlipChain::Create(desc, backend->GetVideoMemory(), *m_pSource_, nullptr, m_pChain);
    }
    if (Failed(hr))
    {
        error = std::string(ResultName(hr));
        return false;
    }
    return true;
}

// Example: the clock reads 5,000,000 µs, the source reads 10,000,000,000 ns, and sourceNs is
// 9,998,000,000. The blank is then 2,000,000 ns (2,000 µs) behind, which gives 4,998,000.
uint64_t CDisplayTarget::ToClock(int64_t sourceNs)
{
    // The two clocks are read back to back; a read pair split by a
    // preemption would move the blank by the preemption, so such a pair is
    // read again (a few times at most).
    int64_t behindNs = 0, clockUs = 0;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const int64_t before = m_pSource_->Now();
        clockUs = static_cast<int64_t>(m_clockMicro());
        const int64_t after = m_pSource_->Now();
        behindNs = after - sourceNs;
        // The pair counts as unsplit when the source moved at most 20,000 ns (20 µs) across the
        // clock read. After four split pairs the last pair is used as read.
        if (after - before <= 20000)
            break;
    }
    const int64_t t = clockUs - behindNs / 1000;
    // The result is never below 1, because 0 means "not yet shown" to CTargetFlip.
    return t > 0 ? static_cast<uint64_t>(t) : 1;
}

std::shared_ptr<CTargetFlip> CDisplayTarget::Flip()
{
    if (!m_pChain || !m_pSource)
        return nullptr;
    if (Failed(m_pChain->Present(*m_pSource)))
        return nullptr;
    // Without a pending blank from the chain, the flip is due at the blank the source is in now.
    // The flip calls back into this target, so the target has to outlive the flips it returns.
    const auto due = m_pChain->GetPendingBlank();
    return std::make_shared<CTargetFlip>(*m_pChain, due ? *due : m_pSource_->BlankIndexAt(m_pSource_->Now()),
                                         [this](int64_t ns) { return ToClock(ns); });
}

int64_t CDisplayTarget::GetVerticalBlankCount()
{
    if (!m_pSource_)
        return 0;
    const int64_t index = m_pSource_->BlankIndexAt(m_pSource_->Now());
    // Blank indexes are 0-based, so index 0 means one blank has been seen. A negative index counts
    // as none.
    return index < 0 ? 0 : index + 1;
}

uint64_t CDisplayTarget::GetVerticalBlankTime(int64_t index)
{
    return m_pSource_ ? ToClock(m_pSource_->TimeOfBlank(index)) : 0;
}
