// Preparing the Tempra box before a paradigm that uses it: its access rule
// (the "driver package" beside the program) is installed into the udev rules
// folder through the system's privilege prompt when it is missing, and the
// box is then looked for among the attached USB devices.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trialplayer
{

// The access rule's file name, in the package folder and once installed.
inline constexpr const char* kTempraRuleName = "70-tempra.rules";
inline constexpr const char* kTempraPackageFolderName = "TempraDriverPackage";
// The one program the installing step runs, in the package folder.
inline constexpr const char* kTempraRuleInstallerName = "install-tempra-rule";
// Where udev reads the local rules of the system.
inline constexpr const char* kSystemRulesFolder = "/etc/udev/rules.d";

struct TempraDriverSettings
{
    // Holds the rule; empty: the program folder's "TempraDriverPackage".
    std::string packageFolder;
    // Where udev reads its local rules.
    std::string rulesFolder = kSystemRulesFolder;
    // The installing step: copies source to target and reloads udev; its
    // exit status, or 0xFFFFFFFF when it could not be started. Unset: the
    // step cannot be started.
    std::function<uint32_t(const std::string& source, const std::string& target)> runInstaller;
    // Whether a box is attached now (the USB device list).
    std::function<bool()> attached;
    // False when the run's boxes are the simulator's: they are reached
    // through its sockets, not through the USB device files the rule opens
    // up, so there is nothing to install and no privilege prompt.
    bool accessRuleNeeded = true;
};

// The rule is installed (or not needed) and, with presentOnly, a box is
// attached now.
bool IsTempraKnown(const TempraDriverSettings& settings, bool presentOnly);

// Install results: 0 installed; 1 the package folder does not exist; 2 the
// rule is not in it; 3 the installing step failed (exit status not 0) or
// could not be started. exitCode receives the step's exit status (0 when it
// was not started).
int32_t InstallDriverPackage(const TempraDriverSettings& settings, uint32_t& exitCode);

// Installs the rule when it is not yet installed; a failure throws
// CZvkSimpleException with 15009, 15010 (the exit status) or 15008.
void InstallTempraDriverIfNeeded(const TempraDriverSettings& settings);

// The installing step: the package's fixed installer with the rule file and
// the rules folder as its only arguments (it copies the rule there with mode
// 0644 and has udev reload its rules and apply them to attached boxes). It
// goes through pkexec when it writes the system's rules folder and the
// program is not root; any other folder (a test's) is written as the user,
// never with elevated rights.
std::vector<std::string> RuleInstallerCommand(const std::string& installer, const std::string& rule,
                                              const std::string& rulesFolder, bool root);
// Runs a command and waits for it: its exit status, or 0xFFFFFFFF when it
// could not be started or did not exit normally.
uint32_t RunAndWait(const std::vector<std::string>& command);

} // namespace trialplayer
