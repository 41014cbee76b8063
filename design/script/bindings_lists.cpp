// Bindings of the list classes: FactorSpace, Factor, List and FactorTable,
// and the global functions that make or find lists.
#include "design/lists/context.h"
#include "design/lists/deletion.h"
#include "design/lists/design_state.h"
#include "design/lists/factor.h"
#include "design/lists/factor_exception.h"
#include "design/lists/factor_space_task.h"
#include "design/lists/factor_table.h"
#include "design/lists/order.h"
#include "design/script/design_bindings.h"
#include "design/script/factor_introspect.h"
#include "design/script/registration.h"

using designkit::CellSpecArg;
using designkit::ScriptBool;

namespace
{
// The global functions Factor and FactorTable: name, deletion, order,
// terminate and reset condition, in that order.
void InitFromArguments(CFactorSpace* space, const CBSArgs& a)
{
    // Exposes factor spaces, factors, plain lists and factor tables to scripts, along with the
    // global functions that make a named list or find one by name. Objects are created in two
    // ways. The Factor and FactorTable functions build them through MakeNamed, which names the
    // object and applies deletion, order and the two conditions from the arguments, while the
    // LifeNamed life cycles make an unnamed one when a script creates the class directly. Member
    // bindings fetch their object with BindingSelf and forward to one method, converting the
    // script's 1-based level numbers to 0-based. On a miss, the by-number and by-name attribute
    // getters and FactorSpace GetAttrib throw a no-such-attribute error, while GetProc and the
    // Factor CellSpec getter return an empty string.
    space->SetDeletion(a.Object(2));
    space->SetOrder(a.Object(3));
    space->SetTerminateCondition(a.Object(4));
    space->SetResetCondition(a.Object(5));
}

template <class T> void MakeNamed(qzHTHREAD thread, qzARGS* args)
{
    // Argument 1 names the list and InitFromArguments reads arguments 2 to 5, so the four objects
    // in the format string must stay in that order.
    CBSArgs a(args, "soooo", thread, false);
    CRtePtr<T> made;
    // The new object stays held by the CRtePtr until Detach hands it over as the script's return
    // value.
    made.Attach(new T());
    // CFactor and any type derived from it are initialised as a list under the given name; any
    // other type is initialised as a named factor space.
    if constexpr (std::is_base_of_v<CFactor, T>)
        made->InitList(a.Str(1));
    else
        made->InitFactorSpace(a.Str(1));
    InitFromArguments(made.Get(), a);
    a.ReturnObject(made.Detach());
}

template <class T> void LifeNamed(int32_t operation, qzARGS* args)
{
    // Only creation is handled here: the object gets the nameless form of the same initialisation
    // and is stored in argument slot 0. Every other life-cycle operation goes to
    // LifeCycleReference.
    if (operation == QZVM_LIFE_CREATE)
    {
        CRtePtr<T> made;
        made.Attach(new T());
        if constexpr (std::is_base_of_v<CFactor, T>)
            made->InitList();
        else
            made->InitFactorSpace();
        QzvmSetArgObject(args, 0, static_cast<CRteObject*>(made.Detach()));
        return;
    }
    LifeCycleReference(operation, args);
}

std::string AttribOrNoSuch(bool found, const std::string& value, const std::string& name)
{
    // On a miss the error carries the attribute name; the value is returned only when it was
    // found.
    if (!found)
        designkit::ThrowNoSuchAttribute(name);
    return value;
}
} // namespace

// ---- global functions ----

void BindGetFactorSpaceByName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, false);
    CFactorSpace* space = nullptr;
    // If FindName gives no key, or no space is registered under it, space stays null and that null
    // is returned to the script.
    if (auto key = designkit::FindName(a.Str(1)))
        space = designkit::FindRegisteredSpace(*key);
    ReturnHeldObject(a, space);
}

void BindNewFactor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    MakeNamed<CFactor>(thread, args);
}

void BindNewFactorTable(qzHTHREAD thread, int32_t, qzARGS* args)
{
    MakeNamed<CFactorTable>(thread, args);
}

// ---- life cycles ----

DESIGNKIT_ABSTRACT_LIFE(LifeFactorSpace)

void LifeFactor(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeNamed<CFactor>(operation, args);
}

void LifeList(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeNamed<CListObject>(operation, args);
}

void LifeFactorTable(qzHTHREAD, int32_t operation, qzARGS* args)
{
    LifeNamed<CFactorTable>(operation, args);
}

// ---- FactorSpace ----

