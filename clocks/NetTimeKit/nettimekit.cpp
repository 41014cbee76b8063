// NetTimeKit's exports: the extension-module contract, its clock definition
// and the one network-time clock it creates.
#include <cstdint>
#include <string_view>

#include "clocks/NetTimeKit/sntp_clock.h"
#include "clocks/common/clock_definitions.h"
#include "clocks/common/clock_module.h"
#include "common/file_version.h"
#include "common/guid.h"
#include "core/runtime/runtime_state.h"
#include "platform/export.h"
#include "quill/qzvm.h"

TESSALY_DEFINE_VERSION_RECORD()

namespace
{

// The XML that GetClockDefinitions hands to the host: one clock definition with the single index
// 0.
constexpr std::string_view kClockDefinitions =
    "<?xml version=\"1.0\"?>"
    "<ClockDefinitions>"
    "<ClockDefinition>"
    "<Guid>{C6EA798E-9777-4db8-BDB7-E93C3B717FA0}</Guid>"
    "<Description>Tessaly SNTP Realtime Clock</Description>"
    "<Filename>NetTimeKit.qzn</Filename>"
    "<ClockIndexes><ClockIndex><Index>0</Index><Description></Description></ClockIndex></ClockIndexes>"
    "</ClockDefinition>"
    "</ClockDefinitions>";

qzHINSTANCE g_instance = nullptr;
// Created on first request by qzxGetCustomRealtimeClock, then shared by every index and every
// later call; Term deletes it.
CSNTPCClockWrapper* g_clock = nullptr;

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

TESSALY_C_EXPORT void RuntimeCallback(qzHTHREAD thread, uint16_t, int32_t, qzARGS*)
{
    clocks::RejectMemberCall(thread);
}

TESSALY_C_EXPORT int32_t Term(int32_t)
{
    // The host's realtime clock is cleared first when it is this object, so the host is not left
    // holding a deleted clock.
    if (g_clock != nullptr && qzxGetRealtimeClock() == g_clock)
    {
        qzxSetRealtimeClock(nullptr);
    }
    delete g_clock;
    g_clock = nullptr;
    g_instance = nullptr;
    return 1;
}

TESSALY_C_EXPORT int32_t GetRuntimeVersionPersist()
{
    return QZVM_PERSIST_VERSION;
}

TESSALY_C_EXPORT int32_t GetClockDefinitions(tessaly::xml::XmlNode* node)
{
    try
    {
        return AppendClockDefinitions(node, kClockDefinitions);
    }
    catch (...)
    {
        // Every exception, allocation failure included, becomes this code instead of leaving the C
        // export.
        return clockdefs::kNoTemporaryDocument;
    }
}

TESSALY_C_EXPORT CClock* qzxGetCustomRealtimeClock(int32_t)
{
    // The index is ignored; every call after the first returns the same object.
    if (g_clock == nullptr)
    {
        try
        {
            g_clock = new CSNTPCClockWrapper();
        }
        catch (...)
        {
            return nullptr;
        }
    }
    return g_clock;
}

TESSALY_C_EXPORT CClock* qzxCreateClock(const GUID* guid, int32_t index)
{
    GUID own{};
    // A null GUID, or one that differs from the parsed kGuidText, gives null; every index then
    // maps to the one clock.
    if (guid == nullptr || !ParseCanonicalGuid(CSNTPCClockWrapper::kGuidText, own) || !(*guid == own))
    {
        return nullptr;
    }
    return qzxGetCustomRealtimeClock(index);
}
