// The dump line writer: lines to the file and the debug output, a file made
// anew, and a file-size limit that never leaves half a line.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/runtime/module_singletons.h"
#include "core/script/debug.h"
#include "display/engine/runtime_logger.h"
#include "display/engine/tests/support/display_fixture.h"

namespace fs = std::filesystem;

namespace
{

class RuntimeLoggerTest : public displaytest::DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        m_dir = fs::temp_directory_path() / ("logger_test_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        fs::remove_all(m_dir);
        ReleaseDebugObject();
        DisplayTest::TearDown();
    }
    static std::string ReadAll(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Collects what the debug object prints into lines until StopCollecting.
    static void Collect(void* data, const char* text)
    {
        static_cast<std::vector<std::string>*>(data)->push_back(text);
    }
    static int CollectPrinted(std::vector<std::string>& lines)
    {
        return qzxGetDebugObjectPtr(true)->RegisterPrintCallback(&Collect, &lines);
    }
    static int StopCollecting(std::vector<std::string>& lines)
    {
        return qzxGetDebugObjectPtr(true)->UnRegisterPrintCallback(&Collect, &lines);
    }
    fs::path m_dir;
};

TEST_F(RuntimeLoggerTest, LinesGoToFileAndDebugOutput)
{
    const fs::path file = m_dir / "dump.txt";
    {
        std::ofstream old(file);
        old << "an earlier run's much longer dump text\n";
    }
    std::vector<std::string> printed;
    const int registered = CollectPrinted(printed);
    ASSERT_EQ(registered, 1);
    {
        CRuntimeLogger logger(true, file.string());
        EXPECT_TRUE(logger.HasFile());
        logger.Print("Flip %i, %I64d", 3, int64_t(16667));
        logger.Print("");
        logger.Print("end");
    }
    EXPECT_EQ(StopCollecting(printed), 1);
    EXPECT_EQ(ReadAll(file), "Flip 3, 16667\nend\n");
    EXPECT_EQ(printed, (std::vector<std::string>{"Flip 3, 16667", "end"}));
}

TEST_F(RuntimeLoggerTest, NoFileNameWritesNoFileAndUnwritableFolderFails)
{
    CRuntimeLogger none(false, "");
    EXPECT_FALSE(none.HasFile());
    EXPECT_FALSE(none.HasFailed());
    none.Print("nowhere %i", 1);

    CRuntimeLogger missing(false, (m_dir / "no" / "such" / "dump.txt").string());
    EXPECT_FALSE(missing.HasFile());
    EXPECT_TRUE(missing.HasFailed());
    missing.Print("still no crash");
}

// A dump whose file is refused (a link at its name) says so once in the
// debug output, and the file the link leads to keeps its bytes.
TEST_F(RuntimeLoggerTest, ARefusedFileIsSaidInTheDebugOutput)
{
    const fs::path file = m_dir / "flips.txt";
    std::ofstream(m_dir / "elsewhere") << "someone else's";
    fs::create_symlink(m_dir / "elsewhere", file);
    std::vector<std::string> printed;
    const int registered = CollectPrinted(printed);
    ASSERT_EQ(registered, 1);
    {
        CRuntimeLogger logger(false, file.string());
        EXPECT_TRUE(logger.HasFailed());
        logger.Print("not written");
    }
    EXPECT_EQ(StopCollecting(printed), 1);
    EXPECT_EQ(printed, (std::vector<std::string>{"The file \"" + file.string() +
                                                 "\" is not written: a symbolic link stands at its name, and a "
                                                 "file is never written through one"}));
    EXPECT_EQ(ReadAll(m_dir / "elsewhere"), "someone else's");
}

TEST_F(RuntimeLoggerTest, FileSizeLimitLeavesOnlyWholeLines)
{
    const fs::path file = m_dir / "limited.txt";
    // The limit applies to the whole process: the writing happens in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CRuntimeLogger logger(false, file.string());
        for (int i = 0; i < 50; ++i)
            logger.Print("line %03i of the dump", i); // 21 bytes each
        ::_exit(logger.HasFailed() && !logger.HasFile() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = ReadAll(file);
    EXPECT_EQ(text.size(), 84u); // four whole lines fit under 100 bytes
    EXPECT_EQ(text.back(), '\n');
}

} // namespace
