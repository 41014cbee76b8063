// PointerKit's exports: the extension-module contract, forwarded to the
// module's entry points.
#include <cstdint>

#include "common/file_version.h"
#include "devices/pointer/pointerkit_module.h"
#include "platform/export.h"
#include "quill/qzvm.h"

TESSALY_DEFINE_VERSION_RECORD()

TESSALY_C_EXPORT int32_t Init(qzHINSTANCE instance)
{
    return pointerkit::Init(instance);
}

TESSALY_C_EXPORT qzHMODULE Register()
{
    return pointerkit::Register();
}

TESSALY_C_EXPORT void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    pointerkit::RuntimeCallback(thread, index, count, args);
}

TESSALY_C_EXPORT int32_t Term(int32_t reserved)
{
    return pointerkit::Term(reserved);
}

TESSALY_C_EXPORT int32_t GetRuntimeVersionPersist()
{
    return QZVM_PERSIST_VERSION;
}
