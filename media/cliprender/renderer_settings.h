// The renderers' settings file (ClipRender.ini in the settings folder), the
// tab-separated log each renderer can keep and the audio renderer's raw
// dump of the PCM bytes it receives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/guid.h"

namespace cliprender
{

// The folder of the settings file and the raw dump: the experiments
// folder the settings store names ("InitialDocPath"), else the user's
// documents folder with "My Experiments/3.0", else the current folder.
std::filesystem::path SettingsFolder();

struct RendererSettings
{
    std::string logPath;
    int32_t logFlush = -1;
    bool dumpRawData = false;

    // Reads the settings of the audio ("Audio") or video ("Video") renderer.
    static RendererSettings Read(const std::filesystem::path& folder, std::string_view kind);
};

// One renderer's text log: lines of tab-separated fields, the file created
// (or emptied) when the first line is written. Used under the renderer's
// lock or on its streaming thread. Lines reach the file whole, at each
// flush, so that a process killed between flushes leaves whole lines; a
// write that fails (a full disk) cuts the file back to its last whole line
// and ends the log there, the failure kept for the renderer to report.
class CRendererLog
{
public:
    CRendererLog(std::string path, int32_t flushPeriod);
    ~CRendererLog();
    CRendererLog(const CRendererLog&) = delete;
    CRendererLog& operator=(const CRendererLog&) = delete;

    void StartLine();
    CRendererLog& Text(std::string_view text);
    CRendererLog& Int(int32_t value);
    CRendererLog& Int64(int64_t value);
    CRendererLog& Guid(const GUID& value);
    // Writes the line; a file that cannot be opened drops the line and the
    // next write tries again.
    void WriteLine();
    // StartLine, one text field, WriteLine.
    void Line(std::string_view text);
    int32_t GetLineCount() const { return m_nLines; }
    const std::string& GetPath() const { return m_path; }
    // The system's error of a failed write, once; 0 when there is none to
    // report.
    int TakeFailure();

private:
    void Field(const std::string& text);
    void Flush();

    std::string m_path;
    std::string m_line;
    std::string m_pending; // whole lines not written yet
    int32_t m_nLines = 0;
    int32_t m_nFlushPeriod = 1;
    int m_fd = -1;
    uint64_t m_nWritten = 0; // bytes of whole lines in the file
    int m_nFailure = 0;      // the error that ended the log
    bool m_bFailed = false;
    bool m_bReported = false;
};

// The performance counter in microseconds, for log times.
uint64_t CounterMicro();

} // namespace cliprender
