// What the display engine holds of the display platform, process-wide: the
// back-end that shows the displays (made on first use, replaceable by
// tests), the window table of the display windows, and the one-time
// decision between the legacy and the current presentation branch.
#pragma once

#include <functional>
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
    // TESSALY_DISPLAY_BLANK picks the offscreen back-end's vertical blanks:
    // "simulated" (real time, the default) or "virtual" (virtual time, see
    // EnterVirtualTime); any other value is refused, and so is "virtual"
    // for a back-end that shows real frames.
    static tessaly::display::DisplayBackend* GetBackend(std::string* error = nullptr);
    // Installs a back-end (null drops the current one; the next GetBackend
    // makes the default again). A run in virtual time leaves it first. The
    // one it replaces is destroyed once every user kept for it has ended.
    static void SetBackend(std::unique_ptr<tessaly::display::DisplayBackend> backend);
    // A user of the back-end in use that was let go before it ended (a
    // presentation target whose thread still runs after its close stopped
    // waiting): the back-end, whose blank sources and scan-outs it may still
    // use, is not destroyed until ended() says so; one that has not ended
    // by then when the back-end goes keeps it for the rest of the process.
    static void KeepBackendUntil(std::function<bool()> ended);
    // Waits for the frame images of the back-end in use (none made: no wait).
    static void FlushFrameImages();

    // A back-end made for TESSALY_DISPLAY_BLANK=virtual takes the run into
    // its virtual time when a display opens: from then on the realtime
    // clocks and this module read the blank sources' clock, which moves on
    // a little at every reading and jumps at the sources' waits, so that
    // each time the run records agrees exactly with the blank times and a
    // headless run gives the same times every time. It starts where the
    // clocks stood. Nothing happens for a back-end a test installed, or
    // once in virtual time.
    static void EnterVirtualTime();
    // Back to the real counter, which the clocks read on from where the
    // virtual time stood; done before the back-end goes and at the
    // module's end.
    static void LeaveVirtualTime();
    static bool IsInVirtualTime();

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
