// The process's keyboard, pointer and cursor state, handed out by BaseKit so
// that every module (the device modules, the display module's back-end)
// reaches the same ones, whichever copy of the platform library it carries.
#pragma once

#include "platform/export.h"
#include "platform/input/input_sources.h"
#include "platform/power/keep_awake.h"
#include "platform/window/window_queue.h"

TESSALY_C_EXPORT tessaly::input::KeyboardSource* qzxGetSystemKeyboard();
TESSALY_C_EXPORT tessaly::input::PointerSource* qzxGetSystemPointer();
TESSALY_C_EXPORT tessaly::CursorState* qzxGetScriptThreadCursor();
// The script thread's message queue and key states, which the run loop
// serves: a module's display windows post there.
TESSALY_C_EXPORT tessaly::WindowMessageQueue* qzxGetScriptThreadMessages();
TESSALY_C_EXPORT tessaly::KeyboardState* qzxGetScriptThreadKeyboard();
// The display module's hook that keeps the screen on while the run keeps
// awake (null removes it); installed in BaseKit's own keep-awake state,
// which the experiment object changes.
TESSALY_C_EXPORT void qzxSetScreenSaverInhibitor(tessaly::ScreenSaverInhibitor inhibitor);
