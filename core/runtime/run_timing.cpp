/*
 * Paces the script thread's waits during a run and raises that thread's scheduling while the run's
 * clock is real. A CRunTimingScope opened on the script thread arms the state. RtePaceWait, called
 * from that thread's waits, applies the run priority at the first real-clock wait, restores it
 * when the clock turns virtual, and sleeps for part of the wait. The end of the scope restores the
 * scheduling and disarms. A registry keeps one priority record per thread.
 */
#include "core/runtime/run_timing.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/runtime/context_values.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/yield.h"
#include "platform/thread/wait_pacing.h"

namespace
{

std::mutex g_recordsLock;
std::vector<ThreadPriorityRecord> g_records;

class RealSleeper final : public IWaitSleeper
{
public:
    void SleepMicroseconds(uint64_t micro) override { tessaly::SleepMicroseconds(micro); }
};

RealSleeper g_realSleeper;
std::atomic<IWaitSleeper*> g_sleeper{&g_realSleeper};

// The run in progress; only its script thread reads and writes it.
struct RunTiming
{
    bool armed = false;
    bool raised = false;
    bool declined = false;
    std::thread::id thread;
    IThreadScheduler* scheduler = nullptr;
    ThreadSchedulingState previous;
    int32_t idAtStart = 1;
};
RunTiming g_run;

} // namespace

void RecordThreadPriority(const ThreadPriorityRecord& record)
{
    std::lock_guard lock(g_recordsLock);
    auto same = std::find_if(g_records.begin(), g_records.end(),
                             [&](const ThreadPriorityRecord& r) { return r.thread == record.thread; });
    // A record for a thread that is already listed replaces the old one, so each thread has at
    // most one record.
    if (same != g_records.end())
        *same = record;
    else
        g_records.push_back(record);
}

std::vector<ThreadPriorityRecord> GetThreadPriorityRecords()
{
    std::lock_guard lock(g_recordsLock);
    return g_records;
}

void ClearThreadPriorityRecords()
{
    std::lock_guard lock(g_recordsLock);
    g_records.clear();
}

std::string DescribeThreadScheduling(const ThreadSchedulingState& state)
{
    switch (state.policy)
    {
    case SCHED_FIFO:
        // For example, FIFO at 10 gives "SCHED_FIFO 10" and a nice value of 5 gives "SCHED_OTHER
        // nice 5".
        return "SCHED_FIFO " + std::to_string(state.priority);
    case SCHED_RR:
        return "SCHED_RR " + std::to_string(state.priority);
    default:
        return "SCHED_OTHER nice " + std::to_string(state.nice);
    }
}

int32_t RunPriorityId()
{
    // An override that is zero or names no known definition falls back to IdOf(-1).
    if (const int32_t code = qzxGetContextValueLong("SetOSThreadPriority.Override"); code != 0)
        if (const int id = CPriorityDefinition::IdOf(code); id != 0)
            return id;
    return CPriorityDefinition::IdOf(-1);
}

IWaitSleeper* SetWaitSleeperForTesting(IWaitSleeper* sleeper)
{
    return g_sleeper.exchange(sleeper ? sleeper : &g_realSleeper);
}

void RtePaceWait(uint64_t nowMicro, uint64_t endMicro)
{
    RunTiming& run = g_run;
    if (!run.armed || run.thread != std::this_thread::get_id())
        return;
    if (!ClockCounterIsReal())
    {
        if (run.raised)
        {
            RestoreThreadScheduling(run.previous, *run.scheduler);
            run.raised = false;
        }
        return;
    }
    // declined stays set for the rest of the run, so a refused raise is not retried at every wait.
    if (!run.raised && !run.declined)
    {
        // A script that chose its own priority keeps it.
        const int32_t id = RunPriorityId();
        const CPriorityDefinition* definition = CPriorityDefinition::Find(id);
        // The raise is also declined when the run id has no definition.
        if (GetOSThreadPriority() != run.idAtStart || !definition)
            run.declined = true;
        else
        {
            run.previous = ApplyPriorityDefinition(*definition, *run.scheduler);
            run.raised = true;
            RecordThreadPriority({"Script", id, definition->GetPriorityClass(),
                                  definition->GetThreadPriority(), run.scheduler->Current()});
        }
    }
    // A zero result means no sleep before this wait.
    if (const uint64_t sleep = tessaly::WaitSleepBefore(nowMicro, endMicro))
        g_sleeper.load()->SleepMicroseconds(sleep);
}

CRunTimingScope::CRunTimingScope(IThreadScheduler& scheduler)
{
    g_run = RunTiming{};
    g_run.scheduler = &scheduler;
    g_run.thread = std::this_thread::get_id();
    g_run.idAtStart = GetOSThreadPriority();
    g_run.armed = true;
}

CRunTimingScope::~CRunTimingScope()
{
    // Clearing afterwards sets armed to false, so waits after the scope do nothing.
    if (g_run.raised)
        RestoreThreadScheduling(g_run.previous, *g_run.scheduler);
    g_run = RunTiming{};
}
