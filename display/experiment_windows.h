// The experiment window and the per-display port windows: made by the
// script's start-up calls (full screen or windowed), removed by its
// shutdown and by the module's Term. The first start-up hands its window to
// the engine as the owner of the engine's dialogs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/window_queue.h"

namespace visualkit
{
inline constexpr const char* kExperimentWindowTitle = "Stagor Experiment Window";

// Full-screen start-up: a port window of the display's monitor (or of the
// given rectangle when the index has no monitor) with the background
// colour, or an image file (11019 when it cannot be read). The first call
// also makes the experiment window at the given rectangle.
void DisplayDeviceStartup(uint32_t colorValue, const std::string& imageFile, int32_t displayIndex, int32_t x,
                          int32_t y, int32_t width, int32_t height);
// Windowed start-up: the experiment window at the given edges, each 0 edge
// taken from the experiment's settings, at least 500 by 500, fitted on the
// screen.
void DisplayDeviceStartupWindowed(int32_t displayIndex, int32_t left, int32_t top, int32_t right,
                                  int32_t bottom);
// Releases the display list, destroys the port windows and the experiment
// window (a windowed run's rectangle is saved first).
void DisplayDeviceShutdown();
// Term's share: the windows go, whatever state they are in.
void DestroyModuleWindows();

tessaly::WindowId GetExperimentWindow();
size_t GetPortWindowCount();
tessaly::WindowId GetPortWindow(size_t index);

// The procedure of the experiment and port windows; returns the message's
// result (0 for a swallowed system character).
intptr_t DefaultPortWndProc(const tessaly::WindowMessage& message);
} // namespace visualkit
