// The interactive list dialog drawn through the drawing layer.
#include "design/dialog/interactive_dialog_view.h"

#include <algorithm>
#include <memory>

#include "platform/gfx/draw_context.h"
#include "platform/text/format.h"

using tessaly::display::Rect;
using tessaly::display::Surface;
using tessaly::gfx::Brush;
using tessaly::gfx::BrushStyle;
using tessaly::gfx::DrawContext;
using tessaly::gfx::FontSpec;

namespace designkit
{
namespace
{
constexpr uint32_t kButtonColor = 0xE1E1E1;
constexpr uint32_t kEdgeColor = 0xADADAD;
constexpr uint32_t kTextColor = 0x000000;
constexpr uint32_t kSelectedTextColor = 0xFFFFFF;
constexpr uint32_t kHeaderColor = 0xFAFAFA;
constexpr uint32_t kGroupTextColor = 0x993300;
// Width of the arrow strip at the right end of a split button or a drop-down box. Button and combo
// draw their arrow in it, and HitTest sets Hit::split for a press in it on Add or Run Next.
constexpr int32_t kSplitWidth = 16;
// OnChar refuses a tenth digit. Nine decimal digits stay below the 32-bit signed limit of
// 2147483647.
constexpr int32_t kMaxQuantityDigits = 9;
constexpr int32_t kScrollBarWidth = 14;
// OnWheel scrolls this many rows for each 120 units of wheel delta.
constexpr int32_t kWheelRows = 3;
constexpr uint32_t kTrackColor = 0xF0F0F0;
constexpr uint32_t kThumbColor = 0xC0C0C0;

// Virtual keys the dialog answers.
enum : uint32_t
{
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkReturn = 0x0D,
    kVkEscape = 0x1B,
    kVkPageUp = 0x21,
    kVkPageDown = 0x22,
    kVkEnd = 0x23,
    kVkHome = 0x24,
    kVkUp = 0x26,
    kVkDown = 0x28,
    kVkDelete = 0x2E,
    kVkN = 0x4E,
    kVkQ = 0x51,
    kVkR = 0x52,
};

// "Segoe UI" at 8 points at 96 dots per inch: 11 pixels of character height.
FontSpec DialogFont(bool bold = false, bool italic = false)
{
    FontSpec font;
    font.face = "Segoe UI";
    font.height = -11;
    font.bold = bold;
    font.italic = italic;
    return font;
}

// Measures text in the dialog's fonts on a scratch surface.
class TextMeter
{
public:
    // Measures on a 1x1 system-memory surface that nothing shows. If the surface or its context
    // can't be made, m_dc stays null and Extent falls back to an estimate.
    TextMeter()
    {
        if (Surface::Create(
                {1, 1, tessaly::display::PixelFormat::Xrgb8888, tessaly::display::MemoryKind::System},
                nullptr, m_scratch) == tessaly::display::kOk)
            DrawContext::Open(*m_scratch, m_dc);
        if (m_dc)
            m_dc->SetFont(DialogFont());
    }
    tessaly::gfx::Size Extent(const std::string& text)
    {
        // Fallback without a context: 6 pixels per byte and 13 high. "Weight" then measures 36 by
        // 13.
        return m_dc ? m_dc->GetTextExtent(text) : tessaly::gfx::Size{int32_t(text.size()) * 6, 13};
    }

private:
    std::shared_ptr<Surface> m_scratch;
    std::unique_ptr<DrawContext> m_dc;
};

struct Measures
{
    InteractiveDialogLayout::Metrics layout;
    int32_t rowHeight = 19;
};

// Built once, on the first call, by the function-local static's initialiser, and shared by every
// view and every later call. The row height is the letter height plus 6: a letter 13 high gives
// 19, the same as the default.
const Measures& GetMeasures()
{
    static const Measures measures = []
    {
        Measures m;
        TextMeter meter;
        const tessaly::gfx::Size letter = meter.Extent("m");
        m.layout.letterWidth = letter.cx;
        m.layout.letterHeight = letter.cy;
        m.layout.samplesText = meter.Extent("0000 samples for").cx;
        m.layout.digitsText = meter.Extent("0000").cx;
        m.layout.unitText = meter.Extent("Samples").cx;
        m.layout.thenText = meter.Extent(" then ").cx;
        m.layout.actionText = meter.Extent("Terminate").cx;
        m.rowHeight = letter.cy + 6;
        return m;
    }();
    return measures;
}

// A box holds an origin and a size, a Rect holds edges. The right and bottom edges are one past
// the box, as Inside and Empty expect.
Rect RectOf(const InteractiveDialogLayout::Box& b)
{
    return {b.x, b.y, b.x + b.width, b.y + b.height};
}

// Half-open: a point on the right or bottom edge is outside.
bool Inside(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool Empty(const Rect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// Drawing helpers over one context.
class Painter
{
public:
    // Transparent background, so text drawn over a row's selection fill or a button face doesn't
    // paint its own background box over it.
    explicit Painter(DrawContext& dc) : m_dc(dc)
    {
        dc.SetBackgroundMode(tessaly::gfx::BackgroundMode::Transparent);
    }
    void Fill(const Rect& r, uint32_t color)
    {
        if (!Empty(r))
            m_dc.FillRect(r, Brush{BrushStyle::Solid, color});
    }
    // Four one-pixel strips just inside r's edges, so the frame never reaches past r.
    void Frame(const Rect& r, uint32_t color)
    {
        Fill({r.left, r.top, r.right, r.top + 1}, color);
        Fill({r.left, r.bottom - 1, r.right, r.bottom}, color);
        Fill({r.left, r.top, r.left + 1, r.bottom}, color);
        Fill({r.right - 1, r.top, r.right, r.bottom}, color);
    }
    // Clipped to r, so a long value stops at its column's edge instead of running into the next.
    // The clip is cleared afterwards so later fills aren't cut.
    void Text(Rect r, const std::string& text, uint32_t color, uint32_t flags, const FontSpec& font)
    {
        if (Empty(r) || text.empty())
            return;
        m_dc.SetFont(font);
        m_dc.SetTextColor(color);
        m_dc.SetClipRect(r);
        m_dc.DrawText(text, r, flags | tessaly::gfx::kDtSingleLine | tessaly::gfx::kDtVCenter);
        m_dc.SetClipRect(std::nullopt);
    }
    void Button(const Rect& r, const std::string& text, bool enabled, bool split, bool isDefault)
    {
        Fill(r, kButtonColor);
        Frame(r, isDefault ? kIldSelectedColor : kEdgeColor);
        Rect label = r;
        if (split)
        {
            label.right -= kSplitWidth;
            Fill({label.right, r.top + 3, label.right + 1, r.bottom - 3}, kEdgeColor);
            Text({label.right, r.top, r.right, r.bottom}, "\xE2\x96\xBE", kTextColor, tessaly::gfx::kDtCenter,
                 DialogFont());
        }
        Text(label, text, enabled ? kTextColor : kIldGrayTextColor, tessaly::gfx::kDtCenter, DialogFont());
    }

private:
    DrawContext& m_dc;
};

// Empty for a level or column out of range, so a level with fewer values than there are columns
// draws blank cells.
std::string LevelText(const InteractiveDialogData& data, int32_t level, size_t column)
{
    if (level < 0 || size_t(level) >= data.levels.size())
        return {};
    const auto& values = data.levels[size_t(level)].values;
    return column < values.size() ? values[column] : std::string();
}
} // namespace

// m_columnWidths has one more entry than data.columns. Entry 0 is the weight column, sized from
// the text "Weight".
InteractiveDialogView::InteractiveDialogView(const InteractiveDialogData& data)
    : m_model(data), m_strQuantity(std::to_string(data.quantity))
{
    TextMeter meter;
    m_columnWidths.push_back(meter.Extent("Weight").cx + 16);
    for (size_t c = 0; c < data.columns.size(); ++c)
    {
        // Each other column is as wide as its header or its widest value, plus 16 of padding, kept
        // within 50..400. A widest text of 20 pixels gives 36, which the clamp raises to 50.
        int32_t width = meter.Extent(data.columns[c]).cx;
        for (int32_t level = 0; level < int32_t(data.levels.size()); ++level)
            width = std::max(width, meter.Extent(LevelText(data, level, c)).cx);
        m_columnWidths.push_back(std::clamp(width + 16, 50, 400));
    }
    // The first available level starts selected and anchored, so Add works without a click first.
    if (!data.levels.empty())
    {
        m_selectedLevels.insert(0);
        m_nLevelAnchor = 0;
    }
}

void InteractiveDialogView::Resize(int32_t width, int32_t height)
{
    // Negative sizes count as zero. The layout is recomputed from the shared measures with the new
    // size, and KeepVisible re-places both tops, since the number of visible rows may have
    // changed.
    m_nWidth = std::max(0, width);
    m_nHeight = std::max(0, height);
    InteractiveDialogLayout::Metrics metrics = GetMeasures().layout;
    metrics.width = m_nWidth;
    metrics.height = m_nHeight;
    m_layout = InteractiveDialogLayout::Compute(metrics);
    KeepVisible();
}

// ---- the lists' rows

int32_t InteractiveDialogView::VisibleRows(const InteractiveDialogLayout::Box& box) const
{
    // The box height less its 2 border pixels and one header row, in whole rows. A height of 200
    // with rows of 19 gives (200 - 2 - 19) / 19 = 9.
    const int32_t rh = GetMeasures().rowHeight;
    return std::max(0, (box.height - 2 - rh) / rh);
}

Rect InteractiveDialogView::ListRowRect(const InteractiveDialogLayout::Box& box, int32_t index,
                                        int32_t top) const
{
    // Rows scrolled out above or below get an empty Rect, which the drawing loops skip.
    const int32_t shown = index - top;
    if (shown < 0 || shown >= VisibleRows(box))
        return {};
    const int32_t rh = GetMeasures().rowHeight;
    const int32_t y = box.y + 1 + rh + shown * rh;
    // The row stops short of the scroll bar when one is shown.
    const int32_t right = box.x + box.width - 1 - (ScrollBar(box) ? kScrollBarWidth : 0);
    return {box.x + 1, y, right, y + rh};
}

int32_t InteractiveDialogView::RowCount(const InteractiveDialogLayout::Box& box) const
{
    // Boxes are compared by value: any box that isn't the available list counts the queue's rows,
    // group headers included.
    return box == m_layout.available ? int32_t(m_model.Data().levels.size()) : int32_t(QueueRows().size());
}

int32_t& InteractiveDialogView::TopOf(const InteractiveDialogLayout::Box& box)
{
    // A reference, so ScrollList and Place change the list's own scroll offset.
    return box == m_layout.available ? m_nAvailableTop : m_nQueueTop;
}

int32_t InteractiveDialogView::TopOf(const InteractiveDialogLayout::Box& box) const
{
    return box == m_layout.available ? m_nAvailableTop : m_nQueueTop;
}

std::optional<std::pair<Rect, Rect>>
InteractiveDialogView::ScrollBar(const InteractiveDialogLayout::Box& box) const
{
    const int32_t visible = VisibleRows(box);
    const int32_t count = RowCount(box);
    // No bar when every row fits, or when the box has no room for a row at all.
    if (visible <= 0 || count <= visible)
        return std::nullopt;
    const int32_t rh = GetMeasures().rowHeight;
    const Rect track{box.x + box.width - 1 - kScrollBarWidth, box.y + 1 + rh, box.x + box.width - 1,
                     box.y + box.height - 1};
    const int32_t length = track.bottom - track.top;
    // The thumb is as long as the visible share of the track, and never shorter than 8. The rest
    // of the track is its travel, split evenly over the scroll range.
    const int32_t thumbLength = std::max(8, length * visible / count);
    const int32_t travel = std::max(0, length - thumbLength);
    const int32_t range = count - visible;
    // A track of 171 with 9 of 30 rows visible gives a thumb of 51, travel 120 and range 21. A top
    // of 7 puts the thumb 120 * 7 / 21 = 40 below the track's top.
    const int32_t thumbTop = track.top + (range > 0 ? travel * std::min(TopOf(box), range) / range : 0);
    return std::pair{track, Rect{track.left + 2, thumbTop, track.right - 2, thumbTop + thumbLength}};
}

void InteractiveDialogView::ScrollList(const InteractiveDialogLayout::Box& box, int32_t rows)
{
    int32_t& top = TopOf(box);
    // Kept within 0 to the count less the visible rows, so scrolling never shows empty rows below
    // the last.
    top = std::clamp(top + rows, 0, std::max(0, RowCount(box) - VisibleRows(box)));
}

int32_t InteractiveDialogView::ListRowAt(const InteractiveDialogLayout::Box& box, int32_t y,
                                         int32_t top) const
{
    const int32_t rh = GetMeasures().rowHeight;
    const int32_t first = box.y + 1 + rh;
    if (y < first)
        return -1;
    const int32_t shown = (y - first) / rh;
    // The row under y, or -1 above the first row or below the last visible one. It doesn't check
    // the row count; HitTest does.
    return shown < VisibleRows(box) ? top + shown : -1;
}

std::vector<InteractiveDialogView::QueueRow> InteractiveDialogView::QueueRows() const
{
    // Flattens the queue list. Each group is a header row with level -1, then one row per level.
    // Groups 1 and 2 are left out when empty; group 3 always shows. Only group-3 rows carry a
    // position, their index in Current.
    std::vector<QueueRow> rows;
    const InteractiveDialogData& data = m_model.Data();
    auto group = [&](int32_t id, const std::vector<int32_t>& levels, bool always)
    {
        if (levels.empty() && !always)
            return;
        rows.push_back({id, -1, -1});
        for (size_t i = 0; i < levels.size(); ++i)
            rows.push_back({id, levels[i], id == 3 ? int32_t(i) : -1});
    };
    // With no previous runs, history {4} and Current {0, 2}, the rows are (2,-1,-1), (2,4,-1),
    // (3,-1,-1), (3,0,0), (3,2,1).
    group(1, data.previousRuns, false);
    group(2, data.history, false);
    group(3, m_model.Current(), true);
    return rows;
}

Rect InteractiveDialogView::AvailableRowRect(int32_t level) const
{
    return ListRowRect(m_layout.available, level, m_nAvailableTop);
}

Rect InteractiveDialogView::CurrentRowRect(int32_t position) const
{
    // Finds the display row of Current's position, then its Rect; empty when that row is out of
    // sight or there is no such position.
    const std::vector<QueueRow> rows = QueueRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].group == 3 && rows[i].position == position && rows[i].level >= 0)
            return ListRowRect(m_layout.queue, int32_t(i), m_nQueueTop);
    return {};
}

void InteractiveDialogView::Place(int32_t& top, int32_t index, const InteractiveDialogLayout::Box& box)
{
    // At least one visible row, so an index is still placed when the box holds none. Scrolls as
    // little as needed: with top 0 and 9 visible, index 12 makes top 4.
    const int32_t visible = std::max(1, VisibleRows(box));
    if (index < top)
        top = index;
    else if (index >= top + visible)
        top = index - visible + 1;
    // No empty rows below the last one while earlier rows are out of sight.
    top = std::clamp(top, 0, std::max(0, RowCount(box) - visible));
}

void InteractiveDialogView::KeepVisible()
{
    // A negative anchor leaves the available list where it is.
    if (m_nLevelAnchor >= 0)
        Place(m_nAvailableTop, m_nLevelAnchor, m_layout.available);
    // The queue follows the row anchor's position in Current, looked up in the flattened rows.
    const std::vector<QueueRow> rows = QueueRows();
    int32_t index = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].group == 3 && rows[i].level >= 0 && rows[i].position == m_nRowAnchor)
            index = int32_t(i);
    if (index < 0 && !rows.empty())
        index = int32_t(rows.size()) - 1; // the end of "Current", where rows are added
    if (index >= 0)
        Place(m_nQueueTop, index, m_layout.queue);
}

