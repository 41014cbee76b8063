// The windowed run's control panel model.
#include "display/engine/control_panel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

using tessaly::display::Rect;

namespace
{
constexpr std::string_view kComparisonTexts[] = {"",
                                                 "contains",
                                                 "does not contain",
                                                 "starts with",
                                                 "ends with",
                                                 "does not start with",
                                                 "does not end with",
                                                 "is",
                                                 "is not",
                                                 "equals",
                                                 "does not equal",
                                                 "less than",
                                                 "less than or equal",
                                                 "greater than",
                                                 "greater than or equal"};

bool PanelEqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// A decimal number read to the end of the text.
bool ReadWholeNumber(std::string_view text, double& out)
{
    const std::string s(text);
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end && *end == '\0';
}

Rect At(int32_t x, int32_t y, int32_t w, int32_t h)
{
    return {x, y, x + w, y + h};
}

int32_t CountLines(const std::string& text)
{
    if (text.empty())
        return 0;
    return static_cast<int32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}
} // namespace

// Any mode outside the table, negative or past its last entry, gives the empty text, the same text
// as None.
std::string_view BreakComparisonText(int32_t mode)
{
    return mode >= 0 && mode < int32_t(std::size(kComparisonTexts)) ? kComparisonTexts[mode] : "";
}

// The search starts at 1 so the empty text never maps onto None's entry; a text that matches
// nothing also comes back as 0, which is None.
int32_t BreakComparisonFromText(std::string_view text)
{
    for (int32_t i = 1; i < int32_t(std::size(kComparisonTexts)); ++i)
        if (PanelEqualsNoCase(text, kComparisonTexts[i]))
            return i;
    return 0;
}

bool TestBreakCondition(int32_t mode, std::string_view v, std::string_view c)
{
    // Both tests need the value to be at least as long as the condition text; an empty condition
    // text counts as both a prefix and a suffix of every value.
    const bool starts = v.size() >= c.size() && v.substr(0, c.size()) == c;
    const bool ends = v.size() >= c.size() && v.substr(v.size() - c.size()) == c;
    switch (static_cast<BreakComparison>(mode))
    {
    case BreakComparison::Contains:
        return v.find(c) != std::string_view::npos;
    case BreakComparison::DoesNotContain:
        return v.find(c) == std::string_view::npos;
    case BreakComparison::StartsWith:
        return starts;
    case BreakComparison::EndsWith:
        return ends;
    case BreakComparison::DoesNotStartWith:
        return !starts;
    case BreakComparison::DoesNotEndWith:
        return !ends;
    case BreakComparison::Is:
        return v == c;
    case BreakComparison::IsNot:
        return v != c;
    case BreakComparison::Equals:
    case BreakComparison::DoesNotEqual:
    case BreakComparison::LessThan:
    case BreakComparison::LessThanOrEqual:
    case BreakComparison::GreaterThan:
    case BreakComparison::GreaterThanOrEqual:
    {
        double a = 0, b = 0;
        if (!ReadWholeNumber(v, a) || !ReadWholeNumber(c, b))
            return false;
        switch (static_cast<BreakComparison>(mode))
        {
        case BreakComparison::Equals:
            return a == b;
        case BreakComparison::DoesNotEqual:
            return a != b;
        case BreakComparison::LessThan:
            return a < b;
        case BreakComparison::LessThanOrEqual:
            return a <= b;
        case BreakComparison::GreaterThan:
            return a > b;
        default:
            return a >= b;
        }
    }
    // None and any number outside the enum land here and never match.
    default:
        return false;
    }
}

// Rectangles are stacked upward from the live-script row at T. Example with R 800, B 600, L 20, w
// 60: T is 568, O is 537*2/8 = 134, so the output label sits at 434 and the output box at 454 with
// height 114; C is 405*3 = 1215, C/8 is 151, so the conditions label sits at 283 and the
// conditions box at 303; the tabs fill 29 to 283.
ControlPanelLayout ComputeControlPanelLayout(int32_t R, int32_t B, int32_t L, int32_t w)
{
    ControlPanelLayout l;
    const int32_t W = R - 2;
    const int32_t T = B - 32;
    l.pause = At(1, 1, 100, 28);
    l.step = At(109, 1, 100, 28);
    l.exit = At(217, 1, 100, 28);
    l.abort = At(325, 1, 100, 28);
    l.liveScriptLabel = At(1, B - 28, w + 5, L - 2);
    l.liveScript = At(w + 6, T + 2, R - w - 115, 28);
    l.evaluate = At(R - 101, T, 100, 28);
    const int32_t O = (T - 31) * 2 / 8;
    l.outputLabel = At(1, T - O, W, L - 2);
    l.output = At(1, T - O + L, W, O - L);
    const int32_t Y = T - O;
    const int32_t C = (Y - 29) * 3;
    l.conditionsLabel = At(1, Y - C / 8, W, L - 2);
    l.conditions = At(1, Y - C / 8 + L, W, C / 8 - L);
    l.tabs = At(1, 29, W, Y - C / 8 - 29);
    return l;
}

