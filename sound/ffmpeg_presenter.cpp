#include "sound/ffmpeg_presenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "core/runtime/module_singletons.h"
#include "sound/pending_stream.h"
#include "sound/tonekit_strings.h"

namespace
{

constexpr AVRational kMicro{1, 1000000};
// Input frames of silence that push what the resampler's filter holds out
// at the end: more than its longest filter, at the steepest rate ratio.
constexpr int kResamplerTailFrames = 4096;

CRteException Failure(const std::string& text)
{
    return tonekit::SoundErrorText(-999, text);
}

} // namespace

int32_t CSoundPresenterFFmpeg::GetLibraryStatus()
{
    return CFFmpegBinding::Get()->GetStatus();
}

CSoundPresenterFFmpeg::CSoundPresenterFFmpeg(int32_t thresholdTime, int32_t bufferSizeTime)
    : CSoundPresenterBase(thresholdTime, bufferSizeTime)
{
    CFFmpegBinding::AddUser();
    m_pBinding = CFFmpegBinding::Get();
    OnFormatChanged();
}

CSoundPresenterFFmpeg::~CSoundPresenterFFmpeg()
{
    Unload();
    CFFmpegBinding::ReleaseUser();
}

void CSoundPresenterFFmpeg::OnFormatChanged()
{
    std::lock_guard lock(m_lock);
    if (m_requestedFormat && m_requestedFormat->cbSize == 0 && m_requestedFormat->nChannels > 0 &&
        m_requestedFormat->nSamplesPerSec > 0)
    {
        // Read by value: the format record is packed, and std::min would
        // bind a reference to a field that may be misaligned.
        const uint16_t requested = m_requestedFormat->nChannels;
        const uint16_t channels = std::min<uint16_t>(requested, 2);
        const uint32_t rate = m_requestedFormat->nSamplesPerSec;
        m_target = {dsound::WAVE_FORMAT_PCM, channels, rate, rate * channels * 2u,
                    uint16_t(channels * 2),  16,       0};
    }
    else
        m_target = {dsound::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    ConfigureBuffer();
}

void CSoundPresenterFFmpeg::ConfigureBuffer()
{
    const auto bytes = [&](int32_t ms)
    {
        int64_t n = int64_t(ms) * m_target.nAvgBytesPerSec / 1000;
        if (n % m_target.nBlockAlign)
            n += m_target.nBlockAlign - n % m_target.nBlockAlign;
        return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX / 2));
    };
    m_nThresholdBytes = bytes(std::max(m_nThresholdTime, 100));
    m_nSizeBytes = bytes(std::max(m_nBufferSizeTime, 500));
}

void CSoundPresenterFFmpeg::Close()
{
    CFFmpegBinding& b = *m_pBinding;
    if (m_pResampler)
        b.swr_free(&m_pResampler);
    if (m_pCodec)
        b.avcodec_free_context(&m_pCodec);
    if (m_pFormatContext)
        b.avformat_close_input(&m_pFormatContext);
    m_nStream = -1;
}

