// What logging a trial costs the script thread: the time of each
// CContext::Log call of a run of trials, each frame with the attributes a
// Stroop trial logs, written to a real file on the disk, with a short pause
// between trials as a run has. Reported as p50, p99 and the largest call, in
// microseconds. The log goes to $TESSALY_BENCH_DIR (default: the current
// folder), since a memory file system would hide the disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "design/datafile/data_file.h"
#include "design/lists/context.h"

namespace
{

constexpr int kTrials = 1000;

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

void BM_LogOneTrialFrame(benchmark::State& state)
{
    const char* dir = std::getenv("TESSALY_BENCH_DIR");
    const std::filesystem::path folder = std::filesystem::path(dir != nullptr ? dir : ".") /
                                         ("datafile-log-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // A data file is written only inside the run's data folder (the current
    // folder unless the run names one): the bench's folder is named as that
    // folder, as a run writing its data elsewhere does.
    ::setenv("Tessaly-DataPath", std::filesystem::absolute(folder).c_str(), 1);
    const auto pause = std::chrono::microseconds(state.range(0));
    std::vector<double> micros;
    micros.reserve(kTrials);
    for (auto _ : state)
    {
        CDataFile* file = new CDataFile();
        file->SetFilename("run.txt");
        file->Open();
        CContext* context = new CContext();
        context->SetDataFile(file);
        context->PushNewFrame();
        context->SetSessionValues("Stroop", 2026, 12, 14, 9, 0, 0);
        context->SetAttrib("Subject", "1", 0);
        context->SetAttrib("Session", "1", 0);
        context->LogHeader();
        for (int trial = 1; trial <= kTrials; ++trial)
        {
            context->PushNewFrame();
            context->SetAttrib("Procedure", "TrialProc", 0);
            context->SetAttrib("Trial", std::to_string(trial), 0);
            context->SetAttrib("Word", trial % 2 ? "RED" : "GREEN", 0);
            context->SetAttrib("Ink", trial % 3 ? "green" : "red", 0);
            context->SetAttrib("CorrectAnswer", "g", 0);
            for (const char* object : {"Fixation", "Stimulus", "Feedback"})
            {
                const std::string prefix = object;
                context->SetAttrib(prefix + ".OnsetTime", std::to_string(10000 + 1500 * trial), 0);
                context->SetAttrib(prefix + ".OnsetDelay", "0", 0);
                context->SetAttrib(prefix + ".DurationError", "0", 0);
                context->SetAttrib(prefix + ".RT", std::to_string(400 + trial % 200), 0);
                context->SetAttrib(prefix + ".RESP", "g", 0);
                context->SetAttrib(prefix + ".ACC", "1", 0);
            }
            const auto start = std::chrono::steady_clock::now();
            context->Log();
            const auto end = std::chrono::steady_clock::now();
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            context->PopFrame();
            std::this_thread::sleep_for(pause);
        }
        context->Log();
        file->Close();
        context->Shutdown();
        context->Release();
        file->Release();
    }
    std::filesystem::remove_all(folder);
    state.counters["p50_us"] = Percentile(micros, 0.50);
    state.counters["p99_us"] = Percentile(micros, 0.99);
    state.counters["max_us"] = *std::max_element(micros.begin(), micros.end());
    state.counters["frames"] = static_cast<double>(micros.size());
}

} // namespace

// The pause between trials in microseconds: none, and a short trial.
BENCHMARK(BM_LogOneTrialFrame)->Arg(0)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
