// Script file names resolved to absolute paths.
#include "tempra/driver/tempra_file_path.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace
{
// Holds the working directory for the life of one scope: the constructor records the current
// folder, then creates and enters the given one, and the destructor goes back, so later tests in
// the process see the folder they started in.
struct InFolder
{
    // m_old is set in the initialiser list, before the folder is changed, so it holds the folder
    // in effect before entry.
    explicit InFolder(const std::filesystem::path& p) : m_old(std::filesystem::current_path())
    {
        std::filesystem::create_directories(p);
        std::filesystem::current_path(p);
    }
    ~InFolder() { std::filesystem::current_path(m_old); }
    std::filesystem::path m_old;
};
} // namespace

TEST(TempraFilePath, Resolves)
{
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / "tempra_path_test" / "Exp" / "Run" / "A";
    InFolder in(root);
    std::string cwd = std::filesystem::current_path().string();
    // Two levels up from the current folder: with the current folder at
    // .../tempra_path_test/Exp/Run/A this is .../tempra_path_test/Exp, which "..\\..\\log.xls"
    // must reach.
    std::string exp = std::filesystem::path(cwd).parent_path().parent_path().string();
    setenv("TEMPRA_TEST_DIR", "/data/T", 1);
    // The value is its own %name% reference, so the result only comes out as the test expects if
    // the text put in is left as it is.
    setenv("TEMPRA_TEST_LOOP", "%TEMPRA_TEST_LOOP%", 1);
    // Removed so that the TEMPRA_TEST_NONE case meets an unknown name whatever the caller's
    // environment holds.
    unsetenv("TEMPRA_TEST_NONE");
    struct Case
    {
        std::string in, out;
    } cases[] = {
        {"%TEMPRA_TEST_DIR%/data/run.wav", "/data/T/data/run.wav"},
        {".\\out.xls", cwd + "/out.xls"},
        {"..\\..\\log.xls", exp + "/log.xls"},
        {"/srv/share/x.wav", "/srv/share/x.wav"},
        {"", ""},
        // ".." inside the name steps back from the folder before it, not
        // from the current folder.
        {"sub/../x.wav", cwd + "/x.wav"},
        {"/../../x", "/x"},
        // A value put in is not expanded again; an unknown name stays.
        {"%TEMPRA_TEST_LOOP%.wav", cwd + "/%TEMPRA_TEST_LOOP%.wav"},
        {"%TEMPRA_TEST_NONE%%TEMPRA_TEST_DIR%x", cwd + "/%TEMPRA_TEST_NONE%/data/Tx"},
        {"100%", cwd + "/100%"},
    };
    for (const Case& c : cases)
    {
        CTempraFilePath p(c.in);
        EXPECT_EQ(p.Resolved(), c.out) << c.in;
        // The script form hands back the text as given in every case, the empty one included.
        EXPECT_EQ(p.ScriptForm(), c.in);
    }
    // Backslashes become slashes, and the leading separator of the second part does not double the
    // trailing one of the first.
    EXPECT_EQ(CTempraFilePath::Join("/home/u/", "\\Zvk\\Tempra\\identity.xml"),
              "/home/u/Zvk/Tempra/identity.xml");
}
