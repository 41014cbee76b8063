// The process's keyboard, pointer and cursor state, handed out by BaseKit so
// that every module (the device modules, the display module's back-end)
// reaches the same ones, whichever copy of the platform library it carries.
#pragma once

#include "platform/export.h"
#include "platform/input/input_sources.h"
#include "platform/window/window_queue.h"

TESSALY_C_EXPORT tessaly::input::KeyboardSource* qzxGetSystemKeyboard();
TESSALY_C_EXPORT tessaly::input::PointerSource* qzxGetSystemPointer();
TESSALY_C_EXPORT tessaly::CursorState* qzxGetScriptThreadCursor();
