// A real run through tessaly-run whose module folder holds a .qzn that is
// not a library, or one cut short: the run goes on without it, and its debug
// output names the file with the system's error number for it and the
// loader's own reason, before the script compiles.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

// A folder of its own: the program and TrialCore copied (each finds the
// modules in its own folder) and the modules linked, but for the one named,
// which the test writes itself.
void CopyTheProgram(const fs::path& folder, const fs::path& except = {})
{
    for (const auto& entry : fs::directory_iterator(kBin))
    {
        const fs::path& file = entry.path();
        if (file.filename() == except)
            continue;
        if (file.filename() == "tessaly-run" || file.filename() == "TrialCore.so")
            fs::copy_file(file, folder / file.filename());
        else if (file.extension() == ".qzn" || file.extension() == ".so")
            fs::create_symlink(file, folder / file.filename());
    }
}
} // namespace

TEST(ModuleReportRun, AQznThatIsNotALibraryIsNamedWithItsErrorAndTheLoadersReason)
{
    e2e::TempFolder t;
    CopyTheProgram(t.Path());
    e2e::WriteFile(t.Path() / "Broken.qzn", "not a library");
    e2e::WriteFile(t.Path() / "script.qzs", e2e::Sectioned("Sub Main()\r\n    Print \"Ran\"\r\nEnd Sub\r\n"));
    std::string output;
    ASSERT_EQ(e2e::RunCommand(
                  e2e::Quote(t.Path() / "tessaly-run") + " " + e2e::Quote(t.Path() / "script.qzs"), output),
              0)
        << output;
    EXPECT_TRUE(e2e::Contains(output, "Ran\n")) << output;
    EXPECT_TRUE(
        e2e::Contains(output, "WARNING: 'Broken.qzn' failed to load and is not included in the runtime "
                              "(load state/error = -1/" +
                                  std::to_string(ENOEXEC) + " version/expected = 0/301)\n"))
        << output;
    EXPECT_TRUE(e2e::Contains(output, "WARNING: 'Broken.qzn': " + (t.Path() / "Broken.qzn").string() + ": "))
        << output;
}

// The display's module that cannot load (not a library; cut short, as a
// copy that broke off leaves it) fails a script that uses its types to
// compile, and the run says first which module did not load and why; a
// file cut short never crashes the run.
TEST(ModuleReportRun, AModuleThatCannotLoadIsNamedBeforeTheScriptCompiles)
{
    const auto whole = static_cast<size_t>(fs::file_size(kBin / "VisualKit.qzn"));
    std::string bytes(whole, '\0');
    std::ifstream(kBin / "VisualKit.qzn", std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(whole));
    struct Case
    {
        const char* name;
        std::string content;
        std::string reason;
    };
    const Case cases[] = {
        // Longer than an ELF header, or the loader calls it too short.
        {"not a library", std::string(20, '-') + " text standing where a library should be " + std::string(20, '-'),
         "VisualKit.qzn: invalid ELF header"},
        // Cut in its code: the loader would map pages the file does not
        // hold and die of a bus error.
        {"cut in its code", bytes.substr(0, whole / 10), "VisualKit.qzn: the file is cut short ("},
        {"cut in half", bytes.substr(0, whole / 2), "VisualKit.qzn: the file is cut short ("},
        {"cut in its header", bytes.substr(0, 40), "VisualKit.qzn: the file is cut short ("},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        e2e::TempFolder t;
        CopyTheProgram(t.Path(), "VisualKit.qzn");
        e2e::WriteFile(t.Path() / "VisualKit.qzn", c.content);
        e2e::WriteFile(t.Path() / "script.qzs", e2e::Sectioned("Sub Main()\r\n    Dim info As DisplayDeviceInfo\r\n"
                                                               "    Print \"Ran\"\r\nEnd Sub\r\n"));
        std::string output;
        const int status = e2e::RunCommand(
            e2e::Quote(t.Path() / "tessaly-run") + " " + e2e::Quote(t.Path() / "script.qzs"), output);
        // Ended by itself with the compile failure, not by a signal.
        EXPECT_EQ(status, 1) << output;
        EXPECT_FALSE(e2e::Contains(output, "Ran\n")) << output;
        const size_t named = output.find("WARNING: 'VisualKit.qzn' failed to load and is not included in the "
                                         "runtime (load state/error = -1/" +
                                         std::to_string(ENOEXEC) + " version/expected = 0/301)\n");
        const size_t why = output.find("WARNING: 'VisualKit.qzn': " + t.Path().string() + "/" + c.reason);
        const size_t failed = output.find("1026");
        EXPECT_NE(named, std::string::npos) << output;
        EXPECT_NE(why, std::string::npos) << output;
        EXPECT_NE(failed, std::string::npos) << output;
        EXPECT_LT(named, failed) << output;
        EXPECT_LT(why, failed) << output;
    }
}
