#include "launcher/file_version.h"
#include "launcher/launcher_utils.h"
#include "launcher/output_files.h"
#include "launcher/paradigm_info.h"
#include "launcher/task_run.h"
#include "platform/dialog/dialog.h"
#include "support/launcher_fixture.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace trialplayer;
using namespace trialplayer::fixture;
namespace fs = std::filesystem;

namespace
{

class TaskRunTest : public ::testing::Test
{
protected:
    void SetUp() override { m_cwd = fs::current_path(); }
    void TearDown() override { fs::current_path(m_cwd); }

    std::string Paradigm() const { return m_t / "Root/Paradigm"; }
    std::string Root() const { return m_t / "Root"; }
    std::string Desktop() const { return m_t / "home/Desktop"; }

    TaskRunResult Run(const nlohmann::json& manifest, const std::string& script,
                      const std::string& desktop = {},
                      const std::string& programFolder = GetFolderOfPath(FAKE_TRIALCORE_PATH))
    {
        WriteParadigm(Paradigm(), manifest, script, DefaultScriptKey());
        return RunWritten(desktop, programFolder);
    }

    // Runs the paradigm as it was written.
    TaskRunResult RunWritten(const std::string& desktop = {},
                             const std::string& programFolder = GetFolderOfPath(FAKE_TRIALCORE_PATH))
    {
        CParadigmInfo info;
        info.Load(Paradigm());
        CTaskRun run(info, TaskRunSetup{programFolder, Paradigm(), Root(),
                                        desktop.empty() ? Desktop() : desktop, DefaultScriptKey()});
        return run.Run(
            ConvertNewlines("The task has completed.\nThe data files generated are located at @folder", true),
            "Call the lab");
    }

    // The temporary archives left beside the paradigm folder.
    std::vector<std::string> TemporaryArchives() const
    {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(Root()))
            if (e.path().extension() == ".zip")
                found.push_back(e.path().string());
        return found;
    }

    TempFolder m_t;
    fs::path m_cwd;
};

std::vector<std::string> FoldersStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_directory() && e.path().filename().string().starts_with(prefix))
            found.push_back(e.path().string());
    return found;
}

// One member's bytes, read by an independent unpacker.
std::string ZipText(const std::string& archive, const std::string& member)
{
    std::string out;
    EXPECT_EQ(RunCommand("unzip -p '" + archive + "' '" + member + "'", &out), 0) << out;
    return out;
}

} // namespace

TEST_F(TaskRunTest, PacksOutputIntoTheDesktopArchive)
{
    WriteFile(Paradigm() + "/stim/a.png", "image");
    WriteFile(Paradigm() + "/t.startupInfo3",
              "<?xml version=\"1.0\"?>\n<StartupInfo xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
              "<StartupInfoItem itemName=\"Subject\">7</StartupInfoItem>"
              "<StartupInfoItem dt:dt=\"string\" itemName=\"TSL.RunnerFileVersion\">0.0.0.1</StartupInfoItem>"
              "</StartupInfo>");
    const auto result = Run(MakeManifest("t.qzt", nlohmann::json::array(), {{{"relative", "stim/a.png"}}}),
                            "write data/Colours-1-1.tsdx3 trial data\nwrite Colours-1-1.txt summary\n");
    ASSERT_TRUE(result.succeeded) << result.text;

    const std::string folder = Desktop() + "/Tessalite";
    EXPECT_EQ(result.outputFolder, folder);
    EXPECT_TRUE(
        std::regex_match(result.archivePath,
                         std::regex(folder + "/Colours-1-1-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.zip")))
        << result.archivePath;
    EXPECT_EQ(result.text,
              "Task Run Successful - The task has completed.\r\nThe data files generated are located at "
              "file://" +
                  UrlEncode(folder));
    EXPECT_EQ(ZipNames(result.archivePath),
              (std::vector<std::string>{"Colours-1-1.txt", "t.startupInfo3", "data/Colours-1-1.tsdx3"}));
    std::string out;
    ASSERT_EQ(RunCommand("python3 -m zipfile -e '" + result.archivePath + "' " + (m_t / "x"), &out), 0)
        << out;
    EXPECT_EQ(ReadFile(m_t / "x/data/Colours-1-1.tsdx3"), "trial data\n");
    EXPECT_EQ(ReadFile(m_t / "x/Colours-1-1.txt"), "summary\n");

    // The startup-info items: the old runner item replaced, the other kept.
    pugi::xml_document info;
    ASSERT_TRUE(info.load_file((m_t / "x/t.startupInfo3").c_str()));
    auto items = info.child("StartupInfo").children("StartupInfoItem");
    std::vector<std::pair<std::string, std::string>> seen;
    for (auto item : items)
        seen.emplace_back(item.attribute("itemName").value(), item.text().get());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"Subject", "7"},
                        {"TSL.PackerFileVersion", "2.5.0.7"},
                        {"TSL.RunnerFileVersion", CFileVersion::Own().ToText()}}));

    // Output gone; the paradigm's own files stay; no temporary archive.
    EXPECT_FALSE(Exists(Paradigm() + "/data/Colours-1-1.tsdx3"));
    EXPECT_FALSE(Exists(Paradigm() + "/Colours-1-1.txt"));
    EXPECT_FALSE(Exists(Paradigm() + "/t.startupInfo3"));
    EXPECT_TRUE(Exists(Paradigm() + "/t.qzt"));
    EXPECT_TRUE(Exists(Paradigm() + "/paradigm.tslx3"));
    EXPECT_TRUE(Exists(Paradigm() + "/stim/a.png"));
    EXPECT_TRUE(TemporaryArchives().empty());
}

