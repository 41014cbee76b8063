// The pass-through wrappers and the system device beneath them.
#include "media/soundpath/direct_sound_dsound.h"

#include <atomic>
#include <cstring>

namespace SoundPath
{

using namespace dsound;
namespace snd = tessaly::sound;

namespace
{

std::atomic<snd::Backend> g_passThroughBackend{snd::Backend::PortAudioDefault};

} // namespace

void SetPassThroughBackend(snd::Backend backend)
{
    g_passThroughBackend = backend;
}

snd::Backend GetPassThroughBackend()
{
    return g_passThroughBackend;
}

CSystemDirectSound::~CSystemDirectSound()
{
    StopOutput();
}

void CSystemDirectSound::StopOutput()
{
    if (m_output)
    {
        // Without the device lock: the last period may be waiting for it.
        m_output->Close();
        m_output.reset();
    }
    m_playing = 0;
}

HRESULT CSystemDirectSound::SetFormat(const WAVEFORMATEX* format)
{
    const HRESULT stored = StoreFormat(format);
    if (stored != S_OK)
    {
        return stored;
    }
    StopOutput();
    auto output = snd::CreateSoundOutput(m_backend);
    snd::OutputParams params;
    params.sampleRate = format->nSamplesPerSec;
    params.channels = format->nChannels;
    params.framesPerPeriod = 256;
    params.sampleType = snd::SampleType::Int16;
    if (!output->Open(params) || output->Info().sampleType != snd::SampleType::Int16)
    {
        return E_FAIL;
    }
    m_blockAlign = format->nBlockAlign;
    if (!ReserveMix(params.framesPerPeriod * m_blockAlign) || !output->Start(this))
    {
        return E_FAIL;
    }
    m_output = std::move(output);
    m_playing = 1;
    return S_OK;
}

void CSystemDirectSound::RenderPeriod(uint8_t* data, uint32_t frames)
{
    MixBuffers(data, frames * m_blockAlign);
}

IDirectSound* CreateSystemDirectSound(snd::Backend backend)
{
    auto* device = new (std::nothrow) CSystemDirectSound(backend);
    if (!device)
    {
        return nullptr;
    }
    IDirectSound* out = nullptr;
    const HRESULT hr = CreateEmulation(device, static_cast<IDirectSound*>(device), &out);
    return Failed(hr) ? nullptr : out;
}

CDirectSoundDSound::~CDirectSoundDSound()
{
    m_system->Release();
}

::HRESULT CDirectSoundDSound::InternalQueryInterface(const GUID& iid, void** out)
{
    if (iid == IID_IDirectSound)
    {
        return ReturnInterface(static_cast<IDirectSound*>(this), out);
    }
    if (iid == IID_IUnknown)
    {
        return ReturnInterface(static_cast<IUnknown*>(static_cast<IDirectSound*>(this)), out);
    }
    return CComUnknown::InternalQueryInterface(iid, out);
}

HRESULT CDirectSoundDSound::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                              IUnknown* outer)
{
    if (!buffer)
    {
        return E_POINTER;
    }
    IDirectSoundBuffer* system = nullptr;
    const HRESULT hr = m_system->CreateSoundBuffer(desc, &system, outer);
    if (Failed(hr))
    {
        return hr;
    }
    auto* wrapper = new (std::nothrow) DirectSoundDSoundBuffer(system);
    if (!wrapper)
    {
        system->Release();
        *buffer = nullptr;
        return E_OUTOFMEMORY;
    }
    *buffer = wrapper;
    return hr;
}

DirectSoundDSoundBuffer::~DirectSoundDSoundBuffer()
{
    m_system->Release();
}

::HRESULT DirectSoundDSoundBuffer::InternalQueryInterface(const GUID& iid, void** out)
{
    if (iid == IID_IDirectSoundBuffer)
    {
        return ReturnInterface(static_cast<IDirectSoundBuffer*>(this), out);
    }
    if (iid == IID_IUnknown)
    {
        return ReturnInterface(static_cast<IUnknown*>(static_cast<IDirectSoundBuffer*>(this)), out);
    }
    return CComUnknown::InternalQueryInterface(iid, out);
}

} // namespace SoundPath
