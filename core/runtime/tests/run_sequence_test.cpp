/*
 * Tests how CRteRunnableInputObject::Run times an object on a fake clock. The runs cover timing
 * modes, target and audit values, the next target handed on through the timing mode info,
 * responses from input masks, terminate modes, vertical-blank sync, onset-to-onset statistics,
 * load times and a CWait. SetUp installs a yield hook that moves the clock on 1 ms per pass and
 * then calls m_onPass, so a test can press a key or set a terminate mode at an exact millisecond.
 * FakeVerticalBlank answers the display waits on a 10 ms grid. RunFor turns a thrown CRteException
 * into its number, so a case compares one integer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/rte_exception.h"
#include "core/runtime/summation.h"
#include "core/runtime/tests/mask_fixture.h"
#include "core/runtime/wait.h"
#include "platform/module/module.h"

namespace
{

// Counts the steps the run calls.
class StepOwner : public TestOwner
{
public:
    // A successful run calls DoSetup and DoFinish once each; a jump set before the run calls
    // neither.
    int setups = 0;
    int finishes = 0;
    void DoSetup() override { ++setups; }
    void DoFinish() override { ++finishes; }
    using TestOwner::SetSupportsOnsetToOnset;

protected:
    ~StepOwner() override = default;
};

// A display refreshing every 10 ms: the wait moves the clock to the first
// blank at or after the target, or to the next blank when that has passed.
std::vector<uint32_t>* g_blankTargets = nullptr;
tessaly::FakeClock* g_runSequenceClock = nullptr;

// Example: target 2005 at time 2000 gives (2005+9)/10*10 = 2010; a passed target at time 2110
// gives (211+1)*10 = 2120.
void FakeVerticalBlank(uint32_t target)
{
    g_blankTargets->push_back(target);
    uint32_t now = g_runSequenceClock->GetTime();
    uint32_t blank = target >= now ? (target + 9) / 10 * 10 : (now / 10 + 1) * 10;
    g_runSequenceClock->SetMilliseconds(blank);
}

class RunSequenceTest : public MaskFixture
{
protected:
    void SetUp() override
    {
        MaskFixture::SetUp();
        // The hook lambda has no captures, so it reaches this fixture's state through these static
        // pointers; TearDown clears them only after the hooks are removed.
        ms_pass = &m_onPass;
        g_blankTargets = &m_blankTargets;
        g_runSequenceClock = &m_clock;
        // Every pass of the yield loop takes one millisecond.
        RteYieldHooks hooks;
        hooks.updateTasks = []
        {
            g_runSequenceClock->AdvanceMilliseconds(1);
            if (*ms_pass)
                (*ms_pass)(g_runSequenceClock->GetTime());
        };
        SetRteYieldHooks(hooks);
    }
    void TearDown() override
    {
        // The hooks go first, so no later pass can reach the pointers cleared below.
        SetRteYieldHooks(RteYieldHooks{});
        MaskFixture::TearDown();
        ms_pass = nullptr;
        g_blankTargets = nullptr;
        g_runSequenceClock = nullptr;
    }

    // Onset sync 0 keeps a run from waiting for a blank unless a test asks for it.
    StepOwner* MakeStepOwner(const std::string& name, int32_t duration, bool onsetToOnset = false)
    {
        auto* owner = new StepOwner();
        owner->SetSupportsOnsetToOnset(onsetToOnset);
        owner->SetName(name);
        owner->SetDuration(duration);
        owner->SetOnsetSync(0);
        return owner;
    }
    // Only nextTargetOnsetTime is filled in; every other field of the info goes out as zero.
    static void SetNextTarget(uint32_t time)
    {
        RteTimingModeInfo info{};
        info.nextTargetOnsetTime = time;
        qzxSetTimingModeInfo(&info);
    }
    static uint32_t NextTarget()
    {
        RteTimingModeInfo info{};
        qzxGetTimingModeInfo(&info);
        return info.nextTargetOnsetTime;
    }
    // Returns 0 for a clean run, or the number of the CRteException the run threw.
    static int32_t RunFor(CRteRunnableInputObject* owner)
    {
        try
        {
            owner->Run(nullptr);
        }
        catch (const CRteException& e)
        {
            return static_cast<int32_t>(e.ErrNum());
        }
        return 0;
    }

    std::function<void(uint32_t)> m_onPass;
    std::vector<uint32_t> m_blankTargets;
    static inline std::function<void(uint32_t)>* ms_pass = nullptr;
};

constexpr int32_t kIndeterminate = qzDurationErrorIndeterminate;

} // namespace

TEST_F(RunSequenceTest, TimingModesSetTargetsAuditValuesAndTheNextTarget)
{
    // In the event rows the target offset is onset + duration - pre-release (1000 + 1000 - 200 =
    // 1800). In the cumulative rows targets chain from the target onset of 5000, so the offset
    // target is 6000, or 5700 with a pre-release of 300. The custom rows, including unknown mode
    // 9, take 7000 and 7500 from the custom times.
    struct Case
    {
        const char* name;
        int32_t mode;
        int32_t duration;
        int32_t preRelease;
        uint32_t nextTarget; // before the run
        uint32_t clock;      // at the start
        uint32_t custom[2];
        uint32_t targetOnset, onset, targetOffset, offset;
        // In every row the onset delay is onset minus target onset (4999 - 5000 = -1) and the
        // offset delay is offset minus target offset. The duration error in the cumulative row is
        // 6000 - 4999 - 1000 = 1, and in the custom row 7500 - 6999 - 1000 = -499.
        int32_t onsetDelay, durationError, offsetDelay;
        // The next target after the run is onset + duration in event mode (2000, or 1500 after a
        // late onset), target onset + duration in cumulative mode (6000), and the custom offset,
        // 7500, in custom mode.
        uint32_t nextAfter;
    } cases[] = {
        // Event mode: the offset is planned from the actual onset.
        {"event", 0, 1000, 200, 0, 1000, {0, 0}, 1000, 1000, 1800, 1800, 0, 0, 0, 2000},
        {"event, released whole", 0, 1000, -1, 0, 1000, {0, 0}, 1000, 1000, 1000, 1001, 0, 1, 1, 2000},
        {"event, late onset", 0, 500, 0, 900, 1000, {0, 0}, 900, 1000, 1500, 1500, 100, 0, 0, 1500},
        // Cumulative mode: targets chain from the target onset.
        {"cumulative", 1, 1000, 0, 5000, 1000, {0, 0}, 5000, 4999, 6000, 6000, -1, 1, 0, 6000},
        {"cumulative, late onset",
         1,
         1000,
         0,
         5000,
         5100,
         {0, 0},
         5000,
         5100,
         6000,
         6000,
         100,
         -100,
         0,
         6000},
        {"cumulative, released", 1, 1000, 300, 5000, 1000, {0, 0}, 5000, 4999, 5700, 5700, -1, 1, 0, 6000},
        // Custom mode: its own targets, whatever came before.
        {"custom", 2, 1000, 200, 3000, 1000, {7000, 7500}, 7000, 6999, 7500, 7500, -1, -499, 0, 7500},
        {"unknown mode acts as custom",
         9,
         1000,
         0,
         3000,
         1000,
         {7000, 7500},
         7000,
         6999,
         7500,
         7500,
         -1,
         -499,
         0,
         7500},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_clock.SetMilliseconds(c.clock);
        SetNextTarget(c.nextTarget);
        // The counter gives each case's object a name of its own.
        StepOwner* owner = MakeStepOwner("Object" + std::to_string(++index), c.duration);
        owner->SetTimingMode(c.mode);
        owner->SetPreRelease(c.preRelease);
        owner->SetCustomOnsetTime(c.custom[0]);
        owner->SetCustomOffsetTime(c.custom[1]);
        ASSERT_EQ(RunFor(owner), 0);
        EXPECT_EQ(owner->GetStartTime(), c.clock);
        EXPECT_EQ(owner->GetTargetOnsetTime(), c.targetOnset);
        EXPECT_EQ(owner->GetOnsetTime(), c.onset);
        EXPECT_EQ(owner->GetTargetOffsetTime(), c.targetOffset);
        EXPECT_EQ(owner->GetOffsetTime(), c.offset);
        EXPECT_EQ(owner->GetOnsetDelay(), c.onsetDelay);
        EXPECT_EQ(owner->GetDurationError(), c.durationError);
        EXPECT_EQ(owner->GetOffsetDelay(), c.offsetDelay);
        EXPECT_EQ(NextTarget(), c.nextAfter);
        // In every row the finish time equals the offset.
        EXPECT_EQ(owner->GetFinishTime(), c.offset);
        EXPECT_TRUE(owner->GetOnsetTimeEligibleForStats());
        EXPECT_FALSE(owner->GetAbsorbingPreRelease());
        EXPECT_EQ(owner->setups, 1);
        EXPECT_EQ(owner->finishes, 1);
    }
}

TEST_F(RunSequenceTest, TheRunTellsTheContextItsTargetAndObject)
{
    // Nothing passes this context to the run; the expected values show the run writes the adjusted
    // target, 1199 for a next target of 1200, and the running object's name.
    auto* context = new MapContext();
    m_clock.SetMilliseconds(1000);
    SetNextTarget(1200);
    StepOwner* owner = MakeStepOwner("Fixation", 100);
    ASSERT_EQ(RunFor(owner), 0);
    EXPECT_EQ(context->values["AdjustedTargetOnsetTime"], "1199");
    EXPECT_EQ(context->values["RunningInputObject"], "Fixation");
}

TEST_F(RunSequenceTest, AnInfiniteObjectEndsByAResponse)
{
    TestKeyboard* keys = MakeKeyboard("Keys");
    m_clock.SetMilliseconds(1000);
    // A duration of -1 and a mask limit of -1 leave only the response to end the object: 'b' at
    // 1250 gives RT 250. The target offset stays 0xFFFFFFFF, the durations are indeterminate, and
    // the actual offset becomes the next target.
    StepOwner* owner = MakeStepOwner("Probe", -1);
    AddMask(keys, owner, "abc", "b", -1, 1, qzEndResponseActionTerminate);
    m_onPass = [&](uint32_t now)
    {
        if (now == 1250)
            keys->Push('b', true, now);
    };
    ASSERT_EQ(RunFor(owner), 0);
    EXPECT_EQ(owner->GetTargetOffsetTime(), 0xFFFFFFFFu);
    EXPECT_EQ(owner->GetRESP(), "b");
    EXPECT_EQ(owner->GetACC(), 1);
    EXPECT_EQ(owner->GetRT(), 250);
    EXPECT_EQ(owner->GetDurationError(), kIndeterminate);
    EXPECT_EQ(owner->GetOffsetDelay(), kIndeterminate);
    EXPECT_EQ(NextTarget(), owner->GetOffsetTime());
    EXPECT_GE(owner->GetOffsetTime(), 1251u);
    EXPECT_FALSE(owner->GetOnsetTimeEligibleForStats());
    EXPECT_EQ(qzxGetTerminateMode(), RteTerminateNone);
}

TEST_F(RunSequenceTest, AResponseThatTerminatesMakesTheDurationIndeterminate)
{
    TestKeyboard* keys = MakeKeyboard("Keys");
    m_clock.SetMilliseconds(1000);
    StepOwner* owner = MakeStepOwner("Probe", 1000);
    // The wrong key 'a' at 1400 still terminates the object, with ACC 0, ending it before its
    // planned 2000.
    AddMask(keys, owner, "abc", "b", 1000, 1, qzEndResponseActionTerminate);
    m_onPass = [&](uint32_t now)
    {
        if (now == 1400)
            keys->Push('a', true, now);
    };
    ASSERT_EQ(RunFor(owner), 0);
    EXPECT_LT(owner->GetOffsetTime(), 2000u);
    EXPECT_EQ(owner->GetDurationError(), kIndeterminate);
    EXPECT_EQ(owner->GetOffsetDelay(), kIndeterminate);
    EXPECT_EQ(NextTarget(), owner->GetOffsetTime());
    EXPECT_EQ(owner->GetACC(), 0);
}

TEST_F(RunSequenceTest, AMaskWithoutEndActionLetsTheObjectRunItsDuration)
{
    TestKeyboard* keys = MakeKeyboard("Keys");
    m_clock.SetMilliseconds(1000);
    StepOwner* owner = MakeStepOwner("Probe", 1000);
    // Without an end action the response at 1300 is recorded (RT 300), yet the object runs its
    // full 1000 ms to 2000, and no mask is left pending.
    AddMask(keys, owner, "abc", "b", 3000, 1);
    m_onPass = [&](uint32_t now)
    {
        if (now == 1300)
            keys->Push('b', true, now);
    };
    ASSERT_EQ(RunFor(owner), 0);
    EXPECT_EQ(owner->GetOffsetTime(), 2000u);
    EXPECT_EQ(owner->GetDurationError(), 0);
    EXPECT_EQ(owner->GetRT(), 300);
    EXPECT_EQ(owner->GetPendingInputMasks(), 0u);
}

TEST_F(RunSequenceTest, AJumpBeforeTheRunSkipsEverythingAndIsRaised)
{
    m_clock.SetMilliseconds(1000);
    StepOwner* owner = MakeStepOwner("Probe", 1000);
    // With a jump already set, Run throws -998 before any step runs. Onset and offset stay 0, the
    // finish time and the next target take the clock's 1000, and the terminate mode is cleared.
    qzxSetTerminateMode(RteTerminateAndJump);
    EXPECT_EQ(RunFor(owner), -998);
    EXPECT_EQ(owner->setups, 0);
    EXPECT_EQ(owner->finishes, 0);
    EXPECT_EQ(owner->GetOnsetTime(), 0u);
    EXPECT_EQ(owner->GetOffsetTime(), 0u);
    EXPECT_EQ(owner->GetFinishTime(), 1000u);
    EXPECT_EQ(owner->GetDurationError(), kIndeterminate);
    EXPECT_EQ(owner->GetOffsetDelay(), kIndeterminate);
    EXPECT_EQ(NextTarget(), 1000u);
    EXPECT_EQ(qzxGetTerminateMode(), RteTerminateNone);
}

TEST_F(RunSequenceTest, ATerminationDuringTheOnsetWaitBringsTheOnsetForward)
{
    m_clock.SetMilliseconds(1000);
    SetNextTarget(3000);
    StepOwner* owner = MakeStepOwner("Probe", 500);
    // A terminate at 1500, during the wait toward 3000, moves both onset and target onset to 1500,
    // so the 500 ms duration ends at 2000.
    m_onPass = [&](uint32_t now)
    {
        if (now == 1500)
            qzxSetTerminateMode(RteTerminateObject);
    };
    ASSERT_EQ(RunFor(owner), 0);
    EXPECT_EQ(owner->GetOnsetTime(), 1500u);
    EXPECT_EQ(owner->GetTargetOnsetTime(), 1500u);
    EXPECT_EQ(owner->GetOnsetDelay(), 0);
    EXPECT_EQ(owner->GetOffsetTime(), 2000u);
    EXPECT_EQ(owner->setups, 1);
}

TEST_F(RunSequenceTest, VerticalBlankSync)
{
    // Without the display module a sync fails; without sync the run goes on.
    m_clock.SetMilliseconds(1000);
    // With no wait bound, onset sync makes Run throw 10072; the same object then runs once sync is
    // off.
    StepOwner* unbound = MakeStepOwner("Unbound", 100);
    EXPECT_FALSE(unbound->HasVerticalBlankWait());
    unbound->SetOnsetSync(1);
    EXPECT_EQ(RunFor(unbound), 10072);
    EXPECT_FALSE(unbound->GetAbsorbingPreRelease());
    unbound->SetOnsetSync(0);
    EXPECT_EQ(RunFor(unbound), 0);

    // Traced through FakeVerticalBlank, the onset wait for 2005 lands on 2010, an onset delay of
    // 5. The target offset is 2010 + 100 = 2110, and the offset wait, again given 2005, finds it
    // passed at 2110 and moves to 2120, a duration error of 10.
    CRteRunnableInputObject::SetVerticalBlankWaitOverride(&FakeVerticalBlank);
    m_clock.SetMilliseconds(2000);
    SetNextTarget(2005);
    StepOwner* owner = MakeStepOwner("Synced", 100);
    owner->SetOnsetSync(1);
    owner->SetOffsetSync(1);
    ASSERT_EQ(RunFor(owner), 0);
    // Both waits are given the target onset; at the offset it has passed.
    EXPECT_EQ(m_blankTargets, (std::vector<uint32_t>{2005, 2005}));
    EXPECT_EQ(owner->GetOnsetTime(), 2010u);
    EXPECT_EQ(owner->GetOnsetDelay(), 5);
    EXPECT_EQ(owner->GetTargetOffsetTime(), 2110u);
    EXPECT_EQ(owner->GetOffsetTime(), 2120u);
    EXPECT_EQ(owner->GetDurationError(), 10);
}

TEST_F(RunSequenceTest, OnsetToOnsetStatisticsByDuration)
{
    m_clock.SetMilliseconds(1000);
    StepOwner* first = MakeStepOwner("First", 500, true);
    StepOwner* second = MakeStepOwner("Second", 200, true);
    ASSERT_EQ(RunFor(first), 0);
    ASSERT_EQ(RunFor(second), 0);
    // Only objects that support onset-to-onset record it; the first's value is the gap to the
    // second's onset.
    EXPECT_EQ(first->GetOnsetToOnsetTime(),
              static_cast<int32_t>(second->GetOnsetTime() - first->GetOnsetTime()));
    CRtePtr<CLoggableSummationCollection> stats;
    stats.Attach(first->GetOnsetToOnsetStatsCollection());
    ASSERT_TRUE(stats);
    CRtePtr<CSummation> byDuration;
    // The statistics are keyed by the first object's duration as text, "500"; one sample with a
    // total of 500 means the gap equalled the duration.
    byDuration.Attach(dynamic_cast<CSummation*>(stats->GetItem("500")));
    ASSERT_TRUE(byDuration);
    EXPECT_EQ(byDuration->N(), 1);
    EXPECT_EQ(byDuration->Total(), 500.0);
}

TEST_F(RunSequenceTest, LoadTimesAndEndOfProcedure)
{
    TestKeyboard* keys = MakeKeyboard("Keys");
    StepOwner* owner = MakeStepOwner("Probe", 100);
    CRtePtr<CLoggableSummation> loads;
    loads.Attach(owner->GetLoadTimeStats());
    // An indeterminate load time adds no sample; 12345 µs is recorded as 12 ms, both in the
    // statistics and in GetLoadTime.
    owner->SetLoadTimeMicro(qzDurationErrorIndeterminate);
    EXPECT_EQ(loads->N(), 0);
    EXPECT_EQ(owner->GetLoadTime(), kIndeterminate);
    owner->SetLoadTimeMicro(12345);
    EXPECT_EQ(loads->Total(), 12.0);
    EXPECT_EQ(owner->GetLoadTime(), 12);

    TestMask* untilEnd = AddMask(keys, owner, "abc", "a", qzTimeLimitEndOfProcedure, 1);
    TestMask* timed = AddMask(keys, owner, "abc", "a", 3000, 1);
    // The onset time and ArmInputMasks arm both masks without a run. EndOfProcedure then ends only
    // the mask limited to the end of the procedure and leaves the timed one armed.
    owner->SetOnsetTime(m_clock.GetTime());
    owner->ArmInputMasks();
    owner->EndOfProcedure();
    EXPECT_EQ(untilEnd->GetStatus(), qzStatusTerminated);
    EXPECT_EQ(timed->GetStatus(), qzStatusArmed);
}

TEST_F(RunSequenceTest, TheWaitIsBoundByNameFromTheDisplayModule)
{
    // Objects made while the folder's module lacks the wait have none; the one made after the
    // switch binds it.
    CRteRunnableInputObject::SetDisplayModuleFolder(VISUALKIT_WITHOUT_WAIT_DIR);
    StepOwner* without = MakeStepOwner("Without", 100);
    EXPECT_FALSE(without->HasVerticalBlankWait());

    CRteRunnableInputObject::SetDisplayModuleFolder(VISUALKIT_WITH_WAIT_DIR);
    m_clock.SetMilliseconds(1000);
    SetNextTarget(1040);
    StepOwner* with = MakeStepOwner("With", 100);
    ASSERT_TRUE(with->HasVerticalBlankWait());
    with->SetOnsetSync(1);
    ASSERT_EQ(RunFor(with), 0);
    // Opens the same module to read its fixture counters, which show a single wait call, given
    // target 1040.
    tessaly::Module display(std::filesystem::path(VISUALKIT_WITH_WAIT_DIR) / "VisualKit.qzn");
    auto lastTarget = display.SymbolAs<uint32_t (*)()>("VisualKitFixtureLastTarget");
    auto calls = display.SymbolAs<int32_t (*)()>("VisualKitFixtureCalls");
    ASSERT_NE(lastTarget, nullptr);
    EXPECT_EQ(lastTarget(), 1040u);
    EXPECT_EQ(calls(), 1);
}

TEST_F(RunSequenceTest, AWaitCollectsResponsesForItsDuration)
{
    TestKeyboard* keys = MakeKeyboard("Keys");
    m_clock.SetMilliseconds(1000);
    // The wait records the response at 1100 (RT 100, ACC 1) but still lasts its 400 ms, to 1400,
    // which also becomes the next target.
    auto* wait = new CWait();
    wait->SetName("Wait1");
    wait->SetDuration(400);
    wait->SetOnsetSync(0);
    CRtePtr<CInputMaskManager> manager;
    manager.Attach(wait->GetInputMaskManager());
    CRteObject* mask = keys->CreateInputMask("abc", "c", 1000, 1, 0, true, "", "", "", nullptr, nullptr);
    manager->Add(mask, "");
    m_onPass = [&](uint32_t now)
    {
        if (now == 1100)
            keys->Push('c', true, now);
    };
    ASSERT_EQ(RunFor(wait), 0);
    EXPECT_EQ(wait->GetOffsetTime(), 1400u);
    EXPECT_EQ(wait->GetRT(), 100);
    EXPECT_EQ(wait->GetACC(), 1);
    EXPECT_EQ(NextTarget(), 1400u);
}
