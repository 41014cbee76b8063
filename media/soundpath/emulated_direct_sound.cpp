// The device and primary buffer of the emulations, and the mixer.
#include "media/soundpath/emulated_direct_sound.h"

#include "media/soundpath/sample_ops.h"
#include "platform/text/utf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace SoundPath
{

using namespace dsound;

// Takes the primary capability record's size word from the emulation and starts the configuration
// folder at the process's current directory, converted to UTF-16.
CEmulatedDirectSoundDevice::CEmulatedDirectSoundDevice(uint32_t primaryCapsSize)
    : m_primaryCapsSize(primaryCapsSize)
{
    std::error_code error;
    // The error_code overload of current_path returns an empty path instead of throwing, so when
    // the directory cannot be read the folder starts empty.
    m_configurationFolder = tessaly::Utf8ToUtf16(std::filesystem::current_path(error).string());
}

// The size word SoundPath's outputs have always answered: that of the
// description record.
CEmulatedDirectSound::CEmulatedDirectSound() : CEmulatedDirectSoundDevice(sizeof(DSBUFFERDESC1)) {}

// Releases whatever secondary buffers the list still holds while the mixer and buffer list are
// still alive.
CEmulatedDirectSound::~CEmulatedDirectSound()
{
    ClearBuffers();
}

::HRESULT CEmulatedDirectSoundDevice::InternalQueryInterface(const GUID& iid, void** out)
{
    // Each supported interface is handed out through its own base, so the returned pointer is the
    // one that interface's calls expect.
    if (iid == IID_IDirectSound)
    {
        return ReturnInterface(static_cast<IDirectSound*>(this), out);
    }
    if (iid == IID_IDirectSoundBuffer)
    {
        return ReturnInterface(static_cast<IDirectSoundBuffer*>(this), out);
    }
    if (iid == IID_IRuntimeDirectSound)
    {
        return ReturnInterface(static_cast<IRuntimeDirectSound*>(this), out);
    }
    if (iid == IID_IDirectSoundReadAhead)
    {
        return ReturnInterface(static_cast<IDirectSoundReadAhead*>(this), out);
    }
    if (iid == IID_IUnknown)
    {
        // IUnknown is always answered through the IDirectSound base, so every query for it yields
        // the same pointer.
        return ReturnInterface(static_cast<IUnknown*>(static_cast<IDirectSound*>(this)), out);
    }
    return CComUnknown::InternalQueryInterface(iid, out);
}

// Empties the list under the device lock and then the list lock (the order MixBuffers takes them),
// then releases outside both, so a buffer's teardown runs with no lock held.
void CEmulatedDirectSound::ClearBuffers()
{
    std::vector<CDirectSoundBuffer*> buffers;
    {
        std::lock_guard device(m_deviceLock);
        std::lock_guard list(m_listLock);
        buffers.swap(m_buffers);
    }
    for (CDirectSoundBuffer* buffer : buffers)
    {
        buffer->Release();
    }
}

// A primary buffer must be created first and only once; it is this object itself, handed out with
// a new reference, and every secondary request is checked against it and the stored format before
// CreateSecondary runs.
HRESULT CEmulatedDirectSoundDevice::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                                                      IUnknown*)
{
    std::lock_guard lock(m_deviceLock);
    if (!desc || !out)
    {
        return E_POINTER;
    }
    *out = nullptr;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER)
    {
        // A second primary request fails rather than replacing the caps already stored.
        if (m_hasPrimary)
        {
            return E_FAIL;
        }
        // The primary description must match exactly: the full record size, precisely the primary,
        // pan and volume flags, and zero bytes.
        if (desc->dwSize != sizeof(DSBUFFERDESC) ||
            desc->dwFlags != (DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME) ||
            desc->dwBufferBytes != 0)
        {
            return E_INVALIDARG;
        }
        // Only the size word and flags are filled; the other caps fields stay zero.
        m_primaryCaps = DSBCAPS{m_primaryCapsSize, desc->dwFlags, 0, 0, 0};
        m_hasPrimary = true;
        *out = static_cast<IDirectSoundBuffer*>(this);
        AddRef();
        return S_OK;
    }
    if (!m_hasPrimary)
    {
        return E_FAIL;
    }
    constexpr uint32_t allowed =
        DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
    // Any flag outside the allowed set and the system flags refuses the request; with
    // m_systemFlags at zero, only the four listed flags pass.
    if (desc->dwSize != sizeof(DSBUFFERDESC) || (desc->dwFlags & ~(allowed | m_systemFlags)))
    {
        return E_INVALIDARG;
    }
    // SetFormat must have stored a primary format before any secondary buffer can be made.
    if (!m_hasFormat)
    {
        return E_FAIL;
    }
    // Unless buffers keep their own format, the requested format must equal the primary's byte for
    // byte over the WAVEFORMATEX record.
    if (!desc->lpwfxFormat ||
        (!m_buffersKeepFormat && std::memcmp(desc->lpwfxFormat, &m_format, sizeof(WAVEFORMATEX)) != 0))
    {
        return E_FAIL;
    }
    return CreateSecondary(desc, out);
}

