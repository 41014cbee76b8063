/*
 * Derives the user's local application-data folder from the environment alone. An absolute
 * XDG_DATA_HOME is returned as it is. Otherwise an absolute HOME, with its trailing slashes
 * removed, gets "/.local/share" appended. If neither variable is absolute, the result is an empty
 * string.
 */
#include "platform/file/user_folders.h"

#include <cstdlib>

namespace tessaly
{

namespace
{

// Relative values are ignored, as the XDG rules say.
std::string AbsoluteEnvironmentFolder(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

} // namespace

std::string LocalApplicationDataFolder()
{
    std::string data = AbsoluteEnvironmentFolder("XDG_DATA_HOME");
    if (!data.empty())
        return data;
    std::string home = AbsoluteEnvironmentFolder("HOME");
    if (home.empty())
        return home;
    // Trims "/home/ann/" to "/home/ann" but stops at a lone "/". That root case is emptied below,
    // so it gives "/.local/share" rather than "//.local/share".
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return (home == "/" ? std::string() : home) + "/.local/share";
}

} // namespace tessaly
