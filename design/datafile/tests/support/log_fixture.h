// Test support for the data file: a fresh folder per test, logs written as
// the run writes them (UTF-16LE, CRLF), and files read back as UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace datafile_test
{

class LogFolder : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& leaf) const { return (m_dir / leaf).string(); }

    std::filesystem::path m_dir;
    std::filesystem::path m_previousFolder;
};

// The text (lines ending in "\n") as a log file: byte-order mark, UTF-16LE,
// CR LF.
void WriteLogFile(const std::string& path, const std::string& text);
// A UTF-16LE file after its byte-order mark, as UTF-8 with CR LF kept.
std::string ReadUtf16File(const std::string& path);
std::string ReadBytes(const std::string& path);
std::string U8(const std::u16string& text);

// A header with the default level names, Experiment, Subject and Session
// (and any extra lines), ready for frames.
std::string Header(const std::string& extra = "");
// A frame block: "Level: n", start, the lines, end (each line "name: value").
std::string Frame(int level, const std::vector<std::string>& lines, const std::string& indent = "");
// The level-1 frame with Experiment, Subject and Session first.
std::string SessionFrame(const std::vector<std::string>& lines = {});

// Runs /usr/bin/python3 with the script; its output and error text.
std::string RunPython(const std::string& script);

} // namespace datafile_test
