/*
 * Tests the replacing writers and the cleaning of leftovers. ReplaceFileContents and
 * CreateFileContents write whole byte strings, ReplacementFile writes pieces, and further
 * functions remove a dead writer's temporary file. Each test works in its own TempFolder and
 * judges mostly by what the folder holds afterwards; an EntryCount of 1 means the target stands
 * alone. Leftovers are made by hand, given the mark through Mark, aged with AgeReplaceFileEntry
 * and locked with flock where a live writer is to be shown. Killed writers are real child
 * processes ended by SIGKILL.
 */
#include "platform/file/replace_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tessaly::ReplaceFileContents;

namespace
{

// What a writer of the system's own leaves under a temporary name carries
// its mark; a file written here to stand for one gets it too.
void Mark(const fs::path& path)
{
    // O_NOFOLLOW keeps the mark off anything a link points to; the test expects a file system that
    // keeps the mark.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    EXPECT_TRUE(tessaly::MarkTemporary(fd)) << path;
    ::close(fd);
}

struct TempFolder
{
    fs::path path;
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "replace_file_XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    // Makes the folder writable again first, so remove_all can empty it even after a test made it
    // read-only.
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
    // The length of 12 keeps the NUL byte inside the string. The file was set to 0640 and keeps
    // it, though a new file would get 0666 less the umask.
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
    // A folder under the name is refused and left as it was, with nothing beside it; a target
    // whose folder does not exist is refused too.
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
        // Dropped at the end of this block without Commit, so its temporary file goes and the
        // count stays 1.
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
    // The temporary file carries the system's mark; the result never does,
    // whatever its name.
    EXPECT_TRUE(tessaly::IsSystemTemporary(file.TemporaryPath()));
    const std::string temporary = file.TemporaryPath();
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadAll(target), "new whole");
    EXPECT_EQ(EntryCount(dir.path), 1u);
    EXPECT_FALSE(file.Commit());
    // The result, moved back under its temporary's exact name, still lacks the mark, so the form
    // of a name alone never counts.
    ASSERT_EQ(::rename(target.c_str(), temporary.c_str()), 0);
    EXPECT_FALSE(tessaly::IsSystemTemporary(temporary));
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

namespace
{

// Sets a file's times a while back, as a writer killed long ago leaves it.
void AgeReplaceFileEntry(const fs::path& p, int seconds)
{
    // Access and modification times are both set to now less seconds; AT_SYMLINK_NOFOLLOW ages a
    // link itself, since the link made below points nowhere.
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

} // namespace

TEST(ReplacementFile, LeftoversOfKilledWritersForTheSameTargetGoAndNothingElse)
{
    TempFolder dir;
    const fs::path target = dir.path / "run.tsdx3";
    struct LeftoverCase
    {
        const char* name;
        bool old;
        bool removed;
    };
    // Every case is a marked regular file, so only the name decides: "." + "run.tsdx3" + "." +
    // exactly six letters or digits goes, whatever its age (q1W2e3 is fresh and goes too).
    const LeftoverCase cases[] = {
        {".run.tsdx3.a1B2c3", true, true},    // a killed writer's
        {".run.tsdx3.Zz9Yy8", true, true},    // another one
        {".run.tsdx3.q1W2e3", false, true},   // touched a moment ago, but no writer holds it
        {".run.tsdx3.a1B2c", true, false},    // not mkstemp's six characters
        {".run.tsdx3.a1B2c3d", true, false},  // nor seven
        {".run.tsdx3.a1B-c3", true, false},   // nor any other character
        {"run.tsdx3.a1B2c3", true, false},    // not hidden
        {".run.tsdx.a1B2c3", true, false},    // another target's
        {".run.tsdx3x.a1B2c3", true, false},  // another target's
        {".other.tsdx3.a1B2c3", true, false}, // another target's
    };
    for (const LeftoverCase& c : cases)
    {
        std::ofstream(dir.path / c.name) << "partial";
        Mark(dir.path / c.name);
        if (c.old)
            AgeReplaceFileEntry(dir.path / c.name, 3600);
    }
    // Named like a leftover but not a regular file, or held by a writer.
    fs::create_directory(dir.path / ".run.tsdx3.D1r2e3");
    AgeReplaceFileEntry(dir.path / ".run.tsdx3.D1r2e3", 3600);
    fs::create_symlink(dir.path / "elsewhere", dir.path / ".run.tsdx3.L1n2k3");
    AgeReplaceFileEntry(dir.path / ".run.tsdx3.L1n2k3", 3600);
    // held has the name, the mark and the age of a leftover; only the lock taken on heldFd below
    // keeps it.
    const fs::path held = dir.path / ".run.tsdx3.H1e2l3";
    std::ofstream(held) << "being written";
    Mark(held);
    AgeReplaceFileEntry(held, 3600);
    // The form alone: a file a script named so, never marked by a writer.
    const fs::path scripts = dir.path / ".run.tsdx3.backup";
    std::ofstream(scripts) << "a script's own";
    AgeReplaceFileEntry(scripts, 3600);
    const int heldFd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(heldFd, 0);
    // LOCK_NB makes the test fail at once, rather than wait, if the lock cannot be had.
    ASSERT_EQ(::flock(heldFd, LOCK_EX | LOCK_NB), 0);

    // This write is what removes the leftovers of run.tsdx3.
    ASSERT_TRUE(ReplaceFileContents(target, "results"));
    EXPECT_EQ(ReadAll(target), "results");
    for (const LeftoverCase& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(dir.path / c.name)), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir.path / ".run.tsdx3.D1r2e3"));
    EXPECT_TRUE(fs::is_symlink(dir.path / ".run.tsdx3.L1n2k3"));
    EXPECT_EQ(ReadAll(held), "being written");
    EXPECT_EQ(ReadAll(scripts), "a script's own");
    EXPECT_FALSE(tessaly::IsSystemTemporary(scripts));
    EXPECT_TRUE(tessaly::IsSystemTemporary(held));

