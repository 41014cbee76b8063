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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "display/controls/tests/run/dialog_text_box.h"
#include "display/controls/tests/run/questionnaire.h"
#include "platform/gfx/image_file.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{
const fs::path kControlsWindowBin = RUN_BIN_DIR;

struct MouseAnswer;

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
        m_run.pid =
            m_session.Launch(kControlsWindowBin / "tessaly-run", {file.string()}, Out(), m_folder.Path());
        return m_run.pid > 0;
    }
    fs::path Out() const { return m_folder.Path() / "out.txt"; }
    // The questionnaire run, answered once by QuestionnaireAnswers(gap),
    // with the run stopped while it is answered when asked; the run's
    // output once it ended well (empty, with the failure, when it did not).
    std::string AnswerTheQuestionnaire(const MouseAnswer& answer, bool stopped);
    // The run's output after one click answered a text display in the
    // mouse's open mode, checked to have come when it was made.
    std::string ClickOncePromptly(const char* openMode);
    // Starts the script and, once it reports "Asking", presses ENTER every
    // 20 ms (in `enter`) with the pointer over the window, which without a
    // window manager gives it the keyboard; false when either did not start.
    // Starts the script and, once it reports "Asking", looks until its
    // dialog's box shows the default text and the caret; the last look.
    controlsrun::TextBoxLook LaunchUntilTheBoxShows(const std::string& script);
    bool LaunchWithEnterEvery20Ms(const std::string& script, e2e::Child& enter)
    {
        if (!Launch(script) ||
            !e2e::WaitFor([&] { return e2e::Contains(e2e::ReadFile(Out()), "Asking\n"); }) ||
            m_session.PointAt(320, 470, "") != 0)
            return false;
        enter.pid =
            m_session.Launch("/usr/bin/xdotool", {"key", "--repeat", "1000000", "--delay", "20", "Return"},
                             m_folder.Path() / "xdotool.txt");
        return enter.pid > 0;
    }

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
    // Until the run reports its end (generous: on a machine busy on every
    // core each trial takes its time).
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ended && std::chrono::steady_clock::now() < deadline)
    {
        session.PointAt(320, 240);
        ended = e2e::WaitFor([&] { return e2e::HasEnded(run.pid, status); }, 20);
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
        "    Dim rts As String\r\n"
        "    For i = 1 To s.Responses.Count\r\n"
        "        values = values & \" \" & CSlideSliderResponse(s.Responses.Item(i)).Value\r\n"
        "        rts = rts & \" \" & CSlideSliderResponse(s.Responses.Item(i)).RT\r\n"
        "        If CSlideSliderResponse(s.Responses.Item(i)).Value = \"30\" Then dragged = True\r\n"
        "    Next\r\n"
        "    Print \"Values\" & values\r\n"
        "    Print \"RTs\" & rts & \" choice \" & q.RT\r\n"
        "    Print \"Answered \" & q.RESP & \" \" & q.ACC & \" \" & (q.RT > 0) & \" \" & s.RESP & \" \" & "
        "s.ACC & "
        "\" \" & (s.RT > 0) & \" \" & dragged & \" \" & (CSlideSliderResponse(s.Responses.Item(2)).Device Is "
        "Nothing)\r\n"
        "    Print \"Times \" & q.RT & \" \" & s.RT\r\n"
        "End Sub\r\n";
    std::string script = e2e::Sectioned(design);
    e2e::ReplaceEvery(script, "</DataSections>", controlsrun::QuestionnaireSection() + "</DataSections>");
    return script;
}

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

// Screenshots until the questionnaire is on screen (the slider's red
// indicator on 20), for at most 20 s; whether it came.
bool WaitForTheQuestionnaire(const e2e::WindowSession& session, const fs::path& folder)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline)
        if (const auto screen = Screenshot(session, folder))
        {
            const uint32_t c = screen->GetPixelColor(206, 336);
            if (tessaly::display::RedOf(c) > 200 && tessaly::display::GreenOf(c) < 60 &&
                tessaly::display::BlueOf(c) < 60)
                return true;
        }
    return false;
}

// The mouse's answers: where the pointer goes first and what xdotool does
// from there. The slider's axis runs from x 130 (0) to 510 (100) on y 336,
// its indicator starting on 20 (x 206); the choice spans x 20 to 620 around
// y 144, its fourth point in the cell from x 380. No window manager: the
// pointer over the window gives it the input. The moves after the first are
// one xdotool's, which the server takes in order.
struct MouseAnswer
{
    int x;
    int y;
    std::string steps;
};

