// Display frames and their collection.
#include "display/engine/display_frame.h"

#include "display/engine/blit_clip.h"
#include "display/engine/canvas.h"
#include "display/engine/display_strings.h"
#include "display/engine/media_types.h"
#include "display/engine/surface_pool.h"

using namespace tessaly::display;

namespace
{

// The generic failure, printed as a signed number as the message has it.
constexpr int32_t kFrameEFail = static_cast<int32_t>(0x80004005u);

// Every copy failure goes out as error 11109. The marker names the step that failed, and the error
// is the blit's result or the generic failure.
[[noreturn]] void CopyError(int32_t marker, int32_t error = kFrameEFail)
{
    ThrowDisplayError(11109, marker, error);
}

// The slot of a status's CPU load (rendered, displayed, scheduled,
// dropped, stopped); -1 for a status without one.
int32_t CpuLoadSlot(int32_t status)
{
    // StatusNew has no slot. Setting it records no CPU load.
    switch (status)
    {
    case CDisplayFrame::StatusRendered:
        return 0;
    case CDisplayFrame::StatusDisplayed:
        return 1;
    case CDisplayFrame::StatusScheduled:
        return 2;
    case CDisplayFrame::StatusDropped:
        return 3;
    case CDisplayFrame::StatusStopped:
        return 4;
    default:
        return -1;
    }
}

// One end of a copy: its surface and the display that made it (a surface's
// DirectDraw object).
struct CopyEnd
{
    std::shared_ptr<Surface> surface;
    CDisplayDevice* display = nullptr;
};

// The frame is always the surface buffer's end. The caller checks it is non-null before calling.
CopyEnd FrameEnd(CSurfaceBuffer* buffer)
{
    return {buffer->GetSurface(), buffer->GetDisplayDevice()};
}

CopyEnd CanvasEnd(CCanvas* canvas)
{
    if (!canvas)
        return {};
    return {canvas->GetSurface(), canvas->GetDisplayDevice()};
}

// Markers: 2 no destination surface, 4 no destination display, 3 and 5 the
// same of the source, 6 surfaces of different displays.
void CheckCopyEnds(const CopyEnd& destination, const CopyEnd& source)
{
    if (!destination.surface)
        CopyError(2);
    if (!destination.display)
        CopyError(4);
    if (!source.surface)
        CopyError(3);
    if (!source.display)
        CopyError(5);
    // Both surfaces must come from one display device for the blit between them.
    if (destination.display != source.display)
        CopyError(6);
}

} // namespace

CDisplayFrame::~CDisplayFrame()
{
    // Gone without handing the buffer back: a frame that is destroyed
    // without a shutdown no longer knows whether its pool still takes it.
    CReferencedObject::DropReference(m_pSurfaceBuffer);
}

CSurfaceBuffer* CDisplayFrame::GetSurfaceBuffer() const
{
    // The caller owns the added reference and must drop it.
    CReferencedObject::TakeReference(m_pSurfaceBuffer);
    return m_pSurfaceBuffer;
}

void CDisplayFrame::SetSurfaceBuffer(CSurfaceBuffer* buffer)
{
    CSurfaceBuffer* old = m_pSurfaceBuffer;
    // Setting the buffer already held does nothing, so it is not sent back to its pool while still
    // in use.
    if (old == buffer)
        return;
    // The field is cleared before the old buffer goes back, so a Copy or Draw reached during
    // ReturnToPool sees no buffer and returns early.
    m_pSurfaceBuffer = nullptr;
    if (old)
    {
        old->ReturnToPool();
        CReferencedObject::DropReference(old);
    }
    CReferencedObject::TakeReference(buffer);
    m_pSurfaceBuffer = buffer;
}

void CDisplayFrame::SetState(int32_t status)
{
    // OnStatusChanged gets the old status as its argument, while GetStatus already answers the new
    // one.
    const int32_t previous = m_nStatus;
    m_nStatus = status;
    if (const int32_t slot = CpuLoadSlot(status); slot >= 0)
        m_nCpuLoad[slot] = ProcessCpuLoad().GetLoad();
    OnStatusChanged(previous);
}