// ---- hits

InteractiveDialogView::Hit InteractiveDialogView::HitTest(int32_t x, int32_t y) const
{
    Hit hit;
    // An open menu is checked first, since it draws over everything. A point on an item gives that
    // item's command as the control.
    if (!m_menu.empty())
    {
        for (size_t i = 0; i < m_menu.size(); ++i)
            if (Inside(MenuItemRect(i), x, y))
            {
                hit.control = m_menu[i].command;
                return hit;
            }
    }
    const InteractiveDialogLayout& l = m_layout;
    // Checked in this order, and the first box holding the point wins.
    const std::pair<int32_t, InteractiveDialogLayout::Box> controls[] = {
        {kIldRemoveAll, l.removeAll}, {kIldAddButton, l.add},         {kIldRemoveButton, l.remove},
        {kIldShuffle, l.shuffle},     {kIldRunNextButton, l.runNext}, {kIldQuantity, l.quantity},
        {kIldUnit, l.unit},           {kIldAction, l.action},         {kIldRun, l.run},
        {kIldAbort, l.abort},         {kIldAvailable, l.available},   {kIldQueue, l.queue},
    };
    for (const auto& [id, box] : controls)
    {
        const Rect r = RectOf(box);
        if (!Inside(r, x, y))
            continue;
        hit.control = id;
        // The strip kSplitWidth wide at the right end of Add or Run Next opens their menu instead
        // of running the button.
        hit.split = (id == kIldAddButton || id == kIldRunNextButton) && x >= r.right - kSplitWidth;
        if (id == kIldAvailable || id == kIldQueue)
        {
            if (const auto bar = ScrollBar(box); bar && Inside(bar->first, x, y))
            {
                hit.onScrollBar = true;
                // -1 above the thumb, 1 below it, 0 on the thumb itself. The row isn't looked up
                // for a hit on the bar.
                hit.scroll = y < bar->second.top ? -1 : y >= bar->second.bottom ? 1 : 0;
                return hit;
            }
        }
        if (id == kIldAvailable)
        {
            const int32_t row = ListRowAt(box, y, m_nAvailableTop);
            // A point below the last level but inside the box gives row -1.
            hit.row = row >= 0 && row < int32_t(m_model.Data().levels.size()) ? row : -1;
        }
        else if (id == kIldQueue)
        {
            const std::vector<QueueRow> rows = QueueRows();
            const int32_t row = ListRowAt(box, y, m_nQueueTop);
            // For the queue, hit.row is the position in Current, not the display row. Group
            // headers and history rows give -1, since their position is -1.
            hit.row = row >= 0 && row < int32_t(rows.size()) ? rows[size_t(row)].position : -1;
        }
        return hit;
    }
    return hit;
}

