// A windowed run paused from its control panel on a private X server, as a
// researcher would: xdotool clicks Pause while the script runs its trials,
// evaluates live script lines in the paused scope, edits a context value in
// the panel's list, and resumes; the data file shows the trials before the
// pause with the old value and every trial after it with the new one. Kill
// and Abort while paused end the run with the data written so far kept.
// Skipped with the reason when Xvfb or xdotool is absent (scripts/setup.sh
// installs both).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "display/engine/control_panel_view.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{
const fs::path kBin = E2E_BIN_DIR;

// The panel at the screen's corner, 500 by 500 (its client area: no window
// manager runs on the test's server). Twenty trials of 250 ms, each logged
// with the context's "Ability" and printed; "Ability" sorts before the
// attributes the wait sets, so it is the context list's first row.
std::string PanelPauseScript()
{
    return "Dim c As Context\r\n"
           "Sub Main()\r\n"
           "    DisplayDeviceStartupWindowed 1, 0, 0, 500, 500\r\n"
           "    Dim df As New DataFile\r\n"
           "    Set c = New Context\r\n"
           "    df.Filename = \"Pause-1-1.txt\"\r\n"
           "    Set c.DataFile = df\r\n"
           "    df.Open\r\n"
           "    c.PushNewFrame\r\n"
           "    c.SetAttrib \"Ability\", \"1\"\r\n"
           "    c.LogHeader\r\n"
           "    Dim w As New Wait\r\n"
           "    w.Duration = 250\r\n"
           "    Dim i As Long\r\n"
           "    For i = 1 To 20\r\n"
           "        c.SetAttrib \"Trial\", CStr(i)\r\n"
           "        c.Log\r\n"
           "        Debug.Print \"Trial \" & i & \" Ability \" & c.GetAttrib(\"Ability\")\r\n"
           "        w.Run\r\n"
           "    Next\r\n"
           "    df.Close\r\n"
           "    Debug.Print \"Done\"\r\n"
           "End Sub\r\n";
}

// The (Ability, Trial) pairs of the data file's frames, in order.
std::vector<std::pair<int, int>> PanelPauseFrames(const fs::path& dataFile)
{
    const std::string text = e2e::NarrowUtf16(e2e::ReadFile(dataFile));
    std::vector<std::pair<int, int>> frames;
    const std::regex frame("Ability: (\\d+)\\r?\\nTrial: (\\d+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), frame); it != std::sregex_iterator(); ++it)
        frames.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    return frames;
}

class PanelPause : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        if (!m_session.Start(1024, 768, true, error))
            GTEST_SKIP() << error;
        ASSERT_FALSE(m_folder.Path().empty());
        e2e::WriteFile(m_folder.Path() / "pause.qzs", e2e::Sectioned(PanelPauseScript()));
        m_run.pid =
            m_session.Launch(kBin / "tessaly-run", {"pause.qzs"}, Out(), m_folder.Path(), m_folder.Path());
        ASSERT_GT(m_run.pid, 0);
        ASSERT_TRUE(WaitForOutput("Trial 2 Ability 1\n")) << Output();
        m_layout = MeasureControlPanel(500, 500);
    }

    fs::path Out() const { return m_folder.Path() / "out.txt"; }
    std::string Output() const { return e2e::ReadFile(Out()); }
    bool WaitForOutput(const std::string& text)
    {
        return e2e::WaitFor([&] { return e2e::Contains(Output(), text); }, 2000);
    }
    void Click(int x, int y, int count = 1)
    {
        m_session.PointAt(x, y, "click --repeat " + std::to_string(count) + " --delay 80 1");
    }
    void Click(const tessaly::display::Rect& r, int count = 1)
    {
        Click((r.left + r.right) / 2, (r.top + r.bottom) / 2, count);
    }
    // Types a line into the live-script box and evaluates it with Enter.
    void Evaluate(const std::string& line)
    {
        Click(m_layout.liveScript);
        m_session.Run("xdotool type --delay 10 " + e2e::Quote(line) + " >/dev/null 2>&1");
        m_session.Run("xdotool key Return >/dev/null 2>&1");
    }
    // The run's end: its exit status, or -1 when it did not end.
    int WaitForEnd()
    {
        int status = 0;
        if (!e2e::WaitFor([&] { return e2e::HasEnded(m_run.pid, status); }, 3000))
            return -1;
        m_run.pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    e2e::WindowSession m_session;
    e2e::TempFolder m_folder;
    e2e::Child m_run;
    ControlPanelLayout m_layout{};
};

} // namespace

