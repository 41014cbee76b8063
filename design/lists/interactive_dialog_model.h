// What the interactive list dialog shows and does, apart from drawing: the
// run queue in its three groups, the remaining uses of each level, the
// commands on the "Current" rows, the immediate runs, the result of Run and
// Abort, and the layout of the controls. The window back-end draws it and
// turns clicks and keys into these calls.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "design/lists/interactive_order.h"

namespace designkit
{
class InteractiveDialogModel
{
public:
    // Immediate-run flags.
    enum RunFlags : int32_t
    {
        kSelectedOnly = 1,
        kFirstOnly = 2,
        kShuffled = 4,
        kWithRemainingUses = 8,
        kRunNext = kFirstOnly | kWithRemainingUses,
        kRunNextRandom = kFirstOnly | kShuffled | kWithRemainingUses,
        kRunRemainingSequential = kWithRemainingUses,
        kRunRemainingShuffled = kShuffled | kWithRemainingUses,
        kRunSelectedSequential = kSelectedOnly,
        kRunSelectedShuffled = kSelectedOnly | kShuffled
    };

    explicit InteractiveDialogModel(const InteractiveDialogData& data);

    const InteractiveDialogData& Data() const { return m_data; }
    const std::vector<int32_t>& Current() const { return m_current; }
    int32_t GetStartOffset() const { return m_nStartOffset; }
    // The level's weight minus its rows under "History" and "Current".
    int32_t RemainingUses(int32_t level) const;
    // "%i Samples for" with the number of "Current" rows.
    std::string SamplesLabel() const;
    bool CanRun() const { return !m_current.empty(); }

    // Levels are level numbers (from 0) of the available list; rows are
    // positions (from 0) within "Current". Commands that move rows answer
    // the rows' new positions, to stay selected.
    void Add(const std::vector<int32_t>& levels);
    void AddRemainingWeight(const std::vector<int32_t>& levels);
    void Remove(const std::set<int32_t>& rows);
    void RemoveAll();
    std::set<int32_t> MoveUp(const std::set<int32_t>& rows);
    std::set<int32_t> MoveDown(const std::set<int32_t>& rows);
    std::set<int32_t> MoveTop(const std::set<int32_t>& rows);
    std::set<int32_t> MoveBottom(const std::set<int32_t>& rows);
    // False (nothing changed) unless exactly one row is given.
    bool StartHere(const std::set<int32_t>& rows);
    // False (nothing changed) unless the rows are one contiguous run.
    bool DuplicateSelection(const std::set<int32_t>& rows);
    void Shuffle();

    // The unit (1 samples, 2 cycles, 3 seconds) and the action (1 return,
    // 0 terminate) the drop-down lists show.
    int32_t GetUnit() const { return m_nUnit; }
    void SetUnit(int32_t unit);
    int32_t GetAction() const { return m_nAction; }
    void SetAction(int32_t action) { m_nAction = action ? 1 : 0; }

    // Run: every "Current" row in order, the quantity read from the edit's
    // text (a decimal integer, trailing white space allowed; anything else
    // keeps the quantity shown at opening), the unit, the action and the
    // start offset. Nothing chosen while "Current" is empty.
    InteractiveDialogResult Run(const std::string& quantityText) const;
    // An immediate run (the RunFlags above) over the available levels,
    // with the levels selected in the available list.
    InteractiveDialogResult RunImmediate(int32_t flags, const std::vector<int32_t>& selectedLevels);
    static InteractiveDialogResult Abort() { return {}; }
    // The answer taken when no one can be asked: the default command
    // (Enter), which is Run with "Current" and the settings as shown at
    // opening, and nothing chosen when "Current" is empty. Its action is
    // always Terminate: with Return the dialog would come back to no one,
    // and a run of Seconds that leaves rows in "Current" would run again
    // and again without end. The line for the run's log says which answer
    // was taken.
    InteractiveDialogResult DefaultAnswer(std::string& logLine) const;

    // The forward Fisher-Yates shuffle of the dialog: for i from 0 to
    // n - 2, j = the generator's GetRandomInt(n - i), swap i and i + j.
    static void ShuffleLevels(std::vector<int32_t>& levels, CRandomNumberGenerator* generator);

private:
    void ClampStartOffset();

    InteractiveDialogData m_data;
    std::vector<int32_t> m_current;
    int32_t m_nStartOffset = 0;
    int32_t m_nUnit = 2;
    int32_t m_nAction = 1;
};

// The dialog's controls laid out in a client area of width x height, with
// the size of the letter "m" in the normal font and the widths of the
// texts the bottom row is measured by.
struct InteractiveDialogLayout
{
    struct Box
    {
        int32_t x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Box&) const = default;
    };
    Box title, runCount, available, removeAll, add, remove, shuffle, runNext, queue, samplesLabel, quantity,
        unit, then, action, run, abort;

    struct Metrics
    {
        int32_t width = 0, height = 0;             // client area
        int32_t letterWidth = 0, letterHeight = 0; // "m"
        int32_t samplesText = 0;                   // "0000 samples for"
        int32_t digitsText = 0;                    // "0000"
        int32_t unitText = 0;                      // "Samples"
        int32_t thenText = 0;                      // " then "
        int32_t actionText = 0;                    // "Terminate"
    };
    static InteractiveDialogLayout Compute(const Metrics& m);
};
} // namespace designkit
