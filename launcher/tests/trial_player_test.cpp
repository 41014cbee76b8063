/*
 * Tests of the trial player dialog, the message dialog and file version reading, each driven
 * against a scripted dialog backend that records every question and page and answers from a queue,
 * or with each question's default when the queue is empty. The fixture's Setup writes a paradigm
 * container from a manifest and a script, points the dialog at the fake trial core's folder and a
 * desktop of the test's own, and installs the Tempra access rule in a private rules folder with an
 * installing step that only counts its runs. Tests then call OnInitDialog, OnNext or DoModal and
 * check the pages, the questions asked and how the dialog ended.
 */
#include "launcher/file_version.h"
#include "launcher/launcher_utils.h"
#include "launcher/message_dlg.h"
#include "launcher/trial_player_dlg.h"
#include "platform/dialog/dialog.h"
#include "support/launcher_fixture.h"

#include <gtest/gtest.h>

#include <functional>

#include <filesystem>

using namespace trialplayer;
using namespace trialplayer::fixture;
namespace fs = std::filesystem;

namespace
{

class TrialPlayerDlgTest : public ::testing::Test
{
protected:
    // The working directory is saved here so TearDown can restore it, keeping a change made during
    // one test from leaking into the next.
    void SetUp() override
    {
        m_cwd = fs::current_path();
        m_dialogs = std::make_shared<tessaly::ScriptedDialogBackend>();
        // The backend is process-wide; TearDown clears it again so no dialog reaches a backend
        // whose fixture is gone.
        tessaly::SetDialogBackend(m_dialogs);
    }
    void TearDown() override
    {
        tessaly::SetDialogBackend(nullptr);
        fs::current_path(m_cwd);
    }

    // The same DefaultScriptKey both writes the container and goes into setup.key, so the dialog
    // can read back what was written; tests that want a failing run pass their own script instead.
    TrialPlayerSetup Setup(const nlohmann::json& manifest, const std::string& script = "write r.tsdx3 x\n")
    {
        WriteParadigm(m_t / "Paradigm", manifest, script, DefaultScriptKey());
        TrialPlayerSetup setup;
        setup.containerPath = m_t / "Paradigm/paradigm.tslx3";
        setup.programFolder = GetFolderOfPath(FAKE_TRIALCORE_PATH);
        setup.desktopFolder = m_t / "Desktop";
        setup.key = DefaultScriptKey();
        // The lambda reads m_attached at every call, so a test may attach or detach the box after
        // Setup has returned.
        setup.tempraAttached = [this] { return m_attached; };
        // The access rule is installed in a folder of the test's own; its
        // installing step only counts its runs (see the device tests).
        fs::create_directories(m_t / "rules");
        // With the rule already in place, a Tempra mode passes the rule step without ever calling
        // runInstaller, unless a test deletes this file.
        WriteFile(fs::path(m_t / "rules") / kTempraRuleName, "rule\n");
        setup.tempraDriver.rulesFolder = m_t / "rules";
        setup.tempraDriver.packageFolder = m_t / "package";
        // The step returns m_installStatus and copies nothing, so even a reported success leaves
        // the rules folder without the rule.
        setup.tempraDriver.runInstaller = [this](const std::string&, const std::string&)
        {
            ++m_installs;
            return m_installStatus;
        };
        return setup;
    }

    // The manifest is taken by value and returned changed. The first property whose name matches
    // gets the new value; if none matches, a property is appended. For example, With(m,
    // "disclaimer", "A\nB") on a manifest without a disclaimer adds one.
    static nlohmann::json With(nlohmann::json manifest, const std::string& name, const nlohmann::json& value)
    {
        for (auto& p : manifest["properties"])
            if (p["name"] == name)
            {
                p["value"] = value;
                return manifest;
            }
        manifest["properties"].push_back({{"name", name}, {"value", value}});
        return manifest;
    }

    // Returns a copy, so a test indexing into it sees a snapshot and not later requests.
    std::vector<tessaly::DialogRequest> Requests() const { return m_dialogs->Requests(); }

    TempFolder m_t;
    fs::path m_cwd;
    std::shared_ptr<tessaly::ScriptedDialogBackend> m_dialogs;
    bool m_attached = false;
    int m_installs = 0;
    uint32_t m_installStatus = 0;
};

} // namespace

