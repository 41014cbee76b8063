// Every error KeysKit raises, as a script under the real engine reads it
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
#include "tests/e2e/e2e_support.h"
#include "tests/support/device_error_cases.h"
#include "tests/support/raised_numbers.h"
#include "tests/support/script_error_cases.h"

namespace fs = std::filesystem;
using testsupport::ScriptErrorCase;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

const std::vector<ScriptErrorCase>& Cases()
{
    static const std::vector<ScriptErrorCase> cases = {
        {10051, "    k.Open kinfo\r\n",
         testsupport::DeviceOpenFailedText("Keyboard", EBUSY, CDevice::kAlreadyOpenMessage)},
        {10052,
         "    Dim other As New KeyboardDevice\r\n"
         "    other.Name = \"Other\"\r\n"
         "    Dim oinfo As KeyboardDeviceInfo\r\n"
         "    oinfo.EmulateDeviceName = \"Nobody\"\r\n"
         "    other.Open oinfo\r\n",
         testsupport::kEmulationInvalidText},
        {10053, "    x = closed.GetKeyState(\"a\")\r\n",
         testsupport::DeviceNotOpenText("Closed", "GetKeyState")},
        {4201, "    x = k.GetKeyState(\"{NOKEY}\")\r\n", "Invalid key has been entered"},
        {4202, "    k.UserBreakSequence = \"{CONTROL}{NOKEY}\"\r\n", "The sequence contains an invalid key"},
    };
    return cases;
}

// 901 is the last error of a keyboard that has no keyboard to read (what
// the open's 10051 then carries); the keyboard's C++ tests drive it.
const std::set<int32_t> kNotFromAScript = {901};
} // namespace

TEST(KeysKitErrorTexts, AScriptReadsEachErrorWithItsPublishedText)
{
    const std::string setUp = "    Dim x\r\n" + std::string(testsupport::kOpenKeyboardLines) +
                              "    Dim closed As New KeyboardDevice\r\n"
                              "    closed.Name = \"Closed\"\r\n";
    for (const std::string& fault :
         testsupport::RunScriptErrorCases(kBin / "tessaly-run", setUp, Cases(), "    k.Close\r\n"))
        ADD_FAILURE() << fault;
}

TEST(KeysKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamedAsUnreachable)
{
    // This folder is devices/keys/tests/run; the module is the keys folder
    // and the input support it links.
    const fs::path devicesFolder = fs::path(TESSALY_TEST_DIR) / "../../..";
    std::set<int32_t> raised = testsupport::RaisedNumbers(devicesFolder / "keys");
    ASSERT_FALSE(raised.empty()) << "the module's sources were not found";
    raised.merge(testsupport::RaisedNumbers(devicesFolder / "input_support"));
    for (const int32_t number : testsupport::NumbersWithoutCase(raised, Cases(), kNotFromAScript))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
}
