// The control panel as a window of the windowed run: the model behind the
// window, its picture shown by the window back-end (nothing headless), and
// the window's clicks, close box and the debugger's messages turned into
// the panel's buttons, tabs and states.
#pragma once

#include <functional>
#include <string>

#include "display/engine/control_panel.h"
#include "platform/window/window_queue.h"

// Messages the panel window takes from the run.
enum : uint32_t
{
    kMsgPanelDebugger = 0x0401, // lParam: const PausedScript* (paused) or 0 (running again)
    kMsgPanelRunEnded = 0x0404,
    kMsgPanelClose = 0x0010,
};

class CControlPanelWindow
{
public:
    // The services' scriptText gives what the script view shows.
    CControlPanelWindow(tessaly::WindowId window, ControlPanelServices services);
    ~CControlPanelWindow();
    CControlPanelWindow(const CControlPanelWindow&) = delete;
    CControlPanelWindow& operator=(const CControlPanelWindow&) = delete;

    CControlPanel& Panel() { return m_panel; }
    tessaly::WindowId GetWindow() const { return m_window; }
    // True when the panel handled the message (it is then shown again).
    bool OnMessage(const tessaly::WindowMessage& message);
    // Draws the picture again and hands it to the back-end; false headless.
    bool Redraw();

private:
    tessaly::WindowId m_window;
    CControlPanel m_panel;
    std::function<std::string()> m_scriptText;
};

// The services of a real run: the debugger, the exit and abort states.
ControlPanelServices RunControlPanelServices();
