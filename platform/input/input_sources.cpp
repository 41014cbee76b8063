/*
 * Holds the process's keyboard and pointer. Posting threads append stamped events to a deque
 * capped at kCapacity under m_lock, and at the same time update atomic state (key bytes, cursor
 * position, button bits) that the getters read without taking the lock. Read first runs an
 * optional hook under a separate lock, then moves up to max events out, oldest first. A pointer
 * move replaces a move already at the back of the buffer. SystemKeyboard and SystemPointer each
 * return one function-local instance.
 */
#include "platform/input/input_sources.h"

#include "platform/clock/counter.h"

namespace tessaly::input
{

namespace
{

uint64_t Stamp(uint64_t ticks)
{
    // Ticks 0 means unknown, so the counter's current value is used instead: under a counter
    // reading 500, Post(0x2A, true) is stamped 500, while Post(0x1E, true, 123) keeps 123.
    return ticks != 0 ? ticks : PerformanceCounter();
}

// The hook runs under a lock of its own, not the events' lock, so that it
// may post events; it keeps its state between calls.
void RunHook(std::mutex& lock, const std::atomic<bool>& has, std::function<void()>& hook)
{
    // The acquire load pairs with the release store in SetReadHook, so a Read with no hook takes
    // no second lock; the hook is checked again under the lock.
    if (!has.load(std::memory_order_acquire))
        return;
    std::lock_guard guard(lock);
    if (hook)
        hook();
}

template <class E> size_t TakeEvents(std::mutex& lock, std::deque<E>& events, E* out, size_t max)
{
    std::lock_guard guard(lock);
    size_t n = 0;
    // Stops at max or when the buffer is empty; a max of 0 returns 0 and leaves every event
    // buffered.
    while (n < max && !events.empty())
    {
        out[n++] = events.front();
        events.pop_front();
    }
    return n;
}

} // namespace

void KeyboardSource::Post(uint8_t scanCode, bool down, uint64_t ticks)
{
    const KeyEvent event{scanCode, down, Stamp(ticks)};
    std::lock_guard guard(m_lock);
    // 0x80 is the bit IsDown and GetState test; the state is set even when the event itself is
    // later pushed out by newer ones.
    m_state[scanCode].store(down ? 0x80 : 0, std::memory_order_relaxed);
    // Example: kCapacity + 2 posts drop the first two events, count 2 dropped, and the first Read
    // returns the third event.
    if (m_events.size() >= kCapacity)
    {
        m_events.pop_front();
        m_dropped.fetch_add(1, std::memory_order_relaxed);
    }
    m_events.push_back(event);
}

void KeyboardSource::PostCharacter(uint32_t character, uint64_t ticks)
{
    KeyEvent event;
    event.ticks = Stamp(ticks);
    event.character = character;
    std::lock_guard guard(m_lock);
    // Character events share the key events' buffer and capacity, so they keep their order with
    // key changes.
    if (m_events.size() >= kCapacity)
    {
        m_events.pop_front();
        m_dropped.fetch_add(1, std::memory_order_relaxed);
    }
    m_events.push_back(event);
}

size_t KeyboardSource::Read(KeyEvent* out, size_t max)
{
    RunHook(m_hookLock, m_hasHook, m_hook);
    return TakeEvents(m_lock, m_events, out, max);
}

void KeyboardSource::SetReadHook(std::function<void()> hook)
{
    std::lock_guard guard(m_hookLock);
    m_hasHook.store(static_cast<bool>(hook), std::memory_order_release);
    m_hook = std::move(hook);
}

void KeyboardSource::Flush()
{
    std::lock_guard guard(m_lock);
    m_events.clear();
}

void KeyboardSource::Reset()
{
    std::lock_guard guard(m_lock);
    m_events.clear();
    for (auto& key : m_state)
        key.store(0, std::memory_order_relaxed);
    m_caps.store(false, std::memory_order_relaxed);
    m_num.store(true, std::memory_order_relaxed);
}

size_t KeyboardSource::GetBufferedCount() const
{
    std::lock_guard guard(m_lock);
    return m_events.size();
}

std::array<uint8_t, 256> KeyboardSource::GetState() const
{
    std::array<uint8_t, 256> state{};
    for (size_t i = 0; i < state.size(); ++i)
        state[i] = m_state[i].load(std::memory_order_relaxed);
    return state;
}

void PointerSource::PostButton(uint8_t button, bool down, int32_t x, int32_t y, uint64_t ticks)
{
    // Buttons 8 and above are ignored entirely: no event, no position change, and the shift below
    // stays within the 32-bit mask.
    if (button >= kButtons)
        return;
    const PointerEvent event{button, down, x, y, Stamp(ticks)};
    std::lock_guard guard(m_lock);
    m_x.store(x, std::memory_order_relaxed);
    m_y.store(y, std::memory_order_relaxed);
    // Example: button 2 pressed with no other button down sets bit 4, so GetButtons returns 4.
    const uint32_t bit = 1u << button;
    const uint32_t old = m_buttons.load(std::memory_order_relaxed);
    m_buttons.store(down ? (old | bit) : (old & ~bit), std::memory_order_relaxed);
    if (m_events.size() >= kCapacity)
        m_events.pop_front();
    m_events.push_back(event);
}

void PointerSource::PostMove(int32_t x, int32_t y, uint64_t ticks)
{
    PointerEvent event;
    event.move = true;
    event.x = x;
    event.y = y;
    event.ticks = Stamp(ticks);
    std::lock_guard guard(m_lock);
    m_x.store(x, std::memory_order_relaxed);
    m_y.store(y, std::memory_order_relaxed);
    // Only a move at the back is replaced: 3000 moves, then a press, then 3000 more moves leave
    // three events.
    if (!m_events.empty() && m_events.back().move)
    {
        m_events.back() = event;
        return;
    }
    if (m_events.size() >= kCapacity)
        m_events.pop_front();
    m_events.push_back(event);
}

size_t PointerSource::Read(PointerEvent* out, size_t max)
{
    RunHook(m_hookLock, m_hasHook, m_hook);
    return TakeEvents(m_lock, m_events, out, max);
}

void PointerSource::SetReadHook(std::function<void()> hook)
{
    std::lock_guard guard(m_hookLock);
    m_hasHook.store(static_cast<bool>(hook), std::memory_order_release);
    m_hook = std::move(hook);
}

void PointerSource::Flush()
{
    std::lock_guard guard(m_lock);
    m_events.clear();
}

void PointerSource::Reset()
{
    std::lock_guard guard(m_lock);
    m_events.clear();
    m_buttons.store(0, std::memory_order_relaxed);
    m_x.store(0, std::memory_order_relaxed);
    m_y.store(0, std::memory_order_relaxed);
}

void PointerSource::Warp(int32_t x, int32_t y)
{
    // The handler is copied under the lock and called outside it, because m_lock is not recursive:
    // a handler that posted to this pointer or set a new handler would otherwise deadlock.
    std::function<void(int32_t, int32_t)> warp;
    {
        std::lock_guard guard(m_lock);
        warp = m_warp;
    }
    if (warp)
        warp(x, y);
    // Stamped with the counter's current value, and merged into a trailing move like any other
    // move.
    PostMove(x, y);
}

void PointerSource::SetWarpHandler(std::function<void(int32_t, int32_t)> handler)
{
    std::lock_guard guard(m_lock);
    m_warp = std::move(handler);
}

KeyboardSource& SystemKeyboard()
{
    // A function-local static, built once on first call even when several threads call at the same
    // time.
    static KeyboardSource keyboard;
    return keyboard;
}

PointerSource& SystemPointer()
{
    static PointerSource pointer;
    return pointer;
}

} // namespace tessaly::input
