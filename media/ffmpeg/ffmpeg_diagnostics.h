// What FFmpeg's decoding shows a user about a file: the load report written
// beside every file it opens, the packet and frame dumps and the decoding
// warnings printed to the debug output, each switched by a context value.
// Shared by the movie player's decoder and the sound presenter.
#pragma once

#include <cstdint>
#include <string>

#include "media/ffmpeg/ffmpeg_binding.h"

enum class FFmpegMedia
{
    Video,
    Audio,
};

struct FFmpegDiagnostics
{
    bool showPackets = false;
    bool showFrames = false;
    bool hideWarnings = false;
};

// "FFmpeg.Video.show_packets" and "FFmpeg.Video.show_frames" (or the
// "FFmpeg.Audio." ones) and "FFmpeg.HideWarnings", each read once per
// process at its first use; nonzero turns it on. Called on the script
// thread as a file opens, so that a decode thread never reads the context.
FFmpegDiagnostics GetFFmpegDiagnostics(FFmpegMedia media);

// One "[PACKET]" block, one print (its lines joined by line feeds): the
// packet as read, its times in microseconds of its stream's time base, its
// side data.
std::string FFmpegPacketBlock(const CFFmpegBinding& binding, const AVFormatContext* format,
                              const AVPacket* packet);
// One "[FRAME]" block: a decoded picture or piece of sound of the stream.
std::string FFmpegFrameBlock(const CFFmpegBinding& binding, const AVStream* stream, const AVFrame* frame);
// The "%x=%S" part of the "Bad decode" warnings: a decoding call's negative
// answer negated, then its four bytes as text (FFmpeg's own error tags read
// as their letters).
std::string FFmpegDecodeErrorText(int result);
// A codec tag as its four bytes of text, the lowest first, each byte that is
// not printable as '?': what the load reports and the "no codec" errors name.
std::string FFmpegCodecTagText(uint32_t tag);

// The load report of an opened file, saved (whole, or not at all) as
// reportPath: its streams with codecs, sizes, formats, rates and durations.
// NumWarnings counts the decoding faults met so far (0 as it opens).
// False when it could not be written; nothing depends on it.
bool WriteFFmpegLoadReport(const CFFmpegBinding& binding, AVFormatContext* format, FFmpegMedia media,
                           const std::string& reportPath, int32_t warnings = 0);
