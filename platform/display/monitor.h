// The display topology: adapters and their monitors with desktop
// rectangles, current mode, mode list, physical size, DPI and EDID bytes.
// Configured for tests and the offscreen back-end, read from the system by
// the window back-end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/pixel_format.h"
#include "platform/display/surface.h"
#include "platform/display/vertical_blank.h"

namespace tessaly::display
{

struct DisplayMode
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 32;
    Fraction refreshHz{60, 1};
    bool operator==(const DisplayMode&) const = default;
};

struct MonitorInfo
{
    std::string name; // "\\.\DISPLAY1"-style device names are the engine's concern; this is the output's name
    int32_t adapter = 0; // index into DisplayTopology::adapters
    Rect rect;           // on the virtual desktop
    bool primary = false;
    DisplayMode current;
    std::vector<DisplayMode> modes;
    int32_t widthMm = 0; // physical size; 0 when unknown
    int32_t heightMm = 0;
    int32_t totalLines = 0; // scan lines per refresh, blank included; 0 when unknown
    std::vector<uint8_t> edid;

    // Pixels per inch from the physical size; 96 when the size is unknown.
    double DpiX() const;
    double DpiY() const;
    // The vertical-blank timing of the current mode (blank 0 at phase 0).
    VerticalBlankTiming BlankTiming() const;
};

struct AdapterInfo
{
    std::string name;
    std::string description;
    uint64_t videoMemoryBytes = 0;
};

struct DisplayTopology
{
    std::vector<AdapterInfo> adapters;
    std::vector<MonitorInfo> monitors;

    // One adapter with one monitor of the size and rate at (0, 0).
    static DisplayTopology Single(int32_t width = 1920, int32_t height = 1080, Fraction refresh = {60, 1});
    // One adapter, two monitors side by side, the first primary.
    static DisplayTopology Dual(int32_t width = 1920, int32_t height = 1080, Fraction refresh = {60, 1});

    // The monitor whose rectangle holds the point; -1 when none does.
    int32_t MonitorAt(int32_t x, int32_t y) const;
    // The primary monitor's index; 0 when none is marked, -1 when empty.
    int32_t PrimaryIndex() const;
    // The smallest rectangle around every monitor.
    Rect DesktopRect() const;
};

// A 128-byte EDID base block for a monitor of the size and mode (valid
// header and checksum, the physical size in cm, one detailed timing and the
// name as a descriptor).
std::vector<uint8_t> MakeEdid(const std::string& name, const DisplayMode& mode, int32_t widthMm,
                              int32_t heightMm, int32_t totalLines);
// The physical size from an EDID block, in mm (the detailed timing's size,
// else the basic size in cm); false for a block too short or with a bad
// header or checksum.
bool ReadEdidSize(const std::vector<uint8_t>& edid, int32_t& widthMm, int32_t& heightMm);

} // namespace tessaly::display
