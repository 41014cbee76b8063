/*
 * Tests CZipWriter by writing archives into a TempFolder and reading them back in three ways. The
 * first is byte by byte, through the little-endian helpers below. The second is CheckZipArchive,
 * given the writer's own entry records, and the third is the unzip and Python zipfile tools, run
 * as commands. The tests cover header fields, stored permission bits, data deflated in pieces at
 * each level, error codes for bad levels, paths, files and entry counts, and writes that fail part
 * way. Failing writes are produced in a forked child under a file-size limit, so the limit never
 * touches the test process.
 */
#include "launcher/zip_check.h"
#include "launcher/zip_writer.h"
#include "launcher/zvk_simple_exception.h"
#include "support/launcher_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace trialplayer;
using namespace trialplayer::fixture;

namespace
{

// Reads a little-endian 16-bit field at byte offset at, as ZIP headers store them; at + 1 must lie
// inside b.
uint32_t Get16(const std::string& b, size_t at)
{
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}

// Builds a little-endian 32-bit field from two 16-bit halves, low half first.
uint32_t Get32(const std::string& b, size_t at)
{
    return Get16(b, at) | Get16(b, at + 2) << 16;
}

// Gives repeatable bytes from a linear congruential step, taking one byte per step from bits 16 to
// 23 of the state. The same seed always gives the same data, which barely compresses, unlike runs
// of one letter.
std::string Pseudorandom(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    for (auto& c : out)
    {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return out;
}

// Runs action and returns the code of the CZvkSimpleException it throws, or 0 if it returns
// normally; any other exception passes through.
int32_t CodeOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const CZvkSimpleException& e)
    {
        return e.GetCode();
    }
    return 0;
}

} // namespace

TEST(ZipWriter, EmptyArchiveIsTheEndRecordOnly)
{
    TempFolder t;
    {
        CZipWriter zip(t / "sub/empty.zip", 8); // the folder is created
        zip.Close();
        zip.Close(); // a second close does nothing
    }
    const std::string bytes = ReadFile(t / "sub/empty.zip");
    // 22 bytes is exactly one end record with no comment: no entry or directory header was
    // written.
    ASSERT_EQ(bytes.size(), 22u);
    EXPECT_EQ(Get32(bytes, 0), 0x06054b50u);
    // Offsets 8, 12 and 16 hold the entry count, the directory size and the directory offset, all
    // zero here.
    EXPECT_EQ(Get16(bytes, 8), 0u);
    EXPECT_EQ(Get32(bytes, 12), 0u);
    EXPECT_EQ(Get32(bytes, 16), 0u);
}