// Folders that only the run's archived files filled (frame images, nested
// ones too) go with them; a folder that still holds a file of the paradigm,
// and one that was empty before the run, stay.
TEST_F(TaskRunTest, FoldersTheArchivedFilesLeaveEmptyGo)
{
    WriteFile(Paradigm() + "/stim/a.png", "image");
    fs::create_directories(Paradigm() + "/empty");
    const auto result = Run(MakeManifest("t.qzt", nlohmann::json::array(), {{{"relative", "stim/a.png"}}}),
                            "write frames/Colours-000003.png image\n"
                            "write frames/deep/Colours-000004.png image\n"
                            "write stim/run.log log\n"
                            "write data/Colours-1-1.tsdx3 trial data\n");
    ASSERT_TRUE(result.succeeded) << result.text;
    std::vector<std::string> names = ZipNames(result.archivePath);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"data/Colours-1-1.tsdx3", "frames/Colours-000003.png",
                                        "frames/deep/Colours-000004.png", "stim/run.log", "t.startupInfo3"}));
    struct Case
    {
        const char* folder;
        bool stays;
    } cases[] = {{"frames/deep", false}, {"frames", false}, {"data", false}, {"stim", true}, {"empty", true}};
    for (const Case& c : cases)
        EXPECT_EQ(Exists(Paradigm() + "/" + c.folder), c.stays) << c.folder;
    EXPECT_TRUE(Exists(Paradigm() + "/stim/a.png"));
    EXPECT_TRUE(Exists(Paradigm()));
}

TEST_F(TaskRunTest, LastDataFileNamesTheArchive)
{
    const auto result = Run(MakeManifest("t.qzt"), "write A.tsdx3 a\nwrite B.TSDX3 b\n");
    ASSERT_TRUE(result.succeeded) << result.text;
    EXPECT_EQ(fs::path(result.archivePath).filename().string().substr(0, 2), "B-");
}

TEST_F(TaskRunTest, MachineInfoAndManifestFileLetterCase)
{
    nlohmann::json extra = {{{"name", "includeMachineInfo"}, {"value", true}}};
    const auto result = Run(MakeManifest("t.qzt", extra, {{{"relative", "notes.txt"}}}),
                            "write r.tsdx3 x\nwrite Notes.txt written by the run\n");
    ASSERT_TRUE(result.succeeded) << result.text;
    EXPECT_EQ(ZipNames(result.archivePath),
              (std::vector<std::string>{"Notes.txt", "dxdiag.txt", "r.tsdx3", "t.startupInfo3"}));
}

