// The network-time clock against a real NTP server: Debian's chrony on
// 127.0.0.1, started and stopped by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

    // timeoutMs 0 keeps the client's own UDP time-out.
    SntpClockEnvironment Environment(uint16_t port, int32_t pollInterval = 200, int32_t timeoutMs = 0)
    {
        std::ofstream ini(m_folder / "NetTimeKit.ini");
        ini << "[General]\nIP=127.0.0.1\nPort=" << port << "\nPollInterval=" << pollInterval << "\nLog=1\n";
        if (timeoutMs > 0)
        {
            ini << "Timeout=" << timeoutMs << "\n";
        }
        ini.close();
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

    // A clock reading between two steady-clock readings: a test preempted
    // around the clock read widens the bracket instead of failing.
    struct Reading
    {
        std::chrono::steady_clock::time_point before;
        uint64_t clockMicrosec;
        std::chrono::steady_clock::time_point after;
    };

    static Reading Read(CSNTPCClockWrapper& clock)
    {
        Reading r{};
        r.before = std::chrono::steady_clock::now();
        r.clockMicrosec = clock.GetTimeMicrosec();
        r.after = std::chrono::steady_clock::now();
        return r;
    }

    // The clock's time between two readings agrees with the steady clock's
    // within the tolerance.
    static void ExpectSameElapsed(const Reading& from, const Reading& to, double toleranceSeconds)
    {
        const double clockSeconds = static_cast<double>(to.clockMicrosec - from.clockMicrosec) / 1e6;
        EXPECT_GE(clockSeconds, Seconds(to.before - from.after) - toleranceSeconds);
        EXPECT_LE(clockSeconds, Seconds(to.after - from.before) + toleranceSeconds);
    }

    // Waits for a condition on the client's statistics; the deadline only
    // ends a test that would otherwise hang.
    template <class Condition> static bool WaitForStatistics(CSNTPCClockWrapper& clock, Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!condition(clock.GetClient()->GetStatistics()))
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    CChronyServer m_server;
    fs::path m_folder;
};

TEST_F(ChronyPeerTest, SynchronisesWithTheSystemTimeQuicklyAndWithoutTimeouts)
{
    ASSERT_TRUE(m_server.Start()) << m_server.GetLog();
    // A time-out a loaded machine cannot miss: a late answer is no lost one.
    CSNTPCClockWrapper clock(Environment(m_server.GetPort(), 200, 2000));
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

    // Readings two seconds apart, each bracketed by the steady clock.
    clock.Start();
    const Reading r0 = Read(clock);
    std::this_thread::sleep_for(2s);
    ExpectSameElapsed(r0, Read(clock), 0.02);

    ASSERT_TRUE(WaitForStatistics(clock, [](const CSntpStatistics& s) { return s.sampleCount > 3; }));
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
    ASSERT_TRUE(WaitForStatistics(clock, [](const CSntpStatistics& s) { return s.sampleCount > 0; }));
    const uint64_t samplesBefore = clock.GetClient()->GetStatistics().sampleCount;

    m_server.Stop();
    const Reading r0 = Read(clock);
    // Away for at least a second and a half and until polls have gone unanswered.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(WaitForStatistics(clock, [](const CSntpStatistics& s) { return s.udpTimeouts > 0; }));
    ExpectSameElapsed(r0, Read(clock), 0.02);
    const CSntpStatistics away = clock.GetClient()->GetStatistics();

    ASSERT_TRUE(m_server.Start()) << m_server.GetLog();
    ASSERT_TRUE(
        WaitForStatistics(clock, [&](const CSntpStatistics& s) { return s.sampleCount > away.sampleCount; }));
    const CSntpStatistics back = clock.GetClient()->GetStatistics();
    EXPECT_GT(back.udpTimeouts, 0u);
    EXPECT_GT(back.sampleCount, away.sampleCount);
    EXPECT_GT(away.sampleCount, samplesBefore - 1);
    ExpectSameElapsed(r0, Read(clock), 0.02);
    clock.Stop();
}

TEST_F(ChronyPeerTest, AServerWhosePortWasTakenMovesToAnotherOne)
{
    // Another process binds the chosen port before chronyd starts.
    const int taken = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_server.GetPort());
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const uint16_t first = m_server.GetPort();
    EXPECT_TRUE(m_server.Start()) << m_server.GetLog();
    EXPECT_NE(m_server.GetPort(), first);
    close(taken);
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
