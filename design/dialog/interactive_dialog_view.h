// The interactive list dialog as a picture: the model's rows and settings
// drawn at the dialog's layout (the title and run count, the available
// levels with their weights and attribute texts, the button row, the run
// queue in its groups, the quantity, unit and action, Run and Abort), and
// the clicks and keys that drive it. Menus (the split buttons' drop-downs,
// the lists' context menus and the two drop-down lists) open inside the
// picture. Nothing here needs a window: the window glue hands messages in
// and shows the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "design/lists/interactive_dialog_model.h"
#include "platform/display/surface.h"

namespace designkit
{
// Identifiers of the controls and commands, as clicks and menus report them.
enum : int32_t
{
    kIldNone = 0,
    kIldAdd = 101,
    kIldRemove = 102,
    kIldMoveUp = 103,
    kIldMoveDown = 104,
    kIldMoveTop = 105,
    kIldMoveBottom = 106,
    kIldStartHere = 107,
    kIldDuplicate = 108,
    kIldRunNext = 109,
    kIldRunNextRandom = 110,
    kIldRunRemainingSequential = 111,
    kIldRunRemainingShuffled = 112,
    kIldRunSelectedSequential = 113,
    kIldRunSelectedShuffled = 114,
    kIldAddRemainingWeight = 115,
    kIldTitle = 201,
    kIldRunCount = 202,
    kIldAvailable = 203,
    kIldQueue = 204,
    kIldAddButton = 205,
    kIldRemoveButton = 206,
    kIldRunNextButton = 207,
    kIldShuffle = 208,
    kIldRemoveAll = 209,
    kIldAbort = 210,
    kIldRun = 211,
    kIldQuantity = 212,
    kIldUnit = 213,
    kIldAction = 214,
    kIldSamplesLabel = 215,
    kIldThen = 216,
    // The drop-down lists' entries: the unit (1 to 3) or action (0, 1) added.
    kIldChooseUnit = 300,
    kIldChooseAction = 310,
};

// Colours the dialog is drawn in (COLORREF).
inline constexpr uint32_t kIldFaceColor = 0xF0F0F0;
inline constexpr uint32_t kIldWindowColor = 0xFFFFFF;
inline constexpr uint32_t kIldSelectedColor = 0xD77800; // selected rows of the list with focus
inline constexpr uint32_t kIldShadowColor = 0xA0A0A0;   // selected rows of a list without focus
inline constexpr uint32_t kIldGrayTextColor = 0x6D6D6D; // earlier runs, used-up levels
inline constexpr uint32_t kIldMenuHotColor = 0xF7E8CC;  // the menu item under the pointer

class InteractiveDialogView
{
public:
    explicit InteractiveDialogView(const InteractiveDialogData& data);

    // Lays the controls out in a client area of this size.
    void Resize(int32_t width, int32_t height);
    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }
    const InteractiveDialogLayout& Layout() const { return m_layout; }
    // Paints the dialog over the surface (of the client size).
    void Draw(tessaly::display::Surface& surface) const;

    // What a point of the client area lands on: a control, with the level
    // (list 203) or the "Current" position (list 204; -1 for rows of the
    // other groups and for empty space) under it, and whether it is the
    // drop-down part of a split button.
    struct Hit
    {
        int32_t control = kIldNone;
        int32_t row = -1;
        bool split = false;
        // On a list's scroll bar: -1 above its thumb, 1 below, 0 on it.
        int32_t scroll = 0;
        bool onScrollBar = false;
    };
    Hit HitTest(int32_t x, int32_t y) const;
    // Where list rows are drawn now (client coordinates; empty when scrolled
    // out of sight).
    tessaly::display::Rect AvailableRowRect(int32_t level) const;
    tessaly::display::Rect CurrentRowRect(int32_t position) const;

