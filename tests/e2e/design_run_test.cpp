// A design run end to end: tessaly-run with the real engine, BaseKit and
// DesignKit runs a trial list nested in a block list's procedure, sets and
// reads attributes through the script surface, logs every frame into the
// text data log and converts it into the binary data file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;
using e2e::Contains;
using e2e::Quote;
using e2e::ReadFile;
using e2e::RunCommand;

namespace
{
const fs::path kDesignRunBin = E2E_BIN_DIR;
const fs::path kDesignRunFixtures = fs::path(E2E_SOURCE_DIR) / "tests/e2e";

// The log's UTF-16LE text as UTF-8 (it holds ASCII only), without the
// byte-order mark and with LF line ends.
std::string LogText(const std::string& bytes)
{
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    {
        if (bytes[i] != '\r')
            text += bytes[i];
    }
    return text;
}

// Runs a fixture script with tessaly-run in the test's folder.
int RunFixture(const e2e::TempFolder& t, const char* fixture, std::string& output)
{
    return RunCommand("cd " + Quote(t.Path()) + " && " + Quote(kDesignRunBin / "tessaly-run") + " " +
                          Quote(kDesignRunFixtures / fixture),
                      output);
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A design whose Main opens the session's data file <experiment>-1-1.txt
// and frame, runs the body, then logs the frame and closes the file; the
// procedures stand before Main.
std::string SessionDesign(const std::string& experiment, const std::string& procedures,
                          const std::string& body)
{
    return procedures +
           "Sub Main()\r\n"
           "    Dim df As New DataFile\r\n"
           "    Dim c As Context\r\n"
           "    Set c = New Context\r\n"
           "    df.Filename = \"" +
           experiment +
           "-1-1.txt\"\r\n"
           "    Set c.DataFile = df\r\n"
           "    df.Open\r\n"
           "    c.PushNewFrame\r\n"
           "    c.SetAttrib \"Experiment\", \"" +
           experiment +
           "\"\r\n"
           "    c.SetAttrib \"Subject\", \"1\"\r\n"
           "    c.SetAttrib \"Session\", \"1\"\r\n"
           "    c.LogHeader\r\n" +
           body +
           "    c.Log\r\n"
           "    c.PopFrame\r\n"
           "    df.Close\r\n"
           "End Sub\r\n";
}

// Runs a design with tessaly-run in the test's folder.
int RunDesign(const e2e::TempFolder& t, const std::string& design, std::string& output)
{
    e2e::WriteFile(t.Path() / "design.qzs", e2e::Sectioned(design));
    return RunCommand("cd " + Quote(t.Path()) + " && " + Quote(kDesignRunBin / "tessaly-run") + " " +
                          Quote(t.Path() / "design.qzs"),
                      output);
}
} // namespace

TEST(DesignRun, NestedListsLogEveryFrameAndConvert)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    std::string output;
    const int rc = RunFixture(t, "design_run.qzs", output);
    ASSERT_EQ(rc, 0) << output;
    EXPECT_TRUE(Contains(output, "\nRun succeeded.\n")) << output;

