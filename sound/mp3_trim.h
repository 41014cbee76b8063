// What an MP3 file's encoder tag (the LAME extension of its Xing or Info
// frame) says of the samples that are no part of the sound: the encoder's
// and the decoder's delay at the start and the encoder's padding at the
// end. FFmpeg leaves them out; a media graph's decoder plays them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tonekit
{

struct Mp3Trim
{
    int64_t skip = 0; // decoded samples before the first of the sound
    int64_t kept = 0; // samples of the sound, 0 when the tag counts no frames
    int32_t rate = 0; // samples per second
};

// None for a file that is no MP3 stream or whose first frame carries no
// encoder tag with delays (such a file starts at its first decoded sample
// on both routes).
std::optional<Mp3Trim> ReadMp3Trim(const std::string& path);

} // namespace tonekit
