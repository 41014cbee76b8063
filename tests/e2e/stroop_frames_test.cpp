// The main command's four frame images, on both vertical blanks: the
// bundled Stroop task packed and run by TrialPlayer headless, as
// scripts/run-example.sh runs it, keeps the frames on screen at its first
// four stimulus onsets. Whatever blank presents the display opened with,
// they are the instructions, the first fixation, its word and its
// feedback, in that order, each the display's own 640 x 480, told apart
// by their pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/surface.h"
#include "platform/gfx/image_file.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;
using e2e::Quote;
using e2e::RunCommand;
using tessaly::display::Rect;
using tessaly::display::Surface;

namespace
{

const fs::path kStroopFramesBin = E2E_BIN_DIR;
const fs::path kStroopFramesSource = E2E_SOURCE_DIR;

// What a frame shows, from its pixels: the box around its white pixels,
// and whether any pixel is a strong ink colour (red, green or blue; the
// named green is 0,128,0, so a strong channel is half way up, not near the
// top).
struct Look
{
    Rect white{};
    bool ink = false;
};

Look LookAt(const Surface& frame)
{
    Look look;
    Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < frame.GetHeight(); ++y)
        for (int32_t x = 0; x < frame.GetWidth(); ++x)
        {
            const uint32_t c = frame.GetPixelColor(x, y); // 0x00BBGGRR
            const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
            if (r > 200 && g > 200 && b > 200)
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            const int high = std::max({r, g, b}), low = std::min({r, g, b});
            look.ink |= high >= 120 && low < 60;
        }
    if (box.left != INT32_MAX)
        look.white = box;
    return look;
}

// The task with automatic responses and one trial in each block.
std::string StroopFramesExample()
{
    std::string text = e2e::ReadFile(kStroopFramesSource / "examples/stroop/stroop.qzs");
    EXPECT_TRUE(e2e::ReplaceEvery(text, "Const AutoResponse As Boolean = False",
                                  "Const AutoResponse As Boolean = True"));
    EXPECT_TRUE(
        e2e::ReplaceEvery(text, "Const TrialsPerBlock As Long = 24", "Const TrialsPerBlock As Long = 1"));
    return text;
}

class StroopFrames : public ::testing::TestWithParam<const char*>
{
};

TEST_P(StroopFrames, TheFourImagesAreTheInstructionsFixationWordAndFeedback)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const fs::path folder = t.Path();
    e2e::WriteFile(folder / "src/stroop.qzs", StroopFramesExample());
    e2e::WriteFile(folder / "src/manifest.json", R"({"properties":[],"files":[]})");
    fs::create_directories(folder / "home");
    const std::string env =
        std::string("env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u TESSALY_DISPLAY_FRAMES_FOLDER ") +
        "-u TESSALY_DISPLAY_FRAMES_MAX TESSALY_DISPLAY_BACKEND=offscreen " +
        "TESSALY_DISPLAY_FRAMES=onsets:1-4 TESSALY_DISPLAY_BLANK=" + GetParam() +
        " HOME=" + Quote(folder / "home") + " ";
    std::string output;
    ASSERT_EQ(RunCommand(env + Quote(kStroopFramesBin / "tessaly-pack") + " --script " +
                             Quote(folder / "src/stroop.qzs") + " --manifest " +
                             Quote(folder / "src/manifest.json") + " --out " + Quote(folder / "Stroop"),
                         output),
              0)
        << output;
    ASSERT_EQ(
        RunCommand(env + Quote(kStroopFramesBin / "TrialPlayer") + " " + Quote(folder / "Stroop"), output), 0)
        << output;
    ASSERT_EQ(e2e::UnpackTheArchive(folder / "home", folder / "unpacked"), "") << output;

    // A machine so busy that flips end at their deadline before the display
    // showed them has no known frame for those onsets: nothing to check.
    if (e2e::Contains(output, "completed as timing-suspect"))
        GTEST_SKIP() << "flips ended at their deadline unseen on screen (the machine is too busy)";
    std::vector<fs::path> images;
    for (const fs::directory_entry& e : fs::directory_iterator(folder / "unpacked/frames"))
        images.push_back(e.path());
    // Named by present count: their order is the order shown.
    std::sort(images.begin(), images.end());
    ASSERT_EQ(images.size(), 4u) << output;
    std::vector<Look> looks;
    for (const fs::path& png : images)
    {
        std::shared_ptr<Surface> frame;
        std::string error;
        ASSERT_TRUE(tessaly::gfx::LoadImageFile(png, frame, error)) << png << ": " << error;
        ASSERT_EQ(frame->GetWidth(), 640) << png;
        ASSERT_EQ(frame->GetHeight(), 480) << png;
        looks.push_back(LookAt(*frame));
    }
    const Look& instructions = looks[0];
    const Look& fixation = looks[1];
    const Look& word = looks[2];
    const Look& feedback = looks[3];
    // Several lines of white text.
    EXPECT_GT(instructions.white.Height(), 100) << images[0];
    EXPECT_FALSE(instructions.ink) << images[0];
    // A small white cross in the middle.
    EXPECT_FALSE(fixation.white.IsEmpty()) << images[1];
    EXPECT_LT(fixation.white.Width(), 60) << images[1];
    EXPECT_LT(fixation.white.Height(), 60) << images[1];
    EXPECT_NEAR((fixation.white.left + fixation.white.right) / 2, 320, 4) << images[1];
    EXPECT_NEAR((fixation.white.top + fixation.white.bottom) / 2, 240, 8) << images[1];
    EXPECT_FALSE(fixation.ink) << images[1];
    // The word in its ink, nothing white.
    EXPECT_TRUE(word.ink) << images[2];
    EXPECT_TRUE(word.white.IsEmpty()) << images[2];
    // One line of white text, wider than the cross.
    EXPECT_GT(feedback.white.Width(), 60) << images[3];
    EXPECT_LT(feedback.white.Height(), 60) << images[3];
    EXPECT_FALSE(feedback.ink) << images[3];
}

INSTANTIATE_TEST_SUITE_P(BothBlanks, StroopFrames, ::testing::Values("virtual", "simulated"));

} // namespace
