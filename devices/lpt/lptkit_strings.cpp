/*
 * Holds LptKit's message texts by number for Error, which passes them to the common device error
 * builder; the %i in 16003 takes the bit number.
 */
#include "devices/lpt/lptkit_strings.h"

namespace lptkit
{
namespace
{

constexpr devices::DeviceString kStrings[] = {
    {16000, "Address Invalid"},
    {16002, "An attempt was made to write to a port configured for input"},
    {16003, "Bit %i is out of range (expected 0 - 7)"},
    {16004, "Invalid Action"},
};

} // namespace

std::span<const devices::DeviceString> Strings()
{
    return kStrings;
}

} // namespace lptkit
