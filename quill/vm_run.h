// Running a whole script without modules: compile, run Sub Main, report an unhandled error. What
// `quill run` does and what the program tests call.
#pragma once

#include <cstdint>
#include <cstdio>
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

// `stream` (optional) receives Print output as it happens instead of `output`.
RunOutcome RunSource(std::string_view source, std::string_view fileName = "script",
                     std::FILE* stream = nullptr);

// Runs a file, Print to standard output, the error to standard error; answers the exit code.
int RunFile(const char* path);

} // namespace quill