TEST_F(TrialPlayerDlgTest, PagesAndTexts)
{
    auto manifest = With(MakeManifest("Colours.qzt"), "disclaimer", "A\nB");
    CTrialPlayerDlg dlg(Setup(manifest));
    dlg.OnInitDialog();
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(dlg.IsReady());
    // The title comes from the task file's name without its extension: "Colours.qzt" gives "Task -
    // Colours".
    EXPECT_EQ(dlg.GetTitle(), "Task - Colours");
    EXPECT_EQ(dlg.GetCaption(), "Disclaimer");
    EXPECT_EQ(dlg.GetText(), "A\r\r\nB"); // stored as "A\r\nB", converted once more for display
    EXPECT_EQ(ToDisplayText(dlg.GetText()), "A\nB");
    EXPECT_TRUE(dlg.IsNextVisible());
    EXPECT_FALSE(dlg.IsRunVisible());
    dlg.OnNext();
    EXPECT_EQ(dlg.GetCaption(), "Start\nInstructions");
    EXPECT_EQ(dlg.GetText(), "Click the Run Task button to begin");
    EXPECT_FALSE(dlg.IsNextVisible());
    EXPECT_TRUE(dlg.IsRunVisible());
    EXPECT_TRUE(Requests().empty()); // no Tempra mode: nothing asked
}

// An empty disclaimer is a page like any other: its text box stays, empty.
TEST_F(TrialPlayerDlgTest, AnEmptyDisclaimerKeepsItsTextBox)
{
    // Unlike a rejected paradigm, whose text box is 0 by 0, an empty disclaimer keeps the full 479
    // by 178 box.
    CTrialPlayerDlg dlg(Setup(With(MakeManifest("t.qzt"), "disclaimer", "")));
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.IsReady());
    const tessaly::PageRequest page = dlg.GetPage();
    EXPECT_EQ(page.text, "");
    EXPECT_EQ(page.textRect.width, 479);
    EXPECT_EQ(page.textRect.height, 178);
    EXPECT_EQ(page.caption, "Disclaimer");
}

TEST_F(TrialPlayerDlgTest, RejectedParadigmsLeaveOnlyClose)
{
    struct Case
    {
        const char* what;
        nlohmann::json manifest;
        const char* message;
    } cases[] = {
        {"empty id", With(MakeManifest("t.qzt"), "ParadigmID", ""),
         "Unable to provide information about the task to run.\nMessage: 'Unable to run the task.  Paradigm "
         "identifier is not valid.'\nNumber: 15001"},
        {"padded version", With(MakeManifest("t.qzt"), "RunnerFileVersion", "1.0.1.044"),
         "Unable to provide information about the task to run.\nMessage: 'Unexpected file version.  "
         "Expected: "
         "'1.0.1.044', Actual: '1.0.1.44''\nNumber: 15007"},
        {"trailing blank", With(MakeManifest("t.qzt"), "RunnerFileVersion", "1.0.1.44 "), nullptr},
    };
    for (const auto& c : cases)
    {
        // A fresh backend per case makes each case count only its own requests.
        m_dialogs = std::make_shared<tessaly::ScriptedDialogBackend>();
        tessaly::SetDialogBackend(m_dialogs);
        auto setup = Setup(c.manifest);
        setup.programVersion = CFileVersion{1, 0, 1, 44};
        CTrialPlayerDlg dlg(setup);
        dlg.OnInitDialog();
        EXPECT_FALSE(dlg.IsReady()) << c.what;
        EXPECT_FALSE(dlg.IsNextVisible());
        EXPECT_FALSE(dlg.IsRunVisible());
        EXPECT_EQ(dlg.GetTitle(), "");
        // The page keeps Close and the logo, and nothing else: no caption
        // and no (empty, bordered) text box.
        const tessaly::PageRequest page = dlg.GetPage();
        ASSERT_EQ(page.buttons.size(), 1u) << c.what;
        EXPECT_EQ(page.buttons[0].id, CTrialPlayerDlg::kCloseId);
        EXPECT_EQ(page.caption, "");
        EXPECT_EQ(page.textRect.width, 0) << c.what;
        EXPECT_EQ(page.textRect.height, 0) << c.what;
        EXPECT_EQ(page.logo, "Tessalite");
        ASSERT_EQ(Requests().size(), 1u) << c.what;
        if (c.message)
        {
            EXPECT_EQ(Requests()[0].text, c.message);
        }
        // With Close as the only button, running the dialog modally ends it as Cancel.
        EXPECT_EQ(dlg.DoModal(), DialogEnd::Cancel);
    }
    // The matching version is accepted.
    auto setup = Setup(With(MakeManifest("t.qzt"), "RunnerFileVersion", "1.0.1.44"));
    setup.programVersion = CFileVersion{1, 0, 1, 44};
    CTrialPlayerDlg dlg(setup);
    dlg.OnInitDialog();
    EXPECT_TRUE(dlg.IsReady());
}

