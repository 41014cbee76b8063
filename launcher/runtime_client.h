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

// What a run leaves beside its number and message.
struct RunDetails
{
    // The output files as the engine lists them (";"-joined), also after a
    // failed run.
    std::string outputFiles;
    // A signal (not the abort keys) stopped the run.
    bool interrupted = false;
};

class CRuntimeClient
{
public:
    virtual ~CRuntimeClient() = default;

    // Runs the task file `taskPath` through the script host library at
    // `runtimePath`. `number` and `message` are written only when the
    // engine's Run was reached: 0 after a successful run, else the error's
    // number and text. `details`, when given, receives the run's output files
    // and whether a signal stopped it. Nothing is thrown. The library stays
    // loaded.
    void RunTask(const std::string& runtimePath, const std::string& taskPath, const ScriptKey& key,
                 int32_t& number, std::string& message, RunDetails* details = nullptr);
};

} // namespace trialplayer
