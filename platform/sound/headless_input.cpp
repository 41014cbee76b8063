/*
 * Turns the recording-input setting into a source whose samples depend only on their position, so
 * the same frames come out in every run. Parse accepts silence, a tone frequency or a WAV path.
 * For a path, ReadWave walks the RIFF chunks once, checks the format and loads every sample into a
 * read-only Sound that copies of the input share. Render then works out each frame from its
 * absolute index alone: a sine for a tone, or, through FileSample, the file's frame at the same
 * moment, interpolated and looping. Nothing is kept between calls, so frames can be asked for in
 * any order.
 */
#include "platform/sound/headless_input.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace tessaly::sound
{

namespace
{

// A sound file is read whole: more than this is no recording's input (a
// minute of 48 kHz stereo is 11 MB) and most likely not the file meant.
constexpr uint64_t kMaxSoundBytes = 256ull << 20;
// The tone frequencies Parse accepts, inclusive at both ends.
constexpr double kMinHz = 1;
constexpr double kMaxHz = 20000;

// RIFF stores every number little-endian: p[0] is the lowest byte, and four bytes must be readable
// at p.
uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The file's 16-bit PCM sound; false with the reason (which names the file
// already) otherwise. Every size read from the file is held against the
// file's own length before it is used.
template <typename Sound> bool ReadWave(const std::string& path, Sound& sound, std::string& error)
{
    // Always returns false, so every check can end with return fail(...); the message already
    // carries the variable's name and the path.
    const auto fail = [&](const std::string& why)
    {
        error = std::string(kSoundInputVariable) + ": the WAV file " + path + " " + why;
        return false;
    };
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // The error_code overload reports a missing or unreachable path here instead of throwing.
    if (ec || !std::filesystem::exists(status))
        return fail("is not there");
    // A pipe or a device would be read for ever.
    if (!std::filesystem::is_regular_file(status))
        return fail("is not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("cannot be read: " + std::string(std::strerror(errno)));
    in.seekg(0, std::ios::end);
    const uint64_t size = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    unsigned char head[12] = {};
    // The first 12 bytes are "RIFF", a length and "WAVE"; that length is never used, and the real
    // file size bounds the chunk walk instead.
    if (size < 12 || !in.read(reinterpret_cast<char*>(head), 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return fail("is not a WAV file (no RIFF WAVE header)");
    bool haveFormat = false;
    uint16_t tag = 0, channels = 0, align = 0, bits = 0;
    uint32_t rate = 0;
    uint64_t at = 12;
    // Each chunk is a 4-byte id, a 4-byte length and its body; unknown chunks are skipped, and the
    // walk stops once fewer than 8 bytes remain for a header.
    while (at + 8 <= size)
    {
        unsigned char chunk[8];
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(chunk), 8))
            break;
        // Widened to 64 bits so body + length cannot wrap for a length near 4 GB.
        const uint64_t length = Le32(chunk + 4);
        const uint64_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            unsigned char fmt[40] = {};
            // At most 40 bytes are read: the chunk's length, the buffer or what the file still
            // holds. The zeroed buffer means a plain 16-byte chunk leaves the extension fields 0.
            if (length < 16 || body + 16 > size ||
                !in.read(reinterpret_cast<char*>(fmt), static_cast<std::streamsize>(std::min<uint64_t>(
                                                           {length, uint64_t(sizeof fmt), size - body}))))
                return fail("has a damaged format chunk");
            tag = Le16(fmt);
            // An extensible format is plain PCM when its sub-format says so.
            if (tag == 0xFFFE && length >= 26)
                tag = Le16(fmt + 24);
            channels = Le16(fmt + 2);
            rate = Le32(fmt + 4);
            align = Le16(fmt + 12);
            bits = Le16(fmt + 14);
            haveFormat = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (!haveFormat)
                return fail("has its sound before its format");
            // Format tag 1 is integer PCM.
            if (tag != 1 || bits != 16)
                return fail("is not 16-bit PCM (format " + std::to_string(tag) + ", " + std::to_string(bits) +
                            " bits)");
            // 16-bit frames are 2 bytes per channel, so stereo must have a block align of 4.
            if (channels < 1 || channels > 2 || align != channels * 2)
                return fail("has " + std::to_string(channels) + " channels: it must have 1 or 2");
            if (rate < 1000 || rate > 192000)
                return fail("has " + std::to_string(rate) + " samples per second: 1000 to 192000 are read");
            // A data chunk longer than the file is cut to what the file
            // holds (a recorder that was stopped before it wrote its sizes).
            uint64_t bytes = std::min(length, size - std::min(size, body));
            // Only whole frames are kept: 10 bytes of stereo (align 4) become 8 bytes, that is 2
            // frames.
            bytes -= bytes % align;
            if (bytes == 0)
                return fail("holds no sound");
            if (bytes > kMaxSoundBytes)
                return fail("holds more than " + std::to_string(kMaxSoundBytes >> 20) + " MB of sound");
            std::vector<int16_t> samples(bytes / 2);
            std::vector<unsigned char> raw(bytes);
            if (!in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(bytes)))
                return fail("cannot be read to its end");
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<int16_t>(Le16(raw.data() + 2 * i));
            sound.rate = rate;
            sound.channels = channels;
            sound.samples = std::move(samples);
            return true;
        }
        // RIFF pads odd-length chunks with one byte: after a 17-byte body the next header starts
        // at body + 18.
        at = body + length + (length & 1);
    }
    return fail(haveFormat ? "holds no sound (no data chunk)" : "has no format chunk");
}

} // namespace

