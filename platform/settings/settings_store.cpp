// Registry-style values kept in an INI file under the user's configuration folder.
#include "platform/settings/settings_store.h"

#include "platform/text/utf.h"

#include <charconv>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tessaly
{
namespace
{

// "Software/Tessaly\\\\TrialCore\\" -> "Software\Tessaly\TrialCore".
std::string StoreSectionOf(std::string_view keyPath)
{
    // Runs of '/' or '\' become one '\'. A leading separator never lands because section is still
    // empty, and a trailing one is popped below.
    std::string section;
    for (char c : keyPath)
    {
        if (c == '/' || c == '\\')
        {
            if (!section.empty() && section.back() != '\\')
                section.push_back('\\');
        }
        else
        {
            section.push_back(c);
        }
    }
    if (!section.empty() && section.back() == '\\')
        section.pop_back();
    return section;
}

// The unnamed value, given as an empty name, is stored under the key "@".
std::string_view KeyOf(std::string_view valueName)
{
    return valueName.empty() ? std::string_view("@") : valueName;
}

std::filesystem::path HomeFolder()
{
    // HOME wins when it is set and non-empty. Otherwise the password database is asked for the
    // real user id's entry. An empty path means neither gave a folder.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // getpwuid_r writes the entry's strings into this buffer.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// Unlike ProfileInt, the whole text must be a number: "12abc", "", "+5", " 7" and "-0x10" are all
// rejected.
bool ParseValue32(std::string_view text, uint32_t& out)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-')
    {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    // The size check makes "0x" alone stay decimal, where it fails on the 'x'. Hexadecimal is
    // accepted only without a '-'.
    if (!negative && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        base = 16;
        text.remove_prefix(2);
    }
    // The text is parsed into 64 bits, so a value just over 32 bits is seen and rejected instead
    // of wrapping.
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return false;
    // A negative value may reach 2^31, which is -2147483648. Its two's-complement form is stored,
    // so "-1" gives 0xFFFFFFFF.
    if (negative ? value > 0x80000000ull : value > 0xFFFFFFFFull)
        return false;
    out = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
    return true;
}

} // namespace

SettingsStore::SettingsStore() : m_ini(DefaultFile()) {}

SettingsStore::SettingsStore(std::filesystem::path file) : m_ini(std::move(file)) {}

std::filesystem::path SettingsStore::DefaultFile()
{
    std::filesystem::path base;
    // A relative XDG_CONFIG_HOME is ignored, as if it were unset.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && std::filesystem::path(xdg).is_absolute())
        base = xdg;
    else if (auto home = HomeFolder(); !home.empty())
        base = home / ".config";
    else
        return {};
    return base / "Tessaly" / "settings.ini";
}

std::string SettingsStore::GetString(std::string_view keyPath, std::string_view valueName,
                                     std::string_view defaultValue) const
{
    // An empty path means no file location could be found. Reads then give the default without
    // touching the disk.
    if (GetFile().empty())
        return std::string(defaultValue);
    return m_ini.GetString(StoreSectionOf(keyPath), KeyOf(valueName), defaultValue);
}

bool SettingsStore::SetString(std::string_view keyPath, std::string_view valueName, std::string_view value)
{
    if (GetFile().empty())
        return false;
    std::error_code ec;
    // Missing folders are made first, so a first write into a fresh configuration folder can
    // succeed. The error_code form turns a failure into a false result.
    std::filesystem::create_directories(GetFile().parent_path(), ec);
    if (ec)
        return false;
    return m_ini.WriteString(StoreSectionOf(keyPath), KeyOf(valueName), value);
}

uint32_t SettingsStore::GetValue32(std::string_view keyPath, std::string_view valueName,
                                   uint32_t defaultValue) const
{
    // A marker no stored value can equal, since stored texts hold no line break.
    static constexpr std::string_view kMissing = "\n";
    const std::string text = GetString(keyPath, valueName, kMissing);
    uint32_t value = 0;
    if (text == kMissing || !ParseValue32(text, value))
        return defaultValue;
    return value;
}

bool SettingsStore::SetValue32(std::string_view keyPath, std::string_view valueName, uint32_t value)
{
    // The value is written as unsigned decimal, which ParseValue32 reads back through its decimal
    // branch. For example, 0xFFFFFFFF is stored as "4294967295".
    return SetString(keyPath, valueName, std::to_string(value));
}

std::vector<std::string> SettingsStore::GetSubkeyNames(std::string_view keyPath) const
{
    // The trailing '\' keeps "Software\ASIOX" from matching the parent "Software\ASIO\". An empty
    // keyPath gives "\", which no normalized section starts with.
    const std::string parent = StoreSectionOf(keyPath) + "\\";
    std::vector<std::string> names;
    for (const std::string& section : m_ini.GetSectionNames())
    {
        // Section names are normalized again, so a hand-written "Software/ASIO/X" counts too.
        const std::string path = StoreSectionOf(section);
        if (path.size() <= parent.size() || !EqualsIgnoreCase(path.substr(0, parent.size()), parent))
            continue;
        std::string name = path.substr(parent.size());
        // Only the first component below the parent is kept: "Software\ASIO\First\Deeper" under
        // "Software\ASIO" gives "First".
        name = name.substr(0, name.find('\\'));
        // Names that differ only in case are listed once, keeping the first spelling and position.
        bool seen = false;
        for (const std::string& known : names)
            seen = seen || EqualsIgnoreCase(known, name);
        if (!seen)
            names.push_back(std::move(name));
    }
    return names;
}

} // namespace tessaly
