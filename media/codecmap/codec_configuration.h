// The codec configuration that the codec-configuration tool writes per user
// (CodecMap.xml, Options.xml): which player a movie file's extension goes
// to, the decoder, splitter and blacklist entries the media graphs follow,
// and the graph options with the context values that override them. Only
// read here, never written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/guid.h"
#include "platform/xml/xml_document.h"

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace SoundPath
{
class IBaseFilter;
class ISoundPathRenderer;
struct WaveFormat;
} // namespace SoundPath

namespace mediagraph
{
class CFilterBlock;
struct GraphState;
struct MediaType;
} // namespace mediagraph

class CZvkGraphBuilder
{
public:
    // Kinds of media type whose decoder the map names.
    enum class MajorType
    {
        Video,
        Audio,
        Stream,
        Other
    };

    // Reads the codec map of the user's folder; a missing or broken file
    // leaves the builder without one.
    CZvkGraphBuilder();
    // Uses the given document in place of the user's file.
    explicit CZvkGraphBuilder(tessaly::xml::XmlDocument document);
    // A builder of media graphs that connects video to the video renderer
    // and audio to the sound renderer as the switches say; the codec map of
    // the user's folder or the given one.
    CZvkGraphBuilder(bool processVideo, bool processAudio);
    CZvkGraphBuilder(tessaly::xml::XmlDocument document, bool processVideo, bool processAudio);
    ~CZvkGraphBuilder();
    CZvkGraphBuilder(CZvkGraphBuilder&&) noexcept;
    CZvkGraphBuilder& operator=(CZvkGraphBuilder&&) noexcept;

    bool HasCodecMap() const { return m_codecMap.has_value(); }

    // The configuration's folder and files, built anew at every call.
    static std::string GetConfigurationFolder();
    static std::string GetCodecMapPath();
    static std::string GetOptionsPath();

    // The class id the map names for a subtype ({...} text, matched as
    // written in upper case); none for no map, no entry, a text that is no
    // class id or the all-zero id.
    std::optional<GUID> LookupCodec(MajorType major, const GUID& subtype) const;
    // The source (or the FFmpeg marker) the map names for an extension with
    // its dot, looked up in lower case; none for no map, no entry or a text
    // that is no class id. The all-zero id is returned as found.
    std::optional<GUID> LookupExtension(std::string_view extension) const;
    // True for none or the FFmpeg marker id.
    static bool IsFFmpegId(const std::optional<GUID>& id);
    bool UsesFFmpegForExtension(std::string_view extension) const;
    bool IsBlacklisted(const GUID& id) const;
    bool IsDmoFilter(const GUID& id) const;

    // The option's text: the context value (while the run holds objects),
    // else the first non-empty text in Options.xml, else empty.
    static std::string GetOption(std::string_view contextKey, std::string_view optionName);
    static bool GetCreateAudioVideoReport();
    static bool GetSkipAudio();
    static bool GetAudioEndPoint();
    static bool GetVideoEndPoint();
    static int32_t GetVideoRendererOption();

    // The FFmpeg marker id {777B09FE-3980-4F01-BD77-F7F9A08A9594}.
    static const GUID& FFmpegId();

    // ---- the media graph (a GStreamer pipeline)

    // Tears down the last graph and makes a fresh pipeline with the video
    // renderer in it (when video is processed).
    void Initialize();
    // Stops and releases the graph, every element in it and the blocks; the
    // video renderer and the codec map stay.
    void Reset();
    // Builds the graph of the file: the source the codec map names for the
    // extension, the splitter and decoders by the map or by element rank,
    // the renderers; every step recorded on filter blocks. Leaves the graph
    // paused at the file's start. Never throws.
    void Render(const std::string& path);