// Collects under the list lock and releases afterwards, so a buffer's final release never runs
// while the list is locked.
void CEmulatedDirectSound::ReleaseAbandonedBuffers()
{
    std::vector<CDirectSoundBuffer*> abandoned;
    {
        std::lock_guard list(m_listLock);
        for (auto it = m_buffers.begin(); it != m_buffers.end();)
        {
            CDirectSoundBuffer* buffer = *it;
            // Only the list can hand out a buffer whose caller has let it
            // go, and it hands out none: the count read here stays true.
            const uint32_t count = buffer->AddRef();
            buffer->Release();
            // AddRef returns the new count: the list's reference plus this probe make 2, so a
            // caller still holding the buffer gives 3 and keeps it listed.
            if (count == 2 && !buffer->IsPlaying())
            {
                abandoned.push_back(buffer);
                it = m_buffers.erase(it);
            }
            else
                ++it;
        }
    }
    for (CDirectSoundBuffer* buffer : abandoned)
        buffer->Release();
}

// Prunes abandoned buffers, builds and initialises the new one, then lists it; every failure
// releases the construction reference and returns E_FAIL.
HRESULT CEmulatedDirectSound::CreateSecondary(const DSBUFFERDESC* desc, IDirectSoundBuffer** out)
{
    // A buffer whose caller has released it and that no longer plays can
    // never be heard again: kept, a session that makes a sound for every
    // trial (a movie's sound at every load) held all of them with their
    // samples until the device closed.
    ReleaseAbandonedBuffers();
    CDirectSoundBuffer* buffer = new (std::nothrow) CDirectSoundBuffer();
    if (!buffer)
    {
        return E_FAIL;
    }
    if (m_buffersKeepFormat)
    {
        buffer->KeepOwnFormat();
    }
    // Only S_OK counts as success; any other result, even one that is not a failure code, discards
    // the buffer.
    if (buffer->Initialize(this, desc) != S_OK)
    {
        buffer->Release();
        return E_FAIL;
    }
    // Only the requested flags that are also system flags are enabled, so with no system flags
    // nothing is turned on.
    buffer->EnableSystemControls(desc->dwFlags & m_systemFlags);
    buffer->FollowOutput(m_outputClock);
    // push_back can throw on allocation; the buffer is then released rather than left without an
    // owner.
    try
    {
        std::lock_guard list(m_listLock);
        m_buffers.push_back(buffer);
    }
    catch (...)
    {
        buffer->Release();
        return E_FAIL;
    }
    // The list keeps the construction reference; the caller gets its own.
    buffer->AddRef();
    *out = buffer;
    return S_OK;
}

