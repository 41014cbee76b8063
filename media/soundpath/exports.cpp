// SoundPath's exported functions.
#include "media/soundpath/exports.h"
#include "media/soundpath/asio.h"
#include "media/soundpath/direct_sound_asio.h"
#include "media/soundpath/direct_sound_dsound.h"
#include "media/soundpath/direct_sound_exclusive.h"
#include "media/soundpath/log_format.h"
#include "media/soundpath/log_relay.h"
#include "platform/settings/settings_store.h"
#include "platform/sound/sound_output.h"
#include "platform/text/utf.h"

#include <cstdio>
#include <cstring>

using namespace dsound;
using namespace SoundPath;
namespace snd = tessaly::sound;

namespace
{

// Exposes the library's C entry points: creators of DirectSound emulation objects, a buffer
// filler, ASIO and device enumerators, and thin forwards to the log relay and the sound output's
// timeline setting. The two parameterless emulation types are built by CreateAs. It turns a null
// out pointer into E_POINTER and any exception from construction into E_FAIL. Otherwise it returns
// whatever CreateEmulation reports for the new object.
template <class T> HRESULT CreateAs(IDirectSound** out)
{
    if (!out)
    {
        return E_POINTER;
    }
    try
    {
        T* object = new T();
        return CreateEmulation(object, static_cast<IDirectSound*>(object), out);
    }
    catch (...)
    {
        return E_FAIL;
    }
}

} // namespace

HRESULT DirectSoundCreateAsio(void*, IDirectSound** out, void*)
{
    return CreateAs<CDirectSoundAsio>(out);
}

HRESULT DirectSoundCreateExclusive(void*, IDirectSound** out, void*)
{
    return CreateAs<CDirectSoundExclusive>(out);
}

HRESULT DirectSoundCreateDSound(const GUID*, IDirectSound** out, void*)
{
    if (!out)
    {
        return E_POINTER;
    }
    // The device argument is not read; the system object is always made for
    // GetPassThroughBackend()'s backend.
    IDirectSound* system = CreateSystemDirectSound(GetPassThroughBackend());
    if (!system)
    {
        return E_FAIL;
    }
    auto* wrapper = new (std::nothrow) CDirectSoundDSound(system);
    if (!wrapper)
    {
        // The system object is released here only when the wrapper could not be allocated.
        system->Release();
        return E_FAIL;
    }
    return CreateEmulation(wrapper, static_cast<IDirectSound*>(wrapper), out);
}

int32_t DirectSoundFillBuffer(IDirectSoundBuffer* buffer, uint32_t offset, uint32_t bytes, const void* source)
{
    if (!buffer)
    {
        return -1;
    }
    if (!source)
    {
        return -4;
    }
    uint32_t flags = 0;
    if (static_cast<int32_t>(offset) < 0)
    {
        flags |= DSBLOCK_FROMWRITECURSOR;
    }
    if (static_cast<int32_t>(bytes) < 0)
    {
        flags |= DSBLOCK_ENTIREBUFFER;
    }
    void* region1 = nullptr;
    void* region2 = nullptr;
    uint32_t length1 = 0;
    uint32_t length2 = 0;
    // Lock can return the span in two parts when it wraps past the buffer's end: 1000 bytes from
    // offset 3600 of a 4000-byte buffer give 400 bytes in region1 and 600 in region2.
    if (Failed(buffer->Lock(offset, bytes, &region1, &length1, &region2, &length2, flags)))
    {
        return -2;
    }
    const auto* from = static_cast<const uint8_t*>(source);
    if (region1 && length1)
    {
        std::memcpy(region1, from, length1);
    }
    if (region2 && length2)
    {
        // The second part continues in source right after the first, so in that example source
        // bytes 400 to 999 go to region2 and the return is 1000.
        std::memcpy(region2, from + length1, length2);
    }
    if (Failed(buffer->Unlock(region1, length1, region2, length2)))
    {
        return -3;
    }
    return static_cast<int32_t>(length1 + length2);
}

HRESULT AsioCreate(const char16_t* name, IASIO** out)
{
    return SoundPath::AsioCreate(name, out);
}

