// Building a list of N levels must cost time in proportion to N: each level
// interns its name in the module's name table. Builds lists of 100,000 and
// 200,000 levels (names the table has not met before, as a fresh run meets
// them) and reports the time per level of each and the ratio of the whole
// builds (goal: about 2, linear); the same for the string cache alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "common/string_cache.h"
#include "design/lists/design_state.h"
#include "design/lists/factor.h"

namespace
{
int g_run = 0;

double BuildListNs(int levels)
{
    const std::string prefix = "R" + std::to_string(++g_run) + "L";
    const auto start = std::chrono::steady_clock::now();
    CFactor* list = new CListObject;
    list->InitList("Build" + std::to_string(g_run));
    list->AddAttrib("Stimulus");
    for (int i = 0; i < levels; ++i)
    {
        list->AddLevel(prefix + std::to_string(i));
        list->SetAttrib(i, "Stimulus", "word");
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    list->Shutdown();
    list->Release();
    return ns;
}

double InternNs(int texts)
{
    const auto start = std::chrono::steady_clock::now();
    CCaseInsStringCache cache;
    for (int i = 0; i < texts; ++i)
        benchmark::DoNotOptimize(cache.Add("Level" + std::to_string(i)));
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

template <class F> void Ratio(benchmark::State& state, F build, const char* unit)
{
    double small = 0, large = 0;
    for (auto _ : state)
    {
        small += build(100000);
        large += build(200000);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters[std::string(unit) + "_ns_100k"] = small / n / 100000;
    state.counters[std::string(unit) + "_ns_200k"] = large / n / 200000;
    state.counters["ratio_200k_to_100k"] = small > 0 ? large / small : 0;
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
} // namespace

BENCHMARK_MAIN();
