/*
 * Checks ExpandEnvironmentNames, CResolvedPath, CombinePath, GetPathFolder and CSplitPath against
 * tables of inputs and expected results. The fixture creates <tmp>/x/y/z, makes it the working
 * folder and sets the TESSALY_ variables, so each expected absolute path can be built from m_cwd
 * and its parents. Paths with backslashes, dots and %NAME% references resolve to absolute paths
 * with forward slashes. TearDown restores the old working folder and removes the tree.
 */
#include "common/path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{
// Runs each test inside <tmp>/x/y/z so that relative paths resolve against a
// known folder.
class PathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The original folder is saved first so that TearDown can return to it.
        m_saved = fs::current_path();
        m_root = fs::temp_directory_path() / ("tessaly-path-" + std::to_string(::getpid()));
        fs::create_directories(m_root / "x" / "y" / "z");
        fs::current_path(m_root / "x" / "y" / "z");
        // The folder is read back from current_path, so the expected strings match however the
        // temporary folder is spelled.
        m_cwd = fs::current_path().string();
        ::setenv("TESSALY_OUT", "/data/out", 1);
        ::setenv("TESSALY_PCT", "50%", 1);
        ::setenv("TESSALY_LOOP", "%TESSALY_LOOP%", 1);
        ::unsetenv("TESSALY_MISSING");
    }
    void TearDown() override
    {
        fs::current_path(m_saved);
        fs::remove_all(m_root);
    }

    fs::path m_saved, m_root;
    std::string m_cwd;
};
} // namespace

