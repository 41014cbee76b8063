// A display frame host: its surface, scheduling frames into it and drawing
// it onto the composition target.
#include "display/engine/display_frame_host.h"

#include <chrono>
#include <thread>

#include "core/runtime/clock.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/script/debug.h"
#include "display/engine/blit_clip.h"
#include "display/engine/display_device.h"
#include "display/engine/display_frame.h"
#include "display/engine/display_strings.h"
#include "display/engine/surface_pool.h"

using namespace tessaly::display;

namespace
{
// Passed as the error of the 11030 raises that have no call result.
constexpr int32_t kHostEFail = static_cast<int32_t>(0x80004005u);
// A surface busy with another user is tried again this often, 1 ms apart.
constexpr int kBusyRetries = 500;
} // namespace

// Incremented atomically, so DrawInto on any host and thread adds to the same count.
std::atomic<int64_t> CDisplayFrameHost::ms_nDrawCount{0};

std::unique_ptr<std::unique_lock<std::recursive_mutex>> LockDisplayFrameHost(CDisplayFrameHost* host)
{
    // The host stays locked until the returned object is destroyed.
    return host ? host->Lock() : nullptr;
}

CDisplayFrameHost::CDisplayFrameHost() : m_pClock(qzxGetRealtimeClock()) {}

uint64_t CDisplayFrameHost::Now()
{
    if (m_pClock)
        return m_pClock->GetTimeMicrosec();
    // The realtime clock comes first, then the device's clock. With neither, times are 0.
    return m_pDisplayDevice ? m_pDisplayDevice->ClockMicro() : 0;
}

void CDisplayFrameHost::SetHostManager(CDisplayFrameHostManager* manager)
{
    if (!manager)
        ThrowDisplayError(11027);
    // The manager is kept even when the device check then raises, leaving the host with a manager
    // but no display.
    m_pHostManager = manager;
    m_pDisplayDevice = manager->GetDisplayDevice();
    if (!m_pDisplayDevice)
        ThrowDisplayError(11028, 37);
}

bool CDisplayFrameHost::SetSurfaceSize(int32_t width, int32_t height)
{
    if (!m_pDisplayDevice)
        ThrowDisplayError(11030, 142, kHostEFail, 0, 0, 0);
    if (m_pSurface && m_pSurface->GetWidth() == width && m_pSurface->GetHeight() == height)
        return false;
    // The old surface is released before the new one is made, so a failed creation leaves the host
    // with no surface.
    m_pSurface.reset();
    DisplayBackend* directDraw = m_pDisplayDevice->GetDirectDraw();
    if (!directDraw)
        ThrowDisplayError(11030, 141, kHostEFail, width, height, 0);
    SurfaceDesc desc;
    desc.width = width;
    desc.height = height;
    const auto flipSurface = m_pDisplayDevice->GetFlipSurface();
    // The host surface takes the flip surface's format, or XRGB8888 when the display has none.
    desc.format = flipSurface ? flipSurface->GetFormat() : PixelFormat::Xrgb8888;
    const bool system = m_pDisplayDevice->GetTarget() != nullptr;
    desc.memory = system ? MemoryKind::System : MemoryKind::Default;
    std::shared_ptr<Surface> surface;
    const HResult hr = Surface::Create(desc, directDraw->GetVideoMemory(), surface);
    // A failed creation reports height before width.
    if (!surface)
        ThrowDisplayError(11030, 158, hr, height, width, system ? 0x840 : 0x40);
    m_pSurface = std::move(surface);
    return true;
}

void CDisplayFrameHost::ScheduleFrame(CDisplayFrame* frame)
{
    if (!frame)
        ThrowDisplayError(11029, 57, 0);
    CRef<CSurfaceBuffer> buffer;
    buffer.Attach(frame->GetSurfaceBuffer());
    if (!buffer)
        ThrowDisplayError(11029, 65, 0);
    const std::shared_ptr<Surface> frameSurface = buffer->GetSurface();
    if (!frameSurface)
        ThrowDisplayError(11029, 64, 0);

    // Only a frame still waiting to be shown is dropped with the reason "replaced". A frame
    // already displayed keeps its status.
    if (m_pFrame && m_pFrame->GetStatus() == CDisplayFrame::StatusScheduled)
    {
        m_pFrame->SetReasonDropped(CDisplayFrame::kReasonReplaced);
        m_pFrame->SetTimeDropped(Now());
        m_pFrame->SetState(CDisplayFrame::StatusDropped);
        m_pFrame = nullptr;
    }
    const Rect display = frame->GetDisplayRect();
    // The host surface always has the display rectangle's size, so the content is scaled into it
    // by the null-destination blit below.
    SetSurfaceSize(display.Width(), display.Height());
    if (!m_pSurface)
        ThrowDisplayError(11028, 169);
    // The frame becomes current before its blit, so a failed blit leaves it current but not
    // scheduled.
    m_pFrame = frame;

    if (m_bDrawingEnabled)
    {
        // The picture is scaled to the host's size; content past the
        // frame's surface is cut to it.
        const Rect content = frame->GetContentRect();
        Rect src = Intersect(content, frameSurface->GetRect());
        const HResult hr =
            src.IsEmpty() ? kErrInvalidRect : m_pSurface->Blt(nullptr, frameSurface.get(), &src, kBltWait);
        if (Failed(hr))
        {
            if (CDebug* debug = qzxGetDebugObject())
                debug->Print2("%i %i %i %i  %i,%i  %i,%i", content.left, content.top, content.right,
                              content.bottom, frameSurface->GetWidth(), frameSurface->GetHeight(),
                              m_pSurface->GetWidth(), m_pSurface->GetHeight());
            ThrowDisplayError(11029, 179, hr);
        }
    }
    frame->SetTimeScheduled(Now());
    frame->SetState(CDisplayFrame::StatusScheduled);

    // Frame number 1 gives up the host's area. Any later frame takes the area and, while drawing
    // is enabled, asks the manager for an update pass.
    if (frame->GetFrameNumber() == 1)
        m_bOwnsArea = false;
    else
    {
        m_bOwnsArea = true;
        if (m_bDrawingEnabled && m_pHostManager)
            m_pHostManager->SetUpdatePending(true);
    }
}

