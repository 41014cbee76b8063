// The display windows: settings that reach outside the device, the touch
// set-up of a full-screen window, the display window procedure with touches
// injected through the message queue, the windowed experiment window's
// procedure, child windows, and the check for an emulating display driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/runtime/data_sections.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/mouse_emulation_host.h"
#include "core/runtime/runtime_state.h"
#include "core/script/debug.h"
#include "core/tests/engine_stub/engine_stub.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_platform.h"
#include "display/engine/display_settings.h"
#include "display/engine/display_window_proc.h"
#include "display/engine/tests/support/display_fixture.h"
#include "platform/window/touch_input.h"
#include "platform/window/window_table.h"

using namespace displaytest;
using namespace tessaly::display;
using tessaly::WindowId;

namespace
{

// Each test gets a fresh touch system, an empty script-thread queue and unread window settings,
// since every display shares all three. The window services are replaced by counters, and debug
// prints are gathered in m_printed.
class DisplayWindowTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        tessaly::SystemTouch().Reset();
        tessaly::ScriptThreadMessages().Clear();
        ResetDisplayWindowSettings();
        DisplayWindowServices services;
        // Repaint, refresh and cursor requests from the procedures only bump these counters, so
        // tests can count them without drawing.
        services.repaint = [this](CDisplayDevice&, const Rect*) { ++m_repaints; };
        services.refresh = [this](CDisplayDevice&, int32_t) { ++m_refreshes; };
        services.setCursor = [this](CursorHandle) { ++m_cursorSets; };
        SetDisplayWindowServices(services);
        CDebug* debug = qzxGetDebugObjectPtr(true);
        // RegisterPrintCallback is expected to answer 1. Each print then reaches Collect with
        // m_printed as its data.
        ASSERT_EQ(debug->RegisterPrintCallback(&Collect, &m_printed), 1);
    }
    void TearDown() override
    {
        // The debug object goes before the fixture lets every object go.
        ReleaseDebugObject();
        // Empty services put the defaults back for whatever runs next.
        SetDisplayWindowServices({});
        SetDisplayEngineInstanceSource(nullptr);
        qzxSetDataSections(nullptr);
        DisplayTest::TearDown();
        // Reset again after the fixture's teardown, so the next test starts from nothing, whatever
        // the closes left behind.
        tessaly::SystemTouch().Reset();
        tessaly::ScriptThreadMessages().Clear();
        ResetDisplayWindowSettings();
    }
    static void Collect(void* data, const char* text)
    {
        // data is the pointer given at registration, m_printed; each text is copied into it.
        static_cast<std::vector<std::string>*>(data)->push_back(text);
    }

    // A full-screen device whose window's own procedure records what it
    // is passed.
    TestDisplay* OpenRecorded()
    {
        TestDisplay* d = OpenDevice("Display", 1);
        tessaly::WindowTable& windows = CDisplayPlatform::Windows();
        // Touch set-up is taken off first, so the recording procedure replaces the window's own
        // procedure rather than the display procedure. Setting up again then puts the display
        // procedure in front of the recorder, which receives every message the display procedure
        // passes on.
        d->RemoveTouch();
        windows.SetProcedure(d->GetWindow(),
                             [this](const tessaly::WindowMessage& m) { m_passedOn.push_back(m.message); });
        d->SetupTouch();
        return d;
    }
    void Pump()
    {
        tessaly::WindowMessage m;
        // Peek with true takes each message off the queue. Dispatching until the queue is empty
        // delivers the posted touches on this thread.
        while (tessaly::ScriptThreadMessages().Peek(m, true))
            tessaly::ScriptThreadMessages().Dispatch(m);
    }

    int m_repaints = 0;
    int m_refreshes = 0;
    int m_cursorSets = 0;
    // Numbers of the messages that reached the window's own procedure, in order.
    std::vector<uint32_t> m_passedOn;
    // Debug texts printed since the last clear.
    std::vector<std::string> m_printed;
};

