/*
 * Exported C entry points that hand out the addresses of the process-wide keyboard, pointer,
 * cursor, message-queue and key-state objects, and install the screen-saver hook, each by
 * forwarding to the platform library's accessor.
 */
#include "core/runtime/system_input.h"

tessaly::input::KeyboardSource* qzxGetSystemKeyboard()
{
    return &tessaly::input::SystemKeyboard();
}

tessaly::input::PointerSource* qzxGetSystemPointer()
{
    return &tessaly::input::SystemPointer();
}

tessaly::CursorState* qzxGetScriptThreadCursor()
{
    return &tessaly::ScriptThreadCursor();
}

tessaly::WindowMessageQueue* qzxGetScriptThreadMessages()
{
    return &tessaly::ScriptThreadMessages();
}

tessaly::KeyboardState* qzxGetScriptThreadKeyboard()
{
    return &tessaly::ScriptThreadKeyboard();
}

void qzxSetScreenSaverInhibitor(tessaly::ScreenSaverInhibitor inhibitor)
{
    tessaly::SetScreenSaverInhibitor(inhibitor);
}
