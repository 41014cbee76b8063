// A headless run through tessaly-run on the virtual vertical blank: onsets
// land exactly on the blanks they aim at (onset delay 0, duration error 0),
// and a stimulus that comes too late still shows its delay.
#include <gtest/gtest.h>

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

std::string RunVirtual(const fs::path& script)
{
    std::string output;
    const int rc =
        e2e::RunCommand("env TESSALY_DISPLAY_BACKEND=offscreen TESSALY_DISPLAY_BLANK=virtual " +
                            e2e::Quote(kVirtualBlankRunBin / "tessaly-run") + " " + e2e::Quote(script),
                        output);
    EXPECT_EQ(rc, 0) << output;
    return output;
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
