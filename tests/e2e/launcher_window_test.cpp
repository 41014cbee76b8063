// TrialPlayer's dialogs in windows of a private X server, as a participant
// meets them: the disclaimer and the start instructions with the manifest's
// texts, answered by xdotool's keys and clicks, the task run, the final
// message and the archive; and the abort confirmation drawn over the
// display window, declined and then accepted. The screen is compared pixel
// for pixel with the pictures of the dialogs the launcher asks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/message_dlg.h"
#include "launcher/trial_player_dlg.h"
#include "platform/dialog_window/dialog_view.h"
#include "platform/gfx/image_file.h"
#include "tests/e2e/window_player.h"

namespace fs = std::filesystem;
using tessaly::dialogs::DialogView;

namespace
{

const fs::path kLauncherWindowBin = E2E_BIN_DIR;
const fs::path kLauncherWindowSource = E2E_SOURCE_DIR;
constexpr int kLauncherWindowWidth = 1024;
constexpr int kLauncherWindowHeight = 768;

const char* kManifest = R"({"properties":[
  {"name": "disclaimer", "value": "Your answers are stored without your name.\nYou may stop at any time."},
  {"name": "startInstructions", "value": "Name the ink's colour with r, g or b."}],
  "files":[]})";

// The screen as an image; null when it could not be taken.
std::shared_ptr<tessaly::display::Surface> Screenshot(const e2e::WindowSession& session,
                                                      const fs::path& folder)
{
    const fs::path shot = folder / "screen.png";
    std::shared_ptr<tessaly::display::Surface> screen;
    std::string error;
    if (session.Run("import -window root '" + shot.string() + "'") != 0 ||
        !tessaly::gfx::LoadImageFile(shot, screen, error))
        return nullptr;
    return screen;
}

