// A list sample's cost: a 10,000-level list whose every level nests a list
// and whose values refer to other attributes, run whole, per sample, next
// to the cost of one pass of the yield loop measured in the same run. The
// goal: a sample costs well under 1% of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "core/object/basekit_strings.h"
#include "core/runtime/device.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/runtime/yield.h"
#include "design/lists/context.h"
#include "design/lists/design_state.h"
#include "design/lists/factor.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_devices/fake_input_device.h"

namespace
{
constexpr int kLevels = 10000;

void ResolvingProcedure(const std::string&, CContext* context, qzHTHREAD)
{
    std::string value;
    context->GetAttrib("Prompt", value, 1);
    benchmark::DoNotOptimize(value);
}

void NoTasks() {}

// Nanoseconds of one full pass of the yield loop on a fake clock, with ten
// open, idle input devices to poll (as a run with a keyboard, a mouse and
// response boxes has).
double YieldPassNs()
{
    tessaly::FakeClock clock;
    clock.SetAdvancePerRead(1);
    EnsureBaseKitStrings();
    qzxSetRealtimeClock(&clock);
    ResetRteYieldState();
    std::vector<tessaly::FakeInputDevice*> devices;
    for (int i = 0; i < 10; ++i)
    {
        auto* device = new tessaly::FakeInputDevice();
        device->SetName("Device" + std::to_string(i + 1));
        device->Open();
        devices.push_back(device);
    }
    RteYieldHooks hooks;
    hooks.updateTasks = &NoTasks;
    SetRteYieldHooks(hooks);
    constexpr int kPasses = 200000;
    for (int i = 0; i < 1000; ++i)
        RteYield(true);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPasses; ++i)
        RteYield(true);
    const auto end = std::chrono::steady_clock::now();
    SetRteYieldHooks({});
    CDevice::ReleaseDeviceManager();
    qzxSetRealtimeClock(nullptr);
    return std::chrono::duration<double, std::nano>(end - start).count() / kPasses;
}

void BM_ListSampleWithNestingAndReferences(benchmark::State& state)
{
    const double yieldNs = YieldPassNs();
    designkit::SetProcedureRunner(&ResolvingProcedure);
    CFactor* inner = new CListObject;
    inner->InitList("BenchInner");
    inner->AddAttrib("Side");
    for (int i = 1; i <= 4; ++i)
    {
        inner->AddLevel(std::to_string(i));
        inner->SetAttrib(i - 1, "Side", i % 2 ? "left" : "right");
    }
    CFactor* list = new CListObject;
    list->InitList("BenchList");
    for (const char* name : {"Stimulus", "Condition", "CorrectAnswer", "Prompt"})
        list->AddAttrib(name);
    for (int i = 0; i < kLevels; ++i)
    {
        list->AddLevel(std::to_string(i + 1));
        list->SetAttrib(i, "Stimulus", "word" + std::to_string(i));
        list->SetAttrib(i, "Condition", i % 2 ? "congruent" : "incongruent");
        list->SetAttrib(i, "CorrectAnswer", i % 3 ? "f" : "j");
        list->SetAttrib(i, "Prompt", "[Stimulus] on the [Side]: press [CorrectAnswer]");
        list->SetNested(i, "BenchInner");
        list->SetProc(i, "Trial");
    }
    CContext* context = new CContext;
    int64_t samples = 0;
    double elapsedNs = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        list->Run(context, nullptr);
        elapsedNs +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        samples += kLevels;
    }
    const double sampleNs = samples ? elapsedNs / static_cast<double>(samples) : 0;
    state.counters["sample_ns"] = sampleNs;
    state.counters["yield_pass_ns"] = yieldNs;
    // The comparison with the peer, and the share of a 60 Hz frame.
    state.counters["sample_per_yield_pass"] = yieldNs > 0 ? sampleNs / yieldNs : 0;
    state.counters["frame_pct"] = sampleNs / (1e9 / 60.0) * 100.0;
    state.SetItemsProcessed(samples);
    designkit::SetProcedureRunner(nullptr);
    context->Shutdown();
    context->Release();
    list->Shutdown();
    list->Release();
    inner->Shutdown();
    inner->Release();
    CTaskScheduleManager::ReleaseGlobal();
}
BENCHMARK(BM_ListSampleWithNestingAndReferences)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

BENCHMARK_MAIN();