// The drag of the slider's indicator from 20 to 30, a click on the choice's
// fourth point and a click on the slider's axis at 50, each part `gap`
// seconds after the one before.
MouseAnswer DragChoiceAxis(const char* gap)
{
    return {206, 336,
            std::string("mousedown 1 mousemove 220 336 mousemove 235 336 mousemove 244 336 mouseup 1 sleep ") +
                gap + " mousemove 440 144 click 1 sleep " + gap + " mousemove 320 336 click 1"};
}

// A click on the slider's axis at 50, the drag of the indicator from where
// that click put it to 70, and a click on the choice's fourth point, each
// part `gap` seconds after the one before.
MouseAnswer AxisDragChoice(const char* gap)
{
    return {320, 336,
            std::string("click 1 sleep ") + gap +
                " mousedown 1 mousemove 340 336 mousemove 370 336 mousemove 396 336 mouseup 1 sleep " + gap +
                " mousemove 440 144 click 1"};
}

int AnswerByMouse(const e2e::WindowSession& session, const MouseAnswer& answer)
{
    return session.PointAt(answer.x, answer.y, answer.steps);
}

// The RTs the run printed: the slider's responses in order, then the
// choice's; empty when the line is missing.
std::vector<int32_t> PrintedRts(const std::string& output)
{
    std::vector<int32_t> rts;
    const size_t at = output.find("RTs ");
    if (at == std::string::npos)
        return rts;
    std::istringstream line(output.substr(at + 4, output.find('\n', at) - at - 4));
    std::string word;
    while (line >> word)
        if (word != "choice")
            rts.push_back(static_cast<int32_t>(std::strtol(word.c_str(), nullptr, 10)));
    return rts;
}
} // namespace

std::string ControlsWindow::AnswerTheQuestionnaire(const MouseAnswer& answer, bool stopped)
{
    if (!Launch(QuestionnaireScript()))
        return {};
    const fs::path out = Out();
    EXPECT_TRUE(e2e::WaitFor([&] { return e2e::Contains(e2e::ReadFile(out), "Armed\n"); }))
        << e2e::ReadFile(out);
    EXPECT_TRUE(WaitForTheQuestionnaire(m_session, m_folder.Path())) << e2e::ReadFile(out);
    const bool halted = stopped && ::kill(m_run.pid, SIGSTOP) == 0;
    const int answered = AnswerByMouse(m_session, answer);
    const bool resumed = !halted || ::kill(m_run.pid, SIGCONT) == 0;
    EXPECT_EQ(halted, stopped);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(answered, 0);
    int status = 0;
    const bool ended = e2e::WaitFor([&] { return e2e::HasEnded(m_run.pid, status); }, 6000);
    const std::string output = e2e::ReadFile(out);
    EXPECT_TRUE(ended) << "the run did not end on the mouse's answers:\n" << output;
    if (!ended)
        return {};
    m_run.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    return output;
}

TEST_F(ControlsWindow, AQuestionnaireIsAnsweredByAClickADragAndAClickOnTheAxis)
{
    // Each input once, as fast as xdotool makes them: none is lost, however
    // the run's passes fall between them.
    const std::string output = AnswerTheQuestionnaire(DragChoiceAxis("0"), false);
    // Point 4 (correct); 30 reached by the drag, then 50 by the click on the
    // axis, the mouse's device with it.
    EXPECT_TRUE(e2e::Contains(output, "Answered 4 1 True 50 1 True True False\n")) << output;
}

