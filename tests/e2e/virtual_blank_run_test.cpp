// A headless run through tessaly-run on the virtual vertical blank: onsets
// land exactly on the blanks they aim at (onset delay 0, duration error 0),
// a stimulus that comes too late still shows its delay, and two runs of one
// study read, play and show the same every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kVirtualBlankRunBin = E2E_BIN_DIR;

// Five runs back to back, each released 50 ms before its end so that the
// next one is drawn before its blank (page flipping shows a frame at the
// blank after it is drawn); then one after the script dawdled 25 ms past
// its target. Each prints its onset, target, onset delay and duration
// error.
const std::string kDesign = "Sub Main()\r\n" + e2e::OpenDisplayLines() +
                            "    Dim q As New TextDisplay\r\n"
                            "    q.Name = \"Stimulus\"\r\n"
                            "    Set q.DisplayDevice = d\r\n"
                            "    q.Text = \"Hello\"\r\n"
                            "    q.Duration = 100\r\n"
                            "    q.PreRelease = 50\r\n"
                            "    q.OnsetSync = 1\r\n"
                            "    Dim i As Long\r\n"
                            "    For i = 1 To 6\r\n"
                            "        If i = 6 Then Sleep 75\r\n"
                            "        q.Run\r\n"
                            "        Print \"T \" & q.OnsetTime & \" \" & q.TargetOnsetTime & \" \" & "
                            "q.OnsetDelay & \" \" & q.DurationError\r\n"
                            "    Next\r\n"
                            "    Sleep 100\r\n"
                            "    d.Close\r\n"
                            "End Sub\r\n";

struct Onset
{
    long time = 0;
    long target = 0;
    long delay = 0;
    long durationError = 0;
};

std::vector<Onset> ReadOnsets(const std::string& output)
{
    std::vector<Onset> onsets;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string tag;
        Onset o;
        if (fields >> tag >> o.time >> o.target >> o.delay >> o.durationError && tag == "T")
            onsets.push_back(o);
    }
    return onsets;
}

std::string RunVirtual(const fs::path& script, const std::string& environment = "")
{
    std::string output;
    const int rc = e2e::RunCommand("cd " + e2e::Quote(script.parent_path()) +
                                       " && env TESSALY_DISPLAY_BACKEND=offscreen TESSALY_DISPLAY_BLANK=virtual " +
                                       environment + e2e::Quote(kVirtualBlankRunBin / "tessaly-run") + " " +
                                       e2e::Quote(script),
                                   output);
    EXPECT_EQ(rc, 0) << output;
    return output;
}

// A study of pictures and tones: each trial a word (drawn at random from the
// script's seed) for a random time, then a tone with its default onset sync,
// whose target lies on a blank. Each prints both onsets and delays.
const std::string kStudy = "Sub Main()\r\n" + e2e::OpenDisplayLines(320, 240) +
                           "    Dim dev As New SoundDevice\r\n"
                           "    Dim sinfo As SoundDeviceInfo\r\n"
                           "    Dim binfo As SoundBufferInfo\r\n"
                           "    dev.Name = \"Sound\"\r\n"
                           "    dev.Open sinfo\r\n"
                           "    binfo.MaxLength = 1000\r\n"
                           "    Dim tone As SoundBuffer\r\n"
                           "    Set tone = dev.CreateBuffer(binfo)\r\n"
                           "    tone.Filename = \"tone.wav\"\r\n"
                           "    tone.Load\r\n"
                           "    Dim so As New SoundOut\r\n"
                           "    so.Name = \"Tone\"\r\n"
                           "    so.Buffers.Add tone\r\n"
                           "    so.Duration = 200\r\n"
                           "    Dim q As New TextDisplay\r\n"
                           "    q.Name = \"Picture\"\r\n"
                           "    Set q.DisplayDevice = d\r\n"
                           "    Randomize 84\r\n"
                           "    Dim i As Long\r\n"
                           "    For i = 1 To 10\r\n"
                           "        q.Text = Choose(Int(Rnd * 3) + 1, \"red\", \"green\", \"blue\") & \" \" & i\r\n"
                           "        q.Duration = 150 + 50 * Int(Rnd * 3)\r\n"
                           "        q.Run\r\n"
                           "        so.Run\r\n"
                           "        Print \"T \" & i & \" \" & q.OnsetTime & \" \" & q.OnsetDelay & \" \" & "
                           "so.OnsetTime & \" \" & so.OnsetDelay\r\n"
                           "    Next\r\n"
                           "    Sleep 300\r\n"
                           "    dev.Close\r\n"
                           "    d.Close\r\n"
                           "End Sub\r\n";

