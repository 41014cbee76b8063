// Windows that other modules draw themselves (DesignKit's interactive list
// dialog): a window of the window layer whose messages go to the caller's
// procedure, shown by the window back-end with pixels the caller painted.
// Headless nothing is shown, and the caller knows it from the show call.
#pragma once

#include <cstdint>

#include "platform/display/surface.h"
#include "platform/window/window_queue.h"

// The caller's picture: rows of 32-bit pixels (XRGB), pitch in bytes.
struct ToolWindowPixels
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    const uint32_t* pixels = nullptr;
};

// The caller's procedure, with the context it gave.
using ToolWindowProcedure = void (*)(void* context, const tessaly::WindowMessage* message);

// A visible window at the rectangle of the virtual screen whose messages
// reach the procedure (kMsgDestroy last); null for an empty rectangle or a
// null procedure.
tessaly::WindowId CreateToolWindow(const char* title, const tessaly::display::Rect& screenRect,
                                   ToolWindowProcedure procedure, void* context);
// Shows the picture in the window, at the window's rectangle (the picture
// is cut or padded to its size); false headless, for an unknown window or
// an empty picture.
bool ShowToolWindowPixels(tessaly::WindowId window, bool decorated, const ToolWindowPixels& picture);
// Destroys the window; its procedure is sent kMsgDestroy. The picture
// leaves the screen whenever the window is destroyed, this way or another.
// Nothing for an unknown window.
void DestroyToolWindow(tessaly::WindowId window);

// An error raised in the display module, handed to another module that
// raises it again as its own: the message number, whether it ends the
// script, and its text (cut to fit).
struct DisplayCallError
{
    int32_t number = 0;
    int32_t fatal = 0;
    char text[1024] = {};
};
