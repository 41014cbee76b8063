// The network-time clock object against the simulated server: settings and
// their files, address checks, start-up and its errors, readings that only
// move forward, the true-frequency file and the reports.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "clocks/NetTimeKit/debug_output.h"
#include "clocks/NetTimeKit/sntp_clock.h"
#include "common/persist_xml.h"
#include "common/rte_exception.h"
#include "support/simulated_sntp_server.h"

namespace fs = std::filesystem;

namespace
{

// Each test gets a fresh temporary tree with module and user settings folders, a data folder and a
// simulated world that supplies the counter and transports. Debug output is silenced for the
// duration of the test.
class SntpClockTest : public ::testing::Test
{
protected:
    SntpClockTest()
    {
        // The process id and the test name keep parallel runs and different tests apart, and
        // remove_all clears anything a crashed run left behind.
        m_folder =
            fs::temp_directory_path() / ("netclock-clock-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "module");
        fs::create_directories(m_folder / "user");
        // Debug output is discarded during the test; the previous sink is saved so that the
        // destructor can restore it.
        m_previousSink = SetSntpDebugSink([](std::string_view) {});
    }
    ~SntpClockTest() override
    {
        SetSntpDebugSink(m_previousSink);
        fs::remove_all(m_folder);
    }

    SntpClockEnvironment Environment()
    {
        SntpClockEnvironment e;
        e.moduleSettingsFile = m_folder / "module" / "NetTimeKit.ini";
        e.userSettingsFile = m_folder / "user" / "NetTimeKit.ini";
        e.experimentsFolder = (m_folder / "user").string();
        e.applicationDataFolder = (m_folder / "data").string();
        e.logFolder = m_folder;
        e.counter = &m_world.Counter();
        // The factory captures this, so an environment built here must not outlive the fixture.
        e.transportFactory = [this] { return m_world.CreateTransport(); };
        return e;
    }

    static void Write(const fs::path& file, const std::string& text)
    {
        // Binary mode writes "\r\n" line endings exactly as given, which one settings case depends
        // on.
        std::ofstream(file, std::ios::binary) << text;
    }
    void WriteModule(const std::string& text) { Write(m_folder / "module" / "NetTimeKit.ini", text); }
    void WriteUser(const std::string& text) { Write(m_folder / "user" / "NetTimeKit.ini", text); }

    // Returns the number of the CRteException that OnInit throws, or 0 when initialisation
    // succeeds. Any other exception propagates and fails the test.
    static int32_t ErrorOf(CSNTPCClockWrapper& clock)
    {
        try
        {
            clock.OnInit();
        }
        catch (const CRteException& e)
        {
            return static_cast<int32_t>(e.ErrNum());
        }
        return 0;
    }

    fs::path m_folder;
    CSimulatedSntpWorld m_world;
    SntpDebugSink m_previousSink;
};

TEST_F(SntpClockTest, WithoutSettingsTheDefaultAddressIsRefused)
{
    CSNTPCClockWrapper clock(Environment());
    EXPECT_EQ(ErrorOf(clock), 20101);
    // A failed initialisation leaves no client behind.
    EXPECT_EQ(clock.GetClient(), nullptr);
}

// A refused address is only ever wrong in a settings file: the message keeps
// its own text first and then names the files read, each marked when it was
// missing or not read.
TEST_F(SntpClockTest, ARefusedAddressNamesTheSettingsFilesItLookedFor)
{
    const std::string module = (m_folder / "module" / "NetTimeKit.ini").string();
    const std::string user = (m_folder / "user" / "NetTimeKit.ini").string();
    struct Case
    {
        const char* module;
        const char* user;
        int32_t error;
        std::string files;
    } cases[] = {
        {nullptr, nullptr, 20101, module + " (missing); " + user + " (missing)"},
        {nullptr, "[General]\nIP=server.example\n", 20101, module + " (missing); " + user},
        {"[General]\nProhibitUserSettings=1\n", "[General]\nIP=127.0.0.1\n", 20101,
         module + "; " + user + " (not read: ProhibitUserSettings)"},
        {"[General]\nIP=8.8.8.8\n", nullptr, 20102, module + "; " + user + " (missing)"},
    };
    for (const Case& c : cases)
    {
        // Both files are removed before each case so that a null entry really means the file is
        // missing.
        fs::remove(module);
        fs::remove(user);
        if (c.module)
            WriteModule(c.module);
        if (c.user)
            WriteUser(c.user);
        CSNTPCClockWrapper clock(Environment());
        try
        {
            clock.OnInit();
            ADD_FAILURE() << "no error for " << c.files;
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(static_cast<int32_t>(e.ErrNum()), c.error);
            EXPECT_EQ(std::string(e.ErrMsg()),
                      std::string(c.error == 20101 ? "Invalid NTP server" : "Invalid Private NTP server") +
                          "\nSettings files: " + c.files);
            // A refused address is reported as a non-fatal error.
            EXPECT_FALSE(e.IsFatal());
        }
    }
}

TEST_F(SntpClockTest, ServerAddressChecks)
{
    struct Case
    {
        const char* ip;
        bool localOnly;
        int32_t expected;
    } cases[] = {
        {"192.168.1.10", true, 0},      {"8.8.8.8", true, 20102},    {"8.8.8.8", false, 0},
        {"172.32.0.1", true, 20102},    {"172.31.255.255", true, 0}, {"172.16.0.0", true, 0},
        {"169.254.0.1", true, 0},       {"127.0.0.1", true, 0},      {"10.255.255.255", true, 0},
        {"11.0.0.1", true, 20102},      {"0.0.0.0", false, 20101},   {"255.255.255.255", false, 20101},
        {"not an ip", false, 20101},    {"", false, 20101},          {"1.2.3", false, 20101},
        {"192.168.1.256", true, 20101},
    };
    for (const Case& c : cases)
    {
        int32_t error = 0;
        try
        {
            CheckServerAddress(c.ip, c.localOnly);
        }
        catch (const CRteException& e)
        {
            error = static_cast<int32_t>(e.ErrNum());
            EXPECT_FALSE(e.IsFatal());
            EXPECT_STREQ(e.ErrMsg(), error == 20101 ? "Invalid NTP server" : "Invalid Private NTP server");
        }
        EXPECT_EQ(error, c.expected) << c.ip << " local only " << c.localOnly;
    }
}

TEST_F(SntpClockTest, UserSettingsOverrideTheModuleFileUnlessItProhibitsThem)
{
    struct Case
    {
        const char* module;
        const char* user;
        const char* ip;
        int32_t port;
    } cases[] = {
        {"[General]\nIP=10.0.0.1\nPort=1000\n", "[General]\nPort=2000\n", "10.0.0.1", 2000},
        {"[General]\nIP=10.0.0.1\nPort=1000\nProhibitUserSettings=1\n", "[General]\nIP=10.0.0.2\nPort=2000\n",
         "10.0.0.1", 1000},
        // Prohibiting in the user's own file has no further effect.
        {"[General]\nIP=10.0.0.1\n", "[general]\r\nip = 10.0.0.3\r\nProhibitUserSettings=1\r\n", "10.0.0.3",
         123},
        // A longer text is kept whole (and refused as no address): cut to
        // 15 characters it would name another server.
        {"[General]\nIP=192.168.100.2001\n", "", "192.168.100.2001", 123},
    };
    for (const Case& c : cases)
    {
        WriteModule(c.module);
        WriteUser(c.user);
        SntpClockEnvironment environment = Environment();
        // The server is down so that OnInit fails quickly; only the settings it read are checked,
        // and its error is ignored.
        m_world.SetServerDown(true);
        CSNTPCClockWrapper clock(environment);
        ErrorOf(clock);
        // The third case shows that a lower-case section, spaced keys and CRLF endings are still
        // read, and that the port defaults to 123 when no file sets it.
        EXPECT_EQ(clock.GetSettings().ip, c.ip) << c.module;
        EXPECT_EQ(clock.GetSettings().port, c.port) << c.module;
    }
}

TEST_F(SntpClockTest, StartsOnTheServersTimeAndCountsFromZero)
{
    WriteModule("[General]\nIP=192.168.1.10\nLog=0\n");
    CSNTPCClockWrapper clock(Environment());
    EXPECT_EQ(clock.Init(), 1);
    ASSERT_NE(clock.GetClient(), nullptr);
    EXPECT_LT(clock.GetTime(), 5u);
    // The origin is built from the seconds in value 1001, shifted up by 24 bits, and the top 24
    // bits of value 1002. For example, a value 1002 of 0x80000000 gives a low part of 0x800000,
    // which is half a second in these units.
    const uint64_t origin = (uint64_t{static_cast<uint32_t>(clock.GetReservedValue(1001))} << 24) |
                            (static_cast<uint32_t>(clock.GetReservedValue(1002)) >> 8);
    const double offsetUs = sntp::MicrosecondsFromUnits(
        static_cast<double>(static_cast<int64_t>(origin - m_world.ServerUnitsNow())));
    EXPECT_LT(std::fabs(offsetUs), 1000);
    EXPECT_EQ(clock.GetStartTimeNative(),
              std::to_string(static_cast<uint32_t>(clock.GetReservedValue(1001))) + "." +
                  std::to_string(static_cast<uint32_t>(clock.GetReservedValue(1002))));
    // The zero time is the low 32 bits of that origin.
    EXPECT_EQ(clock.GetZeroTime(), static_cast<uint32_t>(origin));
    // A 32-bit millisecond count rolls over after 4294967296 / 60000 ≈ 71582.8 minutes.
    EXPECT_NEAR(static_cast<double>(clock.GetNumberOfMinutesUntilRollover()), 71582, 1);

    clock.Start();
    const uint64_t before = clock.GetTimeMicrosec();
    EXPECT_FALSE(clock.Pause());
    clock.SetScale(2.0);
    EXPECT_EQ(clock.GetScale(), 2.0);
    m_world.AdvanceMs(250);
    const uint64_t after = clock.GetTimeMicrosec();
    // Even with the scale set to 2, 250 ms of simulated time must read as 250000 µs within 100 µs,
    // so the readings do not follow the scale.
    EXPECT_NEAR(static_cast<double>(after - before), 250'000, 100);
    clock.ResetScale();
    EXPECT_EQ(clock.GetScale(), 1.0);

    clock.Stop();
    EXPECT_FALSE(clock.GetClient()->IsPolling());
    const uint32_t stopped = clock.GetTimeMillisec();
    m_world.AdvanceMs(1000);
    // After Stop the client no longer polls, but the readings keep advancing with the counter.
    EXPECT_NEAR(static_cast<double>(clock.GetTimeMillisec() - stopped), 1000, 1);
    clock.UnInit();
    EXPECT_EQ(clock.GetClient(), nullptr);
}

TEST_F(SntpClockTest, AServerThatNeverAnswersFailsQuickly)
{
    WriteModule("[General]\nIP=127.0.0.1\n");
    m_world.SetServerDown(true);
    CSNTPCClockWrapper clock(Environment());
    EXPECT_EQ(ErrorOf(clock), 20103);
    // 21 timeouts of 50 ms.
    EXPECT_NEAR(static_cast<double>(m_world.NowNs()) / 1e6, 21 * 50, 5);
    // Uninitialising after a failed start still reports success.
    EXPECT_EQ(clock.OnUnInit(), 1);
}

TEST_F(SntpClockTest, OutOfRangePollIntervalAndTimeoutStillSynchronise)
{
    WriteModule("[General]\nIP=127.0.0.1\nPollInterval=0\nTimeout=0\nLog=0\n");
    CSNTPCClockWrapper clock(Environment());
    EXPECT_EQ(clock.OnInit(), 1);
    // Out-of-range values of 0 are replaced by 500 and 50 rather than refused, so synchronisation
    // still succeeds.
    EXPECT_EQ(clock.GetClient()->GetPollInterval(), 500);
    EXPECT_EQ(clock.GetClient()->GetTimeout(), 50);
    clock.Stop();
}

TEST_F(SntpClockTest, ReadingsNeverRunBackwardsOnAnyThread)
{
    WriteModule("[General]\nIP=127.0.0.1\nLog=0\n");
    CSNTPCClockWrapper clock(Environment());
    ASSERT_EQ(clock.OnInit(), 1);
    clock.Stop();
    // The clock is stopped so that only the bases published below change the time base.
    CSNTPClient& client = *clock.GetClient();
    std::atomic<bool> done{false};
    std::atomic<int> backwards{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
    {
        readers.emplace_back(
            [&]
            {
                uint64_t last = 0;
                while (!done)
                {
                    const uint64_t now = clock.GetTimeMicrosec();
                    backwards += now < last;
                    last = now;
                }
            });
    }
    // Publish bases that put the time up to 2 ms back, as a new rate
    // anchored in the past can.
    for (int i = 0; i < 2000; ++i)
    {
        CTimeBase base = client.GetTimeBase();
        // The step is 0, 11184 or 22369 units as i mod 3 is 0, 1 or 2, because the integer
        // division comes last: for example, 2 × 16777 × 2 / 3 = 22369.
        base.ntpTime -= static_cast<uint64_t>(i % 3) * 16777 * 2 / 3;
        client.SetTimeBase(base);
        // Each base is followed by 20 µs of simulated time, so the readers see both the changes of
        // base and the time moving on.
        m_world.AdvanceNs(20'000);
    }
    done = true;
    for (std::thread& t : readers)
    {
        t.join();
    }
    // Even though the bases are moved back, no reader on any of the three threads ever sees a
    // reading smaller than its previous one.
    EXPECT_EQ(backwards.load(), 0);
}

TEST_F(SntpClockTest, TheTrueFrequencyIsSavedAndReadByTheNextRun)
{
    WriteModule("[General]\nIP=127.0.0.1\nLog=0\n");
    m_world.SetCounterSkewPpm(30);
    {
        CSNTPCClockWrapper clock(Environment());
        ASSERT_EQ(clock.OnInit(), 1);
        EXPECT_EQ(clock.GetFilenameTrueFrequency(),
                  (m_folder / "data" / "Zvk/Tessaly/3.0/TrueFrequency.ini").string());
        // The calibration alone leaves a bound of 30 ppm: not trusted.
        clock.Stop();
        clock.UnInit();
    }
    const tessaly::IniFile file(m_folder / "data" / "Zvk/Tessaly/3.0/TrueFrequency.ini");
    // Because the calibration was not trusted, the nominal 10000000 is saved rather than a
    // measured frequency.
    EXPECT_EQ(file.GetString("SNTP", "TrueFrequency", ""), "10000000");

    // 10000300 is 30 ppm above 10000000, which matches the counter skew set above.
    tessaly::IniFile(file).WriteString("SNTP", "TrueFrequency", "10000300");
    CSNTPCClockWrapper clock(Environment());
    ASSERT_EQ(clock.OnInit(), 1);
    // Stored within 0.1 %: the client starts from it, so the calibration
    // finds almost no drift left.
    EXPECT_NEAR(clock.GetClient()->GetTrueFrequency(), 10'000'300, 5);
    clock.Stop();
}

TEST_F(SntpClockTest, InformationAndReport)
{
    WriteModule("[General]\nIP=127.0.0.1\nPort=4123\nLog=0\n");
    CSNTPCClockWrapper clock(Environment());
    ASSERT_EQ(clock.OnInit(), 1);
    const std::string info = clock.GetInformation();
    const uint32_t seconds = static_cast<uint32_t>(clock.GetReservedValue(1001));
    // rfind with a start position of 0 only matches at the beginning, so this checks the prefix of
    // the document.
    EXPECT_EQ(
        info.rfind("<?xml version=\"1.0\"?><Clock><Description>Tessaly SNTP Realtime Clock</Description>"
                   "<Version>3.0.3.60</Version><StartTime><DateUtc>",
                   0),
        0u)
        << info;
    EXPECT_NE(info.find("<UnixSec>" + std::to_string(seconds - 2208988800u) + "</UnixSec>"),
              std::string::npos);
    EXPECT_NE(info.find("<Native1>" + std::to_string(seconds) + "</Native1>"), std::string::npos);
    EXPECT_NE(info.find("</StartTime><NTPServer><IP>127.0.0.1</IP><Port>4123</Port></NTPServer></Clock>"),
              std::string::npos);
    XmlDocument parsed;
    // The information text must also parse as XML.
    EXPECT_TRUE(parsed.LoadText(info));

    XmlNode root;
    auto document = PersistXML_CreateDocument("Clock", true, &root);
    clock.SaveClockInfo(root);
    const char* names[] = {"Name",
                           "Description",
                           "Scale",
                           "Version",
                           "StartTimeDateUtc",
                           "StartTimestamp",
                           "StartTimestampUnixSec",
                           "StartTimestampUnixUSec",
                           "StartTimestampFileTime",
                           "Native1",
                           "Native2",
                           "ServerAddress",
                           "ServerPort",
                           "MinOffset",
                           "MaxOffset",
                           "MeanOffset",
                           "MeanRoundTrip",
                           "MeanProcessingTime",
                           "MeanPollInterval",
                           "UDPTimeouts",
                           "DiscardRatio",
                           "ClockJumped",
                           "Guid"};
    const std::vector<XmlNode> properties = root.SelectNodes("Property");
    // The properties must appear in exactly this order and number, 23 in all.
    ASSERT_EQ(properties.size(), std::size(names));
    for (size_t i = 0; i < properties.size(); ++i)
    {
        EXPECT_EQ(properties[i].SelectSingleNode("PropertyName").GetText(), names[i]);
    }
    EXPECT_EQ(properties[0].SelectSingleNode("PropertyValue").GetText(), "SNTPClock");
    // MinOffset, at index 13, is typed as long, and StartTimestampFileTime, at index 8, as ui8.
    EXPECT_EQ(properties[13].SelectSingleNode("PropertyValue").GetDataType(), "long");
    EXPECT_EQ(properties[8].SelectSingleNode("PropertyValue").GetDataType(), "ui8");
    // The Guid property is written with upper-case hexadecimal letters.
    EXPECT_EQ(properties[22].SelectSingleNode("PropertyValue").GetText(),
              "{C6EA798E-9777-4DB8-BDB7-E93C3B717FA0}");
    // Saving into an empty node is tolerated without throwing.
    clock.SaveClockInfo(XmlNode());
    clock.Stop();
}

TEST_F(SntpClockTest, BuildPathJoinsWithOneSeparator)
{
    struct Case
    {
        const char* folder;
        const char* file;
        const char* expected;
    } cases[] = {
        {"/a/b", "c.ini", "/a/b/c.ini"}, {"/a/b///", "\\\\c.ini", "/a/b/c.ini"},
        {"/a/b\\", "", "/a/b"},          {"/a", "x\\y\\z.ini", "/a/x/y/z.ini"},
        {"", "c.ini", "/c.ini"},
    };
    CSNTPCClockWrapper clock(Environment());
    for (const Case& c : cases)
    {
        // Repeated separators on either side collapse to one slash, and backslashes become
        // slashes. An empty file name gives the folder alone, and an empty folder gives a leading
        // slash.
        EXPECT_EQ(clock.BuildPath(c.folder, c.file), c.expected) << c.folder << " + " << c.file;
    }
    // Leading spaces are skipped and trailing text is ignored. Text with no number gives 0, and an
    // overflowing value is clamped to INT64_MAX.
    EXPECT_EQ(ParseInt64Text("  -10000300xyz"), -10000300);
    EXPECT_EQ(ParseInt64Text("abc"), 0);
    EXPECT_EQ(ParseInt64Text("99999999999999999999"), INT64_MAX);
}

} // namespace