TEST_F(PanelPause, PausedTheRunTakesAnEditedValueAndLiveScriptAndGoesOnWithIt)
{
    Click(m_layout.pause);
    // Live script runs only in a pause: its answer shows the pause took.
    Evaluate("Debug.Print \"Live \" & c.GetAttrib(\"Ability\")");
    ASSERT_TRUE(WaitForOutput("Live 1\n")) << "no pause, or no live script:\n" << Output();
    const std::string paused = Output();
    // The held script runs no trial while the panel is used.
    ::usleep(600000);

    // The value cell of the context list's first row: double click, clear,
    // type, Enter.
    Click(ControlPanelCellRect(m_layout, kPanelContextList, 0, 1), 2);
    m_session.Run("xdotool key BackSpace >/dev/null 2>&1");
    m_session.Run("xdotool type 7 >/dev/null 2>&1");
    m_session.Run("xdotool key Return >/dev/null 2>&1");
    Evaluate("Debug.Print \"Now \" & c.GetAttrib(\"Ability\")");
    ASSERT_TRUE(WaitForOutput("Now 7\n")) << "the edit did not reach the context:\n" << Output();
    // A live line may not wait: the paused script is held in the panel's
    // loop. The line fails with its own text and the pause goes on.
    Evaluate("Sleep 10");
    ASSERT_TRUE(WaitForOutput("10108: The script cannot be evaluated in this context\n"))
        << "a waiting live line did not fail with its text:\n"
        << Output();
    const size_t trialsWhilePaused = [&]
    {
        const std::string now = Output();
        size_t count = 0;
        for (size_t at = now.find("Trial ", paused.size()); at != std::string::npos;
             at = now.find("Trial ", at + 1))
            ++count;
        return count;
    }();
    EXPECT_EQ(trialsWhilePaused, 0u) << Output();

    // Resume (the Pause button reads "Resume" now): the run goes on to its end.
    Click(m_layout.pause);
    ASSERT_EQ(WaitForEnd(), 0) << Output();
    EXPECT_TRUE(e2e::Contains(Output(), "Done\n")) << Output();

    // Every trial is in the data file, in order: the old value up to the
    // pause, the edited one from there on, both present.
    const std::vector<std::pair<int, int>> frames = PanelPauseFrames(m_folder.Path() / "Pause-1-1.txt");
    ASSERT_EQ(frames.size(), 20u) << Output();
    size_t edited = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        EXPECT_EQ(frames[i].second, int(i + 1));
        if (frames[i].first == 7)
            ++edited;
        else
            EXPECT_EQ(edited, 0u) << "the old value after the edited one, trial " << i + 1;
    }
    EXPECT_GE(edited, 1u);
    EXPECT_LE(edited, 18u);
}

TEST_F(PanelPause, AKillOrAbortWhilePausedEndsTheRunWithItsTrialsKept)
{
    // Both ways out of a pause, one run each: SIGTERM, then the panel's Abort.
    for (const bool kill : {true, false})
    {
        SCOPED_TRACE(kill ? "kill" : "abort");
        if (!kill)
        {
            // Nothing of the first run may be taken for the second's.
            std::filesystem::remove(m_folder.Path() / "Pause-1-1.txt");
            std::filesystem::remove(Out());
            m_run.pid = m_session.Launch(kBin / "tessaly-run", {"pause.qzs"}, Out(), m_folder.Path(),
                                         m_folder.Path());
            ASSERT_TRUE(WaitForOutput("Trial 2 Ability 1\n")) << Output();
        }
        Click(m_layout.pause);
        Evaluate("Debug.Print \"Held\"");
        ASSERT_TRUE(WaitForOutput("Held\n")) << Output();
        const std::string paused = Output();
        const int lastTrial = [&]
        {
            const size_t at = paused.rfind("Trial ");
            return std::stoi(paused.substr(at + 6));
        }();
        if (kill)
            ::kill(m_run.pid, SIGTERM);
        else
            Click(m_layout.abort);
        const int status = WaitForEnd();
        ASSERT_NE(status, -1) << "the paused run did not end:\n" << Output();
        EXPECT_NE(status, 0) << Output();
        EXPECT_TRUE(e2e::Contains(Output(), kill ? "10004" : "10005")) << Output();
        // The data file is whole: every trial up to the pause, in order.
        const std::vector<std::pair<int, int>> frames = PanelPauseFrames(m_folder.Path() / "Pause-1-1.txt");
        ASSERT_GE(frames.size(), size_t(lastTrial)) << Output();
        for (int i = 0; i < lastTrial; ++i)
            EXPECT_EQ(frames[size_t(i)], std::make_pair(1, i + 1));
    }
}

