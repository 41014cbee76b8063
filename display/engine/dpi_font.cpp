// Resolution-aware fonts.
#include "display/engine/dpi_font.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/runtime/context_values.h"
#include "display/engine/display_platform.h"

using namespace tessaly::display;

// Physical size and both pixel counts come straight from the monitor's current mode. Desktop and
// drawn resolutions are therefore equal (scale 1), and the logical resolution keeps its default of
// 96.
DpiDeviceCaps DpiDeviceCaps::OfMonitor(const MonitorInfo& monitor)
{
    DpiDeviceCaps caps;
    caps.horzSizeMm = monitor.widthMm;
    caps.vertSizeMm = monitor.heightMm;
    caps.desktopHorzRes = caps.horzRes = monitor.current.width;
    caps.desktopVertRes = caps.vertRes = monitor.current.height;
    return caps;
}

// When there is no backend, or the topology reports no primary monitor (negative index), the caps
// keep their defaults with sizes of 0. The -1 rule then yields 96.
DpiDeviceCaps DpiDeviceCaps::OfScreen()
{
    if (const auto* backend = CDisplayPlatform::GetBackend())
    {
        const auto& topology = backend->GetTopology();
        const int32_t primary = topology.PrimaryIndex();
        if (primary >= 0)
            return OfMonitor(topology.monitors[static_cast<size_t>(primary)]);
    }
    return {};
}

namespace
{
// One direction of the resolution rules; 96 where a physical size is 0
// or unreadable, so nothing is ever divided by it.
double Resolution(int32_t setting, const std::string& physicalText, double sizeMm, int32_t desktopRes,
                  int32_t res, int32_t logPixels)
{
    if (setting > 0)
        return setting;
    if (setting == 0)
        return 96.0;
    if (setting < -1)
        return logPixels;
    // Text from the settings is taken as inches; without it, the device size in millimetres is
    // converted. Text that strtod cannot read gives 0, and the next check turns that into 96.
    const double inches = physicalText.empty() ? sizeMm / 25.4 : std::strtod(physicalText.c_str(), nullptr);
    // Written as !(inches > 0) so that a NaN from strtod is rejected as well.
    if (!(inches > 0) || desktopRes <= 0 || res <= 0)
        return 96.0;
    // Pixels per inch of the desktop mode, divided by the desktop-to-drawn scale. Example: 1920
    // desktop pixels over 20 inches is 96; drawn at 1536 pixels the scale is 1.25, giving 76.8.
    const double resolution = desktopRes / inches;
    const double scale = static_cast<double>(desktopRes) / res;
    return resolution / scale;
}
} // namespace

void GetDisplayDpi(const DpiDeviceCaps& caps, std::string_view name, double* outX, double* outY)
{
    const std::string base(name);
    int32_t x, y;
    // A nonzero ".DPI" sets both axes. Only when it reads 0 are ".DPIX" and ".DPIY" read, one for
    // each axis.
    if (const int32_t d = qzxGetContextValueLong(base + ".DPI"); d != 0)
        x = y = d;
    else
    {
        x = qzxGetContextValueLong(base + ".DPIX");
        y = qzxGetContextValueLong(base + ".DPIY");
    }
    // The physical-size text is fetched only for the -1 rule. Other settings pass an empty string,
    // and Resolution returns before it reads the size.
    if (outX)
        *outX = Resolution(x, x == -1 ? qzxGetContextValue(base + ".PhysicalWidth") : std::string(),
                           caps.horzSizeMm, caps.desktopHorzRes, caps.horzRes, caps.logPixelsX);
    if (outY)
        *outY = Resolution(y, y == -1 ? qzxGetContextValue(base + ".PhysicalHeight") : std::string(),
                           caps.vertSizeMm, caps.desktopVertRes, caps.vertRes, caps.logPixelsY);
}

std::pair<int32_t, int32_t> GetDpiFontHeight(const DpiDeviceCaps& caps, std::string_view name, int32_t tenths)
{
    double xDpi = 96.0, yDpi = 96.0;
    // Without a name no settings are read, and both axes stay at 96.
    if (!name.empty())
        GetDisplayDpi(caps, name, &xDpi, &yDpi);
    // 720 tenths of a point make an inch. Example: 120 tenths (12 pt) at 96 dpi gives 96 / 720 *
    // 120 = 16, returned as -16.
    const auto x = static_cast<int32_t>(std::trunc(xDpi / 720.0 * tenths));
    const auto y = static_cast<int32_t>(std::trunc(yDpi / 720.0 * tenths));
    // Drawing contexts map one device pixel to one logical unit.
    return {-std::abs(x), -std::abs(y)};
}

std::optional<DpiFont> CreateDpiFont(const DpiDeviceCaps* caps, std::string_view name, std::string_view face,
                                     int32_t tenths, uint32_t style)
{
    if (face.empty())
        return std::nullopt;
    // Null caps take the primary screen's, whose logical resolution stays at the default 96.
    const DpiDeviceCaps used = caps ? *caps : DpiDeviceCaps::OfScreen();
    DpiFont font;
    // 31 characters, never a character cut in half.
    size_t end = 0;
    // Each pass counts one UTF-8 character: a lead byte, then the continuation bytes (10xxxxxx)
    // after it. A two-byte "é" therefore counts once.
    for (int chars = 0; end < face.size() && chars < 31; ++chars)
    {
        ++end;
        while (end < face.size() && (static_cast<unsigned char>(face[end]) & 0xC0) == 0x80)
            ++end;
    }
    font.spec.face = std::string(face.substr(0, end));
    // Only the vertical extent becomes the height; the horizontal one is not used.
    font.spec.height = GetDpiFontHeight(used, name, tenths).second;
    font.spec.bold = (style & kDpiFontBold) != 0;
    font.spec.italic = (style & kDpiFontItalic) != 0;
    font.spec.underline = (style & kDpiFontUnderline) != 0;
    font.spec.strikeout = (style & kDpiFontStrikeout) != 0;
    font.strikeout = font.spec.strikeout;
    return font;
}

bool FontSwitchFromDefinition(std::string_view text, bool current)
{
    return text.empty() ? current : qzxGetLogical(text);
}