void CSoundPresenterFFmpeg::OpenFile(const std::string& path)
{
    CFFmpegBinding& b = *m_pBinding;
    if (b.avformat_open_input(&m_pFormatContext, path.c_str(), nullptr, nullptr) != 0)
    {
        Close();
        throw Failure(tessaly::Format("Could not load %s because it is not a valid multimedia file", path));
    }
    // A file FFmpeg opens but whose streams it cannot make out fails with
    // the system's own number for it, which scripts may test for.
    if (b.avformat_find_stream_info(m_pFormatContext, nullptr) < 0)
    {
        Close();
        throw tonekit::SoundError(18044);
    }
    m_bAtFileStart = true;
    m_nStream = b.av_find_best_stream(m_pFormatContext, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m_nStream < 0)
    {
        Close();
        throw tonekit::SoundErrorText(
            109, tessaly::Format("Could not load %s because it does not contain an audio stream", path));
    }
    // Only the sound's packets are read: a movie's pictures are not
    // demultiplexed for nothing.
    for (unsigned i = 0; i < m_pFormatContext->nb_streams; ++i)
        m_pFormatContext->streams[i]->discard =
            static_cast<int>(i) == m_nStream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream* stream = m_pFormatContext->streams[m_nStream];
    const AVCodec* codec = b.avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
    {
        const uint32_t tag = stream->codecpar->codec_tag;
        const std::string name = b.avcodec_get_name(stream->codecpar->codec_id);
        Close();
        throw Failure(tessaly::Format("Could not load %s because the system has no codec for %s (0x%04X) %s",
                                      path, FFmpegCodecTagText(tag), tag, name));
    }
    m_pCodec = b.avcodec_alloc_context3(codec);
    // The decoder drops an encoder's priming samples (an MP3's delay) from
    // the first frame and moves the frame's time past them only when it
    // knows the packets' time base; without it the frame kept the time of
    // its first, dropped sample and was taken for one before the start.
    if (m_pCodec)
        m_pCodec->pkt_timebase = stream->time_base;
    if (!m_pCodec || b.avcodec_parameters_to_context(m_pCodec, stream->codecpar) < 0 ||
        b.avcodec_open2(m_pCodec, codec, nullptr) < 0)
    {
        Close();
        throw tonekit::SoundErrorText(18045, "Unable to load sound 20");
    }
    if (m_pCodec->sample_rate < 0 || static_cast<uint32_t>(m_pCodec->sample_rate) > kMaxSoundFileSampleRate)
    {
        const int rate = m_pCodec->sample_rate;
        Close();
        throw Failure(tessaly::Format("Could not load %s because its sample rate of %i Hz is not supported",
                                      path, rate));
    }
}

bool CSoundPresenterFFmpeg::ReopenAtFileStart()
{
    AVFormatContext* format = std::exchange(m_pFormatContext, nullptr);
    AVCodecContext* codec = std::exchange(m_pCodec, nullptr);
    const int32_t stream = m_nStream;
    try
    {
        OpenFile(m_strFilename);
    }
    catch (const CRteException&)
    {
        // Gone or changed since the load: the file as it was opened goes on.
        Close();
        m_pFormatContext = format;
        m_pCodec = codec;
        m_nStream = stream;
        return false;
    }
    CFFmpegBinding& b = *m_pBinding;
    b.avcodec_free_context(&codec);
    b.avformat_close_input(&format);
    return true;
}

void CSoundPresenterFFmpeg::Load(const std::string& path)
{
    Unload();
    std::lock_guard lock(m_lock);
    m_strFilename = path;
    m_nStartPosition = 0;
    m_nStopPosition = 0;
    const int32_t status = m_pBinding->GetStatus();
    if (status != 0)
        throw Failure(tessaly::Format("FFmpeg is not available %i", status));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw tonekit::SoundFileNotFound(path, path);
    m_diagnostics = GetFFmpegDiagnostics(FFmpegMedia::Audio);
    m_nPackets = m_nFrames = m_nFaults = 0;
    OpenFile(path);
    CFFmpegBinding& b = *m_pBinding;
    AVStream* stream = m_pFormatContext->streams[m_nStream];
    int64_t duration = 0;
    if (stream->duration > 0)
        duration = b.av_rescale_q(stream->duration, stream->time_base, kMicro) * 10;
    else if (m_pFormatContext->duration > 0)
        duration = m_pFormatContext->duration * 10;
    if (duration < 0)
    {
        Close();
        throw Failure("Unable to obtain total duration from sound");
    }
    m_nDuration = duration;
    // The report beside the file, at every load, whatever the media graph's
    // report switch says.
    m_strReportPath = path + "-AudioLoadReport.xml";
    WriteFFmpegLoadReport(b, m_pFormatContext, FFmpegMedia::Audio, m_strReportPath);
}

