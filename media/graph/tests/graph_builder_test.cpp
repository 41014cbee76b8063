// The graph builder on real pipelines: what it builds for fixture media,
// the load report against gst-discoverer-1.0 and ffprobe, the decoder chain
// limit and the release of every element.
#include <gst/gst.h>

#include <cstring>
#include <optional>
#include <regex>

#include "common/persist_xml.h"
#include "media/cliprender/clip_render.h"
#include "media/graph/media_graph.h"
#include "media/graph/tests/graph_fixture.h"

using mediagraph::CFilterBlock;
using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace
{
// Canonical text of the factory's class id, a name-based id of the factory name. Tests compare
// block class ids as strings, so a mismatch prints two readable GUIDs.
std::string GraphBuilderId(const char* factory)
{
    return CanonicalGuidText(mediagraph::FactoryClassId(factory));
}

// Lets the video renderer take planar 4:2:0 pictures as decoders give them.
void AcceptI420(const CZvkGraphBuilder& builder)
{
    // GetVideoRenderer and QueryInterface each hand over a reference, which is why both are
    // released at the end. ASSERT_TRUE returns from this helper only, so the calling test goes on.
    SoundPath::IBaseFilter* filter = builder.GetVideoRenderer();
    ASSERT_TRUE(filter);
    SoundPath::IFramePathRenderer* renderer = nullptr;
    filter->QueryInterface(SoundPath::IID_IFramePathRenderer, reinterpret_cast<void**>(&renderer));
    ASSERT_TRUE(renderer);
    // Must run before Render, so that the renderer's accepted subtypes are in place when the video
    // branch connects to it.
    renderer->SetSupportedMediaSubTypes("{30323449-0000-0010-8000-00AA00389B71}");
    renderer->Release();
    filter->Release();
}

// Flattens each message to "type number text". For example, an error with number 1000 becomes "2
// 1000 …", the form every expectation in this file matches against.
std::vector<std::string> Texts(const CFilterBlock& block)
{
    std::vector<std::string> texts;
    for (const auto& message : block.GetMessages())
        texts.push_back(std::to_string(message.type) + " " + std::to_string(message.number) + " " +
                        message.text);
    return texts;
}

// Every block's class and messages, for a failure's text.
std::string Dump(const CZvkGraphBuilder& builder)
{
    std::string text;
    for (const auto& block : builder.GetFilterBlocks())
    {
        // One heading line per block, with its messages indented beneath, so a failing expectation
        // shows the whole graph.
        text += block->GetFriendlyName() + "\n";
        for (const std::string& line : Texts(*block))
            text += "  " + line + "\n";
    }
    return text;
}

// Matches a substring rather than the whole text. An expectation may give just the stable start of
// a message whose tail holds names or ids.
bool Has(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}
} // namespace

using GraphBuilderTest = GraphFixture;

// Built without a codec map, Render puts one error 1000 on a single block, even for a path that
// does not exist, and still stamps a start and an end for probe 1.
TEST_F(GraphBuilderTest, WithoutACodecMapOneBlockCarriesTheError)
{
    CZvkGraphBuilder builder(true, false);
    builder.Render("/nonexistent/movie.mp4");
    ASSERT_EQ(builder.GetFilterBlocks().size(), 1u);
    EXPECT_EQ(builder.GetNumErrors(), 1);
    EXPECT_EQ(Texts(*builder.GetFilterBlocks()[0]),
              std::vector<std::string>{
                  "2 1000 Unable to find mapping for Mapwright.\n\nRun Mapwright and try again."});
    EXPECT_NE(CZvkGraphBuilder::GetProbeStart(1), 0u);
    EXPECT_NE(CZvkGraphBuilder::GetProbeEnd(1), 0u);
}

// A null out parameter answers kE_POINTER. Otherwise the answer is 0, with a filter the caller
// releases.
TEST_F(GraphBuilderTest, RendererFactoriesAnswerTheirResults)
{
    CZvkGraphBuilder builder(false, false);
    EXPECT_EQ(builder.CreateAudioRenderer(nullptr), kE_POINTER);
    SoundPath::IBaseFilter* filter = nullptr;
    EXPECT_EQ(builder.CreateAudioRenderer(&filter), 0);
    ASSERT_TRUE(filter);
    filter->Release();
}

