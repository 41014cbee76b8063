/*
 * Implements the trial-choosing base: registering the space's name, its attribute table, its four
 * parts and the sample loop. InitFactorSpace must come first, because the attribute calls use the
 * cell map it makes, and only HasAttrib checks for its absence. Parts that are missing are made as
 * defaults whenever a reset or a cycle needs them. Run pushes one context frame and loops over
 * samples: each sample draws a cell, binds the nested lists depth by depth, publishes the sample
 * counters and runs the level's procedure. The flag m_bResetPending starts true, so the first Run
 * always resets, and the cycle and sample counters are shared by Reset, BeginCycle and the loop.
 */
#include "design/lists/factor_space.h"

#include "design/lists/interactive_order.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "common/guid.h"
#include "core/runtime/clock.h"
#include "core/runtime/event.h"
#include "core/runtime/runtime_state.h"
#include "design/lists/context.h"
#include "design/lists/deletion.h"
#include "design/lists/design_state.h"
#include "design/lists/factor_exception.h"
#include "design/lists/order.h"

namespace
{
bool SpaceEqualsNoCase(std::string_view a, std::string_view b)
{
    return CCaseInsStringCache::EqualNoCase(a, b);
}

// Gives 0 when there is no realtime clock, so the dialog events then fire with time 0.
uint32_t RealtimeMs()
{
    CClock* clock = qzxGetRealtimeClock();
    return clock ? clock->GetTime() : 0;
}
} // namespace

CFactorSpace::CFactorSpace()
{
    // Interning "*" first belongs to the name table itself.
    (void)designkit::WildcardKey();
}

CFactorSpace::~CFactorSpace()
{
    // A space released without Shutdown must not stay findable by name.
    if (m_bNamed)
        designkit::UnregisterSpace(m_nameKey, this);
    // Only a key interned by InternListName belongs to this space. A key from InternName stays in
    // the name table.
    if (m_bOwnNameKey)
        designkit::ForgetListName(m_nameKey);
    ReleaseParts();
    CloseEvents();
}

void CFactorSpace::InitFactorSpace(std::string_view name)
{
    InitParts();
    SetNameKey(designkit::InternName(name), false);
}

void CFactorSpace::InitFactorSpace()
{
    InitParts();
    SetNameKey(designkit::InternListName(designkit::NextDefaultName()), true);
}

// The cell map must exist before AddAttrib below writes its first column. Nested is added while
// the space is still unnamed, so the 12007 same-name check does not apply to it.
void CFactorSpace::InitParts()
{
    m_pCellMap = std::make_unique<CCellMap>(this);
    m_pDeletion.Attach(new CNoDeletion);
    m_pDeletion->SetFactorSpace(this);
    m_pOrder.Attach(new CSequentialOrder);
    m_pOrder->SetFactorSpace(this);
    AddAttrib("Nested", false);
}

// The old entry is unregistered before the new one is made. An owned old key is forgotten only
// when it differs from the new one, so setting the same key again keeps it. m_bNamed records
// whether RegisterSpace accepted the entry, so later unregistering happens only for a registered
// space.
void CFactorSpace::SetNameKey(uint32_t key, bool ownKey)
{
    if (m_bNamed)
        designkit::UnregisterSpace(m_nameKey, this);
    if (m_bOwnNameKey && m_nameKey != key)
        designkit::ForgetListName(m_nameKey);
    m_nameKey = key;
    m_bOwnNameKey = ownKey;
    m_bNamed = designkit::RegisterSpace(key, this);
}

std::string CFactorSpace::GetSpaceName() const
{
    return designkit::NameText(m_nameKey);
}

// FindName only looks the name up, so a refused name is never interned. A name held by this space
// itself passes, which lets a space be given its own name again.
void CFactorSpace::SetSpaceName(std::string_view name)
{
    // Checked before the object name is set (it can be set only once), so a
    // refused name leaves the space exactly as it was.
    auto existing = designkit::FindName(name);
    if (existing)
    {
        CFactorSpace* holder = designkit::FindRegisteredSpace(*existing);
        if (holder && holder != this)
            throw CFactorException("The name " + std::string(name) + " is already in use.");
    }
    SetName(name);
    SetNameKey(designkit::InternListName(name), true);
}

