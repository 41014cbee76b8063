// The display windows' procedures and their child windows.
#include "display/engine/display_window_proc.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "common/rte_ptr.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/mouse_emulation_host.h"
#include "display/engine/display_device.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_platform.h"
#include "display/engine/library_utilities.h"
#include "platform/window/touch_input.h"
#include "platform/window/window_table.h"

using tessaly::WindowId;
using tessaly::display::Rect;

namespace
{
// The default for setCursor is ShowDisplayCursor itself.
DisplayWindowServices WithDefaults(DisplayWindowServices services)
{
    if (!services.repaint)
        services.repaint = [](CDisplayDevice& device, const Rect* rect)
        { device.RepaintFromWorkingSurface(rect); };
    if (!services.refresh)
        services.refresh = [](CDisplayDevice& device, int32_t flag) { device.RefreshDisplay(flag != 0); };
    if (!services.setCursor)
        services.setCursor = &ShowDisplayCursor;
    return services;
}

// The entries are filled at static initialisation, so the procedures can run before any
// SetDisplayWindowServices call.
DisplayWindowServices g_services = WithDefaults({});

// Read once per process: a run's later change of these has no effect.
int32_t g_debugTouch = -1;
// A value of -1 means "not read yet". DebugTouch and DisableGestures fill these in on first use,
// and ResetDisplayWindowSettings sets them back to -1.
int32_t g_disableGestures = -1;

// Holds the windows between their create and destroy messages in WindowedExperimentWndProc. It is
// used only to tell focus moves within the experiment apart.
std::set<WindowId> g_windowedWindows;
// Read by the presentation target's thread as well as the script thread.
std::mutex g_childLock;
// For each parent, the children are kept top first, because AddDisplayChildWindow inserts at the
// front. A parent whose list empties is removed from the map.
std::map<WindowId, std::vector<DisplayChildWindow>> g_children;

bool DebugTouch()
{
    if (g_debugTouch < 0)
        g_debugTouch = qzxGetContextValueLong("Debug.Touch") != 0 ? 1 : 0;
    return g_debugTouch != 0;
}

// A negative setting counts as 0. Only bit 0 is tested, at the tablet's gesture-status query.
int32_t DisableGestures()
{
    if (g_disableGestures < 0)
        g_disableGestures = std::max(0, qzxGetContextValueLong("Touch.DisableGestures"));
    return g_disableGestures;
}

// The device whose window this is, from the display device list.
CRtePtr<CDisplayDevice> FindDeviceOfWindow(WindowId window)
{
    // The device list is 1-based. A null window matches no device, even one whose window is null.
    CDisplayDeviceList* list = GetDisplayDeviceList();
    const int32_t count = list->GetCount();
    for (int32_t i = 1; i <= count; ++i)
    {
        CRtePtr<CDisplayDevice> device;
        device.Attach(list->GetDevice(i));
        if (device && window && device->GetWindow() == window)
            return device;
    }
    return {};
}

// A touch message handed to the mouse emulation when it has listeners;
// true when it took it.
bool TouchToMouseEmulation(WindowId window, uintptr_t wParam, intptr_t lParam)
{
    CMouseEmulationHost* host = qzxGetMouseEmulationHost();
    // Returning false sends the touch on to the window's previous procedure.
    if (!host || host->GetListenerCount() < 1)
        return false;
    std::vector<tessaly::TouchPoint> points;
    if (!tessaly::SystemTouch().Read(lParam, points))
        return false;
    std::vector<TouchPointInfo> infos;
    for (const tessaly::TouchPoint& p : points)
        infos.push_back(TouchPointInfo{p.flags, p.x, p.y});
    // The low word of wParam is the point count, capped at the points actually read. Example:
    // wParam 0x10003 gives 3, and if only 2 points were read it gives 2.
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(wParam & 0xFFFF), uint32_t(infos.size()));
    return host->Touch(window, tessaly::kMsgTouch, count, infos.data()) != 0;
}

// Mouse messages up to the last button message (XBUTTONDBLCLK).
constexpr uint32_t kMsgLastEmulatedMouse = 526;

int32_t LowWord(intptr_t v)
{
    return static_cast<int32_t>(static_cast<uintptr_t>(v) & 0xFFFF);
}
} // namespace

