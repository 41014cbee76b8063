// The extension contract as every device module fulfils it: Register opens
// the prototype list, lets the module declare itself and closes the list;
// the exports forward to the module's own entry points (named in a
// namespace, so that tests can load several modules in-process).
#pragma once

#include <cstdint>
#include <span>

#include "devices/common/device_dispatch.h"
#include "quill/qzvm.h"

namespace devices
{

// The module handle, or null when the engine gives no list, refuses it, or
// the declaration throws.
qzHMODULE RegisterDeclarations(void (*declare)(qzHPROTOLIST list));

// A module's Long constant, as Register declares it.
struct LongConstant
{
    const char* name;
    int32_t value;
};
void RegisterLongConstants(qzHPROTOLIST list, std::span<const LongConstant> constants);

} // namespace devices

// Defines a module's Init, Register, RuntimeCallback and Term (in the
// namespace it is used in) from its declaring function and its binding
// table.
#define TESSALY_DEVICE_MODULE_ENTRY_POINTS(declare, bindings)                                                \
    int32_t Init(qzHINSTANCE)                                                                                \
    {                                                                                                        \
        return 1;                                                                                            \
    }                                                                                                        \
    qzHMODULE Register()                                                                                     \
    {                                                                                                        \
        return devices::RegisterDeclarations(&(declare));                                                    \
    }                                                                                                        \
    void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)                      \
    {                                                                                                        \
        devices::DispatchDeviceCall((bindings), thread, index, count, args);                                 \
    }                                                                                                        \
    int32_t Term(int32_t)                                                                                    \
    {                                                                                                        \
        return 1;                                                                                            \
    }

// Defines the exported Init, Register, RuntimeCallback, Term and
// GetRuntimeVersionPersist of a module whose entry points are ns::Init,
// ns::Register, ns::RuntimeCallback and ns::Term. Used once per module, in
// the file that only the built module compiles.
#define TESSALY_DEVICE_MODULE_EXPORTS(ns)                                                                    \
    TESSALY_C_EXPORT int32_t Init(qzHINSTANCE instance)                                                      \
    {                                                                                                        \
        return ns::Init(instance);                                                                           \
    }                                                                                                        \
    TESSALY_C_EXPORT qzHMODULE Register()                                                                    \
    {                                                                                                        \
        return ns::Register();                                                                               \
    }                                                                                                        \
    TESSALY_C_EXPORT void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)     \
    {                                                                                                        \
        ns::RuntimeCallback(thread, index, count, args);                                                     \
    }                                                                                                        \
    TESSALY_C_EXPORT int32_t Term(int32_t reserved)                                                          \
    {                                                                                                        \
        return ns::Term(reserved);                                                                           \
    }                                                                                                        \
    TESSALY_C_EXPORT int32_t GetRuntimeVersionPersist()                                                      \
    {                                                                                                        \
        return QZVM_PERSIST_VERSION;                                                                         \
    }
