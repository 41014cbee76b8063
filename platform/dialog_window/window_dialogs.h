// The window back-end of the dialog layer: each dialog a window of its own
// (SDL2), drawn by its view. A dialog asked while a display window is open
// is owned by that window and placed in the middle of it, over it; keys
// typed into any window of the process while a dialog is open are the
// dialog's, and what the other windows receive meanwhile waits for them.
#pragma once

#include <memory>
#include <string>

#include "platform/dialog/dialog.h"

namespace tessaly::dialogs
{

// The back-end of the process (made once, kept for the life of the
// process); null with the reason when no window can be shown here.
IDialogBackend* GetWindowDialogBackend(std::string* reason);

} // namespace tessaly::dialogs
