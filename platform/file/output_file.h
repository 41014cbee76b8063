// Opening a file of results (a sound recording, a frame image, a log, a
// report) for writing under its name, never through a link at that name.
#pragma once

#include "platform/file/replace_file.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace tessaly
{

enum class OutputOpen
{
    Replace, // the file starts empty
    Append,  // what the file holds stays, and writes go to its end
};

// Opens path for writing; a missing file is created with newMode less the
// umask. A symbolic link at the name is never followed, whatever it points
// to (-1 with errno ELOOP), so no file elsewhere is emptied or written. An
// existing file that has other names (hard links) is never written through
// either: with Replace the name gets a new file of its own and the other
// names keep their data; with Append it is refused (EMLINK). Returns a
// close-on-exec descriptor, or -1 with errno the system's reason.
int OpenOutputFile(const std::filesystem::path& path, OutputOpen how, mode_t newMode = kNewFileMode);

// Why OpenOutputFile refused, as a researcher reads it: a link at the name
// and a file with other names are refused on purpose, and say so; anything
// else is the system's text.
std::string OutputOpenFailureText(int error);

// The same as a C stream for binary writing; null with errno on failure.
std::FILE* OpenOutputStream(const std::filesystem::path& path, OutputOpen how, mode_t newMode = kNewFileMode);

} // namespace tessaly