bool MouseToMouseEmulation(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The range runs from mouse move to the last button message. Any message in it answers true,
    // even with no listeners, so the callers do not hand it on again.
    if (message < tessaly::kMsgMouseMove || message > kMsgLastEmulatedMouse)
        return false;
    if ((message == tessaly::kMsgLButtonDown || message == tessaly::kMsgLButtonUp) && DebugTouch())
    {
        CClock* clock = qzxGetRealtimeClock();
        qzxDebugPrint(message == tessaly::kMsgLButtonDown ? "%I64d WM_LBUTTONDOWN Extra %x"
                                                          : "%I64d WM_LBUTTONUP Extra %x",
                      clock ? clock->GetTimeMicrosec() : 0, 0);
    }
    CMouseEmulationHost* host = qzxGetMouseEmulationHost();
    if (!host || host->GetListenerCount() < 1)
        return true;
    // The display's windows do not ask for double clicks: the second press
    // of one is a press, as it is to them on the system they come from.
    uint32_t action = message;
    // The double-click message is taken to be one above its button-down message, so subtracting 1
    // turns it into a press.
    if (message == tessaly::kMsgLButtonDblClk || message == tessaly::kMsgRButtonDblClk)
        action = message - 1;
    host->Process(action, wParam, lParam);
    return true;
}

void SetDisplayWindowServices(const DisplayWindowServices& services)
{
    g_services = WithDefaults(services);
}

void ShowDisplayCursor(CursorHandle cursor)
{
    tessaly::CursorState& state = tessaly::ScriptThreadCursor();
    // The message comes with every move of the mouse: the same cursor again
    // is no change for the back-end.
    static CursorHandle shown = nullptr;
    static uint64_t shownSerial = 0;
    // The state's serial changes whenever anyone else sets the shape. So the same handle is shown
    // again after another shape has replaced it.
    if (cursor == shown && state.IsShapeSet() && state.GetShapeSerial() == shownSerial)
        return;
    std::shared_ptr<tessaly::CursorPicture> shape;
    if (cursor)
    {
        // The image's rows are always 32 bits wide.
        constexpr int32_t kSide = 32, kRowBytes = kSide / 8;
        shape = std::make_shared<tessaly::CursorPicture>();
        // The size is clamped to 1..32 and the hot spot to inside the picture. Only (width + 7) /
        // 8 bytes of each 4-byte source row are copied; for example, width 20 copies 3 bytes per
        // row.
        shape->width = std::clamp(cursor->width, 1, kSide);
        shape->height = std::clamp(cursor->height, 1, kSide);
        shape->hotSpotX = std::clamp(cursor->hotSpotX, 0, shape->width - 1);
        shape->hotSpotY = std::clamp(cursor->hotSpotY, 0, shape->height - 1);
        const int32_t rowBytes = (shape->width + 7) / 8;
        for (int32_t y = 0; y < shape->height; ++y)
        {
            const uint8_t* a = cursor->andMask + y * kRowBytes;
            const uint8_t* x = cursor->xorMask + y * kRowBytes;
            shape->andMask.insert(shape->andMask.end(), a, a + rowBytes);
            shape->xorMask.insert(shape->xorMask.end(), x, x + rowBytes);
        }
    }
    // A null handle sets an empty shape, which is the hidden cursor.
    state.SetShape(std::move(shape));
    shown = cursor;
    // The serial is read after SetShape, so that the next call with the same handle is skipped.
    shownSerial = state.GetShapeSerial();
}

const DisplayWindowServices& GetDisplayWindowServices()
{
    return g_services;
}

intptr_t DefDisplayWindowProc(WindowId, uint32_t, uintptr_t, intptr_t)
{
    return 0;
}

// Window-layer procedures return nothing, so the answer is 0 whenever a procedure ran.
intptr_t CallDisplayWindowProc(const tessaly::WindowProcedure& procedure, WindowId window, uint32_t message,
                               uintptr_t wParam, intptr_t lParam)
{
    if (!procedure)
        return DefDisplayWindowProc(window, message, wParam, lParam);
    procedure(tessaly::WindowMessage{window, message, wParam, lParam});
    return 0;
}

void ResetDisplayWindowSettings()
{
    g_debugTouch = -1;
    g_disableGestures = -1;
}

