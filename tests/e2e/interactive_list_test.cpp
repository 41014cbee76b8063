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

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/window_player.h"

namespace fs = std::filesystem;

namespace
{
const fs::path kInteractiveListBin = E2E_BIN_DIR;

// Opens the display "Display" (640 x 480) as d: the dialog's window.
const std::string kOpenDisplay = "    Dim info As DisplayDeviceInfo\r\n"
                                 "    info.XRes = 640\r\n"
                                 "    info.YRes = 480\r\n"
                                 "    info.ColorDepth = 32\r\n"
                                 "    info.DisplayIndex = 1\r\n"
                                 "    Dim d As New DisplayDevice\r\n"
                                 "    d.Name = \"Display\"\r\n"
                                 "    d.Open info\r\n";

// A list of two levels ("red", "green") made interactive, with a text
// display as its cover, and run once on a display; each trial prints its
// level, and the depth of the context after.
std::string ChosenListScript()
{
    return "Dim c As Context\r\n"
           "Sub TrialProc_Run(x As Variant)\r\n"
           "    Debug.Print \"Trial \" & c.GetAttrib(\"Stim\")\r\n"
           "End Sub\r\n"
           "Sub Main()\r\n" +
           kOpenDisplay +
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

} // namespace

TEST(InteractiveListRun, TheDialogTakesItsDefaultAnswerAndLogsIt)
{
    const std::string design = ChosenListScript();
    e2e::TempFolder t;
    e2e::WriteFile(t.Path() / "interactive.qzs", e2e::Sectioned(design));
    std::string output;
    const int rc = e2e::RunCommand("cd " + e2e::Quote(t.Path()) + " && " +
                                       e2e::Quote(kInteractiveListBin / "tessaly-run") + " interactive.qzs",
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
    e2e::WindowSession session;
    std::string error;
    if (!session.Start(1024, 768, true, error))
        GTEST_SKIP() << error;
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    e2e::WriteFile(t.Path() / "interactive.qzs", e2e::Sectioned(ChosenListScript()));
    const fs::path out = t.Path() / "out.txt";
    e2e::Child run;
    run.pid = session.Launch(kInteractiveListBin / "tessaly-run", {"interactive.qzs"}, out, t.Path());
    ASSERT_GT(run.pid, 0);
    const auto dialogShown = [&]
    { return session.Run("xdotool search --name InteractiveListDialog >/dev/null 2>&1") == 0; };

    // Ctrl+N runs the next level (typed again until the window takes it);
    // with "Return" the dialog comes back after it, and Escape there ends
    // the list.
    ASSERT_TRUE(e2e::WaitFor(dialogShown)) << e2e::ReadFile(out);
    int typed = 0;
    ASSERT_TRUE(e2e::WaitFor(
        [&]
        {
            if (e2e::Contains(e2e::ReadFile(out), "Trial red\n"))
                return true;
            if (typed++ % 20 == 0)
                session.PointAt(300, 250, "key ctrl+n");
            return false;
        }))
        << e2e::ReadFile(out);
    int status = 0;
    const bool ended = e2e::WaitFor(
        [&]
        {
            if (dialogShown())
                session.Run("xdotool key Escape >/dev/null 2>&1");
            return e2e::HasEnded(run.pid, status);
        });
    const std::string output = e2e::ReadFile(out);
    ASSERT_TRUE(ended) << "the run did not end on typed keys:\n" << output;
    run.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_FALSE(e2e::Contains(output, "default answer")) << output;
    EXPECT_TRUE(e2e::Contains(output, "After 1\n")) << output;
}

// Reading ahead in an interactive list sees the cells queued for the
// experimenter's choice and nothing past them (what comes then is the next
// choice or the run's end): every queued trial runs, each value read ahead
// comes next, the cells still to come count the ones read ahead, and a look
// ahead past the queue, or before anything is chosen, reads an empty text
// without asking or ending anything. The script queues the list's four
// levels (a reset before MakeInteractive), which the dialog's default
// answer runs.
TEST(InteractiveListRun, ReadingAheadRunsEveryQueuedTrial)
{
    const std::string design =
        "Dim c As Context\r\n"
        "Dim l As List\r\n"
        "Dim p As Procedure\r\n"
        "Sub TrialProc_Run(x As Variant)\r\n"
        "    Debug.Print \"Trial \" & c.GetAttrib(\"Stim\") & \" left \" & l.Order.Count & "
        "\" next [\" & l.PeekAttrib(\"Stim\") & \"]\"\r\n"
        "End Sub\r\n"
        "Sub RunQueued(name As String, peekFirst As Boolean)\r\n"
        "    Set l = New List\r\n"
        "    l.Name = name\r\n"
        "    l.AddAttrib \"Stim\"\r\n"
        "    l.AddLevel \"1\"\r\n"
        "    l.AddLevel \"2\"\r\n"
        "    l.AddLevel \"3\"\r\n"
        "    l.AddLevel \"4\"\r\n"
        "    l.SetAttrib 1, \"Stim\", \"a\"\r\n"
        "    l.SetAttrib 2, \"Stim\", \"b\"\r\n"
        "    l.SetAttrib 3, \"Stim\", \"c\"\r\n"
        "    l.SetAttrib 4, \"Stim\", \"d\"\r\n"
        "    l.SetProc \"TrialProc\"\r\n"
        "    l.Reset\r\n"
        "    l.MakeInteractive\r\n"
        "    If peekFirst Then Debug.Print \"Before the run [\" & l.PeekAttrib(\"Stim\") & \"]\"\r\n"
        "    l.Run c\r\n"
        "    Debug.Print \"After \" & c.Depth\r\n"
        "End Sub\r\n"
        "Sub Main()\r\n" +
        kOpenDisplay +
        "    Set c = New Context\r\n"
        "    c.PushNewFrame\r\n"
        "    Set p = New Procedure\r\n"
        "    p.Name = \"TrialProc\"\r\n"
        "    p.Subroutine = \"TrialProc_Run\"\r\n"
        "    RunQueued \"Queued\", False\r\n"
        "    RunQueued \"PeekedFirst\", True\r\n"
        "    c.PopFrame\r\n"
        "    d.Close\r\n"
        "End Sub\r\n";
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    e2e::WriteFile(t.Path() / "interactive.qzs", e2e::Sectioned(design));
    std::string output;
    const int rc = e2e::RunCommand("cd " + e2e::Quote(t.Path()) + " && " +
                                       e2e::Quote(kInteractiveListBin / "tessaly-run") + " interactive.qzs",
                                   output);
    EXPECT_EQ(rc, 0) << output;
    const std::string trials = "Trial a left 3 next [b]\n"
                               "Trial b left 2 next [c]\n"
                               "Trial c left 1 next [d]\n"
                               "Trial d left 0 next []\n"
                               "After 1\n";
    for (const char* list : {"Queued", "PeekedFirst"})
    {
        SCOPED_TRACE(list);
        EXPECT_TRUE(e2e::Contains(output, std::string("dialog: InteractiveListDialog: ") + list +
                                              " -> Run 4 rows from row 1, 1 Cycles then Terminate"))
            << output;
    }
    const size_t first = output.find("Terminate (no one to ask: default answer)\n" + trials);
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_NE(output.find("Terminate (no one to ask: default answer)\n" + trials, first + 1),
              std::string::npos)
        << output;
    // Before the run the experimenter has not chosen yet: nothing to read,
    // and nobody is asked until the run draws.
    EXPECT_TRUE(
        e2e::Contains(output, "After 1\nBefore the run []\ndialog: InteractiveListDialog: PeekedFirst"))
        << output;
}
