// PortAudio's host and device of a back-end, shared by the outputs and the
// inputs.
#pragma once

#include <portaudio.h>

#include <string>

#include "platform/sound/sound_output.h"

namespace tessaly::sound
{

// The host API index of the back-end, or -1 when PortAudio has none.
PaHostApiIndex HostIndex(Backend backend);
bool IsHardwareName(const char* name);
// The device named (exactly, or for ALSA hardware also by its "hw:X,Y"
// part), else the host's default output (with `input`: capture) device;
// ALSA hardware needs a "hw:" device. paNoDevice when there is none.
PaDeviceIndex FindDevice(Backend backend, const std::string& name, bool input);

} // namespace tessaly::sound
