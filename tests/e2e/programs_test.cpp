// The programs end to end on the real script host: tessaly-run with the
// bundled example and with scripts that fail to compile or to run, and
// TrialPlayer running a packed paradigm through TrialCore to an archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;
using e2e::Contains;
using e2e::Quote;
using e2e::RunCommand;
using e2e::Sectioned;
using e2e::TempFolder;
using e2e::WriteFile;

namespace
{

const fs::path kProgramsBin = E2E_BIN_DIR;
const fs::path kProgramsSource = E2E_SOURCE_DIR;

std::string RunScript(const std::string& design, int& exitCode)
{
    TempFolder t;
    WriteFile(t.Path() / "script.qzs", Sectioned(design));
    std::string output;
    exitCode = RunCommand(Quote(kProgramsBin / "tessaly-run") + " " + Quote(t.Path() / "script.qzs"), output);
    return output;
}

} // namespace

TEST(TessalyRun, BundledExampleRunsOnTheTickKitClock)
{
    std::string output;
    const int rc = RunCommand(Quote(kProgramsBin / "tessaly-run") + " " +
                                  Quote(kProgramsSource / "examples/first/first.qzs"),
                              output);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_TRUE(
        Contains(output, "Clock: Tessaly Primary Realtime Clock {10343DBD-55BE-45C7-AA62-A5239F6918AB}\n"))
        << output;
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(Contains(output, "Trial " + std::to_string(i) + ": waited ")) << output;
    // The fixation ran through the run sequence and audited its times.
    EXPECT_TRUE(Contains(output, "(fixation onset at ")) << output;
    EXPECT_TRUE(Contains(output, "the last fixation lasted ")) << output;
    EXPECT_TRUE(Contains(output, "Trials: 5, first: Trial1, last: Trial5\n")) << output;
    // A run that succeeded has no error to report.
    EXPECT_TRUE(Contains(output, "\nRun succeeded.\nOutput files: ")) << output;
    EXPECT_FALSE(Contains(output, "Error line:")) << output;
    EXPECT_FALSE(Contains(output, "Error number:")) << output;
}

TEST(TessalyRun, MalformedScriptFilesSayWhatIsWrongAndWhere)
{
    const std::string begin = "********** !EXPERIMENT DESIGN SCRIPT BEGIN! **********";
    const std::string end = "********** !EXPERIMENT DESIGN SCRIPT END! **********";
    const std::string main = "Sub Main()\r\nEnd Sub\r\n";
    std::string crOnly = Sectioned("Sub Main()\r\n    Dim x As Long\r\n    x = = 1\r\nEnd Sub\r\n");
    for (size_t at; (at = crOnly.find("\r\n")) != std::string::npos;)
        crOnly.replace(at, 2, "\r");
    // A less-than sign written as it is, on file line 13.
    std::string brokenDataSections = Sectioned(main);
    brokenDataSections.replace(brokenDataSections.find("<Name>E2E</Name>"), 16, "<Name>a < b</Name>");
    std::string nul = Sectioned(main);
    nul.insert(nul.find("End Sub"), std::string("\0\r\n", 3));
    struct Case
    {
        const char* name;
        std::string text; // empty name of a folder when null
        std::string report;
    } cases[] = {
        {"empty file", "", "Error line: 0\nError number: 20101\nError text: The script file is empty.\n"},
        {"a folder", "<folder>", "Error number: 20106\nError text: "},
        {"plain Quill file", main, "Error number: 20102\nError text: The script file has no design script"},
        {"no end marker", "\r\n" + begin + "\r\n" + main,
         "Error number: 20103\nError text: The EXPERIMENT DESIGN SCRIPT section that begins on file line 2 "
         "has no "
         "end line"},
        {"CR-only line ends", crOnly,
         "Error line: 3\nError number: 1002\nError text: Expected: expression\nFile line: 21\n"},
        {"NUL byte", nul,
         "Error number: 20104\nError text: The script file holds a NUL byte on file line 20"},
        {"data sections that are not XML", brokenDataSections,
         "Error line: 0\nError number: 20107\nError text: The EXPERIMENT DATA SECTIONS section that begins "
         "on file "
         "line 9 is not well-formed XML: Could not determine tag type on file line 13.\n"},
        // The two scripts compile as one text: a design section with no line
        // end before its end marker runs into the protected script.
        {"design runs into the protected script",
         Sectioned(main) +
             "********** !EXPERIMENT PROTECTED SCRIPT BEGIN! **********\r\nSub Helper()\r\nEnd Sub\r\n"
             "********** !EXPERIMENT PROTECTED SCRIPT END! **********\r\n",
         "Error number: 1002\nError text: Expected: end of statement (the design script's last line runs "
         "into the protected "
         "script's first line: leave a line end after it, before \"" +
             end + "\")\nFile line: 20\n"},
        {"no Sub Main", Sectioned("Sub Other()\r\nEnd Sub\r\n"),
         "Error line: 0\nError number: 20105\nError text: The script has no Sub Main"},
    };
    for (const Case& c : cases)
    {
        TempFolder t;
        fs::path script = t.Path() / "script.qzs";
        if (c.text == "<folder>")
            fs::create_directories(script);
        else
            WriteFile(script, c.text);
        for (const char* option : {"", "--compile-only "})
        {
            std::string output;
            const int rc =
                RunCommand(Quote(kProgramsBin / "tessaly-run") + " " + option + Quote(script), output);
            EXPECT_EQ(rc, 1) << c.name << option << "\n" << output;
            EXPECT_TRUE(Contains(output, *option ? "Compile failed.\n" : "Run failed.\n")) << c.name << "\n"
                                                                                           << output;
            std::string report = c.report;
            if (*option) // a compile reports the column too
                report = report.substr(report.find("Error number"));
            EXPECT_TRUE(Contains(output, report)) << c.name << " " << option << "\n" << output;
        }
    }
}

namespace
{

// Starts `program` with `args` in `folder`, standard input empty and its
// output going to `folder`/out.txt, after `prepare` ran in the child; the
// child's process id.
pid_t StartProgram(const fs::path& folder, const fs::path& program, const std::vector<std::string>& args,
                   const std::function<void()>& prepare = {})
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(120);
        if (prepare)
            prepare();
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(121);
    }
    return pid;
}

// Waits until `path` holds `text` (the run got there), at most a generous
// while so that a broken run cannot hang the suite.
bool WaitForText(const fs::path& path, const std::string& text)
{
    for (int i = 0; i < 3000; ++i)
    {
        if (Contains(e2e::ReadFile(path), text))
            return true;
        ::usleep(10000);
    }
    return false;
}

// Sends SIGTERM and waits for the program to end; false when it still runs
// 30 s later (bounded generously for a loaded machine: the run itself ends
// at its next statement or turn of a loop), the child then left to `child`.
bool EndsOnSigterm(e2e::Child& child, int& status)
{
    ::kill(child.pid, SIGTERM);
    if (!e2e::WaitFor([&] { return e2e::HasEnded(child.pid, status); }, 3000))
        return false;
    child.pid = -1;
    return true;
}

} // namespace

TEST(TessalyRun, SignalsStopTheRunAndKeepItsData)
{
    const std::string design = "Sub Main()\r\n    Dim i As Long\r\n    Open \"data.txt\" For Output As #1\r\n"
                               "    Print #1, \"trial 1\"\r\n    Print #1, \"ready\"\r\n    Do\r\n"
                               "        i = i + 1\r\n    Loop\r\nEnd Sub\r\n";
    struct Case
    {
        int signal;
        bool twice;
    } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}};
    for (const Case& c : cases)
    {
        TempFolder t;
        WriteFile(t.Path() / "script.qzs", Sectioned(design));
        const pid_t pid =
            StartProgram(t.Path(), kProgramsBin / "tessaly-run", {(t.Path() / "script.qzs").string()});
        ASSERT_GT(pid, 0);
        const bool ready = WaitForText(t.Path() / "data.txt", "ready");
        ::kill(pid, c.signal);
        if (c.twice)
            ::kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string output = e2e::ReadFile(t.Path() / "out.txt");
        ASSERT_TRUE(ready) << output;
        ASSERT_TRUE(WIFEXITED(status)) << c.signal << "\n" << output;
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << output;
        // The data file stands under its own name with every line written.
        EXPECT_EQ(e2e::ReadFile(t.Path() / "data.txt"), "trial 1\r\nready\r\n");
        // The same signal twice at once is one request: one orderly end.
        EXPECT_TRUE(Contains(output, "Run failed.\n")) << output;
        EXPECT_TRUE(Contains(output, "Error number: 10004\nError text: Experiment terminated by user\n"))
            << output;
        EXPECT_TRUE(Contains(output, "tessaly-run: interrupted by ")) << output;
        EXPECT_FALSE(Contains(output, "second signal")) << output;
    }
}

// GNU timeout hands the signal it ends a command with to the command and
// again to its process group, a moment apart: the run takes the two as the
// one request they are, ends in order and reports it.
TEST(TessalyRun, ASignalThroughTimeoutEndsTheRunOnceInOrder)
{
    if (std::system("command -v timeout >/dev/null") != 0)
        GTEST_SKIP() << "GNU timeout is not installed";
    const std::string design = "Sub Main()\r\n    Dim i As Long\r\n    Open \"data.txt\" For Output As #1\r\n"
                               "    Print #1, \"ready\"\r\n    Do\r\n        i = i + 1\r\n    Loop\r\nEnd Sub\r\n";
    TempFolder t;
    WriteFile(t.Path() / "script.qzs", Sectioned(design));
    // timeout forwards a signal it gets as it forwards its own time's end,
    // so the test chooses the moment: once the run is under way.
    e2e::Child child;
    child.pid = StartProgram(t.Path(), "/usr/bin/timeout",
                             {"600", (kProgramsBin / "tessaly-run").string(), (t.Path() / "script.qzs").string()});
    ASSERT_GT(child.pid, 0);
    // timeout leads a process group of its own: whatever happens, nothing
    // of it outlives the test.
    struct Group
    {
        pid_t leader;
        ~Group() { ::kill(-leader, SIGKILL); }
    } group{child.pid};
    const bool ready = WaitForText(t.Path() / "data.txt", "ready");
    int status = 0;
    const bool ended = EndsOnSigterm(child, status);
    const std::string output = e2e::ReadFile(t.Path() / "out.txt");
    ASSERT_TRUE(ready) << output;
    ASSERT_TRUE(ended) << "still running after SIGTERM\n" << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status << "\n" << output;
    EXPECT_TRUE(Contains(output, "Error number: 10004\nError text: Experiment terminated by user\n")) << output;
    EXPECT_TRUE(Contains(output, "tessaly-run: interrupted by SIGTERM")) << output;
    EXPECT_FALSE(Contains(output, "second signal")) << output;
}

// Whatever the script does when the signal comes (errors it resumes from
// in every turn, a handler that retries for ever, an endless procedure of
// a task, which may not yield), the first signal ends the run with 10004
// and the file it wrote stays whole.
TEST(TessalyRun, ASignalEndsTheRunWhateverTheScriptIsDoing)
{
    const std::string open = "    Open \"data.txt\" For Output As #1\r\n    Print #1, \"ready\"\r\n";
    struct Case
    {
        const char* what;
        std::string design;
    } cases[] = {
        {"an error in every turn under Resume Next",
         "Sub Main()\r\n    Dim z, x\r\n" + open +
             "    On Error Resume Next\r\n    Do\r\n        x = 1 / z\r\n    Loop\r\nEnd Sub\r\n"},
        {"a For Each that fails in every turn under Resume Next",
         "Sub Main()\r\n    Dim v\r\n" + open +
             "    On Error Resume Next\r\n    Do\r\n        For Each v In 5\r\n        Next\r\n    Loop\r\n"
             "End Sub\r\n"},
        {"a handler that retries the failing statement for ever",
         "Sub Main()\r\n    Dim z, x\r\n" + open +
             "    On Error GoTo Again\r\n    x = 1 / z\r\n    Exit Sub\r\nAgain:\r\n    Resume\r\nEnd "
             "Sub\r\n"},
        {"an endless loop in the procedure of a task",
         "Sub Spin(c As Context)\r\n    Do\r\n    Loop\r\nEnd Sub\r\nSub Main()\r\n" + open +
             "    Dim e As ScriptEvent, t As Task\r\n    Set e = CreateScriptEvent(\"Go\")\r\n"
             "    Set t = CreateScriptTask(\"Script.Go\", 0, \"Spin\", \"(custom)\", \"\", \"\", True)\r\n"
             "    Dim p As New Procedure\r\n    p.Name = \"Runs\"\r\n    p.Tasks.Add t\r\n    p.ArmTasks\r\n"
             "    e.Fire\r\nEnd Sub\r\n"},
    };
    for (const Case& c : cases)
    {
        TempFolder t;
        WriteFile(t.Path() / "script.qzs", Sectioned(c.design));
        e2e::Child child;
        child.pid =
            StartProgram(t.Path(), kProgramsBin / "tessaly-run", {(t.Path() / "script.qzs").string()});
        ASSERT_GT(child.pid, 0);
        const bool ready = WaitForText(t.Path() / "data.txt", "ready");
        int status = 0;
        const bool ended = EndsOnSigterm(child, status);
        const std::string output = e2e::ReadFile(t.Path() / "out.txt");
        ASSERT_TRUE(ready) << c.what << "\n" << output;
        ASSERT_TRUE(ended) << c.what << ": still running 30 s after SIGTERM\n" << output;
        ASSERT_TRUE(WIFEXITED(status)) << c.what << "\n" << output;
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << c.what << "\n" << output;
        EXPECT_TRUE(Contains(output, "Error number: 10004\nError text: Experiment terminated by user\n"))
            << c.what << "\n"
            << output;
        EXPECT_EQ(e2e::ReadFile(t.Path() / "data.txt"), "ready\r\n") << c.what;
    }
}

