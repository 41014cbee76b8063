// The back-end table.
#include "platform/sound/sound_output.h"

#include "platform/sound/paced_output.h"
#include "platform/sound/portaudio_output.h"

namespace tessaly::sound
{

// Virtual, Null and WavFile share PacedOutput, which is handed the backend to tell them apart; the
// three PortAudio hosts share PortAudioOutput the same way.
std::unique_ptr<SoundOutput> CreateSoundOutput(Backend backend)
{
    switch (backend)
    {
    case Backend::Virtual:
    case Backend::Null:
    case Backend::WavFile:
        return std::make_unique<PacedOutput>(backend);
    case Backend::PortAudioJack:
    case Backend::PortAudioAlsaHardware:
    case Backend::PortAudioDefault:
        return std::make_unique<PortAudioOutput>(backend);
    }
    // Reached only by a value outside the enumerators listed above, since the switch has no
    // default.
    return nullptr;
}

// Only PortAudio hosts list devices; every other backend gives an empty list.
std::vector<DeviceInfo> EnumerateDevices(Backend backend)
{
    switch (backend)
    {
    case Backend::PortAudioJack:
    case Backend::PortAudioAlsaHardware:
    case Backend::PortAudioDefault:
        return PortAudioOutput::Enumerate(backend);
    default:
        return {};
    }
}

} // namespace tessaly::sound
