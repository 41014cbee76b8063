// Movie files as the FFmpeg movie player opens them: the first byte chooses
// how many pictures are decoded and whether the player seeks back to the
// start half-way, the second the pixel format of the picture it is converted
// into; the rest is the file. What FFmpeg makes of damaged bytes is its own
// affair; what this covers is our handling of what it returns: sizes,
// formats, times and the end of the stream.
#include <cstdint>
#include <string>
#include <vector>

#include "common/rte_exception.h"
#include "display/movies/ffmpeg_decoder.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::string path = fuzz::WriteInput("movie.avi", data + 2, size - 2);
    const int pictures = 1 + data[0] % 16;
    const bool seek = data[0] & 0x80;
    const AVPixelFormat formats[] = {AV_PIX_FMT_BGRA, AV_PIX_FMT_BGR0, AV_PIX_FMT_RGB565LE};
    const AVPixelFormat format = formats[data[1] % 3];
    CFFmpegBinding::AddUser();
    try
    {
        CFFmpegDecoder decoder;
        decoder.Open(path);
        (void)decoder.GetFrameRate();
        (void)decoder.GetDuration();
        const int32_t pitch = decoder.GetWidth() * 4;
        std::vector<uint8_t> bits(static_cast<size_t>(pitch) * decoder.GetHeight());
        int64_t start = 0;
        int64_t duration = 0;
        for (int i = 0; i < pictures; ++i)
        {
            if (seek && i == pictures / 2)
                (void)decoder.Seek(start / 2);
            if (decoder.Next(start, duration) != CFFmpegDecoder::Result::Picture)
                break;
            (void)decoder.ConvertTo(bits.data(), pitch, decoder.GetHeight(), format);
        }
        (void)decoder.GetFaultCount();
    }
    catch (const CRteException&)
    {
        // A refused movie: the error the script would see.
    }
    CFFmpegBinding::ReleaseUser();
    return 0;
}
