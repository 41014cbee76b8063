/*
 * Decides whether the Tempra access rule needs installing, runs the caller's installing step when
 * it does, and turns each outcome into a numbered message. IsTempraKnown checks the installed rule
 * and, on request, a box's presence; InstallDriverPackage checks the package and then calls
 * runInstaller; InstallTempraDriverIfNeeded joins the two and throws. RuleInstallerCommand and
 * RunAndWait build and run a process that such a step can use.
 */
#include "launcher/tempra_driver.h"

#include "launcher/launcher_utils.h"
#include "launcher/messages.h"

#include <cerrno>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so the child inherits the launcher's environment.
extern char** environ;

namespace trialplayer
{

namespace
{
// Stands for a step that did not start or did not exit normally; a real exit status is 0 to 255,
// so it cannot clash.
constexpr uint32_t kNotStarted = 0xFFFFFFFFu;

} // namespace

bool IsTempraKnown(const TempraDriverSettings& settings, bool presentOnly)
{
    // With the simulator's boxes no rule is checked; otherwise an empty rules folder counts as not
    // installed.
    if (settings.accessRuleNeeded &&
        (settings.rulesFolder.empty() || !PathExists(JoinPath(settings.rulesFolder, kTempraRuleName))))
        return false;
    return !presentOnly || (settings.attached && settings.attached());
}

int32_t InstallDriverPackage(const TempraDriverSettings& settings, uint32_t& exitCode)
{
    exitCode = 0;
    const std::string& folder = settings.packageFolder;
    if (folder.empty() || !FolderExists(folder))
        return 1;
    const std::string rule = JoinPath(folder, kTempraRuleName);
    if (!PathExists(rule))
        return 2;
    const uint32_t code = settings.runInstaller
                              ? settings.runInstaller(rule, JoinPath(settings.rulesFolder, kTempraRuleName))
                              : kNotStarted;
    exitCode = code;
    // Any status but 0 is a failure: a refused or dismissed privilege
    // prompt, a rules folder that cannot be written, udev not reloaded.
    return code == 0 ? 0 : 3;
}

void InstallTempraDriverIfNeeded(const TempraDriverSettings& settings)
{
    if (IsTempraKnown(settings, false))
        return;
    uint32_t exitCode = 0;
    // Codes 1 and 2 share one message; 3 carries the step's status, so a step that never started
    // shows 0xFFFFFFFF cast to -1.
    switch (InstallDriverPackage(settings, exitCode))
    {
    case 0:
        return;
    case 1:
    case 2:
        ThrowMessage(15009);
    case 3:
        ThrowMessage(15010, static_cast<int32_t>(exitCode));
    default:
        ThrowMessage(15008, 7);
    }
}

std::vector<std::string> RuleInstallerCommand(const std::string& installer, const std::string& rule,
                                              const std::string& rulesFolder, bool root)
{
    std::vector<std::string> command;
    // Example: root false and the system folder give pkexec, installer, rule, folder; a test's
    // folder gives only the last three.
    if (!root && rulesFolder == kSystemRulesFolder)
        command.push_back("pkexec");
    command.push_back(installer);
    command.push_back(rule);
    command.push_back(rulesFolder);
    return command;
}

uint32_t RunAndWait(const std::vector<std::string>& command)
{
    if (command.empty())
        return kNotStarted;
    // The argv entries point into the strings of `command`, which stay alive through the spawn and
    // the wait.
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return kNotStarted;
    int status = 0;
    // A wait cut short by a signal is retried; any other wait error reports the step as not
    // started.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return kNotStarted;
    // A child killed by a signal has no exit status and maps to kNotStarted.
    return WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : kNotStarted;
}

} // namespace trialplayer