TEST(TessalyRun, ErrorsReportTheLineOfTheDesignScript)
{
    struct Case
    {
        const char* name;
        std::string design;
        const char* expected; // the report, from its status line on
    };
    const Case cases[] = {
        {"compile error", "Option Explicit\r\nSub Main()\r\n    Dim x As Long\r\n    x = = 1\r\nEnd Sub\r\n",
         "Run failed.\nError line: 4\nError number: 1002\nError text: Expected: expression\n"},
        {"undeclared name", "Option Explicit\r\n\r\nSub Main()\r\n    y = 2\r\nEnd Sub\r\n",
         "Run failed.\nError line: 4\nError number: 1021\nError text: Variable not defined: y\n"},
        {"run-time error",
         "Option Explicit\r\nSub Main()\r\n    Dim x As Long\r\n    Dim y As Long\r\n    Debug.Print "
         "\"before\"\r\n"
         "    x = 1 / y\r\n    Debug.Print \"after\"\r\nEnd Sub\r\n",
         "Run failed.\nError line: 6\nError number: 11\nError text: Division by zero\n"},
        {"raised error, LF line ends",
         "Option Explicit\nSub Main()\n\n    Err.Raise 1234, , \"Custom failure\"\nEnd Sub\n",
         "Run failed.\nError line: 4\nError number: 1234\nError text: Custom failure\n"},
    };
    for (const Case& c : cases)
    {
        int rc = 0;
        const std::string output = RunScript(c.design, rc);
        EXPECT_EQ(rc, 1) << c.name << "\n" << output;
        EXPECT_TRUE(Contains(output, c.expected)) << c.name << "\n" << output;
        // Output printed before the failure shows; nothing after it runs.
        EXPECT_EQ(Contains(output, "before\n"), Contains(c.design, "\"before\"")) << c.name << "\n" << output;
        EXPECT_FALSE(Contains(output, "after")) << c.name << "\n" << output;
    }
}

// An error in a task's procedure reaches the script once, at the statement
// that fired the task (or the wait it came in), as a module's error does:
// a handler there or further up takes it and the run goes on; nothing
// takes it and the run ends there, with the task's line and text.
TEST(TessalyRun, AnErrorInATaskReachesTheStatementThatFiredIt)
{
    const std::string arm =
        "Dim e As ScriptEvent, p As Procedure\r\n"
        "Sub OnPing(c As Context)\r\n"
        "    Debug.Print \"task runs\"\r\n"
        "    Err.Raise 1234, , \"Task failure\"\r\n"
        "End Sub\r\n"
        "Sub Arm(delay As Long)\r\n"
        "    Dim t As Task\r\n"
        "    Set e = CreateScriptEvent(\"Ping\")\r\n"
        "    Set t = CreateScriptTask(\"Script.Ping\", delay, \"OnPing\", \"(custom)\", \"\", "
        "\"\", True)\r\n"
        "    Set p = New Procedure\r\n"
        "    p.Name = \"Watch\"\r\n"
        "    p.Tasks.Add t\r\n"
        "    p.ArmTasks\r\n"
        "End Sub\r\n";
    struct Case
    {
        const char* what;
        std::string design;
        int rc;
        const char* printed; // from the task's line on
    } cases[] = {
        {"Resume Next where it fired",
         arm + "Sub Fire()\r\n    On Error Resume Next\r\n    e.Fire\r\n"
               "    Debug.Print \"after fire\"; Err.Number; Err.Description\r\n    Debug.Print "
               "\"next\"\r\nEnd Sub\r\n"
               "Sub Main()\r\n    Arm 0\r\n    Fire\r\n    Debug.Print \"end\"\r\nEnd Sub\r\n",
         0, "task runs\nafter fire 1234 Task failure\nnext\nend\nRun succeeded.\n"},
        {"a handler of the caller",
         arm + "Sub FireBare()\r\n    e.Fire\r\n    Debug.Print \"not reached\"\r\nEnd Sub\r\n"
               "Sub Main()\r\n    On Error GoTo Caught\r\n    Arm 0\r\n    FireBare\r\n"
               "    Debug.Print \"not reached\"\r\n    Exit Sub\r\nCaught:\r\n"
               "    Debug.Print \"caught\"; Err.Number; Err.Description\r\n    Debug.Print \"end\"\r\nEnd "
               "Sub\r\n",
         0, "task runs\ncaught 1234 Task failure\nend\nRun succeeded.\n"},
        {"a delayed task in a wait under Resume Next",
         arm + "Sub Main()\r\n    Arm 5\r\n    e.Fire\r\n    On Error Resume Next\r\n    Sleep 50\r\n"
               "    Debug.Print \"after sleep\"; Err.Number; Err.Description\r\n    Debug.Print \"end\"\r\n"
               "End Sub\r\n",
         0, "task runs\nafter sleep 1234 Task failure\nend\nRun succeeded.\n"},
        // Fired with a delay, the task runs in the engine's own yield of a loop that makes no call: the
        // error reaches the loop with its own text.
        {"a delayed task in a busy loop's yield under Resume Next",
         arm + "Sub Main()\r\n    Dim t As Double\r\n    Arm 5\r\n    e.Fire\r\n    On Error Resume Next\r\n"
               "    t = Timer\r\n    Do While Err.Number = 0 And Timer < t + 20\r\n    Loop\r\n"
               "    Debug.Print \"after loop\"; Err.Number; Err.Description\r\n    Debug.Print \"end\"\r\n"
               "End Sub\r\n",
         0, "task runs\nafter loop 1234 Task failure\nend\nRun succeeded.\n"},
        {"a delayed task in a busy loop's yield, to a handler",
         arm + "Sub Main()\r\n    Dim t As Double\r\n    On Error GoTo Caught\r\n    Arm 5\r\n"
               "    e.Fire\r\n    t = Timer\r\n    Do While Timer < t + 20\r\n    Loop\r\n"
               "    Debug.Print \"not reached\"\r\n    Exit Sub\r\nCaught:\r\n"
               "    Debug.Print \"caught\"; Err.Number; Err.Description\r\nEnd Sub\r\n",
         0, "task runs\ncaught 1234 Task failure\nRun succeeded.\n"},
        {"the last statement under Resume Next",
         arm + "Sub Main()\r\n    Arm 0\r\n    On Error Resume Next\r\n    e.Fire\r\nEnd Sub\r\n", 0,
         "task runs\nRun succeeded.\n"},
        {"no handler",
         arm + "Sub Main()\r\n    Arm 0\r\n    e.Fire\r\n    Debug.Print \"not reached\"\r\nEnd Sub\r\n", 1,
         "Run failed.\nError line: 4\nError number: 1234\nError text: Task failure\n"},
    };
    for (const Case& c : cases)
    {
        int rc = 0;
        const std::string output = RunScript(c.design, rc);
        EXPECT_EQ(rc, c.rc) << c.what << "\n" << output;
        EXPECT_TRUE(Contains(output, c.printed)) << c.what << "\n" << output;
        EXPECT_FALSE(Contains(output, "not reached")) << c.what << "\n" << output;
    }
}

// A predeclared object is a token, not an object a cast could look into:
// casting it gives Nothing instead of taking the run down.
TEST(TessalyRun, CastOfAPredeclaredObjectGivesNothing)
{
    int rc = 0;
    const std::string output = RunScript("Sub Main()\r\n"
                                         "    Dim d As InputDevice\r\n"
                                         "    Set d = CInputDevice(Rte)\r\n"
                                         "    Debug.Print \"cast is Nothing: \" & (d Is Nothing)\r\n"
                                         "End Sub\r\n",
                                         rc);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_TRUE(Contains(output, "cast is Nothing: True\n")) << output;
}

// The String forms of the UTC date and time are functions of their own:
// the texts NowUtc joins, not the Date of TimeUtc and DateUtc made a text.
TEST(TessalyRun, UtcTextsAreTheTextsNowUtcJoins)
{
    int rc = 0;
    const std::string output = RunScript("Sub Main()\r\n"
                                         "    Dim i As Long, d As String, t As String, n As String\r\n"
                                         "    For i = 1 To 5\r\n"
                                         "        d = DateUtc$: t = TimeUtc$: n = NowUtc\r\n"
                                         "        If n = d & \" \" & t Then Exit For\r\n"
                                         "    Next\r\n"
                                         "    Debug.Print \"parts \" & (n = d & \" \" & t)\r\n"
                                         "    Debug.Print \"types \" & TypeName(TimeUtc$) & \" \" & "
                                         "TypeName(DateUtc$) & \" \" & TypeName(TimeUtc) & \" \" & "
                                         "TypeName(DateUtc)\r\n"
                                         "End Sub\r\n",
                                         rc);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_TRUE(Contains(output, "parts True\n")) << output;
    EXPECT_TRUE(Contains(output, "types String String Date Date\n")) << output;
}

// The product version reaches scripts both through the prelude the host
// compiles in and through the run-time object; the persist version is a
// different number that stays 301.
TEST(TessalyRun, ScriptsReadTheProductVersion)
{
    int rc = 0;
    // Compiler constants are readable only in conditional compilation.
    const std::string output = RunScript("Sub Main()\r\n"
                                         "#If RUNTIME_VERSION_MAJOR = 3 And RUNTIME_VERSION_MINOR = 0 And "
                                         "RUNTIME_VERSION_INTERNAL = 3 And RUNTIME_VERSION_BUILD = 60 And "
                                         "RUNTIME_VERSION_PERSIST = 301 Then\r\n"
                                         "    Debug.Print \"prelude 3.0.3.60 persist 301\"\r\n"
                                         "#Else\r\n"
                                         "    Debug.Print \"prelude differs\"\r\n"
                                         "#End If\r\n"
                                         "    Debug.Print \"object \" & Rte.Version.Major & \".\" & "
                                         "Rte.Version.Minor & \".\" & Rte.Version.Internal & \".\" & "
                                         "Rte.Version.Build\r\n"
                                         "End Sub\r\n",
                                         rc);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_TRUE(Contains(output, "prelude 3.0.3.60 persist 301\n")) << output;
    EXPECT_TRUE(Contains(output, "object 3.0.3.60\n")) << output;
}

