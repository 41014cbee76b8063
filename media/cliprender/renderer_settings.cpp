// The renderers' settings, logs and raw dump.
#include "media/cliprender/renderer_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/clock/counter.h"
#include "platform/file/output_file.h"
#include "platform/file/replace_file.h"
#include "platform/settings/ini_file.h"
#include "platform/settings/settings_store.h"

namespace cliprender
{

// Takes the first usable choice in turn: a stored path of 1 to 260 characters, then
// XDG_DOCUMENTS_DIR, then HOME; either variable counts only when it starts with a slash, so a
// relative value is passed over.
std::filesystem::path SettingsFolder()
{
    const std::string initial = tessaly::SettingsStore().GetString(
        "Software\\Halvane\\Tessaly\\3.0\\Composa\\Options\\General", "InitialDocPath", "");
    if (!initial.empty() && initial.size() <= 260)
        return std::filesystem::path(initial);
    if (const char* documents = std::getenv("XDG_DOCUMENTS_DIR"); documents && documents[0] == '/')
        return std::filesystem::path(documents) / "My Experiments" / "3.0";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / "Documents" / "My Experiments" / "3.0";
    // With an error code, current_path does not throw; if the current folder cannot be read, it
    // returns an empty path.
    std::error_code error;
    return std::filesystem::current_path(error);
}

// The log keys take the kind as prefix, so the audio renderer reads AudioLogPath and AudioLogFlush
// from the Options section; a missing key gives the default passed to the file's getter.
RendererSettings RendererSettings::Read(const std::filesystem::path& folder, std::string_view kind)
{
    const tessaly::IniFile file(folder / "ClipRender.ini");
    const std::string prefix(kind);
    RendererSettings settings;
    settings.logPath = file.GetString("Options", prefix + "LogPath", "");
    // A longer path is cut to 259 characters, not rejected.
    if (settings.logPath.size() > 259)
        settings.logPath.resize(259);
    settings.logFlush = file.GetInt("Options", prefix + "LogFlush", -1);
    // The dump is written only on request: a stray dump of every sound a
    // session plays fills the data folder.
    settings.dumpRawData = kind == "Audio" && file.GetInt("Options", "DumpRawData", 0) != 0;
    return settings;
}

CRendererLog::CRendererLog(std::string path, int32_t flushPeriod) : m_path(std::move(path))
{
    if (flushPeriod == 0)
        m_nFlushPeriod = 100;
    else if (flushPeriod < 0)
        m_nFlushPeriod = 1;
    else
        m_nFlushPeriod = flushPeriod;
}

CRendererLog::~CRendererLog()
{
    // Writes the lines still pending before the descriptor closes.
    Flush();
    if (m_fd >= 0)
        ::close(m_fd);
}

void CRendererLog::StartLine()
{
    m_line.clear();
}

void CRendererLog::Field(const std::string& text)
{
    // Each field after the first is preceded by a tab, so Text("a").Int(5) builds a, a tab, then
    // 5.
    if (!m_line.empty())
        m_line += '\t';
    m_line += text;
}

CRendererLog& CRendererLog::Text(std::string_view text)
{
    Field(std::string(text));
    return *this;
}

CRendererLog& CRendererLog::Int(int32_t value)
{
    Field(std::to_string(value));
    return *this;
}

CRendererLog& CRendererLog::Int64(int64_t value)
{
    Field(std::to_string(value));
    return *this;
}

CRendererLog& CRendererLog::Guid(const GUID& value)
{
    Field(CanonicalGuidText(value));
    return *this;
}

void CRendererLog::WriteLine()
{
    // Once a write has failed, the log stays ended: later lines are neither kept nor counted.
    if (m_bFailed)
        return;
    if (m_fd < 0)
    {
        m_fd = tessaly::OpenOutputFile(m_path, tessaly::OutputOpen::Replace);
        if (m_fd < 0)
            return;
    }
    m_pending += m_line;
    // Each line ends with CR LF.
    m_pending += "\r\n";
    ++m_nLines;
    // Only lines that were queued are counted, so with a period of 3 the third, sixth and ninth
    // queued lines each trigger a flush.
    if (m_nLines % m_nFlushPeriod == 0)
        Flush();
}

void CRendererLog::Flush()
{
    if (m_fd < 0 || m_pending.empty() || m_bFailed)
        return;
    if (tessaly::WriteAll(m_fd, m_pending.data(), m_pending.size()))
    {
        m_nWritten += m_pending.size();
        m_pending.clear();
        return;
    }
    // Whole lines only: what part of the last write reached the disk goes.
    m_nFailure = errno ? errno : EIO;
    m_bFailed = true;
    m_pending.clear();
    // Cuts the file back to m_nWritten, the bytes that earlier flushes wrote whole.
    if (::ftruncate(m_fd, static_cast<off_t>(m_nWritten)) != 0)
    {
        // The file keeps the part; nothing more can be done about it.
    }
    ::close(m_fd);
    m_fd = -1;
}

int CRendererLog::TakeFailure()
{
    // Only the first call after a failure returns its error; any later call returns 0.
    if (!m_bFailed || m_bReported)
        return 0;
    m_bReported = true;
    return m_nFailure;
}

void CRendererLog::Line(std::string_view text)
{
    StartLine();
    Text(text);
    WriteLine();
}

uint64_t CounterMicro()
{
    // Integer division gives ticks per microsecond: a frequency of 10,000,000 gives 10, so
    // 1,234,567,890 ticks read as 123,456,789 microseconds; a frequency below 1,000,000 gives 0,
    // and the function then returns 0.
    const uint64_t frequency = tessaly::PerformanceFrequency();
    const uint64_t perMicro = frequency / 1000000;
    return perMicro ? tessaly::PerformanceCounter() / perMicro : 0;
}

} // namespace cliprender
