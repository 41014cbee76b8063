/*
 * Exercises the SDL window display back-end in two settings. SDL's dummy video driver covers event
 * pumping, presenting and tool windows; a private Xvfb server covers what reaches the screen,
 * checked by root-window screenshots and by synthetic xdotool input. Each test sets DISPLAY and
 * SDL_VIDEODRIVER through EnvironmentVariable objects before the back-end is created. DrawPattern
 * paints a fixed three-colour picture whose pixels the checks read back. Tests that need Xvfb,
 * xdotool or ImageMagick's import skip with a reason when these are absent, and without SDL2 only
 * a skipping placeholder is built.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "platform/display/display_backend.h"
#include "platform/display/offscreen_backend.h"
#include "platform/display/tests/support/xvfb_server.h"
#include "platform/gfx/image_file.h"
#include "platform/window/window_queue.h"
#include "tests/support/environment_variable.h"

using namespace tessaly;
using namespace tessaly::display;

namespace
{

// Fills the left half red, the right half blue, then a green square over them. Rects are {left,
// top, right, bottom} with right and bottom exclusive, so on 320x240 the halves split at x 160 and
// the square covers x 100..199 and y 100..159. kBltWait finishes each fill before the next, so the
// square lies on top. An ASSERT failure returns only from this helper, not from the calling test.
void DrawPattern(Surface& s)
{
    BltFx fx;
    const int32_t w = s.GetWidth(), h = s.GetHeight();
    // The colour is converted to the surface's own pixel format before it is used as a fill value.
    fx.fillColor = s.ColorToSurfacePixel(MakeColorRef(200, 0, 0));
    const Rect left{0, 0, w / 2, h}, right{w / 2, 0, w, h}, square{100, 100, 200, 160};
    ASSERT_EQ(s.Blt(&left, nullptr, nullptr, kBltColorFill | kBltWait, &fx), kOk);
    fx.fillColor = s.ColorToSurfacePixel(MakeColorRef(0, 0, 200));
    ASSERT_EQ(s.Blt(&right, nullptr, nullptr, kBltColorFill | kBltWait, &fx), kOk);
    fx.fillColor = s.ColorToSurfacePixel(MakeColorRef(0, 255, 0));
    ASSERT_EQ(s.Blt(&square, nullptr, nullptr, kBltColorFill | kBltWait, &fx), kOk);
}

} // namespace

#ifdef TESSALY_HAVE_SDL2

#include <SDL.h>

namespace
{

// The window back-end on SDL's dummy video driver, which `driver` selects
// for as long as it lives.
std::unique_ptr<DisplayBackend> DummyWindowBackend(EnvironmentVariable& driver, std::string& error)
{
    // Set before CreateDisplayBackend so SDL picks this driver when the back-end initialises it.
    driver.Set("dummy");
    BackendOptions o;
    o.name = "window";
    return CreateDisplayBackend(o, error);
}

// The window back-end on the X server, through SDL's x11 driver, the two
// variables set for as long as they live.
std::unique_ptr<DisplayBackend> XvfbWindowBackend(const test_support::XvfbServer& server,
                                                  EnvironmentVariable& display, EnvironmentVariable& driver,
                                                  std::string& error)
{
    display.Set(server.GetDisplay().c_str());
    driver.Set("x11");
    BackendOptions o;
    o.name = "window";
    return CreateDisplayBackend(o, error);
}

// The SDL window whose title is given (the display windows are "Tessaly").
uint32_t WindowIdTitled(const char* title)
{
    // Tries SDL window ids 1 to 63 and returns the first whose title matches; 0 means none of them
    // carries it, which callers assert against.
    for (uint32_t id = 1; id < 64; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id); w && std::string(SDL_GetWindowTitle(w)) == title)
            return id;
    return 0;
}

void PushWindowClose(uint32_t id)
{
    // Queues a close for that window id as if its close button were pressed, for the back-end's
    // next PumpEvents to find.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = id;
    SDL_PushEvent(&e);
}

} // namespace

// A window system that cannot be reached is named, with the reason: where
// no X server listens, the failure says which display was tried and what
// the system answered there.
TEST(WindowBackend, AnXDisplayThatCannotBeReachedIsNamedWithTheSystemsReason)
{
    // Starts at display 900 and steps past any number with an X socket or lock file under /tmp, so
    // no server can answer on the chosen display.
    int number = 900;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    const std::string name = ":" + std::to_string(number);
    EnvironmentVariable display("DISPLAY"), driver("SDL_VIDEODRIVER");
    display.Set(name.c_str());
    driver.Set("x11");
    BackendOptions o;
    o.name = "window";
    std::string error;
    EXPECT_EQ(CreateDisplayBackend(o, error), nullptr);
    // The error must name the display tried and carry the system's reason for the missing socket
    // path.
    EXPECT_NE(error.find("X display '" + name + "'"), std::string::npos) << error;
    EXPECT_NE(error.find("no X server at /tmp/.X11-unix/X" + std::to_string(number) +
                         ": No such file or directory"),
              std::string::npos)
        << error;
}

// Only closing a display window or an SDL quit makes PumpEvents return false and posts a quit
// request; closing the tool window or another window of the process does neither.
TEST(WindowBackend, ClosingADisplayWindowOrQuittingAsksTheRunToEnd)
{
    EnvironmentVariable driver("SDL_VIDEODRIVER");
    std::string error;
    auto backend = DummyWindowBackend(driver, error);
    ASSERT_TRUE(backend) << error;
    std::unique_ptr<FlipChain> chain;
    ASSERT_EQ(backend->CreateFlipChain(0, PixelFormat::Xrgb8888, chain), kOk);
    std::shared_ptr<Surface> picture;
    ASSERT_EQ(Surface::Create({64, 48, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, picture), kOk);
    int key = 0;
    ToolWindowOptions options;
    options.title = "Panel";
    options.screenRect = {10, 20, 74, 68};
    ASSERT_TRUE(backend->ShowToolWindow(&key, options, *picture));
    // Display windows are titled "Tessaly"; the tool window carries the title from its options.
    const uint32_t display = WindowIdTitled("Tessaly");
    const uint32_t panel = WindowIdTitled("Panel");
    ASSERT_NE(display, 0u);
    ASSERT_NE(panel, 0u);
    WindowMessageQueue& queue = ScriptThreadMessages();
    // Drops any quit request already pending, so the checks below see only the requests caused
    // here.
    queue.TakeQuitRequest();

    // A window of the run's own closing is no request to end the run; nor
    // is the program's main window behind the run (a window of the process
    // that is neither the run's nor a display's).
    SDL_Window* main = SDL_CreateWindow("Task - Colours", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(main) << SDL_GetError();
    for (uint32_t closed : {panel, SDL_GetWindowID(main)})
    {
        // Each close is pumped on its own, so a quit request could be tied to the window that
        // caused it.
        PushWindowClose(closed);
        EXPECT_TRUE(backend->PumpEvents());
        EXPECT_FALSE(queue.TakeQuitRequest());
    }
    SDL_DestroyWindow(main);

    struct Case
    {
        const char* what;
        SDL_EventType type;
    } cases[] = {{"display window closed", SDL_WINDOWEVENT}, {"quit", SDL_QUIT}};
    for (const Case& c : cases)
    {
        if (c.type == SDL_WINDOWEVENT)
            PushWindowClose(display);
        else
        {
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        }
        // The run is asked to end exactly once: the first TakeQuitRequest finds the request, and
        // the second shows it was taken, not left pending.
        EXPECT_FALSE(backend->PumpEvents()) << c.what;
        EXPECT_TRUE(queue.TakeQuitRequest()) << c.what;
        EXPECT_FALSE(queue.TakeQuitRequest()) << c.what;
    }
    backend->CloseToolWindow(&key);
}

// One flip on the dummy driver yields a frame timed at the return of the present call, which
// counts as an estimate, and one present in the statistics.
TEST(WindowBackend, DummyDriverPresentsWithEstimatedTimes)
{
    EnvironmentVariable driver("SDL_VIDEODRIVER");
    std::string error;
    auto backend = DummyWindowBackend(driver, error);
    ASSERT_TRUE(backend) << error;
    ASSERT_FALSE(backend->GetTopology().monitors.empty());
    std::unique_ptr<FlipChain> chain;
    ASSERT_EQ(backend->CreateFlipChain(0, PixelFormat::Xrgb8888, chain), kOk);
    DrawPattern(chain->Back());
    ASSERT_EQ(chain->Flip(kFlipWait), kOk);
    const auto frame = chain->GetLastFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->source, FrameTimeSource::PresentReturn);
    EXPECT_TRUE(IsEstimate(frame->source));
    EXPECT_EQ(chain->GetFrameStatistics().presentCount, 1u);
    EXPECT_TRUE(backend->PumpEvents());
}

// A tool window keeps its picture readable until closed, after which ReadToolWindow fails.
TEST(WindowBackend, ToolWindowsShowTheirPictureUntilClosed)
{
    EnvironmentVariable driver("SDL_VIDEODRIVER");
    std::string error;
    auto backend = DummyWindowBackend(driver, error);
    ASSERT_TRUE(backend) << error;
    EXPECT_TRUE(backend->HasToolWindows());
    std::shared_ptr<Surface> picture;
    ASSERT_EQ(Surface::Create({320, 240, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, picture), kOk);
    DrawPattern(*picture);
    int key = 0;
    ToolWindowOptions options;
    options.title = "Panel";
    options.screenRect = {10, 20, 330, 260};
    ASSERT_TRUE(backend->ShowToolWindow(&key, options, *picture));
    std::shared_ptr<Surface> shown;
    ASSERT_TRUE(backend->ReadToolWindow(&key, shown));
    ASSERT_EQ(shown->GetWidth(), 320);
    // The points are read from DrawPattern's layout: (10,10) in the red left half, (300,10) in the
    // blue right half, (150,130) inside the green square.
    EXPECT_EQ(shown->GetPixelColor(10, 10), MakeColorRef(200, 0, 0));
    EXPECT_EQ(shown->GetPixelColor(300, 10), MakeColorRef(0, 0, 200));
    EXPECT_EQ(shown->GetPixelColor(150, 130), MakeColorRef(0, 255, 0));
    backend->CloseToolWindow(&key);
    EXPECT_FALSE(backend->ReadToolWindow(&key, shown));

    // Headless there are none.
    BackendOptions offscreen;
    // Options with no name give a headless back-end, which offers no tool windows and refuses to
    // show one.
    auto headless = CreateDisplayBackend(offscreen, error);
    ASSERT_TRUE(headless);
    EXPECT_FALSE(headless->HasToolWindows());
    EXPECT_FALSE(headless->ShowToolWindow(&key, options, *picture));
}

// On a 640x480 Xvfb server the back-end reports one monitor of the screen's size. It shows its
// frame exactly as the offscreen back-end renders it, and turns xdotool's key press and click into
// key-down, key-up and left-button messages.
TEST(WindowBackend, XvfbWindowShowsTheFrameAndDeliversKeysAndClicks)
{
    test_support::XvfbServer server;
    std::string error;
    if (!server.Start(640, 480, error))
        GTEST_SKIP() << error;
    if (std::system("command -v xdotool >/dev/null && command -v import >/dev/null") != 0)
        GTEST_SKIP() << "xdotool or ImageMagick's import is not installed (setup installs both)";
    EnvironmentVariable display("DISPLAY");
    EnvironmentVariable driver("SDL_VIDEODRIVER");
    auto backend = XvfbWindowBackend(server, display, driver, error);
    ASSERT_TRUE(backend) << error;
    const DisplayTopology& topology = backend->GetTopology();
    ASSERT_EQ(topology.monitors.size(), 1u);
    EXPECT_EQ(topology.monitors[0].rect, (Rect{0, 0, 640, 480}));
    EXPECT_GT(topology.monitors[0].current.refreshHz.ToDouble(), 0.0);

    std::unique_ptr<FlipChain> chain;
    ASSERT_EQ(backend->CreateFlipChain(0, PixelFormat::Xrgb8888, chain), kOk);
    // Three flips with event pumping after each, before the last frame's timing is read.
    for (int i = 0; i < 3; ++i)
    {
        DrawPattern(chain->Back());
        ASSERT_EQ(chain->Flip(kFlipWait), kOk);
        backend->PumpEvents();
    }
    const auto frame = chain->GetLastFrame();
    ASSERT_TRUE(frame);
    // Which time source the frame gets depends on what the X server offers; any of these three is
    // accepted.
    EXPECT_TRUE(frame->source == FrameTimeSource::GlxOml || frame->source == FrameTimeSource::Drm ||
                frame->source == FrameTimeSource::PresentReturn);

    // The same frame offscreen, compared pixel for pixel with a screenshot.
    BackendOptions off;
    // The reference image is the same pattern flipped on an offscreen back-end of the same size in
    // virtual time, read back once WaitForFlip reports the flip done.
    off.topology = DisplayTopology::Single(640, 480);
    off.virtualTime = true;
    OffscreenBackend offscreen(off);
    std::unique_ptr<FlipChain> offChain;
    ASSERT_EQ(offscreen.CreateFlipChain(0, PixelFormat::Xrgb8888, offChain), kOk);
    DrawPattern(offChain->Back());
    ASSERT_EQ(offChain->Flip(kFlipWait), kOk);
    ASSERT_EQ(offChain->WaitForFlip(), kOk);
    const auto expected = offscreen.GetScanOutImage(0);

    const auto shot =
        std::filesystem::temp_directory_path() / ("tessaly-shot-" + std::to_string(::getpid()) + ".png");
    std::shared_ptr<Surface> screen;
    int differing = 0;
    // Until the X server shows the frame; generous, as a machine busy on
    // every core draws late.
    const auto shown = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Takes a root-window screenshot and counts raw pixels that differ from the reference. On any
    // difference it draws, flips and pumps again, then retries after 100 ms until the deadline.
    while (std::chrono::steady_clock::now() < shown)
    {
        ASSERT_EQ(test_support::RunOnDisplay(server, "import -window root '" + shot.string() + "'"), 0);
        ASSERT_TRUE(gfx::LoadImageFile(shot, screen, error)) << error;
        differing = 0;
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x)
                differing += screen->GetPixel(x, y) != expected->GetPixel(x, y);
        if (!differing)
            break;
        // The X server may not have drawn the window yet.
        DrawPattern(chain->Back());
        chain->Flip(kFlipWait);
        backend->PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The screenshot file is removed before the verdict, so a failure leaves no file behind.
    std::filesystem::remove(shot);
    EXPECT_EQ(differing, 0);

    // Synthetic input reaches the window layer.
    ScriptThreadMessages().Clear();
    // Points at (300, 200) on the server, then presses and releases the a key and clicks the left
    // button there.
    ASSERT_EQ(test_support::PointAt(server, 300, 200, "key a click 1"), 0);
    bool key = false, keyUp = false, click = false;
    const auto delivered = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(key && keyUp && click) && std::chrono::steady_clock::now() < delivered)
    {
        backend->PumpEvents();
        WindowMessage m;
        while (ScriptThreadMessages().Peek(m, true))
        {
            // The a key arrives with the code 'A'; down and up are tracked apart because both must
            // arrive.
            key |= m.message == kMsgKeyDown && m.wParam == 'A';
            keyUp |= m.message == kMsgKeyUp && m.wParam == 'A';
            if (m.message == kMsgLButtonDown)
            {
                click = true;
                // lParam packs x into its low 16 bits and y into the next 16, so the click at
                // (300, 200) must unpack to exactly these.
                EXPECT_EQ(m.lParam & 0xFFFF, 300);
                EXPECT_EQ((m.lParam >> 16) & 0xFFFF, 200);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(key);
    EXPECT_TRUE(keyUp);
    EXPECT_TRUE(click);
    // After one press and release, bit 0x80 of the key state is clear and bit 0x01 is set.
    EXPECT_EQ(ScriptThreadKeyboard().GetKeyState('A') & 0x80, 0);
    EXPECT_EQ(ScriptThreadKeyboard().GetKeyState('A') & 0x01, 1);
    // The chain is released before the back-end that created it.
    chain.reset();
    backend.reset();
}

// A display of another size than the monitor's, in a window on a private X
// server: shown pixel for pixel in the middle of the screen, its background
// colour around it, never stretched; checked by screenshot. Xvfb offers no
// other mode, so no mode is switched. The same size as the monitor fills it.
TEST(WindowBackend, XvfbShowsADisplayUnscaledInTheMiddleOfItsMonitor)
{
    if (std::system("command -v import >/dev/null") != 0)
        GTEST_SKIP() << "ImageMagick's import is not installed (setup installs it)";
    struct Case
    {
        int32_t width, height;    // the display
        int32_t screenW, screenH; // the monitor
        ScanOutPlacement placement;
    };
    // A 640x480 display on 1920x1080 sits at (640, 300) and an 800x600 one on 1024x768 at (112,
    // 84), both centred. At 1920x1080 on a 1920x1080 monitor the offset is 0 and the placement is
    // Native.
    const Case cases[] = {{640, 480, 1920, 1080, ScanOutPlacement::Centred},
                          {800, 600, 1024, 768, ScanOutPlacement::Centred},
                          {1920, 1080, 1920, 1080, ScanOutPlacement::Native}};
    const uint32_t background = MakeColorRef(40, 80, 120);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " on " << c.screenW << "x" << c.screenH);
        // Each case starts its own server of the monitor's size, so the back-end sees one monitor
        // of exactly that size.
        test_support::XvfbServer server;
        std::string error;
        if (!server.Start(c.screenW, c.screenH, error))
            GTEST_SKIP() << error;
        EnvironmentVariable display("DISPLAY");
        EnvironmentVariable driver("SDL_VIDEODRIVER");
        auto backend = XvfbWindowBackend(server, display, driver, error);
        ASSERT_TRUE(backend) << error;
        backend->SetBackground(0, 0x285078); // 0x00RRGGBB of the colour above
        std::unique_ptr<FlipChain> chain;
        // The chain is created at the display's own size, not the monitor's; the back buffer width
        // confirms it.
        ASSERT_EQ(backend->CreateFlipChain(0, PixelFormat::Xrgb8888, c.width, c.height, chain), kOk);
        EXPECT_EQ(backend->GetPlacement(0), c.placement);
        ASSERT_EQ(chain->Back().GetWidth(), c.width);
        // Black, with a white 100 x 100 square in the middle.
        auto draw = [&]
        {
            BltFx fx;
            fx.fillColor = 0;
            // A null destination rectangle fills the whole back buffer.
            chain->Back().Blt(nullptr, nullptr, nullptr, kBltColorFill | kBltWait, &fx);
            fx.fillColor = 0xFFFFFF;
            // On 640x480 this is {270, 190, 370, 290}.
            const Rect square{(c.width - 100) / 2, (c.height - 100) / 2, (c.width + 100) / 2,
                              (c.height + 100) / 2};
            chain->Back().Blt(&square, nullptr, nullptr, kBltColorFill | kBltWait, &fx);
            chain->Flip(kFlipWait);
            backend->PumpEvents();
        };
        // Where a centred display must appear on screen. For 640x480 on 1920x1080 that is left 640
        // and top 300, putting the square at {910, 490, 1010, 590}.
        const int32_t left = (c.screenW - c.width) / 2, top = (c.screenH - c.height) / 2;
        const Rect square{left + (c.width - 100) / 2, top + (c.height - 100) / 2, left + (c.width + 100) / 2,
                          top + (c.height + 100) / 2};
        const Rect shownDisplay{left, top, left + c.width, top + c.height};
        const auto shot = std::filesystem::temp_directory_path() /
                          ("tessaly-geometry-" + std::to_string(::getpid()) + ".png");
        // Starting at -1 makes the loop draw and check at least once.
        int wrong = -1;
        const auto shown = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (wrong != 0 && std::chrono::steady_clock::now() < shown)
        {
            // Draws and flips before every screenshot, then gives the server 100 ms to show it.
            draw();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_EQ(test_support::RunOnDisplay(server, "import -window root '" + shot.string() + "'"), 0);
            std::shared_ptr<Surface> screen;
            ASSERT_TRUE(gfx::LoadImageFile(shot, screen, error)) << error;
            // The screenshot covers the whole monitor, background included, not only the window.
            ASSERT_EQ(screen->GetWidth(), c.screenW);
            wrong = 0;
            // Every fourth pixel of the screen: white inside the square,
            // black elsewhere in the display, the background around it.
            for (int32_t y = 0; y < c.screenH; y += 2)
                for (int32_t x = 0; x < c.screenW; x += 2)
                {
                    const bool inSquare =
                        x >= square.left && x < square.right && y >= square.top && y < square.bottom;
                    const bool inDisplay = x >= shownDisplay.left && x < shownDisplay.right &&
                                           y >= shownDisplay.top && y < shownDisplay.bottom;
                    const uint32_t expected = inSquare ? 0xFFFFFFu : inDisplay ? 0u : background;
                    wrong += screen->GetPixelColor(x, y) != expected;
                }
        }
        std::filesystem::remove(shot);
        EXPECT_EQ(wrong, 0);

        // A click is given in the display's own pixels.
        if (std::system("command -v xdotool >/dev/null") == 0)
        {
            ScriptThreadMessages().Clear();
            // The pointer goes to screen (left + 10, top + 20), which must produce a left-button
            // press reported in the display's own pixels as (10, 20).
            ASSERT_EQ(test_support::PointAt(server, left + 10, top + 20), 0);
            bool click = false;
            const auto delivered = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!click && std::chrono::steady_clock::now() < delivered)
            {
                backend->PumpEvents();
                WindowMessage m;
                while (ScriptThreadMessages().Peek(m, true))
                    if (m.message == kMsgLButtonDown)
                    {
                        click = true;
                        EXPECT_EQ(m.lParam & 0xFFFF, 10);
                        EXPECT_EQ((m.lParam >> 16) & 0xFFFF, 20);
                    }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(click);
        }
        // Both are released while this case's Xvfb server still runs; the server is destroyed only
        // when the iteration ends.
        chain.reset();
        backend.reset();
    }
}

#else
// Without SDL2 this test still exists and is reported as skipped.
TEST(WindowBackend, DummyDriverPresentsWithEstimatedTimes)
{
    GTEST_SKIP() << "built without SDL2";
}
#endif