// ---- menus

Rect InteractiveDialogView::MenuItemRect(size_t index) const
{
    if (index >= m_menu.size())
        return {};
    const int32_t width = m_nMenuWidth;
    // Each item is a row plus 2 pixels high, and the menu has a one-pixel border.
    const int32_t ih = GetMeasures().rowHeight + 2;
    const int32_t height = ih * int32_t(m_menu.size()) + 2;
    // Kept inside the picture: below where there is room, else above.
    const int32_t x = std::clamp(m_nMenuX, 0, std::max(0, m_nWidth - width));
    // Opens at m_nMenuY when the whole menu fits below it; otherwise it ends at m_nMenuAbove. With
    // rows of 19, four items make 86. At y 500 in a picture 550 high, 586 won't fit, so the top
    // becomes above - 86, or 0.
    const int32_t y = m_nMenuY + height <= m_nHeight ? m_nMenuY : std::max(0, m_nMenuAbove - height);
    const int32_t top = y + 1 + ih * int32_t(index);
    return {x + 1, top, x + width - 1, top + ih};
}

bool InteractiveDialogView::IsEnabled(int32_t command) const
{
    // Commands not listed here, such as Abort, Shuffle and the unit and action choices, are always
    // enabled.
    switch (command)
    {
    case kIldAdd:
    case kIldAddRemainingWeight:
    case kIldRunSelectedSequential:
    case kIldRunSelectedShuffled:
        return !m_selectedLevels.empty();
    case kIldRemove:
    case kIldMoveUp:
    case kIldMoveDown:
    case kIldMoveTop:
    case kIldMoveBottom:
    case kIldDuplicate:
        return !m_selectedRows.empty();
    case kIldStartHere:
        return m_selectedRows.size() == 1;
    case kIldRun:
        return m_model.CanRun();
    default:
        return true;
    }
}