    // The pipeline with a reference added, or null.
    GstElement* GetFilterGraph() const;
    // The video renderer with a reference added, or null.
    SoundPath::IBaseFilter* GetVideoRenderer() const;
    // Lets the video renderer take every picture format decoders give, as
    // the movie player converts each into the display's surfaces; before
    // Render, so that a load report builds the graph a movie's run does.
    // False without a frame-path video renderer.
    bool AcceptDecodedPictureFormats() const;
    // The audio renderer's interface with a reference added, or null.
    SoundPath::ISoundPathRenderer* GetAudioRenderer() const;
    // The blocks of the last Render in the order they were made.
    const std::vector<std::shared_ptr<mediagraph::CFilterBlock>>& GetFilterBlocks() const;
    int32_t GetNumErrors() const;
    int32_t GetNumWarnings() const;
    // The graph is mapped: rendered without errors into at least one
    // filter block, none of them found by automatic connection (the codec
    // map chose every filter).
    bool IsMapped() const;
    bool HasVideo() const;
    bool HasAudio() const;
    // The audio renderer's format when it is plain PCM; false otherwise.
    bool GetAudioRendererFormat(SoundPath::WaveFormat& format) const;
    // Where the sound stream that reached the audio renderer ends, in the
    // graph's nanoseconds, when its splitter bounds it (a QuickTime track
    // shorter than its movie); -1 when nothing says, and the graph's
    // duration holds for the sound too.
    int64_t GetAudioStreamEnd() const;
    // The format the audio branch must deliver to the audio renderer (null:
    // the decoder's own rate, in samples and channels the renderer takes);
    // decoded sound in any other form goes through the outside converter.
    // Kept for every later Render.
    void SetRequiredAudioFormat(const SoundPath::WaveFormat* format);
    // Appends the Report element of the last Render.
    void WriteReport(const tessaly::xml::XmlNode& parent) const;
    // Saves a report document (MediaFile, Reports, this Report) to the
    // path; false when it cannot be written.
    bool SaveReport(const std::string& path) const;

    // The renderers of ClipRender (loaded from the folder of this module):
    // 0, E_POINTER for no out, -101 no library, -104 no factory entry, -103
    // the entry refuses the class, -102 the factory makes no renderer.
    int32_t CreateAudioRenderer(SoundPath::IBaseFilter** out);
    int32_t CreateVideoRenderer(SoundPath::IBaseFilter** out);
    // Where ClipRender is looked for (the folder of this module unless set).
    static void SetClipRenderFolder(const std::string& folder);

    // The timing probes of the last Render (whole milliseconds), by index.
    static uint32_t GetProbeStart(int32_t index);
    static uint32_t GetProbeEnd(int32_t index);
    // The most decoders one stream branch inserts before it gives up.
    static constexpr int32_t kMaxDecoderChain = 8;

private:
    // The decoder search on an output pad: the element connected to it (a
    // reference) or null; the search's block goes to block.
    GstElement* RenderCodec(GstPad* pad, const std::shared_ptr<mediagraph::CFilterBlock>& upstream,
                            std::shared_ptr<mediagraph::CFilterBlock>* block);
    GstElement* RenderVideo(GstPad* pad, std::shared_ptr<mediagraph::CFilterBlock> upstream);
    GstElement* RenderAudio(GstPad* pad, std::shared_ptr<mediagraph::CFilterBlock> upstream);
    // Ends an unprocessed stream ("Video" or "Audio") in a null renderer
    // when its end point is on, else leaves it unconnected.
    GstElement* RenderNull(GstPad* pad, const std::shared_ptr<mediagraph::CFilterBlock>& upstream,
                           const std::string& kind, bool endPoint);
    // The outside converter between the branch's pad and the audio
    // renderer, turning the decoded type into the target format: its output
    // pad (a reference), or null with the failure on the blocks.
    GstPad* InsertConverter(GstPad* current, GstPad* branchPad,
                            const std::shared_ptr<mediagraph::CFilterBlock>& upstream,
                            const mediagraph::MediaType& type, const SoundPath::WaveFormat& target);
    // One more decoder on the branch's pad: false at the chain limit or
    // when none connects; else the pad is the decoder's output of the major
    // type (null when it has none) and upstream its block.
    bool NextDecoder(GstPad*& current, std::shared_ptr<mediagraph::CFilterBlock>& upstream, int32_t inserted,
                     const GUID& major);
    std::shared_ptr<mediagraph::CFilterBlock> NewBlock();
    int32_t CreateRenderer(const GUID& clsid, SoundPath::IBaseFilter** out);

    std::optional<tessaly::xml::XmlDocument> m_codecMap;
    std::unique_ptr<mediagraph::GraphState> m_graph;
    std::unique_ptr<SoundPath::WaveFormat> m_requiredAudioFormat;
};
