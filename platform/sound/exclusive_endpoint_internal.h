// What the exclusive endpoints' back-ends share inside the sound layer.
#pragma once

#include "platform/sound/exclusive_endpoint.h"
#include "platform/sound/sound_output.h"

namespace tessaly::sound
{

// The result a virtual step gives on this use: 0, or the fault tests set.
int32_t VirtualEndpointFault(const char* step);

// A client of the virtual (periods on the virtual clock) or null (periods
// paced in real time) endpoint, or of another sound output (`device` as
// OutputParams takes it), held by this client alone.
std::unique_ptr<ExclusiveAudioClient> MakeVirtualExclusiveClient(Backend backend, std::string device = {});

} // namespace tessaly::sound
