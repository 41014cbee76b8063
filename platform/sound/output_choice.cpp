/*
 * Maps the sound-output setting's value to a back-end and, where one is needed, a device or file
 * name. It also words any choice for messages. ParseOutputChoice tries the exact words first and
 * then the prefixes, keeping whatever follows a prefix as the device. ChosenOutput reads the value
 * from the environment.
 */
#include "platform/sound/output_choice.h"

#include <cstdlib>

namespace tessaly::sound
{

namespace
{

bool TakePrefix(std::string_view& text, std::string_view prefix)
{
    // substr clamps its length, so a text shorter than the prefix compares unequal instead of
    // throwing; on a mismatch, text is left as it was.
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

} // namespace

std::optional<OutputChoice> ParseOutputChoice(std::string_view text, std::string& error)
{
    OutputChoice choice;
    choice.text = std::string(text);
    std::string_view rest = text;
    // The bare words are matched before "jack:", and "jack:" with nothing after it is accepted
    // with an empty device.
    if (rest == "default")
        choice.backend = Backend::PortAudioDefault;
    else if (rest == "null")
        choice.backend = Backend::Null;
    else if (rest == "jack")
        choice.backend = Backend::PortAudioJack;
    else if (TakePrefix(rest, "jack:"))
    {
        choice.backend = Backend::PortAudioJack;
        choice.device = std::string(rest);
    }
    else if (TakePrefix(rest, "alsa:"))
    {
        choice.backend = Backend::PortAudioAlsaHardware;
        choice.device = std::string(rest);
    }
    else if (TakePrefix(rest, "file:"))
    {
        choice.backend = Backend::WavFile;
        choice.device = std::string(rest);
    }
    else
    {
        error = std::string(kSoundOutputVariable) + " must be \"default\", \"jack\", \"jack:<device>\", " +
                "\"alsa:<device>\", \"null\" or \"file:<path>\", not \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    // ALSA and file outputs cannot fall back to a default, so "alsa:" and "file:" without a name
    // are refused.
    if ((choice.backend == Backend::PortAudioAlsaHardware || choice.backend == Backend::WavFile) &&
        choice.device.empty())
    {
        error = std::string(kSoundOutputVariable) + "=" + std::string(text) + " names no " +
                (choice.backend == Backend::WavFile ? "file" : "device");
        return std::nullopt;
    }
    return choice;
}

std::optional<OutputChoice> ChosenOutput(std::string& error)
{
    const char* value = std::getenv(kSoundOutputVariable);
    // An empty value counts as unset, and error is left untouched.
    if (value == nullptr || *value == 0)
        return std::nullopt;
    return ParseOutputChoice(value, error);
}

std::string DescribeOutput(Backend backend, const std::string& device)
{
    switch (backend)
    {
    case Backend::Virtual:
        return "the virtual sound clock";
    case Backend::Null:
        return "the null output";
    case Backend::WavFile:
        return "the WAV file " + device;
    case Backend::PortAudioJack:
        return device.empty() ? "the JACK server's output" : "the JACK output " + device;
    case Backend::PortAudioAlsaHardware:
        return "the ALSA device " + device;
    case Backend::PortAudioDefault:
        return device.empty() ? "the default sound output (PulseAudio, else ALSA's default)"
                              : "the sound output " + device;
    }
    // Reached only for a Backend value outside the listed cases.
    return "an unknown output";
}

} // namespace tessaly::sound
