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
#include "platform/gfx/image_file.h"

using namespace tessaly;
using namespace tessaly::dialogs;
using tessaly::display::test_support::RunOnDisplay;
using tessaly::display::test_support::XvfbServer;

namespace
{
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

XvfbServer* g_server = nullptr;
IDialogBackend* g_backend = nullptr;
std::string g_skip;

class WindowDialogs : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_server = new XvfbServer();
        if (!g_server->Start(kScreenWidth, kScreenHeight, g_skip))
            return;
        if (std::system("command -v xdotool >/dev/null && command -v import >/dev/null") != 0)
        {
            g_skip = "xdotool or ImageMagick's import is not installed (scripts/setup.sh installs them)";
            return;
        }
        ::setenv("DISPLAY", g_server->GetDisplay().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        g_backend = GetWindowDialogBackend(&g_skip);
    }
    static void TearDownTestSuite()
    {
        // SDL lets the server go before the server goes.
        if (g_backend)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        delete g_server;
        g_server = nullptr;
    }
    void SetUp() override
    {
        if (!g_backend)
            GTEST_SKIP() << g_skip;
    }

    static int Run(const std::string& command) { return RunOnDisplay(*g_server, command); }

    // Waits until the screen shows the view's picture at the middle of the
    // screen; false (with the count of differing pixels) when it never did.
    static bool ShowsPicture(const DialogView& view, int& differing)
    {
        std::shared_ptr<display::Surface> expected;
        display::Surface::Create(
            {view.GetWidth(), view.GetHeight(), display::PixelFormat::Xrgb8888, display::MemoryKind::System},
            nullptr, expected);
        view.Draw(*expected);
        const int32_t x0 = (kScreenWidth - view.GetWidth()) / 2;
        const int32_t y0 = (kScreenHeight - view.GetHeight()) / 2;
        const auto shot = std::filesystem::temp_directory_path() /
                          ("tessaly-dialog-shot-" + std::to_string(::getpid()) + ".png");
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            std::shared_ptr<display::Surface> screen;
            std::string error;
            if (Run("import -window root '" + shot.string() + "'") == 0 &&
                gfx::LoadImageFile(shot, screen, error))
            {
                differing = 0;
                for (int32_t y = 0; y < view.GetHeight(); ++y)
                    for (int32_t x = 0; x < view.GetWidth(); ++x)
                        differing += (screen->GetPixel(x0 + x, y0 + y) & 0xFFFFFF) !=
                                     (expected->GetPixel(x, y) & 0xFFFFFF);
                if (differing == 0)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::filesystem::remove(shot);
        return differing == 0;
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
    static std::string ScreenPoint(const DialogView& view, const Rect& r)
    {
        const int32_t x0 = (kScreenWidth - view.GetWidth()) / 2;
        const int32_t y0 = (kScreenHeight - view.GetHeight()) / 2;
        return std::to_string(x0 + (r.left + r.right) / 2) + " " +
               std::to_string(y0 + (r.top + r.bottom) / 2);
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
            ASSERT_EQ(Run("xdotool mousemove --sync " + ScreenPoint(view, view.GetButtons().at(n).rect) +
                          " click 1"),
                      0);
        }
        else
            ASSERT_EQ(Run("xdotool " + c.input), 0);
        ASSERT_TRUE(Answered(answer));
        EXPECT_EQ(answer.get(), c.answer);
    }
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
            ASSERT_EQ(Run("xdotool mousemove --sync " + ScreenPoint(view, view.GetButtons().at(1).rect) +
                          " click 1"),
                      0);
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
    ASSERT_EQ(Run("xdotool mousemove --sync " + ScreenPoint(view, view.GetLinkRect(0)) + " click 1"), 0);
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