TEST_F(TrialPlayerDlgTest, DamagedContainersAreNamedSo)
{
    const std::string container = m_t / "Paradigm/paradigm.tslx3";
    struct Case
    {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"a folder in its place", [&] { fs::remove(container), fs::create_directories(container + "/x"); }},
        {"truncated", [&] { fs::resize_file(container, 5); }},
        {"random bytes", [&] { WriteFile(container, std::string(300, '\x5A')); }},
        {"empty", [&] { fs::resize_file(container, 0); }},
    };
    for (const auto& c : cases)
    {
        m_dialogs = std::make_shared<tessaly::ScriptedDialogBackend>();
        tessaly::SetDialogBackend(m_dialogs);
        fs::remove_all(m_t / "Paradigm");
        auto setup = Setup(MakeManifest("t.qzt"));
        // Given the folder, the dialog still names the container file inside it in the 31011
        // message, as the expected text below shows.
        setup.containerPath = m_t / "Paradigm"; // the folder, as the launcher is usually given
        c.damage();
        CTrialPlayerDlg dlg(setup);
        dlg.OnInitDialog();
        EXPECT_FALSE(dlg.IsReady()) << c.what;
        ASSERT_EQ(Requests().size(), 1u) << c.what;
        EXPECT_EQ(Requests()[0].text,
                  "Unable to provide information about the task to run.\nMessage: 'The paradigm "
                  "container is unreadable or damaged: " +
                      container + "'\nNumber: 31011")
            << c.what;
    }
}

// In the first block the answers are OK and then Cancel. OK with no box attached asks again,
// Cancel ends the wait, and a third request reports that no box was found. The lowercase mode
// "none" behaves the same as "None".
TEST_F(TrialPlayerDlgTest, TempraDeviceCheck)
{
    // "none" is "None": a device is required; Cancel without one ends it.
    {
        CTrialPlayerDlg dlg(Setup(With(MakeManifest("t.qzt"), "TempraEmulation", "none")));
        dlg.OnInitDialog();
        m_dialogs->PushAnswer(tessaly::DialogIdOk);
        m_dialogs->PushAnswer(tessaly::DialogIdCancel);
        dlg.OnNext();
        auto asked = Requests();
        ASSERT_EQ(asked.size(), 3u);
        EXPECT_EQ(asked[0].text, "Connect Tempra via USB and press OK to continue.");
        EXPECT_EQ(asked[0].caption, "No Tempra detected.");
        EXPECT_EQ(asked[2].text, "No Tempra detected.  Ensure Tempra is attached to the computer.");
        EXPECT_EQ(dlg.GetEnd(), DialogEnd::Cancel);
    }
    // Any other mode goes on to the instructions without a device.
    {
        m_dialogs = std::make_shared<tessaly::ScriptedDialogBackend>();
        tessaly::SetDialogBackend(m_dialogs);
        CTrialPlayerDlg dlg(Setup(With(MakeManifest("t.qzt"), "TempraEmulation", "Emulate")));
        dlg.OnInitDialog();
        m_dialogs->PushAnswer(tessaly::DialogIdCancel);
        dlg.OnNext();
        EXPECT_EQ(Requests().size(), 1u);
        EXPECT_EQ(dlg.GetEnd(), DialogEnd::Open);
        EXPECT_TRUE(dlg.IsRunVisible());
    }
    // An attached device asks nothing.
    {
        m_dialogs = std::make_shared<tessaly::ScriptedDialogBackend>();
        tessaly::SetDialogBackend(m_dialogs);
        m_attached = true;
        CTrialPlayerDlg dlg(Setup(With(MakeManifest("t.qzt"), "TempraEmulation", "None")));
        dlg.OnInitDialog();
        dlg.OnNext();
        EXPECT_TRUE(Requests().empty());
        EXPECT_TRUE(dlg.IsRunVisible());
    }
}

