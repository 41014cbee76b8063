// The media-graph movie player over GStreamer.
#include "display/movies/movie_player_graph.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/persist_xml.h"
#include "core/runtime/module_singletons.h"
#include "display/engine/display_device.h"
#include "display/engine/display_strings.h"
#include "media/cliprender/clip_render.h"
#include "media/graph/media_graph.h"
#include "platform/display/vertical_blank.h"

namespace
{
constexpr int32_t kGraphPlayerEFail = static_cast<int32_t>(0x80004005u);

[[noreturn]] void GraphFailOpen(int32_t marker, int32_t hr = kGraphPlayerEFail)
{
    ThrowDisplayError(11053, marker, hr, hr);
}

// The last picture format the video renderer refused, as the load report
// names it ("video/x-raw Y444"); empty when it refused none.
std::string RefusedPictureFormat(const CZvkGraphBuilder& builder)
{
    const std::string refusal = "to connect by Video Renderer ";
    std::string format;
    for (const auto& block : builder.GetFilterBlocks())
        for (const auto& message : block->GetMessages())
            if (const size_t at = message.text.find(refusal); at != std::string::npos)
            {
                // "({major}) / subtype text ({subtype})": the subtype's text.
                const std::string type = message.text.substr(at + refusal.size());
                const size_t from = type.find(" / ");
                const size_t to = type.rfind(" (");
                if (from != std::string::npos && to != std::string::npos && to > from + 3)
                    format = type.substr(from + 3, to - from - 3);
            }
    return format;
}
} // namespace

CMoviePlayerGraph::~CMoviePlayerGraph()
{
    try
    {
        Close();
    }
    catch (...)
    {
        // A player that goes away leaves nothing behind either way.
    }
    StopProducer();
    if (m_pRenderer)
        m_pRenderer->Release();
}

void CMoviePlayerGraph::OpenProducer(const std::string& fileName)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        ThrowDisplayError(11067, fileName, std::filesystem::absolute(fileName, ec).string(), ENOENT);
    // Only the frame-path renderer is built; the renderless mode of the
    // other renderer has no counterpart here.
    if (CZvkGraphBuilder::GetVideoRendererOption() != 2)
        GraphFailOpen(237);
    if (!m_pBuilder)
        m_pBuilder = std::make_unique<CZvkGraphBuilder>(true, false);
    if (!m_pRenderer)
    {
        SoundPath::IBaseFilter* filter = m_pBuilder->GetVideoRenderer();
        if (!filter)
            GraphFailOpen(241);
        filter->QueryInterface(SoundPath::IID_IFramePathRenderer, reinterpret_cast<void**>(&m_pRenderer));
        filter->Release();
        if (!m_pRenderer)
            GraphFailOpen(241);
    }
    // The renderer converts every planar or packed picture into the
    // display's 32-bit surfaces, so it takes what decoders give.
    m_pBuilder->AcceptDecodedPictureFormats();
    m_pBuilder->Render(fileName);
    if (CZvkGraphBuilder::GetCreateAudioVideoReport())
        m_pBuilder->SaveReport(fileName + "-VideoLoadReport.xml");
    if (m_pBuilder->GetNumErrors() > 0)
    {
        // The report says why; the debug output names a picture format the
        // graph's renderer could not take (4:4:4 H.264 decodes to one).
        const std::string refused = RefusedPictureFormat(*m_pBuilder);
        if (!refused.empty())
            qzxDebugPrint(
                "The media graph cannot show the pictures of '%s' (%s); the FFmpeg player plays them",
                fileName, refused);
        GraphFailOpen(242);
    }
    m_pPipeline = m_pBuilder->GetFilterGraph();
    if (!m_pPipeline)
        GraphFailOpen(243);
    int32_t width = 0;
    int32_t height = 0;
    m_pRenderer->GetVideoSize(&width, &height);
    if (width < 1 || height < 1)
    {
        // A file in which the graph's source found no stream at all (empty,
        // or text) is named, as the FFmpeg player names it.
        const auto& blocks = m_pBuilder->GetFilterBlocks();
        if (!m_pBuilder->HasVideo() && !m_pBuilder->HasAudio() && !blocks.empty() &&
            blocks.front()->GetFilter())
            ThrowDisplayError(11116, fileName);
        // GStreamer's QuickTime demuxer gives no video track of a single
        // picture (a still picture before its narration).
        if (!m_pBuilder->HasVideo())
            qzxDebugPrint("The media graph found no picture in '%s'; the FFmpeg player plays a movie of one "
                          "picture",
                          fileName);
        GraphFailOpen(236);
    }
    AVRational rate{0, 1};
    uint8_t* block = nullptr;
    int32_t size = 0;
    if (m_pRenderer->GetFormat(&block, &size) == kS_OK && block)
    {
        if (GstCaps* caps = gst_caps_from_string(reinterpret_cast<const char*>(block)))
        {
            GstVideoInfo info;
            if (gst_video_info_from_caps(&info, caps))
                rate = {info.fps_n, info.fps_d};
            gst_caps_unref(caps);
        }
    }
    delete[] block;
    gint64 duration = 0;
    gst_element_query_duration(m_pPipeline, GST_FORMAT_TIME, &duration);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_nNativeWidth = width;
    m_nNativeHeight = height;
    m_frameRate = rate;
    m_nDurationMicro = duration > 0 ? duration / 1000 : 0;
    m_strCodec.clear();
    m_bHasAudio = m_pBuilder->HasAudio();
}