// A run that reads the window's events late (here: stopped while the
// participant answers, as a machine busy on every core may hold it) gets
// every press, move and release in order, each where and when it happened,
// applied against what the inputs before it made: the drag is still a drag,
// a press where an earlier click on the axis put the indicator takes the
// indicator, and every response carries the window system's time, half a
// second after the one before, not the moment the run read them.
TEST_F(ControlsWindow, AnswersReadLateReachTheSlideWithTheirOwnPlacesAndTimes)
{
    struct Case
    {
        const char* name;
        MouseAnswer answer;
        const char* values;
        const char* answered;
        // The order of the responses in time: indexes into the printed RTs
        // (the slider's responses, then the choice), each half a second after
        // the one before.
        std::vector<size_t> order;
    };
    const Case cases[] = {
        {"drag, choice, axis", DragChoiceAxis("0.5"), "Values 20 30 50\n",
         "Answered 4 1 True 50 1 True True False\n", {1, 3, 2}},
        {"axis, drag from there, choice", AxisDragChoice("0.5"), "Values 20 50 70\n",
         "Answered 4 1 True 70 0 True False False\n", {1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string output = AnswerTheQuestionnaire(c.answer, true);
        EXPECT_TRUE(e2e::Contains(output, c.values)) << output;
        EXPECT_TRUE(e2e::Contains(output, c.answered)) << output;
        const std::vector<int32_t> rts = PrintedRts(output);
        ASSERT_EQ(rts.size(), 4u) << output;
        for (size_t i = 1; i < c.order.size(); ++i)
            EXPECT_GE(rts[c.order[i]] - rts[c.order[i - 1]], 400) << output;
        // The slide's own RT is its last response's, the one made last of the
        // slider's.
        const size_t at = output.find("Times ");
        ASSERT_NE(at, std::string::npos) << output;
        int32_t choiceRt = 0, sliderRt = 0;
        ASSERT_EQ(std::sscanf(output.c_str() + at, "Times %d %d", &choiceRt, &sliderRt), 2) << output;
        EXPECT_EQ(sliderRt, rts[2]) << output;
        EXPECT_EQ(choiceRt, rts[3]) << output;
    }
}

namespace
{

// The keyboard and the mouse's button device that answer a dialog.
std::string DialogDeviceLines()
{
    return std::string("    Dim k As New KeyboardDevice\r\n"
                       "    k.Name = \"Keyboard\"\r\n"
                       "    Dim kinfo As KeyboardDeviceInfo\r\n"
                       "    k.Open kinfo\r\n") +
           controlsrun::MouseButtonDeviceLines("qzButtonResponseTypeClick", "");
}

// Sub Main's first lines for a dialog in the window: the display and the
// devices above.
std::string DialogRunStart()
{
    return std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(640, 480) + DialogDeviceLines();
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

controlsrun::TextBoxLook ControlsWindow::LaunchUntilTheBoxShows(const std::string& script)
{
    if (!Launch(script) || !e2e::WaitFor([&] { return e2e::Contains(e2e::ReadFile(Out()), "Asking\n"); }))
        return {};
    return WaitForText(m_session, m_folder.Path(), 10);
}

namespace
{
// Presses ENTER until the run reports its end (a key pressed while the run
// still draws the last letter is taken after it), for at most 60 s;
// whether it ended, with its status.
bool EnterUntilEnded(const e2e::WindowSession& session, e2e::Child& run, int& status)
{
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < deadline)
    {
        session.Run("xdotool key Return >/dev/null 2>&1");
        ended = e2e::WaitFor([&] { return e2e::HasEnded(run.pid, status); }, 50);
    }
    return ended;
}
} // namespace

TEST_F(ControlsWindow, AnInputDialogShowsItsDefaultTextWhatIsTypedAndTheCaret)
{
    const std::string design = DialogRunStart() +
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
    session.PointAt(320, 400, "type --delay 50 xyz");
    const controlsrun::TextBoxLook after = WaitForText(session, folder, before.textPixels + 15);
    EXPECT_TRUE(after.caret && after.textPixels > before.textPixels + 15)
        << "what was typed is not in the box:\n"
        << before.picture << "\n"
        << after.picture;
    int status = 0;
    const bool ended = EnterUntilEnded(session, run, status);
    const std::string output = e2e::ReadFile(out);
    ASSERT_TRUE(ended) << "the dialog did not end on ENTER:\n" << output;
    run.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Input [abxyz]\n")) << output;
}

namespace
{
// The rows of the column that show the dialog's navy title bar, and those
// from the bar down to the text box that show neither the dialog's silver
// nor its dark prompt text (the picture under the dialog showing through).
struct DialogColumn
{
    int32_t titleRows = 0;
    int32_t foreignRows = 0;
};

DialogColumn ReadDialogColumn(const tessaly::display::Surface& screen, int32_t x)
{
    DialogColumn column;
    const int32_t h = screen.GetHeight();
    int32_t y = 0;
    while (y < h && controlsrun::ScreenPixel(screen, x, y) != 0x000080u)
        ++y;
    for (; y < h && controlsrun::ScreenPixel(screen, x, y) == 0x000080u; ++y)
        ++column.titleRows;
    for (; y < h && controlsrun::ScreenPixel(screen, x, y) != 0xFFFFFFu; ++y)
    {
        const uint32_t p = controlsrun::ScreenPixel(screen, x, y);
        const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (p != 0xC0C0C0u && r + g + b >= 300 && !(r == g && g == b))
            ++column.foreignRows;
    }
    return column;
}
} // namespace

// A movie left playing (StopAfter False) goes on under an input dialog: the
// dialog's title bar and prompt stay on top of its pictures, frame after
// frame, and the screen under the dialog is the movie's again after it.
TEST_F(ControlsWindow, AMovieLeftPlayingStaysUnderAnInputDialog)
{
    const fs::path movie = m_folder.Path() / "yellow.mp4";
    std::string made;
    ASSERT_EQ(e2e::RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=yellow:s=640x480:r=25:d=60 "
                              "-c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
                                  e2e::Quote(movie),
                              made),
              0)
        << made;
    const std::string design = std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(640, 480) +
                               DialogDeviceLines() +
                               "    Dim mv As New MovieDisplay\r\n"
                               "    mv.Name = \"Movie\"\r\n"
                               "    Set mv.DisplayDevice = d\r\n"
                               "    mv.Filename = \"" +
                               movie.string() +
                               "\"\r\n"
                               "    mv.StopAfter = False\r\n"
                               "    mv.Load\r\n"
                               "    mv.Duration = 0\r\n"
                               "    mv.Run\r\n"
                               "    Debug.Print \"Asking\"\r\n"
                               "    Print \"Input [\" & d.InputBox(\"Name?\", \"ab\", \"Title\") & \"]\"\r\n"
                               "    mv.Stop\r\n"
                               "End Sub\r\n";
    ASSERT_TRUE(Launch(e2e::Sectioned(design)));
    // Generous: on a machine busy on every core the movie loads slowly.
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::Contains(e2e::ReadFile(Out()), "Asking\n"); }, 6000))
        << e2e::ReadFile(Out());
    const controlsrun::TextBoxLook box = WaitForText(m_session, m_folder.Path(), 10);
    EXPECT_TRUE(box.found && box.caret) << "the dialog's text box is not on the screen:\n" << box.picture;
    // Looks while the movie plays on: each shows the whole title bar and
    // nothing of the movie between it and the text box.
    int32_t looks = 0;
    for (int i = 0; i < 5; ++i)
    {
        const auto screen = Screenshot(m_session, m_folder.Path());
        if (!screen)
            continue;
        ++looks;
        const DialogColumn column = ReadDialogColumn(*screen, 450);
        EXPECT_GE(column.titleRows, 12) << "look " << i;
        EXPECT_EQ(column.foreignRows, 0) << "look " << i;
    }
    EXPECT_GE(looks, 3);
    int status = 0;
    const bool ended = EnterUntilEnded(m_session, m_run, status);
    const std::string output = e2e::ReadFile(Out());
    ASSERT_TRUE(ended) << "the dialog did not end on ENTER:\n" << output;
    m_run.pid = -1;
    EXPECT_TRUE(e2e::Contains(output, "Input [ab]\n")) << output;
}