// HOME for one test, put back when it ends: a home folder on the disk of
// the test's files makes the advice for a full disk name no folder of its
// own, wherever the machine's home folder lies.
struct ScopedHome
{
    explicit ScopedHome(const std::string& home)
    {
        if (const char* old = std::getenv("HOME"))
            saved = old;
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome()
    {
        if (saved)
            ::setenv("HOME", saved->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    std::optional<std::string> saved;
};

TEST_F(TaskRunTest, LinksAreNotOutput)
{
    const ScopedHome home(m_t / "home");
    TempFolder outside;
    WriteFile(outside / "foreign.tsdx3", "not ours");
    fs::create_directories(Paradigm());
    fs::create_directory_symlink(outside.Path(), Paradigm() + "/linked");
    fs::create_symlink(outside / "foreign.tsdx3", Paradigm() + "/Safety-1-1.tsdx3");
    // The export beside the log is no log: the advice names the log only.
    const auto result =
        Run(MakeManifest("t.qzt"), "write log.txt *** Header Start ***\nwrite log-Export.txt z\n");
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.code, 15004);
    // The links an earlier run left were moved aside like its files, never
    // followed. The task ran to its end: the user learns that it did, where
    // the links went, where the run's files stayed and how its log converts,
    // and not that it could not run.
    const std::vector<std::string> aside = FoldersStartingWith(Root(), "Paradigm-earlier-run-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::is_symlink(aside[0] + "/linked"));
    EXPECT_TRUE(fs::is_symlink(aside[0] + "/Safety-1-1.tsdx3"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Paradigm() + "/linked")));
    EXPECT_EQ(result.text,
              "The task ended, and the data files it wrote are kept, but they could not be archived.\n"
              "Message: 'Unable to find data files to submit.'\nNumber: 15004"
              "\n\nResearcher additional info: 'Call the lab'\n\nThe files the run wrote stay in " +
                  Paradigm() + ".\nA text data log converts into the data file and the export with:\n" +
                  GetFolderOfPath(FAKE_TRIALCORE_PATH) + "/tessaly-convert -e " + Paradigm() +
                  "/log.txt\nWhen its disk is full, it converts into FOLDER, a folder on a disk with room, "
                  "with:\n" +
                  GetFolderOfPath(FAKE_TRIALCORE_PATH) + "/tessaly-convert -e -d FOLDER " + Paradigm() +
                  "/log.txt\n\nThe files of the earlier run that did not finish are safe, unchanged, in " +
                  aside[0] + ".");
    EXPECT_EQ(ReadFile(outside / "foreign.tsdx3"), "not ours");
    // Nothing was deleted, and no archive is left beside the folder.
    EXPECT_TRUE(Exists(Paradigm() + "/log.txt"));
    EXPECT_TRUE(TemporaryArchives().empty());
    EXPECT_FALSE(Exists(Desktop() + "/Tessalite"));
}

// A data file with a leading dot, or in a folder with one, is the
// participant's data like any other: archived (under an archive name that
// is not hidden), or moved aside when an earlier run left it. A file still
// being written under a temporary name, or left by a killed writer under
// one, is no output.
TEST_F(TaskRunTest, HiddenDataFilesAreArchivedLikeAnyOther)
{
    WriteFile(Paradigm() + "/.data/.earlier.txt", "an earlier participant's");
    auto dialogs = std::make_shared<tessaly::ScriptedDialogBackend>();
    tessaly::SetDialogBackend(dialogs);
    const auto result = Run(MakeManifest("t.qzt"), "write .Run-1-1.tsdx3 trial\nwrite .data/Run-1-1.txt log\n"
                                                   "temporary .data/.r.tsdx3.AbC123 partial\n");
    tessaly::SetDialogBackend(nullptr);
    ASSERT_TRUE(result.succeeded) << result.text;
    EXPECT_EQ(fs::path(result.archivePath).filename().string().rfind("Run-1-1-", 0), 0u)
        << result.archivePath;
    EXPECT_EQ(ZipNames(result.archivePath),
              (std::vector<std::string>{".Run-1-1.tsdx3", "t.startupInfo3", ".data/Run-1-1.txt"}));
    EXPECT_EQ(ZipText(result.archivePath, ".Run-1-1.tsdx3"), "trial\n");
    EXPECT_FALSE(Exists(Paradigm() + "/.Run-1-1.tsdx3"));
    EXPECT_FALSE(Exists(Paradigm() + "/.data/Run-1-1.txt"));
    EXPECT_EQ(ReadFile(Paradigm() + "/.data/.r.tsdx3.AbC123"), "partial\n");
    const std::vector<std::string> aside = FoldersStartingWith(Root(), "Paradigm-earlier-run-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(aside[0] + "/.data/.earlier.txt"), "an earlier participant's");
}

TEST_F(TaskRunTest, ALinkTheRunLeavesIsRefusedByName)
{
    TempFolder outside;
    WriteFile(outside / "secret.txt", "someone else's");
    const auto result = Run(MakeManifest("t.qzt"), "write r.tsdx3 x\nlink " + (outside / "secret.txt") +
                                                       " stolen.txt\nlink r.tsdx3 again.tsdx3\n");
    ASSERT_TRUE(result.succeeded) << result.text;
    EXPECT_EQ(ZipNames(result.archivePath), (std::vector<std::string>{"r.tsdx3", "t.startupInfo3"}));
    EXPECT_NE(
        result.text.find("These links stay in the paradigm folder and are not in the archive, because a "
                         "link is never followed out of it:\r\nagain.tsdx3\r\nstolen.txt"),
        std::string::npos)
        << result.text;
    EXPECT_TRUE(fs::is_symlink(Paradigm() + "/stolen.txt"));
    EXPECT_EQ(ReadFile(outside / "secret.txt"), "someone else's");
}

TEST_F(TaskRunTest, AListedFileThatIsALinkOutOfTheFolderIsRefusedByName)
{
    TempFolder outside;
    WriteFile(outside / "a.png", "not the paradigm's");
    fs::create_directories(Paradigm() + "/stim");
    fs::create_symlink(outside / "a.png", Paradigm() + "/stim/a.png");
    const auto result = Run(MakeManifest("t.qzt", nlohmann::json::array(), {{{"relative", "stim/a.png"}}}),
                            "write r.tsdx3 x\n");
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.code, 15030);
    EXPECT_NE(
        result.text.find("The paradigm's file stim/a.png is a link that leads out of the paradigm folder"),
        std::string::npos)
        << result.text;
    // The run never started.
    EXPECT_FALSE(Exists(Paradigm() + "/r.tsdx3"));
    EXPECT_TRUE(fs::is_symlink(Paradigm() + "/stim/a.png"));
}

TEST_F(TaskRunTest, TemporaryFilesOfAKilledConversionGoAtTheNextRun)
{
    fs::create_directories(Paradigm() + "/data");
    const std::vector<std::string> dead = {Paradigm() + "/.Colours-1-1.tsdx3.a1B2c3",
                                           Paradigm() + "/.Colours-1-1-Export.txt.Zz9Yy8",
                                           Paradigm() + "/data/.Colours-1-1.tsdx3.q1W2e3"};
    for (const std::string& file : dead)
    {
        WriteFile(file, "half written");
        MarkAsSystemTemporary(file);
    }
    const std::string held = Paradigm() + "/.Colours-1-2.tsdx3.H1e2l3";
    const std::string other = Paradigm() + "/.notes.odt.a1B2c3";
    WriteFile(held, "being written");
    MarkAsSystemTemporary(held);
    WriteFile(other, "not a data file's");
    MarkAsSystemTemporary(other);
    const int holder = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const auto result = Run(MakeManifest("t.qzt"), "write r.tsdx3 x\n");
    ::close(holder);
    ASSERT_TRUE(result.succeeded) << result.text;
    for (const std::string& file : dead)
        EXPECT_FALSE(Exists(file)) << file;
    EXPECT_TRUE(Exists(held));
    EXPECT_TRUE(Exists(other));
}

// A file a script names like a temporary file is the script's data: it is
// archived, and one an earlier run left is moved aside with that run's
// files, never removed. Only the system's own temporary files (marked by
// their writer) are passed over or removed.
TEST_F(TaskRunTest, AScriptsFilesNamedLikeTemporariesAreKept)
{
    fs::create_directories(Paradigm() + "/data");
    WriteFile(Paradigm() + "/.session.txt.backup", "an earlier participant's notes");
    WriteFile(Paradigm() + "/data/.Run-1-1.tsdx3.backup", "an earlier participant's copy");
    WriteFile(Paradigm() + "/.Run-1-1.tsdx3.Zz9Yy8", "a dead writer's half");
    MarkAsSystemTemporary(Paradigm() + "/.Run-1-1.tsdx3.Zz9Yy8");
    const auto result =
        Run(MakeManifest("t.qzt"),
            "write r.tsdx3 x\nwrite .notes.backup mine\nwrite sub/.session.txt.backup ours\n");
    ASSERT_TRUE(result.succeeded) << result.text;
    EXPECT_EQ(
        ZipNames(result.archivePath),
        (std::vector<std::string>{".notes.backup", "r.tsdx3", "t.startupInfo3", "sub/.session.txt.backup"}));
    EXPECT_FALSE(Exists(Paradigm() + "/.Run-1-1.tsdx3.Zz9Yy8"));
    const std::vector<std::string> aside = FoldersStartingWith(Root(), "Paradigm-earlier-run-");
    ASSERT_EQ(aside.size(), 1u) << result.text;
    EXPECT_EQ(ReadFile(aside[0] + "/.session.txt.backup"), "an earlier participant's notes");
    EXPECT_EQ(ReadFile(aside[0] + "/data/.Run-1-1.tsdx3.backup"), "an earlier participant's copy");
}

TEST_F(TaskRunTest, FailuresBeforeTheRun)
{
    struct Case
    {
        const char* what;
        nlohmann::json manifest;
        bool runtimePresent;
        int32_t code;
    } cases[] = {
        {"identifier",
         []
         {
             auto m = MakeManifest("t.qzt");
             m["properties"][0]["value"] = "not-a-guid";
             return m;
         }(),
         true, 15001},
        {"runtime", MakeManifest("t.qzt"), false, 15002},
        {"task outside", MakeManifest("../escape.qzt"), true, 15003},
        {"task missing", MakeManifest(""), true, 15003},
    };
    WriteFile(Root() + "/escape.qzt", "<QZS/>");
    for (const auto& c : cases)
    {
        const std::string program = c.runtimePresent ? GetFolderOfPath(FAKE_TRIALCORE_PATH) : m_t / "nocore";
        const auto result = Run(c.manifest, "write r.tsdx3 x\n", {}, program);
        EXPECT_FALSE(result.succeeded) << c.what;
        EXPECT_EQ(result.code, c.code) << c.what;
        EXPECT_FALSE(Exists(Paradigm() + "/r.tsdx3")) << c.what;
    }
}

TEST_F(TaskRunTest, DamagedTaskFileIsNamedSo)
{
    WriteParadigm(Paradigm(), MakeManifest("t.qzt"), "write r.tsdx3 x\n", DefaultScriptKey());
    const std::string task = ReadFile(Paradigm() + "/t.qzt");
    for (size_t keep : {task.size() / 2, size_t{0}})
    {
        WriteFile(Paradigm() + "/t.qzt", task.substr(0, keep));
        CParadigmInfo info;
        info.Load(Paradigm());
        CTaskRun run(info, TaskRunSetup{GetFolderOfPath(FAKE_TRIALCORE_PATH), Paradigm(), Root(), Desktop(),
                                        DefaultScriptKey()});
        const auto result = run.Run("done", "Call the lab");
        EXPECT_EQ(result.code, 15013) << keep;
        EXPECT_NE(result.text.find("The task file is unreadable or damaged: " + Paradigm() + "/t.qzt"),
                  std::string::npos)
            << result.text;
        EXPECT_FALSE(Exists(Paradigm() + "/r.tsdx3"));
    }
}

TEST_F(TaskRunTest, RunErrorIsReported)
{
    const auto result = Run(MakeManifest("t.qzt"), "write r.tsdx3 x\nrun-error 10045 Object not set\n");
    EXPECT_EQ(result.code, 15005);
    // The error's line, and where the run's files stayed.
    EXPECT_EQ(result.text,
              "Unable to run the task.\nMessage: 'The Task run has failed.\nNumber 10045\nMessage 'Object "
              "not set'\nError line: 2'\nNumber: 15005\n\nResearcher additional info: 'Call the lab'\n\nThe "
              "files the run wrote stay in " +
                  Paradigm() + ".");
    // The run's files are not packed after a failed run.
    EXPECT_TRUE(Exists(Paradigm() + "/r.tsdx3"));
}

TEST_F(TaskRunTest, ARunErrorOfATaskInASubFolderNamesTheSubFolderThatHoldsItsFiles)
{
    // The task's folder is the run's current folder: what the run wrote is
    // there, and so is the start-up information that the run reads.
    const auto result =
        Run(MakeManifest("session/t.qzt"), "write r.tsdx3 x\nrun-error 10045 Object not set\n");
    EXPECT_EQ(result.code, 15005);
    EXPECT_TRUE(Exists(Paradigm() + "/session/r.tsdx3"));
    EXPECT_TRUE(Exists(Paradigm() + "/session/t.startupInfo3"));
    EXPECT_FALSE(Exists(Paradigm() + "/t.startupInfo3"));
    EXPECT_TRUE(result.text.ends_with("\n\nThe files the run wrote stay in " + Paradigm() + "/session."))
        << result.text;
}

// The command that the failure message gives for converting a log works
// when pasted into a shell, whatever the folder's name holds.
TEST(TaskRunMessage, ConvertCommandSurvivesOddFolderNames)
{
    // The run leaves the task's folder the current one; the tests after
    // this one start where it started, not in a folder that is gone.
    struct BackToStart
    {
        fs::path started = fs::current_path();
        ~BackToStart() { fs::current_path(started); }
    } back;
    TempFolder t;
    const ScopedHome home(t / "home");
    const std::string root = t / "Lab's data $HOME;x";
    const std::string paradigm = root + "/Paradigm";
    const std::string program = root + "/bin dir";
    fs::create_directories(program);
    fs::create_symlink(FAKE_TRIALCORE_PATH, program + "/TrialCore.so");
    WriteFile(program + "/tessaly-convert", "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"" + (t / "args") + "\"\n");
    fs::permissions(program + "/tessaly-convert", fs::perms::owner_all);
    WriteParadigm(paradigm, MakeManifest("t.qzt"),
                  "write Run-1-1.txt *** Header Start ***\nrun-error 11 Division by zero\n",
                  DefaultScriptKey());
    CParadigmInfo info;
    info.Load(paradigm);
    CTaskRun run(info, TaskRunSetup{program, paradigm, root, t / "Desktop", DefaultScriptKey()});
    const TaskRunResult result = run.Run("done", "");
    ASSERT_EQ(result.code, 15005) << result.text;
    const std::string intro = "A text data log converts into the data file and the export with:\n";
    const size_t at = result.text.find(intro);
    ASSERT_NE(at, std::string::npos) << result.text;
    const auto lineAfter = [&](size_t from)
    { return result.text.substr(from, result.text.find('\n', from) - from); };
    const std::string command = lineAfter(at + intro.size());
    std::string out;
    ASSERT_EQ(RunCommand("sh -c " + std::string("'") + ReplaceAll(command, "'", "'\\''") + "'", &out), 0)
        << command << "\n"
        << out;
    EXPECT_EQ(ReadFile(t / "args"), "-e\n" + paradigm + "/Run-1-1.txt\n") << command;
    // On a full disk the same conversion would fail: the second command
    // converts into a folder the researcher names in place of FOLDER.
    const std::string fullIntro =
        "When its disk is full, it converts into FOLDER, a folder on a disk with room, with:\n";
    const size_t fullAt = result.text.find(fullIntro);
    ASSERT_NE(fullAt, std::string::npos) << result.text;
    const std::string elsewhere =
        ReplaceAll(lineAfter(fullAt + fullIntro.size()), " FOLDER ", " '/media/usb stick' ");
    ASSERT_EQ(RunCommand("sh -c " + std::string("'") + ReplaceAll(elsewhere, "'", "'\\''") + "'", &out), 0)
        << elsewhere << "\n"
        << out;
    EXPECT_EQ(ReadFile(t / "args"), "-e\n-d\n/media/usb stick\n" + paradigm + "/Run-1-1.txt\n") << elsewhere;
}

// The hint converts only what still wants converting: a data log without
// its data file; never a text file the script wrote for itself, nor a log
// the run converted before it failed.
TEST_F(TaskRunTest, TheConversionHintNamesOnlyLogsNotConvertedYet)
{
    const auto result = Run(MakeManifest("t.qzt"), "write notes.txt the participant seemed tired\n"
                                                   "write Done-1-1.txt *** Header Start ***\n"
                                                   "write Done-1-1.tsdx3 converted\n"
                                                   "write Open-1-1.txt *** Header Start ***\n"
                                                   "run-error 11 Division by zero\n");
    ASSERT_EQ(result.code, 15005) << result.text;
    const std::string program = GetFolderOfPath(FAKE_TRIALCORE_PATH);
    EXPECT_TRUE(result.text.ends_with("\nA text data log converts into the data file and the export with:\n" +
                                      program + "/tessaly-convert -e " + Paradigm() +
                                      "/Open-1-1.txt\nWhen its disk is full, it converts into FOLDER, a "
                                      "folder on a disk with room, with:\n" +
                                      program + "/tessaly-convert -e -d FOLDER " + Paradigm() +
                                      "/Open-1-1.txt"))
        << result.text;

    // Nothing left to convert: no hint at all, only where the files are.
    const auto converted = Run(MakeManifest("t.qzt"), "write notes.txt tired\nwrite Done-1-1.txt *** Header "
                                                      "Start ***\nwrite Done-1-1.tsdx3 converted\n"
                                                      "run-error 11 Division by zero\n");
    ASSERT_EQ(converted.code, 15005) << converted.text;
    EXPECT_EQ(converted.text.find("converts"), std::string::npos) << converted.text;
    EXPECT_TRUE(converted.text.find("The files the run wrote stay in " + Paradigm() + ".") !=
                std::string::npos)
        << converted.text;
}

// A data log is told by its first line, in each encoding the converter
// reads; a file that only has the extension is not one.
TEST(TaskRunMessage, ATextDataLogIsToldByItsFirstLine)
{
    TempFolder t;
    const std::u16string header = u"*** Header Start ***\r\nVersionPersist: 1\r\n";
    const std::string utf16(reinterpret_cast<const char*>(header.data()), header.size() * 2);
    struct Case
    {
        const char* name;
        std::string bytes;
        bool log;
    } cases[] = {
        {"utf16-marked.txt", "\xFF\xFE" + utf16, true},
        {"utf16-plain.txt", utf16, true},
        {"utf8-marked.txt", "\xEF\xBB\xBF*** Header Start ***\nVersionPersist: 1\n", true},
        {"utf8-blanks.txt", "  *** Header Start ***\t\r\nVersionPersist: 1\r\n", true},
        {"notes.txt", "The participant seemed tired.\n", false},
        {"other-first-line.txt", "Level: 1\n*** Header Start ***\n", false},
        {"longer-line.txt", "*** Header Start *** and more\n", false},
        {"utf16-other.txt", "\xFF\xFE" + std::string("H\0i\0\n\0", 6), false},
        {"empty.txt", "", false},
    };
    for (const Case& c : cases)
    {
        WriteFile(t / c.name, c.bytes);
        EXPECT_EQ(IsTextDataLog(t / c.name), c.log) << c.name;
    }
    // A link to a log, and a folder of the name, are not logs of the run.
    fs::create_symlink(t / "utf8-marked.txt", t / "link.txt");
    EXPECT_FALSE(IsTextDataLog(t / "link.txt"));
    fs::create_directory(t / "folder.txt");
    EXPECT_FALSE(IsTextDataLog(t / "folder.txt"));
    EXPECT_FALSE(IsTextDataLog(t / "missing.txt"));
}

TEST_F(TaskRunTest, StoppedRunIsConvertedAndArchived)
{
    // A program folder with the engine and a stand-in converter that writes
    // the binary file and the export for the log it is given, and records
    // its arguments.
    const fs::path program = m_t / "program";
    fs::create_directories(program);
    fs::create_symlink(FAKE_TRIALCORE_PATH, program / "TrialCore.so");
    WriteFile(program / "tessaly-convert",
              "#!/bin/sh\nlog=\"$4\"\necho \"$@\" >>\"" + std::string(m_t / "calls") +
                  "\"\necho bin >\"${log%????}.tsdx3\"\necho rows >\"${log%????}-Export.txt\"\nexit 2\n");
    fs::permissions(program / "tessaly-convert", fs::perms::owner_all);
    WriteFile(Root() + "/outside.txt", "not this run's");

    const auto result = Run(MakeManifest("t.qzt"),
                            "write Stroop-1-1.TXT trials 1 to 3\nwrite ../outside.txt\n"
                            "run-error 10004 Experiment terminated by user\n",
                            {}, program.string());
    EXPECT_FALSE(result.succeeded);
    ASSERT_TRUE(result.stopped) << result.text;
    EXPECT_EQ(result.code, 10004);
    EXPECT_EQ(result.text,
              "The task was stopped before its end.\r\nNumber 10004\r\nMessage 'Experiment "
              "terminated by user'\r\nThe data files it wrote up to then are located at file://" +
                  UrlEncode(Desktop() + "/Tessalite"));
    EXPECT_TRUE(std::regex_match(result.archivePath, std::regex(".*/Stroop-1-1-[-0-9]+\\.zip")))
        << result.archivePath;
    EXPECT_EQ(ZipNames(result.archivePath),
              (std::vector<std::string>{"Stroop-1-1-Export.txt", "Stroop-1-1.TXT", "Stroop-1-1.tsdx3",
                                        "t.startupInfo3"}));
    EXPECT_EQ(ZipText(result.archivePath, "Stroop-1-1.TXT"), "trials 1 to 3\n");
    // Only the run's own logs inside the paradigm folder were converted.
    const std::string calls = ReadFile(m_t / "calls");
    EXPECT_EQ(calls, "-q -e -- " + Paradigm() + "/Stroop-1-1.TXT\n");
    EXPECT_FALSE(Exists(Root() + "/outside.tsdx3"));
    EXPECT_FALSE(Exists(Paradigm() + "/Stroop-1-1.TXT"));
}

TEST_F(TaskRunTest, StoppedRunWithoutConverterArchivesItsLog)
{
    // The converter is missing beside the stand-in engine: the text log,
    // which converts later, names the archive and goes into it.
    const auto result = Run(MakeManifest("t.qzt"), "write data/Stroop-1-1.txt trials 1 to 3\n"
                                                   "run-error 10004 Experiment terminated by user\n");
    ASSERT_TRUE(result.stopped) << result.text;
    EXPECT_TRUE(std::regex_match(result.archivePath, std::regex(".*/Stroop-1-1-[-0-9]+\\.zip")))
        << result.archivePath;
    EXPECT_EQ(ZipNames(result.archivePath),
              (std::vector<std::string>{"t.startupInfo3", "data/Stroop-1-1.txt"}));
    EXPECT_TRUE(TemporaryArchives().empty());

    // Stopped before any log was written: nothing names an archive, and
    // what the run wrote stays in the folder.
    const auto empty = Run(MakeManifest("t.qzt"), "run-error 10004 Experiment terminated by user\n");
    EXPECT_FALSE(empty.stopped);
    EXPECT_EQ(empty.code, 15004);
}

TEST_F(TaskRunTest, BadStartupInfoIsReported)
{
    WriteFile(Paradigm() + "/t.startupInfo3", "<?xml version=\"1.0\"?><Other/>");
    const auto result = Run(MakeManifest("t.qzt"), "write r.tsdx3 x\n");
    EXPECT_EQ(result.code, 15008);
    EXPECT_NE(result.text.find("Unexpected 6"), std::string::npos);
}

TEST_F(TaskRunTest, UnwritableDesktopKeepsTheData)
{
    WriteFile(m_t / "blocker", "a file where the desktop's parent should be");
    const auto result = Run(MakeManifest("t.qzt"), "write r.tsdx3 precious\n", m_t / "blocker/Desktop");
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.code, 30002);
    // The message names the folder and says why it could not be made.
    EXPECT_NE(result.text.find("Message: 'Unable to create folder: " + (m_t / "blocker/Desktop/Tessalite") +
                               " (Not a directory)'\nNumber: 30002"),
              std::string::npos)
        << result.text;
    EXPECT_EQ(ReadFile(Paradigm() + "/r.tsdx3"), "precious\n");
    // The data stays in the paradigm folder: the archive that could not be
    // placed is not left beside it.
    EXPECT_TRUE(TemporaryArchives().empty());
}

// A desktop the user may not write to (a read-only share, a locked-down
// account) stops the archive with the system's reason.
TEST_F(TaskRunTest, AReadOnlyDesktopSaysWhyItsFolderCannotBeMade)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into a read-only folder";
    fs::create_directories(Desktop());
    fs::permissions(Desktop(), fs::perms(0555));
    const auto result = Run(MakeManifest("t.qzt"), "write r.tsdx3 precious\n");
    fs::permissions(Desktop(), fs::perms(0755));
    EXPECT_EQ(result.code, 30002);
    EXPECT_NE(result.text.find("Message: 'Unable to create folder: " + Desktop() +
                               "/Tessalite (Permission denied)'\nNumber: 30002"),
              std::string::npos)
        << result.text;
    EXPECT_EQ(ReadFile(Paradigm() + "/r.tsdx3"), "precious\n");
}

