// The display device's WaitForVerticalBlank on the simulated real-time
// 60 Hz source, for each busy-wait method: how late each wait returns after
// the blank it ended on (p50, p99, max) and the processor time the process
// spends per second of waiting, against the goal of p99 <= 100 us.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "bench/display/monotonic_clock.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/clock.h"
#include "core/runtime/device.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_schedule_manager.h"
#include "display/engine/display_device.h"
#include "display/engine/display_device_list.h"
#include "display/engine/display_platform.h"
#include "display/engine/kernel_blank_recorder.h"
#include "platform/display/display_backend.h"
#include "tests/fake_context/fake_context.h"

using namespace tessaly::display;

namespace
{

using MapContext = tessaly::FakeContext;

// An empty subclass of CDisplayDevice; each method's run creates its own display device through
// it.
class BenchDisplay : public CDisplayDevice
{
};

// Adds user and system time, seconds and microseconds alike, for the whole process, so every
// thread's processor time counts, not only the waiting one.
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One busy-wait method under test: label heads its printed line, api becomes Display.API, each
// override key is stored under "Display." plus the key, and synthesized selects the 60 Hz period
// and blank simulation.
struct Method
{
    const char* label;
    const char* api;
    std::map<std::string, std::string> overrides;
    bool synthesized;
};

void Run(MapContext& context, const Method& method, int waits)
{
    // Clearing first means each method sees only its own API and overrides, none left over from
    // the method before; for example VerticalBlankDx7 becomes Display.VerticalBlankDx7.
    context.values.clear();
    context.values["Display.API"] = method.api;
    for (const auto& [k, v] : method.overrides)
        context.values["Display." + k] = v;
    // A new device for every method; if it cannot open, it is released and the method prints a
    // "cannot open" line instead of figures.
    auto* d = new BenchDisplay();
    d->SetName("Display");
    DisplayDeviceInfo info{1920, 1080, 32, 1, 0, 0, 0, false};
    try
    {
        d->OpenWithDeviceInfo(info);
    }
    catch (const CRteException& e)
    {
        std::printf("  %-44s cannot open: %s\n", method.label, e.ErrMsg());
        d->Release();
        return;
    }
    d->CreateSurfaces();
    VerticalBlankSource* source = d->GetBlankSource();
    // The kernel model calibrates on its first twenty readings.
    const int64_t warm = MonotonicNowNs() + 600000000;
    while (MonotonicNowNs() < warm)
        d->PollVerticalBlank();
    // Only the synthesized method gets the 60 Hz period, 1000/60 ≈ 16.67 ms; every other method
    // sets 0.0.
    d->SetCalculatedRefreshDuration(method.synthesized ? 1000.0 / 60.0 : 0.0);
    if (method.synthesized)
        d->SetVerticalBlankSimulationEnabled(true);
    // Switched off before the timed waits and not switched back on in this function.
    qzxSetYieldDuringLongOperationsEnabled(false);

    std::vector<double> late;
    late.reserve(static_cast<size_t>(waits));
    int errors = 0;
    const double cpu0 = CpuSeconds();
    const int64_t wall0 = MonotonicNowNs();
    for (int i = 0; i < waits; ++i)
    {
        try
        {
            d->WaitForVerticalBlank(0, 0, false);
        }
        catch (const CRteException&)
        {
            // A failed wait records no lateness, so late may hold fewer than waits entries.
            ++errors;
            continue;
        }
        const int64_t t = MonotonicNowNs();
        // A return within a millisecond before a blank is early (negative);
        // anything else is late after the last blank.
        const int64_t before = source->TimeOfBlank(source->BlankIndexAt(t));
        const int64_t after = source->NextBlankAfter(t);
        // Example: a return 300 us before a blank has after - t = 300000 ns, under 1 ms, giving
        // -300.0 us; a return 50 us after a blank finds the next one about 16.6 ms away, so it
        // gives t - before = 50.0 us.
        late.push_back(static_cast<double>(after - t < 1000000 ? t - after : t - before) / 1000.0);
    }
    // Processor seconds per wall-clock second over the timed loop; a single thread spinning
    // throughout reads about 1.00.
    const double cpu = (CpuSeconds() - cpu0) / (static_cast<double>(MonotonicNowNs() - wall0) / 1e9);
    d->Close();
    d->Release();
    // Reached when every wait threw.
    if (late.empty())
    {
        std::printf("  %-44s no wait ended on a blank (%d errors)\n", method.label, errors);
        return;
    }
    std::sort(late.begin(), late.end());
    // The index is p times the count, truncated and capped at the last; with 240 samples p99 reads
    // index 237 and p50 index 120.
    auto pct = [&](double p)
    { return late[std::min(late.size() - 1, static_cast<size_t>(p * late.size()))]; };
    const auto over = std::count_if(late.begin(), late.end(), [](double v) { return v > 100.0; });
    const auto early = std::count_if(late.begin(), late.end(), [](double v) { return v < 0.0; });
    std::printf("  %-44s p50 %7.1f us  p99 %7.1f us  max %7.1f us  p99/goal %5.2f  cpu %.2f s/s  errors %d  "
                "over goal %d  early %d (earliest %.1f us)\n",
                method.label, pct(0.5), pct(0.99), late.back(), pct(0.99) / 100.0, cpu, errors, int(over),
                int(early), late.front());
    // When the variable is set, prints the largest eight values, or all of them if there are
    // fewer.
    if (std::getenv("TESSALY_BENCH_DETAIL"))
        for (size_t i = late.size() > 8 ? late.size() - 8 : 0; i < late.size(); ++i)
            std::printf("    %.1f\n", late[i]);
}

} // namespace

