// Reads back a zip archive written by CZipWriter and checks every entry:
// the directory against the expected records, each entry's data inflated
// against its CRC and sizes.
#pragma once

#include "launcher/zip_writer.h"

#include <string>
#include <vector>

namespace trialplayer
{

// True when the archive at `path` holds exactly `expected`, in that order,
// and every entry inflates to its recorded size and CRC. Otherwise false
// with a description in `error`. Memory use does not grow with entry size.
bool CheckZipArchive(const std::string& path, const std::vector<ZipEntryRecord>& expected,
                     std::string& error);

} // namespace trialplayer
