/*
 * Tests CClock through FakeClock and a small subclass: the rollover prompt that Init raises, how
 * the time left is formatted, reserved values, the XML clock report, the base class defaults, and
 * FakeClock's own control of time. Tests built on ClockTest install a ScriptedDialogBackend before
 * they run and remove it afterwards. Prompts are then answered from a queue and recorded rather
 * than shown, so a test can check both the answer's effect and the exact text, caption and style
 * of each request.
 */
#include "core/runtime/clock.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/rte_exception.h"
#include "platform/dialog/dialog.h"
#include "tests/fake_clock/fake_clock.h"

namespace
{

using tessaly::FakeClock;

// Answers the clock's prompt from a queue for the test's scope.
class ClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh backend per test means answers or requests left over from one test never reach
        // the next.
        m_dialogs = std::make_shared<tessaly::ScriptedDialogBackend>();
        tessaly::SetDialogBackend(m_dialogs);
    }
    // Clearing the backend here keeps the scripted one out of tests that don't use this fixture.
    void TearDown() override { tessaly::SetDialogBackend(nullptr); }

    std::shared_ptr<tessaly::ScriptedDialogBackend> m_dialogs;
};

// Init prompts only when the minutes left are strictly below the threshold. With the default 240,
// 240 gives no prompt and 239 does. With a threshold of -1, -1 gives no prompt and -2^40 does.
// Answering No lets Init return 1 either way.
TEST_F(ClockTest, RolloverPromptOnlyBelowTheThreshold)
{
    struct Case
    {
        int64_t minutesLeft;
        // A threshold of 0 leaves the clock's own setting alone rather than storing 0.
        int threshold; // 0: the default of 240
        bool prompted;
    };
    const Case cases[] = {
        {240, 0, false}, {239, 0, true}, {-5, 0, true},   {1'000'000, 0, false},
        {10, 10, false}, {9, 10, true},  {-1, -1, false}, {int64_t{-1} << 40, -1, true},
    };
    for (const Case& c : cases)
    {
        FakeClock clock;
        if (c.threshold != 0)
            clock.SetNumberOfMinutesUntilRollover(c.threshold);
        clock.SetMinutesUntilRollover(c.minutesLeft);
        // One No is queued on every pass whether or not a prompt comes, so the answer has to be
        // used up when it isn't, or the next case would find two in the queue.
        m_dialogs->PushAnswer(tessaly::DialogIdNo);
        EXPECT_EQ(clock.Init(), 1);
        EXPECT_EQ(clock.GetRolloverWarningCount(), c.prompted ? 1 : 0) << c.minutesLeft << " " << c.threshold;
        if (!c.prompted)
            m_dialogs->Show({}); // use up the unused answer
    }
}

TEST_F(ClockTest, PromptTextDropsTheDaysAndYesAborts)
{
    FakeClock clock;
    clock.SetMinutesUntilRollover(100);
    // This is 26 hours, 5 minutes and 7 seconds. The text shows hours as 02 because whole days are
    // dropped.
    clock.SetTimeUntilRolloverSeconds(26 * 3600 + 5 * 60 + 7);
    m_dialogs->PushAnswer(tessaly::DialogIdYes);
    try
    {
        clock.Init();
        FAIL() << "yes must abort";
    }
    catch (const CRteException& e)
    {
        // Answering Yes makes Init throw error 10062 as a non-fatal exception.
        EXPECT_EQ(e.ErrNum(), 10062u);
        EXPECT_FALSE(e.IsFatal());
        EXPECT_STREQ(e.ErrMsg(), "User opted to abort experiment because of system clock rollover warning.");
    }
    // Exactly one request is recorded, so Init shows the prompt once.
    const auto requests = m_dialogs->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text,
              "The system clock will be rolling over in hours: 02, minutes: 05, seconds: 07 and it "
              "is advised that you restart your computer now.\n\nWould you like to exit the "
              "experiment now?");
    EXPECT_EQ(requests[0].caption, "Abort Experiment?");
    EXPECT_EQ(requests[0].style, uint32_t{tessaly::DialogYesNo | tessaly::DialogIconExclamation});
}

TEST(ClockFormatTest, TimeUntilRollover)
{
    // The hours wrap at 24. A full day prints as zeros, and 49 days plus 17:02:47 prints only
    // 17:02:47.
    EXPECT_EQ(FormatTimeUntilRollover(0), "hours: 00, minutes: 00, seconds: 00");
    EXPECT_EQ(FormatTimeUntilRollover(23 * 3600 + 59 * 60 + 59), "hours: 23, minutes: 59, seconds: 59");
    EXPECT_EQ(FormatTimeUntilRollover(24 * 3600), "hours: 00, minutes: 00, seconds: 00");
    EXPECT_EQ(FormatTimeUntilRollover(int64_t{49} * 86400 + 17 * 3600 + 2 * 60 + 47),
              "hours: 17, minutes: 02, seconds: 47");
}

