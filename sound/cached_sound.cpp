#include "sound/cached_sound.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/rte_ptr.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "sound/direct_sound_buffer_lock.h"
#include "sound/sound_device.h"
#include "sound/sound_presenter.h"
#include "sound/tonekit_strings.h"

using namespace dsound;

namespace
{

constexpr int32_t kMaxMilliseconds = 4000;
// How long decoding may take before a load gives up, on whatever clock the
// run keeps: a decoder that never delivers must not hang the run.
constexpr auto kDecodeDeadline = std::chrono::seconds(10);

bool SameName(const char* name, const std::string& other)
{
    return name == nullptr || tessaly::EqualsIgnoreCase(other, name);
}

// The presenter that decodes the file.
std::shared_ptr<CSoundPresenterBase> NewPresenter(const std::string& fileName, int32_t maxMs)
{
    std::shared_ptr<CSoundPresenterBase> presenter = CreateSoundPresenter(fileName, maxMs);
    if (!presenter)
        throw tonekit::SoundErrorText(101, "Cannot create sound presenter");
    return presenter;
}

// Unloads the presenter however the scope is left.
struct Unloader
{
    CSoundPresenterBase& presenter;
    ~Unloader() { presenter.Unload(); }
};

} // namespace

bool CCachedSound::Is(const char* deviceName, const std::string& fileName) const
{
    return tessaly::EqualsIgnoreCase(fileName, m_strFileName) && SameName(deviceName, m_strDeviceName);
}

CRef<CCachedSound> CCachedSound::Find(const char* deviceName, const std::string& fileName)
{
    CRef<CCachedSound> found;
    for (CCachedSound* entry = GetFirst(); entry; entry = entry->GetNext())
        if (entry->Is(deviceName, fileName))
        {
            found = entry;
            break;
        }
    return found;
}

void CCachedSound::Load(CRef<CCachedSound>& holder, const char* deviceName, const std::string& fileName)
{
    if (fileName.empty())
    {
        holder = nullptr;
        return;
    }
    if (holder && holder->Is(deviceName, fileName))
        return;
    if (CRef<CCachedSound> found = Find(deviceName, fileName))
    {
        holder = std::move(found);
        return;
    }
    holder.Attach(new CCachedSound(deviceName, fileName));
}

CSoundDevice* CCachedSound::FindDeviceForFile(const char* deviceName, const std::string& fileName)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        throw tonekit::SoundFileNotFound(fileName, fileName);
    return qzxFindSoundDevice(deviceName, true);
}

bool CCachedSound::CheckBeforeLoad(const char* deviceName, const std::string& fileName, bool open)
{
    if (fileName.empty())
        return false;
    CRtePtr<CSoundDevice> device;
    device.Attach(FindDeviceForFile(deviceName, fileName));
    // A closed device loads nothing from the file, so it is not opened.
    if (!open || device->GetState() != CDevice::StateOpen)
        return false;
    // Opened, not started: no sound is decoded.
    const std::shared_ptr<CSoundPresenterBase> presenter = NewPresenter(fileName, kMaxMilliseconds);
    const Unloader unloader{*presenter};
    presenter->Load(fileName);
    // A file that says its sound is longer than a load takes is decoded, as
    // its load would: only the decoded sound tells whether it fits, and one
    // that does not is refused here with the load's own error.
    if (presenter->GetDuration() > int64_t{kMaxMilliseconds} * 10000)
    {
        std::vector<uint8_t> data;
        WAVEFORMATEX format{};
        LoadWaveform(device.Get(), fileName, kMaxMilliseconds, data, &format);
    }
    return true;
}

CCachedSound::CCachedSound(const char* deviceName, const std::string& fileName)
    : m_strFileName(fileName), m_strDeviceName(deviceName ? deviceName : "")
{
    // The list holds this object already: every failure below must undo
    // what was taken before the error leaves the constructor.
    try
    {
        if (fileName.empty())
            throw tonekit::SoundErrorText(101, "Sound filename is empty.");
        CRtePtr<CSoundDevice> device;
        device.Attach(FindDeviceForFile(deviceName, fileName));
        if (device->GetState() != CDevice::StateOpen)
            return;
        m_pDevice = device;
        m_pDirectSound = device->GetDirectSound();
        if (!m_pDirectSound)
            throw tonekit::SoundErrorText(-999, "Error loading sound, marker 1001");
        std::vector<uint8_t> data;
        m_nBytes = LoadWaveform(device.Get(), fileName, kMaxMilliseconds, data, &m_format);
        m_pBuffer = CreateDSoundBuffer(m_pDirectSound, m_format, m_nBytes, data.data());
    }
    catch (...)
    {
        if (m_pDirectSound)
            m_pDirectSound->Release();
        m_pDirectSound = nullptr;
        throw;
    }
}

