// The keyboard and the mouse over the SDL2 window back-end on a private X
// server: xdotool types into and clicks the window, and the devices make
// the records with the right names, buttons and position; a warp of the
// mouse device moves the X pointer, read back with xdotool
// getmouselocation. Skipped with the reason when Xvfb or xdotool is absent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/runtime_state.h"
#include "devices/input_support/tests/input_test_support.h"
#include "devices/keys/keyboard_input_device.h"
#include "devices/pointer/mouse_input_device.h"
#include "platform/display/display_backend.h"
#include "platform/display/tests/support/xvfb_server.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/support/environment_variable.h"

#ifdef TESSALY_HAVE_SDL2

namespace
{

using namespace tessaly::display;

TEST(InputOnXvfb, TypedKeysClicksAndAWarpThroughTheWindowBackEnd)
{
    test_support::XvfbServer server;
    std::string error;
    if (!server.Start(640, 480, error))
        GTEST_SKIP() << error;
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
    EnvironmentVariable display("DISPLAY");
    display.Set(server.GetDisplay().c_str());
    EnvironmentVariable driver("SDL_VIDEODRIVER");
    driver.Set("x11");

    tessaly::FakeClock clock;
    clock.SetMilliseconds(5000);
    qzxSetRealtimeClock(&clock);

    BackendOptions options;
    options.name = "window";
    auto backend = CreateDisplayBackend(options, error);
    ASSERT_TRUE(backend) << error;
    std::unique_ptr<FlipChain> chain;
    ASSERT_EQ(backend->CreateFlipChain(0, PixelFormat::Xrgb8888, chain), kOk);
    ASSERT_EQ(chain->Flip(kFlipWait), kOk);
    backend->PumpEvents();

    CRtePtr<CKeyboardInputDevice> keyboard;
    keyboard.Attach(new CKeyboardInputDevice());
    keyboard->SetCollectionMode(3);
    ASSERT_EQ(keyboard->Open(), 0u);
    CRtePtr<CMouseInputDevice> mouse;
    mouse.Attach(new CMouseInputDevice());
    mouse->SetCollectionMode(3);
    ASSERT_EQ(mouse->Open(), 0u);

    ASSERT_EQ(test_support::PointAt(server, 300, 200, "key a shift+b click 3"), 0);
    std::vector<std::string> keys;
    std::vector<std::string> buttons;
    std::vector<CRef<CRawInputData>> clicks;
    // Until the devices have read what was typed and clicked; generous, as
    // a machine busy on every core delivers late.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((keys.size() < 6 || buttons.size() < 2) && std::chrono::steady_clock::now() < deadline)
    {
        backend->PumpEvents();
        for (const std::string& k : input_test::TakeQueued(*keyboard))
            keys.push_back(k);
        for (const std::string& b : input_test::TakeQueued(*mouse, &clicks))
            buttons.push_back(b);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // xdotool lets go of Shift and B in either order; B is named with the
    // modifiers in force at its own release.
    const std::vector<std::string> bFirst{"a", "{-a}", "{SHIFT}", "B", "{-B}", "{-SHIFT}"};
    const std::vector<std::string> shiftFirst{"a", "{-a}", "{SHIFT}", "B", "{-SHIFT}", "{-b}"};
    EXPECT_TRUE(keys == bFirst || keys == shiftFirst) << testing::PrintToString(keys);
    EXPECT_EQ(buttons, (std::vector<std::string>{"2", "{-2}"}));
    ASSERT_FALSE(clicks.empty());
    EXPECT_EQ(clicks[0]->GetExtra1(), 2u);
    EXPECT_EQ(clicks[0]->GetExtra2(), (300u << 16) | 200u);
    // Stamped by the window system no later than the poll that read it.
    EXPECT_LE(clicks[0]->GetTime(), 5000u);

    mouse->SetCursorScreenPos(123, 77);
    std::string location;
    const auto warped = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (location.find("x:123 y:77") == std::string::npos && std::chrono::steady_clock::now() < warped)
    {
        backend->PumpEvents();
        location = test_support::OutputOnDisplay(server, "xdotool getmouselocation");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(location.find("x:123 y:77"), std::string::npos) << location;

    keyboard->Close();
    mouse->Close();
    chain.reset();
    backend.reset();
    qzxSetRealtimeClock(nullptr);
}

} // namespace

#else
TEST(InputOnXvfb, TypedKeysClicksAndAWarpThroughTheWindowBackEnd)
{
    GTEST_SKIP() << "built without SDL2";
}
#endif
