// A test feed for the script thread's window messages: posts mouse, key and
// plain messages into the queue and records what the pump dispatched to the
// feed's window, in order.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/window/window_queue.h"

namespace tessaly
{

class FakeWindowFeed
{
public:
    // Installs a recording procedure for its window on the queue and empties
    // the queue; the destructor removes the procedure and empties it again.
    explicit FakeWindowFeed(WindowMessageQueue& queue = ScriptThreadMessages());
    ~FakeWindowFeed();
    FakeWindowFeed(const FakeWindowFeed&) = delete;
    FakeWindowFeed& operator=(const FakeWindowFeed&) = delete;

    WindowId GetWindow() { return &m_window; }
    void Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // lParam packs x in the low and y in the high 16 bits.
    void PostMouse(uint32_t message, int16_t x, int16_t y);
    std::vector<WindowMessage> Dispatched() const;
    void ClearDispatched();

private:
    WindowMessageQueue& m_queue;
    int m_window = 0;
    mutable std::mutex m_lock;
    std::vector<WindowMessage> m_dispatched;
};

} // namespace tessaly