    // Once its writer is gone, the held one is a leftover too.
    ::close(heldFd);
    // Only held was left to go: the rest went at the write above or never qualify, hence exactly
    // 1.
    EXPECT_EQ(tessaly::RemoveStaleTemporaries(target), 1u);
    EXPECT_FALSE(fs::exists(held));
}

TEST(ReplacementFile, AWriterAtWorkKeepsItsTemporaryFileHoweverOld)
{
    TempFolder dir;
    const fs::path target = dir.path / "data.txt";
    tessaly::ReplacementFile first(target);
    ASSERT_TRUE(first.IsOpen());
    ASSERT_TRUE(tessaly::WriteAll(first.Fd(), "first", 5));
    // An hour old, yet locked by first while it writes, so the second writer below must leave it.
    AgeReplaceFileEntry(first.TemporaryPath(), 3600);
    // A second writer for the same target while the first still works.
    ASSERT_TRUE(ReplaceFileContents(target, "second"));
    EXPECT_TRUE(fs::exists(first.TemporaryPath()));
    // first commits after second, so its bytes win, and both temporary files are gone.
    ASSERT_TRUE(first.Commit());
    EXPECT_EQ(ReadAll(target), "first");
    EXPECT_EQ(EntryCount(dir.path), 1u);
}

TEST(ReplacementFile, ANewFileTakesTheUmaskAndAnOldOneKeepsItsBits)
{
    TempFolder dir;
    // For each umask a new file gets 0666 less the mask (022 gives 0644, 002 gives 0664), while
    // old.txt, reset to 0640 every round, keeps 0640.
    for (const mode_t mask : {mode_t{077}, mode_t{022}, mode_t{002}, mode_t{0}})
    {
        const fs::path fresh = dir.path / "fresh.tsdx3";
        const fs::path made = dir.path / "made.tsdx3";
        fs::remove(fresh);
        fs::remove(made);
        std::ofstream(dir.path / "old.txt") << "old";
        ::chmod((dir.path / "old.txt").c_str(), 0640);
        const mode_t old = ::umask(mask);
        const bool replaced = ReplaceFileContents(fresh, "new") &&
                              ReplaceFileContents(dir.path / "old.txt", "new") &&
                              tessaly::CreateFileContents(made, "made");
        ::umask(old);
        ASSERT_TRUE(replaced);
        for (const auto& [path, mode] : {std::pair{fresh, 0666u & ~mask}, std::pair{made, 0666u & ~mask},
                                         std::pair{dir.path / "old.txt", 0640u}})
        {
            struct stat st
            {
            };
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, mode) << path << " under " << std::oct << mask;
        }
    }
}