// Runs `body` in a child process whose files may grow to `bytes` at most,
// the signal a larger write raises ignored (a full disk, for a test); the
// text it hands back and its exit status.
struct ChildRun
{
    int status = -1;
    std::string text;
};
ChildRun UnderFileSizeLimit(rlim_t bytes, const std::function<int(std::string&)>& body)
{
    ChildRun run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return run;
    pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(pipeFds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string text;
        const int status = body(text);
        (void)!::write(pipeFds[1], text.data(), text.size());
        ::_exit(status);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        run.text.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

TEST_F(TaskRunTest, FullDiskKeepsTheData)
{
    // The run's files fit, the archive of both does not. The message names
    // the file being packed, the archive and the system's reason.
    const ChildRun child =
        UnderFileSizeLimit(40000,
                           [&](std::string& text)
                           {
                               const auto result =
                                   Run(MakeManifest("t.qzt"), "fill a.tsdx3 30000\nfill b.tsdx3 30000\n");
                               text = result.text;
                               return !result.succeeded && result.code == 32000 ? 1 : 10;
                           });
    EXPECT_EQ(child.status, 1) << child.text;
    EXPECT_NE(child.text.find("Unexpected Error 32003 while deflating " + Paradigm() + "/b.tsdx3 (writing " +
                              Root() + "/{"),
              std::string::npos)
        << child.text;
    EXPECT_NE(child.text.find(std::string(".zip: ") + std::strerror(EFBIG) + ")"), std::string::npos)
        << child.text;
    EXPECT_EQ(ReadFile(Paradigm() + "/a.tsdx3").size(), 30000u);
    EXPECT_EQ(ReadFile(Paradigm() + "/b.tsdx3").size(), 30000u);
    EXPECT_FALSE(Exists(Desktop() + "/Tessalite"));
    // The partial archive is gone.
    EXPECT_TRUE(TemporaryArchives().empty());
}

// The start-up information cannot be saved (a file-size limit stands in for
// a full disk): the message names the file and the system's reason, and an
// earlier run's files, moved aside just before, are said to be safe there.
TEST_F(TaskRunTest, StartupOnAFullDiskSaysWhatAndWhere)
{
    WriteParadigm(Paradigm(), MakeManifest("t.qzt"), "write r.tsdx3 x\n", DefaultScriptKey());
    WriteFile(Paradigm() + "/Stroop-1-1.txt", "earlier participant");
    const ChildRun child = UnderFileSizeLimit(0,
                                              [&](std::string& text)
                                              {
                                                  auto dialogs =
                                                      std::make_shared<tessaly::ScriptedDialogBackend>();
                                                  tessaly::SetDialogBackend(dialogs);
                                                  const auto result = RunWritten();
                                                  text = std::to_string(result.code) + "\n" + result.text;
                                                  return 0;
                                              });
    ASSERT_EQ(child.status, 0);
    const std::string& text = child.text;

    const std::vector<std::string> aside = FoldersStartingWith(Root(), "Paradigm-earlier-run-");
    ASSERT_EQ(aside.size(), 1u) << text;
    EXPECT_EQ(ReadFile(aside[0] + "/Stroop-1-1.txt"), "earlier participant");
    EXPECT_FALSE(Exists(Paradigm() + "/Stroop-1-1.txt"));
    EXPECT_EQ(text.rfind("15008\n", 0), 0u) << text;
    EXPECT_NE(text.find("Unable to save the start-up information to " + Paradigm() +
                        "/t.startupInfo3: " + std::strerror(EFBIG) + "."),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find("The files of the earlier run that did not finish are safe, unchanged, in " + aside[0]),
        std::string::npos)
        << text;
    // The task never ran; no half-written start-up information is left.
    EXPECT_FALSE(Exists(Paradigm() + "/r.tsdx3"));
    for (const auto& e : fs::directory_iterator(Paradigm()))
        EXPECT_NE(e.path().filename().string().rfind(".t.startupInfo3", 0), 0u) << e.path();
}

// A temporary archive that an archiving killed part way left beside the
// paradigm folder is removed by the next run, which says so; one that a
// running launcher still holds, and files that only look alike, stay.
TEST_F(TaskRunTest, PartialArchiveOfAKilledRunIsRemoved)
{
    fs::create_directories(Paradigm());
    const std::string stray = Root() + "/{0C5D8B1E-2F3A-4B5C-8D9E-0F1A2B3C4D5E}.zip";
    const std::string held = Root() + "/{1C5D8B1E-2F3A-4B5C-8D9E-0F1A2B3C4D5E}.zip";
    WriteFile(stray, std::string("PK\x03\x04", 4) + "cut short");
    WriteFile(held, "being written");
    MarkAsSystemTemporary(stray);
    MarkAsSystemTemporary(held);
    WriteFile(Root() + "/Results.zip", "the researcher's");
    WriteFile(Root() + "/0C5D8B1E-2F3A-4B5C-8D9E-0F1A2B3C4D5E.zip", "not the launcher's name");
    const int holder = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    auto dialogs = std::make_shared<tessaly::ScriptedDialogBackend>();
    tessaly::SetDialogBackend(dialogs);
    const auto result = Run(MakeManifest("t.qzt"), "write r.tsdx3 x\n");
    tessaly::SetDialogBackend(nullptr);
    ::close(holder);
    ASSERT_TRUE(result.succeeded) << result.text;
    EXPECT_FALSE(Exists(stray));
    EXPECT_TRUE(Exists(held));
    EXPECT_TRUE(Exists(Root() + "/Results.zip"));
    EXPECT_TRUE(Exists(Root() + "/0C5D8B1E-2F3A-4B5C-8D9E-0F1A2B3C4D5E.zip"));
    const auto requests = dialogs->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].text.find("An archive that an earlier run did not finish was removed: " + stray),
              std::string::npos)
        << requests[0].text;
    EXPECT_EQ(requests[0].text.find(held), std::string::npos) << requests[0].text;
}

