/*
 * Base list orders and their concrete variants. COrder keeps a bounded history, newest first, and
 * a look-ahead of peeked cells, each marked if it begins a cycle the peek prepared. GetNext serves
 * peeked cells before calling the subclass's GenerateNext; PeekAhead calls GenerateNext with
 * m_bPeeking set, so RefillSpace prepares a cycle instead of resetting the space. The subclasses
 * fill a remaining list on Reset from the deletion's cells, the space's cell array or a text: in
 * sequence, rotated, as the k-th permutation, shuffled, drawn with replacement, or by explicit
 * index or level name.
 */
#include "design/lists/order.h"

#include <algorithm>
#include <cctype>

#include "common/random_number_generator.h"
#include "design/lists/deletion.h"
#include "design/lists/design_state.h"
#include "design/lists/factor.h"
#include "design/lists/factor_exception.h"

// Switching spaces resets the history size to the default.
void COrder::SetFactorSpace(CRteObject* space)
{
    m_pSpace = space;
    m_bHistorySizeSet = false;
    SetHistorySize(kDefaultHistorySize);
}

void COrder::SetHistorySize(int32_t n)
{
    m_bHistorySizeSet = true;
    // Clamped: -3 gives 0, anything above kMaxHistorySize gives kMaxHistorySize.
    m_nHistorySize = std::clamp(n, 0, kMaxHistorySize);
}

int32_t COrder::GetHistorySize() const
{
    if (m_bHistorySizeSet)
        return m_nHistorySize;
    // Only while no size was set does the history follow the space's size.
    return m_pSpace ? m_pSpace->Size() : 0;
}

CellSpec COrder::GetNext()
{
    CellSpec next;
    if (!m_lookAhead.empty())
    {
        Peeked peeked = PopPeeked();
        // Drawn now, the first cell of a cycle that a peek prepared begins
        // it, as the refill would have had nobody peeked.
        if (peeked.beginsCycle && m_pSpace)
            m_pSpace->BeginCycle();
        next = std::move(peeked.spec);
    }
    else
    {
        next = GenerateNext();
    }
    // An empty cell means nothing to come and is not recorded.
    if (!next.IsEmpty())
        AddToHistory(next);
    return next;
}

void COrder::AddToHistory(const CellSpec& spec)
{
    m_history.push_front(spec);
    // A size of 0 keeps no history; the oldest cells drop off the back.
    const size_t limit = static_cast<size_t>(std::max(GetHistorySize(), 0));
    while (m_history.size() > limit)
        m_history.pop_back();
}

// Index 0 is the newest drawn cell.
CellSpec COrder::GetPrevious(int32_t n) const
{
    if (n < 0 || static_cast<size_t>(n) >= m_history.size())
        throw CFactorException("History index out of bounds", m_pSpace);
    return m_history[n];
}

CellSpec COrder::PeekAhead(int32_t n)
{
    if (n < 1 || n > kMaxHistorySize)
        throw CFactorException("Peek ahead out of bounds", m_pSpace);
    // Generates only as many cells as are missing, so repeated peeks at the same depth reuse the
    // stored ones.
    while (m_lookAhead.size() < static_cast<size_t>(n))
    {
        struct Peeking
        {
            COrder* self;
            // The destructor clears the peeking flag even if GenerateNext throws.
            Peeking(COrder* order) : self(order)
            {
                self->m_bPeeking = true;
                self->m_bPreparedCycle = false;
            }
            ~Peeking() { self->m_bPeeking = false; }
        } peeking(this);
        CellSpec spec = GenerateNext();
        // Nothing to come (an empty space, or an order that cannot know yet)
        // is not kept: the draw that reaches it asks the order again.
        if (spec.IsEmpty())
            return spec;
        // m_bPreparedCycle was set by RefillSpace during this GenerateNext, marking this cell as
        // the first of a prepared cycle.
        PushPeeked(std::move(spec), m_bPreparedCycle);
    }
    return m_lookAhead[n - 1].spec;
}

// Treats every peeked cell as drawn, beginning each marked cycle on the way.
void COrder::Advance()
{
    while (!m_lookAhead.empty())
    {
        Peeked peeked = PopPeeked();
        if (peeked.beginsCycle && m_pSpace)
            m_pSpace->BeginCycle();
        AddToHistory(peeked.spec);
    }
}

