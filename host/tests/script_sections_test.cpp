// Sections of a script file: markers as LF or CR LF lines, the line end
// before the end marker, misplaced and missing markers, the XML sections;
// and the prelude.
#include <gtest/gtest.h>

#include <cstring>

#include "host/runtime_version.h"
#include "host/script_host.h"
#include "host/script_sections.h"
#include "host/tests/host_fixture.h"

using hosttest::Section;

namespace
{

// The full text of the two marker lines. Each case builds its input by joining them with line
// ends, so the expected result depends on exactly where the line breaks fall around them.
const std::string kBegin = "********** !EXPERIMENT DESIGN SCRIPT BEGIN! **********";
const std::string kEnd = "********** !EXPERIMENT DESIGN SCRIPT END! **********";

// Each row checks FindSection on one layout. The result is the text strictly between the begin
// marker's line end and the line end before the end marker, so the last script line's LF or CR LF
// is never part of it.
TEST(ScriptSections, FindsTheTextBetweenTheMarkerLines)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string expected;
    };
    // Rows expecting an empty string are the layouts with no section: a missing marker on either
    // side, an end marker before the begin marker, or no lines between them. The last row shows
    // that marker text preceded by other characters on its line stays script text.
    const Case cases[] = {
        {"LF lines lose no character", "x\n" + kBegin + "\nSub Main\nEnd Sub\n" + kEnd + "\ny",
         "Sub Main\nEnd Sub"},
        {"CR LF lines lose the last line's CR", "\r\n" + kBegin + "\r\na\r\nb\r\n" + kEnd + "\r\n", "a\r\nb"},
        {"CR LF text, markers ending in LF", "\n" + kBegin + "\na\r\nb\r\n" + kEnd + "\n", "a\r\nb"},
        {"LF text, end marker line ending in CR LF", "\n" + kBegin + "\na\nb\n" + kEnd + "\r\n", "a\nb"},
        {"begin marker as the very first text", "\n" + kBegin + "\nfirst\n" + kEnd + "\n", "first"},
        {"begin marker at the text's start without a line before", kBegin + "\nfirst\n" + kEnd, "first"},
        {"end marker before the begin marker", kEnd + "\n" + kBegin + "\nlost\n", ""},
        {"no end marker", "\n" + kBegin + "\nlost\n", ""},
        {"no begin marker", "\nSub Main\n" + kEnd + "\n", ""},
        {"empty section", "\n" + kBegin + "\n" + kEnd + "\n", ""},
        {"a marker inside a line is not a marker", "\n" + kBegin + "\n' " + kEnd + "\nkept\n" + kEnd + "\n",
         "' " + kEnd + "\nkept"},
    };
    for (const Case& c : cases)
    {
        // The row's description goes into the failure message, so a failing layout can be told
        // apart inside the loop.
        EXPECT_EQ(CScriptSections::FindSection(c.text, "EXPERIMENT DESIGN SCRIPT"), c.expected) << c.what;
    }
}

TEST(ScriptSections, ScriptLinesMapToFileLines)
{
    // Line 1 a note, 2 the design marker, 3-4 design, 5 its end, 6 the
    // protected marker, 7-8 protected; CR alone ends lines too.
    const std::string text = "note\r" + kBegin + "\rd1\rd2\r" + kEnd +
                             "\n********** !EXPERIMENT PROTECTED SCRIPT BEGIN! **********\np1\np2\n"
                             "********** !EXPERIMENT PROTECTED SCRIPT END! **********\n";
    const CScriptSections sections(text);
    // Design text comes first and protected text follows with no separator, so "d2" and "p1" meet
    // on one line; the design section's lone CR line ends come back as LF.
    EXPECT_EQ(sections.GetScriptText(), "d1\nd2p1\np2");
    const std::pair<int32_t, int32_t> lines[] = {{0, 0}, {1, 3}, {2, 4}, {3, 8}};
    for (const auto& [scriptLine, fileLine] : lines)
        EXPECT_EQ(sections.FileLineOf(scriptLine), fileLine) << scriptLine;
    // A complete layout gives error number 0, while a begin marker with no end and a file of only
    // white space each give their own number.
    EXPECT_EQ(sections.CheckLayout().number, 0);
    EXPECT_EQ(CScriptSections(kBegin + "\nx\n").CheckLayout().number, kScriptFileSectionNotEnded);
    EXPECT_EQ(CScriptSections(" \r\n").CheckLayout().number, kScriptFileEmpty);
}

