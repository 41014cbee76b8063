// TempraKit's exports: the extension-module contract under its fixed names,
// and the time and debug print that the module's driver stamps its device
// events with.
#include <cstdint>

#include "common/file_version.h"
#include "common/message_table_export.h"
#include "common/module_exports.h"
#include "devices/common/device_strings.h"
#include "platform/export.h"
#include "tempra/objects/tempra_advisor.h"
#include "tempra/objects/tempra_module.h"
#include "tempra/objects/tempra_strings.h"

TESSALY_DEFINE_VERSION_RECORD()

// The advisor finds TempraKit's advisor checks here.
TESSALY_DEFINE_ADVISOR_EXPORTS(temprakit::GetAdvisorDefinitions, temprakit::RegisterAdvisorListeners)

TESSALY_C_EXPORT int32_t Init(qzHINSTANCE instance)
{
    return temprakit::Init(instance);
}

TESSALY_C_EXPORT qzHMODULE Register()
{
    return temprakit::Register();
}

TESSALY_C_EXPORT void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    temprakit::RuntimeCallback(thread, index, count, args);
}

TESSALY_C_EXPORT int32_t Term(int32_t reserved)
{
    return temprakit::Term(reserved);
}

TESSALY_C_EXPORT int32_t GetRuntimeVersionPersist()
{
    return QZVM_PERSIST_VERSION;
}

TESSALY_C_EXPORT uint64_t GetTessalyTime()
{
    return temprakit::GetTessalyTime();
}

TESSALY_C_EXPORT void PrintDebugObject(const char* text)
{
    temprakit::PrintDebugObject(text);
}

// The texts of TempraKit's errors, then the device modules' common ones, for the script reference.
TESSALY_DEFINE_MESSAGE_TABLE_EXPORT(tessaly::VisitMessageTables(visit, context, temprakit::TempraStrings(),
                                                                devices::CommonStrings()))
