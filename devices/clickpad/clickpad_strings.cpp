/*
 * Holds ClickpadKit's numbered message texts in one table, which ClickpadStrings hands out as a
 * span; ThrowClickpadError and ClickpadText look numbers up in it.
 */
#include "devices/clickpad/clickpad_strings.h"

namespace clickpad
{
namespace
{

// Entry 103 lists the five configuration names, separated by tabs, in the order of Configuration
// values 0 to 4. Each %08x is filled from the arguments passed with the number, as in the four
// values of 9001.
constexpr devices::DeviceString kStrings[] = {
    {103, "Standard\tBRU Right Only\tBRU Left Only\tBRU Unique\tBRU Duplicate"},
    {9001,
     "Unable to open the CLICKPAD\n\nLast Error: 0x%08x\nCategory: 0x%08x\nStatus: 0x%08x\nExtended: 0x%08x"},
    {9002, "Unable to open port: 0x%08x"},
    {9003, "Unable to set configuration: 0x%08x"},
    {9004, "Unable to open the CLICKPAD: 0x%08x\n\nThe Clickpad Device Driver may not be installed\nFor "
           "information "
           "on 64-bit support, please see the Devices section of the Tessaly README"},
    {10054, "The operation invoked is currently not supported"},
    {19001, "Invalid Port Number"},
    {19002, "Invalid Lamp Mode"},
    {19005, "Invalid Voice Key Trip Level Value"},
    {19008, "The operation cannot be performed when the Clickpad is open"},
    {19009, "The operation cannot be performed when the Clickpad is closed"},
    {19010, "Invalid Baud Rate"},
    {19011, "Invalid Character Rate"},
    {19012, "Invalid Configuration"},
};

} // namespace

std::span<const devices::DeviceString> ClickpadStrings()
{
    return kStrings;
}

} // namespace clickpad
