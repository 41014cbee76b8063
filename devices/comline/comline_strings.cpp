/*
 * Keeps ComLineKit's numbered texts in one fixed table, returned as a span for lookup by number.
 */
#include "devices/comline/comline_strings.h"

namespace comlinekit
{
namespace
{

// The tab-separated entries are lists of line settings read field by field; the 7000s are formats
// that take one error code as %08x.
constexpr devices::DeviceString kStrings[] = {
    {1000,
     "110\t300\t600\t1200\t2400\t4800\t9600\t14400\t19200\t28800\t38400\t57600\t115200\t128000\t256000"},
    {1001, "1\t1.5\t2"},
    {1004, "5\t6\t7\t8"},
    {7001, "Unable to open port: 0x%08x"},
    {7002, "Unable to get comm state: 0x%08x"},
    {7003, "Unable to set comm state: 0x%08x"},
    {7004, "Unable to set time out: 0x%08x"},
    {17001, "Invalid Port Number"},
    {17002, "Invalid Action"},
};

} // namespace

std::span<const devices::DeviceString> ComLineStrings()
{
    return kStrings;
}

} // namespace comlinekit