int main(int argc, char** argv)
{
    // At least 10 waits; the default of 240 is four seconds of 60 Hz blanks.
    const int waits = argc > 1 ? std::max(10, std::atoi(argv[1])) : 240;
    EnsureBaseKitStrings();
    auto* context = new MapContext();
    bench::MonotonicClock clock;
    qzxSetRealtimeClock(&clock);
    BackendOptions options;
    options.name = "offscreen";
    std::string error;
    CDisplayPlatform::SetBackend(CreateDisplayBackend(options, error));
    CDisplayPlatform::ForceSystemBranch(false);

    // Only the last entry sets synthesized; the third asks for synthesis through its
    // SynthesizeVBlanks override instead.
    const Method methods[] = {
        {"legacy status polling (DX7, detected)", "DX7", {}, false},
        {"kernel events and model (DX7C, kernel only)", "DX7C", {{"VerticalBlankDx7", "0"}}, false},
        {"kernel model, due blanks synthesized",
         "DX7C",
         {{"VerticalBlankDx7", "0"}, {"SynthesizeVBlanks", "1"}},
         false},
        {"target blank count (DX11N, target only)", "DX11N", {{"VerticalBlankKernel", "0"}}, false},
        {"synthesized from the period (DX7)", "DX7", {}, true},
    };
    auto runAll = [&](const char* label)
    {
        std::printf(
            "WaitForVerticalBlank on the simulated 60 Hz source, %s, %d waits each; lateness after the "
            "blank (goal p99 <= 100 us):\n",
            label, waits);
        for (const Method& m : methods)
        {
            // Reset before every method so that no method inherits compat state from the one
            // before.
            CDisplayPlatform::SetCompatApplied(false);
            // The model reads its synthesis switch once per process.
            CKernelBlankRecorder::ResetSynthesizeFlag();
            Run(*context, m, waits);
        }
    };
    runAll("normal priority");
    sched_param param{};
    param.sched_priority = 10;
    // Raises the whole process to SCHED_FIFO priority 10 and repeats every method; if the call
    // fails, only the normal-priority figures appear.
    if (sched_setscheduler(0, SCHED_FIFO, &param) == 0)
        runAll("SCHED_FIFO 10");
    else
        std::printf("SCHED_FIFO not permitted here: no realtime figure\n");

    // Releases the device list, managers and objects before the clock and backend are unset.
    ReleaseDisplayDeviceList();
    CDevice::ReleaseDeviceManager();
    CTaskScheduleManager::ReleaseGlobal();
    CEventManager::DeleteInstance();
    CRteObject::ReleaseAll();
    qzxSetRealtimeClock(nullptr);
    CDisplayPlatform::SetBackend(nullptr);
    return 0;
}
