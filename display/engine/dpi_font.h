// Resolution-aware fonts: a size in tenths of a point becomes a character
// height in pixels at the resolution the experiment sets for the display it
// is drawn on (its context values), so that text keeps its physical size
// on every monitor.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/display/monitor.h"
#include "platform/gfx/draw_context.h"

// What the resolution rules read of the device text is drawn on.
struct DpiDeviceCaps
{
    double horzSizeMm = 0; // physical size; 0 when unknown
    double vertSizeMm = 0;
    int32_t desktopHorzRes = 0; // pixels of the desktop mode
    int32_t desktopVertRes = 0;
    int32_t horzRes = 0; // pixels as drawn (differ when the desktop is scaled)
    int32_t vertRes = 0;
    int32_t logPixelsX = 96; // the system's logical resolution
    int32_t logPixelsY = 96;

    // The monitor's figures (one to one, 96 logical dots per inch).
    static DpiDeviceCaps OfMonitor(const tessaly::display::MonitorInfo& monitor);
    // The primary monitor of the platform, or a device of unknown size.
    static DpiDeviceCaps OfScreen();
};

struct DpiFont
{
    // Carries every style bit, strikeout too, to the drawing code.
    tessaly::gfx::FontSpec spec;
    // The same as spec.strikeout.
    bool strikeout = false;
};

// Style bits of CreateDpiFont.
enum : uint32_t
{
    kDpiFontBold = 0x1,
    kDpiFontItalic = 0x2,
    kDpiFontUnderline = 0x4,
    kDpiFontStrikeout = 0x8,
};

// The style bits of a font's four switches.
constexpr uint32_t DpiFontStyle(bool bold, bool italic, bool underline, bool strikeout)
{
    return (bold ? kDpiFontBold : 0u) | (italic ? kDpiFontItalic : 0u) |
           (underline ? kDpiFontUnderline : 0u) | (strikeout ? kDpiFontStrikeout : 0u);
}

// A font switch as a stimulus definition gives it. Written out it is read as
// any logical text; an absent or empty element leaves the switch as it is,
// so a definition that names no style keeps the stimulus's defaults
// instead of drawing text bold, italic, underlined and struck out at once.
bool FontSwitchFromDefinition(std::string_view text, bool current);

// The horizontal and vertical resolution for the settings name (a display
// device's name): ".DPI", else ".DPIX" and ".DPIY" (>0 the value, 0 the
// default 96, -1 from the physical size, below -1 the logical resolution).
// A physical size of 0 gives 96.
void GetDisplayDpi(const DpiDeviceCaps& caps, std::string_view name, double* outX, double* outY);
// The character extents (both <= 0) of a size in tenths of a point; 96 dpi
// without a name.
std::pair<int32_t, int32_t> GetDpiFontHeight(const DpiDeviceCaps& caps, std::string_view name,
                                             int32_t tenths);
// The font of the face (cut to 31 characters) at the size; none for an
// empty face. Without caps the screen's are used.
std::optional<DpiFont> CreateDpiFont(const DpiDeviceCaps* caps, std::string_view name, std::string_view face,
                                     int32_t tenths, uint32_t style);
