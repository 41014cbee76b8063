// Bindings of events, event data, tasks, task actions and their managers,
// and the global CreateScriptEvent.
#include "common/guid.h"
#include "core/runtime/event.h"
#include "core/runtime/event_data.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/task.h"
#include "core/runtime/task_action.h"
#include "core/runtime/task_manager.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/script/binding_list.h"

namespace
{

// Turns a script index into a collection position. Negative indices clamp to 0, so -3 asks for the
// same item as 0, while 5 stays 5.
uint32_t Position(int32_t index)
{
    return index < 0 ? 0u : static_cast<uint32_t>(index);
}

// An object handed out only as T, else Nothing (the reference dropped).
template <class T> void ReturnAs(const CBSArgs& a, CRteObject* object)
{
    // A null object passes straight through and the script receives Nothing.
    if (object && !dynamic_cast<T*>(object))
    {
        object->Release();
        object = nullptr;
    }
    a.ReturnObject(object);
}

// Item of a collection whose elements scripts see as T. A missing element
// is Nothing here, not the collection's error.
template <class T> void ItemAs(const CBSArgs& a, uint32_t index)
{
    ReturnAs<T>(a, BindingSelf<CRteCollection>(a)->RequestItem(index));
}

} // namespace

// ---- RteEvent, ScriptEvent, EventManager ----

void BindRteEventGetFullName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(BindingSelf<CRteEvent>(a)->GetFullName());
}

void BindRteEventGetEventGuid(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The GUID is returned as text in the form CanonicalGuidText produces, not as a binary value.
    a.ReturnStr(CanonicalGuidText(BindingSelf<CRteEvent>(a)->GetEventGuid()));
}

void BindRteEventGetParent(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The parent is returned as it is, with no type check, unlike the collection items further
    // down.
    a.ReturnObject(BindingSelf<CRteEvent>(a)->GetParent());
}

void BindRteEventSetFireBlanks(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // Any nonzero script boolean turns the setting on.
    BindingSelf<CRteEvent>(a)->SetFireBlanks(a.Bool(1) != 0);
}

void BindRteEventGetFireBlanks(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CRteEvent>(a)->GetFireBlanks() ? kScriptTrue : 0);
}

void BindRteEventIsLoaded(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CRteEvent>(a)->IsLoaded() ? kScriptTrue : 0);
}

void BindScriptEventFire(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The three Fire bindings share FireEvent overloads: no data, a Long, or a text.
    BindingSelf<CScriptEvent>(a)->FireEvent();
}

void BindScriptEventFireLong(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    BindingSelf<CScriptEvent>(a)->FireEvent(a.Long(1));
}

void BindScriptEventFireText(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // The text overload receives a string_view over the argument's text.
    BindingSelf<CScriptEvent>(a)->FireEvent(std::string_view(a.Str(1)));
}

void BindEventManagerGetEventCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnULong(BindingSelf<CEventManager>(a)->GetCount());
}

void BindEventManagerGetEventByName(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    a.ReturnObject(BindingSelf<CEventManager>(a)->Get(std::string_view(a.Str(1))));
}

void BindEventManagerGetEventByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // Here the index is read as a signed Long, unlike the unsigned count returned by
    // GetEventCount.
    a.ReturnObject(BindingSelf<CEventManager>(a)->Get(a.Long(1)));
}

void BindCreateScriptEvent(qzHTHREAD thread, int32_t count, qzARGS* args)
{
    // Format "so" is a text and an object. Like the other global functions it is built with false
    // and uses no BindingSelf.
    CBSArgs a(args, "so", thread, false, count);
    // The object argument is wrapped even when absent. It becomes the parent only when the script
    // passed both arguments (count >= 2); otherwise the event has no parent.
    CBindingObjectArg<CRteObject> parent(a, 2);
    // The name is copied into a std::string before the event is constructed.
    const std::string name = a.Str(1);
    a.ReturnObject(new CScriptEvent(name, count >= 2 ? parent.Get() : nullptr));
}

// ---- EventData ----

void BindEventDataGetTimestamp(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CEventData>(a)->GetTimestamp());
}

void BindEventDataGetParameterText(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "sss", thread, true);
    std::string value;
    // The first two texts select the parameter, and value is filled only when GetParameter reports
    // it found.
    const bool found = BindingSelf<CEventData>(a)->GetParameter(a.Str(1), a.Str(2), value);
    if (found)
    {
        // Written back into the script's variable (slot of the third argument).
        QzvmSetArgString(args, 4, QzvmCreateStringN(thread, value.data(), value.size()));
    }
    // Reports whether the parameter was found; when it was not, the script's variable keeps its
    // previous contents.
    a.ReturnBool(found ? kScriptTrue : 0);
}

