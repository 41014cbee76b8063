// The bundled Stroop example end to end: packed by tessaly-pack and run by
// TrialPlayer with automatic responses into an archive whose text log,
// binary data file and export hold every trial; and a run killed mid-way
// through tessaly-run leaves a log whose complete trials convert.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;
using e2e::CompleteTrialFrames;
using e2e::Contains;
using e2e::Quote;
using e2e::RunCommand;

namespace
{

const fs::path kStroopExampleBin = E2E_BIN_DIR;
const fs::path kStroopExampleSource = E2E_SOURCE_DIR;

// Replaces the one occurrence of `from`; the test fails when the example no
// longer has it, so a change to the example cannot silently skip a setting.
void ReplaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The example as shipped, with automatic responses on and `trials` trials
// per block; `quick` shortens the fixation, feedback and stimulus times.
std::string StroopExampleExample(int trials, bool quick)
{
    std::string text = e2e::ReadFile(kStroopExampleSource / "examples/stroop/stroop.qzs");
    ReplaceOnce(text, "Const AutoResponse As Boolean = False", "Const AutoResponse As Boolean = True");
    ReplaceOnce(text, "Const TrialsPerBlock As Long = 24",
                "Const TrialsPerBlock As Long = " + std::to_string(trials));
    if (quick)
    {
        EXPECT_TRUE(e2e::ReplaceEvery(text, "<Duration>500</Duration>", "<Duration>30</Duration>"));
        ReplaceOnce(text, "<Duration>2000</Duration>", "<Duration>300</Duration>");
        ReplaceOnce(text, "<Duration>1000</Duration>", "<Duration>30</Duration>");
        // Nothing is drawn ahead: in real time each word then comes a frame
        // after its target, never a truncated millisecond before it.
        EXPECT_TRUE(e2e::ReplaceEvery(text, "<PreRelease>100</PreRelease>", ""));
    }
    return text;
}

using e2e::ReadExport;
using Table = e2e::ExportTable;

// Every trial row carries its attributes and the stimulus's logged values.
void ExpectTrialRows(const Table& table, size_t trials, bool blocks)
{
    ASSERT_EQ(table.rows.size(), trials);
    const char* const names[] = {
        "Word",          "Ink",          "Congruency",         "CorrectAnswer",      "Stimulus.RT",
        "Stimulus.RESP", "Stimulus.ACC", "Stimulus.OnsetTime", "Stimulus.OnsetDelay"};
    for (const char* name : names)
        ASSERT_GE(table.Column(name), 0) << name;
    // A block's own attributes come from its frame, written when it ends.
    if (blocks)
    {
        EXPECT_GE(table.Column("BlockName"), 0);
    }
    for (const std::vector<std::string>& row : table.rows)
    {
        ASSERT_EQ(row.size(), table.columns.size());
        const std::string resp = row[static_cast<size_t>(table.Column("Stimulus.RESP"))];
        const std::string acc = row[static_cast<size_t>(table.Column("Stimulus.ACC"))];
        const std::string answer = row[static_cast<size_t>(table.Column("CorrectAnswer"))];
        EXPECT_TRUE(resp == "r" || resp == "g" || resp == "b") << resp;
        EXPECT_EQ(acc, resp == answer ? "1" : "0");
        EXPECT_GT(std::stol(row[static_cast<size_t>(table.Column("Stimulus.RT"))]), 0);
        EXPECT_GT(std::stol(row[static_cast<size_t>(table.Column("Stimulus.OnsetTime"))]), 0);
        EXPECT_GE(std::stol(row[static_cast<size_t>(table.Column("Stimulus.OnsetDelay"))]), 0);
    }
}

// Packs the example text with tessaly-pack and runs it with TrialPlayer
// headless, as the main command does, with the environment settings given
// (NAME=value ...); the archive it leaves is unpacked into `unpacked`.
void RunThroughTheLauncher(const fs::path& folder, const std::string& text, const std::string& settings,
                           std::string& output)
{
    const fs::path paradigm = folder / "Stroop";
    e2e::WriteFile(folder / "src/stroop.qzs", text);
    e2e::WriteFile(folder / "src/manifest.json", R"({"properties":[],"files":[]})");
    fs::create_directories(folder / "home");
    const std::string env = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u TESSALY_DISPLAY_FRAMES_FOLDER -u "
                            "TESSALY_DISPLAY_FRAMES_MAX -u TESSALY_DISPLAY_BLANK "
                            "TESSALY_DISPLAY_BACKEND=offscreen HOME=" +
                            Quote(folder / "home") + " " + settings + " ";
    ASSERT_EQ(RunCommand(env + Quote(kStroopExampleBin / "tessaly-pack") + " --script " +
                             Quote(folder / "src/stroop.qzs") + " --manifest " +
                             Quote(folder / "src/manifest.json") + " --out " + Quote(paradigm),
                         output),
              0)
        << output;
    ASSERT_EQ(RunCommand(env + Quote(kStroopExampleBin / "TrialPlayer") + " " + Quote(paradigm), output), 0)
        << output;

    ASSERT_EQ(e2e::UnpackTheArchive(folder / "home", folder / "unpacked"), "") << output;
}

} // namespace