// The digit count is floor(log10(n)) + 1. Example: 120 lines gives 3 digits, and with digitWidth 8
// the margin is 30. Zero lines still reserve one digit.
int32_t ScriptMarginWidth(int32_t lineCount, int32_t digitWidth)
{
    const int32_t digits =
        lineCount > 0 ? static_cast<int32_t>(std::floor(std::log10(double(lineCount)))) + 1 : 1;
    return digits * digitWidth + 6;
}

CControlPanel::CControlPanel(ControlPanelServices services) : m_services(std::move(services))
{
    // The line count is taken once at construction and taken again on each pause.
    if (m_services.scriptText)
        m_nLineCount = CountLines(m_services.scriptText());
}

void CControlPanel::OnContext(int32_t kind, std::string_view name, const std::string* value)
{
    // Batches can nest. The counter never drops below zero, so an unmatched end is ignored, and
    // list redraw stays off while it is above zero.
    if (kind == 1)
    {
        ++m_nBatch;
        return;
    }
    if (kind == 2)
    {
        if (m_nBatch > 0)
            --m_nBatch;
        return;
    }
    if (kind != 0)
        return;
    // m_attributes is kept sorted by upper-case name, so the binary search finds either the entry
    // itself or the place where a new one must go to keep that order.
    const std::string upper = Upper(name);
    auto it = std::lower_bound(m_attributes.begin(), m_attributes.end(), upper,
                               [](const Attribute& a, const std::string& n) { return a.name < n; });
    const bool found = it != m_attributes.end() && it->name == upper;
    if (value)
    {
        if (found)
            it->value = *value;
        else
            m_attributes.insert(it, Attribute{upper, *value});
    }
    else if (found)
        m_attributes.erase(it);

    // Slots are filled from 0 with no gaps, so the first empty slot ends the scan. The condition's
    // attribute is compared to the name as given, without regard to case. Removing the attribute
    // clears the flag.
    bool matched = false;
    for (auto& slot : m_conditions)
    {
        if (!slot)
            break;
        if (!PanelEqualsNoCase(slot->attribute, name))
            continue;
        slot->matched = value && TestBreakCondition(slot->mode, *value, slot->value);
        matched = matched || slot->matched;
    }
    // One pause however many conditions matched.
    if (matched && m_services.enterDebugger)
        m_services.enterDebugger();
}

size_t CControlPanel::GetConditionCount() const
{
    return static_cast<size_t>(
        std::count_if(m_conditions.begin(), m_conditions.end(), [](const auto& c) { return c.has_value(); }));
}

size_t CControlPanel::GetConditionRows() const
{
    // Shows one empty row for typing a new condition, except when all ten slots are full.
    return std::min(GetConditionCount() + 1, kConditionSlots);
}

void CControlPanel::EditCondition(size_t row, int32_t column, const std::string& text)
{
    if (row >= kConditionSlots)
        return;
    auto& slot = m_conditions[row];
    if (column == 0 && text.empty())
    {
        if (slot)
            DeleteCondition(row);
        return;
    }
    // The row must equal the count so a new condition lands in the first empty slot and no gap
    // forms. Example: with 2 conditions, only row 2 can start one.
    if (!slot)
    {
        // Only the empty row after the last condition makes a new one, and
        // the comparison is chosen on an existing condition only.
        if (row != GetConditionCount() || text.empty() || column == 1)
            return;
        slot = BreakCondition{};
    }
    if (column == 0)
        slot->attribute = text;
    else if (column == 1)
        slot->mode = BreakComparisonFromText(text);
    else if (column == 2)
        slot->value = text;
}

void CControlPanel::DeleteCondition(size_t row)
{
    if (row >= kConditionSlots || !m_conditions[row])
        return;
    // Each later condition moves up one slot and the last slot is emptied, so the slots stay
    // filled without gaps.
    for (size_t i = row; i + 1 < kConditionSlots; ++i)
        m_conditions[i] = std::move(m_conditions[i + 1]);
    m_conditions[kConditionSlots - 1].reset();
}

void CControlPanel::OnPrint(std::string_view text)
{
    // Each bare LF becomes CR LF, and every print ends with its own CR LF. Example: "a\nb" is
    // stored as "a\r\nb\r\n".
    std::string converted;
    converted.reserve(text.size() + 2);
    for (char c : text)
    {
        if (c == '\n')
        {
            // A CR already in front of the LF stays one CR.
            if (converted.empty() || converted.back() != '\r')
                converted += '\r';
            converted += '\n';
        }
        else
            converted += c;
    }
    m_output += converted;
    m_output += "\r\n";
    // A long run prints without end: the oldest whole lines go, as an edit
    // box full to its limit would lose them, so the panel's memory stays
    // bounded.
    if (m_output.size() > kMaxOutput)
    {
        // The cut goes to the first line end at or after the point that would leave exactly
        // kMaxOutput bytes. Erasing through that CR LF leaves at most kMaxOutput bytes, starting
        // on a whole line.
        const size_t cut = m_output.find("\r\n", m_output.size() - kMaxOutput);
        m_output.erase(0, cut == std::string::npos ? m_output.size() - kMaxOutput : cut + 2);
    }
}

