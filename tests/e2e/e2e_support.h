// What the end-to-end tests share: running a program through the shell,
// quoting paths for it, a temporary folder, and reading and writing files.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace e2e
{

// A fresh folder under the temporary folder, removed with the object; an
// empty path when it could not be made.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-e2e-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder()
    {
        // TESSALY_E2E_KEEP keeps what a run left, to look at after a failure.
        std::error_code ec;
        if (!m_path.empty() && !std::getenv("TESSALY_E2E_KEEP"))
            std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The path as one shell word.
inline std::string Quote(const std::filesystem::path& path)
{
    std::string quoted = "'";
    for (char c : path.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command with no terminal on standard input; standard output
// and error together in `output`, the exit status returned.
inline int RunCommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = ::popen((command + " </dev/null 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Replaces every occurrence of `from` in `text`; false when there is none,
// so that a test notices an example that no longer has what it changes.
inline bool ReplaceEvery(std::string& text, const std::string& from, const std::string& to)
{
    const bool found = text.find(from) != std::string::npos;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return found;
}

// The text of a UTF-16LE file with a byte-order mark (a data log, an
// export) whose text is ASCII: the low bytes.
inline std::string NarrowUtf16(const std::string& utf16)
{
    std::string out;
    for (size_t i = 2; i + 1 < utf16.size(); i += 2)
        out += utf16[i];
    return out;
}

// Script lines that open a display of the size, named "Display", as d, with
// page flipping (which the current display system requires), and start the
// devices as a run does before its first object (the display's surfaces
// and its refresh measurement).
inline std::string OpenDisplayLines(int width = 640, int height = 480)
{
    return "    Dim info As DisplayDeviceInfo\r\n"
           "    info.XRes = " +
           std::to_string(width) + "\r\n    info.YRes = " + std::to_string(height) +
           "\r\n"
           "    info.ColorDepth = 32\r\n"
           "    info.DisplayIndex = 1\r\n"
           "    Dim d As New DisplayDevice\r\n"
           "    d.Name = \"Display\"\r\n"
           "    d.FlippingEnabled = True\r\n"
           "    d.Open info\r\n"
           "    Rte.DeviceManager.Init\r\n";
}

// A sectioned script around a design script, timed on TickKit's clock.
// The trial frames that a text data log of the Stroop example holds to
// their end marker: the frames of its third level, Trial (indented by two
// tabs), in the log's text narrowed from UTF-16.
inline size_t CompleteTrialFrames(const std::string& log)
{
    const std::string end = "\n\t\t*** LogFrame End ***";
    size_t count = 0;
    for (size_t at = log.find(end); at != std::string::npos; at = log.find(end, at + 1))
        ++count;
    return count;
}

inline std::string Sectioned(const std::string& design)
{
    return "A test script.\r\n"
           "********** !CLOCK INFO BEGIN! **********\r\n"
           "<ClockInfo>\r\n"
           "  <Description>Tessaly Primary Realtime Clock</Description>\r\n"
           "  <ClockIndex>0</ClockIndex>\r\n"
           "  <ClockGuid>{10343DBD-55BE-45c7-AA62-A5239F6918AB}</ClockGuid>\r\n"
           "</ClockInfo>\r\n"
           "********** !CLOCK INFO END! **********\r\n"
           "********** !EXPERIMENT DATA SECTIONS BEGIN! **********\r\n"
           "<DataSections>\r\n"
           "  <DataSection>\r\n"
           "    <ExperimentObject>\r\n"
           "      <Name>E2E</Name>\r\n"
           "    </ExperimentObject>\r\n"
           "  </DataSection>\r\n"
           "</DataSections>\r\n"
           "********** !EXPERIMENT DATA SECTIONS END! **********\r\n"
           "********** !EXPERIMENT DESIGN SCRIPT BEGIN! **********\r\n" +
           design + "********** !EXPERIMENT DESIGN SCRIPT END! **********\r\n";
}

} // namespace e2e
