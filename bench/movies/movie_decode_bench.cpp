// The FFmpeg player's decode work on one file: every picture decoded and
// converted into a 32-bit surface of the native size, as the decode thread
// delivers it. The file is named by MOVIE_BENCH_FILE.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "display/movies/ffmpeg_decoder.h"
#include "platform/display/surface.h"

namespace
{

void DecodeAndDeliver(benchmark::State& state)
{
    const char* file = std::getenv("MOVIE_BENCH_FILE");
    if (!file)
    {
        state.SkipWithError("MOVIE_BENCH_FILE names no movie");
        return;
    }
    CFFmpegBinding::AddUser();
    int64_t pictures = 0;
    for (auto _ : state)
    {
        CFFmpegDecoder decoder;
        decoder.Open(file);
        int64_t start = 0, duration = 0;
        while (decoder.Next(start, duration) == CFFmpegDecoder::Result::Picture)
        {
            // A surface of its own per picture, as each delivered frame has.
            tessaly::display::SurfaceDesc desc;
            desc.width = decoder.GetWidth();
            desc.height = decoder.GetHeight();
            desc.memory = tessaly::display::MemoryKind::System;
            std::shared_ptr<tessaly::display::Surface> surface;
            tessaly::display::Surface::Create(desc, nullptr, surface);
            tessaly::display::LockedRect locked;
            surface->Lock(nullptr, tessaly::display::kLockWriteOnly, locked);
            decoder.ConvertTo(locked.bits, locked.pitch, surface->GetHeight(), AV_PIX_FMT_BGRA);
            surface->Unlock();
            ++pictures;
        }
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
    CFFmpegBinding::ReleaseUser();
}
BENCHMARK(DecodeAndDeliver)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
