// The per-user folders that Windows programs take from the shell, found the
// way a Linux desktop keeps them (XDG base directories).
#pragma once

#include <string>

namespace tessaly
{

// The user's local application-data folder: $XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share; empty when neither is known.
std::string LocalApplicationDataFolder();

} // namespace tessaly
