// An INI file read and written with the profile-file rules of Windows:
// sections and keys compared without regard to case, the first match wins,
// values trimmed and unquoted, a missing file or key gives the default.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly
{

class IniFile
{
public:
    explicit IniFile(std::filesystem::path path) : m_path(std::move(path)) {}

    // The value of key in section: blanks around it removed, then one pair
    // of matching quotes ("..." or '...') around the whole value removed.
    // The file is read on every call (CRLF or LF lines, UTF-8, an optional
    // byte-order mark); lines starting with ';' are comments. A missing file,
    // section or key gives defaultValue.
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;

    // The leading decimal number of the value: an optional '-', then digits,
    // anything after them ignored; a value without digits gives 0, a missing
    // key gives defaultValue. Digits beyond 32 bits wrap around.
    int32_t GetInt(std::string_view section, std::string_view key, int32_t defaultValue) const;

    // Sets key in section to value, creating the section and the key when
    // missing and keeping every other line and comment as it was. The file is
    // written to a temporary name beside it and renamed, so a failure never
    // leaves a half-written file. False when the file cannot be written, or
    // when a name or the value could break the file's structure: a line
    // break or NUL anywhere, ']' in the section, '=' in the key, a key
    // starting with '[' or ';', or an empty section or key.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);

    // The names of the file's sections in file order, each once (the first
    // spelling of names that differ only in case); empty for a missing file.
    std::vector<std::string> GetSectionNames() const;

    const std::filesystem::path& GetPath() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The leading-number rule of GetInt applied to a text.
int32_t ProfileInt(std::string_view text);

} // namespace tessaly