CCachedSound::~CCachedSound()
{
    if (m_pBuffer)
    {
        m_pBuffer->Stop();
        m_pBuffer->Release();
    }
    if (m_pDirectSound)
        m_pDirectSound->Release();
}

uint32_t CCachedSound::LoadWaveform(CSoundDevice* device, const std::string& fileName, int32_t maxMs,
                                    std::vector<uint8_t>& data, WAVEFORMATEX* format)
{
    const std::shared_ptr<CSoundPresenterBase> presenter = NewPresenter(fileName, maxMs);
    if (device && device->GetEnforceFormat())
    {
        WAVEFORMATEX primary{};
        if (!device->GetPrimaryBufferFormat(primary))
            throw tonekit::SoundErrorText(101, "Unsupported format");
        presenter->SetFormat(&primary);
    }
    const Unloader unloader{*presenter};
    presenter->Load(fileName);
    presenter->GetFormat(format);
    presenter->Start();
    const uint32_t wanted = static_cast<uint32_t>(uint64_t(format->nAvgBytesPerSec) * uint32_t(maxMs) / 1000);
    const auto deadline = std::chrono::steady_clock::now() + kDecodeDeadline;
    const auto waitForDecoding = [&]
    {
        if (std::chrono::steady_clock::now() >= deadline)
            throw tonekit::SoundErrorText(-999, "Timed out waiting for the sound data to be decoded");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    while (presenter->HasPendingData() && presenter->IsPresenting() &&
           static_cast<uint32_t>(std::max(presenter->GetAvailable(), 0)) < wanted)
        waitForDecoding();
    try
    {
        data.assign(wanted, 0);
    }
    catch (const std::bad_alloc&)
    {
        throw tonekit::SoundErrorText(-999, "Internal Error: Ran out of memory loading sound");
    }
    uint32_t got = 0;
    while (got < wanted)
    {
        const int32_t n = presenter->Read(data.data() + got, static_cast<int32_t>(wanted - got));
        if (n > 0)
            got += static_cast<uint32_t>(n);
        else if (!presenter->HasPendingData())
            break;
        else
            waitForDecoding();
    }
    // A sound longer than the limit is refused, not cut: whatever the
    // decoder still has to give after the limit's bytes means too long. It
    // is asked for a whole frame: the media graph's presenter gives whole
    // frames only, so asked for one byte it gave nothing until the wait
    // for decoding gave up.
    std::vector<uint8_t> more(std::max<uint32_t>(format->nBlockAlign, 1));
    for (;;)
    {
        if (presenter->Read(more.data(), static_cast<int32_t>(more.size())) > 0)
            throw tonekit::SoundErrorText(
                -999, tessaly::Format("Sound file is too large for buffer\nSound: '%s'\nMax Duration %ims",
                                      fileName, maxMs));
        if (!presenter->HasPendingData())
            break;
        waitForDecoding();
    }
    data.resize(got);
    return got;
}

IDirectSoundBuffer* CCachedSound::CreateDSoundBuffer(IDirectSound* directSound, const WAVEFORMATEX& format,
                                                     uint32_t bytes, const uint8_t* data)
{
    WAVEFORMATEX copy = format;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_STATIC;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &copy;
    IDirectSoundBuffer* buffer = nullptr;
    const HRESULT hr = directSound->CreateSoundBuffer(&desc, &buffer, nullptr);
    if (Failed(hr) || !buffer)
    {
        if (buffer)
            buffer->Release();
        throw tonekit::SoundErrorText(
            -999, tessaly::Format("Internal Error: Sound loading failed (hr 0x%x), marker 1002",
                                  static_cast<uint32_t>(Failed(hr) ? hr : E_FAIL)));
    }
    {
        CDirectSoundBufferLock lock(buffer, 0, 0, true, DSBLOCK_ENTIREBUFFER);
        if (!lock.Locked())
        {
            buffer->Release();
            throw tonekit::SoundErrorText(101, "Internal Error: Sound loading failed, marker 1003");
        }
        const uint32_t first = std::min(bytes, lock.m_nFirst);
        std::memcpy(lock.m_pFirst, data, first);
        if (lock.m_pSecond)
            std::memcpy(lock.m_pSecond, data + first, std::min(bytes - first, lock.m_nSecond));
    }
    return buffer;
}

void CCachedSound::Play()
{
    if (!m_pDirectSound)
        return;
    if (!m_pBuffer)
        throw tonekit::SoundErrorText(-999, "Error playing sound, marker 1000");
    if (Failed(m_pBuffer->Play(0, 0, 0)))
        throw tonekit::SoundErrorText(-999, "Error playing sound, marker 1001");
}
