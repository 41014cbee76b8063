/*
 * Cell specs as sums of product terms over factor-space levels. Each term is kept sorted, free of
 * duplicate cells, and unique in the spec's set, so equal specs compare equal. Product merges
 * terms pairwise, dropping products in which one space gets two different specific levels. Covers
 * checks that every term of another spec is reached by some term here, a wildcard cell covering
 * any level of its space. The text forms print a spec as a sum of terms.
 */
#include "design/lists/cell_spec.h"

#include <algorithm>

#include "design/lists/design_state.h"
#include "design/lists/factor_space.h"

namespace
{
uint32_t SpaceKey(const CFactorSpace* space)
{
    // A cell without a space sorts with key 0.
    return space ? space->GetNameKey() : 0;
}

bool SameSpace(const CCell& a, const CCell& b)
{
    return a.space == b.space;
}
} // namespace

bool CCell::IsWildcard() const
{
    return level == designkit::WildcardKey();
}

std::string CCell::GetText() const
{
    return (space ? space->GetSpaceName() : std::string()) + "(" + designkit::NameText(level) + ")";
}

bool operator<(const CCell& a, const CCell& b)
{
    const uint32_t ka = SpaceKey(a.space), kb = SpaceKey(b.space);
    if (ka != kb)
        return ka < kb;
    // Two distinct spaces with the same name key are still told apart by address, which keeps the
    // order strict.
    if (a.space != b.space)
        return std::less<const CFactorSpace*>()(a.space, b.space);
    return a.level < b.level;
}

bool operator==(const CCell& a, const CCell& b)
{
    return a.space == b.space && a.level == b.level;
}

CellSpec::CellSpec(const CCellTerm& term)
{
    AddTerm(term);
}

CellSpec::CellSpec(CFactorSpace* space, std::string_view levelName)
{
    Add(space, levelName);
}

void CellSpec::Add(const CellSpec& other)
{
    for (const CCellTerm& term : other.m_terms)
    {
        AddTerm(term);
    }
}

void CellSpec::Add(CFactorSpace* space, std::string_view levelName)
{
    AddTerm(CCellTerm{CCell{space, designkit::InternName(levelName)}});
}

void CellSpec::AddTerm(const CCellTerm& term)
{
    if (term.empty())
        return;
    // Sorting, then dropping equal neighbours, gives every copy of a term the same form, so the
    // set holds it once; an empty term is never stored.
    CCellTerm sorted = term;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    m_terms.insert(std::move(sorted));
}

bool CellSpec::MergeTerms(const CCellTerm& mine, const CCellTerm& other, CCellTerm& merged)
{
    // The merge starts from other's cells, and each of mine joins the cell of its space. A
    // wildcard on either side wins: mine {A(x)} with other {A(*), B(y)} gives {A(*), B(y)}.
    merged = other;
    for (const CCell& c : mine)
    {
        auto same =
            std::find_if(merged.begin(), merged.end(), [&](const CCell& m) { return SameSpace(m, c); });
        if (same == merged.end())
        {
            merged.push_back(c);
        }
        else if (*same == c || same->IsWildcard())
        {
            continue;
        }
        else if (c.IsWildcard())
        {
            *same = c;
        }
        else
        {
            // Two different specific levels of one space, such as A(x) and A(z), cannot hold
            // together, so the term is dropped.
            merged.clear();
            return false;
        }
    }
    std::sort(merged.begin(), merged.end());
    // Two empty terms merge to nothing and count as a failed merge.
    return !merged.empty();
}

CellSpec CellSpec::Product(const CellSpec& other) const
{
    CellSpec result;
    for (const CCellTerm& theirs : other.m_terms)
    {
        for (const CCellTerm& mine : m_terms)
        {
            CCellTerm merged;
            if (MergeTerms(mine, theirs, merged))
            {
                // The result is a set, so merges that come out equal are kept once.
                result.AddTerm(merged);
            }
        }
    }
    return result;
}

bool CellSpec::TermCovers(const CCellTerm& a, const CCellTerm& b)
{
    // Every cell of a must match a cell of b, or be a wildcard of that cell's space. {A(*)} covers
    // {A(x), B(y)}, but {A(x)} does not cover {A(*)}. An empty a covers any term.
    return std::all_of(a.begin(), a.end(),
                       [&](const CCell& ca)
                       {
                           return std::any_of(b.begin(), b.end(),
                                              [&](const CCell& cb)
                                              { return ca == cb || (SameSpace(ca, cb) && ca.IsWildcard()); });
                       });
}

bool CellSpec::Covers(const CellSpec& other) const
{
    if (m_terms.empty())
        return false;
    // A non-empty spec covers an empty one, since all_of over no terms is true.
    return std::all_of(other.m_terms.begin(), other.m_terms.end(),
                       [&](const CCellTerm& theirs)
                       {
                           return std::any_of(m_terms.begin(), m_terms.end(),
                                              [&](const CCellTerm& mine)
                                              { return TermCovers(mine, theirs); });
                       });
}

uint32_t CellSpec::LevelOfTerm(const CCellTerm& term, const CFactorSpace* space)
{
    for (const CCell& c : term)
    {
        // The first cell of the space is returned; a merged term has at most one.
        if (c.space == space)
            return c.level;
    }
    return designkit::WildcardKey();
}

std::string CellSpec::TermText(const CCellTerm& term)
{
    std::string text = "(";
    for (size_t i = 0; i < term.size(); ++i)
    {
        if (i)
            text += "*";
        // A term of A(x) and B(y) reads "(A(x)*B(y))".
        text += term[i].GetText();
    }
    return text + ")";
}

std::string CellSpec::GetText() const
{
    std::string text = "(";
    bool first = true;
    for (const CCellTerm& term : m_terms)
    {
        // Terms are joined by "+" inside an outer pair of parentheses; an empty spec gives "()".
        if (!first)
            text += "+";
        first = false;
        text += TermText(term);
    }
    return text + ")";
}