void CSoundPresenterFFmpeg::DecodeFault(int result)
{
    ++m_nFaults;
    // A fault before the first frame is the start of a file that decodes
    // after it (a tag or junk before the first frame): only counted.
    if (!m_diagnostics.hideWarnings && m_nFrames > 0)
        qzxDebugPrint("Bad decode (%s), skipping audio frame %d and packet %d", FFmpegDecodeErrorText(result),
                      m_nFrames, m_nPackets);
}

void CSoundPresenterFFmpeg::Unload()
{
    StopDecoding();
    std::lock_guard lock(m_lock);
    m_queue.Flush();
    Close();
    m_nDuration = 0;
}

void CSoundPresenterFFmpeg::SetPositions(int64_t start, int64_t stop)
{
    std::lock_guard lock(m_lock);
    const int64_t d = m_nDuration;
    if (stop != 0 && start > stop)
        throw tonekit::SoundErrorText(
            1234, "Cannot set sound presenter positions since start is greater than stop");
    if (start > d)
        throw tonekit::SoundErrorText(
            1234, "Cannot set sound presenter positions since start is greater than duration");
    if (stop > d)
        throw tonekit::SoundErrorText(
            1234, "Cannot set sound presenter positions since Stop is greater than duration");
    m_nStartPosition = std::max<int64_t>(start, 0);
    // A stop at the duration is the end of the file: the duration is rounded
    // and must not cut the last samples off.
    m_nStopPosition = stop == 0 || stop >= d ? 0 : stop;
}

int64_t CSoundPresenterFFmpeg::GetLength()
{
    std::lock_guard lock(m_lock);
    const int64_t stop = m_nStopPosition > 0 ? m_nStopPosition : m_nDuration;
    return std::max<int64_t>(stop - m_nStartPosition, 0);
}

int64_t CSoundPresenterFFmpeg::GetDuration()
{
    std::lock_guard lock(m_lock);
    return m_nDuration;
}

int32_t CSoundPresenterFFmpeg::GetThreshold()
{
    std::lock_guard lock(m_lock);
    return m_nThresholdBytes;
}

int32_t CSoundPresenterFFmpeg::GetBufferSize()
{
    std::lock_guard lock(m_lock);
    return m_nSizeBytes;
}

int32_t CSoundPresenterFFmpeg::GetAvailable()
{
    return m_queue.GetAvailable();
}

void CSoundPresenterFFmpeg::GetFormat(dsound::WAVEFORMATEX* format)
{
    std::lock_guard lock(m_lock);
    if (format)
        *format = m_target;
}

int32_t CSoundPresenterFFmpeg::GetPresentedBytes()
{
    std::lock_guard lock(m_lock);
    return static_cast<int32_t>(std::min<int64_t>(m_nPresented, INT32_MAX));
}

bool CSoundPresenterFFmpeg::IsPresenting()
{
    std::lock_guard lock(m_decodeLock);
    return m_bDecoding && !m_bEndOfStream;
}

bool CSoundPresenterFFmpeg::HasPendingData()
{
    bool loop;
    {
        std::lock_guard lock(m_lock);
        loop = m_bLoop;
    }
    return loop || tonekit::StreamStillPending([&] { return !IsPresenting(); },
                                               [&] { return m_queue.GetAvailable(); });
}

void CSoundPresenterFFmpeg::Start()
{
    {
        std::lock_guard lock(m_lock);
        // The code names the first thing missing: a file with no sound in
        // it (a WAV header and no samples) loads, and gives 7 here.
        const int32_t code = !m_pFormatContext                   ? 20
                             : m_nThresholdBytes >= m_nSizeBytes ? 14
                             : m_nThresholdBytes == 0            ? 13
                             : m_nDuration == 0                  ? 7
                             : m_nStopPosition > m_nDuration     ? 6
                             : !m_pCodec                         ? 3
                             : m_nStream < 0                     ? 2
                             : m_strFilename.empty()             ? 1
                                                                 : 0;
        if (code != 0)
            throw Failure(tessaly::Format("Invalid state for Start, call Load first %i", code));
        m_nPresented = 0;
        m_nRead = 0;
    }
    StartDecoding(true);
}

