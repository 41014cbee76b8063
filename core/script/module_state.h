// BaseKit's module contract with the engine: the entry points the engine
// calls (Init, Register, RuntimeCallback, Term), the run-time version, the
// break flag, the engine instance that Init hands over, and the release
// steps that Term runs. The state itself needs no engine, so units that
// install a release step can be tested without one.
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "quill/qzvm.h"

// The run-time version that the script host compares with its own.
inline constexpr int32_t kRuntimeVersionPersist = QZVM_PERSIST_VERSION;

TESSALY_C_EXPORT int32_t Init(qzHINSTANCE instance);
TESSALY_C_EXPORT qzHMODULE Register();
TESSALY_C_EXPORT void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args);
TESSALY_C_EXPORT int32_t Term(int32_t reserved);
TESSALY_C_EXPORT int32_t GetRuntimeVersionPersist();
TESSALY_C_EXPORT uint8_t GetBreakStatus();
// Stores the low byte and returns it.
TESSALY_C_EXPORT uint8_t SetBreakStatus(int32_t flag);

// The engine instance from Init; null before Init and after Term.
qzHINSTANCE GetEngineInstance();
void SetEngineInstance(qzHINSTANCE instance);

// Module-wide singletons that other units own, in the order in which Term
// releases them between its own steps. Each unit installs the function that
// releases its singleton and clears the module's pointer to it.
enum class TermRelease : int32_t
{
    ColorManager,
    PortClientDriver,
    DataSections,
    RuntimeConfiguration,
    RuntimeVersion,
    CpuInfo,
    ExperimentAdvisor,
    StartupInfo,
    OutputFiles,
    ExperimentObject,
    TargetRegion,
    ExperimentNames,
    Count
};
using TermReleaseFunction = void (*)();
// Null removes the step's function.
void SetTermRelease(TermRelease step, TermReleaseFunction release);
TermReleaseFunction GetTermRelease(TermRelease step);
