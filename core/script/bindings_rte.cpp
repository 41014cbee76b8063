// The members of the script's Rte object that reach the experiment object:
// the module-wide objects, the run-wide switches, the output-file list, the
// experiment's phases and the yield loop's settings.
#include "common/referenced_object.h"
#include "common/rte_exception.h"
#include "core/object/rte_version.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/experiment.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/runtime/yield.h"
#include "core/script/bindings.h"
#include "core/script/startup_info.h"

namespace
{

// The experiment object for one call, released again at its end; without
// one, getters leave Nothing, False or the empty text and setters do nothing.
CRef<CRte> CallRte()
{
    // Attach adopts the reference that qzxGetRte hands out instead of adding one. The CRef then
    // gives it back when the calling binding returns.
    CRef<CRte> rte;
    rte.Attach(qzxGetRte());
    return rte;
}

// A run-wide switch of the experiment object as a script property.
template <bool (CRte::*Get)() const> void ReturnSwitch(qzHTHREAD thread, qzARGS* args)
{
    // The getter is a template argument, so each switch binding below is a one-line call; True is
    // returned as -1 and False as 0.
    CBSArgs a(args, nullptr, thread, true);
    if (CRef<CRte> rte = CallRte())
    {
        a.ReturnBool(((*rte).*Get)() ? -1 : 0);
    }
}

// Counterpart of ReturnSwitch: slot 1 is the script's boolean, and any nonzero value stores true.
template <void (CRte::*Set)(bool)> void StoreSwitch(qzHTHREAD thread, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    if (CRef<CRte> rte = CallRte())
    {
        ((*rte).*Set)(a.Bool(1) != 0);
    }
}

} // namespace

// The module-wide objects come with a reference of their own, which the
// engine's result takes over; the device manager's class is one the engine
// never counts (ReturnUncountedObject).

void BindRteGetEventManager(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CRef<CRte> rte = CallRte())
    {
        a.ReturnObject(rte->GetEventManager());
    }
}

void BindRteGetTaskScheduleManager(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CRef<CRte> rte = CallRte())
    {
        a.ReturnObject(rte->GetTaskScheduleManager());
    }
}

void BindRteGetDeviceManager(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CRef<CRte> rte = CallRte())
    {
        ReturnUncountedObject(a, rte->GetDeviceManager());
    }
}

void BindRteGetVersion(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CRef<CRte> rte = CallRte())
    {
        a.ReturnObject(rte->GetVersion());
    }
}

void BindRteGetStartupInfo(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // Startup info does not go through the experiment object, so it is returned even when none
    // exists.
    a.ReturnObject(GetModuleStartupInfo());
}

void BindRteAbortExperiment(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ls", thread, true);
    // This binding always throws. The script's error number and text leave the binding in a
    // CRteException, and the experiment object is not consulted.
    throw CRteException(a.Long(1), a.Str(2), true);
}

void BindRteGetOutputFiles(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CRef<CRte> rte = CallRte())
    {
        a.ReturnStr(rte->GetOutputFiles());
    }
}

void BindRteAddOutputFile(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    if (CRef<CRte> rte = CallRte())
    {
        rte->AddOutputFile(a.Str(1));
    }
}

void BindRteRemoveOutputFile(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    if (CRef<CRte> rte = CallRte())
    {
        rte->RemoveOutputFile(a.Str(1));
    }
}

void BindRteExperimentStart(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CRef<CRte> rte = CallRte())
    {
        // Start and Finish are passed straight to the experiment object; without one they do
        // nothing.
        rte->ExperimentStart();
    }
}

void BindRteExperimentFinish(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CRef<CRte> rte = CallRte())
    {
        rte->ExperimentFinish();
    }
}

void BindRteGetRunningApplicationList(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    if (CRef<CRte> rte = CallRte())
    {
        a.ReturnStr(rte->GetRunningApplicationList());
    }
}

// ---- The run-wide switches ----

void BindRteSetSystemAbortWatchEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    // Each get and set pair below binds one CRte switch through the two templates; the pairs
    // differ only in the member pointer.
    StoreSwitch<&CRte::SetSystemAbortWatchEnabled>(thread, args);
}

void BindRteGetSystemAbortWatchEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    ReturnSwitch<&CRte::GetSystemAbortWatchEnabled>(thread, args);
}

void BindRteSetSystemAbortPromptEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    StoreSwitch<&CRte::SetSystemAbortPromptEnabled>(thread, args);
}

void BindRteGetSystemAbortPromptEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    ReturnSwitch<&CRte::GetSystemAbortPromptEnabled>(thread, args);
}

void BindRteSetYieldDuringLongOperationsEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    StoreSwitch<&CRte::SetYieldDuringLongOperationsEnabled>(thread, args);
}

void BindRteGetYieldDuringLongOperationsEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    ReturnSwitch<&CRte::GetYieldDuringLongOperationsEnabled>(thread, args);
}

void BindRteSetAutoResponseEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    StoreSwitch<&CRte::SetAutoResponseEnabled>(thread, args);
}

void BindRteGetAutoResponseEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    ReturnSwitch<&CRte::GetAutoResponseEnabled>(thread, args);
}

void BindRteSetPreventSystemIdle(qzHTHREAD thread, int32_t, qzARGS* args)
{
    StoreSwitch<&CRte::SetPreventSystemIdle>(thread, args);
}

void BindRteGetPreventSystemIdle(qzHTHREAD thread, int32_t, qzARGS* args)
{
    ReturnSwitch<&CRte::GetPreventSystemIdle>(thread, args);
}

// ---- The yield loop's settings ----

void BindRteSetYieldTimeout(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // The yield settings are module-level functions rather than members of the experiment object,
    // so they work with or without one.
    SetRteYieldTimeout(a.Long(1));
}

void BindRteGetYieldTimeout(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    // The timeout is narrowed to int32_t for the script's long.
    a.ReturnLong(static_cast<int32_t>(GetRteYieldTimeout()));
}

void BindRteGetYieldTimestamp(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    // Slot 1 is the argument to GetRteYieldTimestamp, and the result is narrowed to int32_t.
    a.ReturnLong(static_cast<int32_t>(GetRteYieldTimestamp(a.Long(1))));
}

void BindRteGetYieldTimestampCount(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(GetRteYieldTimestampCount());
}

void BindRteSetYieldTimestampEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "b", thread, true);
    // Any nonzero script boolean enables timestamps, and the getter reports True as -1.
    SetRteYieldTimestampEnabled(a.Bool(1) != 0);
}

void BindRteGetYieldTimestampEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(GetRteYieldTimestampEnabled() ? -1 : 0);
}