uint32_t EnumerateASIODrivers(AsioDriverCallback callback, void* context)
{
    tessaly::SettingsStore store;
    const std::vector<std::string> keys = store.GetSubkeyNames(kAsioKey);
    // No subkeys, whether the key is absent or merely empty, give 2 with no callback made.
    if (keys.empty())
    {
        return 2; // the key does not exist
    }
    for (const std::string& key : keys)
    {
        const std::string path = std::string(kAsioKey) + "\\" + key;
        const std::string text = store.GetString(path, "CLSID", "");
        // The first entry whose CLSID is missing, 50 characters or longer, or unparsable ends the
        // whole enumeration, after callbacks for earlier entries have already run.
        if (text.empty() || text.size() >= 100 / 2)
        {
            return text.empty() ? 2 : 234; // missing, or more data than the buffer holds
        }
        unsigned int f[11];
        int consumed = 0;
        // All eleven hex fields of the braced 8-4-4-4-12 form must be read; the result of %n is
        // not checked, so anything after the last field is accepted.
        if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &f[0], &f[1], &f[2], &f[3],
                        &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &consumed) < 11)
        {
            return 13;
        }
        // The first three fields fill Data1 to Data3, and the eight remaining hex pairs fill Data4
        // in order.
        GUID id{f[0], uint16_t(f[1]), uint16_t(f[2]), {}};
        for (int i = 0; i < 8; ++i)
        {
            id.Data4[i] = uint8_t(f[3 + i]);
        }
        std::string description = store.GetString(path, "Description", "");
        // A description of 1024 characters or more is passed as empty instead of ending the
        // enumeration.
        if (description.size() >= 2048 / 2)
        {
            description.clear();
        }
        if (callback)
        {
            // The converted texts are temporaries that live only until the callback returns.
            callback(&id, tessaly::Utf8ToUtf16(key).c_str(), tessaly::Utf8ToUtf16(description).c_str(),
                     context);
        }
    }
    return 0;
}

HRESULT EnumerateCoreAudioDevices(EndpointCallback callback, void* context)
{
    for (const snd::DeviceInfo& device : snd::EnumerateDevices(snd::Backend::PortAudioAlsaHardware))
    {
        if (callback)
        {
            // A null callback still walks the devices and gives S_OK; the converted name is passed
            // as both the identifier and the interface name.
            const std::u16string name = tessaly::Utf8ToUtf16(device.name);
            callback(name.c_str(), name.c_str(), tessaly::Utf8ToUtf16(device.hostApi).c_str(), context);
        }
    }
    return S_OK;
}

HRESULT EnumerateDSoundDevices(DSoundDeviceCallback callback, void* context)
{
    if (!callback)
    {
        return E_INVALIDARG;
    }
    // The primary device is offered first with a null identifier; false from it ends the
    // enumeration with S_OK before any device is listed.
    if (!callback(nullptr, u"Primary Sound Driver", u"", context))
    {
        return S_OK;
    }
    uint32_t index = 0;
    for (const snd::DeviceInfo& device : snd::EnumerateDevices(snd::Backend::PortAudioDefault))
    {
        // A stable identifier per listed device: its position.
        GUID id{0x5C6B2A10, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, uint8_t(index++)}};
        if (!callback(&id, tessaly::Utf8ToUtf16(device.name).c_str(), u"", context))
        {
            break;
        }
    }
    return S_OK;
}

LogCallback LogRegisterCB(LogCallback callback)
{
    return RegisterLogCallback(callback);
}

void LogData(const char16_t* first, const char16_t* second, uint32_t firstNumber, uint32_t secondNumber,
             const char16_t* message)
{
    RelayLog(first, second, firstNumber, secondNumber, message);
}

void LogVA(const char16_t* first, const char16_t* second, uint32_t firstNumber, uint32_t secondNumber,
           const char16_t* format, va_list args)
{
    va_list copy;
    // The formatting reads a copy, so args itself is not advanced; the message is capped at
    // kLogMessageChars - 1, that is 2047 characters.
    va_copy(copy, args);
    const std::u16string message = FormatLogMessage(format, copy, kLogMessageChars);
    va_end(copy);
    RelayLog(first, second, firstNumber, secondNumber, message.c_str());
}

void LogItemFree(LogItem* item)
{
    FreeLogItem(item);
}

void SoundPathSetRunTimelineSource(tessaly::sound::RunTimelineSource source)
{
    tessaly::sound::SetRunTimelineSource(source);
}
