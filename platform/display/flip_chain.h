// A flip chain: a front buffer on scan-out and a back buffer drawn into; a
// flip shows the back buffer at the next vertical blank, and presenting a
// frame queues it for the first blank after it was rendered. Frame
// statistics count what was shown and when.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/display/surface.h"
#include "platform/display/vertical_blank.h"

namespace tessaly::display
{

// Where a frame's time came from, best first.
enum class FrameTimeSource : uint8_t
{
    Virtual,       // the virtual blank clock of tests
    Simulated,     // the simulated blank of the offscreen back-end
    GlxOml,        // the swap's time from the GLX OML_sync_control extension
    Drm,           // the kernel's vertical-blank event
    PresentReturn, // the present call's return: an estimate
};
std::string_view FrameTimeSourceName(FrameTimeSource source);
bool IsEstimate(FrameTimeSource source);

struct FrameTiming
{
    int64_t blankIndex = -1; // the blank the frame was shown at
    int64_t timeNs = 0;      // its time on the blank source's clock
    uint64_t counter = 0;    // the same time on the run's performance counter
    FrameTimeSource source = FrameTimeSource::Simulated;
};

struct FrameStatistics
{
    uint32_t presentCount = 0;        // frames shown so far
    uint32_t presentRefreshCount = 0; // the blank the last of them was shown at
    uint32_t syncRefreshCount = 0;    // the blank syncCounter belongs to
    uint64_t syncCounter = 0;         // that blank's time on the run's counter
    FrameTimeSource source = FrameTimeSource::Simulated;
};

// What shows the front buffer: the offscreen scan-out image or a window.
class ScanOut
{
public:
    virtual ~ScanOut() = default;
    // True when Show blocks until the frame is on screen (a vsync'd present)
    // and so is called at the flip itself, not at the blank.
    virtual bool ShowsAtCall() const { return false; }
    // Shows the image; due is the blank it is meant for. Returns the frame's
    // timing as it was measured (due itself where nothing better is known).
    virtual FrameTiming Show(const Surface& image, const FrameTiming& due) = 0;
};

enum FlipFlags : uint32_t
{
    kFlipWait = 0x1,      // wait for a flip still pending instead of failing
    kFlipDoNotWait = 0x2, // kErrWasStillDrawing while one is pending
};

class FlipChain final : public SurfaceOwner
{
public:
    // Both buffers of the described size and format (Surface::Create's
    // failures); the source must outlive the chain; scanOut may be null.
    static HResult Create(const SurfaceDesc& desc, std::shared_ptr<VideoMemory> budget,
                          VerticalBlankSource& source, ScanOut* scanOut, std::unique_ptr<FlipChain>& out);
    ~FlipChain() override;

    Surface& Front() { return *m_front; }
    Surface& Back() { return *m_back; }
    VerticalBlankSource& Source() { return m_source; }

    // Shows the back buffer at the next blank. kErrWasStillDrawing while the
    // previous flip is pending (without kFlipWait), kErrSurfaceBusy while a
    // buffer is locked, the wait's failure when waiting failed.
    HResult Flip(uint32_t flags);
    // Copies the source (whole where srcRect is null) stretched onto the back
    // buffer and flips, waiting for a flip still pending: the frame shows at
    // the first blank after this call. Blit and flip failures as returned.
    HResult Present(Surface& src, const Rect* srcRect = nullptr);
    // Blocks until no flip is pending: kOk, kErrWasStillDrawing when the
    // deadline or the cancel came first, kErrGeneric when the source failed.
    HResult WaitForFlip(int64_t deadlineNs = kNoDeadline, const CancelToken* cancel = nullptr);
    bool IsFlipPending();
    // A display that does not flip draws straight into the front buffer:
    // the scan-out is handed the front buffer as it now stands, due at the
    // next blank. No flip is counted and nothing is swapped.
    void ShowFront();
    // The blank a pending flip is due at; nullopt without one.
    std::optional<int64_t> GetPendingBlank() const { return m_pending; }

    FrameStatistics GetFrameStatistics();
    // The last shown frame; nullopt before the first.
    std::optional<FrameTiming> GetLastFrame();
    // Called with the front buffer each time a frame is shown.
    void
    SetFrameListener(std::function<void(const Surface&, const FrameTiming&, uint32_t presentCount)> listener)
    {
        m_listener = std::move(listener);
    }

    HResult SettleFor(const Surface& surface, bool wait) override;
    HResult GetFlipStatus() override;

private:
    FlipChain(VerticalBlankSource& source, ScanOut* scanOut) : m_source(source), m_scanOut(scanOut) {}
    void Poll();
    void Complete(int64_t index);

    VerticalBlankSource& m_source;
    ScanOut* m_scanOut;
    std::shared_ptr<Surface> m_front;
    std::shared_ptr<Surface> m_back;
    std::optional<int64_t> m_pending;
    std::optional<FrameTiming> m_last;
    FrameStatistics m_stats;
    std::function<void(const Surface&, const FrameTiming&, uint32_t)> m_listener;
};

} // namespace tessaly::display
