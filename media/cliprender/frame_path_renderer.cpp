// The video renderer: a sink element that turns every decoded picture into
// a frame on a 32-bit surface of the display's format and queues it for the
// movie player, holding the streaming thread while the queue is full.
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "media/cliprender/renderer_object.h"
#include "media/cliprender/renderer_settings.h"
#include "platform/display/surface.h"

using namespace SoundPath;
using tessaly::display::Surface;

namespace cliprender
{
namespace
{

// The caps format each accepted subtype stands for.
const char* FormatOf(const GUID& subtype)
{
    // RGB32 maps to "BGRx", 32-bit pixels whose fourth byte is unused. Unknown ids give null,
    // which lets AcceptedCaps skip them and SetSupportedMediaSubTypes drop them.
    if (subtype == MEDIASUBTYPE_YV12)
        return "YV12";
    if (subtype == MEDIASUBTYPE_I420)
        return "I420";
    if (subtype == MEDIASUBTYPE_YUY2)
        return "YUY2";
    if (subtype == MEDIASUBTYPE_RGB32)
        return "BGRx";
    return nullptr;
}

// A frame the player takes from the queue, fixed once made; its surface is null when no picture
// could be made. It counts as a live object, so the library stays loaded while the player holds a
// frame.
class CRenderFrame final : public CComUnknown, public IRenderFrame
{
public:
    CRenderFrame(std::shared_ptr<Surface> surface, int64_t start, int64_t end, int64_t mediaStart,
                 int64_t mediaEnd)
        : m_surface(std::move(surface)), m_start(start), m_end(end), m_mediaStart(mediaStart),
          m_mediaEnd(mediaEnd)
    {
        ObjectCreated();
    }
    TESSALY_COM_IUNKNOWN_FORWARD
    std::shared_ptr<Surface> GetSurface() override { return m_surface; }
    int64_t GetStartTime() override { return m_start; }
    int64_t GetEndTime() override { return m_end; }
    int64_t GetMediaStartTime() override { return m_mediaStart; }
    int64_t GetMediaEndTime() override { return m_mediaEnd; }

protected:
    ~CRenderFrame() override { ObjectDestroyed(); }
    HRESULT InternalQueryInterface(const GUID& iid, void** out) override
    {
        if (iid == IID_IRenderFrame || iid == IID_IUnknown)
            return ReturnInterface(static_cast<IRenderFrame*>(this), out);
        return CComUnknown::InternalQueryInterface(iid, out);
    }

private:
    const std::shared_ptr<Surface> m_surface;
    const int64_t m_start, m_end, m_mediaStart, m_mediaEnd;
};

// Everything the element and its owner share, under the renderer lock.
struct FrameQueueState
{
    std::mutex lock;
    std::condition_variable space;
    // FrameSinkRender pushes with one reference each; GetNextFrame hands that reference to the
    // caller, ClearQueue releases it.
    std::deque<CRenderFrame*> queue; // each with a reference
    // FrameSinkRender waits while the queue holds highWater frames or more; GetNextFrame wakes it
    // only once fewer than lowWater remain.
    int32_t lowWater = 5;
    int32_t highWater = 10;
    // Pictures counted since the connection or the last flush, used to make up start times for
    // pictures stamped zero.
    uint32_t counter = 0;
    // Start of the last queued picture in 100 ns units; -1 means none yet, so the next picture
    // always passes the order check.
    int64_t lastStart = -1;
    bool flushing = false;
    bool endOfStream = false;
    // The order here is the order of the structures AcceptedCaps offers.
    std::vector<GUID> subtypes{MEDIASUBTYPE_YV12, MEDIASUBTYPE_YUY2};
    GstVideoInfo info{};
    // BGRx at the input's size and timing; FrameSinkRender replaces its stride with each surface's
    // pitch.
    GstVideoInfo outInfo{}; // the surface's side of the conversion
    bool connected = false;
    std::string capsText;
    // Owned here: FrameSinkSetCaps replaces it and frees the old one, FrameSinkFinalize frees the
    // last.
    GstVideoConverter* converter = nullptr;
    std::unique_ptr<CRendererLog> log;

