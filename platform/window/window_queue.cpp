/*
 * Keeps the script thread's message queue, its window timers and one procedure per window, plus
 * the shared keyboard table and cursor state, each behind its own lock. Peek is the one reader. It
 * runs the installed pump (which fetches window-system input into the queue), posts due timers,
 * then takes the oldest message; Translate and Dispatch then act on what Peek returned. Atomic
 * mirrors of the queue size, the pump's presence and the next timer due time let an idle Peek
 * return without locking. The three accessors at the end return process-wide fallbacks unless
 * UseScriptThreadState has installed other instances.
 */
#include "platform/window/window_queue.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/clock/counter.h"

namespace tessaly
{

void WindowMessageQueue::Post(const WindowMessage& message)
{
    std::lock_guard guard(m_lock);
    m_messages.push_back(message);
    // m_count is only written under m_lock, so it equals the deque size whenever the lock is free;
    // readers use it to skip the lock.
    m_count.store(m_messages.size(), std::memory_order_release);
}

void WindowMessageQueue::SetPump(std::function<void()> pump)
{
    std::lock_guard guard(m_pumpLock);
    m_pump = std::move(pump);
    // The installing thread becomes the only one on which RunPump will call the pump; m_hasPump
    // lets Peek skip the recursive mutex when no pump is set.
    m_pumpThread = std::this_thread::get_id();
    m_hasPump.store(static_cast<bool>(m_pump), std::memory_order_release);
}

void WindowMessageQueue::RunPump()
{
    // m_pumpLock is recursive so that a pump which itself calls Peek on this thread re-enters here
    // and is turned away by m_inPump instead of deadlocking.
    std::lock_guard guard(m_pumpLock);
    // A pump that peeks does not pump again.
    if (!m_pump || m_inPump || m_pumpThread != std::this_thread::get_id())
        return;
    m_inPump = true;
    try
    {
        m_pump();
    }
    catch (...)
    {
        // The re-entry flag is cleared before rethrowing, so a pump that threw once is still run
        // by later Peeks.
        m_inPump = false;
        throw;
    }
    m_inPump = false;
}

void WindowMessageQueue::SetTimer(WindowId window, uintptr_t id, uint64_t periodTicks)
{
    // A zero period becomes one tick: SetTimer(w, 7, 0) at tick 1000 is first due at 1001, so a
    // timer is never due again in the tick it fired.
    periodTicks = std::max<uint64_t>(1, periodTicks);
    const uint64_t now = PerformanceCounter();
    std::lock_guard guard(m_timerLock);
    // Keyed by window and id, so setting an existing pair overwrites both its period and its due
    // time, which is what restarts it.
    m_timers[{window, id}] = Timer{periodTicks, now + periodTicks};
    UpdateNextDue();
}

bool WindowMessageQueue::KillTimer(WindowId window, uintptr_t id)
{
    std::lock_guard guard(m_timerLock);
    const bool found = m_timers.erase({window, id}) != 0;
    UpdateNextDue();
    return found;
}

void WindowMessageQueue::KillTimers(WindowId window)
{
    std::lock_guard guard(m_timerLock);
    for (auto it = m_timers.begin(); it != m_timers.end();)
        it = it->first.first == window ? m_timers.erase(it) : std::next(it);
    UpdateNextDue();
}

void WindowMessageQueue::UpdateNextDue()
{
    // A linear scan over all timers; every Set or Kill pays for it so that readers need only one
    // atomic load.
    uint64_t next = UINT64_MAX;
    for (const auto& [key, timer] : m_timers)
        next = std::min(next, timer.dueTicks);
    m_nextDue.store(next, std::memory_order_release);
}

int WindowMessageQueue::PostDueTimers()
{
    // Nothing due: no lock, no allocation (the run loop reads the queue on
    // every pass).
    if (m_nextDue.load(std::memory_order_acquire) == UINT64_MAX)
        return 0;
    const uint64_t now = PerformanceCounter();
    // These checks read m_nextDue without the timer lock; the loop below rechecks each timer under
    // the lock, so a stale value only moves the work to a later pass.
    if (now < m_nextDue.load(std::memory_order_acquire))
        return 0;
    int posted = 0;
    // The lock order is m_timerLock, then m_lock (taken inside Post); nothing in this file takes
    // them the other way round.
    std::lock_guard timers(m_timerLock);
    for (auto& [key, timer] : m_timers)
    {
        if (now < timer.dueTicks)
            continue;
        Post(WindowMessage{key.first, kMsgTimer, key.second, 0});
        // Rescheduled from now, not from the old due time, so missed periods collapse into one
        // message: a 100-tick timer due at 1000 and read at 1350 posts once and is next due at
        // 1450.
        timer.dueTicks = now + timer.periodTicks;
        ++posted;
    }
    UpdateNextDue();
    return posted;
}

bool WindowMessageQueue::Peek(WindowMessage& message, bool remove)
{
    // Pumped input and due timers are queued before the empty check, so a single Peek can return
    // what they just added.
    if (m_hasPump.load(std::memory_order_acquire))
        RunPump();
    PostDueTimers();
    // Lock-free fast path; the deque is checked again under the lock because another thread may
    // have taken the last message in between.
    if (m_count.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard guard(m_lock);
    if (m_messages.empty())
        return false;
    // Copies the front; without remove, the next Peek returns the same message again.
    message = m_messages.front();
    if (remove)
    {
        m_messages.pop_front();
        m_count.store(m_messages.size(), std::memory_order_release);
    }
    return true;
}

size_t WindowMessageQueue::GetCount() const
{
    return m_count.load(std::memory_order_acquire);
}

void WindowMessageQueue::Clear()
{
    std::lock_guard guard(m_lock);
    m_messages.clear();
    m_count.store(0, std::memory_order_release);
}

namespace
{
// The character a key gives on the US layout, unshifted and shifted; 0 for
// none.
std::pair<char, char> KeyCharacters(uintptr_t key)
{
    static constexpr char kShiftedDigits[] = ")!@#$%^&*(";
    // A digit maps to itself unshifted and indexes the shifted row by its value; key '3', for
    // example, reads index 3.
    if (key >= '0' && key <= '9')
        return {char(key), kShiftedDigits[key - '0']};
    // Keypad digits give the same character with or without Shift, e.g. 0x63 gives '3'.
    if (key >= 0x60 && key <= 0x69) // the keypad's digits
        return {char('0' + (key - 0x60)), char('0' + (key - 0x60))};
    switch (key)
    {
    case 0x08:
        return {'\b', '\b'};
    case 0x09:
        return {'\t', '\t'};
    case 0x0D:
        return {'\r', '\r'};
    case 0x1B:
        return {'\x1b', '\x1b'};
    case 0x20:
        return {' ', ' '};
    case 0x6A:
        return {'*', '*'};
    case 0x6B:
        return {'+', '+'};
    case 0x6D:
        return {'-', '-'};
    case 0x6E:
        return {'.', '.'};
    case 0x6F:
        return {'/', '/'};
    case 0xBA:
        return {';', ':'};
    case 0xBB:
        return {'=', '+'};
    case 0xBC:
        return {',', '<'};
    case 0xBD:
        return {'-', '_'};
    case 0xBE:
        return {'.', '>'};
    case 0xBF:
        return {'/', '?'};
    case 0xC0:
        return {'`', '~'};
    case 0xDB:
        return {'[', '{'};
    case 0xDC:
        return {'\\', '|'};
    case 0xDD:
        return {']', '}'};
    case 0xDE:
        return {'\'', '"'};
    // A key not listed gives no character, so Translate queues nothing for it.
    default:
        return {0, 0};
    }
}
} // namespace

void WindowMessageQueue::Translate(const WindowMessage& message)
{
    if (message.message != kMsgKeyDown)
        return;
    // As the system translates keys: Shift, Caps Lock and Ctrl as they were
    // at the key (a fast typist's Shift is up again before the key is read),
    // else the keyboard state says whether they change the character.
    const auto bits = uint32_t(message.lParam);
    const KeyboardState& keys = ScriptThreadKeyboard();
    // With the known bit set, all three modifiers come from the message; otherwise all three come
    // from the live table, never a mix.
    const bool known = (bits & kKeyModifiersKnown) != 0;
    // From the table, Shift and Ctrl count when bit 7 (down) is set, and Caps Lock counts when bit
    // 0 (toggled) is set.
    const bool shift = known ? (bits & kKeyShiftDown) != 0 : (keys.GetKeyState(0x10) & 0x80) != 0;
    const bool control = known ? (bits & kKeyControlDown) != 0 : (keys.GetKeyState(0x11) & 0x80) != 0;
    const bool capsLock = known ? (bits & kKeyCapsLockOn) != 0 : (keys.GetKeyState(0x14) & 0x01) != 0;
    const uintptr_t key = message.wParam;
    char character = 0;
    // Ctrl gives a control code ('C' gives 3); otherwise a letter is upper case exactly when Shift
    // and Caps Lock differ, so Shift with Caps Lock on gives 'c'.
    if (key >= 'A' && key <= 'Z')
        character = control ? char(key - 'A' + 1) : (shift != capsLock) ? char(key) : char(key - 'A' + 'a');
    else if (!control)
    {
        // Reached only without Ctrl: with Ctrl held, keys other than letters give no character.
        const auto [plain, shifted] = KeyCharacters(key);
        character = shift ? shifted : plain;
    }
    if (!character)
        return;
    std::lock_guard guard(m_lock);
    // Pushed to the front so the character is the next message read, ahead of keys posted after
    // its key; the uint8_t cast keeps wParam in 0..255 where char is signed.
    m_messages.push_front(
        WindowMessage{message.window, kMsgChar, uintptr_t(uint8_t(character)), message.lParam});
    m_count.store(m_messages.size(), std::memory_order_release);
}

void WindowMessageQueue::Dispatch(const WindowMessage& message)
{
    WindowProcedure procedure;
    {
        // The procedure is copied out and called after the lock is released, so it may call
        // SetProcedure or Dispatch without deadlocking on the non-recursive m_procLock.
        std::lock_guard guard(m_procLock);
        auto it = m_procedures.find(message.window);
        if (it == m_procedures.end())
            return;
        procedure = it->second;
    }
    procedure(message);
}

void WindowMessageQueue::SetProcedure(WindowId window, WindowProcedure procedure)
{
    std::lock_guard guard(m_procLock);
    // An empty std::function erases the entry, so Dispatch then drops that window's messages.
    if (procedure)
        m_procedures[window] = std::move(procedure);
    else
        m_procedures.erase(window);
}

KeyboardState::Table KeyboardState::GetAll() const
{
    Table table{};
    // Each entry is loaded on its own, so the table is not one consistent snapshot if another
    // thread writes keys meanwhile.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = m_keys[i].load(std::memory_order_relaxed);
    return table;
}

void KeyboardState::SetAll(const Table& table)
{
    for (size_t i = 0; i < table.size(); ++i)
        m_keys[i].store(table[i], std::memory_order_relaxed);
}

bool CursorState::GetVisible() const
{
    std::lock_guard guard(m_lock);
    return m_bVisible;
}

void CursorState::SetVisible(bool visible)
{
    std::lock_guard guard(m_lock);
    m_bVisible = visible;
}

std::optional<WindowRect> CursorState::GetClip() const
{
    std::lock_guard guard(m_lock);
    return m_clip;
}

void CursorState::SetClip(std::optional<WindowRect> clip)
{
    std::lock_guard guard(m_lock);
    m_clip = clip;
}

WindowId CursorState::GetCapture() const
{
    std::lock_guard guard(m_lock);
    return m_capture;
}

void CursorState::SetCapture(WindowId window)
{
    std::lock_guard guard(m_lock);
    m_capture = window;
}

std::shared_ptr<const CursorPicture> CursorState::GetShape() const
{
    std::lock_guard guard(m_lock);
    return m_shape;
}

bool CursorState::IsShapeSet() const
{
    std::lock_guard guard(m_lock);
    return m_bShapeSet;
}

void CursorState::SetShape(std::shared_ptr<const CursorPicture> shape)
{
    std::lock_guard guard(m_lock);
    m_shape = std::move(shape);
    m_bShapeSet = true;
    // Counts up even when the same picture is set again; SetSuppressed counts only on a real
    // change.
    ++m_nShapeSerial;
}

bool CursorState::IsSuppressed() const
{
    std::lock_guard guard(m_lock);
    return m_bSuppressed;
}

void CursorState::SetSuppressed(bool suppressed)
{
    std::lock_guard guard(m_lock);
    if (m_bSuppressed == suppressed)
        return;
    m_bSuppressed = suppressed;
    ++m_nShapeSerial;
}

uint64_t CursorState::GetShapeSerial() const
{
    std::lock_guard guard(m_lock);
    return m_nShapeSerial;
}

void CursorState::ReleaseCapture(WindowId window)
{
    std::lock_guard guard(m_lock);
    if (m_capture == window)
        m_capture = nullptr;
}

namespace
{
std::atomic<WindowMessageQueue*> g_sharedQueue{nullptr};
std::atomic<KeyboardState*> g_sharedKeyboard{nullptr};
std::atomic<CursorState*> g_sharedCursor{nullptr};
} // namespace

WindowMessageQueue& ScriptThreadMessages()
{
    // The local static is built on the first call and kept as the fallback; the shared pointer is
    // reloaded on each call, so a reference taken before UseScriptThreadState still names the old
    // object.
    static WindowMessageQueue queue;
    WindowMessageQueue* shared = g_sharedQueue.load();
    return shared ? *shared : queue;
}

KeyboardState& ScriptThreadKeyboard()
{
    static KeyboardState keyboard;
    KeyboardState* shared = g_sharedKeyboard.load();
    return shared ? *shared : keyboard;
}

CursorState& ScriptThreadCursor()
{
    static CursorState cursor;
    CursorState* shared = g_sharedCursor.load();
    return shared ? *shared : cursor;
}

void UseScriptThreadState(WindowMessageQueue* queue, KeyboardState* keyboard, CursorState* cursor)
{
    // Handing a copy its own state back changes nothing.
    g_sharedQueue.store(queue);
    // The three stores are separate atomics, so a concurrent accessor may see the new queue before
    // the new keyboard or cursor.
    g_sharedKeyboard.store(keyboard);
    g_sharedCursor.store(cursor);
}

} // namespace tessaly
