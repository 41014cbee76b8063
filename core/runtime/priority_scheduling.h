// Applies a priority definition to the calling thread as Linux allows: the
// realtime class as SCHED_FIFO where the process may use it, everything else
// (and the realtime class where FIFO is refused) as a nice value. What is not
// permitted is left unchanged without an error, and every change made can be
// undone: a priority is lowered only when the thread may raise it back.
#pragma once

#include <sched.h>

#include "core/runtime/priority_definition.h"
#include "platform/export.h"

// The scheduling of one thread as Linux keeps it.
struct ThreadSchedulingState
{
    int policy = SCHED_OTHER;
    int priority = 0; // the static priority of a realtime policy, else 0
    int nice = 0;

    bool operator==(const ThreadSchedulingState&) const = default;
};

// The operating system's scheduling calls for the calling thread.
class TESSALY_EXPORT IThreadScheduler
{
public:
    virtual ~IThreadScheduler() = default;
    virtual ThreadSchedulingState Current() = 0;
    // Sets policy and static priority; false when refused.
    virtual bool SetPolicy(int policy, int priority) = 0;
    // Sets the nice value; false when refused.
    virtual bool SetNice(int nice) = 0;
    // Whether the thread, once at a higher nice value, may set nice again.
    virtual bool MayComeBackTo(int nice) = 0;
};

class TESSALY_EXPORT CLinuxThreadScheduler final : public IThreadScheduler
{
public:
    ThreadSchedulingState Current() override;
    bool SetPolicy(int policy, int priority) override;
    bool SetNice(int nice) override;
    bool MayComeBackTo(int nice) override;
};

// What a definition becomes on Linux: a SCHED_FIFO priority (0 when the
// definition is not of the realtime class) and the nice value used without
// FIFO.
struct PriorityTarget
{
    int fifoPriority = 0;
    int nice = 0;
};

// The Windows base priority level (1 to 31) of a class and thread priority.
TESSALY_EXPORT int PriorityLevelOf(const CPriorityDefinition& definition);
TESSALY_EXPORT PriorityTarget PriorityTargetOf(const CPriorityDefinition& definition);

// The scheduler used by default; tests put a fake in place (null restores
// the real one). Returns the one that was in place.
TESSALY_EXPORT IThreadScheduler& CurrentThreadScheduler();
TESSALY_EXPORT IThreadScheduler* SetThreadSchedulerForTesting(IThreadScheduler* scheduler);

// Applies the definition to the calling thread and returns the scheduling it
// had before. Never throws; a step that is not permitted is skipped.
TESSALY_EXPORT ThreadSchedulingState ApplyPriorityDefinition(
    const CPriorityDefinition& definition, IThreadScheduler& scheduler = CurrentThreadScheduler());

// Puts the calling thread back to state; false when a step was refused.
TESSALY_EXPORT bool RestoreThreadScheduling(const ThreadSchedulingState& state,
                                            IThreadScheduler& scheduler = CurrentThreadScheduler());

// Applies a definition for a scope (none: changes nothing) and restores the
// thread's previous scheduling however the scope ends.
class TESSALY_EXPORT CScopedPriority
{
public:
    explicit CScopedPriority(const CPriorityDefinition* definition,
                             IThreadScheduler& scheduler = CurrentThreadScheduler());
    ~CScopedPriority();
    CScopedPriority(const CScopedPriority&) = delete;
    CScopedPriority& operator=(const CScopedPriority&) = delete;

private:
    IThreadScheduler& m_scheduler;
    ThreadSchedulingState m_previous;
    bool m_bApplied = false;
};
