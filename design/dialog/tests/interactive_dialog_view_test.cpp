// The interactive list dialog's picture and input: where the controls lie,
// what the rows look like, and the clicks, menus and keys that end in the
// answers the model gives.
#include <gtest/gtest.h>

#include <memory>

#include "design/dialog/interactive_dialog_view.h"

using designkit::InteractiveDialogData;
using designkit::InteractiveDialogLayout;
using designkit::InteractiveDialogView;
using tessaly::display::MemoryKind;
using tessaly::display::PixelFormat;
using tessaly::display::Rect;
using tessaly::display::Surface;

namespace
{
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 400;

InteractiveDialogData ThreeLevels()
{
    InteractiveDialogData data;
    data.listName = "Trials";
    data.runCount = 2;
    data.columns = {"Stim", "Cond"};
    data.levels = {{1, {"red", "a"}}, {2, {"green", "b"}}, {1, {"blue", "c"}}};
    data.previousRuns = {0};
    data.history = {2};
    data.quantity = 4;
    data.mode = 5; // cycles, then return
    return data;
}

struct Dialog
{
    InteractiveDialogView view{ThreeLevels()};
    Dialog() { view.Resize(kWidth, kHeight); }

    static std::pair<int32_t, int32_t> Center(const Rect& r)
    {
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    static std::pair<int32_t, int32_t> Center(const InteractiveDialogLayout::Box& b)
    {
        return {b.x + b.width / 2, b.y + b.height / 2};
    }
    void Click(std::pair<int32_t, int32_t> at, bool right = false, bool ctrl = false, bool shift = false)
    {
        view.OnButtonDown(at.first, at.second, right, ctrl, shift);
        view.OnButtonUp(at.first, at.second, right);
    }
    // Clicks the open menu's item with this text.
    void Choose(const std::string& text)
    {
        ASSERT_TRUE(view.IsMenuOpen());
        for (size_t i = 0; i < view.MenuItems().size(); ++i)
            if (view.MenuItems()[i].text == text)
                return Click(Center(view.MenuItemRect(i)));
        FAIL() << "no item " << text;
    }
    std::shared_ptr<Surface> Picture() const
    {
        std::shared_ptr<Surface> s;
        EXPECT_EQ(Surface::Create({kWidth, kHeight, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, s),
                  tessaly::display::kOk);
        view.Draw(*s);
        return s;
    }
};

TEST(InteractiveDialogView, EachControlIsHitAtItsPlace)
{
    Dialog d;
    const InteractiveDialogLayout& l = d.view.Layout();
    EXPECT_EQ(l.abort.x + l.abort.width, kWidth - 1);
    EXPECT_EQ(l.abort.y + l.abort.height, kHeight);
    const std::pair<int32_t, InteractiveDialogLayout::Box> table[] = {
        {designkit::kIldRemoveAll, l.removeAll},
        {designkit::kIldAddButton, l.add},
        {designkit::kIldRemoveButton, l.remove},
        {designkit::kIldShuffle, l.shuffle},
        {designkit::kIldRunNextButton, l.runNext},
        {designkit::kIldQuantity, l.quantity},
        {designkit::kIldUnit, l.unit},
        {designkit::kIldAction, l.action},
        {designkit::kIldRun, l.run},
        {designkit::kIldAbort, l.abort},
        {designkit::kIldAvailable, l.available},
        {designkit::kIldQueue, l.queue},
    };
    for (const auto& [id, box] : table)
    {
        ASSERT_GT(box.width, 0) << id;
        const auto [x, y] = Dialog::Center(box);
        EXPECT_EQ(d.view.HitTest(x, y).control, id);
    }
    // The split buttons' drop-down part is their right end.
    EXPECT_TRUE(d.view.HitTest(l.add.x + l.add.width - 3, l.add.y + 3).split);
    EXPECT_FALSE(d.view.HitTest(l.add.x + 3, l.add.y + 3).split);
    // Rows: every level in the available list; in the queue only "Current"
    // rows answer a position.
    for (int32_t level = 0; level < 3; ++level)
        EXPECT_EQ(d.view
                      .HitTest(d.Center(d.view.AvailableRowRect(level)).first,
                               d.Center(d.view.AvailableRowRect(level)).second)
                      .row,
                  level);
    EXPECT_EQ(d.view.HitTest(l.queue.x + 5, l.queue.y + l.queue.height - 3).row, -1);
}

TEST(InteractiveDialogView, ThePictureShowsSelectionsAndFocus)
{
    Dialog d;
    // The first level is selected in the focused available list.
    const Rect first = d.view.AvailableRowRect(0);
    auto picture = d.Picture();
    EXPECT_EQ(picture->GetPixelColor(first.right - 3, first.top + 2), designkit::kIldSelectedColor);
    const Rect second = d.view.AvailableRowRect(1);
    EXPECT_EQ(picture->GetPixelColor(second.right - 3, second.top + 2), designkit::kIldWindowColor);
    EXPECT_EQ(picture->GetPixelColor(3, 3), designkit::kIldFaceColor);

    // Added and selected in "Current", the focus there: the available list's
    // selection turns to the shadow colour.
    d.Click(Dialog::Center(d.view.Layout().add));
    ASSERT_EQ(d.view.Model().Current(), (std::vector<int32_t>{0}));
    const Rect row = d.view.CurrentRowRect(0);
    ASSERT_FALSE(row.right <= row.left);
    d.Click(Dialog::Center(row));
    EXPECT_EQ(d.view.GetFocus(), designkit::kIldQueue);
    picture = d.Picture();
    EXPECT_EQ(picture->GetPixelColor(row.right - 3, row.top + 2), designkit::kIldSelectedColor);
    EXPECT_EQ(picture->GetPixelColor(first.right - 3, first.top + 2), designkit::kIldShadowColor);

    // An open menu is drawn over the rest, its hot item marked.
    d.Click(Dialog::Center(row), true);
    ASSERT_TRUE(d.view.IsMenuOpen());
    const Rect item = d.view.MenuItemRect(0);
    d.view.OnMouseMove(item.right - 2, item.top + 2);
    picture = d.Picture();
    EXPECT_EQ(picture->GetPixelColor(item.right - 2, item.top + 2), designkit::kIldMenuHotColor);
}

TEST(InteractiveDialogView, ClicksBuildTheQueueAndRunReturnsItWithTheSettings)
{
    Dialog d;
    const auto level = [&](int32_t i) { return Dialog::Center(d.view.AvailableRowRect(i)); };
    d.Click(level(1));
    d.Click(Dialog::Center(d.view.Layout().add));
    d.view.OnDoubleClick(level(0).first, level(0).second);
    EXPECT_EQ(d.view.Model().Current(), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(d.view.Model().SamplesLabel(), "2 Samples for");

    // The quantity: the edit takes digits only.
    d.Click(Dialog::Center(d.view.Layout().quantity));
    EXPECT_EQ(d.view.GetQuantityText(), "4");
    d.view.OnKeyDown(0x08, false, false);
    d.view.OnChar('x', false);
    d.view.OnChar('1', false);
    d.view.OnChar('2', false);
    EXPECT_EQ(d.view.GetQuantityText(), "12");

    // The drop-down lists open as menus with the current entry checked.
    d.Click(Dialog::Center(d.view.Layout().unit));
    ASSERT_TRUE(d.view.IsMenuOpen());
    EXPECT_TRUE(d.view.MenuItems()[1].checked);
    // With no room below the bottom row, the list opens above its box.
    EXPECT_LE(d.view.MenuItemRect(2).bottom, d.view.Layout().unit.y);
    d.Choose("Samples");
    d.Click(Dialog::Center(d.view.Layout().action));
    d.Choose("Terminate");
    EXPECT_FALSE(d.view.IsDone());

    d.Click(Dialog::Center(d.view.Layout().run));
    ASSERT_TRUE(d.view.IsDone());
    const auto& result = *d.view.Result();
    EXPECT_TRUE(result.chosen);
    EXPECT_EQ(result.levels, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(result.quantity, 12);
    EXPECT_EQ(result.mode, 1 << 1); // samples, then terminate
    // Once answered, nothing changes it.
    d.Click(Dialog::Center(d.view.Layout().abort));
    EXPECT_TRUE(d.view.Result()->chosen);
}

TEST(InteractiveDialogView, ContextMenuCommandsActOnTheSelectedCurrentRows)
{
    Dialog d;
    d.view.OnCommand(designkit::kIldAddRemainingWeight); // level 0: its one use is left
    d.Click(Dialog::Center(d.view.AvailableRowRect(1)));
    d.view.OnCommand(designkit::kIldAddRemainingWeight); // level 1: two uses
    ASSERT_EQ(d.view.Model().Current(), (std::vector<int32_t>{0, 1, 1}));

    d.Click(Dialog::Center(d.view.CurrentRowRect(1)));
    d.Click(Dialog::Center(d.view.CurrentRowRect(2)), false, false, true);
    EXPECT_EQ(d.view.SelectedRows(), (std::set<int32_t>{1, 2}));
    d.Click(Dialog::Center(d.view.CurrentRowRect(2)), true);
    ASSERT_TRUE(d.view.IsMenuOpen());
    // Start Here needs exactly one row: disabled, and a click on it does nothing.
    for (size_t i = 0; i < d.view.MenuItems().size(); ++i)
        EXPECT_EQ(d.view.MenuItems()[i].enabled, d.view.MenuItems()[i].text != "Start Here") << i;
    d.Choose("Start Here");
    EXPECT_TRUE(d.view.IsMenuOpen());
    d.Choose("Move Top");
    EXPECT_FALSE(d.view.IsMenuOpen());
    EXPECT_EQ(d.view.Model().Current(), (std::vector<int32_t>{1, 1, 0}));
    EXPECT_EQ(d.view.SelectedRows(), (std::set<int32_t>{0, 1}));

    // Delete in the queue removes; Escape closes an open menu before it aborts.
    d.view.OnKeyDown(0x2E, false, false);
    EXPECT_EQ(d.view.Model().Current(), (std::vector<int32_t>{0}));
    d.Click(Dialog::Center(d.view.CurrentRowRect(0)), true);
    d.view.OnKeyDown(0x1B, false, false);
    EXPECT_FALSE(d.view.IsMenuOpen());
    EXPECT_FALSE(d.view.IsDone());
    d.view.OnKeyDown(0x1B, false, false);
    ASSERT_TRUE(d.view.IsDone());
    EXPECT_FALSE(d.view.Result()->chosen);
}

TEST(InteractiveDialogView, KeysAndImmediateRuns)
{
    struct Case
    {
        const char* name;
        uint32_t key;
        bool ctrl;
        bool withCurrent;
        bool done;
        bool chosen;
        std::vector<int32_t> levels;
    };
    const Case cases[] = {
        {"Enter with an empty queue does nothing", 0x0D, false, false, false, false, {}},
        {"Ctrl+Enter with an empty queue runs next", 0x0D, true, false, true, true, {0}},
        {"Enter runs the queue", 0x0D, false, true, true, true, {2}},
        {"Ctrl+N runs the first level with uses left", 0x4E, true, true, true, true, {0}},
        {"N alone is no command", 0x4E, false, true, false, false, {}},
        {"Ctrl+Q aborts", 0x51, true, true, true, false, {}},
    };
    for (const Case& c : cases)
    {
        Dialog d;
        if (c.withCurrent)
        {
            d.Click(Dialog::Center(d.view.AvailableRowRect(2)));
            d.view.OnCommand(designkit::kIldAdd);
        }
        d.view.OnKeyDown(c.key, c.ctrl, false);
        ASSERT_EQ(d.view.IsDone(), c.done) << c.name;
        if (!c.done)
            continue;
        EXPECT_EQ(d.view.Result()->chosen, c.chosen) << c.name;
        EXPECT_EQ(d.view.Result()->levels, c.levels) << c.name;
    }

    // The Run Next drop-down: the selected levels, in level order.
    Dialog d;
    d.Click(Dialog::Center(d.view.AvailableRowRect(2)));
    d.Click(Dialog::Center(d.view.AvailableRowRect(0)), false, true);
    const InteractiveDialogLayout::Box& next = d.view.Layout().runNext;
    d.Click({next.x + next.width - 3, next.y + 3});
    d.Choose("Run Selected (Sequential)");
    ASSERT_TRUE(d.view.IsDone());
    EXPECT_EQ(d.view.Result()->levels, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(d.view.Result()->quantity, 1);
    EXPECT_EQ(d.view.Result()->mode, (2 << 1) | 1);
}

TEST(InteractiveDialogView, LongListsScrollByTheirBarTheWheelAndTheKeys)
{
    InteractiveDialogData data;
    data.listName = "Many";
    data.columns = {"Stim"};
    for (int i = 0; i < 40; ++i)
        data.levels.push_back({1, {"s" + std::to_string(i)}});
    InteractiveDialogView view(data);
    view.Resize(kWidth, kHeight);
    const auto& box = view.Layout().available;
    const int32_t barX = box.x + box.width - 6;
    const int32_t bottom = box.y + box.height - 4;
    ASSERT_TRUE(view.HitTest(barX, bottom).onScrollBar);
    EXPECT_EQ(view.HitTest(barX, bottom).scroll, 1);
    const Rect first = view.AvailableRowRect(0);
    EXPECT_LT(first.right, barX - 4) << "rows leave the bar free";
    // How many rows the list shows.
    int32_t shown = 0;
    while (view.AvailableRowRect(shown).bottom > view.AvailableRowRect(shown).top)
        ++shown;
    ASSERT_GT(shown, 2);

    // A press below the thumb pages down, keeping the selection.
    view.OnButtonDown(barX, bottom, false, false, false);
    view.OnButtonUp(barX, bottom, false);
    EXPECT_EQ(view.GetAvailableTop(), shown - 1);
    EXPECT_EQ(view.SelectedLevels(), (std::set<int32_t>{0}));
    // The wheel: three rows a notch, never past the ends.
    view.OnWheel(box.x + 20, box.y + 40, -120);
    EXPECT_EQ(view.GetAvailableTop(), shown + 2);
    view.OnWheel(box.x + 20, box.y + 40, 120 * 50);
    EXPECT_EQ(view.GetAvailableTop(), 0);
    // End selects the last level and brings it into sight with no empty
    // rows under it; Home goes back.
    view.OnKeyDown(0x23, false, false);
    EXPECT_EQ(view.SelectedLevels(), (std::set<int32_t>{39}));
    EXPECT_EQ(view.GetAvailableTop(), 40 - shown);
    EXPECT_FALSE(view.AvailableRowRect(39).bottom <= view.AvailableRowRect(39).top);
    view.OnKeyDown(0x24, false, false);
    EXPECT_EQ(view.GetAvailableTop(), 0);
    view.OnKeyDown(0x22, false, false); // Page Down
    EXPECT_EQ(view.SelectedLevels(), (std::set<int32_t>{shown - 1}));

    // The thumb is drawn where the bar says.
    std::shared_ptr<Surface> picture;
    ASSERT_EQ(Surface::Create({kWidth, kHeight, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, picture),
              tessaly::display::kOk);
    view.Draw(*picture);
    const auto bar = view.HitTest(barX, box.y + box.height / 2);
    EXPECT_TRUE(bar.onScrollBar);
    EXPECT_EQ(picture->GetPixelColor(barX, bottom), 0xF0F0F0u); // the track below the thumb
}

TEST(InteractiveDialogView, RunIsDisabledWhileCurrentIsEmpty)
{
    Dialog d;
    d.Click(Dialog::Center(d.view.Layout().run));
    EXPECT_FALSE(d.view.IsDone());
    EXPECT_FALSE(d.view.IsEnabled(designkit::kIldRun));
}
} // namespace
