/*
 * Holds the interactive list dialog's state apart from any window: the "Current" queue of level
 * numbers, the start offset into it, and the chosen unit and action, all seeded from
 * InteractiveDialogData. The editing commands check each level and row index and skip those out of
 * range rather than fail. Run, DefaultAnswer and RunImmediate turn this state into an
 * InteractiveDialogResult whose mode packs unit and action as (unit << 1) | action. The layout is
 * computed only from the client size and the measured text metrics.
 */
#include "design/lists/interactive_dialog_model.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/random_number_generator.h"
#include "platform/text/format.h"

namespace designkit
{
InteractiveDialogModel::InteractiveDialogModel(const InteractiveDialogData& data)
    : m_data(data), m_current(data.current), m_nStartOffset(data.startOffset)
{
    // Bit 0 of mode is the action and bits 1-2 the unit; mode 5 gives unit 2 and action 1.
    SetUnit((data.mode >> 1) & 3);
    m_nAction = data.mode & 1;
    // The stored offset may lie past the queue; it is clamped to 0..size.
    ClampStartOffset();
}

int32_t InteractiveDialogModel::RemainingUses(int32_t level) const
{
    if (level < 0 || static_cast<size_t>(level) >= m_data.levels.size())
        return 0;
    // Both earlier runs and rows queued now count as uses; weight 3 with one row in History and
    // one in Current leaves 1, and over-queuing goes negative.
    const auto used = std::count(m_data.history.begin(), m_data.history.end(), level) +
                      std::count(m_current.begin(), m_current.end(), level);
    return m_data.levels[level].weight - static_cast<int32_t>(used);
}

std::string InteractiveDialogModel::SamplesLabel() const
{
    return tessaly::Format("%i Samples for", static_cast<int32_t>(m_current.size()));
}

void InteractiveDialogModel::ClampStartOffset()
{
    m_nStartOffset = std::clamp(m_nStartOffset, 0, static_cast<int32_t>(m_current.size()));
}

void InteractiveDialogModel::SetUnit(int32_t unit)
{
    // Any value outside 1..3 falls back to 2.
    m_nUnit = unit >= 1 && unit <= 3 ? unit : 2;
}

void InteractiveDialogModel::Add(const std::vector<int32_t>& levels)
{
    for (int32_t level : levels)
    {
        if (level >= 0 && static_cast<size_t>(level) < m_data.levels.size())
            m_current.push_back(level);
    }
}

void InteractiveDialogModel::AddRemainingWeight(const std::vector<int32_t>& levels)
{
    for (int32_t level : levels)
    {
        // Tops each level up to its weight; a level already at or over it adds nothing.
        for (int32_t n = RemainingUses(level); n > 0; --n)
            m_current.push_back(level);
    }
}

void InteractiveDialogModel::Remove(const std::set<int32_t>& rows)
{
    // Erasing from the highest row down keeps the lower row numbers valid.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    {
        if (*it >= 0 && static_cast<size_t>(*it) < m_current.size())
            m_current.erase(m_current.begin() + *it);
    }
    ClampStartOffset();
}

void InteractiveDialogModel::RemoveAll()
{
    m_current.clear();
    m_nStartOffset = 0;
}

namespace
{
// The rows that exist, in order.
std::vector<int32_t> ValidRows(const std::set<int32_t>& rows, size_t size)
{
    std::vector<int32_t> valid;
    for (int32_t row : rows)
    {
        if (row >= 0 && static_cast<size_t>(row) < size)
            valid.push_back(row);
    }
    return valid;
}

// Takes the rows out (keeping their order) and puts them back at `at`
// (a position in what is left); answers their new positions.
std::set<int32_t> MoveRowsTo(std::vector<int32_t>& current, const std::vector<int32_t>& rows, size_t at)
{
    std::vector<int32_t> moved, rest;
    size_t r = 0;
    for (size_t i = 0; i < current.size(); ++i)
    {
        // The rows come sorted from a set, so one forward pass with cursor r picks them out.
        if (r < rows.size() && static_cast<size_t>(rows[r]) == i)
        {
            moved.push_back(current[i]);
            ++r;
        }
        else
        {
            rest.push_back(current[i]);
        }
    }
    // Clamping lets MoveBottom pass the full size and simply append.
    at = std::min(at, rest.size());
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at), moved.begin(), moved.end());
    current = std::move(rest);
    std::set<int32_t> positions;
    for (size_t i = 0; i < moved.size(); ++i)
        positions.insert(static_cast<int32_t>(at + i));
    return positions;
}
} // namespace

