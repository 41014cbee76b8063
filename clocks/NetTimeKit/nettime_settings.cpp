// Reading and checking the network-time clock's settings.
#include "clocks/NetTimeKit/nettime_settings.h"

#include <arpa/inet.h>
#include <cstdlib>

#include "common/rte_exception.h"
#include "platform/file/user_folders.h"
#include "platform/module/module.h"

namespace
{

// Every key is read from this one section.
constexpr const char* kSection = "General";

// Inclusive at both ends; compares host-order addresses.
bool InRange(uint32_t address, uint32_t first, uint32_t last)
{
    return address >= first && address <= last;
}

// Builds a host-order address from four octets: Ip(192, 168, 0, 1) is 0xC0A80001.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Only an absolute path counts; an unset variable or a relative value gives an empty text, which
// callers take as unknown.
std::string EnvironmentFolder(const char* name)
{
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/')
    {
        return value;
    }
    return std::string();
}

} // namespace

// Because each key falls back to the value held now, reading the module file and then the user
// file lets the later file override only the keys it names.
void NetTimeSettings::ReadFrom(const tessaly::IniFile& file)
{
    // Kept whole: cut to the longest address, a mistyped one could name
    // another server (192.168.100.2001 would be 192.168.100.200).
    ip = file.GetString(kSection, "IP", ip);
    port = file.GetInt(kSection, "Port", port);
    pollInterval = file.GetInt(kSection, "PollInterval", pollInterval);
    timeout = file.GetInt(kSection, "Timeout", timeout);
    affinity = file.GetInt(kSection, "Affinity", affinity);
    log = file.GetInt(kSection, "Log", log);
    localOnly = file.GetInt(kSection, "LocalOnly", localOnly);
    prohibitUserSettings = file.GetInt(kSection, "ProhibitUserSettings", prohibitUserSettings);
}

uint32_t CheckServerAddress(const std::string& ip, bool localOnly)
{
    in_addr parsed{};
    // The length test comes first, and inet_pton with AF_INET accepts only four dotted decimal
    // octets, so host names or "10.0.0" fail with 20101.
    if (ip.size() > NetTimeSettings::kMaxServerChars || inet_pton(AF_INET, ip.c_str(), &parsed) != 1)
    {
        throw CRteException(20101, "Invalid NTP server", false);
    }
    // Host order, so that the range tests below compare the octets in reading order.
    const uint32_t address = ntohl(parsed.s_addr);
    if (address == 0 || address == 0xFFFFFFFF)
    {
        throw CRteException(20101, "Invalid NTP server", false);
    }
    if (localOnly && !InRange(address, Ip(127, 0, 0, 0), Ip(127, 255, 255, 255)) &&
        !InRange(address, Ip(10, 0, 0, 0), Ip(10, 255, 255, 255)) &&
        !InRange(address, Ip(172, 16, 0, 0), Ip(172, 31, 255, 255)) &&
        !InRange(address, Ip(169, 254, 0, 0), Ip(169, 254, 255, 255)) &&
        !InRange(address, Ip(192, 168, 0, 0), Ip(192, 168, 255, 255)))
    {
        throw CRteException(20102, "Invalid Private NTP server", false);
    }
    return address;
}

void CheckServerPort(int32_t port)
{
    // A port past the last one would be taken modulo 65536: another port
    // of the server, which is not the one the lab named.
    if (port < 1 || port > 65535)
    {
        throw CRteException(20101, "Invalid NTP server", false);
    }
}

// Only the name's backslashes become '/'; the folder keeps its own. ("/home/u/", "\My
// Experiments\3.0") gives "/home/u/My Experiments/3.0". A folder of "/" alone is stripped to
// empty, yet the result still starts with '/'.
std::string BuildClockPath(std::string_view folder, std::string_view file)
{
    auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    while (!folder.empty() && isSeparator(folder.back()))
    {
        folder.remove_suffix(1);
    }
    while (!file.empty() && isSeparator(file.front()))
    {
        file.remove_prefix(1);
    }
    std::string path(folder);
    if (!file.empty())
    {
        path += '/';
        for (char c : file)
        {
            path += c == '\\' ? '/' : c;
        }
    }
    return path;
}

int64_t ParseInt64Text(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
    {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t magnitude = 0;
    // The negative bound is one larger because INT64_MIN has no positive counterpart: 2^63 after
    // '-', 2^63 - 1 otherwise.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tests magnitude * 10 + digit > limit without overflowing. With limit
        // 9223372036854775807, magnitude 922337203685477580 and digit 8, (limit - 8) / 10 is
        // 922337203685477579, so the result saturates; digit 7 still fits.
        if (magnitude > (limit - digit) / 10)
        {
            return negative ? INT64_MIN : INT64_MAX;
        }
        magnitude = magnitude * 10 + digit;
    }
    // The negation is done unsigned, so a magnitude of 2^63 from "-9223372036854775808" does not
    // overflow a signed value.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::filesystem::path DefaultModuleSettingsFile()
{
    const std::filesystem::path folder = tessaly::ThisModuleFolder();
    // An empty path makes OnInit skip the module settings file.
    return folder.empty() ? std::filesystem::path() : folder / "NetTimeKit.ini";
}

std::string DefaultExperimentsFolder()
{
    // Falls back to $HOME/Documents, and when neither variable holds an absolute path, to the
    // current folder with nothing appended.
    std::string documents = EnvironmentFolder("XDG_DOCUMENTS_DIR");
    if (documents.empty())
    {
        const std::string home = EnvironmentFolder("HOME");
        if (home.empty())
        {
            std::error_code error;
            // With an error code, a failure gives an empty path and so an empty folder.
            return std::filesystem::current_path(error).string();
        }
        documents = BuildClockPath(home, "Documents");
    }
    return BuildClockPath(documents, "My Experiments/3.0");
}

std::string DefaultApplicationDataFolder()
{
    return tessaly::LocalApplicationDataFolder();
}
