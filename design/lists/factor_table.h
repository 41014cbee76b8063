// CFactorTable (script class FactorTable): crosses several factor spaces;
// its levels are every combination of its factors' levels (the first factor
// changing slowest), with attributes of its own per combination, and it
// shows its factors' attributes as its own.
#pragma once

#include <vector>

#include "design/lists/factor_space.h"

class TESSALY_EXPORT CFactorTable : public CFactorSpace
{
public:
    CFactorTable() = default;
    std::string GetTypeName() const override { return "FactorTable"; }

    // CDuplicateAttribException (table unchanged) when the space shows an
    // attribute the table already has, Nested aside.
    void AddFactor(CFactorSpace* space);
    const std::vector<CFactorSpace*>& GetFactors() const { return m_factors; }
    bool ContainsSpace(const CFactorSpace* space) const override;

    int32_t Size() const override;
    int32_t SizeWithWeight() const override;
    // The cross product of the factors' orders, each combination weight 1.
    void GetCellSpecArray(std::vector<CellSpec>& specs, std::vector<int32_t>& weights) override;
    bool HasAttrib(std::string_view name) const override;
    bool GetAttrib(const CellSpec& spec, std::string_view name, std::string& value) override;
    void SetAttribLogFlag(std::string_view name, bool flag) override;
    bool GetAttribLogFlag(std::string_view name) override;
    void PrepareCycle() override;
    void BindNested(const CellSpec& spec, NestedSet& set, CContext* context) override;
    int32_t GetLevelIndex(const CellSpec& spec) const override;
    // The union of the rows of each term; a level a factor lacks matches
    // no row.
    void GetLevelIndices(const CellSpec& spec, std::vector<int32_t>& levels) const override;
    void GetAttribNames(std::vector<std::string>& names) const override;
    void Shutdown() override;

protected:
    ~CFactorTable() override;

private:
    void CrossProduct(size_t first, std::vector<CellSpec>& out);
    void ReleaseFactors();

    std::vector<CFactorSpace*> m_factors; // counted
};