namespace
{

// A copy of TrialPlayer beside copies of the real TrialCore, engine and
// modules, a paradigm packed by tessaly-pack two folders up, and a home
// folder of its own with the desktop under it.
class TrialPlayerRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_t.Path().empty());
        m_binFolder = m_t.Path() / "Edition/Bin/x64";
        m_paradigm = m_t.Path() / "Edition/Paradigm";
        fs::create_directories(m_binFolder);
        fs::create_directories(m_t.Path() / "home");
        fs::copy_file(kProgramsBin / "TrialPlayer", m_binFolder / "TrialPlayer");
        for (const fs::directory_entry& entry : fs::directory_iterator(kProgramsBin))
        {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".so" || extension == ".qzn"))
                fs::copy_file(entry.path(), m_binFolder / entry.path().filename());
        }
        m_env = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME=" + Quote(m_t.Path() / "home") + " ";
    }

    // The task writes a data file into the paradigm folder and then runs
    // `tail`, the rest of the design script.
    void Pack(const std::string& tail)
    {
        std::string output;
        ASSERT_EQ(PackScript(Sectioned(TaskDesign(tail)), output), 0) << output;
    }

    std::string TaskDesign(const std::string& tail) const
    {
        return "Option Explicit\r\nSub Main()\r\n    Open \"" + DataFile().string() +
               "\" For Output As #1\r\n    Print #1, \"trial 1\"\r\n    Close #1\r\n" + tail + "End Sub\r\n";
    }

    // Packs the sectioned script text; the packer's status and output.
    int PackScript(const std::string& script, std::string& output)
    {
        WriteFile(m_t.Path() / "src/task.qzs", script);
        WriteFile(m_t.Path() / "src/manifest.json", R"({"properties":[],"files":[]})");
        return RunCommand(m_env + Quote(kProgramsBin / "tessaly-pack") + " --script " +
                              Quote(m_t.Path() / "src/task.qzs") + " --manifest " +
                              Quote(m_t.Path() / "src/manifest.json") + " --out " + Quote(m_paradigm),
                          output);
    }

    // Packs the waiting task (below), its signal files listed as the
    // paradigm's own, and leaves none of them standing.
    int PackWaitingTask(std::string& output);

    int Play(std::string& output)
    {
        // Without an argument it opens the paradigm two folders above itself.
        return RunCommand(m_env + Quote(m_binFolder / "TrialPlayer"), output);
    }

    fs::path DataFile() const { return m_paradigm / "Run-1-1.tsdx3"; }

    std::vector<fs::path> Archives() const
    {
        std::vector<fs::path> found;
        std::error_code ec;
        for (fs::directory_iterator it(m_t.Path() / "home/Desktop/Tessalite", ec), end; !ec && it != end;
             it.increment(ec))
            found.push_back(it->path());
        return found;
    }

    TempFolder m_t;
    fs::path m_binFolder;
    fs::path m_paradigm;
    std::string m_env;
};

} // namespace

TEST_F(TrialPlayerRun, TaskThroughTheRealHostEndsInAValidArchive)
{
    Pack("");
    std::string output;
    EXPECT_EQ(Play(output), 0) << output;

    const std::vector<fs::path> archives = Archives();
    ASSERT_EQ(archives.size(), 1u) << output;
    const std::string name = archives[0].filename().string();
    EXPECT_EQ(name.rfind("Run-1-1-", 0), 0u) << name;
    EXPECT_EQ(archives[0].extension(), ".zip");

    std::string check;
    EXPECT_EQ(RunCommand("python3 -m zipfile -t " + Quote(archives[0]), check), 0) << check;
    std::string listing;
    ASSERT_EQ(RunCommand("python3 -c 'import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "for n in sorted(z.namelist()): print(n)\n"
                         "print(repr(z.read(\"Run-1-1.tsdx3\")))' " +
                             Quote(archives[0]),
                         listing),
              0)
        << listing;
    EXPECT_EQ(listing, "Run-1-1.tsdx3\ntask.startupInfo3\nb'trial 1\\r\\n'\n");

    // Packed and placed on the desktop: only then are the data files gone;
    // the task and its container stay.
    EXPECT_FALSE(fs::exists(DataFile()));
    EXPECT_FALSE(fs::exists(m_paradigm / "task.startupInfo3"));
    EXPECT_TRUE(fs::exists(m_paradigm / "task.qzt"));
    EXPECT_TRUE(fs::exists(m_paradigm / "paradigm.tslx3"));
}

TEST_F(TrialPlayerRun, ASignalStopsTheTaskAndKeepsItsData)
{
    const fs::path ready = m_paradigm / "ready.txt";
    Pack("    Dim i As Long\r\n    Open \"" + ready.string() +
         "\" For Output As #2\r\n    Print #2, \"ready\"\r\n"
         "    Do\r\n        i = i + 1\r\n    Loop\r\n");
    const fs::path home = m_t.Path() / "home";
    const pid_t pid = StartProgram(m_t.Path(), m_binFolder / "TrialPlayer", {},
                                   [&]
                                   {
                                       ::setenv("HOME", home.c_str(), 1);
                                       ::unsetenv("XDG_CONFIG_HOME");
                                       ::unsetenv("XDG_DATA_HOME");
                                   });
    ASSERT_GT(pid, 0);
    const bool started = WaitForText(ready, "ready");
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string output = e2e::ReadFile(m_t.Path() / "out.txt");
    ASSERT_TRUE(started) << output;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_NE(WEXITSTATUS(status), 0) << output;
    EXPECT_TRUE(Contains(output, "TrialPlayer: interrupted by SIGTERM")) << output;
    EXPECT_TRUE(Contains(output, "Experiment terminated by user")) << output;
    // The message names the folder that keeps the run's files.
    EXPECT_TRUE(Contains(output, "The files the run wrote stay in " + m_paradigm.string() + ".")) << output;
    // Nothing archived, nothing deleted.
    EXPECT_TRUE(Archives().empty()) << output;
    EXPECT_EQ(e2e::ReadFile(DataFile()), "trial 1\r\n");
    EXPECT_EQ(e2e::ReadFile(ready), "ready\r\n");
}

// The procedure of a task that never returns may not yield, yet the first
// signal still ends the run, with its files where they were.
TEST_F(TrialPlayerRun, ASignalStopsATaskProcedureThatNeverReturns)
{
    const fs::path ready = m_paradigm / "ready.txt";
    Pack("    Open \"" + ready.string() + "\" For Output As #2\r\n    Print #2, \"ready\"\r\n" +
         "    Dim e As ScriptEvent, t As Task\r\n    Set e = CreateScriptEvent(\"Go\")\r\n"
         "    Set t = CreateScriptTask(\"Script.Go\", 0, \"Spin\", \"(custom)\", \"\", \"\", True)\r\n"
         "    Dim p As New Procedure\r\n    p.Name = \"Runs\"\r\n    p.Tasks.Add t\r\n    p.ArmTasks\r\n"
         "    e.Fire\r\nEnd Sub\r\nSub Spin(c As Context)\r\n    Do\r\n    Loop\r\n");
    const fs::path home = m_t.Path() / "home";
    e2e::Child child;
    child.pid = StartProgram(m_t.Path(), m_binFolder / "TrialPlayer", {},
                             [&]
                             {
                                 ::setenv("HOME", home.c_str(), 1);
                                 ::unsetenv("XDG_CONFIG_HOME");
                                 ::unsetenv("XDG_DATA_HOME");
                             });
    ASSERT_GT(child.pid, 0);
    const bool started = WaitForText(ready, "ready");
    int status = 0;
    const bool ended = EndsOnSigterm(child, status);
    const std::string output = e2e::ReadFile(m_t.Path() / "out.txt");
    ASSERT_TRUE(started) << output;
    ASSERT_TRUE(ended) << "still running 30 s after SIGTERM\n" << output;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_NE(WEXITSTATUS(status), 0) << output;
    EXPECT_TRUE(Contains(output, "TrialPlayer: interrupted by SIGTERM")) << output;
    EXPECT_TRUE(Contains(output, "Experiment terminated by user")) << output;
    EXPECT_TRUE(Archives().empty()) << output;
    EXPECT_EQ(e2e::ReadFile(DataFile()), "trial 1\r\n");
    EXPECT_EQ(e2e::ReadFile(ready), "ready\r\n");
}

