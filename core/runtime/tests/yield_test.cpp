/*
 * Drives RteYield, one pass of the run loop, through a fake window feed, the fixture clock and
 * hooks that answer the debugger, thread runner, experiment and task-update questions. A full
 * pass, RteYield(true), checks the debugger and runner, polls devices, pumps window messages, may
 * sleep and may ask whether to abort; a partial pass skips the checks and pumps nothing. SetUp
 * installs hooks that read file-level globals, so a case changes a global instead of installing
 * new hooks. TearDown restores the hooks, sleep, dialog backend and abort settings so no test
 * carries its setup into the next. A fatal 10004 ends the run, whether it comes from an abort, a
 * closed window or a stop signal.
 */
#include <gtest/gtest.h>

#include <csignal>

#include <memory>

#include "core/runtime/device_manager.h"
#include "core/runtime/tests/input_fixture.h"
#include "core/script/pcode_callbacks.h"
#include "platform/clock/counter.h"
#include "platform/dialog/dialog.h"
#include "platform/window/fake_window_feed.h"
#include "platform/window/window_table.h"

using namespace tessaly;

namespace
{

// Count and last duration of the sleeps RteYield asks for, recorded by RecordSleep in place of a
// real sleep; -1 means no sleep has been asked for.
int g_sleeps = 0;
int32_t g_lastSleep = -1;
void RecordSleep(int32_t ms)
{
    ++g_sleeps;
    g_lastSleep = ms;
}

// Read by the hooks SetUp installs and reset there before each test.
int g_taskUpdates = 0;
bool g_debugging = false;
RteYieldHooks::RunnerState g_runner = RteYieldHooks::RunnerNone;
bool g_experiment = false;

class YieldTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        g_sleeps = 0;
        g_lastSleep = -1;
        g_taskUpdates = 0;
        g_debugging = false;
        g_runner = RteYieldHooks::RunnerNone;
        g_experiment = false;
        // The hook lambdas have no captures and read the globals, and updateTasks counts how often
        // a pass updates the task list.
        RteYieldHooks hooks;
        hooks.isDebugging = [] { return g_debugging; };
        hooks.threadRunnerState = [] { return g_runner; };
        hooks.experimentExists = [] { return g_experiment; };
        hooks.updateTasks = [] { ++g_taskUpdates; };
        SetRteYieldHooks(hooks);
        SetRteYieldSleepForTesting(&RecordSleep);
        m_feed = std::make_unique<FakeWindowFeed>();
    }
    void TearDown() override
    {
        // The feed is dropped first. The rest puts back every hook, the sleep, the dialog backend
        // and the abort settings that tests change.
        m_feed.reset();
        SetRteYieldHooks({});
        SetRteYieldSleepForTesting(nullptr);
        SetDialogBackend(nullptr);
        qzxSetSystemAbortWatchState(0);
        qzxSetSystemAbortPromptEnabled(true);
        InputFixture::TearDown();
    }
    size_t DispatchedCount() const { return m_feed->Dispatched().size(); }

    std::unique_ptr<FakeWindowFeed> m_feed;
};

} // namespace

TEST_F(YieldTest, RateLimitSkipsWholePasses)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    // With a timeout of 500, a full pass within 500 µs of the last polled pass skips its work:
    // after 300 µs the device is not updated, and after 500 µs it is updated once more.
    SetRteYieldTimeout(500);
    RteYield(true);
    const int updates = device->GetUpdateCount();
    m_clock.AdvanceMicroseconds(300);
    RteYield(true);
    EXPECT_EQ(device->GetUpdateCount(), updates);
    m_clock.AdvanceMicroseconds(200);
    RteYield(true);
    EXPECT_EQ(device->GetUpdateCount(), updates + 1);

    struct Case
    {
        int64_t set;
        uint32_t stored;
    };
    // The stored value is clamped: 2000 is capped at 500, -5 becomes 0 and 250 stays.
    for (const Case c : {Case{2000, 500}, Case{-5, 0}, Case{250, 250}})
    {
        SetRteYieldTimeout(c.set);
        EXPECT_EQ(GetRteYieldTimeout(), c.stored);
    }
}

