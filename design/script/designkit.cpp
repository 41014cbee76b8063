// DesignKit module: the exports of the extension-module contract over the
// design units, and the module's version record.
#include "common/message_table_export.h"
#include "common/module_exports.h"
#include "design/datafile/datafile_strings.h"
#include "design/script/design_advisor.h"
#include "design/script/design_strings.h"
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

TESSALY_DEFINE_ADVISOR_EXPORTS(designkit::GetAdvisorDefinitions, designkit::RegisterAdvisorListeners)

// The texts of the errors DesignKit's script surface raises, and of those a data file's conversion reports
// as its last error, for the script reference.
TESSALY_DEFINE_MESSAGE_TABLE_EXPORT(designkit::VisitDesignTexts(visit, context))
TESSALY_DEFINE_LAST_ERROR_TABLE_EXPORT(tessaly::datafile::VisitConversionErrors(visit, context))
