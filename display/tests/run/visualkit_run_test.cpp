// VisualKit.qzn loaded by the real engine through tessaly-run: the run
// loads it beside BaseKit, and a wait that syncs its onset and offset with
// the vertical blank reaches the module's wait instead of failing for want
// of a display module. The exports other modules look up by name are there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/module/module.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{
const fs::path kBin = RUN_BIN_DIR;
} // namespace

TEST(VisualKitRun, SyncedWaitRunsWithTheModuleLoaded)
{
    const std::string design = "Sub Main()\r\n"
                               "    Dim w As New Wait\r\n"
                               "    w.Name = \"Synced\"\r\n"
                               "    w.Duration = 20\r\n"
                               "    w.OnsetSync = 1\r\n"
                               "    w.OffsetSync = 1\r\n"
                               "    w.Run\r\n"
                               "    Print \"Ran \" & (w.OnsetTime > 0)\r\n"
                               "    Print \"Palette \" & CPaletteIndex(\" 12 \")\r\n"
                               "End Sub\r\n";
    e2e::TempFolder t;
    e2e::WriteFile(t.Path() / "synced.qzs", e2e::Sectioned(design));
    std::string output;
    const int rc =
        e2e::RunCommand(e2e::Quote(kBin / "tessaly-run") + " " + e2e::Quote(t.Path() / "synced.qzs"), output);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_NE(output.find("Ran True\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("10072"), std::string::npos) << output;
    // The module's own declarations reach the script.
    EXPECT_NE(output.find("Palette 16777228\n"), std::string::npos) << output;
}

TEST(VisualKitRun, ExportsAreFoundThroughTheModulesOwnHandle)
{
    tessaly::Module module;
    ASSERT_TRUE(module.Open(kBin / "VisualKit.qzn"));
    for (const char* name :
         {"Init", "Register", "RuntimeCallback", "Term", "GetRuntimeVersionPersist",
          "qzxWaitForVerticalBlankOnDefaultDisplayDevice", "qzxGetDefaultDisplayDevice",
          "qzxGetVisualKitQzInstance", "qzxGetDisplayHWNDW", "qzxGetDisplayMonitorRectW",
          "qzxGetDisplayWindowScreenRectW", "qzxIsPointInExperimentWindow", "qzxMapExperimentCoordToScreen",
          "qzxMapScreenCoordToExperiment", "qzxCPaletteIndex", "qzxMoveWndRectOnScreen",
          "qzxRegisterDialogExtension", "qzxUnRegisterDialogExtension", "DefaultPortWndProc"})
        EXPECT_NE(module.Symbol(name), nullptr) << name;
    // Without a display the window lookup DesignKit makes answers "none".
    auto getWindow = module.SymbolAs<int32_t (*)(const char*, void**)>("qzxGetDisplayHWNDW");
    ASSERT_NE(getWindow, nullptr);
    void* window = nullptr;
    EXPECT_EQ(getWindow("", &window), 0);
    auto palette = module.SymbolAs<uint32_t (*)(const char*)>("qzxCPaletteIndex");
    EXPECT_EQ(palette(" 12 "), 0x0100000Cu);
}
