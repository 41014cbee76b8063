// Response names of devices whose lines are named by one character: a
// press is the character ("3", "D"), a release "{-" character "}".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace devices
{

struct LineName
{
    char name = 0;
    bool press = true;
};

// The line a response text names, when `known` accepts its character.
template <class Known> std::optional<LineName> ParseLineName(std::string_view text, Known known)
{
    if (text.size() == 1 && known(text[0]))
        return LineName{text[0], true};
    if (text.size() == 4 && text.starts_with("{-") && text[3] == '}' && known(text[2]))
        return LineName{text[2], false};
    return std::nullopt;
}

inline std::string LineResponse(char name, bool press)
{
    return press ? std::string(1, name) : std::string("{-") + name + "}";
}

} // namespace devices