std::set<int32_t> InteractiveDialogModel::MoveUp(const std::set<int32_t>& rows)
{
    const auto valid = ValidRows(rows, m_current.size());
    if (valid.empty())
        return {};
    // Inserting at first-1 in what remains lifts the block one place: rows {2,3} of 5 land at 1
    // and 2; a block starting at row 0 stays at the top.
    const size_t at = valid.front() > 0 ? static_cast<size_t>(valid.front() - 1) : 0;
    return MoveRowsTo(m_current, valid, at);
}

std::set<int32_t> InteractiveDialogModel::MoveDown(const std::set<int32_t>& rows)
{
    const auto valid = ValidRows(rows, m_current.size());
    if (valid.empty())
        return {};
    // One place down: after the row that followed the first selected one
    // once the selection is taken out.
    const size_t at = static_cast<size_t>(valid.front()) + 1;
    return MoveRowsTo(m_current, valid, at);
}

std::set<int32_t> InteractiveDialogModel::MoveTop(const std::set<int32_t>& rows)
{
    return MoveRowsTo(m_current, ValidRows(rows, m_current.size()), 0);
}

std::set<int32_t> InteractiveDialogModel::MoveBottom(const std::set<int32_t>& rows)
{
    return MoveRowsTo(m_current, ValidRows(rows, m_current.size()), m_current.size());
}

bool InteractiveDialogModel::StartHere(const std::set<int32_t>& rows)
{
    const auto valid = ValidRows(rows, m_current.size());
    // Also comparing rows.size() rejects one valid row given together with out-of-range ones.
    if (valid.size() != 1 || rows.size() != 1)
        return false;
    m_nStartOffset = valid.front();
    return true;
}

bool InteractiveDialogModel::DuplicateSelection(const std::set<int32_t>& rows)
{
    const auto valid = ValidRows(rows, m_current.size());
    // All rows must exist and be contiguous: {2,3,4} passes, while {2,4} fails since 4-2+1 is not
    // 2.
    if (valid.empty() || valid.size() != rows.size() ||
        valid.back() - valid.front() + 1 != static_cast<int32_t>(valid.size()))
        return false;
    std::vector<int32_t> copy(m_current.begin() + valid.front(), m_current.begin() + valid.back() + 1);
    // The copy goes right after the block, so rows {1,2} of [a,b,c,d] give [a,b,c,b,c,d].
    m_current.insert(m_current.begin() + valid.back() + 1, copy.begin(), copy.end());
    return true;
}

void InteractiveDialogModel::ShuffleLevels(std::vector<int32_t>& levels, CRandomNumberGenerator* generator)
{
    const int32_t n = static_cast<int32_t>(levels.size());
    for (int32_t i = 0; i + 1 < n; ++i)
    {
        // j lies in 0..n-i-1, so i+j stays inside the vector; std::rand stands in when no
        // generator is given.
        const int32_t j = generator ? generator->GetRandomInt(n - i) : std::rand() % (n - i);
        std::swap(levels[i], levels[i + j]);
    }
}

void InteractiveDialogModel::Shuffle()
{
    ShuffleLevels(m_current, m_data.generator);
}

InteractiveDialogResult InteractiveDialogModel::Run(const std::string& quantityText) const
{
    InteractiveDialogResult result;
    // An empty queue answers the default-constructed result, with chosen left false.
    if (m_current.empty())
        return result;
    result.chosen = true;
    result.levels = m_current;
    result.quantity = m_data.quantity;
    // A decimal integer, trailing white space allowed.
    const char* begin = quantityText.c_str();
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    // Leading white space is refused because strtol would skip it, and values beyond int32 are
    // refused: "12 " is read, while " 12" and "12x" keep the opening quantity.
    bool valid = end != begin && value >= INT32_MIN && value <= INT32_MAX &&
                 !std::isspace(static_cast<unsigned char>(*begin));
    for (const char* p = end; valid && p && *p; ++p)
        valid = std::isspace(static_cast<unsigned char>(*p)) != 0;
    if (valid)
        result.quantity = static_cast<int32_t>(value);
    result.mode = (m_nUnit << 1) | m_nAction;
    result.startOffset = m_nStartOffset;
    return result;
}