// The old pair of events is closed first, so each rename leaves exactly one pair, named with the
// new object name. Before any name is set there are no events, and both Fire calls do nothing.
void CFactorSpace::OnNameSet()
{
    CRteRunnableObject::OnNameSet();
    CloseEvents();
    CGuid before, after;
    before.Parse("{7937E17A-C6FC-4AA8-8C93-6E5B5341C6FC}");
    after.Parse("{C8148E3D-0488-4FC9-B7BD-5F627AEF4CDF}");
    m_pBeforeDialog = new CRteEvent(before.GetValue(), GetName(), "BeforeInteractiveDialog", nullptr);
    m_pAfterDialog = new CRteEvent(after.GetValue(), GetName(), "AfterInteractiveDialog", nullptr);
}

// Nulling each pointer after Release makes a second call a no-op. The destructor relies on this
// after Shutdown has already closed the events.
void CFactorSpace::CloseEvents()
{
    for (CRteEvent** event : {&m_pBeforeDialog, &m_pAfterDialog})
    {
        if (*event)
        {
            (*event)->Close();
            (*event)->Release();
            *event = nullptr;
        }
    }
}

void CFactorSpace::FireBeforeDialog()
{
    if (m_pBeforeDialog)
        m_pBeforeDialog->Fire(static_cast<int32_t>(RealtimeMs()));
}

void CFactorSpace::FireAfterDialog()
{
    if (m_pAfterDialog)
        m_pAfterDialog->Fire(static_cast<int32_t>(RealtimeMs()));
}

void CFactorSpace::ReplaceOrder(CRteObject* order)
{
    m_pOrder = order;
}

// AttachToFactorSpace runs while m_pOrder still holds the previous order, so the interactive order
// can take over the current parts before ReplaceOrder puts it in place. An order that is already
// interactive is reused rather than replaced.
void CFactorSpace::MakeInteractive()
{
    auto* interactive = dynamic_cast<CInteractiveOrder*>(m_pOrder.Get());
    if (!interactive)
    {
        CRtePtr<CInteractiveOrder> made;
        made.Attach(new CInteractiveOrder());
        made->AttachToFactorSpace(this);
        ReplaceOrder(made.Get());
        interactive = made.Get();
    }
    interactive->Prompt(false);
}

// The typed pointer stays empty when the current order is of another class, and the call then ends
// without a reset.
void CFactorSpace::MakeNonInteractiveAndReset()
{
    CRtePtr<CInteractiveOrder> interactive;
    interactive = m_pOrder.Get();
    if (!interactive)
        return;
    interactive->DetachFromFactorSpace();
    Reset();
}

// The sum is taken in 64 bits and saturated. Weights {2147483647, 1} add to 2147483648 and give
// 2147483647 rather than wrapping. The cached value is used until Weights() marks it stale.
int32_t CFactorSpace::GetWeightSum() const
{
    if (m_bWeightSumStale)
    {
        int64_t sum = 0;
        for (int32_t w : m_weights)
            sum += w;
        m_nWeightSum = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
        m_bWeightSumStale = false;
    }
    return m_nWeightSum;
}

bool CFactorSpace::HasAttrib(std::string_view name) const
{
    return m_pCellMap && m_pCellMap->HasColumn(name);
}

bool CFactorSpace::GetAttrib(const CellSpec& spec, std::string_view name, std::string& value)
{
    return m_pCellMap->GetValue(spec, name, value);
}

// False before anything has been drawn, because the order then has no history.
bool CFactorSpace::GetCurrentAttrib(std::string_view name, std::string& value)
{
    if (!m_pOrder || !m_pOrder->HasHistory())
        return false;
    return GetAttrib(m_pOrder->GetCurrent(), name, value);
}