void InteractiveDialogView::OpenMenu(std::vector<MenuItem> items, int32_t x, int32_t y, int32_t above)
{
    // An item stays enabled only if it was given enabled and its command is enabled now. The state
    // is taken when the menu opens and isn't updated while it is open.
    for (MenuItem& item : items)
        item.enabled = item.enabled && IsEnabled(item.command);
    m_menu = std::move(items);
    TextMeter meter;
    m_nMenuWidth = 0;
    for (const MenuItem& item : m_menu)
        m_nMenuWidth = std::max(m_nMenuWidth, meter.Extent(item.text).cx);
    // Room beyond the widest text for the check column (Draw starts the text 28 pixels in) and a
    // right margin.
    m_nMenuWidth += 40;
    m_nMenuX = x;
    m_nMenuY = y;
    m_nMenuAbove = above;
    m_nMenuHot = -1;
}

void InteractiveDialogView::CloseMenu()
{
    m_menu.clear();
    m_nMenuHot = -1;
}

// ---- input

void InteractiveDialogView::SelectClick(std::set<int32_t>& selection, int32_t& anchor, int32_t row, bool ctrl,
                                        bool shift)
{
    // A click on no row clears the selection, unless Ctrl or Shift is held.
    if (row < 0)
    {
        if (!ctrl && !shift)
            selection.clear();
        return;
    }
    // Shift extends from the anchor to row, over the whole range. With Ctrl the range is added to
    // the selection; without it, it replaces the selection. The anchor stays, so anchor 2 and
    // Shift-clicks on 5 then 0 give {2..5}, then {0..2}.
    if (shift && anchor >= 0)
    {
        if (!ctrl)
            selection.clear();
        for (int32_t i = std::min(anchor, row); i <= std::max(anchor, row); ++i)
            selection.insert(i);
        return;
    }
    // Ctrl toggles one row. erase returns 0 when the row wasn't selected, and then it is added.
    if (ctrl)
    {
        if (!selection.erase(row))
            selection.insert(row);
    }
    else
    {
        selection = {row};
    }
    anchor = row;
}

bool InteractiveDialogView::OnButtonDown(int32_t x, int32_t y, bool right, bool ctrl, bool shift)
{
    if (IsDone())
        return false;
    // HitTest runs before the menu check, so a press on an item is recognised and keeps the menu
    // open for OnButtonUp to act on.
    const Hit hit = HitTest(x, y);
    if (!m_menu.empty())
    {
        // A press outside the menu closes it, as a menu does.
        const bool onItem = std::any_of(m_menu.begin(), m_menu.end(),
                                        [&](const MenuItem& item) { return item.command == hit.control; });
        if (!onItem)
            CloseMenu();
        return true;
    }
    // Remembered so that OnButtonUp acts only when released over the same control.
    m_nPressed = hit.control;
    if (hit.onScrollBar)
    {
        // A press on the track pages the list; the selection stays.
        const InteractiveDialogLayout::Box& box =
            hit.control == kIldAvailable ? m_layout.available : m_layout.queue;
        // Pages by one row less than is visible, so one row stays in view. A press on the thumb
        // scrolls nothing and returns false.
        ScrollList(box, hit.scroll * std::max(1, VisibleRows(box) - 1));
        m_nPressed = kIldNone;
        return hit.scroll != 0;
    }
    switch (hit.control)
    {
    case kIldAvailable:
        m_nFocus = kIldAvailable;
        // A right press on a row that is already selected keeps the selection, so the context menu
        // acts on all of it. Right presses ignore Ctrl and Shift.
        if (!right || !m_selectedLevels.count(hit.row))
            SelectClick(m_selectedLevels, m_nLevelAnchor, hit.row, ctrl && !right, shift && !right);
        return true;
    case kIldQueue:
        m_nFocus = kIldQueue;
        if (!right || !m_selectedRows.count(hit.row))
            SelectClick(m_selectedRows, m_nRowAnchor, hit.row, ctrl && !right, shift && !right);
        return true;
    case kIldQuantity:
        m_nFocus = kIldQuantity;
        return true;
    default:
        return false;
    }
}

