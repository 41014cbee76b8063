// The window tests' way of pointing at something on a private X server: the
// pointer reaches each place, the one it already stands at included, and
// the steps made there follow it. Skipped with the reason when Xvfb or
// xdotool is absent (scripts/setup.sh installs both).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/display/tests/support/xvfb_server.h"

using tessaly::display::test_support::OutputOnDisplay;
using tessaly::display::test_support::PointAt;
using tessaly::display::test_support::XvfbServer;

namespace
{

// The pointer sent to places in turn, steps made at some: the middle of the
// screen (where Xvfb puts the pointer), the same place again, another, and
// that again. A place the pointer already stands at may cost no more than
// any other: a wait there (xdotool's synchronous move waits some fifteen
// seconds for a move that never comes) slows every window test, more so
// on a busy machine. Ten seconds is far more than the few programs a
// move takes even then, and far less than such a wait.
TEST(XvfbPointer, ReachesEveryPlaceTheOneItStandsAtIncluded)
{
    XvfbServer server;
    std::string error;
    if (!server.Start(640, 480, error))
        GTEST_SKIP() << error;
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
    struct Case
    {
        int x, y;
        std::string steps;
        const char* expected;
    };
    const Case cases[] = {
        {320, 240, "", "x:320 y:240 "},
        {320, 240, "click 1", "x:320 y:240 "},
        {17, 431, "click 1", "x:17 y:431 "},
        {17, 431, "key a click 3", "x:17 y:431 "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + c.steps);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(PointAt(server, c.x, c.y, c.steps), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(OutputOnDisplay(server, "xdotool getmouselocation").rfind(c.expected, 0), 0u);
    }
}

} // namespace
