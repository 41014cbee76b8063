// The box's sound output as ToneKit sees it: an object that answers the
// DirectSound-shaped interfaces, keeps the sound buffers ToneKit creates in
// memory, and mixes the playing ones on a thread of its own into blocks of
// 16-bit stereo samples that go to the box's audio-out endpoint one write
// at a time. The thread is paced by the box: the next block is mixed when
// the box has taken the last one, and any change (a buffer started or
// stopped, a volume, pan or mix setting) aborts the queued block and mixes
// it again from the position the box has actually reached.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/com_unknown.h"
#include "media/soundpath/direct_sound.h"
#include "media/soundpath/direct_sound_buffer.h"
#include "media/soundpath/emulated_direct_sound.h"
#include "media/soundpath/runtime_direct_sound.h"
#include "tempra/driver/tempra_wait.h"

class CRteObject;

// The box's audio-out stream as the mixer drives it (the client driver's
// stream operations, forwarded by the device).
class ITempraSoundStream
{
public:
    virtual int32_t StartStream() = 0;
    virtual int32_t StopStream() = 0;
    // Prepares the output: the played-frames count starts again at 0.
    virtual int32_t ResetStreamPosition() = 0;
    // One asynchronous write (the data is copied); its result.
    virtual int32_t PostStreamTransfer(const uint8_t* data, uint32_t size) = 0;
    virtual int32_t FinishStreamTransfer() = 0;
    virtual int32_t AbortStreamTransfer() = 0;
    // 4-byte frames the box has played since the output was prepared.
    virtual int32_t GetStreamPosition(uint64_t& frames) = 0;
    // Set when the pending write has completed; null without one.
    virtual TempraEvent* GetStreamTransferEvent() = 0;

protected:
    ~ITempraSoundStream() = default;
};

// A pull of mixed samples straight from the emulation, without the box.
class ISupportWaveFormatAudioBuffer
{
public:
    virtual dsound::HRESULT GetAudioBuffer(uint8_t* samples, uint32_t bytes, uint32_t* written,
                                           void* reserved) = 0;

protected:
    ~ISupportWaveFormatAudioBuffer() = default;
};

// The microseconds the play-cursor estimates are measured in.
using TempraSoundClock = std::function<uint64_t()>;

// Where the box has got to in the output stream between its own reports:
// the played position it last reported, moved on by the clock since, and
// never past the end of what was sent to it. A sound's play cursor follows
// this, not the mixer's reads: the box plays a block only after what it
// holds before it, so a cursor taken from the reads runs ahead of what is
// heard by the box's buffer, and a sound ended by it loses its tail.
class CTempraPlayedPosition
{
public:
    explicit CTempraPlayedPosition(TempraSoundClock clock) : m_clock(std::move(clock)) {}

    // The box reports `position` (stream bytes) played now. After an abort
    // the box has dropped what it held: nothing beyond it is sent then.
    void Reported(uint64_t position, bool dropped);
    // Data up to stream position `end` has been sent. A box that had run
    // out of data starts on it now.
    void Sent(uint64_t end);
    // The estimate now.
    uint64_t Played();
    // What the box itself last said it had played.
    uint64_t Heard();

private:
    uint64_t PlayedAt(uint64_t now) const;

    std::mutex m_lock;
    TempraSoundClock m_clock;
    uint64_t m_nPosition = 0;
    uint64_t m_nTime = 0;
    uint64_t m_nEnd = 0;
};

