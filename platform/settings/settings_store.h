// Named values stored by key path, in place of registry values: one INI file
// (by default $XDG_CONFIG_HOME/Tessaly/settings.ini, ~/.config when unset)
// whose sections are the key paths ("Software\Tessaly\TrialCore"; '/' is
// read as '\') and whose keys are the value names ("@" for the unnamed
// value). Key paths and value names are compared without regard to case.
// Reads give the default when anything is missing; writes return false
// instead of failing the caller when the file cannot be written.
#pragma once

#include "platform/settings/ini_file.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly
{

class SettingsStore
{
public:
    // The store in the default file.
    SettingsStore();
    explicit SettingsStore(std::filesystem::path file);

    // $XDG_CONFIG_HOME/Tessaly/settings.ini ($HOME/.config/... when the
    // variable is unset or not an absolute path); empty when neither is known.
    static std::filesystem::path DefaultFile();

    std::string GetString(std::string_view keyPath, std::string_view valueName,
                          std::string_view defaultValue) const;
    bool SetString(std::string_view keyPath, std::string_view valueName, std::string_view value);

    // A 32-bit value, stored as decimal text. A stored text that is not one
    // whole number (decimal, '-' allowed, or 0x hexadecimal) within 32 bits
    // reads as missing.
    uint32_t GetValue32(std::string_view keyPath, std::string_view valueName, uint32_t defaultValue) const;
    bool SetValue32(std::string_view keyPath, std::string_view valueName, uint32_t value);

    // The names of the keys directly below keyPath, in the order the file
    // holds them (a key counts when it or any key below it has a section).
    std::vector<std::string> GetSubkeyNames(std::string_view keyPath) const;

    const std::filesystem::path& GetFile() const { return m_ini.GetPath(); }

private:
    IniFile m_ini;
};

} // namespace tessaly
