// One sound (script class SoundBuffer): a file decoded by a presenter and
// played through a secondary buffer of a sound device, either whole
// (buffered) or through a ring refilled while it plays (streaming), with
// the run hooks through which its owning stimulus drives it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/rte_ptr.h"
#include "core/object/rte_object.h"
#include "media/soundpath/direct_sound.h"

class CSoundCaptureBuffer;
class CSoundDevice;
class CSoundPresenterBase;

class TESSALY_EXPORT CSoundBuffer : public CRteObject
{
public:
    enum enumBufferStatus : int32_t
    {
        Stopped = 0,
        Playing = 1,
        Paused = 2,
        Capturing = 4
    };
    enum enumSoundMode : int32_t
    {
        Buffered = 0,
        Streaming = 1
    };
    enum enumTimeFormat : int32_t
    {
        Milli = 0,
        Micro = 1,
        Bytes = 2,
        ReferenceTime = 3
    };
    enum eFillBufferThreadStates : int32_t
    {
        FillIdle = 0,
        FillStarted = 1,
        FillWorking = 2,
        FillFailed = 3,
        FillFinished = 4
    };

    CSoundBuffer();

    int32_t GetReserved1() const override;
    void LoadXml(const tessaly::xml::XmlNode* node, int32_t value) override;

    // Loading (the presenter, the output buffer) and the first fill.
    void Load(bool setup);
    void FillBuffer(bool yield);
    void Copy(CSoundBuffer* source);
    void Copy(CSoundCaptureBuffer* source);

    // Playback.
    void Play();
    void Pause();
    void Continue();
    void Stop();
    void Clear();
    virtual int32_t GetStatus();
    virtual void SoundBufferInstancePoll();

    // Run hooks, in the order an owning stimulus calls them.
    virtual void DoSetup();
    virtual void DoPreAction() {}
    virtual void DoAction();
    virtual void DoPostAction();
    virtual void DoFinish();
    virtual void DoNextOnset();

    // The device's suspend and resume.
    void Suspend();
    void Resume();

    // Positions: in the position time format, from the start offset; -1
    // without an output buffer. Setting is refused (18008 / 10054).
    int32_t GetCurrentPosition();
    void SetCurrentPosition(int32_t position);
    // The position in the file, in 100-ns units (whole microseconds).
    int64_t GetCurrentPositionFrameTime();

    // Properties.
    std::string GetFilename() const;
    void SetFilename(const std::string& name);
    bool GetLoop() const;
    void SetLoop(bool loop);
    int32_t GetMaxLength() const;
    void SetMaxLength(int32_t ms);
    bool GetVolumeControl() const;
    bool GetPanControl() const;
    void SetControls(bool volume, bool pan);
    int32_t GetVolume();
    void SetVolume(int32_t volume);
    int32_t GetPan();
    void SetPan(int32_t pan);
    bool GetStopAfter() const;
    void SetStopAfter(bool stopAfter);
    std::string GetStopAfterMode() const;
    void SetStopAfterMode(const std::string& mode);
    int32_t GetStartOffset() const;
    void SetStartOffset(int32_t offset);
    int32_t GetStopOffset() const;
    void SetStopOffset(int32_t offset);
    int32_t GetEndSoundAction() const;
    void SetEndSoundAction(int32_t action);
    int32_t GetPositionTimeFormat() const;
    void SetPositionTimeFormat(int32_t format);
    int32_t GetSoundMode() const;
    void SetSoundMode(int32_t mode);
    int32_t GetSize();
    // Milliseconds, or -999999 before the first load.
    int32_t GetLoadTime() const;
    int64_t GetLoadTimeMicro() const;
    void SetLoadTimeMicro(int64_t micro);
    dsound::WAVEFORMATEX GetWaveFormat() const;
    int32_t GetChannels() const;
    int32_t GetSamplesPerSecond() const;
    int32_t GetBitsPerSample() const;
    void SetSoundDevice(CSoundDevice* device);
    CSoundDevice* GetSoundDevice() const;
    // The output buffer with a reference added, or null.
    dsound::IDirectSoundBuffer* GetDirectSoundBuffer();
    // The presenter of the loaded file (none before a load).
    std::shared_ptr<CSoundPresenterBase> GetSoundPresenter() const;
    // A file is loaded and mapped: its presenter decodes it itself, or its
    // media graph rendered without errors into at least one filter block,
    // none of them found by automatic connection.
    bool IsMapped() const;
    // The offsets as 100-ns frame times.
    int64_t GetStartOffsetFrameTime() const;
    int64_t GetStopOffsetFrameTime() const;
    // A movie's positions (100-ns frame times) in the position time format;
    // a changed offset makes the next play fill the buffer again.
    void SetStartOffsetFrameTime(int64_t time);
    void SetStopOffsetFrameTime(int64_t time);
    // Moves a playing sound to the frame time (a movie's position moved):
    // it plays on from there; a sound that does not play keeps its place.
    void SetCurrentPositionFrameTime(int64_t time);

    // Conversions in the buffer's format.
    int32_t ConvertMilliSecondsToBytes(int32_t ms) const;
    int64_t ConvertBytesToReferenceTime(int64_t bytes) const;
    uint32_t ConvertReferenceTimeToBytes(int64_t time) const;

