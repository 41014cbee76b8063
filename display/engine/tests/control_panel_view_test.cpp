// The control panel's picture: its layout at a client size, what a click
// lands on, the states the buttons, conditions and script view show by
// their pixels, and the panel window shown by the window back-end (SDL's
// dummy driver) and driven by clicks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "core/runtime/module_singletons.h"
#include "display/engine/control_panel_view.h"
#include "display/engine/control_panel_window.h"
#include "display/engine/display_platform.h"
#include "display/engine/tests/support/display_fixture.h"
#include "platform/display/display_backend.h"
#include "platform/window/window_table.h"
#include "tests/support/environment_variable.h"

using tessaly::display::MemoryKind;
using tessaly::display::PixelFormat;
using tessaly::display::Rect;
using tessaly::display::Surface;

namespace
{
std::shared_ptr<Surface> Picture(int32_t w, int32_t h)
{
    std::shared_ptr<Surface> s;
    EXPECT_EQ(Surface::Create({w, h, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, s),
              tessaly::display::kOk);
    return s;
}

// How many pixels of the rectangle have the colour.
int32_t Count(const Surface& s, const Rect& r, uint32_t color)
{
    int32_t n = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            n += s.GetPixelColor(x, y) == color;
    return n;
}

Rect Row(const Rect& list, int32_t lineHeight, int32_t row)
{
    // Inside the frame, below the header row.
    const int32_t top = list.top + 1 + lineHeight * (row + 1);
    return {list.left + 2, top + 1, list.left + 40, top + lineHeight - 2};
}

TEST(ControlPanelView, LayoutFollowsTheClientSizeAndClicksFindTheirControls)
{
    const ControlPanelLayout l = MeasureControlPanel(640, 522);
    EXPECT_EQ(l.pause, (Rect{1, 1, 101, 29}));
    EXPECT_EQ(l.abort, (Rect{325, 1, 425, 29}));
    const int32_t B = 522 - int32_t(kPanelStatusBarHeight);
    EXPECT_EQ(l.evaluate, (Rect{640 - 101, B - 32, 640 - 1, B - 4}));
    EXPECT_EQ(l.tabs.top, 29);
    EXPECT_LE(l.tabs.bottom, l.conditions.top);
    EXPECT_LE(l.conditions.bottom, l.output.top);
    EXPECT_LE(l.output.bottom, l.evaluate.top);
    struct Case
    {
        int32_t x, y, id;
    };
    const Case cases[] = {{50, 15, kPanelPause},           {150, 15, kPanelStep},
                          {250, 15, kPanelExit},           {350, 15, kPanelAbort},
                          {600, 15, kPanelNone},           {600, B - 20, kPanelEvaluate},
                          {300, B - 15, kPanelLiveScript}, {20, 40, kPanelTabs}};
    for (const Case& c : cases)
        EXPECT_EQ(HitControlPanel(l, c.x, c.y), c.id) << c.x << "," << c.y;
    EXPECT_EQ(HitControlPanelTab(l, 20, 40), 0);
    EXPECT_EQ(HitControlPanelTab(l, 100, 40), 1);
    EXPECT_EQ(HitControlPanelTab(l, 300, 40), -1);
}

TEST(ControlPanelView, ConditionsStepAndScriptViewShowTheState)
{
    CControlPanel panel({});
    panel.EditCondition(0, 0, "RESP");
    panel.EditCondition(0, 1, "equals");
    panel.EditCondition(0, 2, "1");
    panel.EditCondition(1, 0, "RT");
    const std::string value = "1.0";
    panel.OnContext(0, "resp", &value);
    std::shared_ptr<Surface> s = Picture(640, 522);
    const ControlPanelLayout l = DrawControlPanel(panel, "a\nb\nc\n", *s);
    const int32_t L = l.outputLabel.Height() + 2;

    // The matched condition on green, the other on the window colour, then
    // the empty row in the tool-tip colour.
    EXPECT_GT(Count(*s, Row(l.conditions, L, 0), kPanelMatchedColor), 0);
    EXPECT_EQ(Count(*s, Row(l.conditions, L, 1), kPanelMatchedColor), 0);
    EXPECT_GT(Count(*s, Row(l.conditions, L, 1), kPanelWindowColor), 0);
    EXPECT_GT(Count(*s, Row(l.conditions, L, 2), kPanelEmptyRowColor), 0);

    // Running: Step's text is gray, Pause's black.
    EXPECT_GT(Count(*s, l.pause, 0x000000), 0);
    EXPECT_EQ(Count(*s, l.step, 0x000000), 0);

    // Paused on line 3 of the script, shown in the script view with the
    // line's band in the marker colour.
    panel.OnPause(PausedScript{nullptr, 3, false});
    panel.SelectTab(1);
    DrawControlPanel(panel, "one\ntwo\nthree\nfour\n", *s);
    EXPECT_GT(Count(*s, l.step, 0x000000), 0);
    EXPECT_GT(Count(*s, l.tabs, CControlPanel::kMarkerPaused), 0);
    panel.OnResume();
    DrawControlPanel(panel, "one\ntwo\nthree\nfour\n", *s);
    EXPECT_EQ(Count(*s, l.tabs, CControlPanel::kMarkerPaused), 0);
}

class PanelWindowTest : public displaytest::DisplayTest
{
protected:
    // The window back-end on SDL's dummy driver, or false with the reason.
    bool UseWindowBackend(std::string& why)
    {
        m_driver.Set("dummy");
        tessaly::display::BackendOptions options;
        options.name = "window";
        auto backend = tessaly::display::CreateDisplayBackend(options, why);
        if (!backend)
            return false;
        CDisplayPlatform::SetBackend(std::move(backend));
        return true;
    }
    EnvironmentVariable m_driver{"SDL_VIDEODRIVER"};
};

intptr_t ControlPanelViewAt(int32_t x, int32_t y)
{
    return intptr_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x));
}

