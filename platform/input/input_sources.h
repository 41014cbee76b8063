// The system's keyboard and pointer as the input devices read them: a
// buffered keyboard (key events in the scan-code set the key tables use,
// each with the performance-counter time the window system stamped on it,
// the down state of every key and the Caps Lock and Num Lock toggles), and
// a pointer (button events with their time and position, the cursor's
// screen position, warping). The window back-end feeds them from its
// events; the offscreen back-end and tests inject into them directly.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace tessaly::input
{

struct KeyEvent
{
    uint8_t scanCode = 0;
    bool down = false;
    uint64_t ticks = 0; // performance counter when the event happened; 0 unknown
    // Nonzero: no key change but a character the keyboard layout typed (its
    // Unicode value), one that the keys' own names do not stand for.
    uint32_t character = 0;
};

class KeyboardSource
{
public:
    static constexpr size_t kCapacity = 1024;

    // Records a key event and the key's new state; any thread. Ticks 0
    // stamps the event with the counter now. A full buffer drops the
    // oldest event (as an overflowing device buffer does), never the newest.
    void Post(uint8_t scanCode, bool down, uint64_t ticks = 0);
    // Records a character the layout typed (é, ß …), in order with the key
    // events; no key state changes. Any thread.
    void PostCharacter(uint32_t character, uint64_t ticks = 0);
    // Moves up to max buffered events, oldest first, into out; the count.
    size_t Read(KeyEvent* out, size_t max);
    // Called at the start of every Read, on the reader's thread, so that a
    // test can type at the moment the device looks (empty removes it).
    void SetReadHook(std::function<void()> hook);
    // Drops every buffered event; the key states stay.
    void Flush();
    // Every key up, no event buffered, the toggles as at start.
    void Reset();
    size_t GetBufferedCount() const;
    uint64_t GetDroppedCount() const { return m_dropped.load(std::memory_order_relaxed); }

    // Bit 7 set: the key is down, by scan code.
    std::array<uint8_t, 256> GetState() const;
    bool IsDown(uint8_t scanCode) const
    {
        return (m_state[scanCode].load(std::memory_order_relaxed) & 0x80) != 0;
    }

    // The system's lock toggles (Caps Lock off, Num Lock on at start).
    bool GetCapsLock() const { return m_caps.load(std::memory_order_relaxed); }
    bool GetNumLock() const { return m_num.load(std::memory_order_relaxed); }
    void SetCapsLock(bool on) { m_caps.store(on, std::memory_order_relaxed); }
    void SetNumLock(bool on) { m_num.store(on, std::memory_order_relaxed); }

private:
    mutable std::mutex m_lock;
    std::deque<KeyEvent> m_events;
    std::mutex m_hookLock;
    std::function<void()> m_hook;
    std::atomic<bool> m_hasHook{false};
    std::array<std::atomic<uint8_t>, 256> m_state{};
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<bool> m_caps{false};
    std::atomic<bool> m_num{true};
};

struct PointerEvent
{
    uint8_t button = 0; // 0 left, 1 right, 2 middle, 3 to 7 further buttons
    bool down = false;
    int32_t x = 0; // screen position at the event
    int32_t y = 0;
    uint64_t ticks = 0;
    bool move = false; // a move to (x, y), no button change
};

class PointerSource
{
public:
    static constexpr size_t kCapacity = 1024;
    static constexpr uint8_t kButtons = 8;

    // A button change at a screen position (which also becomes the cursor's
    // position); any thread. Ticks 0 stamps it with the counter now.
    void PostButton(uint8_t button, bool down, int32_t x, int32_t y, uint64_t ticks = 0);
    // The cursor moved; any thread. The move is kept in order with the
    // button events (a reader that looks late still sees where the pointer
    // was between a press and its release); moves one after the other are
    // kept as their last, so that moves never push button events out.
    void PostMove(int32_t x, int32_t y, uint64_t ticks = 0);
    size_t Read(PointerEvent* out, size_t max);
    // As the keyboard's.
    void SetReadHook(std::function<void()> hook);
    void Flush();
    void Reset();

    int32_t GetX() const { return m_x.load(std::memory_order_relaxed); }
    int32_t GetY() const { return m_y.load(std::memory_order_relaxed); }
    // Bit i: button i is down.
    uint32_t GetButtons() const { return m_buttons.load(std::memory_order_relaxed); }

    // Moves the cursor: the back-end's warp when one is installed (it moves
    // the system cursor), and the position kept here in any case.
    void Warp(int32_t x, int32_t y);
    // Installed by a back-end that owns a real cursor; empty removes it.
    void SetWarpHandler(std::function<void(int32_t, int32_t)> handler);

private:
    mutable std::mutex m_lock;
    std::deque<PointerEvent> m_events;
    std::mutex m_hookLock;
    std::function<void()> m_hook;
    std::atomic<bool> m_hasHook{false};
    std::function<void(int32_t, int32_t)> m_warp;
    std::atomic<int32_t> m_x{0};
    std::atomic<int32_t> m_y{0};
    std::atomic<uint32_t> m_buttons{0};
};

// The process's keyboard and pointer.
KeyboardSource& SystemKeyboard();
PointerSource& SystemPointer();

} // namespace tessaly::input