// Device caps are answered with the primary buffer's capability bytes, through the DSBCAPS
// overload.
HRESULT CEmulatedDirectSoundDevice::GetCaps(DSCAPS* caps)
{
    return GetCaps(reinterpret_cast<DSBCAPS*>(caps));
}

// Not supported: the caller gets E_NOTIMPL and the output argument is left untouched, as with the
// other stubs below.
HRESULT CEmulatedDirectSoundDevice::DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer**)
{
    return E_NOTIMPL;
}

// Only the exclusive level is accepted; any other level, or a null window, gives E_INVALIDARG.
HRESULT CEmulatedDirectSoundDevice::SetCooperativeLevel(void* window, uint32_t level)
{
    // No window registry exists here to ask whether the handle still names a
    // window; a handle must at least be given.
    return window && level == DSSCL_EXCLUSIVE ? S_OK : E_INVALIDARG;
}

HRESULT CEmulatedDirectSoundDevice::Compact()
{
    return E_NOTIMPL;
}

HRESULT CEmulatedDirectSoundDevice::GetSpeakerConfig(uint32_t*)
{
    return E_NOTIMPL;
}

HRESULT CEmulatedDirectSoundDevice::SetSpeakerConfig(uint32_t)
{
    return E_NOTIMPL;
}

HRESULT CEmulatedDirectSoundDevice::Initialize(const GUID*)
{
    return E_NOTIMPL;
}

HRESULT CEmulatedDirectSoundDevice::GetCaps(DSBCAPS* caps)
{
    std::lock_guard lock(m_deviceLock);
    if (!caps)
    {
        return E_POINTER;
    }
    // Over the start of the caller's record; zeros before the primary.
    std::memcpy(caps, &m_primaryCaps, sizeof(DSBCAPS));
    return S_OK;
}

HRESULT CEmulatedDirectSoundDevice::GetCurrentPosition(uint32_t*, uint32_t*)
{
    return E_NOTIMPL;
}

// Two-step query: with a null format it reports the size needed, e.g. sizeof(WAVEFORMATEX) plus a
// cbSize of 22; the second call copies the stored record once the size is large enough.
HRESULT CEmulatedDirectSoundDevice::GetFormat(WAVEFORMATEX* format, uint32_t size, uint32_t* written)
{
    std::lock_guard lock(m_deviceLock);
    // Before any SetFormat this returns E_UNEXPECTED, which the exclusive render thread reports as
    // its format-size stage.
    if (!m_hasFormat)
    {
        return E_UNEXPECTED;
    }
    if (!written)
    {
        return E_POINTER;
    }
    const uint32_t needed = sizeof(WAVEFORMATEX) + m_format.cbSize;
    if (!format)
    {
        *written = needed;
        return S_OK;
    }
    if (size < needed)
    {
        return E_FAIL;
    }
    std::memcpy(format, &m_format, sizeof m_format);
    return S_OK;
}

HRESULT CEmulatedDirectSoundDevice::GetVolume(int32_t* volume)
{
    std::lock_guard lock(m_deviceLock);
    return ReadValue(m_volume, volume);
}

HRESULT CEmulatedDirectSoundDevice::GetPan(int32_t* pan)
{
    std::lock_guard lock(m_deviceLock);
    return ReadValue(m_pan, pan);
}

HRESULT CEmulatedDirectSoundDevice::GetFrequency(uint32_t*)
{
    return E_NOTIMPL;
}

// Reports only the playing flag, which the output's Play and Stop set.
HRESULT CEmulatedDirectSoundDevice::GetStatus(uint32_t* status)
{
    std::lock_guard lock(m_deviceLock);
    if (!status)
    {
        return E_POINTER;
    }
    *status = m_playing ? DSBSTATUS_PLAYING : 0;
    return S_OK;
}

HRESULT CEmulatedDirectSoundDevice::Initialize(IDirectSound*, const DSBUFFERDESC*)
{
    return E_NOTIMPL;
}

HRESULT CEmulatedDirectSoundDevice::Lock(uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*, uint32_t)
{
    return E_NOTIMPL;
}

