/*
 * Tests that OpenBeneath and HeldFolder reach only plain names below a run folder, never through a
 * link, never up through "..", and never by an absolute name whose text lies outside. Each test
 * builds a fresh BeneathFolders tree and runs a table of names against their expected errno. It
 * then counts and reads the outside folder to show that nothing landed there. The fixture is
 * parameterized, so every test runs twice: once with openat2 allowed and once with it switched
 * off.
 */
#include "platform/file/beneath.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace beneath_test
{

// A run folder with a real folder, a link to a folder outside and a link
// to a file outside, and the outside folder beside it.
struct BeneathFolders
{
    fs::path base;
    fs::path run;
    // Beside run, never below it; its single entry, target, and that file's bytes show whether
    // anything escaped.
    fs::path outside;
    BeneathFolders()
    {
        // mkdtemp fills the XXXXXX in place, so it needs the string's own writable buffer.
        std::string pattern = (fs::temp_directory_path() / "beneath_XXXXXX").string();
        base = ::mkdtemp(pattern.data());
        run = base / "run";
        outside = base / "outside";
        fs::create_directories(run / "real/nested");
        fs::create_directories(run / "Ünïcødé");
        fs::create_directories(outside);
        std::ofstream(outside / "target") << "someone else's";
        fs::create_directory_symlink(outside, run / "link");
        // inner leads back into run, so its refusal shows that a link is refused even when it
        // stays inside.
        fs::create_directory_symlink(run / "real", run / "inner");
        fs::create_symlink(outside / "target", run / "real/leaflink");
    }
    ~BeneathFolders() { fs::remove_all(base); }
    size_t OutsideCount() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(outside), fs::directory_iterator()));
    }
};

