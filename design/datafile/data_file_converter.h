// Converting a closed text data log into the binary data file and, when
// asked, the tab-separated export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly::datafile
{

// What the converter tells its progress display as it goes.
class IConvertProgress
{
public:
    virtual ~IConvertProgress() = default;
    virtual void ShowLineCount(int32_t line) = 0;
    // The names of levels 2 to 10 from the log's header.
    virtual void ShowLevelNames(const std::vector<std::string>& names) = 0;
    virtual void ShowSubjectSession(int32_t subject, int32_t session) = 0;
    // A record of the level (2 to 10) was made with this number.
    virtual void ShowRecordCount(int32_t level, uint32_t number) = 0;
    virtual void ShowWriting() = 0;
};

// Error numbers the callers tell apart (every number goes with its text in
// the data file's table of conversion errors).
enum ConvertError : int32_t
{
    ConvertOk = 0,
    ConvertUnexpectedEnd = 10,
    // The log ends before its session frame, as a crash leaves it: every
    // complete frame was converted and the files were written, the session
    // taken from the log's header...
    ConvertLogCut = 11,
    // ... or continued with the frames the run still had open, from the file
    // beside the log.
    ConvertLogCutContinued = 12,
    ConvertWriteFailed = 48,
    ConvertFrameAfterSession = 88,
    ConvertLogChanged = 89,
};

// A log cut short: the files were written all the same.
constexpr bool IsLogCut(int32_t error)
{
    return error == ConvertLogCut || error == ConvertLogCutContinued;
}

struct ConvertRequest
{
    std::string textLogName;
    std::string binaryFileName;
    bool writeExport = false;
    std::string exportFileName;
    std::string exportColumnDefinition;
    // Null for none.
    IConvertProgress* progress = nullptr;
};

struct ConvertResult
{
    int32_t errorNumber = 0;
    int32_t lineNumber = 0;
    std::string message;
    // For a failure while frames were read: the line of the "Level:" label
    // of the frame being read; 0 in the header or before.
    int32_t frameLine = 0;
    // For a failed write: the file and the system's error number (errno),
    // 0 when the system gave none.
    std::string failedFile;
    int32_t systemError = 0;
    // The binary file is complete under its name: only the export can have
    // failed then.
    bool binaryWritten = false;
};

// The file beside a text data log that holds the frames its run had open
// and not logged yet, as the end of the run would log them: its first line
// gives the log's size in bytes that the frames follow and their length in
// bytes, then come the frames in the log's encoding. A log cut short after
// exactly that many bytes converts continued with them.
std::string OpenFramesFileName(const std::string& logName);

// The converter's run: one conversion. Nothing is raised; the log is never
// changed. The binary file and the export appear under their names only
// when complete. The system converts through the entry below, which makes
// the converter and runs this; only tests of the run itself call it.
ConvertResult ConvertDataFile(const ConvertRequest& request);

// The message length the data file and the converter program accept from
// the entry, in UTF-16 units.
constexpr int32_t kConvertMessageSize = 255;

// Where a conversion failed, for its report: "writing FILE: the system's
// reason; line N" for a failed write (a full disk and a file-size limit need
// different mending), else "line N"; then the frame's label line when known.
std::string DescribeConvertFailure(const ConvertResult& result);

} // namespace tessaly::datafile

// The conversion entry, the one way into the converter (DataFile.Convert,
// tessaly-convert, and so the launcher's conversion of a stopped run): the
// log, the binary file to create, the line count when it ended (out), the
// longest message accepted in UTF-16 units (negative: the whole message),
// the message (out), the progress level (0 none, 1 simple, 2 verbose), the
// owner window of the progress dialog (may be null), its title, whether to
// export, the export's name and its column definition file (or empty).
// Returns the error number, 0 on success. A caller that reports where a
// write failed passes details and gets the converter's whole result there.
int32_t ConvertTextDataFile(const std::string& textLogName, const std::string& binaryFileName,
                            int32_t& lineNumber, int32_t messageSize, std::string& message,
                            int32_t progressLevel, void* ownerWindow, const std::string& title,
                            bool writeExport, const std::string& exportFileName,
                            const std::string& exportColumnDefinition,
                            tessaly::datafile::ConvertResult* details = nullptr);
