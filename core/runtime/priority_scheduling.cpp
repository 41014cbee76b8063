#include "core/runtime/priority_scheduling.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

#include "common/realtime_thread.h"

namespace
{

int ClassBase(uint32_t priorityClass)
{
    switch (priorityClass)
    {
    case CPriorityDefinition::IdlePriorityClass:
        return 4;
    case CPriorityDefinition::BelowNormalPriorityClass:
        return 6;
    case CPriorityDefinition::AboveNormalPriorityClass:
        return 10;
    case CPriorityDefinition::HighPriorityClass:
        return 13;
    case CPriorityDefinition::RealtimePriorityClass:
        return 24;
    default:
        return 8;
    }
}

bool IsRealtime(const CPriorityDefinition& definition)
{
    return definition.GetPriorityClass() == CPriorityDefinition::RealtimePriorityClass;
}

CLinuxThreadScheduler g_linuxScheduler;
std::atomic<IThreadScheduler*> g_scheduler{&g_linuxScheduler};

// Switches away from a realtime policy before a nice value is set, since
// nice has no effect under FIFO.
bool EnsureOtherPolicy(IThreadScheduler& scheduler, const ThreadSchedulingState& current)
{
    if (current.policy == SCHED_OTHER)
        return true;
    return scheduler.SetPolicy(SCHED_OTHER, 0);
}

void ApplyNice(IThreadScheduler& scheduler, const ThreadSchedulingState& before, int nice)
{
    if (nice == before.nice)
    {
        EnsureOtherPolicy(scheduler, before);
        return;
    }
    // Lowering is done only when the thread may come back afterwards:
    // otherwise restoring would fail and the run would go on slowed down.
    if (nice > before.nice && !scheduler.MayComeBackTo(before.nice))
        return;
    if (!EnsureOtherPolicy(scheduler, before))
        return;
    scheduler.SetNice(nice);
}

} // namespace

ThreadSchedulingState CLinuxThreadScheduler::Current()
{
    const tessaly::CallingThreadScheduling now = tessaly::ReadCallingThreadScheduling();
    return {now.policy, now.priority, now.nice};
}

bool CLinuxThreadScheduler::SetPolicy(int policy, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    // A real-time policy is never passed on to a process the thread starts.
    const bool realtime = policy == SCHED_FIFO || policy == SCHED_RR;
    return sched_setscheduler(0, realtime ? tessaly::RealtimePolicyNotInherited(policy) : policy, &param) ==
           0;
}

bool CLinuxThreadScheduler::SetNice(int nice)
{
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
}

bool CLinuxThreadScheduler::MayComeBackTo(int nice)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) == 0)
    {
        const rlim_t allowed = limit.rlim_cur == RLIM_INFINITY ? 40 : std::min<rlim_t>(limit.rlim_cur, 40);
        if (nice >= 20 - static_cast<int>(allowed))
            return true;
    }
    // Beyond the limit only the privilege helps, and it shows only by
    // trying one step down; going back up is always allowed.
    const int current = Current().nice;
    if (current <= -20)
        return true;
    if (!SetNice(current - 1))
        return false;
    SetNice(current);
    return true;
}

int PriorityLevelOf(const CPriorityDefinition& definition)
{
    const bool realtime = IsRealtime(definition);
    const int threadPriority = definition.GetThreadPriority();
    if (threadPriority == CPriorityDefinition::ThreadPriorityIdle)
        return realtime ? 16 : 1;
    if (threadPriority == CPriorityDefinition::ThreadPriorityTimeCritical)
        return realtime ? 31 : 15;
    const int level = ClassBase(definition.GetPriorityClass()) + threadPriority;
    return realtime ? std::clamp(level, 16, 31) : std::clamp(level, 1, 15);
}

PriorityTarget PriorityTargetOf(const CPriorityDefinition& definition)
{
    PriorityTarget target;
    const int level = PriorityLevelOf(definition);
    if (IsRealtime(definition))
    {
        // Low FIFO priorities: above every normal thread, below the kernel's
        // own realtime threads.
        target.fifoPriority = level - 15;
        target.nice = -20;
    }
    else
        target.nice = std::clamp(-((level - 8) * 20) / 7, -20, 19);
    return target;
}

IThreadScheduler& CurrentThreadScheduler()
{
    return *g_scheduler.load();
}

IThreadScheduler* SetThreadSchedulerForTesting(IThreadScheduler* scheduler)
{
    return g_scheduler.exchange(scheduler ? scheduler : &g_linuxScheduler);
}

ThreadSchedulingState ApplyPriorityDefinition(const CPriorityDefinition& definition,
                                              IThreadScheduler& scheduler)
{
    const ThreadSchedulingState before = scheduler.Current();
    const PriorityTarget target = PriorityTargetOf(definition);
    if (target.fifoPriority > 0 && scheduler.SetPolicy(SCHED_FIFO, target.fifoPriority))
        return before;
    ApplyNice(scheduler, before, target.nice);
    return before;
}

bool RestoreThreadScheduling(const ThreadSchedulingState& state, IThreadScheduler& scheduler)
{
    const ThreadSchedulingState current = scheduler.Current();
    if (current == state)
        return true;
    bool restored = true;
    // Nice first: under a realtime policy it has no effect yet, and raising
    // it back is always allowed.
    if (current.nice != state.nice)
        restored = scheduler.SetNice(state.nice);
    if (current.policy != state.policy || current.priority != state.priority)
        restored = scheduler.SetPolicy(state.policy, state.priority) && restored;
    return restored;
}

CScopedPriority::CScopedPriority(const CPriorityDefinition* definition, IThreadScheduler& scheduler)
    : m_scheduler(scheduler)
{
    if (definition == nullptr)
        return;
    m_previous = ApplyPriorityDefinition(*definition, m_scheduler);
    m_bApplied = true;
}

CScopedPriority::~CScopedPriority()
{
    if (m_bApplied)
        RestoreThreadScheduling(m_previous, m_scheduler);
}
