// Running a whole script without modules.
#include "quill/vm_run.h"

#include "quill/codegen.h"
#include "quill/vm.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace quill
{

namespace
{

// Print output goes to the stream as it is written when one is given; otherwise it builds up in
// `output`, which then stays empty.
class CapturingHost : public VmHost
{
public:
    explicit CapturingHost(std::FILE* stream) : m_stream(stream) {}
    void DebugPrint(std::u16string_view text, bool newline) override
    {
        // Text is converted to UTF-8 before writing, and the stream is flushed only when a line
        // ends, so a Print without a newline may stay buffered.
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

namespace
{

// The run-time error line carries file and line but no column, e.g. "script:12: run-time error 11:
// text". The exit code is set to 1.
void SetRunError(RunOutcome& outcome, std::string_view fileName, int32_t number, int32_t line,
                 const std::string& text)
{
    outcome.exitCode = 1;
    outcome.errorNumber = number;
    outcome.errorLine = line;
    outcome.diagnostic = std::string(fileName) + ":" + std::to_string(line) + ": run-time error " +
                         std::to_string(number) + ": " + text;
}

} // namespace

std::string FormatDiagnostic(std::string_view fileName, const Diagnostic& d)
{
    std::string where = std::string(fileName);
    if (d.line > 0)
        where += ":" + std::to_string(d.line) + ":" + std::to_string(d.column);
    return where + ": error " + std::to_string(d.number) + ": " + d.text;
}

// The out parameters are written only on success; a failed compile or a missing Main leaves them
// as they were.
std::optional<Diagnostic> CompileForRun(std::string_view source, std::shared_ptr<const Program>* program,
                                        int* mainProc)
{
    CompileOutput compiled = CompileSource(source);
    if (compiled.error)
        return compiled.error;
    int main = compiled.program->FindProc("Main");
    // A Main that takes parameters is refused the same way as no Main at all. Its line is 0, so
    // FormatDiagnostic prints no position for it.
    if (main < 0 || !compiled.program->procs[static_cast<size_t>(main)].params.empty())
    {
        Diagnostic d;
        d.number = static_cast<int32_t>(RunError::ProcedureNotDefined);
        d.line = 0;
        d.column = 0;
        d.text = "no Sub Main without arguments";
        return d;
    }
    if (program)
        *program = compiled.program;
    if (mainProc)
        *mainProc = main;
    return std::nullopt;
}

RunOutcome RunSource(std::string_view source, std::string_view fileName, std::FILE* stream)
{
    RunOutcome outcome;
    std::shared_ptr<const Program> program;
    int main = -1;
    if (std::optional<Diagnostic> error = CompileForRun(source, &program, &main))
    {
        const Diagnostic& d = *error;
        outcome.exitCode = 1;
        outcome.errorNumber = d.number;
        outcome.errorLine = d.line;
        outcome.diagnostic = FormatDiagnostic(fileName, d);
        return outcome;
    }
    CapturingHost host(stream);
    try
    {
        ScriptState script(program);
        VmThread thread(script, host);
        RunState state = RunState::Failed;
        // A failed Start leaves the state Failed, so the thread's last error is reported without
        // Run ever being called.
        if (thread.Start(main, {}))
        {
            state = thread.Run();
            // Stop has no debugger to wait for here: go on.
            while (state == RunState::Suspended)
                state = thread.Run();
        }
        if (state == RunState::Failed)
        {
            const VmError& e = thread.LastError();
            SetRunError(outcome, fileName, e.number, e.line, e.text);
        }
        // Files still open are closed as the run ends; what they hold stays.
        try
        {
            // Closing may itself throw. That error is reported only when the run had succeeded, so
            // the first error of a run is the one kept.
            script.files.CloseAll();
        }
        catch (const RuntimeError& e)
        {
            if (outcome.exitCode == 0)
                SetRunError(outcome, fileName, e.Number(), thread.LastError().line, e.what());
        }
    }
    catch (const RuntimeError& e)
    {
        // An error thrown outside the running code, such as while building the script state, has
        // no line and reports 0.
        SetRunError(outcome, fileName, e.Number(), 0, e.what());
    }
    catch (const std::exception& e)
    {
        // Any other exception becomes the internal error with its standard text; what the
        // exception says is dropped.
        SetRunError(outcome, fileName, static_cast<int32_t>(RunError::InternalError), 0,
                    RuntimeErrorText(static_cast<int32_t>(RunError::InternalError)));
    }
    // The host outlives the try, so output written before a failure still reaches the outcome.
    outcome.output = std::move(host.output);
    return outcome;
}

bool ReadSourceFile(const char* path, std::string& text, std::string& error)
{
    std::error_code ec;
    // The error_code overload does not throw, and a missing path is not a folder, so it falls
    // through to the open failure.
    if (std::filesystem::is_directory(path, ec))
    {
        error = "is a folder, not a script file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = "cannot read the file";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // Only a hard read error fails here; an empty file reads as empty text.
    if (in.bad())
    {
        error = "cannot read the file";
        return false;
    }
    text = buffer.str();
    return true;
}

int RunFile(const char* path)
{
    std::string source;
    std::string error;
    if (!ReadSourceFile(path, source, error))
    {
        std::cerr << path << ": " << error << "\n";
        return 1;
    }
    // Standard output is flushed before the diagnostic goes to standard error, so the script's
    // output appears ahead of its error.
    RunOutcome outcome = RunSource(source, path, stdout);
    std::fflush(stdout);
    if (!outcome.diagnostic.empty())
        std::cerr << outcome.diagnostic << "\n";
    return outcome.exitCode;
}

} // namespace quill