// The draw advances the order even when the attribute does not exist. An empty spec (nothing left)
// gives false without a read.
bool CFactorSpace::GetNextAttrib(std::string_view name, std::string& value)
{
    if (!m_pOrder)
        return false;
    const CellSpec next = m_pOrder->GetNext();
    return !next.IsEmpty() && GetAttrib(next, name, value);
}

// No emptiness check is made here. A spec that names no single level is left to GetAttrib, which
// then gives false.
bool CFactorSpace::GetPrevAttrib(std::string_view name, std::string& value, int32_t n)
{
    if (!m_pOrder)
        return false;
    return GetAttrib(m_pOrder->GetPrevious(n), name, value);
}

bool CFactorSpace::PeekAttrib(std::string_view name, std::string& value, int32_t n)
{
    if (!m_pOrder)
        return false;
    return GetAttrib(m_pOrder->PeekAhead(n), name, value);
}

void CFactorSpace::SetAttribLogFlag(std::string_view name, bool flag)
{
    m_pCellMap->SetLogFlag(name, flag);
}

bool CFactorSpace::GetAttribLogFlag(std::string_view name)
{
    return m_pCellMap->GetLogFlag(name);
}

bool CFactorSpace::GetAttribName(int32_t index, std::string& name) const
{
    return m_pCellMap->GetColumnName(index, name);
}

void CFactorSpace::GetAttribNames(std::vector<std::string>& names) const
{
    m_pCellMap->GetColumnNames(names);
}

// The same-name check runs only once the space is registered, and it ignores case: a space named
// "Trials" refuses "trials" with 12007. After that, "2nd" is refused with 12002 and marker 254.
void CFactorSpace::AddAttrib(std::string_view name, bool logFlag)
{
    if (m_bNamed && SpaceEqualsNoCase(name, GetSpaceName()))
    {
        throw CRteException(12007,
                            "Attribute Name: \"" + std::string(name) + "\" is the same as Object Name: \"" +
                                GetSpaceName() + "\"",
                            false);
    }
    if (!designkit::IsValidAttributeName(name))
        designkit::ThrowIllegalAttributeName(name, 254);
    m_pCellMap->AddColumn(name);
    m_pCellMap->SetLogFlag(name, logFlag);
}

// "[a]" is written. "[a" throws 12003 with marker 93 and leaves the stored value unchanged.
void CFactorSpace::SetAttribBySpec(const CellSpec& spec, std::string_view name, std::string_view value)
{
    if (!designkit::HasBalancedBrackets(value))
        designkit::ThrowIllegalAttributeValue(value, 93);
    m_pCellMap->SetValue(spec, name, value);
}

void CFactorSpace::SetNested(const CellSpec& spec, std::string_view value)
{
    SetAttribBySpec(spec, "Nested", value);
}

// The Procedure column is added, and logged, before the value is written to it.
void CFactorSpace::SetProc(std::string_view procedure, const CellSpec& spec)
{
    AddAttrib("Procedure", true);
    SetAttribBySpec(spec, "Procedure", procedure);
}

void CFactorSpace::SetWeight(const CellSpec& spec, int32_t weight)
{
    // A spec that names no single level gives -1: refused, never written
    // in front of the weights.
    const int32_t level = GetLevelIndex(spec);
    if (level < 0 || level >= static_cast<int32_t>(m_weights.size()))
        designkit::ThrowLevelOutOfRange(level, this);
    m_weights[level] = weight;
}

// -1 both when nothing has been drawn and when the current cell names no single level.
int32_t CFactorSpace::GetCurrentLevelNumber()
{
    if (!m_pOrder || !m_pOrder->HasHistory())
        return -1;
    return GetLevelIndex(m_pOrder->GetCurrent());
}