// In each case the box is attached, and the installed rule is removed after Setup, so the rule
// step is reached. runInstaller is only called when the package holds the rule. A status of
// 0xFFFFFFFF is reported as -1 and 0x40000001 as 1073741825, while an optional mode hides any
// failure.
TEST_F(TrialPlayerDlgTest, TempraAccessRuleInstalledBeforeTheDeviceCheck)
{
    struct TempraRuleCase
    {
        const char* what;
        const char* mode;
        bool package;     // the package folder holds the rule
        uint32_t status;  // the installing step's exit status
        bool endsProgram; // the dialog ends with the message below
        const char* message;
    };
    const TempraRuleCase cases[] = {
        {"required, package missing", "None", false, 0, true,
         "Unable to install Tempra Drivers.  The driver installer is not found."},
        {"required, step failed", "None", true, 126, true,
         "Unable to install Tempra Drivers.  The driver installer failed with 126."},
        {"required, step not started", "none", true, 0xFFFFFFFFu, true,
         "Unable to install Tempra Drivers.  The driver installer failed with -1."},
        {"required, restart asked for", "None", true, 0x40000001u, true,
         "Unable to install Tempra Drivers.  The driver installer failed with 1073741825."},
        // An optional device goes on silently, without its check.
        {"optional, package missing", "Emulate", false, 0, false, nullptr},
        {"optional, step failed", "Emulate", true, 1, false, nullptr},
        // Installed: the device check follows (the box is attached).
        {"required, installed", "None", true, 0, false, nullptr},
    };
    for (const TempraRuleCase& c : cases)
    {
        m_dialogs = std::make_shared<tessaly::ScriptedDialogBackend>();
        tessaly::SetDialogBackend(m_dialogs);
        m_attached = true;
        m_installs = 0;
        m_installStatus = c.status;
        TrialPlayerSetup setup = Setup(With(MakeManifest("t.qzt"), "TempraEmulation", c.mode));
        // The removal happens after Setup, because Setup itself writes the rule back into the
        // rules folder.
        fs::remove(fs::path(m_t / "rules") / kTempraRuleName);
        fs::remove_all(m_t / "package");
        if (c.package)
        {
            fs::create_directories(m_t / "package");
            WriteFile(fs::path(m_t / "package") / kTempraRuleName, "rule\n");
        }
        CTrialPlayerDlg dlg(setup);
        dlg.OnInitDialog();
        dlg.OnNext();
        // With the package missing, the step is never run: the result is decided before any
        // installing starts.
        EXPECT_EQ(m_installs, c.package ? 1 : 0) << c.what;
        const auto asked = Requests();
        if (c.endsProgram)
        {
            ASSERT_EQ(asked.size(), 1u) << c.what;
            EXPECT_EQ(asked[0].text, c.message) << c.what;
            EXPECT_EQ(dlg.GetEnd(), DialogEnd::Cancel) << c.what;
            continue;
        }
        // The rule was not copied by the counting step, so an installed
        // one is still missing: the device check is skipped or asks.
        EXPECT_EQ(dlg.GetEnd(), c.status == 0 && c.package ? DialogEnd::Cancel : DialogEnd::Open) << c.what;
    }
}

// Without queued answers, the connect prompt's default is Cancel. A required box therefore gets
// two requests, the prompt and the final no-device message, and the dialog ends as Cancel. An
// optional box gets the prompt only and stays open on the Run Task page.
TEST_F(TrialPlayerDlgTest, TempraPromptNoOneAnswersEndsOrGoesOnInsteadOfAskingForEver)
{
    // No answers queued: every question takes its default answer, as a run
    // that no one attends does.
    for (const char* mode : {"None", "Emulate"})
    {
        m_dialogs = std::make_shared<tessaly::ScriptedDialogBackend>();
        tessaly::SetDialogBackend(m_dialogs);
        m_attached = false;
        CTrialPlayerDlg dlg(Setup(With(MakeManifest("t.qzt"), "TempraEmulation", mode)));
        dlg.OnInitDialog();
        dlg.OnNext();
        const auto asked = Requests();
        const bool required = std::string(mode) == "None";
        ASSERT_EQ(asked.size(), required ? 2u : 1u) << mode;
        EXPECT_EQ(asked[0].text, "Connect Tempra via USB and press OK to continue.");
        EXPECT_EQ(tessaly::DialogDefaultAnswer(asked[0].style), tessaly::DialogIdCancel);
        EXPECT_EQ(dlg.GetEnd(), required ? DialogEnd::Cancel : DialogEnd::Open) << mode;
        if (!required)
        {
            EXPECT_TRUE(dlg.IsRunVisible()) << mode;
        }
    }
}

