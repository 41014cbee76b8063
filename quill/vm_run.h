// Running a whole script without modules: compile, run Sub Main, report an unhandled error. What
// `quill run` does and what the program tests call.
#pragma once

#include "quill/diagnostics.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quill
{

struct RunOutcome
{
    int exitCode = 0;       // 0 success, 1 a compile or run-time error
    std::string output;     // what Print wrote
    std::string diagnostic; // the error line, empty when none
    int32_t errorNumber = 0;
    int32_t errorLine = 0;
};

struct Program;

// Every compile-time check a run makes: the compile itself, then a Sub Main
// without arguments to start. The program and Main's index when it passes.
std::optional<Diagnostic> CompileForRun(std::string_view source,
                                        std::shared_ptr<const Program>* program = nullptr,
                                        int* mainProc = nullptr);

// `stream` (optional) receives Print output as it happens instead of `output`.
RunOutcome RunSource(std::string_view source, std::string_view fileName = "script",
                     std::FILE* stream = nullptr);

// "file:line:column: error N: text" (no position for an error of the whole file).
std::string FormatDiagnostic(std::string_view fileName, const Diagnostic& d);

// Reads a script file whole; false with the reason for a folder or an
// unreadable file.
bool ReadSourceFile(const char* path, std::string& text, std::string& error);

// Runs a file, Print to standard output, the error to standard error; answers the exit code.
int RunFile(const char* path);

} // namespace quill
