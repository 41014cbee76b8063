/*
 * Runs nested engine threads on a stack of runners linked from g_top, newest first.
 * RunScriptThread pushes a runner through RunnerScope, installs its own error callback and loops:
 * each run ends the thread, or leaves it suspended with a state that qzxThreadSignalError and the
 * debugger helpers set meanwhile on the top runner. By that state the loop runs again, enters the
 * debugger loop, or stops. The scope's destructor restores the saved callbacks and unlinks the
 * runner however the function leaves.
 */
#include "core/script/thread_runner.h"

#include "common/rte_exception.h"
#include "core/runtime/module_singletons.h"
#include "core/script/debug.h"
#include "core/script/debugger.h"

namespace
{

// One entry of the runner stack; it lives in the frame of RunScriptThread, and error points at the
// caller's record.
struct ThreadRunner
{
    void* yieldData = nullptr;
    QzvmYieldCallback yieldFunction = nullptr;
    ThreadRunner* next = nullptr;
    qzHTHREAD thread = nullptr;
    uint32_t flags = 0;
    int32_t state = ThreadRunnerRunning;
    ThreadErrorRecord* error = nullptr;
};

ThreadRunner* g_top = nullptr;

// A null thread means the current, topmost runner; a thread run by no runner gives null.
ThreadRunner* FindRunner(qzHTHREAD thread)
{
    if (!thread)
    {
        return g_top;
    }
    for (ThreadRunner* r = g_top; r; r = r->next)
    {
        if (r->thread == thread)
        {
            return r;
        }
    }
    return nullptr;
}

void RunnerErrorCallback(void* data, const char* text, int32_t number, int32_t line, int32_t column,
                         int32_t fatal, qzHTHREAD, intptr_t)
{
    auto* record = static_cast<ThreadErrorRecord*>(data);
    // The record's number is cleared before every run, so a repeat of the same number within one
    // run is dropped and keeps the first text, including text set by qzxThreadSignalError; a
    // different number overwrites it.
    if (number == record->number)
    {
        return; // only the first report of an error stays
    }
    record->number = number;
    record->text = text ? text : "";
    record->line = static_cast<uint16_t>(line);
    record->column = static_cast<uint16_t>(column);
    // Kept as the engine tells it: a script task hands its procedure's
    // error on with this flag, and a fatal one must end the run that waits.
    record->fatal = fatal ? 1 : 0;
    record->engineReport = 1;
}

bool IsSuspended(qzHTHREAD thread)
{
    return QzvmControl(thread, QZCT_GET_STATE, 0, 0) == QZTS_SUSPENDED;
}

void SetYield(qzHINSTANCE instance, void* data, QzvmYieldCallback function)
{
    QzvmControl(instance, QZCI_SET_YIELD_CALLBACK, reinterpret_cast<intptr_t>(data),
                reinterpret_cast<intptr_t>(function));
}

// Pushes the runner and saves the engine's callbacks; whatever way the run
// leaves, the callbacks go back and the runner leaves the stack, so no
// entry ever points into a finished stack frame.
class RunnerScope
{
public:
    // Both callbacks are saved before the runner changes either, so the destructor restores what
    // the caller had.
    RunnerScope(ThreadRunner& runner, qzHINSTANCE instance) : m_runner(runner), m_instance(instance)
    {
        QzvmControl(instance, QZCI_GET_YIELD_CALLBACK, reinterpret_cast<intptr_t>(&m_yieldData),
                    reinterpret_cast<intptr_t>(&m_yieldFunction));
        QzvmControl(runner.thread, QZCT_GET_ERROR_CALLBACK, reinterpret_cast<intptr_t>(&m_errorData),
                    reinterpret_cast<intptr_t>(&m_errorFunction));
        runner.next = g_top;
        g_top = &runner;
    }
    ~RunnerScope()
    {
        SetYield(m_instance, m_yieldData, m_yieldFunction);
        QzvmControl(m_runner.thread, QZCT_SET_ERROR_CALLBACK, reinterpret_cast<intptr_t>(m_errorData),
                    reinterpret_cast<intptr_t>(m_errorFunction));
        // Unlinked by search rather than by popping, so the entry goes even when it is not the
        // top.
        for (ThreadRunner** link = &g_top; *link; link = &(*link)->next)
        {
            if (*link == &m_runner)
            {
                *link = m_runner.next;
                break;
            }
        }
    }
    // Used after the debugger loop cleared the yield callback: with ThreadRunOwnYield the runner's
    // pair comes back, otherwise the pair saved at entry.
    void ReinstallYield() const
    {
        if (m_runner.flags & ThreadRunOwnYield)
        {
            SetYield(m_instance, m_runner.yieldData, m_runner.yieldFunction);
        }
        else
        {
            SetYield(m_instance, m_yieldData, m_yieldFunction);
        }
    }

private:
    ThreadRunner& m_runner;
    qzHINSTANCE m_instance;
    void* m_yieldData = nullptr;
    QzvmYieldCallback m_yieldFunction = nullptr;
    void* m_errorData = nullptr;
    QzvmErrorCallback m_errorFunction = nullptr;
};

} // namespace

