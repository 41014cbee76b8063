// The Tempra box's access rule: whether it is installed, the install results
// of the package folder and its installing step, their messages, and the
// system's installing command run against a rules folder of the test's own
// with a stand-in for udevadm (pkexec and the real udev are never reached).
#include "launcher/tempra_driver.h"
#include "launcher/zvk_simple_exception.h"
#include "support/launcher_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace trialplayer;
using namespace trialplayer::fixture;
namespace fs = std::filesystem;

namespace
{

class TempraDriverTest : public ::testing::Test
{
protected:
    TempraDriverSettings Settings()
    {
        fs::create_directories(m_t / "rules");
        TempraDriverSettings settings;
        settings.packageFolder = m_t / "package";
        settings.rulesFolder = m_t / "rules";
        settings.attached = [this] { return m_attached; };
        settings.runInstaller = [this](const std::string& source, const std::string& target)
        {
            m_calls.push_back(source + " -> " + target);
            return m_status;
        };
        return settings;
    }
    void WritePackage()
    {
        fs::create_directories(m_t / "package");
        WriteFile(fs::path(m_t / "package") / kTempraRuleName, "rule\n");
    }

    TempFolder m_t;
    bool m_attached = false;
    uint32_t m_status = 0;
    std::vector<std::string> m_calls;
};

} // namespace

TEST_F(TempraDriverTest, KnownWhenTheRuleIsInstalledAndPresentWhenABoxIsAttached)
{
    TempraDriverSettings settings = Settings();
    EXPECT_FALSE(IsTempraKnown(settings, false));
    m_attached = true;
    EXPECT_FALSE(IsTempraKnown(settings, true)) << "attached, but no access without the rule";
    WriteFile(fs::path(m_t / "rules") / kTempraRuleName, "rule\n");
    EXPECT_TRUE(IsTempraKnown(settings, false));
    EXPECT_TRUE(IsTempraKnown(settings, true));
    m_attached = false;
    EXPECT_TRUE(IsTempraKnown(settings, false));
    EXPECT_FALSE(IsTempraKnown(settings, true));
}

TEST_F(TempraDriverTest, TheSimulatorsBoxesNeedNoRuleAndNoPrompt)
{
    // No rule installed and none in the package: with the simulator's
    // boxes nothing is installed, nothing is refused, and the box counts as
    // soon as the simulator announces one.
    TempraDriverSettings settings = Settings();
    settings.accessRuleNeeded = false;
    InstallTempraDriverIfNeeded(settings);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_TRUE(IsTempraKnown(settings, false));
    EXPECT_FALSE(IsTempraKnown(settings, true));
    m_attached = true;
    EXPECT_TRUE(IsTempraKnown(settings, true));
    EXPECT_FALSE(fs::exists(fs::path(m_t / "rules") / kTempraRuleName));
}

TEST_F(TempraDriverTest, InstallResultsAndTheirMessages)
{
    struct TempraInstallCase
    {
        const char* what;
        bool folder;
        bool rule;
        uint32_t status;
        int32_t result;
        uint32_t exitCode;
        const char* message; // null: installed
    };
    const TempraInstallCase cases[] = {
        {"no package folder", false, false, 0, 1, 0,
         "Unable to install Tempra Drivers.  The driver installer is not found."},
        {"no rule in it", true, false, 0, 2, 0,
         "Unable to install Tempra Drivers.  The driver installer is not found."},
        {"installed", true, true, 0, 0, 0, nullptr},
        {"prompt dismissed", true, true, 126, 3, 126,
         "Unable to install Tempra Drivers.  The driver installer failed with 126."},
        {"not started", true, true, 0xFFFFFFFFu, 3, 0xFFFFFFFFu,
         "Unable to install Tempra Drivers.  The driver installer failed with -1."},
        {"exit code 0x0101", true, true, 0x0101, 3, 0x0101,
         "Unable to install Tempra Drivers.  The driver installer failed with 257."},
    };
    for (const TempraInstallCase& c : cases)
    {
        fs::remove_all(m_t / "package");
        if (c.folder)
            fs::create_directories(m_t / "package");
        if (c.rule)
            WritePackage();
        m_status = c.status;
        m_calls.clear();
        TempraDriverSettings settings = Settings();
        uint32_t exitCode = 12345;
        EXPECT_EQ(InstallDriverPackage(settings, exitCode), c.result) << c.what;
        EXPECT_EQ(exitCode, c.exitCode) << c.what;
        ASSERT_EQ(m_calls.size(), c.rule ? 1u : 0u) << c.what;
        if (c.rule)
        {
            EXPECT_EQ(m_calls[0], (fs::path(m_t / "package") / kTempraRuleName).string() + " -> " +
                                      (fs::path(m_t / "rules") / kTempraRuleName).string());
        }
        try
        {
            InstallTempraDriverIfNeeded(settings);
            EXPECT_EQ(c.message, nullptr) << c.what;
        }
        catch (const CZvkSimpleException& e)
        {
            ASSERT_NE(c.message, nullptr) << c.what << ": " << e.GetMessage();
            EXPECT_EQ(e.GetMessage(), c.message) << c.what;
        }
    }
    // Without a step to run, the installing cannot start.
    TempraDriverSettings settings = Settings();
    settings.runInstaller = nullptr;
    uint32_t exitCode = 0;
    EXPECT_EQ(InstallDriverPackage(settings, exitCode), 3);
    EXPECT_EQ(exitCode, 0xFFFFFFFFu);
}