// Records each button change as 'd' or 'u' with its position, after the base class has handled it.
struct Listener : CMouseActionListener
{
    std::vector<std::tuple<char, int, int>> actions;
    void OnButtonDown(int b, int x, int y) override
    {
        CMouseActionListener::OnButtonDown(b, x, y);
        actions.emplace_back('d', x, y);
    }
    void OnButtonUp(int b, int x, int y) override
    {
        CMouseActionListener::OnButtonUp(b, x, y);
        actions.emplace_back('u', x, y);
    }
};

TEST_F(DisplayWindowTest, TouchSetUpFollowsTheContextValues)
{
    struct Case
    {
        const char* enable;
        const char* disableGestures;
        bool digitizer;
        bool penFeedbackOff;
        bool gesturesBlocked;
    };
    // Traced: with Touch.Enable -1 nothing is changed, 1 turns both on, and 0 follows the
    // digitizer. Without touch, DisableGestures 1 turns pen feedback off alone and 2 blocks
    // gestures alone.
    const Case cases[] = {
        {"-1", "0", true, false, false}, // no touch: the window keeps gestures and feedback
        {"1", "0", false, true, true},   {"0", "0", true, true, true}, // the system's digitizer means touch
        {"0", "0", false, false, false}, {"-1", "1", false, true, false}, {"-1", "2", false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.enable) + " " + c.disableGestures);
        // Reset each case, since the previous display left behind its window's properties and the
        // digitizer state.
        tessaly::SystemTouch().Reset();
        tessaly::SystemTouch().SetDigitizer(c.digitizer ? uint32_t(tessaly::kDigitizerReady) : 0u, 0);
        SetValue("Touch.Enable", c.enable);
        SetValue("Touch.DisableGestures", c.disableGestures);
        TestDisplay* d = OpenDevice("Display", 1);
        const WindowId w = d->GetWindow();
        EXPECT_EQ(tessaly::SystemTouch().GetProperty(w, "MicrosoftTabletPenServiceProperty"),
                  c.penFeedbackOff ? kTabletDisableFlags : 0);
        // A blocked window carries one gesture configuration entry; an unblocked one carries none.
        EXPECT_EQ(tessaly::SystemTouch().GetGestureConfig(w).size(), c.gesturesBlocked ? 1u : 0u);
        EXPECT_FALSE(tessaly::SystemTouch().IsRegistered(w)); // "Mouse.UseWMTouch" absent
        d->Close();
    }
}

TEST_F(DisplayWindowTest, TouchRegistrationFlagsAndItsTrace)
{
    struct Case
    {
        const char* palmRejection;
        const char* fine;
        uint32_t flags;
    };
    // Traced: palm rejection off asks for palm touches, fine touch on asks for fine touch, and the
    // two flags combine. Rejection on with fine touch off registers with no flags.
    for (const Case& c : {Case{"0", "0", tessaly::kTouchWindowWantPalm}, Case{"1", "0", 0u},
                          Case{"1", "1", tessaly::kTouchWindowFine},
                          Case{"0", "1", tessaly::kTouchWindowWantPalm | tessaly::kTouchWindowFine}})
    {
        SetValue("Mouse.UseWMTouch", "1");
        // Debug.Touch makes the registration print a trace, checked as the last text below.
        SetValue("Debug.Touch", "1");
        SetValue("Touch.EnablePalmRejection", c.palmRejection);
        SetValue("Touch.EnableFineTouch", c.fine);
        m_printed.clear();
        TestDisplay* d = OpenDevice("Display", 1);
        // 99 matches no case, so a passing check proves the flags were written.
        uint32_t flags = 99;
        ASSERT_TRUE(tessaly::SystemTouch().IsRegistered(d->GetWindow(), &flags));
        EXPECT_EQ(flags, c.flags);
        ASSERT_FALSE(m_printed.empty());
        // rfind at 0 is a prefix test: the last print starts with this text.
        EXPECT_EQ(m_printed.back().rfind("Registering hwnd ", 0), 0u);
        const WindowId w = d->GetWindow();
        d->Close();
        // The close unregisters the window.
        EXPECT_FALSE(tessaly::SystemTouch().IsRegistered(w));
    }
}

