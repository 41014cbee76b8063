// WireKit's exports: the extension-module contract.
#include "common/file_version.h"
#include "devices/socket/wirekit_module.h"
#include "platform/export.h"

// Defines the module's version record.
TESSALY_DEFINE_VERSION_RECORD()

TESSALY_C_EXPORT int32_t Init(qzHINSTANCE instance)
{
    // Each export forwards its arguments unchanged to the function of the same name in wirekit.
    return wirekit::Init(instance);
}

TESSALY_C_EXPORT qzHMODULE Register()
{
    return wirekit::Register();
}

TESSALY_C_EXPORT void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    wirekit::RuntimeCallback(thread, index, count, args);
}

TESSALY_C_EXPORT int32_t Term(int32_t reserved)
{
    return wirekit::Term(reserved);
}

TESSALY_C_EXPORT int32_t GetRuntimeVersionPersist()
{
    // Reports the QZVM persist version compiled into the module.
    return QZVM_PERSIST_VERSION;
}