void CDisplayFrame::SetCopyTime(uint64_t t)
{
    m_tCopy = t;
    // The milliseconds are truncated and cut to 32 bits; for example, 5,000,123 µs stores 5000.
    SetReserved4(static_cast<int32_t>(t / 1000));
}

void CDisplayFrame::Shutdown()
{
    // The buffer goes back to its pool before the base shutdown, so the destructor later has
    // nothing left to drop.
    SetSurfaceBuffer(nullptr);
    CRteObject::Shutdown();
}

void CDisplayFrame::Copy(CCanvas* source, const Rect* sourceRect, const Rect* destRect, int32_t effectFlags)
{
    // A frame without a buffer ignores the copy and raises nothing.
    if (!m_pSurfaceBuffer)
        return;
    const CopyEnd frame = FrameEnd(m_pSurfaceBuffer);
    const CopyEnd canvas = CanvasEnd(source);
    // The frame is the destination here, so markers 2 and 4 refer to the frame and 3 and 5 to the
    // canvas.
    CheckCopyEnds(frame, canvas);
    const std::shared_ptr<Surface>& frameSurface = frame.surface;
    const std::shared_ptr<Surface>& canvasSurface = canvas.surface;
    const int32_t width = canvasSurface->GetWidth(), height = canvasSurface->GetHeight();
    if (width <= 0 || height <= 0)
        ThrowDisplayError(11005);

    // Without a source rectangle the whole canvas is used. A given one must be non-empty and lie
    // inside the canvas; on a 640x480 canvas, {0,0,641,480} raises 11006.
    Rect src = sourceRect ? *sourceRect : Rect{0, 0, width, height};
    if (sourceRect && (src.left < 0 || src.top < 0 || src.left >= src.right || src.top >= src.bottom ||
                       src.right > width || src.bottom > height))
        ThrowDisplayError(11006);
    // The default destination is the canvas's size at the frame surface's corner, not the frame's
    // own size.
    Rect dst = destRect ? *destRect : Rect{0, 0, width, height};
    if (dst.left >= dst.right || dst.top >= dst.bottom)
        ThrowDisplayError(11007);

    uint32_t flags = kBltWait;
    // Effect bit 1 maps to up-down mirroring, 2 to left-right, 4 to the source colour key. The
    // mirror bits are also handed to the clipping below.
    if (effectFlags & 1)
        flags |= kBltMirrorUpDown;
    if (effectFlags & 2)
        flags |= kBltMirrorLeftRight;
    if (effectFlags & 4)
        flags |= kBltKeySrc;
    // A destination past the frame's surface is cut to it; one wholly
    // outside is refused.
    if (!ClipBlitToBounds(dst, src, frameSurface->GetRect(), effectFlags & 2, effectFlags & 1))
        ThrowDisplayError(11007);
    const HResult hr = frameSurface->Blt(&dst, canvasSurface.get(), &src, flags);
    if (Failed(hr))
        CopyError(1, hr);
}

void CDisplayFrame::Draw(CCanvas* target)
{
    if (!m_pSurfaceBuffer)
        return;
    const CopyEnd canvas = CanvasEnd(target);
    const CopyEnd frame = FrameEnd(m_pSurfaceBuffer);
    // The canvas is the destination here, so markers 2 and 4 refer to the canvas and 3 and 5 to
    // the frame.
    CheckCopyEnds(canvas, frame);
    const std::shared_ptr<Surface>& frameSurface = frame.surface;
    const std::shared_ptr<Surface>& canvasSurface = canvas.surface;

    HResult hr;
    // When the canvas matches the content size, the whole frame surface goes onto the whole canvas
    // with null rectangles, not just the content rectangle.
    if (canvasSurface->GetWidth() == m_rcContent.Width() &&
        canvasSurface->GetHeight() == m_rcContent.Height())
        hr = canvasSurface->Blt(nullptr, frameSurface.get(), nullptr, kBltWait);
    else
    {
        // The picture goes where the display shows it, cut to the canvas;
        // without a display place, at the canvas's corner in its own size.
        Rect src =
            m_rcContent.IsEmpty() ? frameSurface->GetRect() : Intersect(m_rcContent, frameSurface->GetRect());
        Rect dst = m_rcDisplay.IsEmpty() ? Rect{0, 0, src.Width(), src.Height()} : m_rcDisplay;
        // Unlike Copy, a picture lying wholly off the canvas is skipped without an error.
        if (!ClipBlitToBounds(dst, src, canvasSurface->GetRect()))
            return;
        hr = canvasSurface->Blt(&dst, frameSurface.get(), &src, kBltWait);
    }
    if (Failed(hr))
        CopyError(7, hr);
}

