// From a key event injected into the system keyboard to its response
// offered to a mask armed on the keyboard device, while the script thread
// yields without pause: yield passes used (1 means the next pass delivered
// it) and microseconds, with p50 and p99 over the run. The peer is the
// input framework's own hand-over of a record queued on a fake device, the
// least any device can cost; the ratio of the two p50s is reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/object/basekit_strings.h"
#include "core/runtime/device.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/runtime/yield.h"
#include "devices/keys/keyboard_input_device.h"
#include "platform/input/input_sources.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_devices/fake_input_device.h"

using namespace tessaly;

namespace
{

void NoTasks() {}

struct Rig
{
    FakeClock clock;
    input::KeyboardSource source;
    CKeyboardInputDevice* keyboard = nullptr;
    FakeInputDevice* fake = nullptr;

    Rig()
    {
        EnsureBaseKitStrings();
        clock.SetAdvancePerRead(1);
        qzxSetRealtimeClock(&clock);
        ResetRteYieldState();
        RteYieldHooks hooks;
        hooks.updateTasks = &NoTasks;
        SetRteYieldHooks(hooks);
        keyboard = new CKeyboardInputDevice();
        keyboard->SetName("Keyboard");
        keyboard->SetSource(&source);
        keyboard->Open();
        fake = new FakeInputDevice();
        fake->SetName("Fake");
        fake->Open();
    }
    ~Rig()
    {
        SetRteYieldHooks({});
        CDevice::ReleaseDeviceManager();
        CTaskScheduleManager::ReleaseGlobal();
        CEventManager::DeleteInstance();
        CRteObject::ReleaseAll();
        qzxSetRealtimeClock(nullptr);
    }
};

struct Latencies
{
    std::vector<double> us;
    std::vector<int64_t> passes;

    static double Percentile(std::vector<double> v, double p)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size())))];
    }
    void Report(benchmark::State& state) const
    {
        std::vector<double> p(passes.begin(), passes.end());
        state.counters["us_p50"] = Percentile(us, 0.50);
        state.counters["us_p99"] = Percentile(us, 0.99);
        state.counters["passes_p50"] = Percentile(p, 0.50);
        state.counters["passes_p99"] = Percentile(p, 0.99);
        state.counters["passes_max"] = p.empty() ? 0 : *std::max_element(p.begin(), p.end());
    }
};

// Injects with inject(), yields until the armed mask was offered the
// response; one sample per iteration.
template <class Inject> Latencies Measure(benchmark::State& state, CInputDevice* device, Inject inject)
{
    Latencies result;
    result.us.reserve(1 << 20);
    result.passes.reserve(1 << 20);
    bool offered = false;
    auto* mask = new FakeInputMask();
    mask->SetOnPoll(
        [&](FakeInputMask&, CResponseData* response)
        {
            if (response)
                offered = true;
        });
    device->ArmInputMask(mask);
    bool press = true;
    for (auto _ : state)
    {
        offered = false;
        const auto start = std::chrono::steady_clock::now();
        inject(press);
        press = !press;
        int64_t passes = 0;
        while (!offered)
        {
            ++passes;
            RteYield(true);
        }
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(us * 1e-6);
        result.us.push_back(us);
        result.passes.push_back(passes);
    }
    device->DisarmInputMask(mask);
    result.Report(state);
    return result;
}

double g_fakeP50 = 0;

void BM_FakeDeviceRecordToArmedMask(benchmark::State& state)
{
    Rig rig;
    uint32_t n = 0;
    const Latencies l = Measure(state, rig.fake, [&](bool press) { rig.fake->Push('x', press, ++n); });
    g_fakeP50 = Latencies::Percentile(l.us, 0.5);
}
BENCHMARK(BM_FakeDeviceRecordToArmedMask)->UseManualTime();

void BM_InjectedKeyToArmedMask(benchmark::State& state)
{
    Rig rig;
    rig.keyboard->SetCollectionMode(3);
    const Latencies l = Measure(state, rig.keyboard, [&](bool press) { rig.source.Post(0x1E, press); });
    if (g_fakeP50 > 0)
        state.counters["p50_ratio_to_fake_device"] = Latencies::Percentile(l.us, 0.5) / g_fakeP50;
}
BENCHMARK(BM_InjectedKeyToArmedMask)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
