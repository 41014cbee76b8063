// What the display engine spends carrying one 1920x1080 frame from the
// working surface towards the screen: the back-buffer update that feeds a
// flip (and the presentation target, which copies the back buffer on its own
// thread) and the segmented copy onto the primary surface. Each is timed
// against memcpy of the same bytes, interleaved in one run so that machine
// load hits all alike, and given as a share of one 60 Hz refresh period.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/display/monotonic_clock.h"
#include "bench/interleaved_timing.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/device.h"
#include "core/runtime/runtime_state.h"
#include "display/engine/display_device.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_platform.h"
#include "platform/display/display_backend.h"
#include "tests/fake_context/fake_context.h"

using namespace tessaly::display;
using bench::Percentile;
using bench::TimeOnce;

namespace
{

class BenchDisplay : public CDisplayDevice
{
};

} // namespace

int main(int argc, char** argv)
{
    const int reps = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const int32_t w = 1920, h = 1080;
    constexpr double kPeriodUs = 1e6 / 60.0;
    EnsureBaseKitStrings();
    auto* context = new tessaly::FakeContext();
    bench::MonotonicClock clock;
    qzxSetRealtimeClock(&clock);
    BackendOptions options;
    options.name = "offscreen";
    options.topology = DisplayTopology::Single(w, h);
    std::string error;
    CDisplayPlatform::SetBackend(CreateDisplayBackend(options, error));
    CDisplayPlatform::ForceSystemBranch(false);
    context->values["Display.API"] = "DX7";

    auto* d = new BenchDisplay();
    d->SetName("Display");
    try
    {
        DisplayDeviceInfo info{w, h, 32, 1, 0, 0, 0, false};
        d->OpenWithDeviceInfo(info);
    }
    catch (const CRteException& e)
    {
        std::fprintf(stderr, "the display did not open: %s\n", e.ErrMsg());
        return 1;
    }
    if (d->CreateSurfaces() != 0)
    {
        std::fprintf(stderr, "no surfaces: %s\n", d->GetLastErrorMessage().c_str());
        return 1;
    }
    Surface& working = *d->GetWorkingSurface();
    for (int32_t y = 0; y < h; y += 5)
        for (int32_t x = 0; x < w; x += 3)
            working.SetPixel(x, y, uint32_t(x * 2654435761u + y));
    std::vector<uint8_t> from(size_t(w) * h * 4, 1), to(from.size());

    struct Case
    {
        const char* name;
        std::function<void()> run;
        std::vector<double> us;
    };
    std::vector<Case> cases = {
        {"memcpy (peer)", [&] { std::memcpy(to.data(), from.data(), to.size()); }, {}},
        {"working -> back buffer (flip source)",
         [&]
         {
             d->SetBackBufferCurrent(false);
             d->UpdateBackBuffer();
         },
         {}},
        {"working -> primary, in bands", [&] { d->CopyRegionToPrimary(&working, 0, 0, 0, 0, w, h); }, {}},
    };
    for (int i = 0; i < reps; ++i)
        for (Case& c : cases)
            c.us.push_back(TimeOnce(c.run));

    std::printf("%dx%d 32-bit frame, %d interleaved repetitions\n", w, h, reps);
    std::printf("%-38s %9s %10s %12s %14s\n", "case", "p50 us", "p99 us", "x memcpy", "60 Hz share");
    const double peer = Percentile(cases[0].us, 0.5);
    for (const Case& c : cases)
    {
        const double p50 = Percentile(c.us, 0.5);
        std::printf("%-38s %9.0f %10.0f %12.2f %13.1f%%\n", c.name, p50, Percentile(c.us, 0.99), p50 / peer,
                    100.0 * p50 / kPeriodUs);
    }
    const double share = 100.0 * Percentile(cases[1].us, 0.5) / kPeriodUs;
    std::printf("goal: the copy at most 10%% of a 60 Hz period: %s (%.1f%%)\n",
                share <= 10.0 ? "met" : "missed", share);

    d->Close();
    d->Release();
    ReleaseDisplayDeviceList();
    CDevice::ReleaseDeviceManager();
    qzxSetRealtimeClock(nullptr);
    return 0;
}