void CSoundPresenterFFmpeg::Stop(bool)
{
    StopDecoding();
    m_queue.Flush();
}

void CSoundPresenterFFmpeg::Rewind()
{
    bool again;
    {
        std::lock_guard lock(m_lock);
        std::lock_guard decode(m_decodeLock);
        again = m_bLoop && m_bEndOfStream && m_pFormatContext;
    }
    // What is queued is the end of the previous pass; the next pass follows
    // it from the start position.
    if (again)
        StartDecoding(false);
}

int32_t CSoundPresenterFFmpeg::Read(uint8_t* to, int32_t maxBytes)
{
    const int32_t n = m_queue.Read(to, maxBytes);
    {
        std::lock_guard lock(m_lock);
        m_nRead += n;
    }
    if (m_queue.GetAvailable() < m_nThresholdBytes)
        m_wake.notify_all();
    return n;
}

void CSoundPresenterFFmpeg::StopDecoding()
{
    {
        std::lock_guard lock(m_decodeLock);
        m_bStopRequested = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_decodeLock);
    m_bDecoding = false;
    m_bStopRequested = false;
}

void CSoundPresenterFFmpeg::StartDecoding(bool flush)
{
    StopDecoding();
    std::lock_guard lock(m_lock);
    if (flush)
        m_queue.Flush();
    CFFmpegBinding& b = *m_pBinding;
    AVStream* stream = m_pFormatContext->streams[m_nStream];
    const int32_t rate = std::max(m_pCodec->sample_rate, 1);
    m_nStartSample = static_cast<int64_t>(std::llround(double(m_nStartPosition) * rate / 1e7));
    m_nStopSample =
        m_nStopPosition > 0 ? static_cast<int64_t>(std::llround(double(m_nStopPosition) * rate / 1e7)) : -1;
    m_nOutputFrames = 0;
    m_nNextSample = 0;
    // Seek half a second before the start, so that a seek landing a little
    // late still finds the start sample; the frames before it are dropped.
    const int64_t startTime =
        m_pFormatContext->start_time == AV_NOPTS_VALUE ? 0 : m_pFormatContext->start_time;
    const int64_t micro = std::max<int64_t>(m_nStartPosition / 10 - 500000, 0);
    const int64_t target = b.av_rescale_q(micro + startTime, kMicro, stream->time_base);
    bool sought = false;
    if (micro > 0)
    {
        sought = b.avformat_seek_file(m_pFormatContext, m_nStream, INT64_MIN, target, target, 0) >= 0;
        if (!sought && !m_diagnostics.hideWarnings)
            qzxDebugPrint("avformat_seek_file failed (seeking will be slow!)");
    }
    // Else from the file's start (a looping sound's next pass too): the
    // frames before the start position are decoded and dropped. The file is
    // read from its first packet, unsought, as ffmpeg reads it, and opened
    // again for that once it was read: a seek to 0 passes over the packets
    // before 0, such as the priming packet of an MP4 file's AAC track, whose
    // overlap the decoder needs to give the sound's first samples, and in an
    // Ogg file it gave the frames times 448 samples late and lost the trim
    // of the first and last packets, so a second play was off by up to
    // 25 ms and longer than the first.
    if (!sought && !m_bAtFileStart && !ReopenAtFileStart())
        b.avformat_seek_file(m_pFormatContext, m_nStream, INT64_MIN, 0, 0, 0);
    m_bAtFileStart = false;
    b.avcodec_flush_buffers(m_pCodec);
    if (m_pResampler)
        b.swr_free(&m_pResampler);
    {
        std::lock_guard decode(m_decodeLock);
        m_bDecoding = true;
        m_bEndOfStream = false;
        m_bStopRequested = false;
    }
    m_thread = std::thread([this] { DecodeThread(); });
}

