// The cost of one yield pass with ten open input devices and empty queues,
// and the latency from a record queued on a device thread to its response
// reaching an armed stand-in mask while the script thread yields without
// pause.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/object/basekit_strings.h"
#include "core/runtime/device.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/runtime/yield.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_devices/fake_input_device.h"

using namespace tessaly;

namespace
{

void NoTasks() {}

struct Rig
{
    FakeClock clock;
    std::vector<FakeInputDevice*> devices;

    explicit Rig(int deviceCount)
    {
        EnsureBaseKitStrings();
        clock.SetAdvancePerRead(1);
        qzxSetRealtimeClock(&clock);
        ResetRteYieldState();
        for (int i = 0; i < deviceCount; ++i)
        {
            auto* device = new FakeInputDevice();
            device->SetName("Device" + std::to_string(i + 1));
            device->Open();
            devices.push_back(device);
        }
    }
    ~Rig()
    {
        CDevice::ReleaseDeviceManager();
        CTaskScheduleManager::ReleaseGlobal();
        CEventManager::DeleteInstance();
        CRteObject::ReleaseAll();
        qzxSetRealtimeClock(nullptr);
    }
};

void BM_YieldPassTenIdleDevices(benchmark::State& state)
{
    Rig rig(10);
    RteYieldHooks hooks;
    if (state.range(0) == 0)
        hooks.updateTasks = &NoTasks;
    SetRteYieldHooks(hooks);
    for (auto _ : state)
        RteYield(true);
    SetRteYieldHooks({});
}
BENCHMARK(BM_YieldPassTenIdleDevices)->Arg(0)->Arg(1)->ArgName("taskSchedule");

void BM_YieldPassTenIdleDevicesOneArmedMask(benchmark::State& state)
{
    Rig rig(10);
    RteYieldHooks hooks;
    hooks.updateTasks = &NoTasks;
    SetRteYieldHooks(hooks);
    auto* mask = new FakeInputMask();
    rig.devices[0]->ArmInputMask(mask);
    for (auto _ : state)
        RteYield(true);
    SetRteYieldHooks({});
}
BENCHMARK(BM_YieldPassTenIdleDevicesOneArmedMask);

// A device thread queues one record when told; the script thread yields
// until the mask has it. The time runs from just before the record is
// queued to the mask's offer; the passes counted are those that began after
// the record was queued (1 means the next pass delivered it).
void BM_HandOverDeviceThreadToArmedMask(benchmark::State& state)
{
    Rig rig(10);
    RteYieldHooks hooks;
    hooks.updateTasks = &NoTasks;
    SetRteYieldHooks(hooks);
    FakeInputDevice* device = rig.devices[9];
    std::atomic<int64_t> passes{0};
    std::atomic<int> handed{0};
    std::atomic<int64_t> queuedAt{0};
    std::atomic<int64_t> queuedAtPass{0};
    int64_t seenAt = 0;
    int64_t passesAfterQueueing = 0;
    int64_t worstPasses = 0;
    auto* mask = new FakeInputMask();
    mask->SetOnPoll(
        [&](FakeInputMask&, CResponseData* response)
        {
            if (!response)
                return;
            seenAt = std::chrono::steady_clock::now().time_since_epoch().count();
            const int64_t used =
                passes.load(std::memory_order_relaxed) - queuedAtPass.load(std::memory_order_acquire);
            passesAfterQueueing += used;
            worstPasses = std::max(worstPasses, used);
            handed.fetch_add(1, std::memory_order_release);
        });
    device->ArmInputMask(mask);

    std::atomic<int> requests{0};
    std::atomic<bool> stop{false};
    std::thread producer(
        [&]
        {
            int done = 0;
            while (!stop.load(std::memory_order_acquire))
            {
                if (requests.load(std::memory_order_acquire) == done)
                    continue;
                ++done;
                queuedAtPass.store(passes.load(std::memory_order_acquire), std::memory_order_release);
                queuedAt.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                               std::memory_order_release);
                device->Push('x', true, 1);
            }
        });
    int expected = 0;
    for (auto _ : state)
    {
        ++expected;
        requests.store(expected, std::memory_order_release);
        while (handed.load(std::memory_order_acquire) < expected)
        {
            passes.fetch_add(1, std::memory_order_acq_rel);
            RteYield(true);
        }
        state.SetIterationTime(static_cast<double>(seenAt - queuedAt.load(std::memory_order_acquire)) * 1e-9);
    }
    stop.store(true);
    producer.join();
    state.counters["passes_after_queueing"] = static_cast<double>(passesAfterQueueing) / expected;
    state.counters["worst_passes"] = static_cast<double>(worstPasses);
    SetRteYieldHooks({});
}
BENCHMARK(BM_HandOverDeviceThreadToArmedMask)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
