// What the DirectSound emulations share: the object that is at once the
// device and its primary buffer (also the box's emulation in TempraKit),
// and for SoundPath's outputs the list of secondary buffers and the mixer
// that those outputs pull one block per period from.
#pragma once

#include "common/com_unknown.h"
#include "media/soundpath/direct_sound.h"
#include "media/soundpath/direct_sound_buffer.h"
#include "media/soundpath/runtime_direct_sound.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SoundPath
{

// The device and primary-buffer side of an emulation: the answers of
// IDirectSound, of the primary buffer and of IRuntimeDirectSound, the
// primary's format, volume and pan, and the checks of a buffer request.
// Each emulation makes its own secondary buffers and mixes them its own
// way; Play and Stop belong to each output.
class CEmulatedDirectSoundDevice : public CComUnknown,
                                   public dsound::IDirectSound,
                                   public dsound::IDirectSoundBuffer,
                                   public IRuntimeDirectSound,
                                   public dsound::IDirectSoundReadAhead
{
public:
    TESSALY_COM_IUNKNOWN_FORWARD

    // IDirectSound
    dsound::HRESULT CreateSoundBuffer(const dsound::DSBUFFERDESC* desc, dsound::IDirectSoundBuffer** buffer,
                                      dsound::IUnknown* outer) override;
    dsound::HRESULT GetCaps(dsound::DSCAPS* caps) override;
    dsound::HRESULT DuplicateSoundBuffer(dsound::IDirectSoundBuffer*, dsound::IDirectSoundBuffer**) override;
    dsound::HRESULT SetCooperativeLevel(void* window, uint32_t level) override;
    dsound::HRESULT Compact() override;
    dsound::HRESULT GetSpeakerConfig(uint32_t*) override;
    dsound::HRESULT SetSpeakerConfig(uint32_t) override;
    dsound::HRESULT Initialize(const dsound::GUID*) override;

    // IDirectSoundBuffer: the primary buffer
    dsound::HRESULT GetCaps(dsound::DSBCAPS* caps) override;
    dsound::HRESULT GetCurrentPosition(uint32_t*, uint32_t*) override;
    dsound::HRESULT GetFormat(dsound::WAVEFORMATEX* format, uint32_t size, uint32_t* written) override;
    dsound::HRESULT GetVolume(int32_t* volume) override;
    dsound::HRESULT GetPan(int32_t* pan) override;
    dsound::HRESULT GetFrequency(uint32_t*) override;
    dsound::HRESULT GetStatus(uint32_t* status) override;
    dsound::HRESULT Initialize(dsound::IDirectSound*, const dsound::DSBUFFERDESC*) override;
    dsound::HRESULT Lock(uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*, uint32_t) override;
    dsound::HRESULT SetCurrentPosition(uint32_t) override;
    dsound::HRESULT SetFormat(const dsound::WAVEFORMATEX* format) override;
    dsound::HRESULT SetVolume(int32_t volume) override;
    dsound::HRESULT SetPan(int32_t pan) override;
    dsound::HRESULT SetFrequency(uint32_t) override;
    dsound::HRESULT Unlock(void*, uint32_t, void*, uint32_t) override;
    dsound::HRESULT Restore() override;

    // IRuntimeDirectSound
    dsound::BSTR GetConfigurationFolder() override;
    void SetConfigurationFolder(const char16_t* folder) override;
    dsound::VARIANT_BOOL GetEmulated() override;
    int32_t GetLastErrorCode() override;
    dsound::HRESULT GetLastErrorResult() override;
    dsound::BSTR GetLastErrorText() override;

    // IDirectSoundReadAhead: each emulation answers for its own mixer.

    // The configuration folder as UTF-8.
    std::string ConfigurationFolder();

protected:
    // `primaryCapsSize`: the size word of the primary buffer's capability
    // record, as each emulation has always answered it.
    explicit CEmulatedDirectSoundDevice(uint32_t primaryCapsSize);
    ~CEmulatedDirectSoundDevice() override = default;
    ::HRESULT InternalQueryInterface(const GUID& iid, void** out) override;
    // Validates and stores the primary format: the part of SetFormat that
    // every output shares.
    dsound::HRESULT StoreFormat(const dsound::WAVEFORMATEX* format);
    void RecordError(int32_t code, dsound::HRESULT result);
    // What the output tried and why it failed, for the caller's message.
    void RecordErrorText(const std::string& text);
    // A secondary buffer for a description the device has checked (size,
    // flags, the primary format); called under the device lock. `out`
    // receives it with a reference for the caller.
    virtual dsound::HRESULT CreateSecondary(const dsound::DSBUFFERDESC* desc,
                                            dsound::IDirectSoundBuffer** out) = 0;
    // The primary volume or pan has changed (under the device lock).
    virtual void OnLevelChanged() {}
    // The primary volume or pan is about to change (outside the lock).
    virtual void BeforeLevelChange() {}

    std::recursive_mutex m_deviceLock;
    std::atomic<uint32_t> m_playing{0};
    // Buffer flags a device of the system also takes (frequency control and
    // position notifications); none for the emulations.
    uint32_t m_systemFlags = 0;
    // The secondary buffers keep their own formats and are converted as
    // they are mixed (a device of the system); else each takes the primary
    // format only.
    bool m_buffersKeepFormat = false;
    // The primary buffer's settings, which every mix applies.
    int32_t m_volume = 0;
    int32_t m_pan = 0;
    bool m_hasFormat = false;
    dsound::WAVEFORMATEX m_format{};

private:
    bool m_hasPrimary = false;
    dsound::DSBCAPS m_primaryCaps{};
    uint32_t m_primaryCapsSize;
    std::u16string m_configurationFolder;
    int32_t m_lastErrorCode = 0;
    dsound::HRESULT m_lastErrorResult = 0;
    std::u16string m_lastErrorText;
    uint8_t m_emulated = 1;
};

// The emulations of SoundPath's outputs: secondary buffers in memory and
// the mix that their outputs pull one block per period from.
class CEmulatedDirectSound : public CEmulatedDirectSoundDevice
{
public:
    // One output block of `bytes` bytes: the playing buffers summed with
    // saturation, then the primary volume and pan. Runs on the output's
    // thread under the device lock; allocates nothing once ReserveMix has
    // made room for blocks of that size.
    uint32_t MixBuffers(uint8_t* destination, uint32_t bytes);
    // Makes room for blocks of `bytes` bytes (called outside the period).
    bool ReserveMix(uint32_t bytes);
    // The largest block, reserved or mixed: the mixer takes a whole block
    // of a playing buffer at once, from its play cursor on.
    dsound::HRESULT GetReadAhead(uint32_t* microseconds) override;

protected:
    CEmulatedDirectSound();
    ~CEmulatedDirectSound() override;
    dsound::HRESULT CreateSecondary(const dsound::DSBUFFERDESC* desc,
                                    dsound::IDirectSoundBuffer** out) override;
    // Lets go of every secondary buffer (at destruction).
    void ClearBuffers();
    // Lets go of the secondary buffers that only the list still holds and
    // that are not playing.
    void ReleaseAbandonedBuffers();
    void BeforeLevelChange() override { m_outputClock->CatchUp(); }

    // The output the buffers' changes are placed on; an output that renders
    // on demand is attached by the emulation that runs it.
    const std::shared_ptr<OutputCatchUp> m_outputClock = std::make_shared<OutputCatchUp>();

private:
    std::mutex m_listLock;
    std::vector<CDirectSoundBuffer*> m_buffers;
    std::vector<uint8_t> m_scratch;
    uint32_t m_largestBlock = 0;
};

// The common steps of the creating exports: construct, ask for the device
// interface, release the construction reference.
dsound::HRESULT CreateEmulation(CComUnknown* object, dsound::IUnknown* asUnknown, dsound::IDirectSound** out);

} // namespace SoundPath
