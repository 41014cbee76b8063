#include "platform/display/virtual_timeline.h"

#include <algorithm>

#include "platform/display/vertical_blank.h"

namespace tessaly::display
{

namespace
{
// A blocked wait looks at its cancel this often.
constexpr auto kCancelPoll = std::chrono::milliseconds(2);

bool Cancelled(const CancelToken* cancel)
{
    return cancel && cancel->IsCancelled();
}
} // namespace

void VirtualTimeline::SetDriver()
{
    std::lock_guard lock(m_lock);
    m_bDriven = true;
    m_driver = std::this_thread::get_id();
    m_busySince.reset();
}

void VirtualTimeline::ClearDriver()
{
    std::lock_guard lock(m_lock);
    m_bDriven = false;
    m_driver = {};
    m_busySince.reset();
    m_changed.notify_all();
}

bool VirtualTimeline::IsDriven() const
{
    std::lock_guard lock(m_lock);
    return m_bDriven;
}

bool VirtualTimeline::IsDriverLocked() const
{
    return !m_bDriven || m_driver == std::this_thread::get_id();
}

bool VirtualTimeline::SettledLocked() const
{
    const int64_t now = Now();
    return std::all_of(m_workers.begin(), m_workers.end(),
                       [&](std::thread::id worker)
                       {
                           const auto wait = m_waiting.find(worker);
                           return wait != m_waiting.end() && wait->second > now;
                       });
}

bool VirtualTimeline::SettleLocked(std::unique_lock<std::mutex>& lock,
                                   std::chrono::steady_clock::duration limit)
{
    // A worker stuck already is not waited for again until it settles.
    if (m_busySince && std::chrono::steady_clock::now() - *m_busySince >= kStuckLimit)
    {
        if (SettledLocked())
            m_busySince.reset();
        return true;
    }
    if (m_changed.wait_for(lock, limit, [&] { return SettledLocked(); }))
    {
        m_busySince.reset();
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_busySince)
        m_busySince = now;
    return now - *m_busySince >= kStuckLimit;
}

int64_t VirtualTimeline::NextStopLocked(int64_t t) const
{
    const int64_t now = Now();
    for (const auto& [thread, time] : m_waiting)
        if (time > now)
            t = std::min(t, time);
    return t;
}

void VirtualTimeline::MoveLocked(int64_t t)
{
    m_now.store(t, std::memory_order_release);
    m_changed.notify_all();
}

int64_t VirtualTimeline::Step(int64_t stepNs)
{
    std::unique_lock lock(m_lock);
    if (stepNs <= 0 || !IsDriverLocked())
        return Now();
    if (m_bDriven && !SettleLocked(lock, kReadingWait))
        return Now();
    MoveLocked(NextStopLocked(Now() + stepNs));
    return Now();
}

bool VirtualTimeline::WaitUntil(int64_t t, const CancelToken* cancel)
{
    std::unique_lock lock(m_lock);
    const std::thread::id self = std::this_thread::get_id();
    if (!IsDriverLocked())
    {
        m_waiting[self] = t;
        m_changed.notify_all();
        while (Now() < t && m_bDriven && !Cancelled(cancel))
            m_changed.wait_for(lock, kCancelPoll);
        m_waiting.erase(self);
        if (Now() >= t)
            return true;
        if (Cancelled(cancel))
            return false;
        // The driver let go (the run ended): the wait ends as one would
        // without a driver.
    }
    while (Now() < t)
    {
        if (Cancelled(cancel))
            return false;
        if (m_bDriven)
            while (!SettleLocked(lock, kCancelPoll))
                if (Cancelled(cancel))
                    return false;
        MoveLocked(NextStopLocked(t));
    }
    return true;
}

void VirtualTimeline::AdvanceTo(int64_t t)
{
    std::lock_guard lock(m_lock);
    if (t > Now())
        MoveLocked(t);
}

void VirtualTimeline::SetNow(int64_t t)
{
    std::lock_guard lock(m_lock);
    MoveLocked(t);
}

void VirtualTimeline::HoldForWorker(std::thread::id worker)
{
    std::lock_guard lock(m_lock);
    // A worker waiting already stays settled until its time comes.
    m_workers.insert(worker);
}

void VirtualTimeline::ReleaseWorker(std::thread::id worker)
{
    std::lock_guard lock(m_lock);
    m_workers.erase(worker);
    m_changed.notify_all();
}

} // namespace tessaly::display
