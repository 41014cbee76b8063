/*
 * Lists a monitor's display modes, picks a refresh rate for a given size, and saves the mode list
 * as a tab-separated text file in a folder. ListModes supplies the vector that ChooseRefreshRate
 * searches and WriteModeFile writes, and ModeFilePath names that file.
 */
#include "media/framepath/display_modes.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/file/output_file.h"
#include "platform/text/format.h"

namespace FramePath
{

std::vector<ModeDesc> ListModes(const tessaly::display::MonitorInfo& monitor)
{
    std::vector<ModeDesc> out;
    auto add = [&](const tessaly::display::DisplayMode& m)
    {
        // Only 32-bit modes are kept, all of them reported as R8G8B8A8.
        if (m.bitsPerPixel != 32)
            return;
        ModeDesc d;
        d.width = m.width;
        d.height = m.height;
        d.refreshNumerator = uint32_t(m.refreshHz.num);
        d.refreshDenominator = uint32_t(m.refreshHz.den);
        d.format = kFormatR8G8B8A8Unorm;
        out.push_back(d);
    };
    for (const auto& m : monitor.modes)
        add(m);
    // When no listed mode qualifies, the current mode is tried, so the list can still end up empty
    // if that is not 32-bit either.
    if (out.empty())
        add(monitor.current);
    return out;
}

static uint32_t WholeRate(const ModeDesc& m)
{
    // Truncating division: 60000/1001 gives 59, and a zero denominator gives 0.
    return m.refreshDenominator ? m.refreshNumerator / m.refreshDenominator : 0;
}

RefreshRate ChooseRefreshRate(const std::vector<ModeDesc>& modes, int32_t width, int32_t height,
                              uint32_t rate)
{
    const ModeDesc* best = nullptr;
    int64_t bestDiff = 1000;
    for (const ModeDesc& m : modes)
    {
        if (m.width != width || m.height != height)
            continue;
        const uint32_t r = WholeRate(m);
        // A rate of 0 asks for the highest whole rate at this size.
        if (rate == 0)
        {
            if (!best || r > WholeRate(*best))
                best = &m;
            continue;
        }
        if (r == rate)
        {
            best = &m;
            break;
        }
        // Otherwise the nearest whole rate wins, and a tie keeps the earlier mode: with modes at
        // 59 and 75 and a request of 60, 59 is chosen. A gap of 1000 or more is never taken.
        const int64_t diff = std::llabs(int64_t(r) - int64_t(rate));
        if (diff < bestDiff)
        {
            bestDiff = diff;
            best = &m;
        }
    }
    // No mode of this size gives the empty rate.
    if (!best)
        return {};
    return {best->refreshNumerator, best->refreshDenominator};
}

std::filesystem::path ModeFilePath(const std::filesystem::path& folder, const std::string& baseName,
                                   const std::string& deviceName)
{
    const std::string name = baseName + "-" + deviceName + "-Modes.txt";
    // Both parts come from the run's settings: the file stays in the folder.
    if (name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos)
        return {};
    return folder / name;
}

bool WriteModeFile(const std::filesystem::path& path, const std::vector<ModeDesc>& modes)
{
    std::string text =
        "Width\tHeight\tRefresh Numerator\tRefresh Denominator\tRefresh Frequency\tFormat\tScaling\t"
        "Scanline Ordering\n";
    for (const ModeDesc& m : modes)
        text += tessaly::Format(
            "%i\t%i\t%i\t%i\t%g\t%i\t%i\t%i\n", m.width, m.height, m.refreshNumerator, m.refreshDenominator,
            m.refreshDenominator ? double(m.refreshNumerator) / m.refreshDenominator : 0.0, m.format,
            m.scaling, m.scanlineOrdering);
    // Writing to a .part file and then renaming it means the named file is replaced only by a
    // complete list; any failure removes the partial file.
    std::filesystem::path temp = path;
    temp += ".part";
    FILE* f = tessaly::OpenOutputStream(temp, tessaly::OutputOpen::Replace);
    if (!f)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!written || !closed)
    {
        std::filesystem::remove(temp, ec);
        return false;
    }
    std::filesystem::rename(temp, path, ec);
    if (ec)
    {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace FramePath
