// TickKit's exports: the extension-module contract (it registers nothing),
// its clock definition and the performance-counter clock it creates.
#include <cstdint>

#include "clocks/TickKit/tickkit_clock_source.h"
#include "clocks/common/clock_module.h"
#include "common/file_version.h"
#include "platform/export.h"
#include "quill/qzvm.h"

TESSALY_DEFINE_VERSION_RECORD()

namespace
{

// Holds the handle Init receives until Term clears it.
qzHINSTANCE g_instance = nullptr;

} // namespace

TESSALY_C_EXPORT int32_t Init(qzHINSTANCE instance)
{
    g_instance = instance;
    return 1;
}

TESSALY_C_EXPORT qzHMODULE Register()
{
    return clocks::RegisterWithoutMembers();
}

// Any callback is answered by raising an error on the calling thread, because Register declares no
// member the engine could route a call to.
TESSALY_C_EXPORT void RuntimeCallback(qzHTHREAD thread, uint16_t, int32_t, qzARGS*)
{
    clocks::RejectMemberCall(thread);
}

TESSALY_C_EXPORT int32_t Term(int32_t)
{
    // No exception may leave this C export, so a failure while releasing the clock is swallowed
    // and Term still returns 1.
    try
    {
        tickkit::ReleaseClock();
    }
    catch (...)
    {
    }
    g_instance = nullptr;
    return 1;
}

TESSALY_C_EXPORT int32_t GetRuntimeVersionPersist()
{
    return QZVM_PERSIST_VERSION;
}

TESSALY_C_EXPORT int32_t GetClockDefinitions(tessaly::xml::XmlNode* node)
{
    return tickkit::GetClockDefinitions(node);
}

// Hands out the module's single clock, which the module keeps owning until ReleaseClock deletes it
// at Term.
TESSALY_C_EXPORT CClock* qzxCreateClock(const GUID* guid, int32_t index)
{
    return tickkit::CreateClock(guid, index);
}
