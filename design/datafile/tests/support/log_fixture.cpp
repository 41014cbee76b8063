/*
 * Shared support for the data file tests: a fresh working folder per test, log text built from
 * header and frame pieces, logs written as UTF-16LE with CR LF, UTF-16LE files read back as UTF-8,
 * and a way to run a Python script. Header, Frame and SessionFrame return UTF-8 text with LF
 * endings, and WriteLogFile then encodes that text.
 */
#include "design/datafile/tests/support/log_fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "platform/text/utf.h"

namespace fs = std::filesystem;

namespace datafile_test
{

void LogFolder::SetUp()
{
    unsetenv("Tessaly-DataPath");
    // The process id and the test name keep this folder apart from other processes and other
    // tests, and any folder left over from an earlier run is removed first.
    m_dir = fs::temp_directory_path() / ("datafile_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // The run's folder, which a data file never leaves.
    m_previousFolder = fs::current_path();
    fs::current_path(m_dir);
}

void LogFolder::TearDown()
{
    fs::current_path(m_previousFolder);
    fs::remove_all(m_dir);
}

void WriteLogFile(const std::string& path, const std::string& text)
{
    std::u16string units = tessaly::Utf8ToUtf16(text);
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : units)
    {
        // Each LF becomes the unit pair CR LF, with the CR's two bytes written before the LF's.
        if (c == u'\n')
            bytes += std::string("\r\0", 2);
        // The low byte goes first, as UTF-16LE needs, and a surrogate pair is written one unit at
        // a time.
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ReadUtf16File(const std::string& path)
{
    const std::string bytes = ReadBytes(path);
    // A file without the mark returns a marker text, so a failing comparison shows a readable
    // value.
    if (bytes.size() < 2 || bytes.substr(0, 2) != "\xFF\xFE")
        return "<no byte-order mark>";
    std::u16string units;
    // The i + 1 < size test drops a lone trailing byte.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units +=
            static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    return tessaly::Utf16ToUtf8(units);
}

std::string U8(const std::u16string& text)
{
    return tessaly::Utf16ToUtf8(text);
}

std::string Header(const std::string& extra)
{
    std::string text = "*** Header Start ***\nVersionPersist: 1\nLevelName: Session\nLevelName: Block\n"
                       "LevelName: Trial\nLevelName: SubTrial\n";
    // Together with the four names above, this gives ten level names.
    for (int i = 5; i <= 10; ++i)
        text += "LevelName: LogLevel" + std::to_string(i) + "\n";
    return text + "Experiment: Stroop\nSubject: 7\nSession: 2\n" + extra + "*** Header End ***\n";
}

std::string Frame(int level, const std::vector<std::string>& lines, const std::string& indent)
{
    std::string text =
        indent + "Level: " + std::to_string(level) + "\n" + indent + "*** LogFrame Start ***\n";
    for (const std::string& line : lines)
        text += indent + line + "\n";
    return text + indent + "*** LogFrame End ***\n";
}

std::string SessionFrame(const std::vector<std::string>& lines)
{
    std::vector<std::string> all = {"Experiment: Stroop", "Subject: 7", "Session: 2"};
    all.insert(all.end(), lines.begin(), lines.end());
    return Frame(1, all);
}

std::string RunPython(const std::string& script)
{
    const std::string file =
        (fs::temp_directory_path() / ("datafile_py_" + std::to_string(::getpid()) + ".py")).string();
    std::ofstream(file) << script;
    std::string out;
    // 2>&1 puts the script's error text into the output. If popen fails, the result stays empty
    // and the script file is still removed.
    FILE* p = ::popen(("/usr/bin/python3 " + file + " 2>&1").c_str(), "r");
    if (p != nullptr)
    {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    fs::remove(file);
    return out;
}

} // namespace datafile_test