// The order is told its space only when the assignment kept it. An object of another class leaves
// the space without an order until MakeMissingParts makes one.
void CFactorSpace::SetOrder(CRteObject* order)
{
    m_pOrder = order;
    if (m_pOrder)
        m_pOrder->SetFactorSpace(this);
}

void CFactorSpace::SetDeletion(CRteObject* deletion)
{
    m_pDeletion = deletion;
    if (m_pDeletion)
        m_pDeletion->SetFactorSpace(this);
}

void CFactorSpace::DropTrigger(CRtePtr<CTrigger>& slot)
{
    // A trigger that serves as both conditions keeps its owner.
    if (slot && slot->GetOwner() == this && m_pTerminate.Get() != m_pResetCondition.Get())
        slot->SetOwner(nullptr);
    slot = nullptr;
}

// The old trigger's owner is cleared before the new one is stored. The new trigger is then owned
// by this space, which makes it subject to DropTrigger and ReleaseParts.
void CFactorSpace::SetTerminateCondition(CRteObject* trigger)
{
    DropTrigger(m_pTerminate);
    m_pTerminate = trigger;
    if (m_pTerminate)
        m_pTerminate->SetOwner(this);
}

void CFactorSpace::SetResetCondition(CRteObject* trigger)
{
    DropTrigger(m_pResetCondition);
    m_pResetCondition = trigger;
    if (m_pResetCondition)
        m_pResetCondition->SetOwner(this);
}

void CFactorSpace::Reset()
{
    // Parts are made first because the order is used at once. Both branches end with the cycle
    // count raised, the pending flag cleared and the reset condition started: BeginCycle does
    // these for the prepared path.
    MakeMissingParts();
    if (m_pOrder->NextBeginsPreparedCycle())
    {
        // A peek drew the first cells of this cycle: they are promised, so
        // the cycle is begun as it was prepared, not built again.
        m_pOrder->BeginPreparedCycle();
        BeginCycle();
        return;
    }
    ++m_nCycleCount;
    m_bResetPending = false;
    PrepareCycle();
    // Cells peeked before this reset still come first; a cycle a peek had
    // prepared after them was replaced by the one just built.
    m_pOrder->ForgetPreparedCycles();
    m_pResetCondition->Start();
}

// Both default triggers are CCycles(1). Each setter attaches the part to this space the same way a
// script's own part would be attached.
void CFactorSpace::MakeMissingParts()
{
    // Each part made here becomes the space's own (the creator's reference
    // is handed over).
    auto make = [this](CRteObject* made, void (CFactorSpace::*setter)(CRteObject*))
    {
        (this->*setter)(made);
        made->Release();
    };
    if (!m_pDeletion)
        make(new CNoDeletion, &CFactorSpace::SetDeletion);
    if (!m_pOrder)
        make(new CSequentialOrder, &CFactorSpace::SetOrder);
    if (!m_pTerminate)
        make(new CCycles(1), &CFactorSpace::SetTerminateCondition);
    if (!m_pResetCondition)
        make(new CCycles(1), &CFactorSpace::SetResetCondition);
}

// The deletion builds the cycle's cells before the order is reset over them.
void CFactorSpace::PrepareCycle()
{
    MakeMissingParts();
    m_pDeletion->Build();
    m_pOrder->Reset();
}

// Does the same bookkeeping as Reset's rebuild path, but without building, because PrepareCycle
// already did that.
void CFactorSpace::BeginCycle()
{
    ++m_nCycleCount;
    m_bResetPending = false;
    MakeMissingParts();
    m_pResetCondition->Start();
}

// The dynamic_cast gives null for an object that is not a CContext, and the other Run then throws
// its null-Context warning.
void CFactorSpace::Run(CRteObject* context)
{
    Run(dynamic_cast<CContext*>(context), nullptr);
}

