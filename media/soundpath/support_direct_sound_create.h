// A device of another module that can create an output object for sound
// (the Tempra box's emulation): the sound device finds it by a run-time
// cast, so both modules take the interface from this one header.
#pragma once

#include "media/soundpath/direct_sound.h"
#include "platform/export.h"

class TESSALY_EXPORT ISupportDirectSoundCreate
{
public:
    virtual dsound::HRESULT DirectSoundCreate(const dsound::GUID* device, dsound::IDirectSound** out,
                                              void* outer) = 0;

protected:
    ~ISupportDirectSoundCreate() = default;
};
