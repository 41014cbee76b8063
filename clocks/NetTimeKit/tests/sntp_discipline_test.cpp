// The polling thread's calibration and discipline in virtual time: a skewed
// counter, server steps, round-trip spikes and lost replies, thousands of
// polls per case.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "clocks/NetTimeKit/debug_output.h"
#include "clocks/NetTimeKit/sntp_client.h"
#include "clocks/NetTimeKit/sntp_discipline.h"
#include "clocks/NetTimeKit/sntp_timing_log.h"
#include "support/simulated_sntp_server.h"

namespace
{

constexpr int32_t kPoll = 500;

class DisciplineHarness
{
public:
    explicit DisciplineHarness(double skewPpm, int32_t logLevel = 1, uint32_t seed = 1)
        : m_world(10'000'000, seed)
    {
        m_world.SetCounterSkewPpm(skewPpm);
        SntpClientSettings settings;
        settings.server = "127.0.0.1";
        settings.pollInterval = kPoll;
        settings.logLevel = logLevel;
        m_client = std::make_unique<CSNTPClient>(settings, m_world.Counter());
        m_transport = m_world.CreateTransport();
        m_discipline = std::make_unique<CSntpDiscipline>(*m_client, *m_transport);
        m_previousSink = SetSntpDebugSink([](std::string_view) {});
    }
    ~DisciplineHarness() { SetSntpDebugSink(m_previousSink); }

    // Runs passes with the waits the discipline asks for; `beforePass` may
    // change the world. Checks after every pass that the frequency stays in
    // its bounds, the wait fits the state, and the time never runs back.
    void Run(int passes, const std::function<void(int)>& beforePass = {})
    {
        for (int i = 0; i < passes; ++i)
        {
            if (beforePass)
            {
                beforePass(i);
            }
            m_discipline->Pass();
            const int64_t f = m_client->GetTrueFrequency();
            ASSERT_GE(f, m_discipline->GetLowBound()) << "pass " << i;
            ASSERT_LE(f, m_discipline->GetHighBound()) << "pass " << i;
            const uint32_t wait = m_discipline->GetNextWait();
            const int state = m_discipline->GetState();
            const uint32_t byState = (state == 5 || state == 6)   ? kPoll / 10
                                     : (state == 1 || state == 2) ? kPoll
                                                                  : kPoll / 5;
            ASSERT_TRUE(wait == byState || wait == kPoll / 2 || wait == kPoll / 5)
                << "pass " << i << " state " << state;
            if (state == 0 && m_lastState != 0 && m_lastState != 7)
            {
                ++m_resets;
            }
            m_lastState = state;
            CheckMonotonic();
            m_world.AdvanceMs(wait);
            CheckMonotonic();
            m_maxErrorUs = i >= passes / 2 ? std::max(m_maxErrorUs, std::fabs(ErrorUs())) : m_maxErrorUs;
        }
    }

    // The clock against the server's time less the jumps it chose not to follow.
    double ErrorUs()
    {
        const uint64_t client = m_client->GetNtpTime();
        const uint64_t server =
            m_world.ServerUnitsNow() - static_cast<uint64_t>(m_discipline->GetJumpOffset());
        return sntp::MicrosecondsFromUnits(static_cast<double>(static_cast<int64_t>(client - server)));
    }

    void CheckMonotonic()
    {
        const uint64_t now = m_client->GetNtpTime();
        // Re-anchoring at a record a few hundred microseconds old with a new
        // rate may move the raw time back by nanoseconds, never more.
        if (m_lastTime != 0 && now + 17 < m_lastTime)
        {
            ++m_backSteps;
        }
        m_lastTime = std::max(m_lastTime, now);
    }

