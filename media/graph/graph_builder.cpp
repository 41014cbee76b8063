// The graph builder over GStreamer: the source, splitter and decoders by the
// codec map or by element rank, the stream branches to the renderers, the
// filter blocks that record it all and the load report.
#include <gst/audio/audio.h>
#include <gst/base/gstbasesrc.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "common/path.h"
#include "common/persist_xml.h"
#include "media/cliprender/clip_render.h"
#include "media/codecmap/codec_configuration.h"
#include "media/graph/media_graph.h"
#include "platform/clock/counter.h"
#include "platform/module/module.h"

using mediagraph::CFilterBlock;
using mediagraph::MediaType;
using mediagraph::PadMediaTypes;
using SoundPath::IBaseFilter;
using tessaly::xml::XmlDocument;
using tessaly::xml::XmlNode;

namespace mediagraph
{
namespace
{
constexpr int32_t kProbeCount = 300;
constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);
// A converter part that is not installed, and a type the converter refuses.
constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154u);
constexpr int32_t kTypeNotAccepted = static_cast<int32_t>(0x80040204u);
// How long the builder waits for an element's output to show its caps,
// and for the graph to preroll.
constexpr auto kSettleTime = std::chrono::seconds(5);
// The longest a streaming thread is held at a gate. The builder opens every
// gate it meets within a settle time; a thread held longer is one the
// builder itself waits for, so its data is dropped instead.
constexpr auto kGateLimit = 2 * kSettleTime;

// The timing probes, module-wide as the report reads them; locked, so that
// two builders on two threads never tear a table.
std::mutex g_probeLock;
std::array<uint32_t, kProbeCount> g_probeStart{};
std::array<uint32_t, kProbeCount> g_probeEnd{};
int32_t g_searches = 0;

uint32_t StampNow()
{
    const uint64_t perMilli = tessaly::PerformanceFrequency() / 1000;
    return perMilli ? static_cast<uint32_t>(tessaly::PerformanceCounter() / perMilli) : 0;
}

void Stamp(int32_t index, bool end)
{
    std::lock_guard<std::mutex> hold(g_probeLock);
    if (index < 0 || index >= kProbeCount)
        return;
    (end ? g_probeEnd : g_probeStart)[index] = StampNow();
}

// Stamps the start now and the end when it goes out of scope.
class ProbeScope
{
public:
    explicit ProbeScope(int32_t index) : m_index(index) { Stamp(index, false); }
    ~ProbeScope() { Stamp(m_index, true); }
    ProbeScope(const ProbeScope&) = delete;
    ProbeScope& operator=(const ProbeScope&) = delete;

private:
    int32_t m_index;
};

std::string Hex(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<uint32_t>(value));
    return text;
}

// What decoded audio caps hold: their first structure, fixated when a
// decoder still offers a choice (a decoder whose output nothing has asked
// for yet lists every form it can give); false for caps that are not raw
// audio.
bool RawAudioInfoOfCaps(const std::string& text, GstAudioInfo& info)
{
    GstCaps* caps = gst_caps_from_string(text.c_str());
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps))
    {
        if (caps)
            gst_caps_unref(caps);
        return false;
    }
    caps = gst_caps_fixate(caps);
    const bool raw = gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-raw") &&
                     gst_audio_info_from_caps(&info, caps);
    gst_caps_unref(caps);
    return raw;
}

// The wave format of fixed caps of wave-format samples (8-bit unsigned or
// wider signed, little endian, interleaved); false for any other caps.
bool WaveFormatOfCaps(const std::string& text, SoundPath::WaveFormat& format)
{
    GstCaps* caps = gst_caps_from_string(text.c_str());
    const bool fixed = caps && gst_caps_is_fixed(caps);
    if (caps)
        gst_caps_unref(caps);
    GstAudioInfo info;
    if (!fixed || !RawAudioInfoOfCaps(text, info) || !GST_AUDIO_INFO_IS_INTEGER(&info) ||
        info.layout != GST_AUDIO_LAYOUT_INTERLEAVED)
        return false;
    const gint width = GST_AUDIO_INFO_WIDTH(&info);
    if (GST_AUDIO_INFO_FORMAT(&info) !=
        gst_audio_format_build_integer(width != 8, G_LITTLE_ENDIAN, width, GST_AUDIO_INFO_DEPTH(&info)))
        return false;
    format = {};
    format.wFormatTag = 1;
    format.nChannels = static_cast<uint16_t>(GST_AUDIO_INFO_CHANNELS(&info));
    format.nSamplesPerSec = static_cast<uint32_t>(GST_AUDIO_INFO_RATE(&info));
    format.wBitsPerSample = static_cast<uint16_t>(GST_AUDIO_INFO_WIDTH(&info));
    format.nBlockAlign = static_cast<uint16_t>(GST_AUDIO_INFO_BPF(&info));
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return true;
}

// Whether the sound-path renderer takes the format as it is: 8-bit
// unsigned or 16-bit signed samples, one or two channels.
bool RendererTakes(const SoundPath::WaveFormat& format)
{
    return (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) && format.nChannels >= 1 &&
           format.nChannels <= 2;
}

// What the renderer is given of decoded audio when no format is required:
// the decoder's own rate, 16-bit samples (8-bit ones stay 8-bit), two
// channels (more are mixed down, and mono is spread over both as the FFmpeg
// route spreads it).
SoundPath::WaveFormat RendererFormatFor(const GstAudioInfo& info)
{
    SoundPath::WaveFormat format{};
    format.wFormatTag = 1;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<uint32_t>(GST_AUDIO_INFO_RATE(&info));
    format.wBitsPerSample = GST_AUDIO_INFO_IS_INTEGER(&info) && GST_AUDIO_INFO_WIDTH(&info) == 8 ? 8 : 16;
    format.nBlockAlign = static_cast<uint16_t>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return format;
}

// Sets the converter's mix matrix, rows of outputs by columns of inputs.
void SetMixMatrix(GstElement* converter, const std::vector<std::vector<float>>& gains)
{
    GValue matrix = G_VALUE_INIT;
    g_value_init(&matrix, GST_TYPE_ARRAY);
    for (const std::vector<float>& outputGains : gains)
    {
        GValue row = G_VALUE_INIT;
        g_value_init(&row, GST_TYPE_ARRAY);
        for (float value : outputGains)
        {
            GValue gain = G_VALUE_INIT;
            g_value_init(&gain, G_TYPE_FLOAT);
            g_value_set_float(&gain, value);
            gst_value_array_append_and_take_value(&row, &gain);
        }
        gst_value_array_append_and_take_value(&matrix, &row);
    }
    g_object_set_property(G_OBJECT(converter), "mix-matrix", &matrix);
    g_value_unset(&matrix);
}

// The mix matrix for one channel in and two out, each out at 1/sqrt(2).
void SetMonoSpread(GstElement* converter)
{
    const auto gain = static_cast<float>(M_SQRT1_2);
    SetMixMatrix(converter, {{gain}, {gain}});
}

