/*
 * Lets the experimenter choose, through a dialog while the experiment runs, which cells of a list
 * run next and for how long. AttachToFactorSpace saves the space's deletion, order and triggers
 * and seeds the chosen sequence from the old order's remaining cells; DetachFromFactorSpace puts
 * them back. GenerateNext hands out cells from m_queue, refilled from m_chosen, and calls
 * ShowDialog when a new run starts, a prompt is pending or the quantity ran out with the return
 * bit set. CheckQuantity compares the space's counters with those recorded at the last prompt, and
 * the terminate trigger relies on it. The dialog goes through a replaceable host object.
 */
#include "design/lists/interactive_order.h"

#include <algorithm>

#include "common/random_number_generator.h"
#include "core/runtime/clock.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "design/lists/factor_exception.h"
#include "design/lists/factor_space.h"
#include "platform/text/utf.h"

namespace designkit
{
namespace
{
// Without the display module there is no window to host the dialog.
class NoDisplayDialogHost final : public IInteractiveListDialogHost
{
public:
    // Because this returns false, ShowDialog throws before any other method of this host is
    // reached.
    bool HasDisplayWindow(const std::string&) override { return false; }
    bool IsVisualObject(CRteObject*) override { return false; }
    void DrawCover(CRteObject*) override {}
    void ClipCursor(const std::string&) override {}
    void ReleaseCursorClip() override {}
    // The default result has chosen false, which ShowDialog treats like an abort and leaves the
    // chosen sequence empty.
    InteractiveDialogResult Run(const std::string&, const InteractiveDialogData&) override { return {}; }
};

NoDisplayDialogHost g_noDisplay;
// Null means no host was installed; GetInteractiveListDialogHost then hands out g_noDisplay.
IInteractiveListDialogHost* g_host = nullptr;
} // namespace

void SetInteractiveListDialogHost(IInteractiveListDialogHost* host)
{
    g_host = host;
}

IInteractiveListDialogHost* GetInteractiveListDialogHost()
{
    return g_host ? g_host : &g_noDisplay;
}

// FNV-1a over each UTF-16 unit, feeding its low byte before its high byte so the byte order is
// little-endian on any host.
uint32_t HashUtf16(const std::string& text)
{
    // An empty text returns 0 without running the hash at all.
    if (text.empty())
        return 0;
    uint32_t hash = 0x811C9DC5u;
    for (char16_t unit : tessaly::Utf8ToUtf16(text))
    {
        for (uint8_t byte : {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)})
        {
            hash ^= byte;
            hash *= 16777619u;
        }
    }
    return hash;
}
} // namespace designkit

namespace
{
constexpr uint32_t kNoGeneratorSeed = 0xABADFACEu;

// Management mode and the cursor clip last exactly as long as the dialog:
// both are undone however the dialog ends (closed, aborted, an error, a
// conditional exit).
class DialogSession
{
public:
    // Enters management mode first, and clips the cursor only when the runtime is not windowed, so
    // the destructor releases just what was set.
    DialogSession(designkit::IInteractiveListDialogHost& host, const std::string& displayName) : m_host(host)
    {
        qzxEnterManagementMode();
        m_bManaged = true;
        if (!qzxGetWindowed())
        {
            m_bClipped = true;
            m_host.ClipCursor(displayName);
        }
    }
    // Undoes the steps in reverse order of the constructor.
    ~DialogSession()
    {
        if (m_bClipped)
            m_host.ReleaseCursorClip();
        if (m_bManaged)
            qzxExitManagementMode();
    }
    DialogSession(const DialogSession&) = delete;
    DialogSession& operator=(const DialogSession&) = delete;

private:
    designkit::IInteractiveListDialogHost& m_host;
    bool m_bManaged = false;
    bool m_bClipped = false;
};
} // namespace

// Seeded with the fixed fallback until SetFactorSpace reseeds it from the run's generator and the
// list's name.
CInteractiveOrder::CInteractiveOrder()
    : m_pGenerator(std::make_unique<CRandomNumberGenerator>(kNoGeneratorSeed))
{
}

CInteractiveOrder::~CInteractiveOrder() = default;

// Returns 0 without a realtime clock, so the seconds unit then never sees time pass.
uint32_t CInteractiveOrder::Now() const
{
    CClock* clock = qzxGetRealtimeClock();
    return clock ? clock->GetTimeMillisec() : 0;
}

