// The packet and frame dumps and the decoding warnings' texts, and the
// switches that ask for them.
#include "media/ffmpeg/ffmpeg_diagnostics.h"

#include <mutex>

#include "core/runtime/context_values.h"
#include "platform/text/format.h"

namespace
{

// Microseconds as a rational, the unit Micro rescales every stream time into.
constexpr AVRational kMicro{1, 1000000};

// A context value as an on/off switch: any nonzero number turns it on.
bool Switch(const char* name)
{
    return qzxGetContextValueLong(name) != 0;
}

// Names for the dump's codec_type line; any type outside these five prints as unknown.
const char* CodecTypeName(AVMediaType type)
{
    switch (type)
    {
    case AVMEDIA_TYPE_VIDEO:
        return "video";
    case AVMEDIA_TYPE_AUDIO:
        return "audio";
    case AVMEDIA_TYPE_DATA:
        return "data";
    case AVMEDIA_TYPE_SUBTITLE:
        return "subtitle";
    case AVMEDIA_TYPE_ATTACHMENT:
        return "attachment";
    default:
        return "unknown";
    }
}

// One letter per picture type for pict_type. The switching kinds SI and SP and the BI kind take
// lower-case letters, so they stay apart from I, P and B; anything else is '?'.
char PictureTypeLetter(AVPictureType type)
{
    switch (type)
    {
    case AV_PICTURE_TYPE_I:
        return 'I';
    case AV_PICTURE_TYPE_P:
        return 'P';
    case AV_PICTURE_TYPE_B:
        return 'B';
    case AV_PICTURE_TYPE_S:
        return 'S';
    case AV_PICTURE_TYPE_SI:
        return 'i';
    case AV_PICTURE_TYPE_SP:
        return 'p';
    case AV_PICTURE_TYPE_BI:
        return 'b';
    default:
        return '?';
    }
}

// A stream time in microseconds; a missing time stays missing.
int64_t Micro(const CFFmpegBinding& b, int64_t value, AVRational timeBase)
{
    if (value == AV_NOPTS_VALUE)
        return AV_NOPTS_VALUE;
    // An unbound rescale or a zero or negative time base gives -1, which tells a bad base apart
    // from a missing time. Example: 90000 in a 1/90000 base gives 1000000.
    if (!b.av_rescale_q || timeBase.num <= 0 || timeBase.den <= 0)
        return -1;
    return b.av_rescale_q(value, timeBase, kMicro);
}

// A value and its time, as two lines "key %I64i" and "key_time %I64i".
void TimeLines(std::string& out, const CFFmpegBinding& b, const char* key, int64_t value, AVRational timeBase)
{
    // The _time line is -1 when the base is unusable, and it keeps the missing-time marker as it
    // stands.
    out += tessaly::Format("%s %I64i\n%s_time %I64i\n", key, value, key, Micro(b, value, timeBase));
}

} // namespace

FFmpegDiagnostics GetFFmpegDiagnostics(FFmpegMedia media)
{
    static std::once_flag hideOnce;
    static bool hide = false;
    // The warnings switch is shared by both media and is read once, by whichever kind opens first.
    std::call_once(hideOnce, [] { hide = Switch("FFmpeg.HideWarnings"); });
    static std::once_flag videoOnce;
    static std::once_flag audioOnce;
    static FFmpegDiagnostics video;
    static FFmpegDiagnostics audio;
    if (media == FFmpegMedia::Video)
        std::call_once(videoOnce,
                       []
                       {
                           video.showPackets = Switch("FFmpeg.Video.show_packets");
                           video.showFrames = Switch("FFmpeg.Video.show_frames");
                       });
    else
        std::call_once(audioOnce,
                       []
                       {
                           audio.showPackets = Switch("FFmpeg.Audio.show_packets");
                           audio.showFrames = Switch("FFmpeg.Audio.show_frames");
                       });
    // The cached switches are copied, so hideWarnings is set on the copy only and the per-media
    // statics are never written after their call_once.
    FFmpegDiagnostics result = media == FFmpegMedia::Video ? video : audio;
    result.hideWarnings = hide;
    return result;
}

