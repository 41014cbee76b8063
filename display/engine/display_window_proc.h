// The display windows' procedures: the display window procedure that the
// touch set-up puts in front of a full-screen display window's own (it keeps
// the window painted from the device's surfaces, hands touches to the mouse
// emulation and answers the tablet's queries), the windowed experiment
// window's procedure (focus, painting, proportional resizing), and the
// drawing of a display window's child windows into a surface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/runtime/runtime_state.h"
#include "platform/display/surface.h"
#include "platform/window/window_queue.h"

class CDisplayDevice;

// Messages of the display windows beyond those the window layer names.
enum : uint32_t
{
    kMsgActivate = 0x0006, // wParam low word: 0 inactive; lParam: the other window
    kMsgEraseBackground = 0x0014,
    kMsgSetCursor = 0x0020,         // lParam low word: the hit-test code
    kMsgWindowPosChanging = 0x0046, // lParam: DisplayWindowPos*
    kMsgWindowPosChanged = 0x0047,  // lParam: const DisplayWindowPos*
    kMsgNcDestroy = 0x0082,
    kMsgSizing = 0x0214, // wParam: the edge; lParam: tessaly::display::Rect* in screen coordinates
    kMsgDisplayRunLoop = 0x0402,
    kMsgDisplayRefresh = 0x0403,
};

// The hit-test code of a window's client area.
inline constexpr uint16_t kHitClient = 1;

enum : uint32_t
{
    kWindowPosNoSize = 0x0001,
    kWindowPosNoMove = 0x0002,
    kWindowPosNoZOrder = 0x0004,
    kWindowPosNoRedraw = 0x0008,
    kWindowPosNoCopyBits = 0x0100,
};

// A window's new place, as the position messages carry it (screen
// coordinates of the client area).
struct DisplayWindowPos
{
    tessaly::WindowId window = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    int32_t cx = 0;
    int32_t cy = 0;
    uint32_t flags = 0;
};

// The gesture-status answer that switches off press-and-hold, pen feedback,
// the touch UI, flicks and smooth scrolling.
inline constexpr intptr_t kTabletDisableFlags = 0x198319;

// What the procedures ask of the presentation and the cursor. Each entry
// left empty gets the default: the device's own repaint from its working
// surface and refresh, and the cursor shown by the window back-end.
struct DisplayWindowServices
{
    // Blits the rectangle (window coordinates; null: all) of the working
    // surface onto the primary surface, with overlays and child windows.
    std::function<void(CDisplayDevice&, const tessaly::display::Rect*)> repaint;
    // Brings the display up to date at once (flag as the device's refresh).
    std::function<void(CDisplayDevice&, int32_t)> refresh;
    // Shows the cursor over the display window.
    std::function<void(CursorHandle)> setCursor;
};
void SetDisplayWindowServices(const DisplayWindowServices& services);
const DisplayWindowServices& GetDisplayWindowServices();
// The cursor as the window back-end shows it over the display windows: the
// picture of the handle, or none (hidden) for a null handle.
void ShowDisplayCursor(CursorHandle cursor);

// The system's default handling: nothing, answering 0.
intptr_t DefDisplayWindowProc(tessaly::WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls a window procedure of the window layer and answers 0; an empty
// procedure gets the default handling.
intptr_t CallDisplayWindowProc(const tessaly::WindowProcedure& procedure, tessaly::WindowId window,
                               uint32_t message, uintptr_t wParam, intptr_t lParam);

// The display window procedure; the touch set-up installs it.
intptr_t DisplayDeviceWndProc(tessaly::WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// A mouse message of a display or port window handed to the mouse emulation
// host while it has listeners (a mouse opened to emulate); false for a
// message that is no mouse message.
bool MouseToMouseEmulation(uint32_t message, uintptr_t wParam, intptr_t lParam);
// The same as a procedure of the window layer.
tessaly::WindowProcedure DisplayDeviceProcedure();
// The display's settings read once per process ("Debug.Touch",
// "Touch.DisableGestures"); tests read them again.
void ResetDisplayWindowSettings();

// The windowed experiment window's procedure, for the device that made it.
intptr_t WindowedExperimentWndProc(CDisplayDevice* device, tessaly::WindowId window, uint32_t message,
                                   uintptr_t wParam, intptr_t lParam);
// That procedure bound to its device, as the window layer calls it; the
// window counts as a windowed experiment window while it lives.
tessaly::WindowProcedure WindowedExperimentProcedure(CDisplayDevice* device);
bool IsWindowedExperimentWindow(tessaly::WindowId window);

// Moves and sizes a display window as the system does: the window is asked
// first (it may refuse the new size), then placed, then told. False for an
// unknown window.
bool SetDisplayWindowPos(tessaly::WindowId window, int32_t x, int32_t y, int32_t cx, int32_t cy,
                         uint32_t flags);

// Child windows of the display windows (message boxes, the design module's
// list dialog), in z-order from the top; each can print itself into a
// surface at a place.
struct DisplayChildWindow
{
    tessaly::WindowId window = nullptr;
    std::string className;
    std::function<void(tessaly::display::Surface&, int32_t x, int32_t y)> print;
};
void AddDisplayChildWindow(tessaly::WindowId parent, const DisplayChildWindow& child);
void RemoveDisplayChildWindow(tessaly::WindowId child);
std::vector<DisplayChildWindow> GetDisplayChildWindows(tessaly::WindowId parent);

// Paints the visible child windows of the window into the surface (the
// window's client area), bottom first; returns how many were visible. Safe
// on any thread.
int32_t PaintVisibleChildWindows(tessaly::WindowId parent, tessaly::display::Surface& surface);
// The same for the device's window when the device flips by itself (no
// target, flipping on, not windowed).
void DrawChildWindows(CDisplayDevice& device, tessaly::display::Surface& surface);
// The display device's window whose rectangle holds the middle of the
// rectangle (screen coordinates); null when none does.
tessaly::WindowId DisplayWindowUnder(const tessaly::WindowRect& rect);

// Switches the tablet's pen feedback off for the window.
void DisableTabletPenFeedback(tessaly::WindowId window);
