// Connects the thread runner, the debugger, the experiment object and the
// run-wide files to the module's Term and to the yield loop when the module
// is loaded. Nothing refers to this unit, so it is linked into the module
// alone: unit tests of the parts link them without the engine's entry
// points and call the release functions themselves.
#include "core/runtime/data_sections.h"
#include "core/runtime/experiment.h"
#include "core/runtime/output_files.h"
#include "core/runtime/runtime_config.h"
#include "core/runtime/yield.h"
#include "core/script/debug.h"
#include "core/script/debugger.h"
#include "core/script/module_state.h"
#include "core/script/startup_info.h"
#include "core/script/thread_runner.h"

namespace
{

RteYieldHooks::RunnerState RunnerStateForYield()
{
    if (!IsThreadRunnerCurrent())
    {
        return RteYieldHooks::RunnerNone;
    }
    if (!CurrentThreadRunnerMayYield())
    {
        return RteYieldHooks::RunnerMayNotYield;
    }
    if (CurrentThreadRunnerStoppedForDebugger())
    {
        return RteYieldHooks::RunnerStopped;
    }
    return RteYieldHooks::RunnerRunning;
}

bool IsDebugging()
{
    return RteDebug_IsDebugging();
}

struct InstallRunServices
{
    InstallRunServices()
    {
        SetTermRelease(TermRelease::DataSections, &ReleaseDataSections);
        SetTermRelease(TermRelease::RuntimeConfiguration, &ReleaseRuntimeConfiguration);
        SetTermRelease(TermRelease::RuntimeVersion, &ReleaseRuntimeVersion);
        SetTermRelease(TermRelease::StartupInfo, &ReleaseModuleStartupInfo);
        SetTermRelease(TermRelease::OutputFiles, &ReleaseOutputFiles);
        SetTermRelease(TermRelease::ExperimentObject, &ReleaseRte);
        SetTermRelease(TermRelease::ExperimentNames, &ReleaseExperimentNames);
        CDebug::SetBreakHandler(&RteDebug_Enter);
        RteYieldHooks hooks;
        hooks.isDebugging = &IsDebugging;
        hooks.threadRunnerState = &RunnerStateForYield;
        hooks.enterDebugger = &EnterDebuggerForCurrentRunner;
        hooks.experimentExists = &RteExists;
        SetRteYieldHooks(hooks);
    }
} g_installRunServices;

} // namespace
