// VisualKit's exported display functions, as C++ calls: the default display
// and its vertical blank for BaseKit, a display's window and rectangles for
// DesignKit, coordinate mapping and hit tests for the pointing devices, and
// the small text and rectangle helpers. None of them raises: a failure is
// reported through the result.
#pragma once

#include <cstdint>

#include "platform/display/surface.h"

class CDisplayDevice;

namespace visualkit
{
struct DisplayPoint
{
    int32_t x = 0;
    int32_t y = 0;
};

// The first display of the module's list (made when absent) with a
// reference added; null for an empty list.
CDisplayDevice* GetDefaultDisplayDevice();
// Waits for the default display's first vertical blank at or after the
// target time (ms of the realtime clock); returns at once without a display.
void WaitForVerticalBlankOnDefaultDisplayDevice(uint32_t targetMs);

// The named display's window (null or empty name: the first display):
// 1 with the handle written, 0 for a null out pointer or no display.
int32_t GetDisplayHwnd(const char* deviceName, void** window);
// The monitor rectangle of the display's index: 1, or 0 as above.
int32_t GetDisplayMonitorRect(const char* deviceName, tessaly::display::Rect* rect);
// The display's window rectangle on the virtual screen: 1, or 0 as above.
int32_t GetDisplayWindowScreenRect(const char* deviceName, tessaly::display::Rect* rect);
// -1: null point, index 0, no such display or a failure; 0: index above
// the number of displays; 2: the display's window is not the visible window
// there; 3: it is and the point lies in its rectangle; 1: outside it.
int32_t IsPointInExperimentWindow(int32_t displayIndex, const DisplayPoint* point);

// Experiment coordinates to the screen and back, through the first display
// whose area holds the point. True with the display (reference added) in
// device when given; false with -32768 for both and device null.
bool MapExperimentCoordToScreen(int32_t x, int32_t y, int32_t* screenX, int32_t* screenY,
                                CDisplayDevice** device);
bool MapScreenCoordToExperiment(int32_t screenX, int32_t screenY, int32_t* x, int32_t* y,
                                CDisplayDevice** device);

// A palette-index colour (0x01000000 + index) from a number text; 0 for a
// text without digits and for numbers outside 0 to 255.
uint32_t PaletteIndexFromText(const char* text);
// Fits the rectangle on the virtual screen (unset edges 0x80000000 give the
// unset rectangle).
void MoveWndRectOnScreen(tessaly::display::Rect* rect, const tessaly::display::Rect& virtualScreen);
void MoveWndRectOnScreen(tessaly::display::Rect* rect);
} // namespace visualkit
