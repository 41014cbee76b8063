// Running a whole script without modules.
#include "quill/vm_run.h"

#include "quill/codegen.h"
#include "quill/vm.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace quill
{

namespace
{

class CapturingHost : public VmHost
{
public:
    explicit CapturingHost(std::FILE* stream) : m_stream(stream) {}
    void DebugPrint(std::u16string_view text, bool newline) override
    {
        std::string utf8 = Utf16ToUtf8(text);
        if (newline)
            utf8 += '\n';
        if (m_stream)
        {
            std::fwrite(utf8.data(), 1, utf8.size(), m_stream);
            if (newline)
                std::fflush(m_stream);
        }
        else
            output += utf8;
    }
    std::string output;

private:
    std::FILE* m_stream;
};

} // namespace

RunOutcome RunSource(std::string_view source, std::string_view fileName, std::FILE* stream)
{
    RunOutcome outcome;
    CompileOutput compiled = CompileSource(source);
    if (compiled.error)
    {
        const Diagnostic& d = *compiled.error;
        outcome.exitCode = 1;
        outcome.errorNumber = d.number;
        outcome.errorLine = d.line;
        outcome.diagnostic = std::string(fileName) + ":" + std::to_string(d.line) + ":" +
                             std::to_string(d.column) + ": error " + std::to_string(d.number) + ": " + d.text;
        return outcome;
    }
    int main = compiled.program->FindProc("Main");
    if (main < 0 || !compiled.program->procs[static_cast<size_t>(main)].params.empty())
    {
        outcome.exitCode = 1;
        outcome.diagnostic = std::string(fileName) + ": no Sub Main without arguments";
        return outcome;
    }
    CapturingHost host(stream);
    {
        ScriptState script(compiled.program);
        VmThread thread(script, host);
        if (!thread.Start(main, {}))
        {
            const VmError& e = thread.LastError();
            outcome.exitCode = 1;
            outcome.errorNumber = e.number;
            outcome.errorLine = e.line;
            outcome.diagnostic = std::string(fileName) + ":" + std::to_string(e.line) + ": run-time error " +
                                 std::to_string(e.number) + ": " + e.text;
            return outcome;
        }
        RunState state = thread.Run();
        // Stop has no debugger to wait for here: go on.
        while (state == RunState::Suspended)
            state = thread.Run();
        if (state == RunState::Failed)
        {
            const VmError& e = thread.LastError();
            outcome.exitCode = 1;
            outcome.errorNumber = e.number;
            outcome.errorLine = e.line;
            outcome.diagnostic = std::string(fileName) + ":" + std::to_string(e.line) + ": run-time error " +
                                 std::to_string(e.number) + ": " + e.text;
        }
        script.files.CloseAll();
    }
    outcome.output = std::move(host.output);
    return outcome;
}

int RunFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::cerr << path << ": cannot read the file\n";
        return 1;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    RunOutcome outcome = RunSource(buffer.str(), path, stdout);
    std::fflush(stdout);
    if (!outcome.diagnostic.empty())
        std::cerr << outcome.diagnostic << "\n";
    return outcome.exitCode;
}

} // namespace quill
