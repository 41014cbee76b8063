#include "sound/graph_presenter.h"

#include <gst/gst.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "media/cliprender/clip_render.h"
#include "media/codecmap/codec_configuration.h"
#include "media/graph/media_graph.h"
#include "sound/mp3_trim.h"
#include "sound/pending_stream.h"
#include "sound/tonekit_strings.h"

namespace
{

// The same wave format in the other of the two records (the sound
// module's and the renderer's), without extra bytes.
template <class To, class From> To PcmFormatAs(const From& from)
{
    To to{};
    to.wFormatTag = from.wFormatTag;
    to.nChannels = from.nChannels;
    to.nSamplesPerSec = from.nSamplesPerSec;
    to.nAvgBytesPerSec = from.nAvgBytesPerSec;
    to.nBlockAlign = from.nBlockAlign;
    to.wBitsPerSample = from.wBitsPerSample;
    to.cbSize = 0;
    return to;
}

// A stream that states no duration (AAC in ADTS, a raw byte stream of
// frames) lasts as long as its bytes at the bit rate of its first frames,
// as the element that reads the file's bytes reckons it: an estimate, as
// FFmpeg's is for such files. 0 when nothing can tell.
gint64 DurationByBitRate(GstElement* graph)
{
    gint64 duration = 0;
    GstIterator* it = gst_bin_iterate_sources(GST_BIN(graph));
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(it, &item) == GST_ITERATOR_OK)
    {
        auto* source = GST_ELEMENT(g_value_get_object(&item));
        gint64 bytes = 0;
        GstPad* output = gst_element_get_static_pad(source, "src");
        GstPad* input = output ? gst_pad_get_peer(output) : nullptr;
        GstElement* reader = input ? gst_pad_get_parent_element(input) : nullptr;
        if (reader && gst_element_query_duration(source, GST_FORMAT_BYTES, &bytes) && bytes > 0 &&
            !gst_element_query_convert(reader, GST_FORMAT_BYTES, bytes, GST_FORMAT_TIME, &duration))
            duration = 0;
        if (reader)
            gst_object_unref(reader);
        if (input)
            gst_object_unref(input);
        if (output)
            gst_object_unref(output);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return duration;
}

// The longest first pass of a looping sound kept to play the later passes
// from: 30 s of 16-bit stereo at 48 kHz.
constexpr size_t kMaxKeptPass = size_t(30) * 48000 * 4;

} // namespace

bool CSoundPresenterDirectShow::UsesFFmpeg(const std::string& path)
{
    // The one reader of the codec map, which the movie players ask too.
    return CZvkGraphBuilder().UsesFFmpegForExtension(std::filesystem::path(path).extension().string());
}

CSoundPresenterDirectShow::CSoundPresenterDirectShow(int32_t thresholdTime, int32_t bufferSizeTime)
    : CSoundPresenterBase(thresholdTime, bufferSizeTime)
{
}

CSoundPresenterDirectShow::~CSoundPresenterDirectShow()
{
    Unload();
}