bool InteractiveDialogView::OnButtonUp(int32_t x, int32_t y, bool right)
{
    if (IsDone())
        return false;
    const Hit hit = HitTest(x, y);
    const int32_t pressed = m_nPressed;
    // Cleared before any return, so a later release never matches an earlier press.
    m_nPressed = kIldNone;
    if (!m_menu.empty())
    {
        for (const MenuItem& item : m_menu)
            if (item.command == hit.control)
            {
                // A release on a disabled item returns false and leaves the menu open. A release
                // off every item does the same; only a press closes it.
                if (!item.enabled)
                    return false;
                CloseMenu();
                OnCommand(item.command);
                return true;
            }
        return false;
    }
    // A button acts when released over the control it was pressed on.
    if (hit.control != pressed)
        return false;
    // The control's own Rect places a drop-down menu below it (r.bottom), or above it (r.top) when
    // it doesn't fit. Other controls get an empty Rect at the pointer, which is unused.
    const Rect r = [&]
    {
        switch (hit.control)
        {
        case kIldAddButton:
            return RectOf(m_layout.add);
        case kIldRunNextButton:
            return RectOf(m_layout.runNext);
        case kIldUnit:
            return RectOf(m_layout.unit);
        case kIldAction:
            return RectOf(m_layout.action);
        default:
            return Rect{x, y, x, y};
        }
    }();
    switch (hit.control)
    {
    case kIldAvailable:
        // A right release in a list opens its context menu at the pointer. y serves as both the
        // top and the bottom edge for placing it.
        if (right)
            OpenMenu({{kIldAdd, "Add"},
                      {kIldAddRemainingWeight, "Add Remaining Weight"},
                      {kIldRunSelectedSequential, "Run Selected (Sequential)"},
                      {kIldRunSelectedShuffled, "Run Selected (Shuffled)"}},
                     x, y, y);
        return right;
    case kIldQueue:
        if (right)
            OpenMenu({{kIldRemove, "Remove"},
                      {kIldMoveUp, "Move Up"},
                      {kIldMoveDown, "Move Down"},
                      {kIldMoveTop, "Move Top"},
                      {kIldMoveBottom, "Move Bottom"},
                      {kIldStartHere, "Start Here"},
                      {kIldDuplicate, "Duplicate Selection"}},
                     x, y, y);
        return right;
    case kIldAddButton:
        if (hit.split)
            OpenMenu({{kIldAdd, "Add"}, {kIldAddRemainingWeight, "Add Remaining Weight"}}, r.left, r.bottom,
                     r.top);
        else
            OnCommand(kIldAdd);
        return true;
    case kIldRunNextButton:
        if (hit.split)
            OpenMenu({{kIldRunNext, "Run Next"},
                      {kIldRunNextRandom, "Run Next (Random)"},
                      {kIldRunRemainingSequential, "Run Remaining (Sequential)"},
                      {kIldRunRemainingShuffled, "Run Remaining (Shuffled)"},
                      {kIldRunSelectedSequential, "Run Selected (Sequential)"},
                      {kIldRunSelectedShuffled, "Run Selected (Shuffled)"}},
                     r.left, r.bottom, r.top);
        else
            OnCommand(kIldRunNext);
        return true;
    case kIldUnit:
    {
        std::vector<MenuItem> items = {
            {kIldChooseUnit + 1, "Samples"}, {kIldChooseUnit + 2, "Cycles"}, {kIldChooseUnit + 3, "Seconds"}};
        // GetUnit counts from 1, matching kIldChooseUnit + 1..3, so unit n checks item n - 1.
        items[size_t(m_model.GetUnit() - 1)].checked = true;
        OpenMenu(std::move(items), r.left, r.bottom, r.top);
        return true;
    }
    case kIldAction:
    {
        std::vector<MenuItem> items = {{kIldChooseAction + 0, "Terminate"}, {kIldChooseAction + 1, "Return"}};
        // Actions count from 0: kIldChooseAction + 0 is Terminate, + 1 is Return.
        items[size_t(m_model.GetAction())].checked = true;
        OpenMenu(std::move(items), r.left, r.bottom, r.top);
        return true;
    }
    case kIldRemoveButton:
        // The Remove button goes through OnCommand, which refuses it while no queue row is
        // selected.
        return OnCommand(kIldRemove);
    case kIldRemoveAll:
    case kIldShuffle:
    case kIldRun:
    case kIldAbort:
        return OnCommand(hit.control);
    default:
        return false;
    }
}

bool InteractiveDialogView::OnDoubleClick(int32_t x, int32_t y)
{
    if (IsDone() || !m_menu.empty())
        return false;
    const Hit hit = HitTest(x, y);
    if (hit.control != kIldAvailable || hit.row < 0)
        return false;
    // Adds just the double-clicked level. The row anchor is reset so that KeepVisible scrolls the
    // queue to the end of Current, where the row went.
    m_model.Add({hit.row});
    m_nRowAnchor = -1;
    KeepVisible();
    return true;
}

bool InteractiveDialogView::OnMouseMove(int32_t x, int32_t y)
{
    if (m_menu.empty())
        return false;
    int32_t hot = -1;
    // Only enabled items become hot. Returns true only when the hot item changed, so a redraw is
    // needed only then.
    for (size_t i = 0; i < m_menu.size(); ++i)
        if (m_menu[i].enabled && Inside(MenuItemRect(i), x, y))
            hot = int32_t(i);
    if (hot == m_nMenuHot)
        return false;
    m_nMenuHot = hot;
    return true;
}

bool InteractiveDialogView::OnWheel(int32_t x, int32_t y, int32_t delta)
{
    if (IsDone() || !m_menu.empty())
        return false;
    const Hit hit = HitTest(x, y);
    if (hit.control != kIldAvailable && hit.control != kIldQueue)
        return false;
    const InteractiveDialogLayout::Box& box =
        hit.control == kIldAvailable ? m_layout.available : m_layout.queue;
    const int32_t before = TopOf(box);
    // A positive delta scrolls up. 120 moves 3 rows up and -240 moves 6 down. The division
    // truncates toward zero, so 40 moves 1 row and 30 moves none.
    ScrollList(box, -delta * kWheelRows / 120);
    return TopOf(box) != before;
}

