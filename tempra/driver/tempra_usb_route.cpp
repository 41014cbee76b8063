#include "tempra/driver/tempra_usb_route.h"

#include "tempra/driver/tempra_result.h"
#include "tempra/driver/usb_transport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The controller's flavor as the host-controller query reports it. The
// kernel's tree does not say which vendor's variant a controller is, so it
// is always the generic one.
constexpr uint32_t kGenericControllerFlavor = 0;
// No hub between the root hub and the device is deeper than this (the bus
// allows five tiers of hubs); it also bounds a damaged or looping tree.
constexpr int kMaxHubDepth = 8;

std::string ReadAttribute(const fs::path& device, const char* name)
{
    std::ifstream in(device / name);
    std::string value;
    std::getline(in, value);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.pop_back();
    size_t start = 0;
    while (start < value.size() && std::isspace(static_cast<unsigned char>(value[start])))
        ++start;
    return value.substr(start);
}

bool ReadHex(const fs::path& device, const char* name, unsigned& value)
{
    const std::string text = ReadAttribute(device, name);
    char* end = nullptr;
    if (text.empty())
        return false;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0' || v > 0xFFFF)
        return false;
    value = static_cast<unsigned>(v);
    return true;
}

std::string RouteLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Children of a hub by the port they are plugged into. The kernel names a
// device by its bus and the ports on its way: "1-2" is port 2 of root hub
// usb1, "1-2.4" port 4 of the hub at 1-2. Interfaces ("1-2:1.0") are skipped.
std::map<int, std::string> ChildrenOf(const fs::path& tree, const std::string& prefix)
{
    std::map<int, std::string> children;
    std::error_code error;
    for (fs::directory_iterator it(tree, error), end; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        if (rest.empty() || rest.size() > 3 ||
            !std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        children.emplace(std::stoi(rest), name);
    }
    return children;
}

// Walks one hub; on success `text` holds the rest of the route below it.
bool WalkHub(const fs::path& tree, const std::string& childPrefix, const std::string& pattern, int depth,
             std::string& text)
{
    if (depth > kMaxHubDepth)
        return false;
    for (const auto& [port, name] : ChildrenOf(tree, childPrefix))
    {
        const fs::path device = tree / name;
        unsigned deviceClass = 0;
        if (ReadHex(device, "bDeviceClass", deviceClass) && deviceClass == 0x09)
        {
            std::string below;
            if (WalkHub(tree, name + ".", pattern, depth + 1, below))
            {
                char step[64];
                std::snprintf(step, sizeof step, "(%d) + ", port);
                text = name + step + below;
                return true;
            }
            continue;
        }
        unsigned vendor = 0, product = 0;
        if (!ReadHex(device, "idVendor", vendor) || !ReadHex(device, "idProduct", product))
            continue;
        char id[32];
        std::snprintf(id, sizeof id, "vid_%04x&pid_%04x", vendor, product);
        if (std::string(id).find(pattern) == std::string::npos)
            continue;
        char step[64];
        std::snprintf(step, sizeof step, "VID_%04X&PID_%04X(%d)", vendor, product, port);
        text = step;
        return true;
    }
    return false;
}

} // namespace

int32_t IUsbTransport::FindRoute(const std::string& pattern, std::string& route, uint32_t& flavor)
{
    return TempraFindUsbRoute(pattern, route, flavor);
}

int32_t TempraFindUsbRoute(const std::string& pattern, std::string& route, uint32_t& flavor,
                           const std::string& tree)
{
    const std::string wanted = RouteLower(pattern);
    std::map<int, std::string> roots;
    std::error_code error;
    for (fs::directory_iterator it(tree, error), end; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        if (name.size() > 3 && name.compare(0, 3, "usb") == 0 &&
            std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c); }) &&
            name.size() < 8)
            roots.emplace(std::stoi(name.substr(3)), name);
    }
    for (const auto& [bus, root] : roots)
    {
        // The root hub's USB version stands for its generation.
        const std::string version = ReadAttribute(fs::path(tree) / root, "version");
        int generation = 0;
        if (!version.empty() && std::isdigit(static_cast<unsigned char>(version[0])) &&
            (version.size() == 1 || version[1] == '.'))
            generation = version[0] - '0';
        if (generation == 1)
            continue;
        if (generation != 2 && generation != 3)
            generation = 0;
        std::string below;
        if (WalkHub(tree, std::to_string(bus) + "-", wanted, 0, below))
        {
            route = root + " + " + below;
            flavor = kGenericControllerFlavor;
            return generation;
        }
    }
    return TEMPRA_ERROR_NOT_CONNECTED;
}