// More than two channels mixed to two by FFmpeg's default rule, so that a
// surround file is as loud through either route: each side's front
// channels at full gain, the centre and the surround channels of its side
// at -3 dB (a back centre at -6 dB to both), the LFE left out, and the
// whole matrix scaled so that no output's gains add up to more than 1. A
// layout with a channel the rule does not place keeps GStreamer's own
// mix (false).
bool SetStereoDownmix(GstElement* converter, const GstAudioInfo& info)
{
    const int channels = GST_AUDIO_INFO_CHANNELS(&info);
    if (channels <= 2 || GST_AUDIO_INFO_IS_UNPOSITIONED(&info))
        return false;
    const auto half = static_cast<float>(M_SQRT1_2);
    std::vector<std::vector<float>> gains(2, std::vector<float>(static_cast<size_t>(channels), 0.0f));
    for (int i = 0; i < channels; ++i)
    {
        float left = 0, right = 0;
        switch (info.position[i])
        {
        case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT:
        case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
            left = 1;
            break;
        case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT:
        case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
            right = 1;
            break;
        case GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER:
            left = right = half;
            break;
        case GST_AUDIO_CHANNEL_POSITION_REAR_LEFT:
        case GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT:
            left = half;
            break;
        case GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT:
        case GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT:
            right = half;
            break;
        case GST_AUDIO_CHANNEL_POSITION_REAR_CENTER:
            left = right = half * half;
            break;
        case GST_AUDIO_CHANNEL_POSITION_LFE1:
        case GST_AUDIO_CHANNEL_POSITION_LFE2:
            break;
        default:
            return false;
        }
        gains[0][static_cast<size_t>(i)] = left;
        gains[1][static_cast<size_t>(i)] = right;
    }
    float largest = 0;
    for (const std::vector<float>& row : gains)
    {
        float sum = 0;
        for (float gain : row)
            sum += gain;
        largest = std::max(largest, sum);
    }
    if (largest > 1)
        for (std::vector<float>& row : gains)
            for (float& gain : row)
                gain /= largest;
    SetMixMatrix(converter, gains);
    return true;
}

bool SameWaveFormat(const SoundPath::WaveFormat& a, const SoundPath::WaveFormat& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The caps of a PCM wave format (8-bit unsigned, wider signed, little
// endian, interleaved); null for a format that is not plain PCM.
GstCaps* CapsOfWaveFormat(const SoundPath::WaveFormat& format)
{
    if (format.wFormatTag != 1 || format.nChannels < 1 || format.nSamplesPerSec < 1 ||
        format.nSamplesPerSec > static_cast<uint32_t>(G_MAXINT) ||
        format.nBlockAlign != format.nChannels * (format.wBitsPerSample / 8))
        return nullptr;
    const GstAudioFormat sample = gst_audio_format_build_integer(
        format.wBitsPerSample != 8, G_LITTLE_ENDIAN, format.wBitsPerSample, format.wBitsPerSample);
    if (sample == GST_AUDIO_FORMAT_UNKNOWN)
        return nullptr;
    GstAudioInfo info;
    gst_audio_info_set_format(&info, sample, static_cast<gint>(format.nSamplesPerSec), format.nChannels,
                              nullptr);
    return gst_audio_info_to_caps(&info);
}

std::string Named(const GUID& id)
{
    return GetGuidFriendlyName(id, "") + " (" + CanonicalGuidText(id) + ")";
}

std::string TypeText(const MediaType& type)
{
    return Named(type.major) + " / " + Named(type.subtype);
}

// A gate on an output pad that nothing consumes yet: while the graph is
// built, data either waits at it (so that the builder sees the pad's caps
// and the thread holds still), is dropped (so that the streaming thread
// feeds the part being built) or passes.
struct Gate
{
    enum Mode
    {
        Block,
        Drop,
        Pass
    };
    std::mutex lock;
    std::condition_variable changed;
    Mode mode = Block;
    GstPad* pad = nullptr; // a reference
    gulong probe = 0;
    bool feedsRenderer = false;
    bool feedsNullRenderer = false; // what it drops is never missed
    // Data was dropped here: the graph must start again from the file's
    // beginning before it plays.
    std::atomic<bool> dropped{false};
    // Data came here at all.
    std::atomic<bool> sawData{false};

    void Set(Mode next)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            mode = next;
        }
        changed.notify_all();
    }
};

GstPadProbeReturn GateProbe(GstPad*, GstPadProbeInfo*, gpointer data)
{
    Gate& gate = **static_cast<std::shared_ptr<Gate>*>(data);
    gate.sawData = true;
    std::unique_lock<std::mutex> hold(gate.lock);
    if (!gate.changed.wait_for(hold, kGateLimit, [&] { return gate.mode != Gate::Block; }) ||
        gate.mode == Gate::Drop)
    {
        gate.dropped = true;
        return GST_PAD_PROBE_DROP;
    }
    return GST_PAD_PROBE_OK;
}

void FreeGateRef(gpointer data)
{
    delete static_cast<std::shared_ptr<Gate>*>(data);
}
} // namespace

// The graph of the last Render and what the builder keeps across them.
struct GraphState
{
    bool processVideo = false;
    bool processAudio = false;
    GstElement* pipeline = nullptr;
    IBaseFilter* videoRenderer = nullptr;
    IBaseFilter* audioRenderer = nullptr;
    FilterBlocks blocks;
    bool hasVideo = false;
    bool hasAudio = false;
    uint32_t renderTime = 0;
    // Elements the current stream branch inserted, each tried once a branch.
    std::set<std::string> branchFactories;
    std::mutex gatesLock;
    std::vector<std::shared_ptr<Gate>> gates;
    std::set<GstElement*> noMorePads; // elements that said so (no references)

