/*
 * Supplies the key and initialisation vector used for task scripts: a built-in default, a parser
 * for 16-digit hexadecimal text, and a loader that reads both values from the settings store and
 * keeps the default for any value left unset.
 */
#include "launcher/script_key.h"

#include "platform/settings/settings_store.h"

#include <utility>

namespace trialplayer
{

ScriptKey DefaultScriptKey()
{
    return ScriptKey{{0x5A, 0x1C, 0x93, 0xE7, 0x2B, 0x84, 0xD6, 0x0F},
                     {0xC3, 0x71, 0x08, 0x5E, 0xA9, 0x26, 0xF4, 0xB2}};
}

bool ParseKeyHex(const std::string& text, std::array<uint8_t, 8>& out)
{
    if (text.size() != 16)
        return false;
    std::array<uint8_t, 8> bytes{};
    for (size_t i = 0; i < 16; ++i)
    {
        char c = text[i];
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0)
            return false;
        // Each digit shifts the byte four bits left, so the first of a pair is the high nibble:
        // "A5" gives 0x0A, then 0xA5.
        bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] << 4 | v);
    }
    out = bytes;
    return true;
}

bool LoadScriptKey(ScriptKey& key, std::string& error)
{
    key = DefaultScriptKey();
    const tessaly::SettingsStore store;
    // Parsed into a copy, so a bad second value leaves `key` at the default even when the first
    // value parsed.
    ScriptKey read = key;
    for (auto [name, target] : {std::pair{"ScriptKey", &read.key}, std::pair{"ScriptIV", &read.iv}})
    {
        const std::string value = store.GetString(ScriptKeySettingsPath, name, "");
        if (!value.empty() && !ParseKeyHex(value, *target))
        {
            error = store.GetFile().string() + ": " + name + " must be 16 hexadecimal digits";
            return false;
        }
    }
    key = read;
    return true;
}

} // namespace trialplayer
