// The exports every extension module gives the engine: its version record
// and the four entry points of the module contract, each forwarded to the
// module's own function, and the persistence version it was built against.
// A module adds its own further exports beside them.
#pragma once

#include <cstdint>

#include "common/file_version.h"
#include "platform/export.h"
#include "quill/qzvm.h"

// Expands into the version record and five extern "C" exports with fixed names: Init, Register,
// RuntimeCallback, Term and GetRuntimeVersionPersist. A module can therefore use it only once. The
// version record needs the TESSALY_VERSION_* macros to be defined. The first four exports pass
// their arguments and results through unchanged. Unlike the advisor exports below, they catch
// nothing, so anything the module's functions throw is not turned into a return code here.
// GetRuntimeVersionPersist answers the QZVM_PERSIST_VERSION seen when the module was compiled.
#define TESSALY_DEFINE_MODULE_EXPORTS(initFn, registerFn, callbackFn, termFn)                                \
    TESSALY_DEFINE_VERSION_RECORD()                                                                          \
    TESSALY_C_EXPORT int32_t Init(qzHINSTANCE instance)                                                      \
    {                                                                                                        \
        return initFn(instance);                                                                             \
    }                                                                                                        \
    TESSALY_C_EXPORT qzHMODULE Register()                                                                    \
    {                                                                                                        \
        return registerFn();                                                                                 \
    }                                                                                                        \
    TESSALY_C_EXPORT void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)     \
    {                                                                                                        \
        callbackFn(thread, index, count, args);                                                              \
    }                                                                                                        \
    TESSALY_C_EXPORT int32_t Term(int32_t reserved)                                                          \
    {                                                                                                        \
        return termFn(reserved);                                                                             \
    }                                                                                                        \
    TESSALY_C_EXPORT int32_t GetRuntimeVersionPersist()                                                      \
    {                                                                                                        \
        return QZVM_PERSIST_VERSION;                                                                         \
    }

// The two exports of a module that carries advisor checks: its definitions
// for the advisor and the registration of its listeners. No exception
// leaves either: a failure reads as definitions that could not be given
// out, or as listeners not registered.
#define TESSALY_DEFINE_ADVISOR_EXPORTS(definitionsFn, registerFn)                                            \
    TESSALY_C_EXPORT int32_t GetExperimentAdvisorModuleDefinitions(tessaly::xml::XmlNode* node)              \
    {                                                                                                        \
        try                                                                                                  \
        {                                                                                                    \
            return definitionsFn(node);                                                                      \
        }                                                                                                    \
        catch (...)                                                                                          \
        {                                                                                                    \
            return -600;                                                                                     \
        }                                                                                                    \
    }                                                                                                        \
    TESSALY_C_EXPORT int32_t RegisterExperimentAdvisorModuleListeners(CExperimentAdvisor* advisor)           \
    {                                                                                                        \
        try                                                                                                  \
        {                                                                                                    \
            return registerFn(advisor);                                                                      \
        }                                                                                                    \
        catch (...)                                                                                          \
        {                                                                                                    \
            return 0;                                                                                        \
        }                                                                                                    \
    }
