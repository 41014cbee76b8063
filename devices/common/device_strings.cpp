/*
 * Looks up message texts by number, first in a module's own table and then in the common one, so a
 * module overrides a common text by listing the same number.
 */
#include "devices/common/device_strings.h"

#include <algorithm>

namespace devices
{
namespace
{

constexpr DeviceString kCommon[] = {
    {10009, "Internal Error"},
    {10014, "MaxCount specified is too large"},
    {10048, "A parameter passed to the method/function is invalid"},
    {10051, "An error occurred while attempting to open the device\n\nDevice Name: %s\nError: "
            "0x%08x\nMessage: '%s'"},
    {10052,
     "Emulation Device is invalid or not open\n\tThe order in which the devices load may need to be changed"},
    {10053, "The device must be open prior to calling this method\nDevice Name: %s\nMethod: %s"},
    {10110, "Internal Error"},
};

// A linear search in which the first entry with the number wins; null means absent, so DeviceText
// falls through to the next table.
const char* Find(std::span<const DeviceString> table, int32_t id)
{
    const auto it =
        std::find_if(table.begin(), table.end(), [id](const DeviceString& s) { return s.id == id; });
    return it != table.end() ? it->text : nullptr;
}

} // namespace

std::span<const DeviceString> CommonStrings()
{
    return kCommon;
}

std::string DeviceText(std::span<const DeviceString> own, int32_t id)
{
    if (const char* text = Find(own, id))
        return text;
    if (const char* text = Find(kCommon, id))
        return text;
    return {};
}

} // namespace devices
