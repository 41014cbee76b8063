// A sound presenter turns a sound file into PCM bytes that a sound buffer
// copies into its output buffer: it opens the file, keeps a bounded amount
// of decoded sound ready and answers for format, length and what is
// waiting. Positions and lengths are 100-ns units; byte counts are 32-bit.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/soundpath/direct_sound.h"
#include "platform/export.h"

class TESSALY_EXPORT CSoundPresenterBase
{
public:
    // Times in milliseconds: how much decoded sound must be waiting before
    // the presenter stops decoding, and the most it keeps ready.
    CSoundPresenterBase(int32_t thresholdTime, int32_t bufferSizeTime)
        : m_nThresholdTime(thresholdTime), m_nBufferSizeTime(bufferSizeTime)
    {
    }
    virtual ~CSoundPresenterBase() = default;
    CSoundPresenterBase(const CSoundPresenterBase&) = delete;
    CSoundPresenterBase& operator=(const CSoundPresenterBase&) = delete;

    // Opens the file and prepares decoding, or throws a CRteException.
    virtual void Load(const std::string& path) = 0;
    virtual void Start() = 0;
    virtual void Stop(bool whenReady) = 0;
    virtual void Unload() = 0;
    // Copies up to maxBytes bytes of the output format; the count copied.
    virtual int32_t Read(uint8_t* to, int32_t maxBytes) = 0;
    // False only when nothing more will come.
    virtual bool HasPendingData() = 0;
    // A looping source that has ended starts again from its start position.
    virtual void Rewind() = 0;
    virtual int32_t GetPresentedBytes() = 0;
    // The PCM format Read delivers; all zero when there is none.
    virtual void GetFormat(dsound::WAVEFORMATEX* format) = 0;
    virtual bool IsPresenting() = 0;
    virtual void SetPositions(int64_t start, int64_t stop) = 0;
    virtual int64_t GetLength() = 0;
    virtual int64_t GetDuration() = 0;
    virtual int32_t GetThreshold() = 0;
    virtual int32_t GetBufferSize() = 0;
    virtual int32_t GetAvailable() = 0;
    // How a media graph rendered the file; none for the presenters that
    // decode it themselves (FFmpeg) and have no graph builder.
    struct GraphReport
    {
        int32_t errors = 0;         // errors its filter blocks recorded
        int32_t blocks = 0;         // filter blocks
        bool autoConnected = false; // a filter was found by automatic connection
    };
    virtual std::optional<GraphReport> GetGraphReport() { return std::nullopt; }

    // The format the owner wants delivered (the device's own), for the next
    // Load.
    void SetFormat(const dsound::WAVEFORMATEX* format)
    {
        std::lock_guard lock(m_lock);
        if (format)
            m_requestedFormat = *format;
        else
            m_requestedFormat.reset();
        OnFormatChanged();
    }
    void SetLoop(bool loop)
    {
        std::lock_guard lock(m_lock);
        m_bLoop = loop;
    }

protected:
    virtual void OnFormatChanged() {}

    std::recursive_mutex m_lock;
    std::string m_strFilename;
    int32_t m_nThresholdTime = 100;
    int32_t m_nBufferSizeTime = 1000;
    int64_t m_nStartPosition = 0;
    bool m_bLoop = false;
    std::optional<dsound::WAVEFORMATEX> m_requestedFormat;
};

// The presenter for the file by the codec configuration (a media graph, or
// FFmpeg, or the plain WAVE reader without FFmpeg), made with the maximum
// length in milliseconds; null when none can read it.
std::shared_ptr<CSoundPresenterBase> CreateSoundPresenter(const std::string& path, int32_t maxLength);

// The highest sample rate a sound file may have (the highest in use for
// PCM). A damaged header can claim any rate, and converting from a rate of
// a billion samples per second kept the resampler at work for longer than
// the loader waits, in a call that cannot be stopped.
constexpr uint32_t kMaxSoundFileSampleRate = 768000;

// Bytes of `format` in `time` 100-ns units, rounded to whole frames.
int64_t FramesToBytes(const dsound::WAVEFORMATEX& format, int64_t time);
