// Every error ClickpadKit raises, as a script under the real engine reads
// it through tessaly-run: its number and its published text, with its
// fields filled. The box is the simulated one on a pseudo-terminal, held
// by the test. Numbers no script can raise are named apart.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/runtime/device.h"
#include "platform/text/format.h"
#include "tests/support/device_error_cases.h"
#include "tests/support/environment_variable.h"
#include "tests/support/script_error_cases.h"
#include "tools/clickpad-sim/clickpad_box.h"

namespace fs = std::filesystem;
using testsupport::DeviceOpenFailedText;
using testsupport::ScriptErrorCase;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

// "Box" is open on the simulated box (COM21); "Pad" asks for COM22, which
// does not exist, and is open only because it posts into the keyboard;
// "Closed" is never open. Each bad setting is tried on a good record.
const std::vector<ScriptErrorCase>& Cases()
{
    static const std::vector<ScriptErrorCase> cases = {
        {10051, "    pad.Open padInfo\r\n", DeviceOpenFailedText("Pad", EBUSY, CDevice::kAlreadyOpenMessage)},
        {10051, "    padInfo.EmulateDeviceName = \"\"\r\n    closed.Open padInfo\r\n",
         DeviceOpenFailedText("Closed", 9001,
                              tessaly::Format("Unable to open the CLICKPAD\n\nLast Error: 0x%08x\nCategory: "
                                              "0x%08x\nStatus: 0x%08x\nExtended: 0x%08x",
                                              uint32_t(ENOENT), 0u, 0u, 0u))},
        {10052, "    padInfo.EmulateDeviceName = \"Nobody\"\r\n    closed.Open padInfo\r\n",
         testsupport::kEmulationInvalidText},
        {19008, "    box.Open info\r\n", "The operation cannot be performed when the Clickpad is open"},
        {19005, "    box.VoiceKeyTripLevel = 32\r\n", "Invalid Voice Key Trip Level Value"},
        {19009, "    x = closed.VoiceKeyTripLevel\r\n",
         "The operation cannot be performed when the Clickpad is closed"},
        {19009, "    closed.Lamps \"135\"\r\n",
         "The operation cannot be performed when the Clickpad is closed"},
        {19001, "    bad = info\r\n    bad.CommPort = 0\r\n    closed.Open bad\r\n", "Invalid Port Number"},
        {19010, "    bad = info\r\n    bad.BaudRate = 9600\r\n    closed.Open bad\r\n", "Invalid Baud Rate"},
        {19011, "    bad = info\r\n    bad.CharacterRate = 100\r\n    closed.Open bad\r\n",
         "Invalid Character Rate"},
        {19012, "    bad = info\r\n    bad.Configuration = 5\r\n    closed.Open bad\r\n",
         "Invalid Configuration"},
        {19002, "    x = CLampMode(\"Off\")\r\n", "Invalid Lamp Mode"},
        {10054, "    x = box.Debounce\r\n", "The operation invoked is currently not supported"},
        // The box's own rule for allowable responses, read through BaseKit's
        // mask: the keys B to G are reported but never allowed.
        {10000,
         "    Set m = box.CreateInputMask(\"B\", \"B\", 1000, 1, qzEndResponseActionTerminate, True, \"\", "
         "\"\")\r\n",
         "The allowable response was unrecognized: B"},
    };
    return cases;
}

// 19013 is the last error of the kernel driver's open, a driver this
// system never chooses (the box is always reached over its serial line).
// 10009 is the last error of the port devices' shared open, which the box
// never reaches, and 10063 belongs to the shared reading of record arrays,
// which the box has none of; 10048 comes from a method given no object of
// its class or no record, which the engine never does; 10110 is what an
// exception no binding expected becomes. The device's and the shared
// code's C++ tests drive them.
const std::set<int32_t> kNotFromAScript = {19013, 10009, 10048, 10063, 10110};
} // namespace

TEST(ClickpadKitErrorTexts, AScriptReadsEachErrorWithItsPublishedText)
{
    tessaly::sim::ClickpadBox simulated;
    ASSERT_TRUE(simulated.IsRunning());
    EnvironmentVariable com21("TESSALY_COM21");
    EnvironmentVariable com22("TESSALY_COM22");
    com21.Set(simulated.DevicePath().c_str());
    com22.Set("/nonexistent-tessaly-clickpad-line");
    const std::string setUp = "    Dim x\r\n    Dim m As InputMask\r\n" +
                              std::string(testsupport::kOpenKeyboardLines) +
                              "    Dim box As New ClickpadDevice\r\n"
                              "    box.Name = \"Box\"\r\n"
                              "    Dim info As ClickpadDeviceInfo\r\n"
                              "    info.CommPort = 21\r\n"
                              "    info.BaudRate = 19200\r\n"
                              "    info.CharacterRate = 800\r\n"
                              "    info.Configuration = qzConfigStandard\r\n"
                              "    info.CollectionMode = qzPressesOnly\r\n"
                              "    box.Open info\r\n"
                              "    Dim pad As New ClickpadDevice\r\n"
                              "    pad.Name = \"Pad\"\r\n"
                              "    Dim padInfo As ClickpadDeviceInfo\r\n"
                              "    padInfo = info\r\n"
                              "    padInfo.CommPort = 22\r\n"
                              "    padInfo.EmulateDeviceName = \"Keyboard\"\r\n"
                              "    pad.Open padInfo\r\n"
                              "    Dim closed As New ClickpadDevice\r\n"
                              "    closed.Name = \"Closed\"\r\n"
                              "    Dim bad As ClickpadDeviceInfo\r\n";
    for (const std::string& fault : testsupport::RunScriptErrorCases(
             kBin / "tessaly-run", setUp, Cases(), "    box.Close\r\n    pad.Close\r\n    k.Close\r\n"))
        ADD_FAILURE() << fault;
}

TEST(ClickpadKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamedAsUnreachable)
{
    // This folder is devices/clickpad/tests/run; the module is the clickpad
    // folder and the device code it shares.
    const fs::path devicesFolder = fs::path(TESSALY_TEST_DIR) / "../../..";
    ASSERT_TRUE(fs::is_directory(devicesFolder / "clickpad")) << "the module's sources were not found";
    for (const int32_t number :
         testsupport::DeviceNumbersWithoutCase(devicesFolder, "clickpad", {}, Cases(), kNotFromAScript))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
}