// Commas count as spaces. A Nested value of "A, B" resolves, becomes "A  B", and gives the words A
// and B. A word equal to the unset marker (ignoring case) is skipped, an unknown name throws
// NoSuchFactorSpace, and the map's name key collapses repeats.
void CFactorSpace::BindNested(const CellSpec& spec, NestedSet& set, CContext* context)
{
    std::string raw;
    if (!GetAttrib(spec, "Nested", raw))
        return;
    std::string value;
    if (context)
        context->ResolveReferences(raw, value, true);
    else
        value = raw;
    std::replace(value.begin(), value.end(), ',', ' ');
    size_t pos = 0;
    while (pos < value.size())
    {
        while (pos < value.size() && std::isspace(static_cast<unsigned char>(value[pos])))
            ++pos;
        size_t end = pos;
        while (end < value.size() && !std::isspace(static_cast<unsigned char>(value[end])))
            ++end;
        if (end > pos)
        {
            const std::string word = value.substr(pos, end - pos);
            if (!SpaceEqualsNoCase(word, CCellMap::kUnset))
            {
                auto key = designkit::FindName(word);
                CFactorSpace* nested = key ? designkit::FindRegisteredSpace(*key) : nullptr;
                if (!nested)
                    designkit::ThrowNoSuchFactorSpace(word);
                set.emplace(nested->GetNameKey(), nested);
            }
        }
        pos = end;
    }
}

// nested[0] must already hold the first depth, which RunSamples binds. Each depth draws one cell
// from every list in the previous depth and collects what those cells nest. The loop stops at the
// first empty depth. Example: running A whose cell nests B, while B's cell nests A, gives depth 1
// = {A}, which equals this, so the self-nesting error names A.
bool CFactorSpace::DrawNested(CContext* context, std::vector<NestedSet>& nested)
{
    for (size_t d = 1; !nested[d - 1].empty(); ++d)
    {
        nested.emplace_back();
        // A copy: binding may not disturb the set being walked.
        const NestedSet current = nested[d - 1];
        for (const auto& [key, list] : current)
        {
            context->Add(list);
            if (!list->GetOrder())
                designkit::ThrowNoFactorSpace("Order");
            // Cells peeked from a nested list are still to come: the draw
            // below takes the oldest of them.
            if (list->m_bResetEveryRun || list->m_bResetPending)
            {
                list->m_nSampleCount = 0;
                list->Reset();
            }
            const CellSpec spec = list->GetOrder()->GetNext();
            if (spec.IsEmpty())
                return false;
            list->BindNested(spec, nested[d], context);
            // A list that nests itself, directly or through others, would
            // nest without end.
            for (size_t earlier = 0; earlier < d; ++earlier)
            {
                for (const auto& entry : nested[d])
                {
                    if (nested[earlier].count(entry.first) || entry.second == this)
                        throw CFactorException("The list \"" + entry.second->GetSpaceName() +
                                                   "\" is nested within itself",
                                               entry.second);
                }
            }
        }
    }
    return true;
}

// entryLevel is read before PushNewFrame, so entryLevel + 1 is the level every sample must return
// to. On the first run m_bResetPending is still true, so the space resets with its sample count at
// 0. The terminate trigger restarts on every run.
void CFactorSpace::Run(CContext* context, qzHTHREAD thread)
{
    CRteRunnableObject::Run(context);
    if (!context)
        throw CFactorException("Warning: Attempting to run with null Context");
    const int32_t entryLevel = context->GetLevel();
    if (m_bResetEveryRun || m_bResetPending)
    {
        m_nSampleCount = 0;
        Reset();
    }
    m_pTerminate->Start();
    m_bTerminated = false;
    context->NotifyCallbacks(CSimpleContext::BeginChanges, nullptr, nullptr);
    context->PushNewFrame();
    try
    {
        RunSamples(context, thread, entryLevel + 1);
    }
    catch (...)
    {
        // The run's frame (and any a failing procedure left) is taken down,
        // so a script that handles the error goes on with the context, and
        // the log's indentation, as they were before the run.
        while (context->GetLevel() > entryLevel)
            context->PopFrame();
        context->NotifyCallbacks(CSimpleContext::EndChanges, nullptr, nullptr);
        throw;
    }
    context->PopFrame();
    context->NotifyCallbacks(CSimpleContext::EndChanges, nullptr, nullptr);
    EndOfProcedure();
}

