// PointerKit's exports: the extension-module contract, forwarded to the
// module's entry points.
#include <cstdint>

#include "common/module_exports.h"
#include "devices/pointer/pointerkit_module.h"
#include "platform/export.h"
#include "quill/qzvm.h"

TESSALY_DEFINE_MODULE_EXPORTS(pointerkit::Init, pointerkit::Register, pointerkit::RuntimeCallback,
                              pointerkit::Term)