    // Levels, weights, log flags and the name registry through the surface.
    EXPECT_TRUE(Contains(output, "Sizes: 2 3 2\n")) << output;
    EXPECT_TRUE(Contains(output, "Log flags: True False\n")) << output;
    EXPECT_TRUE(Contains(output, "Second level: 2 weight 2\n")) << output;
    EXPECT_TRUE(Contains(output, "By name: True\n")) << output;
    // Each block runs the trial list: level 2 has weight 2, so three trials.
    const std::string trials = "Trial first 1 red depth 3 level Trial\n"
                               "Trial first 2 green depth 3 level Trial\n"
                               "Trial first 2 green depth 3 level Trial\n"
                               "Trial second 1 red depth 3 level Trial\n"
                               "Trial second 2 green depth 3 level Trial\n"
                               "Trial second 2 green depth 3 level Trial\n";
    EXPECT_TRUE(Contains(output, trials)) << output;
    EXPECT_TRUE(Contains(output, "Last trial: 2 after ((TrialList(2)))\n")) << output;
    EXPECT_TRUE(Contains(output, "Depth after: 1\n")) << output;
    // Views, overloads chosen by argument type, casts and a String array
    // filled by the context, all through the real engine.
    EXPECT_TRUE(Contains(output, "Current stim: green of 4 attributes; level B2 is second\n")) << output;
    // An attribute view's Name is the attribute's, as the list first met
    // it, also with characters an object's name refuses.
    EXPECT_TRUE(
        Contains(output, "Attribute names: Nested Stim Hidden Procedure; by name: Stim Block_Note.Text\n"))
        << output;
    EXPECT_TRUE(Contains(output, "Casts: True True True\n")) << output;
    EXPECT_TRUE(Contains(output, "Session names: 3 first Experiment\n")) << output;
    EXPECT_TRUE(Contains(output, "Convert: 0 \n")) << output;

    const std::string log = LogText(ReadFile(t.Path() / "DesignRun-1-1.txt"));
    EXPECT_EQ(Count(log, "\t\tLevel: 3\n\t\t*** LogFrame Start ***\n"), 6u) << log;
    EXPECT_EQ(Count(log, "\tLevel: 2\n\t*** LogFrame Start ***\n"), 2u) << log;
    EXPECT_EQ(Count(log, "\nLevel: 1\n*** LogFrame Start ***\n"), 1u) << log;
    EXPECT_EQ(Count(log, "\t\tResponse: r-green\n"), 4u) << log;
    EXPECT_EQ(Count(log, "\tBlockName: second\n"), 1u) << log;
    EXPECT_FALSE(Contains(log, "Hidden")) << "an attribute added with its log flag off stays out of the log";
    EXPECT_TRUE(Contains(log, "*** Header Start ***\nVersionPersist: 1\nLevelName: Session\n")) << log;
    EXPECT_TRUE(fs::exists(t.Path() / "DesignRun-1-1.tsdx3"));
}

TEST(DesignRun, SetAttribReachesLevelsBeyondAnIntegersRange)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    std::string output;
    const int rc = RunFixture(t, "design_big_list.qzs", output);
    EXPECT_EQ(rc, 0) << output;
    // Level 32,767 was never set.
    EXPECT_TRUE(Contains(output, "Levels: first second ??? middle last\n")) << output;
    EXPECT_TRUE(Contains(output, "Past the end: -999 Factor Error:\nLevel specified is not valid\n"))
        << output;
    EXPECT_TRUE(Contains(output, "Zero: -999 Factor Error:\nLevel specified is not valid\n")) << output;
}

TEST(DesignRun, ListMembersByLevelNumberAndSizesReachBeyondAnIntegersRange)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    std::string output;
    const int rc = RunFixture(t, "design_big_list_members.qzs", output);
    EXPECT_EQ(rc, 0) << output;
    const char* const notValid = "-999 Factor Error:\nLevel specified is not valid";
    // Each member with the level number it was given, and what it gave.
    const std::pair<const char*, std::string> lines[] = {
        {"Size", "40000"},
        {"Levels.Count", "40000"},
        {"SizeWithWeight", "40000"},
        {"GetAttrib 1", "S1"},
        {"GetAttrib 32767", "S32767"},
        {"GetAttrib 32768", "S32768"},
        {"GetAttrib 40000", "S40000"},
        {"SetProc 2", "ProcSecond"},
        {"SetProc 32768", "ProcMiddle"},
        {"SetProc 40000", "ProcLast"},
        {"SetNested 32768", "Inner"},
        {"SetNested 40000", "Inner2"},
        {"SetWeight 32768", "2"},
        {"SetWeight 40000", "3"},
        {"SizeWithWeight after", "40003"},
        {"Level 32767 untouched", "1 ???"},
        {"Order.Count", "40003"},
        {"Deletion.Count", "40003"},
        {"PeekAttrib", "S1"},
        {"PeekAttrib 35000", "S34999"},
        {"PeekAhead", "S1"},
        {"PeekAhead 40003", "S40000"},
        {"Peek", "S1"},
        {"Peek 35000", "S34999"},
        {"GetAttrib 40001", notValid},
        {"SetProc 40001", notValid},
        {"SetNested 40001", notValid},
        // The list names the number it was given, counted from 0.
        {"SetWeight 40001", "-988 Factor Error:\nLevel out of range: 40000"},
    };
    for (const auto& [member, value] : lines)
        EXPECT_TRUE(Contains(output, std::string(member) + ": " + value + "\n")) << member << "\n" << output;
}

