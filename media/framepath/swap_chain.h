// The target's swap chain on the display platform: a flip chain on the
// experiment's monitor, drawn into by the presentation thread and presented
// at the next vertical blank, with frame statistics that any thread may read.
// Every wait it makes is bounded by a deadline and a cancel. Present results
// can be injected so that occluded and lost frames stay testable.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "media/framepath/dx_target.h"
#include "platform/display/display_backend.h"

namespace FramePath
{

class CSwapChain
{
public:
    // A chain of the target's size on the monitor of the back-end, shown
    // there unscaled: kErrInvalidParams for an unknown monitor, the flip
    // chain's failures otherwise.
    static tessaly::display::HResult Create(tessaly::display::DisplayBackend& backend, int32_t monitor,
                                            int32_t width, int32_t height, std::shared_ptr<CSwapChain>& out);

    tessaly::display::VerticalBlankSource& Source() { return m_source; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // One refresh period of the monitor in ns.
    int64_t PeriodNs() const;
    bool IsVirtual() const;

    // Waits until no frame is pending for a blank, until the deadline (on the
    // blank source's clock) or the cancel; true when none is pending.
    bool WaitUntilIdle(int64_t deadlineNs, const tessaly::display::CancelToken* cancel);
    // Runs draw on the back buffer under the chain's lock; false (draw not
    // run) while a frame is still pending.
    bool DrawBackBuffer(const std::function<void(tessaly::display::Surface&)>& draw);
    // Queues the back buffer for the next blank, after waiting (bounded) for
    // a frame still pending. frameNumber: the present count at which this
    // frame is on screen. DXGI_ERROR_WAS_STILL_DRAWING when the previous
    // frame was still pending at the deadline; an injected result as given.
    DxTarget::HRESULT Present(int64_t deadlineNs, const tessaly::display::CancelToken* cancel,
                              uint32_t& frameNumber);
    DxTarget::FrameStatistics GetFrameStatistics();
    // The last frame shown, with the blank it came on screen at as the
    // display measured it; nullopt before the first.
    std::optional<tessaly::display::FrameTiming> GetLastFrame();

    bool IsFullscreen() const;
    void SetFullscreen(bool fullscreen);

    // The next count presents return result and show nothing.
    void InjectPresentResults(DxTarget::HRESULT result, int32_t count);
    // The next count presents report success but never reach the screen.
    void InjectLostPresents(int32_t count);

private:
    CSwapChain(tessaly::display::VerticalBlankSource& source,
               std::unique_ptr<tessaly::display::FlipChain> chain);

    mutable std::mutex m_lock;
    tessaly::display::VerticalBlankSource& m_source;
    std::unique_ptr<tessaly::display::FlipChain> m_chain;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_bFullscreen = false;
    DxTarget::HRESULT m_injectedResult = DxTarget::S_OK;
    int32_t m_injectedResults = 0;
    int32_t m_lostPresents = 0;
};

} // namespace FramePath
