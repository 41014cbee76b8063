// An interactive list run through tessaly-run. Headless, with the display
// open there is a window for the dialog, but no one to ask, so the dialog
// takes its default answer (nothing queued: the list's run ends) and the
// log says so; a prompt after a level was queued by the script never stops
// the run either. In a window on a private X server the dialog is shown
// and answered by keys that xdotool types.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/display/tests/support/xvfb_server.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/window_player.h"

namespace fs = std::filesystem;
using tessaly::display::test_support::RunOnDisplay;
using tessaly::display::test_support::XvfbServer;

namespace
{
const fs::path kBin = E2E_BIN_DIR;

// A list of two levels ("red", "green") made interactive, with a text
// display as its cover, and run once on a display; each trial prints its
// level, and the depth of the context after.
std::string ChosenListScript()
{
    return "Dim c As Context\r\n"
           "Sub TrialProc_Run(x As Variant)\r\n"
           "    Debug.Print \"Trial \" & c.GetAttrib(\"Stim\")\r\n"
           "End Sub\r\n"
           "Sub Main()\r\n"
           "    Dim info As DisplayDeviceInfo\r\n"
           "    info.XRes = 640\r\n"
           "    info.YRes = 480\r\n"
           "    info.ColorDepth = 32\r\n"
           "    info.DisplayIndex = 1\r\n"
           "    Dim d As New DisplayDevice\r\n"
           "    d.Name = \"Display\"\r\n"
           "    d.Open info\r\n"
           "    Set c = New Context\r\n"
           "    c.PushNewFrame\r\n"
           "    Dim p As New Procedure\r\n"
           "    p.Name = \"TrialProc\"\r\n"
           "    p.Subroutine = \"TrialProc_Run\"\r\n"
           "    Dim l As New List\r\n"
           "    l.Name = \"Chosen\"\r\n"
           "    l.AddAttrib \"Stim\"\r\n"
           "    l.AddLevel \"1\"\r\n"
           "    l.AddLevel \"2\"\r\n"
           "    l.SetAttrib 1, \"Stim\", \"red\"\r\n"
           "    l.SetAttrib 2, \"Stim\", \"green\"\r\n"
           "    l.SetProc \"TrialProc\"\r\n"
           "    l.MakeInteractive\r\n"
           // A display stimulus covers the display while the dialog is up.
           "    Dim cover As New TextDisplay\r\n"
           "    cover.Name = \"Cover\"\r\n"
           "    Set cover.DisplayDevice = d\r\n"
           "    cover.Text = \"Choose\"\r\n"
           "    Dim o As InteractiveOrder\r\n"
           "    Set o = CInteractiveOrder(l.Order)\r\n"
           "    o.CoverVisualName = \"Cover\"\r\n"
           "    l.Run c\r\n"
           "    Debug.Print \"After \" & c.Depth\r\n"
           "    c.PopFrame\r\n"
           "    d.Close\r\n"
           "End Sub\r\n";
}

// Waits up to ten seconds for the check; false when it never held.
template <class F> bool WaitFor(F&& check)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (check())
            return true;
        ::usleep(10000);
    }
    return false;
}
} // namespace

TEST(InteractiveListRun, TheDialogTakesItsDefaultAnswerAndLogsIt)
{
    const std::string design = ChosenListScript();
    e2e::TempFolder t;
    e2e::WriteFile(t.Path() / "interactive.qzs", e2e::Sectioned(design));
    std::string output;
    const int rc = e2e::RunCommand("cd " + e2e::Quote(t.Path()) + " && " + e2e::Quote(kBin / "tessaly-run") +
                                       " interactive.qzs",
                                   output);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "dialog: InteractiveListDialog: Chosen -> Abort (\"Current\" is empty) "
                                      "(no one to ask: default answer)\n"))
        << output;
    EXPECT_FALSE(e2e::Contains(output, "Trial ")) << output;
    EXPECT_TRUE(e2e::Contains(output, "After 1\n")) << output;
}

TEST(InteractiveListRun, InAWindowTheDialogIsShownAndAnsweredByKeys)
{
    XvfbServer server;
    std::string error;
    if (!server.Start(1024, 768, error))
        GTEST_SKIP() << error;
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    e2e::WriteFile(t.Path() / "interactive.qzs", e2e::Sectioned(ChosenListScript()));
    const fs::path out = t.Path() / "out.txt";
    e2e::Child run;
    run.pid = ::fork();
    if (run.pid == 0)
    {
        ::setenv("DISPLAY", server.GetDisplay().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("TESSALY_DISPLAY_BACKEND", "window", 1);
        if (::chdir(t.Path().c_str()) != 0)
            ::_exit(126);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        const std::string program = (kBin / "tessaly-run").string();
        ::execl(program.c_str(), program.c_str(), "interactive.qzs", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(run.pid, 0);
    const auto dialogShown = [&]
    { return RunOnDisplay(server, "xdotool search --name InteractiveListDialog >/dev/null 2>&1") == 0; };

    // Ctrl+N runs the next level (typed again until the window takes it);
    // with "Return" the dialog comes back after it, and Escape there ends
    // the list.
    ASSERT_TRUE(WaitFor(dialogShown)) << e2e::ReadFile(out);
    int typed = 0;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            if (e2e::Contains(e2e::ReadFile(out), "Trial red\n"))
                return true;
            if (typed++ % 20 == 0)
                RunOnDisplay(server, "xdotool mousemove 300 250 key ctrl+n >/dev/null 2>&1");
            return false;
        }))
        << e2e::ReadFile(out);
    int status = 0;
    const bool ended = WaitFor(
        [&]
        {
            if (dialogShown())
                RunOnDisplay(server, "xdotool key Escape >/dev/null 2>&1");
            return ::waitpid(run.pid, &status, WNOHANG) == run.pid;
        });
    const std::string output = e2e::ReadFile(out);
    ASSERT_TRUE(ended) << "the run did not end on typed keys:\n" << output;
    run.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_FALSE(e2e::Contains(output, "default answer")) << output;
    EXPECT_TRUE(e2e::Contains(output, "After 1\n")) << output;
}