    void AddGate(GstPad* pad)
    {
        auto gate = std::make_shared<Gate>();
        gate->pad = GST_PAD(gst_object_ref(pad));
        gate->probe = gst_pad_add_probe(
            pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), GateProbe,
            new std::shared_ptr<Gate>(gate), FreeGateRef);
        std::lock_guard<std::mutex> hold(gatesLock);
        gates.push_back(gate);
    }

    std::shared_ptr<Gate> GateOf(GstPad* pad)
    {
        std::lock_guard<std::mutex> hold(gatesLock);
        for (const auto& gate : gates)
            if (gate->pad == pad)
                return gate;
        return nullptr;
    }

    // While the element's outputs settle: its pads wait, pads feeding
    // elements still being built pass, all else is dropped.
    void SetModesFor(GstElement* settling)
    {
        std::lock_guard<std::mutex> hold(gatesLock);
        for (const auto& gate : gates)
        {
            GstElement* owner = gst_pad_get_parent_element(gate->pad);
            Gate::Mode mode = Gate::Drop;
            if (owner == settling)
                mode = Gate::Block;
            else if (gst_pad_is_linked(gate->pad) && !gate->feedsRenderer)
                mode = Gate::Pass;
            if (owner)
                gst_object_unref(owner);
            gate->Set(mode);
        }
    }

    // The build is over: linked pads pass for good, the others drop what
    // nothing takes. True when data on its way to a renderer was dropped
    // while the graph was built.
    bool OpenGates()
    {
        std::lock_guard<std::mutex> hold(gatesLock);
        bool dropped = false;
        for (const auto& gate : gates)
        {
            const bool linked = gst_pad_is_linked(gate->pad);
            dropped = dropped || (linked && !gate->feedsNullRenderer && gate->dropped);
            gate->Set(linked ? Gate::Pass : Gate::Drop);
            if (linked && gate->probe)
            {
                gst_pad_remove_probe(gate->pad, gate->probe);
                gate->probe = 0;
            }
        }
        return dropped;
    }

    // A stream of the graph that ended before any data came (a WAV header
    // without samples): its end went by before it was linked on, so
    // nothing will preroll the graph.
    bool RendererStreamEndedEmpty()
    {
        std::lock_guard<std::mutex> hold(gatesLock);
        for (const auto& gate : gates)
        {
            if (gate->sawData || !gst_pad_is_linked(gate->pad))
                continue;
            if (GstEvent* end = gst_pad_get_sticky_event(gate->pad, GST_EVENT_EOS, 0))
            {
                gst_event_unref(end);
                return true;
            }
        }
        return false;
    }

    void ReleaseGates()
    {
        std::vector<std::shared_ptr<Gate>> all;
        {
            std::lock_guard<std::mutex> hold(gatesLock);
            all.swap(gates);
        }
        for (const auto& gate : all)
        {
            gate->Set(Gate::Drop);
            gst_object_unref(gate->pad);
        }
    }

    static void OnPadAdded(GstElement*, GstPad* pad, gpointer data)
    {
        if (gst_pad_get_direction(pad) == GST_PAD_SRC)
            static_cast<GraphState*>(data)->AddGate(pad);
    }

    static void OnNoMorePads(GstElement* element, gpointer data)
    {
        auto* state = static_cast<GraphState*>(data);
        std::lock_guard<std::mutex> hold(state->gatesLock);
        state->noMorePads.insert(element);
    }

    // Puts an element into the pipeline, its outputs gated. Before the
    // graph runs, the caller pauses it once the first element's input is
    // linked (Start), so that a splitter can pull from its source.
    bool Add(GstElement* element)
    {
        if (!gst_bin_add(GST_BIN(pipeline), element))
            return false;
        g_signal_connect(element, "pad-added", G_CALLBACK(OnPadAdded), this);
        g_signal_connect(element, "no-more-pads", G_CALLBACK(OnNoMorePads), this);
        GstIterator* it = gst_element_iterate_src_pads(element);
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK)
        {
            AddGate(GST_PAD(g_value_get_object(&item)));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        // Once the graph runs, an element starts before it is linked, so
        // that it takes its input as it is pushed. Started after the link,
        // an element that can pull (a parser after a tag demuxer) would
        // stop the upstream element's own streaming thread and wait for it
        // to let go of its stream, while that thread waits at the gate that
        // only this thread opens.
        if (GST_STATE_TARGET(pipeline) >= GST_STATE_PAUSED)
            gst_element_sync_state_with_parent(element);
        return true;
    }

    // The graph pauses (and so starts streaming) with its first linked
    // element; later elements join its state.
    void Start(GstElement* element)
    {
        GstState current = GST_STATE_NULL;
        gst_element_get_state(pipeline, &current, nullptr, 0);
        if (current < GST_STATE_PAUSED && GST_STATE_TARGET(pipeline) < GST_STATE_PAUSED)
            gst_element_set_state(pipeline, GST_STATE_PAUSED);
        else
            gst_element_sync_state_with_parent(element);
    }

    void Remove(GstElement* element)
    {
        gst_object_ref(element);
        {
            std::lock_guard<std::mutex> hold(gatesLock);
            for (const auto& gate : gates)
                if (GST_OBJECT_PARENT(gate->pad) == GST_OBJECT(element))
                    gate->Set(Gate::Drop);
        }
        g_signal_handlers_disconnect_by_data(element, this);
        gst_element_set_state(element, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline), element);
        gst_object_unref(element);
    }

    bool OutputsSettled(GstElement* element)
    {
        bool dynamic = false;
        for (const GList* t = gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(element)); t;
             t = t->next)
        {
            auto* templ = GST_PAD_TEMPLATE(t->data);
            if (GST_PAD_TEMPLATE_DIRECTION(templ) == GST_PAD_SRC &&
                GST_PAD_TEMPLATE_PRESENCE(templ) == GST_PAD_SOMETIMES)
                dynamic = true;
        }
        {
            std::lock_guard<std::mutex> hold(gatesLock);
            if (dynamic && !noMorePads.count(element))
                return false;
        }
        bool settled = true;
        GstIterator* it = gst_element_iterate_src_pads(element);
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK)
        {
            if (!gst_pad_has_current_caps(GST_PAD(g_value_get_object(&item))))
                settled = false;
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        return settled;
    }

    // Lets data through until the element's outputs show their caps (or
    // the stream ends, fails or the time is up).
    void Settle(GstElement* element)
    {
        const auto deadline = std::chrono::steady_clock::now() + kSettleTime;
        GstBus* bus = gst_element_get_bus(pipeline);
        while (std::chrono::steady_clock::now() < deadline)
        {
            SetModesFor(element);
            if (OutputsSettled(element))
                break;
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus, 5 * GST_MSECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
            if (message)
            {
                gst_message_unref(message);
                break;
            }
        }
        gst_object_unref(bus);
    }

    void Teardown()
    {
        if (!pipeline)
            return;
        // A streaming thread held at a gate must go before the stop joins it.
        ReleaseGates();
        gst_element_set_state(pipeline, GST_STATE_NULL);
        if (videoRenderer)
        {
            GstElement* renderer = videoRenderer->GetElement();
            if (GST_OBJECT_PARENT(renderer) == GST_OBJECT(pipeline))
                gst_bin_remove(GST_BIN(pipeline), renderer);
        }
        gst_object_unref(pipeline);
        pipeline = nullptr;
        noMorePads.clear();
    }
};

} // namespace mediagraph

using mediagraph::GraphState;

namespace
{
std::mutex g_clipRenderLock;
std::string g_clipRenderFolder;
// Loaded once and kept for the process: renderers handed out must never
// outlive their code. The handle is a plain static, not a heap object that
// no one frees: the library itself is marked never to be unloaded, so the
// handle's close when this module goes leaves it in place.
tessaly::Module g_clipRender;

GstPad* FindPin(int32_t index, GstElement* element, GstPadDirection direction, const GUID* major,
                const GUID* subtype)
{
    if (!element)
        return nullptr;
    GstPad* found = nullptr;
    int32_t count = 0;
    GstIterator* it = gst_element_iterate_pads(element);
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK)
    {
        auto* pad = GST_PAD(g_value_get_object(&item));
        if (gst_pad_get_direction(pad) == direction)
        {
            if (!major && !subtype)
            {
                if (count++ == index)
                    found = GST_PAD(gst_object_ref(pad));
            }
            else
                for (const MediaType& type : PadMediaTypes(pad))
                    if ((!major || type.major == *major) && (!subtype || type.subtype == *subtype) &&
                        count++ == index)
                    {
                        found = GST_PAD(gst_object_ref(pad));
                        break;
                    }
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// What the file holds, by its first bytes and its extension; null when
// nothing is known of it.
GstCaps* TypeFind(const std::string& path, const std::string& extension)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> head(1 << 20);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    const auto size = static_cast<gsize>(in.gcount());
    if (size == 0)
        return nullptr;
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    const std::string ext = extension.empty() ? "" : extension.substr(extension[0] == '.' ? 1 : 0);
    GstCaps* caps =
        gst_type_find_helper_for_data_with_extension(nullptr, reinterpret_cast<const guint8*>(head.data()),
                                                     size, ext.empty() ? nullptr : ext.c_str(), &probability);
    if (caps && probability < GST_TYPE_FIND_POSSIBLE)
    {
        gst_caps_unref(caps);
        caps = nullptr;
    }
    return caps;
}

// Whether the input takes the caps: what its element answers for them, or
// else what its caps allow (a base sink answers for its template only).
bool Accepts(GstPad* input, GstCaps* caps)
{
    if (gst_pad_query_accept_caps(input, caps))
        return true;
    GstCaps* allowed = gst_pad_query_caps(input, nullptr);
    const bool fits = allowed && gst_caps_can_intersect(caps, allowed);
    if (allowed)
        gst_caps_unref(allowed);
    return fits;
}

// Links the pad to the input when the input takes one of the pad's caps.
GstPadLinkReturn Connect(GstPad* output, GstPad* input)
{
    const std::vector<MediaType> types = PadMediaTypes(output);
    bool accepted = false;
    for (const MediaType& type : types)
    {
        GstCaps* caps = gst_caps_from_string(type.caps.c_str());
        if (caps && Accepts(input, caps))
            accepted = true;
        if (caps)
            gst_caps_unref(caps);
    }
    if (!accepted)
        return GST_PAD_LINK_NOFORMAT;
    return gst_pad_link(output, input);
}

// The candidates for a media type: decoders, splitters and parsers whose
// inputs take its caps, by rank (at least marginal), best first.
std::vector<GUID> EnumerateCandidates(const MediaType& type, const std::set<std::string>& skip)
{
    std::vector<GUID> candidates;
    GstCaps* caps = gst_caps_from_string(type.caps.c_str());
    if (!caps)
        return candidates;
    GList* factories = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_DEMUXER | GST_ELEMENT_FACTORY_TYPE_PARSER,
        GST_RANK_MARGINAL);
    factories = g_list_sort(factories, gst_plugin_feature_rank_compare_func);
    GList* fitting = gst_element_factory_list_filter(factories, caps, GST_PAD_SINK, FALSE);
    for (GList* item = fitting; item; item = item->next)
    {
        const std::string name = GST_OBJECT_NAME(item->data);
        if (skip.count(name))
            continue;
        candidates.push_back(mediagraph::FactoryClassId(name));
        mediagraph::RememberGuidName(
            candidates.back(),
            gst_element_factory_get_metadata(GST_ELEMENT_FACTORY(item->data), GST_ELEMENT_METADATA_LONGNAME));
    }
    gst_plugin_feature_list_free(fitting);
    gst_plugin_feature_list_free(factories);
    gst_caps_unref(caps);
    return candidates;
}

CZvkGraphBuilder::MajorType KindOf(const GUID& major)
{
    if (major == mediagraph::MEDIATYPE_Video)
        return CZvkGraphBuilder::MajorType::Video;
    if (major == mediagraph::MEDIATYPE_Audio)
        return CZvkGraphBuilder::MajorType::Audio;
    if (major == mediagraph::MEDIATYPE_Stream)
        return CZvkGraphBuilder::MajorType::Stream;
    return CZvkGraphBuilder::MajorType::Other;
}
} // namespace

