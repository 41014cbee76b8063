// The display windows of the script thread: each with its procedure on the
// message queue, a rectangle, visibility and a title; keyboard focus that
// tells the windows it leaves and enters; sent messages that reach the
// procedure at once; and timers that post their message when due.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/window/window_queue.h"

namespace tessaly
{

enum : uint32_t
{
    kMsgCreate = 0x0001,
    kMsgDestroy = 0x0002,
    kMsgSetFocus = 0x0007,
    kMsgKillFocus = 0x0008,
    kMsgShowWindow = 0x0018,
};

class WindowTable
{
public:
    explicit WindowTable(WindowMessageQueue& queue = ScriptThreadMessages()) : m_queue(queue) {}
    // Destroys the windows still there, so their procedures are called one
    // last time: what they use must outlive the table.
    ~WindowTable();
    WindowTable(const WindowTable&) = delete;
    WindowTable& operator=(const WindowTable&) = delete;

    // A new window whose messages go to the procedure; it is sent kMsgCreate.
    // Hidden until shown.
    WindowId Create(const std::string& title, const WindowRect& rect, WindowProcedure procedure);
    // Sends kMsgDestroy, drops its timers, focus and procedure; false for an
    // unknown window.
    bool Destroy(WindowId window);
    bool Exists(WindowId window) const;

    // Sends kMsgShowWindow (wParam 1 shown, 0 hidden) when the state changes;
    // false for an unknown window.
    bool Show(WindowId window, bool visible);
    bool IsVisible(WindowId window) const;
    // False and an empty rectangle for an unknown window.
    bool GetRect(WindowId window, WindowRect& out) const;
    bool SetRect(WindowId window, const WindowRect& rect);
    std::string GetTitle(WindowId window) const;
    // The first window made with this title that still exists; null when
    // there is none.
    WindowId FindByTitle(std::string_view title) const;
    // The visible window at the screen point that lies over every other
    // one there: the one shown last (a window is raised when it is shown);
    // null when no visible window holds the point.
    WindowId WindowAt(int32_t x, int32_t y) const;

    // Replaces the window's procedure (as subclassing a window does) and
    // returns the one it had; an unknown window keeps nothing and returns
    // an empty procedure.
    WindowProcedure SetProcedure(WindowId window, WindowProcedure procedure);

    // Moves the keyboard focus: the window losing it is sent kMsgKillFocus
    // (wParam: the new one), the window gaining it kMsgSetFocus (wParam: the
    // old one). Null takes the focus away. Returns the window that had it;
    // an unknown window leaves the focus as it is and returns null.
    WindowId SetFocus(WindowId window);
    WindowId GetFocus() const;

    // Calls the window's procedure now, on this thread, bypassing the queue;
    // false (nothing called) for an unknown window.
    bool Send(WindowId window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Appends to the queue; false for an unknown window.
    bool Post(WindowId window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

    // A timer that posts kMsgTimer (wParam: the id) every elapse ms, on the
    // performance counter; setting an existing id restarts it. False for an
    // unknown window. The window's queue keeps it and posts it when the
    // queue is read (see WindowMessageQueue::SetTimer).
    bool SetTimer(WindowId window, uintptr_t id, uint32_t elapseMs);
    bool KillTimer(WindowId window, uintptr_t id);
    // Posts kMsgTimer for each due timer, at most one per timer however many
    // periods have passed (later periods are not made up); the next is due
    // one period after now. Returns how many were posted.
    int PostDueTimers();

private:
    struct Window
    {
        std::string title;
        WindowRect rect;
        bool visible = false;
        uint64_t made = 0;   // order of creation
        uint64_t raised = 0; // order of the last show: the highest is on top
        WindowProcedure procedure;
    };
    WindowMessageQueue& m_queue;
    mutable std::mutex m_lock;
    std::map<WindowId, std::unique_ptr<Window>> m_windows;
    WindowId m_focus = nullptr;
    uint64_t m_nRaised = 0;
    uint64_t m_nMade = 0;
};

} // namespace tessaly