// Here the step really copies the rule, so the installed-rule check passes and the attached box
// goes through without a prompt. A second dialog built from the same setup finds the rule present,
// and the install count stays at 1.
TEST_F(TrialPlayerDlgTest, TempraRuleInstalledByItsStepLetsTheAttachedBoxThrough)
{
    TrialPlayerSetup setup = Setup(With(MakeManifest("t.qzt"), "TempraEmulation", "None"));
    fs::remove(fs::path(m_t / "rules") / kTempraRuleName);
    fs::create_directories(m_t / "package");
    WriteFile(fs::path(m_t / "package") / kTempraRuleName, "the rule\n");
    // The step copies as the system's would; it runs once, not again at
    // the next Next.
    setup.tempraDriver.runInstaller = [this](const std::string& source, const std::string& target)
    {
        ++m_installs;
        fs::copy_file(source, target);
        return 0u;
    };
    m_attached = true;
    CTrialPlayerDlg dlg(setup);
    dlg.OnInitDialog();
    dlg.OnNext();
    EXPECT_EQ(m_installs, 1);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(dlg.IsRunVisible());
    EXPECT_EQ(ReadFile(fs::path(m_t / "rules") / kTempraRuleName), "the rule\n");
    CTrialPlayerDlg again(setup);
    again.OnInitDialog();
    again.OnNext();
    EXPECT_EQ(m_installs, 1);
}

// With the default answers, DoModal passes both pages and runs the task. The third request is the
// outcome message under the Tessalite caption, and exactly one entry is left in the desktop's
// Tessalite folder.
TEST_F(TrialPlayerDlgTest, DefaultAnswersRunTheTask)
{
    CTrialPlayerDlg dlg(Setup(MakeManifest("t.qzt")));
    EXPECT_EQ(dlg.DoModal(), DialogEnd::Ok);
    EXPECT_TRUE(dlg.RunSucceeded()) << dlg.GetLastOutcome();
    auto asked = Requests();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].caption, "Tessalite");
    EXPECT_NE(asked[2].text.find(
                  "Task Run Successful - The task has completed.\nThe data files generated are located "
                  "at file://"),
              std::string::npos)
        << asked[2].text;
    EXPECT_EQ(std::distance(fs::directory_iterator(m_t / "Desktop/Tessalite"), fs::directory_iterator()), 1);
}