void CInteractiveOrder::SetFactorSpace(CRteObject* space)
{
    COrder::SetFactorSpace(space);
    CFactorSpace* list = GetSpace();
    if (!list)
        return;
    // Recording the counters here makes the first CheckQuantity count from this moment.
    m_nRunAtPrompt = list->GetRunCount();
    m_nSamplesAtPrompt = list->GetSampleCount();
    m_nCyclesAtPrompt = list->GetCycleCount();
    m_nQuantity = 10;
    // Mode 5: bit 0 set (return to the dialog) and unit (5 >> 1) & 3 = 2, cycles.
    m_nMode = 1 | (kUnitCycles << 1);
    CRandomNumberGenerator* run = qzxGetRandomNumberGenerator();
    const uint32_t seed = run ? run->GetSeed() : kNoGeneratorSeed;
    // The seed depends on both the run's seed and the list's name, so lists in one run draw from
    // different streams.
    m_pGenerator->SetSeed(seed ^ designkit::HashUtf16(list->GetSpaceName()));
}

// Throws if a space is already attached; the four saved objects are what DetachFromFactorSpace
// restores.
void CInteractiveOrder::AttachToFactorSpace(CFactorSpace* space)
{
    if (GetSpace())
        throw CFactorException("Interactive Order is already attached to a Factor");
    m_pSavedDeletion = space->GetDeletion();
    m_pSavedOrder = space->GetOrder();
    m_pSavedTerminate = space->GetTerminateCondition();
    m_pSavedReset = space->GetResetCondition();
    SetFactorSpace(space);
    m_nRunAtPrompt = space->GetRunCount();
    m_nSamplesAtPrompt = space->GetSampleCount();
    m_nCyclesAtPrompt = space->GetCycleCount();
    m_nTimeAtPrompt = 0;
    m_nQuantity = 1;
    m_chosen.clear();
    // The old order's undrawn cells become the first chosen sequence, and its history and peeked
    // cells carry over so peeked cells still come first.
    if (m_pSavedOrder)
    {
        m_pSavedOrder->TakeRemaining(m_chosen);
        History() = m_pSavedOrder->GetHistory();
        TakeLookAheadFrom(*m_pSavedOrder);
    }
    m_queue.assign(m_chosen.begin(), m_chosen.end());
    InstallTriggers();
}

void CInteractiveOrder::DetachFromFactorSpace()
{
    CFactorSpace* space = GetSpace();
    if (!space)
        throw CFactorException("Interactive Order is not attached to a Factor(!)");
    if (!m_pSavedOrder)
        throw CFactorException("Lists designed as interactive may not be reset as non-interactive");
    // The space may hold the last reference to this order.
    CRtePtr<CInteractiveOrder> self;
    self = this;
    space->SetOrder(m_pSavedOrder.Get());
    space->SetDeletion(m_pSavedDeletion.Get());
    space->SetResetCondition(m_pSavedReset.Get());
    space->SetTerminateCondition(m_pSavedTerminate.Get());
    COrder::SetFactorSpace(nullptr);
    ReleaseSaved();
}

void CInteractiveOrder::ReleaseSaved()
{
    m_pSavedDeletion = nullptr;
    m_pSavedOrder = nullptr;
    m_pSavedTerminate = nullptr;
    m_pSavedReset = nullptr;
}

// Replaces both of the space's conditions; each is started right after it is set.
void CInteractiveOrder::InstallTriggers()
{
    CFactorSpace* space = GetSpace();
    if (!space)
        return;
    CRtePtr<CTrigger> reset;
    // The reset trigger is sized to the current queue, e.g. CSamples(3) for three queued cells.
    reset.Attach(new CSamples(static_cast<int32_t>(m_queue.size())));
    space->SetResetCondition(reset.Get());
    reset->Start();
    CRtePtr<CTrigger> terminate;
    terminate.Attach(new CInteractiveTerminateTrigger());
    space->SetTerminateCondition(terminate.Get());
    terminate->Start();
}

// Without a space, or with unit none, the quantity counts as done.
int32_t CInteractiveOrder::CheckQuantity() const
{
    CFactorSpace* space = GetSpace();
    bool done = true;
    if (space)
    {
        switch (Unit())
        {
        case kUnitSamples:
            done = space->GetSampleCount() - m_nSamplesAtPrompt >= m_nQuantity;
            break;
        case kUnitCycles:
            done = space->GetCycleCount() - m_nCyclesAtPrompt >= m_nQuantity;
            break;
        case kUnitSeconds:
            // The unsigned difference stays right across a wrap of the millisecond counter;
            // quantity is in seconds, so e.g. 10 needs 10000 ms.
            done = static_cast<int64_t>(Now() - m_nTimeAtPrompt) >= static_cast<int64_t>(m_nQuantity) * 1000;
            break;
        default:
            break;
        }
    }
    if (!done)
        return 0;
    // A pending prompt turns "terminate" into "return", so the dialog is shown rather than the run
    // ended.
    return (m_nMode & 1) || m_bPromptRequested ? 2 : 1;
}

void CInteractiveOrder::Reset()
{
    if (!GetSpace())
        designkit::ThrowNoFactorSpace("Order");
    // With the quantity done, a refill would hide the pending dialog or termination, so nothing
    // changes.
    if (CheckQuantity() != 0)
        return;
    m_queue.assign(m_chosen.begin(), m_chosen.end());
    InstallTriggers();
}

