#include "platform/file/replace_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using tessaly::ReplaceFileContents;

namespace
{

struct TempFolder
{
    fs::path path;
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "replace_file_XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        ::chmod(path.c_str(), 0755);
        fs::remove_all(path);
    }
};

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t EntryCount(const fs::path& folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

TEST(ReplaceFile, CreatesThenReplacesAndLeavesNoTemporary)
{
    TempFolder dir;
    const fs::path target = dir.path / "data.txt";
    ASSERT_TRUE(ReplaceFileContents(target, "first", 0600));
    EXPECT_EQ(ReadAll(target), "first");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(ReplaceFileContents(target, std::string("second\0bytes", 12)));
    EXPECT_EQ(ReadAll(target), std::string("second\0bytes", 12));
    // The existing file's permissions survive the replacement.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(EntryCount(dir.path), 1u);
}

TEST(ReplaceFile, FailureKeepsTheOldFileAndLeavesNothingBehind)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TempFolder dir;
    const fs::path target = dir.path / "data.txt";
    ASSERT_TRUE(ReplaceFileContents(target, "kept"));
    ::chmod(dir.path.c_str(), 0555);
    EXPECT_FALSE(ReplaceFileContents(target, "lost"));
    ::chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(ReadAll(target), "kept");
    EXPECT_EQ(EntryCount(dir.path), 1u);
}

TEST(ReplaceFile, RefusesATargetThatIsAFolderWithoutHarm)
{
    TempFolder dir;
    fs::create_directory(dir.path / "sub");
    EXPECT_FALSE(ReplaceFileContents(dir.path / "sub", "x"));
    EXPECT_TRUE(fs::is_directory(dir.path / "sub"));
    EXPECT_EQ(EntryCount(dir.path), 1u);
    EXPECT_FALSE(ReplaceFileContents(dir.path / "missing-folder" / "x.txt", "x"));
}

TEST(ReplacementFile, PiecesReachTheTargetOnlyAtCommit)
{
    TempFolder dir;
    const fs::path target = dir.path / "result.bin";
    std::ofstream(target) << "old";
    {
        tessaly::ReplacementFile abandoned(target);
        ASSERT_TRUE(abandoned.IsOpen());
        ASSERT_TRUE(tessaly::WriteAll(abandoned.Fd(), "half", 4));
        // Dropped without Commit, as a failed writer drops it.
    }
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(EntryCount(dir.path), 1u);

    tessaly::ReplacementFile file(target);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(tessaly::WriteAll(file.Fd(), "new ", 4));
    ASSERT_TRUE(tessaly::WriteAll(file.Fd(), "whole", 5));
    EXPECT_EQ(ReadAll(target), "old");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadAll(target), "new whole");
    EXPECT_EQ(EntryCount(dir.path), 1u);
    EXPECT_FALSE(file.Commit());
}

TEST(ReplaceFile, CreateNeverOverwritesAndLeavesNothingBehind)
{
    TempFolder t;
    const fs::path target = t.path / "dump.bin";
    ASSERT_TRUE(tessaly::CreateFileContents(target, "first"));
    EXPECT_EQ("first", ReadAll(target));
    errno = 0;
    EXPECT_FALSE(tessaly::CreateFileContents(target, "second"));
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ("first", ReadAll(target));
    EXPECT_EQ(1u, EntryCount(t.path));
}
