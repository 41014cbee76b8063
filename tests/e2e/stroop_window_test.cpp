// The bundled Stroop example in a window on a private X server, answered by
// real key presses that xdotool types: the keys reach the run through the
// window back-end, and the data shows them. Skipped with the reason when
// Xvfb or xdotool is absent (scripts/setup.sh installs both).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/window_player.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kStroopWindowBin = E2E_BIN_DIR;
const fs::path kStroopWindowSource = E2E_SOURCE_DIR;

} // namespace

TEST(StroopWindow, TypedKeysAnswerTheTrials)
{
    e2e::WindowSession session;
    std::string error;
    if (!session.Start(800, 600, true, error))
        GTEST_SKIP() << error;

    // The example as shipped (no automatic responses: the identity edit
    // checks that), one trial a block and short times.
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const fs::path paradigm = e2e::PackExample(
        kStroopWindowBin, kStroopWindowSource, t.Path(),
        {{"Const TrialsPerBlock As Long = 24", "Const TrialsPerBlock As Long = 1"},
         {"<Duration>500</Duration>", "<Duration>30</Duration>"},
         {"<Duration>1000</Duration>", "<Duration>30</Duration>"},
         {"<Duration>2000</Duration>", "<Duration>5000</Duration>"},
         {"Const AutoResponse As Boolean = False", "Const AutoResponse As Boolean = False"}});
    ASSERT_FALSE(paradigm.empty());
    std::string output;

    const fs::path home = t.Path() / "home";
    fs::create_directories(home);
    const fs::path out = t.Path() / "out.txt";
    e2e::Child player;
    player.pid = e2e::StartPlayerInWindow(session, kStroopWindowBin, paradigm, home, out);
    ASSERT_GE(player.pid, 0);

    // A key for the instructions, then one for each trial: "g" typed into
    // the window until the run ends (no window manager: the focus follows
    // the pointer, which sits over the window).
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i)
    {
        session.PointAt(400, 300, "key g");
        for (int j = 0; j < 10 && !ended; ++j)
        {
            ended = e2e::HasEnded(player.pid, status);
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

    const fs::path unpacked = t.Path() / "unpacked";
    ASSERT_TRUE(e2e::UnpackTheArchive(home, unpacked, output));
    const std::string log = e2e::NarrowUtf16(e2e::ReadFile(unpacked / "Stroop-1-1.txt"));
    // Answered by the keys, not by automatic responses.
    EXPECT_FALSE(e2e::Contains(log, "AutoResponseWarning")) << log;
    size_t answers = 0;
    for (size_t at = log.find("Stimulus.RESP: g"); at != std::string::npos;
         at = log.find("Stimulus.RESP: g", at + 1))
        ++answers;
    EXPECT_EQ(answers, 2u) << log;
}
