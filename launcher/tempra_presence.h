// Whether a Tempra response box is attached: asked of the USB device list
// in sysfs, before the instructions page.
#pragma once

#include <string>

namespace trialplayer
{

// True when a USB device with vendor 0x2266 and product 0x0007 is listed
// under `usbDevicesFolder` (normally /sys/bus/usb/devices).
bool IsTempraAttached(const std::string& usbDevicesFolder = "/sys/bus/usb/devices");

} // namespace trialplayer
