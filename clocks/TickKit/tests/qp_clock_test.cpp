// The performance-counter clock over a fake counter: rates, scale, pause,
// frequency changes, wraps and its reports.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "clocks/TickKit/qp_clock.h"
#include "clocks/TickKit/tickkit_clock_source.h"
#include "clocks/common/clock_report.h"
#include "common/persist_xml.h"
#include "core/runtime/runtime_state.h"
#include "platform/clock/counter.h"
#include "platform/xml/xml_document.h"

using tessaly::FakeCounter;
using tessaly::ScopedCounterForTesting;
using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{

constexpr uint64_t kFrequency = 10'000'000; // ticks per second: 10,000 per ms

class QpClockTest : public ::testing::Test
{
protected:
    // Starts at 5,000,000,000 ticks, 500 s into the counter at kFrequency.
    FakeCounter m_counter{kFrequency, 5'000'000'000ull};
    ScopedCounterForTesting m_scope{m_counter};

    void AdvanceMs(uint64_t ms) { m_counter.Advance(ms * 10'000); }
};

TEST_F(QpClockTest, ReadsBeforeInitCountFromTheCountersOrigin)
{
    // Without Init the start counter is 0, so the whole counter is read: 5,000,000,000 / 10,000 =
    // 500,000 ms.
    CQPClock clock;
    EXPECT_EQ(clock.GetTimeMillisec(), 500'000u);
    EXPECT_EQ(clock.GetTimeMicrosec(), 500'000'000u);
}

TEST_F(QpClockTest, CountsMillisecondsAndMicrosecondsFromStart)
{
    CQPClock clock;
    ASSERT_EQ(clock.Init(), 1);
    AdvanceMs(7);
    // The 7 ms before Start are not counted.
    clock.Start();
    EXPECT_EQ(clock.GetTimeMillisec(), 0u);
    AdvanceMs(250);
    m_counter.Advance(3); // 0.3 us: truncated
    EXPECT_EQ(clock.GetTimeMillisec(), 250u);
    EXPECT_EQ(clock.GetTime(), 250u);
    EXPECT_EQ(clock.GetTimeMicrosec(), 250'000u);
    // One microsecond is 10 ticks; with the 3 left over, 2,500,013 ticks read as 250,001 us.
    m_counter.AdvanceMicroseconds(1);
    EXPECT_EQ(clock.GetTimeMicrosec(), 250'001u);
    // Stop records the end but the clock keeps counting.
    clock.Stop();
    AdvanceMs(10);
    EXPECT_EQ(clock.GetTimeMillisec(), 260u);
}

TEST_F(QpClockTest, ScaleSlowsBothGettersAndResetRestoresRateOne)
{
    CQPClock clock;
    clock.Init();
    clock.Start();
    // At scale 2 the factors halve: 1,000,000 ticks read as 50 ms and 50,000 us.
    clock.SetScale(2.0);
    AdvanceMs(100);
    EXPECT_EQ(clock.GetTimeMillisec(), 50u);
    EXPECT_EQ(clock.GetTimeMicrosec(), 50'000u);
    clock.ResetScale();
    EXPECT_DOUBLE_EQ(clock.GetScale(), 1.0);
    // The same elapsed ticks at factor one show the full 100 ms.
    EXPECT_EQ(clock.GetTimeMillisec(), 100u);
}

TEST_F(QpClockTest, PauseHoldsTheTimeAndResumeSkipsThePausedSpan)
{
    CQPClock clock;
    clock.Init();
    clock.Start();
    AdvanceMs(40);
    EXPECT_TRUE(clock.Pause());
    EXPECT_TRUE(clock.IsPaused());
    AdvanceMs(60);
    // The reading holds at the pause counter while the counter moves on.
    EXPECT_EQ(clock.GetTimeMillisec(), 40u);
    EXPECT_TRUE(clock.Pause()); // a second pause changes nothing
    AdvanceMs(40);
    EXPECT_EQ(clock.GetTimeMillisec(), 40u);
    EXPECT_TRUE(clock.Resume());
    EXPECT_FALSE(clock.IsPaused());
    AdvanceMs(10);
    EXPECT_EQ(clock.GetTimeMillisec(), 50u); // 100 ms behind the 150 ms that passed
    EXPECT_TRUE(clock.Resume());             // resuming a running clock changes nothing
    EXPECT_EQ(clock.GetTimeMillisec(), 50u);
}

TEST_F(QpClockTest, AFrequencyChangeIsRecordedAndSwitchesTheFactors)
{
    CQPClock clock;
    clock.Init();
    clock.Start();
    AdvanceMs(100);
    // The single entry Init made.
    ASSERT_EQ(clock.GetFrequencyChanges().size(), 1u);

    // The same counter value at half the rate: the elapsed ticks are now
    // converted at the new rate, so the time jumps to twice its value.
    FakeCounter slower(kFrequency / 2, m_counter.Value());
    ScopedCounterForTesting swap(slower);
    // 1,000,000 elapsed ticks at 5,000 ticks per ms give 200 ms.
    EXPECT_EQ(clock.GetTimeMillisec(), 200u);
    ASSERT_EQ(clock.GetFrequencyChanges().size(), 2u);
    const CFrequencyChange& change = clock.GetFrequencyChanges()[1];
    EXPECT_EQ(change.frequency, static_cast<int64_t>(kFrequency / 2));
    // The elapsed count at the change: 100 ms at the old 10,000 ticks per ms.
    EXPECT_EQ(change.current, 1'000'000);
    // Reading again at the same frequency records nothing more.
    EXPECT_EQ(clock.GetTimeMillisec(), 200u);
    EXPECT_EQ(clock.GetFrequencyChanges().size(), 2u);
    XmlDocument info;
    ASSERT_TRUE(info.LoadText(clock.GetInformation()));
    // The report lists both entries.
    EXPECT_EQ(info.AsNode().SelectNodes("Clock/FrequencyChanges/FrequencyChange").size(), 2u);
}

// Readers on other threads while the clock is paused and resumed: every
// reading sees one whole state, before or after a change, so no reader's
// time ever goes back or jumps by a paused span it should have skipped.
TEST_F(QpClockTest, ReadingsDuringPausesAndResumesAreNeverTorn)
{
    CQPClock clock;
    ASSERT_EQ(clock.Init(), 1);
    clock.Start();
    constexpr int kCycles = 20000;
    constexpr uint64_t kRunningTicks = 100; // 10 us counted per cycle
    constexpr uint64_t kPausedTicks = 1000; // 100 us skipped per cycle
    std::atomic<bool> done{false};
    std::atomic<int> backwards{0};
    std::atomic<int> beyond{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back(
            [&]
            {
                uint64_t last = 0;
                uint32_t lastMs = 0;
                while (!done.load())
                {
                    const uint64_t us = clock.GetTimeMicrosec();
                    const uint32_t ms = clock.GetTimeMillisec();
                    if (us < last || ms < lastMs)
                        ++backwards;
                    // The final time is 20,000 cycles times 100 ticks over 10 ticks per us,
                    // 200,000 us; any reading above it counted a paused span.
                    if (us > kCycles * kRunningTicks / 10)
                        ++beyond;
                    last = us;
                    lastMs = ms;
                }
            });
    for (int i = 0; i < kCycles; ++i)
    {
        // Each pause and resume publishes while readers read without the lock.
        clock.Pause();
        m_counter.Advance(kPausedTicks);
        clock.Resume();
        m_counter.Advance(kRunningTicks);
    }
    done = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_EQ(beyond.load(), 0);
    EXPECT_EQ(clock.GetTimeMicrosec(), kCycles * kRunningTicks / 10);
}

TEST_F(QpClockTest, ACounterBelowTheStartIsTakenAsAWrap)
{
    // Ten thousand ticks below the top of the signed range.
    m_counter.Set(static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - 10'000);
    CQPClock clock;
    clock.Init();
    clock.Start();
    m_counter.Set(20'000); // went past the top and started again
    // carry = max - start; start = 0; the time is carry + now.
    EXPECT_EQ(clock.GetTimeMicrosec(), (10'000u + 20'000u) / 10u);
}

TEST_F(QpClockTest, MillisecondsWrapAfter32BitsMicrosecondsDoNot)
{
    CQPClock clock;
    clock.Init();
    clock.Start();
    // The largest 32-bit value; one more millisecond wraps that reading to 0, while microseconds
    // keep the full count.
    AdvanceMs(4'294'967'295ull);
    EXPECT_EQ(clock.GetTimeMillisec(), 4'294'967'295u);
    AdvanceMs(1);
    EXPECT_EQ(clock.GetTimeMillisec(), 0u);
    EXPECT_EQ(clock.GetTimeMicrosec(), 4'294'967'296'000ull);
}

TEST_F(QpClockTest, InitRecordsCounterFrequencyAndOneFrequencyEntry)
{
    CQPClock clock;
    ASSERT_EQ(clock.Init(), 1);
    // The initial counter in decimal.
    EXPECT_EQ(clock.GetStartTimeNative(), "5000000000");
    // The high half of 5,000,000,000 is 1.
    EXPECT_EQ(clock.GetReservedValue(1001), 1);
    EXPECT_EQ(static_cast<uint32_t>(clock.GetReservedValue(1002)), 705'032'704u); // 5e9 - 2^32
    EXPECT_EQ(clock.GetReservedValue(1003), 0);
    EXPECT_EQ(clock.GetReservedValue(1004), 10'000'000);
    XmlDocument info;
    ASSERT_TRUE(info.LoadText(clock.GetInformation()));
    EXPECT_EQ(PersistXML_GetText(info.AsNode(), "Clock/Description", ""), "Tessaly Primary Realtime Clock");
    EXPECT_EQ(info.AsNode().SelectNodes("Clock/FrequencyChanges/FrequencyChange").size(), 1u);
    const std::string date = PersistXML_GetText(info.AsNode(), "Clock/StartTime/DateUtc", "");
    ASSERT_FALSE(date.empty());
    // A date alone for a time at UTC midnight, else a full time ending in Z, as the date-text test
    // shows.
    EXPECT_TRUE(date.size() == 10 || date.back() == 'Z') << date;
    EXPECT_GT(clock.GetNumberOfMinutesUntilRollover(), 240);
}

TEST_F(QpClockTest, SaveClockInfoWritesTheFivePropertiesInOrder)
{
    CQPClock clock;
    clock.Init();
    std::optional<XmlDocument> report = PersistXML_CreateDocument("Clock", true);
    ASSERT_TRUE(report);
    clock.SaveClockInfo(report->GetDocumentElement());
    // The property names in document order.
    const std::vector<XmlNode> names = report->AsNode().SelectNodes("Clock/Property/PropertyName");
    std::vector<std::string> texts;
    for (const XmlNode& n : names)
        texts.push_back(n.GetText());
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Description", "Scale", "StartTimestamp", "StartDateUtc", "Guid"}));
    EXPECT_EQ(PersistXML_GetText(report->AsNode(), "Clock/Property[5]/PropertyValue", ""),
              "{10343DBD-55BE-45C7-AA62-A5239F6918AB}");
    clock.SaveClockInfo(XmlNode()); // a null node is ignored
}

TEST_F(QpClockTest, CopiesCarryTheCountingStateAndTheChangeList)
{
    CQPClock clock;
    clock.Init();
    clock.Start();
    AdvanceMs(30);
    // The copy carries start and frequency, so it reads the same 30 ms.
    CQPClock copy(clock);
    EXPECT_EQ(copy.GetTimeMillisec(), 30u);
    EXPECT_EQ(copy.GetFrequencyChanges().size(), 1u);
}

TEST(TickKitClockSource, DefinitionAndCreationByGuidAndIndex)
{
    std::optional<XmlDocument> doc = PersistXML_CreateDocument("ClockDefinitions", false);
    ASSERT_TRUE(doc);
    XmlNode root = doc->GetDocumentElement();
    // A null node gives -1.
    EXPECT_EQ(tickkit::GetClockDefinitions(nullptr), -1);
    EXPECT_EQ(tickkit::GetClockDefinitions(&root), 1);
    EXPECT_EQ(tickkit::GetClockDefinitions(&root), 1); // appended twice
    EXPECT_EQ(root.SelectNodes("ClockDefinition").size(), 2u);
    EXPECT_EQ(PersistXML_GetText(root, "ClockDefinition/Filename", ""), "TickKit.qzn");

    GUID ours{};
    ASSERT_TRUE(ParseCanonicalGuid(CQPClock::kGuidText, ours));
    GUID other{};
    ASSERT_TRUE(ParseCanonicalGuid("{C6EA798E-9777-4db8-BDB7-E93C3B717FA0}", other));
    // Index 1, another clock's GUID or a null GUID give no clock.
    EXPECT_EQ(tickkit::CreateClock(&ours, 1), nullptr);
    EXPECT_EQ(tickkit::CreateClock(&other, 0), nullptr);
    EXPECT_EQ(tickkit::CreateClock(nullptr, 0), nullptr);
    CClock* clock = tickkit::CreateClock(&ours, 0);
    ASSERT_NE(clock, nullptr);
    // Creating again returns the same instance.
    EXPECT_EQ(tickkit::CreateClock(&ours, 0), clock);
    EXPECT_TRUE(clock->GetGuid() == ours);

    // Releasing uninstalls the module's own clock...
    qzxSetRealtimeClock(clock);
    tickkit::ReleaseClock();
    EXPECT_EQ(qzxGetRealtimeClock(), nullptr);
    // ...but leaves another module's installed clock alone.
    CQPClock foreign;
    // A clock of the module exists again, but the installed one belongs to someone else.
    ASSERT_NE(tickkit::CreateClock(&ours, 0), nullptr);
    qzxSetRealtimeClock(&foreign);
    tickkit::ReleaseClock();
    EXPECT_EQ(qzxGetRealtimeClock(), &foreign);
    qzxSetRealtimeClock(nullptr);
}

} // namespace

namespace
{

TEST(ClockDateText, TheUtcFormCarriesUtcWhateverTheLocalZone)
{
    // CET-1 puts local time an hour ahead of UTC, so a form built from local time would not match.
    setenv("TZ", "CET-1", 1);
    tzset();
    // A time at UTC midnight gives the date alone.
    EXPECT_EQ(FormatClockDateTextUtc(1709251200), "2024-03-01");
    EXPECT_EQ(FormatClockDateTextUtc(1709251200 + 13 * 3600 + 45 * 60 + 9), "2024-03-01T13:45:09Z");
    // One hour earlier is local midnight in CET but 23:00 in UTC, so the full form with Z is
    // given.
    EXPECT_EQ(FormatClockDateTextUtc(1709251200 - 3600), "2024-02-29T23:00:00Z"); // local midnight
    unsetenv("TZ");
    tzset();
}

} // namespace
