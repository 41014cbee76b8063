// TrialCore.so over the engine library Quill.so (this program exports no
// engine of its own): compile and run-time errors come back with the exact
// script line, number and text. Skipped while Quill.so does not provide the
// engine's functions yet.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "host/iquill_engine.h"
#include "platform/module/module.h"
#include "tests/e2e/in_process_engine.h"

namespace
{

std::string TrialcoreRealEngineSection(const std::string& name, const std::string& body)
{
    return "\n********** !" + name + " BEGIN! **********\n" + body + "\n********** !" + name +
           " END! **********\n";
}

std::string Script(const std::string& design)
{
    return TrialcoreRealEngineSection(
               "CLOCK INFO", "<ClockInfo><Description>Tessaly Primary Realtime Clock</Description>"
                             "<ClockIndex>0</ClockIndex><ClockGuid>{10343DBD-55BE-45c7-AA62-A5239F6918AB}"
                             "</ClockGuid></ClockInfo>") +
           TrialcoreRealEngineSection("EXPERIMENT DESIGN SCRIPT", design);
}

// Opens TrialCore in process over the engine library. When the library itself does not load, the
// test is skipped; any other failure to open fails it.
class RealEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!m_real.Open(TRIALCORE_MODULE_PATH, why))
        {
            if (!m_real.IsLibraryLoaded())
            {
                GTEST_SKIP() << "TrialCore.so does not load over Quill.so yet: " << why;
            }
            FAIL() << why;
        }
        m_engine = m_real.Engine();
        m_host = m_real.Host();
    }

    struct Result
    {
        bool succeeded = false;
        int32_t line = -1;
        int32_t number = -1;
        std::string text;
    };
    // Runs one design script and turns the engine's VARIANT_BOOL into a bool. Line, number and
    // text come straight from the engine's out parameters and stay -1 or empty unless set.
    Result Run(const std::string& design)
    {
        Result r;
        std::string files;
        tessaly::VARIANT_BOOL succeeded = tessaly::VariantFalse;
        m_engine->Run(Script(design).c_str(), &r.line, &r.number, &r.text, &files, &succeeded);
        r.succeeded = succeeded == tessaly::VariantTrue;
        return r;
    }

    e2e::InProcessEngine m_real;
    tessaly::IQuillEngine* m_engine = nullptr;
    tessaly::IQuillEngineHost* m_host = nullptr;
};

TEST_F(RealEngineTest, ACleanScriptRuns)
{
    const Result r =
        Run("Sub Main()\n    Dim i As Long\n    For i = 1 To 3\n        i = i\n    Next\nEnd Sub");
    EXPECT_TRUE(r.succeeded) << r.text;
    EXPECT_EQ(r.number, 0);
    // A clean run reports both line and number as 0.
    EXPECT_EQ(r.line, 0);
}

TEST_F(RealEngineTest, CompileErrorsReportTheScriptLine)
{
    int32_t line = -1;
    int32_t column = -1;
    std::string text;
    tessaly::VARIANT_BOOL succeeded = tessaly::VariantTrue;
    m_engine->Compile(Script("Sub Main()\n    Dim x As Long\n    x = (1 +\nEnd Sub").c_str(), &line, &column,
                      &text, &succeeded);
    EXPECT_EQ(succeeded, tessaly::VariantFalse);
    EXPECT_EQ(line, 3);
    EXPECT_FALSE(text.empty());

    const Result r = Run("\n\nSub Main(\nEnd Sub");
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.line, 3);
    EXPECT_NE(r.number, 0);
    EXPECT_FALSE(r.text.empty());
}

TEST_F(RealEngineTest, RunTimeErrorsReportLineNumberAndText)
{
    // Err.Raise comes back with its own number and description unchanged.
    Result r = Run("Sub Main()\n    Dim x As Long\n    Err.Raise 1234, , \"Custom failure\"\nEnd Sub");
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.line, 3);
    EXPECT_EQ(r.number, 1234);
    EXPECT_EQ(r.text, "Custom failure");
    const std::string output = m_real.DebugOutput();
    EXPECT_NE(output.find("Runtime Error (Line 3)"), std::string::npos) << output;

    r = Run("Sub Main()\n    Dim x As Double\n    x = 1\n    x = x / 0\nEnd Sub");
    EXPECT_EQ(r.line, 4);
    EXPECT_EQ(r.number, 11);
}

TEST_F(RealEngineTest, AFullDiskIsTheScriptsOwnErrorAndKeepsTheData)
{
    // A file-size limit with SIGXFSZ ignored stands in for a full disk.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("trialcore_full_" + std::to_string(::getpid()));
    // A per-process folder keeps parallel runs from sharing the data file.
    std::filesystem::create_directories(folder);
    const std::filesystem::path saved = std::filesystem::current_path();
    // The script opens "data.txt" by relative path, so the working directory must be the new
    // folder; it is restored before remove_all.
    std::filesystem::current_path(folder);
    // Without ignoring SIGXFSZ, a write past the limit would end the process instead of failing
    // with EFBIG.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit drops to 100 bytes; keeping the hard limit lets the later setrlimit
    // restore the old values.
    rlimit limit{100, old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const Result r = Run("Sub Main()\n    Open \"data.txt\" For Output As #1\n    Do\n"
                         "        Print #1, \"trial data\"\n    Loop\nEnd Sub");
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and handler are restored before the file is read back, so reading and cleanup run
    // under normal limits.
    std::signal(SIGXFSZ, oldHandler);
    std::ifstream in(folder / "data.txt", std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(folder);

    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.number, 61);
    // The text names the file and the system's reason; the file keeps its
    // whole lines (eight of 12 bytes under the 100-byte limit), no cut one.
    EXPECT_EQ(r.text,
              "Disk full: cannot write " + (folder / "data.txt").string() + ": " + std::strerror(EFBIG));
    EXPECT_EQ(r.line, 4);
    // Each Print writes "trial data" plus CR LF, 12 bytes. Eight lines make 96, and a ninth would
    // reach 108, past the limit.
    EXPECT_EQ(data.size(), 96u);
    EXPECT_EQ(data.substr(0, 12), "trial data\r\n");
}

} // namespace