void CSoundPresenterFFmpeg::DecodeThread()
{
    CFFmpegBinding& b = *m_pBinding;
    AVPacket* packet = b.av_packet_alloc();
    bool more = packet != nullptr;
    while (more)
    {
        {
            std::unique_lock lock(m_decodeLock);
            m_wake.wait(lock, [&] { return m_bStopRequested || m_queue.GetAvailable() <= m_nSizeBytes; });
            if (m_bStopRequested)
                break;
        }
        if (b.av_read_frame(m_pFormatContext, packet) < 0)
        {
            // The end of the file: what the decoder and the resampler still
            // hold are the last samples of the sound.
            DecodePacket(nullptr);
            if (m_pResampler)
                Deliver(nullptr, -1);
            break;
        }
        if (m_diagnostics.showPackets)
            qzxDebugPrint("%s", FFmpegPacketBlock(b, m_pFormatContext, packet));
        ++m_nPackets;
        if (packet->stream_index == m_nStream && packet->size > 0)
            more = DecodePacket(packet);
        b.av_packet_unref(packet);
    }
    if (packet)
        b.av_packet_free(&packet);
    // What decoding met reaches the report beside the file as its warnings.
    if (m_nFaults > 0)
        WriteFFmpegLoadReport(b, m_pFormatContext, FFmpegMedia::Audio, m_strReportPath, m_nFaults);
    std::lock_guard lock(m_decodeLock);
    m_bEndOfStream = true;
}

bool CSoundPresenterFFmpeg::DecodePacket(const void* data)
{
    CFFmpegBinding& b = *m_pBinding;
    if (const int sent = b.avcodec_send_packet(m_pCodec, static_cast<const AVPacket*>(data));
        sent < 0 && data)
    {
        DecodeFault(sent); // a damaged packet is skipped
        return true;
    }
    AVFrame* frame = b.av_frame_alloc();
    if (!frame)
        return false;
    bool more = true;
    AVStream* stream = m_pFormatContext->streams[m_nStream];
    for (;;)
    {
        const int got = more ? b.avcodec_receive_frame(m_pCodec, frame) : AVERROR(EAGAIN);
        if (got != 0)
        {
            if (got != AVERROR(EAGAIN) && got != AVERROR_EOF)
                DecodeFault(got);
            break;
        }
        ++m_nFrames;
        if (m_diagnostics.showFrames)
            qzxDebugPrint("%s", FFmpegFrameBlock(b, stream, frame));
        int64_t first = m_nNextSample;
        const int64_t ts =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (ts != AV_NOPTS_VALUE && frame->sample_rate > 0)
        {
            const int64_t startTs = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
            first = b.av_rescale_q(ts - startTs, stream->time_base, AVRational{1, frame->sample_rate});
        }
        m_nNextSample = first + frame->nb_samples;
        if (frame->nb_samples > 0 && first + frame->nb_samples > m_nStartSample)
            more = Deliver(frame, first);
        b.av_frame_unref(frame);
    }
    b.av_frame_free(&frame);
    return more;
}

