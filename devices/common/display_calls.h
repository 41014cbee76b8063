// The display module's calls that the pointer devices need: the mapping
// between screen and experiment coordinates, whether a screen point lies
// in an experiment window, and the display window's screen rectangle.
// They are looked up in VisualKit beside the module on first use; a run
// without VisualKit keeps screen coordinates and accepts every point.
#pragma once

#include <cstdint>

#include "platform/display/surface.h"

class CDisplayDevice;

namespace devices
{

// The display module's point, laid out as it lays it out.
struct DisplayPoint
{
    int32_t x = 0;
    int32_t y = 0;
};

using DisplayRect = tessaly::display::Rect;

// The exports as VisualKit declares them; a null entry is missing.
struct DisplayCalls
{
    bool (*mapScreenCoordToExperiment)(int32_t screenX, int32_t screenY, int32_t* x, int32_t* y,
                                       CDisplayDevice** device) = nullptr;
    bool (*mapExperimentCoordToScreen)(int32_t x, int32_t y, int32_t* screenX, int32_t* screenY,
                                       CDisplayDevice** device) = nullptr;
    int32_t (*isPointInExperimentWindow)(int32_t displayIndex, const DisplayPoint* point) = nullptr;
    int32_t (*getDisplayWindowScreenRect)(const char* deviceName, DisplayRect* rect) = nullptr;
    int32_t (*getSystemTouchMetrics)(uint32_t* digitizer, int32_t* maxTouches) = nullptr;
};

// VisualKit's calls, or the ones a test installed.
const DisplayCalls& GetDisplayCalls();
// Null goes back to VisualKit's; returns the calls installed before.
const DisplayCalls* SetDisplayCallsForTesting(const DisplayCalls* calls);

// Experiment coordinates of a screen point: -32768, -32768 (and false) when
// no display holds it; the screen point itself without the display module.
bool MapScreenToExperiment(int32_t screenX, int32_t screenY, int32_t& x, int32_t& y);
// The screen point of experiment coordinates: false (and -32768, -32768)
// when no display accepts them; the point itself without the display module.
bool MapExperimentToScreen(int32_t x, int32_t y, int32_t& screenX, int32_t& screenY);
// Whether a click at the screen point belongs to the experiment in a
// windowed run: the displays are asked in order while another window lies
// over the point; inside a display window it counts, anywhere else not.
// Without the display module every point counts.
bool IsPointInExperimentWindow(int32_t screenX, int32_t screenY);
// The screen rectangle of the run's display window; false when there is
// none.
bool GetDisplayWindowScreenRect(DisplayRect& rect);
// Whether the system reports a touch screen (a digitizer or touch points);
// false without the display module.
bool SystemHasTouch();

} // namespace devices
