// The frame image writer on a 1920x1080 frame: the time to write one PNG
// (the pixels converted, deflated and written) as a share of one 60 Hz
// refresh period, and the file's size against the frame's bytes. A writer
// slower than the frames it is given falls behind, and a display in
// virtual time waits for it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/interleaved_timing.h"
#include "platform/display/png_writer.h"
#include "platform/display/surface.h"

using namespace tessaly::display;
namespace fs = std::filesystem;

namespace
{

// A stimulus frame: a grey background, a white square, a colour gradient
// and a band of fine detail (text-like), so that the deflate has real work.
std::shared_ptr<Surface> StimulusFrame(int32_t w, int32_t h)
{
    std::shared_ptr<Surface> s;
    Surface::Create({w, h, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, s);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            uint32_t c = 0x808080;
            if (x > w / 2 - 100 && x < w / 2 + 100 && y > h / 2 - 100 && y < h / 2 + 100)
                c = 0xFFFFFF;
            else if (y < h / 4)
                c = (uint32_t(x * 255 / w) << 16) | (uint32_t(y * 255 / (h / 4)) << 8) | 0x40;
            else if (y > 3 * h / 4 && y < 3 * h / 4 + 40)
            {
                seed = seed * 1103515245u + 12345u;
                c = (seed >> 16) & 1 ? 0x000000 : 0xFFFFFF;
            }
            s->SetPixel(x, y, c);
        }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    const int reps = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    constexpr double kPeriodUs = 1e6 / 60.0;
    const auto frame = StimulusFrame(1920, 1080);
    const fs::path folder = fs::temp_directory_path() / ("tessaly-frame-image-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::vector<double> samples;
    bool ok = true;
    std::string error;
    for (int i = 0; i < reps; ++i)
        samples.push_back(bench::TimeOnce([&] { ok &= WritePng(*frame, folder / "frame.png", error); }));
    const auto bytes = ok ? fs::file_size(folder / "frame.png") : 0;
    fs::remove_all(folder);
    if (!ok)
    {
        std::fprintf(stderr, "frame_image_bench: a write failed: %s\n", error.c_str());
        return 1;
    }
    const double us = bench::Median(samples);
    std::printf("1920x1080 frame image, median of %d\n", reps);
    std::printf("  write: %.1f ms, ratio to a 60 Hz period %.2f\n", us / 1000, us / kPeriodUs);
    std::printf("  file: %ju bytes, ratio to the frame's %zu bytes %.4f\n", uintmax_t(bytes),
                frame->GetByteSize(), double(bytes) / double(frame->GetByteSize()));
    return 0;
}