// A file another program is still writing (a text data log holds its lock
// while it is written), or a folder another launcher runs in, is no
// leftover: the run is refused and nothing in the folder changes.
TEST_F(TaskRunTest, AFolderInUseIsRefusedAndLeftAsItIs)
{
    for (const bool wholeFolder : {false, true})
    {
        SCOPED_TRACE(wholeFolder ? "the folder held" : "a log held");
        fs::remove_all(Root());
        WriteParadigm(Paradigm(), MakeManifest("t.qzt"), "write r.tsdx3 x\n", DefaultScriptKey());
        WriteFile(Paradigm() + "/Run-1-1.txt", "a live log");
        const std::string held = wholeFolder ? Paradigm() : Paradigm() + "/Run-1-1.txt";
        const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        const auto result = RunWritten();
        ::close(holder);
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.code, 15032);
        EXPECT_EQ(result.text,
                  "Unable to run the task.\nMessage: 'The task is already running in the folder " +
                      Paradigm() +
                      ", and a paradigm folder is used by one run at a time. Nothing in it was "
                      "changed: start the task again when that run has ended.'\nNumber: 15032\n\n"
                      "Researcher additional info: 'Call the lab'");
        EXPECT_EQ(ReadFile(Paradigm() + "/Run-1-1.txt"), "a live log");
        EXPECT_FALSE(Exists(Paradigm() + "/r.tsdx3"));
        EXPECT_FALSE(Exists(Paradigm() + "/t.startupInfo3"));
        EXPECT_TRUE(FoldersStartingWith(Root(), "Paradigm-earlier-run-").empty());
        // Once the holder is gone the folder runs again, and the log is a
        // leftover now.
        const auto next = RunWritten();
        EXPECT_TRUE(next.succeeded) << next.text;
        EXPECT_EQ(FoldersStartingWith(Root(), "Paradigm-earlier-run-").size(), 1u);
    }
}

