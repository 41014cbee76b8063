/*
 * Builds the default ScriptHostServices table. Small wrappers adapt BaseKit's functions and the
 * machine's to the table's signatures: the fatal flag becomes 1 or 0, the experiments folder is
 * returned by value, and a sleep and kernel version are provided. Run timing hands out a heap
 * CRunTimingScope as an opaque pointer, so each begin must be paired with exactly one end that
 * gets the same pointer.
 */
#include "host/host_services.h"

#include <chrono>
#include <thread>

#include "core/advisor/system_info.h"
#include "core/runtime/data_sections.h"
#include "core/runtime/output_files.h"
#include "core/runtime/run_timing.h"
#include "core/runtime/yield.h"
#include "core/script/thread_runner.h"

namespace
{

void Yield(bool full)
{
    RteYield(full);
}

void ThreadSignalError(qzHTHREAD thread, int32_t number, const char* text, int32_t line, int32_t column,
                       bool fatal)
{
    qzxThreadSignalError(thread, number, text, line, column, fatal ? 1 : 0);
}

std::string GetMyExperimentsFolder()
{
    std::string folder;
    qzxGetMyExperimentsFolder(folder);
    return folder;
}

void SleepMilliseconds(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The cursor and the keyboard state belong to the display back-end; with
// none loaded there is nothing to restore.
void RestoreInputState() {}

void* BeginRunTiming()
{
    return new CRunTimingScope();
}

void EndRunTiming(void* scope)
{
    // Must receive the pointer that BeginRunTiming returned, and only once.
    delete static_cast<CRunTimingScope*>(scope);
}

} // namespace

namespace
{

// No type library is found here, so the engine's GetTypeInfo answers HrFail.
tessaly::ITypeInfo* LoadNoTypeInfo(const std::string&, const tessaly::InterfaceId&)
{
    return nullptr;
}

void GetKernelVersion(int32_t* major, int32_t* minor)
{
    const COSVersionRecord record = COSVersionRecord::Read();
    *major = static_cast<int32_t>(record.major);
    *minor = static_cast<int32_t>(record.minor);
}

} // namespace

ScriptHostServices ScriptHostServices::Default()
{
    // Aggregate initialisation is positional, so this order must follow the struct's member order
    // exactly.
    return ScriptHostServices{&Yield,
                              &qzxThreadRun,
                              &ThreadSignalError,
                              &qzxSetDataSections,
                              &qzxInitRuntimeVersion,
                              &qzxGetOutputFiles,
                              &qzxGetRunNotices,
                              &GetMyExperimentsFolder,
                              &SleepMilliseconds,
                              &RteYield_SetStopRequest,
                              &RestoreInputState,
                              &LoadNoTypeInfo,
                              &GetKernelVersion,
                              &BeginRunTiming,
                              &EndRunTiming,
                              &RteYield_SetEndRequest};
}
