// Presentation of stimulus content on a display device.
#include "display/stimuli/stim_presentation.h"

#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/engine/flip_request.h"

using namespace tessaly::display;

namespace stimpresent
{

// Each Point is split into its x and y before the device call, so a caller names a region by two
// corners of the same size and never passes six loose numbers in the wrong order.
void UpdateDisplayRegion(CDisplayDevice& device, Surface& source, Point from, Point to, int32_t width,
                         int32_t height)
{
    device.UpdateDisplayRegion(&source, from.x, from.y, to.x, to.y, width, height);
}

void CopyToWorkingSurface(CDisplayDevice& device, Surface& source, Point from, Point to, int32_t width,
                          int32_t height)
{
    device.CopyToWorkingSurface(&source, from.x, from.y, to.x, to.y, width, height);
}

// The rectangle goes to the device unchanged; the overlays and echo clients drawn over it are the
// device's work.
void PresentWorkingSurfaceRect(CDisplayDevice& device, const Rect& rect)
{
    device.PresentWorkingSurfaceRect(rect);
}

void SetWorkingSurfaceStale(CDisplayDevice& device)
{
    device.SetWorkingSurfaceStale();
}

bool IsWorkingSurfaceStale(CDisplayDevice& device)
{
    return device.IsWorkingSurfaceStale();
}

void RedrawEchoClients(CDisplayDevice& device, const Rect* rect)
{
    device.RedrawEchoClients(rect);
}

void SetClipRect(CDisplayDevice& device, const Rect* rect)
{
    device.SetClipRect(rect);
}

Rect GetClipRect(CDisplayDevice& device)
{
    return device.GetClipRect();
}

int32_t GetScanLine(CDisplayDevice& device)
{
    return device.GetScanLine();
}

std::string GetDebugStateText(CDisplayDevice& device)
{
    return device.GetDebugStateText();
}

// Readiness for the next frame is the device's answer to whether it can flip now.
bool IsReadyForNextFrame(CDisplayDevice& device)
{
    return device.IsReadyToFlip();
}

uint64_t WaitForPendingFlip(CDisplayDevice& device, uint32_t targetMs, int32_t mode, uint64_t drawnFrom)
{
    // The reference returned by GetPendingFlip is taken over by the smart pointer, so the request
    // stays alive while the wait runs and m_tShown is read.
    CRef<CFlipRequest> pending;
    pending.Attach(device.GetPendingFlip());
    // With a flip outstanding, the onset is the moment that flip's frame was shown, so the
    // function waits for the flip itself rather than for an arbitrary blank, then polls the blank
    // before reading the flip's shown time.
    if (pending)
    {
        device.WaitForPendingFlip();
        device.PollVerticalBlank();
        return pending->m_tShown;
    }
    // Content presented straight onto the screen: the onset is the blank.
    device.WaitForVerticalBlank(targetMs, mode, false);
    // A flip asked for since the drawing began, and already done: its frame
    // is on screen from its blank on.
    if (drawnFrom != 0 && device.GetLastFlipRequested() >= drawnFrom)
        return device.GetLastFlipShown();
    // Neither a pending flip nor a finished flip since drawnFrom: the frame's time on screen was
    // not measured, and 0 tells the caller it is unknown.
    return 0;
}

void CopyToCanvas(CCanvas& canvas, Surface& source, const Rect& from, const Rect& to)
{
    canvas.CopyRect(&source, &from, &to);
}

} // namespace stimpresent