    CSimulatedSntpWorld m_world;
    std::unique_ptr<CSNTPClient> m_client;
    std::unique_ptr<ISntpTransport> m_transport;
    std::unique_ptr<CSntpDiscipline> m_discipline;
    SntpDebugSink m_previousSink;
    uint64_t m_lastTime = 0;
    int m_backSteps = 0;
    int m_resets = 0;
    int m_lastState = 0;
    double m_maxErrorUs = 0;
};

TEST(DisciplineTest, CalibrationMeasuresACounterThatRunsFast)
{
    DisciplineHarness h(20);
    ASSERT_TRUE(h.m_discipline->Startup());
    // The local time runs ahead: the offset falls by 20 us each second.
    EXPECT_NEAR(h.m_discipline->GetSlope(), -20, 0.5);
    EXPECT_GT(h.m_discipline->GetRSquared(), 0.7);
    EXPECT_GT(h.m_discipline->GetCalibrationPoints(), 100);
    const int64_t f = h.m_client->GetTrueFrequency();
    EXPECT_NEAR(static_cast<double>(f), 10'000'200.0, 5);
    EXPECT_NEAR(h.m_discipline->GetErrorBound(), 20, 0.5);
    EXPECT_EQ(h.m_discipline->GetReferenceFrequency(), f);
    EXPECT_NEAR(static_cast<double>(h.m_discipline->GetHighBound() - f), f * 60e-6, 20);
    EXPECT_NEAR(static_cast<double>(f - h.m_discipline->GetLowBound()), f * 60e-6, 20);
    // The clock now shows the server's time.
    EXPECT_LT(std::fabs(h.ErrorUs()), 20);
    // About 1.5 s of server time, plus the first 21 bursts.
    EXPECT_NEAR(static_cast<double>(h.m_world.NowNs()) / 1e9, 1.5, 0.1);
}

TEST(DisciplineTest, CalibrationWithoutAGoodFitKeepsTheWideBound)
{
    // Round trips that scatter by far more than the drift over 1.5 s.
    DisciplineHarness h(0);
    h.m_world.SetDelays(50'000, 60'000);
    ASSERT_TRUE(h.m_discipline->Startup());
    EXPECT_LT(h.m_discipline->GetRSquared(), 0.7);
    EXPECT_EQ(h.m_discipline->GetErrorBound(), 300);
    EXPECT_EQ(h.m_client->GetTrueFrequency(), 10'000'000);
    EXPECT_EQ(h.m_discipline->GetHighBound(), 10'009'000);
    EXPECT_EQ(h.m_discipline->GetLowBound(), 9'991'000);
}

struct Scenario
{
    const char* name;
    double skewPpm;
    uint64_t jitterNs;
    // Changes to the world before a pass (counted from 0).
    std::function<void(CSimulatedSntpWorld&, int)> event;
    // In the second half of the run. The discipline lets the offset wander
    // inside 100 us before it corrects; a change of drift takes it further.
    double maxErrorUs;
    bool expectJump;
    double expectedJumpUs;
    bool expectDiscards = false;
    bool expectTimeouts = false;
};

TEST(DisciplineTest, FollowsTheServerThroughSkewStepsSpikesAndLosses)
{
    const Scenario scenarios[] = {
        {"stable", 0, 5'000, {}, 110, false, 0},
        {"fast counter", 20, 5'000, {}, 110, false, 0},
        {"slow counter", -35, 5'000, {}, 110, false, 0},
        {"drift changes", 10, 5'000,
         [](CSimulatedSntpWorld& w, int pass)
         {
             if (pass == 300)
             {
                 w.SetCounterSkewPpm(14);
             }
         },
         400, false, 0},
        {"server steps ahead 1 ms", 5, 5'000,
         [](CSimulatedSntpWorld& w, int pass)
         {
             if (pass == 400)
             {
                 w.StepServerNs(1'000'000);
             }
         },
         110, true, 1000},
        {"server steps back 2 ms", -5, 5'000,
         [](CSimulatedSntpWorld& w, int pass)
         {
             if (pass == 400)
             {
                 w.StepServerNs(-2'000'000);
             }
         },
         110, true, -2000},
        {"round-trip spikes", 8, 5'000,
         [](CSimulatedSntpWorld& w, int pass)
         {
             w.SetPlanner(
                 [pass](uint64_t request, SimulatedReplyPlan& plan)
                 {
                     if (pass % 7 == 3 || request % 11 == 0)
                     {
                         plan.backDelayNs += 1'500'000;
                     }
                 });
         },
         110, false, 0, true},
        {"lost replies", -8, 5'000,
         [](CSimulatedSntpWorld& w, int pass)
         {
             if (pass == 0)
             {
                 w.SetPlanner([](uint64_t request, SimulatedReplyPlan& plan)
                              { plan.lost = request % 9 == 0; });
             }
         },
         110, false, 0, false, true},
        {"server away for ten seconds", 12, 5'000,
         [](CSimulatedSntpWorld& w, int pass) { w.SetServerDown(pass >= 500 && pass < 520); }, 110, false, 0,
         false, true},
    };
    for (const Scenario& s : scenarios)
    {
        SCOPED_TRACE(s.name);
        DisciplineHarness h(s.skewPpm);
        h.m_world.SetDelays(50'000, s.jitterNs);
        ASSERT_TRUE(h.m_discipline->Startup());
        // Before the step the clock must stay continuous across it.
        h.Run(1200,
              [&](int pass)
              {
                  if (s.event)
                  {
                      s.event(h.m_world, pass);
                  }
              });
        EXPECT_EQ(h.m_backSteps, 0);
        EXPECT_LT(h.m_maxErrorUs, s.maxErrorUs);
        const CSntpStatistics stats = h.m_client->GetStatistics();
        EXPECT_EQ(stats.clockJumped, s.expectJump);
        if (s.expectJump)
        {
            EXPECT_NEAR(sntp::MicrosecondsFromUnits(static_cast<double>(h.m_discipline->GetJumpOffset())),
                        s.expectedJumpUs, 60);
        }
        else
        {
            EXPECT_EQ(h.m_discipline->GetJumpOffset(), 0);
        }
        // A few best round trips beyond three deviations are normal; every
        // seventh poll slow is not.
        EXPECT_EQ(stats.discardedRoundTrips > 100, s.expectDiscards) << stats.discardedRoundTrips;
        EXPECT_EQ(stats.udpTimeouts > 0, s.expectTimeouts);
        EXPECT_GT(stats.sampleCount, 500u);
        EXPECT_LT(stats.meanRoundTrip, 200);
        EXPECT_GT(stats.meanPollInterval, kPoll / 10 - 1);
    }
}

TEST(DisciplineTest, AServerStepIsAbsorbedWithoutMovingTheClock)
{
    DisciplineHarness h(0);
    ASSERT_TRUE(h.m_discipline->Startup());
    h.Run(300);
    // Measure the clock's rate across the step against true time.
    const uint64_t t0 = h.m_client->GetNtpTime();
    const uint64_t n0 = h.m_world.NowNs();
    h.m_world.StepServerNs(1'000'000);
    h.Run(200);
    const double clockUs = sntp::MicrosecondsFromUnits(static_cast<double>(h.m_client->GetNtpTime() - t0));
    const double trueUs = static_cast<double>(h.m_world.NowNs() - n0) / 1000;
    EXPECT_NEAR(clockUs, trueUs, 50);
    EXPECT_TRUE(h.m_client->GetStatistics().clockJumped);
    // Absorbed once: a second absorption would have doubled the offset.
    EXPECT_NEAR(sntp::MicrosecondsFromUnits(static_cast<double>(h.m_discipline->GetJumpOffset())), 1000, 30);
}

TEST(DisciplineTest, SlowRepliesAreRejectedAndTheFifthIsTakenOnlyUnderOneMillisecond)
{
    DisciplineHarness h(0);
    ASSERT_TRUE(h.m_discipline->Startup());
    h.Run(50);
    uint64_t extraNs = 0;
    h.m_world.SetPlanner([&extraNs](uint64_t, SimulatedReplyPlan& plan) { plan.backDelayNs += extraNs; });

    struct Step
    {
        uint64_t extraNs;
        bool published;
    } steps[] = {
        {600'000, false}, // 1..4: slow but under 1 ms, rejected
        {600'000, false}, {600'000, false},
        {600'000, false}, {2'000'000, false}, // a 2 ms round trip is refused even now
        {600'000, true},                      // the sixth in a row under 1 ms is taken
        {0, true},
    };
    for (const Step& step : steps)
    {
        extraNs = step.extraNs;
        const CTimeBase before = h.m_client->GetTimeBase();
        const uint32_t discarded = h.m_client->GetStatistics().discardedRoundTrips;
        h.Run(1);
        const CTimeBase after = h.m_client->GetTimeBase();
        EXPECT_EQ(after.counter != before.counter, step.published) << step.extraNs;
        if (!step.published)
        {
            EXPECT_EQ(h.m_discipline->GetNextWait(), static_cast<uint32_t>(kPoll / 2));
        }
        (void)discarded;
    }
    EXPECT_EQ(h.m_client->GetStatistics().discardedRoundTrips, 6u);
}

TEST(DisciplineTest, StartupGivesUpWhenTheServerStopsAnsweringOrAStopIsAsked)
{
    {
        DisciplineHarness h(0);
        h.m_world.SetServerDown(true);
        EXPECT_FALSE(h.m_discipline->Startup());
        EXPECT_EQ(h.m_world.RequestCount(), 21u);
    }
    {
        // Answers the first bursts, then falls silent during the calibration.
        DisciplineHarness h(0);
        h.m_world.SetPlanner([](uint64_t request, SimulatedReplyPlan& plan) { plan.lost = request > 500; });
        EXPECT_FALSE(h.m_discipline->Startup());
    }
    {
        // A server whose clock stands still never lets the calibration end.
        DisciplineHarness h(0);
        h.m_world.SetPlanner(
            [](uint64_t, SimulatedReplyPlan& plan)
            {
                plan.edit = [](uint8_t* p)
                {
                    sntp::WritePacketTimestamp(p, 32, uint64_t{3'976'000'000} << 24);
                    sntp::WritePacketTimestamp(p, 40, uint64_t{3'976'000'000} << 24);
                };
            });
        EXPECT_FALSE(h.m_discipline->Startup());
        EXPECT_LE(h.m_world.NowNs(), uint64_t{11} * 1'000'000'000);
    }
}

TEST(DisciplineTest, LogLevelsDecideWhichRowsAreKept)
{
    for (int32_t level : {0, 1, 2})
    {
        SCOPED_TRACE(level);
        DisciplineHarness h(0, level);
        ASSERT_TRUE(h.m_discipline->Startup());
        const size_t calibrationRows = h.m_client->GetRows().size();
        h.Run(40);
        const std::vector<CSntpLogRow> rows = h.m_client->GetRows();
        if (level == 0)
        {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        EXPECT_EQ(rows.size() - calibrationRows, 40u);
        if (level == 1)
        {
            EXPECT_EQ(calibrationRows, 0u);
            continue;
        }
        ASSERT_GT(calibrationRows, 100u);
        const CSntpLogRow& separator = rows[calibrationRows - 1];
        EXPECT_EQ(separator.serverTime, 0);
        EXPECT_EQ(separator.T4, 0u);
        EXPECT_EQ(separator.frequency, 0);
        EXPECT_NE(rows[calibrationRows - 2].T4, 0u);
    }
}

TEST(DisciplineTest, FinishKeepsATrustedCalibrationAndWritesTheLog)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("netclock-log-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    DisciplineHarness h(25);
    h.m_client->SetLogFolder(folder);
    ASSERT_TRUE(h.m_discipline->Startup());
    h.Run(600);
    ASSERT_LT(h.m_discipline->GetErrorBound(), 10);
    const uint64_t before = h.m_client->GetNtpTime();
    h.m_discipline->Finish();
    EXPECT_LE(before, h.m_client->GetNtpTime());
    EXPECT_NEAR(static_cast<double>(h.m_client->GetTrueFrequency()), 10'000'250.0, 25);

    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        logs.push_back(entry.path());
    }
    ASSERT_EQ(logs.size(), 1u);
    const std::string name = logs[0].filename().string();
    EXPECT_EQ(name.rfind("SNTP Data ", 0), 0u);
    EXPECT_EQ(logs[0].extension(), ".xls");
    std::ifstream in(logs[0], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    size_t lines = 0;
    for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2))
    {
        ++lines;
    }
    EXPECT_EQ(lines, h.m_client->GetRows().size() + 1);
    const std::string summary =
        "Poll Interval (ms) = 500\tSample Size = " + std::to_string(h.m_client->GetStatistics().sampleCount) +
        "\t";
    EXPECT_NE(log.find(summary), std::string::npos);
    EXPECT_NE(log.find("Original Frequency (ticks/sec) = 10000000\r\n"), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST(DisciplineTest, FinishFallsBackToTheNominalFrequencyWhenTheBoundIsWide)
{
    DisciplineHarness h(0, 0);
    h.m_world.SetDelays(50'000, 60'000);
    ASSERT_TRUE(h.m_discipline->Startup());
    ASSERT_GE(h.m_discipline->GetErrorBound(), 10);
    h.m_discipline->Finish();
    EXPECT_EQ(h.m_client->GetTrueFrequency(), 10'000'000);
}

} // namespace

// A run shorter than one poll kept no offset: the summary says so instead
// of printing the empty statistics' start values and 0 / 0.
TEST(DisciplineTest, ATimingLogWithoutSamplesSaysSo)
{
    CSntpStatistics statistics;
    statistics.udpTimeouts = 2;
    const std::string log = FormatTimingLog({}, statistics, 500, 10'000'000, 0);
    EXPECT_NE(log.find("Sample Size = 0\tOffset min = no samples\tOffset max = no samples\t"
                       "Offset mean = no samples\tOffset stdev = no samples\tUDP Timeouts = 2\t"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("922337"), std::string::npos) << log;
    EXPECT_EQ(log.find("nan"), std::string::npos) << log;
}

// A row taken before the fit had two points carries no slope and no R²
// (0 / 0): the log leaves those cells empty instead of printing "-nan",
// and every other cell of the row keeps its number.
TEST(DisciplineTest, ATimingLogRowWithoutAFitLeavesItsSlopeAndRSquaredEmpty)
{
    CSntpLogRow early;
    early.serverTime = 1;
    early.slope = std::nan("");
    early.rSquared = -std::nan("");
    early.processingTime = 7;
    early.frequency = 10'000'000;
    CSntpLogRow fitted = early;
    fitted.slope = -20;
    fitted.rSquared = 0.75;
    CSntpStatistics statistics;
    statistics.sampleCount = 2;
    const std::string log = FormatTimingLog({early, fitted}, statistics, 500, 10'000'000, 0);
    EXPECT_EQ(log.find("nan"), std::string::npos) << log;
    const size_t firstRow = log.find("\r\n") + 2;
    const size_t secondRow = log.find("\r\n", firstRow) + 2;
    const auto cells = [&](size_t from)
    {
        std::vector<std::string> out;
        std::string cell;
        for (size_t at = from; at < log.size() && log.compare(at, 2, "\r\n") != 0; ++at)
        {
            if (log[at] == '\t')
            {
                out.push_back(cell);
                cell.clear();
            }
            else
                cell += log[at];
        }
        out.push_back(cell);
        return out;
    };
    const std::vector<std::string> first = cells(firstRow);
    const std::vector<std::string> second = cells(secondRow);
    ASSERT_EQ(first.size(), 19u) << log;
    ASSERT_EQ(second.size(), 19u) << log;
    // LCOSlope and LCORSq are the ninth and tenth columns.
    EXPECT_EQ(first[8], "");
    EXPECT_EQ(first[9], "");
    EXPECT_EQ(first[10], "7");
    EXPECT_EQ(first[11], "10000000");
    EXPECT_EQ(second[8], "-20");
    EXPECT_EQ(second[9], "0.75");
}