class CDirectSoundBuffer final : public SoundPath::CEmulatedSoundBufferBase,
                                 public dsound::IDirectSoundBufferEnd,
                                 public dsound::IDirectSoundBufferReadAheadLimit
{
public:
    explicit CDirectSoundBuffer(std::shared_ptr<CTempraPlayedPosition> played);

    TESSALY_COM_IUNKNOWN_FORWARD

    dsound::HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) override;
    dsound::HRESULT GetFrequency(uint32_t* frequency) override;
    dsound::HRESULT GetStatus(uint32_t* status) override;
    dsound::HRESULT Initialize(dsound::IDirectSound* device, const dsound::DSBUFFERDESC* desc) override;
    dsound::HRESULT Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1, void** part2,
                         uint32_t* size2, uint32_t flags) override;
    dsound::HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) override;
    dsound::HRESULT SetCurrentPosition(uint32_t position) override;
    dsound::HRESULT SetFrequency(uint32_t frequency) override;
    dsound::HRESULT Stop() override;
    dsound::HRESULT Unlock(void* part1, uint32_t size1, void* part2, uint32_t size2) override;
    dsound::HRESULT Restore() override;
    dsound::HRESULT StopAtEnd(uint32_t end) override;
    dsound::HRESULT SetReadAheadLimit(uint32_t microseconds) override;

    void SetWakeEvent(TempraEvent* wake) { m_pWake = wake; }

    // The mixer's side. A buffer stopped while it played takes the stream
    // position the box heard it up to into its cursor.
    void TakeStop(uint64_t streamPosition);
    bool IsPlaying();
    // The read-ahead limit of a buffer that plays; 0 when it has none or
    // does not play.
    uint32_t PlayingReadAheadLimit();
    // The buffer's block for the stream position: `count` bytes into
    // destination, from its history where the box has heard part of it
    // already, else read on from the buffer; volume and pan applied.
    uint32_t Fill(uint8_t* destination, uint64_t position, uint32_t count);
    // For a buffer stopped at its sound's end: the block for the stream
    // position with what the box may not have heard yet of the sound's
    // last bytes, silence around them, volume and pan applied; 0 when no
    // such byte falls in the block.
    uint32_t FillTail(uint8_t* destination, uint64_t position, uint32_t count);
    // Drops the tail of a sound stopped at its end.
    void DropTail();
    // A new stream: its positions start again, and no tail of the last
    // one belongs in it; a buffer that had been read to its end has ended.
    void NewStream();
    // `bytes` read on from the read offset (no history, no gain); false
    // when the caller holds that region locked.
    bool Read(uint8_t* destination, uint32_t bytes);
    const dsound::WAVEFORMATEX& Format() const { return m_format; }

private:
    struct LOCK_RANGE_T
    {
        uint32_t offset;
        uint32_t length;
    };

    ~CDirectSoundBuffer() override = default;
    ::HRESULT InternalQueryInterface(const GUID& iid, void** out) override;
    void Wake();
    // A volume or pan is heard from the box's position on.
    void OnLevelChanged() override { Wake(); }
    bool Conflicts(uint32_t offset, uint32_t bytes) const;
    dsound::HRESULT LockHeld(uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1, void** part2,
                             uint32_t* size2, uint32_t flags);
    dsound::HRESULT UnlockHeld(void* part1, uint32_t size1, void* part2, uint32_t size2);
    bool ReadHeld(uint8_t* destination, uint32_t bytes);
    // The buffer offset the box plays at stream position `position`.
    uint32_t OffsetAt(uint64_t position) const;
    // The stream position the play cursor stands for now: where the box is
    // by the clock, never before what the cursor said last.
    uint64_t CursorStream();
    // Keeps, from the history, the sound's bytes up to where the play
    // cursor last passed offset `end`.
    void KeepTail(uint32_t end);
    // Keeps, from the history, the sound's bytes up to stream position
    // `tailEnd`.
    void KeepTailTo(uint64_t tailEnd);
    // A buffer not looped stops once the box is past its last byte, as the
    // play cursor says, and what the box may not have heard of it yet is
    // kept as its tail.
    void EndIfPlayedOut();

    std::shared_ptr<CTempraPlayedPosition> m_pPlayed;
    TempraEvent* m_pWake = nullptr;
    std::vector<uint8_t> m_data;
    uint32_t m_nReadOffset = 0;
    uint32_t m_nWriteCursor = 0;
    uint32_t m_nSize = 0;
    uint32_t m_nFlags = 0;
    uint32_t m_nStatus = 0;
    bool m_bLooping = false;
    // A buffer played without looping is read once to its end, not round
    // to its start again: the stream position after its last byte (0 while
    // it has not been read there).
    bool m_bReadToEnd = false;
    uint64_t m_nEndStream = 0;
    uint64_t m_nOlderPosition = 0;
    uint64_t m_nNewerPosition = 0;
    uint64_t m_nStopPosition = 0;
    bool m_bStoppedWhilePlaying = false;
    uint32_t m_nBytesPerUnit = 1;
    // The last two blocks mixed, raw; each holds its block's bytes at its
    // start, and more room.
    std::vector<uint8_t> m_older, m_newer, m_work;
    uint32_t m_nOlderLength = 0;
    uint32_t m_nNewerLength = 0;
    uint32_t m_nCapacity;
    // The play cursor: the buffer offset heard at stream position
    // m_nCursorStream (0 while the buffer has not been read since its
    // position was set), read on without a break from m_nFirstStream.
    uint32_t m_nCursorBase = 0;
    uint64_t m_nCursorStream = 0;
    uint64_t m_nFirstStream = 0;
    // The furthest stream position the cursor has answered since the
    // buffer's play began (0: none).
    uint64_t m_nGivenStream = 0;
    std::vector<LOCK_RANGE_T> m_locks;
    // The tail of a sound stopped at its end: its bytes from stream
    // position m_nTailStart to m_nTailEnd (0 without one), raw as read.
    std::vector<uint8_t> m_tail;
    uint64_t m_nTailStart = 0;
    uint64_t m_nTailEnd = 0;
    // Microseconds; 0: none.
    uint32_t m_nReadAheadLimit = 0;
};

