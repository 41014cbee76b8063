/*
 * Supplies the text table behind busiokit::Error: its one entry, 16001 "Invalid Size", is returned
 * as a span.
 */
#include "devices/busio/busiokit_strings.h"

namespace busiokit
{
namespace
{

constexpr devices::DeviceString kStrings[] = {
    {16001, "Invalid Size"},
};

} // namespace

std::span<const devices::DeviceString> Strings()
{
    return kStrings;
}

} // namespace busiokit
