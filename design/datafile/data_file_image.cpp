// Formats and variables of the binary data file's image.
#include "design/datafile/data_file_image.h"

#include <cstring>
#include <new>
#include <sys/mman.h>
#include <type_traits>

#include "platform/text/utf.h"

namespace tessaly::datafile
{

// Only unmaps the chunks and runs no RecordNode destructor, which the static_assert in push_back
// permits.
RecordList::~RecordList()
{
    for (RecordNode* chunk : m_chunks)
        ::munmap(chunk, kChunk * sizeof(RecordNode));
}

void RecordList::push_back(const RecordNode& node)
{
    // A new chunk is needed exactly when every slot of the existing chunks is full. With no chunks
    // yet, 0 == 0, so the first push maps the first chunk.
    if (m_size == m_chunks.size() * kChunk)
    {
        // Reserving before mapping means the later push_back of the pointer cannot throw, so a
        // fresh mapping is never left unrecorded.
        m_chunks.reserve(m_chunks.size() + 1);
        // MAP_POPULATE makes every page of the chunk present in this one call.
        void* chunk = ::mmap(nullptr, kChunk * sizeof(RecordNode), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (chunk == MAP_FAILED)
            throw std::bad_alloc();
        m_chunks.push_back(static_cast<RecordNode*>(chunk));
    }
    static_assert(std::is_trivially_destructible_v<RecordNode>);
    // Copies the node into the raw mapped slot. Index m_size picks the chunk and slot: index 16384
    // lands in chunk 1, slot 0.
    new (&(*this)[m_size]) RecordNode(node);
    ++m_size;
}

int VariableInfo::LevelCount() const
{
    // Counts the marked levels, so a variable seen at levels 2 and 4 gives 2.
    int n = 0;
    for (const uint32_t l : levels)
        n += l != 0 ? 1 : 0;
    return n;
}

std::u16string UpperUnits(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out)
        c = ToUpperUtf16(c);
    return out;
}

std::u16string LowerUnits(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out)
        c = ToLowerUtf16(c);
    return out;
}

bool EqualsIgnoreCaseUnits(std::u16string_view a, std::u16string_view b)
{
    // Texts with different unit counts are never equal, which lets the fold below compare them
    // position by position.
    if (a.size() != b.size())
        return false;
    // The common case, compared at memory speed.
    if (std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0)
        return true;
    // Only units that differ are folded: "Rt" and "RT" differ at index 1, and both fold to 'T'.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && ToUpperUtf16(a[i]) != ToUpperUtf16(b[i]))
            return false;
    return true;
}

uint16_t CTessalyFile::FindOrAddFormat(uint32_t level, std::span<const std::u16string> names, bool& isNew)
{
    // Frames of one level mostly repeat the shape of the one before.
    if (level < m_lastByLevel.size() && m_lastByLevel[level] != 0)
    {
        // m_lastByLevel holds format ids, which start at 1, so 0 marks a level with no format yet
        // and id - 1 is the index.
        const RecordFormat& last = m_formats[m_lastByLevel[level] - 1];
        bool same = last.names.size() == names.size();
        for (size_t i = 0; same && i < names.size(); ++i)
            same = EqualsIgnoreCaseUnits(last.names[i], names[i]);
        if (same)
        {
            isNew = false;
            return last.id;
        }
    }
    // On a miss the hash lookup decides. Its answer becomes the level's last format, so the next
    // frame of the same shape hits the quick check. Levels past the array's slots always take this
    // path.
    const uint16_t id = FindOrAddFormatByKey(level, names, isNew);
    if (level < m_lastByLevel.size())
        m_lastByLevel[level] = id;
    return id;
}

uint16_t CTessalyFile::FindOrAddFormatByKey(uint32_t level, std::span<const std::u16string> names,
                                            bool& isNew)
{
    // m_key is reused across calls, so building a key allocates only when it outgrows its
    // capacity.
    m_key.clear();
    // The key is the level as one unit, then each name upper-cased behind a NUL: level 2 with "rt"
    // and "Acc" gives 2,NUL,R,T,NUL,A,C,C. The separator keeps ["AB"] apart from ["A","B"].
    m_key.push_back(static_cast<char16_t>(level));
    for (const std::u16string& name : names)
    {
        m_key.push_back(u'\0');
        for (const char16_t c : name)
            m_key.push_back(ToUpperUtf16(c));
    }
    const auto it = m_formatIndex.find(m_key);
    if (it != m_formatIndex.end())
    {
        isNew = false;
        return it->second;
    }
    isNew = true;
    RecordFormat format;
    // The id is the position plus 1, so the first id is 1 and Format(id) reads m_formats[id - 1].
    format.id = static_cast<uint16_t>(m_formats.size() + 1);
    format.level = level;
    format.names.assign(names.begin(), names.end());
    m_formats.push_back(std::move(format));
    m_formatIndex.emplace(m_key, m_formats.back().id);
    return m_formats.back().id;
}

void CTessalyFile::MarkVariables(uint32_t level, std::span<const std::u16string> names)
{
    for (const std::u16string& name : names)
    {
        // Variables are found by their lower-cased name, so "RT" and "rt" share one entry, and its
        // shown name is the first spelling seen.
        std::u16string key = LowerUnits(name);
        auto it = m_variableIndex.find(key);
        if (it == m_variableIndex.end())
        {
            VariableInfo info;
            info.name = name;
            info.key = key;
            it = m_variableIndex.emplace(std::move(key), static_cast<uint32_t>(m_variables.size())).first;
            m_variables.push_back(std::move(info));
        }
        // Levels count from 1 but are stored from index 0, so level 2 sets levels[1].
        m_variables[it->second].levels[level - 1] = 1;
    }
}

} // namespace tessaly::datafile
