// Whether a Tempra response box is attached: asked of the USB device list
// in sysfs, before the instructions page; where the run's boxes are the
// simulator's, of the boxes it announces.
#pragma once

#include <string>

namespace trialplayer
{

// True when a USB device with vendor 0x2266 and product 0x0007 is listed
// under `usbDevicesFolder` (normally /sys/bus/usb/devices).
bool IsTempraAttached(const std::string& usbDevicesFolder = "/sys/bus/usb/devices");

// True when TESSALY_TEMPRA_SIM asks for the simulator, as the device module
// reads it: the run then sees the simulator's boxes, not the USB ones.
bool UsesTempraSimulator();
// True when the simulator's discovery folder (TESSALY_TEMPRA_SIM_DIR or its
// default) announces a box of the product from a simulator still running.
bool IsSimulatedTempraAttached();

} // namespace trialplayer
