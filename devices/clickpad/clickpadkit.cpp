// ClickpadKit's exports: the extension-module contract under its fixed names.
#include <cstdint>

#include "common/file_version.h"
#include "devices/clickpad/clickpad_module.h"
#include "devices/common/device_module.h"
#include "platform/export.h"

TESSALY_DEFINE_VERSION_RECORD()

TESSALY_DEVICE_MODULE_EXPORTS(clickpad)