namespace
{
// A windowed run that prints a line and ends, in the folder (its output in
// out.txt there); the run's process id.
pid_t LaunchShortWindowedRun(const e2e::WindowSession& session, const fs::path& folder)
{
    e2e::WriteFile(folder / "end.qzs", e2e::Sectioned("Sub Main()\r\n"
                                                      "    DisplayDeviceStartupWindowed 1, 0, 0, 500, 500\r\n"
                                                      "    Debug.Print \"Last words\"\r\n"
                                                      "End Sub\r\n"));
    return session.Launch(kBin / "tessaly-run", {"end.qzs"}, folder / "out.txt", folder, folder);
}
} // namespace

// At the run's end the panel shows the ended state and stays, with the
// run's last output, until the experimenter closes it with Exit; a run
// whose dialogs no one sees (scripted, as tests and automated runs have
// them) says so and ends with its panel.
TEST(PanelEnd, ThePanelStaysAfterTheRunUntilExitWhereSomeoneCanCloseIt)
{
    for (const char* dialogs : {"window", "scripted"})
    {
        SCOPED_TRACE(dialogs);
        e2e::WindowSession session;
        std::string error;
        if (!session.Start(1024, 768, true, error))
            GTEST_SKIP() << error;
        session.SetDialogs(dialogs);
        e2e::TempFolder folder;
        const fs::path out = folder.Path() / "out.txt";
        e2e::Child run;
        run.pid = LaunchShortWindowedRun(session, folder.Path());
        ASSERT_GT(run.pid, 0);
        int status = 0;
        if (std::string(dialogs) == "scripted")
        {
            ASSERT_TRUE(e2e::WaitFor([&] { return e2e::HasEnded(run.pid, status); }, 3000))
                << e2e::ReadFile(out);
            run.pid = -1;
            EXPECT_TRUE(e2e::Contains(e2e::ReadFile(out), "so it closes with the run\n"))
                << e2e::ReadFile(out);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e2e::ReadFile(out);
            continue;
        }
        ASSERT_TRUE(e2e::WaitFor(
            [&] { return e2e::Contains(e2e::ReadFile(out), "close the panel (Exit) to finish\n"); }, 3000))
            << e2e::ReadFile(out);
        EXPECT_TRUE(e2e::Contains(e2e::ReadFile(out), "Last words\n")) << e2e::ReadFile(out);
        // The run has ended and waits for the panel: it has not exited.
        EXPECT_FALSE(e2e::HasEnded(run.pid, status)) << e2e::ReadFile(out);
        const ControlPanelLayout layout = MeasureControlPanel(500, 500);
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended && std::chrono::steady_clock::now() < deadline)
        {
            session.PointAt((layout.exit.left + layout.exit.right) / 2,
                            (layout.exit.top + layout.exit.bottom) / 2);
            ended = e2e::WaitFor([&] { return e2e::HasEnded(run.pid, status); }, 50);
        }
        ASSERT_TRUE(ended) << "Exit did not close the panel:\n" << e2e::ReadFile(out);
        run.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e2e::ReadFile(out);
    }
}

// A run whose ended panel waits for Exit still ends on a signal: the panel
// closes, the program says what stopped it (the run's own outcome stands
// above, as it was reported) and ends with the signal's status.
TEST(PanelEnd, ASignalEndsARunWhosePanelWaitsForExit)
{
    for (const int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        e2e::WindowSession session;
        std::string error;
        if (!session.Start(1024, 768, true, error))
            GTEST_SKIP() << error;
        session.SetDialogs("window");
        e2e::TempFolder folder;
        const fs::path out = folder.Path() / "out.txt";
        e2e::Child run;
        run.pid = LaunchShortWindowedRun(session, folder.Path());
        ASSERT_GT(run.pid, 0);
        ASSERT_TRUE(e2e::WaitFor(
            [&] { return e2e::Contains(e2e::ReadFile(out), "close the panel (Exit) to finish\n"); }, 3000))
            << e2e::ReadFile(out);
        ::kill(run.pid, signal);
        int status = 0;
        ASSERT_TRUE(e2e::WaitFor([&] { return e2e::HasEnded(run.pid, status); }, 3000))
            << "the ended panel held the run after the signal:\n"
            << e2e::ReadFile(out);
        run.pid = -1;
        const std::string output = e2e::ReadFile(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) << status << "\n" << output;
        EXPECT_TRUE(e2e::Contains(output, "Run succeeded.\n")) << output;
        EXPECT_TRUE(e2e::Contains(output, "after the run had ended as reported above")) << output;
        EXPECT_FALSE(e2e::Contains(output, "second signal")) << output;
    }
}
