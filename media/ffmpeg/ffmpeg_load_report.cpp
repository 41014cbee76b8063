// The load report: what FFmpeg found in a movie or sound file, written
// beside it at every open, so that a user can see the file's streams and
// codecs.
#include "common/persist_xml.h"
#include "common/resource_strings.h"
#include "media/codecmap/codec_configuration.h"
#include "media/ffmpeg/ffmpeg_diagnostics.h"

namespace
{
// Data and attachment streams, like any type beyond these three, show as Unknown.
const char* StreamTypeName(AVMediaType type)
{
    switch (type)
    {
    case AVMEDIA_TYPE_VIDEO:
        return "Video";
    case AVMEDIA_TYPE_AUDIO:
        return "Audio";
    case AVMEDIA_TYPE_SUBTITLE:
        return "Subtitle";
    default:
        return "Unknown";
    }
}

// The codec tag as the report shows it: a movie's as its four bytes of
// text and the tag, a sound's as the tag alone.
std::string FourCCText(uint32_t tag, FFmpegMedia media)
{
    if (media == FFmpegMedia::Audio)
        return tessaly::Format("0x%04x", tag);
    return tessaly::Format("%s (0x%04X)", FFmpegCodecTagText(tag), tag);
}
} // namespace

std::string FFmpegCodecTagText(uint32_t tag)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
    {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        // Unlike the decode error text, a zero byte does not stop the loop: the result always has
        // four characters, and each zero shows as '?'.
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

bool WriteFFmpegLoadReport(const CFFmpegBinding& b, AVFormatContext* format, FFmpegMedia media,
                           const std::string& reportPath, int32_t warnings)
{
    // No format or no path means no report, and every later failure to build the document also
    // returns false before anything is saved.
    if (!format || reportPath.empty())
        return false;
    XmlNode root;
    std::optional<XmlDocument> document = PersistXML_CreateDocument("MediaFile", true, &root);
    if (!document || !root)
        return false;
    const XmlNode reports = PersistXML_GetOrCreateChild(root, "Reports", false);
    const XmlNode report = PersistXML_GetOrCreateChild(reports, "Report", false);
    if (!reports || !report)
        return false;
    PersistXML_SetInt(report, "ProcessVideo", 1, false);
    PersistXML_SetInt(report, "ProcessAudio", 1, false);
    // HasVideo and HasAudio are 1 when av_find_best_stream finds a stream of that kind, since its
    // negative answer means none.
    PersistXML_SetInt(report, "HasVideo",
                      b.av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0, false);
    PersistXML_SetInt(report, "HasAudio",
                      b.av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0, false);
    PersistXML_SetInt(report, "NumWarnings", warnings, false);
    // Errors are always written as 0; only the warnings come from the caller.
    PersistXML_SetInt(report, "NumErrors", 0, false);
    const XmlNode block = PersistXML_GetOrCreateChild(
        PersistXML_GetOrCreateChild(report, "FilterBlocks", false), "FilterBlock", false);
    PersistXML_SetString(block, "Source", CanonicalGuidText(CZvkGraphBuilder::FFmpegId()).c_str(), false);
    PersistXML_SetString(block, "SourceFriendlyName", "FFmpeg", false);
    PersistXML_SetInt(block, "LookupType", 1, false);
    PersistXML_SetInt(block, "NumWarnings", warnings, false);
    PersistXML_SetInt(block, "NumErrors", 0, false);
    const XmlNode streams = PersistXML_GetOrCreateChild(report, "Streams", false);
    for (unsigned i = 0; i < format->nb_streams; ++i)
    {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* codec = stream ? stream->codecpar : nullptr;
        if (!codec)
            continue;
        // Nodes are named from 1 by stream position, so a stream skipped for lacking codec
        // parameters leaves a gap in the numbering.
        const XmlNode node = PersistXML_GetOrCreateChild(streams, "Stream" + std::to_string(i + 1), false);
        PersistXML_SetString(node, "StreamType", StreamTypeName(codec->codec_type), false);
        // The codec name is written only for a known codec id, and the long name also needs a
        // descriptor that has one.
        if (codec->codec_id != AV_CODEC_ID_NONE)
        {
            PersistXML_SetString(node, "Codec", b.avcodec_get_name(codec->codec_id), false);
            const AVCodecDescriptor* descriptor = b.avcodec_descriptor_get(codec->codec_id);
            if (descriptor && descriptor->long_name)
                PersistXML_SetString(node, "Longname", descriptor->long_name, false);
        }
        PersistXML_SetString(node, "FourCC", FourCCText(codec->codec_tag, media).c_str(), false);
        // Video streams add size and pixel format, and audio streams add rate and channel count;
        // other types get only the common fields.
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO)
        {
            PersistXML_SetInt(node, "Width", codec->width, false);
            PersistXML_SetInt(node, "Height", codec->height, false);
            PersistXML_SetInt(node, "PictureFormat", codec->format, false);
        }
        else if (codec->codec_type == AVMEDIA_TYPE_AUDIO)
        {
            PersistXML_SetInt(node, "SampleFormat", codec->format, false);
            PersistXML_SetInt(node, "SampleRate", codec->sample_rate, false);
            PersistXML_SetInt(node, "Channels", codec->ch_layout.nb_channels, false);
        }
        // The rate is the raw fraction with a dot between its parts, not a decimal: 30000/1001 is
        // written as 30000.1001.
        const std::string rate =
            tessaly::Format("%d.%d", stream->avg_frame_rate.num, stream->avg_frame_rate.den);
        PersistXML_SetString(node, "FrameRate", rate.c_str(), false);
        // Only the low 32 bits of the stream duration are kept, in the stream's own time base.
        PersistXML_SetInt(node, "Duration", static_cast<int32_t>(static_cast<uint32_t>(stream->duration)),
                          false);
    }
    return document->Save(reportPath);
}
