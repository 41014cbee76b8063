// The `quill` command as a user meets it: bad files, compile errors that only
// a whole compile finds, and a run whose data file fills the disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

class QuillCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("quill_cli_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "folder.bas");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_dir / name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name)
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Runs `prefix quill ARGS` in the test folder; the exit status and both
    // outputs together.
    int Quill(const std::string& args, std::string& output, const std::string& prefix = "")
    {
        std::string command =
            "cd '" + m_dir.string() + "' && " + prefix + " '" + QUILL_CLI_PATH + "' " + args + " >out.txt 2>&1";
        int status = std::system(("sh -c \"" + command + "\"").c_str());
        output = Read("out.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    fs::path m_dir;
};

} // namespace

TEST_F(QuillCommand, CheckFindsWhatRunWouldRefuse)
{
    Write("undefined.bas", "Option Explicit\nSub Main()\n    total = 1\nEnd Sub\n");
    Write("nomain.bas", "Sub Other()\nEnd Sub\n");
    Write("good.bas", "Option Explicit\nSub Main()\n    Dim total As Long\n    total = 1\nEnd Sub\n");
    struct
    {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        {"check undefined.bas", 1, "undefined.bas:3:5: error 1021: Variable not defined: total"},
        {"run undefined.bas", 1, "undefined.bas:3:5: error 1021: Variable not defined: total"},
        {"check nomain.bas", 1, "nomain.bas: error 35: no Sub Main without arguments"},
        {"check folder.bas", 1, "folder.bas: is a folder, not a script file"},
        {"run folder.bas", 1, "folder.bas: is a folder, not a script file"},
        {"check missing.bas", 1, "missing.bas: cannot read the file"},
        {"check good.bas", 0, ""},
    };
    for (const auto& c : cases)
    {
        std::string output;
        EXPECT_EQ(Quill(c.args, output), c.status) << c.args << "\n" << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << c.args << "\n" << output;
    }
}

TEST_F(QuillCommand, AFileRefusedForWritingIsNamedWithTheReason)
{
    // A link at the name is never written through, and a file with another
    // name is never appended to; the script reads which file and why, where
    // it read only "Path/File access error".
    Write("target.txt", "kept\n");
    Write("twin.txt", "kept\n");
    ASSERT_EQ(::symlink((m_dir / "target.txt").c_str(), (m_dir / "link.txt").c_str()), 0);
    ASSERT_EQ(::link((m_dir / "twin.txt").c_str(), (m_dir / "other.txt").c_str()), 0);
    const struct
    {
        const char* name;
        const char* mode;
        const char* why;
    } cases[] = {
        {"link.txt", "Output", "a symbolic link stands at its name, and a file is never written through one"},
        {"link.txt", "Append", "a symbolic link stands at its name, and a file is never written through one"},
        {"other.txt", "Append",
         "the file has other names (hard links), and a file is appended to only under a name of its own"},
    };
    for (const auto& c : cases)
    {
        Write("open.bas", std::string("Sub Main()\n    Open \"") + c.name + "\" For " + c.mode +
                              " As #1\n    Print #1, \"x\"\n    Close #1\nEnd Sub\n");
        std::string output;
        EXPECT_EQ(Quill("run open.bas", output), 1) << output;
        EXPECT_NE(output.find(std::string(": run-time error 75: Path/File access error: cannot open ") +
                              (m_dir / c.name).string() + " for writing: " + c.why),
                  std::string::npos)
            << c.name << " " << c.mode << "\n"
            << output;
        EXPECT_EQ(Read("target.txt"), "kept\n");
        EXPECT_EQ(Read("twin.txt"), "kept\n");
    }
}

TEST_F(QuillCommand, FullDiskIsARunTimeErrorAndKeepsTheData)
{
    // A file-size limit (one block) stands in for a full disk: the command
    // ignores the signal it raises and fails the write instead. Its own
    // output is far smaller. Each way of writing a line ends the data on a
    // whole line (12 bytes each), and the error names the file and the
    // system's reason.
    const struct
    {
        const char* writes;
        const char* line;
    } cases[] = {
        {"        Print #1, \"trial data\"\n", "trial data\r\n"},
        {"        Print #1, \"trial\";\n        Print #1, \" data\"\n", "trial data\r\n"},
        {"        Write #1, \"trial\", 12\n", "\"trial\",12\r\n"},
    };
    for (const auto& c : cases)
    {
        Write("fill.bas", std::string("Sub Main()\n    Open \"data.txt\" For Output As #1\n    Do\n") + c.writes +
                              "    Loop\nEnd Sub\n");
        std::string output;
        EXPECT_EQ(Quill("run fill.bas", output, "ulimit -f 1;"), 1) << output;
        const std::string file = (m_dir / "data.txt").string();
        EXPECT_NE(output.find(": run-time error 61: Disk full: cannot write " + file + ": File too large"),
                  std::string::npos)
            << output;
        std::string data = Read("data.txt");
        const std::string line = c.line;
        EXPECT_GE(data.size(), 512u - line.size()) << c.writes;
        EXPECT_EQ(data.size() % line.size(), 0u) << c.writes;
        EXPECT_EQ(data.substr(data.size() - line.size()), line) << c.writes;
    }
}