// Each row appends a valid design section, so only the XML section can make the layout check fail.
// `report` holds the expected start of the message, matched as a prefix through rfind at position
// 0.
TEST(ScriptSections, AnXmlSectionThatDoesNotReadIsAFaultOfTheFile)
{
    const std::string design = Section("EXPERIMENT DESIGN SCRIPT", "Sub Main()\nEnd Sub");
    struct Case
    {
        const char* what;
        std::string text;
        const char* report; // empty: no fault
    } cases[] = {
        {"well-formed",
         Section("CLOCK INFO", "<ClockInfo/>") + Section("EXPERIMENT DATA SECTIONS", "<DataSections/>"), ""},
        {"only white space", Section("EXPERIMENT DATA SECTIONS", " \r\n\t"), ""},
        {"a less-than sign in a value",
         "note" + Section("EXPERIMENT DATA SECTIONS",
                          "<DataSections>\n<DataSection>\n<Text>a < b</Text>\n</DataSection>\n</DataSections>"),
         "The EXPERIMENT DATA SECTIONS section that begins on file line 2 is not well-formed XML: "},
        {"a clock section cut short", Section("CLOCK INFO", "<ClockInfo>\n<ClockIndex>0</ClockIndex>"),
         "The CLOCK INFO section that begins on file line 2 is not well-formed XML: "},
    };
    for (const Case& c : cases)
    {
        const ScriptFileError error = CScriptSections(c.text + design).CheckLayout();
        // An empty report means the row expects error number 0; the error text is printed if it is
        // not.
        if (!*c.report)
        {
            EXPECT_EQ(error.number, 0) << c.what << ": " << error.text;
            continue;
        }
        EXPECT_EQ(error.number, kScriptFileBadXml) << c.what;
        EXPECT_EQ(error.text.rfind(c.report, 0), 0u) << c.what << ": " << error.text;
    }
    // The line where reading stopped: the value's line.
    EXPECT_NE(CScriptSections(cases[2].text + design).CheckLayout().text.find(" on file line 5."),
              std::string::npos)
        << CScriptSections(cases[2].text + design).CheckLayout().text;
}

// The protected section comes before the design section in the file, yet the script text is "DP",
// design then protected. The clock section loads, while the data section with an unclosed element
// yields a value that tests false.
TEST(ScriptSections, ScriptTextIsDesignThenProtectedAndXmlSectionsLoad)
{
    const std::string text = Section("EXPERIMENT PROTECTED SCRIPT", "P") +
                             Section("EXPERIMENT DESIGN SCRIPT", "D") +
                             Section("CLOCK INFO", "<ClockInfo><ClockIndex>3</ClockIndex></ClockInfo>") +
                             Section("EXPERIMENT DATA SECTIONS", "<DataSections><broken></DataSections>");
    const CScriptSections sections(text);
    EXPECT_EQ(sections.GetScriptText(), "DP");
    ASSERT_TRUE(sections.GetClockInfo());
    EXPECT_EQ(sections.GetClockInfo().GetName(), "ClockInfo");
    EXPECT_FALSE(sections.GetDataSections()); // malformed XML is absent
    // An empty text has no clock section, so the accessor tests false.
    EXPECT_FALSE(CScriptSections("").GetClockInfo());
}

// Minor and service pack are not set and print as 0, the patch constant is an empty quoted string,
// and every line ends in CR LF.
TEST(RuntimeVersion, PreludeHasEightConstLinesWithTheVersion)
{
    CFileVersion2 version;
    version.m_nMajor = 3;
    version.m_nInternal = 3;
    version.m_nBuild = 60;
    version.m_nPersist = 301;
    const std::string prelude = BuildPrelude(version);
    EXPECT_EQ(prelude, "#Const RUNTIME_CONST_SUPPORTED = True\r\n"
                       "#Const RUNTIME_VERSION_MAJOR = 3\r\n"
                       "#Const RUNTIME_VERSION_MINOR = 0\r\n"
                       "#Const RUNTIME_VERSION_INTERNAL = 3\r\n"
                       "#Const RUNTIME_VERSION_BUILD = 60\r\n"
                       "#Const RUNTIME_VERSION_PATCH = \"\"\r\n"
                       "#Const RUNTIME_VERSION_SERVICEPACK = 0\r\n"
                       "#Const RUNTIME_VERSION_PERSIST = 301\r\n");
    // CountLineFeeds confirms one line per constant, eight in all.
    EXPECT_EQ(CountLineFeeds(prelude), 8);
    // A file without a version record leaves every field at 0.
    CFileVersion2 none;
    EXPECT_FALSE(none.Read("/nonexistent/TrialCore.so", true, true));
    EXPECT_EQ(none.m_nPersist, 0);
}

// Slashes, backslashes, colons, line breaks and wildcards are removed while dots and spaces stay,
// so "../../etc/passwd" keeps its four dots; ".." alone comes back empty.
TEST(ExperimentFileName, KeepsOnlyFileNameCharacters)
{
    EXPECT_EQ(ExperimentFileName("Stroop Task"), "Stroop Task");
    EXPECT_EQ(ExperimentFileName("../../etc/passwd"), "....etcpasswd");
    EXPECT_EQ(ExperimentFileName("C:\\x\\y"), "Cxy");
    EXPECT_EQ(ExperimentFileName(".."), "");
    EXPECT_EQ(ExperimentFileName("a\nb*?"), "ab");
    EXPECT_EQ(ExperimentFileName(""), "");
}

// Request 4044 writes the key only when the buffer has room for it plus a terminating zero, and
// then returns the key's length. A buffer exactly the key's length is left untouched and gets -1,
// as does request 4045.
TEST(HostString, AnswersTheUserSettingsKeyWhenItFits)
{
    const std::string key = "Halvane\\Quill\\User Settings";
    char buffer[64];
    // Filling the buffer with 'x' lets the test see that a refused request wrote nothing.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(AnswerHostString(4044, buffer, static_cast<uint16_t>(key.size())), -1);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(AnswerHostString(4045, buffer, sizeof buffer), -1);
    EXPECT_EQ(AnswerHostString(4044, buffer, static_cast<uint16_t>(key.size() + 1)),
              static_cast<int32_t>(key.size()));
    EXPECT_EQ(std::string(buffer), key);
}

} // namespace
