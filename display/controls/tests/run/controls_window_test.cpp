// The three-button slide in the window back-end on a private X server,
// answered by real mouse clicks that xdotool makes: the clicks reach the
// button device through the mouse and SDL's events, and the slide logs
// RESP and RT. Skipped with the reason when Xvfb or xdotool is absent
// (scripts/setup.sh installs both).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
const fs::path kBin = RUN_BIN_DIR;

std::string Script()
{
    auto button = [](const char* name, const char* x)
    {
        return std::string("<SlideObject><TypeName>SlideButton</TypeName><Name>") + name + "</Name><X>" + x +
               "</X><Y>50%</Y><Width>120</Width><Height>80</Height></SlideObject>";
    };
    const std::string section =
        "  <DataSection Guid=\"{5A0C1B11-0001-4C1E-9A52-5D1E7F0000AB}\">\r\n"
        "    <ComposaItem><Name>Choose</Name><ObjectData><Duration>-1</Duration><OnsetSync>1</OnsetSync>"
        "<SlideStates><SlideState><Name>Default</Name><BackColor>black</BackColor><SlideObjects>" +
        button("Left", "25%") + button("Middle", "50%") + button("Right", "75%") +
        "</SlideObjects></SlideState></SlideStates></ObjectData></ComposaItem>\r\n"
        "  </DataSection>\r\n";
    const std::string design =
        std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(640, 480) +
        "    Dim m As New MouseDevice\r\n"
        "    m.Name = \"Mouse\"\r\n"
        "    Dim minfo As MouseDeviceInfo\r\n"
        "    m.Open minfo\r\n"
        "    Dim b As New ButtonDevice\r\n"
        "    b.Name = \"Buttons\"\r\n"
        "    Dim binfo As ButtonDeviceInfo\r\n"
        "    binfo.ResponseTypes = qzButtonResponseTypeClick\r\n"
        "    binfo.DblClickTime = 500\r\n"
        "    binfo.LongpressTime = 1000\r\n"
        "    binfo.FixationTime = 3000\r\n"
        "    b.Open binfo\r\n"
        "    b.AttachDevice m\r\n"
        "    Dim sl As New Slide\r\n"
        "    sl.Name = \"Choose\"\r\n"
        "    sl.Guid = \"{5A0C1B11-0001-4C1E-9A52-5D1E7F0000AB}\"\r\n"
        "    sl.LoadProperties\r\n"
        "    Dim i As Long\r\n"
        "    For i = 1 To 2\r\n"
        "        sl.InputMasks.Reset\r\n"
        "        sl.InputMasks.Add b.CreateInputMask(\"{Left}{Middle}{Right}\", \"{Middle}\", "
        "-1, 1, qzEndResponseActionTerminate, True, \"\", \"\")\r\n"
        "        sl.Run\r\n"
        "        Print \"Trial \" & i & \" \" & sl.RESP & \" \" & sl.ACC & \" \" & (sl.RT > 0)\r\n"
        "    Next\r\n"
        "End Sub\r\n";
    std::string script = e2e::Sectioned(design);
    e2e::ReplaceEvery(script, "</DataSections>", section + "</DataSections>");
    return script;
}

} // namespace

TEST(ControlsWindow, ClicksOnTheMiddleButtonAnswerTheSlide)
{
    XvfbServer server;
    std::string error;
    if (!server.Start(640, 480, error))
        GTEST_SKIP() << error;
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const fs::path script = t.Path() / "script.qzs";
    e2e::WriteFile(script, Script());
    const fs::path out = t.Path() / "out.txt";

    e2e::Child run;
    run.pid = ::fork();
    if (run.pid == 0)
    {
        ::setenv("DISPLAY", server.GetDisplay().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("TESSALY_DISPLAY_BACKEND", "window", 1);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        const std::string bin = (kBin / "tessaly-run").string();
        ::execl(bin.c_str(), bin.c_str(), script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(run.pid, 0);
    // Clicks on the middle button until the run ends (no window manager:
    // the pointer over the window gives it the input).
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i)
    {
        RunOnDisplay(server, "xdotool mousemove 320 240 click 1 >/dev/null 2>&1");
        for (int j = 0; j < 10 && !ended; ++j)
        {
            ended = ::waitpid(run.pid, &status, WNOHANG) == run.pid;
            if (!ended)
                ::usleep(20000);
        }
    }
    const std::string output = e2e::ReadFile(out);
    ASSERT_TRUE(ended) << "the run did not end on clicks:\n" << output;
    run.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Trial 1 {Middle} 1 True\n")) << output;
    EXPECT_TRUE(e2e::Contains(output, "Trial 2 {Middle} 1 True\n")) << output;
}