class CDirectSoundTempra final : public SoundPath::CEmulatedDirectSoundDevice,
                                 public ISupportWaveFormatAudioBuffer
{
public:
    static constexpr uint32_t kDefaultMixBytes = 15360;
    // The most the box holds before it plays: its buffer-size register at
    // its largest, 255 steps of 8 bytes.
    static constexpr uint32_t kMostBoxBufferBytes = 255 * 8;
    // The box takes its stream in 512-byte units; the smallest mix size a
    // script sets (6 ms) is two of them.
    static constexpr uint32_t kMixUnitBytes = 512;
    static constexpr uint32_t kLeastMixBytes = 2 * kMixUnitBytes;

    // The owner (the device) is held with a reference until Detach; the
    // stream is the owner's.
    CDirectSoundTempra(CRteObject* owner, ITempraSoundStream* stream, TempraSoundClock clock);

    // The primary buffer's own answers; the rest are the emulated device's.
    dsound::HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) override;
    dsound::HRESULT SetFormat(const dsound::WAVEFORMATEX* format) override;
    dsound::HRESULT Stop() override;

    // IDirectSoundReadAhead: the mixer reads the next block once the box
    // has taken the last into its buffer, so a block and the box's buffer
    // ahead of where the box plays; a block of the mix size the script
    // asked for, too, before the mixer takes it.
    dsound::HRESULT GetReadAhead(uint32_t* microseconds) override;

    // ISupportWaveFormatAudioBuffer
    dsound::HRESULT GetAudioBuffer(uint8_t* samples, uint32_t bytes, uint32_t* written,
                                   void* reserved) override;

    // The mix settings of the script's audio output.
    uint32_t GetCurrentMixSize();
    void SetRequestedMixSize(uint32_t bytes);
    bool IsIdle();
    // Stores the idle switch and wakes the mixer.
    void SetIdle(bool idle);
    // True when a buffer took part in the latest block.
    bool IsPlaying();
    // The device closes: the mixer stops and the device is let go.
    void Detach();
    // True while the mixer thread runs (tests).
    bool IsMixerRunning() const { return m_bThreadRunning.load(); }

private:
    ~CDirectSoundTempra() override;
    ::HRESULT InternalQueryInterface(const GUID& iid, void** out) override;
    dsound::HRESULT CreateSecondary(const dsound::DSBUFFERDESC* desc,
                                    dsound::IDirectSoundBuffer** out) override;
    // Volume and pan are heard from the box's position on.
    void OnLevelChanged() override { m_wake.Set(); }
    dsound::HRESULT StopPrimary();
    void MixerThread();
    // The block for the stream position; the write's result, 4 when
    // nothing was written, -2 without a device.
    int32_t MixBlock(uint64_t position);
    // The block's size: the mix size asked for, or less while a buffer
    // plays that may not be read so far ahead.
    uint32_t BlockBytes(const std::vector<CDirectSoundBuffer*>& buffers);

    CComUnknownCollection<CDirectSoundBuffer> m_buffers;
    std::shared_ptr<CTempraPlayedPosition> m_pPlayed;
    CRteObject* m_pOwner = nullptr;
    ITempraSoundStream* m_pStream = nullptr;
    TempraEvent m_wake, m_started, m_stop, m_exited;
    std::thread m_thread;
    std::atomic<bool> m_bThreadRunning{false};
    uint32_t m_nBlockBytes = kDefaultMixBytes;
    uint32_t m_nRequestedMixSize = kDefaultMixBytes;
    uint32_t m_nCurrentMixSize = kDefaultMixBytes;
    std::vector<uint8_t> m_blockA, m_blockB;
    bool m_bIdle = false;
    uint32_t m_nBuffersMixed = 0;
};
