// Every error PointerKit raises, as a script under the real engine reads it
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
        {10051, "    m.Open minfo\r\n",
         testsupport::DeviceOpenFailedText("Mouse", EBUSY, CDevice::kAlreadyOpenMessage)},
        {10052,
         "    Dim other As New MouseDevice\r\n"
         "    other.Name = \"Other\"\r\n"
         "    Dim oinfo As MouseDeviceInfo\r\n"
         "    oinfo.EmulateDeviceName = \"Nobody\"\r\n"
         "    other.Open oinfo\r\n",
         testsupport::kEmulationInvalidText},
        // A button's release is no button of a sequence.
        {5009, "    m.UserBreakSequence = \"{-1}\"\r\n", "The sequence contains an invalid response"},
    };
    return cases;
}

// 5007 is the last error of a mouse whose emulation listener could not be
// made (what the open's 10051 then carries); the mouse's C++ tests drive
// it.
const std::set<int32_t> kNotFromAScript = {5007};
} // namespace

TEST(PointerKitErrorTexts, AScriptReadsEachErrorWithItsPublishedText)
{
    const std::string setUp = "    Dim m As New MouseDevice\r\n"
                              "    m.Name = \"Mouse\"\r\n"
                              "    Dim minfo As MouseDeviceInfo\r\n"
                              "    minfo.CollectionMode = 1\r\n"
                              "    m.Open minfo\r\n";
    for (const std::string& fault :
         testsupport::RunScriptErrorCases(kBin / "tessaly-run", setUp, Cases(), "    m.Close\r\n"))
        ADD_FAILURE() << fault;
}

TEST(PointerKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamedAsUnreachable)
{
    // This folder is devices/pointer/tests/run; the module is the pointer
    // folder and the input support it links.
    const fs::path devicesFolder = fs::path(TESSALY_TEST_DIR) / "../../..";
    std::set<int32_t> raised = testsupport::RaisedNumbers(devicesFolder / "pointer");
    ASSERT_FALSE(raised.empty()) << "the module's sources were not found";
    raised.merge(testsupport::RaisedNumbers(devicesFolder / "input_support"));
    for (const int32_t number : testsupport::NumbersWithoutCase(raised, Cases(), kNotFromAScript))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
}
