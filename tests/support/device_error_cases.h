// What the error texts tests of the device modules share: the numbers a
// device module raises (those of its own folder and of the code every
// device module shares, passed as numbers or through the named constants of
// its strings header and of the shared messages) and the published texts of
// the shared open errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "platform/text/format.h"
#include "tests/support/raised_numbers.h"

namespace testsupport
{

// devicesFolder is the devices folder of the sources; module the module's
// folder in it; stringsHeader the module's strings header there (empty for
// a module that declares no constants).
inline std::set<int32_t> DeviceModuleRaisedNumbers(const std::filesystem::path& devicesFolder,
                                                   const std::filesystem::path& module,
                                                   const std::filesystem::path& stringsHeader)
{
    std::map<std::string, int32_t> constants = MessageConstants(devicesFolder / "common/device_strings.h");
    if (!stringsHeader.empty())
        constants.merge(MessageConstants(devicesFolder / module / stringsHeader));
    std::set<int32_t> raised;
    for (const std::filesystem::path& folder : {devicesFolder / module, devicesFolder / "common"})
    {
        raised.merge(RaisedNumbers(folder, constants));
        raised.merge(UsedMessageConstants(folder, constants));
    }
    return raised;
}

// Sub Main's lines that open a keyboard named "Keyboard" (as k), for input
// devices to post into: such a device counts as open even where the run
// cannot reach its own hardware.
inline constexpr const char* kOpenKeyboardLines = "    Dim k As New KeyboardDevice\r\n"
                                                  "    k.Name = \"Keyboard\"\r\n"
                                                  "    Dim kinfo As KeyboardDeviceInfo\r\n"
                                                  "    kinfo.CollectionMode = 1\r\n"
                                                  "    k.Open kinfo\r\n";

// 10051 as a script reads it for the device's name, the error number and
// message it recorded.
inline std::string DeviceOpenFailedText(const std::string& name, uint32_t number, const std::string& message)
{
    return tessaly::Format("An error occurred while attempting to open the device\n\nDevice Name: %s\nError: "
                           "0x%08x\nMessage: '%s'",
                           name, number, message);
}

// 10053 for the device's name and the method called.
inline std::string DeviceNotOpenText(const std::string& name, const std::string& method)
{
    return tessaly::Format(
        "The device must be open prior to calling this method\nDevice Name: %s\nMethod: %s", name, method);
}

// 10052.
inline constexpr const char* kEmulationInvalidText =
    "Emulation Device is invalid or not open\n\tThe order in which the devices load may need to be changed";

} // namespace testsupport
