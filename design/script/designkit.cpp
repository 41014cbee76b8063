// DesignKit module: the exports of the extension-module contract over the
// design units, and the module's version record.
#include "common/file_version.h"
#include "core/advisor/advisor_module_definition.h"
#include "design/script/design_advisor.h"
#include "design/script/module_entry.h"
#include "platform/export.h"

TESSALY_DEFINE_VERSION_RECORD()

TESSALY_C_EXPORT int32_t Init(qzHINSTANCE instance)
{
    return designkit::ModuleInit(instance);
}

TESSALY_C_EXPORT qzHMODULE Register()
{
    return designkit::ModuleRegister();
}

TESSALY_C_EXPORT void RuntimeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    designkit::ModuleRuntimeCallback(thread, index, count, args);
}

TESSALY_C_EXPORT int32_t Term(int32_t reserved)
{
    return designkit::ModuleTerm(reserved);
}

TESSALY_C_EXPORT int32_t GetRuntimeVersionPersist()
{
    return QZVM_PERSIST_VERSION;
}

TESSALY_C_EXPORT CSimpleContext* qzxConvertToSimpleContext(CRteObject* object)
{
    try
    {
        return designkit::ConvertToSimpleContext(object);
    }
    catch (...)
    {
        return nullptr;
    }
}

TESSALY_C_EXPORT int32_t GetExperimentAdvisorModuleDefinitions(tessaly::xml::XmlNode* node)
{
    try
    {
        return designkit::GetAdvisorDefinitions(node);
    }
    catch (...)
    {
        return advisordefs::kCountMismatch;
    }
}

TESSALY_C_EXPORT int32_t RegisterExperimentAdvisorModuleListeners(CExperimentAdvisor* advisor)
{
    try
    {
        return designkit::RegisterAdvisorListeners(advisor);
    }
    catch (...)
    {
        return 0;
    }
}
