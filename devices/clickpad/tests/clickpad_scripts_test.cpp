// ClickpadKit's script surface under the real engine with the simulated box:
// opening from a ClickpadDeviceInfo record, the settings' checks, echo
// clients through the manager, lamps, the lamp-mode function, the casts and
// the errors with the system's numbers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/runtime/runtime_state.h"
#include "core/script/tests/quill/support/basekit_scripts.h"
#include "devices/clickpad/clickpad_module.h"
#include "tests/fake_clock/fake_clock.h"
#include "tools/clickpad-sim/clickpad_box.h"

namespace
{

// The COM number every script here opens; SetUp points TESSALY_COM11 at the simulated box's device
// path, so this constant and the CommPort in kOpenBox must agree.
constexpr int32_t kClickpadScriptsPort = 11;

// One clock for the whole test program, kept in a function-local static; SetUp installs it as the
// engine's realtime clock and TearDown removes it again.
tessaly::FakeClock& ClickpadScriptsTestClock()
{
    static tessaly::FakeClock clock;
    return clock;
}

class ClickpadScripts : public basekit_test::BaseKitScripts
{
protected:
    void SetUp() override
    {
        // The box must be running before its path is exported, and the path is in the environment
        // before any script calls Open, which looks the port up there.
        ASSERT_TRUE(m_box.IsRunning());
        ::setenv(("TESSALY_COM" + std::to_string(kClickpadScriptsPort)).c_str(), m_box.DevicePath().c_str(),
                 1);
        // The engine reads time from the fake clock, which moves forward by 200 on every read
        // instead of following the wall clock.
        qzxSetRealtimeClock(&ClickpadScriptsTestClock());
        ClickpadScriptsTestClock().SetAdvancePerRead(200);
        StartEngine({{"ClickpadKit", &clickpad::Init, &clickpad::Register, &clickpad::RuntimeCallback,
                      &clickpad::Term}});
    }
    void TearDown() override
    {
        // TearDown undoes SetUp in reverse: the engine stops while the fake clock is still
        // installed, and only then are the clock and the port variable cleared.
        StopEngine();
        qzxSetRealtimeClock(nullptr);
        ::unsetenv(("TESSALY_COM" + std::to_string(kClickpadScriptsPort)).c_str());
    }

    // Built with the fixture, so each test talks to its own simulated box.
    tessaly::sim::ClickpadBox m_box;
};

// A script prefix shared by the tests: a module-level box and an OpenBox sub that fills a record
// with the port, speed and rates the simulated box accepts, leaving only the configuration to the
// caller.
const char* kOpenBox = R"(
Dim box As New ClickpadDevice
Sub OpenBox(configuration As Long)
    Dim info As ClickpadDeviceInfo
    info.Model = 200
    info.Revision = 1
    info.CommPort = 11
    info.BaudRate = 19200
    info.CharacterRate = 800
    info.Configuration = configuration
    info.CollectionMode = qzPressesAndReleases
    box.Open info
End Sub
)";

TEST_F(ClickpadScripts, OpenLampsEchoClientsAndSettings)
{
    const std::string source = std::string(kOpenBox) + R"(
Sub Main()
    Print box.EchoClients Is Nothing
    OpenBox qzConfigBRUUnique
    Print box.Configuration; box.CommPort; box.BaudRate; box.CharacterRate; box.Model; box.VoiceKeyTripLevel
    box.VoiceKeyTripLevel = 7
    Print box.VoiceKeyTripLevel
    box.Lamps "24"
    Dim c As ClickpadDeviceEchoClient
    Set c = box.EchoClients.CreateEchoClient()
    c.LampMode = CLampMode("toggle")
    Print c.LampMode; c.ClearAfter; box.EchoClients.Count
    Print box.EchoClients.Item(1) Is c; box.EchoClients(LCase$(Hex$(c.ID))) Is c
    Print CClickpadDevice(box) Is box; CClickpadDevice(c) Is Nothing; CClickpadDeviceEchoClient(c) Is c
    box.Close
    Print box.EchoClients Is Nothing
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    // Worked numbers: qzConfigBRUUnique prints as 3 and an opened box starts at trip level 31;
    // EchoClients is Nothing both before Open and after Close, and a client is found both by
    // position 1 and by its ID in lower-case hex.
    EXPECT_EQ(m_output, "True\n"
                        " 3  11  19200  800  200  31 \n"
                        " 7 \n"
                        " 1 True 1 \n"
                        "TrueTrue\n"
                        "TrueTrueTrue\n"
                        "True\n");
    // The box receives commands on its own side of the line, so the test waits until at least
    // seven have arrived; finding them by value keeps it independent of their positions.
    ASSERT_TRUE(m_box.WaitForCommands(7, std::chrono::seconds(5)));
    const auto commands = m_box.GetCommands();
    // 0x60 comes last because Close sends it after everything else.
    EXPECT_EQ(commands.back(), 0x60);
    // Lamp n is bit n-1 over 0xE0: lamps 2 and 4 give 0x0A, so 0xEA.
    EXPECT_NE(std::find(commands.begin(), commands.end(), 0xEA), commands.end()); // lamps 2 and 4
    // A level command is 0xBF minus the level: 0xBF - 7 = 0xB8.
    EXPECT_NE(std::find(commands.begin(), commands.end(), 0xB8), commands.end()); // level 7
}

TEST_F(ClickpadScripts, ErrorsCarryTheSystemsNumbers)
{
    struct Case
    {
        const char* statement;
        int32_t number;
    };
    const Case cases[] = {
        {"Print box.VoiceKeyTripLevel", 19009},
        {"box.Lamps \"1\"", 19009},
        {"Print box.Debounce", 10054},
        {"Print CLampMode(\"Off\")", 19002},
        {"OpenBox 5", 19012},
        {"OpenBox 0: box.VoiceKeyTripLevel = 32", 19005},
        {"OpenBox 0: OpenBox 0", 19008},
        {"Dim info As ClickpadDeviceInfo: box.Open info", 19001},
        {"Dim info As ClickpadDeviceInfo: info.CommPort = 11: info.BaudRate = 9600: box.Open info", 19010},
        {"Dim info As ClickpadDeviceInfo: info.CommPort = 11: info.BaudRate = 19200: box.Open info", 19011},
        {"Dim info As ClickpadDeviceInfo: info.CommPort = 11: info.BaudRate = 19200: info.CharacterRate = "
         "800: "
         "info.EmulateDeviceName = \"Nobody\": box.Open info",
         10052},
        {"Dim info As ClickpadDeviceInfo: info.CommPort = 12: info.BaudRate = 19200: info.CharacterRate = "
         "800: "
         "box.Open info",
         10051},
    };
    ::setenv("TESSALY_COM12", "/nonexistent/tty", 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.statement);
        // Each statement becomes the body of its own Main after the shared prefix, and m_error is
        // cleared so a message left by the previous case cannot match.
        const std::string source = std::string(kOpenBox) + "Sub Main()\n" + c.statement + "\nEnd Sub\n";
        m_error.clear();
        EXPECT_NE(Run(source), 0);
        // Only the leading number before the first space is compared, not the rest of the message.
        EXPECT_EQ(m_error.substr(0, m_error.find(' ')), std::to_string(c.number)) << m_error;
    }
    ::unsetenv("TESSALY_COM12");
}

} // namespace