TEST(DesignRun, ADataFileNamedOutsideTheRunsFolderIsRefused)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    fs::create_directories(t.Path() / "run");
    std::string output;
    RunCommand("cd " + Quote(t.Path() / "run") + " && " + Quote(kDesignRunBin / "tessaly-run") + " " +
                   Quote(kDesignRunFixtures / "design_data_file_place.qzs"),
               output);
    EXPECT_TRUE(Contains(output, "Inside: opened\n")) << output;
    EXPECT_FALSE(Contains(output, "Outside: opened")) << output;
    EXPECT_TRUE(
        Contains(output, "Error number: 75\nError text: Can not open data file ../escape/Stroop-1-1.txt: "
                         "a data file is written only inside the folder " +
                             (t.Path() / "run").string()))
        << output;
    EXPECT_TRUE(fs::exists(t.Path() / "run/data/Stroop-1-1.txt"));
    EXPECT_FALSE(fs::exists(t.Path() / "escape"));
    // The researcher's page shows the same lines.
    const std::string shown = "    df.Filename = \"data/Stroop-1-1.txt\"\n    df.Open\n";
    EXPECT_TRUE(Contains(ReadFile(fs::path(E2E_SOURCE_DIR) / "docs/researcher.md"), shown));
    EXPECT_TRUE(Contains(ReadFile(kDesignRunFixtures / "design_data_file_place.qzs"), shown));
}

TEST(DesignRun, GlobalFunctionsMakeListsOrdersAndTriggers)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    std::string output;
    const int rc = RunFixture(t, "design_functions.qzs", output);
    EXPECT_NE(rc, 0) << output;
    EXPECT_TRUE(Contains(output, "Made 2 Order\n 2 \nFalse\n 2 \n 2 \nba\n((Made(a)))\n")) << output;
    // The script's last line: New of a class without New.
    EXPECT_TRUE(
        Contains(output, "Error number: 10069\nError text: Can not create new instance of abstract object\n"))
        << output;
}

TEST(DesignRun, ListsLoadTheirLevelsFromDataSections)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    std::string output;
    const int rc = RunFixture(t, "design_list_sections.qzs", output);
    EXPECT_TRUE(Contains(output, "Loaded: 2 levels, weight 3, Answer logged False\n")) << output;
    EXPECT_TRUE(Contains(output, "Trial 1 red r\nTrial 2 green g\nTrial 2 green g\n")) << output;
    // A malformed definition is the script's error to handle ...
    EXPECT_TRUE(Contains(output, "Handled: Factor Error: / Illegal Attribute Value (")) << output;
    // ... and one that nothing handles ends the run with its message, after
    // the log was closed whole.
    EXPECT_NE(rc, 0) << output;
    EXPECT_FALSE(Contains(output, "Not reached")) << output;
    EXPECT_TRUE(
        Contains(output, "Cannot load factor because of missing Weight, Procedure, or Nested attribute"))
        << output;
    const std::string log = LogText(ReadFile(t.Path() / "ListSections-1-1.txt"));
    EXPECT_EQ(Count(log, "\tStim: green\n"), 2u) << log;
    EXPECT_FALSE(Contains(log, "Answer")) << "its logging item keeps it out of the log";
}

