// The file numbers of a running script: Open ... For Input|Output|Append|Binary
// As #n, Print #, Write #, Input #, Line Input #, Put #, Get #, Seek, Loc, EOF,
// Close, FreeFile, and the file system's Dir$, Kill, FileLen, GetAttr,
// FileCopy, MkDir, RmDir, ChDir, CurDir. Names resolve against the current
// folder (ChDir) and may not leave the run's file folder. A file opened for
// Output, Append or Binary is a data file that grows during the run: it is
// written under its own name and every write is handed to the system at
// once, so a killed run or a full disk leaves everything written before it.
#pragma once

#include "platform/file/beneath.h"
#include "quill/value.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quill
{

enum class FileMode
{
    Input,
    Output,
    Append,
    Binary
};

// Open's Access clause; Default is read and write, as Read Write.
enum class FileAccess
{
    Default,
    Read,
    Write,
    ReadWrite
};

class FileTable
{
public:
    // `folder`: where relative names resolve; empty means the current directory.
    explicit FileTable(std::filesystem::path folder = {});
    ~FileTable();
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    // Lets names leave the folder (absolute paths, ".."); off by default.
    void SetConfined(bool confined) { m_confined = confined; }
    // Line end written by Print # and Write # (CRLF by default, as the files
    // these scripts write have always had).
    void SetLineEnd(std::string lineEnd) { m_lineEnd = std::move(lineEnd); }

    // Errors: 52 number outside 1..511, 55 number in use or file already open
    // for writing, 53 missing file for Input (and Binary with Access Read),
    // 76 missing folder, 75 a name outside the folder or not openable. Binary
    // creates a missing file.
    void Open(std::u16string_view name, FileMode mode, int32_t number,
              FileAccess access = FileAccess::Default);
    void Close(int32_t number); // 52 when not open
    void CloseAll();
    bool IsOpen(int32_t number) const { return m_files.count(number) != 0; }

    // Print # and Write # write text as UTF-8, a line and its end in one
    // write; 54 on an Input file, 61 when the disk is full, 57 for another
    // write failure, each naming the file and the system's reason. A line
    // that could not go in whole is taken back to where it began, so the
    // file keeps every whole line before it and no cut one.
    void WriteLine(int32_t number, std::u16string_view text, bool endLine);
    void WriteText(int32_t number, std::u16string_view text) { WriteLine(number, text, false); }
    void WriteLineEnd(int32_t number) { WriteLine(number, u"", true); }
    // Line Input #: one line without its CR, LF or CRLF; 62 at the end.
    std::u16string ReadLine(int32_t number);
    // Input #: one comma-separated field. Quoted text comes back as a String,
    // #TRUE#, #NULL#, #2026-12-13# as their values, a number as a Double,
    // other text as a String, an empty field as Empty; 62 at the end.
    Value ReadField(int32_t number);
    // Binary files, at a 1-based byte position (0: where the last read or write
    // ended). A read gives fewer bytes at the end of the file, and EOF is then
    // True; 63 for a position below 0; 54 on a file not opened for Binary, or
    // for the access its Access clause leaves out.
    std::string ReadBytes(int32_t number, int64_t position, size_t count);
    void WriteBytes(int32_t number, int64_t position, std::string_view bytes);
    // Seek: the next byte's position (1-based; sequential files too); Seek #n,
    // p moves there (63 below 1). Loc: Binary, the last byte read or written;
    // sequential, the byte position over 128, as VBA has it.
    int64_t SeekPosition(int32_t number) const;
    void SetSeekPosition(int32_t number, int64_t position);
    int64_t Loc(int32_t number) const;
    // Input(count, #n): characters of an Input file (UTF-8 text) or bytes of a
    // Binary file (each a character of the code page); 62 past the end.
    std::u16string ReadChars(int32_t number, int64_t count);
    bool AtEnd(int32_t number) const;
    int64_t Length(int32_t number) const;
    // The lowest free number in 1..255 (range 0) or 256..511 (range 1); 67 when none.
    int32_t FreeNumber(int32_t range) const;

    // Dir$(pattern[, attributes]): the first matching name (no folder), then
    // each next one for Dir$() with no pattern, then "". Only `*` and `?`
    // wildcards in the last part; attribute 16 includes folders.
    std::u16string Dir(std::u16string_view pattern, int32_t attributes);
    std::u16string DirNext(); // 5 when no Dir$(pattern) came first
    // Kill: deletes the matching files; 53 when none matched.
    void Kill(std::u16string_view pattern);
    // FileLen: a file's size (53 when missing). GetAttr: vbDirectory for a
    // folder, vbReadOnly when it cannot be written, vbHidden for a dot name
    // (53 when missing).
    int64_t FileLength(std::u16string_view name) const;
    int32_t Attributes(std::u16string_view name) const;
    // FileCopy: written beside the target under a temporary name and renamed
    // when whole, so a full disk never leaves half a copy; 53 missing source,
    // 70 either one open, 75 a folder.
    void CopyFile(std::u16string_view from, std::u16string_view to);
    // MkDir (75 when the name exists, 76 without its parent), RmDir (75 when
    // not empty, 76 when missing), ChDir (76 when missing); CurDir: the
    // current folder, with "/" between its parts.
    void MakeFolder(std::u16string_view name);
    void RemoveFolder(std::u16string_view name);
    void ChangeFolder(std::u16string_view name);
    std::u16string CurrentFolder() const;

    // The path a script's name stands for, or 75 when it leaves the folder.
    std::filesystem::path Resolve(std::u16string_view name) const;

    // Print # and Debug.Print text of one item: numbers with a leading space
    // for the sign and a trailing space, other values as their text.
    static std::u16string PrintItemText(const Value& value);
    // Write # text of one item: strings quoted, #TRUE#, #NULL#, #2026-12-13#.
    static std::u16string WriteItemText(const Value& value);

private:
    struct OpenFile;
    OpenFile& Get(int32_t number) const;
    bool IsOpenPath(const std::filesystem::path& path) const;
    // Copies the bytes of `from` into a new file `to` and hands them to the system; 61 when the disk is
    // full, 57 for another failure (the caller removes what was written).
    static void CopyContents(const std::filesystem::path& from, const std::filesystem::path& to,
                             const std::filesystem::path& shown);
    // Where a file the script writes is opened: the folder that holds it is
    // opened below the run's folder one name at a time, never through a
    // link, and held in `folder`; the path returned reaches the file through
    // it, so nothing a link put on the way meanwhile is followed. Unconfined,
    // the path itself. 76 for a missing folder, 75 with the reason for a
    // link on the way.
    std::string WhereToWrite(const std::filesystem::path& path, tessaly::HeldFolder& folder) const;

    std::filesystem::path m_folder;
    std::filesystem::path m_current; // ChDir's folder, inside m_folder when confined
    bool m_confined = true;
    std::string m_lineEnd = "\r\n";
    std::map<int32_t, std::unique_ptr<OpenFile>> m_files;
    std::vector<std::u16string> m_dirMatches;
    size_t m_dirNext = 0;
    bool m_dirActive = false;
};

} // namespace quill
