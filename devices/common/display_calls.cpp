// The display module's calls, found in VisualKit beside the module.
#include "devices/common/display_calls.h"

#include <atomic>
#include <mutex>

#include "platform/module/module.h"

namespace devices
{
namespace
{

// Written to both outputs when a mapping call reports failure.
constexpr int32_t kNoCoordinate = -32768;

// The answers of the experiment-window question.
constexpr int32_t kAnswerCovered = 2;
// Any answer other than covered ends the display loop, and only this answer counts as inside.
constexpr int32_t kAnswerInside = 3;

// When set, it replaces VisualKit's calls for every lookup; it is read and swapped atomically.
std::atomic<const DisplayCalls*> g_testCalls{nullptr};

// The statics live for the process, so once VisualKit is loaded it stays loaded and the function
// pointers stay usable. If it cannot be opened, every entry stays null and each caller takes its
// no-display path.
const DisplayCalls& VisualKitCalls()
{
    static tessaly::Module module;
    static DisplayCalls calls;
    static std::once_flag once;
    // call_once makes concurrent first callers wait for a single load.
    std::call_once(
        once,
        []
        {
            if (!module.Open(tessaly::ThisModuleFolder() / "VisualKit.qzn"))
                return;
            calls.mapScreenCoordToExperiment =
                module.SymbolAs<decltype(calls.mapScreenCoordToExperiment)>("qzxMapScreenCoordToExperiment");
            calls.mapExperimentCoordToScreen =
                module.SymbolAs<decltype(calls.mapExperimentCoordToScreen)>("qzxMapExperimentCoordToScreen");
            calls.isPointInExperimentWindow =
                module.SymbolAs<decltype(calls.isPointInExperimentWindow)>("qzxIsPointInExperimentWindow");
            calls.getDisplayWindowScreenRect =
                module.SymbolAs<decltype(calls.getDisplayWindowScreenRect)>("qzxGetDisplayWindowScreenRectW");
            calls.getSystemTouchMetrics =
                module.SymbolAs<decltype(calls.getSystemTouchMetrics)>("qzxGetSystemTouchMetrics");
        });
    return calls;
}

} // namespace

const DisplayCalls& GetDisplayCalls()
{
    // A test's calls take precedence, and VisualKit is then not loaded at all.
    if (const DisplayCalls* calls = g_testCalls.load())
        return *calls;
    return VisualKitCalls();
}

const DisplayCalls* SetDisplayCallsForTesting(const DisplayCalls* calls)
{
    return g_testCalls.exchange(calls);
}

// One of the two mappings, or the point itself without the display module.
template <class F> bool Map(F map, int32_t a, int32_t b, int32_t& outA, int32_t& outB)
{
    // Without the display module, screen and experiment coordinates are the same.
    if (!map)
    {
        outA = a;
        outB = b;
        return true;
    }
    // The display device out-pointer is not wanted, so null is passed.
    if (map(a, b, &outA, &outB, nullptr))
        return true;
    outA = outB = kNoCoordinate;
    return false;
}

bool MapScreenToExperiment(int32_t screenX, int32_t screenY, int32_t& x, int32_t& y)
{
    return Map(GetDisplayCalls().mapScreenCoordToExperiment, screenX, screenY, x, y);
}

bool MapExperimentToScreen(int32_t x, int32_t y, int32_t& screenX, int32_t& screenY)
{
    return Map(GetDisplayCalls().mapExperimentCoordToScreen, x, y, screenX, screenY);
}

bool IsPointInExperimentWindow(int32_t screenX, int32_t screenY)
{
    const DisplayCalls& calls = GetDisplayCalls();
    if (!calls.isPointInExperimentWindow)
        return true;
    const DisplayPoint point{screenX, screenY};
    // However the displays answer, the question ends with the last one.
    constexpr int32_t kMostDisplays = 64;
    // Displays are numbered from 1, and a covered answer moves on to the next one. For example,
    // answers 2, 2, 3 return true at display 3, while answers 2, 0 return false at display 2.
    for (int32_t display = 1; display <= kMostDisplays; ++display)
    {
        const int32_t answer = calls.isPointInExperimentWindow(display, &point);
        if (answer != kAnswerCovered)
            return answer == kAnswerInside;
    }
    // A point covered on all 64 displays counts as outside.
    return false;
}

bool GetDisplayWindowScreenRect(DisplayRect& rect)
{
    const DisplayCalls& calls = GetDisplayCalls();
    // A missing export or a zero result gives false; rect then holds whatever the call left in it.
    return calls.getDisplayWindowScreenRect && calls.getDisplayWindowScreenRect(nullptr, &rect) != 0;
}

bool SystemHasTouch()
{
    const DisplayCalls& calls = GetDisplayCalls();
    uint32_t digitizer = 0;
    int32_t maxTouches = 0;
    // Both out-values start at 0, so a call that succeeds without writing them reads as no touch
    // screen.
    return calls.getSystemTouchMetrics && calls.getSystemTouchMetrics(&digitizer, &maxTouches) != 0 &&
           (digitizer != 0 || maxTouches != 0);
}

} // namespace devices
