// Hands one task to the script host: deciphers the task file's script, makes
// the task's folder the current folder and runs the script through
// TrialCore's engine.
#pragma once

#include "launcher/script_key.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trialplayer
{

// The enciphered script of the task file at `taskPath`: the bytes of its
// QZS element. Empty when the file cannot be read, is not XML, has no QZS
// element or holds no script (a damaged or truncated task file).
std::vector<uint8_t> ReadTaskScriptBytes(const std::string& taskPath);

// A script's error and where it lies, as tessaly-run reports it.
struct ScriptError
{
    int32_t number = 0;
    std::string text;
    int32_t line = 0;     // the design script's line; 0 when none was named
    int32_t column = 0;   // 0 when not known (a run-time error has none)
    int32_t fileLine = 0; // the line of the sectioned script file; 0 when none
};

// What a run leaves beside its number and message.
struct RunDetails
{
    // The output files as the engine lists them (";"-joined), also after a
    // failed run.
    std::string outputFiles;
    // A signal (not the abort keys) stopped the run.
    bool interrupted = false;
    // The engine said the run failed. Its number alone does not tell: a
    // clock that cannot be chosen or started stops the run before its
    // script with the number 0.
    bool failed = false;
    // The error of a failed run with its place (not for a stopped run).
    ScriptError error;
    // What the run could not do with its data (a data file that did not
    // convert), one line each; empty when nothing.
    std::string notices;
};

// Compiles the sectioned script with every module of the script host
// library at `runtimePath`, without running it. True when it compiles;
// otherwise false with `error` filled: the compiler's error and its place,
// or number -1 and a text that says why the library could not be used.
// Nothing is thrown.
bool CompileScript(const std::string& runtimePath, const std::string& script, ScriptError& error);

class CRuntimeClient
{
public:
    virtual ~CRuntimeClient() = default;

    // Runs the task file `taskPath` through the script host library at
    // `runtimePath`. `number` and `message` are written only when the
    // engine's Run was reached: 0 after a successful run, else the error's
    // number and text. `details`, when given, receives the run's output files,
    // whether a signal stopped it and the error's place. Nothing is thrown. The library stays
    // loaded.
    void RunTask(const std::string& runtimePath, const std::string& taskPath, const ScriptKey& key,
                 int32_t& number, std::string& message, RunDetails* details = nullptr);
};

} // namespace trialplayer
