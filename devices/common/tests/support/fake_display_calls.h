// A display for the pointer devices' tests: one window at (100, 50) on the
// screen, 400 by 300 pixels, that shows an experiment of 800 by 600 (every
// screen pixel is two experiment pixels), with a dialog over its lower
// right corner from (300, 250). Installed for the life of the object.
#pragma once

#include "devices/common/display_calls.h"

namespace devices_test
{

class FakeDisplay
{
public:
    static constexpr devices::DisplayRect kWindow{100, 50, 500, 350};
    static constexpr devices::DisplayRect kDialog{300, 250, 500, 350};
    static constexpr int32_t kWidth = 800;
    static constexpr int32_t kHeight = 600;

    FakeDisplay()
    {
        m_calls.mapScreenCoordToExperiment = &ScreenToExperiment;
        m_calls.mapExperimentCoordToScreen = &ExperimentToScreen;
        m_calls.isPointInExperimentWindow = &PointInWindow;
        m_calls.getDisplayWindowScreenRect = &WindowRect;
        m_previous = devices::SetDisplayCallsForTesting(&m_calls);
    }
    ~FakeDisplay() { devices::SetDisplayCallsForTesting(m_previous); }
    FakeDisplay(const FakeDisplay&) = delete;
    FakeDisplay& operator=(const FakeDisplay&) = delete;

private:
    static bool Inside(const devices::DisplayRect& r, int32_t x, int32_t y)
    {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    }
    static bool ScreenToExperiment(int32_t sx, int32_t sy, int32_t* x, int32_t* y, CDisplayDevice**)
    {
        if (!Inside(kWindow, sx, sy))
        {
            *x = *y = -32768;
            return false;
        }
        *x = (sx - kWindow.left) * kWidth / (kWindow.right - kWindow.left);
        *y = (sy - kWindow.top) * kHeight / (kWindow.bottom - kWindow.top);
        return true;
    }
    static bool ExperimentToScreen(int32_t x, int32_t y, int32_t* sx, int32_t* sy, CDisplayDevice**)
    {
        if (x < 0 || x >= kWidth || y < 0 || y >= kHeight)
        {
            *sx = *sy = -32768;
            return false;
        }
        *sx = kWindow.left + x * (kWindow.right - kWindow.left) / kWidth;
        *sy = kWindow.top + y * (kWindow.bottom - kWindow.top) / kHeight;
        return true;
    }
    // One display: covered by the dialog (2), inside (3), beside (1); no
    // second display (0).
    static int32_t PointInWindow(int32_t display, const devices::DisplayPoint* p)
    {
        if (display != 1)
            return 0;
        if (!Inside(kWindow, p->x, p->y))
            return 1;
        return Inside(kDialog, p->x, p->y) ? 2 : 3;
    }
    static int32_t WindowRect(const char*, devices::DisplayRect* rect)
    {
        *rect = kWindow;
        return 1;
    }

    devices::DisplayCalls m_calls;
    const devices::DisplayCalls* m_previous = nullptr;
};

// No display module: screen coordinates, every point counts.
class NoDisplayModule
{
public:
    NoDisplayModule() { m_previous = devices::SetDisplayCallsForTesting(&m_calls); }
    ~NoDisplayModule() { devices::SetDisplayCallsForTesting(m_previous); }
    NoDisplayModule(const NoDisplayModule&) = delete;
    NoDisplayModule& operator=(const NoDisplayModule&) = delete;

private:
    devices::DisplayCalls m_calls;
    const devices::DisplayCalls* m_previous = nullptr;
};

} // namespace devices_test