    // Input in client coordinates; ctrl and shift as held at the time.
    // Each answers whether the picture changed.
    bool OnButtonDown(int32_t x, int32_t y, bool right, bool ctrl, bool shift);
    bool OnButtonUp(int32_t x, int32_t y, bool right);
    bool OnDoubleClick(int32_t x, int32_t y);
    bool OnMouseMove(int32_t x, int32_t y);
    // The wheel over a list scrolls it: delta in 120ths of a notch, away
    // from the user positive.
    bool OnWheel(int32_t x, int32_t y, int32_t delta);
    // The first row each list shows.
    int32_t GetAvailableTop() const { return m_nAvailableTop; }
    int32_t GetQueueTop() const { return m_nQueueTop; }
    bool OnKeyDown(uint32_t key, bool ctrl, bool shift);
    bool OnChar(char c, bool ctrl);
    // A command of the table (menus, buttons, accelerators).
    bool OnCommand(int32_t command);

    // The dialog ends with Run, Abort or an immediate run; the answer then
    // stays as it was taken.
    bool IsDone() const { return m_result.has_value(); }
    const std::optional<InteractiveDialogResult>& Result() const { return m_result; }

    const InteractiveDialogModel& Model() const { return m_model; }
    const std::set<int32_t>& SelectedLevels() const { return m_selectedLevels; }
    const std::set<int32_t>& SelectedRows() const { return m_selectedRows; }
    int32_t GetFocus() const { return m_nFocus; }
    const std::string& GetQuantityText() const { return m_strQuantity; }
    // The menu open in the picture, if any: its items (command, text,
    // enabled) and the rectangle it covers.
    struct MenuItem
    {
        int32_t command = 0;
        std::string text;
        bool enabled = true;
        bool checked = false;
    };
    bool IsMenuOpen() const { return !m_menu.empty(); }
    const std::vector<MenuItem>& MenuItems() const { return m_menu; }
    tessaly::display::Rect MenuItemRect(size_t index) const;
    bool IsEnabled(int32_t command) const;

private:
    struct QueueRow
    {
        int32_t group = 0;     // 1 previous runs, 2 history, 3 current
        int32_t level = -1;    // -1: the group's header
        int32_t position = -1; // within "Current"
    };
    std::vector<QueueRow> QueueRows() const;
    void Place(int32_t& top, int32_t index, const InteractiveDialogLayout::Box& box);
    tessaly::display::Rect ListRowRect(const InteractiveDialogLayout::Box& box, int32_t index,
                                       int32_t top) const;
    int32_t ListRowAt(const InteractiveDialogLayout::Box& box, int32_t y, int32_t top) const;
    int32_t VisibleRows(const InteractiveDialogLayout::Box& box) const;
    int32_t RowCount(const InteractiveDialogLayout::Box& box) const;
    int32_t& TopOf(const InteractiveDialogLayout::Box& box);
    int32_t TopOf(const InteractiveDialogLayout::Box& box) const;
    // The scroll bar's track and thumb, when the list has more rows than
    // it shows.
    std::optional<std::pair<tessaly::display::Rect, tessaly::display::Rect>>
    ScrollBar(const InteractiveDialogLayout::Box& box) const;
    void ScrollList(const InteractiveDialogLayout::Box& box, int32_t rows);
    // Opens below y, or, without room there, above `above`.
    void OpenMenu(std::vector<MenuItem> items, int32_t x, int32_t y, int32_t above);
    void CloseMenu();
    void SelectClick(std::set<int32_t>& selection, int32_t& anchor, int32_t row, bool ctrl, bool shift);
    void MoveCaret(int32_t delta, bool shift);
    void KeepVisible();
    void Finish(const InteractiveDialogResult& result);
    std::vector<int32_t> SelectedLevelList() const;

    InteractiveDialogModel m_model;
    InteractiveDialogLayout m_layout;
    std::vector<int32_t> m_columnWidths; // "Weight", then one per attribute
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    std::set<int32_t> m_selectedLevels;
    std::set<int32_t> m_selectedRows;
    int32_t m_nLevelAnchor = -1;
    int32_t m_nRowAnchor = -1;
    int32_t m_nFocus = kIldAvailable;
    int32_t m_nAvailableTop = 0;
    int32_t m_nQueueTop = 0;
    std::string m_strQuantity;
    std::vector<MenuItem> m_menu;
    int32_t m_nMenuX = 0;
    int32_t m_nMenuY = 0;
    int32_t m_nMenuAbove = 0;
    int32_t m_nMenuWidth = 0;
    int32_t m_nMenuHot = -1;
    int32_t m_nPressed = kIldNone;
    std::optional<InteractiveDialogResult> m_result;
};
} // namespace designkit
