#include "core/runtime/yield.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/context_values.h"
#include "core/runtime/device.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/input_device.h"
#include "core/runtime/priority_scheduling.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/script/pcode_callbacks.h"
#include "platform/dialog/dialog.h"
#include "platform/window/window_queue.h"

namespace
{

constexpr int64_t kMaxYieldTimeoutUs = 500;
constexpr uint32_t kGapLogThresholdMs = 10;
constexpr uint32_t kFirstPrivateMessage = 40000;
constexpr int32_t kNormalPriorityId = 3;

struct YieldState
{
    uint64_t lastPassUs = 0;
    uint64_t yieldTimeoutUs = 0;
    bool gapLogEnabled = false;
    uint32_t lastLoggedMs = 0;
    std::vector<uint32_t> gapLog;
    int32_t fastMouseMessages = -1;
    int32_t sleepFrequency = -1;
    int32_t sleepDuration = 10;
    int32_t passCounter = 0;
    int32_t threadPriorityId = 1;
};

YieldState g_state;
RteYieldHooks g_hooks;
// Set by the host program's signal handlers; read on every pass.
const volatile std::sig_atomic_t* g_stopRequest = nullptr;
bool g_stopRaised = false;
// The same kind of flag, watched while the engine goes away after a run.
const volatile std::sig_atomic_t* g_endRequest = nullptr;
// A closed display window ends the run once.
bool g_quitRaised = false;
// Microseconds the abort confirmation has held the run so far; only grows.
uint64_t g_heldMicro = 0;

// Adds the time from its making to its end to the held time: the pass
// waits for a person's answer, not for the run's own work.
class HeldAtTheConfirmation
{
public:
    HeldAtTheConfirmation()
        : m_clock(qzxGetRealtimeClock()), m_start(m_clock ? m_clock->GetTimeMicrosec() : 0)
    {
    }
    ~HeldAtTheConfirmation()
    {
        if (m_clock)
        {
            const uint64_t end = m_clock->GetTimeMicrosec();
            g_heldMicro += end > m_start ? end - m_start : 0;
        }
    }
    HeldAtTheConfirmation(const HeldAtTheConfirmation&) = delete;
    HeldAtTheConfirmation& operator=(const HeldAtTheConfirmation&) = delete;

private:
    CClock* m_clock;
    uint64_t m_start;
};

void RealSleep(int32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void (*g_sleep)(int32_t) = &RealSleep;

// Due actions of the module's schedule; a pass never creates the schedule.
void UpdateGlobalTasks()
{
    CTaskScheduleManager* manager = CTaskScheduleManager::GetGlobalIfExists();
    if (manager)
    {
        manager->UpdateTasks();
        manager->Release();
    }
}

void InstallYieldService()
{
    const RuntimeStateServices& current = GetRuntimeStateServices();
    if (current.yield == &RteYield && current.flushPendingTasks)
        return;
    RuntimeStateServices services = current;
    services.yield = &RteYield;
    if (!services.flushPendingTasks)
        services.flushPendingTasks = &CTaskScheduleManager::FlushGlobalPendingTasks;
    SetRuntimeStateServices(services);
}

const bool g_yieldInstalled = (InstallYieldService(), true);

// Normal priority for a while (the priority id reads 3 meanwhile), put back
// as it was when the scope ends unless the run is abandoned. A thread that
// could not get its priority back is left where it is.
class NormalPriorityScope
{
public:
    NormalPriorityScope() : m_savedId(g_state.threadPriorityId)
    {
        IThreadScheduler& scheduler = CurrentThreadScheduler();
        m_saved = scheduler.Current();
        g_state.threadPriorityId = kNormalPriorityId;
        const bool isNormal = m_saved.policy == SCHED_OTHER && m_saved.nice == 0;
        if (!isNormal && scheduler.MayComeBackTo(m_saved.nice))
        {
            bool ok = m_saved.policy == SCHED_OTHER || scheduler.SetPolicy(SCHED_OTHER, 0);
            ok = scheduler.SetNice(0) && ok;
            m_bChanged = ok;
        }
    }
    ~NormalPriorityScope()
    {
        if (m_bRestore)
            Restore();
    }
    NormalPriorityScope(const NormalPriorityScope&) = delete;
    NormalPriorityScope& operator=(const NormalPriorityScope&) = delete;

    void Restore()
    {
        if (m_bChanged)
            RestoreThreadScheduling(m_saved);
        g_state.threadPriorityId = m_savedId;
        m_bRestore = false;
    }
    // The run ends: nothing is put back.
    void Abandon() { m_bRestore = false; }

private:
    ThreadSchedulingState m_saved;
    int32_t m_savedId;
    bool m_bChanged = false;
    bool m_bRestore = true;
};

bool IsMouseMessage(uint32_t id)
{
    return id >= tessaly::kMsgMouseFirst && id <= tessaly::kMsgMouseLast;
}

void PumpMessages()
{
    tessaly::WindowMessageQueue& queue = tessaly::ScriptThreadMessages();
    tessaly::WindowMessage message;
    int32_t mouseBefore = 0;
    while (queue.Peek(message, true))
    {
        if (message.message >= kFirstPrivateMessage)
            return;
        queue.Translate(message);
        queue.Dispatch(message);
        if (!IsMouseMessage(message.message))
            return;
        const bool goOn = mouseBefore < g_state.fastMouseMessages;
        ++mouseBefore;
        if (!goOn)
            return;
    }
}

void ReadFastMouseMessages()
{
    if (g_state.fastMouseMessages >= 0 || !g_hooks.experimentExists || !g_hooks.experimentExists())
        return;
    CRteObject* context = qzxGetContext();
    if (context == nullptr)
        return;
    g_state.fastMouseMessages = std::max(0, qzxGetContextValueLong("Mouse.FastMessages"));
    context->Release();
}

void SleepAtNormalPriority()
{
    NormalPriorityScope scope;
    g_sleep(std::max(0, g_state.sleepDuration));
}

} // namespace

void SetRteYieldHooks(const RteYieldHooks& hooks)
{
    g_hooks = hooks;
}

void RteYield_SetStopRequest(const volatile std::sig_atomic_t* flag)
{
    g_stopRequest = flag;
    g_stopRaised = false;
    // The host sets the flag as a run begins and clears it as it ends: a
    // window closed between runs is no request to end the next one.
    tessaly::ScriptThreadMessages().TakeQuitRequest();
    g_quitRaised = false;
}

bool RteYield_IsStopRequested()
{
    return g_stopRequest && *g_stopRequest != 0 && !g_stopRaised;
}

void RteYield_SetEndRequest(const volatile std::sig_atomic_t* flag)
{
    g_endRequest = flag;
}

bool RteYield_IsEndRequested()
{
    return (g_stopRequest && *g_stopRequest != 0) || (g_endRequest && *g_endRequest != 0);
}

void RteYield_CheckStop()
{
    // A stop asked from outside (a signal) ends the run as the abort
    // sequence does, once, without asking: no one may be at the screen.
    if (g_stopRequest && *g_stopRequest != 0 && !g_stopRaised)
    {
        g_stopRaised = true;
        EnsureBaseKitStrings();
        throw MakeRteException(10004, true);
    }
    // So does a display window the user closed: the window is the
    // researcher's way to stop, and the trials so far are kept.
    if (tessaly::ScriptThreadMessages().TakeQuitRequest() && !g_quitRaised)
    {
        g_quitRaised = true;
        EnsureBaseKitStrings();
        throw MakeRteException(10004, true);
    }
}

void RteYield(bool full)
{
    (void)g_yieldInstalled;
    RteYield_CheckStop();
    CClock* clock = qzxGetRealtimeClock();
    if (clock == nullptr)
        return;
    const uint64_t nowUs = clock->GetTimeMicrosec();
    const auto nowMs = static_cast<uint32_t>(nowUs / 1000);
    if (nowUs - g_state.lastPassUs < g_state.yieldTimeoutUs)
        return;
    g_state.lastPassUs = nowUs;

    if (full)
    {
        EnsureBaseKitStrings();
        if (g_hooks.isDebugging && g_hooks.isDebugging())
            throw MakeRteException(10108, true);
        const auto runner =
            g_hooks.threadRunnerState ? g_hooks.threadRunnerState() : RteYieldHooks::RunnerNone;
        if (runner == RteYieldHooks::RunnerMayNotYield)
            throw MakeRteException(10109, true);
        if (runner == RteYieldHooks::RunnerStopped)
        {
            if (g_hooks.enterDebugger)
                g_hooks.enterDebugger();
            return;
        }
    }

    if (g_state.gapLogEnabled)
    {
        if (g_state.lastLoggedMs != 0 && nowMs - g_state.lastLoggedMs >= kGapLogThresholdMs)
        {
            g_state.gapLog.push_back(0);
            g_state.gapLog.push_back(nowMs);
            g_state.gapLog.push_back(nowMs - g_state.lastLoggedMs);
        }
        g_state.lastLoggedMs = nowMs;
    }

    if (full)
    {
        if (qzxGetSystemAbortWatchEnabled() && qzxGetSystemAbortWatchState() != 0)
            RteYield_HandleAbort();
        ReadFastMouseMessages();
        PumpMessages();
    }

    RteYield_Poll();

    // A frequency of 0 or less never sleeps (0 must not divide).
    if (full && g_state.sleepFrequency > 0)
    {
        ++g_state.passCounter;
        if (g_state.passCounter % g_state.sleepFrequency == 0)
            SleepAtNormalPriority();
    }
}

void RteYield_Poll()
{
    CInputDevice::PollAll();
    RunPcodeCallbacks();
    if (g_hooks.updateTasks)
        g_hooks.updateTasks();
    else
        UpdateGlobalTasks();
}

void RteYield_HandleAbort()
{
    EnsureBaseKitStrings();
    qzxSetSystemAbortWatchState(0);
    if (!qzxGetSystemAbortPromptEnabled())
        throw MakeRteException(10004, true);
    CRtePtr<CDeviceManager> manager;
    manager.Attach(CDevice::GetDeviceManager());
    if (!manager)
        throw MakeRteException(10005, false);
    const HeldAtTheConfirmation held;

    std::optional<NormalPriorityScope> priority;
    bool suspended = false;
    if (!manager->IsSuspended() && !manager->IsManagementMode())
    {
        priority.emplace();
        manager->Suspend();
        suspended = true;
    }
    const std::string text = LoadResourceString(1);
    const std::string caption = LoadResourceString(2);
    // The owner window named by "SystemAbortWatchHWND" is a raw handle from
    // the experiment's settings; the dialog layer places its boxes itself,
    // so no such value is ever used as a pointer.
    const auto style = static_cast<uint32_t>(qzxGetContextValueLong("SystemAbortWatchFlags")) |
                       tessaly::DialogYesNo | tessaly::DialogIconStop;
    const tessaly::DialogResult answer = tessaly::ShowMessageBox(text, caption, style);
    if (answer == tessaly::DialogIdYes)
    {
        tessaly::KeyboardState& keyboard = tessaly::ScriptThreadKeyboard();
        auto keys = keyboard.GetAll();
        keys[0x10] = keys[0x11] = keys[0x12] = 0;
        g_sleep(100);
        keyboard.SetAll(keys);
        if (priority)
            priority->Abandon();
        throw MakeRteException(10004, true);
    }
    if (suspended)
    {
        manager->Resume();
        priority->Restore();
    }
}

uint64_t RteYield_HeldMicro()
{
    return g_heldMicro;
}

uint32_t GetRteYieldTimeout()
{
    return static_cast<uint32_t>(g_state.yieldTimeoutUs);
}

void SetRteYieldTimeout(int64_t microseconds)
{
    g_state.yieldTimeoutUs = static_cast<uint64_t>(std::clamp<int64_t>(microseconds, 0, kMaxYieldTimeoutUs));
}

bool GetRteYieldTimestampEnabled()
{
    return g_state.gapLogEnabled;
}

void SetRteYieldTimestampEnabled(bool enabled)
{
    if (enabled)
        g_state.gapLog.clear();
    g_state.gapLogEnabled = enabled;
}

uint32_t GetRteYieldTimestamp(int32_t position)
{
    if (position < 1 || static_cast<size_t>(position) > g_state.gapLog.size())
        return 0;
    return g_state.gapLog[static_cast<size_t>(position) - 1];
}

int32_t GetRteYieldTimestampCount()
{
    return static_cast<int32_t>(g_state.gapLog.size());
}

void SetPcodeSleepFrequency(int32_t passes)
{
    g_state.sleepFrequency = passes;
}

void SetPcodeSleepDuration(int32_t ms)
{
    g_state.sleepDuration = ms;
}

int32_t GetPcodeSleepFrequency()
{
    return g_state.sleepFrequency;
}

int32_t GetPcodeSleepDuration()
{
    return g_state.sleepDuration;
}

int32_t GetOSThreadPriority()
{
    return g_state.threadPriorityId;
}

void SetOSThreadPriorityId(int32_t id)
{
    g_state.threadPriorityId = id;
}

void ResetRteYieldState()
{
    g_state = YieldState{};
}

void SetRteYieldSleepForTesting(void (*sleep)(int32_t ms))
{
    g_sleep = sleep ? sleep : &RealSleep;
}