void BindFactorSpaceSetOrder(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    BindingSelf<CFactorSpace>(a)->SetOrder(a.Object(1));
}

void BindFactorSpaceGetOrder(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    ReturnHeldObject(a, BindingSelf<CFactorSpace>(a)->GetOrder());
}

void BindFactorSpaceSetDeletion(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    BindingSelf<CFactorSpace>(a)->SetDeletion(a.Object(1));
}

void BindFactorSpaceGetDeletion(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    ReturnHeldObject(a, BindingSelf<CFactorSpace>(a)->GetDeletion());
}

void BindFactorSpaceSetResetEveryRun(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // Script Booleans become C++ bool by comparing them with 0, so any non-zero value counts as
    // true; ScriptBool converts results back the other way.
    BindingSelf<CFactorSpace>(a)->SetResetEveryRun(a.Bool(1) != 0);
}

void BindFactorSpaceGetResetEveryRun(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(ScriptBool(BindingSelf<CFactorSpace>(a)->GetResetEveryRun()));
}

void BindFactorSpaceReset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CFactorSpace>(a)->Reset();
}

void BindFactorSpaceMakeInteractive(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CFactorSpace>(a)->MakeInteractive();
}

void BindFactorSpaceMakeNonInteractiveAndReset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CFactorSpace>(a)->MakeNonInteractiveAndReset();
}

void BindFactorSpaceAddAttrib(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "sb", thread, true, count);
    // With the object counted, 3 means the log flag was given; an attribute added without it is
    // logged.
    const bool log = count == 3 ? a.Bool(2) != 0 : true;
    BindingSelf<CFactorSpace>(a)->AddAttrib(a.Str(1), log);
}

void BindFactorSpaceGetAttrib(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "os", thread, true);
    CFactorSpace* self = BindingSelf<CFactorSpace>(a);
    const std::string name = a.Str(2);
    // A null spec from CellSpecArg counts as not found, so it throws the same no-such-attribute
    // error as an unknown attribute.
    const CellSpec* spec = CellSpecArg(a, 1);
    std::string value;
    const bool found = spec && self->GetAttrib(*spec, name, value);
    a.ReturnStr(AttribOrNoSuch(found, value, name));
}

void BindFactorSpaceRun(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true, count);
    CFactorSpace* self = BindingSelf<CFactorSpace>(a);
    // The format allows the context to be left out, but the run needs one: if it is missing or is
    // not a CContext, a CFactorException naming this space is thrown before anything is held.
    CContext* context = count > 1 ? dynamic_cast<CContext*>(a.Object(1)) : nullptr;
    if (!context)
        throw CFactorException("Invalid Context", self);
    // Held for the run: the script may let go of its variables meanwhile.
    CRtePtr<CFactorSpace> holdSelf;
    holdSelf = self;
    CRtePtr<CContext> holdContext;
    holdContext = context;
    self->Run(context, thread);
}

void BindFactorSpaceTerminate(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CFactorSpace>(a)->Terminate();
}

void BindFactorSpaceSetName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CFactorSpace>(a)->SetSpaceName(a.Str(1));
}

void BindFactorSpaceGetName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CFactorSpace>(a)->GetSpaceName());
}

void BindFactorSpaceSetResetCondition(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    BindingSelf<CFactorSpace>(a)->SetResetCondition(a.Object(1));
}

void BindFactorSpaceGetResetCondition(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    ReturnHeldObject(a, BindingSelf<CFactorSpace>(a)->GetResetCondition());
}

void BindFactorSpaceSetTerminateCondition(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    BindingSelf<CFactorSpace>(a)->SetTerminateCondition(a.Object(1));
}

void BindFactorSpaceGetTerminateCondition(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    ReturnHeldObject(a, BindingSelf<CFactorSpace>(a)->GetTerminateCondition());
}

void BindFactorSpaceSetProcAll(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // An empty CellSpec covers every level.
    BindingSelf<CFactorSpace>(a)->SetProc(a.Str(1), CellSpec());
}

void BindFactorSpaceSetProcAt(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "os", thread, true);
    CFactorSpace* self = BindingSelf<CFactorSpace>(a);
    const CellSpec* spec = CellSpecArg(a, 1);
    // A null spec falls back to an empty CellSpec, giving the same result as SetProcAll.
    self->SetProc(a.Str(2), spec ? *spec : CellSpec());
}

