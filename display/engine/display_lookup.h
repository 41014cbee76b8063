// Display lookup and monitor identification: a display number becomes a
// monitor of the platform's topology with its adapter's name and
// description and a device GUID; the monitor's description for the advisor
// report is made from its EDID texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/guid.h"
#include "platform/display/monitor.h"

struct DisplayLookup
{
    int32_t nNumber = 0;
    GUID guid{};
    int32_t hMonitor = -1; // index into the topology's monitors; -1 none
    bool bFound = false;
    std::string strDescription;
    std::string strName;
};

// The device GUID of the first two displays, used when the platform offers
// no better identity.
extern const GUID kDisplayGuid1;
extern const GUID kDisplayGuid2;

// The GUID to open display number n on; false for 0 or a number beyond the
// monitors.
bool FindDirectDrawDeviceGuid(const tessaly::display::DisplayTopology& topology, GUID& guid, int32_t number);
// Fills the record for its nNumber; false when there is no such display.
bool LookupDisplay(const tessaly::display::DisplayTopology& topology, DisplayLookup& record);
// The adapter device name of display number n ("\\.\DISPLAYn").
std::string DisplayDeviceName(int32_t number);
// The monitor device id of a monitor ("MONITOR\" and its output name).
std::string MonitorDeviceId(const tessaly::display::DisplayTopology& topology, int32_t monitor);

// The description of the monitor with that device id: its EDID texts, the
// monitor's name, the device id and its place; empty for an empty id or
// one no monitor has.
std::string DescribeMonitor(const tessaly::display::DisplayTopology& topology, const std::string& deviceId);

// "Display %d: " with the index plus 1, the monitor-name, unspecified-text
// and serial descriptors of the EDID block, and a line feed; empty without
// EDID bytes.
std::string EdidText(const std::vector<uint8_t>& edid, int32_t index);
// The 13 text bytes of the descriptor at the offset when it is a text
// descriptor of the tag (a line feed ends the text), followed by " "; empty
// otherwise, and when the block does not reach that far.
std::string EdidDescriptorText(const std::vector<uint8_t>& edid, size_t offset, uint8_t tag);
// Two upper-case hexadecimal digits per byte.
std::string HexText(const uint8_t* bytes, size_t length);
