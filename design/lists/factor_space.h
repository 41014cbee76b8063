// CFactorSpace: the common base of everything that chooses trials (lists and
// factor tables). It owns its levels' attribute table, an order, a deletion,
// a terminate and a reset trigger, and runs the sample loop that publishes
// each level's attributes in the experiment context and runs the level's
// procedure.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/rte_ptr.h"
#include "core/runtime/runnable.h"
#include "design/lists/cell_map.h"
#include "design/lists/cell_spec.h"
#include "platform/export.h"
#include "quill/qzvm.h"

class CContext;
class COrder;
class CDeletion;
class CTrigger;
class CRteEvent;

class TESSALY_EXPORT CFactorSpace : public CRteRunnableObject
{
public:
    // The spaces of one nesting depth, without repetition, ordered by name key.
    using NestedSet = std::map<uint32_t, CFactorSpace*>;

    CFactorSpace();

    // Makes the attribute table, a NoDeletion and a SequentialOrder, the
    // column Nested (not logged), and enters the space in the registry.
    void InitFactorSpace(std::string_view name);
    // The same with "Factor" and the module's counter.
    void InitFactorSpace();

    uint32_t GetNameKey() const { return m_nameKey; }
    // The space's name as first interned.
    std::string GetSpaceName() const;
    // The script's Name: a name that another space holds is refused with
    // nothing changed; otherwise the object name is set and the registry
    // entry moves to the new name.
    void SetSpaceName(std::string_view name);
    void OnNameSet() override;

    virtual int32_t Size() const = 0;
    virtual int32_t SizeWithWeight() const = 0;
    // One cell spec per selectable item, with its weight.
    virtual void GetCellSpecArray(std::vector<CellSpec>& specs, std::vector<int32_t>& weights) = 0;
    virtual void GetCellSpecList(std::vector<CellSpec>& specs, std::vector<int32_t>& weights)
    {
        GetCellSpecArray(specs, weights);
    }
    virtual bool HasAttrib(std::string_view name) const;
    // The value for the one level that spec names; false when it names no
    // single level or the attribute does not exist.
    virtual bool GetAttrib(const CellSpec& spec, std::string_view name, std::string& value);
    bool GetCurrentAttrib(std::string_view name, std::string& value);
    // Draws the order's next cell (advancing it) and reads there.
    bool GetNextAttrib(std::string_view name, std::string& value);
    bool GetPrevAttrib(std::string_view name, std::string& value, int32_t n);
    bool PeekAttrib(std::string_view name, std::string& value, int32_t n);
    virtual void SetAttribLogFlag(std::string_view name, bool flag);
    virtual bool GetAttribLogFlag(std::string_view name);
    // Begins a new cycle: its cells are built afresh, unless a peek already
    // prepared the cycle and only its cells are left to come.
    void Reset();
    // Builds the next cycle's cells without beginning it (a peek past the
    // cycle's end), making the parts that are missing.
    virtual void PrepareCycle();
    // The cycle a peek prepared begins: its first cell is drawn.
    void BeginCycle();
    virtual void Run(CContext* context, qzHTHREAD thread);
    void Run(CRteObject* context) override;
    void Terminate() { m_bTerminated = true; }
    // The nested-list step for one level: the lists its Nested value names
    // join the set.
    virtual void BindNested(const CellSpec& spec, NestedSet& set, CContext* context);
    void SetNested(const CellSpec& spec, std::string_view value);
    // -1 when spec names no single level.
    virtual int32_t GetLevelIndex(const CellSpec& spec) const = 0;
    // Sorted, without repeats.
    virtual void GetLevelIndices(const CellSpec& spec, std::vector<int32_t>& levels) const = 0;
    // Whether space is one of this space's factors, at any depth.
    virtual bool ContainsSpace(const CFactorSpace*) const { return false; }
    virtual int32_t GetAttribCount() const { return m_pCellMap->GetColumnCount(); }
    virtual bool GetAttribName(int32_t index, std::string& name) const;
    virtual void GetAttribNames(std::vector<std::string>& names) const;

    // 12007 for the space's own name, 12002 for an invalid one.
    void AddAttrib(std::string_view name, bool logFlag = true);
    // 12003 for a value with unbalanced brackets.
    void SetAttribBySpec(const CellSpec& spec, std::string_view name, std::string_view value);
    void SetProc(std::string_view procedure, const CellSpec& spec = CellSpec());
    // "Level out of range: -1" when spec names no single level.
    void SetWeight(const CellSpec& spec, int32_t weight);
    // The order's current level number; -1 without one.
    int32_t GetCurrentLevelNumber();

