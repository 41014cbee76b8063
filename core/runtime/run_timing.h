// The timing side of a run: the script thread's priority while the script
// runs, the record of which priority each thread the onsets depend on got,
// and the pacing of timed waits (asleep for most of the wait, spinning only
// the last stretch) while the clock runs in real time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/priority_scheduling.h"
#include "platform/export.h"

// What one thread asked for and what the system gave it.
struct ThreadPriorityRecord
{
    std::string thread;
    // The priority id it was given by (0: named by a thread priority alone).
    int32_t priorityId = 0;
    uint32_t priorityClass = 0;
    int32_t threadPriority = 0;
    ThreadSchedulingState got;

    bool operator==(const ThreadPriorityRecord&) const = default;
};

// A thread's record replaces the one of the same name; the list keeps the
// order in which threads were first recorded.
TESSALY_EXPORT void RecordThreadPriority(const ThreadPriorityRecord& record);
TESSALY_EXPORT std::vector<ThreadPriorityRecord> GetThreadPriorityRecords();
TESSALY_EXPORT void ClearThreadPriorityRecords();
// "SCHED_FIFO 11", "SCHED_OTHER nice -20".
TESSALY_EXPORT std::string DescribeThreadScheduling(const ThreadSchedulingState& state);

// The priority id the script thread runs at when a run starts: the context
// value "SetOSThreadPriority.Override" when it names a definition, else the
// id of code -1 (the realtime class on a machine with more than one core).
TESSALY_EXPORT int32_t RunPriorityId();

// The sleeps of paced waits; tests put a fake in place (null restores the
// real one) and get the one that was in place.
class IWaitSleeper
{
public:
    virtual ~IWaitSleeper() = default;
    virtual void SleepMicroseconds(uint64_t micro) = 0;
};
TESSALY_EXPORT IWaitSleeper* SetWaitSleeperForTesting(IWaitSleeper* sleeper);

// One pass of a timed wait on the script thread at the clock's time now
// (microseconds) that ends at end (kWaitHasNoEnd for none). Inside a run
// whose clock runs in real time it raises the script thread to the run's
// priority at its first pass (unless the script chose a priority of its
// own) and sleeps for what the pass may sleep, returning at once in the
// wait's last stretch. Outside a run, on another thread or on a virtual
// clock (which moves only while the run works) it does nothing, and a
// raised thread goes back to where it was.
TESSALY_EXPORT void RtePaceWait(uint64_t nowMicro, uint64_t endMicro);

// The run's scope on the script thread: arms the pacing above for the
// calling thread and puts the thread's scheduling back as it was however
// the run ends. The priority id stays the script's own.
class TESSALY_EXPORT CRunTimingScope
{
public:
    explicit CRunTimingScope(IThreadScheduler& scheduler = CurrentThreadScheduler());
    ~CRunTimingScope();
    CRunTimingScope(const CRunTimingScope&) = delete;
    CRunTimingScope& operator=(const CRunTimingScope&) = delete;
};
