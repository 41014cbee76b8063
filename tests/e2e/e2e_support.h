// What the end-to-end tests share: running a program through the shell,
// quoting paths for it, a temporary folder, reading and writing files, and
// windowed runs on a private X server that the test starts and stops.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/tests/support/xvfb_server.h"

namespace e2e
{

// Built with a sanitizer, every thread runs several times slower: a
// streaming sound's refill then falls behind the box as on a starved
// machine, and what the box heard is not held to the sound sample for
// sample (the run itself, and what the script printed, still are).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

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

// The 16-bit samples of a WAVE file's data chunk (empty without one).
inline std::vector<int16_t> Samples(const std::string& wav)
{
    size_t at = 12;
    while (at + 8 <= wav.size())
    {
        uint32_t size;
        std::memcpy(&size, wav.data() + at + 4, 4);
        if (wav.compare(at, 4, "data") == 0)
        {
            std::vector<int16_t> out(std::min<size_t>(size, wav.size() - at - 8) / 2);
            std::memcpy(out.data(), wav.data() + at + 8, out.size() * 2);
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// The samples cut at their silences: one run for each sound heard, for
// test sounds that hold no 0.
inline std::vector<std::vector<int16_t>> RunsBetweenSilences(const std::vector<int16_t>& samples)
{
    std::vector<std::vector<int16_t>> runs;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        if (samples[i] == 0)
            continue;
        if (i == 0 || samples[i - 1] == 0)
            runs.emplace_back();
        runs.back().push_back(samples[i]);
    }
    return runs;
}

// A stereo 16-bit WAVE file of the samples (48 kHz unless told).
inline std::string Wave(const std::vector<int16_t>& samples, uint32_t rate = 48000)
{
    const auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    return "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(rate) + u32(rate * 4) +
           u16(4) + u16(16) + "data" + u32(bytes) +
           std::string(reinterpret_cast<const char*>(samples.data()), bytes);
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

// A field of a media file's first packet as ffprobe reads it ("size",
// "pos"); "?" when ffprobe names no such field.
inline std::string FirstPacketField(const std::filesystem::path& file, const std::string& key)
{
    std::string probed;
    if (RunCommand("ffprobe -v quiet -show_packets -read_intervals %+#1 -of default=noprint_wrappers=1 " +
                       Quote(file),
                   probed) != 0)
        return "?";
    probed = "\n" + probed;
    const size_t at = probed.find("\n" + key + "=");
    if (at == std::string::npos)
        return "?";
    const size_t from = at + key.size() + 2;
    return probed.substr(from, probed.find('\n', from) - from);
}

// A red 24-bit BMP image of that size.
inline void WriteBmp(const std::filesystem::path& path, int32_t width, int32_t height)
{
    const int32_t row = (width * 3 + 3) & ~3;
    const uint32_t pixels = static_cast<uint32_t>(row * height);
    std::vector<uint8_t> b(54 + pixels, 0);
    auto put32 = [&b](size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    put32(34, pixels);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            b[54 + y * row + x * 3 + 2] = 0xFF; // red
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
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

// The parts of a text between separators, each without a carriage return
// at its end (an export's lines end in CR LF).
inline std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
    {
        if (!part.empty() && part.back() == '\r')
            part.pop_back();
        parts.push_back(part);
    }
    return parts;
}

// An export read back: its column names and its rows of cells.
struct ExportTable
{
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    int Column(const std::string& name) const
    {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == name)
                return static_cast<int>(i);
        return -1;
    }
};

inline ExportTable ReadExport(const std::filesystem::path& path)
{
    ExportTable table;
    const std::vector<std::string> lines = Split(NarrowUtf16(ReadFile(path)), '\n');
    if (lines.empty())
        return table;
    table.columns = Split(lines[0], '\t');
    for (size_t i = 1; i < lines.size(); ++i)
        if (!lines[i].empty())
            table.rows.push_back(Split(lines[i], '\t'));
    return table;
}

// Unzips the one archive a packed run left in the launcher's results folder
// under `home` into `into`, after unzip's own test of it. Empty when done,
// else what went wrong.
inline std::string UnpackTheArchive(const std::filesystem::path& home, const std::filesystem::path& into)
{
    std::vector<std::filesystem::path> archives;
    for (const std::filesystem::directory_entry& e :
         std::filesystem::directory_iterator(home / "Desktop/Tessalite"))
        archives.push_back(e.path());
    if (archives.size() != 1)
        return std::to_string(archives.size()) + " archives where one was expected";
    std::string output;
    if (RunCommand("unzip -t " + Quote(archives[0]), output) != 0)
        return "the archive fails unzip's test: " + output;
    if (RunCommand("unzip -q " + Quote(archives[0]) + " -d " + Quote(into), output) != 0)
        return "unzip failed: " + output;
    return "";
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

// A SoundIn `si` named "Voice" that records into the capture buffer `c`
// for its duration, the take stopped at its offset.
inline std::string SoundInLines(int durationMs)
{
    return "    c.StopAfter = True\r\n"
           "    c.StopAfterMode = \"OffsetTime\"\r\n"
           "    Dim si As New SoundIn\r\n"
           "    si.Name = \"Voice\"\r\n"
           "    si.Buffers.Add c\r\n"
           "    si.Duration = " +
           std::to_string(durationMs) + "\r\n";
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

// Ends a child that is still running when the test leaves early.
struct Child
{
    pid_t pid = -1;
    ~Child()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Checks every 10 ms until the check holds; false when it never did within
// tries checks (ten seconds by default).
template <class F> bool WaitFor(F&& check, int tries = 1000)
{
    for (int i = 0; i < tries; ++i)
    {
        if (check())
            return true;
        ::usleep(10000);
    }
    return false;
}

// Whether the child has ended; its status in status.
inline bool HasEnded(pid_t pid, int& status)
{
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// A private X server for a windowed run, stopped by its process id with the
// object, and programs started on it in the window back-end.
class WindowSession
{
public:
    // Starts Xvfb with one screen of the size; false with the reason when
    // Xvfb (or, when asked, xdotool) is missing or did not come up.
    bool Start(int width, int height, bool needXdotool, std::string& reason)
    {
        if (!m_server.Start(width, height, reason))
            return false;
        if (needXdotool && std::system("command -v xdotool >/dev/null") != 0)
        {
            reason = "xdotool is not installed (scripts/setup.sh installs it)";
            return false;
        }
        return true;
    }
    const std::string& GetDisplay() const { return m_server.GetDisplay(); }
    // How the programs started here ask their dialogs (TESSALY_DIALOGS):
    // "scripted", their default answers, unless a test shows them.
    void SetDialogs(std::string dialogs) { m_dialogs = std::move(dialogs); }
    // A command line (xdotool's) against the server; its exit status.
    int Run(const std::string& command) const
    {
        return tessaly::display::test_support::RunOnDisplay(m_server, command);
    }
    // Moves the pointer to x, y and there makes the xdotool steps (a click
    // unless told); see test_support::PointAt.
    int PointAt(int x, int y, const std::string& steps = "click 1") const
    {
        return tessaly::display::test_support::PointAt(m_server, x, y, steps);
    }
    // Starts the program with its arguments in the window back-end on the
    // server, in folder (when given) and with HOME at home (when given, and
    // the XDG folders below it), standard output and error into out.
    pid_t Launch(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& out, const std::filesystem::path& folder = {},
                 const std::filesystem::path& home = {}) const
    {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        ::setenv("DISPLAY", GetDisplay().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("TESSALY_DISPLAY_BACKEND", "window", 1);
        ::setenv("TESSALY_DIALOGS", m_dialogs.c_str(), 1);
        if (!home.empty())
        {
            ::setenv("HOME", home.c_str(), 1);
            ::unsetenv("XDG_CONFIG_HOME");
            ::unsetenv("XDG_DATA_HOME");
        }
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }

private:
    tessaly::display::test_support::XvfbServer m_server;
    std::string m_dialogs = "scripted";
};

} // namespace e2e
