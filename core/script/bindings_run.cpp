// Bindings of audit and runnable objects, procedures and waits, and their
// casts. The runnable input object's own members are in bindings_run_input.cpp.
#include <string>

#include "common/rte_ptr.h"
#include "core/runtime/device.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/procedure.h"
#include "core/runtime/task_manager.h"
#include "core/runtime/wait.h"
#include "core/script/binding_list.h"

namespace
{

// A script's 1-based position in the procedure's flow as the 0-based index;
// positions below 1 stay out of range rather than wrapping.
int32_t FlowIndex(int32_t position)
{
    // Position 3 gives index 2 and position 1 gives 0, while 0 and every negative position give
    // -1. The test runs before the subtraction, so INT32_MIN never reaches position - 1 and cannot
    // overflow.
    return position < 1 ? -1 : position - 1;
}

} // namespace

// Applies BASEKIT_DEFINE_CAST to each entry that BASEKIT_RUN_CASTS lists, so all of this file's
// cast bindings come from that one list.
BASEKIT_RUN_CASTS(BASEKIT_DEFINE_CAST)

// ---- RteAuditObject ----

// A time of the realtime clock: the script's Long carries its 32 bits unchanged.
#define BASEKIT_AUDIT_TIME(member)                                                                           \
    void BindRteAuditObjectSet##member(qzHTHREAD thread, int32_t, qzARGS* args)                              \
    {                                                                                                        \
        CBSArgs a(args, "l", thread, true);                                                                  \
        BindingSelf<CRteAuditObject>(a)->Set##member(static_cast<uint32_t>(a.Long(1)));                      \
    }                                                                                                        \
    void BindRteAuditObjectGet##member(qzHTHREAD thread, int32_t, qzARGS* args)                              \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnLong(static_cast<int32_t>(BindingSelf<CRteAuditObject>(a)->Get##member()));                  \
    }
BASEKIT_AUDIT_TIME(StartTime)
BASEKIT_AUDIT_TIME(OnsetTime)
BASEKIT_AUDIT_TIME(OffsetTime)
BASEKIT_AUDIT_TIME(FinishTime)
#undef BASEKIT_AUDIT_TIME

void BindRteAuditObjectResetLoggingProperties(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // The true flag marks a method binding, whose object BindingSelf reads from the call; global
    // functions such as ReadPort pass false.
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CRteAuditObject>(a)->ResetLoggingProperties();
}

// ---- RteRunnableObject ----

#define BASEKIT_RUNNABLE_LONG(member, type)                                                                  \
    void BindRteRunnableObjectSet##member(qzHTHREAD thread, int32_t, qzARGS* args)                           \
    {                                                                                                        \
        CBSArgs a(args, "l", thread, true);                                                                  \
        BindingSelf<CRteRunnableObject>(a)->Set##member(static_cast<type>(a.Long(1)));                       \
    }                                                                                                        \
    void BindRteRunnableObjectGet##member(qzHTHREAD thread, int32_t, qzARGS* args)                           \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        a.ReturnLong(static_cast<int32_t>(BindingSelf<CRteRunnableObject>(a)->Get##member()));               \
    }
// The second macro argument is the member's C++ type. Duration and ActionDelay keep a signed
// value, while the three times take the Long's 32 bits as unsigned. Setting TargetOnsetTime to -1
// stores 4294967295, and the getter hands back -1 again.
BASEKIT_RUNNABLE_LONG(Duration, int32_t)
BASEKIT_RUNNABLE_LONG(TargetOnsetTime, uint32_t)
BASEKIT_RUNNABLE_LONG(TargetOffsetTime, uint32_t)
BASEKIT_RUNNABLE_LONG(ActionTime, uint32_t)
BASEKIT_RUNNABLE_LONG(ActionDelay, int32_t)
#undef BASEKIT_RUNNABLE_LONG

void BindRteRunnableObjectSetHandlesConditionalExit(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Any nonzero script Boolean counts as true, so both the script's True and 1 set the switch.
    CBSArgs a(args, "b", thread, true);
    BindingSelf<CRteRunnableObject>(a)->SetHandlesConditionalExit(a.Bool(1) != 0);
}

void BindRteRunnableObjectGetHandlesConditionalExit(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // A true value goes back as kScriptTrue rather than as the C++ 1, and false goes back as 0.
    a.ReturnBool(BindingSelf<CRteRunnableObject>(a)->GetHandlesConditionalExit() ? kScriptTrue : 0);
}

