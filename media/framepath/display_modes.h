// The monitor's display modes as the target lists them: the choice of the
// refresh rate for the requested size, and the optional mode file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/display/monitor.h"

namespace FramePath
{

struct ModeDesc
{
    int32_t width = 0;
    int32_t height = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
    int32_t format = 0;
    int32_t scaling = 0;
    int32_t scanlineOrdering = 0;
};

// The 8-bit RGBA format the modes are listed for.
constexpr int32_t kFormatR8G8B8A8Unorm = 28;

// The monitor's 32-bit modes (its current mode when it lists none).
std::vector<ModeDesc> ListModes(const tessaly::display::MonitorInfo& monitor);

// The refresh rate for the size: with rate 0 the highest; else the first
// mode of exactly that rate, else the nearest below 1000 Hz away; the first
// of equal ones. Rates are numerator / denominator in whole numbers (a
// denominator of 0 counts as rate 0). {0, 0} when no mode has the size.
struct RefreshRate
{
    uint32_t numerator = 0;
    uint32_t denominator = 0;
};
RefreshRate ChooseRefreshRate(const std::vector<ModeDesc>& modes, int32_t width, int32_t height,
                              uint32_t rate);

// The mode file's path in the folder: "<baseName>-<deviceName>-Modes.txt";
// empty when either name would lead out of the folder.
std::filesystem::path ModeFilePath(const std::filesystem::path& folder, const std::string& baseName,
                                   const std::string& deviceName);
// Writes the header and one line per mode, whole or not at all (a temporary
// file renamed at the end); false when it could not be written.
bool WriteModeFile(const std::filesystem::path& path, const std::vector<ModeDesc>& modes);

} // namespace FramePath
