// The cost of one script call into a module, a Long property read through RuntimeCallback, beside the
// same read as a direct C++ call. The script loop is measured with and without the read, so that the
// read's own cost is the difference; the ratio to the direct call is printed after the table.
#include "bench/quill/counter_module.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace
{

constexpr int32_t kReads = 200000; // property reads per run of the script

__attribute__((noinline)) int32_t ReadValue(const quillbench::Counter* counter)
{
    return counter->value;
}

void BM_DirectCall(benchmark::State& state)
{
    quillbench::Counter counter;
    counter.value = 3;
    const quillbench::Counter* target = &counter;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(target);
        benchmark::DoNotOptimize(ReadValue(target));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectCall);

// The module's RuntimeCallback called straight with a filled argument block: the slot protocol's
// share of a script's property read, without the virtual machine.
void BM_RuntimeCallback(benchmark::State& state)
{
    quillbench::Counter counter;
    counter.value = 3;
    QzvmRuntimeCallbackFn callback = quillbench::CounterModule().runtimeCallback;
    qzVARIANT slots[2]{};
    QzvmArgBlock block{slots, 1, nullptr, nullptr};
    for (auto _ : state)
    {
        slots[0] = qzVARIANT{};
        slots[1].type = QZVT_OBJECT;
        slots[1].objVal = &counter;
        callback(nullptr, quillbench::kCounterValueGet, 1, &block);
        benchmark::DoNotOptimize(slots[0].lVal);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RuntimeCallback);

// One engine instance with the Counter module and a compiled script, run once per benchmark iteration.
class ScriptRunner
{
public:
    explicit ScriptRunner(const std::string& body)
    {
        if (!Instance())
            return;
        std::string source = "Sub Main()\n"
                             "    Dim c As New Counter, i As Long, v As Long, k As Long\n"
                             "    c.Value = 3\n"
                             "    k = 3\n"
                             "    For i = 1 To " +
                             std::to_string(kReads) + "\n        " + body + "\n    Next i\nEnd Sub\n";
        QzvmCompileRequest request{};
        request.version = 1;
        request.size = sizeof request;
        request.source = source.c_str();
        request.instance = Instance();
        request.flags = QZCR_QUIET;
        if (QzvmCompile(&request) != 0)
            return;
        m_script = QzvmCreateScript(Instance(), request.code, nullptr, nullptr, 0);
        QzvmFreeCode(request.code);
        QzvmEntry entry{};
        std::strcpy(entry.name, "Main");
        if (m_script)
            m_thread = QzvmCreateThread(m_script, &entry, QZTC_PROCEDURE, nullptr);
    }
    ~ScriptRunner() { QzvmDestroyScript(m_script); }

    bool Ready() const { return m_thread != nullptr; }
    int32_t Run() { return QzvmRunThread(m_thread); }

private:
    static qzHINSTANCE Instance()
    {
        static qzHINSTANCE instance = quill::CreateInstanceWithModules({quillbench::CounterModule()});
        return instance;
    }

    qzHSCRIPT m_script = nullptr;
    qzHTHREAD m_thread = nullptr;
};

void RunScript(benchmark::State& state, const char* body)
{
    ScriptRunner runner(body);
    if (!runner.Ready())
    {
        state.SkipWithError("the script did not compile");
        return;
    }
    for (auto _ : state)
        if (runner.Run() != 0)
        {
            state.SkipWithError("the script ended with an error");
            return;
        }
    state.SetItemsProcessed(state.iterations() * kReads);
}

void BM_ScriptLoopBaseline(benchmark::State& state)
{
    RunScript(state, "v = k");
}
BENCHMARK(BM_ScriptLoopBaseline)->Unit(benchmark::kMillisecond);

void BM_ScriptPropertyRead(benchmark::State& state)
{
    RunScript(state, "v = c.Value");
}
BENCHMARK(BM_ScriptPropertyRead)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per item so that the ratio can be printed once all have run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            double items = run.counters.count("items_per_second") ? run.counters.at("items_per_second").value : 0;
            if (items > 0)
                m_nsPerItem[run.run_name.function_name] = 1e9 / items;
        }
    }

    void PrintRatio() const
    {
        auto find = [this](const char* name) {
            auto it = m_nsPerItem.find(name);
            return it == m_nsPerItem.end() ? 0.0 : it->second;
        };
        double direct = find("BM_DirectCall");
        double callback = find("BM_RuntimeCallback");
        double baseline = find("BM_ScriptLoopBaseline");
        double read = find("BM_ScriptPropertyRead");
        if (direct <= 0 || read <= 0)
            return;
        double net = read - baseline;
        std::printf("\nDirect C++ call:            %8.2f ns\n", direct);
        std::printf("RuntimeCallback, no VM:     %8.2f ns  = %.0f x the direct call\n", callback,
                    callback / direct);
        std::printf("Script loop pass, no read:  %8.2f ns\n", baseline);
        std::printf("Script loop pass with read: %8.2f ns\n", read);
        std::printf("One module property read:   %8.2f ns  = %.0f x the direct call\n", net, net / direct);
    }

private:
    std::map<std::string, double> m_nsPerItem;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
