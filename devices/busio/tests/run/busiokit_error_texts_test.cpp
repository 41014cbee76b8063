// Every error BusIoKit raises, as a script under the real engine reads it
// through tessaly-run: its number and its published text, with its fields
// filled. Numbers no script can raise are named apart.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/runtime/device.h"
#include "tests/support/device_error_cases.h"
#include "tests/support/script_error_cases.h"

namespace fs = std::filesystem;
using testsupport::ScriptErrorCase;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

// The port device opens posting into the open keyboard, so that it is open
// whether or not this machine lets the run reach a port.
const std::vector<ScriptErrorCase>& Cases()
{
    static const std::vector<ScriptErrorCase> cases = {
        {10051, "    p.Open pinfo\r\n",
         testsupport::DeviceOpenFailedText("Port", EBUSY, CDevice::kAlreadyOpenMessage)},
        {10052,
         "    Dim other As New PortDevice\r\n"
         "    other.Name = \"Other\"\r\n"
         "    Dim oinfo As PortDeviceInfo\r\n"
         "    oinfo.Size = 8\r\n"
         "    oinfo.EmulateDeviceName = \"Nobody\"\r\n"
         "    other.Open oinfo\r\n",
         testsupport::kEmulationInvalidText},
        {16001,
         "    Dim wide As New PortDevice\r\n"
         "    Dim winfo As PortDeviceInfo\r\n"
         "    winfo.Size = 12\r\n"
         "    wide.Open winfo\r\n",
         "Invalid Size"},
    };
    return cases;
}

// 10009 is the last error of a port device when the run's port driver
// could not be made at all; 10048 comes from a method given no object of
// its class, which the engine never calls (a script holding Nothing reads
// the engine's own error first); 10063 belongs to the shared reading of
// record arrays, which the port device has none of; 10110 is what an
// exception no binding expected becomes. The device's and the shared
// code's C++ tests drive them.
const std::set<int32_t> kNotFromAScript = {10009, 10048, 10063, 10110};
} // namespace

TEST(BusIoKitErrorTexts, AScriptReadsEachErrorWithItsPublishedText)
{
    const std::string setUp = std::string(testsupport::kOpenKeyboardLines) +
                              "    Dim p As New PortDevice\r\n"
                              "    p.Name = \"Port\"\r\n"
                              "    Dim pinfo As PortDeviceInfo\r\n"
                              "    pinfo.Size = 8\r\n"
                              "    pinfo.EmulateDeviceName = \"Keyboard\"\r\n"
                              "    p.Open pinfo\r\n";
    for (const std::string& fault : testsupport::RunScriptErrorCases(kBin / "tessaly-run", setUp, Cases(),
                                                                     "    p.Close\r\n    k.Close\r\n"))
        ADD_FAILURE() << fault;
}

TEST(BusIoKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamedAsUnreachable)
{
    // This folder is devices/busio/tests/run; the module is the busio
    // folder and the device code it shares.
    const fs::path devicesFolder = fs::path(TESSALY_TEST_DIR) / "../../..";
    ASSERT_TRUE(fs::is_directory(devicesFolder / "busio")) << "the module's sources were not found";
    for (const int32_t number : testsupport::DeviceNumbersWithoutCase(
             devicesFolder, "busio", "busiokit_strings.h", Cases(), kNotFromAScript))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
}
