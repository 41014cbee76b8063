// Through which root hub and external hubs a Tempra is attached, and the
// generation of that root hub: timing depends on it, so the device
// information and the clock-sync log show it. Read from the kernel's USB
// device tree; the device need not be open.
#pragma once

#include <cstdint>
#include <string>

// The kernel's USB device folder; tests point the search at a tree of their own.
constexpr const char* kTempraUsbDeviceTree = "/sys/bus/usb/devices";

// Finds the first device whose "vid_xxxx&pid_xxxx" contains `pattern`
// (ignoring case) below a USB 2 or USB 3 root hub. Returns the root hub's
// generation (2 or 3), 0 when found below a root hub of another version, or
// -4 when not found; route and flavor are set only when found. The route
// reads "<root hub> + <hub>(<port in parent>) + … + VID_xxxx&PID_xxxx(<port>)".
int32_t TempraFindUsbRoute(const std::string& pattern, std::string& route, uint32_t& flavor,
                           const std::string& tree = kTempraUsbDeviceTree);