// Ending an input dialog puts the screen under it back while the display's
// presentation thread may still be reading the frame the last typed letter
// made: the copy waits its turn instead of ending the run. Two hundred
// dialogs in a row, each answered by ENTER as fast as the keyboard repeats
// it, all end, and the screen under the last one is put back.
TEST_F(ControlsWindow, TwoHundredInputDialogsInARowEachPutTheScreenBack)
{
    const fs::path go = m_folder.Path() / "go";
    const std::string design = DialogRunStart() +
                               "    Dim i As Long\r\n"
                               "    Dim answer As String\r\n"
                               "    Debug.Print \"Asking\"\r\n"
                               "    For i = 1 To 200\r\n"
                               "        answer = d.InputBox(\"Name?\", \"ab\", \"Title\")\r\n"
                               "        Debug.Print \"Ended \" & i\r\n"
                               "    Next\r\n"
                               "    Debug.Print \"Done\"\r\n"
                               "    Do While Dir$(\"go\") = \"\"\r\n"
                               "        Sleep 10\r\n"
                               "    Loop\r\n"
                               "End Sub\r\n";
    e2e::Child enter;
    ASSERT_TRUE(LaunchWithEnterEvery20Ms(e2e::Sectioned(design), enter)) << e2e::ReadFile(Out());
    const fs::path out = Out();
    int status = 0;
    bool ended = false;
    // Generous: a machine busy on every core shows each dialog slowly.
    const bool done = e2e::WaitFor(
        [&]
        {
            ended = e2e::HasEnded(m_run.pid, status);
            return ended || e2e::Contains(e2e::ReadFile(out), "Done\n");
        },
        60000);
    ::kill(enter.pid, SIGKILL);
    ::waitpid(enter.pid, nullptr, 0);
    enter.pid = -1;
    std::string output = e2e::ReadFile(out);
    ASSERT_TRUE(done) << "the dialogs did not all end:\n" << output;
    ASSERT_FALSE(ended) << output;
    EXPECT_TRUE(e2e::Contains(output, "Ended 200\n")) << output;
    // The area under the dialog shows the display's background again, as
    // the corner does.
    bool putBack = false;
    uint32_t centre = 0, corner = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!putBack && std::chrono::steady_clock::now() < deadline)
    {
        if (const auto screen = Screenshot(m_session, m_folder.Path()))
        {
            centre = screen->GetPixelColor(320, 240);
            corner = screen->GetPixelColor(4, 4);
            putBack = centre == corner && (centre & 0xFFFFFF) != 0xC0C0C0;
        }
    }
    EXPECT_TRUE(putBack) << std::hex << "centre " << centre << " corner " << corner;
    e2e::WriteFile(go, "");
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::HasEnded(m_run.pid, status); }, 6000)) << e2e::ReadFile(out);
    m_run.pid = -1;
    output = e2e::ReadFile(out);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_FALSE(e2e::Contains(output, "11036")) << output;
}

