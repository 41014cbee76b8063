// The pass-through: a thin wrapper of the system's DirectSound device, which
// here is a device of this library on the default output (PulseAudio where
// it runs, else ALSA's default), or on the output the environment chooses
// (TESSALY_SOUND_OUTPUT), started once its primary format is set.
#pragma once

#include "media/soundpath/emulated_direct_sound.h"
#include "platform/sound/sound_output.h"

#include <vector>

namespace SoundPath
{

// The system device: the emulation's buffers and mixer on the default
// output, which runs from the primary format's setting until destruction.
class CSystemDirectSound : public CEmulatedDirectSound, private tessaly::sound::IRenderClient
{
public:
    explicit CSystemDirectSound(tessaly::sound::Backend backend) : m_backend(backend)
    {
        m_systemFlags = dsound::DSBCAPS_CTRLFREQUENCY | dsound::DSBCAPS_CTRLPOSITIONNOTIFY;
        m_buffersKeepFormat = true;
    }
    dsound::HRESULT SetFormat(const dsound::WAVEFORMATEX* format) override;
    dsound::HRESULT Play(uint32_t, uint32_t, uint32_t) override { return dsound::S_OK; }
    dsound::HRESULT Stop() override { return dsound::S_OK; }
    void StopOutput();

private:
    ~CSystemDirectSound() override;
    void RenderPeriod(uint8_t* data, uint32_t frames) override;

    const tessaly::sound::Backend m_backend;
    std::unique_ptr<tessaly::sound::SoundOutput> m_output;
    uint32_t m_blockAlign = 0;
    // An output that takes other samples than the mix's 16-bit ones (JACK
    // takes floats) gets the mix converted from here.
    tessaly::sound::SampleType m_outputType = tessaly::sound::SampleType::Int16;
    std::vector<int16_t> m_mix;
};

class CDirectSoundDSound : public CComUnknown, public dsound::IDirectSound
{
public:
    // Takes over the reference of `system`.
    explicit CDirectSoundDSound(dsound::IDirectSound* system) : m_system(system) {}
    TESSALY_COM_IUNKNOWN_FORWARD

    dsound::HRESULT CreateSoundBuffer(const dsound::DSBUFFERDESC* desc, dsound::IDirectSoundBuffer** buffer,
                                      dsound::IUnknown* outer) override;
    dsound::HRESULT GetCaps(dsound::DSCAPS* caps) override { return m_system->GetCaps(caps); }
    dsound::HRESULT DuplicateSoundBuffer(dsound::IDirectSoundBuffer* original,
                                         dsound::IDirectSoundBuffer** duplicate) override
    {
        return m_system->DuplicateSoundBuffer(original, duplicate);
    }
    dsound::HRESULT SetCooperativeLevel(void* window, uint32_t level) override
    {
        return m_system->SetCooperativeLevel(window, level);
    }
    dsound::HRESULT Compact() override { return m_system->Compact(); }
    dsound::HRESULT GetSpeakerConfig(uint32_t* config) override { return m_system->GetSpeakerConfig(config); }
    dsound::HRESULT SetSpeakerConfig(uint32_t config) override { return m_system->SetSpeakerConfig(config); }
    dsound::HRESULT Initialize(const dsound::GUID* device) override { return m_system->Initialize(device); }

private:
    ~CDirectSoundDSound() override;
    ::HRESULT InternalQueryInterface(const GUID& iid, void** out) override;

    dsound::IDirectSound* m_system;
};

class DirectSoundDSoundBuffer : public CComUnknown, public dsound::IDirectSoundBuffer
{
public:
    // Takes over the reference of `system`.
    explicit DirectSoundDSoundBuffer(dsound::IDirectSoundBuffer* system) : m_system(system) {}
    TESSALY_COM_IUNKNOWN_FORWARD

    dsound::HRESULT GetCaps(dsound::DSBCAPS* caps) override { return m_system->GetCaps(caps); }
    dsound::HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) override
    {
        return m_system->GetCurrentPosition(play, write);
    }
    dsound::HRESULT GetFormat(dsound::WAVEFORMATEX* format, uint32_t size, uint32_t* written) override
    {
        return m_system->GetFormat(format, size, written);
    }
    dsound::HRESULT GetVolume(int32_t* volume) override { return m_system->GetVolume(volume); }
    dsound::HRESULT GetPan(int32_t* pan) override { return m_system->GetPan(pan); }
    dsound::HRESULT GetFrequency(uint32_t* frequency) override { return m_system->GetFrequency(frequency); }
    dsound::HRESULT GetStatus(uint32_t* status) override { return m_system->GetStatus(status); }
    dsound::HRESULT Initialize(dsound::IDirectSound* device, const dsound::DSBUFFERDESC* desc) override
    {
        return m_system->Initialize(device, desc);
    }
    dsound::HRESULT Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* length1, void** region2,
                         uint32_t* length2, uint32_t flags) override
    {
        return m_system->Lock(offset, bytes, region1, length1, region2, length2, flags);
    }
    dsound::HRESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags) override
    {
        return m_system->Play(reserved, priority, flags);
    }
    dsound::HRESULT SetCurrentPosition(uint32_t position) override
    {
        return m_system->SetCurrentPosition(position);
    }
    dsound::HRESULT SetFormat(const dsound::WAVEFORMATEX* format) override
    {
        return m_system->SetFormat(format);
    }
    dsound::HRESULT SetVolume(int32_t volume) override { return m_system->SetVolume(volume); }
    dsound::HRESULT SetPan(int32_t pan) override { return m_system->SetPan(pan); }
    dsound::HRESULT SetFrequency(uint32_t frequency) override { return m_system->SetFrequency(frequency); }
    dsound::HRESULT Stop() override { return m_system->Stop(); }
    dsound::HRESULT Unlock(void* region1, uint32_t length1, void* region2, uint32_t length2) override
    {
        return m_system->Unlock(region1, length1, region2, length2);
    }
    dsound::HRESULT Restore() override { return m_system->Restore(); }

private:
    ~DirectSoundDSoundBuffer() override;
    ::HRESULT InternalQueryInterface(const GUID& iid, void** out) override;

    dsound::IDirectSoundBuffer* m_system;
};

// The system device on `backend` (the default output; the virtual clock in
// tests), or null. On the default output the environment's choice of output
// (TESSALY_SOUND_OUTPUT) holds.
dsound::IDirectSound* CreateSystemDirectSound(tessaly::sound::Backend backend);

// The back-end that new pass-through devices use (tests choose the virtual
// clock, which the environment's choice does not override).
void SetPassThroughBackend(tessaly::sound::Backend backend);
tessaly::sound::Backend GetPassThroughBackend();

} // namespace SoundPath
