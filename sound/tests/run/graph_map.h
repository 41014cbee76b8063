// For the run tests: a codec map that sends the files of one extension to
// the media graph, from GStreamer's file source, whose class id the run's
// own tool prints.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace tonerun
{

// Writes the map below `home` and returns the file source's id (empty, with
// a test failure, when the tool does not name it).
inline std::string MapExtensionToGraph(const std::filesystem::path& bin, const std::filesystem::path& home,
                                       const std::string& extension)
{
    std::string ids;
    EXPECT_EQ(0, e2e::RunCommand(e2e::Quote(bin / "tessaly-graph-ids") + " filesrc", ids)) << ids;
    const size_t named = ids.find(" filesrc ");
    if (named == std::string::npos)
    {
        ADD_FAILURE() << ids;
        return {};
    }
    const std::string source = ids.substr(ids.rfind('\n', named) + 1, 38);
    EXPECT_EQ(source.front(), '{') << ids;
    const std::filesystem::path map = home / ".local" / "share" / "Zvk" / "Tessaly" / "3.0" / "Mapwright";
    std::filesystem::create_directories(map);
    e2e::WriteFile(map / "CodecMap.xml", "<CodecMap><Extensions><Extension><When>" + extension +
                                             "</When><Use>" + source +
                                             "</Use></Extension></Extensions></CodecMap>");
    return source;
}

} // namespace tonerun
