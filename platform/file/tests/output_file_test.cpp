/*
 * Tests that OpenOutputFile and OpenOutputStream never write through a link at the name. A
 * symbolic link, even a dangling one, is refused with ELOOP in both modes, and nothing is made
 * where it points. A hard-linked name may be replaced but not appended to. A plain file is
 * appended to or truncated, and a new one takes the umask off its mode; WriteThrough opens, writes
 * "new" and returns the errno of a refusal, or 0.
 */
#include "platform/file/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tessaly::OpenOutputFile;
using tessaly::OutputOpen;

namespace output_file_test
{

struct Folder
{
    fs::path path;
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "output_file_XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path); }
};

std::string ReadBack(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// Opens, writes "new", closes; the errno of a refusal, else 0.
int WriteThrough(const fs::path& p, OutputOpen how)
{
    const int fd = OpenOutputFile(p, how);
    if (fd < 0)
        return errno;
    EXPECT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    return 0;
}

} // namespace output_file_test

using namespace output_file_test;

TEST(OutputFile, NeverWritesThroughALinkAtItsName)
{
    struct Case
    {
        const char* what;
        OutputOpen how;
        bool hardLink;
        int error;                // 0: written
        const char* underTheName; // what the name holds afterwards
    };
    // Replacing over a hard link gives out a file of its own, so out reads "new" while target
    // keeps its bytes. Appending would change the shared file, so it gets EMLINK and nothing
    // changes.
    const Case cases[] = {
        {"symbolic link, replace", OutputOpen::Replace, false, ELOOP, nullptr},
        {"symbolic link, append", OutputOpen::Append, false, ELOOP, nullptr},
        {"hard link, replace", OutputOpen::Replace, true, 0, "new"},
        {"hard link, append", OutputOpen::Append, true, EMLINK, "someone else's data"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Folder f;
        Put(f.path / "target", "someone else's data");
        if (c.hardLink)
            fs::create_hard_link(f.path / "target", f.path / "out");
        else
            fs::create_symlink(f.path / "target", f.path / "out");
        EXPECT_EQ(WriteThrough(f.path / "out", c.how), c.error);
        EXPECT_EQ(ReadBack(f.path / "target"), "someone else's data");
        // A refused symbolic link stays a link; no file takes its name.
        if (c.underTheName != nullptr)
            EXPECT_EQ(ReadBack(f.path / "out"), c.underTheName);
        else
            EXPECT_TRUE(fs::is_symlink(f.path / "out"));
    }
    // A link that points nowhere makes nothing where it points.
    Folder f;
    fs::create_symlink(f.path / "missing", f.path / "out");
    EXPECT_EQ(WriteThrough(f.path / "out", OutputOpen::Replace), ELOOP);
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.path / "missing")));
}

TEST(OutputFile, ReplacesOrAppendsAFileOfItsOwn)
{
    Folder f;
    Put(f.path / "log", "old ");
    EXPECT_EQ(WriteThrough(f.path / "log", OutputOpen::Append), 0);
    EXPECT_EQ(ReadBack(f.path / "log"), "old new");
    EXPECT_EQ(WriteThrough(f.path / "log", OutputOpen::Replace), 0);
    EXPECT_EQ(ReadBack(f.path / "log"), "new");
    // A new file takes the umask's share off the mode.
    const mode_t old = ::umask(027);
    EXPECT_EQ(WriteThrough(f.path / "fresh", OutputOpen::Replace), 0);
    ::umask(old);
    struct stat st
    {
    };
    ASSERT_EQ(::stat((f.path / "fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A stream is written the same way.
    std::FILE* stream = tessaly::OpenOutputStream(f.path / "log", OutputOpen::Append);
    ASSERT_NE(stream, nullptr);
    std::fputs(" more", stream);
    std::fclose(stream);
    EXPECT_EQ(ReadBack(f.path / "log"), "new more");
    fs::create_symlink(f.path / "log", f.path / "link");
    EXPECT_EQ(tessaly::OpenOutputStream(f.path / "link", OutputOpen::Replace), nullptr);
    EXPECT_EQ(errno, ELOOP);
}
