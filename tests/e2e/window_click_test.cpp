// A windowed run on a private X server, clicked by xdotool: a click on the
// control panel beside the display makes no response, a click on the
// display does, at its experiment coordinates. Skipped with the reason when
// Xvfb or xdotool is absent (scripts/setup.sh installs both).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/window_player.h"

namespace fs = std::filesystem;

namespace
{
const fs::path kWindowClickBin = E2E_BIN_DIR;

// The control panel at the screen's corner (500 by 500), a 320 by 240
// display window over it from (100, 100), and a mouse mask that takes the
// first click and ends the wait.
std::string ClickScript()
{
    return "Sub Main()\r\n"
           "    DisplayDeviceStartupWindowed 1, 0, 0, 500, 500\r\n"
           "    Dim info As DisplayDeviceInfo\r\n"
           "    info.XRes = 320\r\n"
           "    info.YRes = 240\r\n"
           "    info.ColorDepth = 32\r\n"
           "    info.DisplayIndex = 1\r\n"
           "    Dim d As New DisplayDevice\r\n"
           "    d.Name = \"Display\"\r\n"
           "    d.Open info\r\n"
           "    Dim m As New MouseDevice\r\n"
           "    m.Name = \"Mouse\"\r\n"
           "    Dim mi As MouseDeviceInfo\r\n"
           "    mi.CollectionMode = 1\r\n"
           "    m.Open mi\r\n"
           "    Dim w As New Wait\r\n"
           "    w.Duration = 20000\r\n"
           "    w.OnsetSync = 0\r\n"
           "    Dim mask As InputMask\r\n"
           "    Set mask = m.CreateInputMask(\"1\", \"1\", 20000, 1, qzEndResponseActionTerminate, True, "
           "\"\", \"\")\r\n"
           "    w.InputMasks.Add mask\r\n"
           "    Debug.Print \"Armed\"\r\n"
           "    w.Run\r\n"
           "    Debug.Print \"Responses \" & mask.Responses.Count & \" \" & mask.RESP\r\n"
           "    Dim r As MouseResponseData\r\n"
           "    Set r = CMouseResponseData(mask.Responses(1))\r\n"
           "    Debug.Print \"At \" & r.CursorX & \",\" & r.CursorY\r\n"
           "    m.Close\r\n"
           "    d.Close\r\n"
           "End Sub\r\n";
}

} // namespace

TEST(WindowedRunClicks, OnlyAClickOnTheDisplayIsAResponse)
{
    e2e::WindowSession session;
    std::string error;
    if (!session.Start(1024, 768, true, error))
        GTEST_SKIP() << error;
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    e2e::WriteFile(t.Path() / "click.qzs", e2e::Sectioned(ClickScript()));
    const fs::path out = t.Path() / "out.txt";
    e2e::Child run;
    run.pid = session.Launch(kWindowClickBin / "tessaly-run", {"click.qzs"}, out, t.Path(), t.Path());
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::Contains(e2e::ReadFile(out), "Armed\n"); }))
        << e2e::ReadFile(out);
    // The control panel's status bar, beside the display window; then the
    // display window's middle. The mask is armed once the wait runs, which
    // the run does not report: the pair is clicked again until the run
    // ends, so that a pair comes after the arming however late it is.
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < deadline)
    {
        session.PointAt(450, 490);
        session.PointAt(260, 220);
        ended = e2e::WaitFor([&] { return e2e::HasEnded(run.pid, status); }, 50);
    }
    const std::string output = e2e::ReadFile(out);
    ASSERT_TRUE(ended) << "the run did not end on the click:\n" << output;
    run.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Responses 1 1\n")) << output;
    EXPECT_TRUE(e2e::Contains(output, "At 160,120\n")) << "the click on the display, in its coordinates:\n"
                                                       << output;
}
