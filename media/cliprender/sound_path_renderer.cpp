// The audio renderer: a sink element that appends every decoded PCM buffer
// to a streaming buffer from which the sound module pulls the bytes, holding
// the streaming thread while the buffer is full.
#include <gst/audio/audio.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "media/cliprender/renderer_object.h"
#include "media/cliprender/renderer_settings.h"
#include "media/streaming/streaming_buffer.h"
#include "platform/file/replace_file.h"

using namespace SoundPath;

namespace cliprender
{
namespace
{
// Shared by the sink element's callbacks on the streaming thread and by the renderer object's
// methods on the reader's thread; every field is read and changed under lock, and space wakes a
// render held for room.
struct SoundBufferState
{
    std::mutex lock;
    std::condition_variable space;
    // The byte level below which a Read releases a render that is being held.
    int32_t threshold = 2097152;
    // The byte level that the buffered bytes plus an incoming buffer may not pass without the
    // render being held.
    int32_t bufferSize = 5242880;
    CStreamingBuffer buffer;
    // Bytes appended since the last flush or start.
    int32_t totalReceived = 0;
    // False while a render is held for room: the render clears it, and a Read that drops below the
    // threshold or a Flush sets it again.
    bool spaceSignalled = true;
    // Set by the base sink's unlock and cleared by unlock_stop; it ends any wait in WaitForRoom.
    bool flushing = false;
    // Set by an EOS event; cleared by a flush stop and by a start from READY.
    bool endOfStream = false;
    // Set once caps are accepted; until then GetFormat returns an empty block.
    bool connected = false;
    WaveFormat format{};
    std::unique_ptr<CRendererLog> log;
    // The raw dump, written beside its name and put under it whole when the
    // renderer goes: a dump cut short by a kill or a full disk never takes
    // the place of an earlier, whole one.
    std::unique_ptr<tessaly::ReplacementFile> dump;
};
} // namespace
} // namespace cliprender

using cliprender::SoundBufferState;

// The instance must have the SinkInstance layout, because StateOf and the object's constructor
// reach the state by casting the sink to it.
typedef cliprender::SinkInstance<SoundBufferState> TessalySoundPathSink;

typedef struct _TessalySoundPathSinkClass
{
    GstBaseSinkClass parent_class;
} TessalySoundPathSinkClass;

G_DEFINE_TYPE(TessalySoundPathSink, tessaly_sound_path_sink, GST_TYPE_BASE_SINK)

namespace
{
// Plain PCM of at most 16 bits and two channels, interleaved.
constexpr const char* kAcceptedCaps =
    "audio/x-raw, format=(string){ S16LE, U8 }, layout=(string)interleaved, "
    "channels=(int)[ 1, 2 ], rate=(int)[ 1, 2147483647 ]";

// Checks the caps again and fills the wave format from them. For S16LE stereo at 44100 Hz, bpf is
// 4, so the block align is 4 and the average bytes per second is 44100 × 4 = 176400.
gboolean SoundSinkSetCaps(GstBaseSink* sink, GstCaps* caps)
{
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps) || info.channels < 1 || info.channels > 2 ||
        GST_AUDIO_INFO_WIDTH(&info) > 16 || info.layout != GST_AUDIO_LAYOUT_INTERLEAVED)
        return FALSE;
    SoundBufferState& state = cliprender::StateOf<SoundBufferState>(sink);
    std::lock_guard<std::mutex> hold(state.lock);
    state.format.wFormatTag = 1;
    state.format.nChannels = static_cast<uint16_t>(info.channels);
    state.format.nSamplesPerSec = static_cast<uint32_t>(info.rate);
    state.format.wBitsPerSample = static_cast<uint16_t>(GST_AUDIO_INFO_WIDTH(&info));
    state.format.nBlockAlign = static_cast<uint16_t>(info.bpf);
    state.format.nAvgBytesPerSec = static_cast<uint32_t>(info.rate * info.bpf);
    state.format.cbSize = 0;
    state.connected = true;
    return TRUE;
}

