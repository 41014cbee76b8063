// Deletions decide which cells of a factor space take part in a cycle and
// how often; triggers are the conditions that end a run or reset a space.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/rte_ptr.h"
#include "core/object/rte_weak_ptr.h"
#include "design/lists/cell_spec.h"
#include "platform/export.h"

class CClock;
class CFactorSpace;

class TESSALY_EXPORT CDeletion : public CRteObject
{
public:
    std::string GetTypeName() const override { return "Deletion"; }
    virtual void SetFactorSpace(CRteObject* space);
    // The kind's selection: may only change the weights.
    virtual void Apply(std::vector<CellSpec>& cells, std::vector<int32_t>& weights) = 0;
    // Rebuilds the cell list from the space's cells and weights.
    void Build();
    const std::vector<CellSpec>& GetCells() const { return m_cells; }
    int32_t Count() const { return static_cast<int32_t>(m_cells.size()); }
    CFactorSpace* GetSpace() const { return m_pSpace.Get(); }
    void Shutdown() override;

    // Weight 0 drops a cell, n above 1 stands n times in a row, 1 or a
    // negative weight once; cells without a weight stay once.
    static std::vector<CellSpec> Expand(const std::vector<CellSpec>& cells,
                                        const std::vector<int32_t>& weights);

protected:
    ~CDeletion() override = default;

private:
    // The list that owns this part; not counted, or the two would keep each
    // other alive.
    CRteWeakPtr<CFactorSpace> m_pSpace;
    std::vector<CellSpec> m_cells;
};

class TESSALY_EXPORT CNoDeletion : public CDeletion
{
public:
    std::string GetTypeName() const override { return "NoDeletion"; }
    void Apply(std::vector<CellSpec>&, std::vector<int32_t>&) override {}

protected:
    ~CNoDeletion() override = default;
};

class TESSALY_EXPORT CPickOne : public CDeletion
{
public:
    // Zero-based; the script's PickOne(n) passes n - 1.
    explicit CPickOne(int32_t index = 0) : m_nIndex(index < 0 ? 0 : index) {}
    std::string GetTypeName() const override { return "PickOne"; }
    void Apply(std::vector<CellSpec>& cells, std::vector<int32_t>& weights) override;
    int32_t GetIndex() const { return m_nIndex; }
    void SetIndex(int32_t index) { m_nIndex = index < 0 ? 0 : index; }

protected:
    ~CPickOne() override = default;

private:
    int32_t m_nIndex;
};

class TESSALY_EXPORT CLatinSquares : public CDeletion
{
public:
    explicit CLatinSquares(int32_t index = 0) : m_nIndex(index) {}
    std::string GetTypeName() const override { return "LatinSquares"; }
    void Apply(std::vector<CellSpec>& cells, std::vector<int32_t>& weights) override;
    int32_t GetIndex() const { return m_nIndex; }
    void SetIndex(int32_t index) { m_nIndex = index; }
    int32_t TotalSamplesNeeded() const;
    int32_t TotalRunsNeeded() const;

protected:
    ~CLatinSquares() override = default;

private:
    int32_t m_nIndex;
};

class TESSALY_EXPORT CTrigger : public CRteObject
{
public:
    std::string GetTypeName() const override { return "Trigger"; }
    virtual bool IsTriggered() = 0;
    // Records the baseline.
    virtual void Start() = 0;
    CFactorSpace* GetOwner() const { return m_pOwner; }
    // Not counted: the owner clears it when it lets the trigger go.
    void SetOwner(CFactorSpace* owner) { m_pOwner = owner; }

protected:
    ~CTrigger() override = default;

private:
    CFactorSpace* m_pOwner = nullptr;
};

class TESSALY_EXPORT CCycles : public CTrigger
{
public:
    explicit CCycles(int32_t n = 1) : m_n(n) {}
    std::string GetTypeName() const override { return "Cycles"; }
    bool IsTriggered() override;
    void Start() override;

protected:
    ~CCycles() override = default;

private:
    int32_t m_n;
    int32_t m_mark = 0;
};

class TESSALY_EXPORT CSamples : public CTrigger
{
public:
    explicit CSamples(int32_t n = 1) : m_n(n) {}
    std::string GetTypeName() const override { return "Samples"; }
    bool IsTriggered() override;
    void Start() override;

protected:
    ~CSamples() override = default;

private:
    int32_t m_n;
    int32_t m_mark = 0;
};

class TESSALY_EXPORT CTimed : public CTrigger
{
public:
    // "Unable to get real-time clock for timing." without a clock: pass
    // the run's realtime clock (qzxGetRealtimeClock) or a test's own.
    CTimed(uint32_t durationMs, CClock* clock);
    std::string GetTypeName() const override { return "Timed"; }
    // Elapsed time since Start, unsigned, so the millisecond counter's wrap
    // does not end (or prolong) a run early.
    bool IsTriggered() override;
    void Start() override;

protected:
    ~CTimed() override = default;

private:
    uint32_t m_duration;
    CClock* m_pClock;
    uint32_t m_mark = 0;
};
