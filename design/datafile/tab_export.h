// The tab-separated export: one row per innermost record, with the
// session's identity, the numbers of the records above it and the values of
// every variable, in columns chosen and ordered by an optional definition.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "design/datafile/data_file_image.h"
#include "platform/file/replace_file.h"

namespace tessaly::datafile
{

class TabExport
{
public:
    // The name as written: "-Export.txt" appended unless it ends in ".txt".
    static std::string ExportFileName(const std::string& name);

    // Reads the definition, makes the columns and starts the file (under a
    // temporary name) with its heading line. false when it cannot be made.
    bool Begin(const std::string& name, const std::string& definitionFile, const CTessalyFile& image);
    // A record, in the order of the tree, with its values; a record without
    // children writes a row.
    void OnRecord(const RecordNode& node, std::span<const std::u16string> values);
    // The same, taking the values over: values is left holding texts of no
    // meaning, whose storage the caller may reuse.
    void TakeRecord(const RecordNode& node, std::vector<std::u16string>& values);
    // Every row so far written out and waited for on the disk, so that
    // Commit has little left to wait for; a thread of its own may do this
    // while the binary file is still being written. false when a write
    // failed (the failure stays for Commit).
    bool Settle();
    // Everything written: the file takes its real name. false when a line
    // could not be written or the rename failed.
    bool Commit();
    // The system's error number (errno) of what failed in Begin, a write or
    // Commit; 0 when nothing failed.
    int GetSystemError() const { return m_error; }
    // The headings in order, for checks.
    std::vector<std::u16string> Headings() const;

private:
    struct Column
    {
        std::u16string name;
        int32_t level = 1;
        int kind = 0; // 0 experiment, 1 subject, 2 session, 3 level number, 4 variable
        bool multiLevel = false;
        uint32_t variable = 0;
        std::u16string heading;
    };
    struct LevelSlot
    {
        uint32_t number = 0;
        uint16_t format = 0;
        std::vector<std::u16string> values;
    };

    const std::u16string* ValueAt(int level, uint32_t variable) const;
    void WriteRow(int level, uint32_t childCount);
    void PutUnits(std::u16string_view text);
    void EndLine();
    void Drain();

    const CTessalyFile* m_image = nullptr;
    std::vector<Column> m_columns;
    // For each format, the position of each variable in it, or -1.
    std::vector<std::vector<int32_t>> m_positions;
    std::array<LevelSlot, kMaxLevels + 1> m_path;
    std::unique_ptr<ReplacementFile> m_file;
    std::string m_buffer;
    std::u16string m_row;
    bool m_ok = true;
    int m_error = 0;
};

} // namespace tessaly::datafile
