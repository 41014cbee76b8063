// The recording input of a run without a microphone, chosen by the
// environment as the output is: TESSALY_SOUND_INPUT gives every capture
// device of the run silence, a tone or a WAV file's sound in place of a
// device, sample for sample the same in every run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::sound
{

// The variable's name, for messages and documentation.
inline constexpr const char* kSoundInputVariable = "TESSALY_SOUND_INPUT";

class HeadlessInput
{
public:
    // What is recorded when nothing is chosen: silence.
    HeadlessInput() = default;

    // One value of the switch: "silence", "tone:<Hz>" (a sine of that
    // frequency at half of full scale on every channel) or "file:<path>" (a
    // 16-bit PCM WAV file, read whole now and played from its start in
    // every recording, again from its start when it ends). None, with the
    // reason in `error`, for anything else and for a file that cannot be
    // read as such.
    static std::optional<HeadlessInput> Parse(std::string_view text, std::string& error);

    // What the environment chooses: none when the variable is unset or
    // empty, and none with the reason in `error` when its value is refused.
    static std::optional<HeadlessInput> Chosen(std::string& error);

    // Frames first .. first + frames of the input, as a recording of `rate`
    // samples per second and `channels` channels takes them, interleaved.
    void Render(uint64_t first, uint32_t frames, uint32_t rate, uint32_t channels, int16_t* out) const;

    // What the input is, for messages: "silence", "a 440 Hz tone", "the WAV
    // file take.wav".
    std::string Describe() const;

private:
    enum class Kind : uint8_t
    {
        Silence,
        Tone,
        File,
    };
    struct Sound
    {
        uint32_t rate = 0;
        uint32_t channels = 0;
        std::vector<int16_t> samples;
    };
    // The sample of channel `channel` at the file's frame position `at`
    // (fractional: the file's rate need not be the recording's).
    int16_t FileSample(double at, uint32_t channel, uint32_t channels) const;

    Kind m_kind = Kind::Silence;
    double m_hz = 0;
    std::string m_path;
    std::shared_ptr<const Sound> m_sound;
};

} // namespace tessaly::sound
