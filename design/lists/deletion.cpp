/*
 * Deletions turn a factor space's cells and weights into the ordered cell list a cycle draws from,
 * and triggers test whether a count or time has passed since a baseline. Build asks the space for
 * cells and weights, lets the kind's Apply change the weights, then Expand repeats or drops cells
 * by weight. PickOne keeps one cell by index; LatinSquares keeps the cells covered by rotated
 * combinations of a factor table's factors. Each trigger's Start records a mark from its owner or
 * clock, and IsTriggered compares the current value with it.
 */
#include "design/lists/deletion.h"

#include <algorithm>

#include "core/runtime/clock.h"
#include "design/lists/factor_exception.h"
#include "design/lists/factor_space.h"
#include "design/lists/factor_table.h"
#include "design/lists/order.h"

void CDeletion::SetFactorSpace(CRteObject* space)
{
    m_pSpace = space;
}

void CDeletion::Shutdown()
{
    m_pSpace = nullptr;
    CRteObject::Shutdown();
}

std::vector<CellSpec> CDeletion::Expand(const std::vector<CellSpec>& cells,
                                        const std::vector<int32_t>& weights)
{
    std::vector<CellSpec> expanded;
    expanded.reserve(cells.size());
    for (size_t i = 0; i < cells.size(); ++i)
    {
        const int32_t weight = i < weights.size() ? weights[i] : 1;
        if (weight == 0)
            continue;
        const int32_t copies = weight > 1 ? weight : 1;
        for (int32_t k = 0; k < copies; ++k)
            expanded.push_back(cells[i]);
    }
    return expanded;
}

void CDeletion::Build()
{
    // Cleared first, so a build that raises for want of a space leaves no cells from an earlier
    // build.
    m_cells.clear();
    if (!m_pSpace)
        designkit::ThrowNoFactorSpace("Deletion");
    std::vector<CellSpec> cells;
    std::vector<int32_t> weights;
    m_pSpace->GetCellSpecList(cells, weights);
    Apply(cells, weights);
    // For cells A, B, C with weights {2, 0} the list is A, A, C: C has no weight and stays once.
    m_cells = Expand(cells, weights);
}

void CPickOne::Apply(std::vector<CellSpec>&, std::vector<int32_t>& weights)
{
    const int32_t size = GetSpace() ? GetSpace()->Size() : 0;
    // Every weight becomes 0 and only the index modulo the space size is set back to 1: index 5 in
    // a space of 4 keeps cell 1; an empty space keeps nothing.
    std::fill(weights.begin(), weights.end(), 0);
    if (size <= 0)
        return;
    const size_t picked = static_cast<size_t>(m_nIndex % size);
    if (picked < weights.size())
        weights[picked] = 1;
}

namespace
{
CFactorTable* TableOf(CDeletion* deletion)
{
    // Latin squares need a table's factors; any other space raises.
    CFactorTable* table = dynamic_cast<CFactorTable*>(deletion->GetSpace());
    if (!table)
        designkit::ThrowLatinSquaresTablesOnly(deletion->GetSpace());
    return table;
}
} // namespace

void CLatinSquares::Apply(std::vector<CellSpec>& cells, std::vector<int32_t>& weights)
{
    CFactorTable* table = TableOf(this);
    // k starts as the square's index and is divided down factor by factor.
    int64_t k = m_nIndex;
    std::vector<CellSpec> combinations;
    for (CFactorSpace* factor : table->GetFactors())
    {
        std::vector<CellSpec> f;
        std::vector<int32_t> fw;
        factor->GetCellSpecArray(f, fw);
        const int64_t m = static_cast<int64_t>(f.size());
        if (m == 0)
            continue;
        if (combinations.empty())
        {
            combinations = f;
            continue;
        }
        const int64_t n = static_cast<int64_t>(combinations.size());
        std::vector<CellSpec> joined;
        const int64_t count = std::max(n, m);
        joined.reserve(static_cast<size_t>(count));
        // With 2 combinations, a factor of 3 cells and k = 1, the rows pair combination 0 with
        // cell 1, combination 1 with cell 2 and combination 0 with cell 0; k then becomes 1 / 2 =
        // 0.
        for (int64_t a = 0; a < count; ++a)
        {
            // The index may be negative: keep the rotation within 0..m-1.
            const int64_t rotation = (((k + a) % m) + m) % m;
            joined.push_back(combinations[a % n].Product(f[rotation]));
        }
        combinations.swap(joined);
        k /= std::min(n, m);
    }
    // Cells past the end of the weights are not reached and stay once in Expand.
    for (size_t i = 0; i < cells.size() && i < weights.size(); ++i)
    {
        const bool kept =
            std::any_of(combinations.begin(), combinations.end(),
                        [&](const CellSpec& combination) { return combination.Covers(cells[i]); });
        if (!kept)
            weights[i] = 0;
    }
}

int32_t CLatinSquares::TotalSamplesNeeded() const
{
    CFactorTable* table = TableOf(const_cast<CLatinSquares*>(this));
    int32_t largest = 0;
    for (CFactorSpace* factor : table->GetFactors())
        largest = std::max(largest, factor->Size());
    return largest;
}

int32_t CLatinSquares::TotalRunsNeeded() const
{
    const int32_t samples = TotalSamplesNeeded();
    // With 12 cells and a largest factor of 4, 3 runs are needed; 0 when the largest factor has no
    // cells.
    return samples == 0 ? 0 : GetSpace()->Size() / samples;
}

bool CCycles::IsTriggered()
{
    CFactorSpace* owner = GetOwner();
    if (!owner)
        return false;
    // With n = 3, two cycles since Start trigger only when the order has no cells left.
    const int32_t d = owner->GetCycleCount() - m_mark;
    const bool exhausted = owner->GetOrder() && owner->GetOrder()->Count() == 0;
    return d >= m_n || (exhausted && d == m_n - 1);
}

void CCycles::Start()
{
    m_mark = GetOwner() ? GetOwner()->GetCycleCount() : 0;
}

bool CSamples::IsTriggered()
{
    CFactorSpace* owner = GetOwner();
    return owner && owner->GetSampleCount() - m_mark >= m_n;
}

void CSamples::Start()
{
    m_mark = GetOwner() ? GetOwner()->GetSampleCount() : 0;
}

CTimed::CTimed(uint32_t durationMs, CClock* clock) : m_duration(durationMs), m_pClock(clock)
{
    if (!clock)
        throw CFactorException("Unable to get real-time clock for timing.");
}

bool CTimed::IsTriggered()
{
    // Elapsed time, unsigned: correct across the counter's wrap.
    return m_pClock->GetTime() - m_mark > m_duration;
}

void CTimed::Start()
{
    m_mark = m_pClock->GetTime();
}