void BindFactorSpaceGetProc(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    CFactorSpace* self = BindingSelf<CFactorSpace>(a);
    // The procedure the cells name; empty when they name none.
    std::string value;
    const CellSpec* spec = CellSpecArg(a, 1);
    // Reads the attribute named "Procedure". A null spec or a miss gives an empty string instead
    // of the error GetAttrib raises.
    if (!spec || !self->GetAttrib(*spec, "Procedure", value))
        value.clear();
    a.ReturnStr(value);
}

void BindFactorSpaceGetNextAttrib(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    std::string value;
    // GetNextAttrib's result is not checked; whatever it leaves in value, empty if it leaves
    // nothing, is returned.
    BindingSelf<CFactorSpace>(a)->GetNextAttrib(a.Str(1), value);
    a.ReturnStr(value);
}

void BindFactorSpaceGetPrevAttrib(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "si", thread, true, count);
    // With the object counted, 3 means a step was given; otherwise back is 1.
    const int32_t back = count == 3 ? a.Int(2) : 1;
    std::string value;
    BindingSelf<CFactorSpace>(a)->GetPrevAttrib(a.Str(1), value, back);
    a.ReturnStr(value);
}

void BindFactorSpaceGetCurrentAttrib(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    std::string value;
    BindingSelf<CFactorSpace>(a)->GetCurrentAttrib(a.Str(1), value);
    a.ReturnStr(value);
}

// The look-ahead reaches up to a million cells, so its step is a Long (a list
// of 40,000 levels may be peeked 35,000 cells ahead); the history behind it
// keeps 256 cells, so the step back stays an Integer.
void BindFactorSpacePeekAttrib(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "sl", thread, true, count);
    // ahead defaults to 1 when the script omits it, as back does in GetPrevAttrib.
    const int32_t ahead = count == 3 ? a.Long(2) : 1;
    std::string value;
    BindingSelf<CFactorSpace>(a)->PeekAttrib(a.Str(1), value, ahead);
    a.ReturnStr(value);
}

void BindFactorSpaceSetAttribLogFlag(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "sb", thread, true);
    BindingSelf<CFactorSpace>(a)->SetAttribLogFlag(a.Str(1), a.Bool(2) != 0);
}

void BindFactorSpaceGetAttribLogFlag(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    a.ReturnBool(ScriptBool(BindingSelf<CFactorSpace>(a)->GetAttribLogFlag(a.Str(1))));
}

// The sizes are returned as Longs: a list may have more than 32,767 levels
// (or weights that add up to more), which an Integer would show wrapped.
void BindFactorSpaceSize(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CFactorSpace>(a)->Size());
}

void BindFactorSpaceSizeWithWeight(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CFactorSpace>(a)->SizeWithWeight());
}

void BindFactorSpaceSetNested(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "os", thread, true);
    CFactorSpace* self = BindingSelf<CFactorSpace>(a);
    const CellSpec* spec = CellSpecArg(a, 1);
    // A null spec falls back to an empty CellSpec, as in SetProcAt.
    self->SetNested(spec ? *spec : CellSpec(), a.Str(2));
}

void BindFactorSpaceGetAttribs(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Each call returns a new introspection object wrapping this space.
    a.ReturnObject(new CFactorIntrospectAttribs(BindingSelf<CFactorSpace>(a)));
}

void BindFactorSpaceCreateTask(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "slsssssb", thread, true);
    CFactorSpace* self = BindingSelf<CFactorSpace>(a);
    CRtePtr<CFactorSpaceTask> task;
    task.Attach(new CFactorSpaceTask());
    // If Create returns false, the script gets a null object; only a task that was created
    // successfully is detached and returned.
    if (!task->Create(self, a.Str(1), a.Long(2), a.Str(3), a.Str(4), a.Str(5), a.Str(6), a.Bool(7) != 0))
    {
        a.ReturnObject(nullptr);
        return;
    }
    a.ReturnObject(task.Detach());
}

void BindFactorSpaceEndOfProcedure(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CFactorSpace>(a)->EndOfProcedure();
}

// ---- Factor ----

void BindFactorAddLevel(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "si", thread, true, count);
    // A level added without a weight gets weight 1.
    const int32_t weight = count == 3 ? a.Int(2) : 1;
    BindingSelf<CFactor>(a)->AddLevel(a.Str(1), weight);
}

// A level number is read as a Long, here and in every member that takes one
// (SetProc, GetAttrib, SetWeight, SetNested): a list may have more than
// 32,767 levels, and an Integer would overflow before the list saw the number.
void BindFactorSetAttribByNumber(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "lss", thread, true);
    // The script's level 1 reaches the list as index 0; the attribute name and value follow as
    // strings.
    BindingSelf<CFactor>(a)->SetAttrib(a.Long(1) - 1, a.Str(2), a.Str(3));
}