intptr_t DisplayDeviceWndProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    CRtePtr<CDisplayDevice> device = FindDeviceOfWindow(window);
    // Copied: the set-down on WM_NCDESTROY clears the device's own.
    const tessaly::WindowProcedure previous = device ? device->GetPrevWndProc() : tessaly::WindowProcedure();

    // The tablet range is logged here, except the gesture-status query, which is logged in its own
    // case below.
    if (message >= tessaly::kMsgTabletFirst && message <= tessaly::kMsgTabletLast &&
        message != tessaly::kMsgTabletQuerySystemGestureStatus && DebugTouch())
        qzxDebugPrint("DisplayDeviceWndProc WM_TABLET %x %x", message, window);

    if (!device || !previous)
        return DefDisplayWindowProc(window, message, wParam, lParam);

    auto passOn = [&] { return CallDisplayWindowProc(previous, window, message, wParam, lParam); };
    switch (message)
    {
    // Focus is not passed on to the previous procedure.
    case tessaly::kMsgSetFocus:
        return DefDisplayWindowProc(window, message, wParam, lParam);
    // The whole window is repainted from the device, and 1 is answered without passing on.
    case kMsgEraseBackground:
        if (g_services.repaint)
            g_services.repaint(*device, nullptr);
        return 1;
    case kMsgSetCursor:
        if (g_services.setCursor)
            g_services.setCursor(qzxGetCursor());
        return 1;
    case kMsgNcDestroy:
        // Touch is removed before the previous procedure sees the destroy message. passOn uses the
        // copy taken above, so it still works after this.
        device->RemoveTouch();
        return passOn();
    case tessaly::kMsgGesture:
        if (DebugTouch())
            qzxDebugPrint("DisplayDeviceWndProc WM_GESTURE %x", window);
        return passOn();
    case tessaly::kMsgGestureNotify:
        if (DebugTouch())
            qzxDebugPrint("DisplayDeviceWndProc WM_GESTURENOTIFY %x", window);
        return passOn();
    case tessaly::kMsgTouch:
    {
        if (DebugTouch())
            qzxDebugPrint("WM_TOUCH %x", window);
        const bool handled = TouchToMouseEmulation(window, wParam, lParam);
        // A touch the emulation took is not passed on. One it refused goes to the previous
        // procedure.
        const intptr_t result = handled ? 0 : passOn();
        // Whoever took it, the record has been read: the system's default
        // handling closes it too.
        tessaly::SystemTouch().Close(lParam);
        return result;
    }
    case tessaly::kMsgTabletQuerySystemGestureStatus:
        if (DebugTouch())
            qzxDebugPrint("DisplayDeviceWndProc WM_TABLET_QUERYSYSTEMGESTURESTATUS %x", window);
        // For example, a setting of 3 (bit 0 set) answers with the disable flags. A setting of 2
        // passes the query on.
        if (DisableGestures() & 1)
            return kTabletDisableFlags;
        return passOn();
    case kMsgDisplayRunLoop:
        // The run-loop message goes to the device, then gets the default handling; it is not
        // passed on.
        device->OnRunLoop();
        return DefDisplayWindowProc(window, message, wParam, lParam);
    case kMsgDisplayRefresh:
        if (g_services.refresh)
            g_services.refresh(*device, 0);
        return DefDisplayWindowProc(window, message, wParam, lParam);
    default:
        // The mouse goes to the emulation here, once: the port's own
        // procedure would hand it on again.
        if (MouseToMouseEmulation(message, wParam, lParam))
            return DefDisplayWindowProc(window, message, wParam, lParam);
        return passOn();
    }
}

// The procedure's answer is dropped, because window-layer procedures return nothing.
tessaly::WindowProcedure DisplayDeviceProcedure()
{
    return [](const tessaly::WindowMessage& m)
    { DisplayDeviceWndProc(m.window, m.message, m.wParam, m.lParam); };
}

bool IsWindowedExperimentWindow(WindowId window)
{
    return window && g_windowedWindows.count(window) != 0;
}