void BindRteRunnableObjectRun(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // Run takes an optional context. The count that CBSArgs also receives includes the object
    // itself, so two or more means a context was passed.
    CBSArgs a(args, "v", thread, true, count);
    CRteRunnableObject* self = BindingSelf<CRteRunnableObject>(a);
    CRtePtr<CDeviceManager> manager;
    manager.Attach(CDevice::GetDeviceManager());
    // A suspended device manager refuses the run with run-time error 10007 before anything starts.
    // When there is no device manager at all, the run goes ahead.
    if (manager && manager->IsSuspended())
    {
        ThrowRteException(10007);
    }
    if (count >= 2)
    {
        // CHeldVariant keeps argument 1 for the length of Run. A variant without an object passes
        // null, just as when the context is left out.
        CHeldVariant context(a, 1);
        self->Run(context.Object());
    }
    else
    {
        self->Run(nullptr);
    }
}

void BindRteRunnableObjectLoadProperties(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CRteRunnableObject>(a)->LoadProperties();
}

void BindRteRunnableObjectGetTasks(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CRteRunnableObject>(a)->GetTaskManager());
}

// Both the runnable input object's and the procedure's: each class ends its
// part of a procedure in its own way.
void BindRteRunnableObjectEndOfProcedure(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CRteRunnableObject>(a)->EndOfProcedure();
}

// ---- Procedure ----

void BindProcedureLifeCycle(qzHTHREAD thread, int32_t operation, qzARGS* args)
{
    // Only creation is written out here, so that the new procedure gets the creating thread before
    // the script sees it. Every other operation is plain reference handling.
    if (operation == QZVM_LIFE_CREATE)
    {
        CRtePtr<CProcedure> created;
        created.Attach(new CProcedure());
        // Its subroutine runs on a thread of the script that creates it.
        created->Init(thread);
        // Slot 0 is the result of the life-cycle call. Detach hands the reference to the script,
        // so CRtePtr does not drop it at return.
        QzvmSetArgObject(args, 0, static_cast<CRteObject*>(created.Detach()));
        return;
    }
    LifeCycleReference(operation, args);
}

void BindProcedureSetSubroutine(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    BindingSelf<CProcedure>(a)->SetSubroutine(a.Str(1));
}

void BindProcedureGetSubroutine(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CProcedure>(a)->GetSubroutine());
}

void BindProcedureGetChildObjectCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CProcedure>(a)->GetFlowItemCount());
}

void BindProcedureGetChildObjectName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The script numbers flow items from 1, so position 1 names the item at index 0. Positions out
    // of range arrive as -1 or past the end, and GetFlowItemName alone decides what those give.
    a.ReturnStr(BindingSelf<CProcedure>(a)->GetFlowItemName(FlowIndex(a.Long(1))));
}

void BindProcedureGetChildObjectTypeName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    a.ReturnStr(BindingSelf<CProcedure>(a)->GetFlowItemTypeName(FlowIndex(a.Long(1))));
}

void BindProcedureRun(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "v", thread, true);
    CProcedure* self = BindingSelf<CProcedure>(a);
    CHeldVariant context(a, 1);
    // Unlike RteRunnableObject.Run, the context is required here. A variant that holds no object
    // raises run-time error 10010, and the procedure does not run.
    if (!context.Object())
    {
        ThrowRteException(10010);
    }
    self->Run(context.Object());
}

// Each phase binding takes no script argument and calls the CProcedure member whose name it
// carries. BASEKIT_PROCEDURE_PHASE(ArmTasks), for example, defines BindProcedureArmTasks, which
// calls ArmTasks.
#define BASEKIT_PROCEDURE_PHASE(member)                                                                      \
    void BindProcedure##member(qzHTHREAD thread, int32_t, qzARGS* args)                                      \
    {                                                                                                        \
        CBSArgs a(args, nullptr, thread, true);                                                              \
        BindingSelf<CProcedure>(a)->member();                                                                \
    }
BASEKIT_PROCEDURE_PHASE(ProcedureStart)
BASEKIT_PROCEDURE_PHASE(ProcedureFinish)
BASEKIT_PROCEDURE_PHASE(TimelineStart)
BASEKIT_PROCEDURE_PHASE(TimelineFinish)
BASEKIT_PROCEDURE_PHASE(FeedbackStart)
BASEKIT_PROCEDURE_PHASE(FeedbackFinish)
BASEKIT_PROCEDURE_PHASE(ArmTasks)
#undef BASEKIT_PROCEDURE_PHASE

// ---- Wait ----

void BindWaitLifeCycle(qzHTHREAD, int32_t operation, qzARGS* args)
{
    // Wait objects are created and freed by LifeCycleCreatable, as IOPort objects are, with no
    // setup of their own.
    LifeCycleCreatable<CWait>(operation, args);
}
