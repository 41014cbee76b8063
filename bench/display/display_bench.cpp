// Full-screen (1920x1080, 32-bit) copy, stretch and colour-key blits timed
// against memcpy of the same bytes, interleaved in one run so that machine
// load hits both alike; and the simulated vertical-blank source's wake-up
// lateness after each blank (p50, p99, max).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sched.h>
#include <vector>

#include "bench/interleaved_timing.h"
#include "platform/display/surface.h"
#include "platform/display/vertical_blank.h"

using namespace tessaly::display;
using bench::Median;
using bench::TimeOnce;

namespace
{

std::shared_ptr<Surface> Make(int32_t w, int32_t h)
{
    std::shared_ptr<Surface> s;
    if (Failed(Surface::Create({w, h, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, s)))
        std::abort();
    for (int32_t y = 0; y < h; y += 7)
        for (int32_t x = 0; x < w; x += 3)
            s->SetPixel(x, y, uint32_t(x * 2654435761u + y));
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    const int reps = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const int blanks = argc > 2 ? std::max(10, std::atoi(argv[2])) : 300;
    const int32_t w = 1920, h = 1080;
    auto src = Make(w, h), dst = Make(w, h), half = Make(w / 2, h / 2);
    src->SetColorKey(ColorKey{0, 0});

    struct Case
    {
        const char* name;
        std::function<void()> run;
        std::vector<double> us;
    };
    // Each case collects its own samples in us; memcpy must stay first, since its median is the
    // base that every case's speed is divided from.
    std::vector<Case> cases = {
        {"memcpy", [&] { std::memcpy(dst->Bits(), src->Bits(), dst->GetByteSize()); }, {}},
        {"copy", [&] { dst->Blt(nullptr, src.get(), nullptr, 0); }, {}},
        {"stretch 960x540 -> 1920x1080", [&] { dst->Blt(nullptr, half.get(), nullptr, 0); }, {}},
        {"colour key", [&] { dst->Blt(nullptr, src.get(), nullptr, kBltKeySrc); }, {}},
        {"colour fill",
         [&]
         {
             BltFx fx;
             fx.fillColor = 0x123456;
             dst->Blt(nullptr, nullptr, nullptr, kBltColorFill, &fx);
         },
         {}},
    };
    for (auto& c : cases)
        c.run(); // warm the pages and caches
    // Rounds run every case once before any repeats, so a change in machine load during the run
    // falls on all cases alike rather than on whichever ran at that moment.
    for (int r = 0; r < reps; ++r)
        for (auto& c : cases)
            c.us.push_back(TimeOnce(c.run));
    const double base = Median(cases[0].us);
    std::printf("full-screen blits, %d interleaved runs each, median times (speed relative to memcpy of %zu "
                "bytes):\n",
                reps, src->GetByteSize());
    for (auto& c : cases)
    {
        const double m = Median(c.us);
        // base / m is speed relative to memcpy: if memcpy's median is 400 us and a blit's is 800
        // us, the line prints 0.50x.
        std::printf("  %-30s %9.1f us   %.2fx memcpy\n", c.name, m, base / m);
    }

    // Lateness at the thread's own priority, then at a realtime priority as
    // the run time takes for its timing threads where it may.
    auto lateness = [&](const char* label)
    {
        SimulatedBlankSource source(VerticalBlankTiming{{60, 1}, 0, 1125, 1080});
        std::vector<double> late;
        late.reserve(size_t(blanks));
        for (int i = 0; i < blanks; ++i)
        {
            const BlankWait wait = source.WaitForBlank();
            // Only waits that report a blank count; lateness is the wake time minus the blank's
            // time in nanoseconds, divided by 1000 to give microseconds.
            if (wait.status == WaitStatus::Blank)
                late.push_back(double(wait.wokeNs - wait.timeNs) / 1000.0);
        }
        std::sort(late.begin(), late.end());
        // The index is p times the count, rounded down and clamped to the last: with 300 samples
        // p99 takes index 297 and p50 index 150.
        auto pct = [&](double p) { return late[std::min(late.size() - 1, size_t(p * double(late.size())))]; };
        std::printf("simulated 60 Hz blank source, %s, %zu waits: wake-up lateness p50 %.1f us, p99 %.1f us, "
                    "max %.1f us (goal p99 <= 100 us)\n",
                    label, late.size(), pct(0.50), pct(0.99), late.back());
    };
    lateness("normal priority");
    sched_param param{};
    param.sched_priority = 10;
    // Pid 0 means the calling thread; when the realtime policy is refused, only the
    // normal-priority line is printed and main still returns 0.
    if (sched_setscheduler(0, SCHED_FIFO, &param) == 0)
        lateness("SCHED_FIFO 10");
    else
        std::printf("SCHED_FIFO not permitted here: no realtime figure\n");
    return 0;
}
