// The windowed run's control panel model: break conditions, the context
// list, output, the run states and buttons, the live-script history and the
// layout of the controls.
#include <gtest/gtest.h>

#include <map>

#include "display/engine/control_panel.h"

using tessaly::display::Rect;

namespace
{

// Each case's mode text is turned into a comparison, which is then tested with the context's value
// first and the condition's text second, the reverse of the order the cases list them in. Unknown
// or empty mode text gives a comparison that matches nothing.
TEST(ControlPanelConditions, ComparisonTable)
{
    struct Case
    {
        // The comparison's text, as the drop-down list shows it.
        const char* mode;
        const char* condition;
        const char* value;
        // Whether the value meets the condition under that comparison.
        bool match;
    };
    const Case cases[] = {
        {"equals", "1", "1", true},
        {"equals", "1", "1.0", true},
        {"equals", "1", "1a", false},
        {"does not equal", "1", "1a", false}, // unread text fails every numeric test
        {"does not equal", "1", "2", true},
        {"less than", "10", "9.5", true},
        {"less than", "10", "abc", false},
        {"less than or equal", "10", "10", true},
        {"greater than", "10", "10", false},
        {"greater than or equal", "10", "10", true},
        {"contains", "ell", "Hello", true},
        {"contains", "ELL", "Hello", false},
        {"does not contain", "x", "Hello", true},
        {"starts with", "He", "Hello", true},
        {"starts with", "Hello!", "Hello", false},
        {"does not start with", "Hello!", "Hello", true},
        {"ends with", "lo", "Hello", true},
        {"does not end with", "lo", "Hello", false},
        {"does not end with", "Hello!", "Hello", true},
        {"is", "Hello", "Hello", true},
        {"IS", "hello", "Hello", false},
        {"is not", "hello", "Hello", true},
        {"", "x", "x", false},
        {"resembles", "x", "x", false},
    };
    // The streamed text names the failing case, so one run reports every mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(TestBreakCondition(BreakComparisonFromText(c.mode), c.value, c.condition), c.match)
            << c.mode << " " << c.condition << " / " << c.value;
    // The mode lookup ignores case, while "is" compares the two texts exactly ("IS" with
    // hello/Hello fails).
    EXPECT_EQ(BreakComparisonFromText("Greater Than Or Equal"), 14);
    EXPECT_EQ(BreakComparisonText(9), "equals");
    // A code outside the known comparisons maps back to empty text.
    EXPECT_EQ(BreakComparisonText(99), "");
}

// Stands in for the run: each service call is counted or recorded so a test can check what the
// panel asked for.
struct Fake
{
    int pauses = 0, exits = 0, steps = 0, closes = 0, raises = 0;
    bool debugging = false;
    // The argument values passed to setConditionalExit and setAbortState, in call order.
    std::vector<int32_t> conditionalExits, aborts;
    std::vector<std::string> printed, executed;
    std::map<std::string, std::string> context;
    // The lambdas capture this, so the Fake must outlive any panel built from these services.
    ControlPanelServices Services()
    {
        ControlPanelServices s;
        s.isDebugging = [this] { return debugging; };
        s.enterDebugger = [this] { ++pauses; };
        s.exitDebugger = [this] { ++exits; };
        s.requestStep = [this] { ++steps; };
        s.setConditionalExit = [this](int32_t v) { conditionalExits.push_back(v); };
        s.setAbortState = [this](int32_t v) { aborts.push_back(v); };
        s.print = [this](const std::string& t) { printed.push_back(t); };
        s.execScript = [this](const PausedScript&, const std::string& t) { executed.push_back(t); };
        s.scriptOffset = [](const void*) { return 3; };
        // Eight lines, so the panel's line after the run is 8 - 2 = 6.
        s.scriptText = [] { return std::string("a\nb\nc\nd\ne\nf\ng\nh"); };
        s.setAttribute = [this](const std::string& n, const std::string& v)
        {
            // An empty name is refused, which makes EditAttributeValue("", ...) return false.
            if (n.empty())
                return false;
            context[n] = v;
            return true;
        };
        s.raiseDisplays = [this] { ++raises; };
        s.closeWindow = [this] { ++closes; };
        return s;
    }
};

TEST(ControlPanel, ConditionsPauseTheRunWithoutRegardToTheAttributesCase)
{
    Fake fake;
    CControlPanel panel(fake.Services());
    // Columns are 0 attribute, 1 comparison text (matched without regard to case, so "Equals"
    // works) and 2 value.
    panel.EditCondition(0, 0, "resp");
    panel.EditCondition(0, 1, "Equals");
    panel.EditCondition(0, 2, "1");
    const std::string one = "1", other = "1a";
    // "1a" is not read as a number, so "equals 1" fails and no pause is requested.
    panel.OnContext(0, "RESP", &other);
    EXPECT_EQ(fake.pauses, 0);
    EXPECT_FALSE(panel.GetConditions()[0]->matched);
    // "Resp" reaches the condition on "resp", and 1 equals 1, so enterDebugger runs once.
    panel.OnContext(0, "Resp", &one);
    EXPECT_EQ(fake.pauses, 1);
    EXPECT_TRUE(panel.GetConditions()[0]->matched);
    panel.OnContext(0, "RESP", nullptr); // no value: no match
    EXPECT_EQ(fake.pauses, 1);
    EXPECT_FALSE(panel.GetConditions()[0]->matched);
}

TEST(ControlPanel, ContextListIsSortedUpperCaseAndLosesUnsetAttributes)
{
    Fake fake;
    CControlPanel panel(fake.Services());
    const std::string a = "1", b = "2", c = "3";
    // Context code 1 opens a batch and stops list redraws until code 2 closes it.
    panel.OnContext(1, "", nullptr);
    EXPECT_FALSE(panel.IsListRedrawEnabled());
    panel.OnContext(0, "trial", &a);
    panel.OnContext(0, "Block", &b);
    // Names are stored in upper case, so "TRIAL" replaces "trial" and its value becomes "3".
    panel.OnContext(0, "TRIAL", &c);
    panel.OnContext(2, "", nullptr);
    EXPECT_TRUE(panel.IsListRedrawEnabled());
    ASSERT_EQ(panel.GetAttributes().size(), 2u);
    EXPECT_EQ(panel.GetAttributes()[0].name, "BLOCK");
    EXPECT_EQ(panel.GetAttributes()[1].name, "TRIAL");
    EXPECT_EQ(panel.GetAttributes()[1].value, "3");
    // A null value removes the attribute, whatever the case of the name.
    panel.OnContext(0, "block", nullptr);
    ASSERT_EQ(panel.GetAttributes().size(), 1u);
    EXPECT_EQ(panel.GetAttributes()[0].name, "TRIAL");
}

TEST(ControlPanel, DeletingAConditionMovesTheLaterOnesUp)
{
    Fake fake;
    CControlPanel panel(fake.Services());
    // Each edit lands on the next empty row. Rows are the conditions plus one spare empty row.
    for (int i = 0; i < 5; ++i)
        panel.EditCondition(size_t(i), 0, "A" + std::to_string(i));
    EXPECT_EQ(panel.GetConditionCount(), 5u);
    EXPECT_EQ(panel.GetConditionRows(), 6u);
    panel.EditCondition(9, 0, "gap"); // not the next empty row: nothing made
    panel.EditCondition(5, 1, "is");  // no comparison on an empty row
    EXPECT_EQ(panel.GetConditionCount(), 5u);
    panel.DeleteCondition(2);
    ASSERT_EQ(panel.GetConditionCount(), 4u);
    EXPECT_EQ(panel.GetConditions()[2]->attribute, "A3");
    EXPECT_EQ(panel.GetConditions()[3]->attribute, "A4");
    EXPECT_FALSE(panel.GetConditions()[4]);
    panel.EditCondition(1, 0, ""); // an empty attribute deletes
    EXPECT_EQ(panel.GetConditions()[1]->attribute, "A3");
    // After the deletions there are 3 conditions. Adding at the end stops at 10, and at that cap
    // no spare empty row remains, so rows equal the count.
    for (int i = 0; i < 20; ++i)
        panel.EditCondition(panel.GetConditionCount(), 0, "B");
    EXPECT_EQ(panel.GetConditionCount(), 10u);
    EXPECT_EQ(panel.GetConditionRows(), 10u);
}

TEST(ControlPanel, OutputLinesEndInCarriageReturnAndLineFeed)
{
    Fake fake;
    CControlPanel panel(fake.Services());
    // Lone line feeds become CR LF, existing CR LF pairs stay single, and a final CR LF is added.
    panel.OnPrint("one\ntwo\r\nthree");
    EXPECT_EQ(panel.GetOutput(), "one\r\ntwo\r\nthree\r\n");
}

TEST(ControlPanel, TheOutputOfALongRunKeepsItsNewestWholeLines)
{
    Fake fake;
    CControlPanel panel(fake.Services());
    // Each printed line is 99 x's, one digit and CR LF: 102 bytes. That is about 1,020,000 bytes
    // in all, so the front must be trimmed.
    const std::string line(99, 'x');
    for (int i = 0; i < 10000; ++i)
        panel.OnPrint(line + std::to_string(i % 10));
    const std::string& out = panel.GetOutput();
    EXPECT_LE(out.size(), CControlPanel::kMaxOutput);
    // The trim drops whole lines only, so less than one line's length (plus slack) is lost below
    // the limit.
    EXPECT_GT(out.size(), CControlPanel::kMaxOutput - 200);
    EXPECT_EQ(0u, out.find(line)) << "starts with a whole line";
    // The last line printed is i = 9999, so its digit is 9.
    EXPECT_EQ(line + "9\r\n", out.substr(out.size() - 102));
}

TEST(ControlPanel, StatesAndButtons)
{
    Fake fake;
    CControlPanel panel(fake.Services());
    EXPECT_EQ(panel.GetState(), CControlPanel::State::Running);
    EXPECT_FALSE(panel.IsStepEnabled());
    // While running, Pause only asks to enter the debugger. The state changes when OnPause reports
    // the stop.
    panel.OnPauseButton();
    EXPECT_EQ(fake.pauses, 1);
    panel.OnPause({nullptr, 7, false});
    EXPECT_EQ(panel.GetPauseText(), "Resume");
    EXPECT_TRUE(panel.IsEvaluateEnabled());
    EXPECT_EQ(panel.GetCurrentLine(), 4); // the script's offset taken off
    EXPECT_EQ(panel.GetMarkerColor(), 0x00FFFFu);
    // Step asks for a step only while the services report debugging and the panel is paused.
    fake.debugging = true;
    panel.OnStepButton();
    EXPECT_EQ(fake.steps, 1);
    // Pause while paused acts as Resume and calls exitDebugger.
    panel.OnPauseButton();
    EXPECT_EQ(fake.exits, 1);
    panel.OnResume();
    EXPECT_EQ(panel.GetPauseText(), "Pause");
    EXPECT_EQ(fake.raises, 1);
    // Running again, Step is disabled and requests nothing.
    panel.OnStepButton();
    EXPECT_EQ(fake.steps, 1);

    panel.OnExitButton();
    panel.OnAbortButton();
    panel.OnClose();
    // During the run, Exit asks for a conditional exit of -1. Abort and the close box both set
    // abort state -2, and neither closes the window.
    EXPECT_EQ(fake.conditionalExits, (std::vector<int32_t>{-1}));
    EXPECT_EQ(fake.aborts, (std::vector<int32_t>{-2, -2}));
    EXPECT_EQ(fake.closes, 0);

    // After the run: Exit and the close box close the panel, nothing more.
    panel.OnRunEnded();
    EXPECT_EQ(panel.GetSelectedTab(), 1);
    EXPECT_EQ(panel.GetCurrentLine(), 6); // the line count less 2
    EXPECT_FALSE(panel.IsPauseEnabled());
    // Once the run has ended, Exit and the close box each call closeWindow, and Abort does
    // nothing.
    panel.OnExitButton();
    panel.OnClose();
    panel.OnAbortButton();
    EXPECT_EQ(fake.closes, 2);
    EXPECT_EQ(fake.aborts.size(), 2u);
    EXPECT_EQ(fake.conditionalExits.size(), 1u);
}

TEST(ControlPanel, LiveScriptRunsOnlyWhilePausedAndKeepsItsHistoryShort)
{
    Fake fake;
    CControlPanel panel(fake.Services());
    // Not paused: nothing is executed.
    panel.Evaluate("Debug.Print 1");
    EXPECT_TRUE(fake.executed.empty());
    panel.OnPause({nullptr, 5, true});
    for (int i = 1; i <= 18; ++i)
        panel.Evaluate("x = " + std::to_string(i));
    // An empty line is not executed, but it leaves an empty last entry in the history.
    panel.Evaluate("");
    EXPECT_EQ(fake.executed.size(), 18u);
    // Each evaluated line is echoed to the output with a ">>> " prefix.
    EXPECT_EQ(fake.printed.back(), ">>> x = 18");
    const auto& h = panel.GetHistory();
    // Only the newest 17 lines are kept, so "x = 1" is dropped.
    ASSERT_EQ(h.size(), 18u); // 17 lines and the empty one
    EXPECT_EQ(h.front(), "x = 2");
    EXPECT_EQ(h[16], "x = 18");
    EXPECT_EQ(h.back(), "");

    // The first Up keeps the text being typed in the empty slot. Later Ups ignore their argument.
    EXPECT_EQ(panel.HistoryUp("typed"), "x = 18");
    EXPECT_EQ(panel.HistoryUp("ignored"), "x = 17");
    EXPECT_EQ(panel.HistoryDown(), "x = 18");
    EXPECT_EQ(panel.HistoryDown(), "typed");
    // Down past the typed text gives nothing.
    EXPECT_EQ(panel.HistoryDown(), std::nullopt);
    for (int i = 0; i < 30; ++i)
        panel.HistoryUp("");
    // Up past the oldest line gives nothing.
    EXPECT_EQ(panel.HistoryUp(""), std::nullopt);

    // While paused, a value edit goes to setAttribute and returns its result.
    EXPECT_TRUE(panel.EditAttributeValue("RESP", "2"));
    EXPECT_EQ(fake.context["RESP"], "2");
    EXPECT_FALSE(panel.EditAttributeValue("", "2"));
    panel.OnResume();
    // After Resume, no value is written.
    EXPECT_FALSE(panel.EditAttributeValue("RESP", "3"));
}

TEST(ControlPanel, LayoutNumbers)
{
    // A 640 by 500 body, labels 18 high, "Live Script:" 60 wide.
    const ControlPanelLayout l = ComputeControlPanelLayout(640, 500, 18, 60);
    EXPECT_EQ(l.pause, (Rect{1, 1, 101, 29}));
    EXPECT_EQ(l.abort, (Rect{325, 1, 425, 29}));
    EXPECT_EQ(l.liveScriptLabel, (Rect{1, 472, 66, 488}));
    EXPECT_EQ(l.liveScript, (Rect{66, 470, 531, 498}));
    EXPECT_EQ(l.evaluate, (Rect{539, 468, 639, 496}));
    // T = 468, O = 109, Y = 359, C = 990, C / 8 = 123.
    EXPECT_EQ(l.outputLabel, (Rect{1, 359, 639, 375}));
    EXPECT_EQ(l.output, (Rect{1, 377, 639, 468}));
    EXPECT_EQ(l.conditionsLabel, (Rect{1, 236, 639, 252}));
    EXPECT_EQ(l.conditions, (Rect{1, 254, 639, 359}));
    EXPECT_EQ(l.tabs, (Rect{1, 29, 639, 236}));
    // The margin grows by 8 for each further digit of the line count: one digit gives 14, two give
    // 22 and four give 38.
    EXPECT_EQ(ScriptMarginWidth(9, 8), 14);
    EXPECT_EQ(ScriptMarginWidth(10, 8), 22);
    EXPECT_EQ(ScriptMarginWidth(1000, 8), 38);
}

} // namespace