// When OnInit reports 0, Init still returns 1, calls OnInit once and skips the rollover check,
// even with 1 minute left.
TEST_F(ClockTest, FailedInitStillReportsSuccessWithoutPrompt)
{
    FakeClock clock;
    clock.SetOnInitResult(0);
    clock.SetMinutesUntilRollover(1);
    EXPECT_EQ(clock.Init(), 1);
    EXPECT_EQ(clock.GetInitCount(), 1);
    EXPECT_EQ(clock.GetRolloverWarningCount(), 0);
    EXPECT_TRUE(m_dialogs->Requests().empty());
}

TEST_F(ClockTest, NobodyToAskTakesTheDefaultAnswer)
{
    // The prompt's default button is Yes: a run nobody watches stops rather
    // than run into a counter that wraps.
    FakeClock clock;
    // No answer is queued here, so the scripted backend falls back to the prompt's default button.
    clock.SetMinutesUntilRollover(3);
    EXPECT_THROW(clock.Init(), CRteException);
}

TEST(ClockReservedTest, ValuesAndTexts)
{
    FakeClock clock;
    // An index never set reads as 0 and an empty string. A later set replaces the earlier value,
    // and negative indices are accepted like any other.
    EXPECT_EQ(clock.GetReservedValue(7), 0);
    EXPECT_EQ(clock.GetReservedValueString(7), "");
    clock.SetReservedValue(7, 11);
    clock.SetReservedValue(7, -12);
    EXPECT_EQ(clock.GetReservedValue(7), -12);
    clock.SetReservedValue(-3, 5);
    EXPECT_EQ(clock.GetReservedValue(-3), 5);
    EXPECT_EQ(clock.GetReservedValue(3), 0);
    clock.SetReservedValueString(1001, "first");
    clock.SetReservedValueString(1001, "second");
    EXPECT_EQ(clock.GetReservedValueString(1001), "second");
    // Numbers and strings live in separate maps, so a string stored under 1001 leaves the number
    // under 1001 at 0.
    EXPECT_EQ(clock.GetReservedValue(1001), 0) << "the two maps are separate";
}

TEST(ClockReportTest, SaveClockInfoWritesThreeProperties)
{
    FakeClock clock;
    clock.SetScale(1.5);
    // This only checks that a null node is accepted without effect.
    clock.SaveClockInfo(XmlNode()); // a null node: nothing to do

    XmlNode root;
    auto document = PersistXML_CreateDocument("Clock", true, &root);
    ASSERT_TRUE(document.has_value());
    clock.SaveClockInfo(root);
    // The report writes three Property elements in a fixed order: Description, Guid, then Scale.
    // Each has a PropertyName and a typed PropertyValue, and the scale of 1.5 is written as the r8
    // text "1.5".
    const auto properties = root.SelectNodes("Property");
    ASSERT_EQ(properties.size(), 3u);
    const char* names[] = {"Description", "Guid", "Scale"};
    const char* values[] = {"Fake clock", "{5E7A1C3D-0B2F-4C8E-9D61-7F3A2B4C5D6E}", "1.5"};
    const char* types[] = {"string", "string", "r8"};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(properties[i].SelectSingleNode("PropertyName").GetText(), names[i]);
        const XmlNode value = properties[i].SelectSingleNode("PropertyValue");
        EXPECT_EQ(value.GetText(), values[i]);
        EXPECT_EQ(value.GetDataType(), types[i]);
    }
}

// A clock that only counts milliseconds, to see the base's microseconds.
class MillisecondClock final : public CClock
{
public:
    // The value GetTimeMillisec returns, set directly by the tests.
    uint32_t m_ms = 0;
    // The number of times OnSetScale has run.
    int m_scaleHooks = 0;
    // The scale GetScale reported inside the hook. It shows that SetScale stores the new value
    // before calling OnSetScale.
    double m_scaleSeenByHook = 0;

    int OnInit() override { return 1; }
    void Start() override {}
    void Stop() override {}
    bool Pause() override { return false; }
    bool Resume() override { return false; }
    int OnUnInit() override { return 0; }
    std::string GetInformation() override { return {}; }
    // This is far above the default threshold of 240, so nothing about this clock's rollover would
    // prompt.
    int64_t GetNumberOfMinutesUntilRollover() override { return 100000; }
    uint32_t GetTimeMillisec() override { return m_ms; }
    const GUID& GetGuid() const override { return m_guid; }
    std::string GetStartTimeNative() override { return {}; }
    bool IsPaused() const override { return false; }
    void OnSetScale() override
    {
        ++m_scaleHooks;
        m_scaleSeenByHook = GetScale();
    }

private:
    GUID m_guid{0x0000abcd, 0x12, 0xef, {1, 2, 3, 4, 5, 6, 7, 0xfe}};
};