TEST(StroopExample, TheShippedScriptCompiles)
{
    std::string output;
    EXPECT_EQ(RunCommand(Quote(kStroopExampleBin / "tessaly-run") + " --compile-only " +
                             Quote(kStroopExampleSource / "examples/stroop/stroop.qzs"),
                         output),
              0)
        << output;
}

// The real example (its own objects, timing and lists, the whole task of
// two blocks of 24) through the launcher, as the main command runs it:
// headless on the virtual vertical blank, where every trial's word lands on
// its blank (onset delay 0), the fixation before it runs its full time
// (duration error 0) and the timing summary says so. All of it runs in
// virtual time, in a few seconds.
TEST(StroopExample, RunsThroughTheLauncherIntoAnArchiveOfItsData)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    std::string output;
    RunThroughTheLauncher(t.Path(), StroopExampleExample(24, false),
                          "TESSALY_DISPLAY_FRAMES=2-5 TESSALY_DISPLAY_BLANK=virtual", output);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(Contains(output, "Timing: 48 trials; onset delay mean 0.00 ms, worst 0 ms; worst duration "
                                 "error 0 ms; missed frames 0"))
        << output;
    const fs::path out = t.Path() / "unpacked";
    std::string check;

    // The pictures the main command asks for: the instructions, the first
    // trial's fixation and word, and its feedback, each showing something,
    // and four different pictures (a choice that slips by a present shows
    // the next trial's fixation again in place of the instructions).
    std::set<std::string> pictures;
    for (const char* name :
         {"monitor1-000002.png", "monitor1-000003.png", "monitor1-000004.png", "monitor1-000005.png"})
    {
        const fs::path png = out / "frames" / name;
        ASSERT_TRUE(fs::exists(png)) << name << "\n" << output;
        EXPECT_TRUE(pictures.insert(e2e::ReadFile(png)).second) << name << " repeats an earlier picture";
        if (RunCommand("command -v convert", check) != 0)
            continue;
        ASSERT_EQ(RunCommand("convert " + Quote(png) + " -format '%[k]' info:", check), 0) << check;
        EXPECT_GT(std::stol(check), 1) << name << " shows a single colour";
    }

    EXPECT_EQ(CompleteTrialFrames(e2e::NarrowUtf16(e2e::ReadFile(out / "Stroop-1-1.txt"))), 48u);
    const Table table = ReadExport(out / "Stroop-1-1-Export.txt");
    ExpectTrialRows(table, 48, true);
    const int onsetDelay = table.Column("Stimulus.OnsetDelay");
    const int fixationError = table.Column("Fixation.DurationError");
    const int fixationDelay = table.Column("Fixation.OnsetDelay");
    ASSERT_GE(fixationError, 0);
    ASSERT_GE(fixationDelay, 0);
    for (size_t i = 0; i < table.rows.size(); ++i)
    {
        SCOPED_TRACE(i + 1);
        const std::vector<std::string>& row = table.rows[i];
        EXPECT_EQ(row[static_cast<size_t>(onsetDelay)], "0");
        EXPECT_EQ(row[static_cast<size_t>(fixationError)], "0");
        // The first fixation follows the key that ends the instructions,
        // whenever it comes; every later one is drawn in time.
        if (i > 0)
        {
            EXPECT_EQ(row[static_cast<size_t>(fixationDelay)], "0");
        }
    }

    // The binary data file holds every record of the text log: an
    // independent reader (Python with olefile, written from the format's
    // byte conventions alone) decodes every stream to its last byte and
    // compares the records with the log. The system's Python has the Debian
    // package even where another python3 comes first on the path.
    std::string python;
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (python.empty() && RunCommand(std::string(candidate) + " -c 'import olefile'", check) == 0)
            python = candidate;
    if (python.empty())
        GTEST_SKIP() << "python3-olefile is not installed: the binary data file was not read";
    EXPECT_EQ(RunCommand(python + " " + Quote(kStroopExampleSource / "design/datafile/tests/tsdx3_check.py") +
                             " " + Quote(out / "Stroop-1-1.tsdx3") + " " + Quote(out / "Stroop-1-1.txt"),
                         check),
              0)
        << check;
    EXPECT_EQ(check.rfind("ok: ", 0), 0u) << check;
}

