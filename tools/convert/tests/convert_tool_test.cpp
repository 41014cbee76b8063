// The command-line converter as a user runs it: exit status, messages and the
// files it leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "design/datafile/tests/support/log_fixture.h"

using namespace datafile_test;

namespace
{

struct ToolRun
{
    int status = -1;
    std::string output; // standard output and error together
};

ToolRun Convert(const std::string& arguments)
{
    ToolRun run;
    FILE* p = ::popen((std::string(TESSALY_CONVERT_PATH) + " " + arguments + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return run;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        run.output.append(buf, n);
    const int raw = ::pclose(p);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

class ConvertToolTest : public LogFolder
{
};

// The reference's row for a conversion's error number ("| N | text |", in the
// numbers a data file's conversion gives); empty when it has none.
std::string ReferenceRow(int number)
{
    std::ifstream in(REFERENCE_PATH);
    const std::string start = "| " + std::to_string(number) + " | ";
    bool inSection = false;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("### ", 0) == 0)
            inSection = line == "### Last-error numbers of DesignKit";
        else if (inSection && line.rfind(start, 0) == 0)
            return line;
    }
    return {};
}

// The message a conversion printed, with its number ("... (line 22; error 11)"),
// is the text the reference gives under that number, its fields filled in.
void ExpectTheReferenceGivesTheNumberOf(const std::string& output)
{
    const size_t error = output.rfind("; error ");
    ASSERT_NE(error, std::string::npos) << output;
    const int number = std::atoi(output.c_str() + error + 8);
    const size_t colon = output.find(": ", output.find("tessaly-convert: ") + 17);
    const std::string said = output.substr(colon + 2, output.rfind(" (line ", error) - colon - 2);
    std::string row = ReferenceRow(number);
    ASSERT_FALSE(row.empty()) << "the reference lists no error " << number;
    row = row.substr(row.find(" | ") + 3);
    row = row.substr(0, row.size() - 2);
    // The text up to its first field, and what follows the last.
    const size_t field = row.find('%');
    ASSERT_EQ(said.substr(0, field), row.substr(0, field)) << "error " << number;
    if (field != std::string::npos)
    {
        const std::string tail = row.substr(row.find_first_of("is", field) + 1);
        EXPECT_EQ(said.substr(said.size() - tail.size()), tail) << "error " << number;
    }
}

TEST_F(ConvertToolTest, ConvertsALogIntoAFileAnIndependentReaderOpens)
{
    WriteLogFile(Path("run 1.txt"), Header() + Frame(3, {"Stim.RT: 500", "Word: Grüße"}, "\t\t") +
                                        Frame(2, {"BlockList: 1"}, "\t") + SessionFrame());
    const ToolRun run = Convert("-e '" + Path("run 1.txt") + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("converted into"), std::string::npos) << run.output;
    EXPECT_EQ(ReadUtf16File(Path("run 1-Export.txt")),
              "ExperimentName\tSubject\tSession\tBlock\tBlockList\tTrial\tStim.RT\tWord\r\n"
              "Stroop\t7\t2\t1\t1\t1\t500\tGrüße\r\n");
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";
    const std::string out = RunPython(
        "import olefile\no = olefile.OleFileIO('" + Path("run 1.tsdx3") +
        "')\nprint(len(o.listdir()), o.exists('1/stream_data'), o.exists('stream_recordformat'))\n");
    EXPECT_EQ(out, "9 True True\n");
}

TEST_F(ConvertToolTest, EachKindOfEndHasItsStatusAndMessage)
{
    const std::string h = Header();
    struct Case
    {
        const char* what;
        std::string text;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"malformed", h + Frame(3, {"Stim.RT: 1", "Bad Name: 2"}, "\t\t") + SessionFrame(), 1,
         "invalid variable name. (line 20, in the frame whose level label is on line 17; error 78)"},
        {"cut by a crash", h + Frame(3, {"Stim.RT: 1"}, "\t\t") + "\t\tLevel: 3\n\t\t*** LogFr", 2,
         "written: "},
        {"not a log", "hello\n", 1, "expected header start tag. (line 1; error 60)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteLogFile(Path("run.txt"), c.text);
        const ToolRun run = Convert("-q " + Path("run.txt"));
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        ExpectTheReferenceGivesTheNumberOf(run.output);
        std::filesystem::remove(Path("run.tsdx3"));
    }
    EXPECT_EQ(Convert(Path("missing.txt")).status, 1);
    EXPECT_EQ(Convert("--bogus x").status, 64);
    EXPECT_EQ(Convert("").status, 64);
}

// A log cut short (a run killed), with and without the frames its run still
// had open beside it: the converter's message reaches the user whole, long
// as it is, then what was written.
TEST_F(ConvertToolTest, TheMessageForACutLogIsWhole)
{
    const std::string complete = Header() + Frame(3, {"Stim.RT: 1"}, "\t\t");
    WriteLogFile(Path("complete.txt"), complete);
    const size_t logged = ReadBytes(Path("complete.txt")).size();
    // The open frames as the end of the run would log them, without the
    // log's byte-order mark.
    WriteLogFile(Path("frames.txt"), Frame(2, {"BlockList: 1"}, "\t") + SessionFrame());
    const std::string frames = ReadBytes(Path("frames.txt")).substr(2);
    struct Case
    {
        const char* what;
        bool openFrames;
        std::string says;
    };
    const Case cases[] = {
        {"the open frames lost", false,
         "Error occurred reading text file - the file ends before the frame of level 1 (the log was cut "
         "short, "
         "for instance by a crash). Every complete frame up to line 21 was converted; the session takes its "
         "experiment, subject and session from the header. (line 22; error 11)\n"},
        {"the open frames beside it", true,
         "Error occurred reading text file - the file ends before the frame of level 1 (the log was cut "
         "short, "
         "for instance by a crash). Every complete frame up to line 21 was converted, with the frames the "
         "run "
         "still had open (the session's and the outer levels' attributes) from the file beside the log. "
         "(line "
         "22; error 12)\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteLogFile(Path("run.txt"), complete + "\t\tLevel: 3\n\t\t*** LogFr");
        std::filesystem::remove(Path("run.txt.open-frames"));
        if (c.openFrames)
            std::ofstream(Path("run.txt.open-frames"), std::ios::binary)
                << std::to_string(logged) + " " + std::to_string(frames.size()) + "\n" + frames;
        const ToolRun run = Convert("-q -e " + Path("run.txt"));
        EXPECT_EQ(run.status, 2) << run.output;
        ExpectTheReferenceGivesTheNumberOf(run.output);
        EXPECT_EQ(run.output, "tessaly-convert: " + Path("run.txt") + ": " + c.says +
                                  "tessaly-convert: " + Path("run.txt") + ": written: " + Path("run.tsdx3") +
                                  " and " + Path("run-Export.txt") + "\n");
    }
}

// A file that cannot be written is named with the system's reason: a full
// disk (a file-size limit stands in for one) and a missing folder need
// different mending. Nothing is left under either name.
TEST_F(ConvertToolTest, AFailedWriteNamesTheFileAndTheReason)
{
    WriteLogFile(Path("run.txt"), Header() + Frame(3, {"Stim.RT: 500"}, "\t\t") +
                                      Frame(2, {"BlockList: 1"}, "\t") + SessionFrame());
    struct Case
    {
        const char* what;
        std::string command;
        std::string says;
    };
    const Case cases[] = {
        {"full disk",
         "sh -c \"ulimit -f 0; exec " + std::string(TESSALY_CONVERT_PATH) + " -q -e '" + Path("run.txt") +
             "'\"",
         "(writing " + Path("run.tsdx3") + ": " + std::strerror(EFBIG) + "; line "},
        {"missing folder",
         std::string(TESSALY_CONVERT_PATH) + " -q -x '" + Path("none/run-Export.txt") + "' '" +
             Path("run.txt") + "'",
         "(writing " + Path("none/run-Export.txt") + ": " + std::strerror(ENOENT) + "; line "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FILE* p = ::popen((c.command + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string output;
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            output.append(buf, n);
        const int raw = ::pclose(p);
        ASSERT_TRUE(WIFEXITED(raw)) << output;
        EXPECT_EQ(WEXITSTATUS(raw), 1) << output;
        EXPECT_NE(output.find("Error occurred trying to write to the TSDX file. " + c.says),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("; error 48)"), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(Path("run.tsdx3")));
        for (const auto& entry : std::filesystem::directory_iterator(Path("")))
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

// A log named so long (by hand, or by another program) that its binary data
// file's temporary name does not fit: the message names the file and the
// system's reason, and nothing is left.
TEST_F(ConvertToolTest, ABinaryDataFileThatCannotBeCreatedIsNamedWithTheReason)
{
    const long limit = ::pathconf(Path("").c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 64);
    const std::string stem(static_cast<size_t>(limit) - 8, 'n');
    WriteLogFile(Path(stem + ".txt"), Header() + Frame(3, {"Stim.RT: 500"}, "\t\t") +
                                          Frame(2, {"BlockList: 1"}, "\t") + SessionFrame());
    const ToolRun run = Convert("-q '" + Path(stem + ".txt") + "'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Error occurred trying to create TSDX file - invalid name. (writing " +
                              Path(stem + ".tsdx3") + ": " + std::strerror(ENAMETOOLONG) + "; line "),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("; error 44)"), std::string::npos) << run.output;
    for (const auto& entry : std::filesystem::directory_iterator(Path("")))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tsdx3")) << entry.path();
}

} // namespace

// A log whose own disk is full converts into a folder elsewhere: both files
// land there under the log's name, nothing beside the log; a folder that is
// missing or is a file is refused before anything is written.
TEST_F(ConvertToolTest, AnOutputFolderTakesTheFilesNamedAfterTheLog)
{
    WriteLogFile(Path("run.txt"), Header() + Frame(3, {"Stim.RT: 500"}, "\t\t") +
                                      Frame(2, {"BlockList: 1"}, "\t") + SessionFrame());
    std::filesystem::create_directory(Path("room"));
    const ToolRun run = Convert("-q -e -d '" + Path("room") + "' '" + Path("run.txt") + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(
        run.output.find("converted into " + Path("room/run.tsdx3") + " and " + Path("room/run-Export.txt")),
        std::string::npos)
        << run.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(Path("room/run.tsdx3")));
    EXPECT_EQ(ReadUtf16File(Path("room/run-Export.txt")).substr(0, 14), "ExperimentName");
    EXPECT_FALSE(std::filesystem::exists(Path("run.tsdx3")));
    EXPECT_FALSE(std::filesystem::exists(Path("run-Export.txt")));

    const struct
    {
        const char* folder;
        const char* says;
    } refused[] = {{"none", "none: no such folder"}, {"run.txt", "run.txt: is not a folder"}};
    for (const auto& r : refused)
    {
        const ToolRun bad = Convert("-q -e -d '" + Path(r.folder) + "' '" + Path("run.txt") + "'");
        EXPECT_EQ(bad.status, 64) << r.folder;
        EXPECT_NE(bad.output.find(r.says), std::string::npos) << bad.output;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("run.tsdx3")));
    EXPECT_NE(Convert("--help").output.find("-d, --output-folder DIR"), std::string::npos);
}

// Only the export fails (a folder stands at its name): the binary file is
// whole and kept, and the message says it was written.
TEST_F(ConvertToolTest, AnExportThatAloneFailsKeepsTheDataFileAndSaysSo)
{
    WriteLogFile(Path("run.txt"), Header() + Frame(3, {"Stim.RT: 500"}, "\t\t") +
                                      Frame(2, {"BlockList: 1"}, "\t") + SessionFrame());
    std::filesystem::create_directory(Path("run-Export.txt"));
    const ToolRun run = Convert("-q -e '" + Path("run.txt") + "'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("(writing " + Path("run-Export.txt") + ": " + std::strerror(EISDIR)),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("written: " + Path("run.tsdx3") + " (not its export)"), std::string::npos)
        << run.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(Path("run.tsdx3")));
}
