// What the stimuli ask of their display when they present content: a region
// of a surface onto the screen and into the working surface, the update
// rectangle, readiness for the next frame, the pending-flip wait, the scan
// line and a state line for error reports. Kept in one place so that the
// stimuli call the display through these few functions only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display/surface.h"

class CCanvas;
class CDisplayDevice;

namespace stimpresent
{

using tessaly::display::Rect;
using tessaly::display::Surface;

struct Point
{
    int32_t x = 0;
    int32_t y = 0;
};

// Puts the rectangle of the working surface on the screen with the
// overlays and echo clients over it.
void PresentWorkingSurfaceRect(CDisplayDevice& device, const Rect& rect);
// Presents the region of the surface on the screen at the destination,
// clipped to the display and its update rectangle.
void UpdateDisplayRegion(CDisplayDevice& device, Surface& source, Point from, Point to, int32_t width,
                         int32_t height);
// Copies the region into the working surface (nothing when the source is
// the working surface or there is none); raises 11011 when the copy fails.
void CopyToWorkingSurface(CDisplayDevice& device, Surface& source, Point from, Point to, int32_t width,
                          int32_t height);
// The working surface no longer matches the screen.
void SetWorkingSurfaceStale(CDisplayDevice& device);
bool IsWorkingSurfaceStale(CDisplayDevice& device);
// The display's echo clients redraw within the rectangle (all without one).
void RedrawEchoClients(CDisplayDevice& device, const Rect* rect);
// The update rectangle: the rectangle cut to the display, the whole display
// for null, empty when they do not overlap.
void SetClipRect(CDisplayDevice& device, const Rect* rect);
Rect GetClipRect(CDisplayDevice& device);
// The current scan line; -2 inside the vertical blank, -1 without a
// vertical-blank source.
int32_t GetScanLine(CDisplayDevice& device);
// One line describing the display's surfaces and flip state.
std::string GetDebugStateText(CDisplayDevice& device);
// Whether the flip chain can take a new frame now.
bool IsReadyForNextFrame(CDisplayDevice& device);
// Waits until a pending flip was shown; without one, for the vertical blank.
// Returns when the frame came on screen (realtime-clock microseconds) when
// the display measured it, else 0; a flip asked for at or after drawnFrom
// (0: none counts) that was done before the wait counts as the frame.
uint64_t WaitForPendingFlip(CDisplayDevice& device, uint32_t targetMs, int32_t mode, uint64_t drawnFrom);
// Copies the source rectangle of the surface into the canvas at the
// destination rectangle (the same size); raises 11011 when the copy fails.
void CopyToCanvas(CCanvas& canvas, Surface& source, const Rect& from, const Rect& to);

} // namespace stimpresent
