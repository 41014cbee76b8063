// The bundled Stroop example run by TrialPlayer in a window on a private X
// server, and the window closed mid-run the way a window manager closes it
// when the researcher clicks its close button (a WM_DELETE_WINDOW message):
// the run ends as stopped by the user, the trials so far are archived, and
// TrialPlayer exits with the stopped status. Skipped with the reason when
// Xvfb is absent (scripts/setup.sh installs it).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/window_player.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kWindowCloseBin = E2E_BIN_DIR;
const fs::path kWindowCloseSource = E2E_SOURCE_DIR;

// The trial frames written to their end in the UTF-16 text log.
size_t CompleteTrials(const fs::path& log)
{
    return e2e::CompleteTrialFrames(e2e::NarrowUtf16(e2e::ReadFile(log)));
}

// Asks the top-level window named `title` to close, as a window manager
// does; false while there is no such window.
bool CloseWindowTitled(const std::string& display, const char* title)
{
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return false;
    bool sent = false;
    Window root = DefaultRootWindow(dpy), parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, root, &root, &parent, &children, &count))
    {
        const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
        const Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        for (unsigned int i = 0; i < count && !sent; ++i)
        {
            char* name = nullptr;
            if (!XFetchName(dpy, children[i], &name) || !name)
                continue;
            if (std::string(name) == title)
            {
                XEvent e{};
                e.xclient.type = ClientMessage;
                e.xclient.window = children[i];
                e.xclient.message_type = protocols;
                e.xclient.format = 32;
                e.xclient.data.l[0] = static_cast<long>(deleteWindow);
                e.xclient.data.l[1] = CurrentTime;
                sent = XSendEvent(dpy, children[i], False, NoEventMask, &e) != 0;
            }
            XFree(name);
        }
        if (children)
            XFree(children);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return sent;
}

} // namespace

TEST(WindowClose, ClosingTheWindowStopsTheRunAndArchivesItsTrials)
{
    e2e::WindowSession session;
    std::string error;
    if (!session.Start(800, 600, false, error))
        GTEST_SKIP() << error;

    // Automatic responses answer the trials; short times keep it quick, and
    // the run is far from its end when the window closes.
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const fs::path paradigm =
        e2e::PackExample(kWindowCloseBin, kWindowCloseSource, t.Path(),
                         {{"Const AutoResponse As Boolean = False", "Const AutoResponse As Boolean = True"},
                          {"<Duration>500</Duration>", "<Duration>30</Duration>"},
                          {"<Duration>1000</Duration>", "<Duration>30</Duration>"},
                          {"<Duration>2000</Duration>", "<Duration>300</Duration>"}});
    ASSERT_FALSE(paradigm.empty());
    const fs::path home = t.Path() / "home";
    fs::create_directories(home);
    const fs::path out = t.Path() / "out.txt";
    e2e::Child player;
    player.pid = e2e::StartPlayerInWindow(session, kWindowCloseBin, paradigm, home, out);
    ASSERT_GE(player.pid, 0);

    // Once three trials are logged, the display window is closed; the run
    // must end on that alone (no keys, no signal).
    const fs::path log = paradigm / "Stroop-1-1.txt";
    int status = 0;
    bool ended = false;
    bool closed = false;
    for (int i = 0; i < 6000 && !ended; ++i)
    {
        if (!closed && fs::exists(log) && CompleteTrials(log) >= 3)
            closed = CloseWindowTitled(session.GetDisplay(), "Tessaly");
        ended = e2e::HasEnded(player.pid, status);
        if (!ended)
            ::usleep(10000);
    }
    const std::string output = e2e::ReadFile(out);
    ASSERT_TRUE(closed) << "the display window was never closed:\n" << output;
    ASSERT_TRUE(ended) << "the run did not end when its window closed:\n" << output;
    player.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 3) << output;

    const fs::path unpacked = t.Path() / "unpacked";
    ASSERT_TRUE(e2e::UnpackTheArchive(home, unpacked, output));
    for (const char* name : {"Stroop-1-1.txt", "Stroop-1-1.tsdx3", "Stroop-1-1-Export.txt"})
    {
        EXPECT_TRUE(fs::exists(unpacked / name)) << name << "\n" << output;
        EXPECT_FALSE(fs::exists(paradigm / name)) << name;
    }
    // The trials before the close are kept, and the run ended well before
    // its 48 trials.
    const size_t trials = CompleteTrials(unpacked / "Stroop-1-1.txt");
    EXPECT_GE(trials, 3u);
    EXPECT_LT(trials, 48u);
}