std::optional<HeadlessInput> HeadlessInput::Parse(std::string_view text, std::string& error)
{
    HeadlessInput input;
    std::string_view rest = text;
    // Only the exact word matches; "Silence" or " silence" falls through to the refusal below.
    if (rest == "silence")
        return input;
    if (rest.starts_with("tone:"))
    {
        rest.remove_prefix(5);
        const std::string number(rest);
        char* end = nullptr;
        // The end-pointer check refuses trailing text ("tone:440Hz" stops at 'H'), and isfinite
        // refuses the "nan" and "inf" that strtod would accept.
        const double hz = number.empty() ? 0 : std::strtod(number.c_str(), &end);
        if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(hz) || hz < kMinHz ||
            hz > kMaxHz)
        {
            error = std::string(kSoundInputVariable) + "=" + std::string(text) +
                    ": the tone's frequency must be a number of Hz from 1 to 20000";
            return std::nullopt;
        }
        input.m_kind = Kind::Tone;
        input.m_hz = hz;
        return input;
    }
    if (rest.starts_with("file:"))
    {
        rest.remove_prefix(5);
        if (rest.empty())
        {
            error = std::string(kSoundInputVariable) + "=" + std::string(text) + " names no file";
            return std::nullopt;
        }
        // The file is read now, so a bad file is reported at parse time and not during a
        // recording.
        auto sound = std::make_shared<Sound>();
        input.m_path = std::string(rest);
        if (!ReadWave(input.m_path, *sound, error))
            return std::nullopt;
        input.m_kind = Kind::File;
        input.m_sound = std::move(sound);
        return input;
    }
    error = std::string(kSoundInputVariable) +
            " must be \"silence\", \"tone:<Hz>\" or \"file:<path>\", not \"" + std::string(text) + "\"";
    return std::nullopt;
}

std::optional<HeadlessInput> HeadlessInput::Chosen(std::string& error)
{
    const char* value = std::getenv(kSoundInputVariable);
    // An empty value counts as unset, and error is left untouched.
    if (value == nullptr || *value == 0)
        return std::nullopt;
    return Parse(value, error);
}

// Valid only for a File input; ReadWave guarantees at least one whole frame, so frames is never 0
// here.
int16_t HeadlessInput::FileSample(double at, uint32_t channel, uint32_t channels) const
{
    const Sound& sound = *m_sound;
    const uint64_t frames = sound.samples.size() / sound.channels;
    const auto sample = [&](uint64_t frame)
    {
        // The modulo loops the file, and it also wraps the interpolation's next frame at the last
        // frame back to frame 0.
        const int16_t* f = sound.samples.data() + (frame % frames) * sound.channels;
        if (sound.channels == 1)
            return double(f[0]);
        // Two channels into one recording channel: both, evenly.
        return channels == 1 ? (double(f[0]) + f[1]) / 2 : double(f[channel]);
    };
    const auto whole = static_cast<uint64_t>(at);
    const double part = at - double(whole);
    // Linear interpolation: at 2.25 the value is 0.75 of frame 2 plus 0.25 of frame 3.
    const double value = part == 0 ? sample(whole) : sample(whole) * (1 - part) + sample(whole + 1) * part;
    return static_cast<int16_t>(std::lround(value));
}

void HeadlessInput::Render(uint64_t first, uint32_t frames, uint32_t rate, uint32_t channels,
                           int16_t* out) const
{
    for (uint32_t i = 0; i < frames; ++i)
    {
        // n is the frame's absolute index in the recording, so a period's sound does not depend on
        // which periods came before.
        const uint64_t n = first + i;
        for (uint32_t c = 0; c < channels; ++c)
        {
            int16_t value = 0;
            if (m_kind == Kind::Tone)
            {
                // Whole cycles are dropped before the sine: the phase keeps
                // its precision however long the recording.
                const double cycles = std::fmod(m_hz * double(n) / double(rate), 1.0);
                value = static_cast<int16_t>(std::lround(16384.0 * std::sin(2 * std::numbers::pi * cycles)));
            }
            else if (m_kind == Kind::File)
            {
                // The file's frame at the recording's frame n, exactly when
                // the rates are the same.
                const uint64_t scaled = n * m_sound->rate;
                value = FileSample(double(scaled / rate) + double(scaled % rate) / double(rate), c, channels);
            }
            out[size_t(i) * channels + c] = value;
        }
    }
}

std::string HeadlessInput::Describe() const
{
    switch (m_kind)
    {
    case Kind::Tone:
    {
        char hz[32];
        // %g prints 440 as "440" and 440.5 as "440.5".
        std::snprintf(hz, sizeof hz, "%g", m_hz);
        return std::string("a ") + hz + " Hz tone";
    }
    case Kind::File:
        return "the WAV file " + m_path;
    case Kind::Silence:
        break;
    }
    // Reached for silence, and for any value outside the listed kinds.
    return "silence";
}

} // namespace tessaly::sound