void CMoviePlayerGraph::StartProducer()
{
    m_bStarted = false;
    m_bRunning = false;
    m_nLastDelivered = 0;
}

void CMoviePlayerGraph::StopProducer()
{
    if (m_pPipeline)
    {
        gst_element_set_state(m_pPipeline, GST_STATE_NULL);
        gst_object_unref(m_pPipeline);
        m_pPipeline = nullptr;
    }
    if (m_pBuilder)
        m_pBuilder->Reset();
    // Frames the renderer still holds belong to the stopped graph.
    while (m_pRenderer)
    {
        SoundPath::IRenderFrame* frame = nullptr;
        m_pRenderer->GetNextFrame(&frame);
        if (!frame)
            break;
        frame->Release();
    }
    m_bStarted = false;
    m_bRunning = false;
    m_nLastDelivered = 0;
}

bool CMoviePlayerGraph::SetDecodeEnabled(bool enabled)
{
    if (!m_pPipeline || enabled == m_bRunning)
        return true;
    m_bRunning = enabled;
    if (!enabled)
    {
        gst_element_set_state(m_pPipeline, GST_STATE_PAUSED);
        return true;
    }
    if (!m_bStarted)
    {
        m_bStarted = true;
        int64_t start = 0;
        int64_t stop = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            start = m_startPosition.GetTime() * 100;
            stop = m_stopPosition.GetTime() * 100;
        }
        // A graph that cannot be moved to the positions would play the
        // whole movie instead of the part asked for.
        if ((start > 0 || stop > 0) &&
            !gst_element_seek(m_pPipeline, 1.0, GST_FORMAT_TIME,
                              GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                              start, stop > 0 ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE,
                              stop > 0 ? stop : GST_CLOCK_TIME_NONE))
        {
            m_bRunning = false;
            return false;
        }
    }
    if (gst_element_set_state(m_pPipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    {
        m_bRunning = false;
        return false;
    }
    WaitForQueueInVirtualTime();
    return true;
}

void CMoviePlayerGraph::PrepareFrames()
{
    if (m_pPipeline)
    {
        int64_t position = 0;
        int64_t stop = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            position = m_bStarted ? m_nLastDelivered : m_startPosition.GetTime();
            stop = m_stopPosition.GetTime();
        }
        // A stop at or before the place the graph starts from leaves
        // nothing to show.
        if (stop > 0 && position >= stop)
            ThrowDisplayError(11092);
    }
    CMoviePlayerFFmpeg::PrepareFrames();
}

void CMoviePlayerGraph::WaitForQueueInVirtualTime()
{
    if (!dynamic_cast<tessaly::display::VirtualBlankSource*>(m_pBlankSource))
        return;
    const int32_t limit = GetQueueLimit();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (GetQueuedFrameCount() < limit && !ProducerEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool CMoviePlayerGraph::SeekProducer(int64_t time)
{
    if (!m_pPipeline)
        return false;
    // The flush empties the renderer's queue and clears its end of stream
    // before the seek returns; the first picture comes from the position.
    if (!gst_element_seek(m_pPipeline, 1.0, GST_FORMAT_TIME,
                          GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                          static_cast<gint64>(time) * 100, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE))
        return false;
    m_bStarted = true;
    m_nLastDelivered = time;
    if (m_bRunning)
        WaitForQueueInVirtualTime();
    return true;
}

bool CMoviePlayerGraph::ProducerEnded() const
{
    return !m_pRenderer || m_pRenderer->IsEndOfStream() == kS_OK;
}

CRenderFrame* CMoviePlayerGraph::GetNextFrame()
{
    if (!m_pRenderer)
        return nullptr;
    SoundPath::IRenderFrame* taken = nullptr;
    m_pRenderer->GetNextFrame(&taken);
    if (!taken)
        return nullptr;
    auto* frame = new CRenderFrame(taken->GetSurface(), taken->GetStartTime(), taken->GetEndTime(),
                                   taken->GetMediaStartTime(), taken->GetMediaEndTime());
    m_nLastDelivered = std::max(m_nLastDelivered, taken->GetStartTime());
    taken->Release();
    // Below the low water the renderer's streaming thread goes on by
    // itself; in virtual time the queue is filled again before time moves.
    if (m_bRunning && GetQueuedFrameCount() < GetResumeThreshold())
        WaitForQueueInVirtualTime();
    return frame;
}

int32_t CMoviePlayerGraph::RendererValue(HRESULT (SoundPath::IFramePathRenderer::*get)(int32_t*))
{
    int32_t value = 0;
    if (m_pRenderer)
        (m_pRenderer->*get)(&value);
    return value;
}

int32_t CMoviePlayerGraph::GetQueuedFrameCount()
{
    return RendererValue(&SoundPath::IFramePathRenderer::GetFrameCount);
}

int32_t CMoviePlayerGraph::GetResumeThreshold()
{
    return RendererValue(&SoundPath::IFramePathRenderer::GetLowWater);
}

void CMoviePlayerGraph::SetResumeThreshold(int32_t count)
{
    if (m_pRenderer)
        m_pRenderer->SetLowWater(count);
}

int32_t CMoviePlayerGraph::GetQueueLimit()
{
    return RendererValue(&SoundPath::IFramePathRenderer::GetHighWater);
}

void CMoviePlayerGraph::SetQueueLimit(int32_t count)
{
    if (m_pRenderer)
        m_pRenderer->SetHighWater(count);
}
