// The display stimulus base: the sync-aligned release time at its
// boundaries, the preparation step's errors and diagnostic values, the
// segment copy alignment time and the display's current stimulus.
#include <gtest/gtest.h>

#include <memory>

#include "core/runtime/runtime_state.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/stimuli/stim_display.h"
#include "platform/dialog/dialog.h"

using namespace displaytest;

namespace
{

class PlainStim : public CStimDisplay
{
public:
    int draws = 0;
    void Draw(CCanvas*) override { ++draws; }
    using CStimDisplay::Shutdown;
};

class StimDisplayTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        CStimDisplay::ResetPrepSetting();
    }
    // A stimulus on a display whose last blank and period are known.
    PlainStim* StimOn(TestDisplay* device)
    {
        auto* stim = new PlainStim();
        stim->SetDisplayDevice(device);
        return stim;
    }
};

TEST_F(StimDisplayTest, SyncAlignedTimeTable)
{
    struct Case
    {
        const char* name;
        uint64_t lastBlank; // µs
        bool flipping;
        uint32_t target;  // ms
        uint32_t release; // ms
    };
    // 50 Hz: a period of 20 000 µs; alignment 25 % of it, 5 000 µs.
    const Case cases[] = {
        {"target on the blank", 1000000, false, 1000, 997},
        {"alignment after the blank keeps it", 1000000, false, 1005, 997},
        {"1 µs past the alignment takes the next", 999999, false, 1005, 1016},
        {"1 ms inside the alignment keeps it", 999999, false, 1004, 996},
        {"target before the last blank", 1000000, false, 990, 1017},
        {"five periods ahead", 1000000, false, 1100, 1097},
        {"just past a later blank", 1000000, false, 1101, 1097},
        {"flipping releases by the sync adjustment", 1000000, true, 1000, 990},
        {"flipping, next blank", 1000000, true, 1010, 1010},
    };
    CRtePtr<PlainStim> stim;
    stim.Attach(new PlainStim());
    int n = 0;
    for (const Case& c : cases)
    {
        TestDisplay* device = MakeDevice("Display" + std::to_string(++n));
        device->SetCalculatedRefreshDuration(20.0);
        stim->SetDisplayDevice(device);
        device->AddVerticalBlankTime(c.lastBlank);
        device->SetFlippingEnabled(c.flipping);
        stim->SetOnsetSync(1);
        EXPECT_EQ(stim->CalcSyncAlignedTime(c.target), c.release) << c.name;
        EXPECT_EQ(stim->GetAdjustedTargetOnsetTime(c.target), c.release) << c.name;
        stim->SetOnsetSync(0);
        EXPECT_EQ(stim->GetAdjustedTargetOnsetTime(c.target), c.target - 1) << c.name;
    }
}

TEST_F(StimDisplayTest, WithoutClockDeviceOrBlankTheTargetStays)
{
    TestDisplay* device = MakeDevice();
    CRtePtr<PlainStim> stim;
    stim.Attach(StimOn(device));
    // No blank recorded yet: the target is taken for the blank (and the wait
    // does not go to the end of the clock's range).
    EXPECT_EQ(stim->CalcSyncAlignedTime(5000), 4997u);
    device->AddVerticalBlankTime(1000000);
    EXPECT_EQ(stim->CalcSyncAlignedTime(5005), 5013u) << "a 16.7 ms period from the blank";
    qzxSetRealtimeClock(nullptr);
    EXPECT_EQ(stim->CalcSyncAlignedTime(5000), 5000u);
    qzxSetRealtimeClock(m_clock.get());
    stim->ReleaseGdiObjects();
    EXPECT_EQ(stim->CalcSyncAlignedTime(5000), 5000u);
}

TEST_F(StimDisplayTest, PreparationWithoutFlippingOrSegmentsDrawsNothing)
{
    TestDisplay* device = MakeDevice();
    CRtePtr<PlainStim> stim;
    stim.Attach(StimOn(device));
    device->SetReservedValue(kStimReservedDrawStart, 77);
    stim->DoActionPriorToOnsetSync();
    EXPECT_EQ(stim->draws, 0);
    EXPECT_EQ(device->GetReservedValue(kStimReservedDrawStart), 0) << "the values are cleared first";
}

