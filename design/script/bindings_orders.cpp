// Bindings of the objects a list is built from: orders, deletions, exit
// triggers and CellSpec objects, and the global functions that make
// them.
#include "core/runtime/runtime_state.h"
#include "design/lists/deletion.h"
#include "design/lists/design_state.h"
#include "design/lists/factor.h"
#include "design/lists/interactive_order.h"
#include "design/lists/order.h"
#include "design/script/design_bindings.h"
#include "design/script/registration.h"

using designkit::CellSpecArg;
using designkit::ReturnCellSpec;
using designkit::ScriptBool;

namespace
{
// A new object of class T, made from the arguments, as the result.
template <class T, class... A> void ReturnMade(const CBSArgs& a, A&&... arguments)
{
    // Exposes the parts a list is built from to scripts: orders, deletions, triggers and CellSpec
    // objects, as classes and as global constructor functions. The New functions build each object
    // from their arguments through ReturnMade and return it to the script. The two life-cycle
    // macros split the classes into creatable and abstract ones. Member bindings fetch their
    // object with BindingSelf and forward to one method, turning the script's positions counted
    // from 1 into the zero-based values the objects keep, and back again for results. Timed
    // triggers are given the realtime clock reading at the moment they are made.
    a.ReturnObject(new T(std::forward<A>(arguments)...));
}

// The script counts from 1; the objects keep zero-based values, never
// below 0.
int32_t ZeroBased(int32_t scriptValue)
{
    // For example, 3 becomes 2, while 1, 0 and -5 all become 0.
    return scriptValue > 0 ? scriptValue - 1 : 0;
}

} // namespace

// ---- global functions ----

void BindCString(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, false);
    const CellSpec* spec = CellSpecArg(a, 1);
    // A null spec gives an empty string.
    a.ReturnStr(spec ? spec->GetText() : std::string());
}

void BindNewCycles(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "i", thread, false);
    ReturnMade<CCycles>(a, a.Int(1));
}

void BindNewSamples(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "i", thread, false);
    ReturnMade<CSamples>(a, a.Int(1));
}

void BindNewLatinSquares(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "i", thread, false);
    ReturnMade<CLatinSquares>(a, a.Int(1));
}

void BindNewPickOne(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    // The index is clamped by ZeroBased, so a script value of 0 or below selects index 0.
    ReturnMade<CPickOne>(a, ZeroBased(a.Long(1)));
}

void BindNewOffsetOrder(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    // Only 1 is subtracted here, with no clamping: script 1 gives 0 and script 0 gives -1.
    ReturnMade<COffsetOrder>(a, a.Long(1) - 1);
}

void BindNewPermutationOrder(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    ReturnMade<CPermutationOrder>(a, a.Long(1) - 1);
}

void BindNewInteractiveOrder(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    ReturnMade<CInteractiveOrder>(a);
}

void BindNewSequentialOrder(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    ReturnMade<CSequentialOrder>(a);
}

void BindNewRandomOrder(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    ReturnMade<CRandomOrder>(a);
}

void BindNewRandomReplaceOrder(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    ReturnMade<CRandomReplaceOrder>(a);
}

void BindNewNoDeletion(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, false);
    ReturnMade<CNoDeletion>(a);
}

void BindNewTimedMsecs(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    // The duration is passed in milliseconds as given, cast to unsigned, along with the realtime
    // clock reading taken now.
    ReturnMade<CTimed>(a, static_cast<uint32_t>(a.Long(1)), qzxGetRealtimeClock());
}

void BindNewTimedSeconds(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "i", thread, false);
    // Seconds are turned into milliseconds: 5 gives 5,000.
    ReturnMade<CTimed>(a, static_cast<uint32_t>(a.Int(1) * 1000), qzxGetRealtimeClock());
}

void BindNewTimedMinutes(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "i", thread, false);
    // Minutes are turned into milliseconds: 2 gives 120,000.
    ReturnMade<CTimed>(a, static_cast<uint32_t>(a.Int(1) * 60000), qzxGetRealtimeClock());
}

void BindNewExplicitOrder(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, false);
    ReturnMade<CExplicitOrder>(a, a.Str(1), 1);
}

void BindNewExplicitOrderByName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, false);
    ReturnMade<CExplicitOrderByName>(a, a.Str(1));
}

// ---- life cycles ----

DESIGNKIT_ABSTRACT_LIFE(LifeOrder)

DESIGNKIT_CREATABLE_LIFE(LifeInteractiveOrder, CInteractiveOrder)

DESIGNKIT_CREATABLE_LIFE(LifeSequentialOrder, CSequentialOrder)

DESIGNKIT_CREATABLE_LIFE(LifeRandomOrder, CRandomOrder)

DESIGNKIT_CREATABLE_LIFE(LifeRandomReplaceOrder, CRandomReplaceOrder)

DESIGNKIT_ABSTRACT_LIFE(LifeOffsetOrder)

DESIGNKIT_ABSTRACT_LIFE(LifePermutationOrder)

DESIGNKIT_ABSTRACT_LIFE(LifeExplicitOrder)

DESIGNKIT_ABSTRACT_LIFE(LifeExplicitOrderByName)

DESIGNKIT_ABSTRACT_LIFE(LifeDeletion)

DESIGNKIT_CREATABLE_LIFE(LifeNoDeletion, CNoDeletion)

DESIGNKIT_CREATABLE_LIFE(LifeLatinSquares, CLatinSquares)

DESIGNKIT_ABSTRACT_LIFE(LifePickOne)

DESIGNKIT_ABSTRACT_LIFE(LifeCellSpec)

DESIGNKIT_ABSTRACT_LIFE(LifeTrigger)

DESIGNKIT_ABSTRACT_LIFE(LifeCycles)

