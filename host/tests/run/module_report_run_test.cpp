// A real run through tessaly-run whose module folder holds a .qzn that is
// not a library: the run goes on without it, and its debug output names the
// file with the system's error number for it and the loader's own reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{
const fs::path kBin = RUN_BIN_DIR;
} // namespace

TEST(ModuleReportRun, AQznThatIsNotALibraryIsNamedWithItsErrorAndTheLoadersReason)
{
    // A folder of its own: the program and TrialCore copied (each finds the
    // modules in its own folder), the modules linked, and the broken file.
    e2e::TempFolder t;
    for (const auto& entry : fs::directory_iterator(kBin))
    {
        const fs::path& file = entry.path();
        if (file.filename() == "tessaly-run" || file.filename() == "TrialCore.so")
            fs::copy_file(file, t.Path() / file.filename());
        else if (file.extension() == ".qzn" || file.extension() == ".so")
            fs::create_symlink(file, t.Path() / file.filename());
    }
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
