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

// Where the setting lives in the settings store: the values "ScriptKey" and
// "ScriptIV" (16 hexadecimal digits each) under this key path.
constexpr const char* ScriptKeySettingsPath = "Software\\Tessaly\\TrialPlayer";

// The key from the settings store, each value falling back to the default
// when it is not set. A value that is set but not 16 hexadecimal digits is
// an error: returns false with a description in `error` (and the default in
// `key`).
bool LoadScriptKey(ScriptKey& key, std::string& error);

// Parses 16 hexadecimal digits into 8 bytes.
bool ParseKeyHex(const std::string& text, std::array<uint8_t, 8>& out);

} // namespace trialplayer
