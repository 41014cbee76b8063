// The Run Task command: records the paradigm's version items, runs the task
// through the script host and moves every output file of the paradigm folder
// into one zip archive in the "Tessalite" folder on the desktop.
#pragma once

#include "launcher/paradigm_info.h"
#include "launcher/script_key.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trialplayer
{

struct TaskRunSetup
{
    std::string programFolder;  // holds TrialCore.so
    std::string paradigmFolder; // holds the container, the task and its files
    std::string rootFolder;     // receives the temporary archive
    std::string desktopFolder;
    ScriptKey key;
};

struct TaskRunResult
{
    bool succeeded = false;
    int32_t code = 0;         // the error's code on failure
    std::string text;         // the message shown to the user
    std::string archivePath;  // the archive on the desktop, on success
    std::string outputFolder; // the folder that holds it
};

class CTaskRun
{
public:
    CTaskRun(const CParadigmInfo& paradigm, TaskRunSetup setup);

    // Runs the whole command; never throws. `stopInstructions` and
    // `failureMessage` are the dialog's texts (line breaks converted).
    TaskRunResult Run(const std::string& stopInstructions, const std::string& failureMessage);

    // The runtime library's path and the task file's path.
    std::string GetRuntimePath() const;
    std::string GetTaskPath() const;

private:
    void WriteStartupInfo(const std::string& taskPath);
    std::vector<std::string> BuildKeepList(const std::string& taskPath) const;
    // Packs, checks and places the archive; returns the path on the desktop.
    std::string PackOutput(const std::vector<std::string>& keep);

    const CParadigmInfo& m_paradigm;
    TaskRunSetup m_setup;
};

// The path `name` names inside `folder`, or empty when it would lead out of
// the folder (absolute, "..", or through a link to elsewhere).
std::string ResolveInsideFolder(const std::string& folder, const std::string& name);

} // namespace trialplayer
