// ToneKit's exports: the extension-module contract, forwarded to the
// module's entry points.
#include <cstdint>

#include "common/module_exports.h"
#include "platform/export.h"
#include "quill/qzvm.h"
#include "sound/tonekit_module.h"

TESSALY_DEFINE_MODULE_EXPORTS(tonekit::Init, tonekit::Register, tonekit::RuntimeCallback, tonekit::Term)
