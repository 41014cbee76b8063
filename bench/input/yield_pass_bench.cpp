// The yield pass with ten open, idle input devices, in interleaved rounds
// with a bare clock_gettime(CLOCK_MONOTONIC) as the machine's yardstick:
// the median round per pass (without and with the task schedule, and with
// one armed mask), its ratio to the 150 ns goal and to the yardstick.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/interleaved_timing.h"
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

// Each printed median is divided by this value to give its multiple of the goal: a 300 ns pass
// prints as 2.00x.
constexpr double kGoalNs = 150.0;

// Installed as the updateTasks hook, this empty function takes the task schedule's update out of
// the pass being timed.
void NoTasks() {}

// Returns nanoseconds per RteYield pass, which is the timed microseconds times 1000 over the pass
// count: 3000 us for 20000 passes gives 150 ns.
double NsPerPass(int passes, bool tasks)
{
    RteYieldHooks hooks;
    // With tasks set, the hook keeps the value a default-constructed RteYieldHooks gives it.
    if (!tasks)
        hooks.updateTasks = &NoTasks;
    SetRteYieldHooks(hooks);
    const double us = bench::TimeOnce(
        [&]
        {
            for (int i = 0; i < passes; ++i)
                RteYield(true);
        });
    // Restoring a default-constructed hook set keeps this measurement's choice out of the next one
    // and out of the teardown.
    SetRteYieldHooks({});
    return us * 1000.0 / passes;
}

double NsPerGettime(int calls)
{
    // The volatile sink uses every result, so the compiler cannot drop the clock_gettime calls as
    // unused.
    volatile long sink = 0;
    const double us = bench::TimeOnce(
        [&]
        {
            timespec now{};
            for (int i = 0; i < calls; ++i)
            {
                clock_gettime(CLOCK_MONOTONIC, &now);
                sink = sink + now.tv_nsec;
            }
        });
    return us * 1000.0 / calls;
}

} // namespace

int main(int argc, char** argv)
{
    // A round count given on the command line is raised to at least 5: "3" and an unparsable "abc"
    // (atoi gives 0) both become 5. Without an argument there are 101 rounds.
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 101;
    constexpr int kPasses = 20000;
    EnsureBaseKitStrings();
    // Every read of this fake clock advances it by 1, and it is installed as the real-time clock
    // before the yield state is reset and the devices are opened.
    FakeClock clock;
    clock.SetAdvancePerRead(1);
    qzxSetRealtimeClock(&clock);
    ResetRteYieldState();
    std::vector<FakeInputDevice*> devices;
    // Ten devices are opened, named Device1 to Device10.
    for (int i = 0; i < 10; ++i)
    {
        auto* device = new FakeInputDevice();
        device->SetName("Device" + std::to_string(i + 1));
        device->Open();
        devices.push_back(device);
    }
    std::vector<double> idle, withTasks, armed, yardstick;
    auto* mask = new FakeInputMask();
    // Each round measures all four cases back to back, so a change in machine speed during the run
    // touches every case alike.
    for (int r = 0; r < rounds; ++r)
    {
        yardstick.push_back(NsPerGettime(kPasses));
        idle.push_back(NsPerPass(kPasses, false));
        withTasks.push_back(NsPerPass(kPasses, true));
        // The mask is armed on the first device only for the armed measurement. It is disarmed
        // again so that the next round's idle and task passes see no mask.
        devices[0]->ArmInputMask(mask);
        armed.push_back(NsPerPass(kPasses, false));
        devices[0]->DisarmInputMask(mask);
    }
    // With 101 samples, Median sorts them and takes index 50.
    const double y = bench::Median(yardstick);
    std::printf("yield pass, 10 open idle input devices, %d interleaved rounds of %d passes (median ns):\n",
                rounds, kPasses);
    std::printf("  clock_gettime(CLOCK_MONOTONIC) %7.1f ns (yardstick)\n", y);
    auto line = [&](const char* what, const std::vector<double>& v)
    {
        const double m = bench::Median(v);
        // A 300 ns median against a 20 ns yardstick prints 15.00x clock_gettime.
        std::printf("  %-30s %7.1f ns  %.2fx the %.0f ns goal  %.2fx clock_gettime\n", what, m, m / kGoalNs,
                    kGoalNs, m / y);
    };
    line("idle pass", idle);
    line("idle pass with task schedule", withTasks);
    line("one armed mask", armed);

    // The managers and objects are released first. The fake clock, which is local to main, is
    // detached before main returns.
    CDevice::ReleaseDeviceManager();
    CTaskScheduleManager::ReleaseGlobal();
    CEventManager::DeleteInstance();
    CRteObject::ReleaseAll();
    qzxSetRealtimeClock(nullptr);
    return 0;
}
