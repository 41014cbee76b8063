/*
 * Answers whether a Tempra box is present, in one of two ways. It scans the sysfs USB device
 * folders for matching vendor and product files, or it reads the discovery files that running
 * simulators leave. UsesTempraSimulator reads the environment to tell which of the two applies,
 * and no call keeps state between calls.
 */
#include "launcher/tempra_presence.h"

#include "tempra/sim/sim_wire.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace trialplayer
{

namespace
{
// Gives the first whitespace-separated token, or empty when the file is missing or unreadable, so
// such a device matches nothing.
std::string ReadWord(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}
} // namespace

bool IsTempraAttached(const std::string& usbDevicesFolder)
{
    std::error_code ec;
    // A missing folder or a failed step ends the scan with false, not an error.
    for (std::filesystem::directory_iterator it(usbDevicesFolder, ec), end; !ec && it != end;
         it.increment(ec))
    {
        if (ReadWord(it->path() / "idVendor") == "2266" && ReadWord(it->path() / "idProduct") == "0007")
            return true;
    }
    return false;
}

bool UsesTempraSimulator()
{
    const char* sim = std::getenv("TESSALY_TEMPRA_SIM");
    // Unset, empty or exactly "0" means the USB boxes; any other value, such as "1", selects the
    // simulator.
    return sim != nullptr && *sim != '\0' && std::string(sim) != "0";
}

bool IsSimulatedTempraAttached()
{
    namespace sim = tessaly::tempra::sim;
    std::error_code ec;
    const std::string folder = sim::TrustedDiscoveryDir();
    if (folder.empty())
        return false;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        if (it->path().extension() != sim::kDiscoverySuffix)
            continue;
        std::ifstream in(it->path());
        std::stringstream text;
        text << in.rdbuf();
        // kill with signal 0 only probes. Only ESRCH drops an entry, so a pid owned by another
        // user still counts as running, and an entry without a positive pid is taken as live.
        const std::optional<sim::DiscoveryEntry> entry = sim::ParseDiscovery(text.str());
        // A file left by a simulator that died names no box.
        if (!entry || (entry->pid > 0 && kill(entry->pid, 0) != 0 && errno == ESRCH))
            continue;
        // Matched as a substring, so the IDs may sit inside a longer hardware ID.
        if (entry->hardwareId.find("VID_2266&PID_0007") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace trialplayer
