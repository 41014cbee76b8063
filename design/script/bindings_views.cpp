// Bindings of the views of a list's attributes and levels.
#include "design/script/design_bindings.h"
#include "design/script/factor_introspect.h"
#include "design/script/registration.h"

using designkit::ScriptBool;

namespace
{
// Prev and Peek read their step only when the script gave one. Peek's is a
// Long (the look-ahead reaches past 32,767 cells), Prev's an Integer (the
// history keeps 256): reading either as a Long gives the number the engine
// passed.
int32_t OptionalStep(const CBSArgs& a, int32_t count)
{
    // count includes the object at argument 0, so a count of 2 means one step argument follows. A
    // call with no argument has a count of 1 and steps by 1.
    return count == 2 ? a.Long(1) : 1;
}
} // namespace

// New on any of these four view classes raises 10069 through LifeCycleAbstract, while their
// reference operations work as for other classes.
DESIGNKIT_ABSTRACT_LIFE(LifeFactorAttrib)

DESIGNKIT_ABSTRACT_LIFE(LifeFactorAttribCollection)

DESIGNKIT_ABSTRACT_LIFE(LifeFactorLevel)

DESIGNKIT_ABSTRACT_LIFE(LifeFactorLevelCollection)

// ---- FactorAttrib ----

void BindFactorAttribSetLog(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // The engine's True is -1, so any nonzero value counts as true here, not only 1.
    BindingSelf<CFactorIntrospectAttrib>(a)->SetLog(a.Bool(1) != 0);
}

void BindFactorAttribGetLog(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // ScriptBool turns the C++ bool back into the engine's -1/0 Boolean.
    a.ReturnBool(ScriptBool(BindingSelf<CFactorIntrospectAttrib>(a)->GetLog()));
}

void BindFactorAttribGetCurrent(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Current, Next, Prev and Peek raise CNoSuchAttribute when the list has no value to give, and
    // nothing in these bindings catches it.
    a.ReturnStr(BindingSelf<CFactorIntrospectAttrib>(a)->Current());
}

void BindFactorAttribNext(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CFactorIntrospectAttrib>(a)->Next());
}

void BindFactorAttribPrev(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "i", thread, true, count);
    // The step goes to the list unchanged; no range check happens at this level.
    a.ReturnStr(BindingSelf<CFactorIntrospectAttrib>(a)->Prev(OptionalStep(a, count)));
}

void BindFactorAttribPeek(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "i", thread, true, count);
    a.ReturnStr(BindingSelf<CFactorIntrospectAttrib>(a)->Peek(OptionalStep(a, count)));
}

// ---- FactorAttribCollection ----

void BindFactorAttribCollectionGetCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnInt(BindingSelf<CFactorIntrospectAttribs>(a)->GetCount());
}

void BindFactorAttribCollectionItemByName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // The returned view is new and holds one reference; a name the list lacks raises 10039 before
    // any view is built.
    a.ReturnObject(BindingSelf<CFactorIntrospectAttribs>(a)->GetItem(a.Str(1)));
}

void BindFactorAttribCollectionItemByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // Scripts count from 1 and the list from 0, so Item(1) asks for position 0. Item(0) becomes
    // -1, which GetItem refuses with 10039.
    a.ReturnObject(BindingSelf<CFactorIntrospectAttribs>(a)->GetItem(a.Long(1) - 1));
}

// ---- FactorLevel ----

void BindFactorLevelGetName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CFactorIntrospectLevel>(a)->GetLevelName());
}

void BindFactorLevelGetIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The index is the 0-based one the view was built with, as checked against the list's size.
    a.ReturnLong(BindingSelf<CFactorIntrospectLevel>(a)->GetIndex());
}

void BindFactorLevelSetWeight(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    BindingSelf<CFactorIntrospectLevel>(a)->SetWeight(a.Long(1));
}

void BindFactorLevelGetWeight(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CFactorIntrospectLevel>(a)->GetWeight());
}

void BindFactorLevelSetNested(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CFactorIntrospectLevel>(a)->SetNested(a.Str(1));
}

void BindFactorLevelGetNested(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // GetNested reads back the level's "Nested" attribute and raises CNoSuchAttribute when the
    // list has none.
    a.ReturnStr(BindingSelf<CFactorIntrospectLevel>(a)->GetNested());
}

void BindFactorLevelSetProc(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CFactorIntrospectLevel>(a)->SetProc(a.Str(1));
}

void BindFactorLevelGetProc(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // GetProc reads the level's "Procedure" attribute in the same way.
    a.ReturnStr(BindingSelf<CFactorIntrospectLevel>(a)->GetProc());
}

void BindFactorLevelSetAttrib(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ss", thread, true);
    BindingSelf<CFactorIntrospectLevel>(a)->SetAttrib(a.Str(1), a.Str(2));
}

void BindFactorLevelGetAttrib(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // Any attribute name goes straight to the list; a missing one raises CNoSuchAttribute naming
    // the attribute and list.
    a.ReturnStr(BindingSelf<CFactorIntrospectLevel>(a)->GetAttrib(a.Str(1)));
}

// ---- FactorLevelCollection ----

void BindFactorLevelCollectionGetCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CFactorIntrospectLevels>(a)->GetCount());
}

void BindFactorLevelCollectionGetCurrent(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // With no order on the list, the view is asked for index -1, and its constructor raises Level
    // out of range.
    a.ReturnObject(BindingSelf<CFactorIntrospectLevels>(a)->GetCurrent());
}

void BindFactorLevelCollectionItemByName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // A name the list has no level of fails in the view's constructor through the list's level
    // lookup.
    a.ReturnObject(BindingSelf<CFactorIntrospectLevels>(a)->GetItem(a.Str(1)));
}

void BindFactorLevelCollectionItemByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // Item(1) is index 0; Item(0) or Item(Count+1) fails the constructor's range check.
    a.ReturnObject(BindingSelf<CFactorIntrospectLevels>(a)->GetItem(a.Long(1) - 1));
}
