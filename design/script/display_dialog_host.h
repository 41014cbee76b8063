// The interactive list dialog's host in a run: the display module's window
// functions, looked up by name in VisualKit.qzn beside this module when
// first needed. Without the display module (or a display of that name)
// there is no window, and the order raises "Display Name does not exist".
#pragma once

#include "design/lists/interactive_order.h"

namespace designkit
{
// The host the module installs at Init.
IInteractiveListDialogHost& DisplayDialogHost();
} // namespace designkit
