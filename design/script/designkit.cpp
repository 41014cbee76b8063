// DesignKit module: the exports of the extension-module contract over the
// design units, and the module's version record.
#include "common/module_exports.h"
#include "core/advisor/advisor_module_definition.h"
#include "design/script/design_advisor.h"
#include "design/script/module_entry.h"
#include "platform/export.h"

TESSALY_DEFINE_MODULE_EXPORTS(designkit::ModuleInit, designkit::ModuleRegister,
                              designkit::ModuleRuntimeCallback, designkit::ModuleTerm)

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
