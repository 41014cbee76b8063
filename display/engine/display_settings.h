// The display settings that reach outside the device: the script engine
// instance whose dialogs a display window may own.
#pragma once

#include <string>
#include <string_view>

#include "quill/qzvm.h"

// Where the display finds the engine instance (the module entry installs
// it); without a source, or while it answers null, there is none.
using DisplayEngineInstanceSource = qzHINSTANCE (*)();
void SetDisplayEngineInstanceSource(DisplayEngineInstanceSource source);
qzHINSTANCE GetDisplayEngineInstance();

// The display driver only emulates the display's operations (timing is
// poor): the system's basic adapter by its description, or a firmware
// frame buffer or software renderer named in it.
bool IsBasicDisplayDriver(std::string_view description);
// The experiment wants the error for such a driver on this device: its
// device object's "BadRefreshErrorUsed" (default "Yes"); false when the
// experiment does not describe the device.
bool IsBadRefreshErrorUsed(const std::string& deviceName);