// ---- construction

CZvkGraphBuilder::CZvkGraphBuilder()
{
    XmlDocument document;
    if (document.LoadFile(GetCodecMapPath()))
        m_codecMap.emplace(std::move(document));
}

CZvkGraphBuilder::CZvkGraphBuilder(XmlDocument document) : m_codecMap(std::move(document)) {}

CZvkGraphBuilder::CZvkGraphBuilder(bool processVideo, bool processAudio) : CZvkGraphBuilder()
{
    m_graph = std::make_unique<GraphState>();
    m_graph->processVideo = processVideo;
    m_graph->processAudio = processAudio;
    Initialize();
}

CZvkGraphBuilder::CZvkGraphBuilder(XmlDocument document, bool processVideo, bool processAudio)
    : m_codecMap(std::move(document))
{
    m_graph = std::make_unique<GraphState>();
    m_graph->processVideo = processVideo;
    m_graph->processAudio = processAudio;
    Initialize();
}

CZvkGraphBuilder::~CZvkGraphBuilder()
{
    if (!m_graph)
        return;
    Reset();
    if (m_graph->videoRenderer)
        m_graph->videoRenderer->Release();
}

CZvkGraphBuilder::CZvkGraphBuilder(CZvkGraphBuilder&&) noexcept = default;
CZvkGraphBuilder& CZvkGraphBuilder::operator=(CZvkGraphBuilder&&) noexcept = default;

void CZvkGraphBuilder::SetClipRenderFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(g_clipRenderLock);
    g_clipRenderFolder = folder;
}

uint32_t CZvkGraphBuilder::GetProbeStart(int32_t index)
{
    std::lock_guard<std::mutex> hold(mediagraph::g_probeLock);
    return index >= 0 && index < mediagraph::kProbeCount ? mediagraph::g_probeStart[index] : 0;
}

uint32_t CZvkGraphBuilder::GetProbeEnd(int32_t index)
{
    std::lock_guard<std::mutex> hold(mediagraph::g_probeLock);
    return index >= 0 && index < mediagraph::kProbeCount ? mediagraph::g_probeEnd[index] : 0;
}

// ---- renderer factories

int32_t CZvkGraphBuilder::CreateRenderer(const GUID& clsid, IBaseFilter** out)
{
    if (!out)
        return kE_POINTER;
    *out = nullptr;
    SoundPath::DllGetClassObjectFn entry = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_clipRenderLock);
        if (!g_clipRender.IsOpen())
        {
            const std::filesystem::path folder = g_clipRenderFolder.empty()
                                                     ? tessaly::ThisModuleFolder()
                                                     : std::filesystem::path(g_clipRenderFolder);
            if (!g_clipRender.Open(folder / "ClipRender.so"))
                return -101;
        }
        entry = g_clipRender.SymbolAs<SoundPath::DllGetClassObjectFn>("DllGetClassObject");
        if (entry)
            tessaly::KeepLoadedForProcess(reinterpret_cast<const void*>(entry));
    }
    if (!entry)
        return -104;
    SoundPath::IClassFactory* factory = nullptr;
    if (entry(clsid, SoundPath::IID_IClassFactory, reinterpret_cast<void**>(&factory)) != kS_OK || !factory)
        return -103;
    const HRESULT hr =
        factory->CreateInstance(nullptr, SoundPath::IID_IBaseFilter, reinterpret_cast<void**>(out));
    factory->Release();
    if (hr != kS_OK || !*out)
        return -102;
    return 0;
}

int32_t CZvkGraphBuilder::CreateAudioRenderer(IBaseFilter** out)
{
    return CreateRenderer(SoundPath::CLSID_SoundPathRenderer, out);
}

int32_t CZvkGraphBuilder::CreateVideoRenderer(IBaseFilter** out)
{
    return CreateRenderer(SoundPath::CLSID_FramePathRenderer, out);
}

// ---- the graph's life

void CZvkGraphBuilder::Initialize()
{
    if (!m_graph)
        return;
    Reset();
    if (!mediagraph::EnsureGstreamer())
        return;
    m_graph->pipeline = gst_pipeline_new(nullptr);
    gst_object_ref_sink(m_graph->pipeline);
    // The graph runs without a clock, as fast as its renderers take data.
    gst_pipeline_use_clock(GST_PIPELINE(m_graph->pipeline), nullptr);
    if (!m_graph->processVideo)
        return;
    if (!m_graph->videoRenderer)
    {
        // Only the frame-path renderer exists here (the other renderer
        // option is refused by the player).
        CreateVideoRenderer(&m_graph->videoRenderer);
    }
    if (m_graph->videoRenderer)
    {
        GstElement* renderer = m_graph->videoRenderer->GetElement();
        gst_object_set_name(GST_OBJECT(renderer), "Tessaly Video Renderer");
        gst_bin_add(GST_BIN(m_graph->pipeline), renderer);
    }
}

void CZvkGraphBuilder::Reset()
{
    if (!m_graph)
        return;
    m_graph->renderTime = 0;
    m_graph->hasVideo = false;
    m_graph->hasAudio = false;
    m_graph->Teardown();
    m_graph->blocks.clear();
    if (m_graph->audioRenderer)
    {
        m_graph->audioRenderer->Release();
        m_graph->audioRenderer = nullptr;
    }
}

std::shared_ptr<CFilterBlock> CZvkGraphBuilder::NewBlock()
{
    auto block = std::make_shared<CFilterBlock>();
    m_graph->blocks.push_back(block);
    return block;
}

// ---- Render

