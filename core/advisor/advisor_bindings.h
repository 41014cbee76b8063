// The script members of AdvisorModule, AdvisorModuleManager and
// ExperimentAdvisor, and the global ExperimentAdvisor: one binding function
// per dispatch index, for BaseKit's binding list.
#pragma once

#include <cstdint>

#include "quill/qzvm.h"

// Dispatch index and binding function of every advisor member.
#define BASEKIT_ADVISOR_BINDINGS(X)                                                                          \
    X(47, BindAdvisorModuleSetEnabled)                                                                       \
    X(48, BindAdvisorModuleGetEnabled)                                                                       \
    X(49, BindAdvisorModuleGetDefinitionGuid)                                                                \
    X(50, BindAdvisorModuleGetCaption)                                                                       \
    X(51, BindAdvisorModuleGetDescription)                                                                   \
    X(53, BindAdvisorModuleManagerItemByKey)                                                                 \
    X(54, BindAdvisorModuleManagerItemByIndex)                                                               \
    X(55, BindAdvisorModuleManagerSetEnabled)                                                                \
    X(56, BindAdvisorModuleManagerGetEnabled)                                                                \
    X(58, BindExperimentAdvisorSetEnabled)                                                                   \
    X(59, BindExperimentAdvisorGetEnabled)                                                                   \
    X(60, BindExperimentAdvisorSetProgressEnabled)                                                           \
    X(61, BindExperimentAdvisorGetProgressEnabled)                                                           \
    X(62, BindExperimentAdvisorSetFilename)                                                                  \
    X(63, BindExperimentAdvisorGetFilename)                                                                  \
    X(64, BindExperimentAdvisorGetModules)                                                                   \
    X(65, BindExperimentAdvisorLoadProperties)                                                               \
    X(66, BindExperimentAdvisorGenerateReport)                                                               \
    X(560, BindGetExperimentAdvisor)

// Turns one X(index, function) entry into a declaration with the shared binding signature. The
// index is unused here, so only the list ties a number to a function.
#define BASEKIT_DECLARE_ADVISOR_BINDING(index, function)                                                     \
    void function(qzHTHREAD thread, int32_t count, qzARGS* args);
// Expanding the list declares all nineteen functions, and the macro is undefined right after so
// the name stays out of files that include this header. Adding a member takes one X line here and
// a definition with this signature. Indices need not be contiguous, as the gaps at 52 and 57 and
// the jump to 560 show.
BASEKIT_ADVISOR_BINDINGS(BASEKIT_DECLARE_ADVISOR_BINDING)
#undef BASEKIT_DECLARE_ADVISOR_BINDING
