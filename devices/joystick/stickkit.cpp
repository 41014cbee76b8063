// StickKit's exports: the extension-module contract.
#include "common/file_version.h"
#include "devices/common/device_module.h"
#include "devices/joystick/stickkit_module.h"
#include "platform/export.h"

TESSALY_DEFINE_VERSION_RECORD()

TESSALY_DEVICE_MODULE_EXPORTS(stickkit)