// The failing script makes the run fail, yet DoModal still ends as Ok, while RunSucceeded reports
// the difference. Both outcomes must leave the controls enabled again and the Run button captioned
// "Run Task" once more.
TEST_F(TrialPlayerDlgTest, TheMainWindowStaysDisabledWhileTheTaskRuns)
{
    struct RunningCase
    {
        const char* what;
        const char* script;
        bool succeeds;
    } cases[] = {
        {"a run that succeeds", "write r.tsdx3 x\n", true},
        {"a run that fails", "run-error 7 Out of memory\n", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a new backend and a fresh paradigm folder, so page events and containers
        // from the previous case do not carry over.
        m_dialogs = std::make_shared<tessaly::ScriptedDialogBackend>();
        tessaly::SetDialogBackend(m_dialogs);
        fs::remove_all(m_t / "Paradigm");
        CTrialPlayerDlg dlg(Setup(MakeManifest("t.qzt"), c.script));
        EXPECT_EQ(dlg.DoModal(), DialogEnd::Ok);
        EXPECT_EQ(dlg.RunSucceeded(), c.succeeds) << dlg.GetLastOutcome();
        // The disclaimer and the instructions asked; while the task loads
        // and runs the instructions page disabled, Run Task reading so;
        // then the page as it was, under the outcome's message.
        const auto pages = m_dialogs->PageEvents();
        ASSERT_EQ(pages.size(), 4u);
        EXPECT_TRUE(pages[0].asked);
        EXPECT_EQ(pages[0].page.caption, "Disclaimer");
        EXPECT_TRUE(pages[1].asked);
        EXPECT_EQ(pages[1].page.caption, "Start\nInstructions");
        EXPECT_EQ(pages[1].page.buttons.at(0).caption, "Run Task");
        EXPECT_TRUE(pages[1].page.enabled);
        EXPECT_FALSE(pages[2].asked);
        EXPECT_FALSE(pages[2].page.enabled);
        EXPECT_EQ(pages[2].page.buttons.at(0).caption, "(TASK LOADING...)");
        EXPECT_EQ(pages[2].page.buttons.at(1).caption, "Close");
        EXPECT_EQ(pages[2].page.title, "Task - t");
        EXPECT_FALSE(pages[3].asked);
        EXPECT_TRUE(pages[3].page.enabled);
        EXPECT_EQ(pages[3].page.buttons.at(0).caption, "Run Task");
        EXPECT_EQ(Requests().back().caption, "Tessalite") << "the outcome, last";
        EXPECT_TRUE(dlg.AreControlsEnabled());
        EXPECT_EQ(dlg.GetRunText(), "Run Task");
    }
}

TEST(MessageDlg, LinksOpenOnlyWhereAllowed)
{
    TempFolder t;
    auto dialogs = std::make_shared<tessaly::ScriptedDialogBackend>();
    tessaly::SetDialogBackend(dialogs);
    fs::create_directories(t / "My Data");
    const std::string link = "file://" + UrlEncode(t / "My Data");
    CMessageDlg dlg("", "Done at " + link + "\r\nsee https://example.org/help", "", t / "My Data");
    EXPECT_EQ(dlg.GetTitle(), "Tessalite");
    EXPECT_EQ(CMessageDlg("Parent", "x", "", "").GetTitle(), "Parent");
    EXPECT_EQ(dlg.FindLinks(), (std::vector<std::string>{link, "https://example.org/help"}));

    std::vector<std::vector<std::string>> launched;
    int status = 0;
    dlg.SetLauncher(
        [&](const std::vector<std::string>& argv)
        {
            launched.push_back(argv);
            return status;
        });
    // This first accepted link is recorded as the launcher's only call, and the refused links
    // below must not add to it.
    EXPECT_TRUE(dlg.OpenLink(link));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "file://" + (t / "My Data")}));

    // Links outside the output folder, and other schemes, are refused.
    for (const std::string& refused :
         std::vector<std::string>{"file:///etc/passwd", "file://" + (t / "My Data/../.."),
                                  "javascript:alert(1)", "ftp://example.org/x"})
        EXPECT_FALSE(dlg.OpenLink(refused)) << refused;
    // The refused links never reached the launcher; each refusal is reported with the
    // access-denied message instead.
    EXPECT_EQ(launched.size(), 1u);
    ASSERT_FALSE(dialogs->Requests().empty());
    EXPECT_EQ(dialogs->Requests().back().text,
              "Unable to open hyperlink: Access to the specified file is denied.");

    // Launcher status 2 maps to the path-not-found message. Any other nonzero status, here 4, is
    // reported as an unknown error followed by the status and the link. The https link passes the
    // check and reaches the launcher.
    status = 2;
    EXPECT_FALSE(dlg.OpenLink(link));
    EXPECT_EQ(dialogs->Requests().back().text, "Unable to open hyperlink: The specified path was not found.");
    status = 4;
    EXPECT_FALSE(dlg.OpenLink("https://example.org"));
    EXPECT_EQ(dialogs->Requests().back().text,
              "Unable to open hyperlink: Unknown error.  4 https://example.org");

    // The final message asks whether to open the folder; "yes" opens it.
    status = 0;
    launched.clear();
    // Answering Yes to the final question makes DoModal open the output folder's link through the
    // same launcher.
    dialogs->PushAnswer(tessaly::DialogIdYes);
    dlg.DoModal();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0][1], "file://" + (t / "My Data"));
    tessaly::SetDialogBackend(nullptr);
}

TEST(FileVersion, ReadsTheProgramsRecord)
{
    CFileVersion version{9, 9, 9, 9};
    ASSERT_TRUE(version.Read(TRIALPLAYER_PATH));
    EXPECT_EQ(version.ToText(), CFileVersion::Own().ToText());
    // A file without a record leaves the fields as they were.
    EXPECT_FALSE(version.Read(FAKE_TRIALCORE_PATH));
    EXPECT_FALSE(version.Read(""));
    EXPECT_EQ(version.ToText(), CFileVersion::Own().ToText());
    EXPECT_EQ((CFileVersion{1, 0, 1, 44}).ToText(), "1.0.1.44");
}