    // A frame the player has already taken survives through the player's own reference.
    void ClearQueue()
    {
        for (CRenderFrame* frame : queue)
            frame->NonDelegatingRelease();
        queue.clear();
    }
};

} // namespace
} // namespace cliprender

using cliprender::FrameQueueState;

// The element instance; its state pointer is made in tessaly_frame_path_sink_init and deleted in
// FrameSinkFinalize.
typedef cliprender::SinkInstance<FrameQueueState> TessalyFramePathSink;

typedef struct _TessalyFramePathSinkClass
{
    GstBaseSinkClass parent_class;
} TessalyFramePathSinkClass;

G_DEFINE_TYPE(TessalyFramePathSink, tessaly_frame_path_sink, GST_TYPE_BASE_SINK)

namespace
{
// One structure per known subtype, in list order, for any size from 1 to 16384 and any frame rate.
// An empty list gives empty caps, so nothing can connect. The caller holds the lock.
GstCaps* AcceptedCaps(FrameQueueState& state)
{
    GstCaps* caps = gst_caps_new_empty();
    for (const GUID& subtype : state.subtypes)
        if (const char* format = cliprender::FormatOf(subtype))
            gst_caps_append_structure(
                caps, gst_structure_new("video/x-raw", "format", G_TYPE_STRING, format, "width",
                                        GST_TYPE_INT_RANGE, 1, 16384, "height", GST_TYPE_INT_RANGE, 1, 16384,
                                        "framerate", GST_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, nullptr));
    return caps;
}

GstCaps* GetCaps(GstBaseSink* sink, GstCaps* filter)
{
    FrameQueueState& state = cliprender::StateOf<FrameQueueState>(sink);
    GstCaps* caps = nullptr;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        caps = AcceptedCaps(state);
    }
    if (filter)
    {
        // Intersecting with the filter first keeps the peer's order of preference; the result is
        // the caller's to unref.
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// Only a picture with a parsable, non-empty size is accepted. The output copies frame rate, aspect
// and interlacing, so the converter changes only the pixel format. Converter and caps text are
// made before the lock is taken, keeping that work out of the lock.
gboolean FrameSinkSetCaps(GstBaseSink* sink, GstCaps* caps)
{
    FrameQueueState& state = cliprender::StateOf<FrameQueueState>(sink);
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps) || info.width < 1 || info.height < 1)
        return FALSE;
    GstVideoInfo out;
    gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRx, info.width, info.height);
    out.fps_n = info.fps_n;
    out.fps_d = info.fps_d;
    out.par_n = info.par_n;
    out.par_d = info.par_d;
    out.interlace_mode = info.interlace_mode;
    GstVideoConverter* converter = gst_video_converter_new(&info, &out, nullptr);
    if (!converter)
        return FALSE;
    gchar* text = gst_caps_to_string(caps);
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.converter)
        gst_video_converter_free(state.converter);
    state.converter = converter;
    state.info = info;
    state.outInfo = out;
    state.connected = true;
    state.capsText = text ? text : "";
    g_free(text);
    // A new connection starts counting afresh.
    state.counter = 0;
    state.lastStart = -1;
    if (state.log)
    {
        state.log->Line("set m_rtStartTimeLast = -1 in complete connect");
        state.log->Line("CompleteConnect");
    }
    return TRUE;
}

// Nanoseconds to 100 ns units: 40,000,000 ns (40 ms) gives 400,000. An invalid time also gives 0,
// so FrameSinkRender checks validity itself before relying on a zero.
int64_t To100ns(GstClockTime time)
{
    return GST_CLOCK_TIME_IS_VALID(time) ? static_cast<int64_t>(time / 100) : 0;
}

