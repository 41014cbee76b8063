// Binding of the global CreateScriptTask: a script task on the calling
// script thread, created on the named event; Nothing when the task's
// settings were refused.
#include "core/script/binding_list.h"
#include "core/script/script_task.h"

void BindCreateScriptTask(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "slssssb", thread, false);
    // The delay is an unsigned count of milliseconds; a negative Long keeps
    // its bits, as the Delay property of a task does.
    a.ReturnObject(CreateScriptTask(thread, a.Str(1), static_cast<uint32_t>(a.Long(2)), a.Str(3), a.Str(4),
                                    a.Str(5), a.Str(6), a.Bool(7) != 0));
}
