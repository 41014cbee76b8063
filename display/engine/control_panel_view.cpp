// The control panel drawn through the drawing layer.
#include "display/engine/control_panel_view.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "display/engine/dpi_font.h"
#include "platform/gfx/draw_context.h"

using tessaly::display::Rect;
using tessaly::display::Surface;
using tessaly::gfx::Brush;
using tessaly::gfx::BrushStyle;
using tessaly::gfx::DrawContext;

namespace
{
constexpr uint32_t kButtonColor = 0xE1E1E1;
constexpr uint32_t kEdgeColor = 0xADADAD;
constexpr uint32_t kBoxEdgeColor = 0x7A7A7A;
constexpr uint32_t kPanelTextColor = 0x000000;
constexpr uint32_t kPanelGrayTextColor = 0x6D6D6D;
constexpr int32_t kTabHeaderHeight = 22;
constexpr int32_t kTabWidth = 70;
// Only used to measure the message font's text height, which becomes the line height L after
// adding 5.
constexpr const char* kLineSample = "ABCDEFGHIJKLMNOPQRSTUVWYZabcdefghijklmnopqrstuvwyz";
// The width of these thirty characters in the message font sets the width of each break-condition
// column.
constexpr const char* kColumnSample = "123456789012345678901234567890";

std::optional<DpiFont> MessageFont()
{
    return CreateDpiFont(nullptr, {}, "Segoe UI", 90, 0);
}

std::optional<DpiFont> FixedFont()
{
    return CreateDpiFont(nullptr, {}, "Courier New", 90, 0);
}

// Text sizes in the panel's fonts, from a scratch surface.
struct PanelMetrics
{
    // These defaults stay in use whenever the scratch surface, its draw context or a font cannot
    // be made.
    int32_t lineHeight = 18;      // L
    int32_t liveLabelWidth = 60;  // "Live Script:"
    int32_t columnWidth = 180;    // a condition column
    int32_t fixedLineHeight = 15; // a script line
    int32_t digitWidth = 8;
};

PanelMetrics Measure()
{
    PanelMetrics m;
    std::shared_ptr<Surface> scratch;
    // A 1x1 surface is made only to obtain a draw context for measuring text; nothing is drawn on
    // it.
    if (Surface::Create({1, 1, tessaly::display::PixelFormat::Xrgb8888, tessaly::display::MemoryKind::System},
                        nullptr, scratch) != tessaly::display::kOk)
        return m;
    std::unique_ptr<DrawContext> dc;
    if (DrawContext::Open(*scratch, dc) != tessaly::display::kOk)
        return m;
    if (const std::optional<DpiFont> font = MessageFont())
    {
        dc->SetFont(font->spec);
        m.lineHeight = dc->GetTextExtent(kLineSample).cy + 5;
        m.liveLabelWidth = dc->GetTextExtent("Live Script:").cx;
        m.columnWidth = dc->GetTextExtent(kColumnSample).cx;
    }
    if (const std::optional<DpiFont> font = FixedFont())
    {
        dc->SetFont(font->spec);
        // Held at least 1 so that the script view's line step is always positive.
        m.fixedLineHeight = std::max(1, dc->GetTextExtent("0").cy);
        m.digitWidth = dc->GetTextExtent("0").cx;
    }
    return m;
}

const PanelMetrics& Metrics()
{
    // Measured once, on the first call, and reused for every later layout, hit test and draw.
    static const PanelMetrics metrics = Measure();
    return metrics;
}

bool Empty(const Rect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

void Fill(DrawContext& dc, const Rect& r, uint32_t color)
{
    // Rectangles that are empty or inverted are skipped, and so are any strips of Frame built from
    // them.
    if (!Empty(r))
        dc.FillRect(r, Brush{BrushStyle::Solid, color});
}

// A one-pixel frame inside the rectangle.
void Frame(DrawContext& dc, const Rect& r, uint32_t color)
{
    if (Empty(r))
        return;
    Fill(dc, {r.left, r.top, r.right, r.top + 1}, color);
    Fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, color);
    Fill(dc, {r.left, r.top, r.left + 1, r.bottom}, color);
    Fill(dc, {r.right - 1, r.top, r.right, r.bottom}, color);
}

void Text(DrawContext& dc, Rect r, const std::string& text, uint32_t color, uint32_t flags)
{
    if (Empty(r) || text.empty())
        return;
    dc.SetTextColor(color);
    dc.DrawText(text, r, flags | tessaly::gfx::kDtSingleLine | tessaly::gfx::kDtVCenter);
}

void Button(DrawContext& dc, const Rect& r, const std::string& text, bool enabled)
{
    Fill(dc, r, kButtonColor);
    Frame(dc, r, kEdgeColor);
    Text(dc, r, text, enabled ? kPanelTextColor : kPanelGrayTextColor, tessaly::gfx::kDtCenter);
}

// A sunken box in the window colour (or the face colour when disabled).
Rect Box(DrawContext& dc, const Rect& r, uint32_t fill)
{
    Fill(dc, r, fill);
    Frame(dc, r, kBoxEdgeColor);
    // The returned inner rectangle excludes the frame; hit tests use the same one-pixel inset
    // through Inner.
    return {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

// The lines of a text with CR LF or LF line ends.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Using <= keeps the line after a final LF. Example: "a\r\nb\n" gives "a", "b" and "". An
    // empty text gives one empty line.
    while (start <= text.size())
    {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

void DrawContextList(DrawContext& dc, const CControlPanel& panel, const Rect& area, int32_t rowHeight)
{
    const bool paused = panel.GetState() == CControlPanel::State::Paused;
    // The list is drawn in the window colour only while paused, when EditAttributeValue can accept
    // edits.
    const Rect inner = Box(dc, area, paused ? kPanelWindowColor : kPanelFaceColor);
    // ColumnEdges uses this same 2/5 split, so cell hit tests line up with the drawn columns.
    const int32_t nameWidth = inner.Width() * 2 / 5;
    int32_t y = inner.top;
    Fill(dc, {inner.left, y, inner.right, y + rowHeight}, kButtonColor);
    Text(dc, {inner.left + 4, y, inner.left + nameWidth, y + rowHeight}, "Name", kPanelTextColor, 0);
    Text(dc, {inner.left + nameWidth + 4, y, inner.right, y + rowHeight}, "Value", kPanelTextColor, 0);
    y += rowHeight;
    for (const CControlPanel::Attribute& a : panel.GetAttributes())
    {
        if (y >= inner.bottom)
            break;
        Text(dc, {inner.left + 4, y, inner.left + nameWidth, y + rowHeight}, a.name, kPanelTextColor, 0);
        Text(dc, {inner.left + nameWidth + 4, y, inner.right, y + rowHeight}, a.value, kPanelTextColor, 0);
        y += rowHeight;
    }
}

void DrawScriptView(DrawContext& dc, const CControlPanel& panel, const std::string& scriptText,
                    const Rect& area)
{
    const PanelMetrics& m = Metrics();
    const Rect inner = Box(dc, area, kPanelWindowColor);
    const std::vector<std::string> lines = Lines(scriptText);
    const int32_t margin = ScriptMarginWidth(int32_t(lines.size()), m.digitWidth);
    const int32_t step = m.fixedLineHeight;
    // The current line stands six lines below the top.
    const int32_t current = panel.GetCurrentLine();
    const int32_t first = std::max(0, current - 6);
    Fill(dc, {inner.left, inner.top, std::min(inner.right, inner.left + margin), inner.bottom},
         kPanelFaceColor);
    Fill(dc, {inner.left + margin - 1, inner.top, inner.left + margin, inner.bottom}, kEdgeColor);
    // The fixed font is set for the script lines, then the message font is restored for the
    // controls drawn after.
    if (const std::optional<DpiFont> font = FixedFont())
        dc.SetFont(font->spec);
    for (int32_t i = first, y = inner.top; i < int32_t(lines.size()) && y < inner.bottom; ++i, y += step)
    {
        const Rect band{inner.left + margin, y, inner.right, std::min(inner.bottom, y + step)};
        if (i == current)
            Fill(dc, band, panel.GetMarkerColor());
        // Line numbers are 1-based and right-aligned in the margin, 3 pixels short of the
        // separator.
        Text(dc, {inner.left, y, inner.left + margin - 3, y + step}, std::to_string(i + 1),
             kPanelGrayTextColor, tessaly::gfx::kDtRight);
        Text(dc, {band.left + 2, band.top, band.right, band.bottom}, lines[size_t(i)], kPanelTextColor, 0);
    }
    if (const std::optional<DpiFont> font = MessageFont())
        dc.SetFont(font->spec);
}

void DrawConditions(DrawContext& dc, const CControlPanel& panel, const Rect& area, int32_t rowHeight)
{
    const bool ended = panel.GetState() == CControlPanel::State::Ended;
    const Rect inner = Box(dc, area, ended ? kPanelFaceColor : kPanelWindowColor);
    const int32_t column = Metrics().columnWidth;
    static const char* const kHeads[] = {"Attribute", "Comparison Mode", "Comparison Value"};
    int32_t y = inner.top;
    Fill(dc, {inner.left, y, inner.right, y + rowHeight}, kButtonColor);
    for (int32_t c = 0; c < 3; ++c)
        Text(dc, {inner.left + c * column + 4, y, inner.left + (c + 1) * column, y + rowHeight}, kHeads[c],
             kPanelTextColor, 0);
    y += rowHeight;
    const auto& conditions = panel.GetConditions();
    // Rows come from GetConditionRows, so the empty entry row is drawn while slots remain.
    for (size_t row = 0; row < panel.GetConditionRows() && y < inner.bottom; ++row, y += rowHeight)
    {
        const int32_t bottom = std::min(inner.bottom, y + rowHeight);
        if (row >= conditions.size() || !conditions[row])
        {
            // Only the first column of the empty row is coloured, since a new condition can only
            // begin with its attribute.
            Fill(dc, {inner.left, y, inner.left + column, bottom}, kPanelEmptyRowColor);
            Fill(dc, {inner.left + column, y, inner.right, bottom}, kPanelFaceColor);
            continue;
        }
        const BreakCondition& b = *conditions[row];
        Fill(dc, {inner.left, y, inner.right, bottom}, b.matched ? kPanelMatchedColor : kPanelWindowColor);
        const std::string cells[] = {b.attribute, std::string(BreakComparisonText(b.mode)), b.value};
        for (int32_t c = 0; c < 3; ++c)
            Text(dc, {inner.left + c * column + 4, y, inner.left + (c + 1) * column, bottom}, cells[c],
                 kPanelTextColor, 0);
        // The grid.
        Fill(dc, {inner.left, bottom - 1, inner.right, bottom}, kEdgeColor);
    }
}

void DrawOutput(DrawContext& dc, const std::string& output, const Rect& area, int32_t rowHeight)
{
    const Rect inner = Box(dc, area, kPanelWindowColor);
    std::vector<std::string> lines = Lines(output);
    // Each print ends with CR LF, which would leave an empty last line; dropping it keeps the
    // final printed line at the bottom.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    // The end of the output is scrolled into view.
    const int32_t fit = std::max(0, inner.Height() / std::max(1, rowHeight - 5));
    const size_t from = lines.size() > size_t(fit) ? lines.size() - size_t(fit) : 0;
    int32_t y = inner.top;
    for (size_t i = from; i < lines.size(); ++i, y += rowHeight - 5)
        Text(dc, {inner.left + 3, y, inner.right, y + rowHeight - 5}, lines[i], kPanelTextColor, 0);
}

std::string StateText(CControlPanel::State state)
{
    switch (state)
    {
    case CControlPanel::State::Paused:
        return "Paused";
    case CControlPanel::State::Ended:
        return "Ended";
    default:
        return "Running";
    }
}

bool Inside(const Rect& r, int32_t x, int32_t y)
{
    // Half-open: the right and bottom edges lie outside, as they do for the filled rectangles.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

Rect Inner(const Rect& r)
{
    return {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

// The context list's area under the tab headers.
Rect ContextListArea(const ControlPanelLayout& l)
{
    // This matches the inner area DrawContextList gets from Box over the view below the headers.
    return Inner({l.tabs.left, l.tabs.top + kTabHeaderHeight, l.tabs.right, l.tabs.bottom});
}

// The left edges of a list's columns and its right edge.
std::vector<int32_t> ColumnEdges(const ControlPanelLayout& l, int32_t list)
{
    if (list == kPanelContextList)
    {
        const Rect inner = ContextListArea(l);
        return {inner.left, inner.left + inner.Width() * 2 / 5, inner.right};
    }
    const Rect inner = Inner(l.conditions);
    const int32_t column = Metrics().columnWidth;
    // Three columns for conditions, four edges in all; the last edge is held to the inner right,
    // so a point beyond it hits no column.
    return {inner.left, inner.left + column, inner.left + 2 * column,
            std::min(inner.right, inner.left + 3 * column)};
}

void DrawEditing(DrawContext& dc, const ControlPanelLayout& l, const ControlPanelEditing& e)
{
    if (e.selectedCondition >= 0)
    {
        const Rect inner = Inner(l.conditions);
        const int32_t L = Metrics().lineHeight;
        // The +1 skips the header row.
        const int32_t top = inner.top + L * (e.selectedCondition + 1);
        if (top < inner.bottom)
            Frame(dc, {inner.left, top, inner.right, std::min(inner.bottom, top + L)}, kPanelTextColor);
    }
    if (!e.liveScript.empty() || e.liveScriptFocused)
    {
        const Rect box = Inner(l.liveScript);
        if (const std::optional<DpiFont> font = FixedFont())
            dc.SetFont(font->spec);
        Text(dc, {box.left + 3, box.top, box.right, box.bottom}, e.liveScript, kPanelTextColor, 0);
        if (e.liveScriptFocused)
        {
            // The caret after the text.
            const int32_t x = std::min(box.right - 2, box.left + 3 + dc.GetTextExtent(e.liveScript).cx);
            Fill(dc, {x, box.top + 4, x + 1, box.bottom - 4}, kPanelTextColor);
        }
        if (const std::optional<DpiFont> font = MessageFont())
            dc.SetFont(font->spec);
    }
    if (e.editList != kPanelNone)
    {
        const Rect cell = ControlPanelCellRect(l, e.editList, e.editRow, e.editColumn);
        const Rect inner = Box(dc, cell, kPanelWindowColor);
        Text(dc, {inner.left + 3, inner.top, inner.right, inner.bottom}, e.editText, kPanelTextColor, 0);
        const int32_t x = std::min(inner.right - 2, inner.left + 3 + dc.GetTextExtent(e.editText).cx);
        Fill(dc, {x, inner.top + 3, x + 1, inner.bottom - 3}, kPanelTextColor);
    }
}
} // namespace

bool HitControlPanelCell(const CControlPanel& panel, const ControlPanelLayout& l, int32_t x, int32_t y,
                         int32_t& list, int32_t& row, int32_t& column)
{
    const int32_t L = Metrics().lineHeight;
    Rect area;
    // Conditions are tested first; the context list counts only while its tab is shown.
    if (Inside(Inner(l.conditions), x, y))
    {
        list = kPanelConditions;
        area = Inner(l.conditions);
    }
    else if (panel.GetSelectedTab() == 0 && Inside(ContextListArea(l), x, y))
    {
        list = kPanelContextList;
        area = ContextListArea(l);
    }
    else
        return false;
    if (y < area.top + L)
        return false; // the header
    // Example: area top 300 and L 20 give y 345 → (345 - 320) / 20 = row 1. The row is not checked
    // against the number of rows shown.
    row = (y - area.top - L) / L;
    const std::vector<int32_t> edges = ColumnEdges(l, list);
    for (size_t c = 0; c + 1 < edges.size(); ++c)
        if (x >= edges[c] && x < edges[c + 1])
        {
            column = int32_t(c);
            return true;
        }
    return false;
}

Rect ControlPanelCellRect(const ControlPanelLayout& l, int32_t list, int32_t row, int32_t column)
{
    const int32_t L = Metrics().lineHeight;
    const Rect area = list == kPanelContextList ? ContextListArea(l) : Inner(l.conditions);
    const std::vector<int32_t> edges = ColumnEdges(l, list);
    // The column is held within the list's columns. Example: column 5 in the two-column context
    // list becomes 1, and a negative column becomes 0.
    const size_t c = std::clamp<size_t>(size_t(std::max(0, column)), 0, edges.size() - 2);
    const int32_t top = area.top + L * (row + 1);
    return {edges[c], top, edges[c + 1], std::min(area.bottom, top + L)};
}

ControlPanelLayout MeasureControlPanel(int32_t clientWidth, int32_t clientHeight)
{
    const PanelMetrics& m = Metrics();
    // The status bar is taken off the height before the layout is computed, so B in the layout
    // excludes it.
    return ComputeControlPanelLayout(clientWidth, clientHeight - int32_t(kPanelStatusBarHeight), m.lineHeight,
                                     m.liveLabelWidth);
}

ControlPanelLayout DrawControlPanel(const CControlPanel& panel, const std::string& scriptText,
                                    Surface& surface, const ControlPanelEditing* editing)
{
    const ControlPanelLayout l = MeasureControlPanel(surface.GetWidth(), surface.GetHeight());
    std::unique_ptr<DrawContext> dc;
    // The layout is returned even when no context opens, so hit tests still work.
    if (DrawContext::Open(surface, dc) != tessaly::display::kOk || !dc)
        return l;
    const int32_t L = Metrics().lineHeight;
    Fill(*dc, surface.GetRect(), kPanelFaceColor);
    // Text is drawn without a background so that it does not cover the fills drawn under it.
    dc->SetBackgroundMode(tessaly::gfx::BackgroundMode::Transparent);
    if (const std::optional<DpiFont> font = MessageFont())
        dc->SetFont(font->spec);

    Button(*dc, l.pause, panel.GetPauseText(), panel.IsPauseEnabled());
    Button(*dc, l.step, "Step", panel.IsStepEnabled());
    // Exit is always enabled because OnExitButton acts in every state, closing the window once the
    // run has ended.
    Button(*dc, l.exit, "Exit", true);
    Button(*dc, l.abort, "Abort", panel.IsAbortEnabled());

    // The tabs and the view of the selected one.
    const Rect tabs = l.tabs;
    for (int32_t t = 0; t < 2; ++t)
    {
        const Rect head{tabs.left + 2 + t * kTabWidth, tabs.top, tabs.left + 2 + (t + 1) * kTabWidth,
                        tabs.top + kTabHeaderHeight};
        Fill(*dc, head, t == panel.GetSelectedTab() ? kPanelWindowColor : kButtonColor);
        Frame(*dc, head, kEdgeColor);
        Text(*dc, head, t == 0 ? "Context" : "Script", kPanelTextColor, tessaly::gfx::kDtCenter);
    }
    const Rect view{tabs.left, tabs.top + kTabHeaderHeight, tabs.right, tabs.bottom};
    if (!Empty(view))
    {
        if (panel.GetSelectedTab() == 1)
            DrawScriptView(*dc, panel, scriptText, view);
        else
            DrawContextList(*dc, panel, view, L);
    }

    Text(*dc, l.conditionsLabel, "Break Conditions:", kPanelTextColor, 0);
    DrawConditions(*dc, panel, l.conditions, L);
    Text(*dc, l.outputLabel, "Output:", kPanelTextColor, 0);
    DrawOutput(*dc, panel.GetOutput(), l.output, L);

    Text(*dc, l.liveScriptLabel, "Live Script:", kPanelTextColor, 0);
    Box(*dc, l.liveScript, panel.IsEvaluateEnabled() ? kPanelWindowColor : kPanelFaceColor);
    Button(*dc, l.evaluate, "Evaluate", panel.IsEvaluateEnabled());

    const Rect status{0, surface.GetHeight() - int32_t(kPanelStatusBarHeight), surface.GetWidth(),
                      surface.GetHeight()};
    Fill(*dc, {status.left, status.top, status.right, status.top + 1}, kEdgeColor);
    Text(*dc, {status.left + 4, status.top + 1, status.right, status.bottom}, StateText(panel.GetState()),
         kPanelTextColor, 0);
    // Editing overlays are drawn last so they appear above the lists and the live-script box.
    if (editing)
        DrawEditing(*dc, l, *editing);
    return l;
}

int32_t HitControlPanel(const ControlPanelLayout& l, int32_t x, int32_t y)
{
    const std::pair<const Rect*, int32_t> controls[] = {
        {&l.pause, kPanelPause},           {&l.step, kPanelStep},         {&l.exit, kPanelExit},
        {&l.abort, kPanelAbort},           {&l.evaluate, kPanelEvaluate}, {&l.liveScript, kPanelLiveScript},
        {&l.conditions, kPanelConditions}, {&l.tabs, kPanelTabs},
    };
    // The first control that contains the point wins, in the order of the array.
    for (const auto& [rect, id] : controls)
        if (Inside(*rect, x, y))
            return id;
    return kPanelNone;
}

int32_t HitControlPanelTab(const ControlPanelLayout& l, int32_t x, int32_t y)
{
    if (y < l.tabs.top || y >= l.tabs.top + kTabHeaderHeight)
        return -1;
    const int32_t t = (x - l.tabs.left - 2) / kTabWidth;
    // The check on x is needed because integer division truncates toward zero. Example: x = left +
    // 1 gives -1/70 = 0, which would otherwise count as tab 0.
    return x >= l.tabs.left + 2 && t >= 0 && t < 2 ? t : -1;
}