int32_t RunScriptThread(qzHTHREAD thread, uint32_t flags, ThreadErrorRecord& error, void* yieldData,
                        QzvmYieldCallback yieldFunction)
{
    auto* instance = reinterpret_cast<qzHINSTANCE>(QzvmControl(thread, QZCT_GET_INSTANCE, 0, 0));
    ThreadRunner runner;
    runner.yieldData = yieldData;
    runner.yieldFunction = yieldFunction;
    runner.thread = thread;
    runner.flags = flags;
    runner.error = &error;
    RunnerScope scope(runner, instance);
    if (flags & ThreadRunOwnYield)
    {
        SetYield(instance, yieldData, yieldFunction);
    }
    QzvmControl(thread, QZCT_SET_ERROR_CALLBACK, reinterpret_cast<intptr_t>(&error),
                reinterpret_cast<intptr_t>(&RunnerErrorCallback));
    for (;;)
    {
        // Each pass starts as Running with no error; anything that changes the state during the
        // run does so through the top runner.
        runner.state = ThreadRunnerRunning;
        error.number = 0;
        QzvmRunThread(thread);
        if (!IsSuspended(thread))
        {
            // A signalled error the thread took and handled is no outcome;
            // one signalled during its last statement the engine raises as
            // the thread ends, so its last error tells both.
            error.number = static_cast<int32_t>(QzvmControl(thread, QZCT_GET_LAST_ERROR, 0, 0));
            runner.state = error.number != 0 ? ThreadRunnerError : ThreadRunnerEnded;
        }
        // Still suspended, the state tells why: Resume, from EnterDebuggerForCurrentRunner, runs
        // again at once; Running, marked by no one, counts as stopped; Error, from
        // qzxThreadSignalError, leaves the loop with that number.
        if (runner.state == ThreadRunnerResume)
        {
            continue;
        }
        if (runner.state == ThreadRunnerRunning)
        {
            runner.state = ThreadRunnerStopped;
        }
        if (runner.state != ThreadRunnerStopped)
        {
            break;
        }
        // A stop is no error, so any number left from the run is cleared before the debugger or a
        // resume.
        error.number = 0;
        if (flags & ThreadRunResumeAtOnce)
        {
            continue;
        }
        SetYield(instance, nullptr, nullptr);
        RteDebug_Main(thread, &error);
        if (error.number != 0)
        {
            if (error.fatal)
            {
                break;
            }
            // A non-fatal error left by the debugger is sent into the thread as a resumable
            // interrupt, so the next run raises it there; a fatal one ends the loop with the
            // thread still suspended.
            QzvmControl(thread, QZCT_INTERRUPT, 1, error.number);
        }
        scope.ReinstallYield();
    }
    // A thread still suspended on leaving, after a signalled error or a fatal debugger error, is
    // interrupted once more with no number.
    if (IsSuspended(thread))
    {
        QzvmControl(thread, QZCT_INTERRUPT, 0, 0);
    }
    return error.number;
}

// The error text is dropped; only the number returns.
int32_t qzxThreadRun(qzHTHREAD thread)
{
    std::string text;
    return RunScriptThreadReported(thread, text);
}