void CControlPanel::OnPause(const PausedScript& paused)
{
    m_paused = paused;
    m_state = State::Paused;
    // The debugger's line is shifted by the script's offset to give the line in the shown script
    // text; with no offset service it is used unchanged.
    const int32_t offset = m_services.scriptOffset ? m_services.scriptOffset(paused.script) : 0;
    m_nCurrentLine = paused.line - offset;
    if (m_services.scriptText)
        m_nLineCount = CountLines(m_services.scriptText());
    m_clrMarker = paused.threadActive ? kMarkerRunning : kMarkerPaused;
}

void CControlPanel::OnResume()
{
    m_paused.reset();
    // A resume that arrives after the run has ended leaves the state at Ended.
    if (m_state != State::Ended)
        m_state = State::Running;
    m_nCurrentLine = -1;
    m_historySelected.reset();
    if (m_services.raiseDisplays)
        m_services.raiseDisplays();
}

void CControlPanel::OnRunEnded()
{
    m_state = State::Ended;
    m_paused.reset();
    m_nTab = 1;
    // Example: a text of 10 lines puts the current line at 8. An empty script gives -1, which
    // means no line.
    m_nCurrentLine = std::max(-1, m_nLineCount - 2);
    m_clrMarker = kMarkerRunning;
}

void CControlPanel::OnPauseButton()
{
    if (m_state == State::Ended)
        return;
    // The one button toggles between the two: it leaves the debugger when debugging and enters it
    // otherwise.
    if (m_services.isDebugging && m_services.isDebugging())
    {
        if (m_services.exitDebugger)
            m_services.exitDebugger();
    }
    else if (m_services.enterDebugger)
        m_services.enterDebugger();
}

void CControlPanel::OnStepButton()
{
    if (m_state == State::Paused && m_services.requestStep)
        m_services.requestStep();
}

void CControlPanel::OnExitButton()
{
    // Once the run has ended, Exit and closing the window both close it; before that, they hand
    // the run a request instead.
    if (m_state == State::Ended)
    {
        if (m_services.closeWindow)
            m_services.closeWindow();
    }
    else if (m_services.setConditionalExit)
        m_services.setConditionalExit(-1);
}

void CControlPanel::OnAbortButton()
{
    if (m_state != State::Ended && m_services.setAbortState)
        m_services.setAbortState(-2);
}

void CControlPanel::OnClose()
{
    if (m_state == State::Ended)
    {
        if (m_services.closeWindow)
            m_services.closeWindow();
    }
    else if (m_services.setAbortState)
        m_services.setAbortState(-2);
}

void CControlPanel::Evaluate(const std::string& text)
{
    // m_paused must be set because execScript receives the paused record.
    if (m_state != State::Paused || !m_paused || text.empty())
        return;
    // The trailing empty entry, which holds what was being typed, is dropped before trimming, so
    // the history keeps at most kMaxHistory entries before the new line and its fresh empty entry
    // are added.
    if (!m_history.empty() && m_history.back().empty())
        m_history.pop_back();
    while (m_history.size() > kMaxHistory)
        m_history.erase(m_history.begin());
    m_history.push_back(text);
    m_history.emplace_back();
    m_historySelected.reset();
    if (m_services.print)
        m_services.print(">>> " + text);
    if (m_services.execScript)
        m_services.execScript(*m_paused, text);
}

std::optional<std::string> CControlPanel::HistoryUp(const std::string& typing)
{
    if (m_history.empty())
        return std::nullopt;
    size_t index;
    if (!m_historySelected)
    {
        // On the first Up, the current typing is saved into the last entry so that Down can come
        // back to it.
        m_history.back() = typing;
        index = m_history.size() - 1;
    }
    else
        index = *m_historySelected;
    // At the oldest entry, Up gives nothing and the selection stays where it is.
    if (index == 0)
        return std::nullopt;
    m_historySelected = index - 1;
    return m_history[index - 1];
}

std::optional<std::string> CControlPanel::HistoryDown()
{
    // Down stops at the last entry, which holds the typing saved by the first Up.
    if (!m_historySelected || *m_historySelected + 1 >= m_history.size())
        return std::nullopt;
    ++*m_historySelected;
    return m_history[*m_historySelected];
}

bool CControlPanel::EditAttributeValue(const std::string& name, const std::string& value)
{
    // Edits are refused unless paused; a missing service also answers false.
    if (m_state != State::Paused || !m_services.setAttribute)
        return false;
    return m_services.setAttribute(name, value);
}