bool CSoundPresenterFFmpeg::Deliver(const AVFrame* frame, int64_t firstSample)
{
    CFFmpegBinding& b = *m_pBinding;
    const int32_t channels = m_target.nChannels;
    if (frame)
    {
        // The frame's own description counts: a damaged stream can change
        // its channels, sample format or rate on the way, and a resampler
        // made for other input reads past the frame's data.
        AVChannelLayout in = frame->ch_layout;
        if (in.nb_channels <= 0)
            in = m_pCodec->ch_layout.nb_channels > 0 ? m_pCodec->ch_layout
                                                     : AVChannelLayout AV_CHANNEL_LAYOUT_STEREO;
        const int32_t rate = frame->sample_rate > 0 ? frame->sample_rate : std::max(m_pCodec->sample_rate, 1);
        if (static_cast<uint32_t>(rate) > kMaxSoundFileSampleRate || frame->format < 0)
            return true; // such a frame is skipped, as a damaged packet is
        if (m_pResampler && (in.nb_channels != m_nResamplerChannels || frame->format != m_nResamplerFormat ||
                             rate != m_nResamplerRate))
        {
            // What the old resampler holds comes out first.
            if (!Deliver(nullptr, -1))
                return false;
            b.swr_free(&m_pResampler);
        }
        if (!m_pResampler)
        {
            AVChannelLayout out = channels == 1 ? AVChannelLayout AV_CHANNEL_LAYOUT_MONO
                                                : AVChannelLayout AV_CHANNEL_LAYOUT_STEREO;
            if (b.swr_alloc_set_opts2(&m_pResampler, &out, AV_SAMPLE_FMT_S16,
                                      static_cast<int>(m_target.nSamplesPerSec), &in,
                                      static_cast<AVSampleFormat>(frame->format), rate, 0, nullptr) < 0 ||
                b.swr_init(m_pResampler) < 0)
            {
                if (m_pResampler)
                    b.swr_free(&m_pResampler);
                return false;
            }
            m_nResamplerChannels = in.nb_channels;
            m_nResamplerFormat = frame->format;
            m_nResamplerRate = rate;
            m_nResamplerIn = 0;
            m_nResamplerOut = 0;
        }
    }
    if (!m_pResampler)
        return true;
    const int32_t inRate = m_nResamplerRate;
    const uint8_t* const* data = frame ? frame->extended_data : nullptr;
    const int32_t samples = frame ? frame->nb_samples : 0;
    // The resampler's filter holds the last input samples until more come:
    // a flush alone leaves a short sound (a click, a pulse of a few dozen
    // samples) in it whole. Silence after the sound pushes them out, and
    // the output is then cut where the sound's own samples end.
    const int64_t wanted =
        data ? INT64_MAX
             : static_cast<int64_t>(std::llround(double(m_nResamplerIn) * m_target.nSamplesPerSec / inRate));
    if (!data)
        b.swr_inject_silence(m_pResampler, kResamplerTailFrames);
    m_nResamplerIn += samples;
    // Room for the frame after resampling, with what the resampler holds.
    const int64_t capacity = int64_t(samples) * m_target.nSamplesPerSec / inRate + 8192;
    m_conversion.resize(static_cast<size_t>(capacity) * channels * 2);
    uint8_t* out = m_conversion.data();
    bool more = true;
    for (bool draining = data == nullptr;;)
    {
        const int got =
            b.swr_convert(m_pResampler, &out, static_cast<int>(capacity),
                          draining ? nullptr : const_cast<const uint8_t**>(data), draining ? 0 : samples);
        if (got <= 0)
            break;
        const int32_t kept = static_cast<int32_t>(std::clamp<int64_t>(wanted - m_nResamplerOut, 0, got));
        m_nResamplerOut += got;
        if (kept == 0)
            break;
        int32_t skip = 0;
        if (!draining && firstSample < m_nStartSample)
            skip = static_cast<int32_t>(
                std::llround(double(m_nStartSample - firstSample) * m_target.nSamplesPerSec / inRate));
        skip = std::min(skip, kept);
        more = WriteChunk(out + int64_t(skip) * channels * 2, kept - skip);
        if (!draining || !more)
            break;
    }
    return more;
}

bool CSoundPresenterFFmpeg::WriteChunk(const uint8_t* bytes, int32_t frames)
{
    int64_t allowed = frames;
    if (m_nStopSample >= 0)
    {
        const int64_t last =
            static_cast<int64_t>(std::llround(double(m_nStopSample - m_nStartSample) *
                                              m_target.nSamplesPerSec / std::max(m_pCodec->sample_rate, 1)));
        allowed = std::clamp<int64_t>(last - m_nOutputFrames, 0, frames);
    }
    if (allowed > 0)
    {
        std::lock_guard lock(m_lock);
        const int32_t n = static_cast<int32_t>(allowed * m_target.nBlockAlign);
        m_queue.Write(const_cast<uint8_t*>(bytes), n, false);
        m_nPresented += n;
        m_nOutputFrames += allowed;
    }
    return allowed == frames;
}
