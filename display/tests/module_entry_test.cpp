// The module's entry points and exported display functions, driven in
// process beside BaseKit's static library: every exception kind a binding
// throws reaches the script as one error, the default display's vertical
// blank and window are reached through the exports, the keep-awake state
// reaches the back-end, and the experiment and port windows come and go.
#include <gmock/gmock.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "common/integer.h"
#include "common/rte_exception.h"
#include "core/runtime/runtime_state.h"
#include "core/tests/engine_stub/engine_stub.h"
#include "display/display_exports.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_platform.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/experiment_windows.h"
#include "display/module_entry.h"
#include "platform/power/keep_awake.h"

using namespace displaytest;
using tessaly::display::DisplayTopology;
using tessaly::display::Rect;

namespace
{
using basekit_test::Stub;

// Throws a default-constructed E, so one template covers std::bad_alloc and int as thrown values.
template <class E> void Throw(qzHTHREAD, uint16_t, int32_t, qzARGS*)
{
    throw E();
}

// std::runtime_error has no default constructor, so it gets its own thrower with a message.
void ThrowRuntimeError(qzHTHREAD, uint16_t, int32_t, qzARGS*)
{
    throw std::runtime_error("library");
}

// Counts calls to DeclareDisplayPrototypes, so the registration test can check that exactly one
// declaration pass happened.
int g_declared = 0;
// The index the callback last passed to CallDisplayBinding, 0 until a binding is reached.
uint16_t g_calledIndex = 0;
} // namespace

// The script surface as this test sees it: one declaration, and a binding
// that fails in a way no binding should.
void visualkit::DeclareDisplayPrototypes(qzHPROTOLIST)
{
    ++g_declared;
}

void visualkit::CallDisplayBinding(qzHTHREAD, uint16_t index, int32_t, qzARGS*)
{
    g_calledIndex = index;
    // A std::logic_error is none of the kinds a binding is meant to throw; the registration test
    // expects it to arrive as script error 10110.
    throw std::logic_error("unexpected");
}

class ModuleEntryTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        // Clears the recorded script errors, so each test's size checks count only its own errors.
        basekit_test::ResetStub();
    }
    void TearDown() override
    {
        // Runs before the base teardown, so the experiment and port windows a startup test made
        // are gone before the display fixture closes.
        visualkit::DestroyModuleWindows();
        DisplayTest::TearDown();
    }
};

