/*
 * Runs the playback side of sound: OpenDevice creates an IDirectSound-shaped output chosen by the
 * API text (a test creator, the Tempra input device, or an entry point of SoundPath.so), takes it
 * exclusively, and keeps a primary buffer looping in 16-bit PCM at 48000 or 44100 Hz. Each open
 * failure goes through Fail, which stores the error number and text, adds the output's own failure
 * text and closes the device; Open turns that into SoundError 10051. Buffers made by CreateBuffer
 * live in the device's collection under their ID in hex, and leave it when they shut down or when
 * a closed device reopens. Suspend drops the outputs after suspending every buffer, and Resume
 * hands back to the buffers once the base class has resumed.
 */
#include "sound/sound_device.h"

#include <atomic>
#include <cstdio>

#include "common/persist_xml.h"
#include "core/runtime/device_manager.h"
#include "core/runtime/output_files.h"
#include "core/runtime/run_timeline_slot.h"
#include "core/runtime/runtime_state.h"
#include "media/soundpath/runtime_direct_sound.h"
#include "platform/text/utf.h"
#include "sound/sound_buffer.h"
#include "sound/tonekit_strings.h"

using namespace dsound;

namespace
{

// OpenDevice maps the first of these to error 18022 when creation fails and the second to 18021
// when the primary buffer will not play.
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

// When set, it replaces SoundPath.so for every API except Tempra, and is loaded afresh at each
// creation.
std::atomic<CSoundDevice::Creator> g_creatorForTests{nullptr};

std::string BufferKey(CRteObject* buffer)
{
    // Sixteen chars hold the eight hex digits of a 32-bit ID and the terminator; CreateBuffer and
    // OnSoundBufferShutdown build the same key, so a removal finds the buffer added.
    char key[16];
    std::snprintf(key, sizeof key, "%x", static_cast<uint32_t>(buffer->GetID()));
    return key;
}

// Nulling after the release lets Suspend, Shutdown and the destructor each call this on the same
// pointer without releasing twice.
template <class T> void ReleaseAndClear(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// Nothing is appended when the Property element cannot be created.
void AddIntProperty(const tessaly::xml::XmlNode& node, const char* name, int32_t value)
{
    tessaly::xml::XmlNode property = PersistXML_CreateElement(node, "Property");
    if (!property)
        return;
    tessaly::xml::XmlNode(node).AppendChild(property);
    PersistXML_SetString(property, "PropertyName", name, false);
    PersistXML_SetInt(property, "PropertyValue", value, false);
}

} // namespace

bool CSoundBufferCollection::CanAdd(CRteObject* item)
{
    // SoundError 18002 for anything that is not a CSoundBuffer, so ForEachBuffer's casts hold for
    // every item.
    if (dynamic_cast<CSoundBuffer*>(item) == nullptr)
        throw tonekit::SoundError(18002);
    return true;
}

// A buffer leaving the collection is detached from this device.
void CSoundDeviceSoundBufferCollection::OnRemoving(CRteObject* item)
{
    if (auto* buffer = dynamic_cast<CSoundBuffer*>(item))
        buffer->SetSoundDevice(nullptr);
}

void CSoundDevice::SetCreatorForTests(Creator creator)
{
    g_creatorForTests = creator;
}

CSoundDevice::CSoundDevice()
{
    m_pBuffers.Attach(new CSoundDeviceSoundBufferCollection());
}

CSoundDevice::~CSoundDevice()
{
    ReleaseAndClear(m_pPrimary);
    ReleaseAndClear(m_pDirectSound);
}

void CSoundDevice::SetReserved(int32_t index, int32_t value)
{
    // Script indices 1 to 4 fill slots 0 to 3; any other index is ignored without error.
    if (index >= 1 && index <= 4)
        m_nReserved[index - 1] = value;
}

void CSoundDevice::SetReservedText(int32_t index, const std::string& text)
{
    if (index >= 1 && index <= 4)
        m_strReserved[index - 1] = text;
}

uint32_t CSoundDevice::Open()
{
    // An open device keeps its buffers: emptying them would detach sounds
    // that are loaded and may be playing.
    if (GetState() == StateClosed && m_pBuffers)
        m_pBuffers->InternalRemoveAll();
    // Any nonzero result becomes SoundError 10051, carrying the last error number and message, as
    // Fail leaves them.
    const uint32_t result = CDevice::Open();
    if (result != 0)
        throw tonekit::SoundError(10051, GetName(), static_cast<uint32_t>(GetLastErrorNumber()),
                                  GetLastErrorMessage());
    return 0;
}

HRESULT CSoundDevice::CreateDirectSound(IDirectSound** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    const std::string api = m_strApi;
    // For Tempra the output comes from the first TempraInputDevice in the manager: -106 with no
    // manager or no such device, -105 when it cannot create one. Every device fetched and the
    // manager are released.
    if (tessaly::EqualsIgnoreCase(api, "Tempra"))
    {
        CDeviceManager* manager = GetDeviceManager();
        if (manager == nullptr)
            return -106;
        HRESULT result = -106;
        for (uint32_t i = 1; i <= manager->GetDeviceCount(); ++i)
        {
            CDevice* device = manager->GetDevice(i);
            if (device == nullptr)
                continue;
            if (device->GetTypeName() == "TempraInputDevice")
            {
                auto* creator = dynamic_cast<ISupportDirectSoundCreate*>(device);
                if (creator == nullptr)
                    result = -105;
                else
                {
                    m_bEnforceFormat = true;
                    result = creator->DirectSoundCreate(nullptr, out, nullptr);
                }
                device->Release();
                break;
            }
            device->Release();
        }
        manager->Release();
        return result;
    }
    // Unknown API text leaves entry null, which later gives -104 and sets format enforcement.
    const char* entry = api.empty() || tessaly::EqualsIgnoreCase(api, "DirectSound")
                            ? "DirectSoundCreateDSound"
                        : tessaly::EqualsIgnoreCase(api, "ASIO")      ? "DirectSoundCreateAsio"
                        : tessaly::EqualsIgnoreCase(api, "CoreAudio") ? "DirectSoundCreateExclusive"
                                                                      : nullptr;
    // The system's output mixes sounds of any format, as its software mixer
    // does, so sounds keep their own; every other output mixes in its
    // primary format only, and sounds are converted to it at load.
    m_bEnforceFormat = entry == nullptr || std::string_view(entry) != "DirectSoundCreateDSound";
    // Under the test creator, a DirectSound failure keeps its own HRESULT, while any other
    // output's failure becomes -102.
    if (Creator creator = g_creatorForTests.load())
    {
        if (!entry)
            return -104;
        const HRESULT hr = creator(entry, out);
        return std::string_view(entry) != "DirectSoundCreateDSound" && hr != 0 ? -102 : hr;
    }
    // Every other API is one of SoundPath's outputs: the pass-through to the
    // default output for DirectSound (and no API text), the callback-driver
    // output for ASIO and the exclusive ALSA output for CoreAudio.
    if (!m_pSoundPath)
    {
        // The module is loaded once and kept in m_pSoundPath for later opens; -101 when it cannot
        // be loaded.
        auto module = std::make_unique<tessaly::Module>(tessaly::ThisModuleFolder() / "SoundPath.so");
        if (!module->IsOpen())
            return -101;
        // Its outputs keep in step with the run's virtual time, when the
        // run has one.
        using SetTimelineSource = void (*)(tessaly::sound::RunTimelineSource);
        // A module without this symbol still loads; only the time-keeping is then not set.
        if (auto set = module->SymbolAs<SetTimelineSource>("SoundPathSetRunTimelineSource"))
            set(&qzxGetRunTimeline);
        m_pSoundPath = std::move(module);
    }
    using ExportCreator = HRESULT (*)(void*, IDirectSound**, void*);
    using SystemCreator = HRESULT (*)(const GUID*, IDirectSound**, void*);
    HRESULT result = -104;
    // The DirectSound path passes the creator's HRESULT through unchanged, so DSERR_NODRIVER can
    // reach OpenDevice's 18022 mapping; -104 when the symbol is absent.
    if (api.empty() || tessaly::EqualsIgnoreCase(api, "DirectSound"))
    {
        if (auto create = m_pSoundPath->SymbolAs<SystemCreator>("DirectSoundCreateDSound"))
            result = create(nullptr, out, nullptr);
        return result;
    }
    ExportCreator create = entry ? m_pSoundPath->SymbolAs<ExportCreator>(entry) : nullptr;
    if (create == nullptr)
        return -104;
    // Any failure of these outputs is reported as -102, and the output's HRESULT is not kept.
    return create(nullptr, out, nullptr) != 0 ? -102 : 0;
}

void* CSoundDevice::CooperativeWindow()
{
    // The outputs here take no focus from a window; a run without a display
    // (a sound-only experiment) has none, and the device itself stands in.
    void* window = qzxGetDefaultHWnd();
    return window ? window : static_cast<void*>(this);
}

std::string CSoundDevice::OutputFailureText()
{
    if (!m_pDirectSound)
        return {};
    // Outputs without the runtime interface give no extra text.
    SoundPath::IRuntimeDirectSound* runtime = nullptr;
    if (m_pDirectSound->QueryInterface(SoundPath::IID_IRuntimeDirectSound,
                                       reinterpret_cast<void**>(&runtime)) != S_OK ||
        !runtime)
        return {};
    std::string text;
    if (char16_t* said = runtime->GetLastErrorText())
    {
        text = tessaly::Utf16ToUtf8(said);
        // The text the output returns is freed with FreeBstr once converted.
        FreeBstr(said);
    }
    runtime->Release();
    return text;
}

uint32_t CSoundDevice::Fail(int32_t number, HRESULT value)
{
    SetLastErrorNumber(number);
    // The text for `number` is formatted with the HRESULT as an unsigned value.
    std::string message = tessaly::Format(tonekit::SoundText(number), static_cast<uint32_t>(value));
    // What the output tried (a device that is not there, a file that cannot
    // be written) follows the message, so that it says what to mend.
    const std::string tried = OutputFailureText();
    if (!tried.empty())
        message += "\n" + tried;
    SetLastErrorMessage(message);
    // Closing releases whatever part of the output was already created; 1 tells the caller the
    // open failed.
    CloseDevice();
    return 1;
}

uint32_t CSoundDevice::OpenDevice()
{
    // Closing first drops any output left by an earlier open, and the error state is cleared so a
    // success leaves none behind.
    CloseDevice();
    SetLastErrorNumber(0);
    SetLastErrorMessage("");
    HRESULT hr = CreateDirectSound(&m_pDirectSound);
    if (hr != 0 || m_pDirectSound == nullptr)
        return hr == DSERR_NODRIVER ? Fail(18022, hr) : Fail(901, hr);
    SoundPath::IRuntimeDirectSound* runtime = nullptr;
    if (m_pDirectSound->QueryInterface(SoundPath::IID_IRuntimeDirectSound,
                                       reinterpret_cast<void**>(&runtime)) == S_OK &&
        runtime)
    {
        std::string folder;
        qzxGetMyExperimentsFolder(folder);
        runtime->SetConfigurationFolder(tessaly::Utf8ToUtf16(folder).c_str());
        runtime->Release();
    }
    hr = m_pDirectSound->SetCooperativeLevel(CooperativeWindow(), DSSCL_EXCLUSIVE);
    if (Failed(hr))
        return Fail(903, hr);
    DSCAPS caps{};
    caps.dwSize = 96;
    hr = m_pDirectSound->GetCaps(&caps);
    if (Failed(hr))
        return Fail(8003, hr);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    IDirectSoundBuffer* primary = nullptr;
    hr = m_pDirectSound->CreateSoundBuffer(&desc, &primary, nullptr);
    if (Failed(hr) || primary == nullptr)
        return Fail(904, Failed(hr) ? hr : E_FAIL);
    ReleaseAndClear(m_pPrimary);
    m_pPrimary = primary;
    // 48000 Hz is tried first; E_NOT_FOUND there means error 18022, any other failure retries at
    // 44100 Hz, where nAvgBytesPerSec is 44100 × nBlockAlign 4 = 176400.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    hr = m_pPrimary->SetFormat(&format);
    if (hr == E_NOT_FOUND)
        return Fail(18022, hr);
    if (Failed(hr))
    {
        format.nSamplesPerSec = 44100;
        format.nAvgBytesPerSec = 176400;
        hr = m_pPrimary->SetFormat(&format);
        if (Failed(hr))
            return Fail(907, hr);
    }
    WAVEFORMATEX actual{};
    // The format is read back, since an output may accept SetFormat yet run in another format;
    // anything but 16 bits at 44100 or 48000 Hz with cbSize 0 fails as 907, with 1234 as the
    // value.
    if (!GetPrimaryBufferFormat(actual) || actual.cbSize != 0 || actual.wBitsPerSample != 16 ||
        (actual.nSamplesPerSec != 44100 && actual.nSamplesPerSec != 48000))
        return Fail(907, 1234);
    // Looping play keeps the primary buffer, and with it the output, running until CloseDevice
    // stops it.
    hr = m_pPrimary->Play(0, 0, DSBPLAY_LOOPING);
    if (Failed(hr))
        return hr == E_NOT_FOUND           ? Fail(18022, hr)
               : hr == REGDB_E_CLASSNOTREG ? Fail(18021, hr)
                                           : Fail(8006, hr);
    return 0;
}

void CSoundDevice::CloseDevice()
{
    // Nothing waits here for a stop signal: no output ever sent one, and a
    // bounded wait only made every close two seconds long.
    if (m_pPrimary)
    {
        m_pPrimary->Stop();
        ReleaseAndClear(m_pPrimary);
    }
    if (m_pDirectSound)
    {
        // The output is returned to normal cooperation before it is released.
        m_pDirectSound->SetCooperativeLevel(CooperativeWindow(), DSSCL_NORMAL);
        ReleaseAndClear(m_pDirectSound);
    }
    CDevice::CloseDevice();
}

// Items are 1-based; each item fetched is released after the call, whether or not it is a sound
// buffer.
template <class F> void CSoundDevice::ForEachBuffer(F&& call)
{
    if (!m_pBuffers)
        return;
    for (uint32_t i = 1; i <= m_pBuffers->GetCount(); ++i)
    {
        CRteObject* item = m_pBuffers->GetItem(i);
        if (auto* buffer = dynamic_cast<CSoundBuffer*>(item))
            call(*buffer);
        item->Release();
    }
}

// Only an open device gives up its outputs, and its buffers are suspended before the primary
// buffer and output go.
void CSoundDevice::Suspend()
{
    if (GetState() == StateOpen)
    {
        ForEachBuffer([](CSoundBuffer& b) { b.Suspend(); });
        ReleaseAndClear(m_pPrimary);
        ReleaseAndClear(m_pDirectSound);
    }
    CDevice::Suspend();
}

void CSoundDevice::Resume()
{
    // The base resumes first; the buffers resume only if the device is then open.
    CDevice::Resume();
    if (GetState() == StateOpen)
        ForEachBuffer([](CSoundBuffer& b) { b.Resume(); });
}

void CSoundDevice::Shutdown()
{
    if (m_pBuffers)
    {
        // A buffer that throws while leaving does not stop the shutdown.
        try
        {
            m_pBuffers->InternalRemoveAll();
        }
        catch (const CRteException&)
        {
        }
    }
    // With the collection gone, ForEachBuffer and OnSoundBufferShutdown do nothing afterwards.
    m_pBuffers = nullptr;
    ReleaseAndClear(m_pPrimary);
    ReleaseAndClear(m_pDirectSound);
    CDevice::Shutdown();
}

void CSoundDevice::OnSaveDeviceInfo(const tessaly::xml::XmlNode& node)
{
    CDevice::OnSaveDeviceInfo(node);
    if (!node)
        return;
    // The API is saved as text and the rest as numbers; the format values come from the primary
    // buffer, so a closed device saves 0 for them.
    tessaly::xml::XmlNode property = PersistXML_CreateElement(node, "Property");
    if (property)
    {
        tessaly::xml::XmlNode(node).AppendChild(property);
        PersistXML_SetString(property, "PropertyName", "API", false);
        PersistXML_SetString(property, "PropertyValue", m_strApi.c_str(), false);
    }
    AddIntProperty(node, "DeviceIndex", m_nDeviceIndex);
    AddIntProperty(node, "Channels", GetChannels());
    AddIntProperty(node, "SamplesPerSecond", GetSamplesPerSecond());
    AddIntProperty(node, "BitsPerSample", GetBitsPerSample());
}

void CSoundDevice::CreateBuffer(const _SOUNDBUFFERINFO* info, CSoundBuffer** out)
{
    // 18004 for null arguments, 10053 unless the device is open.
    if (info == nullptr || out == nullptr)
        throw tonekit::SoundError(18004, "Unknown error or feature not supported.");
    if (GetState() != StateOpen)
        throw tonekit::SoundError(10053, GetName(), "CreateBuffer");
    CRtePtr<CSoundBuffer> buffer;
    buffer.Attach(new CSoundBuffer());
    buffer->SetMaxLength(info->MaxLength);
    buffer->SetControls(info->VolumeControl != 0, info->PanControl != 0);
    buffer->SetSoundDevice(this);
    // The collection takes its own reference; Detach hands the creation reference to the caller.
    m_pBuffers->InternalAdd(buffer.Get(), BufferKey(buffer.Get()));
    *out = buffer.Detach();
}

void CSoundDevice::OnSoundBufferShutdown(CSoundBuffer* buffer)
{
    if (buffer == nullptr || !m_pBuffers)
        return;
    try
    {
        // A buffer the collection no longer holds is skipped, and removal errors are swallowed
        // because this runs during the buffer's shutdown.
        if (m_pBuffers->HasItem(BufferKey(buffer)))
            m_pBuffers->InternalRemove(BufferKey(buffer));
    }
    catch (const CRteException&)
    {
    }
}

IDirectSound* CSoundDevice::GetDirectSound()
{
    // The caller gets a reference of its own to release; null while closed.
    if (m_pDirectSound)
        m_pDirectSound->AddRef();
    return m_pDirectSound;
}

bool CSoundDevice::GetPrimaryBufferFormat(WAVEFORMATEX& format)
{
    format = {};
    uint32_t written = 0;
    // False without a primary buffer or when GetFormat fails; the format is zeroed first either
    // way.
    return m_pPrimary && !Failed(m_pPrimary->GetFormat(&format, sizeof format, &written));
}

int32_t CSoundDevice::GetChannels()
{
    WAVEFORMATEX f;
    return GetPrimaryBufferFormat(f) ? f.nChannels : 0;
}

int32_t CSoundDevice::GetSamplesPerSecond()
{
    WAVEFORMATEX f;
    return GetPrimaryBufferFormat(f) ? static_cast<int32_t>(f.nSamplesPerSec) : 0;
}

int32_t CSoundDevice::GetBitsPerSample()
{
    WAVEFORMATEX f;
    return GetPrimaryBufferFormat(f) ? f.wBitsPerSample : 0;
}

int32_t CSoundDevice::GetVolume()
{
    int32_t volume = 0;
    // INT32_MIN tells the caller that no volume could be read.
    if (!m_pPrimary || Failed(m_pPrimary->GetVolume(&volume)))
        return INT32_MIN;
    return volume;
}

void CSoundDevice::SetVolume(int32_t volume)
{
    // Ignored while there is no primary buffer, and the output's result is not checked.
    if (m_pPrimary)
        m_pPrimary->SetVolume(volume);
}

CSoundDevice* qzxFindSoundDevice(const char* name, bool required)
{
    CDeviceManager* manager = CDevice::GetDeviceManager();
    CSoundDevice* found = nullptr;
    if (manager)
    {
        for (uint32_t i = 1; i <= manager->GetDeviceCount() && !found; ++i)
        {
            CDevice* device = manager->GetDevice(i);
            auto* sound = dynamic_cast<CSoundDevice*>(device);
            // A null or empty name matches the first sound device; the match is AddRef'd before
            // the manager's reference is released, so the caller owns one reference. SoundError
            // 18043 when `required` and nothing matched.
            if (sound && (name == nullptr || *name == 0 || tessaly::EqualsIgnoreCase(sound->GetName(), name)))
            {
                found = sound;
                found->AddRef();
            }
            if (device)
                device->Release();
        }
        manager->Release();
    }
    if (!found && required)
        throw tonekit::SoundError(18043);
    return found;
}
