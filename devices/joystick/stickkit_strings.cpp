/*
 * Numbered message texts of the module, handed out as a span; Error formats one of them with the
 * arguments noted beside the header's enum.
 */
#include "devices/joystick/stickkit_strings.h"

namespace stickkit
{
namespace
{

constexpr devices::DeviceString kStrings[] = {
    {906, "Unable to acquire: 0x%08x"},
    {6005, "No joystick is available with index %i (found %i)"},
    {10069, "Can not create new instance of abstract object"},
};

} // namespace

std::span<const devices::DeviceString> Strings()
{
    return kStrings;
}

} // namespace stickkit
