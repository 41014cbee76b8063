/*
 * Owns the window records (title, rectangle, visibility, creation and raise order, procedure) in a
 * map keyed by each record's address, under one mutex. Messages reach a procedure by two paths:
 * Send calls the record's copy at once, while the queue's Dispatch uses the copy that Create and
 * SetProcedure register with the queue, so the two copies are kept in step. Each method that calls
 * a procedure copies it first and drops the lock, since procedures may re-enter the table. Timers
 * are forwarded to the queue, which owns them.
 */
#include "platform/window/window_table.h"

#include <utility>
#include <vector>

#include "platform/clock/counter.h"

namespace tessaly
{

WindowTable::~WindowTable()
{
    // Ids are collected first and destroyed outside the lock, because Destroy takes m_lock itself
    // and sends kMsgDestroy to procedures that may call back into the table.
    std::vector<WindowId> all;
    {
        std::lock_guard guard(m_lock);
        for (const auto& [id, w] : m_windows)
            all.push_back(id);
    }
    for (WindowId id : all)
        Destroy(id);
}

WindowId WindowTable::Create(const std::string& title, const WindowRect& rect, WindowProcedure procedure)
{
    auto w = std::make_unique<Window>();
    w->title = title;
    w->rect = rect;
    w->procedure = procedure;
    // The record's own address is the window's id: unique while it lives.
    const WindowId id = w.get();
    {
        std::lock_guard guard(m_lock);
        // made is assigned under the lock so that creation order is unique across threads;
        // FindByTitle needs it because the map orders windows by address.
        w->made = ++m_nMade;
        m_windows[id] = std::move(w);
    }
    m_queue.SetProcedure(id, std::move(procedure));
    // Sent after both the record and the queue's procedure are in place, so the procedure can
    // already use the id while handling kMsgCreate.
    Send(id, kMsgCreate);
    return id;
}

bool WindowTable::Destroy(WindowId window)
{
    if (!Exists(window))
        return false;
    // Sent while the window still exists; after the erase, Send would find no record and call
    // nothing.
    Send(window, kMsgDestroy);
    // Focus moves away before the erase, so kMsgKillFocus still reaches this window.
    if (GetFocus() == window)
        SetFocus(nullptr);
    {
        std::lock_guard guard(m_lock);
        m_windows.erase(window);
    }
    // Timers and the queue's procedure go last; messages for this window still in the queue are
    // then dropped by Dispatch.
    m_queue.KillTimers(window);
    m_queue.SetProcedure(window, nullptr);
    return true;
}

bool WindowTable::Exists(WindowId window) const
{
    std::lock_guard guard(m_lock);
    return m_windows.count(window) != 0;
}

WindowId WindowTable::FindByTitle(std::string_view title) const
{
    std::lock_guard guard(m_lock);
    WindowId found = nullptr;
    uint64_t made = 0;
    for (const auto& [id, w] : m_windows)
        if (w->title == title && (!found || w->made < made))
        {
            found = id;
            made = w->made;
        }
    return found;
}

WindowId WindowTable::WindowAt(int32_t x, int32_t y) const
{
    std::lock_guard guard(m_lock);
    WindowId top = nullptr;
    uint64_t raised = 0;
    for (const auto& [id, w] : m_windows)
        if (w->visible && x >= w->rect.left && x < w->rect.right && y >= w->rect.top && y < w->rect.bottom &&
            (!top || w->raised > raised))
        {
            top = id;
            raised = w->raised;
        }
    return top;
}

bool WindowTable::Show(WindowId window, bool visible)
{
    bool changed;
    {
        std::lock_guard guard(m_lock);
        auto it = m_windows.find(window);
        if (it == m_windows.end())
            return false;
        changed = it->second->visible != visible;
        it->second->visible = visible;
        // Only a change from hidden to shown raises, so showing a window that is already visible
        // does not bring it to the top.
        if (visible && changed)
            it->second->raised = ++m_nRaised;
    }
    if (changed)
        Send(window, kMsgShowWindow, visible ? 1 : 0);
    return true;
}

bool WindowTable::IsVisible(WindowId window) const
{
    std::lock_guard guard(m_lock);
    auto it = m_windows.find(window);
    return it != m_windows.end() && it->second->visible;
}

bool WindowTable::GetRect(WindowId window, WindowRect& out) const
{
    std::lock_guard guard(m_lock);
    auto it = m_windows.find(window);
    if (it == m_windows.end())
    {
        out = {};
        return false;
    }
    out = it->second->rect;
    return true;
}

bool WindowTable::SetRect(WindowId window, const WindowRect& rect)
{
    std::lock_guard guard(m_lock);
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return false;
    it->second->rect = rect;
    return true;
}

std::string WindowTable::GetTitle(WindowId window) const
{
    std::lock_guard guard(m_lock);
    auto it = m_windows.find(window);
    return it == m_windows.end() ? std::string() : it->second->title;
}

WindowProcedure WindowTable::SetProcedure(WindowId window, WindowProcedure procedure)
{
    WindowProcedure old;
    {
        std::lock_guard guard(m_lock);
        auto it = m_windows.find(window);
        if (it == m_windows.end())
            return {};
        old = std::exchange(it->second->procedure, procedure);
    }
    // The table's copy serves Send and the queue's copy serves Dispatch; both are replaced so the
    // two paths agree.
    m_queue.SetProcedure(window, std::move(procedure));
    return old;
}

WindowId WindowTable::SetFocus(WindowId window)
{
    WindowId old;
    {
        std::lock_guard guard(m_lock);
        // Null is always accepted; an unknown window returns before anything changes.
        if (window && !m_windows.count(window))
            return nullptr;
        old = m_focus;
        if (old == window)
            return old;
        m_focus = window;
    }
    // Both notifications go out after the lock is released, the old window first; setting the
    // focus a window already has sends nothing.
    if (old)
        Send(old, kMsgKillFocus, reinterpret_cast<uintptr_t>(window));
    if (window)
        Send(window, kMsgSetFocus, reinterpret_cast<uintptr_t>(old));
    return old;
}

WindowId WindowTable::GetFocus() const
{
    std::lock_guard guard(m_lock);
    return m_focus;
}

bool WindowTable::Send(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    WindowProcedure procedure;
    {
        std::lock_guard guard(m_lock);
        auto it = m_windows.find(window);
        if (it == m_windows.end())
            return false;
        procedure = it->second->procedure;
    }
    // Called without the lock: a procedure may create, focus or destroy windows.
    if (procedure)
        procedure(WindowMessage{window, message, wParam, lParam});
    // True for any known window, even when its procedure is empty and nothing was called.
    return true;
}

bool WindowTable::Post(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!Exists(window))
        return false;
    m_queue.Post(WindowMessage{window, message, wParam, lParam});
    return true;
}

bool WindowTable::SetTimer(WindowId window, uintptr_t id, uint32_t elapseMs)
{
    if (!Exists(window))
        return false;
    // Milliseconds become counter ticks by multiplying before dividing: 250 ms at a frequency of
    // 10,000,000 gives 2,500,000 ticks; 0 ms gives 0, which the queue raises to 1 tick.
    m_queue.SetTimer(window, id, uint64_t(elapseMs) * PerformanceFrequency() / 1000);
    return true;
}

bool WindowTable::KillTimer(WindowId window, uintptr_t id)
{
    // Unlike SetTimer, this does not check the window; the queue answers false for any pair it
    // does not hold.
    return m_queue.KillTimer(window, id);
}

int WindowTable::PostDueTimers()
{
    return m_queue.PostDueTimers();
}

} // namespace tessaly
