// The bundled questionnaire study end to end, as scripts/run-example.sh
// questionnaire runs it: its media made by ffmpeg, packed by tessaly-pack
// and run by TrialPlayer headless on the virtual blank with automatic
// responses. The archive's export holds what each control and key
// answered, and its frame images show each slide, word and the movie as
// the participant saw them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/surface.h"
#include "platform/gfx/image_file.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;
using e2e::Quote;
using e2e::RunCommand;
using tessaly::display::Surface;

namespace
{

const fs::path kQuestionnaireBin = E2E_BIN_DIR;
const fs::path kQuestionnaireSource = E2E_SOURCE_DIR;

// The export as rows of named values.
std::vector<std::vector<std::pair<std::string, std::string>>> QuestionnaireRows(const fs::path& path)
{
    std::vector<std::vector<std::pair<std::string, std::string>>> rows;
    const e2e::ExportTable table = e2e::ReadExport(path);
    for (const std::vector<std::string>& cells : table.rows)
    {
        EXPECT_EQ(cells.size(), table.columns.size());
        std::vector<std::pair<std::string, std::string>> row;
        for (size_t k = 0; k < cells.size() && k < table.columns.size(); ++k)
            row.emplace_back(table.columns[k], cells[k]);
        rows.push_back(row);
    }
    return rows;
}

std::string Cell(const std::vector<std::pair<std::string, std::string>>& row, const std::string& name)
{
    for (const auto& [column, value] : row)
        if (column == name)
            return value;
    ADD_FAILURE() << "no column " << name;
    return "";
}

// How many pixels of a rectangle are close to a colour (0x00BBGGRR).
int CountNear(const Surface& frame, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour)
{
    int count = 0;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
        {
            const uint32_t c = frame.GetPixelColor(x, y);
            int d = 0;
            for (int shift = 0; shift < 24; shift += 8)
                d += std::abs(int((c >> shift) & 0xFF) - int((colour >> shift) & 0xFF));
            count += d < 60;
        }
    return count;
}

// The box around the pixels close to a colour.
tessaly::display::Rect BoxOf(const Surface& frame, uint32_t colour)
{
    tessaly::display::Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < frame.GetHeight(); ++y)
        for (int32_t x = 0; x < frame.GetWidth(); ++x)
            if (CountNear(frame, x, y, x + 1, y + 1, colour) == 1)
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
    return box.left == INT32_MAX ? tessaly::display::Rect{} : box;
}

// Pixels that are strongly coloured (one channel high, another low).
int CountSaturated(const Surface& frame, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    int count = 0;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
        {
            const uint32_t c = frame.GetPixelColor(x, y);
            const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
            count += std::max({r, g, b}) >= 150 && std::min({r, g, b}) < 60;
        }
    return count;
}

// The lengths in seconds of the sounds in a 16-bit WAV file, its first
// channel cut at every silence longer than 20 ms.
std::vector<double> QuestionnaireSoundRuns(const fs::path& path)
{
    const std::string wav = e2e::ReadFile(path);
    std::vector<double> runs;
    const size_t data = wav.find("data");
    if (wav.size() < 44 || data == std::string::npos || data + 8 > wav.size())
    {
        ADD_FAILURE() << path << " is no WAV file";
        return runs;
    }
    const auto u16 = [&](size_t at)
    { return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8; };
    const uint32_t channels = u16(22);
    const uint32_t rate = u16(24) | u16(26) << 16;
    const size_t frame = channels * 2;
    size_t start = 0, last = 0, quiet = 0;
    bool inRun = false;
    size_t index = 0;
    for (size_t at = data + 8; at + frame <= wav.size(); at += frame, ++index)
    {
        const auto sample = static_cast<int16_t>(u16(at));
        if (std::abs(sample) > 50)
        {
            if (!inRun)
                start = index;
            inRun = true;
            last = index;
            quiet = 0;
        }
        else if (inRun && ++quiet > rate / 50)
        {
            runs.push_back(double(last + 1 - start) / rate);
            inRun = false;
        }
    }
    if (inRun)
        runs.push_back(double(last + 1 - start) / rate);
    return runs;
}

