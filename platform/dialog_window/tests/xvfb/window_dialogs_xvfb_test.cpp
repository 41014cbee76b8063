// The dialogs in windows of a private X server that the test starts and
// stops by its process id: each dialog's window shows its picture pixel for
// pixel (its text included), and xdotool's keys and clicks answer it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "platform/dialog_window/dialog_view.h"
#include "platform/dialog_window/tests/disclaimer_page.h"
#include "platform/dialog_window/window_dialogs.h"
#include "platform/display/tests/support/xvfb_server.h"
#include "platform/display/x_error_guard.h"
#include "platform/gfx/image_file.h"
#include "platform/module/leak_report.h"

// Last: X11's macros (None, Status, ...) reach no header above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

using namespace tessaly;
using namespace tessaly::dialogs;
using tessaly::display::test_support::PointAt;
using tessaly::display::test_support::RunOnDisplay;
using tessaly::display::test_support::XvfbServer;

namespace
{
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

XvfbServer* g_server = nullptr;
IDialogBackend* g_backend = nullptr;
std::string g_skip;

// The screen of the server as an image; null when it could not be taken.
std::shared_ptr<display::Surface> ScreenOf(const XvfbServer& server)
{
    const auto shot = std::filesystem::temp_directory_path() /
                      ("tessaly-dialog-shot-" + std::to_string(::getpid()) + ".png");
    std::shared_ptr<display::Surface> screen;
    std::string error;
    if (RunOnDisplay(server, "import -window root '" + shot.string() + "'") != 0 ||
        !gfx::LoadImageFile(shot, screen, error))
        screen.reset();
    std::filesystem::remove(shot);
    return screen;
}

// The pixels of the view's picture that differ on the screen with its top
// left corner at (x0, y0); -1 without a screenshot.
int DifferingPixels(const XvfbServer& server, const DialogView& view, int32_t x0, int32_t y0)
{
    std::shared_ptr<display::Surface> expected;
    display::Surface::Create(
        {view.GetWidth(), view.GetHeight(), display::PixelFormat::Xrgb8888, display::MemoryKind::System},
        nullptr, expected);
    view.Draw(*expected);
    const auto screen = ScreenOf(server);
    if (!screen)
        return -1;
    int differing = 0;
    for (int32_t y = 0; y < view.GetHeight(); ++y)
        for (int32_t x = 0; x < view.GetWidth(); ++x)
            differing +=
                (screen->GetPixel(x0 + x, y0 + y) & 0xFFFFFF) != (expected->GetPixel(x, y) & 0xFFFFFF);
    return differing;
}

// Waits until the screen shows the view's picture at (x0, y0), calling
// meanwhile (the event loop of a program at work); false (with the count
// of differing pixels) when it never did.
bool ShowsPictureAt(const XvfbServer& server, const DialogView& view, int32_t x0, int32_t y0, int& differing,
                    const std::function<void()>& meanwhile = {})
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        if ((differing = DifferingPixels(server, view, x0, y0)) == 0)
            return true;
        for (int i = 0; i < 10; ++i)
        {
            if (meanwhile)
                meanwhile();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return false;
}

// Starts a server of the size and the window back-end on it; null with
// the reason in skip when either cannot be had. The back-end lives as long
// as the process: SDL's video starts again on this server when a suite
// before let it go.
IDialogBackend* StartDialogsOn(XvfbServer*& server, int width, int height, std::string& skip)
{
    server = new XvfbServer();
    if (!server->Start(width, height, skip))
        return nullptr;
    if (std::system("command -v xdotool >/dev/null && command -v import >/dev/null") != 0)
    {
        skip = "xdotool or ImageMagick's import is not installed (scripts/setup.sh installs them)";
        return nullptr;
    }
    ::setenv("DISPLAY", server->GetDisplay().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    IDialogBackend* backend = GetWindowDialogBackend(&skip);
    if (backend && !SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        skip = SDL_GetError();
        return nullptr;
    }
    return backend;
}

// SDL lets the server go before the server goes.
void StopDialogsOn(XvfbServer*& server)
{
    if (g_backend)
    {
        tessaly::KeepLoadedLibrariesForLeakReport();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    delete server;
    server = nullptr;
}

class WindowDialogs : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_backend = StartDialogsOn(g_server, kScreenWidth, kScreenHeight, g_skip);
    }
    static void TearDownTestSuite() { StopDialogsOn(g_server); }
    void SetUp() override
    {
        if (!g_backend)
            GTEST_SKIP() << g_skip;
    }

    static int Run(const std::string& command) { return RunOnDisplay(*g_server, command); }

    // Waits until the screen shows the view's picture at the middle of the
    // screen; false (with the count of differing pixels) when it never did.
    static bool ShowsPicture(const DialogView& view, int& differing,
                             const std::function<void()>& meanwhile = {})
    {
        return ShowsPictureAt(*g_server, view, (kScreenWidth - view.GetWidth()) / 2,
                              (kScreenHeight - view.GetHeight()) / 2, differing, meanwhile);
    }

    // The window of the title has the keyboard focus.
    static bool Focused(const std::string& title)
    {
        for (int i = 0; i < 100; ++i)
        {
            if (Run("xdotool getwindowfocus getwindowname 2>/dev/null | grep -qxF '" + title + "'") == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // A point of the view's picture on the screen, for xdotool.
    // Clicks the middle of the rectangle of the view shown at the middle
    // of the screen; xdotool's exit status.
    static int ClickCentre(const DialogView& view, const Rect& r)
    {
        const int32_t x0 = (kScreenWidth - view.GetWidth()) / 2;
        const int32_t y0 = (kScreenHeight - view.GetHeight()) / 2;
        return PointAt(*g_server, x0 + (r.left + r.right) / 2, y0 + (r.top + r.bottom) / 2);
    }
};

template <class T> bool Answered(std::future<T>& answer)
{
    return answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}
} // namespace

TEST_F(WindowDialogs, MessageBoxesAreDrawnAndAnsweredByKeysAndClicks)
{
    struct Case
    {
        DialogRequest request;
        std::string input; // xdotool's arguments; "click:N" clicks button N
        DialogResult answer;
    } cases[] = {
        {{"Abort the experiment?", "Abort Experiment?", DialogYesNo | DialogIconStop},
         "key Return",
         DialogIdYes},
        {{"Abort the experiment?", "Abort Experiment?", DialogYesNo | DialogIconStop},
         "key Tab Return",
         DialogIdNo},
        {{"Abort the experiment?", "Abort Experiment?", DialogYesNo | DialogIconStop}, "key n", DialogIdNo},
        {{"Connect Tempra via USB and press OK to continue.", "No Tempra detected.", DialogOkCancel},
         "key Escape",
         DialogIdCancel},
        {{"Connect Tempra via USB and press OK to continue.", "No Tempra detected.", DialogOkCancel},
         "click:0",
         DialogIdOk},
        {{"Files of an earlier run were moved aside.", "Tessalite", DialogOk}, "click:0", DialogIdOk},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.request.caption + " " + c.input);
        DialogRequest request = c.request;
        auto answer = std::async(std::launch::async, [request] { return g_backend->Show(request); });
        const DialogView view = DialogView::ForMessage(request);
        int differing = -1;
        EXPECT_TRUE(ShowsPicture(view, differing)) << differing << " pixels differ";
        ASSERT_TRUE(Focused(request.caption));
        if (c.input.rfind("click:", 0) == 0)
        {
            const size_t n = std::stoul(c.input.substr(6));
            ASSERT_EQ(ClickCentre(view, view.GetButtons().at(n).rect), 0);
        }
        else
            ASSERT_EQ(Run("xdotool " + c.input), 0);
        ASSERT_TRUE(Answered(answer));
        EXPECT_EQ(answer.get(), c.answer);
    }
}

// A window's text is gone with its answer; the terminal keeps it, so that
// the experimenter (and a script that started the run) can read later where
// the data went.
TEST_F(WindowDialogs, WhatAMessageOrALinkMessageSaidStaysOnTheTerminal)
{
    testing::internal::CaptureStderr();
    const DialogRequest request{"Files of an earlier run were moved aside.", "Tessalite", DialogOk};
    auto answer = std::async(std::launch::async, [request] { return g_backend->Show(request); });
    ASSERT_TRUE(Focused("Tessalite"));
    ASSERT_EQ(Run("xdotool key Return"), 0);
    ASSERT_TRUE(Answered(answer));

    const std::string link = "file:///home/u/Desktop/Tessalite";
    const LinkMessageRequest message{"Task Run Successful - The data files generated are located at " + link,
                                     "Tessalite",
                                     {link},
                                     link,
                                     ""};
    auto done = std::async(std::launch::async, [&] { g_backend->ShowLinkMessage(message, {}); });
    ASSERT_TRUE(Focused("Tessalite"));
    ASSERT_EQ(Run("xdotool key Return"), 0);
    ASSERT_TRUE(Answered(done));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("dialog: Tessalite: Files of an earlier run were moved aside. -> OK\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("dialog: Tessalite: Task Run Successful - The data files generated are located at " +
                        link + "\n"),
              std::string::npos)
        << said;
}

TEST_F(WindowDialogs, ALongTextScrollsAndAChoiceTakesWhatIsTyped)
{
    std::string text;
    for (int i = 1; i <= 80; ++i)
        text += "Line " + std::to_string(i) + " of a long notice.\n";
    const DialogRequest request{text, "Long notice", DialogOk};
    auto answer = std::async(std::launch::async, [request] { return g_backend->Show(request); });
    DialogView view = DialogView::ForMessage(request);
    int differing = -1;
    EXPECT_TRUE(ShowsPicture(view, differing)) << differing;
    ASSERT_TRUE(Focused("Long notice"));
    ASSERT_EQ(Run("xdotool key Next Down"), 0);
    view.OnKey(DialogKey::PageDown, false, false);
    view.OnKey(DialogKey::Down, false, false);
    ASSERT_GT(view.GetScroll(), 0u);
    EXPECT_TRUE(ShowsPicture(view, differing)) << "scrolled: " << differing;
    ASSERT_EQ(Run("xdotool key space"), 0);
    ASSERT_TRUE(Answered(answer));
    EXPECT_EQ(answer.get(), DialogIdOk);

    const ChoiceRequest choice{"Your name?", "Participant", {"OK", "Cancel", "Clear"}, true, "an"};
    auto chosen = std::async(std::launch::async, [choice] { return g_backend->ShowChoice(choice); });
    EXPECT_TRUE(ShowsPicture(DialogView::ForChoice(choice), differing)) << differing;
    ASSERT_TRUE(Focused("Participant"));
    ASSERT_EQ(Run("xdotool type na && xdotool key BackSpace e Return"), 0);
    ASSERT_TRUE(Answered(chosen));
    const ChoiceAnswer got = chosen.get();
    EXPECT_EQ(got.button, 1);
    EXPECT_EQ(got.text, "anne");
}

TEST_F(WindowDialogs, APageAndALinkMessageFollowTheirTemplates)
{
    const PageRequest page = test_support::DisclaimerPage("Task - Colours", "Taking part is voluntary.");
    for (const auto& [input, id] :
         std::vector<std::pair<std::string, int32_t>>{{"key Return", 3}, {"click", 2}})
    {
        auto pressed = std::async(std::launch::async, [page] { return g_backend->ShowPage(page); });
        const DialogView view = DialogView::ForPage(page);
        int differing = -1;
        EXPECT_TRUE(ShowsPicture(view, differing)) << differing;
        ASSERT_TRUE(Focused(page.title));
        if (input == "click")
            ASSERT_EQ(ClickCentre(view, view.GetButtons().at(1).rect), 0);
        else
            ASSERT_EQ(Run("xdotool " + input), 0);
        ASSERT_TRUE(Answered(pressed));
        EXPECT_EQ(pressed.get(), id);
    }

    const std::string link = "file:///home/u/Desktop/Tessalite";
    const LinkMessageRequest message{"Task Run Successful - The data files generated are located at " + link,
                                     "Tessalite",
                                     {link},
                                     link,
                                     ""};
    std::promise<std::string> opened;
    auto done = std::async(
        std::launch::async,
        [&] { g_backend->ShowLinkMessage(message, [&](const std::string& l) { opened.set_value(l); }); });
    const DialogView view = DialogView::ForLinkMessage(message);
    int differing = -1;
    EXPECT_TRUE(ShowsPicture(view, differing)) << differing;
    ASSERT_EQ(ClickCentre(view, view.GetLinkRect(0)), 0);
    auto link_future = opened.get_future();
    ASSERT_EQ(link_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(link_future.get(), link);
    ASSERT_TRUE(Focused("Tessalite"));
    ASSERT_EQ(Run("xdotool key Return"), 0);
    ASSERT_TRUE(Answered(done));
}

TEST_F(WindowDialogs, AProgressWindowShowsEachUpdateAndGoesWithItsView)
{
    auto view = g_backend->CreateProgressView("Converting data file...");
    const std::vector<ProgressField> fields{{"", "Converting Stagor text file."}, {"Line:", "120"}, {"", ""}};
    int differing = -1;
    std::thread([&] { view->Update(fields); }).join();
    EXPECT_TRUE(ShowsPicture(DialogView::ForProgress("Converting data file...", fields), differing))
        << differing;
    const std::vector<ProgressField> later{{"", "Converting Stagor text file."},
                                           {"Line:", "4000"},
                                           {"", "Writing TSDX file, please stand by..."}};
    std::thread([&] { view->Update(later); }).join();
    EXPECT_TRUE(ShowsPicture(DialogView::ForProgress("Converting data file...", later), differing))
        << differing;
    std::thread([&] { view.reset(); }).join();
    EXPECT_NE(Run("xdotool search --name '^Converting data file...$'"), 0) << "the window is gone";
}

namespace
{
// The start instructions page of the main window, its Run Task button
// reading the text given, enabled or not.
PageRequest InstructionsPage(const std::string& runText, bool enabled)
{
    PageRequest page = test_support::DisclaimerPage("Task - Colours", "Name the ink's colour.");
    page.caption = "Start\nInstructions";
    page.buttons = {{runText, 1, {307, 206, 168, 14}}, {"Close", 2, {478, 206, 50, 14}}};
    page.defaultId = 1;
    page.enabled = enabled;
    return page;
}

// Reads the window events as a program's event loop does while it works:
// every event taken, none for the dialogs.
void DrainEvents()
{
    SDL_Event e;
    while (SDL_PollEvent(&e))
    {
    }
}
} // namespace

TEST_F(WindowDialogs, TheMainWindowStaysWithItsPagesAndIsDisabledWhileTheProgramWorks)
{
    // Made on this thread, which also plays the program's event loop below.
    std::unique_ptr<IPageWindow> window = g_backend->OpenPageWindow();
    const PageRequest disclaimer =
        test_support::DisclaimerPage("Task - Colours", "Taking part is voluntary.");
    auto pressed = std::async(std::launch::async, [&] { return window->Ask(disclaimer); });
    int differing = -1;
    EXPECT_TRUE(ShowsPicture(DialogView::ForPage(disclaimer), differing)) << differing;
    ASSERT_TRUE(Focused(disclaimer.title));
    ASSERT_EQ(Run("xdotool search --name '^Task - Colours$' > window-ids-1.txt"), 0);
    ASSERT_EQ(Run("xdotool key Return"), 0);
    ASSERT_TRUE(Answered(pressed));
    EXPECT_EQ(pressed.get(), 3);

    // The next page in the same window.
    const PageRequest instructions = InstructionsPage("Run Task", true);
    pressed = std::async(std::launch::async, [&] { return window->Ask(instructions); });
    const DialogView second = DialogView::ForPage(instructions);
    EXPECT_TRUE(ShowsPicture(second, differing)) << differing;
    ASSERT_EQ(Run("xdotool search --name '^Task - Colours$' > window-ids-2.txt && cmp -s window-ids-1.txt "
                  "window-ids-2.txt"),
              0)
        << "one window for both pages";
    std::filesystem::remove("window-ids-1.txt");
    std::filesystem::remove("window-ids-2.txt");
    ASSERT_EQ(ClickCentre(second, second.GetButtons().at(0).rect), 0);
    ASSERT_TRUE(Answered(pressed));
    EXPECT_EQ(pressed.get(), 1);

    // While the program works: the page greyed, Run Task telling so, and
    // nothing on it can be pressed.
    const PageRequest running = InstructionsPage("(TASK LOADING...)", false);
    window->Show(running);
    const DialogView busy = DialogView::ForPage(running);
    EXPECT_TRUE(ShowsPicture(busy, differing)) << differing;
    ASSERT_EQ(Run("xdotool key Return Escape"), 0);
    ASSERT_EQ(ClickCentre(busy, busy.GetButtons().at(1).rect), 0);
    EXPECT_TRUE(ShowsPicture(busy, differing)) << "unchanged by keys and clicks: " << differing;

    // A window of the program's covers it and goes (the run's display);
    // the page is drawn again while the program's own loop reads the events.
    SDL_Window* cover = SDL_CreateWindow("Cover", 0, 0, kScreenWidth, kScreenHeight, SDL_WINDOW_SHOWN);
    ASSERT_TRUE(cover) << SDL_GetError();
    SDL_Renderer* paint = SDL_CreateRenderer(cover, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_TRUE(paint);
    // Painted until the X server shows it (generous: a machine busy on
    // every core draws late).
    std::shared_ptr<display::Surface> covered;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do
    {
        SDL_SetRenderDrawColor(paint, 0, 0, 0, 255);
        SDL_RenderClear(paint);
        SDL_RenderPresent(paint);
        DrainEvents();
        covered = ScreenOf(*g_server);
    } while ((!covered || (covered->GetPixel(kScreenWidth / 2, kScreenHeight / 2) & 0xFFFFFF) != 0) &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(covered);
    EXPECT_EQ(covered->GetPixel(kScreenWidth / 2, kScreenHeight / 2) & 0xFFFFFF, 0u) << "covered";
    SDL_DestroyRenderer(paint);
    SDL_DestroyWindow(cover);
    EXPECT_TRUE(ShowsPicture(busy, differing, DrainEvents)) << "drawn again: " << differing;

    // The run's end: enabled again, its text back, and the outcome asked
    // over it, in its middle.
    window->Show(instructions);
    EXPECT_TRUE(ShowsPicture(second, differing)) << differing;
    const DialogRequest outcome{"Task Run Successful", "Tessalite", DialogOk};
    auto answered = std::async(std::launch::async, [&] { return g_backend->Show(outcome); });
    const DialogView message = DialogView::ForMessage(outcome);
    const int32_t px = (kScreenWidth - second.GetWidth()) / 2, py = (kScreenHeight - second.GetHeight()) / 2;
    EXPECT_TRUE(ShowsPictureAt(*g_server, message, px + (second.GetWidth() - message.GetWidth()) / 2,
                               py + (second.GetHeight() - message.GetHeight()) / 2, differing))
        << differing;
    const auto screen = ScreenOf(*g_server);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->GetPixel(px + second.GetLabels().at(0).rect.left, py + 2) & 0xFFFFFF, 0xFFFFFFu)
        << "the page around it";
    const auto& logo = second.GetButtons().at(1).rect;
    EXPECT_EQ(screen->GetPixel(px + logo.left + 4, py + logo.top + 3) & 0xFFFFFF, kButtonFaceColor);
    ASSERT_TRUE(Focused("Tessalite"));
    ASSERT_EQ(Run("xdotool key Return"), 0);
    ASSERT_TRUE(Answered(answered));

    // What was typed while the page took no answer does not answer it.
    window->Show(running);
    ASSERT_EQ(Run("xdotool key Return"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pressed = std::async(std::launch::async, [&] { return window->Ask(instructions); });
    EXPECT_NE(pressed.wait_for(std::chrono::milliseconds(700)), std::future_status::ready);
    ASSERT_EQ(Run("xdotool key Escape"), 0);
    ASSERT_TRUE(Answered(pressed));
    EXPECT_EQ(pressed.get(), 2);

    window.reset();
    EXPECT_NE(Run("xdotool search --name '^Task - Colours$'"), 0) << "the window goes with its object";
}

// An event sent to a window that is already gone is an error the X server
// reports; it must not end the program. SDL sends one when it wakes a
// thread waiting for events, over a connection of its own, and on a busy
// server the window's destruction asked over the other connection can come
// first: the error then ended the program while the suite ran in parallel.
TEST_F(WindowDialogs, AnXErrorLeavesTheProgramRunning)
{
    SDL_Window* gone = SDL_CreateWindow("Gone", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(gone) << SDL_GetError();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(gone, &info)) << SDL_GetError();
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display* const connection = info.info.x11.display;
    const Window id = info.info.x11.window;
    SDL_DestroyWindow(gone);
    const unsigned long before = display::XErrorsLetPass();
    XClientMessageEvent wake{};
    wake.type = ClientMessage;
    wake.window = id;
    wake.format = 32;
    XSendEvent(connection, id, False, NoEventMask, reinterpret_cast<XEvent*>(&wake));
    XSync(connection, False);
    EXPECT_EQ(display::XErrorsLetPass(), before + 1) << "the error is reported, and passed over";

    // The dialogs go on working after it.
    const DialogRequest request{"Go on?", "After an error", DialogOk};
    auto answer = std::async(std::launch::async, [request] { return g_backend->Show(request); });
    int differing = -1;
    EXPECT_TRUE(ShowsPicture(DialogView::ForMessage(request), differing)) << differing;
    ASSERT_TRUE(Focused(request.caption));
    ASSERT_EQ(Run("xdotool key Return"), 0);
    ASSERT_TRUE(Answered(answer));
    EXPECT_EQ(answer.get(), DialogIdOk);
}

namespace
{
constexpr int kSmallScreenWidth = 640;
constexpr int kSmallScreenHeight = 480;
XvfbServer* g_smallServer = nullptr;
std::string g_smallSkip;

// A second server whose screen is smaller than the main window's template.
class SmallScreenDialogs : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_backend = StartDialogsOn(g_smallServer, kSmallScreenWidth, kSmallScreenHeight, g_smallSkip);
    }
    static void TearDownTestSuite() { StopDialogsOn(g_smallServer); }
    void SetUp() override
    {
        if (!g_backend)
            GTEST_SKIP() << g_smallSkip;
    }
};
} // namespace

TEST_F(SmallScreenDialogs, APageWiderThanTheScreenIsLaidOutToFitIt)
{
    const PageRequest page = test_support::DisclaimerPage("Task - Colours", "Taking part is voluntary.");
    ASSERT_GT(DialogView::ForPage(page).GetWidth(), kSmallScreenWidth)
        << "the template is wider than the screen";
    const DialogView fitted = DialogView::ForPage(page, {kSmallScreenWidth, kSmallScreenHeight});
    ASSERT_LE(fitted.GetWidth(), kSmallScreenWidth);
    std::unique_ptr<IPageWindow> window = g_backend->OpenPageWindow();
    auto pressed = std::async(std::launch::async, [&] { return window->Ask(page); });
    const int32_t x0 = (kSmallScreenWidth - fitted.GetWidth()) / 2;
    const int32_t y0 = (kSmallScreenHeight - fitted.GetHeight()) / 2;
    int differing = -1;
    EXPECT_TRUE(ShowsPictureAt(*g_smallServer, fitted, x0, y0, differing)) << differing;
    // Its Close button, where the smaller layout put it, closes it.
    const Rect& close = fitted.GetButtons().at(1).rect;
    ASSERT_EQ(
        PointAt(*g_smallServer, x0 + (close.left + close.right) / 2, y0 + (close.top + close.bottom) / 2), 0);
    ASSERT_TRUE(Answered(pressed));
    EXPECT_EQ(pressed.get(), 2);

    // The message dialog with links fits as well.
    const LinkMessageRequest message{"Task Run Successful", "Tessalite", {}, "", ""};
    auto done = std::async(std::launch::async, [&] { g_backend->ShowLinkMessage(message, {}); });
    const DialogView shown = DialogView::ForLinkMessage(message, {kSmallScreenWidth, kSmallScreenHeight});
    EXPECT_TRUE(ShowsPictureAt(*g_smallServer, shown, (kSmallScreenWidth - shown.GetWidth()) / 2,
                               (kSmallScreenHeight - shown.GetHeight()) / 2, differing))
        << differing;
    ASSERT_EQ(RunOnDisplay(*g_smallServer, "xdotool key Return"), 0);
    ASSERT_TRUE(Answered(done));
}
