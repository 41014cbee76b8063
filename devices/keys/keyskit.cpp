// KeysKit's exports: the extension-module contract, forwarded to the
// module's entry points.
#include <cstdint>

#include "common/module_exports.h"
#include "devices/keys/keyskit_module.h"
#include "platform/export.h"
#include "quill/qzvm.h"

TESSALY_DEFINE_MODULE_EXPORTS(keyskit::Init, keyskit::Register, keyskit::RuntimeCallback, keyskit::Term)
