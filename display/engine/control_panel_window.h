// The control panel as a window of the windowed run: the model behind the
// window, its picture shown by the window back-end (nothing headless), and
// the window's clicks, keys, characters, close box and the debugger's
// messages turned into the panel's buttons, tabs and states, the in-place
// editors of the list cells (break conditions, context values while
// paused) and the live-script line with its history.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/engine/control_panel.h"
#include "display/engine/control_panel_view.h"
#include "platform/window/window_queue.h"

class CSimpleContext;
class CDebug;

// Messages the panel window takes from the run.
enum : uint32_t
{
    kMsgPanelDebugger =
        0x0401, // lParam: the debugger's const RteDebugWindowInfo* (paused) or 0 (running again)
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
    // Exit or the close box after the run's end closed it.
    bool IsClosed() const { return m_bClosed; }
    const ControlPanelEditing& Editing() const { return m_editing; }
    tessaly::WindowId GetWindow() const { return m_window; }
    // True when the panel handled the message (it is then shown again).
    bool OnMessage(const tessaly::WindowMessage& message);
    // Draws the picture again and hands it to the back-end; false headless.
    bool Redraw();
    // Takes the run's attribute changes and debug output (the context may
    // come later than the panel: looked for again at every message until
    // there is one); Disconnect lets both go.
    void ConnectRun();
    void DisconnectRun();
    // The run's context and debug object call these. A text printed on
    // another thread than the one that connected the panel (a presenting
    // thread's report of a late frame) waits for that thread's next message
    // or print: the panel and its window are that thread's alone.
    static void OnContextChange(void* data, int32_t message, const char* name, const char* value);
    static void OnDebugPrint(void* data, const char* text);

private:
    bool OnClick(int32_t x, int32_t y, bool doubleClick);
    bool OnKeyDown(uint32_t key);
    bool OnChar(uint32_t character);
    // Opens the editor over a list cell when that cell can be edited.
    bool BeginCellEdit(int32_t list, int32_t row, int32_t column);
    // Ends the edit: with accept the text is offered to the list (as losing
    // the focus does), without it nothing changes.
    void EndCellEdit(bool accept);
    void EvaluateLiveScript();
    ControlPanelLayout Layout() const;
    // Something changed outside the window's messages: drawn at most every
    // 100 ms, not for every attribute a trial sets.
    void MarkChanged();

    tessaly::WindowId m_window;
    CControlPanel m_panel;
    std::function<std::string()> m_scriptText;
    ControlPanelEditing m_editing;
    // The drop-down choices of the cell being edited; with m_bChoiceOnly the
    // cell takes only one of them (a drop-down list).
    std::vector<std::string> m_choices;
    bool m_bChoiceOnly = false;
    int32_t m_nChoice = -1;
    // The debugger's pause, kept while it lasts.
    PausedScript m_paused;
    CSimpleContext* m_context = nullptr; // one reference while connected
    CDebug* m_debug = nullptr;           // one reference while connected
    bool m_bConnected = false;
    std::thread::id m_owner; // the thread that connected the panel
    std::mutex m_pendingLock;
    std::vector<std::string> m_pendingPrints; // from other threads
    // The texts other threads printed, into the panel; true when there were.
    bool TakePendingPrints();
    std::chrono::steady_clock::time_point m_lastDraw{};
    bool m_bRedrawDue = false; // a timer will draw what the interval held back
    bool m_bClosed = false;    // closed by Exit or the close box after the run's end
};

// The services of a real run: the debugger (pause, step, evaluation in the
// paused scope), the exit and abort states, the debug object's output and
// script text, the context's attributes and the display windows.
ControlPanelServices RunControlPanelServices();