intptr_t WindowedExperimentWndProc(CDisplayDevice* device, WindowId window, uint32_t message,
                                   uintptr_t wParam, intptr_t lParam)
{
    // Creation and destruction are tracked before the device check, so a window with no device is
    // still counted.
    if (message == tessaly::kMsgCreate && window)
        g_windowedWindows.insert(window);
    else if (message == tessaly::kMsgDestroy)
        g_windowedWindows.erase(window);
    if (!device)
        return DefDisplayWindowProc(window, message, wParam, lParam);

    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    switch (message)
    {
    case kMsgActivate:
    case tessaly::kMsgSetFocus:
    case tessaly::kMsgKillFocus:
    {
        // Focus moving between the experiment's own windows is no change of
        // the experiment's focus; the window layer reports focus moves with
        // the other window in wParam.
        const bool active = message == kMsgActivate ? LowWord(static_cast<intptr_t>(wParam)) != 0
                                                    : message == tessaly::kMsgSetFocus;
        const WindowId other =
            message == kMsgActivate ? reinterpret_cast<WindowId>(lParam) : reinterpret_cast<WindowId>(wParam);
        if (!IsWindowedExperimentWindow(other))
            qzxSetHasFocus(active);
        break;
    }
    case kMsgEraseBackground:
        if (g_services.repaint)
            g_services.repaint(*device, nullptr);
        return 1;
    case kMsgSetCursor:
        // The cursor is set only over the client area. Any other hit-test code gets the default
        // handling.
        if (LowWord(lParam) == kHitClient)
        {
            if (g_services.setCursor)
                g_services.setCursor(qzxGetCursor());
            return 1;
        }
        break;
    case kMsgWindowPosChanging:
        // Adding kWindowPosNoSize makes SetDisplayWindowPos keep the current size while still
        // allowing a move.
        if (!device->IsWindowResizable() && lParam)
            reinterpret_cast<DisplayWindowPos*>(lParam)->flags |= kWindowPosNoSize;
        break;
    case kMsgWindowPosChanged:
    {
        tessaly::WindowRect client;
        // The new placement is read back from the window table, not taken from the message.
        if (!windows.GetRect(window, client))
            break;
        const int32_t width = client.right - client.left;
        const int32_t height = client.bottom - client.top;
        const auto* pos = reinterpret_cast<const DisplayWindowPos*>(lParam);
        if (pos && !(pos->flags & kWindowPosNoSize))
        {
            // Only the first list dialog is placed: offset by a tenth of the client and 4/5 of its
            // size. Example: a 1000×800 client at (0,0) puts it at (100,80), size 800×640. A
            // change that kept the size skips this step.
            for (const DisplayChildWindow& child : GetDisplayChildWindows(window))
                if (child.className == "InteractiveListDialog")
                {
                    SetDisplayWindowPos(child.window, client.left + width / 10, client.top + height / 10,
                                        width * 4 / 5, height * 4 / 5,
                                        kWindowPosNoZOrder | kWindowPosNoRedraw | kWindowPosNoCopyBits);
                    break;
                }
        }
        const Rect monitor = device->GetMonitorRect();
        // The device's window rectangle is relative to its monitor. Example: monitor left 1920 and
        // client left 2020 give dx = 100.
        const int32_t dx = client.left - monitor.left;
        const int32_t dy = client.top - monitor.top;
        device->SetWindowRect({dx, dy, width + dx, height + dy});
        if (g_services.repaint)
            g_services.repaint(*device, nullptr);
        if (g_services.refresh)
            g_services.refresh(*device, 0);
        break;
    }
    case tessaly::kMsgMouseMove:
    case tessaly::kMsgLButtonDown:
    case tessaly::kMsgLButtonUp:
    case tessaly::kMsgLButtonDblClk:
    case tessaly::kMsgRButtonDown:
    case tessaly::kMsgRButtonUp:
    case tessaly::kMsgRButtonDblClk:
    case tessaly::kMsgMButtonDown:
    case tessaly::kMsgMButtonUp:
        // Mouse messages still reach the default handling after the emulation.
        MouseToMouseEmulation(message, wParam, lParam);
        break;
    case kMsgSizing:
        if (lParam)
        {
            tessaly::WindowRect w;
            windows.GetRect(window, w);
            // The rectangle at lParam is corrected in place to the device's resolution aspect,
            // starting from the window's current rectangle.
            AdjustSizingRectToAspect({w.left, w.top, w.right, w.bottom}, SizingFrame{},
                                     *reinterpret_cast<Rect*>(lParam), device->GetXRes(), device->GetYRes());
        }
        break;
    default:
        break;
    }
    return DefDisplayWindowProc(window, message, wParam, lParam);
}

tessaly::WindowProcedure WindowedExperimentProcedure(CDisplayDevice* device)
{
    return [device](const tessaly::WindowMessage& m)
    { WindowedExperimentWndProc(device, m.window, m.message, m.wParam, m.lParam); };
}