TEST_F(DisplayWindowTest, WindowedDisplayGetsNoTouchSetUp)
{
    // A windowed run gets no touch set-up at all, even with both touch settings on. No procedure
    // is put in front of the window's, and the window is not registered.
    qzxSetWindowed(true);
    SetValue("Mouse.UseWMTouch", "1");
    SetValue("Touch.Enable", "1");
    TestDisplay* d = OpenDevice("Display", 1, 800, 600);
    EXPECT_FALSE(d->GetPrevWndProc());
    EXPECT_FALSE(tessaly::SystemTouch().IsRegistered(d->GetWindow()));
}

TEST_F(DisplayWindowTest, MessagesOfOtherWindowsGetTheDefault)
{
    TestDisplay* d = OpenRecorded();
    int other = 0;
    // A window that belongs to no display gets the default answer 0 and no repaint.
    EXPECT_EQ(DisplayDeviceWndProc(&other, kMsgEraseBackground, 0, 0), 0);
    EXPECT_EQ(m_repaints, 0);
    // On the display's own window, erasing the background repaints through the service and answers
    // 1.
    EXPECT_EQ(DisplayDeviceWndProc(d->GetWindow(), kMsgEraseBackground, 0, 0), 1);
    EXPECT_EQ(m_repaints, 1);
    // The cursor message is answered 1 and goes to the cursor service.
    EXPECT_EQ(DisplayDeviceWndProc(d->GetWindow(), kMsgSetCursor, 0, 0), 1);
    EXPECT_EQ(m_cursorSets, 1);
    DisplayDeviceWndProc(d->GetWindow(), kMsgDisplayRefresh, 0, 0);
    EXPECT_EQ(m_refreshes, 1);
    // Focus, the run-loop step and refresh stay with the procedure; other
    // messages reach the window's own.
    DisplayDeviceWndProc(d->GetWindow(), tessaly::kMsgSetFocus, 0, 0);
    DisplayDeviceWndProc(d->GetWindow(), kMsgDisplayRunLoop, 0, 0);
    DisplayDeviceWndProc(d->GetWindow(), tessaly::kMsgKeyDown, 0x41, 0);
    DisplayDeviceWndProc(d->GetWindow(), tessaly::kMsgGesture, 0, 0);
    // Only key down and gesture were passed on; the display procedure kept focus and the run-loop
    // step.
    EXPECT_EQ(m_passedOn, (std::vector<uint32_t>{tessaly::kMsgKeyDown, tessaly::kMsgGesture}));
}

TEST_F(DisplayWindowTest, GestureStatusQueryFollowsDisableGestures)
{
    struct Case
    {
        const char* value;
        intptr_t answer;
        size_t passedOn;
    };
    // Values 1 and 3 answer with the tablet disable flags and keep the query. Values 2 and 0
    // answer 0 and pass the query on to the window's own procedure.
    for (const Case& c : {Case{"1", kTabletDisableFlags, 0}, Case{"3", kTabletDisableFlags, 0},
                          Case{"2", 0, 1}, Case{"0", 0, 1}})
    {
        // The settings are read only once, so they are reset each case for the new value to be
        // seen.
        ResetDisplayWindowSettings();
        m_passedOn.clear();
        SetValue("Touch.DisableGestures", c.value);
        TestDisplay* d = OpenRecorded();
        EXPECT_EQ(DisplayDeviceWndProc(d->GetWindow(), tessaly::kMsgTabletQuerySystemGestureStatus, 0, 0),
                  c.answer)
            << c.value;
        EXPECT_EQ(m_passedOn.size(), c.passedOn) << c.value;
        d->Close();
    }
}