    // Times the fill thread and the waits allow, for tests (milliseconds):
    // the fill's own time (10000) and the time the fill thread has to begin
    // (3000).
    static void SetDataWaitTimeout(uint32_t ms);
    static void SetStartWait(uint32_t ms);
    // Called by each fill thread as it begins, before anything else (tests:
    // a thread that begins late); null for none.
    static void SetFillThreadStartHook(void (*hook)());

protected:
    ~CSoundBuffer() override;
    void Shutdown() override;

    // (Re)creates the output buffer in the current format: 0, -999 without
    // a device or output object, or the output's failure.
    int32_t Create();
    uint32_t GetDirectSoundBufferSize() const;
    // The milliseconds a streaming sound's ring holds: MaxLength, or more
    // where the output reads ahead of the play cursor.
    int32_t StreamingRingLength() const;
    // Tells the output how far ahead of the play cursor a ring of
    // `ringLength` ms may be read (0: a buffer read once, no limit).
    void LimitReadAhead(int32_t ringLength);

private:
    void PlaySoundBuffer(bool fresh);
    // Puts the bytes into the output buffer, made in the format for the
    // length, the rest silence; then prepares to play.
    void CopyBytes(const dsound::WAVEFORMATEX& format, int32_t maxLength, const uint8_t* bytes,
                   uint32_t count);
    void UpdateFixedBuffer();
    void UpdateStreamingBuffer();
    void EndOfSound();
    // The sound ran to byte `end` of the output buffer and ends there.
    void EndOfSoundAt(uint32_t end);
    void FillBufferWithSilence();
    void FillBufferSingleThreaded();
    void FillBufferMultiThreaded(bool yield);
    int32_t InternalFillBuffer();
    void RecordFillResult(int32_t number, const std::string& message);
    void RaiseRecordedFillError();
    void ResetStartStopOffsets();
    // A frame time (100-ns units) in the position time format.
    int32_t FrameTimeOffset(int64_t time) const;
    // Stores the frame time as the offset; a change needs a new fill.
    void SetOffsetFrameTime(int32_t& offset, int64_t time);
    void NeedsRefill();
    // Keeps a copy of bytes written into the output while a dump is kept.
    void AppendToDump(const uint8_t* bytes, uint32_t count);
    // Writes the kept bytes as a new file in the current folder and drops
    // them.
    void SaveDump();
    static void PollCallback(int32_t slot, void* context);

    bool m_bPrepared = false;
    bool m_bPaused = false;
    uint32_t m_nPausedCursor = 0;
    bool m_bEnded = true;
    bool m_bStarted = false;
    int32_t m_nPollCallback = 0;
    bool m_bLoop = false;
    int32_t m_nMaxLength = 5000;
    // The milliseconds the output buffer was made for.
    int32_t m_nBufferLength = 0;
    std::string m_strFilename;
    int32_t m_nPositionTimeFormat = Milli;
    int32_t m_nStartOffset = 0;
    int32_t m_nStopOffset = 0;
    int32_t m_nSoundMode = Streaming;
    bool m_bVolumeControl = false;
    bool m_bPanControl = false;
    int32_t m_nVolume = 0;
    int32_t m_nPan = 0;
    bool m_bStopAfter = true;
    int32_t m_nStopAfterMode = 2;
    int32_t m_nEndSoundAction = 0;
    bool m_bAfterNextOnset = true;
    CSoundDevice* m_pSoundDevice = nullptr;
    bool m_bSuspended = false;
    // Bytes of sound played when the device suspended the buffer.
    int64_t m_nSuspendedBytes = 0;
    bool m_bSuspendedWhilePlaying = false;
    // Streaming: where a resumed fill starts in the sound (100-ns units),
    // and the bytes played before it, which positions count on from.
    int64_t m_nResumeFrom = 0;
    int64_t m_nPositionBase = 0;
    std::shared_ptr<CSoundPresenterBase> m_pPresenter;
    uint32_t m_nRingFillEnd = 0;
    uint32_t m_nRingFillStart = 0;
    uint32_t m_nWrapCount = 0;
    bool m_bPastFirstQuarter = false;
    uint32_t m_nEndPosition = 0;
    // A streaming sound's end is known (its presenter has no more), also
    // where it lies at byte 0.
    bool m_bEndKnown = false;
    uint32_t m_nDeliveredBytes = 0;
    bool m_bFillRequired = true;
    int32_t m_nFillState = FillIdle;
    std::atomic<bool> m_bFillStopRequested{false};
    bool m_bFillWorking = false;
    int32_t m_nFillErrorNumber = 0;
    std::string m_strFillErrorMessage;
    int64_t m_nLoadTime = -999999;
    uint32_t m_nBytesWaitedFor = 0;
    uint32_t m_nTimeOfFirstData = 0;
    std::thread m_fillThread;
    // Every byte written into the output since Load, while "Sound.DumpBuffers"
    // asks for it.
    std::unique_ptr<std::vector<uint8_t>> m_pDump;
    dsound::IDirectSound* m_pDirectSound = nullptr;
    dsound::IDirectSoundBuffer* m_pBuffer = nullptr;
    uint32_t m_nBufferBytes = 0;
    dsound::WAVEFORMATEX m_format{};
};
