// The one main loop while a script runs or waits: rate limit, script-thread
// checks, gap log, system abort watch, a bounded pump of window messages,
// the poll of input devices, p-code callbacks and due task actions, and a
// periodic short sleep at normal priority.
#pragma once

#include <csignal>
#include <cstdint>

#include "platform/export.h"

// One pass; the full flag adds the script-thread checks, the abort watch,
// the message pump and the periodic sleep. Returns at once while no
// realtime clock is installed. May throw CRteException.
TESSALY_C_EXPORT void RteYield(bool full);
// Input devices, p-code callbacks and the task schedule.
TESSALY_C_EXPORT void RteYield_Poll();
// A flag that a host program's signal handler sets (null: none): the next
// pass that finds it non-zero throws 10004 (fatal), once per flag set here.
TESSALY_C_EXPORT void RteYield_SetStopRequest(const volatile std::sig_atomic_t* flag);
// Whether that flag asks for a stop the loop has not raised yet: a wait of
// its own (a modal dialog's loop) ends and has the next pass raise it.
TESSALY_C_EXPORT bool RteYield_IsStopRequested();
// The flag the host watches while the run's engine goes away (null: none),
// when the run's own flag is no longer handed over: what waits there for
// a person (the ended run's control panel) ends on it too.
TESSALY_C_EXPORT void RteYield_SetEndRequest(const volatile std::sig_atomic_t* flag);
// Whether a stop was asked from outside, through either flag, raised or
// not: a wait that outlasts the script (the ended run's panel) ends on it.
TESSALY_C_EXPORT bool RteYield_IsEndRequested();
// Throws 10004 (fatal), once per request, when that flag asks for a stop or
// the user closed a display window: every pass starts with it, and so does
// every pass of a loop that holds the run (the debugger's).
TESSALY_C_EXPORT void RteYield_CheckStop();
// Asks the user whether to abort (the device manager suspended meanwhile);
// returns when the user declines, throws 10004 otherwise.
TESSALY_C_EXPORT void RteYield_HandleAbort();
// Microseconds of the realtime clock that passes have held the run at the
// abort confirmation so far; it only grows. A wait with a time limit of its
// own leaves them out: the time a person took to answer No is no sign that
// the thing waited for is stuck. (The debugger's pause stops the clock.)
TESSALY_C_EXPORT uint64_t RteYield_HeldMicro();

// What the loop asks of the debugger, the thread runner, the experiment
// object and the task schedule. A null member counts as "no", except
// updateTasks, whose default updates the module's task schedule.
struct RteYieldHooks
{
    enum RunnerState : int32_t
    {
        RunnerNone = 0,        // no thread runner is current
        RunnerRunning = 1,     // current and may yield
        RunnerMayNotYield = 2, // current on a thread that may not yield
        RunnerStopped = 3      // stopped for the debugger with no pending error
    };
    bool (*isDebugging)() = nullptr;
    RunnerState (*threadRunnerState)() = nullptr;
    void (*enterDebugger)() = nullptr;
    bool (*experimentExists)() = nullptr;
    void (*updateTasks)() = nullptr;
};
void SetRteYieldHooks(const RteYieldHooks& hooks);

// The script surface of the loop's settings.
uint32_t GetRteYieldTimeout();
// Clamped to 0..500 microseconds.
void SetRteYieldTimeout(int64_t microseconds);
bool GetRteYieldTimestampEnabled();
// Switching on clears the gap log.
void SetRteYieldTimestampEnabled(bool enabled);
// 1-based; 0 outside 1 to the count.
uint32_t GetRteYieldTimestamp(int32_t position);
int32_t GetRteYieldTimestampCount();
// 0 or less never sleeps.
void SetPcodeSleepFrequency(int32_t passes);
// Negative durations sleep 0 ms.
void SetPcodeSleepDuration(int32_t ms);
int32_t GetPcodeSleepFrequency();
int32_t GetPcodeSleepDuration();
int32_t GetOSThreadPriority();
void SetOSThreadPriorityId(int32_t id);

// For tests: every setting back to its value at load, and the sleep the
// loop uses (null: the real one).
void ResetRteYieldState();
void SetRteYieldSleepForTesting(void (*sleep)(int32_t ms));