void CSoundPresenterDirectShow::Load(const std::string& path)
{
    std::lock_guard lock(m_lock);
    Unload();
    m_strFilename = path;
    m_nStartPosition = 0;
    m_nStopPosition = 0;
    // A file that is not there (gone since the buffer looked, or asked for
    // by a loader that did not look) is named as such, as FFmpeg's presenter
    // names it, not taken for a graph that could not be built.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw tonekit::SoundFileNotFound(path, path);
    m_pBuilder = std::make_unique<CZvkGraphBuilder>(false, true);
    // The owner's format, when it asks for one: a stream in another PCM
    // format is converted in the graph.
    if (m_requestedFormat)
    {
        const auto required = PcmFormatAs<SoundPath::WaveFormat>(*m_requestedFormat);
        m_pBuilder->SetRequiredAudioFormat(&required);
    }
    m_pBuilder->Render(path);
    const std::string report = path + "-AudioLoadReport.xml";
    const bool reported = CZvkGraphBuilder::GetCreateAudioVideoReport();
    if (reported)
        m_pBuilder->SaveReport(report);
    // The report says why a graph failed; the errors point there.
    const auto fail = [&](int32_t number)
    {
        Unload();
        // A graph with no sound renderer says which file it could not
        // render, and where its report is, when one was written.
        if (number == 18051)
            throw tonekit::SoundErrorText(
                number,
                tessaly::Format("%s\nSound: '%s'%s", tonekit::SoundText(number), path,
                                reported ? tessaly::Format("\nReport: '%s'", report) : std::string()));
        throw tonekit::SoundError(number);
    };
    if (m_pBuilder->GetNumErrors() > 0)
        fail(18049);
    if (GstElement* graph = m_pBuilder->GetFilterGraph())
        gst_object_unref(graph);
    else
        fail(18048);
    // A renderer that was made but never reached in plain PCM delivers
    // nothing: the file has no sound this graph can render.
    m_pRenderer = m_pBuilder->GetAudioRenderer();
    SoundPath::WaveFormat format{};
    if (!m_pRenderer || !m_pBuilder->GetAudioRendererFormat(format))
        fail(18051);
    m_format = PcmFormatAs<dsound::WAVEFORMATEX>(format);
    m_bAtPassStart = true;
    // The streaming buffer holds what the presenter's times ask for.
    const auto bytes = [&](int32_t ms)
    { return static_cast<int32_t>(int64_t(format.nAvgBytesPerSec) * ms / 1000); };
    m_pRenderer->SetBufferSize(bytes(m_nBufferSizeTime));
    m_pRenderer->SetThreshold(bytes(m_nThresholdTime));
    if (GstElement* graph = m_pBuilder->GetFilterGraph())
    {
        gint64 duration = 0;
        if ((gst_element_query_duration(graph, GST_FORMAT_TIME, &duration) && duration > 0) ||
            (duration = DurationByBitRate(graph)) > 0)
            m_nDuration = duration / 100;
        // The sound's own length, where its track ends before the movie's
        // pictures: a start past it is refused as past the sound's end.
        if (const int64_t end = m_pBuilder->GetAudioStreamEnd();
            end > 0 && (m_nDuration == 0 || end / 100 < m_nDuration))
            m_nDuration = end / 100;
        gst_object_unref(graph);
    }
    // An MP3's encoder priming and padding are left out, as FFmpeg leaves
    // them out: the graph's time 0 is its decoder's first sample, 23 ms or
    // so before the sound's first. Positions stay the sound's own; the
    // graph is moved to the sound's first sample before its first play.
    m_nLead = 0;
    m_nSoundEnd = 0;
    if (const auto trim = tonekit::ReadMp3Trim(path))
    {
        // The first sample kept is the one at or after the lead, the last
        // the one before the end: the decoder clips by whole samples.
        m_nLead = static_cast<int64_t>(
            gst_util_uint64_scale_ceil(uint64_t(trim->skip), GST_SECOND, uint64_t(trim->rate)));
        if (trim->kept > 0)
        {
            m_nSoundEnd = static_cast<int64_t>(
                gst_util_uint64_scale(uint64_t(trim->skip + trim->kept), GST_SECOND, uint64_t(trim->rate)));
            m_nDuration = trim->kept * 10000000 / trim->rate;
        }
        else
            m_nDuration = std::max<int64_t>(m_nDuration - m_nLead / 100, 0);
        Seek(true);
    }
}

void CSoundPresenterDirectShow::Seek(bool flushRenderer)
{
    GstElement* graph = m_pBuilder ? m_pBuilder->GetFilterGraph() : nullptr;
    if (!graph)
        return;
    // What the renderer holds is dropped before the seek: a running graph
    // (a buffered sound played again) delivers from the new position at
    // once, and a flush after the seek dropped that, up to the whole rest
    // of a short sound with its end, so the play was silent.
    if (m_pRenderer && flushRenderer)
    {
        m_pRenderer->Flush();
        m_nPresented = 0;
    }
    const int64_t stop = m_nStopPosition > 0 ? m_nStopPosition * 100 + m_nLead : m_nSoundEnd;
    gst_element_seek(graph, 1.0, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                     GST_SEEK_TYPE_SET, m_nStartPosition * 100 + m_nLead,
                     stop > 0 ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE,
                     stop > 0 ? stop : GST_CLOCK_TIME_NONE);
    gst_element_get_state(graph, nullptr, nullptr, 5 * GST_SECOND);
    gst_object_unref(graph);
    m_bAtPassStart = true;
}