void CDisplayFrameHost::DrawInto(const Rect& rect)
{
    // The count grows on every call, including the early returns.
    ++ms_nDrawCount;
    if (!m_pDisplayDevice || !m_pHostManager)
        ThrowDisplayError(11031, 203);
    if (!m_pFrame)
        return;
    if (!m_pSurface)
        ThrowDisplayError(11031, 220);
    if (!m_bOwnsArea || !m_bDrawingEnabled)
        return;
    const Rect display = m_pFrame->GetDisplayRect();
    Rect dst = Intersect(rect, display);
    if (dst.IsEmpty())
        return;
    const std::shared_ptr<Surface> target = m_pHostManager->GetTargetSurface();
    if (!target)
        return;
    // The host surface is the display rectangle's size, so shifting by its corner maps display to
    // surface coordinates. For example, display {100,50,420,290} and rect {0,0,200,200} give dst
    // {100,50,200,200} and src {0,0,100,150}.
    Rect src = OffsetRect(dst, -display.left, -display.top);
    if (!ClipBlitToBounds(dst, src, target->GetRect()))
        return;
    // What lies over the display keeps its place: the picture goes only
    // where nothing covers it.
    const std::vector<Rect> covered = m_pHostManager->GetCovered();
    std::shared_ptr<Clipper> previous;
    if (!covered.empty())
    {
        const std::vector<Rect> region = SubtractRects(target->GetRect(), covered);
        // When the covered areas take the whole target, nothing is drawn.
        if (region.empty())
            return;
        auto clipper = std::make_shared<Clipper>();
        clipper->SetClipList(region);
        previous = target->GetClipper();
        target->SetClipper(clipper);
    }
    HResult hr = target->Blt(&dst, m_pSurface.get(), &src, kBltWait);
    // A busy target is retried up to 500 more times, about half a second in all.
    for (int retry = 0; hr == kErrSurfaceBusy && retry < kBusyRetries; ++retry)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        hr = target->Blt(&dst, m_pSurface.get(), &src, kBltWait);
    }
    // The target's previous clipper is put back before any error is raised.
    if (!covered.empty())
        target->SetClipper(previous);
    if (Failed(hr))
    {
        const std::string text = VisualKitText(11031);
        throw CRteException(
            11031,
            tessaly::Format(text + "%s\nSrc:%ix%i:{%i,%i,%i,%i}  Dest:%ix%i:{%i,%i,%i,%i}  0x%x", 261, text,
                            m_pSurface->GetWidth(), m_pSurface->GetHeight(), src.left, src.top, src.right,
                            src.bottom, target->GetWidth(), target->GetHeight(), dst.left, dst.top, dst.right,
                            dst.bottom, hr),
            false);
    }
    // Only the first draw after scheduling marks the frame displayed. The copy time and displayed
    // time get the same instant.
    if (m_pFrame->GetStatus() == CDisplayFrame::StatusScheduled)
    {
        const uint64_t now = Now();
        m_pFrame->SetCopyTime(now);
        m_pFrame->SetTimeDisplayed(now);
        m_pFrame->SetState(CDisplayFrame::StatusDisplayed);
    }
}

void CDisplayFrameHost::SetFrame(CRteObject* object)
{
    // Changes no frame status and makes no blit.
    m_pFrame = object;
}

CDisplayFrame* CDisplayFrameHost::GetFrame() const
{
    // The caller owns the added reference.
    if (m_pFrame)
        m_pFrame->AddRef();
    return m_pFrame;
}

void CDisplayFrameHost::BringToFront()
{
    if (m_pHostManager)
        m_pHostManager->BringHostToFront(this);
}

void CDisplayFrameHost::Shutdown()
{
    // After this, DrawInto raises 11031 (203) because the manager and display are gone.
    m_pSurface.reset();
    m_pHostManager = nullptr;
    m_pFrame = nullptr;
    m_pDisplayDevice = nullptr;
    CRteObject::Shutdown();
}