    COrder* GetOrder() const { return m_pOrder.Get(); }
    CDeletion* GetDeletion() const { return m_pDeletion.Get(); }
    CTrigger* GetTerminateCondition() const { return m_pTerminate.Get(); }
    CTrigger* GetResetCondition() const { return m_pResetCondition.Get(); }
    // Keep the object only when it is of the right class (else none).
    void SetOrder(CRteObject* order);
    void SetDeletion(CRteObject* deletion);
    void SetTerminateCondition(CRteObject* trigger);
    void SetResetCondition(CRteObject* trigger);
    bool GetResetEveryRun() const { return m_bResetEveryRun; }
    void SetResetEveryRun(bool value) { m_bResetEveryRun = value; }
    bool IsResetPending() const { return m_bResetPending; }
    bool IsTerminated() const { return m_bTerminated; }
    int32_t GetCycleCount() const { return m_nCycleCount; }
    int32_t GetSampleCount() const { return m_nSampleCount; }
    // Whoever takes the weights to change them makes the sum stale.
    std::vector<int32_t>& Weights()
    {
        m_bWeightSumStale = true;
        return m_weights;
    }
    const std::vector<int32_t>& Weights() const { return m_weights; }
    // The sum of the weights, saturated to 32 bits; kept between changes so
    // that the sample loop does not add up every level each sample.
    int32_t GetWeightSum() const;
    CCellMap& GetCellMap() { return *m_pCellMap; }
    const CCellMap& GetCellMap() const { return *m_pCellMap; }
    void FireBeforeDialog();
    void FireAfterDialog();
    // Puts an interactive order in place of the order (made when the order
    // is not one already) and asks it for a prompt at the next draw.
    void MakeInteractive();
    // Gives back the order, deletion and triggers the interactive order
    // took over, then resets; nothing when the order is not interactive.
    void MakeNonInteractiveAndReset();
    // The realtime-clock times at which the interactive dialog was shown.
    void RecordInteractiveTime(uint32_t time) { m_interactiveTimes.push_back(time); }
    const std::vector<uint32_t>& GetInteractiveTimes() const { return m_interactiveTimes; }
    // Puts the order in place without attaching it again (the interactive
    // order attaches itself).
    void ReplaceOrder(CRteObject* order);

    void Shutdown() override;

protected:
    ~CFactorSpace() override;
    void SetResetPending() { m_bResetPending = true; }
    // Lets go of a trigger this space owns, clearing its owner.
    void DropTrigger(CRtePtr<CTrigger>& slot);

private:
    void ReleaseParts();
    void MakeMissingParts();
    void CloseEvents();
    // The attribute table, the default deletion and order, the column Nested.
    void InitParts();
    // Takes the key as the space's name and enters the space in the registry
    // under it, letting a name key of its own that it had go; ownKey: the
    // key was interned for this space only (InternListName).
    void SetNameKey(uint32_t key, bool ownKey);
    void RunSamples(CContext* context, qzHTHREAD thread, int32_t depth);
    // Nested step 11; false when a nested list is exhausted.
    bool DrawNested(CContext* context, std::vector<NestedSet>& nested);

    std::unique_ptr<CCellMap> m_pCellMap;
    uint32_t m_nameKey = 0;
    bool m_bNamed = false;
    // The name key (default or given) goes with the space.
    bool m_bOwnNameKey = false;
    std::vector<int32_t> m_weights;
    mutable int32_t m_nWeightSum = 0;
    mutable bool m_bWeightSumStale = true;
    CRtePtr<COrder> m_pOrder;
    CRtePtr<CDeletion> m_pDeletion;
    CRtePtr<CTrigger> m_pTerminate;
    CRtePtr<CTrigger> m_pResetCondition;
    bool m_bResetEveryRun = false;
    bool m_bResetPending = true;
    bool m_bTerminated = false;
    int32_t m_nCycleCount = 0;
    int32_t m_nSampleCount = 0;
    CRteEvent* m_pBeforeDialog = nullptr;
    CRteEvent* m_pAfterDialog = nullptr;
    std::vector<uint32_t> m_interactiveTimes;
};