TEST_F(DisplayWindowTest, TraceSettingIsReadOnce)
{
    SetValue("Debug.Touch", "0");
    TestDisplay* d = OpenRecorded();
    m_printed.clear();
    // The first message reads Debug.Touch as 0 and keeps that value, so setting 1 afterwards
    // prints nothing. The message is a tablet message given by number, which the trace shows in
    // hex as 2c5.
    DisplayDeviceWndProc(d->GetWindow(), 0x2C5, 0, 0);
    SetValue("Debug.Touch", "1");
    DisplayDeviceWndProc(d->GetWindow(), 0x2C5, 0, 0);
    DisplayDeviceWndProc(d->GetWindow(), tessaly::kMsgGestureNotify, 0, 0);
    EXPECT_TRUE(m_printed.empty());

    ResetDisplayWindowSettings();
    // After the reset, the next message reads Debug.Touch afresh, now 1, and both messages print.
    DisplayDeviceWndProc(d->GetWindow(), 0x2C5, 0, 0);
    DisplayDeviceWndProc(d->GetWindow(), tessaly::kMsgTabletQuerySystemGestureStatus, 0, 0);
    ASSERT_EQ(m_printed.size(), 2u);
    EXPECT_EQ(m_printed[0].rfind("DisplayDeviceWndProc WM_TABLET 2c5 ", 0), 0u);
    EXPECT_EQ(m_printed[1].rfind("DisplayDeviceWndProc WM_TABLET_QUERYSYSTEMGESTURESTATUS ", 0), 0u);
}

TEST_F(DisplayWindowTest, InjectedTouchReachesTheMouseEmulationOnlyWithListeners)
{
    SetValue("Mouse.UseWMTouch", "1");
    TestDisplay* d = OpenRecorded();
    const WindowId w = d->GetWindow();
    // Positions are in hundredths of a pixel: 12345 and 6789 become 123 and 67, truncated, in the
    // listener's actions.
    const tessaly::TouchPoint down{12345, 6789, 1, tessaly::kTouchPointDown, 0};
    const tessaly::TouchPoint up{12345, 6789, 1, tessaly::kTouchPointUp, 0};

    // No listener: the window's own procedure gets the touch.
    ASSERT_TRUE(tessaly::SystemTouch().PostAtScreen({&down, 1}));
    Pump();
    EXPECT_EQ(m_passedOn, (std::vector<uint32_t>{tessaly::kMsgTouch}));

    Listener listener;
    // A positive answer means the listener was registered.
    ASSERT_GT(qzxAddMouseEmulationActionListener(&listener), 0);
    m_passedOn.clear();
    // Posted to the window directly. With a listener, the emulation takes both points and nothing
    // is passed on.
    ASSERT_TRUE(tessaly::SystemTouch().Post(w, {&down, 1}));
    ASSERT_TRUE(tessaly::SystemTouch().Post(w, {&up, 1}));
    Pump();
    // Removed while the listener, a local, still lives.
    qzxRemoveMouseEmulationActionListener(&listener);
    EXPECT_TRUE(m_passedOn.empty());
    using A = std::tuple<char, int, int>;
    EXPECT_EQ(listener.actions, (std::vector<A>{A{'d', 123, 67}, A{'u', 123, 67}}));
    // Each touch record the dispatch opened was closed again.
    EXPECT_EQ(tessaly::SystemTouch().GetOpenCount(), 0u); // every record closed
}

TEST_F(DisplayWindowTest, DestroyingTheWindowPutsItsProcedureBack)
{
    SetValue("Mouse.UseWMTouch", "1");
    TestDisplay* d = OpenRecorded();
    const WindowId w = d->GetWindow();
    ASSERT_TRUE(d->GetPrevWndProc());
    // The window's last message removes the display procedure and the touch registration, yet it
    // is still passed on.
    DisplayDeviceWndProc(w, kMsgNcDestroy, 0, 0);
    EXPECT_FALSE(d->GetPrevWndProc());
    EXPECT_FALSE(tessaly::SystemTouch().IsRegistered(w));
    EXPECT_EQ(m_passedOn, (std::vector<uint32_t>{kMsgNcDestroy}));
    // The window's own procedure is back in place.
    CDisplayPlatform::Windows().Send(w, tessaly::kMsgUser);
    EXPECT_EQ(m_passedOn.back(), tessaly::kMsgUser);
    // A second set-up and removal leave no procedure in front of itself.
    d->SetupTouch();
    // Set up twice in a row, the display procedure must not be chained in front of itself, and a
    // message must still end at the recorder.
    d->SetupTouch();
    CDisplayPlatform::Windows().Send(w, tessaly::kMsgUser + 1);
    EXPECT_EQ(m_passedOn.back(), tessaly::kMsgUser + 1);
}

