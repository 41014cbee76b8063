// BaseKit module: the shared object is the whole of basekit_static (entry
// points, exports and classes); this file gives the target a source and
// carries the module's version record, which file readers find by section.
#include "common/file_version.h"
#include "core/script/module_state.h"

TESSALY_DEFINE_VERSION_RECORD()
