// The interactive order: the experimenter's choice in the dialog decides
// which levels run, how often and what happens next. A scripted dialog
// host stands in for the window; time comes from a fake clock.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>

#include "core/runtime/event.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/runtime_state.h"
#include "design/lists/context.h"
#include "design/lists/factor.h"
#include "design/lists/factor_exception.h"
#include "design/lists/factor_space_task.h"
#include "design/lists/interactive_order.h"
#include "design/lists/tests/support/design_fixture.h"
#include "tests/fake_clock/fake_clock.h"

namespace
{
using designkit::InteractiveDialogData;
using designkit::InteractiveDialogResult;

// The mode packs the unit above bit 0. Bit 0 set means the dialog comes back after the run, and
// bit 0 clear means the list terminates.
constexpr int32_t kCyclesTerminate = CInteractiveOrder::kUnitCycles << 1;
constexpr int32_t kCyclesReturn = kCyclesTerminate | 1;
constexpr int32_t kSecondsReturn = (CInteractiveOrder::kUnitSeconds << 1) | 1;

// Each Run records the data it was given and answers with the next queued function. With none left
// it returns a default result, which the order treats as Abort. Cover draws, cursor clips and
// releases are counted.
class ScriptedHost final : public designkit::IInteractiveListDialogHost
{
public:
    // Only the default name "" and "Display" count as display windows, so any other display name
    // makes the order raise before the dialog.
    bool HasDisplayWindow(const std::string& name) override { return name.empty() || name == "Display"; }
    // Only an object named "Cover" counts as visual.
    bool IsVisualObject(CRteObject* object) override { return object->GetName() == "Cover"; }
    void DrawCover(CRteObject*) override { ++covers; }
    void ClipCursor(const std::string&) override { ++clips; }
    void ReleaseCursorClip() override { ++releases; }
    InteractiveDialogResult Run(const std::string&, const InteractiveDialogData& data) override
    {
        shown.push_back(data);
        // The order must be in management mode while the dialog is shown.
        EXPECT_TRUE(qzxGetManagementMode());
        if (answers.empty())
            return {};
        auto answer = answers.front();
        answers.pop_front();
        return answer(data);
    }

    std::deque<std::function<InteractiveDialogResult(const InteractiveDialogData&)>> answers;
    std::vector<InteractiveDialogData> shown;
    int covers = 0;
    int clips = 0;
    int releases = 0;
};

InteractiveDialogResult Choose(std::vector<int32_t> levels, int32_t quantity, int32_t mode,
                               int32_t startOffset = 0)
{
    InteractiveDialogResult r;
    r.chosen = true;
    r.levels = std::move(levels);
    r.quantity = quantity;
    r.mode = mode;
    r.startOffset = startOffset;
    return r;
}

class InteractiveOrderTest : public designtest::DesignTest
{
protected:
    // The host and the fake clock are installed before the context is made and removed in
    // TearDown, because both are members destroyed with the fixture.
    void SetUp() override
    {
        DesignTest::SetUp();
        designkit::SetInteractiveListDialogHost(&host);
        qzxSetRealtimeClock(&clock);
        context = MakeContext();
    }
    void TearDown() override
    {
        designkit::SetInteractiveListDialogHost(nullptr);
        qzxSetRealtimeClock(nullptr);
        DesignTest::TearDown();
    }
    CInteractiveOrder* Order(CFactorSpace* list)
    {
        // Null when the list's order is not interactive, which the tests use to check
        // MakeInteractive and the list task.
        return dynamic_cast<CInteractiveOrder*>(list->GetOrder());
    }

