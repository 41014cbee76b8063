/*
 * Tests IniFile against files written byte for byte. Each test gets a fresh folder from
 * TempFolder, writes test.ini through Write, then checks reads through GetString and GetInt, or
 * compares Read with the exact bytes expected after WriteString. The cases cover the parsing
 * rules, the leading-number rule of GetInt, in-place edits that keep the other lines, the
 * byte-order mark and line endings, refused names and values, and writes that must fail and leave
 * nothing behind.
 */
#include "platform/settings/ini_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tessaly
{
namespace
{

class IniFileTest : public testing::Test
{
protected:
    // Binary mode writes the CR and BOM bytes unchanged.
    void Write(const std::string& text) { std::ofstream(m_file, std::ios::binary) << text; }
    std::string Read() const
    {
        std::ifstream in(m_file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts the entries in the test folder, to show that no temporary file is left next to
    // test.ini.
    size_t FilesInFolder() const
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(m_folder), {}));
    }

    // m_temp is declared before the two paths, so its folder exists and its path is set when they
    // are initialized from it.
    TempFolder m_temp;
    const std::filesystem::path& m_folder = m_temp.Path();
    const std::filesystem::path m_file = m_folder / "test.ini";
};

TEST_F(IniFileTest, ReadsWithProfileRules)
{
    // The file starts with a BOM and mixes CRLF with LF lines. "orphan" sits before any section,
    // and "[display]" repeats the first section in another case.
    Write("\xEF\xBB\xBF"
          "orphan=before any section\r\n"
          "; a comment\r\n"
          "[Display]\r\n"
          "  Width =  1024  \r\n"
          "Title=\"  quoted  \"\r\n"
          "Single='x'\r\n"
          "Mixed=\"x'\r\n"
          "Expr=a=b\r\n"
          "Empty=\r\n"
          "no equals sign here\r\n"
          ";Hidden=1\r\n"
          "Width=2048\r\n"
          "[ \xC3\x89"
          "cran ]\n"
          "K\xC3\xA9y=v\n"
          "[display]\r\n"
          "Later=not seen\r\n");
    IniFile ini(m_file);
    struct Case
    {
        const char* section;
        const char* key;
        const char* expected;
    };
    // "Hidden" is not found because ";Hidden=1" is a comment. The empty section finds nothing
    // because no header has an empty name.
    const Case cases[] = {
        {"Display", "Width", "1024"}, // the first of two keys
        {"DISPLAY", "width", "1024"},
        {"Display", "Title", "  quoted  "},
        {"Display", "Single", "x"},
        {"Display", "Mixed", "\"x'"},
        {"Display", "Expr", "a=b"},
        {"Display", "Empty", ""},
        {"Display", "Hidden", "<default>"},
        {"Display", ";Hidden", "<default>"},
        {"Display", "Later", "<default>"}, // the first of two sections only
        {"Display", "no equals sign here", "<default>"},
        {"\xC3\xA9"
         "CRAN",
         "K\xC3\x89Y", "v"}, // non-ASCII names fold case too
        {"", "orphan", "<default>"},
        {"Missing", "Width", "<default>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.GetString(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;

    IniFile missing(m_folder / "absent.ini");
    EXPECT_EQ(missing.GetString("Display", "Width", "dflt"), "dflt");
    EXPECT_EQ(missing.GetInt("Display", "Width", 77), 77);
}

TEST_F(IniFileTest, IntegersTakeTheLeadingNumber)
{
    // Traced through ProfileInt: "4294967295" wraps to -1 and "4294967297" to 1. "+5" and "0x10"
    // stop at the first non-digit and give 0. Section "n" matches "[N]" regardless of case.
    Write("[N]\na=42\nb=-17\nc=12abc\nd=abc\ne=\nf= 7 \ng=4294967295\nh=+5\ni=0x10\nj=4294967297\nk=-\n");
    IniFile ini(m_file);
    const std::pair<const char*, int32_t> cases[] = {
        {"a", 42}, {"b", -17}, {"c", 12}, {"d", 0}, {"e", 0}, {"f", 7},
        {"g", -1}, {"h", 0},   {"i", 0},  {"j", 1}, {"k", 0}, {"missing", -99},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(ini.GetInt("n", key, -99), expected) << key;
}

TEST_F(IniFileTest, WritingKeepsEveryOtherLine)
{
    Write("; settings\n"
          "[First]\n"
          "Keep=1\n"
          "; note\n"
          "Change = old\n"
          "\n"
          "[Second]\n"
          "X=y\n");
    IniFile ini(m_file);
    // Three writes in turn: one replaces a key, one adds a key to an existing section, and one
    // adds a new section.
    EXPECT_TRUE(ini.WriteString("first", "CHANGE", "new"));
    EXPECT_TRUE(ini.WriteString("FIRST", "Added", "a b"));
    EXPECT_TRUE(ini.WriteString("Third", "Z", "3"));
    // CHANGE takes the old line's place, and Added goes above the blank line before [Second].
    // [Third] is appended with no blank line before it.
    EXPECT_EQ(Read(), "; settings\n"
                      "[First]\n"
                      "Keep=1\n"
                      "; note\n"
                      "CHANGE=new\n"
                      "Added=a b\n"
                      "\n"
                      "[Second]\n"
                      "X=y\n"
                      "[Third]\n"
                      "Z=3\n");
    EXPECT_EQ(ini.GetString("First", "change", ""), "new");
    EXPECT_EQ(ini.GetInt("third", "z", 0), 3);
    EXPECT_EQ(FilesInFolder(), 1u); // no temporary file left behind
}

TEST_F(IniFileTest, WritingKeepsByteOrderMarkAndLineEnds)
{
    Write("\xEF\xBB\xBF[S]\r\nA=1\r\n");
    IniFile ini(m_file);
    EXPECT_TRUE(ini.WriteString("S", "B", "2"));
    EXPECT_EQ(Read(), "\xEF\xBB\xBF[S]\r\nA=1\r\nB=2\r\n");

    // A file that does not exist yet is created by the write.
    IniFile fresh(m_folder / "new.ini");
    EXPECT_TRUE(fresh.WriteString("Run", "Count", "5"));
    EXPECT_EQ(fresh.GetInt("run", "count", 0), 5);
}

TEST_F(IniFileTest, RefusesWhatWouldBreakTheFile)
{
    Write("[S]\nA=1\n");
    IniFile ini(m_file);
    // The explicit length keeps the NUL inside the string.
    const std::string nul("x\0y", 3);
    // Each pair breaks one rule: an empty section or key, ']' in the section, a line break in the
    // section, '=' in the key, a key starting with '[' or ';', or a CR in the key.
    const std::pair<std::string, std::string> badNames[] = {
        {"", "k"},    {"S", ""},    {"S]x", "k"}, {"S\n[T]", "k"},
        {"S", "k=v"}, {"S", "[T]"}, {"S", ";k"},  {"S", "a\rb"},
    };
    for (const auto& [section, key] : badNames)
        EXPECT_FALSE(ini.WriteString(section, key, "v")) << section << "/" << key;
    EXPECT_FALSE(ini.WriteString("S", "A", "2\n[Injected]\nB=3"));
    EXPECT_FALSE(ini.WriteString("S", "A", "2\r"));
    EXPECT_FALSE(ini.WriteString("S", "A", nul));
    // Every refusal comes before the file is touched, so its content is unchanged.
    EXPECT_EQ(Read(), "[S]\nA=1\n");
}

TEST_F(IniFileTest, WriteFailureIsReportedAndLeavesNothing)
{
    // test.ini is a regular file, so no path below it can be created.
    Write("not a folder");
    IniFile underFile(m_file / "x.ini");
    EXPECT_FALSE(underFile.WriteString("S", "A", "1"));
    EXPECT_EQ(underFile.GetString("S", "A", "d"), "d");
    IniFile missingFolder(m_folder / "no" / "such" / "x.ini");
    EXPECT_FALSE(missingFolder.WriteString("S", "A", "1"));
    IniFile folderItself(m_folder);
    EXPECT_FALSE(folderItself.WriteString("S", "A", "1"));
    // After the three failures only test.ini remains, and its text is untouched.
    EXPECT_EQ(FilesInFolder(), 1u);
    EXPECT_EQ(Read(), "not a folder");
}

} // namespace
} // namespace tessaly
