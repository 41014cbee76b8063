// A thread scheduler that keeps one thread's scheduling in memory, for the
// tests of what priorities become and how they are put back.
#pragma once

#include "core/runtime/priority_scheduling.h"

// Follows Linux's rules for an unprivileged or privileged thread: realtime
// policies and lower nice values need the privilege unless the nice limit
// allows them; leaving a realtime policy and raising nice are always allowed.
class FakeScheduler final : public IThreadScheduler
{
public:
    FakeScheduler(bool privileged, int niceFloor) : m_privileged(privileged), m_niceFloor(niceFloor) {}

    ThreadSchedulingState Current() override { return m_state; }
    bool SetPolicy(int policy, int priority) override
    {
        if (policy != SCHED_OTHER && !m_privileged)
            return Refuse();
        m_state.policy = policy;
        m_state.priority = priority;
        return true;
    }
    bool SetNice(int nice) override
    {
        if (!Allowed(nice))
            return Refuse();
        m_state.nice = nice;
        return true;
    }
    bool MayComeBackTo(int nice) override { return m_privileged || nice >= m_niceFloor; }

    ThreadSchedulingState m_state;
    int m_refusals = 0;

private:
    bool Allowed(int nice) const { return m_privileged || nice >= m_state.nice || nice >= m_niceFloor; }
    bool Refuse()
    {
        ++m_refusals;
        return false;
    }

    bool m_privileged;
    int m_niceFloor;
};