TEST_F(YieldTest, FastMouseMessagesBoundTheMouseBurst)
{
    // Unread (no experiment object yet): one mouse message per pass.
    for (int i = 0; i < 10; ++i)
        m_feed->PostMouse(kMsgMouseMove, static_cast<int16_t>(i), 0);
    // Ten mouse moves are queued, but until the experiment hook reports true only one goes out per
    // pass.
    RteYield(true);
    EXPECT_EQ(DispatchedCount(), 1u);

    // Read once the experiment exists: the value plus one in a row.
    auto* context = new MapContext();
    // A value of 3 lets 3 + 1 = 4 mouse messages through in one pass.
    context->values["Mouse.FastMessages"] = "3";
    g_experiment = true;
    m_feed->ClearDispatched();
    RteYield(true);
    EXPECT_EQ(DispatchedCount(), 4u);
    // Read once per process: a new value changes nothing.
    context->values["Mouse.FastMessages"] = "0";
    m_feed->ClearDispatched();
    RteYield(true);
    EXPECT_EQ(DispatchedCount(), 4u);
}

TEST_F(YieldTest, KeyMessageBehindMouseMessagesWaitsItsTurn)
{
    m_feed->PostMouse(kMsgMouseMove, 1, 1);
    m_feed->PostMouse(kMsgLButtonDown, 1, 1);
    m_feed->Post(kMsgKeyDown, 'A');
    std::vector<uint32_t> perPass;
    // Each pass dispatches exactly one queued message, in order, so the key message does not jump
    // ahead of the two mouse messages.
    for (int pass = 0; pass < 3; ++pass)
    {
        m_feed->ClearDispatched();
        RteYield(true);
        const auto dispatched = m_feed->Dispatched();
        ASSERT_EQ(dispatched.size(), 1u) << pass;
        perPass.push_back(dispatched[0].message);
    }
    EXPECT_EQ(perPass, (std::vector<uint32_t>{kMsgMouseMove, kMsgLButtonDown, kMsgKeyDown}));
}

TEST_F(YieldTest, PrivateMessagesAreTakenButNeverDispatched)
{
    // The first pass takes message 40000 off the queue without dispatching it and dispatches
    // nothing more; the kMsgUser message goes out on the next pass.
    m_feed->Post(40000);
    m_feed->Post(kMsgUser);
    RteYield(true);
    EXPECT_EQ(DispatchedCount(), 0u);
    RteYield(true);
    EXPECT_EQ(DispatchedCount(), 1u);
    // A pass without the full flag pumps nothing.
    m_feed->Post(kMsgUser);
    RteYield(false);
    EXPECT_EQ(DispatchedCount(), 1u);
}

