// Raising a thread to SCHED_FIFO. Every raise marks the policy to be reset
// on fork: a process the run launches (a tool, a helper script) starts at
// the normal priority instead of inheriting a real-time one that could
// starve the run's own threads.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace tessaly
{

// The policy value to pass when setting a real-time policy.
constexpr int RealtimePolicyNotInherited(int policy)
{
    return policy | SCHED_RESET_ON_FORK;
}

// Sets thread to SCHED_FIFO at priority; false when the system refuses
// (no privilege, no RLIMIT_RTPRIO), which leaves it unchanged.
inline bool RaiseThreadToFifo(pthread_t thread, int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(thread, RealtimePolicyNotInherited(SCHED_FIFO), &param) == 0;
}

// The calling thread's scheduling as Linux keeps it: the policy (without
// the reset-on-fork mark), the static priority of a real-time policy (else
// 0) and the nice value.
struct CallingThreadScheduling
{
    int policy = SCHED_OTHER;
    int priority = 0;
    int nice = 0;
};

inline CallingThreadScheduling ReadCallingThreadScheduling()
{
    CallingThreadScheduling state;
    const int policy = sched_getscheduler(0);
    state.policy = policy < 0 ? SCHED_OTHER : (policy & ~SCHED_RESET_ON_FORK);
    sched_param param{};
    if (sched_getparam(0, &param) == 0)
        state.priority = param.sched_priority;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    state.nice = errno == 0 ? nice : 0;
    return state;
}

} // namespace tessaly
