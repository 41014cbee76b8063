// TessalyDialogs.so: the window back-end of the dialog layer as one shared
// object, so that every module of a process that asks a dialog (each with
// its own copy of the dialog layer) shows it through the same windows.
#include "platform/dialog_window/window_dialogs.h"
#include "platform/export.h"

TESSALY_C_EXPORT tessaly::IDialogBackend* TessalyWindowDialogBackend(std::string* reason)
{
    return tessaly::dialogs::GetWindowDialogBackend(reason);
}