// A run whose keyboard or wait adjusts the response times it logs says so in
// its data: the experiment's start writes the warning into the session's
// frame, and the frame's log carries it; a run without an adjustment does
// not.
TEST(DesignRun, AnRTAdjustmentInForceAtTheExperimentsStartIsWrittenIntoTheData)
{
    const std::string warning = "AWarningRTAdjustment: WARNING: At least one Device/Object is using "
                                "RTAdjustment.  RT values logged will be affected by this setting.\n";
    const struct
    {
        const char* keyboard;
        const char* wait;
        bool warned;
    } cases[] = {{"0", "0", false}, {"5", "0", true}, {"0", "7", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("keyboard ") + c.keyboard + ", wait " + c.wait);
        e2e::TempFolder t;
        ASSERT_FALSE(t.Path().empty());
        const std::string design =
            SessionDesign("Adjust", "",
                          std::string("    Dim kinfo As KeyboardDeviceInfo\r\n"
                                      "    Dim k As New KeyboardDevice\r\n"
                                      "    k.Name = \"Keyboard\"\r\n"
                                      "    kinfo.CollectionMode = 1\r\n"
                                      "    k.Open kinfo\r\n"
                                      "    k.RTAdjustment = ") +
                              c.keyboard +
                              "\r\n"
                              "    Dim w As New Wait\r\n"
                              "    w.Name = \"Pause\"\r\n"
                              "    w.RTAdjustment = " +
                              c.wait +
                              "\r\n"
                              "    Rte.DeviceManager.Init\r\n"
                              "    Rte.ExperimentStart\r\n"
                              "    Debug.Print \"Warned: \" & c.AttribExists(\"AWarningRTAdjustment\")\r\n");
        std::string output;
        ASSERT_EQ(RunDesign(t, design, output), 0) << output;
        EXPECT_TRUE(Contains(output, c.warned ? "Warned: True\n" : "Warned: False\n")) << output;
        const std::string log = LogText(ReadFile(t.Path() / "Adjust-1-1.txt"));
        EXPECT_EQ(Count(log, warning), c.warned ? 1u : 0u) << log;
    }
}

// The experiment's start and finish fire their events, whose tasks run (and
// the Never event's never do), and a run whose clock was scaled says so in
// its data: the finish writes Clock.Scale into the session's frame, which
// the frame's log carries; a scale that reads 1 to nine places writes
// nothing.
TEST(DesignRun, TheExperimentsFinishNamesAScaledClockInTheData)
{
    const struct
    {
        const char* scale;
        const char* logged; // the Clock.Scale line the log holds, or none
    } cases[] = {{"1", nullptr}, {"1.0000000001", nullptr}, {"1.5", "Clock.Scale: 1.500000000\n"}};
    const std::string tasks = "Sub Said(c As Context)\r\n"
                              "    Debug.Print \"Task of the start ran\"\r\n"
                              "End Sub\r\n"
                              "Sub Done(c As Context)\r\n"
                              "    Debug.Print \"Task of the finish ran\"\r\n"
                              "End Sub\r\n"
                              "Sub Never(c As Context)\r\n"
                              "    Debug.Print \"Task of Never ran\"\r\n"
                              "End Sub\r\n";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("scale ") + c.scale);
        e2e::TempFolder t;
        ASSERT_FALSE(t.Path().empty());
        // The experiment's events are there once the script has reached Rte
        // (here through its device manager).
        const std::string design =
            SessionDesign("Scaled", tasks,
                          std::string("    Dim kinfo As KeyboardDeviceInfo\r\n"
                                      "    Dim k As New KeyboardDevice\r\n"
                                      "    k.Name = \"Keyboard\"\r\n"
                                      "    k.Open kinfo\r\n"
                                      "    Rte.DeviceManager.Init\r\n"
                                      "    Dim p As New Procedure\r\n"
                                      "    p.Name = \"Session\"\r\n"
                                      "    p.Tasks.Add CreateScriptTask(\".ExperimentStart\", 0, \"Said\", "
                                      "\"(custom)\", \"\", \"\", True)\r\n"
                                      "    p.Tasks.Add CreateScriptTask(\".ExperimentFinish\", 0, \"Done\", "
                                      "\"(custom)\", \"\", \"\", True)\r\n"
                                      "    p.Tasks.Add CreateScriptTask(\".Never\", 0, \"Never\", "
                                      "\"(custom)\", \"\", \"\", True)\r\n"
                                      "    p.ArmTasks\r\n"
                                      "    Clock.Scale = ") +
                              c.scale +
                              "\r\n"
                              "    Rte.ExperimentStart\r\n"
                              "    Rte.ExperimentFinish\r\n"
                              "    Clock.Scale = 1\r\n"
                              "    Debug.Print \"Scale named: \" & c.AttribExists(\"Clock.Scale\")\r\n");
        std::string output;
        ASSERT_EQ(RunDesign(t, design, output), 0) << output;
        EXPECT_EQ(Count(output, "Task of the start ran\n"), 1u) << output;
        EXPECT_EQ(Count(output, "Task of the finish ran\n"), 1u) << output;
        EXPECT_FALSE(Contains(output, "Task of Never ran")) << output;
        EXPECT_TRUE(Contains(output, c.logged ? "Scale named: True\n" : "Scale named: False\n")) << output;
        const std::string log = LogText(ReadFile(t.Path() / "Scaled-1-1.txt"));
        EXPECT_EQ(Count(log, "Clock.Scale: "), c.logged ? 1u : 0u) << log;
        if (c.logged)
        {
            EXPECT_TRUE(Contains(log, c.logged)) << log;
        }
    }
}

