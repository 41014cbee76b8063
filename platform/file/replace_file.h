// Writing a file that holds results: the bytes go to a hidden temporary file
// beside the target, are flushed to the disk and then renamed over the
// target, so a crash never leaves a half-written file under the real name
// (nor a visible stray file that a later run could take for output).
#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace tessaly
{

// Replaces (or creates) path with bytes. An existing file keeps its
// permission bits; a new one gets newMode. Returns false, leaving any old
// file untouched and no temporary file behind, when any step fails.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes, mode_t newMode = 0644);

// Writes all of bytes to fd, retrying after interruptions; false on any error.
bool WriteAll(int fd, const void* bytes, size_t size);

} // namespace tessaly