// ENTER pressed while an input dialog sets itself up (its default typed
// into the box letter by letter, the focus moved onto the box) waits for
// it: the answer is the whole default the box shows, never the part of it
// typed so far. Forty dialogs, ENTER every 20 ms throughout.
TEST_F(ControlsWindow, EnterDuringAnInputDialogsSetUpAnswersTheWholeDefault)
{
    const int dialogs = 40;
    const std::string design = DialogRunStart() +
                               "    Dim i As Long\r\n"
                               "    Debug.Print \"Asking\"\r\n"
                               "    For i = 1 To " +
                               std::to_string(dialogs) +
                               "\r\n"
                               "        Debug.Print \"Answer \" & i & \" [\" & d.InputBox(\"Number?\", "
                               "\"12345678901234567890\", \"Title\") & \"]\"\r\n"
                               "    Next\r\n"
                               "    Debug.Print \"Done\"\r\n"
                               "End Sub\r\n";
    e2e::Child enter;
    ASSERT_TRUE(LaunchWithEnterEvery20Ms(e2e::Sectioned(design), enter)) << e2e::ReadFile(Out());
    const fs::path out = Out();
    int status = 0;
    // Generous: a machine busy on every core shows each dialog slowly.
    const bool ended = e2e::WaitFor([&] { return e2e::HasEnded(m_run.pid, status); }, 12000);
    ::kill(enter.pid, SIGKILL);
    ::waitpid(enter.pid, nullptr, 0);
    enter.pid = -1;
    const std::string output = e2e::ReadFile(out);
    ASSERT_TRUE(ended) << "the dialogs did not all end:\n" << output;
    m_run.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    ASSERT_TRUE(e2e::Contains(output, "Done\n")) << output;
    int whole = 0;
    for (int i = 1; i <= dialogs; ++i)
        if (e2e::Contains(output, "Answer " + std::to_string(i) + " [12345678901234567890]\n"))
            ++whole;
    EXPECT_EQ(whole, dialogs) << output;
}

// A display that cannot open in a window says why, up to the script: which
// display the window system was asked for and what the system answered
// (here: no X server listens on that display's number).
TEST(ControlsWindowOpen, ADisplayThatCannotOpenInAWindowSaysWhichDisplayAndWhy)
{
    int number = 900;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    e2e::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const fs::path script = folder.Path() / "script.qzs";
    e2e::WriteFile(script, e2e::Sectioned(std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(640, 480) +
                                          "    Print \"Opened\"\r\nEnd Sub\r\n"));
    std::string output;
    const int status =
        e2e::RunCommand("DISPLAY=:" + std::to_string(number) +
                            " SDL_VIDEODRIVER=x11 TESSALY_DISPLAY_BACKEND=window "
                            "TESSALY_DIALOGS=scripted " +
                            e2e::Quote(kControlsWindowBin / "tessaly-run") + " " + e2e::Quote(script),
                        output);
    EXPECT_NE(status, 0) << output;
    EXPECT_FALSE(e2e::Contains(output, "Opened")) << output;
    EXPECT_TRUE(e2e::Contains(output, "X display ':" + std::to_string(number) + "'")) << output;
    EXPECT_TRUE(e2e::Contains(output, "no X server at /tmp/.X11-unix/X" + std::to_string(number))) << output;
    EXPECT_FALSE(e2e::Contains(output, "Message: ''")) << output;
}

