// The bundled Stroop example in a window on a private X server, answered by
// real key presses that xdotool types: the keys reach the run through the
// window back-end, and the data shows them. Skipped with the reason when
// Xvfb or xdotool is absent (scripts/setup.sh installs both).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/display/tests/support/xvfb_server.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;
using tessaly::display::test_support::RunOnDisplay;
using tessaly::display::test_support::XvfbServer;

namespace
{

const fs::path kBin = E2E_BIN_DIR;
const fs::path kSource = E2E_SOURCE_DIR;

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    ASSERT_NE(text.find(from), std::string::npos) << from;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Ends a child that is still running when the test leaves early.
struct Child
{
    pid_t pid = -1;
    ~Child()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

TEST(StroopWindow, TypedKeysAnswerTheTrials)
{
    XvfbServer server;
    std::string error;
    if (!server.Start(800, 600, error))
        GTEST_SKIP() << error;
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";

    // The example as shipped (no automatic responses), one trial a block and
    // short times.
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    std::string script = e2e::ReadFile(kSource / "examples/stroop/stroop.qzs");
    ReplaceAll(script, "Const TrialsPerBlock As Long = 24", "Const TrialsPerBlock As Long = 1");
    ReplaceAll(script, "<Duration>500</Duration>", "<Duration>30</Duration>");
    ReplaceAll(script, "<Duration>1000</Duration>", "<Duration>30</Duration>");
    ReplaceAll(script, "<Duration>2000</Duration>", "<Duration>5000</Duration>");
    ASSERT_TRUE(e2e::Contains(script, "Const AutoResponse As Boolean = False"));
    e2e::WriteFile(t.Path() / "src/stroop.qzs", script);
    e2e::WriteFile(t.Path() / "src/manifest.json", R"({"properties":[],"files":[]})");
    const fs::path paradigm = t.Path() / "Stroop";
    std::string output;
    ASSERT_EQ(e2e::RunCommand(e2e::Quote(kBin / "tessaly-pack") + " --script " +
                                  e2e::Quote(t.Path() / "src/stroop.qzs") + " --manifest " +
                                  e2e::Quote(t.Path() / "src/manifest.json") + " --out " +
                                  e2e::Quote(paradigm),
                              output),
              0)
        << output;

    const fs::path home = t.Path() / "home";
    fs::create_directories(home);
    const fs::path out = t.Path() / "out.txt";
    Child player;
    player.pid = ::fork();
    ASSERT_GE(player.pid, 0);
    if (player.pid == 0)
    {
        ::setenv("DISPLAY", server.GetDisplay().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("TESSALY_DISPLAY_BACKEND", "window", 1);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        const std::string program = (kBin / "TrialPlayer").string();
        ::execl(program.c_str(), program.c_str(), paradigm.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }

    // A key for the instructions, then one for each trial: "g" typed into
    // the window until the run ends (no window manager: the focus follows
    // the pointer, which sits over the window).
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i)
    {
        RunOnDisplay(server, "xdotool mousemove 400 300 key g >/dev/null 2>&1");
        for (int j = 0; j < 10 && !ended; ++j)
        {
            ended = ::waitpid(player.pid, &status, WNOHANG) == player.pid;
            if (!ended)
                ::usleep(10000);
        }
    }
    output = e2e::ReadFile(out);
    ASSERT_TRUE(ended) << "the run did not end on typed keys:\n" << output;
    player.pid = -1;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    ASSERT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Timing: 2 trials;")) << output;

    std::vector<fs::path> archives;
    for (const fs::directory_entry& e : fs::directory_iterator(home / "Desktop/Tessalite"))
        archives.push_back(e.path());
    ASSERT_EQ(archives.size(), 1u) << output;
    const fs::path unpacked = t.Path() / "unpacked";
    std::string check;
    ASSERT_EQ(e2e::RunCommand("unzip -q " + e2e::Quote(archives[0]) + " -d " + e2e::Quote(unpacked), check),
              0)
        << check;
    const std::string log = e2e::NarrowUtf16(e2e::ReadFile(unpacked / "Stroop-1-1.txt"));
    // Answered by the keys, not by automatic responses.
    EXPECT_FALSE(e2e::Contains(log, "AutoResponseWarning")) << log;
    size_t answers = 0;
    for (size_t at = log.find("Stimulus.RESP: g"); at != std::string::npos;
         at = log.find("Stimulus.RESP: g", at + 1))
        ++answers;
    EXPECT_EQ(answers, 2u) << log;
}