void CZvkGraphBuilder::Render(const std::string& path)
{
    if (!m_graph)
        return;
    {
        std::lock_guard<std::mutex> hold(mediagraph::g_probeLock);
        mediagraph::g_probeStart.fill(0);
        mediagraph::g_probeEnd.fill(0);
        mediagraph::g_searches = 0;
    }
    mediagraph::ProbeScope probe(1);
    Initialize();
    if (!m_codecMap)
    {
        NewBlock()->AddMessage(2, 1000,
                               "Unable to find mapping for Mapwright.\n\nRun Mapwright and try again.");
        return;
    }
    if (!m_graph->pipeline)
        return;
    std::shared_ptr<CFilterBlock> source = NewBlock();
    CSplitPath parts;
    parts.Split(path.c_str());
    const std::string extension = parts.GetExtension();
    GstCaps* content = TypeFind(path, extension);
    std::optional<GUID> sourceId = LookupExtension(extension);
    if (!sourceId)
    {
        // Not mapped: GStreamer's own file source, when the file is one
        // GStreamer knows.
        if (!content)
            return;
        sourceId = mediagraph::FactoryClassId("filesrc");
        source->AddMessage(
            1, 1007,
            "Found file extension through AutoConnect.  Run RenderFile in Mapwright to map the "
            "extension.");
        source->SetLookupType(2);
    }
    else
        source->SetLookupType(1);
    GstElementFactory* factory = mediagraph::FindFactory(*sourceId);
    GstElement* element = factory ? gst_element_factory_create(factory, nullptr) : nullptr;
    if (factory)
        gst_object_unref(factory);
    if (!element || !g_object_class_find_property(G_OBJECT_GET_CLASS(element), "location"))
    {
        if (element)
            gst_object_unref(gst_object_ref_sink(element));
        if (content)
            gst_caps_unref(content);
        return;
    }
    gst_object_ref_sink(element);
    source->SetFilter(element);
    gst_object_set_name(GST_OBJECT(element), path.c_str());
    g_object_set(element, "location", path.c_str(), nullptr);
    GstPad* sourcePad = gst_element_get_static_pad(element, "src");
    if (sourcePad && content)
        mediagraph::SetByteStreamCaps(sourcePad, content);
    // A source of plain bytes whose bytes no type finder knows (an empty
    // file, one that is no media at all) offers no stream however long it
    // is waited for: the graph has nothing to render, at once.
    bool unknownBytes = false;
    if (sourcePad && !content && GST_IS_BASE_SRC(element))
    {
        GstCaps* offered = gst_pad_get_pad_template_caps(sourcePad);
        unknownBytes = offered && gst_caps_is_any(offered);
        if (offered)
            gst_caps_unref(offered);
    }
    if (sourcePad)
        gst_object_unref(sourcePad);
    if (content)
        gst_caps_unref(content);
    const bool added = m_graph->Add(element);
    gst_object_unref(element);
    if (!added)
        return;

    GstElement* splitter = element;
    std::shared_ptr<CFilterBlock> stream = source;
    if (GstPad* bytes = FindPin(0, element, GST_PAD_SRC, &mediagraph::MEDIATYPE_Stream, nullptr))
    {
        m_graph->branchFactories.clear();
        splitter = RenderCodec(bytes, source, &stream);
        gst_object_unref(bytes);
        if (!splitter)
            return;
        gst_object_unref(splitter); // the pipeline holds it
    }
    else if (unknownBytes)
        return;
    else
    {
        // The source offers the streams itself.
        m_graph->Start(element);
        m_graph->Settle(element);
    }
    if (GstPad* video = FindPin(0, splitter, GST_PAD_SRC, &mediagraph::MEDIATYPE_Video, nullptr))
    {
        m_graph->hasVideo = true;
        GstElement* renderer = RenderVideo(video, stream);
        if (renderer)
            gst_object_unref(renderer);
        else if (m_graph->processVideo)
            stream->AddMessage(2, 1001, "Unable to render video");
        gst_object_unref(video);
    }
    if (GstPad* audio = FindPin(0, splitter, GST_PAD_SRC, &mediagraph::MEDIATYPE_Audio, nullptr))
    {
        m_graph->hasAudio = true;
        if (GstElement* renderer = RenderAudio(audio, stream))
            gst_object_unref(renderer);
        gst_object_unref(audio);
    }

    // Playing starts from the file's beginning. When data was dropped
    // while the graph was built, what went through is flushed and the graph
    // starts again; a graph that lost nothing is not, since a decoder
    // restarted a few frames in (AAC) gives its first tenth of a second
    // differently from one that decodes the file from its start.
    const bool dropped = m_graph->OpenGates();
    GstElement* renderer = m_graph->videoRenderer ? m_graph->videoRenderer->GetElement() : nullptr;
    if (renderer && GST_OBJECT_PARENT(renderer) == GST_OBJECT(m_graph->pipeline))
    {
        GstPad* input = gst_element_get_static_pad(renderer, "sink");
        const bool linked = input && gst_pad_is_linked(input);
        if (input)
            gst_object_unref(input);
        if (!linked)
            m_graph->Remove(renderer);
    }
    // The flush waits for the graph to preroll first. Flushing while a
    // streaming thread is still handing its stream's first events to a sink
    // can make the sink refuse one of them, and that refusal ends the
    // stream with an error ("not negotiated") instead of a flush; a sink
    // that holds its preroll picture is woken by the flush cleanly.
    // A graph that does not preroll within the time cannot be played: the
    // load fails with the error on the stream's block, never waits on.
    constexpr GstClockTime kPrerollTime =
        std::chrono::duration_cast<std::chrono::nanoseconds>(mediagraph::kSettleTime).count();
    const auto prerolled = [&]
    {
        const GstStateChangeReturn result =
            gst_element_get_state(m_graph->pipeline, nullptr, nullptr, kPrerollTime);
        return result == GST_STATE_CHANGE_SUCCESS || result == GST_STATE_CHANGE_NO_PREROLL;
    };
    if (m_graph->RendererStreamEndedEmpty())
    {
        // Waiting for a preroll that cannot come would only delay the
        // failure by the whole settle time.
        stream->AddMessage(2, 1000, "The stream ended before its first sample");
        return;
    }
    if (!prerolled())
    {
        stream->AddMessage(2, 1000, "The graph did not preroll");
        return;
    }
    if (!dropped)
        return;
    gst_element_seek_simple(m_graph->pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH), 0);
    if (!prerolled())
        stream->AddMessage(2, 1000, "The graph did not preroll");
}

// ---- the decoder search

GstElement* CZvkGraphBuilder::RenderCodec(GstPad* pad, const std::shared_ptr<CFilterBlock>& upstream,
                                          std::shared_ptr<CFilterBlock>* outBlock)
{
    int32_t n = 0;
    {
        std::lock_guard<std::mutex> hold(mediagraph::g_probeLock);
        n = ++mediagraph::g_searches;
    }
    mediagraph::ProbeScope search(100 + n);
    const std::vector<MediaType> types = PadMediaTypes(pad);
    if (!pad || types.empty())
        return nullptr;
    std::shared_ptr<CFilterBlock> block = NewBlock();
    if (outBlock)
        *outBlock = block;
    for (const MediaType& type : types)
    {
        std::optional<GUID> mapped;
        {
            mediagraph::ProbeScope lookup(150 + n);
            mapped = LookupCodec(KindOf(type.major), type.subtype);
        }
        std::vector<GUID> candidates;
        if (mapped)
        {
            if (GstElementFactory* factory = mediagraph::FindFactory(*mapped)) // learns its name
                gst_object_unref(factory);
            block->SetLookupType(1);
            block->AddMessage(0, 1000,
                              "Mapping " + mediagraph::Named(*mapped) + " found for " +
                                  mediagraph::TypeText(type));
            candidates.push_back(*mapped);
        }
        else
        {
            block->AddMessage(1, 1000, "Mapping not available for " + mediagraph::TypeText(type));
            block->AddMessage(1, 1008,
                              "Found media type through AutoConnect.  Run RenderFile in Mapwright to map the "
                              "extension.");
            block->SetLookupType(2);
            candidates = EnumerateCandidates(type, m_graph->branchFactories);
        }
        if (candidates.empty())
        {
            block->AddMessage(
                2, 1000,
                "No filters found for the MediaType.  Install codecs specific to this MediaType and "
                "try again.  " +
                    mediagraph::TypeText(type));
            continue;
        }
        for (const GUID& candidate : candidates)
        {
            if (IsBlacklisted(candidate))
            {
                block->AddMessage(0, 1000, "Skipping Blacklisted codec: " + mediagraph::Named(candidate));
                continue;
            }
            block->AddMessage(0, 1000, "1 Attempting to create codec: " + mediagraph::Named(candidate));
            GstElement* element = nullptr;
            {
                mediagraph::ProbeScope create(160 + n);
                if (IsDmoFilter(candidate))
                    block->AddMessage(0, 1008, "Filter is a DMO"); // no wrapper for those here
                else
                {
                    block->AddMessage(0, 1008, "Filter is NOT a DMO");
                    if (GstElementFactory* factory = mediagraph::FindFactory(candidate))
                    {
                        element = gst_element_factory_create(factory, nullptr);
                        gst_object_unref(factory);
                    }
                }
            }
            if (!element)
            {
                block->AddMessage(1, 1000, "Code Create Failed with " + mediagraph::Hex(mediagraph::kEFail));
                continue;
            }
            gst_object_ref_sink(element);
            block->SetFilter(element);
            block->SetDmoGuid(mediagraph::kZeroGuid);
            if (!m_graph->Add(element))
            {
                block->AddMessage(1, 1000, "Codec no add to graph " + mediagraph::Hex(mediagraph::kEFail));
                gst_object_unref(element);
                continue;
            }
            bool connected = false;
            GstIterator* it = gst_element_iterate_sink_pads(element);
            GValue item = G_VALUE_INIT;
            while (!connected && gst_iterator_next(it, &item) == GST_ITERATOR_OK)
            {
                auto* input = GST_PAD(g_value_get_object(&item));
                GstPadLinkReturn result = GST_PAD_LINK_OK;
                {
                    mediagraph::ProbeScope link(170 + n);
                    result = Connect(pad, input);
                }
                if (result == GST_PAD_LINK_OK)
                {
                    upstream->AddConnection(input);
                    block->AddConnection(pad);
                    block->AddMessage(0, 1000, "Success connecting output to input pin");
                    connected = true;
                }
                else
                    block->AddMessage(1, 1000,
                                      "Could not connect output to input codec " +
                                          mediagraph::Hex(static_cast<int32_t>(result)));
                g_value_reset(&item);
            }
            g_value_unset(&item);
            gst_iterator_free(it);
            if (!connected)
            {
                m_graph->Remove(element);
                gst_object_unref(element);
                continue;
            }
            if (GstElementFactory* factory = gst_element_get_factory(element))
                m_graph->branchFactories.insert(GST_OBJECT_NAME(factory));
            m_graph->Start(element);
            m_graph->Settle(element);
            return element;
        }
        block->AddMessage(
            2, 1000,
            "Filters found for MediaType but none permitted connection. Install codecs specific to "
            "this MediaType and try again. " +
                mediagraph::TypeText(type));
    }
    return nullptr;
}

