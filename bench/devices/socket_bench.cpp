// From a byte that a loopback peer sends to the socket device until the
// armed mask is offered its response, while the script thread yields
// without pause: the reader thread's wake-up, the hand-over through the raw
// input queue and the yield pass that delivers it. Compared in the same run
// with the peer's bare wake-up: the same byte received by a thread blocked
// in recv. Reported as p50 and p99 in microseconds and their ratios, with
// the cost of one idle yield pass for scale.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "devices/socket/socket_device.h"
#include "devices/socket/tests/support/loopback_peer.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_devices/fake_input_device.h"

namespace
{

using Clock = std::chrono::steady_clock;

void NoTasks() {}

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double Percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto at = static_cast<size_t>(p * static_cast<double>(samples.size() - 1));
    return samples[at];
}

void Report(benchmark::State& state, const std::vector<double>& samplesUs, const char* prefix)
{
    state.counters[std::string(prefix) + "p50_us"] = Percentile(samplesUs, 0.5);
    state.counters[std::string(prefix) + "p99_us"] = Percentile(samplesUs, 0.99);
}

// The peer's bare wake-up: a byte over a loopback TCP connection to a thread
// blocked in recv.
std::vector<double> BareWakeUps(int count)
{
    wirekit_test::LoopbackTcpServer server;
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(server.Port()));
    connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    server.Accept();
    std::atomic<int64_t> receivedAt{0};
    std::atomic<int> received{0};
    std::thread reader(
        [&]
        {
            uint8_t byte = 0;
            while (recv(client, &byte, 1, 0) == 1)
            {
                receivedAt.store(NowNs(), std::memory_order_release);
                received.fetch_add(1, std::memory_order_release);
            }
        });
    std::vector<double> samples;
    for (int i = 1; i <= count; ++i)
    {
        const int64_t sentAt = NowNs();
        server.Send({'A'});
        while (received.load(std::memory_order_acquire) < i)
        {
        }
        samples.push_back(static_cast<double>(receivedAt.load(std::memory_order_acquire) - sentAt) / 1000.0);
    }
    shutdown(client, SHUT_RDWR);
    reader.join();
    close(client);
    return samples;
}

void BM_SocketByteToArmedMask(benchmark::State& state)
{
    EnsureBaseKitStrings();
    tessaly::FakeClock clock;
    clock.SetAdvancePerRead(1);
    qzxSetRealtimeClock(&clock);
    ResetRteYieldState();
    RteYieldHooks hooks;
    hooks.updateTasks = &NoTasks;
    SetRteYieldHooks(hooks);
    {
        wirekit_test::LoopbackTcpServer server;
        auto* device = new CSocketDevice();
        device->SetName("Wire");
        CSocketDeviceInfo info;
        info.Server = "127.0.0.1";
        info.Port = server.Port();
        device->SetDeviceInfo(info);
        if (device->Open() != 0 || !server.Accept())
        {
            state.SkipWithError("no loopback connection");
            return;
        }
        std::atomic<int> handed{0};
        int64_t seenAt = 0;
        auto* mask = new tessaly::FakeInputMask();
        mask->SetOnPoll(
            [&](tessaly::FakeInputMask&, CResponseData* response)
            {
                if (!response)
                    return;
                seenAt = NowNs();
                handed.fetch_add(1, std::memory_order_release);
            });
        device->ArmInputMask(mask);

        // One idle pass of the yield loop, for scale.
        constexpr int kPasses = 20000;
        const int64_t passStart = NowNs();
        for (int i = 0; i < kPasses; ++i)
            RteYield(true);
        state.counters["yield_pass_us"] = static_cast<double>(NowNs() - passStart) / kPasses / 1000.0;

        std::vector<double> samples;
        int expected = 0;
        for (auto _ : state)
        {
            ++expected;
            const int64_t sentAt = NowNs();
            server.Send({'A'});
            while (handed.load(std::memory_order_acquire) < expected)
                RteYield(true);
            const double ns = static_cast<double>(seenAt - sentAt);
            samples.push_back(ns / 1000.0);
            state.SetIterationTime(ns * 1e-9);
        }
        const std::vector<double> bare = BareWakeUps(static_cast<int>(samples.size()));
        Report(state, samples, "mask_");
        Report(state, bare, "bare_");
        state.counters["ratio_p50"] = Percentile(samples, 0.5) / std::max(Percentile(bare, 0.5), 1e-3);
        state.counters["ratio_p99"] = Percentile(samples, 0.99) / std::max(Percentile(bare, 0.99), 1e-3);
        device->DisarmInputMask(mask);
        mask->Release();
        server.Hangup();
        device->Close();
        device->Release();
    }
    SetRteYieldHooks({});
    CDevice::ReleaseDeviceManager();
    CTaskScheduleManager::ReleaseGlobal();
    CEventManager::DeleteInstance();
    CRteObject::ReleaseAll();
    qzxSetRealtimeClock(nullptr);
}
BENCHMARK(BM_SocketByteToArmedMask)->UseManualTime()->Iterations(2000);

} // namespace

BENCHMARK_MAIN();
