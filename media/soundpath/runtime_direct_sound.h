// The extra interface of every DirectSound emulation object: its
// configuration folder and the last failure of its output.
#pragma once

#include "media/soundpath/direct_sound.h"

namespace SoundPath
{

// {A73048EC-435F-4A01-88E9-A0795FD6DB21}
constexpr dsound::IID IID_IRuntimeDirectSound = {
    0xA73048EC, 0x435F, 0x4A01, {0x88, 0xE9, 0xA0, 0x79, 0x5F, 0xD6, 0xDB, 0x21}};

class IRuntimeDirectSound : public dsound::IUnknown
{
public:
    // A new BSTR the caller frees (dsound::FreeBstr).
    virtual dsound::BSTR GetConfigurationFolder() = 0;
    // UTF-16; null clears the folder.
    virtual void SetConfigurationFolder(const char16_t* folder) = 0;
    virtual dsound::VARIANT_BOOL GetEmulated() = 0;
    virtual int32_t GetLastErrorCode() = 0;
    virtual dsound::HRESULT GetLastErrorResult() = 0;
    virtual dsound::BSTR GetLastErrorText() = 0;

protected:
    ~IRuntimeDirectSound() = default;
};

} // namespace SoundPath
