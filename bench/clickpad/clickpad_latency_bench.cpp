// From a state byte arriving on the simulated box's pseudo-terminal to the
// response reaching an armed mask of the Clickpad device (the reader
// thread's wake-up, its decoding and ring, then the yield loop's poll), as
// p50 and p99. The peer in the same run is the bare wake-up: a thread
// blocked in poll on a pseudo-terminal reading the byte. The ratio of the
// two p99s says what the device adds to what the system itself costs.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/object/basekit_strings.h"
#include "core/runtime/device.h"
#include "core/runtime/event_manager.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/task_schedule_manager.h"
#include "core/runtime/yield.h"
#include "devices/clickpad/clickpad_device.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_devices/fake_input_device.h"
#include "tools/clickpad-sim/clickpad_box.h"

namespace
{

using Clock = std::chrono::steady_clock;

int64_t NowNs()
{
    return Clock::now().time_since_epoch().count();
}

double Percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const size_t i =
        std::min(samples.size() - 1, static_cast<size_t>(p * static_cast<double>(samples.size())));
    return samples[i];
}

void NoTasks() {}

// The peer: write one byte on a pseudo-terminal, a thread blocked in poll
// on the other side wakes and reads it. Microseconds per byte.
std::vector<double> BareWakeUps(int count)
{
    int master = -1;
    int slave = -1;
    std::vector<double> samples;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return samples;
    termios t{};
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    std::atomic<int64_t> readAt{0};
    std::atomic<int> received{0};
    std::thread reader(
        [&]
        {
            uint8_t byte = 0;
            for (int i = 0; i < count; ++i)
            {
                pollfd p{slave, POLLIN, 0};
                ::poll(&p, 1, 1000);
                if (::read(slave, &byte, 1) == 1)
                {
                    readAt = NowNs();
                    ++received;
                }
            }
        });
    for (int i = 0; i < count; ++i)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        const int before = received.load();
        const int64_t sentAt = NowNs();
        const uint8_t byte = static_cast<uint8_t>(i);
        if (::write(master, &byte, 1) != 1)
            break;
        while (received.load() == before)
        {
        }
        samples.push_back(static_cast<double>(readAt.load() - sentAt) / 1000.0);
    }
    reader.join();
    ::close(master);
    ::close(slave);
    return samples;
}

void BM_ClickpadByteToArmedMask(benchmark::State& state)
{
    EnsureBaseKitStrings();
    tessaly::FakeClock clock;
    clock.SetAdvancePerRead(1);
    qzxSetRealtimeClock(&clock);
    ResetRteYieldState();
    RteYieldHooks hooks;
    hooks.updateTasks = &NoTasks;
    SetRteYieldHooks(hooks);

    tessaly::sim::ClickpadBox box;
    ::setenv("TESSALY_COM31", box.DevicePath().c_str(), 1);
    auto* device = new CClickpadInputDevice();
    device->SetName("Box");
    device->SetCommPort(31);
    device->SetCollectionMode(3);
    device->Open();

    std::atomic<int> handed{0};
    int64_t seenAt = 0;
    auto* mask = new tessaly::FakeInputMask();
    mask->SetOnPoll(
        [&](tessaly::FakeInputMask&, CResponseData* response)
        {
            if (!response)
                return;
            seenAt = NowNs();
            handed.fetch_add(1);
        });
    device->ArmInputMask(mask);

    std::vector<double> samples;
    int expected = 0;
    uint8_t next = 0x01;
    for (auto _ : state)
    {
        // Longer than the debounce since the last change, so none is lost.
        const uint64_t sent = box.GetBytesSent();
        while (box.GetBytesSent() < sent + 8)
            RteYield(true);
        ++expected;
        box.SetState(next);
        next ^= 0x01;
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (handed.load() < expected && Clock::now() < deadline)
            RteYield(true);
        if (handed.load() < expected)
        {
            state.SkipWithError("a change never reached the mask");
            break;
        }
        const double us = static_cast<double>(seenAt - box.GetLastChangeSentNs()) / 1000.0;
        samples.push_back(us);
        state.SetIterationTime(us * 1e-6);
    }
    device->DisarmInputMask(mask);
    device->Close();
    device->Release();
    mask->Release();
    SetRteYieldHooks({});
    CDevice::ReleaseDeviceManager();
    CTaskScheduleManager::ReleaseGlobal();
    CEventManager::DeleteInstance();
    qzxSetRealtimeClock(nullptr);

    const std::vector<double> peer = BareWakeUps(static_cast<int>(std::max<size_t>(samples.size(), 200)));
    state.counters["p50_us"] = Percentile(samples, 0.50);
    state.counters["p99_us"] = Percentile(samples, 0.99);
    state.counters["wakeup_p50_us"] = Percentile(peer, 0.50);
    state.counters["wakeup_p99_us"] = Percentile(peer, 0.99);
    const double peerP99 = Percentile(peer, 0.99);
    state.counters["p99_ratio_to_wakeup"] = peerP99 > 0 ? Percentile(samples, 0.99) / peerP99 : 0;
}
BENCHMARK(BM_ClickpadByteToArmedMask)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
