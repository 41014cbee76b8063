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

#include "display/controls/tests/run/questionnaire.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{
const fs::path kControlsWindowBin = RUN_BIN_DIR;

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
    e2e::WindowSession session;
    std::string error;
    if (!session.Start(640, 480, true, error))
        GTEST_SKIP() << error;
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const fs::path script = t.Path() / "script.qzs";
    e2e::WriteFile(script, Script());
    const fs::path out = t.Path() / "out.txt";

    e2e::Child run;
    run.pid = session.Launch(kControlsWindowBin / "tessaly-run", {script.string()}, out);
    ASSERT_GT(run.pid, 0);
    // Clicks on the middle button until the run ends (no window manager:
    // the pointer over the window gives it the input).
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i)
    {
        session.Run("xdotool mousemove 320 240 click 1 >/dev/null 2>&1");
        for (int j = 0; j < 10 && !ended; ++j)
        {
            ended = e2e::HasEnded(run.pid, status);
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

namespace
{
// The questionnaire in a window, answered by the mouse: a point of the
// choice, then the slider's value set by dragging its indicator and by a
// click on its axis.
std::string QuestionnaireScript()
{
    const std::string design =
        std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(640, 480) +
        controlsrun::MouseButtonDeviceLines("qzButtonResponseTypeClick Or qzButtonResponseTypeCheck Or "
                                            "qzButtonResponseTypeDown",
                                            "    binfo.DblClickTime = 500\r\n"
                                            "    binfo.LongpressTime = 1000\r\n"
                                            "    binfo.FixationTime = 3000\r\n") +
        controlsrun::QuestionnaireSlideLines() +
        "    sl.InputMasks.Add b.CreateInputMask(\"{Q1Item4.Check}{S1Axis.Down}\", \"\", -1, 2, "
        "qzEndResponseActionTerminate, True, \"\", \"\")\r\n"
        "    Debug.Print \"Armed\"\r\n"
        "    sl.Run\r\n"
        "    Dim dragged As Boolean\r\n"
        "    Dim i As Long\r\n"
        "    Dim values As String\r\n"
        "    For i = 1 To s.Responses.Count\r\n"
        "        values = values & \" \" & CSlideSliderResponse(s.Responses.Item(i)).Value\r\n"
        "        If CSlideSliderResponse(s.Responses.Item(i)).Value = \"30\" Then dragged = True\r\n"
        "    Next\r\n"
        "    Print \"Values\" & values\r\n"
        "    Print \"Answered \" & q.RESP & \" \" & q.ACC & \" \" & (q.RT > 0) & \" \" & s.RESP & \" \" & "
        "s.ACC & "
        "\" \" & (s.RT > 0) & \" \" & dragged & \" \" & (CSlideSliderResponse(s.Responses.Item(2)).Device Is "
        "Nothing)\r\n"
        "End Sub\r\n";
    std::string script = e2e::Sectioned(design);
    e2e::ReplaceEvery(script, "</DataSections>", controlsrun::QuestionnaireSection() + "</DataSections>");
    return script;
}
} // namespace

TEST(ControlsWindow, AQuestionnaireIsAnsweredByAClickADragAndAClickOnTheAxis)
{
    e2e::WindowSession session;
    std::string error;
    if (!session.Start(640, 480, true, error))
        GTEST_SKIP() << error;
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const fs::path script = t.Path() / "script.qzs";
    e2e::WriteFile(script, QuestionnaireScript());
    const fs::path out = t.Path() / "out.txt";
    e2e::Child run;
    run.pid = session.Launch(kControlsWindowBin / "tessaly-run", {script.string()}, out);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::Contains(e2e::ReadFile(out), "Armed\n"); }))
        << e2e::ReadFile(out);
    // The slider's axis runs from x 130 (0) to 510 (100) on y 336, its
    // indicator starting on 20 (x 206); the choice spans x 20 to 620 around
    // y 144, its fourth point in the cell from x 380. Repeated until the
    // run ends (no window manager: the pointer over the window gives it
    // the input).
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 20 && !ended; ++i)
    {
        ::usleep(300000);
        // The run's passes see the pointer held and moved only when the
        // steps are apart in time.
        session.Run(
            "xdotool mousemove --sync 206 336 sleep 0.2 mousedown 1 sleep 0.2 mousemove --sync 220 336 "
            "sleep 0.1 mousemove --sync 235 336 sleep 0.1 mousemove --sync 244 336 sleep 0.2 mouseup 1 "
            ">/dev/null 2>&1");
        session.Run("xdotool mousemove --sync 440 144 click 1 >/dev/null 2>&1");
        session.Run("xdotool mousemove --sync 320 336 click 1 >/dev/null 2>&1");
        ended = e2e::WaitFor([&] { return e2e::HasEnded(run.pid, status); }, 100);
    }
    const std::string output = e2e::ReadFile(out);
    ASSERT_TRUE(ended) << "the run did not end on the mouse's answers:\n" << output;
    run.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    // Point 4 (correct); 30 reached by the drag, then 50 by the click on the
    // axis, the mouse's device with it.
    EXPECT_TRUE(e2e::Contains(output, "Answered 4 1 True 50 1 True True False\n")) << output;
}