void CInteractiveOrder::TakeRemaining(std::vector<CellSpec>& cells)
{
    cells.assign(m_queue.begin(), m_queue.end());
    m_queue.clear();
}

CellSpec CInteractiveOrder::GenerateNext()
{
    CFactorSpace* space = GetSpace();
    if (!space)
        designkit::ThrowNoFactorSpace("Order");
    // Peeking is the path PeekAhead takes; an empty cell returned here is not kept as a peeked
    // cell.
    if (IsPeeking())
    {
        // A peek sees only the cells already queued for this choice: what
        // comes after them is the experimenter's next choice or the run's
        // end, and a peek neither asks nor ends anything.
        if (m_queue.empty() || m_chosen.empty() || m_bPromptRequested ||
            space->GetRunCount() > m_nRunAtPrompt || CheckQuantity() != 0)
            return CellSpec();
        CellSpec next = std::move(m_queue.front());
        m_queue.pop_front();
        return next;
    }
    // The queue ran out mid-quantity: the space is reset before the counters are checked again.
    if (m_queue.empty() && CheckQuantity() == 0)
        space->Reset();
    if (space->GetRunCount() > m_nRunAtPrompt)
    {
        // A new run of the list: what ran before moves to the previous runs.
        m_nRunAtPrompt = space->GetRunCount();
        // History is newest first, so walking it backwards and pushing each cell to the front
        // keeps previousRuns newest first.
        std::deque<CellSpec>& history = History();
        for (auto it = history.rbegin(); it != history.rend(); ++it)
            m_previousRuns.push_front(*it);
        history.clear();
        ShowDialog();
    }
    else if (m_bPromptRequested || CheckQuantity() == 2)
    {
        ShowDialog();
    }
    else if (m_queue.empty())
    {
        m_queue.assign(m_chosen.begin(), m_chosen.end());
    }
    // An aborted dialog or a done quantity ends the run; the prompt flag makes the next draw open
    // the dialog.
    if (m_chosen.empty() || CheckQuantity() != 0)
    {
        space->Terminate();
        m_bPromptRequested = true;
        return CellSpec();
    }
    if (m_queue.empty())
        m_queue.assign(m_chosen.begin(), m_chosen.end());
    CellSpec next = std::move(m_queue.front());
    m_queue.pop_front();
    return next;
}

void CInteractiveOrder::Prompt(bool show)
{
    if (show)
        ShowDialog();
    else
        m_bPromptRequested = true;
}

// An empty name drops any cover; otherwise the object is looked up again only when the name
// changed, ignoring case.
void CInteractiveOrder::ResolveCover()
{
    designkit::IInteractiveListDialogHost& host = *designkit::GetInteractiveListDialogHost();
    if (m_strCoverVisualName.empty())
    {
        m_pCover = nullptr;
        return;
    }
    if (!m_pCover || !tessaly::EqualsIgnoreCase(m_pCover->GetName(), m_strCoverVisualName))
    {
        CRtePtr<CRteObject> found;
        found.Attach(CRteObject::GetRteObject(m_strCoverVisualName));
        // A name that exists but is not a display stimulus throws too.
        if (!found)
            throw CFactorException("Cover Visual Name does not exist");
        if (!host.IsVisualObject(found.Get()))
            throw CFactorException("Cover Visual Name is not a valid visual object");
        m_pCover = found.Get();
    }
    // Drawn on every dialog, not only when the cover changed.
    host.DrawCover(m_pCover.Get());
}

