// What the display engine holds of the display platform, process-wide: the
// back-end that shows the displays (made on first use, replaceable by
// tests), the window table of the display windows, and the one-time
// decision between the legacy and the current presentation branch.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/display/display_backend.h"
#include "platform/window/window_table.h"

class CDisplayPlatform
{
public:
    // The back-end in use: the one a test installed, else the one named by
    // the environment variable TESSALY_DISPLAY_BACKEND ("offscreen" when
    // unset); null with the reason in error when it cannot be made.
    static tessaly::display::DisplayBackend* GetBackend(std::string* error = nullptr);
    // Installs a back-end (null drops the current one; the next GetBackend
    // makes the default again).
    static void SetBackend(std::unique_ptr<tessaly::display::DisplayBackend> backend);
    // Waits for the frame images of the back-end in use (none made: no wait).
    static void FlushFrameImages();

    // Whether the run keeps the screen on: applied to the back-end in use
    // and to every one made or installed later.
    static void SetScreenSaverInhibited(bool inhibit);
    static bool GetScreenSaverInhibited();

    // The windows of the displays, on the script thread's message queue.
    static tessaly::WindowTable& Windows();

    // True when the system takes the current presentation branch (the
    // Direct3D interfaces by default), decided once per process: the
    // environment variable TESSALY_DISPLAY_SYSTEM set to "legacy" picks the
    // other branch. Tests may force either.
    static bool IsCurrentSystem();
    static void ForceSystemBranch(std::optional<bool> current);

    // Set once the legacy compatibility shim has been applied in this
    // process; never cleared except by tests.
    static bool IsCompatApplied();
    static void SetCompatApplied(bool applied);
};
