// TrialPlayer: runs the task of one packaged paradigm and leaves its data in
// a zip archive in the "Tessalite" folder on the desktop.
#include "common/file_version.h"
#include "launcher/file_version.h"
#include "launcher/launcher_utils.h"
#include "launcher/messages.h"
#include "launcher/output_files.h"
#include "launcher/script_key.h"
#include "launcher/tempra_driver.h"
#include "launcher/tempra_presence.h"
#include "launcher/trial_player_dlg.h"
#include "platform/dialog/dialog.h"
#include "platform/signal/file_size_limit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace trialplayer;

TESSALY_DEFINE_VERSION_RECORD()

namespace
{

void PrintUsage()
{
    // The exit status 2 for a bad command line, returned below, is not listed in this text.
    std::puts("usage: TrialPlayer [--answer ok|cancel|yes|no]... [--version] [PARADIGM]\n"
              "  PARADIGM   the paradigm folder or its paradigm.tslx3 (default: ../../Paradigm\n"
              "             from the program's folder)\n"
              "  --answer   the answer to the next question, in order; questions beyond\n"
              "             the given answers take their default answer\n"
              "Exit status: 0 the task ran and its data was archived; 3 the task was stopped\n"
              "with the abort keys or by closing its window and the data it wrote was\n"
              "archived; 1 otherwise.\n"
              "A paradigm that uses the Tempra box and finds its access rule missing from\n"
              "/etc/udev/rules.d installs it there through pkexec (unless run as root) with\n"
              "one command: TempraDriverPackage/install-tempra-rule RULE /etc/udev/rules.d.\n"
              "Tests only: TESSALY_UDEV_RULES_DIR names a folder of their own instead, which\n"
              "is written without elevated rights.");
}

bool ParseAnswer(const char* text, tessaly::DialogResult& answer)
{
    static const std::pair<const char*, tessaly::DialogResult> names[] = {{"ok", tessaly::DialogIdOk},
                                                                          {"cancel", tessaly::DialogIdCancel},
                                                                          {"yes", tessaly::DialogIdYes},
                                                                          {"no", tessaly::DialogIdNo}};
    for (const auto& [name, value] : names)
    {
        // The answer names match without regard to letter case, so "OK" and "Yes" are accepted.
        if (EqualsText(text, name, false))
        {
            answer = value;
            return true;
        }
    }
    return false;
}

int Play(int argc, char** argv)
{
    std::shared_ptr<tessaly::ScriptedDialogBackend> scripted;
    std::string paradigm;
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
        {
            PrintUsage();
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0)
        {
            trialplayer::CFileVersion own;
            // Without a readable version record the version line is printed empty, followed by the
            // resource string.
            const std::string text =
                own.Read(GetProgramPath()) ? LoadResourceMessage(2116, own.Major, own.Minor) : "";
            std::printf("%s\n%s\n", text.c_str(), FindResourceString(2115).c_str());
            return 0;
        }
        if (std::strcmp(arg, "--answer") == 0)
        {
            tessaly::DialogResult answer;
            if (i + 1 >= argc || !ParseAnswer(argv[i + 1], answer))
            {
                std::fprintf(stderr, "TrialPlayer: --answer needs ok, cancel, yes or no\n");
                return 2;
            }
            // The scripted backend is made only when at least one answer is given; otherwise the
            // default dialog backend stays.
            if (!scripted)
                scripted = std::make_shared<tessaly::ScriptedDialogBackend>();
            scripted->PushAnswer(answer);
            // Skips the answer word just consumed.
            ++i;
            continue;
        }
        // A lone "-" is not an option here and is taken as the paradigm path.
        if (arg[0] == '-' && arg[1] != '\0')
        {
            std::fprintf(stderr, "TrialPlayer: unknown option %s\n", arg);
            PrintUsage();
            return 2;
        }
        if (!paradigm.empty())
        {
            std::fprintf(stderr, "TrialPlayer: only one paradigm can be run\n");
            return 2;
        }
        paradigm = arg;
    }
    // The backend is installed only after all arguments are read, so every answer is queued in
    // command-line order before the first question.
    if (scripted)
        tessaly::SetDialogBackend(scripted);

