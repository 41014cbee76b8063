// A small line writer for the display's timing dumps: each line goes to the
// debug output, to a file, or to both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/text/format.h"

class CDebug;

// The folder the display's logs and dumps are written in: the data folder
// of Tessaly-DataPath when it is set, else the current folder, where the
// run's data file goes too. Empty when neither can be told.
std::filesystem::path DisplayDataFolder();

class CRuntimeLogger
{
public:
    // toDebug: lines also go to the debug object (made when missing). A
    // non-empty file name creates that file anew (an existing one is
    // truncated); a file that cannot be made leaves only the debug output.
    CRuntimeLogger(bool toDebug, const std::string& fileName);
    virtual ~CRuntimeLogger();
    CRuntimeLogger(const CRuntimeLogger&) = delete;
    CRuntimeLogger& operator=(const CRuntimeLogger&) = delete;

    // One line, formatted printf-style; an empty format writes nothing.
    template <class... A> void Print(std::string_view format, const A&... args)
    {
        if (format.empty())
            return;
        WriteLine(tessaly::Format(format, args...));
    }
    void WriteLine(const std::string& text);

    // The file is open for further lines.
    bool HasFile() const { return m_fd >= 0; }
    // The file could not be made, or a line could not be written whole.
    bool HasFailed() const { return m_bFailed; }

private:
    CDebug* m_pDebug = nullptr;
    int m_fd = -1;
    int64_t m_nWritten = 0;
    bool m_bFailed = false;
};