TEST(ClockBaseTest, DefaultsOfTheBase)
{
    MillisecondClock clock;
    clock.m_ms = 0xFFFFFFFFu;
    // The base derives microseconds as milliseconds times 1000 in 64 bits, so the 32-bit maximum
    // of milliseconds gives 4294967295000 with no wrap.
    EXPECT_EQ(clock.GetTimeMicrosec(), uint64_t{0xFFFFFFFFu} * 1000u);
    EXPECT_EQ(clock.GetTime(), 0u);
    EXPECT_EQ(clock.GetScale(), 1.0);
    EXPECT_EQ(clock.GetRolloverWarningMinutes(), 240);
    EXPECT_EQ(clock.GetDescription(), "");
    EXPECT_EQ(clock.GetGuidString(), "{0000ABCD-0012-00EF-0102-0304050607FE}");
    clock.SetScale(2.5);
    // SetScale calls the hook exactly once, and the hook already sees 2.5.
    EXPECT_EQ(clock.m_scaleHooks, 1);
    EXPECT_EQ(clock.m_scaleSeenByHook, 2.5);
    clock.ResetScale(); // the base leaves the scale to implementations
    EXPECT_EQ(clock.GetScale(), 2.5);

    clock.SetZeroTime(77);
    EXPECT_EQ(clock.GetZeroTime(), 77u);
    CDateTime start;
    start.SetValue(1'700'000'000);
    clock.SetDateTimeStart(start);
    EXPECT_EQ(clock.GetDateTimeStart().GetValue(), 1'700'000'000);
    ClockSystemTime systemStart;
    // No system start time has been set, so the year reads 0.
    clock.GetSystemTimeStart(systemStart);
    EXPECT_EQ(systemStart.year, 0);
    clock.UnInit();
}

TEST(FakeClockTest, SetAdvanceScaleAndPause)
{
    FakeClock clock;
    EXPECT_EQ(clock.GetTime(), 0u);
    clock.AdvanceMilliseconds(10);
    EXPECT_EQ(clock.GetTimeMillisec(), 10u);
    clock.AdvanceMicroseconds(1500);
    // 10 ms plus 1500 µs is 11500 µs. GetTime gives whole milliseconds, so it truncates this to
    // 11.
    EXPECT_EQ(clock.GetTimeMicrosec(), 11'500u);
    EXPECT_EQ(clock.GetTime(), 11u);

    clock.SetScale(2.0);
    clock.AdvanceMilliseconds(100);
    // A scale of 2.0 halves each advance, so 100 ms adds 50000 µs: 11500 + 50000 = 61500.
    EXPECT_EQ(clock.GetTimeMicrosec(), 61'500u) << "half speed from the change on";
    clock.ResetScale();
    EXPECT_EQ(clock.GetScale(), 1.0);
    clock.AdvanceMilliseconds(100);
    EXPECT_EQ(clock.GetTimeMicrosec(), 161'500u);

    // Pause and Resume return true only when they change the state. While paused, advancing adds
    // nothing.
    EXPECT_TRUE(clock.Pause());
    EXPECT_FALSE(clock.Pause());
    EXPECT_TRUE(clock.IsPaused());
    clock.AdvanceMilliseconds(1000);
    EXPECT_EQ(clock.GetTimeMicrosec(), 161'500u);
    EXPECT_TRUE(clock.Resume());
    EXPECT_FALSE(clock.Resume());
    clock.AdvanceMilliseconds(1);
    EXPECT_EQ(clock.GetTimeMicrosec(), 162'500u);

    clock.SetMilliseconds(5);
    EXPECT_EQ(clock.GetTimeMicrosec(), 5000u);
    // Milliseconds wrap at 32 bits, microseconds go on.
    clock.SetMicroseconds(uint64_t{0x100000000} * 1000u + 7000u);
    EXPECT_EQ(clock.GetTime(), 7u);
    EXPECT_EQ(clock.GetTimeMicrosec(), uint64_t{0x100000000} * 1000u + 7000u);
}

TEST(FakeClockTest, AdvancePerRead)
{
    FakeClock clock;
    clock.SetAdvancePerRead(250);
    // Each read returns the current time and then advances it by 250 µs divided by the scale.
    EXPECT_EQ(clock.GetTimeMicrosec(), 0u);
    EXPECT_EQ(clock.GetTimeMicrosec(), 250u);
    EXPECT_EQ(clock.GetTimeMicrosec(), 500u);
    clock.SetScale(0.5); // reading at double speed from here on
    // The step of 250 µs was already taken at the old scale after the read that gave 500, so this
    // read gives 750. After it, the step is 500, which gives 1250 next.
    EXPECT_EQ(clock.GetTimeMicrosec(), 750u);
    EXPECT_EQ(clock.GetTimeMicrosec(), 1250u);
    clock.Pause();
    // While paused, a read does not advance the time, so two reads in a row are equal.
    EXPECT_EQ(clock.GetTimeMicrosec(), clock.GetTimeMicrosec());
}

} // namespace