// ---- the stream branches

bool CZvkGraphBuilder::NextDecoder(GstPad*& current, std::shared_ptr<CFilterBlock>& upstream,
                                   int32_t inserted, const GUID& major)
{
    if (inserted >= kMaxDecoderChain)
    {
        // A chain of decoders that never reaches the renderer ends here.
        upstream->AddMessage(2, 1000,
                             "Too many decoders in one stream (" + std::to_string(inserted) +
                                 "); the stream is not rendered");
        return false;
    }
    std::shared_ptr<CFilterBlock> decoderBlock;
    GstElement* decoder = RenderCodec(current, upstream, &decoderBlock);
    if (!decoder)
        return false;
    upstream = decoderBlock;
    GstPad* next = FindPin(0, decoder, GST_PAD_SRC, &major, nullptr);
    gst_object_unref(decoder);
    gst_object_unref(current);
    current = next;
    return current != nullptr;
}

GstElement* CZvkGraphBuilder::RenderVideo(GstPad* pad, std::shared_ptr<CFilterBlock> upstream)
{
    mediagraph::ProbeScope probe(200);
    if (!m_graph->processVideo)
        return RenderNull(pad, upstream, "Video", GetVideoEndPoint());
    GstElement* renderer = m_graph->videoRenderer ? m_graph->videoRenderer->GetElement() : nullptr;
    GstPad* input = renderer ? gst_element_get_static_pad(renderer, "sink") : nullptr;
    if (!input || !m_graph->pipeline)
        return nullptr;
    std::shared_ptr<CFilterBlock> block = NewBlock();
    block->SetFilter(renderer);
    GstPad* current = GST_PAD(gst_object_ref(pad));
    GstElement* result = nullptr;
    m_graph->branchFactories.clear();
    for (int32_t inserted = 0;; ++inserted)
    {
        for (const MediaType& type : PadMediaTypes(current))
        {
            GstCaps* caps = gst_caps_from_string(type.caps.c_str());
            const bool accepted = caps && Accepts(input, caps);
            if (caps)
                gst_caps_unref(caps);
            if (accepted)
                block->AddMessage(
                    0, 1004, "Media Type successfuly query by Video Renderer " + mediagraph::TypeText(type));
            const GstPadLinkReturn linked = accepted ? gst_pad_link(current, input) : GST_PAD_LINK_NOFORMAT;
            if (linked == GST_PAD_LINK_OK)
            {
                upstream->AddConnection(input);
                block->AddConnection(pad);
                block->AddMessage(0, 1003, "Success connecting to Video Renderer filter");
                if (auto gate = m_graph->GateOf(current))
                    gate->feedsRenderer = true;
                m_graph->Start(renderer);
                result = GST_ELEMENT(gst_object_ref(renderer));
                break;
            }
            block->AddMessage(0, 1005,
                              "Media Type failed (" + mediagraph::Hex(static_cast<int32_t>(linked)) +
                                  ") to connect by Video Renderer " + mediagraph::TypeText(type));
        }
        if (result)
            break;
        if (!NextDecoder(current, upstream, inserted, mediagraph::MEDIATYPE_Video))
            break;
        block->AddMessage(
            0, 1006,
            "Success of rendering codec requried to make another attempt at connecting to Video "
            "Renderer");
    }
    if (current)
        gst_object_unref(current);
    gst_object_unref(input);
    return result;
}

GstElement* CZvkGraphBuilder::RenderAudio(GstPad* pad, std::shared_ptr<CFilterBlock> upstream)
{
    mediagraph::ProbeScope probe(250);
    if (!m_graph->processAudio)
        return RenderNull(pad, upstream, "Audio", GetAudioEndPoint());
    GstPad* current = GST_PAD(gst_object_ref(pad));
    GstElement* result = nullptr;
    m_graph->branchFactories.clear();
    for (int32_t inserted = 0; current; ++inserted)
    {
        // The first decoded type decides. With a required format it is good
        // only when it is that format byte for byte; without one when the
        // renderer takes it as it is. Any other decoded form (floating
        // point, 24 or 32 bits, planar, more channels) is converted.
        std::optional<MediaType> decoded;
        for (const MediaType& type : PadMediaTypes(current))
            if (type.major == mediagraph::MEDIATYPE_Audio && type.caps.rfind("audio/x-raw", 0) == 0)
            {
                decoded = type;
                break;
            }
        if (decoded)
        {
            SoundPath::WaveFormat offered{};
            const bool plain = mediagraph::WaveFormatOfCaps(decoded->caps, offered);
            std::optional<SoundPath::WaveFormat> target;
            if (m_requiredAudioFormat)
            {
                if (!(plain && mediagraph::SameWaveFormat(offered, *m_requiredAudioFormat)))
                    target = *m_requiredAudioFormat;
            }
            else if (!(plain && mediagraph::RendererTakes(offered)) || offered.nChannels == 1)
            {
                GstAudioInfo info;
                if (mediagraph::RawAudioInfoOfCaps(decoded->caps, info))
                    target = mediagraph::RendererFormatFor(info);
                else
                    target = SoundPath::WaveFormat{}; // refused by the converter with 1020
            }
            if (target)
            {
                GstPad* converted = InsertConverter(current, pad, upstream, *decoded, *target);
                if (!converted)
                    break;
                gst_object_unref(current);
                current = converted;
            }
            IBaseFilter* renderer = nullptr;
            if (CreateAudioRenderer(&renderer) != 0)
                break;
            std::shared_ptr<CFilterBlock> block = NewBlock();
            GstElement* element = renderer->GetElement();
            block->SetFilter(element);
            block->AddConnection(pad);
            if (m_graph->audioRenderer)
                m_graph->audioRenderer->Release();
            m_graph->audioRenderer = renderer;
            gst_object_set_name(GST_OBJECT(element), "Tessaly Sound Path Renderer");
            if (!m_graph->Add(element))
                break;
            GstPad* input = gst_element_get_static_pad(element, "sink");
            if (input && Connect(current, input) == GST_PAD_LINK_OK)
            {
                m_graph->Start(element);
                if (auto gate = m_graph->GateOf(current))
                    gate->feedsRenderer = true;
                result = GST_ELEMENT(gst_object_ref(element));
            }
            if (input)
                gst_object_unref(input);
            break;
        }
        if (!NextDecoder(current, upstream, inserted, mediagraph::MEDIATYPE_Audio))
            break;
    }
    if (current)
        gst_object_unref(current);
    return result;
}

