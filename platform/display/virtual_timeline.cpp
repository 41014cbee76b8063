#include "platform/display/virtual_timeline.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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

int CallingThreadTid()
{
    thread_local const int tid = static_cast<int>(gettid());
    return tid;
}
} // namespace

void VirtualTimeline::SetDriver()
{
    std::lock_guard lock(m_lock);
    m_bDriven = true;
    m_driver = std::this_thread::get_id();
    NoteSettledLocked();
}

void VirtualTimeline::ClearDriver()
{
    std::lock_guard lock(m_lock);
    m_bDriven = false;
    m_driver = {};
    NoteSettledLocked();
    m_changed.notify_all();
}

bool VirtualTimeline::IsDriven() const
{
    std::lock_guard lock(m_lock);
    return m_bDriven;
}

bool VirtualTimeline::IsHeld() const
{
    std::lock_guard lock(m_lock);
    return m_bDriven && !m_bStuck && !SettledLocked();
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

void VirtualTimeline::NoteSettledLocked()
{
    m_busySince.reset();
    m_bStuck = false;
    m_runNs.clear();
}

void VirtualTimeline::NoteThreadLocked()
{
    // Thread ids are used again after a thread ends: the latest user's.
    m_tids[std::this_thread::get_id()] = CallingThreadTid();
}

std::optional<VirtualTimeline::Activity> VirtualTimeline::ReadActivity(int tid)
{
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream stat(task + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // The state follows the name, which is in parentheses and may hold any
    // character: read from the last closing one.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    char state = 0;
    fields >> state;
    Activity activity;
    // R: running or waiting for a processor; D: waiting for the disk (a page
    // read back in, a write to a flushing disk). Both are a thread that goes
    // on as soon as the system lets it.
    activity.running = state == 'R' || state == 'D';
    // Its processor time in ns, where the system keeps it that finely; in
    // clock ticks otherwise (fields 14 and 15 of the line).
    std::ifstream schedstat(task + "/schedstat");
    if (!(schedstat >> activity.runNs))
    {
        std::string skip;
        for (int field = 4; field < 14 && fields; ++field)
            fields >> skip;
        int64_t user = 0, system = 0;
        if (fields >> user >> system)
            activity.runNs = (user + system) * (1'000'000'000 / std::max<long>(1, sysconf(_SC_CLK_TCK)));
    }
    return activity;
}

bool VirtualTimeline::WorkersProgressedLocked()
{
    bool progressed = false;
    for (std::thread::id worker : m_workers)
    {
        const auto tid = m_tids.find(worker);
        if (tid == m_tids.end())
            continue; // never seen: nothing tells it from a stuck one
        const std::optional<Activity> activity = ReadActivity(tid->second);
        if (!activity)
            continue;
        if (activity->running)
            progressed = true;
        const auto before = m_runNs.find(worker);
        if (before != m_runNs.end() && activity->runNs >= 0 && activity->runNs != before->second)
            progressed = true;
        m_runNs[worker] = activity->runNs;
    }
    return progressed;
}

bool VirtualTimeline::SettleLocked(std::unique_lock<std::mutex>& lock,
                                   std::chrono::steady_clock::duration limit)
{
    // Workers taken as stuck are not waited for again until they settle.
    if (m_bStuck)
    {
        if (SettledLocked())
            NoteSettledLocked();
        return true;
    }
    if (m_changed.wait_for(lock, limit, [&] { return SettledLocked(); }))
    {
        NoteSettledLocked();
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_busySince)
    {
        m_busySince = now;
        m_quietSince = now;
        m_runNs.clear();
        WorkersProgressedLocked();
        return false;
    }
    if (now - *m_busySince >= m_workingLimit)
        m_bStuck = true;
    else if (now - m_quietSince >= m_asleepLimit)
    {
        // Real time alone says nothing of a worker the system keeps waiting:
        // only one that has neither run nor been ready to since is stuck.
        if (WorkersProgressedLocked())
            m_quietSince = now;
        else
            m_bStuck = true;
    }
    return m_bStuck;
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
    // The workers are waited for as a wait waits for them: a reading that
    // went on without one (a loaded machine had not let it run yet) would
    // read a time the run reads differently on a machine with processors to
    // spare. Only a stuck worker (see above) is not waited for.
    if (m_bDriven)
        while (!SettleLocked(lock, kReadingWait))
        {
        }
    MoveLocked(NextStopLocked(Now() + stepNs));
    return Now();
}

bool VirtualTimeline::WaitUntil(int64_t t, const CancelToken* cancel)
{
    std::unique_lock lock(m_lock);
    const std::thread::id self = std::this_thread::get_id();
    if (!IsDriverLocked())
    {
        NoteThreadLocked();
        m_waiting[self] = t;
        if (SettledLocked())
            NoteSettledLocked();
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
    if (worker == std::this_thread::get_id())
        NoteThreadLocked();
    m_workers.erase(worker);
    if (SettledLocked())
        NoteSettledLocked();
    m_changed.notify_all();
}

void VirtualTimeline::SetStuckLimits(std::chrono::steady_clock::duration asleep,
                                     std::chrono::steady_clock::duration working)
{
    std::lock_guard lock(m_lock);
    m_asleepLimit = asleep;
    m_workingLimit = working;
}

} // namespace tessaly::display