TEST_F(StimDisplayTest, FlippingNeedsOnsetSync)
{
    TestDisplay* device = MakeDevice();
    device->SetFlippingEnabled(true);
    CRtePtr<PlainStim> stim;
    stim.Attach(StimOn(device));
    stim->SetOnsetSync(0);
    EXPECT_EQ(ErrorOf([&] { stim->DoActionPriorToOnsetSync(); }), 11074);
    EXPECT_EQ(stim->draws, 0);
}

TEST_F(StimDisplayTest, ADisplayThatNeverTakesAFrameIsTooBusy)
{
    // Never opened: no flip chain, so never ready. A millisecond passes
    // with each clock reading, so five seconds pass quickly.
    TestDisplay* device = MakeDevice();
    device->SetFlippingEnabled(true);
    CRtePtr<PlainStim> stim;
    stim.Attach(StimOn(device));
    m_time.SetStepNs(1000000);
    try
    {
        stim->DoActionPriorToOnsetSync();
        FAIL() << "no error";
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 11102u);
        const std::string message = e.ErrMsg();
        EXPECT_EQ(message.rfind("Display is too busy: ", 0), 0u) << message;
        // The display's state line closes the message: no surfaces, no
        // flips, no target request.
        EXPECT_NE(message.find(", 0, 0, 0, 0, 0, 0, 255, 0, -1"), std::string::npos) << message;
    }
    EXPECT_EQ(stim->draws, 0);
}

TEST_F(StimDisplayTest, FlippingDrawsInsideTheRefreshWindow)
{
    TestDisplay* device = OpenDevice("Display", 1, 640, 480);
    ASSERT_EQ(device->CreateSurfaces(), 0);
    device->SetFlippingEnabled(true);
    CRtePtr<PlainStim> stim;
    stim.Attach(new PlainStim());
    ASSERT_EQ(stim->DisplayDevice(), device);
    stim->DoActionPriorToOnsetSync();
    EXPECT_EQ(stim->draws, 1);
    const int64_t next = device->GetReservedValue(kStimReservedNextRefresh);
    const int64_t drawn = device->GetReservedValue(kStimReservedDrawStart);
    const int64_t period = device->GetReservedValue(kStimReservedRefreshMicro);
    ASSERT_GT(period, 0);
    // After the update threshold (half a refresh before the blank), before
    // the stimulus threshold (0.3 of a refresh before it).
    EXPECT_GT(drawn, next - period / 2 - period);
    EXPECT_LT(drawn, next);
    EXPECT_LE(drawn, device->GetReservedValue(kStimReservedDrawEnd));
    EXPECT_EQ(device->GetReservedValue(kStimReservedSegmentRight), 0) << "no band when flipping";
}

TEST_F(StimDisplayTest, SegmentCopyAlignmentTimeTruncatesTowardZero)
{
    CRtePtr<PlainStim> stim;
    stim.Attach(new PlainStim());
    stim->SetSegmentCopyAlignmentTime(-1500);
    EXPECT_EQ(stim->GetSegmentCopyAlignmentTime(), -1);
    EXPECT_EQ(stim->GetSegmentCopyAlignmentTimeMicro(), -1500);
    stim->SetSegmentCopyAlignmentTime(2999);
    EXPECT_EQ(stim->GetSegmentCopyAlignmentTime(), 2);
    stim->ResetLoggingProperties();
    EXPECT_EQ(stim->GetSegmentCopyAlignmentTimeMicro(), 0);
}