void CSoundPresenterDirectShow::Start()
{
    std::lock_guard lock(m_lock);
    GstElement* graph = m_pBuilder ? m_pBuilder->GetFilterGraph() : nullptr;
    if (!graph)
        throw tonekit::SoundError(18053);
    const bool failed = gst_element_set_state(graph, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE;
    gst_object_unref(graph);
    if (failed)
        throw tonekit::SoundError(18053);
    m_bPresenting = true;
    // A looping sound started from its start position keeps its first pass;
    // one already kept starts again from its beginning.
    if (m_bReplaying)
    {
        m_passEnd.clear();
        m_nReplayAt = 0;
    }
    else if (m_bLoop && m_bAtPassStart)
    {
        m_pass.clear();
        m_bRecordingPass = true;
    }
    m_bAtPassStart = false;
}

void CSoundPresenterDirectShow::Stop(bool)
{
    std::lock_guard lock(m_lock);
    if (GstElement* graph = m_pBuilder ? m_pBuilder->GetFilterGraph() : nullptr)
    {
        gst_element_set_state(graph, GST_STATE_PAUSED);
        gst_object_unref(graph);
    }
    m_bPresenting = false;
}

void CSoundPresenterDirectShow::Unload()
{
    std::lock_guard lock(m_lock);
    if (m_pRenderer)
    {
        m_pRenderer->Release();
        m_pRenderer = nullptr;
    }
    m_pBuilder.reset(); // stops the graph and releases every element
    m_format = {};
    m_nDuration = 0;
    m_nLead = m_nSoundEnd = 0;
    m_nPresented = 0;
    m_bPresenting = false;
    m_passEnd.clear();
    m_pass.clear();
    m_bRecordingPass = m_bReplaying = false;
    m_nReplayAt = 0;
}

int32_t CSoundPresenterDirectShow::Read(uint8_t* to, int32_t maxBytes)
{
    std::lock_guard lock(m_lock);
    if (!m_pRenderer || !to || maxBytes <= 0)
        return 0;
    // Whole frames only.
    if (m_format.nBlockAlign > 0)
        maxBytes -= maxBytes % m_format.nBlockAlign;
    if (maxBytes <= 0)
        return 0;
    // The end of the previous pass first, then the renderer's bytes.
    const auto held = static_cast<int32_t>(std::min<size_t>(m_passEnd.size(), size_t(maxBytes)));
    if (held > 0)
    {
        std::memcpy(to, m_passEnd.data(), static_cast<size_t>(held));
        m_passEnd.erase(m_passEnd.begin(), m_passEnd.begin() + held);
        to += held;
        maxBytes -= held;
    }
    if (m_bReplaying)
    {
        const int32_t replayed = Replay(to, maxBytes);
        m_nPresented += held + replayed;
        return held + replayed;
    }
    uint8_t* block = nullptr;
    int32_t size = 0;
    if (maxBytes > 0)
        m_pRenderer->Read(maxBytes, &block, &size);
    if (block && size > 0)
    {
        std::memcpy(to, block, static_cast<size_t>(size));
        if (m_bRecordingPass)
            m_pass.insert(m_pass.end(), block, block + size);
    }
    delete[] block;
    size = std::max(size, 0) + held;
    if (m_bRecordingPass && m_pass.size() > kMaxKeptPass)
    {
        // Too long to keep: its next pass comes from a seek of the graph.
        m_bRecordingPass = false;
        std::vector<uint8_t>().swap(m_pass);
    }
    m_nPresented += size;
    return size;
}

int32_t CSoundPresenterDirectShow::Replay(uint8_t* to, int32_t maxBytes)
{
    int32_t done = 0;
    while (done < maxBytes && !m_pass.empty())
    {
        if (m_nReplayAt >= m_pass.size())
            m_nReplayAt = 0;
        const auto n =
            static_cast<int32_t>(std::min<size_t>(m_pass.size() - m_nReplayAt, size_t(maxBytes - done)));
        std::memcpy(to + done, m_pass.data() + m_nReplayAt, static_cast<size_t>(n));
        m_nReplayAt += static_cast<size_t>(n);
        done += n;
    }
    return done;
}

bool CSoundPresenterDirectShow::HasPendingData()
{
    std::lock_guard lock(m_lock);
    // A looping sound always has more: its next pass.
    if (m_bLoop && m_pBuilder)
        return true;
    return m_pRenderer && tonekit::StreamStillPending([&] { return m_pRenderer->IsEndOfStream() == kS_OK; },
                                                      [&] { return GetAvailable(); });
}

void CSoundPresenterDirectShow::Rewind()
{
    std::lock_guard lock(m_lock);
    // The buffer asks at every refill: only a looping sound whose stream
    // has ended starts again. A seek of a stream still under way would flush
    // what the renderer holds and play the sound's start once more.
    if (!m_bLoop || m_bReplaying || !m_pRenderer || m_pRenderer->IsEndOfStream() != kS_OK)
        return;
    // What the renderer still holds of this pass is read first, so that the
    // passes join without a gap.
    uint8_t* block = nullptr;
    int32_t size = 0;
    m_pRenderer->Read(0, &block, &size);
    if (block && size > 0)
    {
        m_passEnd.insert(m_passEnd.end(), block, block + size);
        if (m_bRecordingPass)
            m_pass.insert(m_pass.end(), block, block + size);
    }
    delete[] block;
    if (m_bRecordingPass && !m_pass.empty() && m_pass.size() <= kMaxKeptPass)
    {
        // The whole pass is kept: the next ones follow from it at once,
        // where a seek of the graph would leave the ring waiting for the
        // graph to start again.
        m_bRecordingPass = false;
        m_bReplaying = true;
        m_nReplayAt = 0;
        return;
    }
    m_bRecordingPass = false;
    Seek(false);
    m_nPresented = 0;
}

int32_t CSoundPresenterDirectShow::GetPresentedBytes()
{
    std::lock_guard lock(m_lock);
    return m_nPresented;
}

void CSoundPresenterDirectShow::GetFormat(dsound::WAVEFORMATEX* format)
{
    std::lock_guard lock(m_lock);
    if (format)
        *format = m_format;
}

bool CSoundPresenterDirectShow::IsPresenting()
{
    // Started, and the renderer has not had the end of the stream: a wait
    // for more than the stream holds (its length is an estimate for some
    // files) ends with the stream.
    std::lock_guard lock(m_lock);
    if (m_bReplaying)
        return m_bPresenting;
    return m_bPresenting && m_pRenderer && m_pRenderer->IsEndOfStream() != kS_OK;
}

void CSoundPresenterDirectShow::SetPositions(int64_t start, int64_t stop)
{
    std::lock_guard lock(m_lock);
    if (stop != 0 && start > stop)
        throw tonekit::SoundError(18055);
    if (start > m_nDuration)
        throw tonekit::SoundError(18056);
    if (stop > m_nDuration)
        throw tonekit::SoundError(18057);
    const bool moved = start != m_nStartPosition || stop != m_nStopPosition;
    if (moved)
    {
        // Another part of the file: the kept pass is not it.
        m_pass.clear();
        m_passEnd.clear();
        m_bRecordingPass = m_bReplaying = false;
    }
    m_nStartPosition = start;
    m_nStopPosition = stop;
    // Every play starts from the start position, 0 included: a stream that
    // was read stands where the last play left it (at its end, for a sound
    // played whole), and a refill from there was silent. A looping sound's
    // kept pass starts again from memory.
    if (moved || (!m_bAtPassStart && !m_bReplaying))
        Seek(true);
}

int64_t CSoundPresenterDirectShow::GetLength()
{
    std::lock_guard lock(m_lock);
    return (m_nStopPosition > 0 ? m_nStopPosition : m_nDuration) - m_nStartPosition;
}

int64_t CSoundPresenterDirectShow::GetDuration()
{
    std::lock_guard lock(m_lock);
    return m_nDuration;
}

namespace
{
int32_t RendererValue(SoundPath::ISoundPathRenderer* renderer,
                      HRESULT (SoundPath::ISoundPathRenderer::*get)(int32_t*))
{
    int32_t value = 0;
    if (renderer)
        (renderer->*get)(&value);
    return value;
}
} // namespace

int32_t CSoundPresenterDirectShow::GetThreshold()
{
    std::lock_guard lock(m_lock);
    return RendererValue(m_pRenderer, &SoundPath::ISoundPathRenderer::GetThreshold);
}

int32_t CSoundPresenterDirectShow::GetBufferSize()
{
    std::lock_guard lock(m_lock);
    return RendererValue(m_pRenderer, &SoundPath::ISoundPathRenderer::GetBufferSize);
}

int32_t CSoundPresenterDirectShow::GetAvailable()
{
    std::lock_guard lock(m_lock);
    // A pass played from memory is there for as long as it is asked for.
    if (m_bReplaying)
        return INT32_MAX / 2;
    return static_cast<int32_t>(m_passEnd.size()) +
           RendererValue(m_pRenderer, &SoundPath::ISoundPathRenderer::GetAvailable);
}

std::optional<CSoundPresenterBase::GraphReport> CSoundPresenterDirectShow::GetGraphReport()
{
    std::lock_guard lock(m_lock);
    if (!m_pBuilder)
        return std::nullopt;
    GraphReport report;
    report.errors = m_pBuilder->GetNumErrors();
    report.blocks = static_cast<int32_t>(m_pBuilder->GetFilterBlocks().size());
    for (const auto& block : m_pBuilder->GetFilterBlocks())
        report.autoConnected = report.autoConnected || block->GetLookupType() == 2;
    return report;
}
