#include "launcher/script_key.h"

#include <cstdlib>
#include <fstream>

namespace trialplayer
{

ScriptKey DefaultScriptKey()
{
    return ScriptKey{{0x5A, 0x1C, 0x93, 0xE7, 0x2B, 0x84, 0xD6, 0x0F}, {0xC3, 0x71, 0x08, 0x5E, 0xA9, 0x26, 0xF4, 0xB2}};
}

std::string ScriptKeySettingsPath()
{
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        return {};
    return base + "/Tessaly/launcher.ini";
}

bool ParseKeyHex(const std::string& text, std::array<uint8_t, 8>& out)
{
    if (text.size() != 16)
        return false;
    std::array<uint8_t, 8> bytes{};
    for (size_t i = 0; i < 16; ++i)
    {
        char c = text[i];
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0)
            return false;
        bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] << 4 | v);
    }
    out = bytes;
    return true;
}

bool LoadScriptKey(ScriptKey& key, std::string& error)
{
    key = DefaultScriptKey();
    std::string path = ScriptKeySettingsPath();
    if (path.empty())
        return true;
    std::ifstream in(path);
    if (!in)
        return true;
    ScriptKey read = key;
    std::string line;
    while (std::getline(in, line))
    {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        std::array<uint8_t, 8>* target = name == "ScriptKey" ? &read.key : name == "ScriptIV" ? &read.iv : nullptr;
        if (!target)
            continue;
        if (!ParseKeyHex(value, *target))
        {
            error = path + ": " + name + " must be 16 hexadecimal digits";
            return false;
        }
    }
    key = read;
    return true;
}

} // namespace trialplayer