// Text is never changed without a word: a default with a letter beyond
// ASCII comes back whole, and a letter beyond ASCII that the keyboard types
// is taken and shown. The letter has a key of its own in the server's map
// before the run starts (one no key name stands for): a key xdotool maps to
// it only for the moment is read after the map is put back when a busy run
// is slow to read it, and then types nothing.
TEST_F(ControlsWindow, AnInputDialogKeepsADefaultBeyondAsciiAndTakesATypedAccent)
{
    ASSERT_EQ(m_session.Run("xmodmap -e 'keycode 248 = eacute Eacute'"), 0);
    const std::string design = DialogRunStart() +
                               "    Debug.Print \"Asking\"\r\n"
                               "    Print \"Input [\" & d.InputBox(\"Name?\", \"Zo\" & ChrW(235)) & "
                               "\"]\"\r\n"
                               "End Sub\r\n";
    const controlsrun::TextBoxLook before = LaunchUntilTheBoxShows(e2e::Sectioned(design));
    ASSERT_TRUE(before.found && before.caret && before.textPixels > 10)
        << "the default text and the caret are not in the box:\n"
        << before.picture << e2e::ReadFile(Out());
    m_session.PointAt(320, 400, "type --delay 50 \xC3\xA9");
    const controlsrun::TextBoxLook after = WaitForText(m_session, m_folder.Path(), before.textPixels + 5);
    EXPECT_TRUE(after.caret && after.textPixels > before.textPixels + 5)
        << "the typed letter is not in the box:\n"
        << before.picture << "\n"
        << after.picture;
    int status = 0;
    const bool ended = EnterUntilEnded(m_session, m_run, status);
    const std::string output = e2e::ReadFile(Out());
    ASSERT_TRUE(ended) << "the dialog did not end on ENTER:\n" << output;
    m_run.pid = -1;
    EXPECT_TRUE(e2e::Contains(output, "Input [Zo\xC3\xAB\xC3\xA9]\n")) << output;
}

// Every letter typed reaches the box, those beyond ASCII too, however
// late the run reads them. xdotool types a letter the keyboard map lacks by
// binding a spare key to it for a few milliseconds, and a run that reads
// the press after the map was put back (here: stopped while the letters
// are typed, as a machine busy on every core may hold it; or slow to draw
// each letter) got nothing, or the next letter's binding. Both input
// dialogs; letters beyond ASCII between ASCII ones; with the map as the
// server starts it and with é given a key of its own (xmodmap: é needs no
// binding, ß still does). A run stopped while typing holds its letters
// only where the server records the bindings for it (the RECORD extension,
// which Xvfb has, and a build with libXtst, which scripts/setup.sh
// installs).
TEST_F(ControlsWindow, EveryLetterTypedBeyondAsciiReachesTheBox)
{
    const std::string typed = "\xC3\xA9x\xC3\x9F\xC3\xA9\xC3\xB1y\xC3\xB8\xC3\xA9\xC3\x9F"
                              "\xC3\xA9\xC3\xA9z\xC3\x9F\xC3\xB1\xC3\xB8\xC3\xA9\xC3\x9F\xC3\xA9\xC3\xB1"
                              "\xC3\xB8\xC3\xA9\xC3\x9F\xC3\xA9\xC3\xB1\xC3\xB8";
    struct Case
    {
        const char* dialog;
        const char* keyboard; // run before the run starts; empty: the server's own map
        bool stopped;
    };
    const Case cases[] = {
        {"InputBox", "", true},
        {"AskBox", "", true},
        {"InputBox", "xmodmap -e 'keycode 248 = eacute Eacute'", true},
        {"AskBox", "xmodmap -e 'keycode 248 = eacute Eacute'", true},
        {"InputBox", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.dialog) + " " + c.keyboard + (c.stopped ? " stopped" : ""));
        if (*c.keyboard)
        {
            ASSERT_EQ(m_session.Run(c.keyboard), 0);
        }
        const std::string design = DialogRunStart() +
                                   "    Debug.Print \"Asking\"\r\n"
                                   "    Print \"Input [\" & d." +
                                   c.dialog +
                                   "(\"Name?\", \"ab\") & \"]\"\r\n"
                                   "End Sub\r\n";
        const controlsrun::TextBoxLook before = LaunchUntilTheBoxShows(e2e::Sectioned(design));
        ASSERT_TRUE(before.found && before.caret && before.textPixels > 10)
            << "the default text and the caret are not in the box:\n"
            << before.picture << e2e::ReadFile(Out());
        const bool halted = c.stopped && ::kill(m_run.pid, SIGSTOP) == 0;
        EXPECT_EQ(m_session.PointAt(320, 400, "type " + e2e::Quote(typed)), 0);
        EXPECT_EQ(halted, c.stopped);
        if (halted)
        {
            EXPECT_EQ(::kill(m_run.pid, SIGCONT), 0);
        }
        int status = 0;
        const bool ended = EnterUntilEnded(m_session, m_run, status);
        const std::string output = e2e::ReadFile(Out());
        ASSERT_TRUE(ended) << "the dialog did not end on ENTER:\n" << output;
        m_run.pid = -1;
        EXPECT_TRUE(e2e::Contains(output, "Input [ab" + typed + "]\n")) << output;
        if (*c.keyboard)
        {
            ASSERT_EQ(m_session.Run("setxkbmap us"), 0);
        }
    }
}

