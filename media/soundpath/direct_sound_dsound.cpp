// The pass-through wrappers and the system device beneath them.
#include "media/soundpath/direct_sound_dsound.h"

#include "platform/sound/output_choice.h"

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
        // No buffer asks the output to catch up from here on; one that is
        // catching up finishes first.
        m_outputClock->Attach(nullptr);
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
    snd::Backend backend = m_backend;
    snd::OutputParams params;
    params.sampleRate = format->nSamplesPerSec;
    params.channels = format->nChannels;
    params.framesPerPeriod = 256;
    params.sampleType = snd::SampleType::Int16;
    // A run's output, not a test's: a file is written in the run's time.
    params.realTime = true;
    if (backend == snd::Backend::PortAudioDefault)
    {
        std::string refused;
        const std::optional<snd::OutputChoice> choice = snd::ChosenOutput(refused);
        if (!refused.empty())
        {
            RecordErrorText(refused);
            return E_NOT_FOUND;
        }
        if (choice)
        {
            backend = choice->backend;
            params.device = choice->device;
        }
    }
    auto output = snd::CreateSoundOutput(backend);
    if (!output->Open(params))
    {
        RecordErrorText("Tried " + snd::DescribeOutput(backend, params.device) + ": " + output->LastError());
        // No such device is the one failure another format cannot mend.
        return output->DeviceMissing() ? E_NOT_FOUND : E_FAIL;
    }
    m_outputType = output->Info().sampleType;
    m_blockAlign = format->nBlockAlign;
    m_mix.assign(size_t(params.framesPerPeriod) * params.channels, 0);
    if (!ReserveMix(params.framesPerPeriod * m_blockAlign) || !output->Start(this))
    {
        RecordErrorText("Tried " + snd::DescribeOutput(backend, params.device) + ": " + output->LastError());
        return E_FAIL;
    }
    m_output = std::move(output);
    m_outputClock->Attach(m_output.get());
    m_playing = 1;
    return S_OK;
}

void CSystemDirectSound::RenderPeriod(uint8_t* data, uint32_t frames)
{
    if (m_outputType == snd::SampleType::Int16)
    {
        MixBuffers(data, frames * m_blockAlign);
        return;
    }
    const size_t samples = size_t(frames) * (m_blockAlign / 2);
    const uint32_t width = snd::SampleWidth(m_outputType);
    if (samples > m_mix.size())
    {
        // A period longer than the one asked for: silence rather than a
        // block that does not fit.
        std::memset(data, 0, samples * width);
        return;
    }
    MixBuffers(reinterpret_cast<uint8_t*>(m_mix.data()), frames * m_blockAlign);
    snd::ConvertFrom16(m_mix.data(), samples, 1, m_outputType, data, width);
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
    if (iid == IID_IRuntimeDirectSound)
    {
        // The device beneath answers for its output: what it tried when the
        // output could not be opened.
        return m_system->QueryInterface(iid, out);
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
