#include "sound/mp3_trim.h"

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace tonekit
{

namespace
{

// The MPEG decoder's own delay, which the encoder's delay in the tag does
// not count.
constexpr int64_t kDecoderDelay = 529;

uint32_t BigEndian(const uint8_t* at, size_t bytes)
{
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value = (value << 8) | at[i];
    return value;
}

} // namespace

std::optional<Mp3Trim> ReadMp3Trim(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // An ID3v2 tag before the first frame is passed over by its size.
    std::array<uint8_t, 10> id3{};
    if (!file.read(reinterpret_cast<char*>(id3.data()), id3.size()))
        return std::nullopt;
    std::streamoff first = 0;
    if (std::memcmp(id3.data(), "ID3", 3) == 0)
    {
        if ((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80)
            return std::nullopt;
        first = 10 + ((std::streamoff(id3[6]) << 21) | (id3[7] << 14) | (id3[8] << 7) | id3[9]);
        if (id3[5] & 0x10)
            first += 10; // a footer
    }
    // The tag frame is at most a few hundred bytes.
    std::vector<uint8_t> frame(512);
    file.clear();
    file.seekg(first);
    if (!file.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size())))
        return std::nullopt;
    const uint8_t* h = frame.data();
    // A frame header of layer III: sync, version (not reserved), layer.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (h[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (h[1] >> 1) & 3;   // 1 layer III
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer != 1 || rateIndex == 3)
        return std::nullopt;
    static constexpr int32_t kRates[] = {44100, 48000, 32000};
    const int32_t rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const bool mono = (h[3] >> 6) == 3;
    const size_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    size_t at = 4 + sideInfo;
    if (std::memcmp(h + at, "Xing", 4) != 0 && std::memcmp(h + at, "Info", 4) != 0)
        return std::nullopt;
    const uint32_t flags = BigEndian(h + at + 4, 4);
    at += 8;
    uint32_t frames = 0;
    if (flags & 1)
    {
        frames = BigEndian(h + at, 4);
        at += 4;
    }
    if (flags & 2)
        at += 4; // bytes
    if (flags & 4)
        at += 100; // seek table
    if (flags & 8)
        at += 4; // quality
    // The extension: 9 bytes of encoder name, 12 of settings and gains,
    // then 12 bits of delay and 12 of padding.
    if (at + 24 > frame.size())
        return std::nullopt;
    const uint8_t* lame = h + at;
    if (std::memcmp(lame, "LAME", 4) != 0 && std::memcmp(lame, "Lavf", 4) != 0 &&
        std::memcmp(lame, "Lavc", 4) != 0)
        return std::nullopt;
    const uint32_t delays = BigEndian(lame + 21, 3);
    const int64_t delay = delays >> 12;
    const int64_t padding = delays & 0xFFF;
    Mp3Trim trim;
    trim.rate = rate;
    trim.skip = delay + kDecoderDelay;
    const int64_t perFrame = version == 3 ? 1152 : 576;
    if (frames > 0 && int64_t(frames) * perFrame > delay + padding)
        trim.kept = int64_t(frames) * perFrame - delay - padding;
    return trim;
}

} // namespace tonekit