void InteractiveDialogView::MoveCaret(int32_t delta, bool shift)
{
    if (m_nFocus == kIldAvailable)
    {
        const int32_t count = int32_t(m_model.Data().levels.size());
        if (count == 0)
            return;
        // Moves from the first selected level when going up and the last when going down. With
        // nothing selected it starts at -1, so Down picks row 0 and Up clamps to 0.
        const int32_t from = m_selectedLevels.empty()
                                 ? -1
                                 : (delta < 0 ? *m_selectedLevels.begin() : *m_selectedLevels.rbegin());
        const int32_t to = std::clamp(from + delta, 0, count - 1);
        // With Shift and an anchor, SelectClick selects anchor..to. Anchor 3, selection {3, 4} and
        // Shift+Down gives from 4, to 5, and {3, 4, 5}.
        SelectClick(m_selectedLevels, m_nLevelAnchor, to, false, shift);
        if (!shift)
            m_nLevelAnchor = to;
    }
    else if (m_nFocus == kIldQueue)
    {
        // Queue positions index Current, so group headers and history rows are never reached by
        // the caret.
        const int32_t count = int32_t(m_model.Current().size());
        if (count == 0)
            return;
        const int32_t from =
            m_selectedRows.empty() ? -1 : (delta < 0 ? *m_selectedRows.begin() : *m_selectedRows.rbegin());
        const int32_t to = std::clamp(from + delta, 0, count - 1);
        SelectClick(m_selectedRows, m_nRowAnchor, to, false, shift);
        if (!shift)
            m_nRowAnchor = to;
    }
    KeepVisible();
}

bool InteractiveDialogView::OnKeyDown(uint32_t key, bool ctrl, bool shift)
{
    if (IsDone())
        return false;
    if (!m_menu.empty())
    {
        const int32_t count = int32_t(m_menu.size());
        switch (key)
        {
        case kVkEscape:
            CloseMenu();
            return true;
        case kVkUp:
        case kVkDown:
            // Steps to the next enabled item, wrapping around. At most count steps, so a menu with
            // no enabled item still stops. Down from no hot item starts at the first.
            for (int32_t step = 0; step < count; ++step)
            {
                m_nMenuHot = key == kVkDown ? (m_nMenuHot + 1) % count : (m_nMenuHot + count - 1) % count;
                if (m_nMenuHot < 0)
                    m_nMenuHot = count - 1;
                if (m_menu[size_t(m_nMenuHot)].enabled)
                    break;
            }
            return true;
        case kVkReturn:
        {
            // Return with no hot item, or a disabled one, just closes the menu.
            if (m_nMenuHot < 0 || !m_menu[size_t(m_nMenuHot)].enabled)
            {
                CloseMenu();
                return true;
            }
            const int32_t command = m_menu[size_t(m_nMenuHot)].command;
            CloseMenu();
            OnCommand(command);
            return true;
        }
        default:
            return false;
        }
    }
    switch (key)
    {
    case kVkReturn:
        // The default command: Run while "Current" has rows; otherwise, with
        // Ctrl held, Run Next.
        if (m_model.CanRun())
            return OnCommand(kIldRun);
        return ctrl ? OnCommand(kIldRunNext) : false;
    case kVkEscape:
        return OnCommand(kIldAbort);
    case kVkQ:
        return ctrl && OnCommand(kIldAbort);
    case kVkN:
        return ctrl && OnCommand(kIldRunNext);
    case kVkR:
        return ctrl && OnCommand(kIldRunNextRandom);
    case kVkDelete:
        return m_nFocus == kIldQueue && OnCommand(kIldRemove);
    case kVkBack:
        if (m_nFocus != kIldQuantity || m_strQuantity.empty())
            return false;
        m_strQuantity.pop_back();
        return true;
    case kVkTab:
    {
        static const int32_t order[] = {kIldAvailable, kIldQueue, kIldQuantity};
        const auto it = std::find(std::begin(order), std::end(order), m_nFocus);
        const int32_t i = it == std::end(order) ? 0 : int32_t(it - std::begin(order));
        // Adding 2 modulo 3 steps backwards. A focus outside the order counts as index 0, so Tab
        // then moves to the queue and Shift+Tab to the quantity.
        m_nFocus = order[(i + (shift ? 2 : 1)) % 3];
        return true;
    }
    case kVkUp:
    case kVkDown:
        if (m_nFocus == kIldQuantity)
            return false;
        MoveCaret(key == kVkUp ? -1 : 1, shift);
        return true;
    case kVkPageUp:
    case kVkPageDown:
    case kVkHome:
    case kVkEnd:
    {
        if (m_nFocus == kIldQuantity)
            return false;
        // A page is one row less than visible, at least 1. Home and End move by the two lists'
        // total length, more than either list holds, so MoveCaret's clamp lands on the first or
        // last row.
        const int32_t page =
            std::max(1, VisibleRows(m_nFocus == kIldAvailable ? m_layout.available : m_layout.queue) - 1);
        // The sum of both lists' sizes is enough to reach either end from any row.
        const int32_t far = int32_t(m_model.Data().levels.size() + m_model.Current().size());
        MoveCaret(key == kVkPageUp ? -page : key == kVkPageDown ? page : key == kVkHome ? -far : far, shift);
        return true;
    }
    default:
        return false;
    }
}

bool InteractiveDialogView::OnChar(char c, bool ctrl)
{
    // The edit takes digits only.
    if (IsDone() || ctrl || m_nFocus != kIldQuantity || !m_menu.empty() || c < '0' || c > '9')
        return false;
    if (m_strQuantity.size() >= size_t(kMaxQuantityDigits))
        return false;
    m_strQuantity.push_back(c);
    return true;
}

std::vector<int32_t> InteractiveDialogView::SelectedLevelList() const
{
    return {m_selectedLevels.begin(), m_selectedLevels.end()};
}

void InteractiveDialogView::Finish(const InteractiveDialogResult& result)
{
    CloseMenu();
    m_result = result;
}

