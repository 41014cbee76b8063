/*
 * Builds a factor space whose levels are every combination of its child spaces' levels, holding
 * one counted reference to each child in m_factors. AddFactor rejects cycles and clashing
 * attribute names, then multiplies the table's own cell map rows by the child's size. Attribute
 * queries look in the table's own columns first, then ask each factor in order. Row numbers treat
 * the factors as digits of a mixed-radix number, first factor most significant, which
 * GetLevelIndex and GetLevelIndices both rely on. Shutdown and the destructor release the factors.
 */
#include "design/lists/factor_table.h"

#include <algorithm>
#include <climits>

#include "common/string_cache.h"
#include "design/lists/factor_exception.h"
#include "design/lists/order.h"

CFactorTable::~CFactorTable()
{
    ReleaseFactors();
}

void CFactorTable::ReleaseFactors()
{
    // Each factor was AddRef'd in AddFactor; clearing the vector afterwards keeps Shutdown
    // followed by the destructor from releasing twice.
    for (CFactorSpace* factor : m_factors)
        factor->Release();
    m_factors.clear();
}

void CFactorTable::Shutdown()
{
    ReleaseFactors();
    CFactorSpace::Shutdown();
}

void CFactorTable::AddFactor(CFactorSpace* space)
{
    if (!space)
        return;
    // Rejects the table itself and any space that already holds this table somewhere below it, so
    // the recursive queries cannot loop.
    if (space == this || space->ContainsSpace(this))
        throw CFactorException("A FactorTable cannot contain itself", this);
    std::vector<std::string> theirs, mine;
    space->GetAttribNames(theirs);
    // The table's names include every factor's names, so a clash with an earlier factor is caught
    // too; any clash throws before the table is changed.
    GetAttribNames(mine);
    for (const std::string& name : theirs)
    {
        if (CCaseInsStringCache::EqualNoCase(name, "Nested"))
            continue;
        for (const std::string& own : mine)
        {
            if (CCaseInsStringCache::EqualNoCase(name, own))
                designkit::ThrowDuplicateAttrib(space->GetSpaceName(), GetSpaceName(), name, this);
        }
    }
    // Existing rows are multiplied by the new factor's size, e.g. 6 rows and a factor of size 4
    // give 24; the added weights start at 1.
    GetCellMap().MultiplyRows(space->Size());
    Weights().resize(static_cast<size_t>(GetCellMap().GetRowCount()), 1);
    space->AddRef();
    m_factors.push_back(space);
}

namespace
{
int32_t SaturatingProduct(const std::vector<CFactorSpace*>& factors, int32_t (CFactorSpace::*size)() const)
{
    // An empty table has size 0, not the empty product 1.
    if (factors.empty())
        return 0;
    int64_t product = 1;
    for (const CFactorSpace* factor : factors)
    {
        product *= (factor->*size)();
        // Clamping after each step keeps the 64-bit product in range: sizes 70000 and 70000 give
        // 4.9e9, which clamps to INT32_MAX.
        product = std::clamp<int64_t>(product, INT32_MIN, INT32_MAX);
    }
    return static_cast<int32_t>(product);
}
} // namespace

bool CFactorTable::ContainsSpace(const CFactorSpace* space) const
{
    return std::any_of(m_factors.begin(), m_factors.end(),
                       [&](const CFactorSpace* f) { return f == space || f->ContainsSpace(space); });
}

int32_t CFactorTable::Size() const
{
    return SaturatingProduct(m_factors, &CFactorSpace::Size);
}

int32_t CFactorTable::SizeWithWeight() const
{
    return SaturatingProduct(m_factors, &CFactorSpace::SizeWithWeight);
}

void CFactorTable::CrossProduct(size_t first, std::vector<CellSpec>& out)
{
    out.clear();
    if (first >= m_factors.size())
        return;
    COrder* order = m_factors[first]->GetOrder();
    if (!order)
        designkit::ThrowNoFactorSpace("Order");
    // The last factor hands over all its remaining cells; each earlier factor draws one cell at a
    // time and crosses it with the product of the factors after it.
    if (first + 1 == m_factors.size())
    {
        order->TakeRemaining(out);
        return;
    }
    while (!order->IsEmpty())
    {
        const CellSpec drawn = order->GetNext();
        if (drawn.IsEmpty())
            break;
        std::vector<CellSpec> rest;
        // The recursion runs once per drawn cell, so later factors' orders are drawn from again
        // for every cell of this one.
        CrossProduct(first + 1, rest);
        for (const CellSpec& spec : rest)
            out.push_back(drawn.Product(spec));
    }
}

void CFactorTable::GetCellSpecArray(std::vector<CellSpec>& specs, std::vector<int32_t>& weights)
{
    CrossProduct(0, specs);
    // Every weight is 1, whatever the factors' own weights are.
    weights.assign(specs.size(), 1);
}

bool CFactorTable::HasAttrib(std::string_view name) const
{
    if (CFactorSpace::HasAttrib(name))
        return true;
    return std::any_of(m_factors.begin(), m_factors.end(),
                       [&](CFactorSpace* f) { return f->HasAttrib(name); });
}