GstFlowReturn SoundSinkRender(GstBaseSink* sink, GstBuffer* buffer)
{
    SoundBufferState& state = cliprender::StateOf<SoundBufferState>(sink);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_FLOW_ERROR;
    // The buffer's size is taken as an int32_t to match the streaming buffer's counts.
    const auto length = static_cast<int32_t>(map.size);
    std::unique_lock<std::mutex> hold(state.lock);
    // With the default size 5242880, 5240000 bytes buffered and a 4096-byte buffer, the sum
    // 5244096 is too large, so this render waits until a Read leaves fewer than the threshold of
    // 2097152 bytes.
    if (state.buffer.GetAvailable() + length > state.bufferSize)
        state.spaceSignalled = false;
    // Held until the reader has drained the buffer below the threshold; a
    // flush or a stop ends the wait and drops the buffer.
    const GstFlowReturn room =
        cliprender::WaitForRoom(sink, state, hold, [&] { return state.spaceSignalled; });
    if (room != GST_FLOW_OK)
    {
        // The map is released on every path out, including a flush that ends the wait.
        gst_buffer_unmap(buffer, &map);
        return room;
    }
    // An empty buffer is accepted but adds nothing to the buffer, the count or the dump.
    if (length > 0)
    {
        state.buffer.Write(map.data, length, false);
        state.totalReceived += length;
        if (state.dump)
        {
            // Counts only bytes that were fully written. On failure the dump is abandoned and
            // dropped, so later buffers skip it and the failure is reported once.
            if (tessaly::WriteAll(state.dump->Fd(), map.data, map.size))
                state.dump->CountWritten(map.size);
            else
            {
                const int error = errno ? errno : EIO;
                state.dump->Abandon();
                state.dump.reset();
                if (state.log)
                    state.log->Line("DumpRawData failed");
                cliprender::ReportFileFailure(
                    sink, "The raw dump could not be written; an earlier dump is kept as it was", error);
            }
        }
    }
    gst_buffer_unmap(buffer, &map);
    // Also surfaces a log failure caused by a Read, since this is where the sink can post to the
    // bus.
    cliprender::ReportLogFailure(sink, state);
    return GST_FLOW_OK;
}

// Empties the buffer and the count and lifts the hold on a render. The caller holds the lock, and
// only the object's Flush also wakes a render that is waiting.
void Flush(SoundBufferState& state)
{
    state.buffer.Flush();
    state.totalReceived = 0;
    state.spaceSignalled = true;
}

gboolean SoundSinkEvent(GstBaseSink* sink, GstEvent* event)
{
    SoundBufferState& state = cliprender::StateOf<SoundBufferState>(sink);
    // The EOS flag is only recorded here; the base sink's own handling still runs after the
    // branch.
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS)
    {
        std::lock_guard<std::mutex> hold(state.lock);
        state.endOfStream = true;
    }
    else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
    {
        std::lock_guard<std::mutex> hold(state.lock);
        Flush(state);
        state.endOfStream = false;
    }
    return GST_BASE_SINK_CLASS(tessaly_sound_path_sink_parent_class)->event(sink, event);
}

// The state lock is held only for logging and resetting, then released before the parent class
// carries out the change.
GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition)
{
    SoundBufferState& state = cliprender::StateOf<SoundBufferState>(GST_BASE_SINK(element));
    {
        std::lock_guard<std::mutex> hold(state.lock);
        const GstState next = GST_STATE_TRANSITION_NEXT(transition);
        // PLAYING is logged as Run, PAUSED as Pause and READY or NULL as Stop; a transition to the
        // same state logs nothing.
        if (state.log && GST_STATE_TRANSITION_CURRENT(transition) != next)
            state.log->Line(next == GST_STATE_PLAYING ? "Run" : next == GST_STATE_PAUSED ? "Pause" : "Stop");
        // Starting from the stopped state empties what an earlier run left.
        if (transition == GST_STATE_CHANGE_READY_TO_PAUSED)
        {
            Flush(state);
            state.endOfStream = false;
        }
    }
    return GST_ELEMENT_CLASS(tessaly_sound_path_sink_parent_class)->change_state(element, transition);
}

