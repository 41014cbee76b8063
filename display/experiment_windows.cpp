#include "display/experiment_windows.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "common/rte_exception.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/output_files.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/system_input.h"
#include "core/runtime/yield.h"
#include "display/display_exports.h"
#include "display/engine/control_panel_window.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_platform.h"
#include "display/engine/display_strings.h"
#include "display/engine/display_utilities.h"
#include "display/engine/display_window_proc.h"
#include "display/module_entry.h"
#include "platform/dialog/dialog.h"
#include "platform/gfx/image_file.h"
#include "platform/window/touch_input.h"

using tessaly::WindowId;
using tessaly::WindowRect;

namespace visualkit
{
namespace
{
constexpr uint32_t kMsgSysChar = 262;
constexpr int32_t kWindowsUnset = static_cast<int32_t>(0x80000000u);
constexpr int32_t kMinimumWindowedSize = 500;

struct ModuleWindows
{
    WindowId experiment = nullptr;
    bool made = false;
    std::deque<WindowId> ports;
    // A windowed run's experiment window is its control panel.
    std::unique_ptr<CControlPanelWindow> panel;
};

ModuleWindows& State()
{
    static ModuleWindows state;
    return state;
}

tessaly::WindowProcedure PortProcedure()
{
    return [](const tessaly::WindowMessage& message) { DefaultPortWndProc(message); };
}

// The control panel takes what it handles; the rest goes on as on a port.
tessaly::WindowProcedure PanelProcedure()
{
    return [](const tessaly::WindowMessage& message)
    {
        CControlPanelWindow* panel = State().panel.get();
        if (panel && panel->GetWindow() == message.window && panel->OnMessage(message))
            return;
        DefaultPortWndProc(message);
    };
}

void HandToEngine(WindowId window)
{
    if (qzHINSTANCE instance = GetQzInstance())
        QzvmControl(instance, QZCI_SET_DIALOG_WINDOW, 0, reinterpret_cast<intptr_t>(window));
}

void CenterCursor(const WindowRect& r)
{
    if (auto* pointer = qzxGetSystemPointer())
        pointer->Warp(r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2);
}

void DestroyPorts()
{
    auto& windows = CDisplayPlatform::Windows();
    for (WindowId port : State().ports)
        windows.Destroy(port); // one already gone is skipped
    State().ports.clear();
}

// The run has ended: the panel shows it (only Exit and closing are left,
// the script view at its last line) and stays, with the run's last output,
// until the experimenter closes it. Where no one is there to close it (the
// run's dialogs are answered on the terminal or by their defaults: a
// headless, automated or tested run) it says so and goes with the run, as
// a dialog there takes its default answer; a stop of the run (a signal,
// also one that comes while the panel waits, the window system quitting)
// ends the wait too.
void HoldEndedPanel()
{
    ModuleWindows& state = State();
    CControlPanelWindow* panel = state.panel.get();
    auto& windows = CDisplayPlatform::Windows();
    if (!panel || !state.experiment || !windows.Exists(state.experiment))
        return;
    panel->OnMessage({state.experiment, kMsgPanelRunEnded, 0, 0});
    // Only a panel the experimenter sees can be closed by them.
    const tessaly::display::DisplayBackend* backend = CDisplayPlatform::GetBackend();
    if (!backend || !backend->HasToolWindows())
        return;
    if (tessaly::ChooseDialogBackendKind(tessaly::ReadDialogEnvironment()) !=
        tessaly::DialogBackendKind::Window)
    {
        std::fprintf(stderr,
                     "control panel: the run has ended; no one is there to close the panel (dialogs are "
                     "not shown in windows), so it closes with the run\n");
        return;
    }
    std::fprintf(stderr, "control panel: the run has ended; close the panel (Exit) to finish\n");
    tessaly::WindowMessageQueue& queue = tessaly::ScriptThreadMessages();
    while (!panel->IsClosed() && windows.Exists(state.experiment) && !RteYield_IsEndRequested())
    {
        if (queue.TakeQuitRequest())
            break;
        tessaly::WindowMessage message;
        bool any = false;
        // Reading the queue fetches the window system's events too.
        while (queue.Peek(message, true))
        {
            any = true;
            queue.Translate(message);
            queue.Dispatch(message);
        }
        if (!any)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void DestroyExperimentWindow()
{
    HoldEndedPanel();
    ModuleWindows& state = State();
    state.panel.reset();
    if (state.experiment)
        CDisplayPlatform::Windows().Destroy(state.experiment);
    state.experiment = nullptr;
    state.made = false;
}
} // namespace

void DisplayDeviceStartup(uint32_t colorValue, const std::string& imageFile, int32_t displayIndex, int32_t x,
                          int32_t y, int32_t width, int32_t height)
{
    (void)colorValue; // the port window's background: the display paints over it
    if (!imageFile.empty())
    {
        std::shared_ptr<tessaly::display::Surface> image;
        std::string why;
        if (!tessaly::gfx::LoadImageFile(imageFile, image, why))
            ThrowDisplayError(11019);
    }
    auto& windows = CDisplayPlatform::Windows();
    ModuleWindows& state = State();
    const bool firstStartup = !state.made;
    if (firstStartup)
    {
        state.experiment =
            windows.Create(kExperimentWindowTitle, {x, y, x + width, y + height}, PortProcedure());
        windows.Show(state.experiment, true);
        GetDisplayDeviceList();
        qzxSetDefaultHWnd(state.experiment);
    }
    WindowRect portRect{x, y, x + width, y + height};
    try
    {
        const tessaly::display::Rect m = GetMonitorRectByDisplayIndex(displayIndex).rect;
        portRect = {m.left, m.top, m.right, m.bottom};
    }
    catch (const CRteException&)
    {
        // No monitor of that index: the rectangle given.
    }
    const WindowId port =
        windows.Create("DisplayPort" + std::to_string(displayIndex), portRect, PortProcedure());
    state.ports.push_back(port);
    if (firstStartup)
    {
        HandToEngine(port);
        state.made = true;
    }
    windows.Show(port, true);
    CenterCursor(portRect);
    qzxSetWindowed(false);
    qzxSetHasFocus(true);
    windows.SetFocus(state.experiment);
}

void DisplayDeviceStartupWindowed(int32_t, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    RteRect saved{kWindowsUnset, kWindowsUnset, 0, 0};
    qzxExperimentIniReadRect("DisplayWindows", "DefaultPortWindow", &saved);
    tessaly::display::Rect r{left != 0 ? left : saved.left, top != 0 ? top : saved.top,
                             right != 0 ? right : saved.right, bottom != 0 ? bottom : saved.bottom};
    // Nothing saved and nothing given: the window starts at the screen's
    // corner rather than at an unset edge.
    if (r.left == kWindowsUnset)
        r.left = 0;
    if (r.top == kWindowsUnset)
        r.top = 0;
    if (r.Width() < kMinimumWindowedSize)
        r.right = r.left + kMinimumWindowedSize;
    if (r.Height() < kMinimumWindowedSize)
        r.bottom = r.top + kMinimumWindowedSize;
    auto& windows = CDisplayPlatform::Windows();
    ModuleWindows& state = State();
    if (!state.made)
    {
        MoveWndRectOnScreen(&r);
        state.experiment =
            windows.Create(kExperimentWindowTitle, {r.left, r.top, r.right, r.bottom}, PanelProcedure());
        state.panel = std::make_unique<CControlPanelWindow>(state.experiment, RunControlPanelServices());
        state.panel->ConnectRun();
        windows.Show(state.experiment, true);
        GetDisplayDeviceList();
        qzxSetDefaultHWnd(state.experiment);
        HandToEngine(state.experiment);
    }
    state.made = true;
    WindowRect placed;
    windows.GetRect(state.experiment, placed);
    CenterCursor(placed);
    qzxSetWindowed(true);
    qzxSetHasFocus(false);
    windows.SetFocus(state.experiment);
}

void DisplayDeviceShutdown()
{
    ReleaseDisplayDeviceList();
    qzxSetDefaultHWnd(nullptr);
    DestroyPorts();
    ModuleWindows& state = State();
    if (qzxGetWindowed() && state.experiment)
    {
        WindowRect r;
        if (CDisplayPlatform::Windows().GetRect(state.experiment, r))
        {
            const RteRect saved{r.left, r.top, r.right, r.bottom};
            qzxExperimentIniWriteRect("DisplayWindows", "DefaultPortWindow", &saved);
        }
    }
    DestroyExperimentWindow();
}

void DestroyModuleWindows()
{
    DestroyPorts();
    if (State().experiment && qzxGetDefaultHWnd() == State().experiment)
        qzxSetDefaultHWnd(nullptr);
    DestroyExperimentWindow();
}

WindowId GetExperimentWindow()
{
    return State().experiment;
}

size_t GetPortWindowCount()
{
    return State().ports.size();
}

WindowId GetPortWindow(size_t index)
{
    return index < State().ports.size() ? State().ports[index] : nullptr;
}

intptr_t DefaultPortWndProc(const tessaly::WindowMessage& message)
{
    const uint32_t m = message.message;
    // Read at the messages that print, not at every move of the mouse.
    const auto debugTouch = [] { return qzxGetContextValueLong("Debug.Touch") != 0; };
    if (m >= tessaly::kMsgTabletFirst && m <= tessaly::kMsgTabletLast &&
        m != tessaly::kMsgTabletQuerySystemGestureStatus && debugTouch())
        qzxDebugPrint("DefaultPortWndProc WM_TABLET %x %x", m, message.window);
    switch (m)
    {
    case kMsgSysChar:
        // Alt+key would otherwise reach the system menu and beep.
        return 0;
    case tessaly::kMsgGesture:
        if (debugTouch())
            qzxDebugPrint("DefaultPortWndProc WM_GESTURE %x", message.window);
        return 0;
    case tessaly::kMsgGestureNotify:
        if (debugTouch())
            qzxDebugPrint("DefaultPortWndProc WM_GESTURENOTIFY %x", message.window);
        return 0;
    case tessaly::kMsgTabletQuerySystemGestureStatus:
        if (debugTouch())
            qzxDebugPrint("DefaultPortWndProc WM_TABLET_QUERYSYSTEMGESTURESTATUS %x", message.window);
        return (qzxGetContextValueLong("Touch.DisableGestures") & 1) ? kTabletDisableFlags : 0;
    default:
        break;
    }
    // A mouse opened to emulate takes its actions from the emulation host.
    MouseToMouseEmulation(m, message.wParam, message.lParam);
    return 0;
}
} // namespace visualkit
