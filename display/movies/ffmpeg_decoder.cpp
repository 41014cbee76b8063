// Decoding a movie's video stream with the send/receive interface.
#include "display/movies/ffmpeg_decoder.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/runtime/module_singletons.h"
#include "display/engine/display_strings.h"

namespace
{
constexpr int32_t kDecoderEFail = static_cast<int32_t>(0x80004005u);
constexpr AVRational kMicro{1, 1000000};
// The largest side a display surface may have.
constexpr int32_t kMaxSide = 16384;
// Pictures larger than the stream says are possible when it changes size on
// the way, but not without bound: a damaged key picture may claim hundreds
// of millions of pixels, which the decoder would spend seconds and hundreds
// of megabytes on for each picture, stalling the movie on a file of a few
// bytes. Above this many times the stream's own size, and above 4K, the
// decoder refuses the picture at once.
constexpr int64_t kPictureGrowth = 4;
constexpr int64_t kPicturePixelsAlways = 3840 * 2160;
} // namespace

int64_t CFFmpegDecoder::MaxPicturePixels(int32_t width, int32_t height)
{
    const int64_t declared = int64_t{std::max(width, 0)} * std::max(height, 0);
    return std::min(std::max(declared * kPictureGrowth, kPicturePixelsAlways), int64_t{kMaxSide} * kMaxSide);
}

int32_t CFFmpegDecoder::GetPictureWidth() const
{
    return m_pPicture ? m_pPicture->width : 0;
}

int32_t CFFmpegDecoder::GetPictureHeight() const
{
    return m_pPicture ? m_pPicture->height : 0;
}

bool CFFmpegDecoder::IsKnownFormat(int32_t format) const
{
    return format >= 0 && format < AV_PIX_FMT_NB &&
           m_pBinding->av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
}

void CFFmpegDecoder::Fail(int32_t id, const std::string& path)
{
    Close();
    if (id == 11116 || id == 11117 || id == 11118)
        ThrowDisplayError(id, path);
    ThrowDisplayError(11053, id, kDecoderEFail, kDecoderEFail); // id is the marker here
}

