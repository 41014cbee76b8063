// PointerKit's exports: the extension-module contract, forwarded to the
// module's entry points.
#include <cstdint>

#include "common/message_table_export.h"
#include "common/module_exports.h"
#include "devices/common/device_strings.h"
#include "devices/input_support/input_support.h"
#include "devices/pointer/pointerkit_module.h"
#include "platform/export.h"
#include "quill/qzvm.h"

TESSALY_DEFINE_MODULE_EXPORTS(pointerkit::Init, pointerkit::Register, pointerkit::RuntimeCallback,
                              pointerkit::Term)

// The texts of the module's errors, then the device modules' common ones, for the script reference.
TESSALY_DEFINE_MESSAGE_TABLE_EXPORT(tessaly::VisitMessageTables(visit, context, input_support::InputTexts(),
                                                                devices::CommonStrings()))
