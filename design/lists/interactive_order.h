// CInteractiveOrder (script class InteractiveOrder): an order that lets the
// experimenter choose, while the experiment runs, which levels of a list
// come next and for how long. It takes the place of the space's order,
// deletion and triggers while the space is interactive, shows the dialog
// whenever a choice is due, and runs the chosen cells.
// CInteractiveTerminateTrigger ends the list's run when the chosen quantity
// has run and the experimenter asked to terminate.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/rte_ptr.h"
#include "design/lists/deletion.h"
#include "design/lists/factor_space.h"
#include "design/lists/order.h"

class CRandomNumberGenerator;

namespace designkit
{
// What the dialog shows: the list, its levels with their attribute texts,
// the run queue in its three groups and the settings of the last choice.
struct InteractiveDialogData
{
    std::string listName;
    int32_t runCount = 0;
    std::vector<std::string> columns; // attribute names
    struct Level
    {
        int32_t weight = 0;
        std::vector<std::string> values; // one per column
    };
    std::vector<Level> levels;
    std::vector<int32_t> previousRuns; // level numbers (from 0), newest run first
    std::vector<int32_t> history;      // of this run, oldest first
    std::vector<int32_t> current;      // the queue
    int32_t startOffset = 0;
    int32_t quantity = 1;
    int32_t mode = 5;
    CRandomNumberGenerator* generator = nullptr;
};

// What the dialog returns: nothing chosen (Abort), or the levels to run in
// order with the quantity, the mode and the start offset.
struct InteractiveDialogResult
{
    bool chosen = false;
    std::vector<int32_t> levels;
    int32_t quantity = 1;
    int32_t mode = 5;
    int32_t startOffset = 0;
};

// The window that asks the experimenter; the script thread waits in Run
// until it closes. The module installs the window back-end's dialog; tests
// install their own.
class IInteractiveListDialogHost
{
public:
    virtual ~IInteractiveListDialogHost() = default;
    // Whether a display of that name (empty: the default display) has a
    // window to host the dialog.
    virtual bool HasDisplayWindow(const std::string& displayName) = 0;
    // Whether the object is a display stimulus that can cover the display.
    virtual bool IsVisualObject(CRteObject* object) = 0;
    // Draws the cover stimulus before the dialog is shown.
    virtual void DrawCover(CRteObject* cover) = 0;
    // Keeps the cursor inside the display's window while the dialog is
    // open, and lets it go again; the order releases every clip it set,
    // whatever way the dialog ends.
    virtual void ClipCursor(const std::string& displayName) = 0;
    virtual void ReleaseCursorClip() = 0;
    // Shows the dialog and waits until the experimenter closes it, keeping
    // the run loop polling meanwhile.
    virtual InteractiveDialogResult Run(const std::string& displayName,
                                        const InteractiveDialogData& data) = 0;
};

// Null restores the default, which finds no display window (the display
// module is not loaded).
void SetInteractiveListDialogHost(IInteractiveListDialogHost* host);
IInteractiveListDialogHost* GetInteractiveListDialogHost();

// The 32-bit FNV-1a hash of the text's UTF-16LE bytes, as Windows computes
// it over a wide string; 0 for an empty text.
uint32_t HashUtf16(const std::string& text);
} // namespace designkit

class TESSALY_EXPORT CInteractiveOrder : public COrder
{
public:
    // Mode bit 0: return to the dialog (1) or terminate (0); bits 1-2: the
    // unit.
    enum Unit : int32_t
    {
        kUnitNone = 0,
        kUnitSamples = 1,
        kUnitCycles = 2,
        kUnitSeconds = 3
    };

    CInteractiveOrder();
    std::string GetTypeName() const override { return "InteractiveOrder"; }

    void SetFactorSpace(CRteObject* space) override;
    void Reset() override;
    void TakeRemaining(std::vector<CellSpec>& cells) override;
    CellSpec GenerateNext() override;
    void Shutdown() override;

    void AttachToFactorSpace(CFactorSpace* space);
    void DetachFromFactorSpace();
    void InstallTriggers();
    // 0 not yet run; 1 done and terminate; 2 done and return (or a prompt
    // was asked for).
    int32_t CheckQuantity() const;
    void ShowDialog();
    // True: show the dialog now; false: at the next draw.
    void Prompt(bool show);

    const std::string& GetDisplayName() const { return m_strDisplayName; }
    void SetDisplayName(std::string name) { m_strDisplayName = std::move(name); }
    const std::string& GetCoverVisualName() const { return m_strCoverVisualName; }
    void SetCoverVisualName(std::string name) { m_strCoverVisualName = std::move(name); }
    bool IsPromptRequested() const { return m_bPromptRequested; }
    int32_t GetQuantity() const { return m_nQuantity; }
    int32_t GetMode() const { return m_nMode; }
    const std::vector<CellSpec>& GetChosenSequence() const { return m_chosen; }
    const std::deque<CellSpec>& GetPreviousRuns() const { return m_previousRuns; }
    CRandomNumberGenerator* GetGenerator() const { return m_pGenerator.get(); }

protected:
    ~CInteractiveOrder() override;
    int32_t GeneratorCount() const override { return static_cast<int32_t>(m_queue.size()); }

private:
    int32_t Unit() const { return (m_nMode >> 1) & 3; }
    uint32_t Now() const;
    void ReleaseSaved();
    void ResolveCover();

    std::string m_strDisplayName;
    std::string m_strCoverVisualName;
    CRtePtr<CRteObject> m_pCover;
    CRtePtr<CDeletion> m_pSavedDeletion;
    CRtePtr<COrder> m_pSavedOrder;
    CRtePtr<CTrigger> m_pSavedTerminate;
    CRtePtr<CTrigger> m_pSavedReset;
    std::deque<CellSpec> m_queue;
    std::vector<CellSpec> m_chosen;
    std::deque<CellSpec> m_previousRuns;
    int32_t m_nRunAtPrompt = -1;
    bool m_bPromptRequested = true;
    int32_t m_nSamplesAtPrompt = 0;
    int32_t m_nCyclesAtPrompt = 0;
    uint32_t m_nTimeAtPrompt = 0;
    int32_t m_nQuantity = 0;
    int32_t m_nMode = 5;
    std::unique_ptr<CRandomNumberGenerator> m_pGenerator;
};

class TESSALY_EXPORT CInteractiveTerminateTrigger : public CTrigger
{
public:
    std::string GetTypeName() const override { return "InteractiveTerminateTrigger"; }
    bool IsTriggered() override;
    void Start() override {}

protected:
    ~CInteractiveTerminateTrigger() override = default;
};