namespace
{
// Lists that read ahead while they run. Each trial of a case prints the
// value it took, the list's cycle, the cells its order still counts for the
// cycle and, when the case reads ahead, what the look ahead gave:
// "L3p1: b cycle 1 left 3 peek c". The nested cases print the nested
// list's value and count.
const char* const kPeekDesign = R"(Option Explicit
Dim c As Context
Dim L As List
Dim Inner As List
Dim TrialProc As Procedure
Dim NestedProc As Procedure
Dim CaseLabel As String
Dim PeekHow As String
Dim PeekN As Long

Function Peeked(attrib As String, l2 As List) As String
    Select Case PeekHow
    Case "context"
        Peeked = c.GetAttrib(attrib & ":" & PeekN)
    Case "list"
        Peeked = l2.PeekAttrib(attrib, PeekN)
    Case "order"
        Peeked = l2.GetAttrib(l2.Order.PeekAhead(PeekN), attrib)
    Case "view"
        Peeked = l2.Attribs.Item(attrib).Peek(PeekN)
    End Select
End Function

Sub Report(value As String, l2 As List, attrib As String)
    Dim s As String
    s = CaseLabel & ": " & value & " cycle " & c.GetAttrib(L.Name & ".Cycle")
    ' Counted before the look ahead, which must not change it.
    s = s & " left " & l2.Order.Count
    If PeekN > 0 Then s = s & " peek " & Peeked(attrib, l2)
    Debug.Print s
End Sub

Sub TrialProc_Run(x As Variant)
    Report c.GetAttrib("Stim"), L, "Stim"
End Sub

Sub NestedProc_Run(x As Variant)
    Report c.GetAttrib("Word"), Inner, "Word"
End Sub

Function NoRepeat(o As RandomOrder) As Order
    o.NoRepeatAfterReset = True
    Set NoRepeat = o
End Function

Function MakeList(name As String, attrib As String, values As String, proc As String) As List
    Dim l2 As New List
    Dim v() As String
    Dim i As Long
    v = Split(values, " ")
    l2.Name = name
    l2.AddAttrib attrib
    For i = 0 To UBound(v)
        l2.AddLevel CStr(i + 1)
        l2.SetAttrib i + 1, attrib, v(i)
    Next
    l2.SetProc proc
    Set MakeList = l2
End Function

Sub Reading(label As String, how As String, n As Long)
    Randomize 4242
    CaseLabel = label
    PeekHow = how
    PeekN = n
End Sub

' Four levels, the third with weight 2: a cycle of five cells.
Sub RunCase(label As String, o As Order, ending As Trigger, how As String, n As Long)
    Reading label, how, n
    Set L = MakeList(label, "Stim", "a b c d", "TrialProc")
    L.SetWeight 3, 2
    Set L.Order = o
    Set L.TerminateCondition = ending
    L.Run c
    Debug.Print label & ": end"
End Sub

' Each trial of a list of two levels takes the next cell of a nested list
' of three.
Sub RunNested(label As String, o As Order, how As String, n As Long)
    Reading label, how, n
    Set Inner = MakeList(label & "Inner", "Word", "x y z", "NestedProc")
    Set Inner.Order = o
    Set L = MakeList(label, "Stim", "a b", "NestedProc")
    L.SetNested 1, Inner.Name
    L.SetNested 2, Inner.Name
    Set L.TerminateCondition = Cycles(4)
    L.Run c
    Debug.Print label & ": end"
End Sub

Sub Main()
    Set c = New Context
    c.PushNewFrame
    Set TrialProc = New Procedure
    TrialProc.Name = "TrialProc"
    TrialProc.Subroutine = "TrialProc_Run"
    Set NestedProc = New Procedure
    NestedProc.Name = "NestedProc"
    NestedProc.Subroutine = "NestedProc_Run"
)";

