// Every error ComLineKit raises, as a script under the real engine reads it
// through tessaly-run: its number and its published text, with its fields
// filled. The serial lines are pseudo-terminals the test holds, a path
// that does not exist and a file that is no terminal. Numbers no script
// can raise are named apart.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/runtime/device.h"
#include "platform/text/format.h"
#include "tests/pty/pty_pair.h"
#include "tests/support/device_error_cases.h"
#include "tests/support/environment_variable.h"
#include "tests/support/script_error_cases.h"

namespace fs = std::filesystem;
using testsupport::DeviceOpenFailedText;
using testsupport::ScriptErrorCase;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

// The script's lines COM5 to COM8 (see the test): COM5 is open as "Line".
// Each failed open is tried by the device "Closed", which stays closed.
const std::vector<ScriptErrorCase>& Cases()
{
    static const std::vector<ScriptErrorCase> cases = {
        {10051, "    line.Open info\r\n", DeviceOpenFailedText("Line", EBUSY, CDevice::kAlreadyOpenMessage)},
        {10051, "    info.CommPort = 6\r\n    closed.Open info\r\n",
         DeviceOpenFailedText("Closed", 7001,
                              tessaly::Format("Unable to open port: 0x%08x", uint32_t(ENOENT)))},
        {10051, "    info.CommPort = 7\r\n    closed.Open info\r\n",
         DeviceOpenFailedText("Closed", 7002,
                              tessaly::Format("Unable to get comm state: 0x%08x", uint32_t(ENOTTY)))},
        {10051, "    info.CommPort = 8\r\n    info.BaudRate = 12345\r\n    closed.Open info\r\n",
         DeviceOpenFailedText("Closed", 7003,
                              tessaly::Format("Unable to set comm state: 0x%08x", uint32_t(EINVAL)))},
        {17001, "    info.CommPort = 0\r\n    closed.Open info\r\n", "Invalid Port Number"},
        {10053, "    closed.WriteByte 1\r\n", testsupport::DeviceNotOpenText("Closed", "WriteByte")},
        {10053, "    x = closed.Peek()\r\n", testsupport::DeviceNotOpenText("Closed", "Peek")},
        {10048, "    x = line.ReadBytes(bytes, -1)\r\n",
         "A parameter passed to the method/function is invalid"},
        {10014, "    line.InputMaxCount = 4097\r\n", "MaxCount specified is too large"},
    };
    return cases;
}

// 17002 is a task's action other than the five writes, which the task
// refuses when it is made (BaseKit's 10080); 10009 and 10052 belong to the
// shared code of the input devices (a missing port driver, a missing
// emulated device), which the serial line, a plain device, never reaches,
// and 10063 to the shared reading of record arrays, which it has none of
// (its arrays are Integer arrays); 10110 is what an exception no binding
// expected becomes. The device's and the shared code's C++ tests drive
// them.
const std::set<int32_t> kNotFromAScript = {17002, 10009, 10052, 10063, 10110};
} // namespace

TEST(ComLineKitErrorTexts, AScriptReadsEachErrorWithItsPublishedText)
{
    tessaly::test::PtyPair line;
    tessaly::test::PtyPair other;
    ASSERT_TRUE(line.IsOpen() && other.IsOpen());
    EnvironmentVariable com5("TESSALY_COM5");
    EnvironmentVariable com6("TESSALY_COM6");
    EnvironmentVariable com7("TESSALY_COM7");
    EnvironmentVariable com8("TESSALY_COM8");
    com5.Set(line.DevicePath().c_str());
    com6.Set("/nonexistent-tessaly-serial-line");
    com7.Set("/dev/null");
    com8.Set(other.DevicePath().c_str());
    const std::string setUp = "    Dim x\r\n"
                              "    Dim bytes(3) As Integer\r\n"
                              "    Dim line As New SerialDevice\r\n"
                              "    line.Name = \"Line\"\r\n"
                              "    Dim info As SerialDeviceInfo\r\n"
                              "    info.CommPort = 5\r\n"
                              "    info.BaudRate = 9600\r\n"
                              "    info.DataBits = 8\r\n"
                              "    line.Open info\r\n"
                              "    Dim closed As New SerialDevice\r\n"
                              "    closed.Name = \"Closed\"\r\n";
    for (const std::string& fault :
         testsupport::RunScriptErrorCases(kBin / "tessaly-run", setUp, Cases(), "    line.Close\r\n"))
        ADD_FAILURE() << fault;
}

TEST(ComLineKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamedAsUnreachable)
{
    // This folder is devices/comline/tests/run; the module is the comline
    // folder and the device code it shares.
    const fs::path devicesFolder = fs::path(TESSALY_TEST_DIR) / "../../..";
    ASSERT_TRUE(fs::is_directory(devicesFolder / "comline")) << "the module's sources were not found";
    for (const int32_t number :
         testsupport::DeviceNumbersWithoutCase(devicesFolder, "comline", {}, Cases(), kNotFromAScript))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
}
