// VisualKit.qzn loaded by the real engine through tessaly-run: the run
// loads it beside BaseKit, and a wait that syncs its onset and offset with
// the vertical blank reaches the module's wait instead of failing for want
// of a display module. The exports other modules look up by name are there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/module/module.h"
#include "platform/xml/xml_document.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

using RenderMediaFileFn = int32_t (*)(const char*, const char*, const char*);

// The export's report of a one-second movie made with the encoder, read
// with an empty codec map and the options of a user folder of the test's
// own: the defaults. False when there is none.
bool RenderedReportOf(RenderMediaFileFn render, const fs::path& folder, const std::string& encoder,
                      tessaly::xml::XmlDocument& document)
{
    e2e::WriteFile(folder / "map.xml", "<CodecMap><Extensions/></CodecMap>");
    const fs::path movie = folder / "clip.mp4";
    std::string output;
    if (e2e::RunCommand(
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 "
            "-c:v " +
                encoder + " " + e2e::Quote(movie),
            output) != 0)
        return false;
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    const fs::path report = folder / "clip-report.xml";
    const int32_t result = render(movie.c_str(), (folder / "map.xml").c_str(), report.c_str());
    if (saved)
        ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    return result == 0 && document.LoadFile(report.string());
}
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
    for (const char* name : {"Init",
                             "Register",
                             "RuntimeCallback",
                             "Term",
                             "GetRuntimeVersionPersist",
                             "qzxWaitForVerticalBlankOnDefaultDisplayDevice",
                             "qzxGetDefaultDisplayDevice",
                             "qzxGetVisualKitQzInstance",
                             "qzxGetDisplayHWNDW",
                             "qzxGetDisplayMonitorRectW",
                             "qzxGetDisplayWindowScreenRectW",
                             "qzxIsPointInExperimentWindow",
                             "qzxMapExperimentCoordToScreen",
                             "qzxMapScreenCoordToExperiment",
                             "qzxCPaletteIndex",
                             "qzxMoveWndRectOnScreen",
                             "qzxRegisterDialogExtension",
                             "qzxUnRegisterDialogExtension",
                             "DefaultPortWndProc",
                             "GetExperimentAdvisorModuleDefinitions",
                             "RegisterExperimentAdvisorModuleListeners",
                             "FakePopupMenu",
                             "RenderMediaFileW"})
        EXPECT_NE(module.Symbol(name), nullptr) << name;
    // Without a display the window lookup DesignKit makes answers "none".
    auto getWindow = module.SymbolAs<int32_t (*)(const char*, void**)>("qzxGetDisplayHWNDW");
    ASSERT_NE(getWindow, nullptr);
    void* window = nullptr;
    EXPECT_EQ(getWindow("", &window), 0);
    auto palette = module.SymbolAs<uint32_t (*)(const char*)>("qzxCPaletteIndex");
    EXPECT_EQ(palette(" 12 "), 0x0100000Cu);
}

TEST(VisualKitRun, AdvisorAndPopupExportsAnswerThroughTheModulesOwnHandle)
{
    tessaly::Module module;
    ASSERT_TRUE(module.Open(kBin / "VisualKit.qzn"));

    // The advisor's look-up: the display's twelve definitions appended to
    // the root it passes.
    auto definitions =
        module.SymbolAs<int32_t (*)(tessaly::xml::XmlNode*)>("GetExperimentAdvisorModuleDefinitions");
    ASSERT_NE(definitions, nullptr);
    EXPECT_EQ(definitions(nullptr), -1);
    tessaly::xml::XmlDocument document;
    tessaly::xml::XmlNode root = document.CreateElement("ExperimentAdvisorModuleDefinitions");
    ASSERT_TRUE(document.SetDocumentElement(root));
    EXPECT_EQ(definitions(&root), 12);
    EXPECT_EQ(root.SelectNodes("ExperimentAdvisorModuleDefinition").size(), 12u);

    auto listeners = module.SymbolAs<int32_t (*)(void*)>("RegisterExperimentAdvisorModuleListeners");
    ASSERT_NE(listeners, nullptr);
    EXPECT_EQ(listeners(nullptr), -1);

    // The popup: a menu without items shows nothing. (One with items would
    // start the display back-end, whose threads must not outlive the
    // module; the window itself is tried in process.)
    struct Item
    {
        uint32_t id, flags;
        const char* text;
    };
    struct Menu
    {
        int32_t count;
        const Item* items;
    };
    auto popup =
        module.SymbolAs<void* (*)(const Menu*, uint32_t, int32_t, int32_t, void*, void*)>("FakePopupMenu");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup(nullptr, 0, 0, 0, nullptr, nullptr), nullptr);
    const Item items[] = {{1, 0, "Open"}, {2, 0, nullptr}};
    const Menu broken{-3, items};
    EXPECT_EQ(popup(&broken, 0, 0, 0, nullptr, nullptr), nullptr);
}

TEST(VisualKitRun, TheMediaReportExportRendersWithTheRenderersBesideTheModule)
{
    tessaly::Module module;
    ASSERT_TRUE(module.Open(kBin / "VisualKit.qzn"));
    auto render = module.SymbolAs<RenderMediaFileFn>("RenderMediaFileW");
    ASSERT_NE(render, nullptr);
    e2e::TempFolder t;
    EXPECT_EQ(render(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(render("a.mp4", "", "r.xml"), -2);
    tessaly::xml::XmlDocument document;
    ASSERT_TRUE(RenderedReportOf(render, t.Path(), "mpeg4", document));
    const auto reports = document.AsNode().SelectNodes("MediaFile/Reports/Report");
    ASSERT_EQ(reports.size(), 2u);
    // The video renderer of ClipRender, loaded from beside the module, is
    // in the video rendering's graph.
    EXPECT_FALSE(reports[0]
                     .SelectNodes("FilterBlocks/FilterBlock[Source='{766F6EF0-4D73-4D84-8669-58190D178A1F}']")
                     .empty())
        << document.SaveToText();
}

// The media load report builds the graph a movie's run builds: a movie that
// plays through the media graph is reported as rendered, without errors.
TEST(VisualKitRun, TheMediaReportOfAMovieThatPlaysThroughTheGraphHasNoErrors)
{
    tessaly::Module module;
    ASSERT_TRUE(module.Open(kBin / "VisualKit.qzn"));
    auto render = module.SymbolAs<RenderMediaFileFn>("RenderMediaFileW");
    ASSERT_NE(render, nullptr);
    e2e::TempFolder t;
    tessaly::xml::XmlDocument document;
    ASSERT_TRUE(RenderedReportOf(render, t.Path(), "libx264 -pix_fmt yuv420p", document));
    const auto reports = document.AsNode().SelectNodes("MediaFile/Reports/Report");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].SelectSingleNode("NumErrors").GetText(), "0") << document.SaveToText();
    EXPECT_EQ(document.SaveToText().find("Unable to render video"), std::string::npos)
        << document.SaveToText();
}