TEST_F(StimDisplayTest, DisplayNameNeedsAnOpenDisplay)
{
    CRtePtr<PlainStim> none;
    none.Attach(new PlainStim());
    EXPECT_EQ(ErrorOf([&] { none->GetDisplayName(); }), 11073);
    TestDisplay* device = OpenDevice("Screen", 1, 640, 480);
    CRtePtr<PlainStim> stim;
    stim.Attach(new PlainStim());
    EXPECT_EQ(stim->GetDisplayName(), "Screen");
    device->SetRTAdjustment(4);
    stim->SetRTAdjustment(3);
    EXPECT_EQ(stim->GetRTAdjustmentTotal(), 7);
}

TEST_F(StimDisplayTest, TheDisplayLetsGoOfAStimulusThatShutsDown)
{
    TestDisplay* device = OpenDevice("Display", 1, 640, 480);
    auto* stim = new PlainStim();
    device->SetCurrentStimDisplay(stim);
    stim->Shutdown();
    CRtePtr<CRteObject> current;
    current.Attach(device->GetCurrentStimDisplay());
    EXPECT_EQ(current.Get(), nullptr);
    stim->Release();
}

// The person at the abort confirmation takes their time and answers No,
// while a stimulus waits for its frame's window: the wait goes on as if
// the run had not been held, aiming at a refresh after the answer; a
// display that never takes a frame is still too busy after five seconds
// of its own.
class StimDisplaySlowNo : public tessaly::ScriptedDialogBackend
{
public:
    StimDisplaySlowNo(VirtualTime& time, int64_t ns) : m_time(time), m_ns(ns) {}
    tessaly::DialogResult Show(const tessaly::DialogRequest& request) override
    {
        m_time.Source()->Advance(m_ns);
        ++asked;
        return ScriptedDialogBackend::Show(request);
    }
    int asked = 0;

private:
    VirtualTime& m_time;
    int64_t m_ns;
};

TEST_F(StimDisplayTest, TheTimeAtADeclinedAbortConfirmationIsNotTheDisplays)
{
    constexpr int64_t kStimDisplayHeldNs = 8000000000;
    for (const bool ready : {true, false})
    {
        SCOPED_TRACE(ready ? "a display that takes frames" : "a display that never does");
        TestDisplay* device = ready ? OpenDevice("Display", 1, 640, 480) : MakeDevice("Blind");
        if (ready)
        {
            ASSERT_EQ(device->CreateSurfaces(), 0);
        }
        else
            m_time.SetStepNs(1000000);
        device->SetFlippingEnabled(true);
        CRtePtr<PlainStim> stim;
        stim.Attach(StimOn(device));
        auto dialog = std::make_shared<StimDisplaySlowNo>(m_time, kStimDisplayHeldNs);
        dialog->PushAnswer(tessaly::DialogIdNo);
        tessaly::SetDialogBackend(dialog);
        qzxSetSystemAbortWatchState(1);
        const uint64_t start = m_clock->GetTimeMicrosec();
        const int32_t error = ErrorOf([&] { stim->DoActionPriorToOnsetSync(); });
        const uint64_t end = m_clock->GetTimeMicrosec();
        tessaly::SetDialogBackend(nullptr);
        qzxSetSystemAbortWatchState(0);
        EXPECT_EQ(dialog->asked, 1);
        if (ready)
        {
            EXPECT_EQ(error, 0);
            EXPECT_EQ(stim->draws, 1);
            // Drawn in the window of a refresh after the answer.
            const int64_t next = device->GetReservedValue(kStimReservedNextRefresh);
            const int64_t drawn = device->GetReservedValue(kStimReservedDrawStart);
            const int64_t period = device->GetReservedValue(kStimReservedRefreshMicro);
            EXPECT_GT(drawn, static_cast<int64_t>(start) + kStimDisplayHeldNs / 1000);
            EXPECT_GT(drawn, next - period / 2 - period);
            EXPECT_LT(drawn, next);
        }
        else
        {
            EXPECT_EQ(error, 11102);
            EXPECT_EQ(stim->draws, 0);
            EXPECT_GT(end - start, static_cast<uint64_t>(kStimDisplayHeldNs / 1000) + 5000000);
        }
    }
}

} // namespace