// The script run to its end by tessaly-run in folder, and its log converted
// with its export.
void RunToItsEnd(const fs::path& folder, const std::string& text)
{
    fs::create_directories(folder);
    e2e::WriteFile(folder / "stroop.qzs", text);
    std::string output;
    ASSERT_EQ(RunCommand("cd " + Quote(folder) + " && TESSALY_DISPLAY_BLANK=virtual TESSALY_DIALOGS=scripted " +
                             Quote(kStroopExampleBin / "tessaly-run") + " stroop.qzs",
                         output),
              0)
        << output;
    // With no start-up information the numbers are asked, and with no one
    // to ask the defaults name the data file.
    EXPECT_TRUE(Contains(output, "dialog: Stroop: Participant number -> OK, text \"1\"")) << output;
    EXPECT_TRUE(Contains(output, "dialog: Stroop: Session number -> OK, text \"1\"")) << output;
    ASSERT_EQ(RunCommand(Quote(kStroopExampleBin / "tessaly-convert") + " -q -e " +
                             Quote(folder / "Stroop-1-1.txt"),
                         output),
              0)
        << output;
}

// Killed outright after its tenth trial, the run leaves a text log whose
// complete trials all convert; a trial cut short is not among them.
TEST(StroopExample, AKilledRunLeavesItsCompleteTrialsInALogThatConverts)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    e2e::WriteFile(t.Path() / "stroop.qzs", StroopExampleExample(12, true));
    const fs::path log = t.Path() / "Stroop-1-1.txt";
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (::chdir(t.Path().c_str()) != 0)
            ::_exit(120);
        const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // Virtual time: on a loaded machine a real-time run can miss an
        // automatic response, and the rows checked here must all have one.
        ::setenv("TESSALY_DISPLAY_BLANK", "virtual", 1);
        // The participant's and the session's number: the defaults.
        ::setenv("TESSALY_DIALOGS", "scripted", 1);
        const std::string program = (kStroopExampleBin / "tessaly-run").string();
        ::execl(program.c_str(), program.c_str(), "stroop.qzs", static_cast<char*>(nullptr));
        ::_exit(121);
    }
    ASSERT_GT(pid, 0);
    bool reached = false;
    for (int i = 0; i < 6000 && !reached; ++i)
    {
        reached = CompleteTrialFrames(e2e::NarrowUtf16(e2e::ReadFile(log))) >= 10;
        if (!reached)
            ::usleep(5000);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(reached) << e2e::ReadFile(t.Path() / "out.txt");
    ASSERT_TRUE(WIFSIGNALED(status));

    const int complete = static_cast<int>(CompleteTrialFrames(e2e::NarrowUtf16(e2e::ReadFile(log))));
    ASSERT_GE(complete, 10);
    ASSERT_LT(complete, 24);
    std::string output;
    const int rc = RunCommand(Quote(kStroopExampleBin / "tessaly-convert") + " -q -e " + Quote(log), output);
    // 2: cut short, every complete frame converted.
    EXPECT_EQ(rc, 2) << output;
    const Table table = ReadExport(t.Path() / "Stroop-1-1-Export.txt");
    ExpectTrialRows(table, static_cast<size_t>(complete), true);
    EXPECT_TRUE(fs::exists(t.Path() / "Stroop-1-1.tsdx3"));

    // The rows keep what the session and the block held when the run was
    // killed: the columns (and their names) of the same run taken to its end,
    // the warning that automatic responses made the data, the block's name.
    RunToItsEnd(t.Path() / "whole", StroopExampleExample(12, true));
    if (HasFatalFailure())
        return;
    // A run that reaches its end leaves nothing beside its log.
    EXPECT_TRUE(fs::exists(t.Path() / "Stroop-1-1.txt.open-frames"));
    EXPECT_FALSE(fs::exists(t.Path() / "whole/Stroop-1-1.txt.open-frames"));
    const Table whole = ReadExport(t.Path() / "whole/Stroop-1-1-Export.txt");
    EXPECT_EQ(table.columns, whole.columns);
    const int warning = table.Column("AutoResponseWarning");
    const int block = table.Column("BlockName");
    ASSERT_GE(warning, 0);
    ASSERT_GE(block, 0);
    for (const std::vector<std::string>& row : table.rows)
    {
        EXPECT_EQ(row[static_cast<size_t>(warning)],
                  "WARNING: AutoResponse generates invalid data; do not use "
                  "for research");
        EXPECT_EQ(row[static_cast<size_t>(block)], "first");
    }
}
