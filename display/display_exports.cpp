#include "display/display_exports.h"

#include <cctype>
#include <cstdio>
#include <limits>
#include <string>

#include "common/rte_exception.h"
#include "common/rte_ptr.h"
#include "core/runtime/module_singletons.h"
#include "display/engine/display_device.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_platform.h"
#include "display/engine/display_utilities.h"

using tessaly::display::Rect;

namespace visualkit
{
namespace
{
constexpr int32_t kExportsUnset = std::numeric_limits<int32_t>::min(); // 0x80000000
constexpr int32_t kNoCoordinate = -32768;

// The named display, or the first for no name; null when there is none
// (an unknown name raises inside the list). A look-up makes no list: with
// no display open an empty one answers as the module's would and goes, so
// that an export called outside a run leaves nothing behind.
CDisplayDevice* LookupDevice(const char* deviceName)
{
    CDisplayDeviceList* list = PeekDisplayDeviceList();
    CRtePtr<CDisplayDeviceList> empty;
    if (!list)
    {
        empty.Attach(new CDisplayDeviceList());
        list = empty.Get();
    }
    if (!deviceName || !*deviceName)
        return list->GetFirstDevice();
    return list->FindDevice(deviceName);
}

Rect MonitorOf(CDisplayDevice& device)
{
    return GetMonitorRectByDisplayIndex(device.GetDisplayIndex()).rect;
}

// value * numerator / denominator, truncated as the 32-bit arithmetic
// does, without its overflow.
int32_t Scale(int32_t value, int32_t numerator, int32_t denominator)
{
    return static_cast<int32_t>(static_cast<int64_t>(value) * numerator / denominator);
}

bool Contains(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void SetNone(int32_t* a, int32_t* b, CDisplayDevice** device)
{
    if (a)
        *a = kNoCoordinate;
    if (b)
        *b = kNoCoordinate;
    if (device)
        *device = nullptr;
}
} // namespace

CDisplayDevice* GetDefaultDisplayDevice()
{
    try
    {
        return GetDisplayDeviceList()->GetFirstDevice();
    }
    catch (...)
    {
        return nullptr;
    }
}

void WaitForVerticalBlankOnDefaultDisplayDevice(uint32_t targetMs)
{
    try
    {
        CRtePtr<CDisplayDevice> device;
        device.Attach(GetDisplayDeviceList()->GetFirstDevice());
        if (device)
            device->WaitForVerticalBlank(targetMs, 0, false);
    }
    catch (const CRteException& e)
    {
        // The caller has no way to take an error: the onset goes ahead on
        // the clock alone, and the log says why it was not synced.
        qzxDebugPrint("Vertical blank wait failed: %i %s", static_cast<int32_t>(e.ErrNum()), e.ErrMsg());
    }
    catch (...)
    {
        qzxDebugPrint("Vertical blank wait failed");
    }
}

namespace
{
// Runs the answer on the named display: 0 for a null out pointer, no such
// display or an error inside, else 1 with out filled.
template <class T, class F> int32_t AnswerForDevice(const char* deviceName, T* out, F&& answer)
{
    if (!out)
        return 0;
    try
    {
        CRtePtr<CDisplayDevice> device;
        device.Attach(LookupDevice(deviceName));
        if (!device)
            return 0;
        *out = answer(*device);
        return 1;
    }
    catch (...)
    {
        return 0;
    }
}
} // namespace

int32_t GetDisplayHwnd(const char* deviceName, void** window)
{
    return AnswerForDevice(deviceName, window, [](CDisplayDevice& device) { return device.GetWindow(); });
}

int32_t GetDisplayMonitorRect(const char* deviceName, Rect* rect)
{
    return AnswerForDevice(deviceName, rect, [](CDisplayDevice& device) { return MonitorOf(device); });
}

int32_t GetDisplayWindowScreenRect(const char* deviceName, Rect* rect)
{
    return AnswerForDevice(deviceName, rect,
                           [](CDisplayDevice& device)
                           {
                               const Rect monitor = MonitorOf(device);
                               Rect r = device.GetWindowRect();
                               r.left += monitor.left;
                               r.right += monitor.left;
                               r.top += monitor.top;
                               r.bottom += monitor.top;
                               return r;
                           });
}

int32_t IsPointInExperimentWindow(int32_t displayIndex, const DisplayPoint* point)
{
    if (!point || displayIndex == 0)
        return -1;
    try
    {
        CDisplayDeviceList* list = GetDisplayDeviceList();
        if (displayIndex > list->GetCount())
            return 0;
        CRtePtr<CDisplayDevice> device;
        device.Attach(list->GetDevice(displayIndex));
        if (!device)
            return -1;
        tessaly::WindowId window = device->GetWindow();
        const tessaly::WindowTable& windows = CDisplayPlatform::Windows();
        if (!window || !windows.IsVisible(window))
            return 2;
        Rect screen;
        if (!GetDisplayWindowScreenRect(device->GetName().c_str(), &screen))
            return -1;
        if (!Contains(screen, point->x, point->y))
            return 1;
        // A dialog, a menu or the control panel over the display window
        // takes the point: a click there is not the participant's.
        const tessaly::WindowId top = windows.WindowAt(point->x, point->y);
        return top && top != window ? 2 : 3;
    }
    catch (...)
    {
        return -1;
    }
}

namespace
{
// Offers the point to each display in order; the first whose mapping
// accepts it (filling a and b relative to its monitor) gives the result,
// shifted by that monitor's corner.
template <class F> bool MapThroughDisplays(int32_t* outA, int32_t* outB, CDisplayDevice** out, F&& map)
{
    try
    {
        CDisplayDeviceList* list = GetDisplayDeviceList();
        for (int32_t i = 1; i <= list->GetCount(); ++i)
        {
            CRtePtr<CDisplayDevice> device;
            device.Attach(list->GetDevice(i));
            if (!device)
                continue;
            const Rect monitor = MonitorOf(*device);
            int32_t a = 0;
            int32_t b = 0;
            if (!map(*device, monitor, a, b))
                continue;
            if (outA)
                *outA = a + monitor.left;
            if (outB)
                *outB = b + monitor.top;
            if (out)
                *out = device.Detach();
            return true;
        }
    }
    catch (...)
    {
    }
    SetNone(outA, outB, out);
    return false;
}
} // namespace

bool MapExperimentCoordToScreen(int32_t x, int32_t y, int32_t* screenX, int32_t* screenY,
                                CDisplayDevice** out)
{
    return MapThroughDisplays(screenX, screenY, out,
                              [x, y](CDisplayDevice& device, const Rect& monitor, int32_t& sx, int32_t& sy)
                              {
                                  const int32_t dx = x - monitor.left;
                                  const int32_t dy = y - monitor.top;
                                  const int32_t xres = device.GetXRes();
                                  const int32_t yres = device.GetYRes();
                                  if (dx < 0 || dx >= xres || dy < 0 || dy >= yres)
                                      return false;
                                  sx = dx;
                                  sy = dy;
                                  if (device.IsWindowed())
                                  {
                                      const Rect w = device.GetWindowRect();
                                      sx = w.left + Scale(w.Width(), dx, xres);
                                      sy = w.top + Scale(w.Height(), dy, yres);
                                  }
                                  return true;
                              });
}

bool MapScreenCoordToExperiment(int32_t screenX, int32_t screenY, int32_t* x, int32_t* y,
                                CDisplayDevice** out)
{
    return MapThroughDisplays(
        x, y, out,
        [screenX, screenY](CDisplayDevice& device, const Rect& monitor, int32_t& ex, int32_t& ey)
        {
            const int32_t a = screenX - monitor.left;
            const int32_t b = screenY - monitor.top;
            const Rect w = device.GetWindowRect();
            if (!Contains(w, a, b))
                return false;
            ex = a;
            ey = b;
            if (device.IsWindowed())
            {
                // Contains() above leaves both sizes at least 1.
                ex = Scale(a - w.left, device.GetXRes(), w.Width());
                ey = Scale(b - w.top, device.GetYRes(), w.Height());
            }
            return true;
        });
}

uint32_t PaletteIndexFromText(const char* text)
{
    if (!text)
        return 0;
    std::string s(text);
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && isSpace(s[begin]))
        ++begin;
    while (end > begin && isSpace(s[end - 1]))
        --end;
    s = s.substr(begin, end - begin);
    static constexpr const char* kAllowed = " 0123456789";
    if (s.find_first_of(kAllowed) == std::string::npos)
        return 0;
    const size_t run = s.find_first_not_of(kAllowed);
    const std::string lead = s.substr(0, run);
    // The leading run converts as a C long would: blanks skipped, digits
    // up to the first other character; a value too large stays too large.
    size_t i = lead.find_first_not_of(' ');
    int64_t value = 0;
    for (; i != std::string::npos && i < lead.size() && lead[i] >= '0' && lead[i] <= '9'; ++i)
    {
        value = value * 10 + (lead[i] - '0');
        if (value > 255)
            return 0;
    }
    return 0x01000000u + static_cast<uint32_t>(value);
}

void MoveWndRectOnScreen(Rect* rect, const Rect& v)
{
    if (!rect)
        return;
    if (rect->left == kExportsUnset || rect->top == kExportsUnset)
    {
        *rect = {kExportsUnset, kExportsUnset, 0, 0};
        return;
    }
    if (rect->Width() > v.Width())
        rect->right = rect->left + v.Width();
    if (rect->Height() > v.Height())
        rect->bottom = rect->top + v.Height();
    const auto shift = [](Rect& r, int32_t dx, int32_t dy)
    {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    };
    if (rect->right > v.right)
        shift(*rect, v.right - rect->right, 0);
    if (rect->bottom > v.bottom)
        shift(*rect, 0, v.bottom - rect->bottom);
    if (rect->left < v.left)
        shift(*rect, v.left - rect->left, 0);
    if (rect->top < v.top)
        shift(*rect, 0, v.top - rect->top);
}

void MoveWndRectOnScreen(Rect* rect)
{
    Rect screen{0, 0, 0, 0};
    if (auto* backend = CDisplayPlatform::GetBackend())
        screen = backend->GetTopology().DesktopRect();
    if (screen.IsEmpty())
        return;
    MoveWndRectOnScreen(rect, screen);
}
} // namespace visualkit
