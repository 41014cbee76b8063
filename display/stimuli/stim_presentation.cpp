// Presentation of stimulus content on a display device.
#include "display/stimuli/stim_presentation.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "display/engine/canvas.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "display/engine/flip_request.h"
#include "platform/display/vertical_blank.h"

using namespace tessaly::display;

namespace stimpresent
{

namespace
{

struct DeviceState
{
    bool workingStale = false;
};

std::mutex g_lock;
// By object id: ids are never given twice, addresses are.
std::map<int32_t, DeviceState> g_states;

DeviceState StateOf(const CDisplayDevice& device)
{
    std::lock_guard lock(g_lock);
    auto it = g_states.find(device.GetID());
    return it == g_states.end() ? DeviceState{} : it->second;
}

template <class F> void ChangeState(const CDisplayDevice& device, F&& change)
{
    std::lock_guard lock(g_lock);
    change(g_states[device.GetID()]);
}

} // namespace

void UpdateDisplayRegion(CDisplayDevice& device, Surface& source, Point from, Point to, int32_t width,
                         int32_t height)
{
    device.UpdateDisplayRegion(&source, from.x, from.y, to.x, to.y, width, height);
}

void CopyToWorkingSurface(CDisplayDevice& device, Surface& source, Point from, Point to, int32_t width,
                          int32_t height)
{
    ChangeState(device, [](DeviceState& s) { s.workingStale = false; });
    device.CopyToWorkingSurface(&source, from.x, from.y, to.x, to.y, width, height);
}

void SetWorkingSurfaceStale(CDisplayDevice& device)
{
    ChangeState(device, [](DeviceState& s) { s.workingStale = true; });
}

bool IsWorkingSurfaceStale(CDisplayDevice& device)
{
    return StateOf(device).workingStale;
}

void RedrawEchoClients(CDisplayDevice&, const Rect*)
{
    // The display has no echo clients of its own yet.
}

void SetClipRect(CDisplayDevice& device, const Rect* rect)
{
    device.SetClipRect(rect);
}

Rect GetClipRect(CDisplayDevice& device)
{
    return device.GetClipRect();
}

int32_t GetScanLine(CDisplayDevice& device)
{
    VerticalBlankSource* source = device.GetBlankSource();
    return source ? source->ScanLineAt(source->Now()) : -1;
}

std::string GetDebugStateText(CDisplayDevice& device)
{
    const auto back = device.GetFlipSurface();
    const auto working = device.GetWorkingSurface();
    const auto primary = device.GetPrimarySurface();
    const int32_t blt = back ? static_cast<int32_t>(back->GetBltStatus(kStatusIsBltDone)) : -1;
    char text[160];
    std::snprintf(text, sizeof text, "%lx, %lx, %lx, %lx, %x, %x, %i, %i, %i",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(back.get())),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(working.get())),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(primary.get())),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(device.GetTarget())), 0u, 0u, 255, 0,
                  blt);
    return text;
}

bool IsReadyForNextFrame(CDisplayDevice& device)
{
    return device.IsReadyToFlip();
}

void WaitForPendingFlip(CDisplayDevice& device, uint32_t targetMs, int32_t mode)
{
    CRef<CFlipRequest> pending;
    pending.Attach(device.GetPendingFlip());
    if (pending)
    {
        pending = nullptr;
        device.WaitForPendingFlip();
        device.PollVerticalBlank();
        return;
    }
    // Content presented straight onto the screen: the onset is the blank.
    device.WaitForVerticalBlank(targetMs, mode, false);
}

void CopyToCanvas(CCanvas& canvas, Surface& source, const Rect& from, const Rect& to)
{
    canvas.CopyRect(&source, &from, &to);
}

void ForgetDevice(CDisplayDevice& device)
{
    std::lock_guard lock(g_lock);
    g_states.erase(device.GetID());
}

} // namespace stimpresent
