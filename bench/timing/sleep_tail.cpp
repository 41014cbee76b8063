// The lateness of a bare clock_nanosleep: the floor under every sleeping
// wait of a run. Sleeps to absolute targets one period apart, for the
// given number of seconds, at SCHED_FIFO where permitted (as the script
// thread runs) or as it is, and prints the lateness in microseconds:
//   sleep_tail_bench [seconds] [period-us] [fifo-priority, 0: leave as is]
//   -> "policy=SCHED_FIFO n=... p50=... p99=... max=..."
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

int64_t Nanos(const timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

timespec FromNanos(int64_t ns)
{
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int64_t periodNs = (argc > 2 ? std::atoll(argv[2]) : 1000) * 1000;
    const int priority = argc > 3 ? std::atoi(argv[3]) : 11;
    const char* policy = "SCHED_OTHER";
    if (priority > 0)
    {
        sched_param param{};
        param.sched_priority = priority;
        if (sched_setscheduler(0, SCHED_FIFO, &param) == 0)
            policy = "SCHED_FIFO";
    }
    std::vector<int64_t> late;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t target = Nanos(now);
    const int64_t end = target + static_cast<int64_t>(seconds * 1e9);
    while (target < end)
    {
        target += periodNs;
        const timespec at = FromNanos(target);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        clock_gettime(CLOCK_MONOTONIC, &now);
        late.push_back((Nanos(now) - target) / 1000);
    }
    std::sort(late.begin(), late.end());
    auto at = [&](double q) { return late[std::min(late.size() - 1, static_cast<size_t>(q * late.size()))]; };
    std::printf("policy=%s n=%zu p50=%lld p99=%lld max=%lld\n", policy, late.size(),
                static_cast<long long>(at(0.5)), static_cast<long long>(at(0.99)),
                static_cast<long long>(late.back()));
    return 0;
}
