// Every error NetTimeKit raises, as a run whose clock is the network-time
// clock reports it through tessaly-run: the clock starts before Main, so
// each error ends the run with its number and its published text inside
// the host's clock message. The settings come from the experiments
// folder's file, which each case writes; the peers are loopback sockets
// the test holds. Numbers no run can raise are named apart.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "clocks/NetTimeKit/tests/peer/chrony_server.h"
#include "platform/text/format.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/raised_numbers.h"
#include "tests/support/script_error_cases.h"

namespace fs = std::filesystem;
using testsupport::ScriptErrorCase;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

// A UDP socket on a free loopback port, closed when the test ends.
class LoopbackPeer
{
public:
    LoopbackPeer()
    {
        m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~LoopbackPeer() { Close(); }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;
    // Nobody listens at the port any more: a request there is refused.
    void Close()
    {
        if (m_socket >= 0)
            close(m_socket);
        m_socket = -1;
    }
    uint16_t Port() const { return m_port; }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
};

// The host's message for an error of the clock's start, around its text.
std::string ClockStartText(const std::string& text)
{
    return tessaly::Format(
        "An error has occurred while accessing the clock.\nPlease report the following error "
        "information to technical support\n\n%s",
        text);
}

// The files the clock read its settings from, as its address errors name
// them.
std::string SettingsFilesText(const fs::path& userFile, bool userFileThere)
{
    return "Settings files: " + (kBin / "NetTimeKit.ini").string() + " (missing); " + userFile.string() +
           (userFileThere ? "" : " (missing)");
}

struct NetTimeCase
{
    // The experiments folder's settings file ([General] lines), none when
    // empty.
    std::string settings;
    ScriptErrorCase error;
};

// 10110 is the clock modules' answer to a call of a member, and the module
// registers none.
const std::set<int32_t> kNotFromAScript = {10110};

class NetTimeKitErrorTexts : public ::testing::Test
{
protected:
    // The cases, for a silent peer (a socket that never answers) and a
    // refused one (a port nobody listens at).
    std::vector<NetTimeCase> Cases(const fs::path& userFile) const
    {
        const std::string silent = "IP=127.0.0.1\nPort=" + std::to_string(m_silent.Port()) + "\nTimeout=20\n";
        const std::string refused =
            "IP=127.0.0.1\nPort=" + std::to_string(m_refused.Port()) + "\nTimeout=20\n";
        return {
            // No settings anywhere: the default server is no address.
            {"", {20101, "", ClockStartText("Invalid NTP server\n" + SettingsFilesText(userFile, false))}},
            // A server name where an address belongs.
            {"IP=ntp.example.org\n",
             {20101, "", ClockStartText("Invalid NTP server\n" + SettingsFilesText(userFile, true))}},
            // One digit too many: no address, and not the address of its
            // first fifteen characters either.
            {"IP=192.168.100.2001\nTimeout=20\n",
             {20101, "", ClockStartText("Invalid NTP server\n" + SettingsFilesText(userFile, true))}},
            // A port past the last one is not taken modulo 65536 (77660
            // would reach 12124), and none below 1 is a port.
            {"IP=127.0.0.1\nPort=77660\nTimeout=20\n",
             {20101, "", ClockStartText("Invalid NTP server\n" + SettingsFilesText(userFile, true))}},
            {"IP=127.0.0.1\nPort=0\nTimeout=20\n",
             {20101, "", ClockStartText("Invalid NTP server\n" + SettingsFilesText(userFile, true))}},
            {"IP=0.0.0.0\n",
             {20101, "", ClockStartText("Invalid NTP server\n" + SettingsFilesText(userFile, true))}},
            // A public server while only private ones are taken.
            {"IP=8.8.8.8\n",
             {20102, "", ClockStartText("Invalid Private NTP server\n" + SettingsFilesText(userFile, true))}},
            {"IP=172.32.0.1\nLocalOnly=1\n",
             {20102, "", ClockStartText("Invalid Private NTP server\n" + SettingsFilesText(userFile, true))}},
            {silent, {20103, "", ClockStartText("Could not connect to NTP server")}},
            {refused, {20103, "", ClockStartText("Could not connect to NTP server")}},
        };
    }

    LoopbackPeer m_silent;
    LoopbackPeer m_refused;
};

// The clock information that names the network-time clock.
void NameTheNetworkClock(std::string& script)
{
    e2e::ReplaceEvery(script, "<Description>Tessaly Primary Realtime Clock</Description>",
                      "<Description>Tessaly SNTP Realtime Clock</Description>");
    e2e::ReplaceEvery(script, "<ClockGuid>{10343DBD-55BE-45c7-AA62-A5239F6918AB}</ClockGuid>",
                      "<ClockGuid>{C6EA798E-9777-4db8-BDB7-E93C3B717FA0}</ClockGuid>");
}

std::vector<ScriptErrorCase> JustErrors(const std::vector<NetTimeCase>& cases)
{
    std::vector<ScriptErrorCase> errors;
    for (const NetTimeCase& c : cases)
        errors.push_back(c.error);
    return errors;
}
} // namespace