void CFFmpegDecoder::Open(const std::string& path)
{
    Close();
    CFFmpegBinding* binding = CFFmpegBinding::Get();
    if (const int32_t status = binding->GetStatus())
        ThrowDisplayError(11115, status);
    m_pBinding = binding;
    m_diagnostics = GetFFmpegDiagnostics(FFmpegMedia::Video);
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
    {
        const int32_t error = ec ? ec.value() : ENOENT;
        ThrowDisplayError(11067, path, std::filesystem::absolute(path, ec).string(), error);
    }
    const CFFmpegBinding& b = *m_pBinding;
    if (b.avformat_open_input(&m_pFormat, path.c_str(), nullptr, nullptr) != 0)
    {
        m_pFormat = nullptr;
        Fail(11116, path);
    }
    b.av_format_inject_global_side_data(m_pFormat);
    m_pFormat->flags |= AVFMT_FLAG_GENPTS;
    if (b.avformat_find_stream_info(m_pFormat, nullptr) < 0)
        Fail(239, path);
    for (unsigned i = 0; i < m_pFormat->nb_streams; ++i)
        m_pFormat->streams[i]->discard = AVDISCARD_ALL;
    m_nStream = b.av_find_best_stream(m_pFormat, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_nStream < 0)
        Fail(11117, path);
    m_bHasAudio = b.av_find_best_stream(m_pFormat, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    AVStream* stream = m_pFormat->streams[m_nStream];
    stream->discard = AVDISCARD_DEFAULT;
    const AVCodecParameters* parameters = stream->codecpar;
    if (!parameters)
        Fail(11118, path);
    const AVCodec* codec = b.avcodec_find_decoder(parameters->codec_id);
    if (!codec)
    {
        const uint32_t tag = parameters->codec_tag;
        const std::string name = b.avcodec_get_name(parameters->codec_id);
        Close();
        ThrowDisplayError(11119, path, FFmpegCodecTagText(tag), tag, name);
    }
    m_strCodec = codec->name ? codec->name : "";
    m_pCodec = b.avcodec_alloc_context3(codec);
    if (!m_pCodec || b.avcodec_parameters_to_context(m_pCodec, parameters) < 0)
        Fail(240, path);
    m_pCodec->thread_count = 0; // as many decoding threads as the machine has cores
    m_pCodec->max_pixels = MaxPicturePixels(m_pCodec->width, m_pCodec->height);
    if (b.avcodec_open2(m_pCodec, codec, nullptr) < 0)
        Fail(240, path);
    m_pPicture = b.av_frame_alloc();
    if (!m_pPicture)
        Fail(241, path);
    m_pPacket = b.av_packet_alloc();
    if (!m_pPacket)
        Fail(242, path);
    m_nWidth = m_pCodec->width;
    m_nHeight = m_pCodec->height;
    if (m_nWidth < 1 || m_nHeight < 1 || m_nWidth > kMaxSide || m_nHeight > kMaxSide)
        Fail(236, path);
    // The scaler aborts the process on a format it does not know, which a
    // damaged header can give: such a file is refused here instead.
    if (!IsKnownFormat(m_pCodec->pix_fmt))
        Fail(244, path);
    m_timeBase = stream->time_base;
    m_nStartTime = m_pFormat->start_time == AV_NOPTS_VALUE ? 0 : m_pFormat->start_time;
    m_frameRate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        m_nDuration = b.av_rescale_q(stream->duration, m_timeBase, kMicro);
    else if (m_pFormat->duration != AV_NOPTS_VALUE && m_pFormat->duration > 0)
        m_nDuration = m_pFormat->duration;
    m_pScale = b.sws_getCachedContext(nullptr, m_nWidth, m_nHeight, m_pCodec->pix_fmt, m_nWidth, m_nHeight,
                                      AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_pScale)
        Fail(244, path);
    if (m_diagnostics.showFrames)
    {
        if (AVFrame* empty = b.av_frame_alloc())
        {
            m_strPreviousFrameBlock = FFmpegFrameBlock(b, stream, empty);
            b.av_frame_free(&empty);
        }
    }
    m_strReportPath = path + "-VideoLoadReport.xml";
    WriteLoadReport();
}

bool CFFmpegDecoder::WriteLoadReport(int32_t warnings) const
{
    return m_pBinding &&
           WriteFFmpegLoadReport(*m_pBinding, m_pFormat, FFmpegMedia::Video, m_strReportPath, warnings);
}

void CFFmpegDecoder::DecodeFault(int result)
{
    ++m_nFaults;
    if (!m_diagnostics.hideWarnings)
        qzxDebugPrint("Bad decode (%s), skipping video frame", FFmpegDecodeErrorText(result));
}

void CFFmpegDecoder::Close()
{
    if (!m_pBinding)
        return;
    const CFFmpegBinding& b = *m_pBinding;
    if (m_pScale)
        b.sws_freeContext(m_pScale);
    m_pScale = nullptr;
    if (m_pPicture)
        b.av_frame_free(&m_pPicture);
    if (m_pPacket)
        b.av_packet_free(&m_pPacket);
    if (m_pCodec)
        b.avcodec_free_context(&m_pCodec);
    if (m_pFormat)
        b.avformat_close_input(&m_pFormat);
    m_pBinding = nullptr;
    m_nStream = -1;
    m_nWidth = m_nHeight = 0;
    m_nDuration = 0;
    m_frameRate = {0, 1};
    m_strReportPath.clear();
    m_strPreviousFrameBlock.clear();
    m_nLastStart = AV_NOPTS_VALUE;
    m_bDraining = m_bEnded = false;
    m_nFaults = 0;
}

int64_t CFFmpegDecoder::ToMicro(int64_t streamTime) const
{
    return m_pBinding->av_rescale_q(streamTime, m_timeBase, kMicro) - m_nStartTime;
}

CFFmpegDecoder::Result CFFmpegDecoder::Next(int64_t& startMicro, int64_t& durationMicro)
{
    if (!m_pFormat || m_bEnded)
        return Result::End;
    const CFFmpegBinding& b = *m_pBinding;
    // A damaged file can make the decoder refuse packet after packet; the
    // read position still moves on, so this ends with the file.
    for (;;)
    {
        const int got = b.avcodec_receive_frame(m_pCodec, m_pPicture);
        if (got == 0)
        {
            if (m_diagnostics.showFrames)
            {
                // Each picture's block is printed as the next one arrives,
                // as the picture before it: the first of an open describes
                // the still empty one.
                qzxDebugPrint("%s", m_strPreviousFrameBlock);
                m_strPreviousFrameBlock = FFmpegFrameBlock(b, m_pFormat->streams[m_nStream], m_pPicture);
            }
            if (m_pPicture->decode_error_flags || (m_pPicture->flags & AV_FRAME_FLAG_CORRUPT))
                ++m_nFaults;
            int64_t t = m_pPicture->best_effort_timestamp;
            if (t == AV_NOPTS_VALUE)
                t = m_pPicture->pts;
            int64_t start = t == AV_NOPTS_VALUE ? 0 : ToMicro(t);
            int64_t duration = m_pPicture->pkt_duration > 0
                                   ? b.av_rescale_q(m_pPicture->pkt_duration, m_timeBase, kMicro)
                                   : 0;
            if (duration <= 0 && m_frameRate.num > 0)
                duration = b.av_rescale_q(1, {m_frameRate.den, m_frameRate.num}, kMicro);
            if (t == AV_NOPTS_VALUE && m_nLastStart != AV_NOPTS_VALUE)
                start = m_nLastStart + duration; // no time of its own: right after the one before
            m_nLastStart = start;
            startMicro = start;
            durationMicro = duration;
            return Result::Picture;
        }
        if (got == AVERROR_EOF)
        {
            m_bEnded = true;
            return Result::End;
        }
        if (got != AVERROR(EAGAIN))
        {
            // A decoder that cannot go on ends the movie where it stands.
            DecodeFault(got);
            m_bEnded = true;
            return Result::End;
        }
        if (m_bDraining)
        {
            m_bEnded = true;
            return Result::End;
        }
        const int read = b.av_read_frame(m_pFormat, m_pPacket);
        if (read < 0)
        {
            // End of file or an unreadable rest: what the decoder holds
            // still comes out.
            m_bDraining = true;
            b.avcodec_send_packet(m_pCodec, nullptr);
            continue;
        }
        if (m_diagnostics.showPackets)
            qzxDebugPrint("%s", FFmpegPacketBlock(b, m_pFormat, m_pPacket));
        if (m_pPacket->stream_index == m_nStream)
        {
            // A refused packet's picture is lost; decoding goes on.
            if (const int sent = b.avcodec_send_packet(m_pCodec, m_pPacket); sent < 0)
                DecodeFault(sent);
        }
        b.av_packet_unref(m_pPacket);
    }
}

bool CFFmpegDecoder::ConvertTo(uint8_t* bits, int32_t pitch, int32_t rows, AVPixelFormat format)
{
    if (!m_pScale || !bits || rows < m_nHeight || pitch < m_nWidth * 4)
        return false;
    const AVFrame* p = m_pPicture;
    // A damaged stream may change the picture's size or format on the way:
    // the conversion follows the picture, the output stays the native size.
    if (p->width < 1 || p->height < 1 || p->width > kMaxSide || p->height > kMaxSide ||
        !IsKnownFormat(p->format))
        return false;
    m_pScale = m_pBinding->sws_getCachedContext(m_pScale, p->width, p->height,
                                                static_cast<AVPixelFormat>(p->format), m_nWidth, m_nHeight,
                                                format, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_pScale)
        return false;
    uint8_t* planes[4] = {bits, nullptr, nullptr, nullptr};
    int strides[4] = {pitch, 0, 0, 0};
    return m_pBinding->sws_scale(m_pScale, p->data, p->linesize, 0, p->height, planes, strides) == m_nHeight;
}

bool CFFmpegDecoder::Seek(int64_t micro)
{
    if (!m_pFormat)
        return false;
    const CFFmpegBinding& b = *m_pBinding;
    if (micro < 0)
        micro = 0;
    const int64_t target = b.av_rescale_q(micro + m_nStartTime, kMicro, m_timeBase);
    const int result = b.avformat_seek_file(m_pFormat, m_nStream, INT64_MIN, target, target, 0);
    if (result < 0 && !m_diagnostics.hideWarnings)
        qzxDebugPrint("avformat_seek_file failed (seeking will be slow!)");
    b.avcodec_flush_buffers(m_pCodec);
    m_bDraining = m_bEnded = false;
    m_nLastStart = AV_NOPTS_VALUE;
    return result >= 0;
}