// {73646976-0000-0010-8000-00AA00389B71}
constexpr GUID kMediaTypeVideo = {
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {05589F80-C356-11CE-BF01-00AA0055595A}
constexpr GUID kFormatVideoInfo = {
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// The subtype a raw picture format stands for; the null GUID for others.
GUID SubtypeOf(GstVideoFormat format)
{
    // Compared through the format name, so GST_VIDEO_FORMAT_BGRx gives RGB32; a format outside
    // these four gives the null GUID.
    for (const GUID& subtype : {MEDIASUBTYPE_YV12, MEDIASUBTYPE_I420, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32})
        if (gst_video_format_from_string(cliprender::FormatOf(subtype)) == format)
            return subtype;
    return GUID{};
}

// The log's line for every picture that arrives, before it is checked: the
// counter and the picture's times, the renderer's state, the connection's
// media type and the streaming state, so that a log shows why a picture
// was dropped or came late. Fields without a counterpart here read 0.
void WriteSampleLine(GstBaseSink* sink, FrameQueueState& state, GstBuffer* buffer, int64_t start, int64_t end,
                     int64_t averageFrame)
{
    const GstState current = GST_STATE(sink);
    // PLAYING 2, PAUSED 1, every other state 0; the number indexes kStateNames.
    const int32_t stateNumber = current == GST_STATE_PLAYING ? 2 : current == GST_STATE_PAUSED ? 1 : 0;
    static const char* const kStateNames[] = {"State_Stopped", "State_Paused", "State_Running"};
    const auto mediaTime = [](uint64_t offset)
    { return offset == GST_BUFFER_OFFSET_NONE ? int64_t{0} : static_cast<int64_t>(offset); };
    const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(sink));
    // Callers reach this only when a log exists.
    cliprender::CRendererLog& log = *state.log;
    log.StartLine();
    log.Int(static_cast<int32_t>(state.counter))
        .Int(stateNumber)
        .Int64(start)
        .Int64(end)
        .Int64(mediaTime(GST_BUFFER_OFFSET(buffer)))
        .Int64(mediaTime(GST_BUFFER_OFFSET_END(buffer)))
        .Int64(averageFrame)
        .Int64(state.lastStart)
        .Text(kStateNames[stateNumber])
        .Int(state.info.width)
        .Int(state.info.height)
        // The connection: its format block (the caps' text), every raw
        // picture of the same size, a valid and fully given type without
        // temporal compression.
        .Int(static_cast<int32_t>(state.capsText.size()))
        .Int(static_cast<int32_t>(GST_VIDEO_INFO_SIZE(&state.info)))
        .Int(1)
        .Int(1)
        .Int(0)
        .Int(0)
        // The render event, the thread signal, the completion event and
        // the abort flag.
        .Int(0)
        .Int(0)
        .Int(0)
        .Int(state.flushing ? 1 : 0)
        .Guid(kMediaTypeVideo)
        .Guid(SubtypeOf(GST_VIDEO_INFO_FORMAT(&state.info)))
        .Guid(kFormatVideoInfo)
        // One pin, streaming, no timer, the sample, the end of the stream
        // and its delivery, no repaint, in the receive call, no signal time
        // or timer, the start time, the pin's version.
        .Int(1)
        .Int(1)
        .Int(0)
        .Int64(static_cast<int64_t>(reinterpret_cast<uintptr_t>(buffer)))
        .Int(state.endOfStream ? 1 : 0)
        .Int(0)
        .Int(0)
        .Int(1)
        .Int64(0)
        .Int(0)
        .Int64(To100ns(base))
        .Int(0);
    log.WriteLine();
}

// The lock is held from the wait through the conversion to the push, so every getter of the
// renderer blocks while a picture is converted. Each picture that passes the checks becomes
// exactly one queued frame, with or without a surface.
GstFlowReturn FrameSinkRender(GstBaseSink* sink, GstBuffer* buffer)
{
    FrameQueueState& state = cliprender::StateOf<FrameQueueState>(sink);
    std::unique_lock<std::mutex> hold(state.lock);
    // Held while the queue is full; a flush or a stop ends the wait.
    const GstFlowReturn room = cliprender::WaitForRoom(
        sink, state, hold, [&] { return static_cast<int32_t>(state.queue.size()) < state.highWater; });
    // Any other result goes back to the base sink unchanged and the picture is not queued.
    if (room != GST_FLOW_OK)
        return room;
    if (state.log)
        state.log->Line("ProcessSample");
    // Counted before the checks; the invalid-time and repeated-start checks below take the
    // increment back.
    ++state.counter;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    // After an accurate seek the decoder clips the picture before the
    // position to the segment; a rounding of its times can leave a sliver
    // of it inside. Less than a microsecond of a picture is no picture (as
    // the FFmpeg player, which times in microseconds, skips it too).
    const GstClockTime length = GST_BUFFER_DURATION(buffer);
    // GST_USECOND is 1000 ns, so a picture lasting 400 ns is dropped. A picture with no known
    // duration is not checked.
    if (GST_CLOCK_TIME_IS_VALID(length) && length < GST_USECOND)
    {
        if (state.log)
            state.log->Line("sliver before the position");
        return GST_FLOW_OK;
    }
    // Times on the stream's own time line, from its start.
    GstClockTime streamTime = GST_CLOCK_TIME_NONE;
    if (GST_CLOCK_TIME_IS_VALID(pts))
        streamTime = gst_segment_to_stream_time(&sink->segment, GST_FORMAT_TIME, pts);
    int64_t start = To100ns(streamTime);
    // Without a duration the picture ends where it starts.
    int64_t end = GST_CLOCK_TIME_IS_VALID(length) ? start + To100ns(length) : start;
    // One frame's length in 100 ns units: 25/1 fps gives 10,000,000 * 1 / 25 = 400,000; 30000/1001
    // gives 333,666. A variable rate (fps_n 0) gives 0.
    const int64_t averageFrame = state.info.fps_n > 0 ? 10000000LL * state.info.fps_d / state.info.fps_n : 0;
    if (state.log)
        WriteSampleLine(sink, state, buffer, start, end, averageFrame);
    if (!GST_CLOCK_TIME_IS_VALID(streamTime))
    {
        if (state.log)
            state.log->Line("rtStartTime < 0");
        --state.counter;
        return GST_FLOW_OK;
    }
    // A start of zero is never rejected here. Otherwise a start not later than the last is
    // dropped: last 400,000, new 400,000 or 360,000, both dropped.
    if (start != 0 && start <= state.lastStart)
    {
        if (state.log)
        {
            state.log->StartLine();
            state.log->Text("ERROR1")
                .Int(static_cast<int32_t>(state.counter))
                .Int64(start)
                .Int64(state.lastStart);
            state.log->WriteLine();
        }
        --state.counter;
        return GST_FLOW_OK;
    }
    // The picture's own start is recorded, before any start is made up below.
    state.lastStart = start;
    // A zero start after the first picture is replaced by counter times the frame length: counter
    // 3 at 400,000 gives start 1,200,000 and end 1,199,999; with no frame rate both become 0.
    if (state.counter > 1 && start == 0)
    {
        start = static_cast<int64_t>(state.counter) * averageFrame;
        end = std::max<int64_t>(start - 1, 0);
    }
    if (state.log)
        state.log->Line(std::string("PixelFormat=") +
                        gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&state.info)));
    // A surface that cannot be made still yields a queued frame, only with a null surface.
    tessaly::display::SurfaceDesc desc;
    desc.width = state.info.width;
    desc.height = state.info.height;
    desc.format = tessaly::display::PixelFormat::Xrgb8888;
    desc.memory = tessaly::display::MemoryKind::System;
    std::shared_ptr<Surface> surface;
    if (tessaly::display::Failed(Surface::Create(desc, nullptr, surface)) || !surface)
    {
        if (state.log)
            state.log->Line("CreateSurfaceFailed");
        surface = nullptr;
    }
    else
    {
        GstVideoFrame in;
        tessaly::display::LockedRect locked;
        bool copied = false;
        if (gst_video_frame_map(&in, &state.info, buffer, GST_MAP_READ))
        {
            if (!tessaly::display::Failed(surface->Lock(
                    nullptr, tessaly::display::kLockWait | tessaly::display::kLockWriteOnly, locked)))
            {
                GstVideoInfo outInfo = state.outInfo;
                // The converter writes rows at the surface's pitch, which can exceed width * 4:
                // pitch 4096 with height 720 gives 2,949,120 bytes.
                outInfo.stride[0] = locked.pitch;
                outInfo.size = static_cast<gsize>(locked.pitch) * state.info.height;
                // Wraps the locked bits without copying and with no free function, as the surface
                // owns them; the buffer is unref'd before Unlock.
                GstBuffer* wrapped = gst_buffer_new_wrapped_full(
                    GST_MEMORY_FLAG_NO_SHARE, locked.bits, outInfo.size, 0, outInfo.size, nullptr, nullptr);
                GstVideoFrame out;
                if (gst_video_frame_map(&out, &outInfo, wrapped, GST_MAP_WRITE))
                {
                    if (state.log)
                        state.log->Line("Processing sample");
                    gst_video_converter_frame(state.converter, &in, &out);
                    gst_video_frame_unmap(&out);
                    copied = true;
                }
                gst_buffer_unref(wrapped);
                surface->Unlock();
            }
            gst_video_frame_unmap(&in);
        }
        // A failed map or lock yields a null surface rather than a half-written picture.
        if (!copied)
            surface = nullptr;
    }
    // The new frame's reference passes to the queue; its start and end serve as the media times
    // too.
    state.queue.push_back(new cliprender::CRenderFrame(std::move(surface), start, end, start, end));
    if (state.log)
        state.log->Line("ProcessSample done and success");
    cliprender::ReportLogFailure(sink, state);
    return GST_FLOW_OK;
}

