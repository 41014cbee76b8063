// Every error StickKit raises, as a script under the real engine reads it
// through tessaly-run: its number and its published text, with its fields
// filled. Numbers no script can raise are named apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/joystick/joystick_source.h"
#include "platform/text/format.h"
#include "tests/support/device_error_cases.h"
#include "tests/support/script_error_cases.h"

namespace fs = std::filesystem;
using testsupport::ScriptErrorCase;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

const std::vector<ScriptErrorCase>& Cases()
{
    // The device counts at most eight joysticks, so the ninth is never
    // there; the run finds those attached to the machine, as this process
    // does.
    const auto found = static_cast<int32_t>(std::min<size_t>(tessaly::ListJoysticks().size(), 8));
    static const std::vector<ScriptErrorCase> cases = {
        {10051, "    j.Open info\r\n",
         testsupport::DeviceOpenFailedText(
             "Stick", 6005, tessaly::Format("No joystick is available with index %i (found %i)", 9, found))},
        {10052,
         "    info.EmulateDeviceName = \"Nobody\"\r\n"
         "    j.Open info\r\n",
         testsupport::kEmulationInvalidText},
        // A device that exists but is not open cannot be emulated either.
        {10052,
         "    info.EmulateDeviceName = \"Shut\"\r\n"
         "    j.Open info\r\n",
         testsupport::kEmulationInvalidText},
        {10069, "    Set p = New JoystickPosition\r\n", "Can not create new instance of abstract object"},
    };
    return cases;
}

// 906 is a listed joystick that then refuses to open, which needs a real
// one; the joystick's C++ tests drive the open on SDL's virtual joysticks.
// 10051's unknown-device form needs an Open without its object or record,
// and 10048 a method called on an object of another class: the engine
// checks both before the binding runs (a wrong class is its 13 or 438).
// 10009 and 10063 belong to the line and port devices (the missing port
// driver, record arrays), which the joystick is not. 10110 is the module's
// answer to an exception no binding expected or a member index it never
// registered: only a fault raises it.
const std::set<int32_t> kNotFromAScript = {906, 10048, 10009, 10063, 10110};
} // namespace

TEST(StickKitErrorTexts, AScriptReadsEachErrorWithItsPublishedText)
{
    const std::string setUp = "    Dim p As JoystickPosition\r\n"
                              "    Dim j As New JoystickDevice\r\n"
                              "    j.Name = \"Stick\"\r\n"
                              "    Dim info As JoystickDeviceInfo\r\n"
                              "    info.JoystickIndex = 9\r\n"
                              "    Dim shut As New JoystickDevice\r\n"
                              "    shut.Name = \"Shut\"\r\n";
    for (const std::string& fault : testsupport::RunScriptErrorCases(kBin / "tessaly-run", setUp, Cases()))
        ADD_FAILURE() << fault;
}

TEST(StickKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamedAsUnreachable)
{
    // This folder is devices/joystick/tests/run; the module is the joystick
    // folder and the device support every device module links.
    const fs::path devicesFolder = fs::path(TESSALY_TEST_DIR) / "../../..";
    ASSERT_TRUE(fs::is_directory(devicesFolder / "joystick")) << "the module's sources were not found";
    for (const int32_t number : testsupport::DeviceNumbersWithoutCase(
             devicesFolder, "joystick", "stickkit_strings.h", Cases(), kNotFromAScript))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
}