// Dialog after dialog in one run, the two input dialogs in turn, each
// answered by letters beyond ASCII and ENTER typed while its box is on
// screen, every other one while the run is stopped: every answer holds
// every letter. (Run with the count raised to 200 beside a busy loop per
// core and more when the typing or the witness of the keys changes.)
TEST_F(ControlsWindow, EveryLetterBeyondAsciiReachesDialogAfterDialog)
{
    const int dialogs = 10;
    const std::string typed = "\xC3\xA9x\xC3\x9F\xC3\xB1\xC3\xB8\xC3\xA9";
    const std::string design = DialogRunStart() +
                               "    Dim i As Long\r\n"
                               "    Dim answer As String\r\n"
                               "    For i = 1 To " +
                               std::to_string(dialogs) +
                               "\r\n"
                               "        Debug.Print \"Asking \" & i\r\n"
                               "        If i Mod 2 = 1 Then\r\n"
                               "            answer = d.InputBox(\"Name?\", \"ab\")\r\n"
                               "        Else\r\n"
                               "            answer = d.AskBox(\"Name?\", \"ab\")\r\n"
                               "        End If\r\n"
                               "        Print \"Answer \" & i & \" [\" & answer & \"]\"\r\n"
                               "    Next\r\n"
                               "End Sub\r\n";
    ASSERT_TRUE(Launch(e2e::Sectioned(design)));
    ASSERT_EQ(m_session.PointAt(320, 400, ""), 0);
    for (int i = 1; i <= dialogs; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(e2e::WaitFor(
            [&] { return e2e::Contains(e2e::ReadFile(Out()), "Asking " + std::to_string(i) + "\n"); }, 6000))
            << e2e::ReadFile(Out());
        const controlsrun::TextBoxLook box = WaitForText(m_session, m_folder.Path(), 10);
        ASSERT_TRUE(box.found && box.caret) << "the dialog's box is not on the screen:\n"
                                            << box.picture << e2e::ReadFile(Out());
        const bool stopped = i % 4 < 2;
        const bool halted = stopped && ::kill(m_run.pid, SIGSTOP) == 0;
        EXPECT_EQ(m_session.Run("xdotool type " + e2e::Quote(typed)), 0);
        EXPECT_EQ(m_session.Run("xdotool key Return"), 0);
        EXPECT_EQ(halted, stopped);
        if (halted)
        {
            EXPECT_EQ(::kill(m_run.pid, SIGCONT), 0);
        }
    }
    int status = 0;
    const bool ended = e2e::WaitFor([&] { return e2e::HasEnded(m_run.pid, status); }, 6000);
    const std::string output = e2e::ReadFile(Out());
    ASSERT_TRUE(ended) << output;
    m_run.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    int whole = 0;
    for (int i = 1; i <= dialogs; ++i)
        if (e2e::Contains(output, "Answer " + std::to_string(i) + " [ab" + typed + "]\n"))
            ++whole;
    EXPECT_EQ(whole, dialogs) << output;
}

