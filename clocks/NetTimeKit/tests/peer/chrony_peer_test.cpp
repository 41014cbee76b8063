// The network-time clock against a real NTP server: Debian's chrony on
// 127.0.0.1, started and stopped by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "chrony_server.h"
#include "clocks/NetTimeKit/ntp_units.h"
#include "clocks/NetTimeKit/sntp_clock.h"
#include "common/rte_exception.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

class ChronyPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (CChronyServer::FindChronyd().empty())
        {
            GTEST_SKIP() << "chronyd is not installed (scripts/setup.sh installs it)";
        }
        m_folder = m_server.GetFolder() / "client";
        fs::create_directories(m_folder);
    }

    SntpClockEnvironment Environment(uint16_t port, int32_t pollInterval = 200)
    {
        std::ofstream(m_folder / "NetTimeKit.ini")
            << "[General]\nIP=127.0.0.1\nPort=" << port << "\nPollInterval=" << pollInterval << "\nLog=1\n";
        SntpClockEnvironment e;
        e.moduleSettingsFile = m_folder / "NetTimeKit.ini";
        e.experimentsFolder = m_folder.string();
        e.applicationDataFolder = (m_folder / "data").string();
        e.logFolder = m_folder;
        return e;
    }

    static double Seconds(std::chrono::steady_clock::duration d)
    {
        return std::chrono::duration<double>(d).count();
    }

    CChronyServer m_server;
    fs::path m_folder;
};

TEST_F(ChronyPeerTest, SynchronisesWithTheSystemTimeQuicklyAndWithoutTimeouts)
{
    ASSERT_TRUE(m_server.Start()) << m_server.GetLog();
    CSNTPCClockWrapper clock(Environment(m_server.GetPort()));
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(clock.Init(), 1);
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - begin), 4.0);

    // Time 0 of the clock in NTP form against the system's own time.
    const uint32_t seconds = static_cast<uint32_t>(clock.GetReservedValue(1001));
    const double unixOrigin = static_cast<double>(seconds - 2208988800u) +
                              static_cast<uint32_t>(clock.GetReservedValue(1002)) / 4294967296.0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const double unixNow =
        static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - clock.GetTimeMicrosec() / 1e6;
    EXPECT_NEAR(unixOrigin, unixNow, 2.0);

    // Two readings each side of a sleep; the tolerance covers being
    // preempted between a pair on a busy machine.
    clock.Start();
    const uint64_t t0 = clock.GetTimeMicrosec();
    const auto s0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    const double clockSeconds = static_cast<double>(clock.GetTimeMicrosec() - t0) / 1e6;
    EXPECT_NEAR(clockSeconds, Seconds(std::chrono::steady_clock::now() - s0), 0.02);

    const CSntpStatistics stats = clock.GetClient()->GetStatistics();
    EXPECT_EQ(stats.udpTimeouts, 0u);
    EXPECT_GT(stats.sampleCount, 3u);
    EXPECT_GT(stats.meanRoundTrip, 0);
    EXPECT_LT(stats.meanRoundTrip, 1000);
    clock.Stop();
    clock.UnInit();
    // The run leaves its timing log and the true frequency behind.
    bool logWritten = false;
    for (const auto& entry : fs::directory_iterator(m_folder))
    {
        logWritten |= entry.path().extension() == ".xls";
    }
    EXPECT_TRUE(logWritten);
    EXPECT_TRUE(fs::exists(m_folder / "data" / "Zvk/Tessaly/3.0/TrueFrequency.ini"));
}

TEST_F(ChronyPeerTest, KeepsRunningWhileTheServerIsAwayAndRecoversWhenItReturns)
{
    ASSERT_TRUE(m_server.Start()) << m_server.GetLog();
    CSNTPCClockWrapper clock(Environment(m_server.GetPort(), 100));
    ASSERT_EQ(clock.Init(), 1);
    clock.Start();
    std::this_thread::sleep_for(500ms);
    const uint64_t samplesBefore = clock.GetClient()->GetStatistics().sampleCount;

    m_server.Stop();
    const uint64_t t0 = clock.GetTimeMicrosec();
    const auto s0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1500ms);
    const double clockSeconds = static_cast<double>(clock.GetTimeMicrosec() - t0) / 1e6;
    EXPECT_NEAR(clockSeconds, Seconds(std::chrono::steady_clock::now() - s0), 0.02);
    const CSntpStatistics away = clock.GetClient()->GetStatistics();

    ASSERT_TRUE(m_server.Start()) << m_server.GetLog();
    std::this_thread::sleep_for(1500ms);
    const CSntpStatistics back = clock.GetClient()->GetStatistics();
    EXPECT_GT(back.udpTimeouts, 0u);
    EXPECT_GT(back.sampleCount, away.sampleCount);
    EXPECT_GT(away.sampleCount, samplesBefore - 1);
    const double clockAll = static_cast<double>(clock.GetTimeMicrosec() - t0) / 1e6;
    EXPECT_NEAR(clockAll, Seconds(std::chrono::steady_clock::now() - s0), 0.02);
    clock.Stop();
}

TEST_F(ChronyPeerTest, NoServerAnsweringEndsStartUpWithTheConnectError)
{
    // The configured port has no server behind it.
    CSNTPCClockWrapper clock(Environment(m_server.GetPort()));
    const auto begin = std::chrono::steady_clock::now();
    int32_t error = 0;
    try
    {
        clock.OnInit();
    }
    catch (const CRteException& e)
    {
        error = static_cast<int32_t>(e.ErrNum());
        EXPECT_STREQ(e.ErrMsg(), "Could not connect to NTP server");
    }
    EXPECT_EQ(error, 20103);
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - begin), 2.0);
}

} // namespace
