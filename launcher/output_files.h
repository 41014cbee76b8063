// Where the launcher puts what a run leaves: the desktop folder, a verified
// copy of the archive there, and the machine-information dump.
#pragma once

#include <string>

namespace trialplayer
{

// The user's desktop folder: XDG_DESKTOP_DIR from the XDG user-dirs file
// ($XDG_CONFIG_HOME/user-dirs.dirs), else $HOME/Desktop.
std::string GetDesktopFolder();

// Copies `source` into `folder` under `name`: written to a temporary name,
// flushed to disk, read back and compared with the source, then renamed.
// An existing file is never replaced: "name-2.zip", "name-3.zip", ... are
// tried instead. Returns the final path, or empty (with `error` set and no
// file left behind) on any failure.
std::string CopyFileVerified(const std::string& source, const std::string& folder, const std::string& name,
                             std::string& error);

// Writes a text dump of the machine (system, processor, memory) to `path`
// through a temporary name. False when it cannot be written.
bool WriteMachineInfo(const std::string& path);

// Whether the file opens with a text data log's first line, read as the
// converter reads it (UTF-16LE, or UTF-8 after a UTF-8 mark or when its
// first character is plainly a one-byte one). A text file a script wrote
// for itself (notes, its own tables) is no log: the converter cannot read
// it. A link is never followed.
bool IsTextDataLog(const std::string& path);

} // namespace trialplayer