HRESULT CEmulatedDirectSoundDevice::SetCurrentPosition(uint32_t)
{
    return E_NOTIMPL;
}

// Validation and storage happen under the device lock, so a mix never sees a half-written format.
HRESULT CEmulatedDirectSoundDevice::StoreFormat(const WAVEFORMATEX* format)
{
    std::lock_guard lock(m_deviceLock);
    return StoreMixFormat(format, m_format, m_hasFormat);
}

HRESULT CEmulatedDirectSoundDevice::SetFormat(const WAVEFORMATEX* format)
{
    return StoreFormat(format);
}

// BeforeLevelChange runs before the lock is taken, letting the output catch up on the old level;
// OnLevelChanged runs only when StoreLevel accepted the value.
HRESULT CEmulatedDirectSoundDevice::SetVolume(int32_t volume)
{
    BeforeLevelChange();
    std::lock_guard lock(m_deviceLock);
    const HRESULT hr = StoreLevel(volume, DSBVOLUME_MIN, DSBVOLUME_MAX, m_volume);
    if (hr == S_OK)
        OnLevelChanged();
    return hr;
}

HRESULT CEmulatedDirectSoundDevice::SetPan(int32_t pan)
{
    BeforeLevelChange();
    std::lock_guard lock(m_deviceLock);
    const HRESULT hr = StoreLevel(pan, DSBPAN_LEFT, DSBPAN_RIGHT, m_pan);
    if (hr == S_OK)
        OnLevelChanged();
    return hr;
}

HRESULT CEmulatedDirectSoundDevice::SetFrequency(uint32_t)
{
    return E_NOTIMPL;
}

HRESULT CEmulatedDirectSoundDevice::Unlock(void*, uint32_t, void*, uint32_t)
{
    return E_NOTIMPL;
}

HRESULT CEmulatedDirectSoundDevice::Restore()
{
    return E_NOTIMPL;
}

BSTR CEmulatedDirectSoundDevice::GetConfigurationFolder()
{
    std::lock_guard lock(m_deviceLock);
    return AllocBstr(m_configurationFolder);
}

// A null folder empties the setting rather than failing.
void CEmulatedDirectSoundDevice::SetConfigurationFolder(const char16_t* folder)
{
    std::lock_guard lock(m_deviceLock);
    m_configurationFolder = folder ? std::u16string(folder) : std::u16string();
}

// UTF-8 copy for file paths, such as the exclusive output's CoreAudio.ini lookup.
std::string CEmulatedDirectSoundDevice::ConfigurationFolder()
{
    std::lock_guard lock(m_deviceLock);
    return tessaly::Utf16ToUtf8(m_configurationFolder);
}

VARIANT_BOOL CEmulatedDirectSoundDevice::GetEmulated()
{
    std::lock_guard lock(m_deviceLock);
    return m_emulated ? VariantTrue : VariantFalse;
}

int32_t CEmulatedDirectSoundDevice::GetLastErrorCode()
{
    std::lock_guard lock(m_deviceLock);
    return m_lastErrorCode;
}

HRESULT CEmulatedDirectSoundDevice::GetLastErrorResult()
{
    std::lock_guard lock(m_deviceLock);
    return m_lastErrorResult;
}

BSTR CEmulatedDirectSoundDevice::GetLastErrorText()
{
    std::lock_guard lock(m_deviceLock);
    return AllocBstr(m_lastErrorText);
}

// Overwrites both code and result, so only the last recorded stage survives.
void CEmulatedDirectSoundDevice::RecordError(int32_t code, HRESULT result)
{
    std::lock_guard lock(m_deviceLock);
    m_lastErrorCode = code;
    m_lastErrorResult = result;
}

void CEmulatedDirectSoundDevice::RecordErrorText(const std::string& text)
{
    std::lock_guard lock(m_deviceLock);
    m_lastErrorText = tessaly::Utf8ToUtf16(text);
}