struct PeekedTrial
{
    std::string value;
    std::string cycle;
    std::string left;
    std::string peeked;
};

// The trials each case printed, by the case's label; a case that ended
// has "end" as its last entry's value.
std::map<std::string, std::vector<PeekedTrial>> PeekedTrials(const std::string& output)
{
    std::map<std::string, std::vector<PeekedTrial>> runs;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos || (line[0] != 'L' && line[0] != 'N'))
            continue;
        std::istringstream words(line.substr(colon + 2));
        PeekedTrial trial;
        std::string word;
        words >> trial.value;
        while (words >> word)
        {
            if (word == "cycle")
                words >> trial.cycle;
            else if (word == "left")
                words >> trial.left;
            else if (word == "peek")
                words >> trial.peeked;
        }
        runs[line.substr(0, colon)].push_back(trial);
    }
    return runs;
}
} // namespace

// Reading ahead loses no trial: with a look ahead through the context
// ("Stim:1"), the list's PeekAttrib, its order's PeekAhead or an attribute
// view's Peek, every order under either exit rule runs the very trials,
// cycles and counts it runs without one, and each value read ahead is the
// one that comes that many trials later, across cycles and from a nested
// list. The random orders start from one seed in every case.
TEST(DesignRun, ReadingAheadLosesNoTrialAndThePeekedCellComesNext)
{
    const struct
    {
        const char* order;
        const char* ending;
        size_t trials;
    } cases[] = {
        {"SequentialOrder()", "Cycles(2)", 10},
        {"SequentialOrder()", "Samples(7)", 7},
        {"RandomOrder()", "Cycles(2)", 10},
        {"RandomOrder()", "Samples(7)", 7},
        {"NoRepeat(RandomOrder())", "Cycles(3)", 15},
        {"NoRepeat(RandomOrder())", "Samples(7)", 7},
        {"RandomReplaceOrder()", "Cycles(2)", 10},
        {"RandomReplaceOrder()", "Samples(7)", 7},
        {"OffsetOrder(3)", "Cycles(2)", 10},
        {"OffsetOrder(3)", "Samples(7)", 7},
        {"PermutationOrder(4)", "Cycles(2)", 10},
        {"PermutationOrder(4)", "Samples(7)", 7},
        {"ExplicitOrder(\"4 2 2 1\")", "Cycles(2)", 8},
        {"ExplicitOrder(\"4 2 2 1\")", "Samples(7)", 7},
        {"ExplicitOrderByName(\"4 2 1 3\")", "Cycles(2)", 8},
        {"ExplicitOrderByName(\"4 2 1 3\")", "Samples(7)", 7},
    };
    // The first reads nothing ahead: the run every other must equal. Six
    // cells ahead reach past the end of the next cycle.
    const struct
    {
        const char* how;
        int ahead;
    } peeks[] = {{"none", 0}, {"context", 1}, {"list", 2}, {"order", 3}, {"view", 6}};
    const char* const nestedOrders[] = {"SequentialOrder()", "RandomOrder()"};

    std::string design = kPeekDesign;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        for (size_t p = 0; p < std::size(peeks); ++p)
        {
            design += "    RunCase \"L" + std::to_string(i) + "p" + std::to_string(p) + "\", " +
                      cases[i].order + ", " + cases[i].ending + ", \"" + peeks[p].how + "\", " +
                      std::to_string(peeks[p].ahead) + "\n";
        }
    }
    for (size_t i = 0; i < std::size(nestedOrders); ++i)
    {
        for (size_t p = 0; p < std::size(peeks); ++p)
        {
            design += "    RunNested \"N" + std::to_string(i) + "p" + std::to_string(p) + "\", " +
                      nestedOrders[i] + ", \"" + peeks[p].how + "\", " + std::to_string(peeks[p].ahead) +
                      "\n";
        }
    }
    design += "End Sub\n";

    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    std::string output;
    ASSERT_EQ(RunDesign(t, design, output), 0) << output;
    EXPECT_TRUE(Contains(output, "\nRun succeeded.\n")) << output;
    const auto runs = PeekedTrials(output);

    const auto check = [&](const std::string& prefix, const std::string& what, size_t trials)
    {
        SCOPED_TRACE(what);
        const auto plain = runs.find(prefix + "p0");
        ASSERT_NE(plain, runs.end()) << output;
        ASSERT_EQ(plain->second.size(), trials + 1) << output;
        ASSERT_EQ(plain->second.back().value, "end");
        for (size_t p = 1; p < std::size(peeks); ++p)
        {
            SCOPED_TRACE(std::string(peeks[p].how) + " " + std::to_string(peeks[p].ahead) + " ahead");
            const auto found = runs.find(prefix + "p" + std::to_string(p));
            ASSERT_NE(found, runs.end()) << output;
            const std::vector<PeekedTrial>& run = found->second;
            ASSERT_EQ(run.size(), trials + 1) << output;
            for (size_t k = 0; k < trials; ++k)
            {
                EXPECT_EQ(run[k].value, plain->second[k].value) << "trial " << k + 1;
                EXPECT_EQ(run[k].cycle, plain->second[k].cycle) << "trial " << k + 1;
                EXPECT_EQ(run[k].left, plain->second[k].left) << "trial " << k + 1;
                const size_t later = k + static_cast<size_t>(peeks[p].ahead);
                if (later < trials)
                {
                    EXPECT_EQ(run[k].peeked, run[later].value) << "trial " << k + 1;
                }
            }
        }
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        check("L" + std::to_string(i), std::string(cases[i].order) + " " + cases[i].ending, cases[i].trials);
    for (size_t i = 0; i < std::size(nestedOrders); ++i)
        check("N" + std::to_string(i), std::string("nested ") + nestedOrders[i], 8);
}