std::vector<CellSpec> COrder::GetLookAhead() const
{
    std::vector<CellSpec> cells;
    cells.reserve(m_lookAhead.size());
    for (const Peeked& peeked : m_lookAhead)
        cells.push_back(peeked.spec);
    return cells;
}

void COrder::TakeLookAheadFrom(const COrder& other)
{
    m_lookAhead = other.m_lookAhead;
    m_nLookAheadInCycle = other.m_nLookAheadInCycle;
    m_nLookAheadCycles = other.m_nLookAheadCycles;
}

void COrder::BeginPreparedCycle()
{
    if (!NextBeginsPreparedCycle())
        return;
    m_lookAhead.front().beginsCycle = false;
    CountLookAhead();
}

void COrder::ForgetPreparedCycles()
{
    for (Peeked& peeked : m_lookAhead)
        peeked.beginsCycle = false;
    CountLookAhead();
}

// m_nLookAheadInCycle counts non-empty cells before the first marker, m_nLookAheadCycles counts
// markers: a, b, *c, d gives 2 and 1.
void COrder::CountLookAhead()
{
    m_nLookAheadInCycle = 0;
    m_nLookAheadCycles = 0;
    for (const Peeked& peeked : m_lookAhead)
    {
        if (peeked.beginsCycle)
            ++m_nLookAheadCycles;
        else if (m_nLookAheadCycles == 0 && !peeked.spec.IsEmpty())
            ++m_nLookAheadInCycle;
    }
}

// Keeps both counts without a full recount.
void COrder::PushPeeked(CellSpec spec, bool beginsCycle)
{
    if (beginsCycle)
        ++m_nLookAheadCycles;
    else if (m_nLookAheadCycles == 0 && !spec.IsEmpty())
        ++m_nLookAheadInCycle;
    m_lookAhead.push_back(Peeked{std::move(spec), beginsCycle});
}

COrder::Peeked COrder::PopPeeked()
{
    Peeked peeked = std::move(m_lookAhead.front());
    m_lookAhead.pop_front();
    // Once a marked cell is popped, the cells up to the next marker form the current cycle, so
    // both counts are recounted.
    if (peeked.beginsCycle)
        CountLookAhead();
    else if (!peeked.spec.IsEmpty())
        --m_nLookAheadInCycle;
    return peeked;
}

// The newest peeked cell if any, else the newest drawn, else null.
const CellSpec* COrder::CellBeforeNewCycle() const
{
    if (!m_lookAhead.empty())
        return &m_lookAhead.back().spec;
    if (!m_history.empty())
        return &m_history.front();
    return nullptr;
}

CFactorSpace* COrder::GetFactorSpace() const
{
    return m_pSpace.Acquire();
}

void COrder::Shutdown()
{
    m_pSpace = nullptr;
    CRteObject::Shutdown();
}

// Throws without a space; with needDeletion, also when the space has no deletion.
void COrder::CheckSpace(bool needDeletion) const
{
    if (!m_pSpace)
        designkit::ThrowNoFactorSpace("Order");
    if (needDeletion && !m_pSpace->GetDeletion())
        designkit::ThrowCantFindDeletion(m_pSpace->GetSpaceName());
}

// Assumes a space with a deletion, which each caller here checks first with CheckSpace(true).
const std::vector<CellSpec>& COrder::DeletionCells() const
{
    return m_pSpace->GetDeletion()->GetCells();
}

void COrder::RefillSpace()
{
    // An order that was never attached has nothing to refill from.
    if (!m_pSpace)
        designkit::ThrowNoFactorSpace("Order");
    // A peek must not reset the space, so it only prepares the cycle and flags it for PeekAhead.
    if (m_bPeeking)
    {
        m_pSpace->PrepareCycle();
        m_bPreparedCycle = true;
        return;
    }
    m_pSpace->Reset();
}

void CSequentialOrder::Reset()
{
    CheckSpace(true);
    SetRemaining(DeletionCells());
}

// Moves out the cells from m_next on and leaves the order empty.
std::vector<CellSpec> CSequentialOrder::TakeRemainingCells()
{
    std::vector<CellSpec> cells(std::make_move_iterator(m_remaining.begin() + m_next),
                                std::make_move_iterator(m_remaining.end()));
    m_remaining.clear();
    m_next = 0;
    return cells;
}

// Refills first when empty, so a full cycle is handed over rather than nothing.
void CSequentialOrder::TakeRemaining(std::vector<CellSpec>& cells)
{
    if (GeneratorIsEmpty())
        RefillSpace();
    cells = TakeRemainingCells();
}