// The scratch buffer only grows, and m_largestBlock records the size even before any mix, so
// GetReadAhead already reflects it.
bool CEmulatedDirectSound::ReserveMix(uint32_t bytes)
{
    std::lock_guard lock(m_deviceLock);
    try
    {
        if (m_scratch.size() < bytes)
        {
            m_scratch.resize(bytes);
        }
    }
    catch (...)
    {
        return false;
    }
    m_largestBlock = std::max(m_largestBlock, bytes);
    return true;
}

// Rounds the largest block's duration up to whole microseconds: 4410 bytes at 176400 bytes per
// second gives 25000; with no format or a zero rate it answers 0.
HRESULT CEmulatedDirectSound::GetReadAhead(uint32_t* microseconds)
{
    if (!microseconds)
    {
        return E_POINTER;
    }
    std::lock_guard lock(m_deviceLock);
    const uint32_t rate = m_hasFormat ? m_format.nAvgBytesPerSec : 0;
    const uint64_t us = rate == 0 ? 0 : (uint64_t(m_largestBlock) * 1000000 + rate - 1) / rate;
    *microseconds = static_cast<uint32_t>(std::min<uint64_t>(us, UINT32_MAX));
    return S_OK;
}

// The first playing buffer reads straight into the destination; each later one reads into scratch
// and is added with MixPcm16 over the n bytes it returned.
uint32_t CEmulatedDirectSound::MixBuffers(uint8_t* destination, uint32_t bytes)
{
    std::lock_guard lock(m_deviceLock);
    if (bytes == 0 || !destination)
    {
        return 0;
    }
    m_largestBlock = std::max(m_largestBlock, bytes);
    const WAVEFORMATEX* format = m_hasFormat ? &m_format : nullptr;
    // Silence even without a mix format: the output never hands on stale
    // memory.
    std::memset(destination, 0, bytes);
    // Taken after the device lock, the same order ClearBuffers uses.
    std::lock_guard list(m_listLock);
    bool first = true;
    for (CDirectSoundBuffer* buffer : m_buffers)
    {
        if (!buffer->IsPlaying())
        {
            continue;
        }
        if (first)
        {
            buffer->ReadForMix(destination, bytes, format);
            first = false;
            continue;
        }
        // If growing scratch throws, the remaining buffers are left out of this block but the
        // block is still returned.
        if (m_scratch.size() < bytes)
        {
            // Only when the output asks for a larger block than it reserved.
            try
            {
                m_scratch.resize(bytes);
            }
            catch (...)
            {
                break;
            }
        }
        const uint32_t n = buffer->ReadForMix(m_scratch.data(), bytes, format);
        if (n > 0)
        {
            MixPcm16(destination, m_scratch.data(), n, format);
        }
    }
    // Volume and pan are applied only with a format, since they need its sample layout; a volume
    // of zero skips the volume pass.
    if (format)
    {
        if (m_volume != 0)
        {
            ApplyVolume(destination, destination, bytes, 0, format, m_volume);
        }
        ApplyPan(destination, bytes, format, m_pan);
    }
    return bytes;
}

// Takes the construction reference held through asUnknown and, on success, leaves the caller a
// device reference from QueryInterface.
HRESULT CreateEmulation(CComUnknown* object, IUnknown* asUnknown, IDirectSound** out)
{
    if (!object)
    {
        return E_FAIL;
    }
    IDirectSound* device = nullptr;
    const HRESULT hr = asUnknown->QueryInterface(IID_IDirectSound, reinterpret_cast<void**>(&device));
    HRESULT result = S_OK;
    // A successful result with a null pointer also counts as failure, and a pointer returned
    // alongside a failure code is released.
    if (Failed(hr) || !device)
    {
        if (device)
        {
            device->Release();
        }
        result = E_FAIL;
    }
    else
    {
        *out = device;
    }
    // The construction reference is dropped in both outcomes, so on failure the object goes away
    // unless something else holds it.
    asUnknown->Release();
    return result;
}

} // namespace SoundPath
