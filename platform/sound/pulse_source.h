// What a PulseAudio server's default input is: a microphone, or the monitor
// of one of its outputs (all that a machine without a microphone has), which
// records what the computer itself plays.
#pragma once

#include <optional>
#include <string>

namespace tessaly::sound
{

// The description of the output whose monitor is the server's default
// input; none when it is a real input, when no server answers within a
// second, or when the PulseAudio client library is not there.
std::optional<std::string> DefaultPulseInputMonitors();

} // namespace tessaly::sound
