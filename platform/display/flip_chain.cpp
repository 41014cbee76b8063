/*
 * Runs a two-buffer flip chain against a vertical-blank source. Flip records the next blank as
 * pending. Poll, which every query and wait calls, completes the flip once the source's clock
 * reaches that blank's time. Completing swaps the buffers' bits, lets the optional scan-out show
 * the front buffer, and stores its returned timing in the statistics and last frame before the
 * listener runs. A flip completes only when a caller polls, waits or queries.
 */
#include "platform/display/flip_chain.h"

namespace tessaly::display
{

std::string_view FrameTimeSourceName(FrameTimeSource source)
{
    switch (source)
    {
    case FrameTimeSource::Virtual:
        return "virtual";
    case FrameTimeSource::Simulated:
        return "simulated";
    case FrameTimeSource::GlxOml:
        return "glx-oml";
    case FrameTimeSource::Drm:
        return "drm";
    case FrameTimeSource::PresentReturn:
        return "present-return-estimate";
    }
    return "unknown";
}

bool IsEstimate(FrameTimeSource source)
{
    return source == FrameTimeSource::PresentReturn;
}

static FrameTimeSource SourceOf(BlankSourceKind kind)
{
    switch (kind)
    {
    case BlankSourceKind::Virtual:
        return FrameTimeSource::Virtual;
    case BlankSourceKind::Drm:
        return FrameTimeSource::Drm;
    // Any kind other than Virtual and Drm reports as Simulated.
    default:
        return FrameTimeSource::Simulated;
    }
}

HResult FlipChain::Create(const SurfaceDesc& desc, std::shared_ptr<VideoMemory> budget,
                          VerticalBlankSource& source, ScanOut* scanOut, std::unique_ptr<FlipChain>& out)
{
    // Cleared first so every failure leaves out null. An early return frees the partly built
    // chain, and its destructor skips missing buffers.
    out.reset();
    std::unique_ptr<FlipChain> chain(new FlipChain(source, scanOut));
    if (HResult r = Surface::Create(desc, budget, chain->m_front); Failed(r))
        return r;
    if (HResult r = Surface::Create(desc, budget, chain->m_back); Failed(r))
        return r;
    chain->m_front->SetOwner(chain.get());
    chain->m_back->SetOwner(chain.get());
    out = std::move(chain);
    return kOk;
}

FlipChain::~FlipChain()
{
    // The buffers may outlive the chain through shared owners; a chain whose
    // creation failed may have neither.
    for (Surface* s : {m_front.get(), m_back.get()})
        if (s)
            s->SetOwner(nullptr);
}

void FlipChain::Complete(int64_t index)
{
    // Cleared before showing, so a listener that queries the chain sees no flip pending.
    m_pending.reset();
    // The bits are swapped, not the surfaces, so references from Front() and Back() stay valid
    // across flips.
    m_front->SwapBitsWith(*m_back);
    FrameTiming due;
    due.blankIndex = index;
    due.timeNs = m_source.TimeOfBlank(index);
    due.counter = m_source.ToCounter(due.timeNs);
    due.source = SourceOf(m_source.GetKind());
    // The scan-out may replace the scheduled timing with a measured one.
    const FrameTiming shown = m_scanOut ? m_scanOut->Show(*m_front, due) : due;
    m_last = shown;
    ++m_stats.presentCount;
    m_stats.presentRefreshCount = uint32_t(shown.blankIndex);
    m_stats.syncRefreshCount = uint32_t(shown.blankIndex);
    m_stats.syncCounter = shown.counter;
    m_stats.source = shown.source;
    if (m_listener)
        m_listener(*m_front, shown, m_stats.presentCount);
}

void FlipChain::ShowFront()
{
    if (!m_scanOut)
        return;
    FrameTiming due;
    // The scan-out's returned timing is dropped, and no statistics change.
    due.timeNs = m_source.NextBlankAfter(m_source.Now());
    due.blankIndex = m_source.BlankIndexAt(due.timeNs);
    due.counter = m_source.ToCounter(due.timeNs);
    due.source = SourceOf(m_source.GetKind());
    m_scanOut->Show(*m_front, due);
}

void FlipChain::Poll()
{
    if (m_pending && m_source.Now() >= m_source.TimeOfBlank(*m_pending))
        Complete(*m_pending);
}

bool FlipChain::IsFlipPending()
{
    Poll();
    return m_pending.has_value();
}

HResult FlipChain::WaitForFlip(int64_t deadlineNs, const CancelToken* cancel)
{
    for (;;)
    {
        Poll();
        if (!m_pending)
            return kOk;
        const BlankWait w = m_source.WaitForBlank(deadlineNs, cancel);
        if (w.status == WaitStatus::Failed)
            return kErrGeneric;
        // The deadline or cancel came first. After a blank the loop polls again, since the flip
        // may be due at a later blank.
        if (w.status != WaitStatus::Blank)
            return kErrWasStillDrawing;
    }
}

HResult FlipChain::Flip(uint32_t flags)
{
    if (IsFlipPending())
    {
        if (!(flags & kFlipWait))
            return kErrWasStillDrawing;
        if (HResult r = WaitForFlip(); Failed(r))
            return r;
    }
    if (m_front->IsLocked() || m_back->IsLocked())
        return kErrSurfaceBusy;
    // The next blank: during blank 41 the flip is due at 42.
    const int64_t index = m_source.BlankIndexAt(m_source.Now()) + 1;
    if (m_scanOut && m_scanOut->ShowsAtCall())
    {
        Complete(index);
        return kOk;
    }
    m_pending = index;
    return kOk;
}

HResult FlipChain::Present(Surface& src, const Rect* srcRect)
{
    // The pending frame stays in the back buffer until Complete swaps it, so blitting earlier
    // would overwrite a frame not yet shown.
    if (HResult r = WaitForFlip(); Failed(r))
        return r;
    if (HResult r = m_back->Blt(nullptr, &src, srcRect, kBltWait); Failed(r))
        return r;
    return Flip(kFlipWait);
}

FrameStatistics FlipChain::GetFrameStatistics()
{
    Poll();
    return m_stats;
}

std::optional<FrameTiming> FlipChain::GetLastFrame()
{
    Poll();
    return m_last;
}

HResult FlipChain::SettleFor(const Surface& surface, bool wait)
{
    // Only the back buffer can hold an unshown frame.
    if (&surface != m_back.get() || !IsFlipPending())
        return kOk;
    if (!wait)
        return kErrWasStillDrawing;
    return WaitForFlip();
}

HResult FlipChain::GetFlipStatus()
{
    return IsFlipPending() ? kErrWasStillDrawing : kOk;
}

} // namespace tessaly::display