TEST_F(TrialPlayerRun, DataStaysWhenTheRunOrTheArchiveFails)
{
    struct Case
    {
        const char* name;
        std::string tail;
        bool blockDesktop;
    };
    const Case cases[] = {
        {"run-time error after the data was written", "    Err.Raise 1234, , \"Custom failure\"\r\n", false},
        {"desktop cannot be written", "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pack(c.tail);
        fs::remove_all(m_t.Path() / "home/Desktop");
        if (c.blockDesktop)
            WriteFile(m_t.Path() / "home/Desktop", "a file where the desktop folder should be");
        std::string output;
        EXPECT_NE(Play(output), 0) << output;
        EXPECT_TRUE(Archives().empty()) << output;
        EXPECT_TRUE(fs::exists(DataFile())) << output;
        if (!c.blockDesktop)
        {
            EXPECT_TRUE(Contains(output, "Custom failure")) << output;
        }
        fs::remove(DataFile());
    }
}

// A clock that cannot be chosen stops the run before its script, with the
// error number 0 and the host's text: the launcher reports that run as
// failed, with the text, never as a task that ended and left no data.
TEST_F(TrialPlayerRun, ARunWhoseClockCannotBeChosenIsReportedAsFailed)
{
    const std::string clockSection = "********** !CLOCK INFO BEGIN! **********\r\n"
                                     "<ClockInfo>\r\n"
                                     "  <Description>Tessaly Primary Realtime Clock</Description>\r\n"
                                     "  <ClockIndex>0</ClockIndex>\r\n"
                                     "  <ClockGuid>{10343DBD-55BE-45c7-AA62-A5239F6918AB}</ClockGuid>\r\n"
                                     "</ClockInfo>\r\n"
                                     "********** !CLOCK INFO END! **********\r\n";
    const std::string script = Sectioned(TaskDesign(""));
    ASSERT_NE(script.find(clockSection), std::string::npos);
    struct Case
    {
        const char* name;
        std::string clock;
        std::string text;
    };
    const Case cases[] = {
        {"no clock section", "", "Clock Info not found.  Regenerated experiment."},
        {"a clock no module offers",
         "********** !CLOCK INFO BEGIN! **********\r\n<ClockInfo><Description>Lab Clock</Description>"
         "<ClockGuid>{AAAAAAAA-2222-3333-4444-555555555555}</ClockGuid></ClockInfo>\r\n"
         "********** !CLOCK INFO END! **********\r\n",
         "Clock not found on system: 'Lab Clock' ('{AAAAAAAA-2222-3333-4444-555555555555}')"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string text = script;
        text.replace(text.find(clockSection), clockSection.size(), c.clock);
        std::string output;
        ASSERT_EQ(PackScript(text, output), 0) << output;
        EXPECT_NE(Play(output), 0) << output;
        EXPECT_TRUE(Contains(output, "The Task run has failed.")) << output;
        EXPECT_TRUE(Contains(output, "Number 0")) << output;
        EXPECT_TRUE(Contains(output, c.text)) << output;
        EXPECT_FALSE(Contains(output, "could not be archived")) << output;
        EXPECT_TRUE(Archives().empty()) << output;
        // The script never ran: it wrote nothing.
        EXPECT_FALSE(fs::exists(DataFile())) << output;
    }
}

namespace
{

// The 1-based line of the file text that holds `needle` first.
int LineOf(const std::string& text, const std::string& needle)
{
    const size_t at = text.find(needle);
    return at == std::string::npos ? 0
                                   : 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

} // namespace

// A mistake in a task keeps its place from the packer to the participant's
// machine: the packer refuses a script that does not compile with the
// error's file line, and the launcher's message for a run-time error shows
// the file line that tessaly-run shows.
TEST_F(TrialPlayerRun, ErrorsKeepTheirFileLineThroughPackingAndLaunching)
{
    struct Case
    {
        const char* name;
        std::string script;
        const char* faulty; // the text on the faulty line
        bool packs;
    };
    std::string badXml = Sectioned(TaskDesign(""));
    ASSERT_TRUE(e2e::ReplaceEvery(badXml, "<Name>E2E</Name>", "<Name>E2E</Nme>"));
    const Case cases[] = {
        {"syntax error", Sectioned(TaskDesign("    Dim x As Long\r\n    x = = 1\r\n")), "x = = 1", false},
        {"bad XML", badXml, "</Nme>", false},
        {"unknown member", Sectioned(TaskDesign("    Debug.Print Rte.Version.Majr\r\n")), "Majr", false},
        {"division by zero",
         Sectioned(TaskDesign("    Dim y As Long\r\n    Debug.Print 1 / y\r\n    Debug.Print \"after\"\r\n")),
         "1 / y", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_paradigm);
        const std::string fileLine = std::to_string(LineOf(c.script, c.faulty));
        std::string output;
        const int packed = PackScript(c.script, output);
        if (!c.packs)
        {
            EXPECT_EQ(packed, 1) << output;
            EXPECT_TRUE(Contains(output, "does not compile; nothing was packed.")) << output;
            // The compiler's error names "File line: N"; a malformed section
            // names its line in the text.
            EXPECT_TRUE(Contains(output, "File line: " + fileLine + "\n") ||
                        Contains(output, "on file line " + fileLine + "."))
                << output;
            EXPECT_FALSE(fs::exists(m_paradigm / "task.qzt")) << output;
            EXPECT_FALSE(fs::exists(m_paradigm / "paradigm.tslx3")) << output;
            continue;
        }
        ASSERT_EQ(packed, 0) << output;
        std::string reference;
        // In the paradigm folder, where the launcher runs it too.
        EXPECT_EQ(RunCommand("cd " + Quote(m_paradigm) + " && " + Quote(kProgramsBin / "tessaly-run") + " " +
                                 Quote(m_t.Path() / "src/task.qzs"),
                             reference),
                  1)
            << reference;
        EXPECT_TRUE(Contains(reference, "Error text: Division by zero\nFile line: " + fileLine + "\n"))
            << reference;
        fs::remove(DataFile());
        EXPECT_NE(Play(output), 0) << output;
        EXPECT_TRUE(Contains(output, "Message 'Division by zero'\nError line: ")) << output;
        EXPECT_TRUE(Contains(output, "\nFile line: " + fileLine + "'\nNumber: 15005")) << output;
        // The message says where the run's data stayed.
        EXPECT_TRUE(Contains(output, "The files the run wrote stay in " + m_paradigm.string() + "."))
            << output;
        EXPECT_TRUE(fs::exists(DataFile())) << output;
    }
}

// A module the task needs is missing where it runs: the launcher reports
// the compile error with its line, column and file line.
TEST_F(TrialPlayerRun, CompileErrorOfAMissingModuleKeepsItsPlace)
{
    const std::string script =
        Sectioned(TaskDesign("    Dim c As Context\r\n    Set c = New Context\r\n    c.PushNewFrame\r\n"));
    std::string output;
    ASSERT_EQ(PackScript(script, output), 0) << output;
    fs::remove(m_binFolder / "DesignKit.qzn");
    EXPECT_NE(Play(output), 0) << output;
    EXPECT_TRUE(Contains(output, "\nError line: 6\nError column: ")) << output;
    EXPECT_TRUE(Contains(output, "\nFile line: " + std::to_string(LineOf(script, "Dim c As Context")) + "'"))
        << output;
    // The script never ran: no data, and no word of files the run wrote.
    EXPECT_FALSE(fs::exists(DataFile())) << output;
    EXPECT_FALSE(Contains(output, "The files the run wrote")) << output;
}

// The researcher's page shows a manifest that sets every text the
// participant sees: it packs as shown, and each text reaches its page.
TEST_F(TrialPlayerRun, TheResearchersManifestPacksAndShowsItsTexts)
{
    const std::string page = e2e::ReadFile(kProgramsSource / "docs/researcher.md");
    const size_t begin = page.find("    {\n      \"properties\"");
    ASSERT_NE(begin, std::string::npos);
    const size_t end = page.find("\n    }\n", begin);
    ASSERT_NE(end, std::string::npos);
    std::string manifest;
    for (size_t at = begin; at < end + 6;)
    {
        const size_t next = page.find('\n', at);
        manifest += page.substr(at + 4, next - at - 4) + "\n";
        at = next + 1;
    }
    WriteFile(m_t.Path() / "src/task.qzs", Sectioned(TaskDesign("")));
    WriteFile(m_t.Path() / "src/manifest.json", manifest);
    // The image lies beside the script, as the page says: the packer copies
    // it into the paradigm.
    WriteFile(m_t.Path() / "src/images/cue.png", "an image the task shows");
    std::string output;
    ASSERT_EQ(RunCommand(m_env + Quote(kProgramsBin / "tessaly-pack") + " --script " +
                             Quote(m_t.Path() / "src/task.qzs") + " --manifest " +
                             Quote(m_t.Path() / "src/manifest.json") + " --out " + Quote(m_paradigm),
                         output),
              0)
        << manifest << output;
    EXPECT_EQ(Play(output), 0) << output;
    for (const char* text :
         {"Your answers are stored without your name.\nYou may stop at any time.",
          "Put your fingers on r, g and b.\nPress Run Task to begin.", "Thank you. The data are in "})
        EXPECT_TRUE(Contains(output, text)) << text << "\n" << output;
    // The listed file belongs to the paradigm: it stays and is not archived.
    EXPECT_EQ(e2e::ReadFile(m_paradigm / "images/cue.png"), "an image the task shows");
}

namespace
{

// The lines of a design that open the data file "Run-1-1.txt" in the
// current folder (df), with its context (c) in the session's frame, and
// log its header.
std::string OpeningLines()
{
    return "    Dim df As New DataFile\r\n"
           "    Dim c As Context\r\n"
           "    Set c = New Context\r\n"
           "    df.Filename = \"Run-1-1.txt\"\r\n"
           "    Set c.DataFile = df\r\n"
           "    df.Open\r\n"
           "    c.PushNewFrame\r\n"
           "    c.SetAttrib \"Experiment\", \"Run\"\r\n"
           "    c.SetAttrib \"Subject\", \"1\"\r\n"
           "    c.SetAttrib \"Session\", \"1\"\r\n"
           "    c.LogHeader\r\n";
}

// `count` times `text`, one after another.
std::string Repeated(const std::string& text, size_t count)
{
    std::string all;
    for (size_t i = 0; i < count; ++i)
        all += text;
    return all;
}

// The names in an archive, sorted, as Python's zipfile lists them.
std::string SortedNames(const fs::path& archive)
{
    std::string listing;
    RunCommand("python3 -c 'import sys, zipfile\n"
               "print(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
                   Quote(archive),
               listing);
    return listing;
}

// A design that logs one frame with the variable `variable` and converts
// its data file "Run-1-1.txt" in the current folder.
std::string ConvertingDesign(const std::string& variable)
{
    return "Sub Main()\r\n" + OpeningLines() + "    c.SetAttrib \"" + variable +
           "\", \"x\"\r\n"
           "    c.Log\r\n"
           "    c.PopFrame\r\n"
           "    df.Close\r\n"
           "    If df.Convert(qzProgressNone, True) <> 0 Then Debug.Print df.GetLastErrorMessage()\r\n"
           "End Sub\r\n";
}

} // namespace

// A data file that does not convert (a variable named like a level: error
// 79; a full disk, here a file-size limit the program survives) leaves the
// run successful, but not silent: the end says that, why, and which text
// log is kept.
TEST(TessalyRun, ADataFileThatDoesNotConvertIsSaidAtTheEnd)
{
    struct ConvertCase
    {
        const char* name;
        const char* variable;
        std::string limit;
        std::string says;
        std::string advice;
    };
    TempFolder t;
    const std::string log = (t.Path() / "Run-1-1.txt").string();
    const std::string binary = (t.Path() / "Run-1-1.tsdx3").string();
    // A home folder on the disk of the log is no folder with room; one on
    // another disk (a memory file system, where the machine has one) is
    // named in the advice.
    fs::create_directories(t.Path() / "home");
    const std::string sameDisk = "HOME=" + Quote(t.Path() / "home") + " ";
    char otherHome[] = "/dev/shm/tessaly-home-XXXXXX";
    const bool haveOther = fs::is_directory("/dev/shm") && ::mkdtemp(otherHome) != nullptr;
    struct stat logDisk
    {
    };
    struct stat otherDisk
    {
    };
    const bool otherIsElsewhere = haveOther && ::stat(t.Path().c_str(), &logDisk) == 0 &&
                                  ::stat(otherHome, &otherDisk) == 0 && logDisk.st_dev != otherDisk.st_dev;
    std::vector<ConvertCase> cases = {
        {"a variable named like a level", "Trial", "",
         "variable name is same as a level name (Trial). (line 22, in the frame whose level label is on line "
         "17; "
         "error 79)",
         "tessaly-convert -e converts it."},
        // The same conversion would fail on the same disk: the advice writes
        // elsewhere.
        {"a full disk (the log fits in 1 KB, the data file does not)", "Word", "ulimit -f 2; " + sameDisk,
         "(writing " + binary + ": File too large; line ",
         "its disk is full, so tessaly-convert -e -d FOLDER " + log +
             " converts it into FOLDER, a folder on a disk with room."},
    };
    if (otherIsElsewhere)
        cases.push_back({"a full disk, the home folder on another disk", "Word",
                         "ulimit -f 2; HOME=" + std::string(otherHome) + " ",
                         "(writing " + binary + ": File too large; line ",
                         "its disk is full, so tessaly-convert -e -d " + std::string(otherHome) + " " + log +
                             " converts it into " + otherHome + ", a folder on a disk with room."});
    for (const ConvertCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(log);
        WriteFile(t.Path() / "script.qzs", Sectioned(ConvertingDesign(c.variable)));
        std::string output;
        EXPECT_EQ(RunCommand(std::string("cd ") + Quote(t.Path()) + " && " + c.limit +
                                 Quote(kProgramsBin / "tessaly-run") + " script.qzs",
                             output),
                  0)
            << output;
        EXPECT_TRUE(
            Contains(output, "\nRun succeeded, but not all of its data was converted:\nThe data file " +
                                 binary + " was not converted: "))
            << output;
        EXPECT_TRUE(Contains(output, c.says)) << output;
        EXPECT_TRUE(
            Contains(output, "Its text data log " + log + " is kept; " + c.advice + "\nOutput files: "))
            << output;
        EXPECT_FALSE(Contains(output, "Run succeeded.")) << output;
        EXPECT_FALSE(fs::exists(binary));
        EXPECT_TRUE(Contains(e2e::ReadFile(log), std::string("L\0e\0v\0e\0l\0", 10))) << "the log is whole";
    }
    if (haveOther)
        fs::remove_all(otherHome);
}

// The lines of the researcher's page that read the export: the indented
// block that starts with `first`, its file name replaced by `exportFile`.
std::string ExportReadingLines(const std::string& first, const fs::path& exportFile)
{
    const std::string page = e2e::ReadFile(kProgramsSource / "docs/researcher.md");
    const size_t at = page.find("    " + first + "\n");
    if (at == std::string::npos)
        return {};
    std::string code;
    for (size_t line = at; line < page.size() && page.compare(line, 4, "    ") == 0;)
    {
        const size_t end = page.find('\n', line);
        code += page.substr(line + 4, end - line - 4) + "\n";
        line = end + 1;
    }
    e2e::ReplaceEvery(code, "\"Stroop-1-1-Export.txt\"", "\"" + exportFile.string() + "\"");
    return code;
}

// A run logs comments a participant typed (quotes, one opening the value, a
// tab and a line feed, an empty one, and a trial without one), converts
// them, and the page's lines read every value back as it was typed: pandas
// (the escapes undone, only NULL missing) and Python's csv module (the
// texts as written).
TEST(TessalyConvert, TheExportReadsBackExactlyWithThePagesLines)
{
    TempFolder t;
    std::string design = "Sub Main()\r\n" + OpeningLines();
    const char* const comments[] = {"\"\"\"Great\"\" task\"", "\"\"\"opens with a quote\"",
                                    "\"a\" & Chr(9) & \"b\" & Chr(10) & \"c\"", "\"\"", nullptr};
    int rt = 400;
    for (const char* comment : comments)
    {
        design +=
            "    c.PushNewFrame\r\n    c.SetAttrib \"Stimulus.RT\", \"" + std::to_string(++rt) + "\"\r\n";
        if (comment != nullptr)
            design += std::string("    c.SetAttrib \"Comment\", ") + comment + "\r\n";
        design += "    c.Log\r\n    c.PopFrame\r\n";
    }
    design += "    c.Log\r\n    c.PopFrame\r\n    df.Close\r\n"
              "    If df.Convert(qzProgressNone, True) <> 0 Then Debug.Print df.GetLastErrorMessage()\r\n"
              "End Sub\r\n";
    WriteFile(t.Path() / "script.qzs", Sectioned(design));
    std::string output;
    ASSERT_EQ(
        RunCommand("cd " + Quote(t.Path()) + " && " + Quote(kProgramsBin / "tessaly-run") + " script.qzs",
                   output),
        0)
        << output;
    const fs::path exported = t.Path() / "Run-1-1-Export.txt";
    ASSERT_TRUE(fs::exists(exported)) << output;

    struct Reader
    {
        const char* first;  // the block's first line on the page
        const char* module; // what it needs
        const char* show;   // prints the comments and the response times
        const char* expected;
    };
    const Reader readers[] = {
        {"import csv, pandas", "pandas",
         "import json\nprint(json.dumps([None if pandas.isna(v) else v for v in data['Comment']]))\n"
         "print(json.dumps([int(v) for v in data['Stimulus.RT']]))\n",
         "[\"\\\"Great\\\" task\", \"\\\"opens with a quote\", \"a\\tb\\nc\", \"\", null]\n"
         "[401, 402, 403, 404, 405]\n"},
        {"import csv", "csv",
         "import json\nprint(json.dumps([r['Comment'] for r in rows]))\n"
         "print(json.dumps([int(r['Stimulus.RT']) for r in rows]))\n",
         "[\"\\\"Great\\\" task\", \"\\\"opens with a quote\", \"a\\\\tb\\\\nc\", \"\", \"NULL\"]\n"
         "[401, 402, 403, 404, 405]\n"},
    };
    for (const Reader& r : readers)
    {
        SCOPED_TRACE(r.first);
        const std::string code = ExportReadingLines(r.first, exported);
        ASSERT_FALSE(code.empty()) << "the page has no block starting with " << r.first;
        std::string check;
        if (RunCommand(std::string("/usr/bin/python3 -c 'import ") + r.module + "'", check) != 0)
        {
            ADD_FAILURE() << "python3 has no " << r.module << " (scripts/setup.sh installs it)";
            continue;
        }
        WriteFile(t.Path() / "read.py", code + r.show);
        ASSERT_EQ(RunCommand("/usr/bin/python3 " + Quote(t.Path() / "read.py"), check), 0) << code << check;
        EXPECT_EQ(check, r.expected) << code;
    }
    // R's lines where R is installed (the setup script does not install it).
    std::string check;
    if (RunCommand("command -v Rscript", check) != 0)
        return;
    const std::string code =
        ExportReadingLines("data <- read.delim(\"Stroop-1-1-Export.txt\", fileEncoding = "
                           "\"UTF-16\",",
                           exported);
    ASSERT_FALSE(code.empty()) << "the page has no R block";
    WriteFile(t.Path() / "read.R", code + "write(ifelse(is.na(data$Comment), 'NA', data$Comment), stdout())\n"
                                          "write(data$Stimulus.RT + 0, stdout(), ncolumns = 1)\n");
    ASSERT_EQ(RunCommand("Rscript " + Quote(t.Path() / "read.R"), check), 0) << code << check;
    EXPECT_EQ(check, "\"Great\" task\n\"opens with a quote\na\tb\nc\n\nNA\n401\n402\n403\n404\n405\n")
        << code;
}

// When only the export cannot be written (a folder stands at its name), the
// run says that the data file is complete and lists it; the export is what
// is missing, and the log gives it again. The run succeeded: every datum is
// safe, as the launcher reports such a run too.
TEST(TessalyRun, AnExportThatAloneFailsLeavesTheDataFileCompleteAndSaysSo)
{
    TempFolder t;
    const std::string log = (t.Path() / "Run-1-1.txt").string();
    const std::string binary = (t.Path() / "Run-1-1.tsdx3").string();
    const std::string exported = (t.Path() / "Run-1-1-Export.txt").string();
    fs::create_directory(exported);
    WriteFile(t.Path() / "script.qzs", Sectioned(ConvertingDesign("Word")));
    std::string output;
    EXPECT_EQ(
        RunCommand("cd " + Quote(t.Path()) + " && " + Quote(kProgramsBin / "tessaly-run") + " script.qzs",
                   output),
        0)
        << output;
    EXPECT_TRUE(Contains(output, "\nRun succeeded, but not all of its data was converted:\nThe data file " +
                                     binary + " is complete; only its export " + exported +
                                     " was not written: "))
        << output;
    EXPECT_TRUE(Contains(output, "Its text data log " + log + " is kept; tessaly-convert -e converts it.\n"))
        << output;
    EXPECT_FALSE(Contains(output, "was not converted")) << output;
    EXPECT_TRUE(Contains(output, binary + ";") || Contains(output, binary + "\n")) << output;
    EXPECT_TRUE(fs::is_regular_file(binary));
}

// A file-size limit ends the script with its error instead of killing the
// program: the run fails with "Disk full" and keeps every whole line written.
TEST(TessalyRun, AFileSizeLimitIsTheScriptsErrorNotTheProgramsEnd)
{
    TempFolder t;
    WriteFile(t.Path() / "script.qzs", Sectioned("Sub Main()\r\n    Open \"big.txt\" For Output As #1\r\n"
                                                 "    Do\r\n        Print #1, \"trial data\"\r\n    Loop\r\n"
                                                 "End Sub\r\n"));
    std::string output;
    // The shell's limit counts blocks of 512 bytes.
    EXPECT_EQ(RunCommand("cd " + Quote(t.Path()) + " && ulimit -f 4 && " +
                             Quote(kProgramsBin / "tessaly-run") + " script.qzs",
                         output),
              1)
        << output;
    EXPECT_TRUE(Contains(output, "Run failed.\n")) << output;
    EXPECT_TRUE(Contains(output, "Error number: 61\n")) << output;
    // The message names the file and the system's reason, and the file ends
    // on its last whole line (170 of 12 bytes under the 2048-byte limit).
    EXPECT_TRUE(
        Contains(output, "Disk full: cannot write " + (t.Path() / "big.txt").string() + ": File too large"))
        << output;
    const std::string data = e2e::ReadFile(t.Path() / "big.txt");
    EXPECT_EQ(data.size(), 2040u);
    EXPECT_EQ(data.substr(0, 24), "trial data\r\ntrial data\r\n");
}

TEST(ClickpadSim, HelpPrintsItsUsageAndABadPortIsRefused)
{
    struct ClickpadCase
    {
        const char* args;
        int status;
        const char* says;
    };
    const ClickpadCase cases[] = {
        {"--help", 0, "usage: tessaly-clickpad-sim [PORT]"},
        {"-h", 0, "export TESSALY_COM<PORT>=<terminal>"},
        {"0", 2, "not a COM port number: 0"},
        {"--port", 2, "not a COM port number: --port"},
        {"3 4", 2, "one port at most"},
        {"3", 0, "export TESSALY_COM3=/dev/pts/"},
    };
    for (const ClickpadCase& c : cases)
    {
        std::string output;
        EXPECT_EQ(RunCommand(Quote(kProgramsBin / "tessaly-clickpad-sim") + " " + c.args, output), c.status)
            << c.args << "\n"
            << output;
        EXPECT_TRUE(Contains(output, c.says)) << c.args << "\n" << output;
        EXPECT_FALSE(Contains(output, "TESSALY_COM0")) << c.args << "\n" << output;
    }
}

// The task's data file does not convert: the run still ended, the text log
// goes into the archive, and the participant's message says the conversion
// failed and why.
TEST_F(TrialPlayerRun, AFailedConversionIsSaidAndTheTextLogArchived)
{
    std::string output;
    ASSERT_EQ(PackScript(Sectioned(ConvertingDesign("Trial")), output), 0) << output;
    EXPECT_EQ(Play(output), 0) << output;
    EXPECT_TRUE(Contains(output, "Task Run Successful")) << output;
    EXPECT_TRUE(
        Contains(output, "Not all of the run's data was converted; its text data log is in the archive:"))
        << output;
    // The log is named as the archive holds it: the paradigm folder's copy
    // is gone once archived, so the advice must not send anyone there.
    EXPECT_TRUE(Contains(output, "on line 17; error 79). Its text data log Run-1-1.txt is kept")) << output;
    EXPECT_FALSE(Contains(output, (m_paradigm / "Run-1-1.txt").string())) << output;
    const std::vector<fs::path> archives = Archives();
    ASSERT_EQ(archives.size(), 1u) << output;
    EXPECT_EQ(archives[0].filename().string().rfind("Run-1-1-", 0), 0u);
    EXPECT_EQ(SortedNames(archives[0]), "['Run-1-1.txt', 'task.startupInfo3']\n");
}

// Only the export fails under the launcher: the binary data file is said to
// be complete and is in the archive with the text data log.
TEST_F(TrialPlayerRun, AnExportThatAloneFailsIsSaidAndTheDataFileArchived)
{
    std::string output;
    ASSERT_EQ(PackScript(Sectioned(ConvertingDesign("Word")), output), 0) << output;
    fs::create_directory(m_paradigm / "Run-1-1-Export.txt");
    EXPECT_EQ(Play(output), 0) << output;
    EXPECT_TRUE(Contains(output, "Task Run Successful")) << output;
    EXPECT_TRUE(Contains(output, "The data file Run-1-1.tsdx3 is complete; only its export "
                                 "Run-1-1-Export.txt was not written: "))
        << output;
    EXPECT_FALSE(Contains(output, "was not converted")) << output;
    const std::vector<fs::path> archives = Archives();
    ASSERT_EQ(archives.size(), 1u) << output;
    EXPECT_EQ(SortedNames(archives[0]), "['Run-1-1.tsdx3', 'Run-1-1.txt', 'task.startupInfo3']\n");
}

// A packed paradigm runs headless with the one documented command, which
// builds nothing: its archive holds the data, and the dialogs took their
// default answers.
TEST_F(TrialPlayerRun, APackedParadigmRunsWithOneCommandThatBuildsNothing)
{
    Pack("");
    std::string output;
    EXPECT_EQ(RunCommand(m_env + "TESSALY_BIN=" + Quote(m_binFolder) + " " +
                             Quote(kProgramsSource / "scripts/run-paradigm.sh") + " " + Quote(m_paradigm),
                         output),
              0)
        << output;
    EXPECT_TRUE(Contains(output, "Task Run Successful")) << output;
    EXPECT_EQ(Archives().size(), 1u) << output;
    EXPECT_FALSE(fs::exists(DataFile()));
    EXPECT_EQ(RunCommand(Quote(kProgramsSource / "scripts/run-paradigm.sh"), output), 64) << output;
    EXPECT_EQ(RunCommand("TESSALY_BIN=/nonexistent " + Quote(kProgramsSource / "scripts/run-paradigm.sh") +
                             " " + Quote(m_paradigm),
                         output),
              1)
        << output;
    EXPECT_TRUE(Contains(output, "is not built")) << output;
}

// A paradigm folder given through a symbolic link to it runs in the folder
// it leads to, where the launcher read the link as a container that could
// not be read (31009); its files are archived as from the folder itself.
TEST_F(TrialPlayerRun, AParadigmFolderGivenThroughALinkRunsInItsFolder)
{
    Pack("");
    const fs::path link = m_t.Path() / "Shortcut";
    fs::create_directory_symlink(m_paradigm, link);
    std::string output;
    EXPECT_EQ(RunCommand(m_env + Quote(m_binFolder / "TrialPlayer") + " " + Quote(link), output), 0) << output;
    EXPECT_TRUE(Contains(output, "Task Run Successful")) << output;
    EXPECT_FALSE(Contains(output, "could not be read")) << output;
    EXPECT_EQ(Archives().size(), 1u) << output;
    EXPECT_FALSE(fs::exists(DataFile())) << output;
    EXPECT_TRUE(fs::is_symlink(link));
}

// run-example.sh finds the archive through the folder the launcher's output
// names: a home folder with a space and a letter beyond ASCII is read from
// the encoded link, where the question that repeats it decoded cut the name
// at the space and the example said no archive was found.
TEST_F(TrialPlayerRun, TheArchiveFolderIsReadFromARunsOutputWhateverItsName)
{
    Pack("");
    const fs::path home = m_t.Path() / "my home é";
    fs::create_directories(home);
    std::string output;
    ASSERT_EQ(RunCommand(m_env + "HOME=" + Quote(home) + " TESSALY_BIN=" + Quote(m_binFolder) + " " +
                             Quote(kProgramsSource / "scripts/run-paradigm.sh") + " " + Quote(m_paradigm),
                         output),
              0)
        << output;
    WriteFile(m_t.Path() / "run.log", output);
    std::string folder;
    ASSERT_EQ(
        RunCommand(Quote(kProgramsSource / "scripts/archive-folder.sh") + " " + Quote(m_t.Path() / "run.log"),
                   folder),
        0)
        << folder;
    EXPECT_EQ(folder, (home / "Desktop/Tessalite").string() + "\n") << output;
    std::error_code ec;
    EXPECT_FALSE(fs::is_empty(home / "Desktop/Tessalite", ec)) << output;
    EXPECT_FALSE(ec) << output;
    // A run that names no folder gives none.
    WriteFile(m_t.Path() / "empty.log", "Run failed.\n");
    ASSERT_EQ(RunCommand(Quote(kProgramsSource / "scripts/archive-folder.sh") + " " +
                             Quote(m_t.Path() / "empty.log"),
                         folder),
              0);
    EXPECT_EQ(folder, "");
}

// A study that records runs headless end to end on a machine without a
// microphone (the capture settings name an input that is not there): each
// trial's SoundIn of 2 s holds 2 s of the run's headless input, silence
// unless TESSALY_SOUND_INPUT names another, and the takes are archived with
// the data. The first save ended the run with 18037 "No sound recorded".
TEST_F(TrialPlayerRun, AStudyThatRecordsRunsHeadlessWithoutAMicrophone)
{
    WriteFile(m_t.Path() / "home/.config/Tessaly/settings.ini",
              "[Software\\Halvane\\Tessaly\\SoundCapture]\nHost=alsa\nDevice=no such input\n");
    Pack(e2e::OpenDisplayLines() +
         "    Dim mic As New SoundCaptureDevice\r\n"
         "    mic.Name = \"Mic\"\r\n"
         "    Dim minfo As SoundCaptureDeviceInfo\r\n"
         "    minfo.Channels = 1\r\n"
         "    minfo.SamplesPerSecond = 22050\r\n"
         "    minfo.BitsPerSample = 16\r\n"
         "    mic.Open minfo\r\n"
         "    Dim c As SoundCaptureBuffer\r\n"
         "    Set c = mic.CreateCaptureBuffer(5000)\r\n" +
         e2e::SoundInLines(2000) +
         "    Dim trial As Long\r\n"
         "    For trial = 1 To 3\r\n"
         "        c.Filename = \"take-\" & trial\r\n"
         "        si.Run\r\n"
         "        c.SaveToFile\r\n"
         "    Next\r\n"
         "    mic.Close\r\n");
    const std::string script = Quote(kProgramsSource / "scripts/run-paradigm.sh");
    for (const char* input : {"", "tone:440"})
    {
        SCOPED_TRACE(input);
        const std::string choice =
            *input ? "TESSALY_SOUND_INPUT=" + std::string(input) : std::string("env -u TESSALY_SOUND_INPUT");
        std::string output;
        ASSERT_EQ(RunCommand(m_env + choice + " TESSALY_SOUND_OUTPUT=" +
                                 Quote("file:" + (m_t.Path() / "heard.wav").string()) + " TESSALY_BIN=" +
                                 Quote(m_binFolder) + " " + script + " " + Quote(m_paradigm),
                             output),
                  0)
            << output;
        const std::vector<fs::path> archives = Archives();
        ASSERT_EQ(archives.size(), 1u) << output;
        // Each take: its format and frames, its loudest sample, and how far
        // its samples lie from the tone's (a sine of half of full scale).
        std::string takes;
        ASSERT_EQ(RunCommand("python3 -c 'import sys, zipfile, wave, io, math, array\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "for n in sorted(x for x in z.namelist() if x.endswith(\".wav\")):\n"
                             "    w = wave.open(io.BytesIO(z.read(n)))\n"
                             "    a = array.array(\"h\", w.readframes(w.getnframes()))\n"
                             "    t = lambda i: round(16384 * math.sin(2 * math.pi * "
                             "math.fmod(440 * i / 22050, 1)))\n"
                             "    e = sum(abs(v - t(i)) for i, v in enumerate(a))\n"
                             "    print(n, w.getnchannels(), w.getframerate(), w.getnframes(),\n"
                             "          \"max=%d diff=%d\" % (max(map(abs, a)), e))' " +
                                 Quote(archives[0]),
                             takes),
                  0)
            << takes;
        for (const char* name : {"take-1.wav", "take-2.wav", "take-3.wav"})
        {
            const size_t at = takes.find(std::string(name) + " 1 22050 44100 max=");
            ASSERT_NE(at, std::string::npos) << name << "\n" << takes;
            const std::string line = takes.substr(at, takes.find('\n', at) - at);
            if (*input)
                EXPECT_TRUE(Contains(line + "\n", " diff=0\n")) << line;
            else
                EXPECT_TRUE(Contains(line, " max=0 ")) << line;
        }
        fs::remove(archives[0]);
    }
}

// TrialPlayer works inside the paradigm folder, so the command hands it only
// absolute paths: a relative paradigm or sound file given from elsewhere
// still names the place it named there (a sound file written inside the
// paradigm folder would be archived with the data).
TEST(RunParadigmScript, RelativePathsAreResolvedWhereTheCommandWasGiven)
{
    TempFolder t;
    const fs::path bin = t.Path() / "bin";
    fs::create_directories(bin);
    fs::create_directories(t.Path() / "work/Paradigm");
    // A stand-in for the launcher that tells what it was handed.
    WriteFile(bin / "TrialPlayer", "#!/bin/sh\necho \"paradigm=$1\"\necho \"sound=$TESSALY_SOUND_OUTPUT\"\n");
    fs::permissions(bin / "TrialPlayer", fs::perms::owner_all);
    const std::string script = Quote(kProgramsSource / "scripts/run-paradigm.sh");
    const std::string work = Quote(t.Path() / "work");
    const std::string real = fs::canonical(t.Path() / "work").string();
    struct Case
    {
        std::string sound; // TESSALY_SOUND_OUTPUT, or empty for the default
        std::string expected;
    } cases[] = {
        {"", "file:" + real + "/Paradigm-sound.wav"},
        {"file:out/s.wav", "file:" + real + "/out/s.wav"},
        {"file:/tmp/abs.wav", "file:/tmp/abs.wav"},
        {"default", "default"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sound);
        std::string output;
        const std::string env = c.sound.empty() ? "env -u TESSALY_SOUND_OUTPUT "
                                                : "env TESSALY_SOUND_OUTPUT=" + Quote(c.sound) + " ";
        ASSERT_EQ(RunCommand("cd " + work + " && " + env + "TESSALY_BIN=" + Quote(bin) + " " + script +
                                 " Paradigm/",
                             output),
                  0)
            << output;
        EXPECT_TRUE(Contains(output, "paradigm=" + real + "/Paradigm\n")) << output;
        EXPECT_TRUE(Contains(output, "sound=" + c.expected + "\n")) << output;
    }
    std::string output;
    EXPECT_EQ(RunCommand("cd " + work + " && TESSALY_BIN=" + Quote(bin) + " " + script + " Missing", output),
              64)
        << output;
    EXPECT_TRUE(Contains(output, "Missing is not a folder")) << output;
}

namespace
{

// A task that logs a trial for the participant named in `who.txt`, says so
// in `started-<who>`, waits for `go-<who>`, logs a second trial and
// converts its data file. The paradigm lists these files as its own, so
// that no run takes them for output.
constexpr const char* kWaitingManifest =
    R"({"properties":[],"files":[{"relative":"who.txt"},{"relative":"started-A"},{"relative":"started-B"},)"
    R"({"relative":"go-A"},{"relative":"go-B"}]})";

std::string WaitingDesign()
{
    return "Sub Main()\r\n"
           "    Dim who As String\r\n"
           "    Open \"who.txt\" For Input As #1\r\n"
           "    Line Input #1, who\r\n"
           "    Close #1\r\n" +
           OpeningLines() +
           "    c.PushNewFrame\r\n"
           "    c.SetAttrib \"Answer\", who & \" before\"\r\n"
           "    c.Log\r\n"
           "    c.PopFrame\r\n"
           "    df.Flush\r\n"
           "    Open \"started-\" & who For Output As #2\r\n"
           "    Print #2, \"started\"\r\n"
           "    Close #2\r\n"
           "    Do While Dir$(\"go-\" & who) = \"\"\r\n"
           "        Sleep 10\r\n"
           "    Loop\r\n"
           "    c.PushNewFrame\r\n"
           "    c.SetAttrib \"Answer\", who & \" after\"\r\n"
           "    c.Log\r\n"
           "    c.PopFrame\r\n"
           "    c.Log\r\n"
           "    c.PopFrame\r\n"
           "    df.Close\r\n"
           "    Dim converted As Long\r\n"
           "    converted = df.Convert(qzProgressNone)\r\n"
           "End Sub\r\n";
}

// Every entry below `folder` by its relative name, with a file's bytes.
std::map<std::string, std::string> FolderContents(const fs::path& folder)
{
    std::map<std::string, std::string> contents;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        contents[fs::relative(it->path(), folder).string()] =
            it->is_regular_file() ? e2e::ReadFile(it->path()) : std::string("(folder)");
    return contents;
}

// The names of the entries directly in `folder`.
std::string NamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += name + "\n";
    return text;
}

// The text data log in an archive, as text.
std::string ArchivedLog(const fs::path& archive)
{
    std::string text;
    RunCommand("python3 -c 'import sys, zipfile\n"
               "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(\"Run-1-1.txt\").decode(\"utf-16\"))' " +
                   Quote(archive),
               text);
    return text;
}

} // namespace

// A second launcher started on a paradigm folder whose task is running (a
// double click, a second experimenter) is refused and changes nothing; the
// first run's participant is archived whole, and the second participant's
// run, started again afterwards, gets an archive of its own.
int TrialPlayerRun::PackWaitingTask(std::string& output)
{
    WriteFile(m_t.Path() / "src/task.qzs", Sectioned(WaitingDesign()));
    WriteFile(m_t.Path() / "src/manifest.json", kWaitingManifest);
    for (const char* name : {"who.txt", "started-A", "started-B", "go-A", "go-B"})
        WriteFile(m_t.Path() / "src" / name, "");
    const int status = RunCommand(m_env + Quote(kProgramsBin / "tessaly-pack") + " --script " +
                                      Quote(m_t.Path() / "src/task.qzs") + " --manifest " +
                                      Quote(m_t.Path() / "src/manifest.json") + " --out " + Quote(m_paradigm),
                                  output);
    for (const char* name : {"started-A", "started-B", "go-A", "go-B"})
        fs::remove(m_paradigm / name);
    return status;
}

TEST_F(TrialPlayerRun, ASecondStartOnTheSameFolderIsRefusedAndChangesNothing)
{
    std::string output;
    ASSERT_EQ(PackWaitingTask(output), 0) << output;
    fs::create_directories(m_t.Path() / "first");
    fs::create_directories(m_t.Path() / "second");
    WriteFile(m_paradigm / "who.txt", "A\n");
    const fs::path home = m_t.Path() / "home";
    e2e::Child first;
    first.pid = StartProgram(m_t.Path() / "first", m_binFolder / "TrialPlayer", {},
                             [&]
                             {
                                 ::setenv("HOME", home.c_str(), 1);
                                 ::unsetenv("XDG_CONFIG_HOME");
                                 ::unsetenv("XDG_DATA_HOME");
                             });
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(WaitForText(m_paradigm / "started-A", "started"))
        << e2e::ReadFile(m_t.Path() / "first/out.txt");

    // The second start, while the first participant's log is being written.
    // (Were it let through, it would not wait: its go-file is there.)
    WriteFile(m_paradigm / "who.txt", "B\n");
    WriteFile(m_paradigm / "go-B", "");
    const std::map<std::string, std::string> before = FolderContents(m_paradigm);
    const std::string besideBefore = NamesIn(m_t.Path() / "Edition");
    EXPECT_EQ(
        RunCommand("cd " + Quote(m_t.Path() / "second") + " && " + m_env + Quote(m_binFolder / "TrialPlayer"),
                   output),
        1)
        << output;
    EXPECT_TRUE(Contains(output, "The task is already running in the folder " + m_paradigm.string() +
                                     ", and a paradigm folder is used by one run at a time."))
        << output;
    EXPECT_TRUE(FolderContents(m_paradigm) == before) << NamesIn(m_paradigm) << output;
    EXPECT_EQ(NamesIn(m_t.Path() / "Edition"), besideBefore);
    EXPECT_TRUE(Archives().empty()) << output;

    // The first run goes on to its end and archives its own participant.
    WriteFile(m_paradigm / "go-A", "");
    int status = -1;
    ASSERT_TRUE(e2e::WaitFor([&] { return e2e::HasEnded(first.pid, status); }, 6000));
    first.pid = -1;
    const std::string firstOutput = e2e::ReadFile(m_t.Path() / "first/out.txt");
    ASSERT_TRUE(WIFEXITED(status)) << firstOutput;
    EXPECT_EQ(WEXITSTATUS(status), 0) << firstOutput;
    EXPECT_TRUE(Contains(firstOutput, "Task Run Successful")) << firstOutput;
    std::vector<fs::path> archives = Archives();
    ASSERT_EQ(archives.size(), 1u) << firstOutput;
    const std::string firstLog = ArchivedLog(archives[0]);
    EXPECT_TRUE(Contains(firstLog, "Answer: A before")) << firstLog;
    EXPECT_TRUE(Contains(firstLog, "Answer: A after")) << firstLog;
    EXPECT_FALSE(Contains(firstLog, "Answer: B")) << firstLog;

    // The second participant, started again, has a run and an archive of
    // their own; nothing of the first run was left over.
    EXPECT_EQ(
        RunCommand("cd " + Quote(m_t.Path() / "second") + " && " + m_env + Quote(m_binFolder / "TrialPlayer"),
                   output),
        0)
        << output;
    EXPECT_FALSE(Contains(output, "earlier run")) << output;
    archives = Archives();
    ASSERT_EQ(archives.size(), 2u) << output;
    std::sort(archives.begin(), archives.end(),
              [](const fs::path& a, const fs::path& b)
              { return fs::last_write_time(a) < fs::last_write_time(b); });
    const std::string secondLog = ArchivedLog(archives[1]);
    EXPECT_TRUE(Contains(secondLog, "Answer: B before")) << secondLog;
    EXPECT_TRUE(Contains(secondLog, "Answer: B after")) << secondLog;
    EXPECT_FALSE(Contains(secondLog, "Answer: A")) << secondLog;
    EXPECT_EQ(ArchivedLog(archives[0]), firstLog);
}

// The folder's lock goes with the process: a launcher killed mid-run never
// blocks the next start, which moves the killed run's log aside whole.
TEST_F(TrialPlayerRun, AKilledRunDoesNotBlockTheNextStart)
{
    std::string output;
    ASSERT_EQ(PackWaitingTask(output), 0) << output;
    WriteFile(m_paradigm / "who.txt", "A\n");
    const fs::path home = m_t.Path() / "home";
    e2e::Child first;
    first.pid = StartProgram(m_t.Path(), m_binFolder / "TrialPlayer", {},
                             [&]
                             {
                                 ::setenv("HOME", home.c_str(), 1);
                                 ::unsetenv("XDG_CONFIG_HOME");
                                 ::unsetenv("XDG_DATA_HOME");
                             });
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(WaitForText(m_paradigm / "started-A", "started")) << e2e::ReadFile(m_t.Path() / "out.txt");
    ::kill(first.pid, SIGKILL);
    ::waitpid(first.pid, nullptr, 0);
    first.pid = -1;

    WriteFile(m_paradigm / "who.txt", "B\n");
    WriteFile(m_paradigm / "go-B", "");
    EXPECT_EQ(Play(output), 0) << output;
    EXPECT_TRUE(Contains(output, "Files of an earlier run that did not finish were in the paradigm folder."))
        << output;
    const std::vector<fs::path> archives = Archives();
    ASSERT_EQ(archives.size(), 1u) << output;
    const std::string log = ArchivedLog(archives[0]);
    EXPECT_TRUE(Contains(log, "Answer: B after")) << log;
    EXPECT_FALSE(Contains(log, "Answer: A")) << log;
    // The killed run's log, whole up to its kill, beside the paradigm.
    bool keptAside = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_t.Path() / "Edition"))
        if (entry.path().filename().string().starts_with("Paradigm-earlier-run-"))
            keptAside =
                Contains(e2e::NarrowUtf16(e2e::ReadFile(entry.path() / "Run-1-1.txt")), "Answer: A before");
    EXPECT_TRUE(keptAside) << output;
}

// A data file name through a linked folder and "..", as the script gives
// it: refused where the system would put it outside the run's folder,
// written where it says when it stays inside, and listed where it is.
TEST(TessalyRun, ADataFileNameIsTakenWhereTheSystemPutsIt)
{
    TempFolder t;
    const fs::path run = t.Path() / "run";
    const fs::path outside = t.Path() / "outside";
    fs::create_directories(run);
    fs::create_directories(outside / "deeper");
    fs::create_directory_symlink(outside / "deeper", run / "lnk");
    struct NameCase
    {
        std::string name;
        fs::path written; // empty: refused
    };
    const NameCase cases[] = {
        {"lnk/../x.txt", {}},
        {(run / "lnk/../x.txt").string(), {}},
        {"%TESSALY_TEST_RUN%/lnk/../x.txt", {}},
        {"sub/../x.txt", run / "x.txt"},
        {"lnk/in.txt", {}},
    };
    for (const NameCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string design =
            "Sub Main()\r\n" + OpeningLines() + "    c.Log\r\n    c.PopFrame\r\n    df.Close\r\nEnd Sub\r\n";
        design.replace(design.find("Run-1-1.txt"), 11, c.name);
        WriteFile(run / "script.qzs", Sectioned(design));
        std::string output;
        const int status = RunCommand("cd " + Quote(run) + " && TESSALY_TEST_RUN=" + Quote(run) + " " +
                                          Quote(kProgramsBin / "tessaly-run") + " script.qzs",
                                      output);
        EXPECT_TRUE(fs::is_empty(outside / "deeper")) << output;
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << output;
        if (c.written.empty())
        {
            EXPECT_EQ(status, 1) << output;
            EXPECT_TRUE(Contains(output, "Can not open data file " + c.name +
                                             ": a data file is written only inside "
                                             "the folder " +
                                             run.string()))
                << output;
            continue;
        }
        EXPECT_EQ(status, 0) << output;
        EXPECT_TRUE(Contains(output, "Output files: " + c.written.string() + "\n")) << output;
        EXPECT_TRUE(Contains(e2e::NarrowUtf16(e2e::ReadFile(c.written)), "Subject: 1")) << output;
    }
}

// A data file name the system cannot open is refused with the file and the
// reason, not a bare word on permissions.
TEST(TessalyRun, ADataFileThatCannotBeOpenedIsNamedWithItsReason)
{
    TempFolder t;
    const fs::path run = t.Path() / "run";
    fs::create_directories(run / "taken");
    const std::string tooLong = std::string(300, 'n') + ".txt";
    const struct
    {
        std::string name;
        std::string says;
    } cases[] = {
        {"taken", "Can not open data file " + (run / "taken").string() + ": a folder stands at its name."},
        {tooLong, "Can not open data file " + (run / tooLong).string() + ": File name too long."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name.substr(0, 20));
        std::string design =
            "Sub Main()\r\n" + OpeningLines() + "    c.Log\r\n    c.PopFrame\r\n    df.Close\r\nEnd Sub\r\n";
        design.replace(design.find("Run-1-1.txt"), 11, c.name);
        WriteFile(run / "script.qzs", Sectioned(design));
        std::string output;
        EXPECT_EQ(
            RunCommand("cd " + Quote(run) + " && " + Quote(kProgramsBin / "tessaly-run") + " script.qzs",
                       output),
            1)
            << output;
        EXPECT_TRUE(Contains(output, "Error number: 75\n")) << output;
        EXPECT_TRUE(Contains(output, c.says)) << output;
        EXPECT_FALSE(Contains(output, "Check security permissions")) << output;
    }
}

// A data file's name leaves room for the names made from it, which the
// converter, the launcher and an analysis find the files by and which are
// never shortened: the export and the binary data file (each written first
// under a temporary name 8 bytes longer) and the file of the open frames. A
// name that does not is refused at the open, before a line is logged; the
// longest that does is logged, converted and exported under its own names.
TEST(TessalyRun, ADataFileNameLeavesRoomForTheFilesMadeFromIt)
{
    TempFolder t;
    const long limit = ::pathconf(t.Path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 64);
    const size_t n = static_cast<size_t>(limit);
    const std::string e = "\xC3\xA9"; // é: two bytes
    struct Case
    {
        const char* what;
        std::string name;
        std::string stem; // of the files made from it; empty: refused
        std::string longest;
        size_t needs;
    };
    // "-Export.txt" and the temporary name's 8 bytes add 15 to a ".txt"
    // log's name; a log whose last four characters are two-byte letters
    // loses 8 bytes from its stem, and ".open-frames" adds 12.
    const std::string fits(n - 15 - 4, 'a');
    const std::string wide = Repeated(e, (n - 12) / 2);
    const Case cases[] = {
        {"ASCII, the longest", fits + ".txt", fits, "", 0},
        {"ASCII, one byte more", fits + "b.txt", "", "its export " + fits + "b-Export.txt", n + 1},
        {"two-byte letters, the longest", Repeated(e, (n - 19) / 2) + ".txt", Repeated(e, (n - 19) / 2), "",
         0},
        {"two-byte letters, one more", Repeated(e, (n - 19) / 2 + 1) + ".txt", "",
         "its export " + Repeated(e, (n - 19) / 2 + 1) + "-Export.txt", ((n - 19) / 2 + 1) * 2 + 19},
        {"no extension, the longest", wide, Repeated(e, (n - 12) / 2 - 4), "", 0},
        {"no extension, one more", wide + e, "", "the file of its open frames " + wide + e + ".open-frames",
         wide.size() + 14},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const fs::path run = t.Path() / "run";
        fs::remove_all(run);
        fs::create_directories(run);
        std::string design = ConvertingDesign("Word");
        design.replace(design.find("Run-1-1.txt"), 11, c.name);
        WriteFile(run / "script.qzs", Sectioned(design));
        std::string output;
        const int status = RunCommand(
            "cd " + Quote(run) + " && " + Quote(kProgramsBin / "tessaly-run") + " script.qzs", output);
        if (c.stem.empty())
        {
            EXPECT_EQ(status, 1) << output;
            EXPECT_TRUE(Contains(output, "Error number: 75\n")) << output;
            EXPECT_TRUE(Contains(output, "Can not open data file " + (run / c.name).string() +
                                             ": its name is too long for the files made from it: " +
                                             c.longest + " needs a name of " + std::to_string(c.needs) +
                                             " bytes, and the file system allows " + std::to_string(n) + "."))
                << output;
            // Nothing was logged, nothing made.
            EXPECT_EQ(NamesIn(run), "script.qzs\n") << output;
            continue;
        }
        EXPECT_EQ(status, 0) << output;
        EXPECT_TRUE(Contains(output, "Run succeeded.")) << output;
        EXPECT_TRUE(fs::is_regular_file(run / c.name)) << output;
        EXPECT_TRUE(fs::is_regular_file(run / (c.stem + ".tsdx3"))) << output;
        EXPECT_TRUE(fs::is_regular_file(run / (c.stem + "-Export.txt"))) << output;
    }

    // A log an earlier run left cut short, with its open frames beside it,
    // under the longest name: it would be kept aside as
    // "NAME.previous-1", and its open frames' file with it, whose name does
    // not fit; the old frames would then stay beside the new log as its
    // own. Refused, and both files stay as they were.
    const fs::path run = t.Path() / "again";
    fs::create_directories(run);
    const std::string name = fits + ".txt";
    WriteFile(run / name, "\xFF\xFE" "cut short");
    WriteFile(run / (name + ".open-frames"), "12 6\nframes");
    std::string design = ConvertingDesign("Word");
    design.replace(design.find("Run-1-1.txt"), 11, name);
    WriteFile(run / "script.qzs", Sectioned(design));
    std::string output;
    EXPECT_EQ(
        RunCommand("cd " + Quote(run) + " && " + Quote(kProgramsBin / "tessaly-run") + " script.qzs", output),
        1)
        << output;
    EXPECT_TRUE(Contains(
        output, "Can not open data file " + (run / name).string() +
                    ": its name is too long for the files made from it: the file of the open "
                    "frames of the log already there, " +
                    name + ".previous-1.open-frames needs a name of " + std::to_string(name.size() + 23) +
                    " bytes, and the file system allows " + std::to_string(n) + "."))
        << output;
    EXPECT_EQ(NamesIn(run), name + "\n" + name + ".open-frames\nscript.qzs\n");
    EXPECT_EQ(e2e::ReadFile(run / name), "\xFF\xFE" "cut short");
    EXPECT_EQ(e2e::ReadFile(run / (name + ".open-frames")), "12 6\nframes");
}

// A file a script opens for output or to append to is never written through
// a link standing at its name: the run fails with the file error, and the
// file the link points to keeps its bytes.
TEST(TessalyRun, AScriptsFileIsNeverWrittenThroughALink)
{
    for (const char* mode : {"Output", "Append"})
    {
        SCOPED_TRACE(mode);
        TempFolder t;
        WriteFile(t.Path() / "target.txt", "someone else's data");
        fs::create_symlink(t.Path() / "target.txt", t.Path() / "data.txt");
        WriteFile(t.Path() / "script.qzs",
                  Sectioned(std::string("Sub Main()\r\n    Open \"data.txt\" For ") + mode +
                            " As #1\r\n    Print #1, \"trial\"\r\n    Close #1\r\n"
                            "End Sub\r\n"));
        std::string output;
        EXPECT_EQ(
            RunCommand("cd " + Quote(t.Path()) + " && " + Quote(kProgramsBin / "tessaly-run") + " script.qzs",
                       output),
            1)
            << output;
        EXPECT_TRUE(Contains(output, "Error number: 75\n")) << output;
        EXPECT_EQ(e2e::ReadFile(t.Path() / "target.txt"), "someone else's data");
        EXPECT_TRUE(fs::is_symlink(t.Path() / "data.txt"));
    }
}

// The packer takes a listed folder's files, writes nothing when it refuses,
// and warns of a picture, sound or movie the script names that the paradigm
// will not hold: in a list's levels it reads each attribute's value alone.
TEST(TessalyPack, AListedFolderBringsItsFilesARefusalWritesNothingAndUnlistedMediaAreNamed)
{
    TempFolder t;
    const std::string env = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME=" + Quote(t.Path()) + " ";
    std::string script =
        Sectioned("Sub Main()\r\n    Dim a As String, b As String\r\n    a = \"images/cue.png\"\r\n"
                  "    b = \"tone.wav\"\r\n    Debug.Print a & b & \"[Picture].png\"\r\nEnd Sub\r\n");
    script.insert(script.find("</DataSections>"),
                  "  <DataSection Guid=\"{6B1D2E30-0001-4F00-9C00-00000000E001}\">\r\n"
                  "    <ComposaItem><Name>Pictures</Name><ObjectData><LoadMethod>0</LoadMethod>\r\n"
                  "      <Attributes><Attribute><Name>Weight</Name></Attribute><Attribute><Name>Procedure</Name>"
                  "</Attribute><Attribute><Name>Nested</Name></Attribute><Attribute><Name>Picture</Name>"
                  "</Attribute></Attributes>\r\n"
                  "      <Levels><Level>1&#9;&#9;&#9;images/cue.png</Level><Level>1&#9;&#9;&#9;images/more/deep.png"
                  "</Level><Level>1&#9;&#9;&#9;images/gone.png</Level></Levels>\r\n"
                  "    </ObjectData></ComposaItem>\r\n  </DataSection>\r\n");
    WriteFile(t.Path() / "src/task.qzs", script);
    WriteFile(t.Path() / "src/images/cue.png", "a picture");
    WriteFile(t.Path() / "src/images/more/deep.png", "another");
    WriteFile(t.Path() / "src/tone.wav", "a sound beside the script, not listed");
    const auto pack = [&](const std::string& manifest, const fs::path& out, std::string& output)
    {
        WriteFile(t.Path() / "src/manifest.json", manifest);
        return RunCommand(env + Quote(kProgramsBin / "tessaly-pack") + " --script " +
                              Quote(t.Path() / "src/task.qzs") + " --manifest " +
                              Quote(t.Path() / "src/manifest.json") + " --out " + Quote(out),
                          output);
    };
    std::string output;
    ASSERT_EQ(pack(R"({"properties":[],"files":[{"relative":"images"}]})", t.Path() / "Paradigm", output), 0)
        << output;
    EXPECT_EQ(e2e::ReadFile(t.Path() / "Paradigm/images/cue.png"), "a picture");
    EXPECT_EQ(e2e::ReadFile(t.Path() / "Paradigm/images/more/deep.png"), "another");
    EXPECT_TRUE(Contains(output, "warning: the script names \"tone.wav\", which the manifest does not list and "
                                 "the paradigm folder does not hold: a run will not find it (it lies beside the "
                                 "script: list it in the manifest's \"files\")"))
        << output;
    EXPECT_FALSE(Contains(output, "cue.png\", which")) << output;
    EXPECT_FALSE(Contains(output, "deep.png\", which")) << output;
    EXPECT_FALSE(Contains(output, "&#9;")) << output;
    EXPECT_TRUE(Contains(output, "warning: the script names \"images/gone.png\", which the manifest does not "
                                 "list and the paradigm folder does not hold: a run will not find it\n"))
        << output;
    EXPECT_FALSE(Contains(output, "[Picture]")) << output;

    struct Refusal
    {
        const char* manifest;
        const char* says;
    } refusals[] = {
        {R"({"properties":[],"files":[{"relative":"images"},{"relative":"gone.png"}]})",
         "file listed but missing: gone.png"},
        {R"({"properties":[],"files":[{"relative":"empty"}]})", "the folder empty listed in the manifest holds "
                                                               "no file"},
    };
    fs::create_directories(t.Path() / "src/empty");
    for (const Refusal& r : refusals)
    {
        SCOPED_TRACE(r.manifest);
        EXPECT_EQ(pack(r.manifest, t.Path() / "Refused/Paradigm", output), 1) << output;
        EXPECT_TRUE(Contains(output, r.says)) << output;
        EXPECT_FALSE(fs::exists(t.Path() / "Refused")) << "a refusal writes nothing\n" << output;
    }
}

// A data file in a folder whose name begins with a dot is archived like any
// other, converted, and gone from the paradigm folder afterwards.
TEST_F(TrialPlayerRun, ADataFileInADotFolderIsArchived)
{
    std::string design =
        "Sub Main()\r\n" + OpeningLines() +
        "    c.Log\r\n    c.PopFrame\r\n    df.Close\r\n"
        "    Dim converted As Long\r\n    converted = df.Convert(qzProgressNone)\r\nEnd Sub\r\n";
    design.replace(design.find("Run-1-1.txt"), 11, ".data/Run-1-1.txt");
    std::string output;
    ASSERT_EQ(PackScript(Sectioned(design), output), 0) << output;
    EXPECT_EQ(Play(output), 0) << output;
    EXPECT_TRUE(Contains(output, "Task Run Successful")) << output;
    const std::vector<fs::path> archives = Archives();
    ASSERT_EQ(archives.size(), 1u) << output;
    EXPECT_EQ(archives[0].filename().string().rfind("Run-1-1-", 0), 0u) << archives[0];
    EXPECT_EQ(SortedNames(archives[0]),
              "['.data/Run-1-1.tsdx3', '.data/Run-1-1.txt', 'task.startupInfo3']\n");
    EXPECT_FALSE(fs::exists(m_paradigm / ".data"));
}

// A data file whose name leaves no room for the archive's date-time and
// ".zip" (and for the longer temporary name its copy is written under) is
// archived under a name cut to fit, at a character's end, and the run says
// so; the files in the archive keep their names. A name that fits stays
// exactly as it was.
TEST_F(TrialPlayerRun, AnArchiveNameBeyondTheFileSystemsLimitIsShortenedAndSaid)
{
    const long limit = ::pathconf(m_t.Path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 64);
    // The copy's temporary name is 8 bytes longer than the archive's, which
    // is 24 longer than the part from the data file ("-" date-time ".zip").
    const size_t room = static_cast<size_t>(limit) - 8 - 24;
    const std::string e = "\xC3\xA9"; // é: two bytes
    struct Case
    {
        const char* what;
        std::string stem;     // of the data file, before ".tsdx3"
        std::string archived; // what the archive's name keeps of it
    };
    const Case cases[] = {
        {"248 bytes, ASCII", std::string(242, 'D'), std::string(room, 'D')},
        {"the limit's length, ASCII", std::string(static_cast<size_t>(limit) - 6, 'F'),
         std::string(room, 'F')},
        // Two-byte characters from an odd and from an even place: one of the
        // two has the limit fall inside a character, whichever the limit.
        {"non-ASCII from an odd place", "a" + Repeated(e, 121), "a" + Repeated(e, (room - 1) / 2)},
        {"non-ASCII from an even place", Repeated(e, 121), Repeated(e, room / 2)},
        {"the longest that fits", std::string(room, 'E'), std::string(room, 'E')},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_t.Path() / "home/Desktop");
        const fs::path data = m_paradigm / (c.stem + ".tsdx3");
        std::string output;
        ASSERT_EQ(PackScript(Sectioned("Sub Main()\r\n    Open \"" + data.string() +
                                       "\" For Output As #1\r\n    Print #1, \"trial 1\"\r\n    Close #1\r\n"
                                       "End Sub\r\n"),
                             output),
                  0)
            << output;
        EXPECT_EQ(Play(output), 0) << output;
        const std::vector<fs::path> archives = Archives();
        ASSERT_EQ(archives.size(), 1u) << output;
        const std::string name = archives[0].filename().string();
        // The data file's part, then "-YYYY-MM-DD-HH-MM-SS.zip" whole.
        EXPECT_EQ(name.substr(0, c.archived.size() + 1), c.archived + "-") << name;
        EXPECT_EQ(name.size(), c.archived.size() + 24) << name;
        EXPECT_TRUE(name.ends_with(".zip")) << name;
        const bool shortened = c.archived != c.stem;
        EXPECT_EQ(Contains(output, "The data file's name is too long for the archive's name within the limit "
                                   "of " +
                                       std::to_string(limit) +
                                       " bytes that the file system gives a name: the archive is named " +
                                       name + ", with the data file's name shortened."),
                  shortened)
            << output;
        // Archived whole under its own name, and gone from the paradigm.
        std::string listing;
        ASSERT_EQ(RunCommand("python3 -c 'import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "print(z.read(sys.argv[2]))' " +
                                 Quote(archives[0]) + " " + Quote(data.filename()),
                             listing),
                  0)
            << listing;
        EXPECT_EQ(listing, "b'trial 1\\r\\n'\n");
        EXPECT_FALSE(fs::exists(data));
    }
}

// A file-size limit (as a full disk would) stops a task under TrialPlayer
// with error 61, and the message names the file that could not be written,
// the data file as much as a script's own file; the run's files stay.
TEST_F(TrialPlayerRun, AFullDiskNamesTheFileThatCouldNotBeWritten)
{
    struct Case
    {
        const char* what;
        std::string lines; // write until the disk is full
        fs::path file;
    };
    const Case cases[] = {
        {"the data file",
         OpeningLines() + "    Do\r\n        c.SetAttrib \"Word\", \"x\"\r\n        c.Log\r\n"
                          "    Loop\r\n",
         m_paradigm / "Run-1-1.txt"},
        {"a script's file",
         "    Open \"notes.txt\" For Output As #1\r\n    Do\r\n        Print #1, \"a note\"\r\n"
         "    Loop\r\n",
         m_paradigm / "notes.txt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove(c.file);
        std::string output;
        ASSERT_EQ(PackScript(Sectioned("Sub Main()\r\n" + c.lines + "End Sub\r\n"), output), 0) << output;
        // The shell's limit counts blocks of 512 bytes.
        EXPECT_EQ(RunCommand("ulimit -f 8; " + m_env + Quote(m_binFolder / "TrialPlayer"), output), 1)
            << output;
        EXPECT_TRUE(Contains(output, "Number 61\n")) << output;
        EXPECT_TRUE(Contains(output, c.file.string() + " could not be written (File too large)") ||
                    Contains(output, "cannot write " + c.file.string() + ": File too large"))
            << output;
        EXPECT_GT(fs::file_size(c.file), 3000u) << output;
        EXPECT_TRUE(Archives().empty()) << output;
    }
}

// A headless run has no participant: a stimulus waiting without an end for a
// response that no mask will get on its own says so in the debug output,
// instead of hanging without a word; a signal still ends it.
TEST(TessalyRun, AHeadlessWaitThatOnlyAPersonCouldEndIsNamed)
{
    const std::string design = "Sub Main()\r\n" + e2e::OpenDisplayLines() +
                               "    Dim k As New KeyboardDevice\r\n"
                               "    k.Name = \"Keyboard\"\r\n"
                               "    Dim kinfo As KeyboardDeviceInfo\r\n"
                               "    kinfo.CollectionMode = 1\r\n"
                               "    k.Open kinfo\r\n"
                               "    Dim q As New TextDisplay\r\n"
                               "    q.Name = \"Question\"\r\n"
                               "    Set q.DisplayDevice = d\r\n"
                               "    q.Text = \"Ready?\"\r\n"
                               "    q.Duration = -1\r\n"
                               "    q.InputMasks.Add k.CreateInputMask(\"{ANY}\", \"\", -1, 1, "
                               "qzEndResponseActionTerminate, True, \"\", \"\")\r\n"
                               "    Debug.Print \"asking\"\r\n"
                               "    q.Run\r\n"
                               "End Sub\r\n";
    TempFolder t;
    WriteFile(t.Path() / "script.qzs", Sectioned(design));
    const pid_t pid = StartProgram(t.Path(), kProgramsBin / "tessaly-run", {(t.Path() / "script.qzs").string()},
                                   [] {
                                       ::setenv("TESSALY_DISPLAY_BACKEND", "offscreen", 1);
                                       ::unsetenv("TESSALY_AUTO_RESPONSE");
                                   });
    ASSERT_GT(pid, 0);
    const bool told = WaitForText(t.Path() / "out.txt", "no one can give");
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string output = e2e::ReadFile(t.Path() / "out.txt");
    EXPECT_TRUE(told) << output;
    EXPECT_TRUE(Contains(output, "Question is waiting for a response that no one can give: the display is "
                                 "offscreen (a headless run, with no participant), and its input masks have no "
                                 "time limit and no automatic response planned"))
        << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << output;
}
