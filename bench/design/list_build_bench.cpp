// Building a list of N levels must cost time in proportion to N: each level
// interns its name in the module's name table. Builds lists of 100,000 and
// 200,000 levels (names the table has not met before, as a fresh run meets
// them) and reports the time per level of each and the ratio of the whole
// builds (goal: about 2, linear); the same for the string cache alone; and
// a list of 1,000,000 levels against 100,000 (goal: about 10). Times are the
// thread's processor time.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "common/string_cache.h"
#include "design/lists/design_state.h"
#include "design/lists/factor.h"

namespace
{
int g_run = 0;

// The build's own processor time: on a shared machine the wall clock also
// counts the time other programs had the processor.
double ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double BuildListNs(int levels)
{
    const std::string prefix = "R" + std::to_string(++g_run) + "L";
    const double start = ThreadCpuNs();
    CFactor* list = new CListObject;
    list->InitList("Build" + std::to_string(g_run));
    list->AddAttrib("Stimulus");
    for (int i = 0; i < levels; ++i)
    {
        list->AddLevel(prefix + std::to_string(i));
        list->SetAttrib(i, "Stimulus", "word");
    }
    const double ns = ThreadCpuNs() - start;
    list->Shutdown();
    list->Release();
    return ns;
}

double InternNs(int texts)
{
    const double start = ThreadCpuNs();
    CCaseInsStringCache cache;
    for (int i = 0; i < texts; ++i)
        benchmark::DoNotOptimize(cache.Add("Level" + std::to_string(i)));
    return ThreadCpuNs() - start;
}

// Builds of 100,000 and of `large` items, interleaved; the ratio of the
// whole builds is large / 100,000 when the build is linear.
template <class F> void Ratio(benchmark::State& state, F build, const char* unit, int large = 200000)
{
    constexpr int kSmall = 100000;
    double small = 0, big = 0;
    for (auto _ : state)
    {
        small += build(kSmall);
        big += build(large);
    }
    const double n = static_cast<double>(state.iterations());
    const std::string tag = large == 1000000 ? "1M" : std::to_string(large / 1000) + "k";
    state.counters[std::string(unit) + "_ns_100k"] = small / n / kSmall;
    state.counters[std::string(unit) + "_ns_" + tag] = big / n / large;
    state.counters["ratio_" + tag + "_to_100k"] = small > 0 ? big / small : 0;
    state.counters["linear_ratio"] = static_cast<double>(large) / kSmall;
}

void BM_ListOfNLevels(benchmark::State& state)
{
    Ratio(state, BuildListNs, "level");
}
BENCHMARK(BM_ListOfNLevels)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StringCacheOfNTexts(benchmark::State& state)
{
    Ratio(state, InternNs, "text");
}
BENCHMARK(BM_StringCacheOfNTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

// A list of a million levels: linear means a ratio near 10 to 100,000.
void BM_ListOfAMillionLevels(benchmark::State& state)
{
    Ratio(state, BuildListNs, "level", 1000000);
}
BENCHMARK(BM_ListOfAMillionLevels)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace

BENCHMARK_MAIN();