TEST_F(YieldTest, AWindowsTimerFiresAtItsPeriodAsTheRunLoopPumps)
{
    // The window timer is timed on this counter and the pass on m_clock, so both are moved
    // together.
    FakeCounter counter(RealCounter::kFrequency, 1000);
    ScopedCounterForTesting scoped(counter);
    const uint64_t start = counter.Value();
    std::vector<uint64_t> firedAtMs;
    std::vector<uintptr_t> ids;
    {
        // The block limits the window table's lifetime to this test. Its window gets timer
        // messages through the script thread's queue when a pass pumps.
        WindowTable windows(ScriptThreadMessages());
        const WindowId window = windows.Create("Run window", {0, 0, 10, 10},
                                               [&](const WindowMessage& m)
                                               {
                                                   if (m.message != kMsgTimer)
                                                       return;
                                                   // Elapsed counter ticks in ms: ticks * 1000 /
                                                   // frequency.
                                                   firedAtMs.push_back((counter.Value() - start) * 1000 /
                                                                       RealCounter::kFrequency);
                                                   ids.push_back(m.wParam);
                                               });
        // Timer 7 with a 100 ms period: 35 passes of 10 ms reach 350 ms, so it fires three times,
        // at 100, 200 and 300 ms.
        ASSERT_TRUE(windows.SetTimer(window, 7, 100));
        // The run loop's passes, one every 10 ms for 350 ms.
        for (int pass = 0; pass < 35; ++pass)
        {
            counter.AdvanceMicroseconds(10'000);
            m_clock.AdvanceMicroseconds(10'000);
            RteYield(true);
        }
        EXPECT_EQ(firedAtMs, (std::vector<uint64_t>{100, 200, 300}));
        EXPECT_EQ(ids, (std::vector<uintptr_t>{7, 7, 7}));
        // A pass that does not pump posts nothing; a killed timer never fires
        // again, nor does one of a window that has gone.
        firedAtMs.clear();
        counter.AdvanceMicroseconds(100'000);
        m_clock.AdvanceMicroseconds(100'000);
        RteYield(false);
        // The partial pass posts no timer message even though 100 ms have passed, so the script
        // thread queue stays empty.
        EXPECT_EQ(ScriptThreadMessages().GetCount(), 0u);
        ASSERT_TRUE(windows.KillTimer(window, 7));
        // Timer 8 is set and its window destroyed at once; destroying the window stops its timers
        // just as KillTimer stopped timer 7.
        ASSERT_TRUE(windows.SetTimer(window, 8, 50));
        windows.Destroy(window);
        for (int pass = 0; pass < 10; ++pass)
        {
            counter.AdvanceMicroseconds(10'000);
            m_clock.AdvanceMicroseconds(10'000);
            RteYield(true);
        }
        EXPECT_TRUE(firedAtMs.empty());
    }
}

TEST_F(YieldTest, SleepFrequencyTable)
{
    struct Case
    {
        int32_t frequency;
        int32_t duration;
        int fullPasses;
        int partialPasses;
        int sleeps;
        int32_t slept; // duration handed to the sleep, -1 when none
    };
    // Frequency 5 over 10 full passes sleeps on the 5th and 10th, 2 sleeps, and the 7 partial
    // passes add none. A frequency of 0 or below never sleeps. A duration of -20 reaches the sleep
    // as 0. Each case resets the yield state first, so pass counts start over.
    const Case cases[] = {
        {5, 10, 10, 7, 2, 10}, // every fifth full pass; partial passes do not count
        {0, 10, 10, 0, 0, -1}, // 0 never sleeps (and never divides)
        {-1, 10, 10, 0, 0, -1},
        {1, -20, 1, 0, 1, 0}, // a negative duration sleeps 0 ms
    };
    for (const Case& c : cases)
    {
        ResetRteYieldState();
        g_sleeps = 0;
        g_lastSleep = -1;
        SetPcodeSleepFrequency(c.frequency);
        SetPcodeSleepDuration(c.duration);
        for (int i = 0; i < c.fullPasses; ++i)
            RteYield(true);
        for (int i = 0; i < c.partialPasses; ++i)
            RteYield(false);
        EXPECT_EQ(g_sleeps, c.sleeps) << c.frequency;
        EXPECT_EQ(g_lastSleep, c.slept) << c.frequency;
        EXPECT_EQ(GetOSThreadPriority(), 1);
    }
}

TEST_F(YieldTest, GapLogRecordsGapsOfTenMillisecondsOrMore)
{
    SetRteYieldTimestampEnabled(true);
    RteYield(false); // first pass: nothing to compare with
    EXPECT_EQ(GetRteYieldTimestampCount(), 0);
    m_clock.AdvanceMilliseconds(9);
    RteYield(false);
    EXPECT_EQ(GetRteYieldTimestampCount(), 0);
    // This gap is 10 ms, the threshold, so three values are logged: entry 2 is the clock reading
    // at this pass and entry 3 the 10 ms gap. An entry past the count reads 0, and enabling the
    // log again clears it.
    m_clock.AdvanceMilliseconds(10);
    RteYield(false);
    ASSERT_EQ(GetRteYieldTimestampCount(), 3);
    EXPECT_EQ(GetRteYieldTimestamp(1), 0u);
    EXPECT_EQ(GetRteYieldTimestamp(2), 1019u);
    EXPECT_EQ(GetRteYieldTimestamp(3), 10u);
    EXPECT_EQ(GetRteYieldTimestamp(4), 0u);
    SetRteYieldTimestampEnabled(true);
    EXPECT_EQ(GetRteYieldTimestampCount(), 0);
}

TEST_F(YieldTest, PollRunsDevicesCallbacksAndTasksInOrder)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    // Static because the lambdas below have no captures and can reach it only this way.
    static std::vector<std::string> order;
    order.clear();
    device->SetOnUpdate([](FakeInputDevice&, bool) { order.push_back("device"); });
    const int32_t slot =
        RteRegisterPcodeCallback([](int32_t, void*) { order.push_back("callback"); }, nullptr);
    ASSERT_GT(slot, 0);
    // These hooks replace the fixture's, so only updateTasks is set for this pass.
    RteYieldHooks hooks;
    hooks.updateTasks = [] { order.push_back("tasks"); };
    SetRteYieldHooks(hooks);
    // Even a partial pass polls devices, then runs registered callbacks, then updates tasks.
    RteYield(false);
    RteUnRegisterPcodeCallback(slot);
    EXPECT_EQ(order, (std::vector<std::string>{"device", "callback", "tasks"}));
}

TEST_F(YieldTest, DebuggerAndThreadRunnerChecks)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    struct Case
    {
        bool debugging;
        RteYieldHooks::RunnerState runner;
        int32_t error; // 0: none
        bool fatal;
        bool polled;
    };
    // Debugging raises fatal 10108, and a runner that may not yield raises fatal 10109, both
    // before polling. A stopped runner returns quietly without polling, and only a running runner
    // gets a polled pass.
    const Case cases[] = {
        {true, RteYieldHooks::RunnerNone, 10108, true, false},
        {false, RteYieldHooks::RunnerMayNotYield, 10109, true, false},
        {false, RteYieldHooks::RunnerStopped, 0, false, false},
        {false, RteYieldHooks::RunnerRunning, 0, false, true},
    };
    for (const Case& c : cases)
    {
        g_debugging = c.debugging;
        g_runner = c.runner;
        const int before = device->GetUpdateCount();
        int32_t raised = 0;
        bool fatal = false;
        try
        {
            RteYield(true);
        }
        catch (const CRteException& e)
        {
            raised = static_cast<int32_t>(e.ErrNum());
            fatal = e.IsFatal();
        }
        EXPECT_EQ(raised, c.error);
        EXPECT_EQ(fatal, c.fatal);
        EXPECT_EQ(device->GetUpdateCount() > before, c.polled);
        // A partial pass skips the checks.
        EXPECT_NO_THROW(RteYield(false));
    }
}

TEST_F(YieldTest, AbortDeclinedResumesTheDeviceManager)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    auto dialog = std::make_shared<ScriptedDialogBackend>();
    dialog->PushAnswer(DialogIdNo);
    SetDialogBackend(dialog);
    // Watch state 1 makes the next full pass ask whether to abort. The scripted No resumes the
    // device manager and devices, leaves the thread priority at 1 and resets the watch state to 0.
    qzxSetSystemAbortWatchState(1);
    EXPECT_NO_THROW(RteYield(true));
    CRtePtr<CDeviceManager> manager;
    manager.Attach(CDevice::GetDeviceManager());
    EXPECT_FALSE(manager->IsSuspended());
    EXPECT_EQ(device->GetState(), CDevice::StateOpen);
    EXPECT_EQ(GetOSThreadPriority(), 1);
    EXPECT_EQ(qzxGetSystemAbortWatchState(), 0);
    const auto requests = dialog->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, "Would you like to abort the experiment?");
    EXPECT_EQ(requests[0].caption, "Abort Experiment?");
}

TEST_F(YieldTest, AbortConfirmedEndsTheRunAndClearsModifierKeys)
{
    MakeOpenDevice("Keys");
    auto dialog = std::make_shared<ScriptedDialogBackend>();
    dialog->PushAnswer(DialogIdYes);
    SetDialogBackend(dialog);
    // Both keys are marked down. Confirming the abort clears key 0x11 but leaves 'A', and the pass
    // asks for a 100 ms sleep.
    ScriptThreadKeyboard().SetKeyState(0x11, 0x80);
    ScriptThreadKeyboard().SetKeyState('A', 0x80);
    qzxSetSystemAbortWatchState(1);
    try
    {
        RteYield(true);
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10004u);
        EXPECT_TRUE(e.IsFatal());
    }
    EXPECT_EQ(ScriptThreadKeyboard().GetKeyState(0x11), 0);
    EXPECT_EQ(ScriptThreadKeyboard().GetKeyState('A'), 0x80);
    EXPECT_EQ(g_lastSleep, 100);
    // 'A' is released by hand so the next test starts with no key down.
    ScriptThreadKeyboard().SetKeyState('A', 0);
}

namespace
{
// The clock the person's answer moves on.
FakeClock* g_yieldHeldClock = nullptr;
// Microseconds that the slow answer moves g_yieldHeldClock on before answering. These are globals
// because Show is reached through the dialog backend, not the fixture.
uint64_t g_yieldHeldStepUs = 0;

// Answers as scripted, after the person took their time.
class YieldSlowAnswer : public ScriptedDialogBackend
{
public:
    // Moving the clock inside Show makes the wait for the answer count as time the pass held the
    // run.
    DialogResult Show(const DialogRequest& request) override
    {
        g_yieldHeldClock->AdvanceMicroseconds(g_yieldHeldStepUs);
        return ScriptedDialogBackend::Show(request);
    }
};
} // namespace

// A pass that waits for the answer to the abort confirmation, whatever the
// answer, adds the time it held the run to the held time, which waits with
// a limit of their own leave out; an ordinary pass adds nothing, however
// late it comes.
TEST_F(YieldTest, TheAbortConfirmationCountsTheTimeItHeldTheRun)
{
    MakeOpenDevice("Keys");
    g_yieldHeldClock = &m_clock;
    struct Case
    {
        const char* name;
        bool abortAsked;
        DialogResult answer;
        uint64_t stepUs;
        int32_t error; // 0: none
    };
    // The ordinary pass comes 9 s late yet adds no held time. A declined or confirmed abort adds
    // exactly its answer time, 7 s or 2 s, and only the abort cases show a dialog.
    const Case cases[] = {
        {"an ordinary pass", false, DialogIdNo, 0, 0},
        {"abort declined after 7 s", true, DialogIdNo, 7000000, 0},
        {"abort confirmed after 2 s", true, DialogIdYes, 2000000, 10004},
    };
    for (const Case& c : cases)
    {
        g_yieldHeldStepUs = c.stepUs;
        auto dialog = std::make_shared<YieldSlowAnswer>();
        dialog->PushAnswer(c.answer);
        SetDialogBackend(dialog);
        qzxSetSystemAbortWatchState(c.abortAsked ? 1 : 0);
        // Long after the last pass: the time between passes is the run's.
        m_clock.AdvanceMicroseconds(9000000);
        const uint64_t before = RteYield_HeldMicro();
        int32_t raised = 0;
        try
        {
            RteYield(true);
        }
        catch (const CRteException& e)
        {
            raised = static_cast<int32_t>(e.ErrNum());
        }
        EXPECT_EQ(raised, c.error) << c.name;
        EXPECT_EQ(RteYield_HeldMicro() - before, c.stepUs) << c.name;
        EXPECT_EQ(dialog->Requests().size(), c.abortAsked ? 1u : 0u) << c.name;
    }
}

TEST_F(YieldTest, AbortWithoutPromptOrWithoutManager)
{
    // With the prompt off, an abort request raises 10004 without asking.
    qzxSetSystemAbortPromptEnabled(false);
    qzxSetSystemAbortWatchState(1);
    try
    {
        RteYield(true);
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10004u);
    }
    qzxSetSystemAbortPromptEnabled(true);
    // Without a device manager, handling an abort raises 10005, which is not fatal.
    CDevice::ReleaseDeviceManager();
    try
    {
        RteYield_HandleAbort();
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10005u);
        EXPECT_FALSE(e.IsFatal());
    }
}