TEST_F(DisplayWindowTest, ChildWindowsAreDrawnOnlyWhenTheDeviceFlipsByItself)
{
    TestDisplay* d = OpenDevice("Display", 1, 1920, 1080);
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    std::vector<std::pair<int, int>> printedAt;
    // The child's rectangle runs from 100, 50 to 300, 150. Its draw callback records where it is
    // asked to draw.
    const WindowId child = windows.Create("Box", {100, 50, 300, 150}, [](const tessaly::WindowMessage&) {});
    AddDisplayChildWindow(d->GetWindow(), {child, "MessageBox", [&](Surface&, int32_t x, int32_t y) {
                                               printedAt.emplace_back(x, y);
                                           }});
    auto surface = d->GetPrimarySurface();
    std::shared_ptr<Surface> scratch;
    // The target surface only has to exist; the callback ignores it.
    ASSERT_EQ(Surface::Create({16, 16, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, scratch), kOk);
    DrawChildWindows(*d, *scratch);
    EXPECT_TRUE(printedAt.empty()); // flipping off
    d->SetFlippingEnabled(true);
    DrawChildWindows(*d, *scratch);
    EXPECT_TRUE(printedAt.empty()); // hidden
    windows.Show(child, true);
    DrawChildWindows(*d, *scratch);
    // With flipping on and the child shown, it is drawn once, at its rectangle's left and top.
    EXPECT_EQ(printedAt, (std::vector<std::pair<int, int>>{{100, 50}}));
    // Taken off the display before it is destroyed.
    RemoveDisplayChildWindow(child);
    windows.Destroy(child);
}

TEST_F(DisplayWindowTest, UseForDialogsNeedsTheEngineToTakeTheWindow)
{
    TestDisplay* d = OpenDevice("Display", 1);
    // Turning the use off gives no error. Turning it on without an engine instance fails with
    // 11077 and leaves it off.
    EXPECT_EQ(ErrorOf([&] { d->SetUseForDialogs(false); }), 0);
    EXPECT_EQ(ErrorOf([&] { d->SetUseForDialogs(true); }), 11077); // no engine instance
    EXPECT_FALSE(d->GetUseForDialogs());

    static int instance = 0;
    SetDisplayEngineInstanceSource([]() -> qzHINSTANCE { return reinterpret_cast<qzHINSTANCE>(&instance); });
    // Cleared so the search below sees only the controls of this call.
    basekit_test::ResetStub();
    // The stub engine takes the setting but reports no dialog window.
    EXPECT_EQ(ErrorOf([&] { d->SetUseForDialogs(true); }), 11077);
    const auto& controls = basekit_test::Stub().controls;
    // The control that sets the dialog window was still sent with this window's handle, although
    // the use stays refused.
    EXPECT_NE(std::find(controls.begin(), controls.end(),
                        std::pair<int32_t, intptr_t>{QZCI_SET_DIALOG_WINDOW,
                                                     reinterpret_cast<intptr_t>(d->GetWindow())}),
              controls.end());
}

TEST_F(DisplayWindowTest, WindowedWindowKeepsItsProportionAndPlace)
{
    qzxSetWindowed(true);
    // A resizable windowed run, so sizing keeps the display's 4 : 3 proportion.
    SetValue("Experiment.WindowResizable", "1");
    TestDisplay* d = OpenDevice("Display", 1, 800, 600);
    const WindowId w = d->GetWindow();
    tessaly::WindowTable& windows = CDisplayPlatform::Windows();
    tessaly::WindowRect before;
    ASSERT_TRUE(windows.GetRect(w, before));

    // Dragging the right edge: the height follows the width at 4 : 3.
    Rect sizing{before.left, before.top, before.left + 1000, before.bottom};
    // wParam 2 names the edge being dragged, and the message changes the rectangle in place: 1000
    // wide gives 1000 * 3 / 4 = 750 high.
    windows.Send(w, kMsgSizing, 2, reinterpret_cast<intptr_t>(&sizing));
    EXPECT_EQ(sizing.Width(), 1000);
    EXPECT_EQ(sizing.Height(), 750);

    // A list dialog of the design module follows the client area.
    const WindowId dialog = windows.Create("List", {0, 0, 10, 10}, [](const tessaly::WindowMessage&) {});
    // No draw callback: this child is only moved with the window.
    AddDisplayChildWindow(w, {dialog, "InteractiveListDialog", nullptr});
    // Reset so that only the move's requests are counted, one repaint and one refresh.
    m_repaints = m_refreshes = 0;
    ASSERT_TRUE(SetDisplayWindowPos(w, 300, 200, 1000, 750, kWindowPosNoZOrder));
    EXPECT_EQ(d->GetWindowRect(), (Rect{300, 200, 1300, 950}));
    tessaly::WindowRect placed;
    windows.GetRect(dialog, placed);
    // Traced: the dialog becomes 800 x 600, centred in the 1000 x 750 window, so (1000 − 800) / 2
    // = 100 and (750 − 600) / 2 = 75 from the window's corner at 300, 200.
    EXPECT_EQ(placed, (tessaly::WindowRect{400, 275, 1200, 875}));
    EXPECT_EQ(m_repaints, 1);
    EXPECT_EQ(m_refreshes, 1);
    RemoveDisplayChildWindow(dialog);
    windows.Destroy(dialog);
}

TEST_F(DisplayWindowTest, FixedSizeWindowedWindowOnlyMoves)
{
    qzxSetWindowed(true);
    SetValue("Experiment.WindowResizable", "0");
    TestDisplay* d = OpenDevice("Display", 1, 800, 600);
    // Not resizable: the asked size of 1600 x 1200 is ignored, and the window keeps 800 x 600 and
    // only moves to 10, 20.
    ASSERT_TRUE(SetDisplayWindowPos(d->GetWindow(), 10, 20, 1600, 1200, 0));
    EXPECT_EQ(d->GetWindowRect(), (Rect{10, 20, 810, 620}));
}

TEST_F(DisplayWindowTest, WindowedFocusChangesOnlyAgainstOtherWindows)
{
    qzxSetWindowed(true);
    TestDisplay* d = OpenDevice("Display", 1, 800, 600);
    const WindowId w = d->GetWindow();
    // Focus is a flag of the whole run; it is set here and put back to false at the end.
    qzxSetHasFocus(true);
    int foreign = 0;
    // wParam 0 with a foreign window in lParam makes the run lose focus; wParam 1 gives it back.
    WindowedExperimentWndProc(d, w, kMsgActivate, 0, reinterpret_cast<intptr_t>(&foreign));
    EXPECT_FALSE(qzxGetHasFocus());
    WindowedExperimentWndProc(d, w, kMsgActivate, 1, reinterpret_cast<intptr_t>(&foreign));
    EXPECT_TRUE(qzxGetHasFocus());
    // Between two experiment windows nothing changes.
    WindowedExperimentWndProc(d, w, kMsgActivate, 0, reinterpret_cast<intptr_t>(w));
    EXPECT_TRUE(qzxGetHasFocus());
    // The window layer's focus moves count as activation.
    CDisplayPlatform::Windows().SetFocus(nullptr);
    CDisplayPlatform::Windows().SetFocus(w);
    EXPECT_TRUE(qzxGetHasFocus());
    CDisplayPlatform::Windows().SetFocus(nullptr);
    EXPECT_FALSE(qzxGetHasFocus());
    // The cursor is set over the client area only.
    EXPECT_EQ(WindowedExperimentWndProc(d, w, kMsgSetCursor, 0, 2), 0);
    EXPECT_EQ(m_cursorSets, 0);
    EXPECT_EQ(WindowedExperimentWndProc(d, w, kMsgSetCursor, 0, kHitClient), 1);
    EXPECT_EQ(m_cursorSets, 1);
    qzxSetHasFocus(false);
}

TEST_F(DisplayWindowTest, DefaultServicesPaintFromTheWorkingSurfaceAndShowTheRunsCursor)
{
    // The default services are used, not the counters, so repaint and refresh really copy the
    // working surface onto the primary one.
    SetDisplayWindowServices({});
    TestDisplay* d = OpenRecorded();
    // The surfaces are made if the open left none.
    if (!d->GetWorkingSurface())
    {
        ASSERT_EQ(d->CreateSurfaces(), 0);
    }
    std::shared_ptr<Surface> primary = d->GetPrimarySurface();
    ASSERT_TRUE(primary);
    d->FillWorkingRect(0x0000FF, nullptr);
    EXPECT_EQ(DisplayDeviceWndProc(d->GetWindow(), kMsgEraseBackground, 0, 0), 1);
    // Erasing the background copied the blue working surface to the primary surface.
    EXPECT_EQ(primary->GetPixelColor(10, 10), 0x0000FFu);
    d->FillWorkingRect(0x00FF00, nullptr);
    DisplayDeviceWndProc(d->GetWindow(), kMsgDisplayRefresh, 0, 0);
    // The refresh message copies the green one.
    EXPECT_EQ(primary->GetPixelColor(10, 10), 0x00FF00u);

    // The run's cursor reaches the window layer as a picture; a hidden
    // cursor outside a windowed run is none.
    tessaly::CursorState& cursor = tessaly::ScriptThreadCursor();
    // The previous cursor and visibility are kept so both are put back at the end.
    const CursorHandle previous = qzxSetCursor(GetHiddenCursorImage());
    const int32_t wasVisible = qzxSetCursorVisible(1);
    DisplayDeviceWndProc(d->GetWindow(), kMsgSetCursor, 0, kHitClient);
    std::shared_ptr<const tessaly::CursorPicture> shape = cursor.GetShape();
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->hotSpotX, 15);
    EXPECT_EQ(shape->andMask.size(), 128u);
    const uint64_t serial = cursor.GetShapeSerial();
    DisplayDeviceWndProc(d->GetWindow(), kMsgSetCursor, 0, kHitClient);
    // Setting the same cursor again leaves the serial as it was, so no new shape was sent.
    EXPECT_EQ(cursor.GetShapeSerial(), serial); // the same cursor again changes nothing
    qzxSetCursorVisible(0);
    DisplayDeviceWndProc(d->GetWindow(), kMsgSetCursor, 0, kHitClient);
    EXPECT_TRUE(cursor.IsShapeSet());
    // With visibility off, a shape is set but it is empty.
    EXPECT_FALSE(cursor.GetShape());
    qzxSetCursorVisible(wasVisible);
    qzxSetCursor(previous);
}

