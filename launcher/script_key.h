// The key and initialisation vector with which task scripts are enciphered:
// one setting, shared by the launcher and the packer, with a built-in
// default that a settings file may replace.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace trialplayer
{

struct ScriptKey
{
    std::array<uint8_t, 8> key{};
    std::array<uint8_t, 8> iv{};
};

// The built-in default.
ScriptKey DefaultScriptKey();

// The settings file: $XDG_CONFIG_HOME/Tessaly/launcher.ini (~/.config when
// unset), with the lines "ScriptKey=<16 hex digits>" and
// "ScriptIV=<16 hex digits>".
std::string ScriptKeySettingsPath();

// The key from the settings file, each value falling back to the default
// when the file or the line is missing. A line that is present but not 16
// hexadecimal digits is an error: returns false with a description in
// `error` (and the default in `key`).
bool LoadScriptKey(ScriptKey& key, std::string& error);

// Parses 16 hexadecimal digits into 8 bytes.
bool ParseKeyHex(const std::string& text, std::array<uint8_t, 8>& out);

} // namespace trialplayer