// A closed display window ends the run as the abort keys do, without a
// prompt and once per run; a close left over from before a run begins is
// no request to end it.
TEST_F(YieldTest, AClosedWindowEndsTheRunOnce)
{
    auto dialog = std::make_shared<ScriptedDialogBackend>();
    SetDialogBackend(dialog);
    for (bool full : {true, false})
    {
        // Passing nullptr drops any pending close, so each round starts like a new run.
        RteYield_SetStopRequest(nullptr);
        ScriptThreadMessages().RequestQuit();
        try
        {
            RteYield(full);
            ADD_FAILURE() << full;
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(e.ErrNum(), 10004u);
            EXPECT_TRUE(e.IsFatal());
        }
        // A second close while the run ends raises nothing more.
        ScriptThreadMessages().RequestQuit();
        // Once raised, further closes are ignored for the rest of the run, on full and partial
        // passes alike.
        EXPECT_NO_THROW(RteYield(full));
        EXPECT_NO_THROW(RteYield(full));
    }
    // A close requested before the reset is dropped by it, so the pass raises nothing. No dialog
    // was shown in any round.
    ScriptThreadMessages().RequestQuit();
    RteYield_SetStopRequest(nullptr);
    EXPECT_NO_THROW(RteYield(true));
    EXPECT_TRUE(dialog->Requests().empty());
}

