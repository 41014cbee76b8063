// The in-memory image of a binary data file while a log is converted: the
// record formats, the variables, the level names, the session and, for each
// record below it, its place in the tree and where its frame stands in the
// log. Values stay in the log and are read again when the file is written,
// so the image grows by a few bytes per record, never by the values.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/guid.h"

namespace tessaly::datafile
{

inline constexpr int kMaxLevels = 10;

struct RecordFormat
{
    uint16_t id = 0;
    uint32_t level = 0;
    std::vector<std::u16string> names;
};

struct VariableInfo
{
    std::u16string name; // as first logged
    std::u16string key;  // lower case
    std::array<uint32_t, kMaxLevels> levels{};
    int LevelCount() const;
};

// One record below the session, in the order made (parents before their
// children, children in order).
struct RecordNode
{
    uint64_t frameOffset = 0; // first line after the frame's start marker
    int32_t frameLine = 0;    // the line count before that line
    // The record's id is not kept: it is its index plus 2, the session's
    // being 1 (RecordId). 32 bytes a record, for logs of millions.
    uint32_t parent = 0; // index in the records, or kNoParent for the session
    uint32_t number = 0; // position among the parent's children, from 1
    uint32_t childCount = 0;
    uint16_t format = 0;
    uint8_t level = 0;
    bool complete = false; // its frame was read to its end marker
    bool kept = true;
};

inline constexpr uint32_t kNoParent = 0xFFFFFFFFu;

// The id of the record at index in the records.
inline uint32_t RecordId(size_t index)
{
    return static_cast<uint32_t>(index + 2);
}

// The records, added one by one up to millions: kept in large chunks that
// never move, each mapped with its pages made present in one step. A page
// first touched one at a time costs a fault each, which on a virtual
// machine is tens of microseconds: more than the rest of the record's work.
class RecordList
{
public:
    RecordList() = default;
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;
    ~RecordList();

    // Throws std::bad_alloc when no chunk can be had.
    void push_back(const RecordNode& node);
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    RecordNode& operator[](size_t i) { return m_chunks[i / kChunk][i % kChunk]; }
    const RecordNode& operator[](size_t i) const { return m_chunks[i / kChunk][i % kChunk]; }
    RecordNode& back() { return (*this)[m_size - 1]; }

private:
    // 640 KiB a chunk: small beside a long log, cheap to fill for a short one.
    static constexpr size_t kChunk = 16384;
    std::vector<RecordNode*> m_chunks;
    size_t m_size = 0;
};

struct SessionInfo
{
    std::u16string experiment;
    int32_t subject = 0;
    int32_t session = 0;
    double created = 0;
    uint16_t format = 0;
    uint32_t childCount = 0;
    std::vector<std::u16string> names;
    std::vector<std::u16string> values;
    GUID guid{};
};

class CTessalyFile
{
public:
    // The format of this shape (level and names, compared ignoring case),
    // made when there is none; sets isNew accordingly.
    uint16_t FindOrAddFormat(uint32_t level, std::span<const std::u16string> names, bool& isNew);
    // Marks the level in each name's variable, making the variable when new.
    void MarkVariables(uint32_t level, std::span<const std::u16string> names);
    const RecordFormat& Format(uint16_t id) const { return m_formats[id - 1]; }
    // The format FindOrAddFormat gave last for the level, or null.
    const RecordFormat* LastFormatOf(uint32_t level) const
    {
        return level < m_lastByLevel.size() && m_lastByLevel[level] != 0
                   ? &m_formats[m_lastByLevel[level] - 1]
                   : nullptr;
    }

    std::vector<RecordFormat> m_formats;
    std::vector<VariableInfo> m_variables;
    std::vector<std::u16string> m_levelNames; // of the levels 2 upward that hold records
    RecordList m_records;
    SessionInfo m_session;

private:
    uint16_t FindOrAddFormatByKey(uint32_t level, std::span<const std::u16string> names, bool& isNew);

    std::array<uint16_t, kMaxLevels + 1> m_lastByLevel{};
    std::unordered_map<std::u16string, uint16_t> m_formatIndex;
    std::unordered_map<std::u16string, uint32_t> m_variableIndex;
    std::u16string m_key;
};

// Case folding of UTF-16 texts for names.
std::u16string UpperUnits(std::u16string_view text);
std::u16string LowerUnits(std::u16string_view text);
bool EqualsIgnoreCaseUnits(std::u16string_view a, std::u16string_view b);

} // namespace tessaly::datafile