void BindFactorSetAttribByName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "sss", thread, true);
    // The std::string_view cast chooses the SetAttrib overload that takes a level name rather than
    // a level number; the attribute name and value stay std::string.
    BindingSelf<CFactor>(a)->SetAttrib(std::string_view(a.Str(1)), a.Str(2), a.Str(3));
}

void BindFactorSetProcByNumber(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ls", thread, true);
    BindingSelf<CFactor>(a)->SetProc(a.Long(1) - 1, a.Str(2));
}

void BindFactorSetProcByName(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    CBSArgs a(args, "ss", thread, true, count);
    CFactor* self = BindingSelf<CFactor>(a);
    // With the object counted, 3 means both strings were given, a level name and a procedure. With
    // one string, that string is the procedure for every cell through an empty CellSpec.
    if (count == 3)
        self->SetProc(std::string_view(a.Str(1)), std::string_view(a.Str(2)));
    else
        self->SetProc(a.Str(1), CellSpec());
}

void BindFactorGetAttribAt(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "os", thread, true);
    CFactor* self = BindingSelf<CFactor>(a);
    std::string value;
    const CellSpec* spec = CellSpecArg(a, 1);
    // Unlike the by-number and by-name getters, a null spec or a missing attribute returns an
    // empty string here, not an error.
    if (!spec || !self->GetAttrib(*spec, a.Str(2), value))
        value.clear();
    a.ReturnStr(value);
}

void BindFactorGetAttribByNumber(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ls", thread, true);
    const std::string name = a.Str(2);
    std::string value;
    // The level is converted from 1-based; the found flag decides between returning the value and
    // throwing with the attribute name.
    const bool found = BindingSelf<CFactor>(a)->GetAttrib(a.Long(1) - 1, name, value);
    a.ReturnStr(AttribOrNoSuch(found, value, name));
}

void BindFactorGetAttribByName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ss", thread, true);
    const std::string name = a.Str(2);
    std::string value;
    const bool found = BindingSelf<CFactor>(a)->GetAttrib(std::string_view(a.Str(1)), name, value);
    a.ReturnStr(AttribOrNoSuch(found, value, name));
}

void BindFactorSetWeightAt(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "oi", thread, true);
    CFactor* self = BindingSelf<CFactor>(a);
    const CellSpec* spec = CellSpecArg(a, 1);
    // A null spec falls back to an empty CellSpec; the weight is read as an Integer, while level
    // numbers are read as Longs.
    self->SetWeight(spec ? *spec : CellSpec(), a.Int(2));
}

void BindFactorSetWeightByName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "si", thread, true);
    BindingSelf<CFactor>(a)->SetWeight(std::string_view(a.Str(1)), a.Int(2));
}

void BindFactorSetWeightByNumber(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "li", thread, true);
    BindingSelf<CFactor>(a)->SetWeight(a.Long(1) - 1, a.Int(2));
}

void BindFactorSetFilename(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CFactor>(a)->SetFilename(a.Str(1));
}

void BindFactorGetFilename(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CFactor>(a)->GetFilename());
}

void BindFactorSetLoadMethod(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The load method is passed on and returned unchanged, with no 1-based conversion.
    BindingSelf<CFactor>(a)->SetLoadMethod(a.Long(1));
}

void BindFactorGetLoadMethod(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CFactor>(a)->GetLoadMethod());
}

void BindFactorLoad(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CFactor>(a)->Load();
}

void BindFactorSetNestedByNumber(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ls", thread, true);
    BindingSelf<CFactor>(a)->SetNested(a.Long(1) - 1, a.Str(2));
}

void BindFactorSetNestedByName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ss", thread, true);
    BindingSelf<CFactor>(a)->SetNested(std::string_view(a.Str(1)), a.Str(2));
}

void BindFactorGetLevels(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Each call returns a new introspection object wrapping this factor.
    a.ReturnObject(new CFactorIntrospectLevels(BindingSelf<CFactor>(a)));
}

void BindFactorClear(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CFactor>(a)->Clear();
}

// ---- FactorTable ----

void BindFactorTableAddFactor(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "o", thread, true);
    // An object that is not a CFactorSpace, or no object, is passed on as nullptr.
    BindingSelf<CFactorTable>(a)->AddFactor(dynamic_cast<CFactorSpace*>(a.Object(1)));
}
