// Cells and cell specs: a cell names one level of one factor space
// (or every level, with the wildcard); a term is a product of cells (all
// these levels at once); a cell spec is a sum of terms. Orders
// hand them out, deletions build them, and factor spaces read them to find
// their levels. Inside the module they are plain values (an order keeps
// hundreds); CCellSpec is the script object that carries one.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/rte_object.h"
#include "platform/export.h"

class CFactorSpace;

struct CCell
{
    CFactorSpace* space = nullptr; // not counted
    uint32_t level = 0;            // interned level name; the wildcard key means every level

    bool IsWildcard() const;
    std::string GetText() const;
};

// Cells are ordered by their space's name key, then by level key.
bool operator<(const CCell& a, const CCell& b);
bool operator==(const CCell& a, const CCell& b);

// A term: cells in the order above, at most one per space once merged.
using CCellTerm = std::vector<CCell>;

class CellSpec
{
public:
    CellSpec() = default;
    explicit CellSpec(const CCellTerm& term);
    // The cell spec naming one cell (space, level name); the name is interned.
    CellSpec(CFactorSpace* space, std::string_view levelName);

    // The union: every non-empty term of other.
    void Add(const CellSpec& other);
    void Add(CFactorSpace* space, std::string_view levelName);
    void AddTerm(const CCellTerm& term);
    // The terms that merge each term of other with each term of this,
    // dropping empty merges.
    CellSpec Product(const CellSpec& other) const;
    // False when this is empty; else every term of other is covered by a
    // term of this.
    bool Covers(const CellSpec& other) const;
    bool IsEmpty() const { return m_terms.empty(); }
    const std::set<CCellTerm>& GetTerms() const { return m_terms; }
    void Clear() { m_terms.clear(); }
    std::string GetText() const;
    bool operator==(const CellSpec& other) const { return m_terms == other.m_terms; }

    // The level key of the term's cell of that space; the wildcard key when
    // the term has none (a cell of a table does not count for a list).
    static uint32_t LevelOfTerm(const CCellTerm& term, const CFactorSpace* space);
    // The merge of two terms; false when two different specific levels of
    // one space make it empty.
    static bool MergeTerms(const CCellTerm& mine, const CCellTerm& other, CCellTerm& merged);
    static bool TermCovers(const CCellTerm& a, const CCellTerm& b);
    static std::string TermText(const CCellTerm& term);

private:
    std::set<CCellTerm> m_terms;
};

// The script's CellSpec object.
class TESSALY_EXPORT CCellSpec : public CRteObject
{
public:
    CCellSpec() = default;
    explicit CCellSpec(const CellSpec& spec) : m_spec(spec) {}
    std::string GetTypeName() const override { return "CellSpec"; }
    CellSpec& Spec() { return m_spec; }
    const CellSpec& Spec() const { return m_spec; }

protected:
    ~CCellSpec() override = default;

private:
    CellSpec m_spec;
};
