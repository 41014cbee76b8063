// The run's text data log (the object behind the script class DataFile): the
// header and one block per logged context frame, written as UTF-16LE text
// with CRLF line ends, and the entry of its conversion into the binary data
// file and the export.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/object/rte_object.h"
#include "platform/file/beneath.h"

namespace tessaly::datafile
{
class TextLogOutput;
}

class CDataFile : public CRteObject
{
public:
    // The deepest indentation the writers follow (the context's ten levels).
    static constexpr int32_t kMaxIndent = 9;
    // The longest text or escaped value a writer puts on one line, in UTF-16
    // code units.
    static constexpr size_t kMaxLineUnits = 32767;

    CDataFile();

    // Stores the name; when the environment variable Tessaly-DataPath names a
    // folder (one pair of surrounding quotes dropped), the name's folder is
    // replaced by it and only its file name and extension are kept.
    void SetFilename(std::string_view name);
    const std::string& GetFilename() const { return m_strFilename; }

    // Creates the missing folders of the resolved name and opens the log
    // there anew (byte-order mark first), then registers it as an output
    // file. An earlier log of that name is moved to "<name>.previous-<n>"
    // beside it, not deleted. Does nothing when open already or without a
    // name. Raises 75 (fatal) when the file cannot be created, when the name
    // leads outside the run's folder (the data folder of Tessaly-DataPath
    // when set, else the current one) and when a symbolic link stands at it.
    void Open();
    // Hands everything to the disk and closes; the file stays an output file.
    void Close();
    // Takes what was written to the disk and returns once it is there (the
    // script's way to have that done before a time-critical trial); nothing
    // when closed.
    void Flush();
    bool IsOpen() const;

    // Converts the closed log into the binary data file (and the export when
    // asked or forced by the context value DataFile.AutoGenerateExport).
    // A binary file or export already there is kept beside its new one as
    // "<name>.previous-<n>". 0 success, -1 still open, -2 no name, -3 progress not 0 to 2, -4 the
    // conversion failed (the last error holds the message, line and number).
    int32_t Convert(int32_t progress, bool generateExport = false, std::string_view columnDefinition = {});

    // The writers for the experiment context. Each line reaches the
    // operating system when it is written, so a killed or crashed process
    // loses nothing; a thread of the log's own takes it to the disk within
    // 100 ms, so a crashed system or a power loss costs at most that much,
    // and no writer ever waits for the disk.
    // They never fail visibly: with no open file or a missing argument they
    // write nothing; a failed write (a full disk) cuts the log back to its
    // last whole line, stops all further writing, and sets the last error.
    //
    // The text (cut to 32,767 UTF-16 units) after the indentation; the caller
    // supplies the line end.
    void WriteText(std::string_view text);
    // "name: value" with the value escaped (tab as \t, line feed as \n,
    // carriage return dropped) and cut to 32,767 UTF-16 units.
    void WriteAttribute(std::string_view name, std::string_view value);
    // "VersionPersist: 1", never indented.
    void WriteVersionPersist();
    void IncreaseIndent();
    void DecreaseIndent();
    int32_t GetIndentCount() const { return m_nIndent; }
    // The frames a run has open and not logged (the session's, a block's) as
    // the end of the run would log them, kept beside the log in
    // OpenFramesFileName: a run killed outright never logs them, and a log cut
    // short converts with them (the session's columns, the automatic-response
    // warning, a block's condition). Between Begin and End the writers add
    // their lines to that file's text instead of the log; End replaces the
    // file's contents in one write, naming the log's size they follow. End
    // with no lines (the session frame is in the log) removes the file.
    void BeginOpenFrames();
    // keep false drops the lines gathered and leaves the file as it was.
    void EndOpenFrames(bool keep = true);
    // The file beside a log that holds its open frames.
    static std::string OpenFramesFileName(const std::string& logName);
    // True once a write failed; the log holds every line before the failure.
    bool HasWriteFailed() const { return m_bWriteFailed; }
    // Raises, once a write failed, 61 for a full disk and 57 for any other
    // failure, with the last error's text: the context calls it after each
    // block, so a run never goes on collecting trials that reach no file.
    void ThrowIfWriteFailed() const;

protected:
    ~CDataFile() override;
    void Shutdown() override;

private:
    // The stored name with its environment references expanded and a
    // relative name taken against the current folder: where the log is.
    const std::string& ResolvedFilename();
    void AppendIndent();
    void AppendUnits(std::u16string_view units);
    void WriteLine();
    void RecordWriteFailure(int error, bool whileSyncing);

    std::string m_strFilename;
    std::string m_strResolved;
    std::string m_strResolvedFrom;
    tessaly::datafile::TextLogOutput* m_pOutput = nullptr;
    // The file m_pOutput writes, as opened: a failure names it.
    std::string m_outputName;
    int32_t m_nIndent = 0;
    bool m_bWriteFailed = false;
    int m_writeErrno = 0;
    // The line being built, as UTF-16LE bytes; kept between calls so that
    // logging a frame allocates nothing once the lines have been seen.
    std::string m_line;
    std::u16string m_units;
    // The open frames' lines while they are gathered, and their file.
    bool m_gathering = false;
    std::string m_openFrames;
    int m_openFramesFd = -1;
    // Reaches the file of the open frames through m_logFolder.
    std::string m_openFramesName;
    // The log's folder, held open below the folder data files stay in while
    // the log is open: the log and the file of its open frames are written
    // through it, never through a link put on the way after the check.
    tessaly::HeldFolder m_logFolder;
};