CellSpec CSequentialOrder::GenerateNext()
{
    if (GeneratorIsEmpty())
        RefillSpace();
    // Still empty after the refill means the deletion has no cells.
    if (GeneratorIsEmpty())
        return CellSpec();
    return std::move(m_remaining[m_next++]);
}

void COffsetOrder::Reset()
{
    CSequentialOrder::Reset();
    std::vector<CellSpec> cells = TakeRemainingCells();
    // Rotates left by offset modulo size: 5 cells with offset 7 rotate by 2, giving c d e a b.
    // Offsets of 0 or less leave the order as is.
    if (!cells.empty() && m_nOffset > 0)
        std::rotate(cells.begin(), cells.begin() + (m_nOffset % static_cast<int32_t>(cells.size())),
                    cells.end());
    SetRemaining(std::move(cells));
}

namespace
{
// The k-th permutation in lexicographic order (0 is ascending), k reduced
// modulo n!: the same as k next-permutation steps, wrapping after the last,
// without taking them one by one.
std::vector<size_t> NthPermutation(size_t n, uint64_t k)
{
    std::vector<uint64_t> factorial(n + 1, 1);
    bool overflow = false;
    size_t limit = n; // factorial[i] valid (no overflow) for i <= limit
    for (size_t i = 1; i <= n; ++i)
    {
        // From 21 on, n! does not fit 64 bits; those entries are 0 and limit marks the last valid
        // one.
        if (!overflow && factorial[i - 1] > UINT64_MAX / i)
        {
            overflow = true;
            limit = i - 1;
        }
        factorial[i] = overflow ? 0 : factorial[i - 1] * i;
    }
    // Only a table that fits can reduce k; n = 0 gives 0! = 1 and an empty result.
    if (!overflow)
        k %= factorial[n];
    std::vector<size_t> pool(n);
    for (size_t i = 0; i < n; ++i)
        pool[i] = i;
    std::vector<size_t> result;
    result.reserve(n);
    for (size_t i = n; i > 0; --i)
    {
        // With n! beyond 64 bits, k is below (i-1)! for the leading places,
        // which therefore stay in ascending order.
        const size_t places = i - 1;
        size_t digit = 0;
        // Each place takes digit k / (i-1)! from the pool: n = 3, k = 3 gives 1, then 2, then 0,
        // the fourth permutation 1 2 0.
        if (places <= limit && factorial[places] != 0)
        {
            digit = static_cast<size_t>(k / factorial[places]);
            k %= factorial[places];
        }
        result.push_back(pool[digit]);
        pool.erase(pool.begin() + digit);
    }
    return result;
}
} // namespace

void CPermutationOrder::Reset()
{
    CheckSpace(true);
    const std::vector<CellSpec>& cells = DeletionCells();
    const int32_t offset = GetOffset();
    const std::vector<size_t> indices =
        NthPermutation(cells.size(), offset > 0 ? static_cast<uint64_t>(offset) : 0);
    std::vector<CellSpec> ordered;
    ordered.reserve(cells.size());
    for (size_t i : indices)
        ordered.push_back(cells[i]);
    SetRemaining(std::move(ordered));
}

void CRandomOrder::Reset()
{
    CheckSpace(true);
    std::vector<CellSpec> c = DeletionCells();
    const int32_t n = static_cast<int32_t>(c.size());
    CRandomNumberGenerator* random = designkit::GetRandomNumberGenerator();
    CFactorSpace* space = GetSpace();
    int32_t start = 0;
    // The cell before the new cycle is the newest peeked one when a peek
    // prepares the cycle (or cells peeked before a reset come first).
    const CellSpec* before = CellBeforeNewCycle();
    // Picks a first cell whose level differs from the cell before the new cycle, so no level
    // repeats across the cycle boundary.
    if (m_bNoRepeatAfterReset && before && n > 0)
    {
        const int32_t key = space->GetLevelIndex(*before);
        for (int32_t i = n - 1; i >= 1; --i)
        {
            // A matching pick moves to slot i, out of the next draw's range; if every cell
            // matches, the loop ends with no swap.
            const int32_t r = random->GetRandom(0, i);
            if (space->GetLevelIndex(c[r]) != key)
            {
                if (r != 0)
                    std::swap(c[r], c[0]);
                break;
            }
            if (r != i)
                std::swap(c[r], c[i]);
        }
        // The first slot is settled either way; the shuffle below leaves it alone.
        start = 1;
    }
    // A plain shuffle of the remaining slots from start on.
    for (int32_t i = start; i <= n - 2; ++i)
    {
        const int32_t r = random->GetRandom(i, n - 1);
        if (r != i)
            std::swap(c[i], c[r]);
    }
    SetRemaining(std::move(c));
}