// EOS sets the flag IsEndOfStream reports; FLUSH_STOP drops the queued frames and resets the order
// check and counter. Every event then goes on to the base sink's own handler.
gboolean FrameSinkEvent(GstBaseSink* sink, GstEvent* event)
{
    FrameQueueState& state = cliprender::StateOf<FrameQueueState>(sink);
    switch (GST_EVENT_TYPE(event))
    {
    case GST_EVENT_EOS:
    {
        std::lock_guard<std::mutex> hold(state.lock);
        state.endOfStream = true;
        break;
    }
    case GST_EVENT_FLUSH_STOP:
    {
        // A seek starts the stream again: what was queued belongs to the
        // old position.
        std::lock_guard<std::mutex> hold(state.lock);
        state.ClearQueue();
        state.endOfStream = false;
        state.lastStart = -1;
        state.counter = 0;
        break;
    }
    default:
        break;
    }
    return GST_BASE_SINK_CLASS(tessaly_frame_path_sink_parent_class)->event(sink, event);
}

// Starting to stream clears the end flag; frames already queued stay.
gboolean Start(GstBaseSink* sink)
{
    FrameQueueState& state = cliprender::StateOf<FrameQueueState>(sink);
    std::lock_guard<std::mutex> hold(state.lock);
    state.endOfStream = false;
    return TRUE;
}

