// The interactive list dialog's model: rows, remaining uses, the commands
// on "Current", the result of Run and the immediate runs, and the layout.
#include <gtest/gtest.h>

#include "common/random_number_generator.h"
#include "design/lists/interactive_dialog_model.h"

namespace
{
using designkit::InteractiveDialogData;
using designkit::InteractiveDialogLayout;
using designkit::InteractiveDialogModel;

// Three levels, one per weight, each with the values "x" and "y". Quantity 4 and mode 5 are what
// the dialog shows before any edit, so a Run whose quantity text cannot be read gets 4 back.
InteractiveDialogData ThreeLevels(std::vector<int32_t> weights = {1, 2, 1})
{
    InteractiveDialogData data;
    data.listName = "Trials";
    data.columns = {"Stim", "Trials"};
    for (int32_t w : weights)
        data.levels.push_back({w, {"x", "y"}});
    data.quantity = 4;
    data.mode = 5;
    return data;
}

TEST(InteractiveDialogModel, RemainingUsesCountHistoryAndCurrent)
{
    InteractiveDialogData data = ThreeLevels();
    // With weights {1, 2, 1} and level 1 already run once, level 1 has 2 − 1 = 1 use left.
    data.history = {1};
    InteractiveDialogModel model(data);
    EXPECT_EQ(model.RemainingUses(1), 1);
    // Add takes level indices. Rows in Current count against the weight too, so level 1 drops to 2
    // − 1 − 1 = 0 and level 0 to 1 − 1 = 0.
    model.Add({1, 0});
    EXPECT_EQ(model.RemainingUses(1), 0);
    EXPECT_EQ(model.RemainingUses(0), 0);
    // Level 2 still has one use left, so one row is appended, giving three rows and the label "3
    // Samples for".
    model.AddRemainingWeight({2});
    EXPECT_EQ(model.Current(), (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(model.SamplesLabel(), "3 Samples for");
    // Remove takes row indices: row 0 holds level 1, so that use comes back.
    model.Remove({0});
    EXPECT_EQ(model.RemainingUses(1), 1);
    model.RemoveAll();
    // With Current empty nothing can run, and Run reports no choice whatever quantity is typed.
    EXPECT_FALSE(model.CanRun());
    EXPECT_FALSE(model.Run("3").chosen);
}

TEST(InteractiveDialogModel, MovesKeepTheSelectionsOrder)
{
    InteractiveDialogModel model(ThreeLevels({5, 5, 5}));
    // The moves take row indices and return where those rows are afterwards, and the moved rows
    // keep their order among themselves: rows 3 and 4 (levels 0, 1) moved to the top give {0, 1,
    // 0, 1, 2}.
    model.Add({0, 1, 2, 0, 1});
    EXPECT_EQ(model.MoveUp({2, 3}), (std::set<int32_t>{1, 2}));
    EXPECT_EQ(model.Current(), (std::vector<int32_t>{0, 2, 0, 1, 1}));
    EXPECT_EQ(model.MoveDown({1, 2}), (std::set<int32_t>{2, 3}));
    EXPECT_EQ(model.Current(), (std::vector<int32_t>{0, 1, 2, 0, 1}));
    EXPECT_EQ(model.MoveTop({3, 4}), (std::set<int32_t>{0, 1}));
    EXPECT_EQ(model.Current(), (std::vector<int32_t>{0, 1, 0, 1, 2}));
    EXPECT_EQ(model.MoveBottom({0}), (std::set<int32_t>{4}));
    EXPECT_EQ(model.Current(), (std::vector<int32_t>{1, 0, 1, 2, 0}));
    // The selected rows are copied in order right after the last of them. A selection with a gap,
    // {0, 2}, is refused.
    EXPECT_TRUE(model.DuplicateSelection({1, 2}));
    EXPECT_EQ(model.Current(), (std::vector<int32_t>{1, 0, 1, 0, 1, 2, 0}));
    EXPECT_FALSE(model.DuplicateSelection({0, 2}));
    // StartHere needs exactly one row, and the row chosen becomes the start offset that Run
    // reports.
    EXPECT_FALSE(model.StartHere({1, 2}));
    EXPECT_TRUE(model.StartHere({2}));
    EXPECT_EQ(model.Run("").startOffset, 2);
}

TEST(InteractiveDialogModel, RunReadsTheQuantityOrKeepsTheOneShown)
{
    InteractiveDialogModel model(ThreeLevels());
    model.Add({2, 0});
    model.SetUnit(3);
    model.SetAction(0);
    struct Case
    {
        const char* text;
        int32_t quantity;
    } cases[] = {{"12", 12}, {"7  ", 7}, {"", 4}, {"x", 4}, {"3x", 4}, {" 5", 4}, {"99999999999", 4}};
    for (const auto& c : cases)
    {
        auto result = model.Run(c.text);
        EXPECT_TRUE(result.chosen);
        EXPECT_EQ(result.quantity, c.quantity) << c.text;
        EXPECT_EQ(result.levels, (std::vector<int32_t>{2, 0}));
        EXPECT_EQ(result.mode, 3 << 1);
    }
}

TEST(InteractiveDialogModel, ImmediateRunsTakeTheirLevels)
{
    InteractiveDialogData data = ThreeLevels();
    data.current = {0, 1, 1, 2};
    CRandomNumberGenerator generator(7);
    data.generator = &generator;
    {
        // Every remaining use is spoken for: Run Next takes the first level anyway.
        InteractiveDialogData full = data;
        // The history uses up every weight, {1, 2, 1}, yet Run Next still runs the first row once,
        // with mode (2 << 1) | 1, and clears Current.
        full.history = {0, 1, 1, 2};
        InteractiveDialogModel model(full);
        auto next = model.RunImmediate(InteractiveDialogModel::kRunNext, {});
        EXPECT_EQ(next.levels, (std::vector<int32_t>{0}));
        EXPECT_EQ(next.quantity, 1);
        EXPECT_EQ(next.mode, (2 << 1) | 1);
        EXPECT_TRUE(model.Current().empty()) << "the current rows are removed";
    }
    InteractiveDialogModel model(data);
    // The selection is passed as {2, 0} and runs as {0, 2}, in ascending order.
    EXPECT_EQ(model.RunImmediate(InteractiveDialogModel::kRunSelectedSequential, {2, 0}).levels,
              (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(model.RunImmediate(InteractiveDialogModel::kRunRemainingSequential, {}).levels,
              (std::vector<int32_t>{0, 1, 2}));
    // Only the set of shuffled levels is checked, because the order depends on the generator
    // seeded with 7.
    auto shuffled = model.RunImmediate(InteractiveDialogModel::kRunRemainingShuffled, {}).levels;
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, (std::vector<int32_t>{0, 1, 2}));
}

TEST(InteractiveDialogModel, TheShuffleIsForwardFisherYatesOverTheGenerator)
{
    CRandomNumberGenerator a(42), b(42);
    std::vector<int32_t> levels = {0, 1, 2, 3, 4};
    // Both generators share the seed 42, so the loop below draws the same numbers. The result
    // matches only if ShuffleLevels works from the front, swapping position i with i plus a draw
    // bounded by n − i, one draw per position up to the second last.
    InteractiveDialogModel::ShuffleLevels(levels, &a);
    std::vector<int32_t> expected = {0, 1, 2, 3, 4};
    for (int32_t i = 0; i + 1 < 5; ++i)
        std::swap(expected[i], expected[i + b.GetRandomInt(5 - i)]);
    EXPECT_EQ(levels, expected);
}

TEST(InteractiveDialogLayout, ControlsFollowTheLetterSizeAndTheClientArea)
{
    InteractiveDialogLayout::Metrics m;
    m.width = 800;
    m.height = 600;
    m.letterWidth = 10;
    m.letterHeight = 14;
    m.samplesText = 90;
    m.digitsText = 28;
    m.unitText = 45;
    m.thenText = 25;
    m.actionText = 55;
    const auto l = InteractiveDialogLayout::Compute(m);
    // u = 14, r = 24, b = 8u = 112 (the area is wider than 40u), f = 288, t = 24.
    EXPECT_EQ(l.title, (InteractiveDialogLayout::Box{28, 0, 660, 24}));
    // The areas stack from the top: the title from 0 to 24, the available list from 24 to 288, the
    // Run Next row at 288, the queue from 312 to 576, and the bottom row from 576 to the height of
    // 600. Run Next starts at 800 − 112 = 688 and Run at 688 − 112 = 576, each one pixel narrower
    // than b.
    EXPECT_EQ(l.available, (InteractiveDialogLayout::Box{0, 24, 800, 264}));
    EXPECT_EQ(l.runNext, (InteractiveDialogLayout::Box{688, 288, 111, 24}));
    EXPECT_EQ(l.queue, (InteractiveDialogLayout::Box{0, 312, 800, 264}));
    // The quantity and then fields sit one pixel lower and two pixels shorter than the 24-pixel
    // buttons of the same row.
    EXPECT_EQ(l.quantity, (InteractiveDialogLayout::Box{93, 577, 38, 22}));
    EXPECT_EQ(l.then, (InteractiveDialogLayout::Box{232, 577, 35, 22}));
    EXPECT_EQ(l.action, (InteractiveDialogLayout::Box{270, 576, 105, 24}));
    EXPECT_EQ(l.run, (InteractiveDialogLayout::Box{576, 576, 111, 24}));
}
} // namespace

TEST(InteractiveDialogModel, TheDefaultAnswerRunsCurrentAsShownAndIsLogged)
{
    InteractiveDialogData data = ThreeLevels();
    data.current = {2, 0, 1};
    data.startOffset = 1;
    data.mode = (3 << 1) | 1; // seconds, then return: never back to no one
    std::string line;
    // With no one to answer, the return bit is dropped: mode (3 << 1) | 1 = 7 comes back as 6,
    // Terminate. The levels, quantity 4 and start offset are kept as shown, and the log line
    // counts rows from 1, so offset 1 reads "row 2".
    const auto chosen = InteractiveDialogModel(data).DefaultAnswer(line);
    EXPECT_TRUE(chosen.chosen);
    EXPECT_EQ(chosen.levels, (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(chosen.quantity, 4);
    EXPECT_EQ(chosen.mode, 6);
    EXPECT_EQ(chosen.startOffset, 1);
    EXPECT_EQ(line,
              "dialog: InteractiveListDialog: Trials -> Run 3 rows from row 2, 4 Seconds then Terminate "
              "(no one to ask: default answer)");

    // Nothing in "Current": nothing is chosen, which ends the list's run.
    const auto none = InteractiveDialogModel(ThreeLevels()).DefaultAnswer(line);
    EXPECT_FALSE(none.chosen);
    EXPECT_EQ(line, "dialog: InteractiveListDialog: Trials -> Abort (\"Current\" is empty) "
                    "(no one to ask: default answer)");
}
