// ToneKit's exports: the extension-module contract, forwarded to the
// module's entry points.
#include <cstdint>

#include "common/file_version.h"
#include "platform/export.h"
#include "quill/qzvm.h"
#include "sound/tonekit_module.h"

TESSALY_DEFINE_VERSION_RECORD()

TESSALY_C_EXPORT int32_t Init(qzHINSTANCE instance)
{
    return tonekit::Init(instance);
}

TESSALY_C_EXPORT qzHMODULE Register()
{
    return tonekit::Register();
}

TESSALY_C_EXPORT void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    tonekit::RuntimeCallback(thread, index, count, args);
}

TESSALY_C_EXPORT int32_t Term(int32_t reserved)
{
    return tonekit::Term(reserved);
}

TESSALY_C_EXPORT int32_t GetRuntimeVersionPersist()
{
    return QZVM_PERSIST_VERSION;
}