TEST(BasicDisplayDriver, RecognisedByDescription)
{
    struct Case
    {
        const char* text;
        bool basic;
    };
    // Traced: matching ignores case, and a text with more after the adapter name does not match.
    // Of the screen texts only the simpledrm one matches. The llvmpipe text matches with its
    // version after it, and the empty text does not match.
    for (const Case& c :
         {Case{"Microsoft Basic Display Adapter", true}, Case{"microsoft basic display adapter", true},
          Case{"Microsoft Basic Display Adapter 2", false}, Case{"X11 screen (simpledrm)", true},
          Case{"X11 screen (i915)", false}, Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
          Case{"X11 screen (efifb-like)", false}, Case{"", false}})
        EXPECT_EQ(IsBasicDisplayDriver(c.text), c.basic) << c.text;
}

TEST_F(DisplayWindowTest, BasicDisplayDriverRefusesFullScreenWhenTheExperimentAsks)
{
    DisplayTopology topology = DisplayTopology::Single();
    // The only adapter describes itself as the basic driver, so every open in this test is on it.
    topology.adapters[0].description = "Microsoft Basic Display Adapter";
    UseTopology(topology);
    struct Case
    {
        const char* sections; // null: no data sections
        bool windowed;
        int32_t error;
    };
    // head and tail wrap one device in the experiment's data sections; the experiment is named
    // Exp.
    const std::string head = "<DataSections><DataSection Guid=\"{D1CEAC34-EA7F-48b9-943D-C34DD79F3AF3}\">"
                             "<ExperimentObject><Name>Exp</Name><Devices>";
    const std::string tail = "</Devices></ExperimentObject></DataSection></DataSections>";
    // yes is a Display device with no settings; no is one whose BadRefreshErrorUsed is No.
    const std::string yes = head + "<Device><Name>Display</Name><DeviceObject/></Device>" + tail;
    const std::string no = head +
                           "<Device><Name>Display</Name><DeviceObject><BadRefreshErrorUsed>No"
                           "</BadRefreshErrorUsed></DeviceObject></Device>" +
                           tail;
    // A device whose name holds quote marks is compared as a whole. It does not match Display, so
    // no error follows.
    const std::string other = head + "<Device><Name>Other' or '1'='1</Name><DeviceObject/></Device>" + tail;
    // The experiment's files (its settings file keeps a windowed display's
    // place) belong in its folder, the current one: a folder of the
    // test's own, not wherever the test was started.
    const std::filesystem::path started = std::filesystem::current_path();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tessaly-basic-driver-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The current folder is the test's own for as long as the test runs.
    std::filesystem::current_path(folder);
    // Its destructor puts back the data sections and the starting folder and removes the test's
    // folder, also when an ASSERT ends the test early.
    struct Back
    {
        std::filesystem::path started, folder;
        ~Back()
        {
            qzxSetDataSections(nullptr);
            std::filesystem::current_path(started);
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } back{started, folder};
    // Traced: with no sections, and in the windowed case, the display opens with no error. Only
    // the full-screen Display with default settings is refused, with 10051. BadRefreshErrorUsed No
    // and the other name both open.
    const Case cases[] = {{nullptr, false, 0},
                          {yes.c_str(), false, 10051},
                          {yes.c_str(), true, 0},
                          {no.c_str(), false, 0},
                          {other.c_str(), false, 0}};
    for (const Case& c : cases)
    {
        tessaly::xml::XmlDocument doc;
        if (c.sections)
        {
            ASSERT_TRUE(doc.LoadText(c.sections));
            const tessaly::xml::XmlNode root = doc.GetDocumentElement();
            qzxSetDataSections(&root);
        }
        else
            qzxSetDataSections(nullptr);
        // Windowed or full screen, per case.
        qzxSetWindowed(c.windowed);
        TestDisplay* d = MakeDevice("Display");
        DisplayDeviceInfo info;
        info.XRes = 1920;
        info.YRes = 1080;
        info.ColorDepth = 32;
        // ErrorOf gives the number of the error the open throws, or 0 when it throws none.
        EXPECT_EQ(ErrorOf([&] { d->OpenWithDeviceInfo(info); }), c.error);
        // A refusal also leaves 11158 as the display's last error, with the device's name quoted
        // in the message.
        EXPECT_EQ(d->GetLastErrorNumber(), c.error ? 11158 : 0);
        if (c.error)
        {
            EXPECT_NE(d->GetLastErrorMessage().find("'Display'"), std::string::npos);
        }
        d->Close();
    }
    // Written by the windowed case into the current folder and named after the experiment.
    EXPECT_TRUE(std::filesystem::exists(folder / "Exp.ini")) << "the windowed display's place kept";
}

} // namespace