int32_t RunScriptThreadReported(qzHTHREAD thread, std::string& text)
{
    ThreadErrorRecord error;
    const int32_t number = RunScriptThread(thread, 0, error);
    if (number != 0)
    {
        auto* instance = reinterpret_cast<qzHINSTANCE>(QzvmControl(thread, QZCT_GET_INSTANCE, 0, 0));
        void* data = nullptr;
        QzvmErrorCallback callback = nullptr;
        QzvmControl(instance, QZCI_GET_RUNTIME_ERROR_CALLBACK, reinterpret_cast<intptr_t>(&data),
                    reinterpret_cast<intptr_t>(&callback));
        // Reported once, as non-fatal and with no thread, and only when the instance has such a
        // callback.
        if (callback)
        {
            callback(data, error.text.c_str(), number, error.line, error.column, 0, nullptr, 0);
        }
    }
    text = std::move(error.text);
    return number;
}

bool qzxThreadAllowYield(qzHTHREAD thread)
{
    const ThreadRunner* runner = FindRunner(thread);
    return runner && (runner->flags & ThreadRunNoYield) == 0;
}

intptr_t qzxThreadSignalError(qzHTHREAD thread, int32_t number, const char* text, int32_t line,
                              int32_t column, int32_t fatal)
{
    ThreadRunner* runner = FindRunner(thread);
    if (!runner)
    {
        return 0;
    }
    // engineReport 0 marks the record as filled here; if the thread is suspended when
    // QzvmRunThread returns the loop keeps this number, and if it has ended the engine's last
    // error replaces it.
    runner->state = ThreadRunnerError;
    runner->error->number = number;
    runner->error->text = text ? text : "";
    runner->error->line = static_cast<uint16_t>(line);
    runner->error->column = static_cast<uint16_t>(column);
    runner->error->fatal = fatal ? 1 : 0;
    runner->error->engineReport = 0;
    // Non-fatal errors interrupt with 1, resumable; fatal ones with 0.
    return QzvmControl(runner->thread, QZCT_INTERRUPT, fatal ? 0 : 1, number);
}

bool IsThreadRunnerCurrent()
{
    return g_top != nullptr;
}

bool CurrentThreadRunnerMayYield()
{
    return g_top && (g_top->flags & ThreadRunNoYield) == 0;
}

bool CurrentThreadRunnerStoppedForDebugger()
{
    return g_top && g_top->state == ThreadRunnerStopped && g_top->error->number == 0;
}

void EnterDebuggerForCurrentRunner()
{
    ThreadRunner* runner = g_top;
    if (!runner)
    {
        return;
    }
    auto* instance = reinterpret_cast<qzHINSTANCE>(QzvmControl(runner->thread, QZCT_GET_INSTANCE, 0, 0));
    void* data = nullptr;
    QzvmYieldCallback function = nullptr;
    QzvmControl(instance, QZCI_GET_YIELD_CALLBACK, reinterpret_cast<intptr_t>(&data),
                reinterpret_cast<intptr_t>(&function));
    // The yield pair installed now, which may be the runner's own, is saved, cleared for the
    // debugger loop and restored after it.
    SetYield(instance, nullptr, nullptr);
    RteDebug_Main(runner->thread, runner->error);
    CDebug* debug = qzxGetDebugObjectPtr(false);
    // Single-stepping leaves the state Running, which the run loop turns into Stopped at the next
    // suspension so the debugger comes back; otherwise Resume makes the loop run on without it.
    runner->state = debug && debug->GetDebugStep() != 0 ? ThreadRunnerRunning : ThreadRunnerResume;
    SetYield(instance, data, function);
    if (runner->error->number != 0)
    {
        throw CRteException(runner->error->number, runner->error->text, runner->error->fatal != 0);
    }
}

int32_t GetThreadRunnerDepth()
{
    int32_t depth = 0;
    for (ThreadRunner* r = g_top; r; r = r->next)
    {
        ++depth;
    }
    return depth;
}

bool StopCurrentRunnerForDebugger()
{
    if (!g_top)
    {
        return false;
    }
    // A suspended thread is stopped already; asked to stop again it would
    // be abandoned.
    if (IsSuspended(g_top->thread))
    {
        return false;
    }
    // The loop in RunScriptThread reads Stopped once the interrupted thread suspends, and runs the
    // debugger loop.
    g_top->state = ThreadRunnerStopped;
    g_top->error->number = 0;
    QzvmControl(g_top->thread, QZCT_INTERRUPT, 0, 0);
    return true;
}