    TrialPlayerSetup setup;
    const std::string programPath = GetProgramPath();
    // Without a readable version record the version stays 0.0.0.0 and the
    // paradigm's expected version is reported as not matching.
    setup.programVersionKnown = !programPath.empty();
    // Read leaves the fields as they were when it fails, so they are reset first to make that case
    // 0.0.0.0.
    setup.programVersion = trialplayer::CFileVersion();
    setup.programVersion.Read(programPath);
    setup.programFolder = GetFolderOfPath(programPath);
    if (paradigm.empty())
        paradigm = JoinPath(GetParentFolder(GetParentFolder(setup.programFolder)), "Paradigm");
    std::error_code ec;
    setup.containerPath =
        std::filesystem::absolute(NormalizeSeparators(paradigm), ec).lexically_normal().string();
    // When the absolute path cannot be formed, the path is kept as it was given.
    if (ec)
        setup.containerPath = paradigm;
    // A paradigm folder reached through a symbolic link (a shortcut to the
    // study's folder) runs in the folder it leads to, as
    // scripts/run-paradigm.sh hands it: the launcher looks at the folder
    // itself, never through a link, and read the link as a container that
    // could not be read.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(setup.containerPath, ec)))
    {
        const std::filesystem::path real = std::filesystem::canonical(setup.containerPath, ec);
        // The link is replaced only when it resolves to a folder; a link to a file, or one that
        // cannot be resolved, stays as it is.
        if (!ec && std::filesystem::is_directory(real, ec))
            setup.containerPath = real.string();
    }
    setup.desktopFolder = GetDesktopFolder();
    setup.tempraAttached = []
    { return UsesTempraSimulator() ? IsSimulatedTempraAttached() : IsTempraAttached(); };
    // The simulated box needs no device access rule.
    setup.tempraDriver.accessRuleNeeded = !UsesTempraSimulator();
    // The rule goes to udev's local rules; a test names a folder of its own,
    // which is never written with elevated rights.
    if (const char* rules = std::getenv("TESSALY_UDEV_RULES_DIR"); rules != nullptr && *rules != '\0')
        setup.tempraDriver.rulesFolder = rules;
    const std::string installer =
        JoinPath(JoinPath(setup.programFolder, kTempraPackageFolderName), kTempraRuleInstallerName);
    setup.tempraDriver.runInstaller = [installer](const std::string& rule, const std::string& target)
    { return RunAndWait(RuleInstallerCommand(installer, rule, GetFolderOfPath(target), geteuid() == 0)); };
    std::string keyError;
    // The key is loaded before the dialog opens, and failing to load it ends the program with
    // status 2 without showing the dialog.
    if (!LoadScriptKey(setup.key, keyError))
    {
        std::fprintf(stderr, "TrialPlayer: %s\n", keyError.c_str());
        return 2;
    }

    CTrialPlayerDlg dialog(setup);
    const DialogEnd end = dialog.DoModal();
    if (end == DialogEnd::Ok && dialog.RunSucceeded())
        return 0;
    // Status 3 needs both an Ok end and a stopped run; any other end, including a stopped run
    // without Ok, gives 1.
    return end == DialogEnd::Ok && dialog.RunStopped() ? 3 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Done first, so that it holds for everything Play does.
    tessaly::IgnoreFileSizeSignal();
    try
    {
        return Play(argc, argv);
    }
    catch (const std::exception& e)
    {
        // Only exceptions derived from std::exception are caught here and turned into status 1.
        std::fprintf(stderr, "TrialPlayer: %s\n", e.what());
        return 1;
    }
}
