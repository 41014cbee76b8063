// What the presentation thread spends on one 1920x1080 frame before its
// present: the copy of the source surface into the target's texture, and the
// whole drawing step (clear, copy, quad onto the back buffer). Each is timed
// against memcpy of the same bytes, interleaved in one run so that machine
// load hits all alike, and given as a share of one 60 Hz refresh period.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/interleaved_timing.h"
#include "media/framepath/dx_target_object.h"
#include "media/framepath/surface_source.h"
#include "platform/display/offscreen_backend.h"

using namespace tessaly::display;
using bench::Median;
using bench::Percentile;
using bench::TimeOnce;

namespace
{

// The run's clock: microseconds of the monitor's blank source.
class BlankClock final : public DxTarget::IClock
{
public:
    explicit BlankClock(VerticalBlankSource& source) : m_source(source) {}
    DxTarget::HRESULT QueryInterface(const GUID&, void**) override { return DxTarget::E_NOINTERFACE; }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    uint32_t GetTimeMillisec() override { return uint32_t(m_source.Now() / 1'000'000); }
    int64_t GetTimeMicrosec() override { return m_source.Now() / 1000; }
    double GetScale() override { return 1.0; }

private:
    VerticalBlankSource& m_source;
};

} // namespace

int main(int argc, char** argv)
{
    const int reps = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const int32_t w = 1920, h = 1080;
    constexpr double kPeriodUs = 1e6 / 60.0;

    BackendOptions options;
    options.topology = DisplayTopology::Single(w, h);
    OffscreenBackend backend(options);
    BlankClock clock(*backend.GetVerticalBlank(0));
    auto* target = new FramePath::CDxTarget();
    DxTarget::Monitor monitor{&backend, 0};
    if (!target->Initialize(&clock, &monitor, nullptr, w, h, 60))
    {
        std::fprintf(stderr, "the target did not initialize: %d\n", target->GetErrorNumber());
        return 1;
    }
    std::shared_ptr<Surface> source, peer;
    Surface::Create({w, h, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, source);
    Surface::Create({w, h, PixelFormat::Xrgb8888, MemoryKind::System}, nullptr, peer);
    for (int32_t y = 0; y < h; y += 5)
        for (int32_t x = 0; x < w; x += 3)
            source->SetPixel(x, y, uint32_t(x * 2654435761u + y));
    auto* adapter = DxTarget::CSurfaceSource::Create(source);
    target->SetSourceSurface(adapter);
    FramePath::CRenderPipeline pipeline;
    pipeline.CreateTexture(w, h);

    struct Case
    {
        const char* name;
        std::function<void()> run;
        std::vector<double> us;
    };
    std::vector<Case> cases = {
        {"memcpy (peer)", [&] { std::memcpy(peer->Bits(), source->Bits(), peer->GetByteSize()); }, {}},
        {"source -> texture copy", [&] { pipeline.CopySource(adapter); }, {}},
        {"drawing step (clear, copy, quad)", [&] { target->RenderFrame(true); }, {}},
    };
    for (auto& c : cases)
        c.run(); // warm the pages and caches
    for (int r = 0; r < reps; ++r)
        for (auto& c : cases)
            c.us.push_back(TimeOnce(c.run));

    const double peerUs = Median(cases[0].us);
    std::printf("1920x1080 32-bit frame, %d interleaved repetitions\n", reps);
    std::printf("%-34s %10s %10s %12s %14s\n", "case", "p50 us", "p99 us", "x memcpy", "60 Hz share");
    for (const auto& c : cases)
    {
        const double p50 = Median(c.us);
        std::printf("%-34s %10.0f %10.0f %12.2f %13.1f%%\n", c.name, p50, Percentile(c.us, 0.99),
                    p50 / peerUs, 100.0 * p50 / kPeriodUs);
    }
    const double copyShare = 100.0 * Median(cases[1].us) / kPeriodUs;
    std::printf("goal: the source copy at most 10%% of a 60 Hz period: %s (%.1f%%)\n",
                copyShare <= 10.0 ? "met" : "NOT met", copyShare);
    adapter->Release();
    target->Close();
    DxTarget::WaitUntilClosed(*target, std::chrono::seconds(2));
    target->Release();
    return 0;
}