std::string ReadBeneath(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace beneath_test

using namespace beneath_test;

class Beneath : public ::testing::TestWithParam<bool>
{
protected:
    // The parameter, named openat2 or walk at the instantiation below, goes to AllowOpenat2;
    // TearDown puts back true after each test.
    void SetUp() override { tessaly::AllowOpenat2(GetParam()); }
    void TearDown() override { tessaly::AllowOpenat2(true); }
};

TEST_P(Beneath, OpensOnlyPlainNamesBelowTheFolder)
{
    BeneathFolders f;
    const int root = ::open(f.run.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    struct Case
    {
        std::string name;
        int error;        // 0: opened and written
        const char* file; // where the bytes land, below the run folder
    };
    // Each name comes with its expected errno (0 for opened) and with where its bytes must land:
    // "./real//y.txt" lands at real/y.txt. ".." gets EXDEV even where it would resolve inside, and
    // so does any absolute name.
    const Case cases[] = {
        {"plain.txt", 0, "plain.txt"},
        {"real/nested/x.txt", 0, "real/nested/x.txt"},
        {"./real//y.txt", 0, "real/y.txt"},
        {"Ünïcødé/дані.txt", 0, "Ünïcødé/дані.txt"},
        {"link/x.txt", ELOOP, nullptr},       // a link in the middle
        {"inner/x.txt", ELOOP, nullptr},      // even one that stays inside
        {"real/leaflink", ELOOP, nullptr},    // a link at the end
        {"../outside/x.txt", EXDEV, nullptr}, // up and out
        {"real/../x.txt", EXDEV, nullptr},    // "..", wherever it leads
        {(f.outside / "x.txt").string(), EXDEV, nullptr},
        {(f.run / "abs.txt").string(), EXDEV, nullptr}, // absolute, even inside
        {"missing/x.txt", ENOENT, nullptr},
        {"", EISDIR, nullptr},
    };
    for (const Case& c : cases)
    {
        // Cleared so that a stale errno from an earlier case cannot match.
        errno = 0;
        const int fd = tessaly::OpenBeneath(root, c.name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (c.error != 0)
        {
            EXPECT_LT(fd, 0) << c.name;
            EXPECT_EQ(errno, c.error) << c.name << ": " << std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        ASSERT_GE(fd, 0) << c.name << ": " << std::strerror(errno);
        // The name is written as the content, so reading it back at c.file proves that this open
        // reached that file.
        EXPECT_EQ(::write(fd, c.name.data(), c.name.size()), static_cast<ssize_t>(c.name.size()));
        ::close(fd);
        EXPECT_EQ(ReadBeneath(f.run / c.file), c.name);
    }
    // No case made anything outside or touched target, and neither ".." name made an x.txt in base
    // or in run.
    EXPECT_EQ(f.OutsideCount(), 1u);
    EXPECT_EQ(ReadBeneath(f.outside / "target"), "someone else's");
    EXPECT_FALSE(fs::exists(f.base / "x.txt"));
    EXPECT_FALSE(fs::exists(f.run / "x.txt"));
    ::close(root);
}

TEST_P(Beneath, MakesMissingFoldersOnlyBelowTheFolder)
{
    BeneathFolders f;
    struct Case
    {
        const char* relative;
        int error;
    };
    const Case cases[] = {
        {"made/deeper", 0}, {"real/nested/more", 0}, {"Ünïcødé/новий", 0}, {".", 0},
        {"link/made", ELOOP}, {"real/leaflink/made", ELOOP}, {"../outside/made", EXDEV}, {"made/../up", EXDEV},
    };
    for (const Case& c : cases)
    {
        tessaly::HeldFolder folder;
        // Open returns 0 or the errno; with true it makes missing folders, and "." holds run
        // itself.
        EXPECT_EQ(folder.Open(f.run, c.relative, true), c.error) << c.relative;
        EXPECT_EQ(folder.IsOpen(), c.error == 0) << c.relative;
        if (c.error == 0)
        {
            EXPECT_TRUE(fs::is_directory(f.run / c.relative)) << c.relative;
        }
    }
    EXPECT_EQ(f.OutsideCount(), 1u);
    EXPECT_FALSE(fs::exists(f.run / "up"));
    EXPECT_FALSE(fs::exists(f.base / "up"));
}

TEST_P(Beneath, AnAbsoluteNameCountsOnlyWhenItsTextIsInside)
{
    BeneathFolders f;
    struct Case
    {
        fs::path file;
        int error;
        const char* leaf;
    };
    // "none/../real/b.txt" is accepted though none does not exist, so the text is folded before
    // any lookup; "run/../outside/e.txt" folds to outside and gets EXDEV.
    const Case cases[] = {
        {f.run / "real/a.txt", 0, "a.txt"},
        {f.run / "none/../real/b.txt", 0, "b.txt"},
        {"real/c.txt", 0, "c.txt"},
        {f.outside / "d.txt", EXDEV, ""},
        {f.run / "../outside/e.txt", EXDEV, ""},
        {f.run / "link/f.txt", ELOOP, "f.txt"},
        {f.run / "real/", EISDIR, ""},
    };
    for (const Case& c : cases)
    {
        tessaly::HeldFolder folder;
        std::string leaf;
        // OpenFor holds the folder the name ends in and hands back the leaf, which Reach turns
        // into a path inside that folder.
        EXPECT_EQ(folder.OpenFor(f.run, c.file, false, leaf), c.error) << c.file;
        if (c.error == 0)
        {
            EXPECT_EQ(leaf, c.leaf);
            std::ofstream(folder.Reach(leaf)) << "in";
            EXPECT_EQ(ReadBeneath(f.run / "real" / c.leaf), "in") << c.file;
        }
    }
    EXPECT_EQ(f.OutsideCount(), 1u);
}

// The check is the open: a folder held open stays the folder written to,
// even when its name is swapped for a link to outside right after.
TEST_P(Beneath, AFolderSwappedForALinkAfterTheOpenIsNotFollowed)
{
    BeneathFolders f;
    tessaly::HeldFolder folder;
    ASSERT_EQ(folder.Open(f.run, "real/nested", false), 0);
    // After the open, the held folder is renamed to moved, and a link to outside takes its old
    // name.
    fs::rename(f.run / "real/nested", f.run / "real/moved");
    fs::create_directory_symlink(f.outside, f.run / "real/nested");
    std::ofstream(folder.Reach("log.txt")) << "trial 1";
    fs::rename(folder.Reach("log.txt"), folder.Reach("renamed.txt"));
    EXPECT_EQ(ReadBeneath(f.run / "real/moved/renamed.txt"), "trial 1");
    EXPECT_EQ(f.OutsideCount(), 1u);
    // Opened anew, the swapped name is refused.
    tessaly::HeldFolder again;
    // A fresh open meets the link and gets ELOOP, from either function.
    EXPECT_EQ(again.Open(f.run, "real/nested", false), ELOOP);
    const int root = ::open(f.run.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    errno = 0;
    EXPECT_LT(tessaly::OpenBeneath(root, "real/nested/log.txt", O_WRONLY | O_CREAT, 0644), 0);
    EXPECT_EQ(errno, ELOOP);
    ::close(root);
    EXPECT_EQ(f.OutsideCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothRoads, Beneath, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "openat2" : "walk"; });