TEST(QuestionnaireExample, PackedAndRunHeadlessItsExportHoldsEveryAnswerAndItsFramesShowEachScreen)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const fs::path folder = t.Path();
    std::string output;
    ASSERT_EQ(RunCommand(Quote(kQuestionnaireSource / "examples/questionnaire/make-media.sh") + " " +
                             Quote(folder / "src"),
                         output),
              0)
        << output;
    std::string script = e2e::ReadFile(kQuestionnaireSource / "examples/questionnaire/questionnaire.qzs");
    ASSERT_TRUE(e2e::ReplaceEvery(script, "Const AutoResponse As Boolean = False",
                                  "Const AutoResponse As Boolean = True"));
    e2e::WriteFile(folder / "src/questionnaire.qzs", script);
    fs::copy_file(kQuestionnaireSource / "examples/questionnaire/manifest.json",
                  folder / "src/manifest.json");
    fs::create_directories(folder / "home");
    fs::create_directories(folder / "Questionnaire");
    for (const char* media : {"tone.wav", "movie.mp4"})
        fs::copy_file(folder / "src" / media, folder / "Questionnaire" / media);
    // The automatic responses are seeded: their times then repeat from run
    // to run (427, 405, 488 and 467 ms). A random one near 300 ms ended the
    // last word just as its 0.3 s tone ended, and the movie's track then
    // followed the tone too closely to be heard apart from it.
    const std::string env =
        std::string("env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u TESSALY_DISPLAY_FRAMES_FOLDER ") +
        "-u TESSALY_DISPLAY_FRAMES_MAX TESSALY_DISPLAY_BACKEND=offscreen TESSALY_DISPLAY_FRAMES=onsets " +
        "TESSALY_DISPLAY_BLANK=virtual TESSALY_DIALOGS=scripted TESSALY_AUTO_RESPONSE_SEED=1 "
        "TESSALY_SOUND_OUTPUT=" +
        Quote("file:" + (folder / "sound.wav").string()) + " HOME=" + Quote(folder / "home") + " ";
    ASSERT_EQ(RunCommand(env + Quote(kQuestionnaireBin / "tessaly-pack") + " --script " +
                             Quote(folder / "src/questionnaire.qzs") + " --manifest " +
                             Quote(folder / "src/manifest.json") + " --out " +
                             Quote(folder / "Questionnaire"),
                         output),
              0)
        << output;
    ASSERT_EQ(
        RunCommand(env + Quote(kQuestionnaireBin / "TrialPlayer") + " " + Quote(folder / "Questionnaire"),
                   output),
        0)
        << output;
    EXPECT_TRUE(e2e::Contains(output, "Task Run Successful")) << output;
    ASSERT_EQ(e2e::UnpackTheArchive(folder / "home", folder / "unpacked"), "") << output;
    // The media the manifest lists belong to the paradigm: not archived.
    EXPECT_FALSE(fs::exists(folder / "unpacked/tone.wav"));
    EXPECT_TRUE(fs::exists(folder / "Questionnaire/movie.mp4"));

    // Every answer in the export: the slides' once for the session, on every
    // trial row; each word once, answered with f or j.
    const auto rows = QuestionnaireRows(folder / "unpacked/Questionnaire-1-1-Export.txt");
    ASSERT_EQ(rows.size(), 4u) << output;
    std::set<std::string> words;
    for (const auto& row : rows)
    {
        EXPECT_EQ(Cell(row, "Consent.RESP"), "{Continue}");
        EXPECT_EQ(Cell(row, "Consent.DEVICE"), "Buttons");
        // The automatic response gives the correct answer: the fourth point.
        EXPECT_EQ(Cell(row, "Alertness.RESP"), "4");
        // ... and presses the slider's axis in its middle.
        EXPECT_EQ(Cell(row, "Sleep.RESP"), "50");
        for (const char* rt : {"Consent.RT", "Alertness.RT", "Sleep.RT", "Word.RT"})
            EXPECT_GT(std::stol(Cell(row, rt)), 0) << rt;
        const std::string resp = Cell(row, "Word.RESP");
        EXPECT_TRUE(resp == "f" || resp == "j") << resp;
        EXPECT_EQ(Cell(row, "Word.ACC"), resp == Cell(row, "Word.CRESP") ? "1" : "0");
        EXPECT_EQ(Cell(row, "Word.CRESP"), Cell(row, "Kind") == "living" ? "f" : "j");
        EXPECT_EQ(Cell(row, "Word.DEVICE"), "Keyboard");
        // On the virtual blank the word, drawn in the fixation's
        // pre-release, comes up on its blank.
        EXPECT_EQ(Cell(row, "Word.OnsetDelay"), "0");
        // 3 s at 30 frames per second, every frame shown.
        EXPECT_EQ(Cell(row, "Movie.FramesDisplayed"), "90");
        EXPECT_EQ(Cell(row, "Movie.FramesDropped"), "0");
        words.insert(Cell(row, "Word"));
    }
    EXPECT_EQ(words, (std::set<std::string>{"HORSE", "TABLE", "TULIP", "KETTLE"}));

    // The frame at every onset: the three slides, four fixations and words,
    // the movie and the goodbye, each the display's own 800 x 600.
    std::vector<fs::path> images;
    for (const fs::directory_entry& e : fs::directory_iterator(folder / "unpacked/frames"))
        images.push_back(e.path());
    std::sort(images.begin(), images.end());
    ASSERT_EQ(images.size(), 13u) << output;
    std::vector<std::shared_ptr<Surface>> frames;
    for (const fs::path& png : images)
    {
        std::shared_ptr<Surface> frame;
        std::string error;
        ASSERT_TRUE(tessaly::gfx::LoadImageFile(png, frame, error)) << png << ": " << error;
        ASSERT_EQ(frame->GetWidth(), 800) << png;
        ASSERT_EQ(frame->GetHeight(), 600) << png;
        frames.push_back(frame);
    }
    const uint32_t navy = 0x800000, red = 0x0000FF, black = 0x000000, white = 0xFFFFFF;
    // Consent: the Continue button in the theme's navy, 200 x 60 around
    // (400, 480), on the slide's white.
    EXPECT_GT(CountNear(*frames[0], 300, 450, 500, 510, navy), 8000) << images[0];
    EXPECT_EQ(CountNear(*frames[0], 0, 540, 800, 600, navy), 0) << images[0];
    // The choice: five radio circles in a row at 55 % of the height.
    for (int n = 0; n < 5; ++n)
        EXPECT_GT(CountNear(*frames[1], 100 + n * 120, 300, 160 + n * 120, 360, black), 20)
            << images[1] << " point " << n + 1;
    // The slider: its red indicator at the default, the axis's middle.
    EXPECT_GT(CountNear(*frames[2], 380, 320, 420, 400, red), 20) << images[2];
    EXPECT_EQ(CountNear(*frames[2], 150, 320, 350, 400, red), 0) << images[2];
    // Fixation and word alternate, black on white in the middle: a small
    // cross, then one line of capitals wider than it.
    for (int trial = 0; trial < 4; ++trial)
    {
        const tessaly::display::Rect cross = BoxOf(*frames[3 + trial * 2], black);
        const tessaly::display::Rect word = BoxOf(*frames[4 + trial * 2], black);
        EXPECT_FALSE(cross.IsEmpty()) << images[3 + trial * 2];
        EXPECT_LT(cross.Width(), 60) << images[3 + trial * 2];
        EXPECT_NEAR((cross.left + cross.right) / 2, 400, 4) << images[3 + trial * 2];
        EXPECT_NEAR((cross.top + cross.bottom) / 2, 300, 8) << images[3 + trial * 2];
        EXPECT_GT(word.Width(), 120) << images[4 + trial * 2];
        EXPECT_LT(word.Height(), 60) << images[4 + trial * 2];
        EXPECT_NEAR((word.left + word.right) / 2, 400, 6) << images[4 + trial * 2];
        EXPECT_NEAR((word.top + word.bottom) / 2, 300, 8) << images[4 + trial * 2];
        EXPECT_EQ(CountSaturated(*frames[4 + trial * 2], 0, 0, 800, 600), 0) << images[4 + trial * 2];
    }
    // The movie's colour bars in the middle, native size, nothing around.
    EXPECT_GT(CountSaturated(*frames[11], 240, 180, 560, 420), 20000) << images[11];
    EXPECT_EQ(CountSaturated(*frames[11], 0, 0, 800, 170), 0) << images[11];
    // Goodbye: black text on white.
    EXPECT_GT(CountNear(*frames[12], 0, 0, 800, 600, white), 400000) << images[12];

    // What was heard, in the run's time: each trial's 0.3 s tone and the
    // movie's 3 s track, each whole, in that order.
    const std::vector<double> heard = QuestionnaireSoundRuns(folder / "sound.wav");
    ASSERT_EQ(heard.size(), 5u) << output;
    for (int trial = 0; trial < 4; ++trial)
        EXPECT_NEAR(heard[trial], 0.3, 0.01) << trial;
    EXPECT_NEAR(heard[4], 3.0, 0.03);
}

} // namespace