void CZvkGraphBuilder::SetRequiredAudioFormat(const SoundPath::WaveFormat* format)
{
    m_requiredAudioFormat = format ? std::make_unique<SoundPath::WaveFormat>(*format) : nullptr;
}

GstPad* CZvkGraphBuilder::InsertConverter(GstPad* current, GstPad* branchPad,
                                          const std::shared_ptr<CFilterBlock>& upstream,
                                          const MediaType& type, const SoundPath::WaveFormat& target)
{
    // The outside converter is a bin of GStreamer's own converters: sample
    // format and channels, then the rate, then the required caps.
    upstream->AddMessage(0, 1011, "QLDRA is required");
    GstElement* parts[3] = {gst_element_factory_make("audioconvert", nullptr),
                            gst_element_factory_make("audioresample", nullptr),
                            gst_element_factory_make("capsfilter", "required")};
    GstElement* made = gst_bin_new("QLDRA");
    if (!parts[0] || !parts[1] || !parts[2] || !made)
    {
        for (GstElement* part : parts)
            if (part)
                gst_object_unref(gst_object_ref_sink(part));
        if (made)
            gst_object_unref(gst_object_ref_sink(made));
        upstream->AddMessage(2, 1012,
                             "Unable to create QLDRA " + mediagraph::Hex(mediagraph::kClassNotRegistered));
        return nullptr;
    }
    // What the insertion holds; a converter added to the graph stays there
    // when a later step fails, until the graph is cleaned up.
    struct Held
    {
        GstElement* bin = nullptr;
        GstPad* input = nullptr;
        GstPad* output = nullptr;
        GstCaps* offered = nullptr;
        GstCaps* required = nullptr;
        ~Held()
        {
            for (GstCaps* caps : {offered, required})
                if (caps)
                    gst_caps_unref(caps);
            for (GstPad* held : {input, output})
                if (held)
                    gst_object_unref(held);
            gst_object_unref(bin);
        }
    } held;
    held.bin = GST_ELEMENT(gst_object_ref_sink(made));
    // Without dither: the same file gives the same samples at every run,
    // rounded as the FFmpeg route rounds them.
    g_object_set(parts[0], "dithering", 0, nullptr);
    // Mono goes to both channels at 3 dB down (equal power), FFmpeg's own
    // rule: a mono file sounds the same through either route, and as loud
    // as the same file made stereo by ffmpeg.
    // More channels go to two by FFmpeg's rule too.
    GstAudioInfo offeredInfo;
    if (target.nChannels == 2 && mediagraph::RawAudioInfoOfCaps(type.caps, offeredInfo))
    {
        if (GST_AUDIO_INFO_CHANNELS(&offeredInfo) == 1)
            mediagraph::SetMonoSpread(parts[0]);
        else
            mediagraph::SetStereoDownmix(parts[0], offeredInfo);
    }
    gst_bin_add_many(GST_BIN(held.bin), parts[0], parts[1], parts[2], nullptr);
    GstPad* first = gst_element_get_static_pad(parts[0], "sink");
    GstPad* last = gst_element_get_static_pad(parts[2], "src");
    const bool ghosted = first && last && gst_element_add_pad(held.bin, gst_ghost_pad_new("sink", first)) &&
                         gst_element_add_pad(held.bin, gst_ghost_pad_new("src", last));
    if (first)
        gst_object_unref(first);
    if (last)
        gst_object_unref(last);
    if (!ghosted)
    {
        upstream->AddMessage(2, 1013, "QLDRA error 1013");
        return nullptr;
    }
    std::shared_ptr<CFilterBlock> block = NewBlock();
    block->SetFilter(held.bin);
    const auto fail = [&](int32_t number, const std::string& text)
    {
        block->AddMessage(2, number, text);
        return nullptr;
    };
    if (!gst_element_link_many(parts[0], parts[1], parts[2], nullptr))
        return fail(1014, "QLDRA error 1014, " + mediagraph::Hex(mediagraph::kEFail));
    if (!m_graph->Add(held.bin))
        return fail(1015, "QLDRA error 1015, " + mediagraph::Hex(mediagraph::kEFail));
    held.input = gst_element_get_static_pad(held.bin, "sink");
    if (!held.input)
        return fail(1016, "QLDRA error 1016");
    const GstPadLinkReturn linked = Connect(current, held.input);
    if (linked != GST_PAD_LINK_OK)
        return fail(1017, "QLDRA error 1017, " + mediagraph::Hex(static_cast<int32_t>(linked)));
    block->AddConnection(branchPad);
    held.output = gst_element_get_static_pad(held.bin, "src");
    if (!held.output)
        return fail(1018, "QLDRA error 1018");
    GstAudioInfo from;
    if (!mediagraph::RawAudioInfoOfCaps(type.caps, from))
        return fail(1020, "QLDRA error 1020a");
    held.offered = gst_caps_from_string(type.caps.c_str());
    if (!held.offered || !gst_pad_query_accept_caps(held.input, held.offered))
        return fail(1020, "QLDRA error 1020, " + mediagraph::Hex(mediagraph::kTypeNotAccepted));
    held.required = mediagraph::CapsOfWaveFormat(target);
    if (!held.required)
        return fail(1021, "QLDRA error 1021, " + mediagraph::Hex(mediagraph::kTypeNotAccepted));
    g_object_set(parts[2], "caps", held.required, nullptr);
    // The converter must be able to give the required format from what it
    // is fed.
    GstCaps* possible = gst_pad_query_caps(held.output, nullptr);
    const bool can = possible && gst_caps_can_intersect(possible, held.required);
    if (possible)
        gst_caps_unref(possible);
    if (!can)
        return fail(1021, "QLDRA error 1021, " + mediagraph::Hex(mediagraph::kTypeNotAccepted));
    m_graph->Start(held.bin);
    m_graph->Settle(held.bin);
    return std::exchange(held.output, nullptr);
}

GstElement* CZvkGraphBuilder::RenderNull(GstPad* pad, const std::shared_ptr<CFilterBlock>& upstream,
                                         const std::string& kind, bool endPoint)
{
    // Without the end point the stream stays unconnected.
    if (!endPoint)
    {
        upstream->AddMessage(0, 1000, kind + " End Point DISABLED");
        return nullptr;
    }
    const std::string name = kind + " Null Renderer";
    GstElement* sink = gst_element_factory_make("fakesink", name.c_str());
    if (!sink)
        return nullptr;
    gst_object_ref_sink(sink);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    // A sink holds the streaming thread while the graph is paused. A
    // splitter feeds all its streams from one thread, so a null renderer
    // that held it would starve the stream that is rendered: it takes
    // nothing at all, and its stream's data is dropped on the way in.
    if (GstPad* input = gst_element_get_static_pad(sink, "sink"))
    {
        // Nor does it take the end of its stream: a sink that has had
        // nothing holds the thread on that end until the graph plays, and a
        // paused sound graph (filled before its play) then waited for the
        // end of its own stream behind it, when the stream rendered had
        // nothing from its start position on (a sound track shorter than
        // its movie, started past the sound's end).
        gst_pad_add_probe(
            input,
            GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                            GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            [](GstPad*, GstPadProbeInfo* info, gpointer)
            {
                if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) &&
                    GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS)
                    return GST_PAD_PROBE_OK;
                return GST_PAD_PROBE_DROP;
            },
            nullptr, nullptr);
        gst_object_unref(input);
    }
    std::shared_ptr<CFilterBlock> block = NewBlock();
    block->SetFilter(sink);
    if (!m_graph->Add(sink))
    {
        block->AddMessage(2, 1000, "Unable to add " + name + " " + mediagraph::Hex(mediagraph::kEFail));
        gst_object_unref(sink);
        return nullptr;
    }
    GstPad* input = gst_element_get_static_pad(sink, "sink");
    if (!input)
    {
        block->AddMessage(2, 1000, "Unable to find input pin on NULL Renderer");
        gst_object_unref(sink);
        return nullptr;
    }
    const GstPadLinkReturn linked = gst_pad_link(pad, input);
    if (linked != GST_PAD_LINK_OK)
    {
        block->AddMessage(2, 1000,
                          "Unable to connect " + name + " " + mediagraph::Hex(static_cast<int32_t>(linked)));
        block->AddConnection(pad);
        upstream->AddConnection(input);
        gst_object_unref(input);
        gst_object_unref(sink);
        return nullptr;
    }
    gst_object_unref(input);
    m_graph->Start(sink);
    if (auto gate = m_graph->GateOf(pad))
    {
        gate->feedsRenderer = true;
        gate->feedsNullRenderer = true;
    }
    return sink;
}

