// The members of the script's Rte object that reach the experiment object
// and the run's output-file list.
#include "common/referenced_object.h"
#include "common/rte_exception.h"
#include "core/object/rte_version.h"
#include "core/runtime/device.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/experiment.h"
#include "core/runtime/output_files.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/runtime/yield.h"
#include "core/script/bindings.h"
#include "core/script/startup_info.h"

// The module-wide objects come with a reference of their own, which the
// engine's result takes over.

void BindRteGetEventManager(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(CEventManager::Instance());
}

void BindRteGetTaskScheduleManager(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(CTaskScheduleManager::GetGlobal());
}

void BindRteGetDeviceManager(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(CDevice::GetDeviceManager());
}

void BindRteGetVersion(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(qzxGetRuntimeVersion());
}

void BindRteGetStartupInfo(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnObject(GetModuleStartupInfo());
}

void BindRteAbortExperiment(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "ls", thread, true);
    throw CRteException(a.Long(1), a.Str(2), true);
}

void BindRteGetOutputFiles(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnStr(qzxGetOutputFiles());
}

void BindRteAddOutputFile(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    qzxAddOutputFile(a.Str(1));
}

void BindRteRemoveOutputFile(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, true);
    qzxRemoveOutputFile(a.Str(1));
}

void BindRteExperimentStart(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    CRef<CRte> rte;
    rte.Attach(qzxGetRte());
    if (rte)
    {
        rte->ExperimentStart();
    }
}

void BindRteExperimentFinish(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    CRef<CRte> rte;
    rte.Attach(qzxGetRte());
    if (rte)
    {
        rte->ExperimentFinish();
    }
}

// ---- The yield loop's settings ----

void BindRteSetYieldTimeout(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
    SetRteYieldTimeout(a.Long(1));
}

void BindRteGetYieldTimeout(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnLong(static_cast<int32_t>(GetRteYieldTimeout()));
}

void BindRteGetYieldTimestamp(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, true);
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
    SetRteYieldTimestampEnabled(a.Bool(1) != 0);
}

void BindRteGetYieldTimestampEnabled(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, nullptr, thread, true);
    a.ReturnBool(GetRteYieldTimestampEnabled() ? -1 : 0);
}
