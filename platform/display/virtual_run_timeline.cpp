/*
 * Lends a VirtualTimeline to workers through waiters that Detach can cut off together. Join holds
 * the time for a worker and returns a Waiter; each wait brackets its timeline call with Enter and
 * Exit. Detach cancels all waiters, waits until none is inside, releases their holds and drops the
 * timeline, after which Now returns the last time read.
 */
#include "platform/display/virtual_run_timeline.h"

#include "platform/display/vertical_blank.h"

#include <thread>

namespace tessaly::display
{

class VirtualRunTimeline::Waiter final : public IRunTimelineWaiter
{
public:
    Waiter(std::shared_ptr<VirtualRunTimeline> owner, std::thread::id thread)
        : m_owner(std::move(owner)), m_thread(thread)
    {
    }
    ~Waiter() override { m_owner->Remove(this); }

    bool WaitUntil(int64_t t) override
    {
        // The cancel check comes first so a waiter cancelled by Detach never enters again.
        if (m_cancel.IsCancelled() || !m_owner->Enter())
            return false;
        const bool reached = m_owner->m_timeline->WaitUntil(t, &m_cancel);
        m_owner->Exit();
        // A wait that reached t just as it was cancelled still returns false.
        return reached && !m_cancel.IsCancelled();
    }
    void Cancel() override { m_cancel.Cancel(); }

    const std::shared_ptr<VirtualRunTimeline> m_owner;
    const std::thread::id m_thread;
    CancelToken m_cancel;
};

VirtualRunTimeline::~VirtualRunTimeline()
{
    Detach();
}

int64_t VirtualRunTimeline::Now()
{
    std::lock_guard lock(m_lock);
    if (m_timeline)
        m_lastNow = m_timeline->Now();
    return m_lastNow;
}

std::unique_ptr<IRunTimelineWaiter> VirtualRunTimeline::Join(std::thread::id worker)
{
    std::lock_guard lock(m_lock);
    if (!m_timeline)
        return nullptr;
    // shared_from_this needs the object owned by a shared_ptr; each waiter keeps its owner alive.
    auto waiter = std::make_unique<Waiter>(shared_from_this(), worker);
    m_timeline->HoldForWorker(waiter->m_thread);
    m_waiters.insert(waiter.get());
    return waiter;
}

void VirtualRunTimeline::Detach()
{
    std::unique_lock lock(m_lock);
    if (!m_timeline)
        return;
    for (Waiter* waiter : m_waiters)
        waiter->Cancel();
    // A cancelled wait looks at its cancel every few milliseconds.
    m_idle.wait(lock, [this] { return m_inside == 0; });
    for (Waiter* waiter : m_waiters)
        m_timeline->ReleaseWorker(waiter->m_thread);
    m_lastNow = m_timeline->Now();
    m_timeline = nullptr;
}

bool VirtualRunTimeline::Enter()
{
    std::lock_guard lock(m_lock);
    if (!m_timeline)
        return false;
    ++m_inside;
    return true;
}

void VirtualRunTimeline::Exit()
{
    std::lock_guard lock(m_lock);
    if (--m_inside == 0)
        m_idle.notify_all();
}

void VirtualRunTimeline::Remove(Waiter* waiter)
{
    std::lock_guard lock(m_lock);
    // After Detach, erase still succeeds but releases nothing, since the holds went with the
    // timeline.
    if (m_waiters.erase(waiter) != 0 && m_timeline)
        m_timeline->ReleaseWorker(waiter->m_thread);
}

} // namespace tessaly::display