void CInteractiveOrder::ShowDialog()
{
    CFactorSpace* space = GetSpace();
    if (!space)
        designkit::ThrowNoFactorSpace("Order");
    designkit::IInteractiveListDialogHost& host = *designkit::GetInteractiveListDialogHost();
    // Cleared before anything can throw, so a failing dialog does not stay pending.
    m_bPromptRequested = false;
    if (!host.HasDisplayWindow(m_strDisplayName))
        throw CFactorException("Display Name does not exist");
    space->FireBeforeDialog();
    ResolveCover();

    // What is left of the last quantity.
    const int32_t chosenSize = static_cast<int32_t>(m_chosen.size());
    int32_t left = 0;
    switch (Unit())
    {
    case kUnitSamples:
        // Turns the quantity into what is left: prompt at 20 samples, quantity 10, now 26 gives 4.
        m_nQuantity = m_nSamplesAtPrompt + m_nQuantity - space->GetSampleCount();
        left = m_nQuantity;
        break;
    case kUnitCycles:
        m_nQuantity = m_nCyclesAtPrompt + m_nQuantity - space->GetCycleCount();
        // Counts cells still to run: 3 chosen, 2 cycles left, 1 queued gives (2 - 1) * 3 + 1 = 4.
        left = (m_nQuantity - 1) * chosenSize + static_cast<int32_t>(m_queue.size());
        break;
    case kUnitSeconds:
        // Subtracts whole elapsed seconds; the seconds case counts the full sequence as left.
        m_nQuantity -= static_cast<int32_t>((Now() - m_nTimeAtPrompt) / 1000);
        left = chosenSize;
        break;
    default:
        break;
    }
    int32_t startOffset = 0;
    // Nothing left: the queue is dropped and the dialog starts from one cycle, keeping the return
    // bit.
    if (m_nQuantity < 1 || left < 1)
    {
        m_queue.clear();
        m_nQuantity = 1;
        m_nMode = (m_nMode & 1) | (kUnitCycles << 1);
    }
    else if (left >= chosenSize)
    {
        // Shows the whole sequence and marks where the run stands in it: 3 chosen, 1 queued gives
        // start offset 2.
        const int32_t q = static_cast<int32_t>(m_queue.size());
        m_queue.assign(m_chosen.begin(), m_chosen.end());
        startOffset = q > 0 ? chosenSize - q : 0;
    }

    designkit::InteractiveDialogData data;
    data.listName = space->GetSpaceName();
    data.runCount = space->GetRunCount();
    space->GetAttribNames(data.columns);
    std::vector<CellSpec> specs;
    std::vector<int32_t> weights;
    space->GetCellSpecArray(specs, weights);
    for (size_t i = 0; i < specs.size(); ++i)
    {
        designkit::InteractiveDialogData::Level level;
        // Cells without a weight count as 1.
        level.weight = i < weights.size() ? weights[i] : 1;
        for (size_t c = 0; c < data.columns.size(); ++c)
        {
            std::string value;
            if (!space->GetAttrib(specs[i], data.columns[c], value))
                value.clear();
            if (c == 0 && value == "???")
                value.clear();
            level.values.push_back(std::move(value));
        }
        data.levels.push_back(std::move(level));
    }
    for (const CellSpec& cell : m_previousRuns)
        data.previousRuns.push_back(space->GetLevelIndex(cell));
    // History is newest first; reversed, the dialog gets it oldest first.
    for (auto it = History().rbegin(); it != History().rend(); ++it)
        data.history.push_back(space->GetLevelIndex(*it));
    for (const CellSpec& cell : m_queue)
        data.current.push_back(space->GetLevelIndex(cell));
    // The dialog has its copy of the queue; the queue is rebuilt from the result below.
    m_queue.clear();
    data.startOffset = startOffset;
    data.quantity = m_nQuantity;
    data.mode = m_nMode;
    data.generator = m_pGenerator.get();

    space->RecordInteractiveTime(Now());
    designkit::InteractiveDialogResult result;
    {
        // The inner scope ends the session before the queue and triggers are rebuilt.
        DialogSession session(host, m_strDisplayName);
        result = host.Run(m_strDisplayName, data);
    }

    m_queue.clear();
    m_chosen.clear();
    // On abort the chosen sequence stays empty and the quantity and mode keep their values.
    if (result.chosen)
    {
        for (int32_t level : result.levels)
        {
            // A level number the list does not have is no cell to run.
            if (level >= 0 && static_cast<size_t>(level) < specs.size())
                m_chosen.push_back(specs[level]);
        }
        m_nQuantity = result.quantity;
        m_nMode = result.mode;
    }
    m_nSamplesAtPrompt = space->GetSampleCount();
    m_nCyclesAtPrompt = space->GetCycleCount();
    m_nTimeAtPrompt = Now();
    m_queue.assign(m_chosen.begin(), m_chosen.end());
    // Skips the start offset but always leaves at least one cell queued.
    for (int32_t i = 0; i < result.startOffset && m_queue.size() > 1; ++i)
        m_queue.pop_front();
    InstallTriggers();
    space->FireAfterDialog();
    // A conditional exit state of -1 empties the chosen sequence, so the next GenerateNext
    // terminates the space.
    if (qzxGetConditionalExitState() == -1)
        m_chosen.clear();
}

void CInteractiveOrder::Shutdown()
{
    ReleaseSaved();
    m_pCover = nullptr;
    COrder::Shutdown();
}

// Triggers when the owner's order is not interactive, or when the quantity is done with terminate;
// then it also asks for the dialog at the next draw. The return case is left to GenerateNext.
bool CInteractiveTerminateTrigger::IsTriggered()
{
    CFactorSpace* owner = GetOwner();
    auto* order = owner ? dynamic_cast<CInteractiveOrder*>(owner->GetOrder()) : nullptr;
    if (!order)
        return true;
    if (order->CheckQuantity() == 1)
    {
        order->Prompt(false);
        return true;
    }
    return false;
}