TEST_F(PathTest, ExpansionIsOnePassAndAlwaysEnds)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Expansion makes one pass. A name is replaced only when its variable exists and its value
    // holds no %, so TESSALY_PCT ("50%") and the self-naming TESSALY_LOOP stay as written. In
    // "%TESSALY_MISSING%TESSALY_OUT%", the unknown name uses up both of its percent signs, so the
    // "TESSALY_OUT%" after it is not read as a reference.
    const Case cases[] = {
        {"%TESSALY_OUT%/a.txt", "/data/out/a.txt"},
        {"%TESSALY_OUT%%TESSALY_OUT%", "/data/out/data/out"},
        {"%TESSALY_MISSING%/a.txt", "%TESSALY_MISSING%/a.txt"},
        {"%TESSALY_MISSING%TESSALY_OUT%", "%TESSALY_MISSING%TESSALY_OUT%"},
        {"%TESSALY_PCT%", "%TESSALY_PCT%"},
        {"%TESSALY_LOOP%", "%TESSALY_LOOP%"},
        {"%%", "%%"},
        {"50% of %TESSALY_OUT", "50% of %TESSALY_OUT"},
        {"a%TESSALY_OUT%b%", "a/data/outb%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandEnvironmentNames(c.in), c.out) << c.in;
}

TEST_F(PathTest, ResolutionTable)
{
    // y and x are the parents of the working folder, the targets of one and two ".." steps.
    const std::string y = fs::path(m_cwd).parent_path().string();
    const std::string x = fs::path(y).parent_path().string();
    struct Case
    {
        std::string in;
        std::string out;
    };
    // Backslashes count as separators, and ".." removes the step before it. A drive letter such as
    // "C:" is just a relative folder name, and an unknown %NAME% stays as written and resolves as
    // a relative path.
    const Case cases[] = {
        {"%TESSALY_OUT%\\out.txt", "/data/out/out.txt"},
        {"data/run.txt", m_cwd + "/data/run.txt"},
        {"data\\run.txt", m_cwd + "/data/run.txt"},
        {".\\a.txt", m_cwd + "/a.txt"},
        {"a.txt", m_cwd + "/a.txt"},
        {"..\\..\\a.txt", x + "/a.txt"},
        {"a\\..\\b.txt", y + "/b.txt"},
        {"/abs/file.txt", "/abs/file.txt"},
        {"\\abs\\file.txt", "/abs/file.txt"},
        {"C:\\data\\f.txt", m_cwd + "/C:/data/f.txt"},
        {"%TESSALY_MISSING%/f.txt", m_cwd + "/%TESSALY_MISSING%/f.txt"},
    };
    for (const Case& c : cases)
    {
        CResolvedPath p;
        p.SetPath(c.in);
        EXPECT_EQ(p.GetPath(), c.out) << c.in;
        // The text as given is kept alongside the resolved result.
        EXPECT_EQ(p.GetGivenPath(), c.in);
    }
}

TEST_F(PathTest, UpStepsStopAtTheRoot)
{
    fs::current_path("/");
    EXPECT_EQ(CResolvedPath("../../a.txt").GetPath(), "/a.txt");
    fs::current_path(m_root);
    // Iterating an absolute path yields the root "/" as its first element, hence the minus one.
    // depth + 3 steps climb past the root, and the result must still stop there.
    const int depth = static_cast<int>(std::distance(m_root.begin(), m_root.end())) - 1;
    std::string many;
    for (int i = 0; i < depth + 3; ++i)
        many += "../";
    EXPECT_EQ(CResolvedPath(many + "a.txt").GetPath(), "/a.txt");
}

TEST_F(PathTest, EmptyTextKeepsThePreviousResult)
{
    CResolvedPath p("/x/a.txt");
    // Empty text and "./" both leave the previous result in place.
    p.SetPath("");
    EXPECT_EQ(p.GetPath(), "/x/a.txt");
    p.SetPath("./");
    EXPECT_EQ(p.GetPath(), "/x/a.txt");
    // A new object given empty text resolves to empty text.
    EXPECT_EQ(CResolvedPath("").GetPath(), "");
}

TEST_F(PathTest, CombineAndFolder)
{
    EXPECT_EQ(CombinePath("/a/", "/b/c.txt"), "/a/b/c.txt");
    // Runs of separators of either kind at the join collapse into one slash.
    EXPECT_EQ(CombinePath("/a\\\\", "\\\\b\\c.txt"), "/a/b/c.txt");
    EXPECT_EQ(CombinePath("rel", "f.txt"), m_cwd + "/rel/f.txt");
    EXPECT_EQ(GetPathFolder("/data/run/file.txt"), "/data/run/");
    EXPECT_EQ(GetPathFolder("\\data\\run\\file.txt"), "/data/run/");
    // The folder keeps its trailing slash, and a bare name has no folder.
    EXPECT_EQ(GetPathFolder("file.txt"), "");
}

TEST_F(PathTest, Split)
{
    struct Case
    {
        const char* in;
        const char* folder;
        const char* name;
        const char* ext;
    };
    // The extension starts at the last dot of the name, so "f.tar.gz" splits into "f.tar" and
    // ".gz". A dot in a folder name is ignored, and a leading dot makes the whole name the
    // extension.
    const Case cases[] = {
        {"/data/run/file.txt", "/data/run/", "file", ".txt"},
        {"dir\\f.tar.gz", "dir/", "f.tar", ".gz"},
        {"/dir.d/noext", "/dir.d/", "noext", ""},
        {".bashrc", "", "", ".bashrc"},
        {"/only/folder/", "/only/folder/", "", ""},
    };
    for (const Case& c : cases)
    {
        CSplitPath s;
        ASSERT_TRUE(s.Split(c.in)) << c.in;
        // The root part stays empty in every row.
        EXPECT_EQ(s.GetRoot(), "");
        EXPECT_EQ(s.GetFolder(), c.folder) << c.in;
        EXPECT_EQ(s.GetFileName(), c.name) << c.in;
        EXPECT_EQ(s.GetExtension(), c.ext) << c.in;
    }

    CSplitPath s;
    EXPECT_FALSE(s.Split(nullptr));
    // The limit counts UTF-16 code units: 260 two-byte letters fit, 261 do not.
    std::string umlauts;
    for (int i = 0; i < 260; ++i)
        umlauts += "\xc3\xa4";
    EXPECT_TRUE(s.Split(umlauts.c_str()));
    // This split succeeds first, so that the failing split after it can be seen to clear its
    // parts.
    ASSERT_TRUE(s.Split("/a/b.txt"));
    EXPECT_FALSE(s.Split((umlauts + "x").c_str()));
    EXPECT_EQ(s.GetFolder(), "");
    EXPECT_EQ(s.GetFileName(), "");
    // GetPathFolder gives nothing for a path over the limit.
    EXPECT_EQ(GetPathFolder("/" + std::string(300, 'a') + "/f"), "");
}