std::string FFmpegPacketBlock(const CFFmpegBinding& b, const AVFormatContext* format, const AVPacket* packet)
{
    // Null inputs and a stream index outside the format's streams give an empty string, so nothing
    // is read past nb_streams.
    if (!format || !packet || packet->stream_index < 0 ||
        static_cast<unsigned>(packet->stream_index) >= format->nb_streams)
        return {};
    const AVStream* stream = format->streams[packet->stream_index];
    const AVRational tb = stream->time_base;
    std::string out = "[PACKET]\n";
    out += tessaly::Format("codec_type %s\nstream_index %d\n", CodecTypeName(stream->codecpar->codec_type),
                           packet->stream_index);
    TimeLines(out, b, "pts", packet->pts, tb);
    TimeLines(out, b, "dts", packet->dts, tb);
    // The duration line shows the low 32 bits, while duration_time rescales the full 64-bit value.
    out += tessaly::Format("duration %d\nduration_time %I64i\n", static_cast<int32_t>(packet->duration),
                           Micro(b, packet->duration, tb));
    // This FFmpeg keeps no convergence duration apart from the duration.
    out += "convergence_duration 0\nconvergence_duration_time 0\n";
    out += tessaly::Format("size %d\npos %I64i\nflags %d\n", packet->size, static_cast<int64_t>(packet->pos),
                           packet->flags);
    // Side data is listed only by type number and size; its bytes are never printed.
    if (packet->side_data_elems > 0 && packet->side_data)
    {
        out += "[PACKET SIDE DATA]\n";
        for (int i = 0; i < packet->side_data_elems; ++i)
            out += tessaly::Format("side_data_type %I64i\nside_data_size %d\n",
                                   static_cast<int64_t>(packet->side_data[i].type),
                                   static_cast<int32_t>(packet->side_data[i].size));
        out += "[/PACKET SIDE DATA]\n";
    }
    out += "[/PACKET]"; // the debug output ends each print's line
    return out;
}

std::string FFmpegFrameBlock(const CFFmpegBinding& b, const AVStream* stream, const AVFrame* frame)
{
    // A null stream or frame gives an empty block.
    if (!stream || !frame)
        return {};
    const AVRational tb = stream->time_base;
    const AVMediaType type = stream->codecpar->codec_type;
    std::string out = "[FRAME]\n";
    out += tessaly::Format("codec_type %s\nstream_index %d\nkey_frame %d\npts %I64i\n", CodecTypeName(type),
                           stream->index, frame->key_frame, frame->pts);
    // The packet's presentation time is the picture's own here.
    TimeLines(out, b, "pkt_pts", frame->pts, tb);
    TimeLines(out, b, "pkt_dts", frame->pkt_dts, tb);
    TimeLines(out, b, "best_effort_timestamp", frame->best_effort_timestamp, tb);
    TimeLines(out, b, "pkt_duration", frame->pkt_duration, tb);
    out += tessaly::Format("pkt_pos %I64i\npkt_size %d\nflags %d\n", frame->pkt_pos, frame->pkt_size,
                           frame->flags);
    // Video frames add picture fields and audio frames add sound fields; any other stream type
    // ends with the common lines.
    if (type == AVMEDIA_TYPE_VIDEO)
        out += tessaly::Format("width %d\nheight %d\npix_fmt %d\npict_type %c\ncoded_picture_number %d\n"
                               "display_picture_number %d\ninterlaced_frame %d\ntop_field_first %d\n"
                               "repeat_pict %d\n",
                               frame->width, frame->height, frame->format,
                               static_cast<int32_t>(PictureTypeLetter(frame->pict_type)),
                               frame->coded_picture_number, frame->display_picture_number,
                               frame->interlaced_frame, frame->top_field_first, frame->repeat_pict);
    else if (type == AVMEDIA_TYPE_AUDIO)
    {
        // Only a native-order layout carries a bit mask, so other orders print 0; the mask is cut
        // to its low 32 bits for the %d field.
        const uint64_t layout =
            frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
        out += tessaly::Format("sample_fmt %d\nnb_samples %d\nchannels %d\nchannel_layout %d\n",
                               frame->format, frame->nb_samples, frame->ch_layout.nb_channels,
                               static_cast<int32_t>(static_cast<uint32_t>(layout)));
    }
    if (frame->nb_side_data > 0 && frame->side_data)
    {
        out += "[FRAME SIDE DATA]\n";
        // Null entries in the side data array are skipped rather than printed.
        for (int i = 0; i < frame->nb_side_data; ++i)
            if (const AVFrameSideData* side = frame->side_data[i])
                out += tessaly::Format("type %d\nsize %d\n", static_cast<int32_t>(side->type),
                                       static_cast<int32_t>(side->size));
        out += "[/FRAME SIDE DATA]\n";
    }
    out += "[/FRAME]";
    return out;
}

std::string FFmpegDecodeErrorText(int result)
{
    // Negating through int64_t keeps INT_MIN from overflowing; for example, a result of -1 gives
    // code 1.
    const uint32_t code = static_cast<uint32_t>(-static_cast<int64_t>(result));
    // The four bytes in memory order, up to the first zero, as the tag's
    // letters; a byte that is no letter shows as a question mark.
    std::string tag;
    for (int i = 0; i < 4; ++i)
    {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        // A zero byte ends the tag, so shorter tags print fewer letters. Example: code 1 gives
        // byte 1, which is not printable, then a zero byte, so the text is "1=?".
        if (c == 0)
            break;
        tag += (c >= 32 && c < 127) ? c : '?';
    }
    return tessaly::Format("%x=%s", code, tag);
}
