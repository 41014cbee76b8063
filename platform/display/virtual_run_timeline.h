// The virtual timeline of the display's vertical blanks offered as the
// run's time to the workers outside the display that keep in step with it
// (the sound output), for as long as the run is in virtual time.
#pragma once

#include "platform/clock/run_timeline.h"
#include "platform/display/virtual_timeline.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace tessaly::display
{

class VirtualRunTimeline final : public IRunTimeline, public std::enable_shared_from_this<VirtualRunTimeline>
{
public:
    // The timeline must outlive the object or its Detach.
    explicit VirtualRunTimeline(VirtualTimeline& timeline) : m_timeline(&timeline) {}
    ~VirtualRunTimeline() override;

    int64_t Now() override;
    std::unique_ptr<IRunTimelineWaiter> Join(std::thread::id worker) override;

    // Lets go of the timeline: every wait ends (false), no worker holds the
    // time any longer, and once this returns nothing touches the timeline.
    void Detach();

private:
    class Waiter;
    // A call into the timeline begins and ends; false when detached.
    bool Enter();
    void Exit();
    void Remove(Waiter* waiter);

    std::mutex m_lock;
    std::condition_variable m_idle;
    VirtualTimeline* m_timeline;
    int64_t m_lastNow = 0;
    int m_inside = 0;
    std::set<Waiter*> m_waiters;
};

} // namespace tessaly::display
