// The sound output chosen for a whole run by the environment, as the display
// back-end is: TESSALY_SOUND_OUTPUT names where every sound device of the run
// plays, whatever output API its script asks for, so that a run without a
// sound card (a server, CI) still plays every sound, to a file or nowhere.
#pragma once

#include "platform/sound/sound_output.h"

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::sound
{

struct OutputChoice
{
    Backend backend = Backend::PortAudioDefault;
    // WavFile: the file to write. PortAudio: the device's name (empty: the
    // host's default output).
    std::string device;
    // The value as given, for messages.
    std::string text;
};

// The variable's name, for messages and documentation.
inline constexpr const char* kSoundOutputVariable = "TESSALY_SOUND_OUTPUT";

// One value of the switch: "default" (PulseAudio where it runs, else ALSA's
// default), "jack" or "jack:<device>", "alsa:<device>" (an ALSA hardware
// device such as hw:0,0), "null" (played in time, heard nowhere) and
// "file:<path>" (a WAV file). None, with the reason in `error`, for anything
// else.
std::optional<OutputChoice> ParseOutputChoice(std::string_view text, std::string& error);

// What the environment chooses: none when the variable is unset or empty,
// and none with the reason in `error` when its value is refused.
std::optional<OutputChoice> ChosenOutput(std::string& error);

// A line saying which output a choice plays through, for reports and
// messages ("the WAV file out.wav").
std::string DescribeOutput(Backend backend, const std::string& device);

} // namespace tessaly::sound