void BindEventDataGetParameterNumber(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ssl", thread, true);
    int32_t value = 0;
    const bool found = BindingSelf<CEventData>(a)->GetParameter(a.Str(1), a.Str(2), value);
    if (found)
    {
        // The same write-back as the text version, into the slot of the third argument, and only
        // on success.
        QzvmSetArgLong(args, 4, value);
    }
    a.ReturnBool(found ? kScriptTrue : 0);
}

// ---- Task ----

void BindTaskSetDelay(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // Negative script delays wrap to large unsigned values, for example -1 becomes 4294967295;
    // GetDelay casts back, so the script reads -1 again.
    BindingSelf<CTask>(a)->SetDelay(static_cast<uint32_t>(a.Long(1)));
}

void BindTaskGetDelay(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Delays above 2147483647 come back negative because of the cast to the script's signed Long.
    a.ReturnLong(static_cast<int32_t>(BindingSelf<CTask>(a)->GetDelay()));
}

void BindTaskGetStatus(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(BindingSelf<CTask>(a)->GetStatus());
}

void BindTaskSetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    BindingSelf<CTask>(a)->SetEnabled(a.Bool(1) != 0);
}

void BindTaskGetEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(BindingSelf<CTask>(a)->GetEnabled() ? kScriptTrue : 0);
}

void BindTaskGetEvent(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CTask>(a)->GetEvent());
}

// Generates BindTaskGetAction and the three bindings after it, each taking no arguments and
// returning one text member of the task.
#define BASEKIT_TASK_TEXT(member)                                                                                  \
    void BindTask##member(qzHTHREAD thread, int32_t, qzARGS* args)                                                 \
    {                                                                                                              \
        CBSArgs a(args, nullptr, thread, true);                                                                    \
        a.ReturnStr(BindingSelf<CTask>(a)->member());                                                              \
    }
BASEKIT_TASK_TEXT(GetAction)
BASEKIT_TASK_TEXT(GetParameterSource)
BASEKIT_TASK_TEXT(GetParameterCustomValue)
BASEKIT_TASK_TEXT(GetParameterDataType)
#undef BASEKIT_TASK_TEXT

#define BASEKIT_TIME(cls, member)                                                                                  \
    void Bind##cls##member(qzHTHREAD thread, int32_t, qzARGS* args)                                               \
    {                                                                                                              \
        CBSArgs a(args, nullptr, thread, true);                                                                    \
        a.ReturnLong(static_cast<int32_t>(BindingSelf<C##cls>(a)->member()));                                      \
    }
BASEKIT_TIME(Task, GetTimeNew)
BASEKIT_TIME(Task, GetTimeArmed)
BASEKIT_TIME(Task, GetTimeDisarmed)
BASEKIT_TIME(Task, GetTimeTerminated)
BASEKIT_TIME(TaskAction, GetTimeScheduled)
BASEKIT_TIME(TaskAction, GetTimeTarget)
BASEKIT_TIME(TaskAction, GetTimeTaskStart)
BASEKIT_TIME(TaskAction, GetTimeTaskFinish)
#undef BASEKIT_TIME

// ---- Task collections and managers ----

void BindTaskItemByKey(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    // The key lookup uses RequestItem and keeps only CTask results; any other object is released
    // and returned as Nothing.
    ReturnAs<CTask>(a, BindingSelf<CRteCollection>(a)->RequestItem(std::string_view(a.Str(1))));
}

void BindTaskItemByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // A negative index reads as position 0 through Position.
    ItemAs<CTask>(a, Position(a.Long(1)));
}

void BindTaskActionItemByIndex(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // Same as the task index lookup, but elements are handed out only as task actions.
    ItemAs<CTaskAction>(a, Position(a.Long(1)));
}

void BindTaskManagerGetCustomTasks(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The custom task collection goes out only if it really is a CTaskCollection.
    ReturnAs<CTaskCollection>(a, BindingSelf<CTaskManager>(a)->GetCustomTasks());
}

void BindTaskManagerTerminate(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Terminate and Reset take no arguments and return nothing.
    BindingSelf<CTaskManager>(a)->Terminate();
}

void BindTaskManagerReset(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    BindingSelf<CTaskManager>(a)->Reset();
}

void BindTaskActionGetTask(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CTaskAction>(a)->GetTask());
}

void BindTaskActionGetEventData(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(BindingSelf<CTaskAction>(a)->GetEventData());
}

void BindTaskActionManagerSetMaxCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The count is read unsigned, so a negative script value becomes a very large maximum.
    BindingSelf<CTaskActionManager>(a)->SetMaxCount(a.ULong(1));
}

void BindTaskActionManagerGetMaxCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnULong(BindingSelf<CTaskActionManager>(a)->GetMaxCount());
}

void BindTaskScheduleManagerGetHistory(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The history is handed out only as a CTaskActionManager, so the SetMaxCount and GetMaxCount
    // bindings apply to it.
    ReturnAs<CTaskActionManager>(a, BindingSelf<CTaskScheduleManager>(a)->GetActionHistory());
}