bool SetDisplayWindowPos(WindowId window, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags)
{
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    tessaly::WindowRect current;
    if (!windows.GetRect(window, current))
        return false;
    DisplayWindowPos pos{window, x, y, cx, cy, flags};
    // The window's procedure may change the position or flags here, for example by adding
    // kWindowPosNoSize. The values used are the ones it leaves.
    windows.Send(window, kMsgWindowPosChanging, 0, reinterpret_cast<intptr_t>(&pos));
    if (pos.flags & kWindowPosNoMove)
    {
        pos.x = current.left;
        pos.y = current.top;
    }
    if (pos.flags & kWindowPosNoSize)
    {
        pos.cx = current.right - current.left;
        pos.cy = current.bottom - current.top;
    }
    // Negative sizes become 0, so right and bottom are never left of or above the origin.
    pos.cx = std::max(0, pos.cx);
    pos.cy = std::max(0, pos.cy);
    windows.SetRect(window, {pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy});
    // The changed message carries the final position, including the flags the window added.
    windows.Send(window, kMsgWindowPosChanged, 0, reinterpret_cast<intptr_t>(&pos));
    return true;
}

void AddDisplayChildWindow(WindowId parent, const DisplayChildWindow& child)
{
    // A child is first removed from whatever parent it had, so it appears in at most one list. It
    // is then inserted at the front, as the topmost child.
    RemoveDisplayChildWindow(child.window);
    std::lock_guard lock(g_childLock);
    g_children[parent].insert(g_children[parent].begin(), child);
}

void RemoveDisplayChildWindow(WindowId child)
{
    std::lock_guard lock(g_childLock);
    for (auto it = g_children.begin(); it != g_children.end();)
    {
        // Every parent's list is searched, and any list left empty is erased.
        std::erase_if(it->second, [&](const DisplayChildWindow& c) { return c.window == child; });
        it = it->second.empty() ? g_children.erase(it) : std::next(it);
    }
}

std::vector<DisplayChildWindow> GetDisplayChildWindows(WindowId parent)
{
    std::lock_guard lock(g_childLock);
    auto it = g_children.find(parent);
    // A copy is returned, so callers can go through it and call print without holding the lock.
    return it == g_children.end() ? std::vector<DisplayChildWindow>{} : it->second;
}

int32_t PaintVisibleChildWindows(WindowId parent, tessaly::display::Surface& surface)
{
    const std::vector<DisplayChildWindow> children = GetDisplayChildWindows(parent);
    if (children.empty())
        return 0;
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    tessaly::WindowRect client;
    // With no rectangle for the parent, no offsets can be computed, and nothing is painted.
    if (!windows.GetRect(parent, client))
        return 0;
    // Bottom first, so that a child over another covers it as on the screen.
    int32_t visible = 0;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        tessaly::WindowRect r;
        // A child is skipped if it has no print function, is not visible, or has no known
        // rectangle.
        if (!it->print || !windows.IsVisible(it->window) || !windows.GetRect(it->window, r))
            continue;
        ++visible;
        // Offsets are relative to the parent's client area. Example: a child at (150,120) under a
        // client at (100,100) is printed at (50,20).
        it->print(surface, r.left - client.left, r.top - client.top);
    }
    return visible;
}

void DrawChildWindows(CDisplayDevice& device, tessaly::display::Surface& surface)
{
    // With a target, with flipping off, or when windowed, the device does not paint its children
    // here.
    if (device.GetTarget() || !device.GetFlippingEnabled() || device.IsWindowed())
        return;
    PaintVisibleChildWindows(device.GetWindow(), surface);
}

WindowId DisplayWindowUnder(const tessaly::WindowRect& rect)
{
    CDisplayDeviceList* list = GetDisplayDeviceList();
    if (!list)
        return nullptr;
    // Example: the rectangle (0,0,101,51) has its middle at (50,25). A window's right and bottom
    // edges are outside it.
    const int32_t x = rect.left + (rect.right - rect.left) / 2;
    const int32_t y = rect.top + (rect.bottom - rect.top) / 2;
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    // The first device in list order whose window holds the point wins.
    for (int32_t i = 1; i <= list->GetCount(); ++i)
    {
        CRtePtr<CDisplayDevice> device;
        device.Attach(list->GetDevice(i));
        tessaly::WindowRect r;
        if (device && device->GetWindow() && windows.GetRect(device->GetWindow(), r) && x >= r.left &&
            x < r.right && y >= r.top && y < r.bottom)
            return device->GetWindow();
    }
    return nullptr;
}

void DisableTabletPenFeedback(WindowId window)
{
    // The property is set to the same flags that answer the gesture-status query.
    tessaly::SystemTouch().SetProperty(window, "MicrosoftTabletPenServiceProperty", kTabletDisableFlags);
}
