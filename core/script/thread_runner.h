// The thread runner: every nested engine thread (procedures, script tasks,
// debugger snippets) runs through it on the script thread. It keeps the
// stack of running threads, keeps the first error each reports, hands a
// suspended thread to the debugger loop and resumes it, and puts the
// engine's callbacks back afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "quill/qzvm.h"

// The outcome of one run, owned by the caller of the runner.
struct ThreadErrorRecord
{
    int32_t number = 0; // 0: no error
    std::string text;
    uint16_t line = 0;
    uint16_t column = 0;
    uint8_t fatal = 0;
    uint8_t engineReport = 0; // 1 when the engine's error callback filled it
};

enum : uint32_t
{
    // On a suspension, resume at once without the debugger.
    ThreadRunResumeAtOnce = 0x1,
    // The thread may not yield.
    ThreadRunNoYield = 0x2,
    // Install the runner's own yield callback pair instead of the instance's.
    ThreadRunOwnYield = 0x4
};

enum ThreadRunnerState : int32_t
{
    ThreadRunnerRunning = 1,
    ThreadRunnerError = 2,
    ThreadRunnerStopped = 3, // stopped for the debugger
    ThreadRunnerResume = 4,
    ThreadRunnerEnded = 5
};

// Runs the thread to its end (or to an error) and returns the error
// number, 0 on success. The runner is off the stack again when this
// returns or throws.
int32_t RunScriptThread(qzHTHREAD thread, uint32_t flags, ThreadErrorRecord& error, void* yieldData = nullptr,
                        QzvmYieldCallback yieldFunction = nullptr);

// Runs with flags 0; an error is reported once to the instance's run-time
// error callback, then its number is returned.
TESSALY_C_EXPORT int32_t qzxThreadRun(qzHTHREAD thread);
// As qzxThreadRun, and also hands back the error's text, so that the script
// that started the thread sees the real message and not a generic one.
int32_t RunScriptThreadReported(qzHTHREAD thread, std::string& text);
// True when a runner exists for the thread (null: the current runner) and
// the thread may yield.
TESSALY_C_EXPORT bool qzxThreadAllowYield(qzHTHREAD thread);
// Fills the runner's error record and interrupts its thread (resumable
// unless fatal); null and nothing done when no runner runs the thread.
TESSALY_C_EXPORT intptr_t qzxThreadSignalError(qzHTHREAD thread, int32_t number, const char* text,
                                               int32_t line, int32_t column, int32_t fatal);

// The current runner, for the yield loop and CThread::Run.
bool IsThreadRunnerCurrent();
bool CurrentThreadRunnerMayYield();
// State 3 without a pending error.
bool CurrentThreadRunnerStoppedForDebugger();
// Runs the debugger loop for the current runner and marks it to resume (or
// to stop again when single-stepping); throws the error the debugger left.
void EnterDebuggerForCurrentRunner();
// Marks the current runner stopped for the debugger, clears its error and
// asks its thread to suspend; false without a runner.
bool StopCurrentRunnerForDebugger();
// Number of runners on the stack.
int32_t GetThreadRunnerDepth();