TEST_F(PanelWindowTest, HeadlessThePanelIsNotDrawn)
{
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    const tessaly::WindowId window =
        windows.Create("Panel", {0, 0, 640, 522}, [](const tessaly::WindowMessage&) {});
    CControlPanelWindow panel(window, {});
    EXPECT_FALSE(panel.Redraw());
    windows.Destroy(window);
}

// The run's debug output in the panel: a text printed on another thread (a
// presenting thread reporting a late frame) reaches the panel on the panel's
// own thread, with its next message, never from the printing thread.
TEST_F(PanelWindowTest, TextsPrintedOnAnotherThreadReachThePanelOnItsOwnThread)
{
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    const tessaly::WindowId window =
        windows.Create("Panel", {0, 0, 640, 522}, [](const tessaly::WindowMessage&) {});
    {
        CControlPanelWindow panel(window, {});
        panel.ConnectRun();
        qzxDebugPrint("own thread");
        EXPECT_EQ(panel.Panel().GetOutput().find("own thread"), 0u) << panel.Panel().GetOutput();
        std::thread([] { qzxDebugPrint("late frame"); }).join();
        EXPECT_EQ(panel.Panel().GetOutput().find("late frame"), std::string::npos)
            << "the printing thread never touches the panel";
        panel.OnMessage({window, tessaly::kMsgKeyUp, 0, 0});
        EXPECT_NE(panel.Panel().GetOutput().find("late frame"), std::string::npos) << panel.Panel().GetOutput();
        std::thread([] { qzxDebugPrint("second"); }).join();
        qzxDebugPrint("third");
        const std::string output = panel.Panel().GetOutput();
        EXPECT_LT(output.find("second"), output.find("third")) << "in the order printed: " << output;
    }
    ReleaseDebugObject();
    windows.Destroy(window);
}

TEST_F(PanelWindowTest, ShownByTheWindowBackEndAndDrivenByClicks)
{
    std::string why;
    if (!UseWindowBackend(why))
        GTEST_SKIP() << "window back-end unavailable: " << why;
    tessaly::display::DisplayBackend* backend = CDisplayPlatform::GetBackend();
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    const tessaly::WindowId window =
        windows.Create("Panel", {10, 10, 650, 532}, [](const tessaly::WindowMessage&) {});
    int entered = 0;
    std::vector<int32_t> abortStates;
    ControlPanelServices services;
    services.enterDebugger = [&] { ++entered; };
    services.setAbortState = [&](int32_t s) { abortStates.push_back(s); };
    {
        CControlPanelWindow panel(window, services);
        ASSERT_TRUE(panel.Redraw());
        std::shared_ptr<Surface> shown;
        ASSERT_TRUE(backend->ReadToolWindow(window, shown));
        ASSERT_EQ(shown->GetWidth(), 640);
        EXPECT_EQ(shown->GetPixelColor(3, 3), 0xE1E1E1u);          // the Pause button's face
        EXPECT_EQ(shown->GetPixelColor(630, 10), kPanelFaceColor); // beside the buttons
        EXPECT_GT(Count(*shown, {1, 1, 101, 29}, 0x000000), 0);    // its text

        EXPECT_TRUE(panel.OnMessage({window, tessaly::kMsgLButtonUp, 0, ControlPanelViewAt(50, 15)}));
        EXPECT_EQ(entered, 1);
        EXPECT_TRUE(panel.OnMessage({window, tessaly::kMsgLButtonUp, 0, ControlPanelViewAt(350, 15)}));
        EXPECT_EQ(abortStates, (std::vector<int32_t>{-2}));
        EXPECT_FALSE(panel.OnMessage({window, tessaly::kMsgLButtonUp, 0, ControlPanelViewAt(600, 15)}));

        // The run's end shows the script tab; the picture follows.
        EXPECT_TRUE(panel.OnMessage({window, kMsgPanelRunEnded, 0, 0}));
        EXPECT_EQ(panel.Panel().GetSelectedTab(), 1);
        ASSERT_TRUE(backend->ReadToolWindow(window, shown));
        EXPECT_EQ(Count(*shown, {1, 1, 101, 29}, 0x000000), 0); // Pause is disabled now
    }
    // The panel gone, its window is gone from the screen.
    std::shared_ptr<Surface> shown;
    EXPECT_FALSE(backend->ReadToolWindow(window, shown));
    windows.Destroy(window);
}
} // namespace
