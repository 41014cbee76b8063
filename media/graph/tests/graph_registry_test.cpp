// The decoder search's messages where the registry holds only chosen
// plugins: the file's splitter, but no decoder for its pictures, and no
// audio converter for a sound in another format than the required one. The
// program sets up its registry before GStreamer starts.
#include <gst/gst.h>

#include "media/cliprender/clip_render.h"
#include "media/graph/media_graph.h"
#include "media/graph/tests/graph_fixture.h"

namespace
{
// Runs during static initialisation, before any test calls EnsureGstreamer. The environment must
// name the plugin folder and registry before GStreamer starts.
const std::filesystem::path g_plugins = []
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("graph_registry_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "plugins");
    // Each plugin is linked from this fixed folder. A failed link is ignored through the error
    // code, leaving that plugin out.
    const std::filesystem::path system = "/usr/lib/x86_64-linux-gnu/gstreamer-1.0";
    // The WAVE splitter without the audio converters.
    for (const char* plugin :
         {"libgstcoreelements.so", "libgstisomp4.so", "libgsttypefindfunctions.so", "libgstwavparse.so"})
    {
        std::error_code error;
        std::filesystem::create_symlink(system / plugin, folder / "plugins" / plugin, error);
    }
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", (folder / "plugins").c_str(), 1);
    // An empty extra plugin path and a registry file of its own keep other plugins and any earlier
    // registry out of the search.
    setenv("GST_PLUGIN_PATH_1_0", "", 1);
    setenv("GST_REGISTRY_1_0", (folder / "registry.bin").c_str(), 1);
    return folder;
}();

// Its destructor runs at program exit and removes the plugin links and the registry file.
struct RemoveRegistry
{
    ~RemoveRegistry() { std::filesystem::remove_all(g_plugins); }
} g_removeRegistry;

std::string GraphRegistryId(const char* factory)
{
    return CanonicalGuidText(mediagraph::FactoryClassId(factory));
}

std::vector<std::string> VideoSearch(const CZvkGraphBuilder& builder)
{
    // The fourth block is the decoder search on the splitter's video pad.
    std::vector<std::string> texts;
    const auto& blocks = builder.GetFilterBlocks();
    // Empty when fewer than four blocks were made, so the equality below fails instead of indexing
    // past the end.
    if (blocks.size() < 4)
        return texts;
    for (const auto& message : blocks[3]->GetMessages())
        texts.push_back(std::to_string(message.type) + " " + std::to_string(message.number) + " " +
                        message.text);
    return texts;
}
} // namespace

using GraphRegistryTest = GraphFixture;

TEST_F(GraphRegistryTest, DecoderSearchMessages)
{
    const std::string movie = Make("clip.mp4", kMovieArguments);
    ASSERT_FALSE(movie.empty());
    ASSERT_TRUE(mediagraph::EnsureGstreamer());
    GstCaps* caps = gst_caps_from_string("video/mpeg, mpegversion=(int)4");
    // The MPEG-4 subtype is computed through MediaTypeOf rather than written out, and the expected
    // texts are built from it.
    const mediagraph::MediaType mpeg4 = mediagraph::MediaTypeOf(caps, 0);
    gst_caps_unref(caps);
    const std::string type =
        " ({73646976-0000-0010-8000-00AA00389B71}) / video/mpeg (" + CanonicalGuidText(mpeg4.subtype) + ")";
    const std::string decoder = "  (" + GraphRegistryId("avdec_mpeg4") + ")"; // the name is unknown
    const std::string mapping = "<Videos><Video><When>" + CanonicalGuidText(mpeg4.subtype) + "</When><Use>" +
                                GraphRegistryId("avdec_mpeg4") + "</Use></Video></Videos>";
    const std::string noneConnected =
        "2 1000 Filters found for MediaType but none permitted connection. Install "
        "codecs specific to this MediaType and try again. ";
    struct Case
    {
        const char* name;
        std::string map;
        std::vector<std::string> expected;
    } cases[] = {
        {"no decoder at all",
         "",
         {"1 1000 Mapping not available for " + type,
          "1 1008 Found media type through AutoConnect.  Run RenderFile in Mapwright to map the extension.",
          "2 1000 No filters found for the MediaType.  Install codecs specific to this MediaType and try "
          "again.  " +
              type}},
        {"a blacklisted decoder",
         mapping + "<BlacklistFilters><BlacklistFilter><Guid>" + GraphRegistryId("avdec_mpeg4") +
             "</Guid></BlacklistFilter></BlacklistFilters>",
         {"0 1000 Mapping" + decoder + " found for " + type, "0 1000 Skipping Blacklisted codec:" + decoder,
          noneConnected + type}},
        {"a mapped decoder the registry lacks",
         mapping,
         {"0 1000 Mapping" + decoder + " found for " + type, "0 1000 1 Attempting to create codec:" + decoder,
          "0 1008 Filter is NOT a DMO", "1 1000 Code Create Failed with 0x80004005", noneConnected + type}},
    };
    // Each case writes its own codec map and renders with a fresh builder. The video stream is
    // found in every case, yet the splitter's block always ends up with 1001.
    for (const Case& c : cases)
    {
        WriteMap(c.map);
        CZvkGraphBuilder builder(true, false);
        builder.Render(movie);
        EXPECT_EQ(VideoSearch(builder), c.expected) << c.name;
        EXPECT_TRUE(builder.HasVideo());
        bool unrendered = false;
        for (const auto& message : builder.GetFilterBlocks()[1]->GetMessages())
            unrendered = unrendered || (message.number == 1001 && message.text == "Unable to render video");
        EXPECT_TRUE(unrendered) << c.name;
    }
}

// The converter plugin is absent, so creating it fails with 0x80040154 right after the 1011
// announcement, and no audio renderer is kept.
TEST_F(GraphRegistryTest, AConverterThatIsNotInstalledEndsTheAudioBranch)
{
    const std::string tone =
        Make("tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 -ac 1 -c:a pcm_u8");
    ASSERT_FALSE(tone.empty());
    WriteMap("<Extensions/>");
    SoundPath::WaveFormat required{};
    required.wFormatTag = 1;
    required.nChannels = 2;
    required.nSamplesPerSec = 44100;
    required.wBitsPerSample = 16;
    // Two channels of 16 bits give a block align of 2*2=4 and a byte rate of 44100*4=176400.
    required.nBlockAlign = 4;
    required.nAvgBytesPerSec = 44100 * 4;
    CZvkGraphBuilder builder(false, true);
    builder.SetRequiredAudioFormat(&required);
    builder.Render(tone);
    EXPECT_EQ(builder.GetNumErrors(), 1);
    std::vector<std::string> splitter;
    for (const auto& block : builder.GetFilterBlocks())
        if (CanonicalGuidText(block->GetClassID()) == GraphRegistryId("wavparse"))
            for (const auto& message : block->GetMessages())
                splitter.push_back(std::to_string(message.type) + " " + std::to_string(message.number) + " " +
                                   message.text);
    const std::vector<std::string> expected = {"0 1011 QLDRA is required",
                                               "2 1012 Unable to create QLDRA 0x80040154"};
    // After the splitter's own search and connection.
    ASSERT_GE(splitter.size(), 2u);
    // Only the last two splitter messages are compared, because its own search and connection
    // messages come first.
    EXPECT_EQ(std::vector<std::string>(splitter.end() - 2, splitter.end()), expected);
    EXPECT_EQ(builder.GetAudioRenderer(), nullptr);
}
