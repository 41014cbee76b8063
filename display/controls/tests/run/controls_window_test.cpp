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

#include <chrono>
#include <filesystem>
#include <string>

#include "display/controls/tests/run/dialog_text_box.h"
#include "display/controls/tests/run/questionnaire.h"
#include "platform/gfx/image_file.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{
const fs::path kControlsWindowBin = RUN_BIN_DIR;

// A private X server and a folder for each test, and the run of a script
// in the window back-end on it, its output in out.txt.
class ControlsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        if (!m_session.Start(640, 480, true, error))
            GTEST_SKIP() << error;
        ASSERT_FALSE(m_folder.Path().empty());
    }
    // Starts tessaly-run on the script; false when it could not start.
    bool Launch(const std::string& script)
    {
        const fs::path file = m_folder.Path() / "script.qzs";
        e2e::WriteFile(file, script);
        m_run.pid = m_session.Launch(kControlsWindowBin / "tessaly-run", {file.string()}, Out());
        return m_run.pid > 0;
    }
    fs::path Out() const { return m_folder.Path() / "out.txt"; }

    e2e::WindowSession m_session;
    e2e::TempFolder m_folder;
    e2e::Child m_run;
};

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

TEST_F(ControlsWindow, ClicksOnTheMiddleButtonAnswerTheSlide)
{
    ASSERT_TRUE(Launch(Script()));
    e2e::WindowSession& session = m_session;
    e2e::Child& run = m_run;
    const fs::path out = Out();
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

TEST_F(ControlsWindow, AQuestionnaireIsAnsweredByAClickADragAndAClickOnTheAxis)
{
    ASSERT_TRUE(Launch(QuestionnaireScript()));
    e2e::WindowSession& session = m_session;
    e2e::Child& run = m_run;
    const fs::path out = Out();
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

namespace
{
// The screen as an image; null when it could not be taken.
std::shared_ptr<tessaly::display::Surface> Screenshot(const e2e::WindowSession& session,
                                                      const fs::path& folder)
{
    const fs::path shot = folder / "screen.png";
    std::shared_ptr<tessaly::display::Surface> screen;
    std::string error;
    if (session.Run("import -window root " + e2e::Quote(shot)) != 0 ||
        !tessaly::gfx::LoadImageFile(shot, screen, error))
        return nullptr;
    return screen;
}

// Screenshots until the dialog's text box shows the caret after more
// than `more` dark pixels of text, for at most 20 s (a screenshot alone can
// take a second on a machine running a sanitized suite); the last look.
controlsrun::TextBoxLook WaitForText(const e2e::WindowSession& session, const fs::path& folder, int32_t more)
{
    controlsrun::TextBoxLook look;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (const auto screen = Screenshot(session, folder))
            look = controlsrun::ReadTextBox(*screen);
        if (look.found && look.caret && look.textPixels > more)
            break;
        ::usleep(100000);
    }
    return look;
}
} // namespace

TEST_F(ControlsWindow, AnInputDialogShowsItsDefaultTextWhatIsTypedAndTheCaret)
{
    const std::string design = std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(640, 480) +
                               "    Dim k As New KeyboardDevice\r\n"
                               "    k.Name = \"Keyboard\"\r\n"
                               "    Dim kinfo As KeyboardDeviceInfo\r\n"
                               "    k.Open kinfo\r\n" +
                               controlsrun::MouseButtonDeviceLines("qzButtonResponseTypeClick", "") +
                               "    Debug.Print \"Asking\"\r\n"
                               "    Print \"Input [\" & d.InputBox(\"Name?\", \"ab\", \"Title\") & \"]\"\r\n"
                               "End Sub\r\n";
    ASSERT_TRUE(Launch(e2e::Sectioned(design)));
    e2e::WindowSession& session = m_session;
    e2e::Child& run = m_run;
    const fs::path out = Out();
    const fs::path folder = m_folder.Path();
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::Contains(e2e::ReadFile(out), "Asking\n"); }))
        << e2e::ReadFile(out);
    // The default text and the caret, then more text once three letters
    // are typed (no window manager: the pointer over the window gives it
    // the keyboard).
    const controlsrun::TextBoxLook before = WaitForText(session, folder, 10);
    ASSERT_TRUE(before.found && before.caret && before.textPixels > 10)
        << "the default text and the caret are not in the box:\n"
        << before.picture;
    session.Run("xdotool mousemove --sync 320 400 type --delay 50 xyz >/dev/null 2>&1");
    const controlsrun::TextBoxLook after = WaitForText(session, folder, before.textPixels + 15);
    EXPECT_TRUE(after.caret && after.textPixels > before.textPixels + 15)
        << "what was typed is not in the box:\n"
        << before.picture << "\n"
        << after.picture;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 20 && !ended; ++i)
    {
        session.Run("xdotool key Return >/dev/null 2>&1");
        ended = e2e::WaitFor([&] { return e2e::HasEnded(run.pid, status); }, 50);
    }
    const std::string output = e2e::ReadFile(out);
    ASSERT_TRUE(ended) << "the dialog did not end on ENTER:\n" << output;
    run.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Input [abxyz]\n")) << output;
}