void CRandomReplaceOrder::Reset()
{
    CheckSpace(true);
    m_cells = DeletionCells();
    // One cycle has as many draws as the deletion has cells.
    m_nDrawsLeft = static_cast<int32_t>(m_cells.size());
}

CellSpec CRandomReplaceOrder::GenerateNext()
{
    // A new cycle begins only when this cycle's draws are used up.
    if (m_nDrawsLeft == 0)
        RefillSpace();
    if (m_cells.empty())
        return CellSpec();
    const int32_t r =
        designkit::GetRandomNumberGenerator()->GetRandom(0, static_cast<int32_t>(m_cells.size()) - 1);
    // Draws are with replacement: the same cell may come any number of times in a cycle.
    if (m_nDrawsLeft > 0)
        --m_nDrawsLeft;
    return m_cells[std::clamp<int32_t>(r, 0, static_cast<int32_t>(m_cells.size()) - 1)];
}

void CRandomReplaceOrder::TakeRemaining(std::vector<CellSpec>& cells)
{
    // Only the draws not made yet: cells already peeked stay to come first.
    cells.clear();
    while (m_nDrawsLeft > 0)
    {
        cells.push_back(GenerateNext());
        if (!cells.back().IsEmpty())
            AddToHistory(cells.back());
    }
}

void CExplicitOrder::Reset()
{
    CheckSpace(false);
    CFactorSpace* space = GetSpace();
    std::vector<CellSpec> cells;
    std::vector<int32_t> weights;
    space->GetCellSpecArray(cells, weights);
    // Cells left over from the previous cycle stay in front; a bad index
    // keeps what was appended before it.
    std::vector<CellSpec> order = TakeRemainingCells();
    struct Keep
    {
        CExplicitOrder* self;
        std::vector<CellSpec>& cells;
        ~Keep() { self->SetRemaining(std::move(cells)); }
    } keep{this, order};
    const std::string& text = m_strText;
    size_t pos = 0;
    // With base 1, "3, 1 2" gives indices 2, 0 and 1.
    while (pos < text.size())
    {
        // A number: optional sign and digits; any other character is a
        // separator.
        size_t end = pos;
        if (text[end] == '+' || text[end] == '-')
            ++end;
        const size_t digits = end;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        if (end == digits)
        {
            // A lone sign or any other character is skipped one at a time.
            ++pos;
            continue;
        }
        int64_t value = 0;
        for (size_t i = digits; i < end; ++i)
            value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT64_C(1) << 40);
        if (text[pos] == '-')
            value = -value;
        // The error reports the index after the base was subtracted.
        const int64_t index = value - m_nIndexBase;
        if (index < 0 || index >= static_cast<int64_t>(cells.size()))
            throw CFactorException("ExplicitOrder: " + std::to_string(index) + " is not a valid index",
                                   space);
        order.push_back(cells[static_cast<size_t>(index)]);
        pos = end;
    }
}

void CExplicitOrderByName::Reset()
{
    // Run for its space and deletion checks; its cells are then discarded so only the named levels
    // remain.
    CSequentialOrder::Reset();
    (void)TakeRemainingCells();
    CFactor* list = dynamic_cast<CFactor*>(GetSpace());
    // Works only when the space is a CFactor.
    if (!list)
        throw CFactorException("ExplictOrderByName requires a Factor or List", GetSpace());
    std::vector<CellSpec> cells;
    std::vector<int32_t> weights;
    list->GetCellSpecArray(cells, weights);
    const std::string& text = GetText();
    size_t pos = 0;
    while (pos < text.size())
    {
        // Words are separated by any whitespace; trailing whitespace ends the loop.
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        size_t end = pos;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end == pos)
            break;
        const std::string word = text.substr(pos, end - pos);
        auto key = designkit::FindName(word);
        const int32_t level = key ? list->FindLevel(*key) : -1;
        // A word with no known name or no matching level throws; cells named before it stay
        // appended.
        if (level < 0)
            throw CFactorException("ExplicitOrderByName: " + word + " is not a level", list);
        AppendRemaining(cells[level]);
        pos = end;
    }
}