// DesignKit's events carry the published identifiers, as a script reads
// them from the event manager: each row is copied from the published
// tables of the list's and the context's events.
TEST(DesignRun, DesignKitsEventsCarryThePublishedIdentifiers)
{
    const std::pair<const char*, const char*> rows[] = {
        {"Trials.BeforeInteractiveDialog", "{7937E17A-C6FC-4AA8-8C93-6E5B5341C6FC}"},
        {"Trials.AfterInteractiveDialog", "{C8148E3D-0488-4FC9-B7BD-5F627AEF4CDF}"},
        {".ContextLog", "{AFA80391-5D00-41DC-B5AC-03C1D37884E2}"},
    };
    const std::string design = "Sub Main()\n"
                               "    Dim l As New List\n"
                               "    l.Name = \"Trials\"\n"
                               "    Dim c As Context\n"
                               "    Set c = New Context\n"
                               "    Dim i As Long\n"
                               "    For i = 1 To Rte.EventManager.GetEventCount()\n"
                               "        Print Rte.EventManager.GetEvent(i).FullName & \" \" & "
                               "Rte.EventManager.GetEvent(i).EventGuid\n"
                               "    Next\n"
                               "End Sub\n";
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    std::string output;
    ASSERT_EQ(RunDesign(t, design, output), 0) << output;
    for (const auto& [event, guid] : rows)
        EXPECT_TRUE(Contains(output, std::string(event) + " " + guid + "\n")) << event << "\n" << output;
}

