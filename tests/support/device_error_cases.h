// What the error texts tests of the device modules share: the numbers a
// device module raises (those of its own folder and of the code every
// device module shares, passed as numbers or through the named constants of
// its strings header and of the shared messages) and the published texts of
// the shared open errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "platform/text/format.h"
#include "tests/support/raised_numbers.h"
#include "tests/support/script_error_cases.h"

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

// The open errors that the cases' 10051 texts carry: a device records them
// when its open fails, and the script reads them in the text of 10051.
inline std::set<int32_t> CarriedOpenErrors(std::span<const ScriptErrorCase> cases)
{
    std::set<int32_t> carried;
    const std::string field = "\nError: 0x";
    for (const ScriptErrorCase& c : cases)
        if (const size_t at = c.text.find(field); c.number == 10051 && at != std::string::npos)
            carried.insert(
                static_cast<int32_t>(std::stoul(c.text.substr(at + field.size(), 8), nullptr, 16)));
    return carried;
}

// The numbers the device module raises, those it raises through the engine
// itself too, that neither have a case, nor ride in a case's 10051 text,
// nor are named as reached elsewhere.
inline std::set<int32_t> DeviceNumbersWithoutCase(const std::filesystem::path& devicesFolder,
                                                  const std::filesystem::path& module,
                                                  const std::filesystem::path& stringsHeader,
                                                  std::span<const ScriptErrorCase> cases,
                                                  const std::set<int32_t>& reachedElsewhere)
{
    std::set<int32_t> raised = DeviceModuleRaisedNumbers(devicesFolder, module, stringsHeader);
    for (const std::filesystem::path& folder : {devicesFolder / module, devicesFolder / "common"})
        raised.merge(EngineRaisedNumbers(folder));
    std::set<int32_t> named = reachedElsewhere;
    named.merge(CarriedOpenErrors(cases));
    return NumbersWithoutCase(raised, cases, named);
}

} // namespace testsupport
