// Events over a mutex and a condition variable.
#include "platform/thread/event.h"

#include <chrono>

namespace tessaly
{

void Event::Set()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_set)
            return;
        m_set = true;
    }
    // An auto event is taken by one waiter; waking the others would only
    // make them find it cleared and sleep again.
    if (m_auto)
        m_changed.notify_one();
    else
        m_changed.notify_all();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_set = false;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_set;
}

Event::WaitResult Event::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto isSet = [this] { return m_set; };
    if (timeoutMs == kInfinite)
    {
        m_changed.wait(lock, isSet);
    }
    else if (!m_changed.wait_until(
                 lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), isSet))
    {
        return WaitResult::TimedOut;
    }
    if (m_auto)
        m_set = false;
    return WaitResult::Signalled;
}

} // namespace tessaly