TEST_F(TaskRunTest, KilledRunIsKeptOutOfTheNextArchive)
{
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        Run(MakeManifest("t.qzt"), "write first.tsdx3 participant 1\nwrite first.txt notes 1\n"
                                   "write x\\..\\..\\outside\\victim.txt odd\ncrash\n");
        ::_exit(10);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    // A leftover whose name holds backslashes is moved by that name: the file
    // its name would reach with "\\" read as a separator stays untouched.
    WriteFile(Root() + "/outside/victim.txt", "someone else's data");

    // The second participant's script writes files of the same names, one
    // appended to, one replaced.
    auto dialogs = std::make_shared<tessaly::ScriptedDialogBackend>();
    tessaly::SetDialogBackend(dialogs);
    const auto result =
        Run(MakeManifest("t.qzt"), "write second.tsdx3 participant 2\n"
                                   "append first.txt notes 2\nwrite first.tsdx3 participant 2\n");
    tessaly::SetDialogBackend(nullptr);
    ASSERT_TRUE(result.succeeded) << result.text;
    EXPECT_EQ(ZipNames(result.archivePath),
              (std::vector<std::string>{"first.tsdx3", "first.txt", "second.tsdx3", "t.startupInfo3"}));
    EXPECT_EQ(ZipText(result.archivePath, "first.txt"), "notes 2\n");
    EXPECT_EQ(ZipText(result.archivePath, "first.tsdx3"), "participant 2\n");
    // The first participant's files were moved aside whole before the run,
    // and the user was told where.
    const std::vector<std::string> aside = FoldersStartingWith(Root(), "Paradigm-earlier-run-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(aside[0] + "/first.tsdx3"), "participant 1\n");
    EXPECT_EQ(ReadFile(aside[0] + "/first.txt"), "notes 1\n");
    EXPECT_EQ(ReadFile(aside[0] + "/x\\..\\..\\outside\\victim.txt"), "odd\n");
    // Its start-up information went with them: every file of that run.
    EXPECT_TRUE(Exists(aside[0] + "/t.startupInfo3"));
    EXPECT_EQ(ReadFile(Root() + "/outside/victim.txt"), "someone else's data");
    const auto requests = dialogs->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].text.find("earlier run"), std::string::npos) << requests[0].text;
    EXPECT_NE(requests[0].text.find(aside[0]), std::string::npos) << requests[0].text;
    EXPECT_NE(requests[0].text.find("\nfirst.tsdx3\nfirst.txt"), std::string::npos) << requests[0].text;
}

