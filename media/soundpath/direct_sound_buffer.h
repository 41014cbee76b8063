// A secondary buffer of the emulation: the caller's sound in memory, its
// play and write cursors, the regions the caller has locked, and the read
// that the mixer takes from it once per output period.
#pragma once

#include "common/com_unknown.h"
#include "media/soundpath/direct_sound.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tessaly::sound
{
class SoundOutput;
}

namespace SoundPath
{

// The output a device's buffers are heard through, for their changes: a
// buffer that starts, stops, moves, changes its level or tells where it is
// first has the output render what its clock has reached (a file written in
// real time renders on demand), so that the change falls at its moment in
// what is heard and the position told is the clock's, however late the
// output's own thread runs. Shared by the device and its buffers; the device
// attaches its running output and detaches it before closing it.
class OutputCatchUp
{
public:
    void Attach(tessaly::sound::SoundOutput* output);
    // Called outside every lock of the device and its buffers.
    void CatchUp();

private:
    std::mutex m_mutex;
    tessaly::sound::SoundOutput* m_output = nullptr;
};

// What the secondary buffers of every emulation answer alike: no
// capabilities, and their format, volume and pan, kept under the buffer's
// lock. Each derived buffer answers IUnknown itself.
class CEmulatedSoundBufferBase : public CComUnknown, public dsound::IDirectSoundBuffer
{
public:
    dsound::HRESULT GetCaps(dsound::DSBCAPS* caps) override;
    dsound::HRESULT GetFormat(dsound::WAVEFORMATEX* format, uint32_t size, uint32_t* written) override;
    dsound::HRESULT GetVolume(int32_t* volume) override;
    dsound::HRESULT GetPan(int32_t* pan) override;
    dsound::HRESULT SetFormat(const dsound::WAVEFORMATEX* format) override;
    dsound::HRESULT SetVolume(int32_t volume) override;
    dsound::HRESULT SetPan(int32_t pan) override;

protected:
    ~CEmulatedSoundBufferBase() override = default;
    // The volume or pan has changed (under the buffer's lock).
    virtual void OnLevelChanged() {}

    mutable std::recursive_mutex m_lock;
    dsound::WAVEFORMATEX m_format{};
    bool m_hasFormat = false;
    int32_t m_volume = 0;
    int32_t m_pan = 0;
};

class CDirectSoundBuffer : public CEmulatedSoundBufferBase, public dsound::IDirectSoundNotify
{
public:
    // One region handed out by Lock: its start and the lengths of its part
    // up to the buffer's end and of the part wrapped to the beginning.
    struct LOCK_RANGE_T
    {
        uint32_t start;
        uint32_t length1;
        uint32_t length2;
    };

    CDirectSoundBuffer() = default;

    TESSALY_COM_IUNKNOWN_FORWARD

    dsound::HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) override;
    dsound::HRESULT GetFrequency(uint32_t* frequency) override;
    dsound::HRESULT GetStatus(uint32_t* status) override;
    dsound::HRESULT Initialize(dsound::IDirectSound* device, const dsound::DSBUFFERDESC* desc) override;
    dsound::HRESULT Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* length1, void** region2,
                         uint32_t* length2, uint32_t flags) override;
    dsound::HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) override;
    dsound::HRESULT SetCurrentPosition(uint32_t position) override;
    dsound::HRESULT SetFrequency(uint32_t frequency) override;
    dsound::HRESULT Stop() override;
    dsound::HRESULT Unlock(void* region1, uint32_t length1, void* region2, uint32_t length2) override;
    dsound::HRESULT Restore() override;
    dsound::HRESULT SetFormat(const dsound::WAVEFORMATEX* format) override;

    dsound::HRESULT SetNotificationPositions(uint32_t count,
                                             const dsound::DSBPOSITIONNOTIFY* positions) override;

    // Lets the buffer play at another rate than its format's (resampled
    // into the format's rate) and answer position notifications: what a
    // device of the system offers, not the emulations.
    void EnableSystemControls(uint32_t flags);

    // Lets the buffer hold a sound in its own PCM format (8, 16, 24 or 32
    // bits, any channel count and rate), converted into the output's as it
    // is mixed, as a software mixer of the system does; the emulations'
    // buffers take only their primary format. Called before Initialize.
    void KeepOwnFormat();

    // The output whose clock the buffer's changes are placed on (called
    // before the buffer is handed out).
    void FollowOutput(std::shared_ptr<OutputCatchUp> output);

    dsound::HRESULT SetVolume(int32_t volume) override;
    dsound::HRESULT SetPan(int32_t pan) override;

    // The buffer's part of one output block of `output`'s format: up to
    // `bytes` bytes from the play cursor (wrapping when looping) with volume
    // and pan applied, the cursors moved on; 0 when stopped or when the
    // caller has locked any of those bytes. A buffer in another format or at
    // another frequency is converted (its cursors count its own bytes).
    // Allocates nothing.
    uint32_t ReadForMix(uint8_t* destination, uint32_t bytes, const dsound::WAVEFORMATEX* output = nullptr);
    // True while playing (a finished one-shot buffer is stopped first).
    bool IsPlaying();

    // True when any byte of [start, start + length), taken modulo the size,
    // lies in a region the caller holds locked.
    bool IsRangeLocked(uint32_t start, uint32_t length) const;

private:
    ~CDirectSoundBuffer() override = default;
    ::HRESULT InternalQueryInterface(const GUID& iid, void** out) override;
    void StopLocked();
    bool IsFinishedOneShot() const;
    uint32_t StatusLocked();
    void CatchUpOutput();
    // Sets the events of the positions in [from, from + length) (mod size).
    void NotifyPassed(uint32_t from, uint32_t length);
    void NotifyStop();
    uint32_t ReadConverted(uint8_t* destination, uint32_t bytes, const dsound::WAVEFORMATEX& output);

    std::vector<uint8_t> m_memory;
    uint32_t m_playCursor = 0;
    uint32_t m_writeCursor = 0;
    uint32_t m_size = 0;
    uint32_t m_flags = 0;
    uint32_t m_status = 0;
    bool m_looping = false;
    std::vector<LOCK_RANGE_T> m_locks;
    bool m_frequencyControl = false;
    bool m_ownFormat = false;
    bool m_notifyControl = false;
    // 0: the format's own rate.
    uint32_t m_frequency = 0;
    // The position between two source frames, in 1/2^32 of a frame.
    uint64_t m_fraction = 0;
    std::vector<dsound::DSBPOSITIONNOTIFY> m_notifications;
    std::shared_ptr<OutputCatchUp> m_output;
};

} // namespace SoundPath
