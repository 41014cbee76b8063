// The network-time clock's settings: the eight keys of section General in
// NetTimeKit.ini (beside the module, then in the user's experiments folder),
// the check of the server address, and the files' places.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/settings/ini_file.h"

struct NetTimeSettings
{
    // The longest dotted address ("255.255.255.255").
    static constexpr size_t kMaxServerChars = 15;

    std::string ip = "255.255.255.255";
    int32_t port = 123;
    int32_t pollInterval = 500;
    int32_t timeout = 50;
    int32_t affinity = 0;
    int32_t log = 1;
    int32_t localOnly = 1;
    int32_t prohibitUserSettings = 0;

    // Reads every key of the file's section General, each with the value
    // held now as its default (a missing file changes nothing).
    void ReadFrom(const tessaly::IniFile& file);
};

// The server's IPv4 address (host order) from its dotted text. Throws
// CRteException 20101 when the text is not an address (a longer text than
// any address is none) or is 0.0.0.0 or
// 255.255.255.255, and 20102 when localOnly is set and the address is not
// loopback, private or link-local.
uint32_t CheckServerAddress(const std::string& ip, bool localOnly);
// Throws 20101 for a port no server can listen at (0, negative, past 65535).
void CheckServerPort(int32_t port);

// A folder and a file name joined by one separator: separators at the end of
// the folder and at the start of the name are dropped ('\' and '/' alike); an
// empty name gives the folder alone.
std::string BuildClockPath(std::string_view folder, std::string_view file);

// The leading signed decimal number of a text, as the C library's 64-bit
// reader takes it: blanks skipped, a sign, digits; no digits gives 0, too
// many gives the nearest 64-bit bound.
int64_t ParseInt64Text(std::string_view text);

// NetTimeKit.ini beside the module file.
std::filesystem::path DefaultModuleSettingsFile();
// The user's experiments folder: the documents folder ($XDG_DOCUMENTS_DIR,
// else $HOME/Documents) followed by "My Experiments/3.0".
std::string DefaultExperimentsFolder();
// The application-data folder for machine-wide values ($XDG_DATA_HOME, else
// $HOME/.local/share); empty when neither is known.
std::string DefaultApplicationDataFolder();