// Waits until the view's picture is on the screen in its middle (where a
// dialog without an owner, and one over a display window the size of the
// screen, is placed); the number of pixels that still differ.
int WaitForPicture(const e2e::WindowSession& session, const fs::path& folder, const DialogView& view)
{
    std::shared_ptr<tessaly::display::Surface> expected;
    tessaly::display::Surface::Create({view.GetWidth(), view.GetHeight(),
                                       tessaly::display::PixelFormat::Xrgb8888,
                                       tessaly::display::MemoryKind::System},
                                      nullptr, expected);
    view.Draw(*expected);
    const int x0 = (kLauncherWindowWidth - view.GetWidth()) / 2,
              y0 = (kLauncherWindowHeight - view.GetHeight()) / 2;
    int differing = -1;
    for (int attempt = 0; attempt < 200 && differing != 0; ++attempt)
    {
        if (attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto screen = Screenshot(session, folder);
        if (!screen)
            continue;
        differing = 0;
        for (int y = 0; y < view.GetHeight(); ++y)
            for (int x = 0; x < view.GetWidth(); ++x)
                differing +=
                    (screen->GetPixel(x0 + x, y0 + y) & 0xFFFFFF) != (expected->GetPixel(x, y) & 0xFFFFFF);
    }
    return differing;
}

int ClickCentre(const e2e::WindowSession& session, const DialogView& view, const tessaly::display::Rect& r)
{
    const int x0 = (kLauncherWindowWidth - view.GetWidth()) / 2,
              y0 = (kLauncherWindowHeight - view.GetHeight()) / 2;
    return session.PointAt(x0 + (r.left + r.right) / 2, y0 + (r.top + r.bottom) / 2);
}

// The window of the title has the keyboard.
bool Focused(const e2e::WindowSession& session, const std::string& title)
{
    for (int i = 0; i < 200; ++i)
    {
        if (session.Run("xdotool getwindowfocus getwindowname 2>/dev/null | grep -qxF '" + title + "'") == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Waits until a window whose name matches the pattern is there; false
// when none came within tries tenths of a second.
bool WaitForWindow(const e2e::WindowSession& session, const std::string& pattern, int tries)
{
    for (int i = 0; i < tries; ++i)
    {
        if (session.Run("xdotool search --name '" + pattern + "' >/dev/null 2>&1") == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool WaitForEnd(pid_t pid, int& status, int seconds)
{
    for (int i = 0; i < seconds * 100; ++i)
    {
        if (e2e::HasEnded(pid, status))
            return true;
        ::usleep(10000);
    }
    return false;
}

// The launcher's main dialog on the paradigm, as TrialPlayer opens it.
trialplayer::CTrialPlayerDlg OpenMainDialog(const fs::path& paradigm)
{
    trialplayer::TrialPlayerSetup setup;
    setup.containerPath = paradigm.string();
    setup.programVersionKnown = false;
    trialplayer::CTrialPlayerDlg dialog(setup);
    dialog.OnInitDialog();
    return dialog;
}

class LauncherWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        if (!m_session.Start(kLauncherWindowWidth, kLauncherWindowHeight, true, error))
            GTEST_SKIP() << error;
        if (std::system("command -v import >/dev/null") != 0)
            GTEST_SKIP() << "ImageMagick's import is not installed (scripts/setup.sh installs it)";
        m_session.SetDialogs("window");
        ASSERT_FALSE(m_folder.Path().empty());
        fs::create_directories(m_home);
    }

    // The packed example with the participant's and the session's number in
    // its start-up information, packed beside the task (a file the manifest
    // lists stays in the paradigm): the run takes them from there and asks
    // nothing.
    fs::path Pack(const std::vector<std::pair<std::string, std::string>>& edits)
    {
        e2e::WriteFile(
            m_folder.Path() / "src/Stroop.startupInfo3",
            "<?xml version=\"1.0\"?>\n<StartupInfo xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">\n"
            "  <StartupInfoItem itemName=\"Subject\" dt:dt=\"string\">3</StartupInfoItem>\n"
            "  <StartupInfoItem itemName=\"Session\" dt:dt=\"string\">2</StartupInfoItem>\n"
            "</StartupInfo>\n");
        std::string manifest = kManifest;
        e2e::ReplaceEvery(manifest, "\"files\":[]", "\"files\":[{\"relative\": \"Stroop.startupInfo3\"}]");
        return e2e::PackExample(kLauncherWindowBin, kLauncherWindowSource, m_folder.Path(), edits, manifest);
    }

    e2e::WindowSession m_session;
    e2e::TempFolder m_folder;
    fs::path m_home = m_folder.Path() / "home";
    fs::path m_out = m_folder.Path() / "out.txt";
};

} // namespace

TEST_F(LauncherWindow, ThePagesShowTheManifestsTextsAndTheirAnswersRunTheTask)
{
    const fs::path paradigm =
        Pack({{"Const TrialsPerBlock As Long = 24", "Const TrialsPerBlock As Long = 1"},
              {"Const AutoResponse As Boolean = False", "Const AutoResponse As Boolean = True"}});
    ASSERT_FALSE(paradigm.empty());
    trialplayer::CTrialPlayerDlg dialog = OpenMainDialog(paradigm);
    ASSERT_TRUE(dialog.IsReady());
    EXPECT_EQ(trialplayer::ToDisplayText(dialog.GetText()),
              "Your answers are stored without your name.\nYou may stop at any time.");
    const tessaly::PageRequest disclaimer = dialog.GetPage();

    e2e::Child player;
    player.pid = e2e::StartPlayerInWindow(m_session, kLauncherWindowBin, paradigm, m_home, m_out);
    ASSERT_GT(player.pid, 0);

    // The disclaimer: the manifest's text, Next and Close; Enter is Next.
    const DialogView first = DialogView::ForPage(disclaimer);
    EXPECT_EQ(WaitForPicture(m_session, m_folder.Path(), first), 0) << e2e::ReadFile(m_out);
    ASSERT_TRUE(Focused(m_session, disclaimer.title)) << e2e::ReadFile(m_out);
    ASSERT_EQ(m_session.Run("xdotool key Return"), 0);

    // The start instructions: Run Task and Close; Run Task clicked.
    dialog.OnNext();
    const tessaly::PageRequest instructions = dialog.GetPage();
    EXPECT_EQ(trialplayer::ToDisplayText(dialog.GetText()), "Name the ink's colour with r, g or b.");
    const DialogView second = DialogView::ForPage(instructions);
    EXPECT_EQ(WaitForPicture(m_session, m_folder.Path(), second), 0) << e2e::ReadFile(m_out);
    ASSERT_EQ(second.GetButtons().at(0).caption, "Run Task");
    ASSERT_EQ(ClickCentre(m_session, second, second.GetButtons()[0].rect), 0);

    // The task runs by itself; its final message with OK, which Enter
    // answers.
    const bool shown = WaitForWindow(m_session, "^Tessalite$", 600);
    ASSERT_TRUE(shown) << e2e::ReadFile(m_out);
    ASSERT_TRUE(Focused(m_session, "Tessalite"));
    // Probes: the white text box at the template's place, the OK button,
    // in the middle of the main window, which stays behind it as it was
    // before the run (Run Task enabled again).
    const tessaly::LinkMessageRequest shape{"", "Tessalite", {}, "", ""};
    const DialogView message = DialogView::ForLinkMessage(shape);
    const int px = (kLauncherWindowWidth - second.GetWidth()) / 2,
              py = (kLauncherWindowHeight - second.GetHeight()) / 2;
    const int x0 = px + (second.GetWidth() - message.GetWidth()) / 2;
    const int y0 = py + (second.GetHeight() - message.GetHeight()) / 2;
    const auto& ok = message.GetButtons().at(0).rect;
    // The message window has the keyboard as soon as it is mapped, which
    // can be before its first picture is drawn: the probes wait, bounded,
    // for the OK button's face.
    std::shared_ptr<tessaly::display::Surface> screen;
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        if (attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen = Screenshot(m_session, m_folder.Path());
        if (screen && (screen->GetPixel(x0 + ok.left + 4, y0 + ok.top + 3) & 0xFFFFFF) == 0xE1E1E1u)
            break;
    }
    ASSERT_TRUE(screen);
    const auto& close = second.GetButtons().at(1).rect;
    EXPECT_EQ(screen->GetPixel(px + close.left + 4, py + close.top + 3) & 0xFFFFFF, 0xE1E1E1u)
        << "the main window's Close, enabled";
    EXPECT_EQ(screen->GetPixel(px + 3, py + second.GetHeight() - 3) & 0xFFFFFF, 0xFFFFFFu);
    const auto& box = message.GetTextBox();
    EXPECT_EQ(screen->GetPixel(x0 + box.right - 30, y0 + box.bottom - 10) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(screen->GetPixel(x0 + ok.left + 4, y0 + ok.top + 3) & 0xFFFFFF, 0xE1E1E1u);
    EXPECT_EQ(screen->GetPixel(x0 + ok.left, y0 + (ok.top + ok.bottom) / 2) & 0xFFFFFF, 0x0078D7u);
    ASSERT_EQ(m_session.Run("xdotool key Return"), 0);

    int status = 0;
    ASSERT_TRUE(WaitForEnd(player.pid, status, 30)) << e2e::ReadFile(m_out);
    player.pid = -1;
    const std::string output = e2e::ReadFile(m_out);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_FALSE(e2e::Contains(output, "no one to ask")) << "every dialog was asked in a window:\n" << output;
    EXPECT_TRUE(e2e::Contains(output, "Timing: 2 trials;")) << output;
    const fs::path unpacked = m_folder.Path() / "unpacked";
    ASSERT_TRUE(e2e::UnpackTheArchive(m_home, unpacked, output));
    EXPECT_TRUE(fs::exists(unpacked / "Stroop-3-2.tsdx3")) << output;
}

TEST_F(LauncherWindow, TheAbortConfirmationIsDrawnOverTheDisplayAndItsAnswerCounts)
{
    // No automatic responses and a long wait for the answer: the run waits
    // on the display until the abort keys stop it.
    const fs::path paradigm = Pack({{"Const TrialsPerBlock As Long = 24", "Const TrialsPerBlock As Long = 1"},
                                    {"<Duration>2000</Duration>", "<Duration>60000</Duration>"}});
    ASSERT_FALSE(paradigm.empty());
    e2e::Child player;
    player.pid = e2e::StartPlayerInWindow(m_session, kLauncherWindowBin, paradigm, m_home, m_out);
    ASSERT_GT(player.pid, 0);
    trialplayer::CTrialPlayerDlg dialog = OpenMainDialog(paradigm);
    EXPECT_EQ(WaitForPicture(m_session, m_folder.Path(), DialogView::ForPage(dialog.GetPage())), 0);
    ASSERT_TRUE(Focused(m_session, dialog.GetTitle()));
    ASSERT_EQ(m_session.Run("xdotool key Return"), 0);
    dialog.OnNext();
    EXPECT_EQ(WaitForPicture(m_session, m_folder.Path(), DialogView::ForPage(dialog.GetPage())), 0);
    ASSERT_EQ(m_session.Run("xdotool key Return"), 0);

    // The display's window, then the abort keys over it.
    const bool displayed = WaitForWindow(m_session, "^Tessaly$", 300);
    ASSERT_TRUE(displayed) << e2e::ReadFile(m_out);
    const std::string abortKeys =
        "keydown ctrl keydown alt keydown shift sleep 0.2 keyup shift keyup alt keyup ctrl";
    // The run watches the keys once its keyboard is open, which it does not
    // report: the keys again until the run asks.
    bool asked = false;
    for (int attempt = 0; attempt < 10 && !asked; ++attempt)
    {
        ASSERT_EQ(m_session.PointAt(400, 300, abortKeys), 0);
        asked = WaitForWindow(m_session, "^Abort", 30);
    }

    // The confirmation's text and caption are the run's own; its picture
    // is the one of a Yes/No box with the stop sign, over the display.
    ASSERT_TRUE(asked) << e2e::ReadFile(m_out);
    const DialogView confirmation =
        DialogView::ForMessage({"Would you like to abort the experiment?", "Abort Experiment?",
                                tessaly::DialogYesNo | tessaly::DialogIconStop});
    EXPECT_EQ(WaitForPicture(m_session, m_folder.Path(), confirmation), 0);
    // Around it, the display's own picture (its black background), not
    // the desktop.
    const auto screen = Screenshot(m_session, m_folder.Path());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->GetPixel(5, 5) & 0xFFFFFF, 0u);
    // The experimenter thinks it over for longer than the display waits
    // for a frame of its own (five seconds), as a loaded machine's test
    // also can: the time at the question is not the display's.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    // No: the run goes on, the display stays.
    ASSERT_TRUE(Focused(m_session, "Abort Experiment?"));
    ASSERT_EQ(m_session.Run("xdotool key n"), 0);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i)
    {
        gone = m_session.Run("xdotool search --name '^Abort' >/dev/null 2>&1") != 0;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone) << "No closes the confirmation";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    EXPECT_FALSE(e2e::HasEnded(player.pid, status)) << e2e::ReadFile(m_out);

    // Asked again: Yes stops it; its data is archived (exit status 3).
    asked = false;
    for (int attempt = 0; attempt < 10 && !asked; ++attempt)
    {
        ASSERT_EQ(m_session.PointAt(400, 300, abortKeys), 0);
        asked = WaitForWindow(m_session, "^Abort", 30);
    }
    ASSERT_TRUE(asked) << e2e::ReadFile(m_out);
    // The box is there by name before it has the keyboard: a key sent
    // before then would reach the display, and the question would stay.
    ASSERT_TRUE(Focused(m_session, "Abort Experiment?"));
    ASSERT_EQ(m_session.Run("xdotool key y"), 0);

    // The final message, dismissed.
    const bool shown = WaitForWindow(m_session, "^Tessalite$", 300);
    ASSERT_TRUE(shown) << e2e::ReadFile(m_out);
    ASSERT_TRUE(Focused(m_session, "Tessalite"));
    ASSERT_EQ(m_session.Run("xdotool key Return"), 0);
    ASSERT_TRUE(WaitForEnd(player.pid, status, 30)) << e2e::ReadFile(m_out);
    player.pid = -1;
    const std::string output = e2e::ReadFile(m_out);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 3) << output;
    ASSERT_TRUE(e2e::UnpackTheArchive(m_home, m_folder.Path() / "unpacked", output));
}

// A paradigm that cannot be read: message 102 in front of the main window,
// then the main window with only Close and the logo; where the page's text
// box stands on the other pages, the window's white.
TEST_F(LauncherWindow, AParadigmThatCannotBeReadLeavesOnlyCloseAndTheLogo)
{
    const fs::path paradigm = m_folder.Path() / "Broken/Paradigm";
    fs::create_directories(paradigm);
    e2e::WriteFile(paradigm / "paradigm.tslx3", std::string(300, 'Z'));
    tessaly::PageRequest page;
    {
        // The picture the launcher asks, without its message box here.
        tessaly::SetDialogBackend(std::make_shared<tessaly::ScriptedDialogBackend>());
        trialplayer::CTrialPlayerDlg dialog = OpenMainDialog(paradigm);
        tessaly::SetDialogBackend(nullptr);
        ASSERT_FALSE(dialog.IsReady());
        page = dialog.GetPage();
    }
    e2e::Child player;
    player.pid = e2e::StartPlayerInWindow(m_session, kLauncherWindowBin, paradigm, m_home, m_out);
    ASSERT_GT(player.pid, 0);
    ASSERT_TRUE(WaitForWindow(m_session, "^Tessalite$", 600)) << e2e::ReadFile(m_out);
    ASSERT_TRUE(Focused(m_session, "Tessalite"));
    ASSERT_EQ(m_session.Run("xdotool key Return"), 0);

    const DialogView view = DialogView::ForPage(page);
    EXPECT_EQ(WaitForPicture(m_session, m_folder.Path(), view), 0) << e2e::ReadFile(m_out);
    ASSERT_EQ(view.GetButtons().size(), 1u);
    // The text box of a readable paradigm's page: none of its border is
    // drawn here.
    tessaly::PageRequest boxed = page;
    boxed.textRect = {49, 7, 479, 178};
    const tessaly::display::Rect box = DialogView::ForPage(boxed).GetTextBox();
    const auto screen = Screenshot(m_session, m_folder.Path());
    ASSERT_TRUE(screen);
    const int x0 = (kLauncherWindowWidth - view.GetWidth()) / 2,
              y0 = (kLauncherWindowHeight - view.GetHeight()) / 2;
    const int middleX = (box.left + box.right) / 2, middleY = (box.top + box.bottom) / 2;
    for (const auto& [x, y] : {std::pair{box.left, middleY}, std::pair{box.right - 1, middleY},
                               std::pair{middleX, box.top}, std::pair{middleX, box.bottom - 1}})
        EXPECT_EQ(screen->GetPixel(x0 + x, y0 + y) & 0xFFFFFF, 0xFFFFFFu) << x << ", " << y;

    // Close ends the program.
    ASSERT_EQ(m_session.Run("xdotool key Escape"), 0);
    int status = 0;
    ASSERT_TRUE(WaitForEnd(player.pid, status, 30)) << e2e::ReadFile(m_out);
    player.pid = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << e2e::ReadFile(m_out);
}

// A task whose display ran in a window ends with the control panel waiting
// for Exit while the engine goes; a signal then ends that wait, and the
// launcher still archives the run and says so, instead of dying at once
// with the participant's data left unarchived.
TEST_F(LauncherWindow, ASignalWhileTheEndedPanelWaitsStillArchivesTheRun)
{
    const fs::path src = m_folder.Path() / "src";
    const fs::path paradigm = m_folder.Path() / "Panel/Paradigm";
    e2e::WriteFile(src / "task.qzs",
                   e2e::Sectioned("Option Explicit\r\nSub Main()\r\n"
                                  "    DisplayDeviceStartupWindowed 1, 0, 0, 500, 500\r\n"
                                  "    Open \"Panel-1-1.tsdx3\" For Output As #1\r\n"
                                  "    Print #1, \"answered\"\r\n    Close #1\r\n"
                                  "    Rte.AddOutputFile \"Panel-1-1.tsdx3\"\r\n"
                                  "    Debug.Print \"Last words\"\r\nEnd Sub\r\n"));
    e2e::WriteFile(src / "manifest.json",
                   R"({"properties":[{"name": "startInstructions", "value": "Press Run Task."}],"files":[]})");
    std::string packed;
    ASSERT_EQ(e2e::RunCommand(e2e::Quote(kLauncherWindowBin / "tessaly-pack") + " --script " +
                                  e2e::Quote(src / "task.qzs") + " --manifest " +
                                  e2e::Quote(src / "manifest.json") + " --out " + e2e::Quote(paradigm),
                              packed),
              0)
        << packed;
    trialplayer::CTrialPlayerDlg dialog = OpenMainDialog(paradigm);
    ASSERT_TRUE(dialog.IsReady());

    e2e::Child player;
    player.pid = e2e::StartPlayerInWindow(m_session, kLauncherWindowBin, paradigm, m_home, m_out);
    ASSERT_GT(player.pid, 0);
    // The pages before the task (Enter is Next), then Run Task clicked.
    for (int pages = 0;; ++pages)
    {
        const DialogView page = DialogView::ForPage(dialog.GetPage());
        EXPECT_EQ(WaitForPicture(m_session, m_folder.Path(), page), 0) << e2e::ReadFile(m_out);
        if (page.GetButtons().at(0).caption == "Run Task")
        {
            ASSERT_EQ(ClickCentre(m_session, page, page.GetButtons()[0].rect), 0);
            break;
        }
        ASSERT_LT(pages, 3) << "no Run Task page";
        ASSERT_EQ(page.GetButtons().at(0).caption, "Next");
        ASSERT_EQ(m_session.Run("xdotool key Return"), 0);
        dialog.OnNext();
    }
    ASSERT_TRUE(e2e::WaitFor(
        [&] { return e2e::Contains(e2e::ReadFile(m_out), "close the panel (Exit) to finish\n"); }, 6000))
        << e2e::ReadFile(m_out);

    ::kill(player.pid, SIGTERM);
    ASSERT_TRUE(WaitForWindow(m_session, "^Tessalite$", 600))
        << "no final message after the signal:\n"
        << e2e::ReadFile(m_out);
    ASSERT_TRUE(Focused(m_session, "Tessalite"));
    ASSERT_EQ(m_session.Run("xdotool key Return"), 0);
    int status = 0;
    ASSERT_TRUE(WaitForEnd(player.pid, status, 30)) << e2e::ReadFile(m_out);
    player.pid = -1;
    const std::string output = e2e::ReadFile(m_out);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_FALSE(e2e::Contains(output, "second signal")) << output;
    const fs::path unpacked = m_folder.Path() / "unpacked";
    ASSERT_TRUE(e2e::UnpackTheArchive(m_home, unpacked, output));
    EXPECT_EQ(e2e::ReadFile(unpacked / "Panel-1-1.tsdx3"), "answered\r\n") << output;
}