// Worked cases: leading blanks are skipped, and an index from 0 to 255 is added to 0x01000000, so
// " 12 " gives 0x0100000C. "7 8" stops at the space and gives index 7. "256", an over-long number,
// an empty text and null all give 0.
TEST(PaletteIndexText, LeadingNumberRunInRange)
{
    const struct
    {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {" 12 ", 0x01000000u + 12},
        {"256", 0},
        {"abc", 0},
        {"x5", 0x01000000u},
        {"255", 0x010000FFu},
        {"0", 0x01000000u},
        {"7 8", 0x01000007u},
        {"99999999999999999999", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(visualkit::PaletteIndexFromText(c.text), c.expected) << c.text;
    // Null is checked apart from the table because the loop streams c.text on failure.
    EXPECT_EQ(visualkit::PaletteIndexFromText(nullptr), 0u);
}

TEST(MoveWndRect, FitsOnTheVirtualScreen)
{
    const Rect screen{0, 0, 1920, 1080};
    // A 2120-wide rectangle is wider than the 1920-wide screen, so it is cut to the screen's width
    // at left 0 while its vertical edges stay.
    Rect wide{-50, 10, 2070, 110};
    visualkit::MoveWndRectOnScreen(&wide, screen);
    EXPECT_EQ(wide, (Rect{0, 10, 1920, 110}));

    // The 200x200 rectangle hangs past the right and bottom edges and is moved whole: 1920-200
    // gives 1720 and 1080-200 gives 880.
    Rect low{1800, 1000, 2000, 1200};
    visualkit::MoveWndRectOnScreen(&low, screen);
    EXPECT_EQ(low, (Rect{1720, 880, 1920, 1080}));

    // A left edge of INT32_MIN makes the top INT32_MIN too and the right and bottom 0.
    Rect unset{static_cast<int32_t>(0x80000000u), 5, 100, 100};
    visualkit::MoveWndRectOnScreen(&unset, screen);
    EXPECT_EQ(unset, (Rect{static_cast<int32_t>(0x80000000u), static_cast<int32_t>(0x80000000u), 0, 0}));
}

TEST_F(ModuleEntryTest, EveryExceptionKindBecomesOneScriptError)
{
    // Static, so the address thrown from the lambda still points at a live object when Dispatch
    // catches it.
    static CRteException pointed(11049, "by pointer", true);
    const struct
    {
        visualkit::Binding binding;
        int32_t fatal;
        int32_t number;
    } cases[] = {
        {[](qzHTHREAD, uint16_t, int32_t, qzARGS*) { throw CRteException(11084, "x", false); }, 0, 11084},
        {[](qzHTHREAD, uint16_t, int32_t, qzARGS*) { throw &pointed; }, 1, 11049},
        {[](qzHTHREAD, uint16_t, int32_t, qzARGS*) { throw CInteger::CIntegerException(1); }, 1, -1},
        {&ThrowRuntimeError, 1, 10110},
        {&Throw<std::bad_alloc>, 1, 10110},
        {&Throw<int>, 1, 10110},
        {[](qzHTHREAD, uint16_t, int32_t, qzARGS*) { throw static_cast<CRteException*>(nullptr); }, 1, 10110},
    };
    // Each row expects one error. A CRteException thrown by value keeps its own fatal flag and
    // number. One thrown by pointer and the integer exception arrive as fatal. Every other kind, a
    // null exception pointer included, becomes fatal error 10110.
    for (const auto& c : cases)
    {
        // The stub is reset per row, so errors[0] is always the error of the current row.
        basekit_test::ResetStub();
        visualkit::Dispatch(nullptr, 1, 0, nullptr, c.binding);
        ASSERT_EQ(Stub().errors.size(), 1u);
        EXPECT_EQ(Stub().errors[0].fatal, c.fatal);
        // -1 in the table means the integer exception's number is not checked.
        if (c.number != -1)
        {
            EXPECT_EQ(Stub().errors[0].number, c.number);
        }
    }
    // After the loop this is the null-pointer row's error, the last one recorded.
    EXPECT_EQ(Stub().errors[0].text, "Internal Error");
}

TEST_F(ModuleEntryTest, RegisterDeclaresTheSurfaceAndTheCallbackDispatches)
{
    // Init returns 1 and keeps the instance handle, which Term clears again at the end.
    EXPECT_EQ(visualkit::ModuleInit(reinterpret_cast<qzHINSTANCE>(0x1234)), 1);
    EXPECT_EQ(visualkit::GetQzInstance(), reinterpret_cast<qzHINSTANCE>(0x1234));
    // Reset here so the count covers only the declaration that Register makes.
    g_declared = 0;
    EXPECT_NE(visualkit::ModuleRegister(), nullptr);
    EXPECT_EQ(g_declared, 1);
    // A binding that throws what no binding should ends the script, never
    // the run.
    visualkit::ModuleRuntimeCallback(reinterpret_cast<qzHTHREAD>(0x77), 5, 0, nullptr);
    EXPECT_EQ(g_calledIndex, 5);
    // The callback records the calling thread before the binding runs, so the thread is known even
    // though the binding throws.
    EXPECT_EQ(visualkit::GetScriptThread(), reinterpret_cast<qzHTHREAD>(0x77));
    ASSERT_EQ(Stub().errors.size(), 1u);
    EXPECT_EQ(Stub().errors[0].number, 10110);
    EXPECT_EQ(visualkit::ModuleTerm(0), 1);
    EXPECT_EQ(visualkit::GetScriptThread(), nullptr);
    EXPECT_EQ(visualkit::GetQzInstance(), nullptr);
}

TEST_F(ModuleEntryTest, VerticalBlankWaitReachesTheDefaultDisplay)
{
    // Without a display the wait returns at once.
    visualkit::WaitForVerticalBlankOnDefaultDisplayDevice(0);
    TestDisplay* d = OpenDevice("Display", 1);
    ASSERT_EQ(d->GetState(), CDevice::StateOpen);
    // The target is the display clock in milliseconds plus 50. The wait must end on a blank at or
    // after the target and less than 20 ms past it.
    const uint32_t target = static_cast<uint32_t>(d->ClockMicro() / 1000) + 50;
    visualkit::WaitForVerticalBlankOnDefaultDisplayDevice(target);
    EXPECT_GE(d->GetLastBlank() / 1000, target);
    EXPECT_LT(d->GetLastBlank() / 1000, target + 20u);
}

TEST_F(ModuleEntryTest, DisplayWindowAndRectanglesByName)
{
    // In the dual topology the Right monitor spans x 1920 to 3840, which the rectangle checks
    // below rely on.
    UseTopology(DisplayTopology::Dual());
    OpenDevice("Left", 1);
    TestDisplay* right = OpenDevice("Right", 2);
    void* window = nullptr;
    // A null out pointer and an unknown name both answer 0.
    EXPECT_EQ(visualkit::GetDisplayHwnd("Right", nullptr), 0);
    EXPECT_EQ(visualkit::GetDisplayHwnd("Nobody", &window), 0);
    ASSERT_EQ(visualkit::GetDisplayHwnd("Right", &window), 1);
    EXPECT_EQ(window, right->GetWindow());

    Rect r;
    ASSERT_EQ(visualkit::GetDisplayMonitorRect("Right", &r), 1);
    EXPECT_EQ(r, (Rect{1920, 0, 3840, 1080}));
    // A null name resolves to a display whose window starts at x 0, the left monitor here.
    ASSERT_EQ(visualkit::GetDisplayWindowScreenRect(nullptr, &r), 1);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(visualkit::GetDisplayMonitorRect("Right", nullptr), 0);

    CDisplayDevice* found = nullptr;
    int32_t x = 0, y = 0;
    // x 5770 lies past both monitors. The map fails, the coordinates become -32768 and no device
    // is given.
    ASSERT_TRUE(visualkit::MapScreenCoordToExperiment(1920 + 3840 + 10, 5, &x, &y, &found) == false);
    EXPECT_EQ(x, -32768);
    EXPECT_EQ(y, -32768);
    EXPECT_EQ(found, nullptr);
    int32_t sx = 0, sy = 0;
    // Experiment and screen coordinates coincide in this topology: x 2020 falls on Right. The
    // device comes back with a reference, which the test releases.
    ASSERT_TRUE(visualkit::MapExperimentCoordToScreen(1920 + 100, 50, &sx, &sy, &found));
    EXPECT_EQ(found, right);
    found->Release();
    EXPECT_EQ(sx, 1920 + 100);
    EXPECT_EQ(sy, 50);
    // A null device pointer is accepted when only the coordinates are wanted.
    ASSERT_TRUE(visualkit::MapScreenCoordToExperiment(sx, sy, &x, &y, nullptr));
    EXPECT_EQ(x, 1920 + 100);
    EXPECT_EQ(y, 50);

    visualkit::DisplayPoint p{10, 10};
    EXPECT_EQ(visualkit::IsPointInExperimentWindow(0, &p), -1);
    EXPECT_EQ(visualkit::IsPointInExperimentWindow(1, nullptr), -1);
    // A display index that does not exist answers 0, unlike the -1 for index 0 or a null point.
    EXPECT_EQ(visualkit::IsPointInExperimentWindow(3, &p), 0);

    // A window over a display (a dialog, the control panel) takes the
    // point from it.
    const tessaly::WindowId dialog = CDisplayPlatform::Windows().Create(
        "Dialog", tessaly::WindowRect{1900, 0, 2000, 100}, [](const tessaly::WindowMessage&) {});
    CDisplayPlatform::Windows().Show(dialog, true);
    struct Row
    {
        int32_t display, x, y, answer;
    };
    // The rows show the codes. 3 means the point is on the asked display with nothing over it. 2
    // means the dialog covers it there. 1 means it lies on another display, even under the dialog.
    // 0 means no such display.
    const Row rows[] = {
        {1, 10, 10, 3},   {1, 1919, 1079, 3}, {1, 1920, 10, 1}, {2, 1920, 10, 2},
        {1, 1910, 50, 2}, {2, 2100, 50, 3},   {2, 10, 10, 1},   {3, 10, 10, 0},
    };
    for (const Row& r : rows)
    {
        const visualkit::DisplayPoint point{r.x, r.y};
        EXPECT_EQ(visualkit::IsPointInExperimentWindow(r.display, &point), r.answer)
            << r.display << ": " << r.x << "," << r.y;
    }
    CDisplayPlatform::Windows().Destroy(dialog);
}

TEST_F(ModuleEntryTest, LookUpsWithoutADisplayAnswerNoneAndMakeNoDeviceList)
{
    // Another module asks through the exports outside a run: nothing is
    // open, and the look-up leaves nothing behind (the module may be
    // unloaded without its Term).
    ASSERT_EQ(PeekDisplayDeviceList(), nullptr);
    for (const char* name : {"", "Display", static_cast<const char*>(nullptr)})
    {
        SCOPED_TRACE(name ? name : "(null)");
        void* window = &window;
        EXPECT_EQ(visualkit::GetDisplayHwnd(name, &window), 0);
        Rect r;
        EXPECT_EQ(visualkit::GetDisplayMonitorRect(name, &r), 0);
        // Each look-up is checked to leave no device list behind.
        EXPECT_EQ(PeekDisplayDeviceList(), nullptr);
    }
}

TEST_F(ModuleEntryTest, KeepAwakeReachesTheBackEnd)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    // DISPLAY is set so the back-end has a session whose screen saver it can inhibit.
    setenv("DISPLAY", ":97", 1); // a session to keep awake; the back-end is offscreen
    visualkit::ModuleInit(nullptr);
    auto* backend = CDisplayPlatform::GetBackend();
    ASSERT_NE(backend, nullptr);
    // Only the display-required flag inhibits. Continuous alone, on the next step, lifts it.
    tessaly::SetExecutionState(tessaly::kExecutionContinuous | tessaly::kExecutionDisplayRequired);
    EXPECT_TRUE(backend->IsScreenSaverInhibited());
    tessaly::SetExecutionState(tessaly::kExecutionContinuous);
    EXPECT_FALSE(backend->IsScreenSaverInhibited());
    // Term takes its hook away: later changes reach nothing of the module.
    tessaly::SetExecutionState(tessaly::kExecutionContinuous | tessaly::kExecutionDisplayRequired);
    visualkit::ModuleTerm(0);
    // Term runs while display-required is set, yet nothing stays inhibited afterwards.
    EXPECT_FALSE(CDisplayPlatform::GetScreenSaverInhibited());
    tessaly::SetExecutionState(tessaly::kExecutionContinuous);
    // DISPLAY is process-wide, so its earlier value is put back for later tests.
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

TEST_F(ModuleEntryTest, StartupMakesTheWindowsAndShutdownRemovesThem)
{
    UseTopology(DisplayTopology::Dual());
    // One startup per display index. Both share a single experiment window, and each adds one port
    // window.
    visualkit::DisplayDeviceStartup(0, "", 1, 0, 0, 640, 480);
    visualkit::DisplayDeviceStartup(0, "", 2, 0, 0, 640, 480);
    auto& windows = CDisplayPlatform::Windows();
    const tessaly::WindowId experiment = visualkit::GetExperimentWindow();
    ASSERT_NE(experiment, nullptr);
    EXPECT_EQ(windows.GetTitle(experiment), "Stagor Experiment Window");
    EXPECT_EQ(qzxGetDefaultHWnd(), experiment);
    ASSERT_EQ(visualkit::GetPortWindowCount(), 2u);
    EXPECT_EQ(windows.GetTitle(visualkit::GetPortWindow(1)), "DisplayPort2");
    tessaly::WindowRect port;
    windows.GetRect(visualkit::GetPortWindow(1), port);
    // The second port window takes the Right monitor's rectangle.
    EXPECT_EQ(port, (tessaly::WindowRect{1920, 0, 3840, 1080}));
    EXPECT_TRUE(qzxGetHasFocus());
    EXPECT_FALSE(qzxGetWindowed());
    EXPECT_EQ(windows.GetFocus(), experiment);

    // A background file that does not exist makes startup throw.
    EXPECT_THROW(visualkit::DisplayDeviceStartup(0, "/nonexistent/background.bmp", 1, 0, 0, 10, 10),
                 CRteException);

    // Taken before shutdown, because afterwards the port list is empty and the index could not be
    // asked.
    const tessaly::WindowId first = visualkit::GetPortWindow(0);
    visualkit::DisplayDeviceShutdown();
    EXPECT_FALSE(windows.Exists(first));
    EXPECT_FALSE(windows.Exists(experiment));
    EXPECT_EQ(qzxGetDefaultHWnd(), nullptr);
    EXPECT_EQ(visualkit::GetPortWindowCount(), 0u);
}

TEST_F(ModuleEntryTest, WindowedStartupIsAtLeastFiveHundredSquare)
{
    // Zero width and height are asked for, yet the window must come out at least 500 by 500.
    visualkit::DisplayDeviceStartupWindowed(1, 0, 0, 0, 0);
    tessaly::WindowRect r;
    ASSERT_TRUE(CDisplayPlatform::Windows().GetRect(visualkit::GetExperimentWindow(), r));
    EXPECT_GE(r.right - r.left, 500);
    EXPECT_GE(r.bottom - r.top, 500);
    EXPECT_TRUE(qzxGetWindowed());
    EXPECT_FALSE(qzxGetHasFocus());
    EXPECT_EQ(visualkit::DefaultPortWndProc({visualkit::GetExperimentWindow(), 262, 'a', 0}), 0);
    // Windowed startup cleared the focus flag. It outlives the test, so it is set back.
    qzxSetHasFocus(true);
}