bool CFactorTable::GetAttrib(const CellSpec& spec, std::string_view name, std::string& value)
{
    // A column of the table's own cell map wins over a factor attribute of the same name.
    if (GetCellMap().HasColumn(name))
        return CFactorSpace::GetAttrib(spec, name, value);
    for (CFactorSpace* factor : m_factors)
    {
        // A factor lacking the attribute throws; that is swallowed so the next factor is tried,
        // and false follows when none answers.
        try
        {
            if (factor->GetAttrib(spec, name, value))
                return true;
        }
        catch (const CNoSuchAttribute&)
        {
        }
    }
    return false;
}

bool CFactorTable::GetAttribLogFlag(std::string_view name)
{
    if (GetCellMap().HasColumn(name))
        return CFactorSpace::GetAttribLogFlag(name);
    for (CFactorSpace* factor : m_factors)
    {
        try
        {
            return factor->GetAttribLogFlag(name);
        }
        catch (const CNoSuchAttribute&)
        {
        }
    }
    // Reached only when neither an own column nor any factor knows the name.
    designkit::ThrowNoSuchAttribute(name, this);
}

void CFactorTable::SetAttribLogFlag(std::string_view name, bool flag)
{
    if (GetCellMap().HasColumn(name))
        return CFactorSpace::SetAttribLogFlag(name, flag);
    for (CFactorSpace* factor : m_factors)
    {
        // The flag goes to the first factor that accepts the name; a name nobody knows is ignored,
        // unlike in GetAttribLogFlag.
        try
        {
            factor->SetAttribLogFlag(name, flag);
            return;
        }
        catch (const CNoSuchAttribute&)
        {
        }
    }
}

void CFactorTable::PrepareCycle()
{
    // The table's cells are drawn from its factors' fresh cycles.
    for (CFactorSpace* factor : m_factors)
        factor->Reset();
    CFactorSpace::PrepareCycle();
}

void CFactorTable::BindNested(const CellSpec& spec, NestedSet& set, CContext* context)
{
    // Factors bind their nested sets before the table binds its own.
    for (CFactorSpace* factor : m_factors)
        factor->BindNested(spec, set, context);
    CFactorSpace::BindNested(spec, set, context);
}

int32_t CFactorTable::GetLevelIndex(const CellSpec& spec) const
{
    if (m_factors.empty())
        return -1;
    int64_t row = 0;
    for (const CFactorSpace* factor : m_factors)
    {
        const int32_t level = factor->GetLevelIndex(spec);
        if (level < 0)
            return -1;
        // Mixed radix: with factor sizes 3 and 4, levels 2 and 1 give row 2*4+1 = 9.
        row = row * factor->Size() + level;
    }
    // The 64-bit sum is never truncated; a row past INT32_MAX reports -1 instead.
    return row > INT32_MAX ? -1 : static_cast<int32_t>(row);
}

void CFactorTable::GetLevelIndices(const CellSpec& spec, std::vector<int32_t>& levels) const
{
    levels.clear();
    const int32_t size = Size();
    if (spec.IsEmpty())
    {
        // An empty spec selects every row.
        for (int32_t r = 0; r < size; ++r)
            levels.push_back(r);
        return;
    }
    // Per factor, the radix place of its level within a row number.
    std::vector<int64_t> place(m_factors.size(), 1);
    // The last factor's place is 1 and each earlier one is the product of the sizes after it:
    // sizes 3, 4, 5 give places 20, 5, 1.
    for (size_t f = m_factors.size(); f-- > 1;)
        place[f - 1] = place[f] * m_factors[f]->Size();
    for (const CCellTerm& term : spec.GetTerms())
    {
        // Counters start afresh for every term: the result is the union of
        // the rows of each term.
        std::vector<int32_t> counters(static_cast<size_t>(std::max(size, 0)), 0);
        int32_t restricting = static_cast<int32_t>(m_factors.size());
        const CellSpec single(term);
        for (size_t f = 0; f < m_factors.size(); ++f)
        {
            const CFactorSpace* factor = m_factors[f];
            std::vector<int32_t> listed;
            factor->GetLevelIndices(single, listed);
            // A factor listing all its levels does not restrict this term, so it is dropped from
            // the count a row must reach.
            if (static_cast<int32_t>(listed.size()) == factor->Size())
            {
                --restricting;
                continue;
            }
            const int32_t radix = factor->Size();
            for (int32_t level : listed)
            {
                // A level the factor does not have matches no row.
                if (level < 0 || level >= radix)
                    continue;
                for (int32_t r = 0; r < size; ++r)
                {
                    // Extracts this factor's digit: row 37 with places 20, 5, 1 and sizes 3, 4, 5
                    // gives levels 1, 3 and 2.
                    if ((r / place[f]) % radix == level)
                        ++counters[r];
                }
            }
        }
        for (int32_t r = 0; r < size; ++r)
        {
            // A row is kept when every restricting factor matched it; with no restricting factor
            // the target is 0 and every row is kept.
            if (counters[r] == restricting)
                levels.push_back(r);
        }
    }
    // Sorting and removing duplicates merges the rows the separate terms produced.
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
}

void CFactorTable::GetAttribNames(std::vector<std::string>& names) const
{
    // Own names come first, then each factor's in order; duplicates are not removed.
    CFactorSpace::GetAttribNames(names);
    for (const CFactorSpace* factor : m_factors)
        factor->GetAttribNames(names);
}