// ---- results and the report

GstElement* CZvkGraphBuilder::GetFilterGraph() const
{
    return m_graph && m_graph->pipeline ? GST_ELEMENT(gst_object_ref(m_graph->pipeline)) : nullptr;
}

IBaseFilter* CZvkGraphBuilder::GetVideoRenderer() const
{
    if (!m_graph || !m_graph->videoRenderer)
        return nullptr;
    m_graph->videoRenderer->AddRef();
    return m_graph->videoRenderer;
}

bool CZvkGraphBuilder::AcceptDecodedPictureFormats() const
{
    if (!m_graph || !m_graph->videoRenderer)
        return false;
    SoundPath::IFramePathRenderer* renderer = nullptr;
    m_graph->videoRenderer->QueryInterface(SoundPath::IID_IFramePathRenderer,
                                           reinterpret_cast<void**>(&renderer));
    if (!renderer)
        return false;
    // Planar 4:2:0 (I420, YV12), packed 4:2:2 (YUY2) and 32-bit RGB.
    renderer->SetSupportedMediaSubTypes("{30323449-0000-0010-8000-00AA00389B71};"
                                        "{32315659-0000-0010-8000-00AA00389B71};"
                                        "{32595559-0000-0010-8000-00AA00389B71};"
                                        "{E436EB7E-524F-11CE-9F53-0020AF0BA770}");
    renderer->Release();
    return true;
}

SoundPath::ISoundPathRenderer* CZvkGraphBuilder::GetAudioRenderer() const
{
    SoundPath::ISoundPathRenderer* renderer = nullptr;
    if (m_graph && m_graph->audioRenderer)
        m_graph->audioRenderer->QueryInterface(SoundPath::IID_ISoundPathRenderer,
                                               reinterpret_cast<void**>(&renderer));
    return renderer;
}

const mediagraph::FilterBlocks& CZvkGraphBuilder::GetFilterBlocks() const
{
    static const mediagraph::FilterBlocks none;
    return m_graph ? m_graph->blocks : none;
}

int32_t CZvkGraphBuilder::GetNumErrors() const
{
    int32_t count = 0;
    for (const auto& block : GetFilterBlocks())
        count += block->GetNumErrors();
    return count;
}

bool CZvkGraphBuilder::IsMapped() const
{
    const auto& blocks = GetFilterBlocks();
    return GetNumErrors() == 0 && !blocks.empty() &&
           std::none_of(blocks.begin(), blocks.end(),
                        [](const auto& block) { return block->GetLookupType() == 2; });
}

int32_t CZvkGraphBuilder::GetNumWarnings() const
{
    int32_t count = 0;
    for (const auto& block : GetFilterBlocks())
        count += block->GetNumWarnings();
    return count;
}

bool CZvkGraphBuilder::HasVideo() const
{
    return m_graph && m_graph->hasVideo;
}

bool CZvkGraphBuilder::HasAudio() const
{
    return m_graph && m_graph->hasAudio;
}

bool CZvkGraphBuilder::GetAudioRendererFormat(SoundPath::WaveFormat& format) const
{
    format = {};
    SoundPath::ISoundPathRenderer* renderer = GetAudioRenderer();
    if (!renderer)
        return false;
    uint8_t* block = nullptr;
    int32_t size = 0;
    renderer->GetFormat(&block, &size);
    renderer->Release();
    bool plain = false;
    if (block && size >= static_cast<int32_t>(sizeof(SoundPath::WaveFormat)))
    {
        std::memcpy(&format, block, sizeof format);
        plain = format.wFormatTag == 1 && format.cbSize == 0;
        if (!plain)
            format = {};
    }
    delete[] block;
    return plain;
}

int64_t CZvkGraphBuilder::GetAudioStreamEnd() const
{
    GstElement* sink = m_graph && m_graph->audioRenderer ? m_graph->audioRenderer->GetElement() : nullptr;
    GstPad* input = sink ? gst_element_get_static_pad(sink, "sink") : nullptr;
    if (!input)
        return -1;
    // The segment the renderer prerolled in: a splitter that knows each
    // stream's own extent stops the stream's segment at its end, where the
    // graph's duration is the longest stream's.
    int64_t end = -1;
    if (GstEvent* event = gst_pad_get_sticky_event(input, GST_EVENT_SEGMENT, 0))
    {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        if (segment && segment->format == GST_FORMAT_TIME && GST_CLOCK_TIME_IS_VALID(segment->stop))
        {
            const guint64 time = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, segment->stop);
            if (GST_CLOCK_TIME_IS_VALID(time))
                end = static_cast<int64_t>(time);
        }
        gst_event_unref(event);
    }
    gst_object_unref(input);
    return end;
}

void CZvkGraphBuilder::WriteReport(const XmlNode& parent) const
{
    const XmlNode report = PersistXML_GetOrCreateChild(parent, "Report", false);
    if (!report)
        return;
    PersistXML_SetUInt(report, "RenderTime", m_graph ? m_graph->renderTime : 0, false);
    PersistXML_SetInt(report, "ProcessVideo", m_graph && m_graph->processVideo ? 1 : 0, false);
    PersistXML_SetInt(report, "ProcessAudio", m_graph && m_graph->processAudio ? 1 : 0, false);
    PersistXML_SetInt(report, "HasVideo", HasVideo() ? 1 : 0, false);
    PersistXML_SetInt(report, "HasAudio", HasAudio() ? 1 : 0, false);
    PersistXML_SetUInt(report, "NumWarnings", static_cast<uint32_t>(GetNumWarnings()), false);
    PersistXML_SetUInt(report, "NumErrors", static_cast<uint32_t>(GetNumErrors()), false);
    const XmlNode blocks = PersistXML_GetOrCreateChild(report, "FilterBlocks", false);
    for (const auto& block : GetFilterBlocks())
        block->WriteXml(blocks);
    const XmlNode speeders = PersistXML_GetOrCreateChild(report, "Speeders", false);
    for (int32_t index = 0; index <= 200; ++index)
    {
        const uint32_t start = GetProbeStart(index);
        if (start == 0)
            continue;
        const XmlNode speeder = PersistXML_GetOrCreateChild(speeders, "Speeder", false);
        PersistXML_SetInt(speeder, "Index", index, false);
        PersistXML_SetInt(speeder, "Micro", static_cast<int32_t>(GetProbeEnd(index) - start), false);
    }
}

bool CZvkGraphBuilder::SaveReport(const std::string& path) const
{
    XmlNode root;
    auto document = PersistXML_CreateDocument("MediaFile", true, &root);
    if (!document)
        return false;
    WriteReport(PersistXML_GetOrCreateChild(root, "Reports", false));
    return document->Save(path);
}