TEST_F(TaskRunTest, OddFileNamesNeverLeadOutOrBreakTheArchive)
{
    // A backslash is part of a Linux file name: it must not reach the file
    // two folders up, neither to pack it nor to delete it.
    WriteFile(Root() + "/outside/victim.tsdx3", "someone else's data");
    const std::string latin1 = "caf\xE9.tsdx3"; // not UTF-8
    const auto result = Run(MakeManifest("t.qzt"), "write x\\..\\..\\outside\\victim.tsdx3 odd\n"
                                                   "write " +
                                                       latin1 + " latin\nwrite r.tsdx3 data\n");
    ASSERT_TRUE(result.succeeded) << result.text;
    EXPECT_EQ(ReadFile(Root() + "/outside/victim.tsdx3"), "someone else's data");
    EXPECT_EQ(ReadFile(Paradigm() + "/x\\..\\..\\outside\\victim.tsdx3"), "odd\n");
    EXPECT_NE(result.text.find("x\\..\\..\\outside\\victim.tsdx3"), std::string::npos) << result.text;
    EXPECT_FALSE(Exists(Paradigm() + "/" + latin1));
    // An independent reader opens the archive and tests every entry.
    std::string out;
    ASSERT_EQ(RunCommand("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                         "assert z.testzip() is None; print(sorted(z.namelist()))\" '" +
                             result.archivePath + "'",
                         &out),
              0)
        << out;
    EXPECT_NE(out.find("'r.tsdx3'"), std::string::npos) << out;
    EXPECT_EQ(out.find("victim"), std::string::npos) << out;
    EXPECT_EQ(ZipNames(result.archivePath).size(), 3u);
}

