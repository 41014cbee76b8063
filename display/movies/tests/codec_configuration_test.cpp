// The codec configuration of the user's folder: the player an extension
// goes to, the decoder, blacklist and DMO entries, and the options with
// the context values that override them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/object/rte_object.h"
#include "display/engine/tests/support/display_fixture.h"
#include "display/movies/tests/support/movie_fixtures.h"
#include "media/codecmap/codec_configuration.h"

namespace
{

// Class-id texts as the codec map files hold them. kFFmpeg is the value the builder treats as the
// FFmpeg marker, kSource is used as a source filter and kH264 as a subtype key.
constexpr const char* kFFmpeg = "{777B09FE-3980-4F01-BD77-F7F9A08A9594}";
constexpr const char* kSource = "{E436EBB5-524F-11CE-9F53-0020AF0BA770}";
constexpr const char* kH264 = "{34363248-0000-0010-8000-00AA00389B71}";

// The return value of ParseCanonicalGuid is ignored, so a text it cannot read yields whatever the
// parse left in the value.
GUID Id(const char* text)
{
    GUID id{};
    ParseCanonicalGuid(text, id);
    return id;
}

class CodecConfigurationTest : public displaytest::DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        // Each test gets a data folder named after itself, so the map and options files one test
        // writes are never read by another.
        m_home = movietest::FixtureFolder() + "/xdg-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(m_home);
        // The earlier value and whether it existed are kept apart, because an unset variable and
        // an empty one differ and TearDown must restore whichever it was.
        const char* old = std::getenv("XDG_DATA_HOME");
        m_old = old ? old : "";
        m_hadOld = old != nullptr;
        // The builder's paths are derived from XDG_DATA_HOME, so it must be set before the
        // configuration folder below is made.
        setenv("XDG_DATA_HOME", m_home.c_str(), 1);
        std::filesystem::create_directories(CZvkGraphBuilder::GetConfigurationFolder());
    }
    void TearDown() override
    {
        // Restores the variable exactly as SetUp found it: set to its old text, or unset again.
        if (m_hadOld)
            setenv("XDG_DATA_HOME", m_old.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        DisplayTest::TearDown();
    }
    static void Write(const std::string& path, const std::string& text)
    {
        // The temporary stream closes and flushes at the end of the statement, so the file is
        // complete before the next builder is constructed and reads it.
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string m_home;
    std::string m_old;
    bool m_hadOld = false;
};

TEST_F(CodecConfigurationTest, TheFolderIsTheToolsOwnUnderTheUsersData)
{
    // Both paths follow XDG_DATA_HOME as set in SetUp, under one fixed subfolder chain, and differ
    // only in the file name.
    EXPECT_EQ(CZvkGraphBuilder::GetCodecMapPath(), m_home + "/Zvk/Tessaly/3.0/Mapwright/CodecMap.xml");
    EXPECT_EQ(CZvkGraphBuilder::GetOptionsPath(), m_home + "/Zvk/Tessaly/3.0/Mapwright/Options.xml");
}

TEST_F(CodecConfigurationTest, WithoutAMapEveryExtensionGoesToFFmpeg)
{
    // Constructed before any map is written, so every lookup falls back: FFmpeg for each extension
    // and nothing blacklisted.
    CZvkGraphBuilder none;
    EXPECT_FALSE(none.HasCodecMap());
    EXPECT_TRUE(none.UsesFFmpegForExtension(".avi"));
    EXPECT_FALSE(none.IsBlacklisted(Id(kSource)));
    // A map that does not parse counts as no map at all, the same as a missing file.
    Write(CZvkGraphBuilder::GetCodecMapPath(), "<CodecMap><Extensions>"); // not well formed
    CZvkGraphBuilder broken;
    EXPECT_FALSE(broken.HasCodecMap());
    EXPECT_TRUE(broken.UsesFFmpegForExtension(".avi"));
}

TEST_F(CodecConfigurationTest, ExtensionsChooseThePlayer)
{
    // The entries cover a case-only duplicate, an id that does not parse, an all-zero id and an
    // extension text containing quotes, to show how each is matched.
    Write(CZvkGraphBuilder::GetCodecMapPath(),
          std::string("<CodecMap><Extensions>") + "<Extension><When>.avi</When><Use>" + kSource +
              "</Use></Extension>" + "<Extension><When>.AVI</When><Use>" + kFFmpeg + "</Use></Extension>" +
              "<Extension><When>.mp4</When><Use>" + kFFmpeg + "</Use></Extension>" +
              "<Extension><When>.mkv</When><Use>not a class id</Use></Extension>" +
              "<Extension><When>.zero</When><Use>{00000000-0000-0000-0000-000000000000}</Use></Extension>" +
              "<Extension><When>x' or '1'='1</When><Use>" + kSource + "</Use></Extension>" +
              "</Extensions></CodecMap>");
    CZvkGraphBuilder map;
    ASSERT_TRUE(map.HasCodecMap());
    const struct
    {
        const char* extension;
        bool ffmpeg;
    } cases[] = {
        {".avi", false},       // a source filter: the media graphs
        {".AVI", false},       // looked up in lower case; the upper-case entry never matches
        {".mp4", true},        // the FFmpeg marker
        {".mkv", true},        // no class id
        {".wmv", true},        // no entry
        {".zero", false},      // the all-zero id is an id as found
        {"' or '1'='1", true}, // a name reaches the query only as a value
    };
    // Streaming the extension names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(map.UsesFFmpegForExtension(c.extension), c.ffmpeg) << c.extension;
}

TEST_F(CodecConfigurationTest, DecodersBlacklistAndDmoEntries)
{
    // Two video entries differ only in the hex case of the same subtype text. The blacklist
    // repeats one id, and the Dmo texts "01" and "0" check how that flag is read.
    Write(CZvkGraphBuilder::GetCodecMapPath(),
          std::string("<CodecMap><Videos>") +
              "<Video><When>{34363248-0000-0010-8000-00aa00389b71}</When><Use>" + kFFmpeg + "</Use></Video>" +
              "<Video><When>" + kH264 + "</When><Use>" + kSource + "</Use></Video></Videos>" +
              "<Audios><Audio><When>" + kH264 +
              "</When><Use>{00000000-0000-0000-0000-000000000000}</Use></Audio></Audios>" +
              "<BlacklistFilters><BlacklistFilter><Guid>" + kSource + "</Guid></BlacklistFilter>" +
              "<BlacklistFilter><Guid>" + kSource + "</Guid></BlacklistFilter></BlacklistFilters>" +
              "<Filters><FilterInfo><Guid>" + kFFmpeg + "</Guid><Dmo>01</Dmo></FilterInfo>" +
              "<FilterInfo><Guid>" + kSource + "</Guid><Dmo>0</Dmo></FilterInfo></Filters></CodecMap>");
    CZvkGraphBuilder map;
    const auto video = map.LookupCodec(CZvkGraphBuilder::MajorType::Video, Id(kH264));
    ASSERT_TRUE(video); // the lower-case entry never matches; the upper-case one does
    EXPECT_EQ(*video, Id(kSource));
    // The audio entry maps to the all-zero id, and that is reported as no mapping rather than as a
    // class id.
    EXPECT_FALSE(map.LookupCodec(CZvkGraphBuilder::MajorType::Audio, Id(kH264))); // all-zero: no mapping
    // This map has no entries for the Other major type, so nothing is found.
    EXPECT_FALSE(map.LookupCodec(CZvkGraphBuilder::MajorType::Other, Id(kH264)));
    EXPECT_TRUE(map.IsBlacklisted(Id(kSource)));
    EXPECT_FALSE(map.IsBlacklisted(Id(kFFmpeg)));
    // "01" reads as a set flag and "0" as a clear one.
    EXPECT_TRUE(map.IsDmoFilter(Id(kFFmpeg)));
    EXPECT_FALSE(map.IsDmoFilter(Id(kSource)));
}

TEST_F(CodecConfigurationTest, OptionsTakeTheContextThenTheFileThenTheirDefaults)
{
    // No options file yet, as a repeated run left one.
    std::filesystem::remove(CZvkGraphBuilder::GetOptionsPath());
    // With no options file each getter returns its built-in default, which the later writes then
    // override.
    EXPECT_TRUE(CZvkGraphBuilder::GetCreateAudioVideoReport());
    EXPECT_FALSE(CZvkGraphBuilder::GetSkipAudio());
    EXPECT_FALSE(CZvkGraphBuilder::GetAudioEndPoint());
    EXPECT_TRUE(CZvkGraphBuilder::GetVideoEndPoint());
    EXPECT_EQ(CZvkGraphBuilder::GetVideoRendererOption(), 2);
    const struct
    {
        const char* text;
        int32_t value;
    } renderers[] = {{"&H2", 2}, {"0x2", 2}, {" 1", 1}, {"word", 0}};
    for (const auto& r : renderers)
    {
        Write(CZvkGraphBuilder::GetOptionsPath(),
              std::string("<Options><VideoRenderer>") + r.text + "</VideoRenderer></Options>");
        EXPECT_EQ(CZvkGraphBuilder::GetVideoRendererOption(), r.value) << r.text;
    }
    // "yes" reads as true for SkipAudio.
    Write(CZvkGraphBuilder::GetOptionsPath(),
          "<Options><SkipAudio>yes</SkipAudio><AudioEndPoint>off</AudioEndPoint></Options>");
    EXPECT_TRUE(CZvkGraphBuilder::GetSkipAudio());
    EXPECT_FALSE(CZvkGraphBuilder::GetAudioEndPoint());
    // During a run a non-empty context value wins; an empty one is absent.
    ASSERT_NE(CRteObject::GetRteObjectCount(), 0);
    SetValue("Movie.VideoRenderer.SkipAudio", "0");
    EXPECT_FALSE(CZvkGraphBuilder::GetSkipAudio());
    // An empty context value falls back to the file's "yes", not to the built-in false.
    SetValue("Movie.VideoRenderer.SkipAudio", "");
    EXPECT_TRUE(CZvkGraphBuilder::GetSkipAudio());
}

} // namespace
