#include "common/file_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

// This test program is itself a deliverable with a version record.
TESSALY_DEFINE_VERSION_RECORD_OF(3, 0, 3, 60, 3, 0, 3, 80)

namespace
{
class TempFile
{
public:
    // The name joins the process id with a per-process counter, so several files in one test, or
    // in test processes running side by side, do not collide.
    explicit TempFile(const std::vector<char>& bytes)
        : m_path(fs::temp_directory_path() /
                 ("tessaly-fv-" + std::to_string(::getpid()) + "-" + std::to_string(s_counter++)))
    {
        std::ofstream(m_path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Removes the file when the object goes out of scope, including when an ASSERT returns early.
    ~TempFile() { fs::remove(m_path); }
    const char* Path() const { return m_path.c_str(); }

private:
    static inline int s_counter = 0;
    fs::path m_path;
};

std::vector<char> ReadSelf()
{
    // Reads this program's own binary through the /proc link to the running executable.
    std::ifstream in("/proc/self/exe", std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A minimal ELF file of either class: a null section, the section-name
// table and one data section with the given name and content.
template <class Ehdr, class Shdr>
std::vector<char> SyntheticElf(unsigned char elfClass, const std::string& sectionName, const void* data,
                               size_t size)
{
    // The leading null byte makes offset 0 an empty name. ".shstrtab" starts at offset 1, and the
    // data section's name starts at offset 11, after those 9 letters and their null. These offsets
    // are the sh_name values set below.
    const std::string names = std::string("\0.shstrtab\0", 11) + sectionName + std::string(1, '\0');
    Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = elfClass;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_shentsize = sizeof(Shdr);
    header.e_shnum = 3;
    header.e_shstrndx = 1;
    // The file is laid out as header, names, data, then the three section headers. With Elf64 and
    // ".other", names is 18 bytes, so the data starts at 64 + 18 = 82 and e_shoff is 82 plus the
    // data size.
    const size_t namesAt = sizeof(Ehdr);
    const size_t dataAt = namesAt + names.size();
    header.e_shoff = dataAt + size;
    // Section 0 stays all zero as the null section.
    Shdr sections[3] = {};
    sections[1].sh_name = 1;
    sections[1].sh_type = SHT_STRTAB;
    sections[1].sh_offset = namesAt;
    sections[1].sh_size = names.size();
    sections[2].sh_name = 11;
    sections[2].sh_type = SHT_PROGBITS;
    sections[2].sh_offset = dataAt;
    sections[2].sh_size = size;
    std::vector<char> out(reinterpret_cast<const char*>(&header), reinterpret_cast<const char*>(&header + 1));
    out.insert(out.end(), names.begin(), names.end());
    out.insert(out.end(), static_cast<const char*>(data), static_cast<const char*>(data) + size);
    out.insert(out.end(), reinterpret_cast<const char*>(sections),
               reinterpret_cast<const char*>(sections + 3));
    return out;
}

// The first version array is the product version and the second is the file version:
// BothElfClasses reads internal 3 with true, and major 5 and build 8 with false.
const TessalyVersionRecord kRecord = {TESSALY_VERSION_MARKER, {1, 2, 3, 4}, {5, 6, 7, 8}};
} // namespace

TEST(FileVersion, ReadsProductAndFileVersionOfThisProgram)
{
    CFileVersion product;
    ASSERT_TRUE(product.Load("/proc/self/exe", true));
    EXPECT_EQ(
        (std::vector<uint32_t>{product.m_nMajor, product.m_nMinor, product.m_nInternal, product.m_nBuild}),
        (std::vector<uint32_t>{3, 0, 3, 60}));
    CFileVersion file;
    ASSERT_TRUE(file.Load("/proc/self/exe", false));
    EXPECT_EQ(file.m_nBuild, 80u);
}

TEST(FileVersion, BothElfClasses)
{
    TempFile elf64(
        SyntheticElf<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, TESSALY_VERSION_SECTION, &kRecord, sizeof kRecord));
    TempFile elf32(
        SyntheticElf<Elf32_Ehdr, Elf32_Shdr>(ELFCLASS32, TESSALY_VERSION_SECTION, &kRecord, sizeof kRecord));
    for (const TempFile* f : {&elf64, &elf32})
    {
        CFileVersion v;
        ASSERT_TRUE(v.Load(f->Path(), false));
        EXPECT_EQ(v.m_nMajor, 5u);
        EXPECT_EQ(v.m_nBuild, 8u);
        ASSERT_TRUE(v.Load(f->Path(), true));
        EXPECT_EQ(v.m_nInternal, 3u);
    }
}

TEST(FileVersion, FilesWithoutAValidRecordLeaveThePartsAlone)
{
    TessalyVersionRecord badMarker = kRecord;
    // Changing a single byte of the marker must be enough for the record to be rejected.
    badMarker.marker[0] = 'X';
    const std::vector<char> self = ReadSelf();
    std::vector<char> badOffsets = self;
    // Section headers said to lie far beyond the end of the file.
    reinterpret_cast<Elf64_Ehdr*>(badOffsets.data())->e_shoff = 0x7fffffffffff0000ull;

    // Seven inputs, each of which must fail: plain text, a record in a section with another name,
    // a bad marker, a record cut to 20 bytes, this program cut to 2000 bytes, impossible
    // section-header offsets, and an empty file.
    const std::vector<std::vector<char>> files = {
        std::vector<char>{'p', 'l', 'a', 'i', 'n', '\n'},
        SyntheticElf<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, ".other", &kRecord, sizeof kRecord),
        SyntheticElf<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, TESSALY_VERSION_SECTION, &badMarker,
                                             sizeof badMarker),
        SyntheticElf<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, TESSALY_VERSION_SECTION, &kRecord, 20),
        std::vector<char>(self.begin(), self.begin() + 2000),
        badOffsets,
        {},
    };
    for (size_t i = 0; i < files.size(); ++i)
    {
        TempFile f(files[i]);
        CFileVersion v;
        // The preset value shows that a failed Load leaves the parts untouched rather than
        // clearing them, while the build stays at its default 0.
        v.m_nMajor = 9;
        EXPECT_FALSE(v.Load(f.Path(), true)) << i;
        EXPECT_EQ(v.m_nMajor, 9u) << i;
        EXPECT_EQ(v.m_nBuild, 0u) << i;
    }
    CFileVersion v;
    // A null path, a missing file and a directory all fail.
    EXPECT_FALSE(v.Load(nullptr, true));
    EXPECT_FALSE(v.Load("/nonexistent/file", true));
    EXPECT_FALSE(v.Load("/", true));
}
