// One movie file's video stream decoded through the FFmpeg binding: opening
// with the player's errors, pictures in presentation order with their times,
// each converted into a 32-bit picture of the native size, and seeking.
// Used by one thread at a time (the FFmpeg player's decode thread once it
// runs).
#pragma once

#include <cstdint>
#include <string>

#include "media/ffmpeg/ffmpeg_diagnostics.h"

class CFFmpegDecoder
{
public:
    enum class Result
    {
        Picture,
        End,
    };

    CFFmpegDecoder() = default;
    ~CFFmpegDecoder() { Close(); }
    CFFmpegDecoder(const CFFmpegDecoder&) = delete;
    CFFmpegDecoder& operator=(const CFFmpegDecoder&) = delete;

    // Raises 11115 (binding status), 11067 (no such file), 11116 (not a
    // media file), 11117 (no video stream), 11119 (no decoder), 11053 with
    // marker 239 (no stream information), 240 (decoder does not open), 241
    // (no picture), 236 (no size) or 244 (no conversion). Nothing stays open
    // after an error.
    void Open(const std::string& path);
    // Frees every FFmpeg object, the conversion context included.
    void Close();
    bool IsOpen() const { return m_pFormat != nullptr; }

    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }
    // Frames per second as the stream gives it (0/1 when unknown).
    AVRational GetFrameRate() const { return m_frameRate; }
    // Microseconds; 0 when unknown.
    int64_t GetDuration() const { return m_nDuration; }
    std::string GetCodecName() const { return m_strCodec; }
    bool HasAudio() const { return m_bHasAudio; }
    // Writes the video load report beside the movie: the file's streams
    // with their codecs, sizes, formats, frame rates and durations, and the
    // decoding faults met so far as its warnings. False when it could not
    // be written (the movie plays all the same).
    bool WriteLoadReport(int32_t warnings = 0) const;
    // Decoding faults so far (packets the decoder refused, broken pictures).
    int32_t GetFaultCount() const { return m_nFaults; }
    // "FFmpeg.HideWarnings" as the open read it.
    bool WarningsHidden() const { return m_diagnostics.hideWarnings; }
    // The largest picture, in pixels, that the decoder makes for a stream
    // of the given size; a larger one counts as a fault.
    static int64_t MaxPicturePixels(int32_t width, int32_t height);
    // The size of the picture Next gave, as decoded (0 before the first).
    int32_t GetPictureWidth() const;
    int32_t GetPictureHeight() const;

    // The next picture: its start time and duration in microseconds from
    // the movie's start. End when the file is exhausted or unreadable; the
    // pictures the decoder still holds are drained first.
    Result Next(int64_t& startMicro, int64_t& durationMicro);
    // Converts the picture Next gave into pixels of the native size: rows
    // of pitch bytes, 4 bytes a pixel. False when that cannot be done.
    bool ConvertTo(uint8_t* bits, int32_t pitch, int32_t rows, AVPixelFormat format);
    // Moves to the last key picture at or before the time (microseconds from
    // the movie's start); false when the file cannot seek.
    bool Seek(int64_t micro);

private:
    int64_t ToMicro(int64_t streamTime) const;
    bool IsKnownFormat(int32_t format) const;
    [[noreturn]] void Fail(int32_t id, const std::string& path);
    // A decoding call answered `result` (negative): counted, and shown
    // unless warnings are hidden.
    void DecodeFault(int result);

    CFFmpegBinding* m_pBinding = nullptr;
    AVFormatContext* m_pFormat = nullptr;
    AVCodecContext* m_pCodec = nullptr;
    AVFrame* m_pPicture = nullptr;
    AVPacket* m_pPacket = nullptr;
    SwsContext* m_pScale = nullptr;
    int32_t m_nStream = -1;
    AVRational m_timeBase{1, 1000000};
    int64_t m_nStartTime = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    AVRational m_frameRate{0, 1};
    int64_t m_nDuration = 0;
    int64_t m_nLastStart = AV_NOPTS_VALUE;
    std::string m_strCodec;
    bool m_bHasAudio = false;
    std::string m_strReportPath;
    // The dump of the picture before the newest (FFmpeg.Video.show_frames).
    std::string m_strPreviousFrameBlock;
    FFmpegDiagnostics m_diagnostics;
    bool m_bDraining = false;
    bool m_bEnded = false;
    int32_t m_nFaults = 0;
};