TEST(ZipWriter, HeadersOfOneEntry)
{
    TempFolder t;
    WriteFile(t / "empty.bin", "");
    WriteFile(t / "run1.tsdx3", "trial data");
    // Only the modification time is set; UTIME_OMIT leaves the access time alone.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1583417229, 0}}; // 2020-03-05 14:07:09 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, (t / "run1.tsdx3").c_str(), times, 0), 0);
    {
        CZipWriter zip(t / "a.zip", 8);
        zip.AddFile(t / "empty.bin", "empty.bin");
        zip.AddFile(t / "run1.tsdx3", "data\\run1.tsdx3");
        zip.Close();
    }
    const std::string b = ReadFile(t / "a.zip");
    // The empty file: CRC 0, size 0, the two bytes of an empty raw-deflate stream.
    EXPECT_EQ(Get32(b, 0), 0x04034b50u);
    // Version needed is 20, no flag bits are set, and method 8 is deflate.
    EXPECT_EQ(Get16(b, 4), 20u);
    EXPECT_EQ(Get16(b, 6), 0u);
    EXPECT_EQ(Get16(b, 8), 8u);
    // Offsets 14, 18 and 22 hold the CRC, the compressed size and the uncompressed size.
    EXPECT_EQ(Get32(b, 14), 0u);
    EXPECT_EQ(Get32(b, 18), 2u);
    EXPECT_EQ(Get32(b, 22), 0u);
    EXPECT_EQ(b.substr(30, 9), "empty.bin");
    // The data follows the 9-byte name directly, so no extra field was written.
    EXPECT_EQ(b.substr(39, 2), std::string("\x03\x00", 2));
    // The second entry: backslash stored as slash, DOS time of the UTC time.
    const size_t second = 41;
    // The first entry ends at 30 + 9 + 2 = 41: fixed header, name, then its two data bytes.
    EXPECT_EQ(Get32(b, second), 0x04034b50u);
    // The time field packs hour, minute and seconds halved (9 / 2 = 4) into 5, 6 and 5 bits.
    EXPECT_EQ(Get16(b, second + 10), (14u << 11) | (7u << 5) | 4u);
    // The date field packs years since 1980, the month and the day into 7, 4 and 5 bits.
    EXPECT_EQ(Get16(b, second + 12), (40u << 9) | (3u << 5) | 5u);
    EXPECT_EQ(Get32(b, second + 14), crc32(0, reinterpret_cast<const Bytef*>("trial data"), 10));
    EXPECT_EQ(Get32(b, second + 22), 10u);
    EXPECT_EQ(b.substr(second + 30, 15), "data/run1.tsdx3");
    // The central directory and end record.
    const size_t end = b.size() - 22;
    // The end record is the last 22 bytes, and its offset-16 field points back to the central
    // directory.
    const size_t dir = Get32(b, end + 16);
    EXPECT_EQ(Get16(b, end + 10), 2u);
    // The directory runs from its start up to the end record, so its stored size equals end - dir.
    EXPECT_EQ(Get32(b, end + 12), end - dir);
    EXPECT_EQ(Get32(b, dir), 0x02014b50u);
    // Version made by 63 with a zero high byte marks a FAT-made entry, whose external attributes
    // hold only the archive bit 0x20.
    EXPECT_EQ(Get16(b, dir + 4), 63u);
    EXPECT_EQ(Get32(b, dir + 38), 0x20u);
    // Each directory header is 46 fixed bytes plus its name, so the second starts 46 + 9 bytes
    // after the first.
    const size_t dir2 = dir + 46 + 9;
    // Offset 42 of a directory header is its entry's local header offset, here 41.
    EXPECT_EQ(Get32(b, dir2 + 42), second);
    EXPECT_EQ(b.substr(dir2 + 46, 15), "data/run1.tsdx3");
}

