// The network-time clock: what one read costs next to a raw
// clock_gettime(CLOCK_MONOTONIC_RAW), and how far the clock is from a chrony
// server on loopback after it ran for 10 s (mean offset and its spread over
// direct exchanges, in microseconds).
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "clocks/NetTimeKit/sntp_clock.h"
#include "clocks/NetTimeKit/sntp_exchange.h"
#include "clocks/NetTimeKit/tests/peer/chrony_server.h"

namespace
{

// The baseline for the clock reads: one raw monotonic read per iteration, kept alive by
// DoNotOptimize.
void RawClockGettime(benchmark::State& state)
{
    timespec now{};
    for (auto _ : state)
    {
        clock_gettime(CLOCK_MONOTONIC_RAW, &now);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(RawClockGettime);

void ClientNtpTime(benchmark::State& state)
{
    CSNTPClient client(SntpClientSettings{});
    // The time base is set by hand from the client's current counter value, so GetNtpTime can be
    // timed without any exchange with a server.
    client.SetTimeBase({uint64_t{3'976'000'000} << 24, client.CounterValue(), 10'000'000, 0});
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(client.GetNtpTime());
    }
}
BENCHMARK(ClientNtpTime);

// The clock's read as scripts and devices make it, synchronised to chrony.
void ClockReadAndOffsetAgainstChrony(benchmark::State& state)
{
    CChronyServer server;
    // If chronyd cannot be started, the benchmark is skipped and no counters are reported.
    if (!server.Start())
    {
        state.SkipWithError("chronyd could not be started");
        return;
    }
    // The client's settings file goes into a "client" subfolder of the server's folder. It points
    // at loopback on the server's port, with Log=0.
    const std::filesystem::path folder = server.GetFolder() / "client";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "NetTimeKit.ini")
        << "[General]\nIP=127.0.0.1\nPort=" << server.GetPort() << "\nLog=0\n";
    SntpClockEnvironment environment;
    environment.moduleSettingsFile = folder / "NetTimeKit.ini";
    environment.logFolder = folder;
    CSNTPCClockWrapper clock(environment);
    clock.Init();
    // Init comes before Start, and teardown below runs in reverse order: Stop, then UnInit, then
    // the server.
    clock.Start();

    uint64_t reads = 0;
    // Only this loop is timed. Because of Iterations(20'000'000), it makes exactly twenty million
    // reads, and the sleep and the offset bursts after it fall outside the measured time.
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(clock.GetTimeMicrosec());
        ++reads;
    }

    // Let the discipline work for 10 s, then measure the offset directly.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    CSNTPClient& client = *clock.GetClient();
    CUdpSntpTransport transport;
    // A separate exchange on a fresh UDP transport drives the clock's own client against the same
    // server.
    CSntpExchange exchange(client, transport, 50);
    exchange.Open("127.0.0.1", server.GetPort());
    std::vector<double> offsets;
    // There are 50 bursts, 20 ms apart. A failed burst adds no sample, so "samples" can be below
    // 50.
    for (int i = 0; i < 50; ++i)
    {
        SntpBurst burst;
        if (exchange.Burst(burst))
        {
            const CSntpSample& best = burst.records[ChooseBestRecord(burst.records)];
            offsets.push_back(sntp::MicrosecondsFromUnits(static_cast<double>(best.Offset())));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    double mean = 0;
    for (double o : offsets)
    {
        mean += o;
    }
    // If no burst succeeded, the division is by 1, and the mean stays 0.
    mean /= offsets.empty() ? 1 : static_cast<double>(offsets.size());
    double spread = 0;
    for (double o : offsets)
    {
        spread += (o - mean) * (o - mean);
    }
    // This is the sample standard deviation over n-1. For offsets 10 and 14, the mean is 12, the
    // squares sum to 8, and the result is sqrt(8), about 2.83. With fewer than two samples it is
    // 0.
    spread = offsets.size() > 1 ? std::sqrt(spread / static_cast<double>(offsets.size() - 1)) : 0;
    // The statistics are read while the clock is still running, before Stop and UnInit.
    const CSntpStatistics stats = client.GetStatistics();
    clock.Stop();
    clock.UnInit();
    server.Stop();

    state.counters["offset_mean_us"] = mean;
    state.counters["offset_stdev_us"] = spread;
    state.counters["samples"] = static_cast<double>(offsets.size());
    state.counters["polls"] = static_cast<double>(stats.sampleCount);
    state.counters["udp_timeouts"] = stats.udpTimeouts;
    state.counters["mean_round_trip_us"] = stats.meanRoundTrip;
    benchmark::DoNotOptimize(reads);
}
BENCHMARK(ClockReadAndOffsetAgainstChrony)->Iterations(20'000'000)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
