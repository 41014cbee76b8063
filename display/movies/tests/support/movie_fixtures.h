// Movie files for the tests, made by the ffmpeg tool in a temporary folder:
// each picture carries its own number as eight stripes of 8 pixels, white
// for a set bit (lowest bit leftmost), that survive lossy coding and are
// read back by probing the middle of each stripe.
#pragma once

#include <cstdint>
#include <string>

namespace movietest
{

struct MovieSpec
{
    std::string name;        // file name with its extension
    std::string codec;       // ffmpeg encoder: libx264, libvpx-vp9, mpeg4, ffv1
    std::string rate = "25"; // frames per second, also "30000/1001"
    int32_t frames = 25;
    int32_t width = 64;
    int32_t height = 32;
    std::string extra; // more output options
};

// A folder of its own for this test program, removed at exit.
std::string FixtureFolder();
// The file made (once per program and name), or an empty text when ffmpeg
// failed; inputs are more inputs after the picture's (sound, subtitles).
std::string MakeMovie(const MovieSpec& spec, const std::string& inputs = {});
// The number a picture of the fixtures carries, read from 32-bit pixels
// (blue first) at row y of the picture; -1 when a stripe is neither dark nor
// light.
int32_t ReadFrameNumber(const uint8_t* row, int32_t x0 = 0);
// The first part of a file (bytes), or every byte with bits flipped at a
// fixed stride from a given offset, as a new file beside it.
std::string TruncatedCopy(const std::string& path, double fraction);
std::string BitFlippedCopy(const std::string& path, size_t stride, uint32_t seed);
// A copy of a VP8 movie whose key pictures from the fromKey-th on (counted
// from 1) claim 11000 x 11000 pixels, which the decoder refuses; `keys`
// gets the number of key pictures.
std::string HugeKeyPictureCopy(const std::string& path, int32_t fromKey, int32_t* keys = nullptr);
// Runs a command; its exit status.
int Run(const std::string& command);
// Runs a command; its standard output.
std::string Capture(const std::string& command);

} // namespace movietest
