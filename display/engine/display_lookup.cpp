// Display lookup and monitor identification.
#include "display/engine/display_lookup.h"

using namespace tessaly::display;

// Display n's GUID is this one with n - 1 added to Data1, so kDisplayGuid2 is the GUID that GuidOf
// gives display 2.
const GUID kDisplayGuid1 = {0x67685559, 0x3106, 0x11D0, {0xB9, 0x71, 0x00, 0xAA, 0x00, 0x34, 0x2F, 0x9F}};
const GUID kDisplayGuid2 = {0x6768555A, 0x3106, 0x11D0, {0xB9, 0x71, 0x00, 0xAA, 0x00, 0x34, 0x2F, 0x9F}};

namespace
{
bool Exists(const DisplayTopology& topology, int32_t number)
{
    // Display numbers start at 1: with three monitors only 1, 2 and 3 exist.
    return number >= 1 && number <= static_cast<int32_t>(topology.monitors.size());
}

GUID GuidOf(int32_t number)
{
    GUID g = kDisplayGuid1;
    // Example: display 3 adds 2 to Data1; the other fields stay as in kDisplayGuid1.
    g.Data1 += static_cast<uint32_t>(number - 1);
    return g;
}
} // namespace

bool FindDirectDrawDeviceGuid(const DisplayTopology& topology, GUID& guid, int32_t number)
{
    if (number <= 0 || !Exists(topology, number))
        return false;
    guid = GuidOf(number);
    return true;
}

bool LookupDisplay(const DisplayTopology& topology, DisplayLookup& record)
{
    if (record.nNumber <= 0 || !Exists(topology, record.nNumber))
        return false;
    const int32_t index = record.nNumber - 1;
    const MonitorInfo& monitor = topology.monitors[static_cast<size_t>(index)];
    // hMonitor is the 0-based monitor index, one less than the display number.
    record.hMonitor = index;
    record.guid = GuidOf(record.nNumber);
    record.strName = DisplayDeviceName(record.nNumber);
    record.strDescription.clear();
    // A monitor whose adapter index lies outside the adapter list keeps an empty description.
    if (monitor.adapter >= 0 && monitor.adapter < static_cast<int32_t>(topology.adapters.size()))
        record.strDescription = topology.adapters[static_cast<size_t>(monitor.adapter)].description;
    record.bFound = true;
    return true;
}

std::string DisplayDeviceName(int32_t number)
{
    // Display 2 gives \\.\DISPLAY2.
    return "\\\\.\\DISPLAY" + std::to_string(number);
}

std::string MonitorDeviceId(const DisplayTopology& topology, int32_t monitor)
{
    if (monitor < 0 || monitor >= static_cast<int32_t>(topology.monitors.size()))
        return {};
    return "MONITOR\\" + topology.monitors[static_cast<size_t>(monitor)].name;
}

std::string DescribeMonitor(const DisplayTopology& topology, const std::string& deviceId)
{
    std::string result;
    if (deviceId.empty())
        return result;
    // Every monitor with that id is listed, one per line, and each entry's EDID text is numbered
    // as display 1.
    for (size_t i = 0; i < topology.monitors.size(); ++i)
    {
        const MonitorInfo& m = topology.monitors[i];
        if (MonitorDeviceId(topology, static_cast<int32_t>(i)) != deviceId)
            continue;
        if (!result.empty())
            result += "\n";
        result += EdidText(m.edid, 0) + m.name + " " + deviceId + " " + "adapter " +
                  std::to_string(m.adapter) + " output " + std::to_string(i);
    }
    return result;
}

std::string EdidText(const std::vector<uint8_t>& edid, int32_t index)
{
    if (edid.empty())
        return {};
    std::string text = "Display " + std::to_string(index + 1) + ": ";
    // Grouped by tag first, then by the four descriptor slots, so all descriptors of the first tag
    // come before any of the next, whatever their slot.
    for (uint8_t tag : {uint8_t(0xFC), uint8_t(0xFE), uint8_t(0xFF)})
        for (size_t offset : {54u, 72u, 90u, 108u})
            text += EdidDescriptorText(edid, offset, tag);
    return text + "\n";
}

std::string EdidDescriptorText(const std::vector<uint8_t>& edid, size_t offset, uint8_t tag)
{
    // A short block ends before the descriptor: nothing is read past it.
    if (offset + 18 > edid.size())
        return {};
    // Example: the slot at 108 needs a block of at least 126 bytes.
    const uint8_t* d = edid.data() + offset;
    if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != tag || d[4] != 0)
        return {};
    std::string text;
    // At most 13 bytes are read, bytes 5 to 17, and a line feed ends the text early.
    for (size_t i = 5; i < 18 && d[i] != 0x0A; ++i)
    {
        // The descriptor is code page 437 text; anything outside ASCII is
        // shown as a question mark rather than as broken UTF-8.
        text += d[i] >= 0x20 && d[i] < 0x7F ? static_cast<char>(d[i]) : '?';
    }
    return text + " ";
}

std::string HexText(const uint8_t* bytes, size_t length)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i)
    {
        // High nibble first: {0x0F, 0xA0} gives "0FA0".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}