// What a run left: its output, the sound it played, and its frame images by
// name.
struct StudyRun
{
    std::string output;
    std::string heard;
    std::vector<std::pair<std::string, std::string>> frames;
};

StudyRun RunStudy(const fs::path& folder)
{
    e2e::WriteFile(folder / "study.qzs", e2e::Sectioned(kStudy));
    std::vector<int16_t> tone(2 * 4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000 * std::sin(double(i / 2) * 0.0576));
    e2e::WriteFile(folder / "tone.wav", e2e::Wave(tone));
    StudyRun run;
    run.output = RunVirtual(folder / "study.qzs", "TESSALY_SOUND_OUTPUT=file:heard.wav TESSALY_DISPLAY_FRAMES=onsets:all "
                                                  "TESSALY_DISPLAY_FRAMES_FOLDER=frames ");
    run.heard = e2e::ReadFile(folder / "heard.wav");
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "frames", ec))
        run.frames.emplace_back(entry.path().filename().string(), e2e::ReadFile(entry.path()));
    std::sort(run.frames.begin(), run.frames.end());
    return run;
}

} // namespace

TEST(VirtualBlankRun, OnsetsLandOnTheirBlanksAndALateDrawingShowsItsDelay)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const fs::path script = t.Path() / "blank.qzs";
    e2e::WriteFile(script, e2e::Sectioned(kDesign));

    const std::string first = RunVirtual(script);
    const std::vector<Onset> onsets = ReadOnsets(first);
    ASSERT_EQ(onsets.size(), 6u) << first;
    // The first aims at the moment it is run: it is drawn after that
    // moment's blank and shown at the next one (60 Hz), which is 17 ms on.
    EXPECT_EQ(onsets[0].delay, 17) << first;
    // Each later one lands exactly on the blank its target falls on.
    for (size_t i = 1; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(onsets[i].target, onsets[i - 1].time + 100) << first;
        EXPECT_EQ(onsets[i].delay, 0) << first;
    }
    for (const Onset& o : onsets)
    {
        EXPECT_EQ(o.time - o.target, o.delay) << first;
        EXPECT_EQ(o.durationError, 0) << first;
    }
    // 25 ms late: shown at the first blank after its drawing, two periods
    // after its target, its delay on record.
    EXPECT_EQ(onsets[5].target, onsets[4].time + 100);
    EXPECT_EQ(onsets[5].delay, 33) << first;
}

// Nothing of a virtual-time run depends on how the host schedules its
// threads: two runs of one seeded study print the same onsets, write the
// same sound sample for sample and the same frame images under the same
// names, on an idle machine and on a loaded one alike.
TEST(VirtualBlankRun, TwoRunsOfASeededStudyAreTheSameByteForByte)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const StudyRun first = RunStudy(t.Path() / "first");
    const StudyRun second = RunStudy(t.Path() / "second");
    ASSERT_TRUE(e2e::Contains(first.output, "T 10 ")) << first.output;
    EXPECT_EQ(first.output, second.output);
    // 10 pictures, each shown at its onset.
    EXPECT_EQ(first.frames.size(), 10u);
    ASSERT_EQ(first.frames.size(), second.frames.size());
    for (size_t i = 0; i < first.frames.size(); ++i)
    {
        EXPECT_EQ(first.frames[i].first, second.frames[i].first);
        EXPECT_TRUE(first.frames[i].second == second.frames[i].second) << first.frames[i].first;
    }
    ASSERT_GT(first.heard.size(), 44u);
    EXPECT_EQ(first.heard.size(), second.heard.size());
    EXPECT_TRUE(first.heard == second.heard) << "the sound files differ";
}