// An entry stored as made on Unix (a non-ASCII name) unpacks with its
// file's own permission bits, which unzip applies whatever the umask: a
// private data file stays private. A FAT-made entry (an ASCII name) keeps
// the archive bit alone and unpacks under the umask.
TEST(ZipWriter, EntriesKeepTheirFilesModes)
{
    TempFolder t;
    const std::string name600 = "r\xC3\xA9sultats.tsdx3";
    const std::string name640 = "caf\xC3\xA9.txt";
    WriteFile(t / name600, "private");
    WriteFile(t / name640, "group");
    WriteFile(t / "plain.txt", "plain");
    ASSERT_EQ(::chmod((t / name600).c_str(), 0600), 0);
    ASSERT_EQ(::chmod((t / name640).c_str(), 0640), 0);
    {
        CZipWriter zip(t / "a.zip", 8);
        zip.AddFile(t / name600, name600);
        zip.AddFile(t / name640, name640);
        zip.AddFile(t / "plain.txt", "plain.txt");
        zip.Close();
    }
    const std::string b = ReadFile(t / "a.zip");
    const size_t end = b.size() - 22;
    size_t dir = Get32(b, end + 16);
    // The Unix-made entries carry the regular-file type 0100000 and the permission bits in the
    // high 16 bits, plus 0x20 in the low bits; the ASCII entry has 0x20 alone.
    const uint32_t expected[] = {(0100600u << 16) | 0x20u, (0100640u << 16) | 0x20u, 0x20u};
    for (const uint32_t attributes : expected)
    {
        EXPECT_EQ(Get32(b, dir + 38), attributes);
        // Steps to the next directory header by adding only the name length, which relies on zero
        // extra and comment lengths.
        dir += 46 + Get16(b, dir + 28);
    }
    // Without unzip only the extraction check is skipped; the attribute checks above have already
    // run.
    if (!HaveTool("unzip"))
        return;
    std::string out;
    // Under umask 022 a umask-derived mode would be 0644, so finding 0600 and 0640 shows the
    // stored bits were applied.
    ASSERT_EQ(
        RunCommand("cd '" + (t / "") + "' && mkdir out && cd out && umask 022 && unzip -q ../a.zip", &out), 0)
        << out;
    struct stat st
    {
    };
    ASSERT_EQ(::stat((t / ("out/" + name600)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((t / ("out/" + name640)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ZipWriter, ArchivesPassIndependentReaders)
{
    TempFolder t;
    // The inputs mix barely compressible data, a long repetitive run, an empty file, a nested
    // non-ASCII path, and exactly three 16384-byte blocks.
    std::vector<std::pair<std::string, std::string>> files = {
        {"Colours-1-1.tsdx3", Pseudorandom(200000, 1)},
        {"log.txt", std::string(300000, 'a') + "tail"},
        {"empty.txt", ""},
        {"sub/deeper/r\xC3\xA9sultats.txt", "accents"},
        {"exact.bin", Pseudorandom(16384 * 3, 7)},
    };
    {
        CZipWriter zip(t / "out.zip", 8);
        for (const auto& [name, data] : files)
        {
            WriteFile(t / ("in/" + name), data);
            zip.AddFile(t / ("in/" + name), name);
        }
        zip.Close();
        std::string error;
        // The written file is checked against the writer's own entry records, with the reason left
        // in error when the check fails.
        EXPECT_TRUE(CheckZipArchive(t / "out.zip", zip.GetEntries(), error)) << error;
        // Only the non-ASCII name carries the UTF-8 flag.
        for (const auto& e : zip.GetEntries())
            EXPECT_EQ(e.flags, e.name.find('\xC3') != std::string::npos ? 0x0800 : 0) << e.name;
    }
    std::string out;
    if (HaveTool("unzip"))
    {
        // zipinfo -v must also accept every header field.
        EXPECT_EQ(RunCommand("unzip -t " + (t / "out.zip"), &out), 0) << out;
        EXPECT_EQ(RunCommand("zipinfo -v " + (t / "out.zip"), &out), 0) << out;
        // Unpacked, every name is the one given, non-ASCII letters and all,
        // and every file can be read and written by its owner.
        ASSERT_EQ(RunCommand("unzip -q " + (t / "out.zip") + " -d " + (t / "u"), &out), 0) << out;
        for (const auto& [name, data] : files)
        {
            EXPECT_TRUE(ReadFile(t / ("u/" + name)) == data) << name;
            struct stat st
            {
            };
            ASSERT_EQ(::stat((t / ("u/" + name)).c_str(), &st), 0) << name;
            // Only the owner's read and write bits are required, since FAT-made entries unpack
            // under the umask.
            EXPECT_EQ(st.st_mode & 0600, 0600u) << name;
        }
    }
    else
        ADD_FAILURE() << "unzip is not installed (scripts/setup.sh installs it)";
    // Python's zipfile is a second, independent reader and runs whether or not unzip exists.
    EXPECT_EQ(RunCommand("python3 -m zipfile -t " + (t / "out.zip"), &out), 0) << out;
    ASSERT_EQ(RunCommand("python3 -m zipfile -e " + (t / "out.zip") + " " + (t / "x"), &out), 0) << out;
    for (const auto& [name, data] : files)
        EXPECT_TRUE(ReadFile(t / ("x/" + name)) == data) << name;
}

// Entries larger than one deflated piece, at every kind of level, with
// sizes just under, at and over a piece boundary: Python reads every byte
// back and the CRCs agree.
TEST(ZipWriter, EntriesDeflatedInPiecesReadBackWhole)
{
    TempFolder t;
    // The boundary cases below are built around 512 KiB: one byte less, exactly one, and exactly
    // four pieces.
    const size_t piece = 512 * 1024;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"one-less.bin", Pseudorandom(piece - 1, 3)},
        {"exactly-one.bin", std::string(piece, 'x')},
        {"exactly-four.tsdx3", Pseudorandom(piece * 4, 5)},
        {"many.txt",
         []
         {
             std::string rows;
             // Rows with tabs and \r\n endings are appended until just over 5 MiB, so the last
             // piece is partial and the text compresses well.
             for (int i = 0; rows.size() < 5 * 1024 * 1024 + 77; ++i)
                 rows += std::to_string(i) + "\tred\t" + std::to_string(i * 37 % 1000) + "\r\n";
             return rows;
         }()},
    };
    for (const auto& [name, data] : files)
        WriteFile(t / ("in/" + name), data);
    // -1 is the default level, 0 stores without compression, and 1 to 9 trade speed for size; each
    // level gets its own archive and output folder.
    for (int level : {-1, 0, 1, 8, 9})
    {
        SCOPED_TRACE(level);
        const std::string archive = t / ("l" + std::to_string(level) + ".zip");
        {
            CZipWriter zip(archive, level);
            for (const auto& [name, data] : files)
                zip.AddFile(t / ("in/" + name), name);
            zip.Close();
            std::string error;
            EXPECT_TRUE(CheckZipArchive(archive, zip.GetEntries(), error)) << error;
            // Each recorded CRC must equal zlib's CRC of the whole input, so it covers every piece
            // and not only the last.
            for (size_t i = 0; i < files.size(); ++i)
                EXPECT_EQ(zip.GetEntries()[i].crc,
                          crc32(0, reinterpret_cast<const Bytef*>(files[i].second.data()),
                                static_cast<uInt>(files[i].second.size())));
        }
        std::string out;
        EXPECT_EQ(RunCommand("python3 -m zipfile -t " + archive, &out), 0) << out;
        const std::string x = t / ("x" + std::to_string(level));
        ASSERT_EQ(RunCommand("python3 -m zipfile -e " + archive + " " + x, &out), 0) << out;
        for (const auto& [name, data] : files)
            EXPECT_TRUE(ReadFile(x + "/" + name) == data) << name;
        if (HaveTool("unzip"))
        {
            EXPECT_EQ(RunCommand("unzip -t " + archive, &out), 0) << out;
        }
    }
}

TEST(ZipWriter, OpeningAndAddingErrors)
{
    TempFolder t;
    // Level 10 is refused with 32003, yet the file at the path already exists afterwards.
    EXPECT_EQ(CodeOf([&] { CZipWriter zip(t / "level.zip", 10); }), 32003);
    EXPECT_TRUE(Exists(t / "level.zip"));
    // -2 lies below the accepted range and fails the same way.
    EXPECT_EQ(CodeOf([&] { CZipWriter zip(t / "low.zip", -2); }), 32003);

    // An existing read-only archive is replaced.
    WriteFile(t / "old.zip", "old contents");
    ::chmod((t / "old.zip").c_str(), 0444);
    {
        CZipWriter zip(t / "old.zip", 8);
        zip.Close();
    }
    // The read-only file was replaced by a 22-byte empty archive.
    EXPECT_EQ(ReadFile(t / "old.zip").size(), 22u);

    // A folder at the archive's path is never removed with its contents.
    WriteFile(t / "folder.zip/keep.txt", "keep");
    // A folder at the path raises 32004 instead, and its contents survive.
    EXPECT_EQ(CodeOf([&] { CZipWriter zip(t / "folder.zip", 8); }), 32004);
    EXPECT_TRUE(Exists(t / "folder.zip/keep.txt"));

    CZipWriter zip(t / "b.zip", 8);
    try
    {
        zip.AddFile(t / "missing.txt", "missing.txt");
        FAIL() << "no error";
    }
    catch (const CZvkSimpleException& e)
    {
        EXPECT_EQ(e.GetCode(), 32001);
        EXPECT_EQ(e.GetMessage(), "Could not find file during deflate operation: " + (t / "missing.txt"));
    }
    std::filesystem::create_directory(t / "adir");
    // A folder given as the source fails with the same code as a missing file.
    EXPECT_EQ(CodeOf([&] { zip.AddFile(t / "adir", "adir"); }), 32001);
    // The archive is still good after a file that could not be opened.
    WriteFile(t / "ok.txt", "ok");
    // After these failures the writer still accepts entries, and the finished archive checks good.
    zip.AddFile(t / "ok.txt", "ok.txt");
    zip.Close();
    std::string error;
    EXPECT_TRUE(CheckZipArchive(t / "b.zip", zip.GetEntries(), error)) << error;
}

TEST(ZipWriter, RefusesMoreEntriesThanTheFormatCounts)
{
    TempFolder t;
    WriteFile(t / "e", "");
    CZipWriter zip(t / "many.zip", 1);
    // Duplicate names are accepted; only the number of entries is limited.
    for (uint32_t i = 0; i < CZipWriter::MaxEntries; ++i)
        zip.AddFile(t / "e", "e");
    // One more entry than MaxEntries is refused with 32006, and the archive can still be closed
    // and checks valid.
    EXPECT_EQ(CodeOf([&] { zip.AddFile(t / "e", "e"); }), 32006);
    zip.Close();
    std::string error;
    EXPECT_TRUE(CheckZipArchive(t / "many.zip", zip.GetEntries(), error)) << error;
}

TEST(ZipWriter, FailedWritesAndCloseAreReported)
{
    // A file-size limit makes the archive's writes fail as a full disk would.
    TempFolder t;
    WriteFile(t / "big.bin", Pseudorandom(100000, 3));
    WriteFile(t / "small.txt", "small");
    // Forking confines the file-size limit and the ignored signal to the child, which reports by
    // exit code and uses _exit to skip the test framework's exit handlers.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        // 50000 bytes let small.txt through but not the 100000-byte big.bin, which barely
        // compresses.
        rlimit limit{50000, 50000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int result = 0;
        {
            CZipWriter zip(t / "full.zip", 8);
            zip.AddFile(t / "small.txt", "small.txt");
            int32_t code = CodeOf([&] { zip.AddFile(t / "big.bin", "big.bin"); });
            // Exit 1 means 32000 was seen as expected; 10 and 11 tell which check failed.
            result = code == 32000 ? 1 : 10;
            // After a failed write the archive is not finished as if it were good.
            if (CodeOf([&] { zip.AddFile(t / "small.txt", "again.txt"); }) != 32000)
                result = 11;
            zip.Close();
        }
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string error;
    // Even with no entry records expected, the cut-off archive fails the check.
    EXPECT_FALSE(CheckZipArchive(t / "full.zip", {}, error));

    // The entries fit but the central directory does not: Close reports it.
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        CZipWriter zip(t / "noclose.zip", 8);
        zip.AddFile(t / "small.txt", "small.txt");
        struct stat st
        {
        };
        ::stat((t / "noclose.zip").c_str(), &st);
        // The limit equals the archive's current size, so the entries fit but not one more byte
        // can be written.
        rlimit limit{static_cast<rlim_t>(st.st_size), static_cast<rlim_t>(st.st_size)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(CodeOf([&] { zip.Close(); }) == 32007 ? 1 : 10);
    }
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(ZipWriter, CheckFindsDamage)
{
    TempFolder t;
    WriteFile(t / "data.txt", Pseudorandom(5000, 9));
    std::vector<ZipEntryRecord> entries;
    {
        CZipWriter zip(t / "a.zip", 6);
        zip.AddFile(t / "data.txt", "data.txt");
        zip.Close();
        entries = zip.GetEntries();
    }
    std::string error;
    ASSERT_TRUE(CheckZipArchive(t / "a.zip", entries, error)) << error;
    std::string bytes = ReadFile(t / "a.zip");
    // With 5000 barely compressible bytes, byte 100 lies well past the 38-byte header and name,
    // inside the deflated data, so flipping its bits must be caught.
    bytes[100] = static_cast<char>(bytes[100] ^ 0x55);
    WriteFile(t / "a.zip", bytes);
    EXPECT_FALSE(CheckZipArchive(t / "a.zip", entries, error));
    auto wrong = entries;
    // Intact bytes checked against a wrong expected name also fail.
    wrong[0].name = "other.txt";
    EXPECT_FALSE(CheckZipArchive(t / "a.zip", wrong, error));
    // A missing archive makes the check return false rather than throw.
    EXPECT_FALSE(CheckZipArchive(t / "missing.zip", entries, error));
}

TEST(ZipWriter, EntryNamesThatCouldLeadOutAreRefused)
{
    // Relative names with either separator pass, and dots inside a name are harmless. Any .. part,
    // a leading separator, a drive prefix at the start and an empty name are refused.
    const std::pair<const char*, bool> cases[] = {
        {"a/b.txt", true},    {"a\\b.txt", true},      {"..a/b..", true}, {"../x", false},
        {"a/../../x", false}, {"x\\..\\..\\y", false}, {"/etc/x", false}, {"\\x", false},
        {"C:x", false},       {"a/C:x", true},         {"", false},       {"..", false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(IsSafeEntryName(name), safe) << name;
    TempFolder t;
    WriteFile(t / "f.txt", "x");
    CZipWriter zip(t / "a.zip", 8);
    try
    {
        // AddFile checks the entry name and throws 32009 for a name IsSafeEntryName refuses.
        zip.AddFile(t / "f.txt", "..\\f.txt");
        ADD_FAILURE() << "no error";
    }
    catch (const CZvkSimpleException& e)
    {
        EXPECT_EQ(e.GetCode(), 32009);
    }
}