bool InteractiveDialogView::OnCommand(int32_t command)
{
    // A disabled command does nothing, even when a key or button sends it.
    if (IsDone() || !IsEnabled(command))
        return false;
    switch (command)
    {
    case kIldAdd:
        m_model.Add(SelectedLevelList());
        m_nRowAnchor = -1;
        break;
    case kIldAddRemainingWeight:
        m_model.AddRemainingWeight(SelectedLevelList());
        m_nRowAnchor = -1;
        break;
    case kIldRemove:
        // Positions shift after a removal, so the selection and the anchor are cleared, not kept.
        m_model.Remove(m_selectedRows);
        m_selectedRows.clear();
        m_nRowAnchor = -1;
        break;
    case kIldRemoveAll:
        m_model.RemoveAll();
        m_selectedRows.clear();
        m_nRowAnchor = -1;
        break;
    case kIldMoveUp:
        // The Move commands return the moved rows' new positions, which become the selection.
        m_selectedRows = m_model.MoveUp(m_selectedRows);
        break;
    case kIldMoveDown:
        m_selectedRows = m_model.MoveDown(m_selectedRows);
        break;
    case kIldMoveTop:
        m_selectedRows = m_model.MoveTop(m_selectedRows);
        break;
    case kIldMoveBottom:
        m_selectedRows = m_model.MoveBottom(m_selectedRows);
        break;
    case kIldStartHere:
        m_model.StartHere(m_selectedRows);
        break;
    case kIldDuplicate:
        m_model.DuplicateSelection(m_selectedRows);
        break;
    case kIldShuffle:
        m_model.Shuffle();
        break;
    case kIldRunNext:
    case kIldRunNextRandom:
    case kIldRunRemainingSequential:
    case kIldRunRemainingShuffled:
    case kIldRunSelectedSequential:
    case kIldRunSelectedShuffled:
    {
        // Indexed by command - kIldRunNext, so the six command ids must follow kIldRunNext in this
        // order.
        static const int32_t flags[] = {
            InteractiveDialogModel::kRunNext,
            InteractiveDialogModel::kRunNextRandom,
            InteractiveDialogModel::kRunRemainingSequential,
            InteractiveDialogModel::kRunRemainingShuffled,
            InteractiveDialogModel::kRunSelectedSequential,
            InteractiveDialogModel::kRunSelectedShuffled,
        };
        // A finishing command returns here, before the selection pruning and KeepVisible below,
        // since the dialog is done.
        Finish(m_model.RunImmediate(flags[command - kIldRunNext], SelectedLevelList()));
        return true;
    }
    case kIldRun:
        Finish(m_model.Run(m_strQuantity));
        return true;
    case kIldAbort:
        Finish(InteractiveDialogModel::Abort());
        return true;
    case kIldChooseUnit + 1:
    case kIldChooseUnit + 2:
    case kIldChooseUnit + 3:
        // The choice's offset from the base id is the unit (1..3) or the action (0..1) itself.
        m_model.SetUnit(command - kIldChooseUnit);
        break;
    case kIldChooseAction + 0:
    case kIldChooseAction + 1:
        m_model.SetAction(command - kIldChooseAction);
        break;
    default:
        return false;
    }
    // Rows that moved away from the selection's end are dropped from it.
    for (auto it = m_selectedRows.begin(); it != m_selectedRows.end();)
        it = *it >= int32_t(m_model.Current().size()) ? m_selectedRows.erase(it) : std::next(it);
    KeepVisible();
    return true;
}

// ---- drawing

