// StickKit's exports: the extension-module contract.
#include "common/file_version.h"
#include "common/message_table_export.h"
#include "devices/common/device_module.h"
#include "devices/common/device_strings.h"
#include "devices/joystick/stickkit_module.h"
#include "devices/joystick/stickkit_strings.h"
#include "platform/export.h"

TESSALY_DEFINE_VERSION_RECORD()

TESSALY_DEVICE_MODULE_EXPORTS(stickkit)

// The texts of the module's errors, then the device modules' common ones, for the script reference.
TESSALY_DEFINE_MESSAGE_TABLE_EXPORT(tessaly::VisitMessageTables(visit, context, stickkit::Strings(),
                                                                devices::CommonStrings()))