TEST_F(TempraDriverTest, AnInstalledRuleIsNotInstalledAgain)
{
    WritePackage();
    WriteFile(fs::path(m_t / "rules") / kTempraRuleName, "rule\n");
    InstallTempraDriverIfNeeded(Settings());
    EXPECT_TRUE(m_calls.empty());
}

// The administrator who approves the prompt sees one fixed program with the
// rule file and the system's rules folder; a test's folder is written as the
// user, never elevated.
TEST_F(TempraDriverTest, TheSystemsStepElevatesOneFixedCommandForTheSystemsFolderOnly)
{
    struct InstallerCase
    {
        const char* folder;
        bool root;
        std::vector<std::string> command;
    };
    const InstallerCase cases[] = {
        {"/etc/udev/rules.d",
         false,
         {"pkexec", "/p/install-tempra-rule", "/a b/70-tempra.rules", "/etc/udev/rules.d"}},
        {"/etc/udev/rules.d", true, {"/p/install-tempra-rule", "/a b/70-tempra.rules", "/etc/udev/rules.d"}},
        {"/tmp/test rules", false, {"/p/install-tempra-rule", "/a b/70-tempra.rules", "/tmp/test rules"}},
    };
    for (const InstallerCase& c : cases)
        EXPECT_EQ(RuleInstallerCommand("/p/install-tempra-rule", "/a b/70-tempra.rules", c.folder, c.root),
                  c.command)
            << c.folder << (c.root ? " as root" : "");
}

TEST_F(TempraDriverTest, TheSystemsStepCopiesTheRuleAndReloadsUdev)
{
    // A stand-in udevadm ahead of the real one records how it was called.
    const fs::path bin = m_t / "bin";
    fs::create_directories(bin);
    const fs::path log = m_t / "udevadm.log";
    WriteFile(bin / "udevadm",
              "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\nexit ${TEMPRA_FAKE_UDEVADM:-0}\n");
    fs::permissions(bin / "udevadm", fs::perms::owner_all);
    struct TempraPathGuard
    {
        std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
        ~TempraPathGuard()
        {
            setenv("PATH", old.c_str(), 1);
            unsetenv("TEMPRA_FAKE_UDEVADM");
        }
    } pathGuard;
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

    // A package folder and a rules folder with odd names: quotes, spaces,
    // a dollar sign and a command substitution stay literal.
    const fs::path package = m_t / "pack $(touch pwned) 'q'";
    const fs::path rules = m_t / "rules \"d\"";
    fs::create_directories(package);
    fs::create_directories(rules);
    WriteFile(package / kTempraRuleName, "SUBSYSTEM==\"usb\"\n");
    const std::string target = (rules / kTempraRuleName).string();
    const std::string installer = TEMPRA_RULE_INSTALLER_PATH;
    EXPECT_EQ(RunAndWait(RuleInstallerCommand(installer, (package / kTempraRuleName).string(), rules, false)),
              0u);
    EXPECT_EQ(ReadFile(target), "SUBSYSTEM==\"usb\"\n");
    struct stat st
    {
    };
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(ReadFile(log.string()),
              "control --reload-rules\n"
              "trigger --action=add --subsystem-match=usb --attr-match=idVendor=2266\n");
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(m_t / "pwned"));

    // A reload that fails fails the step; a rules folder that cannot be
    // written fails it before udev is asked.
    setenv("TEMPRA_FAKE_UDEVADM", "3", 1);
    EXPECT_EQ(RunAndWait(RuleInstallerCommand(installer, (package / kTempraRuleName).string(), rules, false)),
              3u);
    unsetenv("TEMPRA_FAKE_UDEVADM");
    fs::remove(log);
    EXPECT_NE(RunAndWait(RuleInstallerCommand(installer, (package / kTempraRuleName).string(),
                                              m_t / "missing", false)),
              0u);
    EXPECT_FALSE(fs::exists(log));
    // It installs the box's rule only, into an absolute folder only.
    WriteFile(package / "99-other.rules", "x\n");
    EXPECT_NE(
        RunAndWait(RuleInstallerCommand(installer, (package / "99-other.rules").string(), rules, false)), 0u);
    EXPECT_FALSE(fs::exists(rules / "99-other.rules"));
    EXPECT_NE(RunAndWait({installer, (package / kTempraRuleName).string(), "relative"}), 0u);
    EXPECT_NE(RunAndWait({installer, (package / kTempraRuleName).string()}), 0u);
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(RunAndWait({m_t / "no-such-program"}), 0xFFFFFFFFu);
    EXPECT_EQ(RunAndWait({}), 0xFFFFFFFFu);
}
