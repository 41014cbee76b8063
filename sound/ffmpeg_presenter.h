// The presenter that decodes any sound FFmpeg reads (and a video file's
// sound track) on a decode thread of its own into a streaming buffer, as
// signed 16-bit samples in the target format: the device's format when it
// asks for one, else 44,100 Hz stereo. Decoding runs ahead of playback only
// up to the buffer size; reads below the threshold wake it again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "media/ffmpeg/ffmpeg_diagnostics.h"
#include "media/streaming/streaming_buffer.h"
#include "sound/sound_presenter.h"

class CSoundPresenterFFmpeg final : public CSoundPresenterBase
{
public:
    CSoundPresenterFFmpeg(int32_t thresholdTime, int32_t bufferSizeTime);
    ~CSoundPresenterFFmpeg() override;

    // 0 when the FFmpeg libraries are all there; else the binding's status.
    static int32_t GetLibraryStatus();

    void Load(const std::string& path) override;
    void Start() override;
    void Stop(bool whenReady) override;
    void Unload() override;
    int32_t Read(uint8_t* to, int32_t maxBytes) override;
    bool HasPendingData() override;
    // A looping sound whose decoding reached the end starts again at its
    // start position.
    void Rewind() override;
    int32_t GetPresentedBytes() override;
    void GetFormat(dsound::WAVEFORMATEX* format) override;
    bool IsPresenting() override;
    // 1234 for a start after the stop or either after the duration.
    void SetPositions(int64_t start, int64_t stop) override;
    int64_t GetLength() override;
    int64_t GetDuration() override;
    int32_t GetThreshold() override;
    int32_t GetBufferSize() override;
    int32_t GetAvailable() override;

protected:
    void OnFormatChanged() override;

private:
    void ConfigureBuffer();
    void StartDecoding(bool flush);
    void StopDecoding();
    void DecodeThread();
    // Decodes and delivers one packet (null: drains the decoder); false
    // when the stop position was reached.
    bool DecodePacket(const void* packet);
    // Resamples one decoded frame (null: what the resampler still holds)
    // into the queue; false when the stop position was reached or no
    // resampler can be made.
    bool Deliver(const AVFrame* frame, int64_t firstSample);
    bool WriteChunk(const uint8_t* bytes, int32_t frames);
    // A decoding call answered `result` (negative): counted for the load
    // report, and shown unless warnings are hidden.
    void DecodeFault(int result);
    // Opens the file and its decoder (the steps of Load up to the
    // duration), or throws the load's error with the contexts closed.
    void OpenFile(const std::string& path);
    // Opens the file again for a play from its start; false, with the
    // contexts as they were, when it no longer opens.
    bool ReopenAtFileStart();
    void Close();

    CFFmpegBinding* m_pBinding = nullptr;
    AVFormatContext* m_pFormatContext = nullptr;
    AVCodecContext* m_pCodec = nullptr;
    SwrContext* m_pResampler = nullptr;
    // The input the resampler was made for: channels, sample format, rate.
    int32_t m_nResamplerChannels = 0;
    int32_t m_nResamplerFormat = -1;
    int32_t m_nResamplerRate = 0;
    // Frames the resampler took in and gave out: at the end its output is
    // cut to the length its input makes at the output rate.
    int64_t m_nResamplerIn = 0;
    int64_t m_nResamplerOut = 0;
    int32_t m_nStream = -1;
    int64_t m_nDuration = 0;
    int64_t m_nStopPosition = 0;
    dsound::WAVEFORMATEX m_target{};
    int32_t m_nThresholdBytes = 0;
    int32_t m_nSizeBytes = 0;
    CStreamingBuffer m_queue;
    std::string m_strReportPath;
    FFmpegDiagnostics m_diagnostics;
    // Of this load, on the decode thread only: packets read, frames
    // decoded, and the decoding faults met.
    int32_t m_nPackets = 0;
    int32_t m_nFrames = 0;
    int32_t m_nFaults = 0;
    int64_t m_nPresented = 0;
    int64_t m_nRead = 0;

    // The decode thread's state, under m_decodeLock.
    std::mutex m_decodeLock;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_bDecoding = false;
    bool m_bStopRequested = false;
    bool m_bEndOfStream = false;
    // Nothing has been read since the file was opened (under m_lock).
    bool m_bAtFileStart = false;
    // Output frames still to drop before the start, and delivered so far
    // counted from the start (the stop is checked against it).
    int64_t m_nStartSample = 0;
    int64_t m_nStopSample = 0;
    int64_t m_nOutputFrames = 0;
    int64_t m_nNextSample = 0;
    std::vector<uint8_t> m_conversion;
};
