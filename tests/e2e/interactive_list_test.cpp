// An interactive list in a headless run through tessaly-run: with the
// display open there is a window for the dialog, but no one to ask, so the
// dialog takes its default answer (nothing queued: the list's run ends)
// and the log says so; a prompt after a level was queued by the script
// never stops the run either.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{
const fs::path kBin = E2E_BIN_DIR;
} // namespace

TEST(InteractiveListRun, TheDialogTakesItsDefaultAnswerAndLogsIt)
{
    const std::string design = "Dim c As Context\r\n"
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
                               "    l.Run c\r\n"
                               "    Debug.Print \"After \" & c.Depth\r\n"
                               "    c.PopFrame\r\n"
                               "    d.Close\r\n"
                               "End Sub\r\n";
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
