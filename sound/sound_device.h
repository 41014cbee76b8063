// The sound output device of a run (script class SoundDevice): it chooses
// the output by its API text, owns the output object and its looping
// primary buffer, creates the sound buffers that play on it and keeps them
// in its own collection, suspending and resuming them with itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/rte_ptr.h"
#include "core/object/rte_collection.h"
#include "core/runtime/device.h"
#include "media/soundpath/direct_sound.h"
#include "media/soundpath/support_direct_sound_create.h"
#include "platform/module/module.h"

class CSoundBuffer;

// What a sound buffer is created with (the script's SoundBufferInfo).
struct _SOUNDBUFFERINFO
{
    int32_t MaxLength;
    int32_t VolumeControl;
    int32_t PanControl;
};

// Accepts only sound buffers (18002 for anything else).
class TESSALY_EXPORT CSoundBufferCollection : public CRteCollection
{
public:
    CSoundBufferCollection() : CRteCollection(true, true, true) {}

protected:
    bool CanAdd(CRteObject* item) override;
};

class TESSALY_EXPORT CSoundDeviceSoundBufferCollection final : public CSoundBufferCollection
{
protected:
    // A buffer leaving the device's collection is detached from the device.
    void OnRemoving(CRteObject* item) override;
};

class TESSALY_EXPORT CSoundDevice : public CDevice
{
public:
    CSoundDevice();

    // Opens the output; 10051 with the device's last error when it fails or
    // when the device is not closed (its buffers are left alone then).
    uint32_t Open() override;
    void Suspend() override;
    void Resume() override;
    void OnSaveDeviceInfo(const tessaly::xml::XmlNode& node) override;

    // A new buffer on the open device, kept in its collection under its ID
    // in hexadecimal; the caller gets the creation reference.
    void CreateBuffer(const _SOUNDBUFFERINFO* info, CSoundBuffer** out);
    void OnSoundBufferShutdown(CSoundBuffer* buffer);

    // The output object with a reference added, or null while closed.
    dsound::IDirectSound* GetDirectSound();
    // The primary buffer's 18-byte format; false while closed.
    bool GetPrimaryBufferFormat(dsound::WAVEFORMATEX& format);
    bool GetEnforceFormat() const { return m_bEnforceFormat; }
    int32_t GetChannels();
    int32_t GetSamplesPerSecond();
    int32_t GetBitsPerSample();
    // The primary buffer's volume; -2147483648 while closed or on failure.
    int32_t GetVolume();
    void SetVolume(int32_t volume);
    const std::string& GetApi() const { return m_strApi; }
    void SetApi(const std::string& api) { m_strApi = api; }
    int32_t GetDeviceIndex() const { return m_nDeviceIndex; }
    void SetDeviceIndex(int32_t index) { m_nDeviceIndex = index; }
    void SetReserved(int32_t index, int32_t value);
    void SetReservedText(int32_t index, const std::string& text);
    CSoundBufferCollection* GetBuffers() { return m_pBuffers.Get(); }

    // The output object for the API text; 0 or a negative code (-101 no
    // SoundPath, -102 the creator failed, -104 no creator for the text,
    // -105 a Tempra device without sound, -106 no Tempra device).
    dsound::HRESULT CreateDirectSound(dsound::IDirectSound** out);

    // Tests that link SoundPath's outputs in (to drive their virtual clock)
    // create the output objects here instead of loading the module: the
    // creator gets the creating export's name. Null restores the module.
    using Creator = dsound::HRESULT (*)(const char* entry, dsound::IDirectSound** out);
    static void SetCreatorForTests(Creator creator);

protected:
    ~CSoundDevice() override;
    void Shutdown() override;
    uint32_t OpenDevice() override;
    void CloseDevice() override;

private:
    uint32_t Fail(int32_t number, dsound::HRESULT value);
    // The output's own account of its last failure; empty when it has none.
    std::string OutputFailureText();
    void* CooperativeWindow();
    template <class F> void ForEachBuffer(F&& call);

    std::unique_ptr<tessaly::Module> m_pSoundPath;
    dsound::IDirectSound* m_pDirectSound = nullptr;
    dsound::IDirectSoundBuffer* m_pPrimary = nullptr;
    int32_t m_nDeviceIndex = 1;
    CRtePtr<CSoundDeviceSoundBufferCollection> m_pBuffers;
    int32_t m_nReserved[4] = {};
    std::string m_strReserved[4];
    bool m_bEnforceFormat = true;
    std::string m_strApi;
};

// The first sound device of the run (of that name, when one is given) with
// a reference added; 18043 when there is none and one is required, else
// null.
TESSALY_C_EXPORT CSoundDevice* qzxFindSoundDevice(const char* name, bool required);