TEST_F(NetTimeKitErrorTexts, ARunReadsEachErrorOfTheClocksStartWithItsPublishedText)
{
    ASSERT_NE(m_silent.Port(), 0);
    ASSERT_NE(m_refused.Port(), 0);
    m_refused.Close();
    // Each case has a home of its own: the documents folder with the
    // settings file, and the data folder the clock keeps its counter's
    // frequency in.
    e2e::TempFolder home;
    const fs::path documents = home.Path() / "documents";
    const fs::path userFile = documents / "My Experiments/3.0/NetTimeKit.ini";
    const std::vector<NetTimeCase> cases = Cases(userFile);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        fs::remove_all(documents);
        fs::create_directories(userFile.parent_path());
        if (!cases[i].settings.empty())
            e2e::WriteFile(userFile, "[General]\n" + cases[i].settings);
        const std::string environment = "HOME=" + e2e::Quote(home.Path()) +
                                        " XDG_DOCUMENTS_DIR=" + e2e::Quote(documents) +
                                        " XDG_DATA_HOME=" + e2e::Quote(home.Path() / "data");
        for (const std::string& fault : testsupport::RunFatalScriptErrorCases(
                 kBin / "tessaly-run", "", std::span<const ScriptErrorCase>(&cases[i].error, 1), environment,
                 NameTheNetworkClock))
            ADD_FAILURE() << "case " << i << ": " << fault;
    }
}

TEST_F(NetTimeKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamedAsUnreachable)
{
    // This folder is clocks/NetTimeKit/tests/run; the module is its folder
    // and the clock modules' shared code.
    const fs::path clocks = fs::path(TESSALY_TEST_DIR) / "../../..";
    std::set<int32_t> raised = testsupport::RaisedNumbers(clocks / "NetTimeKit");
    ASSERT_FALSE(raised.empty()) << "the module's sources were not found";
    for (const char* folder : {"NetTimeKit", "common"})
    {
        raised.merge(testsupport::RaisedNumbers(clocks / folder));
        raised.merge(testsupport::EngineRaisedNumbers(clocks / folder));
    }
    const std::vector<ScriptErrorCase> errors = JustErrors(Cases(""));
    for (const int32_t number : testsupport::NumbersWithoutCase(raised, errors, kNotFromAScript))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
}

// On the network-time clock a script turns realtime-clock times into NTP
// time stamps and back; a stamp the run hands out is a read-only Int64, so
// its changing members raise 10093 with its published text and leave it as
// it was. The server is chrony on loopback, started and stopped here.
TEST(NetTimeKitScript, AnNTPStampTheRunHandsOutIsReadOnly)
{
    if (CChronyServer::FindChronyd().empty())
        GTEST_SKIP() << "chronyd is not installed (scripts/setup.sh installs it)";
    CChronyServer server;
    ASSERT_TRUE(server.Start()) << server.GetLog();
    e2e::TempFolder home;
    ASSERT_FALSE(home.Path().empty());
    const fs::path documents = home.Path() / "documents";
    const fs::path userFile = documents / "My Experiments/3.0/NetTimeKit.ini";
    fs::create_directories(userFile.parent_path());
    e2e::WriteFile(userFile,
                   "[General]\nIP=127.0.0.1\nPort=" + std::to_string(server.GetPort()) + "\nLog=0\n");
    std::string script = e2e::Sectioned("Sub Main()\r\n"
                                        "    Dim t As Int64\r\n"
                                        "    Set t = RTTimeToNTP(1500)\r\n"
                                        "    Print \"Back: \" & NTPToRTTime(t)\r\n"
                                        "    On Error Resume Next\r\n"
                                        "    t.Add 1\r\n"
                                        "    Print \"Add: \" & Err.Number & \"|\" & Err.Description\r\n"
                                        "    Err.Clear\r\n"
                                        "    t.Assign \"5\"\r\n"
                                        "    Print \"Assign: \" & Err.Number & \"|\" & Err.Description\r\n"
                                        "    Print \"Kept: \" & NTPToRTTime(t)\r\n"
                                        "End Sub\r\n");
    NameTheNetworkClock(script);
    e2e::WriteFile(home.Path() / "script.qzs", script);
    std::string output;
    const int rc = e2e::RunCommand("cd " + e2e::Quote(home.Path()) + " && HOME=" + e2e::Quote(home.Path()) +
                                       " XDG_DOCUMENTS_DIR=" + e2e::Quote(documents) +
                                       " XDG_DATA_HOME=" + e2e::Quote(home.Path() / "data") + " " +
                                       e2e::Quote(kBin / "tessaly-run") + " script.qzs",
                                   output);
    EXPECT_EQ(rc, 0) << output;
    const std::string readOnly = "10093|The instance of the Int64 data type you have attempted to modify is "
                                 "set to Read-Only in the runtime\n";
    EXPECT_TRUE(e2e::Contains(output, "Back: 1500\n")) << output;
    EXPECT_TRUE(e2e::Contains(output, "Add: " + readOnly)) << output;
    EXPECT_TRUE(e2e::Contains(output, "Assign: " + readOnly)) << output;
    EXPECT_TRUE(e2e::Contains(output, "Kept: 1500\n")) << output;
}
