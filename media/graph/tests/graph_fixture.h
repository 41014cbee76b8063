// What the graph builder's tests share: a codec configuration folder of the
// test's own, fixture media made by ffmpeg, and outside tools' answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "media/codecmap/codec_configuration.h"

class GraphFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("graph_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
        setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", m_folder.c_str(), 1);
        std::filesystem::create_directories(CZvkGraphBuilder::GetConfigurationFolder());
        CZvkGraphBuilder::SetClipRenderFolder(CLIPRENDER_FOLDER);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // A codec map of the given inner elements.
    void WriteMap(const std::string& inner) const
    {
        std::ofstream(CZvkGraphBuilder::GetCodecMapPath()) << "<CodecMap>" << inner << "</CodecMap>";
    }

    // A file made by ffmpeg from the arguments; empty when ffmpeg failed.
    std::string Make(const std::string& name, const std::string& arguments) const
    {
        const std::string path = (m_folder / name).string();
        const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + path + "'";
        if (std::system(command.c_str()) != 0)
            return {};
        return path;
    }

    // The standard output of a command.
    static std::string Output(const std::string& command)
    {
        std::string text;
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[4096];
            size_t read = 0;
            while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
                text.append(buffer, read);
            pclose(pipe);
        }
        return text;
    }

    std::filesystem::path m_folder;
};

// Ten 64x48 pictures at 10 per second, MPEG-4 part 2 in MP4, with a tone.
inline const char* kMovieArguments = "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i "
                                     "sine=frequency=440:duration=1 -c:v mpeg4 -q:v 2 -c:a aac -shortest";
