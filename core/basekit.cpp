// BaseKit module: the shared object is the whole of basekit_static (entry
// points, exports and classes); this file only gives the target a source.
#include "core/script/module_state.h"