// Queued references, the converter and the state go before the parent's finalize runs.
void FrameSinkFinalize(GObject* object)
{
    auto* sink = reinterpret_cast<TessalyFramePathSink*>(object);
    if (sink->state)
    {
        sink->state->ClearQueue();
        if (sink->state->converter)
            gst_video_converter_free(sink->state->converter);
        if (sink->state->log)
            sink->state->log->Line("destructor");
        delete sink->state;
        sink->state = nullptr;
    }
    G_OBJECT_CLASS(tessaly_frame_path_sink_parent_class)->finalize(object);
}
} // namespace

static void tessaly_frame_path_sink_class_init(TessalyFramePathSinkClass* klass)
{
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSinkClass* base = GST_BASE_SINK_CLASS(klass);
    G_OBJECT_CLASS(klass)->finalize = FrameSinkFinalize;
    gst_element_class_set_static_metadata(element, "Tessaly Frame Path Renderer", "Sink/Video",
                                          "Queues decoded pictures as frames for the movie player",
                                          "Tessaly");
    // The template takes any raw video; GetCaps narrows it to the accepted subtypes.
    GstCaps* any = gst_caps_from_string("video/x-raw");
    gst_element_class_add_pad_template(element,
                                       gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, any));
    gst_caps_unref(any);
    base->get_caps = GetCaps;
    base->set_caps = FrameSinkSetCaps;
    base->render = FrameSinkRender;
    base->unlock = cliprender::UnlockSink<FrameQueueState>;
    base->unlock_stop = cliprender::UnlockStopSink<FrameQueueState>;
    base->event = FrameSinkEvent;
    base->start = Start;
}