TEST(ReplacementFile, AWriterKilledAtAnyMomentLeavesNothingTheNextOneKeeps)
{
    TempFolder dir;
    const fs::path target = dir.path / "run.tsdx3";
    for (int round = 0; round < 3; ++round)
    {
        // Each child opens a ReplacementFile for the target, writes and kills itself with SIGKILL,
        // so no destructor runs and its temporary file stays; _exit is reached only if the kill
        // does not end it.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            tessaly::ReplacementFile file(target);
            (void)tessaly::WriteAll(file.Fd(), "half", 4);
            ::kill(::getpid(), SIGKILL);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    // At once, not a minute later: the lock tells that their writers died.
    // Each writer removed the one before it; the last one's is left.
    EXPECT_EQ(EntryCount(dir.path), 1u);
    // The next writer removes the last leftover, and the target then stands alone.
    ASSERT_TRUE(ReplaceFileContents(target, "whole"));
    EXPECT_EQ(EntryCount(dir.path), 1u);
    EXPECT_EQ(ReadAll(target), "whole");
}

TEST(ReplacementFile, LeftoversInAFolderGoByTheirTargetsEnding)
{
    TempFolder dir;
    // Their targets a.tsdx3, b-Export.txt and c.txt end in an ending given below, so these marked
    // leftovers go.
    const char* removed[] = {".a.tsdx3.a1B2c3", ".b-Export.txt.Zz9Yy8", ".c.txt.q1W2e3"};
    const char* kept[] = {".a.tsdx3.a1B2c",   // not six characters
                          ".a.zip.a1B2c3",    // another ending
                          ".tsdx3.a1B2c3",    // no target name before the ending
                          "a.tsdx3.a1B2c3",   // not hidden
                          ".a.tsdx3.a1-2c3"}; // not a letter or digit
    for (const char* name : removed)
    {
        std::ofstream(dir.path / name) << "partial";
        Mark(dir.path / name);
    }
    for (const char* name : kept)
    {
        std::ofstream(dir.path / name) << "partial";
        Mark(dir.path / name);
    }
    // Of the form, but no writer's: a script's own files.
    const char* scripts[] = {".notes.backup", ".session.txt.backup"};
    // Written without Mark, so their fitting names alone must not get them removed.
    for (const char* name : scripts)
        std::ofstream(dir.path / name) << "a script's";
    // Marked and of the right form, but locked on heldFd, so it stays.
    const fs::path held = dir.path / ".h.tsdx3.H1e2l3";
    std::ofstream(held) << "being written";
    Mark(held);
    const int heldFd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::flock(heldFd, LOCK_EX | LOCK_NB), 0);
    std::vector<fs::path> paths;
    // Three go; the removed paths come in listing order, so they are sorted before comparing.
    EXPECT_EQ(tessaly::RemoveStaleTemporariesIn(dir.path, {".tsdx3", ".txt"}, &paths), 3u);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths,
              (std::vector<fs::path>{dir.path / removed[0], dir.path / removed[1], dir.path / removed[2]}));
    for (const char* name : removed)
        EXPECT_FALSE(fs::exists(dir.path / name)) << name;
    for (const char* name : kept)
        EXPECT_TRUE(fs::exists(dir.path / name)) << name;
    for (const char* name : scripts)
        EXPECT_TRUE(fs::exists(dir.path / name)) << name;
    EXPECT_TRUE(fs::exists(held));
    ::close(heldFd);
}

TEST(KeepAside, GivesAFileOrALinkASecondNameAndFollowsNothing)
{
    TempFolder dir;
    std::string aside;
    // Nothing stands under the name: 0, and an empty aside.
    EXPECT_EQ(tessaly::KeepAside(dir.path / "missing", aside), 0);
    EXPECT_TRUE(aside.empty());
    std::ofstream(dir.path / "log.txt") << "first";
    // previous-1 is taken, so the first free number is 2, and the old file then reads "first"
    // under both names.
    std::ofstream(dir.path / "log.txt.previous-1") << "earlier";
    EXPECT_EQ(tessaly::KeepAside(dir.path / "log.txt", aside), 0);
    EXPECT_EQ(aside, (dir.path / "log.txt.previous-2").string());
    EXPECT_EQ(ReadAll(aside), "first");
    EXPECT_EQ(ReadAll(dir.path / "log.txt"), "first");
    EXPECT_EQ(ReadAll(dir.path / "log.txt.previous-1"), "earlier");
    // A dangling link gets a second name that is itself a link with the same text; nothing is
    // followed or made at its target.
    fs::create_symlink("/nonexistent/target", dir.path / "link.txt");
    EXPECT_EQ(tessaly::KeepAside(dir.path / "link.txt", aside), 0);
    EXPECT_TRUE(fs::is_symlink(aside));
    EXPECT_EQ(fs::read_symlink(aside), "/nonexistent/target");
    fs::create_directory(dir.path / "folder");
    EXPECT_EQ(tessaly::KeepAside(dir.path / "folder", aside), EISDIR);
}