// The loop stops in four ways: termination by flag or trigger, an order with no cells and a space
// with no weighted size, an empty draw, and a nested list that is exhausted. For a space named
// "Colors", the counters are published as "Colors.Cycle" and "Colors.Sample".
void CFactorSpace::RunSamples(CContext* context, qzHTHREAD thread, int32_t depth)
{
    std::vector<NestedSet> nested;
    const std::string name = GetSpaceName();
    const std::string cycleName = name + ".Cycle";
    const std::string sampleName = name + ".Sample";
    for (;;)
    {
        if (m_bTerminated || m_pTerminate->IsTriggered())
            break;
        if (m_pOrder->Count() == 0 && SizeWithWeight() == 0)
            break;
        const CellSpec spec = m_pOrder->GetNext();
        if (spec.IsEmpty())
            break;
        context->Add(this);
        nested.assign(1, NestedSet());
        context->Update();
        BindNested(spec, nested[0], context);
        if (!DrawNested(context, nested))
        {
            m_bTerminated = true;
            break;
        }
        context->Update();
        ++m_nSampleCount;
        context->SetAttrib(cycleName, std::to_string(m_nCycleCount), 0);
        context->SetAttrib(sampleName, std::to_string(m_nSampleCount), 0);
        context->SetAttrib("Running", name, 0);
        context->SetAttrib("RunningList.Size", std::to_string(SizeWithWeight()), 2);
        context->SetAttrib("RunningList.SizeRemaining", std::to_string(m_pOrder->Count()), 2);
        context->SetAttrib("RunningList", name, 2);
        // Each EndChanges here is matched by the BeginChanges after the procedure, so Run's outer
        // pair stays balanced.
        context->NotifyCallbacks(CSimpleContext::EndChanges, nullptr, nullptr);

        std::string procedure;
        if (context->AttribExists("Procedure", true))
        {
            // A factor error while reading Procedure (for instance a reference that cannot be
            // resolved) runs the level with an empty procedure. Any other exception ends the run
            // through Run's catch.
            try
            {
                context->GetAttrib("Procedure", procedure, 0);
            }
            catch (const CFactorException&)
            {
                procedure.clear();
            }
        }
        designkit::RunLevelProcedure(procedure, context, thread);

        context->NotifyCallbacks(CSimpleContext::BeginChanges, nullptr, nullptr);
        // A procedure that leaves a frame pushed or pops one is caught here, before the frame
        // holding this sample's attributes is cleared for the next sample.
        if (context->GetLevel() != depth)
            throw CFactorException("The context has been corrupted", this);
        context->ClearTopFrame();
        nested.clear();
        // The reset condition is checked only after a whole sample, so a new cycle begins between
        // samples.
        if (m_pResetCondition->IsTriggered())
            Reset();
        if (ShouldConditionalExit())
            break;
    }
}

// Owners are cleared before the references go, so a trigger still held elsewhere does not point
// back at this space. The cell map is kept.
void CFactorSpace::ReleaseParts()
{
    for (CTrigger* trigger : {m_pTerminate.Get(), m_pResetCondition.Get()})
    {
        if (trigger && trigger->GetOwner() == this)
            trigger->SetOwner(nullptr);
    }
    m_pTerminate = nullptr;
    m_pResetCondition = nullptr;
    m_pOrder = nullptr;
    m_pDeletion = nullptr;
}

// m_bNamed is cleared and the parts and events are nulled, so the destructor's calls that follow
// find nothing left to undo.
void CFactorSpace::Shutdown()
{
    if (m_bNamed)
        designkit::UnregisterSpace(m_nameKey, this);
    m_bNamed = false;
    ReleaseParts();
    CloseEvents();
    CRteRunnableObject::Shutdown();
}