void SoundSinkFinalize(GObject* object)
{
    auto* sink = reinterpret_cast<TessalySoundPathSink*>(object);
    // The null check and the nulling of the pointer keep a second pass from deleting the state
    // twice.
    if (SoundBufferState* state = sink->state)
    {
        if (state->log)
            state->log->Line("destructor");
        // Commit puts the finished dump under its name. Its failure is reported with no element,
        // so it only reaches standard error, since the element is going.
        if (state->dump && !state->dump->Commit())
        {
            const int error = errno ? errno : EIO;
            if (state->log)
                state->log->Line("DumpRawData failed");
            cliprender::ReportFileFailure(nullptr, "The raw dump could not be saved", error);
        }
        // Deleting the state runs the log's destructor, which writes the lines still pending,
        // including destructor.
        delete state;
        sink->state = nullptr;
    }
    G_OBJECT_CLASS(tessaly_sound_path_sink_parent_class)->finalize(object);
}
} // namespace

static void tessaly_sound_path_sink_class_init(TessalySoundPathSinkClass* klass)
{
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSinkClass* base = GST_BASE_SINK_CLASS(klass);
    G_OBJECT_CLASS(klass)->finalize = SoundSinkFinalize;
    element->change_state = ChangeState;
    gst_element_class_set_static_metadata(element, "Tessaly Sound Path Renderer", "Sink/Audio",
                                          "Collects decoded PCM for the sound module", "Tessaly");
    // The pad template takes its own reference to the caps, so the local reference is dropped once
    // the template exists.
    GstCaps* caps = gst_caps_from_string(kAcceptedCaps);
    gst_element_class_add_pad_template(element,
                                       gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
    base->set_caps = SoundSinkSetCaps;
    base->render = SoundSinkRender;
    // unlock and unlock_stop are the shared helpers that set and clear flushing, so a held render
    // gives up on a flush or a stop.
    base->unlock = cliprender::UnlockSink<SoundBufferState>;
    base->unlock_stop = cliprender::UnlockStopSink<SoundBufferState>;
    base->event = SoundSinkEvent;
}

static void tessaly_sound_path_sink_init(TessalySoundPathSink* sink)
{
    // Each element owns its state from here until finalize deletes it.
    sink->state = new SoundBufferState();
    // With sync off, buffers are rendered as they arrive instead of waiting for the clock, so the
    // reader's pull and the hold on a full buffer set the pace.
    gst_base_sink_set_sync(GST_BASE_SINK(sink), FALSE);
    gst_base_sink_set_qos_enabled(GST_BASE_SINK(sink), FALSE);
}

namespace cliprender
{
namespace
{
class CSoundPathRenderer final : public CRendererObject<SoundBufferState, ISoundPathRenderer>
{
public:
    // Settings come from the Audio keys of ClipRender.ini in the settings folder and are read
    // once, when the renderer is created.
    CSoundPathRenderer() : CRendererObject(tessaly_sound_path_sink_get_type(), IID_ISoundPathRenderer)
    {
        const std::filesystem::path folder = SettingsFolder();
        const RendererSettings settings = RendererSettings::Read(folder, "Audio");
        if (!settings.logPath.empty())
        {
            m_state->log = std::make_unique<CRendererLog>(settings.logPath, settings.logFlush);
            m_state->log->Line("Clip Render - Sound Path Renderer Log");
        }
        // Binary, so that the dump holds the bytes exactly as received.
        if (settings.dumpRawData)
        {
            // The dump is named ClipRenderAudioDump.bin in the settings folder.
            auto dump = std::make_unique<tessaly::ReplacementFile>(folder / "ClipRenderAudioDump.bin");
            // A dump that cannot be made simply stays closed.
            if (dump->IsOpen())
                m_state->dump = std::move(dump);
        }
    }

    // On success with a connected sink, the caller gets a new[] block of sizeof(WaveFormat) bytes;
    // before caps are set, both outputs stay null and 0 and the call still succeeds.
    HRESULT GetFormat(uint8_t** block, int32_t* size) override
    {
        if (!block || !size)
            return kE_POINTER;
        std::lock_guard<std::mutex> hold(m_state->lock);
        *block = nullptr;
        *size = 0;
        if (!m_state->connected)
            return kS_OK;
        *size = sizeof(WaveFormat);
        *block = new uint8_t[sizeof(WaveFormat)];
        std::memcpy(*block, &m_state->format, sizeof(WaveFormat));
        return kS_OK;
    }
    HRESULT Read(int32_t wanted, uint8_t** block, int32_t* size) override
    {
        if (!block || !size)
            return kE_POINTER;
        bool signal = false;
        {
            std::lock_guard<std::mutex> hold(m_state->lock);
            *block = nullptr;
            *size = 0;
            if (m_state->log)
            {
                m_state->log->StartLine();
                m_state->log->Text("RendererRead").Int64(static_cast<int64_t>(CounterMicro()));
            }
            // A wanted count of 0 or less, or one at least what is buffered, takes everything:
            // with 3000 bytes buffered, 5000 reads 3000 and 1000 reads 1000.
            const int32_t available = m_state->buffer.GetAvailable();
            if (wanted <= 0 || wanted >= available)
                wanted = available;
            if (wanted > 0)
            {
                auto* data = new (std::nothrow) uint8_t[wanted];
                if (!data)
                    return kE_OUTOFMEMORY;
                *size = m_state->buffer.Read(data, wanted);
                *block = data;
            }
            // Only the read that crosses below the threshold while a render is held raises the
            // signal, so repeated reads do not wake anyone twice.
            if (m_state->buffer.GetAvailable() < m_state->threshold && !m_state->spaceSignalled)
            {
                m_state->spaceSignalled = true;
                signal = true;
            }
            // The log line holds RendererRead and the counter times before and after the read, in
            // microseconds.
            if (m_state->log)
            {
                m_state->log->Int64(static_cast<int64_t>(CounterMicro()));
                m_state->log->WriteLine();
            }
        }
        // The notify happens after the lock is released, so the woken render can take the lock at
        // once.
        if (signal)
            m_state->space.notify_all();
        return kS_OK;
    }
    HRESULT GetAvailable(int32_t* count) override
    {
        return Get(count, [&] { return m_state->buffer.GetAvailable(); });
    }
    // Unlike the sink's own flush stop, this also wakes a render held for room, which then goes on
    // to write its buffer into the emptied buffer.
    HRESULT Flush() override
    {
        {
            std::lock_guard<std::mutex> hold(m_state->lock);
            ::Flush(*m_state);
        }
        m_state->space.notify_all();
        return kS_OK;
    }
    HRESULT GetThreshold(int32_t* count) override
    {
        return Get(count, [&] { return m_state->threshold; });
    }
    HRESULT SetThreshold(int32_t count) override
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        // Clamped to at least 1024 and at most three quarters of the buffer size: with the default
        // size, 500 becomes 1024 and 5000000 becomes 3932160.
        m_state->threshold = std::min<int32_t>(std::max<int32_t>(count, 1024),
                                               static_cast<int32_t>(m_state->bufferSize * 0.75));
        return kS_OK;
    }
    HRESULT GetBufferSize(int32_t* count) override
    {
        return Get(count, [&] { return m_state->bufferSize; });
    }
    HRESULT SetBufferSize(int32_t count) override
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        // Kept at least 1024 and at least 1.25 times the threshold: with the default threshold,
        // 1000000 becomes 2097152 + 524288 = 2621440.
        m_state->bufferSize =
            std::max<int32_t>(std::max<int32_t>(count, 1024), m_state->threshold + m_state->threshold / 4);
        return kS_OK;
    }
    HRESULT IsEndOfStream() override
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        // Answers S_OK after EOS and S_FALSE otherwise, both success codes.
        return m_state->endOfStream ? kS_OK : kS_FALSE;
    }
    HRESULT GetTotalReceived(int32_t* count) override
    {
        return Get(count, [&] { return m_state->totalReceived; });
    }
};
} // namespace

// Returns a renderer with one reference held for the caller, or a null pointer with the failing
// result.
HRESULT CreateSoundPathRenderer(const GUID& iid, void** object)
{
    return CreateRenderer<CSoundPathRenderer>(iid, object);
}

} // namespace cliprender
