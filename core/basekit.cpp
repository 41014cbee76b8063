// BaseKit module: the shared object is the whole of basekit_static (entry
// points, exports and classes); this file gives the target a source and
// carries the module's version record, which file readers find by section.
#include "common/file_version.h"
#include "common/message_table_export.h"
#include "core/object/basekit_strings.h"
#include "core/script/module_state.h"

TESSALY_DEFINE_VERSION_RECORD()

// The texts of BaseKit's errors, for the script reference.
TESSALY_DEFINE_MESSAGE_TABLE_EXPORT(tessaly::VisitMessageTables(visit, context, BaseKitStrings()))