// A folder of the run's folder that is a link to outside: nothing a script
// writes goes through it, each refusal reaches the script with its own text,
// and a name with ".." in it is listed as the file it names.
TEST(DesignRun, NothingAScriptWritesGoesThroughALinkedFolderOutsideTheRunsFolder)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    const fs::path run = t.Path() / "run";
    const fs::path outside = t.Path() / "outside";
    fs::create_directories(run / "real");
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, run / "sub");
    const std::string design = "Sub Tell(what As String)\r\n"
                               "    Debug.Print what & \": \" & Err.Number & \" \" & Err.Description\r\n"
                               "    Err.Clear\r\n"
                               "End Sub\r\n"
                               "Sub Main()\r\n"
                               "    On Error Resume Next\r\n"
                               "    Open \"sub/out.txt\" For Output As #1\r\n"
                               "    Tell \"Output\"\r\n"
                               "    Open \"sub/more.txt\" For Append As #2\r\n"
                               "    Tell \"Append\"\r\n"
                               "    Open \"sub/bin.dat\" For Binary As #3\r\n"
                               "    Tell \"Binary\"\r\n"
                               "    FileCopy \"design.qzs\", \"sub/copy.qzs\"\r\n"
                               "    Tell \"FileCopy\"\r\n"
                               "    Open \"real/../x.txt\" For Output As #4\r\n"
                               "    Print #4, \"kept\"\r\n"
                               "    Close #4\r\n"
                               "    Rte.AddOutputFile \"real/../x.txt\"\r\n"
                               "    Tell \"Listed\"\r\n"
                               "    On Error GoTo 0\r\n"
                               "    Dim df As New DataFile\r\n"
                               "    df.Filename = \"sub/Linked-1-1.txt\"\r\n"
                               "    df.Open\r\n"
                               "    Debug.Print \"DataFile: opened\"\r\n"
                               "End Sub\r\n";
    e2e::WriteFile(run / "design.qzs", e2e::Sectioned(design));
    std::string output;
    RunCommand("cd " + Quote(run) + " && " + Quote(kDesignRunBin / "tessaly-run") + " " +
                   Quote(run / "design.qzs"),
               output);
    const std::string refused = "75 Path/File access error: cannot open ";
    const std::string why = " for writing: a symbolic link stands on the way to it, and files are written only "
                            "inside the run's folder, never through a linked folder\n";
    for (const char* name : {"out.txt", "more.txt", "bin.dat"})
        EXPECT_TRUE(Contains(output, refused + (run / "sub" / name).string() + why)) << name << "\n" << output;
    EXPECT_TRUE(Contains(output, "FileCopy: " + refused + (run / "sub/copy.qzs").string() + why)) << output;
    EXPECT_TRUE(Contains(output, "Listed: 0 \n")) << output;
    EXPECT_FALSE(Contains(output, "DataFile: opened")) << output;
    EXPECT_TRUE(Contains(output, "Error number: 75\nError text: Can not open data file sub/Linked-1-1.txt: a data "
                                 "file is written only inside the folder " +
                                     run.string()))
        << output;
    EXPECT_TRUE(Contains(output, "Output files: " + (run / "x.txt").string() + "\n")) << output;
    EXPECT_EQ(ReadFile(run / "x.txt"), "kept\r\n");
    EXPECT_TRUE(fs::is_empty(outside)) << fs::directory_iterator(outside)->path();
}