void InteractiveDialogView::Draw(Surface& surface) const
{
    // A new context for every draw. If it can't be opened, nothing is drawn.
    std::unique_ptr<DrawContext> dc;
    if (DrawContext::Open(surface, dc) != tessaly::display::kOk)
        return;
    Painter p(*dc);
    const InteractiveDialogData& data = m_model.Data();
    const InteractiveDialogLayout& l = m_layout;
    const int32_t rh = GetMeasures().rowHeight;
    // Drawn back to front: face and frame, titles, both lists with their bars, buttons and the
    // quantity row, then any open menu.
    p.Fill(surface.GetRect(), kIldFaceColor);
    p.Frame(surface.GetRect(), kEdgeColor);

    p.Text(RectOf(l.title), data.listName, kTextColor, tessaly::gfx::kDtLeft, DialogFont(true));
    p.Text(RectOf(l.runCount), tessaly::Format("Run: %i", data.runCount), kTextColor, tessaly::gfx::kDtRight,
           DialogFont(true));

    // The two lists: a header of columns, then the rows.
    auto listFrame = [&](const InteractiveDialogLayout::Box& box, bool focused, const char* firstColumn)
    {
        const Rect r = RectOf(box);
        p.Fill(r, kIldWindowColor);
        p.Frame(r, focused ? kIldSelectedColor : kEdgeColor);
        const Rect header{r.left + 1, r.top + 1, r.right - 1, r.top + 1 + rh};
        p.Fill(header, kHeaderColor);
        p.Fill({header.left, header.bottom - 1, header.right, header.bottom}, kEdgeColor);
        int32_t x = header.left;
        // Stops at the first column that starts past the header's right edge. The separator is
        // drawn at each column's right end, inside the column.
        for (size_t c = 0; c < m_columnWidths.size() && x < header.right; ++c)
        {
            // Column 0 shows firstColumn; column c shows data.columns[c - 1], since m_columnWidths
            // has one more entry than data.columns.
            const std::string text = c == 0 ? std::string(firstColumn) : data.columns[c - 1];
            p.Text({x + 6, header.top, std::min(header.right, x + m_columnWidths[c]), header.bottom}, text,
                   kTextColor, tessaly::gfx::kDtLeft, DialogFont());
            x += m_columnWidths[c];
            p.Fill({x - 1, header.top + 2, x, header.bottom - 2}, kEdgeColor);
        }
    };
    auto rowCells = [&](const Rect& row, int32_t level, const std::string& first, uint32_t color, bool italic)
    {
        int32_t x = row.left;
        for (size_t c = 0; c < m_columnWidths.size() && x < row.right; ++c)
        {
            const std::string text = c == 0 ? first : LevelText(data, level, c - 1);
            p.Text({x + 6, row.top, std::min(row.right, x + m_columnWidths[c]), row.bottom}, text, color,
                   tessaly::gfx::kDtLeft, DialogFont(false, italic));
            x += m_columnWidths[c];
        }
    };

    listFrame(l.available, m_nFocus == kIldAvailable, "Weight");
    // Only the rows from the top offset to the last visible one are visited.
    for (int32_t level = m_nAvailableTop;
         level < int32_t(data.levels.size()) && level < m_nAvailableTop + VisibleRows(l.available); ++level)
    {
        const Rect row = AvailableRowRect(level);
        if (Empty(row))
            continue;
        // The first column shows the level's remaining uses, grayed once fewer than one remains. A
        // selected row is filled in the selected color only while its list has focus.
        const int32_t remaining = m_model.RemainingUses(level);
        uint32_t color = remaining < 1 ? kIldGrayTextColor : kTextColor;
        if (m_selectedLevels.count(level))
        {
            p.Fill(row, m_nFocus == kIldAvailable ? kIldSelectedColor : kIldShadowColor);
            color = kSelectedTextColor;
        }
        rowCells(row, level, std::to_string(remaining), color, false);
    }

    auto scrollBar = [&](const InteractiveDialogLayout::Box& box)
    {
        if (const auto bar = ScrollBar(box))
        {
            p.Fill(bar->first, kTrackColor);
            p.Fill(bar->second, kThumbColor);
        }
    };
    scrollBar(l.available);

    listFrame(l.queue, m_nFocus == kIldQueue, "Weight");
    const std::vector<QueueRow> rows = QueueRows();
    // Indexed by QueueRow::group, 1..3; entry 0 is unused.
    static const char* const kGroups[] = {"", "Previous Runs", "History", "Current"};
    for (size_t i = size_t(m_nQueueTop); i < rows.size() && int32_t(i) < m_nQueueTop + VisibleRows(l.queue);
         ++i)
    {
        const Rect row = ListRowRect(l.queue, int32_t(i), m_nQueueTop);
        if (Empty(row))
            continue;
        const QueueRow& q = rows[i];
        if (q.level < 0)
        {
            // A header row shows only its group's name, bold, with no cells.
            p.Text({row.left + 4, row.top, row.right, row.bottom}, kGroups[q.group], kGroupTextColor,
                   tessaly::gfx::kDtLeft, DialogFont(true));
            continue;
        }
        const bool current = q.group == 3;
        // Current rows before the model's start offset are drawn italic.
        const bool skipped = current && q.position < m_model.GetStartOffset();
        // Rows of the previous-runs and history groups are grayed and never drawn selected.
        uint32_t color = current ? kTextColor : kIldGrayTextColor;
        if (current && m_selectedRows.count(q.position))
        {
            p.Fill(row, m_nFocus == kIldQueue ? kIldSelectedColor : kIldShadowColor);
            color = kSelectedTextColor;
        }
        // Queue rows show the level's weight where the available list shows its remaining uses.
        const int32_t weight = data.levels[size_t(q.level)].weight;
        rowCells(row, q.level, std::to_string(weight), color, skipped);
        // A sunken line under the last row the run skips.
        if (skipped && q.position + 1 == m_model.GetStartOffset())
        {
            p.Fill({row.left, row.bottom - 2, row.right, row.bottom - 1}, kIldShadowColor);
            p.Fill({row.left, row.bottom - 1, row.right, row.bottom}, kIldWindowColor);
        }
    }

    scrollBar(l.queue);

    p.Button(RectOf(l.removeAll), "Remove All", true, false, false);
    p.Button(RectOf(l.add), "\xE2\x96\xBC Add", IsEnabled(kIldAdd), true, false);
    p.Button(RectOf(l.remove), "\xE2\x96\xB2 Remove", IsEnabled(kIldRemove), false, false);
    p.Button(RectOf(l.shuffle), "Shuffle", true, false, false);
    p.Button(RectOf(l.runNext), "Run Next", true, true, false);

    p.Text(RectOf(l.samplesLabel), m_model.SamplesLabel(), kTextColor, tessaly::gfx::kDtLeft, DialogFont());
    const Rect edit = RectOf(l.quantity);
    p.Fill(edit, kIldWindowColor);
    p.Frame(edit, m_nFocus == kIldQuantity ? kIldSelectedColor : kEdgeColor);
    p.Text({edit.left + 2, edit.top, edit.right - 3, edit.bottom}, m_strQuantity, kTextColor,
           tessaly::gfx::kDtRight, DialogFont());
    // kUnits is indexed by GetUnit, 1..3, so entry 0 is unused. kActions is indexed by GetAction,
    // 0..1.
    static const char* const kUnits[] = {"", "Samples", "Cycles", "Seconds"};
    static const char* const kActions[] = {"Terminate", "Return"};
    auto combo = [&](const InteractiveDialogLayout::Box& box, const char* text)
    {
        const Rect r = RectOf(box);
        p.Fill(r, kIldWindowColor);
        p.Frame(r, kEdgeColor);
        p.Text({r.left + 4, r.top, r.right - kSplitWidth, r.bottom}, text, kTextColor, tessaly::gfx::kDtLeft,
               DialogFont());
        p.Text({r.right - kSplitWidth, r.top, r.right, r.bottom}, "\xE2\x96\xBE", kTextColor,
               tessaly::gfx::kDtCenter, DialogFont());
    };
    // A drop-down box: the current choice on the left and the arrow in the last kSplitWidth
    // pixels, drawn like a split button's arrow.
    combo(l.unit, kUnits[m_model.GetUnit()]);
    p.Text(RectOf(l.then), "then", kTextColor, tessaly::gfx::kDtCenter, DialogFont());
    combo(l.action, kActions[m_model.GetAction()]);
    // Run is the default button and is grayed when the model can't run.
    p.Button(RectOf(l.run), "Run", m_model.CanRun(), false, true);
    p.Button(RectOf(l.abort), "Abort", true, false, false);

    // The open menu over everything else.
    if (!m_menu.empty())
    {
        // The frame wraps the first and last items' Rects, grown by one pixel each way for the
        // border that MenuItemRect leaves.
        const Rect first = MenuItemRect(0);
        const Rect last = MenuItemRect(m_menu.size() - 1);
        const Rect frame{first.left - 1, first.top - 1, first.right + 1, last.bottom + 1};
        p.Fill(frame, kIldFaceColor);
        p.Frame(frame, kEdgeColor);
        for (size_t i = 0; i < m_menu.size(); ++i)
        {
            const Rect r = MenuItemRect(i);
            if (int32_t(i) == m_nMenuHot)
                p.Fill(r, kIldMenuHotColor);
            // Checked items show their mark in the left 24 pixels; the text starts at 28.
            if (m_menu[i].checked)
                p.Text({r.left, r.top, r.left + 24, r.bottom}, "\xE2\x9C\x93", kTextColor,
                       tessaly::gfx::kDtCenter, DialogFont());
            p.Text({r.left + 28, r.top, r.right, r.bottom}, m_menu[i].text,
                   m_menu[i].enabled ? kTextColor : kIldGrayTextColor, tessaly::gfx::kDtLeft, DialogFont());
        }
    }
}
} // namespace designkit
