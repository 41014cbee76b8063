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
    // Everything written: the file takes its real name, an export already
    // there keeping a name of its own ("<name>.previous-<n>"). false when a
    // line could not be written or the rename failed.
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
    // Points the level's table at the values of the record now in its slot.
    void Scatter(int level);
    void WriteRow(int level, uint32_t childCount);
    void PutUnits(std::u16string_view text);
    void EndLine();
    void Drain();

    const CTessalyFile* m_image = nullptr;
    std::vector<Column> m_columns;
    // A variable a format's value belongs to: the value's position in the
    // record, and the variable's number.
    struct Placement
    {
        uint32_t position;
        uint32_t variable;
    };
    // For each format, its values' variables in the order of the values:
    // as many entries as the formats have names, however many variables
    // the file has.
    std::vector<std::vector<Placement>> m_placements;
    std::array<LevelSlot, kMaxLevels + 1> m_path;
    // For each level in use, each variable's value in the record now in the
    // level's slot (none when it has none), and which variables that
    // record set, so that the next record clears only those.
    std::array<std::vector<const std::u16string*>, kMaxLevels + 1> m_levelValues;
    std::array<std::vector<uint32_t>, kMaxLevels + 1> m_levelSet;
    std::unique_ptr<ReplacementFile> m_file;
    std::string m_buffer;
    std::u16string m_row;
    bool m_ok = true;
    int m_error = 0;
};

} // namespace tessaly::datafile
