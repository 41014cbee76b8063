// Hands one task to the script host: deciphers the task file's script, makes
// the task's folder the current folder and runs the script through
// TrialCore's engine.
#pragma once

#include "launcher/script_key.h"

#include <cstdint>
#include <string>

namespace trialplayer
{

class CRuntimeClient
{
public:
    virtual ~CRuntimeClient() = default;

    // Runs the task file `taskPath` through the script host library at
    // `runtimePath`. `number` and `message` are written only when the
    // engine's Run was reached: 0 after a successful run, else the error's
    // number and text. Nothing is thrown. The library stays loaded.
    void RunTask(const std::string& runtimePath, const std::string& taskPath, const ScriptKey& key,
                 int32_t& number, std::string& message);
};

} // namespace trialplayer
