// Version records read from ELF files.
#include "common/file_version.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <optional>
#include <vector>

namespace
{
// Bounds-checked little-endian reads from an open file: a file from
// anywhere must never make the reader run past what it holds.
class FileReader
{
public:
    // The size is taken once at opening by seeking to the end, and Read checks every request
    // against it.
    explicit FileReader(const char* path) : m_in(path, std::ios::binary)
    {
        if (m_in)
        {
            m_in.seekg(0, std::ios::end);
            const std::streamoff end = m_in.tellg();
            m_size = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
    }

    bool IsOpen() const { return static_cast<bool>(m_in) && m_size > 0; }

    bool Read(uint64_t offset, void* out, uint64_t size)
    {
        // Written as a subtraction so offset plus size cannot overflow: in a 100-byte file, offset
        // 90 with size 20 fails because 20 exceeds the 10 left.
        if (offset > m_size || size > m_size - offset)
            return false;
        // clear resets an end-of-file or failure state left by an earlier read so the seek can
        // succeed.
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(offset));
        m_in.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
        return static_cast<uint64_t>(m_in.gcount()) == size;
    }

private:
    std::ifstream m_in;
    uint64_t m_size = 0;
};

template <class Ehdr, class Shdr> std::optional<TessalyVersionRecord> FindRecord(FileReader& file)
{
    Ehdr header;
    // A header whose section entry size differs from the struct, or that has no section table, is
    // refused before any entry is read.
    if (!file.Read(0, &header, sizeof header) || header.e_shentsize != sizeof(Shdr) || header.e_shoff == 0)
        return std::nullopt;

    auto section = [&](uint64_t index, Shdr& out)
    { return file.Read(header.e_shoff + index * sizeof(Shdr), &out, sizeof(Shdr)); };

    // Large files keep the true section count and name-table index in
    // section 0.
    uint64_t count = header.e_shnum;
    uint64_t namesIndex = header.e_shstrndx;
    if (count == 0 || namesIndex == SHN_XINDEX)
    {
        Shdr first;
        if (!section(0, first))
            return std::nullopt;
        if (count == 0)
            count = first.sh_size;
        if (namesIndex == SHN_XINDEX)
            namesIndex = first.sh_link;
    }
    // The count is capped at 1048576 entries to bound the scan, and the name table's index must
    // lie inside it.
    if (count > 65536 * 16 || namesIndex >= count)
        return std::nullopt;

    Shdr names;
    if (!section(namesIndex, names) || names.sh_type != SHT_STRTAB)
        return std::nullopt;
    static const char kName[] = TESSALY_VERSION_SECTION;
    // Entry 0 is the reserved null section, so the search starts at 1; the first section bearing
    // the name decides the result even when its record cannot be read.
    for (uint64_t i = 1; i < count; ++i)
    {
        Shdr s;
        if (!section(i, s))
            return std::nullopt;
        if (s.sh_type != SHT_PROGBITS || s.sh_size < sizeof(TessalyVersionRecord) ||
            s.sh_name >= names.sh_size)
            continue;
        // The buffer is zero-filled and the read clipped to what the string table holds, so a name
        // at the table's end meets zeros; comparing sizeof kName bytes includes the terminator, so
        // a longer name does not match.
        char name[sizeof kName] = {};
        const uint64_t available = names.sh_size - s.sh_name;
        if (!file.Read(names.sh_offset + s.sh_name, name, std::min<uint64_t>(available, sizeof name)))
            continue;
        if (std::memcmp(name, kName, sizeof kName) != 0)
            continue;
        TessalyVersionRecord record;
        if (!file.Read(s.sh_offset, &record, sizeof record))
            return std::nullopt;
        if (std::memcmp(record.marker, TESSALY_VERSION_MARKER, sizeof record.marker) != 0)
            return std::nullopt;
        return record;
    }
    return std::nullopt;
}
} // namespace

bool CFileVersion::Load(const char* path, bool product)
{
    if (path == nullptr)
        return false;
    FileReader file(path);
    if (!file.IsOpen())
        return false;
    unsigned char ident[EI_NIDENT];
    // Only little-endian ELF files are accepted, since headers and record are copied into structs
    // byte for byte.
    if (!file.Read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
        ident[EI_DATA] != ELFDATA2LSB)
        return false;
    std::optional<TessalyVersionRecord> record;
    // Any other class leaves record empty and the load fails.
    if (ident[EI_CLASS] == ELFCLASS64)
        record = FindRecord<Elf64_Ehdr, Elf64_Shdr>(file);
    else if (ident[EI_CLASS] == ELFCLASS32)
        record = FindRecord<Elf32_Ehdr, Elf32_Shdr>(file);
    if (!record)
        return false;
    // product chooses which four-part version is read; the fields change only on success.
    const uint32_t* parts = product ? record->product : record->file;
    m_nMajor = parts[0];
    m_nMinor = parts[1];
    m_nInternal = parts[2];
    m_nBuild = parts[3];
    return true;
}
