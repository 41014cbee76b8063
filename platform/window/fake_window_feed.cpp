/*
 * Records what a queue dispatches to the feed's own window. The constructor empties the queue and
 * installs a procedure that appends each message under the lock, and Post and PostMouse address
 * their messages to that window. The destructor removes the procedure before the feed and its list
 * are gone.
 */
#include "platform/window/fake_window_feed.h"

namespace tessaly
{

FakeWindowFeed::FakeWindowFeed(WindowMessageQueue& queue) : m_queue(queue)
{
    m_queue.Clear();
    m_queue.SetProcedure(GetWindow(),
                         [this](const WindowMessage& message)
                         {
                             // The procedure runs on whichever thread dispatches, so the list is
                             // guarded against a concurrent Dispatched or ClearDispatched.
                             std::lock_guard guard(m_lock);
                             m_dispatched.push_back(message);
                         });
}

FakeWindowFeed::~FakeWindowFeed()
{
    m_queue.SetProcedure(GetWindow(), nullptr);
    m_queue.Clear();
}

void FakeWindowFeed::Post(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    m_queue.Post(WindowMessage{GetWindow(), message, wParam, lParam});
}

void FakeWindowFeed::PostMouse(uint32_t message, int16_t x, int16_t y)
{
    // Casting through uint16_t keeps only each coordinate's low 16 bits, so x=1, y=-1 packs to
    // 0xFFFF0001.
    const uint32_t packed =
        (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x);
    Post(message, 0, static_cast<intptr_t>(static_cast<int32_t>(packed)));
}

std::vector<WindowMessage> FakeWindowFeed::Dispatched() const
{
    std::lock_guard guard(m_lock);
    return m_dispatched;
}

void FakeWindowFeed::ClearDispatched()
{
    std::lock_guard guard(m_lock);
    m_dispatched.clear();
}

} // namespace tessaly