TEST_F(GraphBuilderTest, AMovieIsBuiltByRankAndReportedAsTheToolsSeeIt)
{
    // Make returns empty when ffmpeg failed, so the assertion stops the test before Render is
    // given a file that was never made.
    const std::string movie = Make("clip.mp4", kMovieArguments);
    ASSERT_FALSE(movie.empty());
    // An empty Extensions map leaves the source to AutoConnect, which lookup type 2 and message
    // 1007 on the first block record.
    WriteMap("<Extensions/>");
    CZvkGraphBuilder builder(true, false);
    // Without this the renderer refuses the decoder's pictures, and the graph fails half-built, as
    // the element test below relies on.
    AcceptI420(builder);
    builder.Render(movie);
    EXPECT_EQ(builder.GetNumErrors(), 0) << Dump(builder);
    EXPECT_TRUE(builder.HasVideo());
    EXPECT_TRUE(builder.HasAudio());
    const auto& blocks = builder.GetFilterBlocks();
    // Blocks are kept in the order the builder made them, and the indices 0 to 3 below depend on
    // that order.
    ASSERT_GE(blocks.size(), 4u);
    // The source by AutoConnect, the splitter and the decoder by rank.
    EXPECT_EQ(blocks[0]->GetLookupType(), 2);
    EXPECT_TRUE(Has(Texts(*blocks[0]), "1 1007 Found file extension through AutoConnect."));
    EXPECT_EQ(CanonicalGuidText(blocks[0]->GetClassID()), GraphBuilderId("filesrc"));
    EXPECT_EQ(CanonicalGuidText(blocks[1]->GetClassID()), GraphBuilderId("qtdemux"));
    EXPECT_EQ(blocks[1]->GetFriendlyName(), "QuickTime demuxer");
    EXPECT_TRUE(Has(Texts(*blocks[1]), "0 1000 Success connecting output to input pin"));
    EXPECT_TRUE(Has(Texts(*blocks[1]), "0 1000 Audio End Point DISABLED"));
    // The renderer's block is made when the video branch starts, the
    // decoder's when its search does.
    EXPECT_EQ(CanonicalGuidText(blocks[2]->GetClassID()), "{766F6EF0-4D73-4D84-8669-58190D178A1F}");
    EXPECT_TRUE(Has(Texts(*blocks[2]), "0 1003 Success connecting to Video Renderer filter"));
    EXPECT_TRUE(Has(Texts(*blocks[2]), "0 1006 Success of rendering codec"));
    EXPECT_TRUE(Has(Texts(*blocks[3]), "1 Attempting to create codec: libav MPEG-4 part 2 decoder (" +
                                           GraphBuilderId("avdec_mpeg4") + ")"));

    // A Reports element under a MediaFile root, laid out as RenderMediaFile writes it, so the
    // XPaths below match a saved report.
    auto document = PersistXML_CreateDocument("MediaFile", true);
    ASSERT_TRUE(document);
    const XmlNode reports = PersistXML_GetOrCreateChild(document->GetDocumentElement(), "Reports", false);
    builder.WriteReport(reports);
    const XmlNode report = reports.SelectSingleNode("Report");
    EXPECT_EQ(PersistXML_GetText(report, "HasVideo", ""), "1");
    EXPECT_EQ(PersistXML_GetText(report, "NumErrors", ""), "0");
    // One FilterBlock element per block, so the report drops none of the blocks the builder made.
    EXPECT_EQ(report.SelectNodes("FilterBlocks/FilterBlock").size(), blocks.size());
    // Probes 1, the searches' and the video branch's, in index order.
    std::vector<int> indices;
    // A Speeder without an Index reads as -1, which would fail the first-index check.
    for (const XmlNode& speeder : report.SelectNodes("Speeders/Speeder"))
        indices.push_back(PersistXML_GetLong(speeder, "Index", -1));
    ASSERT_GE(indices.size(), 3u);
    EXPECT_EQ(indices.front(), 1);
    EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
    // The video branch's probe is expected as 200, after every search's probe.
    EXPECT_EQ(indices.back(), 200);

    // The splitter's output pins are the streams both tools find.
    const XmlNode splitter = report.SelectNodes("FilterBlocks/FilterBlock")[1];
    int videoPins = 0, audioPins = 0;
    for (const XmlNode& type : splitter.SelectNodes("Pins/Pin[Direction=1]/MediaTypes/MediaType"))
    {
        const std::string major = PersistXML_GetText(type, "MajorType", "");
        // A bool adds as 0 or 1, so each counter counts media types whose major text equals
        // MEDIATYPE_Video or MEDIATYPE_Audio.
        videoPins += major == "{73646976-0000-0010-8000-00AA00389B71}";
        audioPins += major == "{73647561-0000-0010-8000-00AA00389B71}";
    }
    // csv=p=0 drops the section name from each line, so a 64x48 video stream prints as
    // "video,64,48".
    const std::string probe =
        Output("ffprobe -v error -show_entries stream=codec_type,width,height -of csv=p=0 '" + movie + "'");
    EXPECT_EQ(videoPins, 1);
    EXPECT_EQ(audioPins, 1);
    EXPECT_NE(probe.find("video,64,48"), std::string::npos) << probe;
    EXPECT_NE(probe.find("audio"), std::string::npos) << probe;
    const std::string discovered = Output("gst-discoverer-1.0 '" + movie + "'");
    EXPECT_NE(discovered.find("video #"), std::string::npos) << discovered;
    EXPECT_NE(discovered.find("audio #"), std::string::npos) << discovered;
    EXPECT_NE(discovered.find("container #"), std::string::npos) << discovered;

    // The renderer was connected with the movie's size and prerolled.
    SoundPath::IBaseFilter* filter = builder.GetVideoRenderer();
    SoundPath::IFramePathRenderer* renderer = nullptr;
    filter->QueryInterface(SoundPath::IID_IFramePathRenderer, reinterpret_cast<void**>(&renderer));
    int32_t width = 0, height = 0;
    // The size is read through a fresh query of the renderer interface, since AcceptI420 released
    // its own.
    renderer->GetVideoSize(&width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    renderer->Release();
    filter->Release();
}

TEST_F(GraphBuilderTest, AConfigurationLoopEndsAtTheChainLimit)
{
    const std::string movie = Make("loop.mp4", kMovieArguments);
    ASSERT_FALSE(movie.empty());
    // Raw pictures mapped to a pass-through element: the renderer (YV12 and
    // YUY2 only) never takes them, so each search inserts it again.
    WriteMap("<Videos><Video><When>{30323449-0000-0010-8000-00AA00389B71}</When><Use>" +
             GraphBuilderId("identity") + "</Use></Video></Videos>");
    // Each search inserts the pass-through element again until the builder's chain limit stops it.
    CZvkGraphBuilder builder(true, false);
    builder.Render(movie);
    const auto& blocks = builder.GetFilterBlocks();
    int inserted = 0;
    bool limited = false;
    // Counts the pass-through blocks and looks on every block for the limit error. The count is
    // checked against the builder's own constant, not a literal.
    for (const auto& block : blocks)
    {
        inserted += CanonicalGuidText(block->GetClassID()) == GraphBuilderId("identity");
        limited = limited || Has(Texts(*block), "2 1000 Too many decoders in one stream (8)");
    }
    EXPECT_TRUE(limited) << Dump(builder);
    EXPECT_EQ(inserted, CZvkGraphBuilder::kMaxDecoderChain - 1);
    // The failed chain surfaces on the splitter's block as error 1001.
    EXPECT_TRUE(Has(Texts(*blocks[1]), "2 1001 Unable to render video"));
}

TEST_F(GraphBuilderTest, EveryElementGoesWithTheGraph)
{
    const std::string movie = Make("gone.mp4", kMovieArguments);
    ASSERT_FALSE(movie.empty());
    WriteMap("");
    // static because g_object_weak_ref takes a plain function pointer, and only a lambda without
    // captures converts to one. It is reset here for repeated runs.
    static int finalized = 0;
    finalized = 0;
    int watched = 0;
    {
        CZvkGraphBuilder builder(true, false); // the renderer takes no I420: the graph fails half-built
        builder.Render(movie);
        EXPECT_GT(builder.GetNumErrors(), 0);
        // A weak ref's notify runs when the object is finalized, so finalized counts elements
        // whose last reference has gone. Blocks without an element are not watched.
        for (const auto& block : builder.GetFilterBlocks())
            if (GstElement* element = block->GetFilter())
            {
                g_object_weak_ref(
                    G_OBJECT(element), [](gpointer, GObject*) { ++finalized; }, nullptr);
                ++watched;
            }
        // A second render starts afresh: the first graph's elements are gone.
        builder.Render(movie);
        EXPECT_EQ(finalized, watched - 1); // all but the renderer, which the builder keeps
    }
    // Leaving the scope destroys the builder, which lets go of the renderer too, so every watched
    // element has been finalized.
    EXPECT_EQ(finalized, watched);
}

// A required audio format: a stream already in it goes straight to the
// audio renderer; a stream in another PCM format goes through the outside
// converter (1011 on the splitter's block, the converter's block named
// "QLDRA") and reaches the renderer in the required format; a format the
// converter cannot give ends the branch with 1021.
TEST_F(GraphBuilderTest, TheAudioBranchConvertsToTheRequiredFormat)
{
    // A one-second mono 8-bit tone at 22050 Hz, which is the "file's own" format of the cases
    // below.
    const std::string tone =
        Make("tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 -ac 1 -c:a pcm_u8");
    ASSERT_FALSE(tone.empty());
    WriteMap("<Extensions/>");
    // Block align and byte rate are derived from the other fields. pcm(2, 44100, 16) gives
    // nBlockAlign 2*(16/8)=4 and nAvgBytesPerSec 44100*4=176400. With 12 bits, the integer
    // division gives 2*(12/8)=2.
    const auto pcm = [](uint16_t channels, uint32_t rate, uint16_t bits)
    {
        SoundPath::WaveFormat format{};
        format.wFormatTag = 1;
        format.nChannels = channels;
        format.nSamplesPerSec = rate;
        format.wBitsPerSample = bits;
        format.nBlockAlign = static_cast<uint16_t>(channels * (bits / 8));
        format.nAvgBytesPerSec = rate * format.nBlockAlign;
        return format;
    };
    struct ConvertCase
    {
        const char* name;
        std::optional<SoundPath::WaveFormat> required;
        bool converted;
        int32_t error; // 0 when the renderer is reached
    };
    const SoundPath::WaveFormat same = pcm(1, 22050, 8);
    // With nothing required, the expected result is two-channel 22050 Hz 8-bit, so even the mono
    // file goes through the converter. Only the file's own format skips it.
    for (const ConvertCase& c :
         {ConvertCase{"none required: mono is spread over two channels", std::nullopt, true, 0},
          ConvertCase{"the file's own", same, false, 0}, ConvertCase{"CD stereo", pcm(2, 44100, 16), true, 0},
          ConvertCase{"mono 16-bit at 8 kHz", pcm(1, 8000, 16), true, 0},
          ConvertCase{"12-bit samples", pcm(2, 44100, 12), true, 1021}})
    {
        SCOPED_TRACE(c.name);
        CZvkGraphBuilder builder(false, true);
        // A null pointer means no required format for this builder.
        builder.SetRequiredAudioFormat(c.required ? &*c.required : nullptr);
        builder.Render(tone);
        const auto& blocks = builder.GetFilterBlocks();
        std::shared_ptr<CFilterBlock> announced;
        std::shared_ptr<CFilterBlock> converter;
        for (const auto& block : blocks)
        {
            // The announcement is found by its 1011 message and the converter by its element name.
            // Each must be present exactly when the case expects conversion.
            if (Has(Texts(*block), "0 1011 QLDRA is required"))
                announced = block;
            if (block->GetFilter() && std::string(GST_OBJECT_NAME(block->GetFilter())) == "QLDRA")
                converter = block;
        }
        EXPECT_EQ(announced != nullptr, c.converted) << Dump(builder);
        EXPECT_EQ(converter != nullptr, c.converted) << Dump(builder);
        if (announced)
        {
            // The announcement sits on the splitter's block, not on the converter's.
            EXPECT_EQ(CanonicalGuidText(announced->GetClassID()), GraphBuilderId("wavparse"));
        }
        SoundPath::WaveFormat got{};
        // When the converter cannot give the format, its block holds the single 1021 error and no
        // renderer format is reported. continue skips the format comparison.
        if (c.error)
        {
            EXPECT_EQ(builder.GetNumErrors(), 1) << Dump(builder);
            ASSERT_TRUE(converter);
            EXPECT_TRUE(Has(Texts(*converter), "2 1021 QLDRA error 1021, 0x80040204")) << Dump(builder);
            EXPECT_FALSE(builder.GetAudioRendererFormat(got));
            continue;
        }
        EXPECT_EQ(builder.GetNumErrors(), 0) << Dump(builder);
        ASSERT_TRUE(builder.GetAudioRendererFormat(got)) << Dump(builder);
        const SoundPath::WaveFormat expected = c.required ? *c.required : pcm(2, 22050, 8);
        // Compared byte for byte, so the derived block align and byte rate must match as well as
        // the channels, rate and bits printed on failure.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
            << got.nChannels << " " << got.nSamplesPerSec << " " << got.wBitsPerSample;
    }
}

// The friendly names of GuidNames.xml and GuidNamesCustom.xml: a custom entry
// takes the place of the standard one of the same GUID (the later of two
// custom entries wins), a custom file without the standard one names
// nothing, and a Guid text in lower case matches no GUID.
TEST_F(GraphBuilderTest, CustomFriendlyNamesReplaceTheStandardOnes)
{
    // The fixture points the XDG variables at its own temporary folder, so these files belong to
    // this test alone.
    const std::filesystem::path folder = CZvkGraphBuilder::GetConfigurationFolder();
    const auto write = [&](const char* file, const std::string& entries)
    { std::ofstream(folder / file) << "<GuidNames>" << entries << "</GuidNames>"; };
    const auto entry = [](const char* guid, const char* name)
    {
        return std::string("<GuidName><Guid>") + guid + "</Guid><FriendlyName>" + name +
               "</FriendlyName></GuidName>";
    };
    const char* inBoth = "{11111111-2222-3333-4444-555555555555}";
    const char* standardOnly = "{21111111-2222-3333-4444-555555555555}";
    const char* customOnly = "{31111111-2222-3333-4444-555555555555}";
    // Parsed from upper-case text while its file entry is written in lower case. The expected
    // "Unknown" in every case shows that file Guid texts must match exactly.
    const char* lowerCase = "{4ABCDEF1-2222-3333-4444-555555555555}";
    const char* emptyName = "{51111111-2222-3333-4444-555555555555}";
    const std::string standard = entry(inBoth, "Standard") + entry(standardOnly, "Standard only") +
                                 entry("{4abcdef1-2222-3333-4444-555555555555}", "Lower") +
                                 entry(emptyName, "Standard");
    // inBoth appears twice in the custom file and the later "Custom" wins. emptyName's custom
    // entry replaces the standard name with an empty one, hence "" in the "both" case.
    const std::string custom = entry(inBoth, "Custom first") + entry(customOnly, "Custom only") +
                               entry(inBoth, "Custom") + entry(emptyName, "");
    const struct
    {
        const char* name;
        bool standard;
        bool custom;
        std::vector<std::string> expected; // inBoth, standardOnly, customOnly, lowerCase, emptyName
    } cases[] = {
        {"standard", true, false, {"Standard", "Standard only", "Unknown", "Unknown", "Standard"}},
        {"custom", false, true, {"Unknown", "Unknown", "Unknown", "Unknown", "Unknown"}},
        {"both", true, true, {"Custom", "Standard only", "Custom only", "Unknown", ""}},
        {"neither", false, false, {"Unknown", "Unknown", "Unknown", "Unknown", "Unknown"}},
    };
    // Each case removes both files and writes only the ones it needs. ReleaseGuidNames makes the
    // next lookup read the files again rather than reuse the previous case's names.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder / "GuidNames.xml");
        std::filesystem::remove(folder / "GuidNamesCustom.xml");
        if (c.standard)
            write("GuidNames.xml", standard);
        if (c.custom)
            write("GuidNamesCustom.xml", custom);
        mediagraph::ReleaseGuidNames();
        std::vector<std::string> got;
        for (const char* text : {inBoth, standardOnly, customOnly, lowerCase, emptyName})
        {
            GUID id{};
            ASSERT_TRUE(ParseCanonicalGuid(text, id));
            got.push_back(mediagraph::GetGuidFriendlyName(id, "Unknown"));
        }
        EXPECT_EQ(got, c.expected);
    }
    // Dropped again so that names from this test's files are not served to a later test in the
    // same process.
    mediagraph::ReleaseGuidNames();
}