CRtePtr<CDisplayFrame> CDisplayFrameManager::FrameAt(uint32_t index)
{
    CRtePtr<CRteObject> item;
    // Attach takes over the reference RequestItem returns, so it is released when the item pointer
    // goes.
    item.Attach(RequestItem(index));
    CRtePtr<CDisplayFrame> frame;
    frame = item.Get();
    return frame;
}

template <class F> void CDisplayFrameManager::ForEachFrame(F&& visit)
{
    const uint32_t count = GetCount();
    // Collection indexes run from 1 to the count inclusive.
    for (uint32_t i = 1; i <= count; ++i)
        if (CRtePtr<CDisplayFrame> frame = FrameAt(i))
            visit(*frame);
}

int32_t CDisplayFrameManager::GetFirstDisplayedTime()
{
    int32_t first = 0;
    bool found = false;
    ForEachFrame(
        [&](CDisplayFrame& f)
        {
            // This is the first displayed frame in collection order, not the earliest time. The
            // remaining frames are still visited.
            if (!found && f.GetStatus() == CDisplayFrame::StatusDisplayed)
            {
                first = CDisplayFrame::Millis(f.GetTimeDisplayed());
                found = true;
            }
        });
    return first;
}

double CDisplayFrameManager::GetDisplayedFrameRate()
{
    double total = 0;
    int32_t intervals = 0;
    uint32_t previous = 0;
    ForEachFrame(
        [&](CDisplayFrame& f)
        {
            if (f.GetStatus() != CDisplayFrame::StatusDisplayed)
                return;
            const uint32_t ms = static_cast<uint32_t>(f.GetTimeDisplayed() / 1000);
            // A displayed time of 0 ms counts as no previous frame, so it starts no interval.
            if (previous != 0)
            {
                total += static_cast<double>(ms) - static_cast<double>(previous);
                ++intervals;
            }
            previous = ms;
        });
    const double mean = intervals ? total / intervals : 0.0;
    // As an example, frames shown at 1000, 1016 and 1033 ms give a mean of 16.5 ms and a result of
    // about 60606. A single displayed frame gives a mean of 0 and returns 0.
    if (previous == 0 || static_cast<int64_t>(mean) < 1)
        return 0.0;
    return 1.0 / (mean / 1000.0) * 1000.0;
}

int32_t CDisplayFrameManager::GetDisplayedCount()
{
    int32_t n = 0;
    ForEachFrame([&](CDisplayFrame& f) { n += f.GetStatus() == CDisplayFrame::StatusDisplayed; });
    return n;
}

int32_t CDisplayFrameManager::GetDroppedCount()
{
    int32_t n = 0;
    ForEachFrame([&](CDisplayFrame& f) { n += f.GetStatus() == CDisplayFrame::StatusDropped; });
    return n;
}

int32_t CDisplayFrameManager::GetTrailingRenderedCount()
{
    int32_t n = 0;
    // With a count of 0 the loop never runs. Going down, it stops once i reaches 0.
    for (uint32_t i = GetCount(); i >= 1; --i)
    {
        CRtePtr<CDisplayFrame> frame = FrameAt(i);
        if (!frame)
            continue;
        if (frame->GetStatus() != CDisplayFrame::StatusRendered)
            break;
        ++n;
    }
    return n;
}

void CDisplayFrameManager::OnRemoving(CRteObject* object)
{
    auto* frame = dynamic_cast<CDisplayFrame*>(object);
    if (!frame)
        return;
    // The reference from GetSurfaceBuffer keeps the buffer alive while SetSurfaceBuffer returns it
    // to its pool and drops the frame's own reference.
    CRef<CSurfaceBuffer> buffer;
    buffer.Attach(frame->GetSurfaceBuffer());
    if (buffer)
        frame->SetSurfaceBuffer(nullptr);
}
