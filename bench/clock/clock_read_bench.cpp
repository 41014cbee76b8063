// What one reading of the primary realtime clock (CQPClock, microseconds)
// costs next to a bare clock_gettime(CLOCK_MONOTONIC), and next to the raw
// clock the counter reads: rounds of each, interleaved so that the machine's
// load weighs on all alike; the median round per reading and the ratios.
// Goal: the clock's read at most 1.0x clock_gettime(CLOCK_MONOTONIC). The
// floor of any clock that converts the counter is shown too: the raw clock
// read and turned into microseconds by one multiplication, nothing else (the
// system call's ordered time-stamp read waits for the work before it, so the
// conversion's few cycles are not hidden behind the next call).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/interleaved_timing.h"
#include "clocks/TickKit/qp_clock.h"

namespace
{

volatile uint64_t g_sink = 0;

template <class F> double NsPerCall(int calls, F&& f)
{
    return bench::TimeOnce(
               [&]
               {
                   uint64_t sum = 0;
                   for (int i = 0; i < calls; ++i)
                       sum += f();
                   g_sink = sum;
               }) *
           1000.0 / calls;
}

uint64_t Gettime(clockid_t id)
{
    timespec now{};
    clock_gettime(id, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 101;
    constexpr int kCalls = 20000;
    CQPClock clock;
    clock.Init();
    clock.Start();
    std::vector<double> qp, mono, raw, floor, ratio;
    volatile double perTick = 0.1;
    const double factor = perTick;
    for (int r = 0; r < rounds; ++r)
    {
        const double m = NsPerCall(kCalls, [] { return Gettime(CLOCK_MONOTONIC); });
        const double q = NsPerCall(kCalls, [&] { return clock.GetTimeMicrosec(); });
        const double w = NsPerCall(kCalls, [] { return Gettime(CLOCK_MONOTONIC_RAW); });
        const double f = NsPerCall(
            kCalls,
            [&]
            {
                const double us =
                    static_cast<double>(static_cast<int64_t>(Gettime(CLOCK_MONOTONIC_RAW) / 100)) * factor;
                return static_cast<uint64_t>(us);
            });
        floor.push_back(f);
        mono.push_back(m);
        qp.push_back(q);
        raw.push_back(w);
        ratio.push_back(q / m);
    }
    const double q = bench::Median(qp), m = bench::Median(mono), w = bench::Median(raw),
                 fl = bench::Median(floor);
    std::printf("clock read, %d interleaved rounds of %d calls (median ns per call):\n", rounds, kCalls);
    std::printf("  clock_gettime(CLOCK_MONOTONIC)      %7.1f ns\n", m);
    std::printf("  clock_gettime(CLOCK_MONOTONIC_RAW)  %7.1f ns\n", w);
    std::printf("  raw clock converted to us (floor)   %7.1f ns  %.2fx CLOCK_MONOTONIC\n", fl, fl / m);
    std::printf("  CQPClock::GetTimeMicrosec           %7.1f ns  %.2fx the floor\n", q, q / fl);
    std::printf("  ratio to CLOCK_MONOTONIC: %.2fx of medians, median of rounds %.2fx (goal <= 1.0x); "
                "to CLOCK_MONOTONIC_RAW %.2fx\n",
                q / m, bench::Median(ratio), q / w);
    return 0;
}
