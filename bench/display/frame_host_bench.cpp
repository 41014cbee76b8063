// The frame hosts' per-refresh pass on a 1920x1080 flipping display with 1,
// 8 and 32 hosts (each showing a newly scheduled 320x180 frame), as a share
// of the pass's time window (from a quarter to half a 60 Hz refresh after
// the last blank). The display answers as always ready and in the window, so
// only the pass's own work is timed; the producers' scheduling is not.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
#include "display/engine/display_frame.h"
#include "display/engine/display_frame_host.h"
#include "display/engine/display_platform.h"
#include "display/engine/surface_pool.h"
#include "platform/display/display_backend.h"
#include "tests/fake_context/fake_context.h"

using namespace tessaly::display;
using bench::Percentile;
using bench::TimeOnce;

namespace
{

// One 60 Hz refresh period, about 16667 us.
constexpr double kPeriodUs = 1e6 / 60.0;

class BenchDisplay : public CDisplayDevice
{
};

// Always ready, always inside the window, flips at once.
struct InWindowDisplay : IFrameHostDisplay
{
    // Must be set before a pass runs, since GetNextRefreshTime reads it; main sets it before
    // handing the display to the manager.
    CClock* clock = nullptr;
    bool IsFlipping() override { return true; }
    bool IsReadyToFlip() override { return true; }
    bool HasPendingFlip() override { return false; }
    bool IsBackBufferCurrent() override { return true; }
    void UpdateBackBuffer() override {}
    uint64_t GetNextRefreshTime() override
    {
        // The next refresh is always 0.6 of a period ahead, so the last blank lies 0.4 of a period
        // (about 6667 us) behind now, between the quarter and the half that bound the window.
        return clock->GetTimeMicrosec() + static_cast<uint64_t>(0.6 * kPeriodUs);
    }
    // In milliseconds, about 16.67, while kPeriodUs is in microseconds.
    double GetRefreshDuration() override { return kPeriodUs / 1000.0; }
    // Reports success at once without presenting anything.
    bool RequestFlip(const std::vector<CDisplayFrame*>&) override { return true; }
    void WaitForVerticalBlank() override {}
    void CopyToScreen(const Rect&) override {}
    void PaintChildWindows(Surface*) override {}
    Stimulus GetCurrentStimulus() override { return {}; }
};

} // namespace

int main(int argc, char** argv)
{
    // At least 5 passes per host count; 200 by default.
    const int reps = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
    const int32_t w = 1920, h = 1080;
    EnsureBaseKitStrings();
    auto* context = new tessaly::FakeContext();
    context->values["Display.RenderingBufferCount"] = "40";
    bench::MonotonicClock clock;
    qzxSetRealtimeClock(&clock);
    BackendOptions options;
    options.name = "offscreen";
    options.topology = DisplayTopology::Single(w, h);
    std::string error;
    CDisplayPlatform::SetBackend(CreateDisplayBackend(options, error));
    CDisplayPlatform::ForceSystemBranch(false);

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
    // A nonzero result is a failure; the reason comes from the device's last error message.
    if (d->CreateSurfaces() != 0)
    {
        std::fprintf(stderr, "no surfaces: %s\n", d->GetLastErrorMessage().c_str());
        return 1;
    }
    auto* manager = d->GetDisplayFrameHostManager(true);
    auto display = std::make_shared<InWindowDisplay>();
    display->clock = &clock;
    manager->SetDisplay(display);
    auto* pool = new CSurfaceBufferManager(d, 320, 180);

    // The thresholds are fractions of a period; for a quarter to a half the window is 0.25 × 16667
    // ≈ 4167 us.
    const double window = (d->GetThresholdUpdate() - d->GetThresholdSchedule()) * kPeriodUs; // µs
    std::printf("1920x1080 flipping display, 320x180 frames, %d passes each; window %.0f us\n", reps, window);
    std::printf("%-10s %9s %9s %14s\n", "hosts", "p50 us", "p99 us", "window share");
    std::vector<CDisplayFrameHost*> hosts;
    std::vector<CDisplayFrame*> frames;
    double worst = 0;
    for (int count : {1, 8, 32})
    {
        // Hosts carry over between counts, so going to 8 adds seven and going to 32 adds
        // twenty-four.
        while (static_cast<int>(hosts.size()) < count)
        {
            const int i = static_cast<int>(hosts.size());
            CDisplayFrameHost* host = manager->CreateHost();
            auto* frame = new CDisplayFrame();
            CSurfaceBuffer* buffer = pool->TakeFreeBuffer();
            frame->SetSurfaceBuffer(buffer);
            // Drops the reference TakeFreeBuffer returned once the buffer is attached to the
            // frame.
            CReferencedObject::DropReference(buffer);
            frame->SetContentRect({0, 0, 320, 180});
            // Six columns of 320 fill the 1920 width: host i sits at column i % 6, row i / 6, so
            // host 7 covers (320,180)-(640,360) and host 31 lands in row 5, the last 180 rows of
            // 1080.
            frame->SetDisplayRect({(i % 6) * 320, (i / 6) * 180, (i % 6) * 320 + 320, (i / 6) * 180 + 180});
            frame->SetFrameNumber(2);
            hosts.push_back(host);
            frames.push_back(frame);
        }
        std::vector<double> us;
        for (int r = 0; r < reps; ++r)
        {
            // Each pass reschedules every frame and marks an update pending, so OnRefresh always
            // has new frames; only OnRefresh itself is timed.
            for (int i = 0; i < count; ++i)
                hosts[size_t(i)]->ScheduleFrame(frames[size_t(i)]);
            manager->SetUpdatePending(true);
            us.push_back(TimeOnce([&] { manager->OnRefresh(); }));
        }
        const double p50 = Percentile(us, 0.5);
        // worst keeps the largest median over all three counts, and the verdict below compares
        // that to the window.
        worst = std::max(worst, p50);
        // Example: a 417 us median in a 4167 us window prints 10.0%.
        std::printf("%-10d %9.0f %9.0f %13.1f%%\n", count, p50, Percentile(us, 0.99), 100.0 * p50 / window);
    }
    std::printf("32 hosts fit the window: %s\n", worst <= window ? "yes" : "no");

    // The pool is shut down before its reference is dropped, and the manager is released before
    // the device closes.
    pool->Shutdown();
    CReferencedObject::DropReference(pool);
    manager->Release();
    d->Close();
    d->Release();
    ReleaseDisplayDeviceList();
    CDevice::ReleaseDeviceManager();
    qzxSetRealtimeClock(nullptr);
    return 0;
}
