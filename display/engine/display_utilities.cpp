// Small display-engine helpers.
#include "display/engine/display_utilities.h"

#include <cstdio>

#include "display/engine/display_platform.h"
#include "display/engine/display_strings.h"

std::string FormatDecimal(double value, int32_t decimals, bool drop)
{
    // Example for the 512-byte buffer: the largest double has 309 integer digits, so even with the
    // 60 decimals allowed here the text stays well under 512 bytes.
    if (decimals < 0)
        decimals = 0;
    if (decimals > 60)
        decimals = 60;
    // snprintf's %f follows the C locale unless the program changed it; the
    // engine never does.
    char text[512];
    std::snprintf(text, sizeof text, "%0.*f", static_cast<int>(decimals), value);
    std::string s = text;
    if (drop && decimals > 0)
    {
        const size_t dot = s.find('.');
        // Everything from the dot on is cut, so "2.000" becomes "2". A single non-zero digit keeps
        // the whole decimal part, so "1.50" stays as it is.
        if (dot != std::string::npos && s.find_first_not_of('0', dot + 1) == std::string::npos)
            s.erase(dot);
    }
    return s;
}

std::string DoubleToText(double value)
{
    return FormatDecimal(value, 2, false);
}

bool IsPercentText(std::string_view text, bool allowMinus)
{
    if (text.size() < 2 || text.back() != '%')
        return false;
    // Every character before the closing "%" is checked.
    for (size_t i = 0; i + 1 < text.size(); ++i)
    {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || c == '.')
            continue;
        if (c == '-' && i == 0 && allowMinus)
            continue;
        return false;
    }
    return true;
}

MonitorPlacement GetMonitorRectByDisplayIndex(int32_t index)
{
    const auto* backend = CDisplayPlatform::GetBackend();
    // The index is 1-based, so index 1 reads monitors[0]. ThrowDisplayError does not return, so
    // the lookup below runs only for an index in range.
    if (!backend || index < 1 || index > static_cast<int32_t>(backend->GetTopology().monitors.size()))
        ThrowDisplayError(11066, index);
    const auto& m = backend->GetTopology().monitors[static_cast<size_t>(index - 1)];
    return {m.rect, m.primary, m.current.bitsPerPixel};
}