// The host's stop signal is raised once as a fatal 10004; until then a
// loop of its own can see it pending.
TEST_F(YieldTest, AStopSignalIsPendingUntilAPassRaisesIt)
{
    // Static and sig_atomic_t like a flag a signal handler sets, and it outlives every pass that
    // reads it.
    static volatile std::sig_atomic_t flag = 0;
    RteYield_SetStopRequest(&flag);
    EXPECT_FALSE(RteYield_IsStopRequested());
    EXPECT_NO_THROW(RteYield(false));
    flag = 1;
    EXPECT_TRUE(RteYield_IsStopRequested());
    // The first pass after the flag is set raises 10004 and clears the pending state even though
    // the flag stays 1, so later passes run normally. Detaching the flag with nullptr also reads
    // as not pending.
    try
    {
        RteYield(false);
        ADD_FAILURE() << "no stop raised";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 10004u);
        EXPECT_TRUE(e.IsFatal());
    }
    EXPECT_FALSE(RteYield_IsStopRequested());
    EXPECT_NO_THROW(RteYield(false));
    RteYield_SetStopRequest(nullptr);
    EXPECT_FALSE(RteYield_IsStopRequested());
    flag = 0;
}

TEST_F(YieldTest, NoClockNoPass)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    // With no real-time clock a full pass polls nothing. The fixture clock is put back afterwards.
    qzxSetRealtimeClock(nullptr);
    const int before = device->GetUpdateCount();
    RteYield(true);
    EXPECT_EQ(device->GetUpdateCount(), before);
    qzxSetRealtimeClock(&m_clock);
}

// The run-time state API reaches the loop and the device manager through
// the services the run loop installs.
TEST_F(YieldTest, StateApiDrivesTheLoopAndTheDeviceManager)
{
    FakeInputDevice* device = MakeOpenDevice("Keys");
    CRtePtr<CDeviceManager> manager;
    manager.Attach(CDevice::GetDeviceManager());
    // Entering management mode reaches both the manager and its open device, and exiting clears
    // the manager's flag.
    qzxEnterManagementMode();
    EXPECT_TRUE(manager->IsManagementMode());
    EXPECT_TRUE(device->GetManagementMode());
    qzxExitManagementMode();
    EXPECT_FALSE(manager->IsManagementMode());

    // Each clock read moves the clock on, so qzxSleep(5) ends after a few reads and polls the
    // device while it waits. The advance is reset to 0 for later tests.
    m_clock.SetAdvancePerRead(1000);
    const int before = device->GetUpdateCount();
    qzxSleep(5);
    EXPECT_GT(device->GetUpdateCount(), before);
    m_clock.SetAdvancePerRead(0);
}
