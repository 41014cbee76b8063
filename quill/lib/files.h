// The file numbers of a running script: Open ... For Input|Output|Append As #n,
// Print #, Write #, Input #, Line Input #, EOF, Close, FreeFile, Dir$, Kill.
// Names resolve against the run's file folder and may not leave it. A file
// opened for Output or Append is a data file that grows during the run: it is
// written under its own name and every write is handed to the system at
// once, so a killed run or a full disk leaves everything written before it.
#pragma once

#include "quill/value.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quill
{

enum class FileMode
{
    Input,
    Output,
    Append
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
    // for writing, 53 missing file for Input, 76 missing folder, 75 a name
    // outside the folder or not openable.
    void Open(std::u16string_view name, FileMode mode, int32_t number);
    void Close(int32_t number); // 52 when not open
    void CloseAll();
    bool IsOpen(int32_t number) const { return m_files.count(number) != 0; }

    // Print # and Write # write text as UTF-8; 54 on an Input file, 61 when
    // the disk is full, 57 for another write failure (what went in stays).
    void WriteText(int32_t number, std::u16string_view text);
    void WriteLineEnd(int32_t number);
    // Line Input #: one line without its CR, LF or CRLF; 62 at the end.
    std::u16string ReadLine(int32_t number);
    // Input #: one comma-separated field. Quoted text comes back as a String,
    // #TRUE#, #NULL#, #2026-12-13# as their values, a number as a Double,
    // other text as a String, an empty field as Empty; 62 at the end.
    Value ReadField(int32_t number);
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

    std::filesystem::path m_folder;
    bool m_confined = true;
    std::string m_lineEnd = "\r\n";
    std::map<int32_t, std::unique_ptr<OpenFile>> m_files;
    std::vector<std::u16string> m_dirMatches;
    size_t m_dirNext = 0;
    bool m_dirActive = false;
};

} // namespace quill