    ScriptedHost host;
    tessaly::FakeClock clock;
    CContext* context = nullptr;
};

// Every level runs the procedure Trial.
CFactor* WithProc(CFactor* list)
{
    list->SetProc("Trial");
    return list;
}

TEST_F(InteractiveOrderTest, ChosenLevelsRunTheChosenCyclesThenTheNextRunAsksAgain)
{
    CFactor* list = WithProc(MakeList("Trials", {"A", "B", "C"}, {"Stim"}));
    list->SetAttrib(0, "Stim", "red");
    list->MakeInteractive();
    // Levels 0 and 1 for three cycles, then terminate, give 2 × 3 = 6 procedure runs.
    host.answers.push_back([](const InteractiveDialogData&) { return Choose({0, 1}, 3, kCyclesTerminate); });
    list->Run(context, nullptr);
    EXPECT_EQ(calls.size(), 6u);
    ASSERT_EQ(host.shown.size(), 1u);
    const InteractiveDialogData& first = host.shown[0];
    EXPECT_EQ(first.listName, "Trials");
    EXPECT_EQ(first.runCount, 1);
    ASSERT_EQ(first.levels.size(), 3u);
    ASSERT_FALSE(first.columns.empty());
    // The list's own name heads the last column, and each level's last value is its name.
    EXPECT_EQ(first.columns.back(), "Trials");
    EXPECT_EQ(first.levels[0].values.back(), "A");
    EXPECT_TRUE(first.previousRuns.empty());

    // The next run of the list: the six cells of the last run are previous
    // runs now.
    host.answers.push_back([](const InteractiveDialogData&) { return InteractiveDialogResult{}; });
    list->Run(context, nullptr);
    ASSERT_EQ(host.shown.size(), 2u);
    // The six cells ran as 0, 1, 0, 1, 0, 1 and come back newest first.
    EXPECT_EQ(host.shown[1].previousRuns, (std::vector<int32_t>{1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(calls.size(), 6u) << "Abort runs nothing";
    // There is one entry per dialog shown, and each dialog clipped and released the cursor once.
    EXPECT_EQ(list->GetInteractiveTimes().size(), 2u);
    EXPECT_EQ(host.clips, 2);
    EXPECT_EQ(host.releases, 2);
    EXPECT_FALSE(qzxGetManagementMode());
}

TEST_F(InteractiveOrderTest, SecondsThenReturnAsksAgainWhenTheTimeHasRun)
{
    CFactor* list = WithProc(MakeList("Timed", {"A", "B"}));
    list->MakeInteractive();
    // Each procedure run takes 3 s on the fake clock.
    onProcedure = [&](const std::string&, CContext*) { clock.AdvanceMilliseconds(3000); };
    host.answers.push_back([](const InteractiveDialogData&) { return Choose({0, 1}, 10, kSecondsReturn); });
    // Keeps the data of the second dialog to check what it proposes once the time has run out.
    InteractiveDialogData second;
    host.answers.push_back(
        [&](const InteractiveDialogData& data)
        {
            second = data;
            return InteractiveDialogResult{};
        });
    list->Run(context, nullptr);
    // Samples at 0, 3, 6 and 9 s; the draw at 12 s shows the dialog again.
    EXPECT_EQ(calls.size(), 4u);
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(second.quantity, 1);
    EXPECT_EQ(second.mode, kCyclesReturn) << "no time left: one cycle, then return";
}

TEST_F(InteractiveOrderTest, StartHereSkipsTheFirstRowsInTheFirstPassOnly)
{
    CFactor* list = WithProc(MakeList("Rows", {"A", "B", "C", "D", "E"}));
    list->MakeInteractive();
    std::vector<std::string> seen;
    // Records the level name the context holds under the list's name at each procedure run.
    onProcedure = [&](const std::string&, CContext* c)
    {
        std::string level;
        c->GetAttrib("Rows", level, 1);
        seen.push_back(level);
    };
    host.answers.push_back(
        [](const InteractiveDialogData&) {
            return Choose({0, 1, 2, 3, 4}, 2, kCyclesTerminate, 2);
        });
    list->Run(context, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"C", "D", "E", "A", "B", "C", "D", "E"}));
}

TEST_F(InteractiveOrderTest, ErrorsBeforeTheDialogChangeNothingAndTheClipIsAlwaysReleased)
{
    CFactor* list = WithProc(MakeList("Errors", {"A"}));
    list->MakeInteractive();
    CInteractiveOrder* order = Order(list);
    ASSERT_NE(order, nullptr);
    // No window has this name, so Run raises before any dialog or cover.
    order->SetDisplayName("Elsewhere");
    EXPECT_EQ(designtest::ErrorOf([&] { list->Run(context, nullptr); }),
              "Factor Error:\nDisplay Name does not exist");
    EXPECT_TRUE(host.shown.empty());
    EXPECT_EQ(host.covers, 0);

    order->SetDisplayName("Display");
    // An object named NotVisual exists, but the host does not count it as visual, which gives a
    // different error from a name that matches nothing.
    CRtePtr<CContext> notVisual;
    notVisual.Attach(MakeContext());
    notVisual->SetName("NotVisual");
    order->SetCoverVisualName("NotVisual");
    EXPECT_EQ(designtest::ErrorOf([&] { order->Prompt(true); }),
              "Factor Error:\nCover Visual Name is not a valid visual object");
    order->SetCoverVisualName("Missing");
    EXPECT_EQ(designtest::ErrorOf([&] { order->Prompt(true); }),
              "Factor Error:\nCover Visual Name does not exist");
    // Both cover errors are raised before the cursor is clipped.
    EXPECT_EQ(host.clips, 0);

    // A dialog that fails, or a run the experimenter stops, still lets the
    // cursor go and leaves management mode.
    order->SetCoverVisualName("");
    // The dialog throws after the cursor was clipped, and the release and the end of management
    // mode must still happen.
    host.answers.push_back([](const InteractiveDialogData&) -> InteractiveDialogResult
                           { throw std::runtime_error("window closed"); });
    EXPECT_THROW(order->Prompt(true), std::runtime_error);
    EXPECT_EQ(host.clips, 1);
    EXPECT_EQ(host.releases, 1);
    EXPECT_FALSE(qzxGetManagementMode());

    host.answers.push_back(
        [](const InteractiveDialogData&)
        {
            // A conditional exit set while the dialog is open discards the choice it returned.
            qzxSetConditionalExitState(-1);
            return Choose({0}, 1, kCyclesTerminate);
        });
    order->Prompt(true);
    // The exit state is cleared so the next Prompt shows the dialog normally.
    qzxSetConditionalExitState(0);
    EXPECT_EQ(host.releases, 2);
    EXPECT_TRUE(order->GetChosenSequence().empty()) << "a conditional exit ends the list at its next draw";

    // A windowed run never clips the cursor.
    qzxSetWindowed(true);
    order->Prompt(true);
    qzxSetWindowed(false);
    EXPECT_EQ(host.clips, 2);
}

TEST_F(InteractiveOrderTest, NonInteractiveAgainRestoresTheListsOwnParts)
{
    CFactor* list = MakeList("Restore", {"A", "B"});
    list->Reset();
    COrder* own = list->GetOrder();
    CDeletion* deletion = list->GetDeletion();
    CTrigger* terminate = list->GetTerminateCondition();
    // MakeInteractive replaces the order. The list's own order, deletion and terminate condition
    // are kept and come back as the same objects.
    list->MakeInteractive();
    EXPECT_NE(list->GetOrder(), own);
    // An interactive order can be attached to only one list.
    EXPECT_EQ(designtest::ErrorOf([&] { Order(list)->AttachToFactorSpace(list); }),
              "Factor Error:\nInteractive Order is already attached to a Factor");
    list->MakeNonInteractiveAndReset();
    EXPECT_EQ(list->GetOrder(), own);
    EXPECT_EQ(list->GetDeletion(), deletion);
    EXPECT_EQ(list->GetTerminateCondition(), terminate);
    EXPECT_EQ(Draw(list, 2), (std::vector<std::string>{"A", "B"}));
}

TEST_F(InteractiveOrderTest, TheGeneratorSeedHashesTheNameAsUtf16)
{
    // FNV-1a over UTF-16LE bytes, as Windows computes it over a wide
    // string; over UTF-8 bytes the non-ASCII names would differ.
    EXPECT_EQ(designkit::HashUtf16(""), 0u);
    EXPECT_EQ(designkit::HashUtf16("Trials"), 0x0f116784u);
    // One name holds a two-byte UTF-8 sequence and the next a four-byte one, which becomes two
    // UTF-16 units, so both paths of the conversion are hashed.
    EXPECT_EQ(designkit::HashUtf16("\xC3\x9C"
                                   "bung"),
              0xdaff34afu);
    EXPECT_EQ(designkit::HashUtf16("\xF0\x9F\x98\x80"), 0xb34a1daau);
}

} // namespace

namespace
{
TEST_F(InteractiveOrderTest, TheListTaskMakesTheListInteractiveByItsActionName)
{
    CFactor* list = MakeList("Tasked", {"A"});
    CRtePtr<CEventManager> events;
    events.Attach(CEventManager::Instance());
    CRtePtr<CRteEvent> go;
    // The event Test.Go is added to the event manager before the task names it, and it is removed
    // at the end.
    go.Attach(new CRteEvent(GUID{}, "Test", "Go", nullptr));
    events->Add(go.Get());
    CRtePtr<CFactorSpaceTask> task;
    task.Attach(new CFactorSpaceTask());
    // The action name makeinteractive, given in lower case, is accepted, and performing the task
    // makes the list's order interactive.
    ASSERT_TRUE(task->Create(list, "Test.Go", 0, "makeinteractive", "(custom)", "1", "Long", true));
    task->Perform(nullptr);
    EXPECT_NE(Order(list), nullptr);
    task->Close();
    CRtePtr<CFactorSpaceTask> wrong;
    wrong.Attach(new CFactorSpaceTask());
    // Reset is refused as this task's action, and Create throws.
    EXPECT_THROW(wrong->Create(list, "Test.Go", 0, "Reset", "(custom)", "1", "Long", true), CRteException);
    events->Remove(go.Get());
    go->Close();
}
} // namespace
