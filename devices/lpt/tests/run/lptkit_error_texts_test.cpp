// Every error LptKit raises, as a script under the real engine reads it
// through tessaly-run: its number and its published text, with its fields
// filled. Numbers no script can raise, and those only a port behind the
// driver raises, are named apart.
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

// The parallel port devices open posting into the open keyboard, so that
// they are open whether or not this machine lets the run reach a port; a
// closed device has no port driver, whatever the machine.
const std::vector<ScriptErrorCase>& Cases()
{
    static const std::vector<ScriptErrorCase> cases = {
        {10051, "    lpt.Open linfo\r\n",
         testsupport::DeviceOpenFailedText("Lpt", EBUSY, CDevice::kAlreadyOpenMessage)},
        {10052,
         "    Dim other As New ParallelPortDevice\r\n"
         "    other.Name = \"Other\"\r\n"
         "    Dim oinfo As ParallelPortDeviceInfo\r\n"
         "    oinfo.LPT = 1\r\n"
         "    oinfo.EmulateDeviceName = \"Nobody\"\r\n"
         "    other.Open oinfo\r\n",
         testsupport::kEmulationInvalidText},
        {10053,
         "    Dim closed As New ParallelPortDevice\r\n"
         "    closed.Name = \"Closed\"\r\n"
         "    closed.Open linfo\r\n"
         "    closed.Close\r\n"
         "    closed.WriteByte 1\r\n",
         testsupport::DeviceNotOpenText("Closed", "WriteByte")},
        {16003, "    lpt.SetBit 8\r\n", "Bit 8 is out of range (expected 0 - 7)"},
        {16003, "    lpt.ResetBit -1\r\n", "Bit -1 is out of range (expected 0 - 7)"},
    };
    return cases;
}

// Raised only by a port behind the driver (the addresses of a port that
// cannot be found, read in 10051's message; a write to a port set for
// input): the loopback scripts test raises both from a script on the fake
// port.
const std::set<int32_t> kOnTheLoopbackPort = {16000, 16002};

// 10009 is the last error of a port device when the run's port driver
// could not be made at all; 10048 comes from a method given no object of
// its class or no record, which the engine never does; 10063 belongs to the
// shared reading of record arrays, which the parallel port has none of;
// 16004 is a task's action other than the four, which the task refuses
// when it is made (BaseKit's 10080); 10110 is what an exception no binding
// expected becomes. The device's and the shared code's C++ tests drive
// them.
const std::set<int32_t> kNotFromAScript = {10009, 10048, 10063, 16004, 10110};
} // namespace

TEST(LptKitErrorTexts, AScriptReadsEachErrorWithItsPublishedText)
{
    const std::string setUp = std::string(testsupport::kOpenKeyboardLines) +
                              "    Dim lpt As New ParallelPortDevice\r\n"
                              "    lpt.Name = \"Lpt\"\r\n"
                              "    Dim linfo As ParallelPortDeviceInfo\r\n"
                              "    linfo.LPT = 1\r\n"
                              "    linfo.EmulateDeviceName = \"Keyboard\"\r\n"
                              "    lpt.Open linfo\r\n";
    for (const std::string& fault : testsupport::RunScriptErrorCases(kBin / "tessaly-run", setUp, Cases(),
                                                                     "    lpt.Close\r\n    k.Close\r\n"))
        ADD_FAILURE() << fault;
}

TEST(LptKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamedAsUnreachable)
{
    // This folder is devices/lpt/tests/run; the module is the lpt folder
    // and the device code it shares.
    const fs::path devicesFolder = fs::path(TESSALY_TEST_DIR) / "../../..";
    ASSERT_TRUE(fs::is_directory(devicesFolder / "lpt")) << "the module's sources were not found";
    std::set<int32_t> named = kNotFromAScript;
    named.insert(kOnTheLoopbackPort.begin(), kOnTheLoopbackPort.end());
    for (const int32_t number :
         testsupport::DeviceNumbersWithoutCase(devicesFolder, "lpt", "lptkit_strings.h", Cases(), named))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
}