InteractiveDialogResult InteractiveDialogModel::DefaultAnswer(std::string& logLine) const
{
    static const char* const kUnits[] = {"", "Samples", "Cycles", "Seconds"};
    // Empty text reads no digits, so the quantity shown at opening is kept.
    InteractiveDialogResult result = Run({});
    result.mode &= ~1;
    std::string answer = "Abort (\"Current\" is empty)";
    if (result.chosen)
    {
        // The start row is shown counting from 1, and the unit name is picked by mode bits 1-2.
        answer = tessaly::Format("Run %i rows from row %i, %i %s then %s",
                                 static_cast<int32_t>(result.levels.size()), result.startOffset + 1,
                                 result.quantity, kUnits[(result.mode >> 1) & 3],
                                 (result.mode & 1) ? "Return" : "Terminate");
    }
    logLine = "dialog: InteractiveListDialog: " + m_data.listName + " -> " + answer +
              " (no one to ask: default answer)";
    return result;
}

InteractiveDialogResult InteractiveDialogModel::RunImmediate(int32_t flags,
                                                             const std::vector<int32_t>& selectedLevels)
{
    // An immediate run first empties "Current" and resets its offset.
    RemoveAll();
    std::vector<int32_t> levels;
    if (flags & kSelectedOnly)
    {
        // The set sorts the selection and drops repeated levels before the range check.
        std::set<int32_t> sorted(selectedLevels.begin(), selectedLevels.end());
        for (int32_t level : sorted)
        {
            if (level >= 0 && static_cast<size_t>(level) < m_data.levels.size())
                levels.push_back(level);
        }
    }
    else
    {
        for (size_t i = 0; i < m_data.levels.size(); ++i)
            levels.push_back(static_cast<int32_t>(i));
    }
    if (flags & kWithRemainingUses)
    {
        std::vector<int32_t> remaining;
        for (int32_t level : levels)
        {
            if (RemainingUses(level) > 0)
                remaining.push_back(level);
        }
        // None left anywhere: all of them.
        if (!remaining.empty())
            levels = std::move(remaining);
    }
    if (flags & kShuffled)
        ShuffleLevels(levels, m_data.generator);
    if ((flags & kFirstOnly) && levels.size() > 1)
        levels.resize(1);
    InteractiveDialogResult result;
    result.chosen = !levels.empty();
    result.levels = std::move(levels);
    result.quantity = 1;
    // Immediate runs always use unit 2, quantity 1 and offset 0; only the action comes from the
    // dialog.
    result.mode = (2 << 1) | m_nAction;
    result.startOffset = 0;
    return result;
}

InteractiveDialogLayout InteractiveDialogLayout::Compute(const Metrics& m)
{
    InteractiveDialogLayout l;
    const int32_t W = m.width;
    const int32_t H = m.height;
    const int32_t u = (m.letterWidth + 18) / 2;
    const int32_t r = m.letterHeight + 10;
    // With letterWidth 8, letterHeight 16 and a 400 by 300 area: u is 13, r is 26, b is 91 since
    // 400 is under 520, f is 137 and t is 26.
    const int32_t b = W < 40 * u ? 7 * u : 8 * u;
    const int32_t f = (H - r) / 2;
    // t is r or r + 1, taking up the odd pixel left after the two list bands of height f.
    const int32_t t = H - 2 * f;
    l.title = {2 * u, 0, W - 10 * u, r};
    l.runCount = {W - 8 * u, 0, 8 * u - 4, r};
    l.available = {0, t, W, f - r};
    // The first button row sits at the bottom of the available list's band.
    const int32_t buttons = t + f - r;
    l.removeAll = {0, buttons, b - 1, r};
    l.add = {b, buttons, b - 1, r};
    l.remove = {2 * b, buttons, b - 1, r};
    l.shuffle = {3 * b, buttons, b - 1, r};
    l.runNext = {W - b, buttons, b - 1, r};
    l.queue = {0, t + f, W, f - r};
    const int32_t bottom = H - r;
    const int32_t s = m.samplesText, z = m.digitsText, mw = m.unitText, n = m.thenText;
    // The bottom row runs left to right, each control's x being the widths before it plus fixed
    // gaps.
    l.samplesLabel = {0, bottom, s, r};
    l.quantity = {s + 3, bottom + 1, z + 10, r - 2};
    l.unit = {s + z + 16, bottom, mw + 50, r};
    l.then = {s + z + mw + 69, bottom + 1, n + 10, r - 2};
    l.action = {s + z + mw + 69 + n + 13, bottom, m.actionText + 50, r};
    l.run = {W - 2 * b, bottom, b - 1, r};
    l.abort = {W - b, bottom, b - 1, r};
    return l;
}
} // namespace designkit