// Each element instance gets its own state.
static void tessaly_frame_path_sink_init(TessalyFramePathSink* sink)
{
    sink->state = new FrameQueueState();
    // No clock: pictures go to the queue as fast as the player takes them.
    gst_base_sink_set_sync(GST_BASE_SINK(sink), FALSE);
    gst_base_sink_set_qos_enabled(GST_BASE_SINK(sink), FALSE);
    // With async on, the change to PAUSED still waits for a first picture.
    gst_base_sink_set_async_enabled(GST_BASE_SINK(sink), TRUE);
}

namespace cliprender
{
namespace
{

// Takes the braced form or 32 bare hex digits, which are regrouped 8-4-4-4-12 into the braced
// form. Anything unparsable gives the null GUID, which FormatOf rejects.
GUID ParseSubtype(std::string piece)
{
    GUID id{};
    if (piece.size() == 32 && piece.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
        piece = "{" + piece.substr(0, 8) + "-" + piece.substr(8, 4) + "-" + piece.substr(12, 4) + "-" +
                piece.substr(16, 4) + "-" + piece.substr(20) + "}";
    if (!ParseCanonicalGuid(piece, id))
        return GUID{};
    return id;
}

class CFramePathRenderer final : public CRendererObject<FrameQueueState, IFramePathRenderer>
{
public:
    CFramePathRenderer() : CRendererObject(tessaly_frame_path_sink_get_type(), IID_IFramePathRenderer)
    {
        // A log is kept only when the settings name a path for it.
        const RendererSettings settings = RendererSettings::Read(SettingsFolder(), "Video");
        if (!settings.logPath.empty())
        {
            m_state->log = std::make_unique<CRendererLog>(settings.logPath, settings.logFlush);
            m_state->log->Line("Clip Render - Frame Path Renderer Log");
        }
    }

    // The block is the caps text with its terminating NUL, counted in size; the caller frees it
    // with delete[]. Unconnected, the outputs are null and 0.
    HRESULT GetFormat(uint8_t** block, int32_t* size) override
    {
        if (!block || !size)
            return kE_POINTER;
        std::lock_guard<std::mutex> hold(m_state->lock);
        *block = nullptr;
        *size = 0;
        if (!m_state->connected)
            return kVFW_E_NOT_CONNECTED;
        *size = static_cast<int32_t>(m_state->capsText.size() + 1);
        *block = new uint8_t[*size];
        std::copy(m_state->capsText.c_str(), m_state->capsText.c_str() + *size, *block);
        return kS_OK;
    }
    // Before a connection both outputs are left as they were and S_OK is still returned.
    HRESULT GetVideoSize(int32_t* width, int32_t* height) override
    {
        if (!width || !height)
            return kE_POINTER;
        std::lock_guard<std::mutex> hold(m_state->lock);
        if (m_state->connected)
        {
            *width = m_state->info.width;
            *height = m_state->info.height;
        }
        return kS_OK;
    }
    // With low 5 and high 10, the render thread held at 10 frames resumes after the player takes
    // 6, leaving 4. An empty queue gives a null frame and also wakes the render thread. The notify
    // runs after the lock is released.
    HRESULT GetNextFrame(IRenderFrame** frame) override
    {
        if (!frame)
            return kE_POINTER;
        *frame = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_state->lock);
            if (!m_state->queue.empty())
            {
                *frame = m_state->queue.front(); // the queue's reference goes to the caller
                m_state->queue.pop_front();
            }
            if (static_cast<int32_t>(m_state->queue.size()) >= m_state->lowWater)
                return kS_OK;
        }
        m_state->space.notify_all();
        return kS_OK;
    }
    HRESULT GetFrameCount(int32_t* count) override
    {
        return Get(count, [&] { return int32_t(m_state->queue.size()); });
    }
    HRESULT GetLowWater(int32_t* count) override
    {
        return Get(count, [&] { return m_state->lowWater; });
    }
    HRESULT GetHighWater(int32_t* count) override
    {
        return Get(count, [&] { return m_state->highWater; });
    }
    // Any value is taken; Set wakes the render thread so a change counts at once.
    HRESULT SetLowWater(int32_t count) override
    {
        Set([&] { m_state->lowWater = count; });
        return kS_OK;
    }
    HRESULT SetHighWater(int32_t count) override
    {
        Set([&] { m_state->highWater = count; });
        return kS_OK;
    }
    // Each id in the CanonicalGuidText form, joined by ";" with none at the end; an empty list
    // gives an empty string.
    HRESULT GetSupportedMediaSubTypes(std::string* list) override
    {
        if (!list)
            return kE_POINTER;
        std::lock_guard<std::mutex> hold(m_state->lock);
        list->clear();
        for (const GUID& subtype : m_state->subtypes)
            *list += (list->empty() ? "" : ";") + CanonicalGuidText(subtype);
        return kS_OK;
    }
    // The whole list is replaced; empty pieces and unknown ids are dropped, duplicates kept. It
    // counts from the next caps query on: "" gives an empty list, so nothing more connects.
    HRESULT SetSupportedMediaSubTypes(const std::string& text) override
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        if (m_state->log)
        {
            m_state->log->StartLine();
            m_state->log->Text("SetSupportedMediaSubTypes").Text(text);
            m_state->log->WriteLine();
        }
        m_state->subtypes.clear();
        size_t from = 0;
        while (from <= text.size())
        {
            // With no further ";" find gives npos, clamped to the end; from then passes the end
            // and the loop stops after this last piece.
            const size_t to = std::min(text.find(';', from), text.size());
            const GUID id = ParseSubtype(text.substr(from, to - from));
            if (FormatOf(id))
                m_state->subtypes.push_back(id);
            from = to + 1;
        }
        return kS_OK;
    }
    HRESULT IsEndOfStream() override
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        // S_OK at end of stream, S_FALSE otherwise.
        return m_state->endOfStream ? kS_OK : kS_FALSE;
    }
    HRESULT GetReservedValues(int32_t* a, int32_t* b, int32_t* c, int32_t* d) override
    {
        if (!a || !b || !c || !d)
            return kE_POINTER;
        *a = *b = *c = *d = 0;
        return kS_OK;
    }

private:
    // The change happens under the lock; the notify comes after it is released, so the waiting
    // render thread rechecks against the new values.
    template <class F> void Set(F change)
    {
        {
            std::lock_guard<std::mutex> hold(m_state->lock);
            change();
        }
        m_state->space.notify_all();
    }
};

} // namespace

HRESULT CreateFramePathRenderer(const GUID& iid, void** object)
{
    return CreateRenderer<CFramePathRenderer>(iid, object);
}

bool EnsureGstreamer()
{
    // The static runs gst_init_check once, on the first call, and keeps its result, so a failed
    // initialisation stays failed.
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
    return ready;
}

} // namespace cliprender