DESIGNKIT_ABSTRACT_LIFE(LifeSamples)

DESIGNKIT_ABSTRACT_LIFE(LifeTimed)

// ---- Order ----

// The counts of cells are Longs, as a list's sizes are: a cycle may hold
// more than 32,767 cells, which an Integer would show wrapped.
void BindOrderCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<COrder>(a)->Count());
}

void BindOrderIsEmpty(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(ScriptBool(BindingSelf<COrder>(a)->IsEmpty()));
}

void BindOrderGetNext(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The next cell comes back to the script as a CellSpec object through ReturnCellSpec.
    ReturnCellSpec(a, BindingSelf<COrder>(a)->GetNext());
}

void BindOrderGetFactorSpace(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The space is returned with ReturnObject, whereas the list bindings return held objects with
    // ReturnHeldObject.
    a.ReturnObject(BindingSelf<COrder>(a)->GetFactorSpace());
}

void BindOrderGetCurrent(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    ReturnCellSpec(a, BindingSelf<COrder>(a)->GetCurrent());
}

void BindOrderGetPrevious(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "i", thread, true, count);
    // With the object counted, 2 means a step was given; otherwise back is 1.
    const int32_t back = count == 2 ? a.Int(1) : 1;
    ReturnCellSpec(a, BindingSelf<COrder>(a)->GetPrevious(back));
}

// PeekAhead's step is a Long, as PeekAttrib's is; GetPrevious keeps an
// Integer, its history holding 256 cells.
void BindOrderPeekAhead(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true, count);
    COrder* self = BindingSelf<COrder>(a);
    const int32_t ahead = count == 2 ? a.Long(1) : 1;
    // A step below 1 returns a null object without asking the order; only a step of 1 or more
    // reaches PeekAhead.
    if (ahead < 1)
    {
        a.ReturnObject(nullptr);
        return;
    }
    ReturnCellSpec(a, self->PeekAhead(ahead));
}

void BindOrderAdvance(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<COrder>(a)->Advance();
}

// ---- InteractiveOrder ----

void BindInteractiveOrderSetDisplayName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CInteractiveOrder>(a)->SetDisplayName(a.Str(1));
}

void BindInteractiveOrderGetDisplayName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CInteractiveOrder>(a)->GetDisplayName());
}

void BindInteractiveOrderSetCoverVisualName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CInteractiveOrder>(a)->SetCoverVisualName(a.Str(1));
}

void BindInteractiveOrderGetCoverVisualName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CInteractiveOrder>(a)->GetCoverVisualName());
}

void BindInteractiveOrderPrompt(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true, count);
    // With the object counted, 2 means the Boolean was given; without it the prompt is called with
    // true.
    const bool show = count == 2 ? a.Bool(1) != 0 : true;
    BindingSelf<CInteractiveOrder>(a)->Prompt(show);
}

// ---- RandomOrder, OffsetOrder ----

void BindRandomOrderSetNoRepeatAfterReset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    BindingSelf<CRandomOrder>(a)->SetNoRepeatAfterReset(a.Bool(1) != 0);
}

void BindRandomOrderGetNoRepeatAfterReset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(ScriptBool(BindingSelf<CRandomOrder>(a)->GetNoRepeatAfterReset()));
}

void BindOffsetOrderSetOffset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The offset is stored 0-based and GetOffset adds the 1 back, so setting 5 reads back 5.
    BindingSelf<COffsetOrder>(a)->SetOffset(a.Long(1) - 1);
}

void BindOffsetOrderGetOffset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The stored 0-based offset is shown 1-based: a stored 4 returns 5.
    a.ReturnLong(BindingSelf<COffsetOrder>(a)->GetOffset() + 1);
}

// ---- Deletions ----

void BindDeletionCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Like the order counts, the deletion count is returned as a Long.
    a.ReturnLong(BindingSelf<CDeletion>(a)->Count());
}

void BindLatinSquaresSetIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "i", thread, true);
    // The Latin-square index is passed as given, with no 1-based conversion, unlike PickOne's.
    BindingSelf<CLatinSquares>(a)->SetIndex(a.Int(1));
}

void BindLatinSquaresGetIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnInt(BindingSelf<CLatinSquares>(a)->GetIndex());
}

void BindLatinSquaresTotalSamplesNeeded(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnInt(BindingSelf<CLatinSquares>(a)->TotalSamplesNeeded());
}

void BindLatinSquaresTotalRunsNeeded(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnInt(BindingSelf<CLatinSquares>(a)->TotalRunsNeeded());
}

void BindPickOneSetIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // Clamped by ZeroBased, so setting 0 stores 0 and GetIndex then reads back 1.
    BindingSelf<CPickOne>(a)->SetIndex(ZeroBased(a.Long(1)));
}

void BindPickOneGetIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The stored index is shown 1-based: a stored 0 returns 1.
    a.ReturnLong(BindingSelf<CPickOne>(a)->GetIndex() + 1);
}

// ---- CellSpec ----

void BindCellSpecAddSpec(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CCellSpec* self = BindingSelf<CCellSpec>(a);
    // Nothing adds no terms.
    if (const CellSpec* other = CellSpecArg(a, 1))
    {
        const CellSpec copy = *other; // the argument may be the object itself
        // The copy's terms are added to this object's own CellSpec.
        self->Spec().Add(copy);
    }
}

void BindCellSpecAddCell(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "os", thread, true);
    CCellSpec* self = BindingSelf<CCellSpec>(a);
    auto* list = dynamic_cast<CFactor*>(a.Object(1));
    // A first argument that is not a CFactor, or no argument, is ignored without an error.
    if (!list)
        return;
    const std::string level = a.Str(2);
    designkit::InternName(level);
    self->Spec().Add(list, level);
}