namespace
{
// The run's clock reading that follows a marker ("Armed 1234" gives 1234);
// -1 when the output has none.
long long ReadingAfter(const std::string& output, const std::string& marker)
{
    const size_t at = output.find(marker);
    if (at == std::string::npos)
        return -1;
    char* end = nullptr;
    const char* from = output.c_str() + at + marker.size();
    const long long value = std::strtoll(from, &end, 10);
    return end == from ? -1 : value;
}
} // namespace

// A click on a text display waiting for the mouse's button 1, in the
// mouse's open mode; the run's output once it ended. The click must reach
// the run when it is made: the time the run gives the response, counted
// on its own clock from the moment it reported itself armed, may not pass
// the time the test asked for the click that ended it by more than the
// click takes to make.
std::string ControlsWindow::ClickOncePromptly(const char* openMode)
{
    const std::string design = std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(640, 480) +
                               "    Dim m As New MouseDevice\r\n"
                               "    m.Name = \"Mouse\"\r\n"
                               "    Dim minfo As MouseDeviceInfo\r\n"
                               "    minfo.OpenMode = " +
                               openMode +
                               "\r\n"
                               "    minfo.CollectionMode = qzPressesOnly\r\n"
                               "    m.Open minfo\r\n"
                               "    Dim t As New TextDisplay\r\n"
                               "    Set t.DisplayDevice = d\r\n"
                               "    t.Text = \"Click\"\r\n"
                               "    t.Duration = 30000\r\n"
                               "    t.InputMasks.Add m.CreateInputMask(\"1\", \"1\", 30000, 1, "
                               "qzEndResponseActionTerminate, True, \"\", \"\")\r\n"
                               "    Debug.Print \"Armed \" & Clock.Read\r\n"
                               "    t.Run\r\n"
                               "    Print \"Clicked \" & t.RTTime\r\n"
                               "    Print \"Emulated [\" & t.RESP & \"] \" & m.OpenMode\r\n"
                               "End Sub\r\n";
    if (!Launch(e2e::Sectioned(design)))
        return {};
    // Generous: on a machine busy on every core the run starts slowly.
    const bool reported = e2e::WaitFor([&] { return e2e::Contains(e2e::ReadFile(Out()), "Armed "); }, 6000);
    EXPECT_TRUE(reported) << "the run did not report itself armed:\n" << e2e::ReadFile(Out());
    if (!reported)
        return {};
    const auto armed = std::chrono::steady_clock::now();
    // Clicks until the run reports its end: one made before the mask is
    // armed is flushed with the input before it.
    int status = 0;
    bool ended = false;
    auto asked = armed;
    const auto deadline = armed + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < deadline)
    {
        asked = std::chrono::steady_clock::now();
        m_session.PointAt(300, 200);
        ended = e2e::WaitFor([&] { return e2e::HasEnded(m_run.pid, status); }, 50);
    }
    const std::string output = e2e::ReadFile(Out());
    EXPECT_TRUE(ended) << output;
    if (!ended)
        return {};
    m_run.pid = -1;
    const long long armedAt = ReadingAfter(output, "Armed ");
    const long long clickedAt = ReadingAfter(output, "Clicked ");
    EXPECT_TRUE(armedAt >= 0 && clickedAt >= armedAt) << output;
    // Generous for the making of one click on a machine busy on every core;
    // a click that waits for something else in the run comes seconds late.
    const long long askedMs = std::chrono::duration_cast<std::chrono::milliseconds>(asked - armed).count();
    EXPECT_LE(clickedAt - armedAt, askedMs + 1000)
        << "the click reached the run " << (clickedAt - armedAt - askedMs) << " ms after it was asked for\n"
        << output;
    return output;
}

// A mouse opened to emulate takes its buttons from the mouse emulation
// host, which hears of the pointer through the display's port window: a
// real click on the window answers a mask on it, when it is made.
TEST_F(ControlsWindow, AClickReachesAMouseOpenedToEmulate)
{
    const std::string output = ClickOncePromptly("qzMouseOpenModeEmulate");
    EXPECT_TRUE(e2e::Contains(output, "Emulated [1] 1\n")) << output;
}

// The mouse in its direct mode reads the window's button events itself.
TEST_F(ControlsWindow, AClickReachesAMouseOpenedDirect)
{
    const std::string output = ClickOncePromptly("qzMouseOpenModeDirect");
    EXPECT_TRUE(e2e::Contains(output, "Emulated [1] 0\n")) << output;
}
