// The default window's setter, which also tells the engine instance: kept
// apart from the rest of the state so that code reading the state does not
// need the engine.
#include "core/runtime/runtime_state.h"
#include "core/script/module_state.h"

WindowHandle qzxSetDefaultHWnd(WindowHandle window)
{
    SetDefaultWindowOnly(window);
    if (qzHINSTANCE instance = GetEngineInstance())
    {
        QzvmControl(instance, QZCI_SET_DIALOG_WINDOW, 0, reinterpret_cast<intptr_t>(window));
    }
    return window;
}
