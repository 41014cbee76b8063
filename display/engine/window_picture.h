// Windows of the window layer that the display back-end shows as windows of
// its own (the windowed run's control panel, popups, dialogs): each drawn
// into a picture of the window's size through the drawing layer and handed
// to the back-end. Where the back-end shows no windows (headless) nothing
// is drawn.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/display/surface.h"
#include "platform/window/window_queue.h"

// Paints the window's picture with draw and shows it at the window's
// rectangle; false (draw not called) without a back-end that shows windows
// or for an unknown or empty window.
bool ShowWindowPicture(tessaly::WindowId window, const std::string& title, bool decorated,
                       const std::function<void(tessaly::display::Surface&)>& draw);
// The picture the window shows now; null when it shows none.
std::shared_ptr<const tessaly::display::Surface> GetWindowPicture(tessaly::WindowId window);
// Takes the window's picture off the screen.
void HideWindowPicture(tessaly::WindowId window);