TEST(CopyFileVerified, TheCopyTakesTheUmasksPermissions)
{
    TempFolder t;
    WriteFile(t / "source.zip", "archive bytes");
    for (const mode_t mask : {mode_t{077}, mode_t{022}, mode_t{002}})
    {
        std::string error;
        const mode_t old = ::umask(mask);
        const std::string placed = CopyFileVerified(t / "source.zip", t.Path(), "copy.zip", error);
        ::umask(old);
        ASSERT_FALSE(placed.empty()) << error;
        struct stat st
        {
        };
        ASSERT_EQ(::stat(placed.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << std::oct << mask;
        fs::remove(placed);
    }
}

TEST(CopyFileVerified, NeverReplacesAnArchive)
{
    TempFolder t;
    WriteFile(t / "src.zip", "new archive");
    WriteFile(t / "out/run.zip", "earlier archive");
    std::string error;
    const std::string placed = CopyFileVerified(t / "src.zip", t / "out", "run.zip", error);
    EXPECT_EQ(placed, t / "out/run-2.zip") << error;
    EXPECT_EQ(ReadFile(t / "out/run.zip"), "earlier archive");
    EXPECT_EQ(ReadFile(placed), "new archive");
    EXPECT_EQ(CopyFileVerified(t / "missing.zip", t / "out", "x.zip", error), "");
    EXPECT_EQ(CopyFileVerified(t / "src.zip", t / "nofolder", "x.zip", error), "");
    EXPECT_FALSE(error.empty());
    // No temporary file is left behind.
    size_t count = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(t / "out"))
        ++count;
    EXPECT_EQ(count, 2u);
}

TEST(DesktopFolder, FromUserDirsOrHome)
{
    TempFolder t;
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfigValue = savedConfig ? savedConfig : "";
    ::setenv("HOME", t.Path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(GetDesktopFolder(), t / "Desktop");
    WriteFile(t / ".config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(GetDesktopFolder(), t / "Schreibtisch");
    WriteFile(t / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"relative/path\"\n");
    EXPECT_EQ(GetDesktopFolder(), t / "Desktop");
    ::setenv("HOME", savedHome.c_str(), 1);
    if (savedConfig)
        ::setenv("XDG_CONFIG_HOME", savedConfigValue.c_str(), 1);
}

TEST(ResolveInsideFolder, StaysInside)
{
    TempFolder t;
    TempFolder outside;
    fs::create_directory_symlink(outside.Path(), t / "out");
    EXPECT_EQ(ResolveInsideFolder(t.Path(), "a/b.qzt"), t / "a/b.qzt");
    EXPECT_EQ(ResolveInsideFolder(t.Path(), "a\\..\\b.qzt"), t / "b.qzt");
    EXPECT_EQ(ResolveInsideFolder(t.Path(), "../b.qzt"), "");
    EXPECT_EQ(ResolveInsideFolder(t.Path(), "/etc/passwd"), "");
    EXPECT_EQ(ResolveInsideFolder(t.Path(), ""), "");
    EXPECT_EQ(ResolveInsideFolder(t.Path(), "out/x.qzt"), "");
}
