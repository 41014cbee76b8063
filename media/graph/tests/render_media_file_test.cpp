// The load report of a media file for outside programs: its results for
// missing and unreadable inputs, the two renderings and the options that
// shape the report, and a report that cannot be written whole.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

#include "common/persist_xml.h"
#include "media/graph/render_media_file.h"
#include "media/graph/tests/graph_fixture.h"

using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{
using RenderMediaFileTest = GraphFixture;

// Reads the file's bytes unchanged, so a report can be compared byte for byte with its earlier
// text.
std::string ReportFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each Report's ProcessVideo and ProcessAudio, as "10 01".
std::string Renderings(const std::filesystem::path& path)
{
    // The text is "unreadable" when the file is missing or does not parse, so such a report never
    // matches an expected "" (no reports). For two reports with ProcessVideo 1 and ProcessAudio 0,
    // then 0 and 1, it is "10 01"; a missing element shows as "?".
    XmlDocument document;
    if (!document.LoadFile(path.string()))
        return "unreadable";
    std::string text;
    for (const XmlNode& report : document.AsNode().SelectNodes("MediaFile/Reports/Report"))
        text += (text.empty() ? "" : " ") + PersistXML_GetText(report, "ProcessVideo", "?") +
                PersistXML_GetText(report, "ProcessAudio", "?");
    return text;
}
} // namespace

TEST_F(RenderMediaFileTest, MissingAndUnreadableInputsGiveTheirResults)
{
    // An empty Extensions list is enough for a codec map that loads, so only the argument under
    // test decides each case.
    WriteMap("<Extensions/>");
    const std::string map = CZvkGraphBuilder::GetCodecMapPath();
    const std::string broken = (m_folder / "broken.xml").string();
    // The elements are left unclosed, so the map does not parse; absent.xml is never created.
    std::ofstream(broken) << "<CodecMap><Extensions>";
    const std::string report = (m_folder / "report.xml").string();
    const std::string absent = (m_folder / "absent.xml").string();
    // The first null or empty argument decides the result: {"movie.mp4", "", ""} gives
    // kRenderNoCodecMapPath, not kRenderNoReportPath, so the map is checked before the report.
    struct RenderCase
    {
        const char* media;
        const char* map;
        const char* report;
        int32_t result;
    } cases[] = {
        {nullptr, nullptr, nullptr, mediagraph::kRenderNoMediaPath},
        {"", map.c_str(), report.c_str(), mediagraph::kRenderNoMediaPath},
        {"movie.mp4", nullptr, report.c_str(), mediagraph::kRenderNoCodecMapPath},
        {"movie.mp4", "", "", mediagraph::kRenderNoCodecMapPath},
        {"movie.mp4", map.c_str(), nullptr, mediagraph::kRenderNoReportPath},
        {"movie.mp4", map.c_str(), "", mediagraph::kRenderNoReportPath},
        {"movie.mp4", broken.c_str(), report.c_str(), mediagraph::kRenderCodecMapUnreadable},
        {"movie.mp4", absent.c_str(), report.c_str(), mediagraph::kRenderCodecMapUnreadable},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(mediagraph::RenderMediaFile(c.media, c.map, c.report), c.result)
            << (c.media ? c.media : "(null)") << " " << (c.map ? c.map : "(null)");
        // No case creates report.xml, not even those that pass its path, so every one of these
        // results comes before anything is written.
        EXPECT_FALSE(std::filesystem::exists(report)) << "no report written";
    }
}

TEST_F(RenderMediaFileTest, TheFileIsRenderedForVideoThenForAudioAsTheOptionsSay)
{
    const std::string movie = Make("clip.mp4", kMovieArguments);
    // The cases below need a clip that exists, so the test stops here when it could not be made.
    ASSERT_FALSE(movie.empty());
    WriteMap("<Extensions/>");
    const std::string map = CZvkGraphBuilder::GetCodecMapPath();
    struct OptionsCase
    {
        const char* options; // null: no options file
        const char* media;
        const char* renderings;
    } cases[] = {
        {nullptr, "clip.mp4", "10 01"},
        {"<Options><SkipAudio>yes</SkipAudio></Options>", "clip.mp4", "10"},
        {"<Options><CreateAudioVideoReport>no</CreateAudioVideoReport></Options>", "clip.mp4", ""},
        // Nothing to render (a source that cannot load fails without a
        // message): the reports are saved all the same.
        {nullptr, "missing.mp4", "10 01"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options ? c.options : "no options");
        // Removed on each pass, so one case's options never carry over into the next case.
        std::filesystem::remove(CZvkGraphBuilder::GetOptionsPath());
        if (c.options)
            std::ofstream(CZvkGraphBuilder::GetOptionsPath()) << c.options;
        const auto report = m_folder / "clip-report.xml";
        // Removed so that Renderings reads only the report this call wrote.
        std::filesystem::remove(report);
        ASSERT_EQ(mediagraph::RenderMediaFile((m_folder / c.media).c_str(), map.c_str(), report.c_str()),
                  mediagraph::kRenderReportSaved);
        EXPECT_EQ(Renderings(report), c.renderings);
        XmlDocument document;
        ASSERT_TRUE(document.LoadFile(report.string()));
        const auto reports = document.AsNode().SelectNodes("MediaFile/Reports/Report");
        // Only the clip that exists is expected to report "1" for video and audio; missing.mp4
        // still gets reports, each with "0".
        const std::string found = std::string(c.media) == "clip.mp4" ? "1" : "0";
        // With CreateAudioVideoReport "no" there are no Report nodes, and this loop checks
        // nothing.
        for (const XmlNode& r : reports)
        {
            EXPECT_EQ(PersistXML_GetText(r, "HasVideo", ""), found);
            EXPECT_EQ(PersistXML_GetText(r, "HasAudio", ""), found);
        }
    }
}

TEST_F(RenderMediaFileTest, AReportThatCannotBeWrittenWholeLeavesTheEarlierOne)
{
    const std::string movie = Make("clip.mp4", kMovieArguments);
    ASSERT_FALSE(movie.empty());
    WriteMap("<Extensions/>");
    const std::string map = CZvkGraphBuilder::GetCodecMapPath();
    // No folder for it: not saved.
    EXPECT_EQ(mediagraph::RenderMediaFile(movie.c_str(), map.c_str(), (m_folder / "no/report.xml").c_str()),
              mediagraph::kRenderReportNotSaved);

    // A full disk: files may grow to 300 bytes, a report is far larger.
    const auto report = m_folder / "report.xml";
    // The earlier report is small, so it fits under the 300-byte limit set below.
    std::ofstream(report) << "<MediaFile/>";
    const std::string earlier = ReportFileText(report);
    // Names are sorted so that the comparison does not hang on the order the folder is listed in;
    // a temporary file left behind shows up as an extra name.
    auto entries = [this]
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = entries();
    rlimit saved{};
    // Saved so that the limit can be put back after the call.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the test
    // process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered and the hard limit is kept, so setrlimit can raise it back to
    // the saved value.
    small.rlim_cur = 300;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is held, and the limit and signal are restored, before any expectation runs, so
    // no failing check can leave them changed.
    const int32_t result = mediagraph::RenderMediaFile(movie.c_str(), map.c_str(), report.c_str());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, mediagraph::kRenderReportNotSaved);
    // The earlier report must be untouched, byte for byte, after the failed save.
    EXPECT_EQ(ReportFileText(report), earlier);
    EXPECT_EQ(entries(), before) << "no temporary file left";
}
