#include "launcher/tempra_presence.h"

#include <filesystem>
#include <fstream>

namespace trialplayer
{

namespace
{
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
    for (std::filesystem::directory_iterator it(usbDevicesFolder, ec), end; !ec && it != end;
         it.increment(ec))
    {
        if (ReadWord(it->path() / "idVendor") == "2266" && ReadWord(it->path() / "idProduct") == "0007")
            return true;
    }
    return false;
}

} // namespace trialplayer
