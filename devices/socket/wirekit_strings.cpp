/*
 * Holds WireKit's numbered message texts in one constant table. Strings hands the table out as a
 * span, and Error passes that span to the common device error builder with a message number and
 * its arguments.
 */
#include "devices/socket/wirekit_strings.h"

namespace wirekit
{
namespace
{

// Each entry pairs a message number with its text. Entries 104 and 105 are tab-separated name
// lists, and the rest are formats filled from the arguments given to Error.
constexpr devices::DeviceString kStrings[] = {
    {104, "TCP\tUDP"},
    {105, "Native\tNetwork\tLittleEndian\tBigEndian"},
    {21005, "Failure in SocketDevice.Write, Error Returned: %i (0x%x)"},
    {21006, "Invalid Action"},
    {21500, "Unable to startup socket services: 0x%08x"},
    {21501, "Version requested for socket services is unavailable (got %i.%i)."},
    {21502, "Failed to resolve the server address (%hs:%hs): 0x%08x"},
    {21504, "Unable to connect to %hs:%hs: 0x%08x"},
    {21505, "Unable to create internal event objects."},
    {21507, "Unable to initialize reader thread."},
    {21508, "Unable to minimize TCP delay: 0x%08x"},
    {21509, "Invalid protocol: %i"},
};

} // namespace

std::span<const devices::DeviceString> Strings()
{
    return kStrings;
}

} // namespace wirekit
