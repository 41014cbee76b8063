// TrialPlayer and tessaly-pack as programs: a packed paradigm run end to end
// through a stand-in TrialCore installed beside a copy of TrialPlayer.
#include "launcher/file_version.h"
#include "support/launcher_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace trialplayer::fixture;
namespace fs = std::filesystem;

namespace
{

class ProgramsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::string(TESSALY_PACK_PATH).empty())
            GTEST_SKIP() << "tessaly-pack is not built";
        // The program finds TrialCore.so beside itself and, without an
        // argument, the paradigm two folders up.
        fs::create_directories(m_t / "Edition/Bin/x64");
        fs::copy_file(TRIALPLAYER_PATH, m_t / "Edition/Bin/x64/TrialPlayer");
        fs::copy_file(FAKE_TRIALCORE_PATH, m_t / "Edition/Bin/x64/TrialCore.so");
        // The packer compiles the task with the host beside it: here the
        // stand-in, whose scripts are commands.
        fs::copy_file(TESSALY_PACK_PATH, m_t / "Edition/Bin/x64/tessaly-pack");
        fs::create_directories(m_t / "home");
        m_env = "env -u XDG_CONFIG_HOME HOME='" + (m_t / "home") + "' ";
    }

    int Pack(const std::string& script, const std::string& manifest, const std::string& extra = "",
             const std::string& folder = "")
    {
        WriteFile(m_t / "src/task.qzs", script);
        WriteFile(m_t / "src/manifest.json", manifest);
        std::string out;
        int rc =
            RunCommand(m_env + (m_t / "Edition/Bin/x64/tessaly-pack") + " --script " +
                           (m_t / "src/task.qzs") + " --manifest " + (m_t / "src/manifest.json") + " --out " +
                           (folder.empty() ? m_t / "Edition/Paradigm" : folder) + " " + extra,
                       &out);
        m_output = out;
        return rc;
    }

    int Play(const std::string& arguments)
    {
        return RunCommand(m_env + (m_t / "Edition/Bin/x64/TrialPlayer") + " " + arguments + " </dev/null",
                          &m_output);
    }

    // Starts the program in the background as Play does, its output going
    // to `output`; its process id.
    pid_t StartPlay(const std::string& output, const std::string& paradigm = "",
                    const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        const std::string home = m_t / "home";
        const std::string player = m_t / "Edition/Bin/x64/TrialPlayer";
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::setenv("HOME", home.c_str(), 1);
            ::unsetenv("XDG_CONFIG_HOME");
            for (const auto& [name, value] : env)
                ::setenv(name.c_str(), value.c_str(), 1);
            ::freopen("/dev/null", "r", stdin);
            ::freopen(output.c_str(), "w", stdout);
            ::dup2(STDOUT_FILENO, STDERR_FILENO);
            if (paradigm.empty())
                ::execl(player.c_str(), player.c_str(), static_cast<char*>(nullptr));
            else
                ::execl(player.c_str(), player.c_str(), paradigm.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }

    std::vector<std::string> Archives()
    {
        std::vector<std::string> found;
        std::error_code ec;
        for (fs::directory_iterator it(m_t / "home/Desktop/Tessalite", ec), end; !ec && it != end;
             it.increment(ec))
            found.push_back(it->path().string());
        return found;
    }

    TempFolder m_t;
    std::string m_env;
    std::string m_output;
};

} // namespace

TEST_F(ProgramsTest, PackedParadigmRunsToAnArchive)
{
    ASSERT_EQ(Pack("write data/Colours-1-1.tsdx3 one trial\r\nwrite Colours-1-1.txt summary\r\n",
                   R"({"properties":[{"name":"disclaimer","value":"Please read."}],"files":[]})"),
              0)
        << m_output;
    EXPECT_EQ(Play(""), 0) << m_output;
    EXPECT_NE(m_output.find("Please read."), std::string::npos) << m_output;
    // Unattended, the main window's state while the task runs is a line,
    // before the outcome.
    const size_t loading = m_output.find("page: Task - task: (TASK LOADING...) | Close (disabled)\n");
    EXPECT_NE(loading, std::string::npos) << m_output;
    EXPECT_LT(loading, m_output.find("Task Run Successful")) << m_output;
    auto archives = Archives();
    ASSERT_EQ(archives.size(), 1u) << m_output;
    EXPECT_EQ(ZipNames(archives[0]),
              (std::vector<std::string>{"Colours-1-1.txt", "task.startupInfo3", "data/Colours-1-1.tsdx3"}));
    std::string out;
    if (HaveTool("unzip"))
    {
        EXPECT_EQ(RunCommand("unzip -t '" + archives[0] + "'", &out), 0) << out;
    }
    EXPECT_TRUE(Exists(m_t / "Edition/Paradigm/task.qzt"));
    EXPECT_FALSE(Exists(m_t / "Edition/Paradigm/Colours-1-1.txt"));
}

// Data files with non-ASCII names unpack under those names with Debian's
// unzip and with Python's zipfile.
TEST_F(ProgramsTest, NonAsciiNamesUnpackAsTheyWereWritten)
{
    ASSERT_EQ(
        Pack("write r\xC3\xA9sultats-1-1.tsdx3 one trial\nwrite donn\xC3\xA9\x65s/caf\xC3\xA9.txt notes\n",
             R"({"properties":[],"files":[]})"),
        0)
        << m_output;
    EXPECT_EQ(Play(""), 0) << m_output;
    const auto archives = Archives();
    ASSERT_EQ(archives.size(), 1u) << m_output;
    std::string out;
    ASSERT_EQ(RunCommand("unzip -q '" + archives[0] + "' -d '" + (m_t / "unzipped") + "'", &out), 0) << out;
    ASSERT_EQ(RunCommand("python3 -m zipfile -e '" + archives[0] + "' '" + (m_t / "python") + "'", &out), 0)
        << out;
    for (const char* folder : {"unzipped", "python"})
    {
        EXPECT_EQ(ReadFile(m_t / (std::string(folder) + "/r\xC3\xA9sultats-1-1.tsdx3")), "one trial\n")
            << folder;
        EXPECT_EQ(ReadFile(m_t / (std::string(folder) + "/donn\xC3\xA9\x65s/caf\xC3\xA9.txt")), "notes\n")
            << folder;
    }
}

TEST_F(ProgramsTest, ScriptedCloseRunsNothing)
{
    ASSERT_EQ(Pack("write r.tsdx3 x\n", R"({"properties":[],"files":[]})"), 0) << m_output;
    EXPECT_EQ(Play("--answer ok --answer cancel '" + (m_t / "Edition/Paradigm") + "'"), 1) << m_output;
    EXPECT_FALSE(Exists(m_t / "Edition/Paradigm/r.tsdx3"));
    EXPECT_TRUE(Archives().empty());
    EXPECT_EQ(Play("--answer maybe"), 2);
}

TEST_F(ProgramsTest, ScriptKeyIsOneSharedSetting)
{
    // Packed with another key, the script does not decipher: no data.
    ASSERT_EQ(Pack("write r.tsdx3 x\n", R"({"properties":[],"files":[]})", "--key 0102030405060708"), 0)
        << m_output;
    EXPECT_EQ(Play("'" + (m_t / "Edition/Paradigm/paradigm.tslx3") + "'"), 1);
    EXPECT_NE(m_output.find("15004"), std::string::npos) << m_output;

    // The same key set in the settings file serves both programs.
    WriteFile(m_t / "home/.config/Tessaly/settings.ini",
              "[Software\\Tessaly\\TrialPlayer]\nScriptKey=0102030405060708\nScriptIV=1112131415161718\n");
    ASSERT_EQ(Pack("write r.tsdx3 x\n", R"({"properties":[],"files":[]})"), 0) << m_output;
    EXPECT_EQ(Play(""), 0) << m_output;
    EXPECT_EQ(Archives().size(), 1u);

    WriteFile(m_t / "home/.config/Tessaly/settings.ini",
              "[Software\\Tessaly\\TrialPlayer]\nScriptKey=nothex\n");
    EXPECT_EQ(Play(""), 2);
    EXPECT_NE(Pack("write r.tsdx3 x\n", R"({"properties":[],"files":[]})"), 0);
}

TEST_F(ProgramsTest, PackerRefusesFilesOutsideTheParadigm)
{
    EXPECT_NE(Pack("x", R"({"properties":[{"name":"ParadigmFile","value":"../t.qzt"}],"files":[]})"), 0);
    EXPECT_NE(Pack("x", R"({"properties":[],"files":[{"relative":"../../etc/passwd"}]})"), 0);
    EXPECT_NE(Pack("x", R"({"properties":[],"files":[{"relative":"missing.png"}]})"), 0);
    EXPECT_NE(Pack("x", "[1]"), 0);
    EXPECT_FALSE(Exists(m_t / "t.qzt"));
}

TEST_F(ProgramsTest, PackerReportsUnusableManifests)
{
    EXPECT_EQ(Pack("x", R"({"properties":[{"name":7,"value":"x"}],"files":[]})"), 1) << m_output;
    EXPECT_NE(m_output.find("tessaly-pack:"), std::string::npos) << m_output;
}

// Every text the container's manifest can carry is written through the
// packer's manifest and reaches the participant; a key the launcher would
// not read is refused with its name instead of being packed to no effect.
TEST_F(ProgramsTest, ManifestSetsEveryParticipantTextAndRefusesUnknownKeys)
{
    ASSERT_EQ(Pack("run-error 1234 Custom failure\n",
                   R"({"properties":[
                        {"name":"disclaimer","value":"Your answers stay anonymous."},
                        {"name":"startInstructions","value":"Press OK to begin."},
                        {"name":"stopInstructions","value":"Thank you: @folder"},
                        {"name":"failureMessage","value":"Please call the lab on 1234."},
                        {"name":"includeMachineInfo","value":false},
                        {"name":"TempraEmulation","value":""}],
                      "files":[]})"),
              0)
        << m_output;
    EXPECT_EQ(Play(""), 1) << m_output;
    for (const char* text : {"Your answers stay anonymous.", "Press OK to begin.",
                             "Researcher additional info: 'Please call the lab on 1234.'"})
        EXPECT_NE(m_output.find(text), std::string::npos) << text << "\n" << m_output;

    struct Case
    {
        const char* manifest;
        const char* named; // what the refusal names
    };
    const Case cases[] = {
        {R"({"disclaimer":"Read me."})", "unknown manifest key \"disclaimer\""},
        {R"({"properties":{"disclaimer":"Read me."}})", "\"properties\" must be a list"},
        {R"({"properties":[{"name":"Disclaimer","value":"Read me."}]})",
         "unknown property \"Disclaimer\" (names are case-sensitive: \"disclaimer\")"},
        {R"({"properties":[{"name":"disclaimer","text":"Read me."}]})",
         "unknown key \"text\" in the property \"disclaimer\""},
        {R"({"properties":[{"name":"disclaimer","value":"a"},{"name":"disclaimer","value":"b"}]})",
         "the property \"disclaimer\" is given twice"},
        {R"({"properties":[{"name":"includeMachineInfo","value":"yes"}]})",
         "the property \"includeMachineInfo\" must be true or false"},
        {R"({"properties":[{"name":"disclaimer","value":7}]})", "the property \"disclaimer\" must be text"},
        {R"({"properties":[{"name":"ParadigmID","value":"not-a-guid"}]})",
         "the property \"ParadigmID\" must be a GUID"},
        {R"({"properties":[],"files":[{"relative":"a.png","size":3}]})",
         "unknown key \"size\" in a file entry"},
    };
    for (const Case& c : cases)
    {
        fs::remove_all(m_t / "Edition/Paradigm");
        EXPECT_EQ(Pack("write r.tsdx3 x\n", c.manifest), 1) << c.manifest;
        EXPECT_NE(m_output.find(c.named), std::string::npos) << c.manifest << "\n" << m_output;
        EXPECT_FALSE(Exists(m_t / "Edition/Paradigm/paradigm.tslx3")) << c.manifest;
    }
}

// TrialPlayer killed while it writes the archive leaves a partial temporary
// archive beside the paradigm folder (the run's files all stay); the next
// run removes it and says so, and nothing stray remains.
TEST_F(ProgramsTest, KillDuringArchivingThenASecondRun)
{
    // Incompressible data large enough that archiving takes a while.
    ASSERT_EQ(Pack("fill Run-1-1.tsdx3 48000000\nwrite Run-1-1.txt log\n", R"({"properties":[],"files":[]})"),
              0)
        << m_output;
    const std::string root = m_t / "Edition";
    const pid_t pid = StartPlay(root + "/first.out");
    ASSERT_GE(pid, 0);
    auto partial = [&]
    {
        std::error_code ec;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".zip" && it->path().filename().string().front() == '{' &&
                fs::file_size(it->path(), ec) > 0)
                return it->path().string();
        return std::string();
    };
    std::string seen;
    for (int i = 0; i < 60000 && seen.empty(); ++i)
    {
        seen = partial();
        if (seen.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(seen.empty()) << "the archive was never seen being written";
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadFile(root + "/first.out");
    ASSERT_TRUE(Exists(seen));
    EXPECT_TRUE(Archives().empty());
    EXPECT_EQ(ReadFile(m_t / "Edition/Paradigm/Run-1-1.txt"), "log\n");

    // The second run: the first run's files are moved aside, its own run
    // archived, and the partial archive is gone with a word about it.
    ASSERT_EQ(Pack("write Run-2-1.tsdx3 second\n", R"({"properties":[],"files":[]})"), 0) << m_output;
    EXPECT_EQ(Play(""), 0) << m_output;
    EXPECT_FALSE(Exists(seen)) << m_output;
    EXPECT_NE(m_output.find("An archive that an earlier run did not finish was removed: " + seen),
              std::string::npos)
        << m_output;
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_NE(entry.path().extension(), ".zip") << entry.path();
    ASSERT_EQ(Archives().size(), 1u) << m_output;
    EXPECT_EQ(ZipNames(Archives()[0]), (std::vector<std::string>{"Run-2-1.tsdx3", "task.startupInfo3"}));
}

// Two copies of a study side by side in one parent folder, as two booths
// keep them: a start of one while the other archives leaves the other's
// temporary archive alone (it is written through the descriptor that holds
// its lock), says nothing of an earlier run's archive, and both runs end
// with their archives on the desktop.
TEST_F(ProgramsTest, TwoCopiesSideBySideKeepEachOthersArchives)
{
    const std::string parent = m_t / "Studies";
    ASSERT_EQ(Pack("fill Q-1-1.tsdx3 48000000\nwrite Q-1-1.txt log\n", R"({"properties":[],"files":[]})", "",
                   parent + "/Q"),
              0)
        << m_output;
    ASSERT_EQ(Pack("write P-1-1.tsdx3 p\n", R"({"properties":[],"files":[]})", "", parent + "/P"), 0)
        << m_output;
    const pid_t q = StartPlay(m_t / "q.out", parent + "/Q");
    ASSERT_GE(q, 0);
    auto archiving = [&]
    {
        std::error_code ec;
        for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".zip" && fs::file_size(it->path(), ec) > 0)
                return true;
        return false;
    };
    int status = 0;
    bool seen = false;
    for (int i = 0; i < 60000 && !seen && ::waitpid(q, &status, WNOHANG) == 0; ++i)
    {
        seen = archiving();
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(seen) << "Q's archive was never seen being written\n" << ReadFile(m_t / "q.out");
    EXPECT_EQ(Play("'" + parent + "/P'"), 0) << m_output;
    EXPECT_EQ(m_output.find("An archive that an earlier run did not finish was removed"), std::string::npos)
        << m_output;
    ASSERT_EQ(::waitpid(q, &status, 0), q);
    const std::string qOut = ReadFile(m_t / "q.out");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << qOut;
    EXPECT_NE(qOut.find("Task Run Successful"), std::string::npos) << qOut;
    std::vector<std::string> names;
    for (const std::string& archive : Archives())
        names.push_back(fs::path(archive).filename().string().substr(0, 6));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"P-1-1-", "Q-1-1-"}));
    for (const auto& entry : fs::directory_iterator(parent))
        EXPECT_NE(entry.path().extension(), ".zip") << entry.path();
}

// Where locks do not work the folder is not protected against a second
// start: the start stops with the folder and the reason, before anything
// in it changes. Where only a file opened for writing can be locked (as
// on some network file systems), the lock is taken on such a file and
// keeps a second start out.
TEST_F(ProgramsTest, ALockThatCannotBeTakenStopsTheStart)
{
    const std::vector<std::pair<std::string, std::string>> noLocks = {
        {"LD_PRELOAD", FLOCK_SHIM_PATH},
        {"TESSALY_FLOCK_FAIL", "ENOLCK"},
        {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    const std::string paradigm = m_t / "Edition/Paradigm";
    ASSERT_EQ(Pack("write R-1-1.tsdx3 x\n", R"({"properties":[],"files":[]})"), 0) << m_output;
    const pid_t refused = StartPlay(m_t / "refused.out", "", noLocks);
    int status = 0;
    ASSERT_EQ(::waitpid(refused, &status, 0), refused);
    const std::string out = ReadFile(m_t / "refused.out");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << out;
    EXPECT_NE(out.find("The task cannot be started in the folder " + paradigm +
                       ", because its file system "
                       "refuses the lock"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("(No locks available)"), std::string::npos) << out;
    EXPECT_NE(out.find("copy the study to a folder on a local disk"), std::string::npos) << out;
    EXPECT_NE(out.find("Number: 15034"), std::string::npos) << out;
    EXPECT_FALSE(Exists(paradigm + "/R-1-1.tsdx3"));
    EXPECT_FALSE(Exists(paradigm + "/task.startupInfo3"));
    EXPECT_TRUE(Archives().empty());

    // Exclusive locks only on files opened for writing: the first run holds
    // the folder, the second start is refused, the first ends whole.
    const std::vector<std::pair<std::string, std::string>> writersOnly = {
        {"LD_PRELOAD", FLOCK_SHIM_PATH},
        {"TESSALY_FLOCK_FAIL", "EBADF"},
        {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    const std::string go = m_t / "go";
    ASSERT_EQ(Pack("write started.txt x\nwait-for " + go + "\nwrite R-1-1.tsdx3 all trials\n",
                   R"({"properties":[],"files":[]})"),
              0)
        << m_output;
    const pid_t first = StartPlay(m_t / "first.out", "", writersOnly);
    for (int i = 0;
         i < 60000 && !Exists(paradigm + "/started.txt") && ::waitpid(first, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Exists(paradigm + "/started.txt")) << ReadFile(m_t / "first.out");
    const pid_t second = StartPlay(m_t / "second.out", "", writersOnly);
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    const std::string secondOut = ReadFile(m_t / "second.out");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << secondOut;
    EXPECT_NE(secondOut.find("The task is already running in the folder " + paradigm), std::string::npos)
        << secondOut;
    EXPECT_TRUE(Exists(paradigm + "/started.txt"));
    WriteFile(go, "");
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    const std::string firstOut = ReadFile(m_t / "first.out");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << firstOut;
    EXPECT_NE(firstOut.find("Task Run Successful"), std::string::npos) << firstOut;
    ASSERT_EQ(Archives().size(), 1u) << firstOut;
    EXPECT_EQ(ZipNames(Archives()[0]),
              (std::vector<std::string>{"R-1-1.tsdx3", "started.txt", "task.startupInfo3"}));
}

// TrialPlayer killed while it copies the archive to the desktop leaves a
// hidden partial copy there (the run's files all stay in the paradigm
// folder); the next run removes it and says so, and nothing stray remains.
TEST_F(ProgramsTest, KillDuringTheCopyToTheDesktopThenASecondRun)
{
    // Incompressible data large enough that the copy takes a while.
    ASSERT_EQ(Pack("fill Run-1-1.tsdx3 48000000\n", R"({"properties":[],"files":[]})"), 0) << m_output;
    const std::string root = m_t / "Edition";
    const std::string output = m_t / "home/Desktop/Tessalite";
    const pid_t pid = StartPlay(root + "/first.out");
    ASSERT_GE(pid, 0);
    auto partial = [&]
    {
        std::error_code ec;
        for (fs::directory_iterator it(output, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().front() == '.' && fs::file_size(it->path(), ec) > 0)
                return it->path().string();
        return std::string();
    };
    std::string seen;
    int status = 0;
    for (int i = 0; i < 60000 && seen.empty() && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
    {
        seen = partial();
        if (seen.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ASSERT_FALSE(seen.empty()) << "the copy was never seen being written\n" << ReadFile(root + "/first.out");
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadFile(root + "/first.out");
    ASSERT_TRUE(Exists(seen));
    EXPECT_EQ(fs::file_size(m_t / "Edition/Paradigm/Run-1-1.tsdx3"), 48000000u);

    // The second run: the partial copy goes, with a word about it; the
    // first run's data is moved aside whole.
    ASSERT_EQ(Pack("write Run-2-1.tsdx3 second\n", R"({"properties":[],"files":[]})"), 0) << m_output;
    EXPECT_EQ(Play(""), 0) << m_output;
    EXPECT_FALSE(Exists(seen)) << m_output;
    EXPECT_NE(m_output.find("An archive that an earlier run did not finish was removed: "), std::string::npos)
        << m_output;
    EXPECT_NE(m_output.find(seen), std::string::npos) << m_output;
    // Nothing hidden is left; the second run's archive is there (and the
    // first run's too, whole, had the kill come after its copy got its
    // name).
    std::string second;
    for (const std::string& archive : Archives())
    {
        const std::string name = fs::path(archive).filename().string();
        EXPECT_NE(name.front(), '.') << name;
        if (name.starts_with("Run-2-1-"))
            second = archive;
    }
    ASSERT_FALSE(second.empty()) << m_output;
    EXPECT_EQ(ZipNames(second), (std::vector<std::string>{"Run-2-1.tsdx3", "task.startupInfo3"}));
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_NE(entry.path().extension(), ".zip") << entry.path();
    bool keptAside = false;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename().string().starts_with("Paradigm-earlier-run-"))
            keptAside = fs::file_size(entry.path() / "Run-1-1.tsdx3") == 48000000u;
    EXPECT_TRUE(keptAside) << m_output;
}

// The next run removes from the desktop folder only what a copy of an
// archive killed part way leaves there: a hidden name of the archive's own
// form, its date-time whole. A hidden file of another program that merely
// ends like a copy's temporary name stays, and is not named.
TEST_F(ProgramsTest, OnlyACopysOwnPartialArchiveIsRemovedFromTheDesktopFolder)
{
    ASSERT_EQ(Pack("write Run-2-1.tsdx3 second\n", R"({"properties":[],"files":[]})"), 0) << m_output;
    const std::string output = m_t / "home/Desktop/Tessalite";
    struct Case
    {
        const char* name;
        bool ours;
    };
    const Case cases[] = {
        {".Run-1-1-2026-01-02-03-04-05.zip.Ab12Cd", true},
        {".notes.zip.Ab12Cd", false},
        {".backup-2026-01-02.zip.Zz99Yy", false},
        {".Run-1-1-2026-01-02-03-04-5.zip.Ab12Cd", false},
        {".Run-1-1-2026-01-02-03-04-05-2.zip.Ab12Cd", false}, // a copy is never written under "-2"
        {".Run-1-1-2026-01-02-03-04-05.zip.Ab12C", false},
    };
    for (const Case& c : cases)
    {
        WriteFile(output + "/" + c.name, "not this run's");
        MarkAsSystemTemporary(output + "/" + c.name);
    }
    EXPECT_EQ(Play(""), 0) << m_output;
    for (const Case& c : cases)
    {
        EXPECT_EQ(Exists(output + "/" + c.name), !c.ours) << c.name << "\n" << m_output;
        EXPECT_EQ(m_output.find(output + "/" + c.name + "\n") != std::string::npos, c.ours) << c.name << "\n"
                                                                                            << m_output;
    }
}

// TrialPlayer prepares the Tempra box before the instructions. The access
// rule stands installed in a rules folder of the test's own, or the package
// beside the program is missing, so the installing step (and its privilege
// prompt) is never reached; no box is attached, and the prompts take their
// default answers.
TEST_F(ProgramsTest, TrialPlayerPreparesTheTempraBoxBeforeTheInstructions)
{
    struct TempraPrepCase
    {
        const char* mode;
        bool ruleInstalled;
        int status;
        const char* said;
        bool archived;
    };
    const TempraPrepCase cases[] = {
        {"None", true, 1, "No Tempra detected.  Ensure Tempra is attached to the computer.", false},
        {"Emulate", true, 0, "Connect Tempra via USB and press OK to continue.", true},
        {"None", false, 1, "Unable to install Tempra Drivers.  The driver installer is not found.", false},
        {"Emulate", false, 0, "Task Run Successful", true},
    };
    for (const TempraPrepCase& c : cases)
    {
        fs::remove_all(m_t / "Edition/Paradigm");
        fs::remove_all(m_t / "home/Desktop");
        fs::remove_all(m_t / "rules");
        fs::create_directories(m_t / "rules");
        if (c.ruleInstalled)
            WriteFile(m_t / "rules/70-tempra.rules", "rule\n");
        ASSERT_EQ(
            Pack("write r.tsdx3 x\n", std::string(R"({"properties":[{"name":"TempraEmulation","value":")") +
                                          c.mode + R"("}],"files":[]})"),
            0)
            << m_output;
        const std::string env = m_env;
        m_env += "TESSALY_UDEV_RULES_DIR='" + (m_t / "rules") + "' ";
        EXPECT_EQ(Play(""), c.status) << c.mode << "\n" << m_output;
        m_env = env;
        EXPECT_NE(m_output.find(c.said), std::string::npos) << c.mode << "\n" << m_output;
        EXPECT_EQ(Archives().size(), c.archived ? 1u : 0u) << c.mode << "\n" << m_output;
        EXPECT_EQ(Exists(m_t / "rules/70-tempra.rules"), c.ruleInstalled) << "never installed here";
    }
}

// A paradigm packed for another launcher version, or with a packer version
// that is no version, is refused by the packer as the launcher would refuse
// it: nothing is packed, and the message says what the value must be.
TEST_F(ProgramsTest, PackerRefusesVersionsTheLauncherWouldRefuse)
{
    const std::string own = trialplayer::CFileVersion::Own().ToText();
    struct VersionCase
    {
        const char* property;
        std::string value;
        int status;
        const char* says;
    };
    const VersionCase cases[] = {
        {"RunnerFileVersion", "../../../x", 1, "\"RunnerFileVersion\" must be this build's version"},
        {"RunnerFileVersion", "1.0.1.044", 1, "Unexpected file version.  Expected: '1.0.1.044'"},
        {"RunnerFileVersion", own + " ", 1, "\"RunnerFileVersion\" must be"},
        {"RunnerFileVersion", own, 0, ""},
        {"PackerFileVersion", "../../../x", 1, "\"PackerFileVersion\" must be a version of four numbers"},
        {"PackerFileVersion", "1.2.3", 1, "\"PackerFileVersion\" must be"},
        {"PackerFileVersion", "1.02.3.4", 1, "\"PackerFileVersion\" must be"},
        {"PackerFileVersion", "2.5.0.7", 0, ""},
    };
    for (const VersionCase& c : cases)
    {
        fs::remove_all(m_t / "Edition/Paradigm");
        const nlohmann::json manifest = {{"properties", {{{"name", c.property}, {"value", c.value}}}},
                                         {"files", nlohmann::json::array()}};
        EXPECT_EQ(Pack("write r.tsdx3 x\n", manifest.dump()), c.status) << c.property << " " << c.value;
        EXPECT_NE(m_output.find(c.says), std::string::npos) << m_output;
        EXPECT_EQ(Exists(m_t / "Edition/Paradigm/paradigm.tslx3"), c.status == 0) << c.value;
    }
}

// The files the manifest lists are taken from beside the script into the
// paradigm; one that is in neither place is named with both places.
TEST_F(ProgramsTest, PackerCopiesListedFilesFromBesideTheScript)
{
    WriteFile(m_t / "src/tone.wav", "RIFF tone");
    WriteFile(m_t / "src/images/a b.png", "PNG a");
    // Already in the paradigm only: kept as it is.
    WriteFile(m_t / "Edition/Paradigm/kept.txt", "kept");
    const std::string manifest = R"({"properties":[],"files":[{"relative":"tone.wav"},)"
                                 R"({"relative":"images/a b.png"},{"relative":"kept.txt"}]})";
    ASSERT_EQ(Pack("write r.tsdx3 x\n", manifest), 0) << m_output;
    EXPECT_EQ(ReadFile(m_t / "Edition/Paradigm/tone.wav"), "RIFF tone");
    EXPECT_EQ(ReadFile(m_t / "Edition/Paradigm/images/a b.png"), "PNG a");
    EXPECT_EQ(ReadFile(m_t / "Edition/Paradigm/kept.txt"), "kept");
    // The copies are the paradigm's own files: the run keeps them out of
    // the archive and the paradigm runs.
    EXPECT_EQ(Play(""), 0) << m_output;
    EXPECT_TRUE(Exists(m_t / "Edition/Paradigm/tone.wav"));

    // A newer file beside the script replaces the paradigm's copy.
    WriteFile(m_t / "src/tone.wav", "RIFF newer tone");
    ASSERT_EQ(Pack("write r.tsdx3 x\n", manifest), 0) << m_output;
    EXPECT_EQ(ReadFile(m_t / "Edition/Paradigm/tone.wav"), "RIFF newer tone");

    EXPECT_EQ(Pack("write r.tsdx3 x\n", R"({"properties":[],"files":[{"relative":"gone.wav"}]})"), 1);
    EXPECT_NE(m_output.find("file listed but missing: gone.wav (looked for " + (m_t / "src/gone.wav") +
                            " beside the script and " + (m_t / "Edition/Paradigm/gone.wav") +
                            " in the paradigm folder)"),
              std::string::npos)
        << m_output;
    // A link beside the script is not followed out of its folder.
    fs::create_symlink("/etc/passwd", m_t / "src/link.txt");
    EXPECT_EQ(Pack("write r.tsdx3 x\n", R"({"properties":[],"files":[{"relative":"link.txt"}]})"), 1);
    EXPECT_FALSE(Exists(m_t / "Edition/Paradigm/link.txt"));
}

// A file-size limit, as a full disk would, fails a write instead of killing
// the program: the packer and the launcher (with the task it runs) say which
// file and why, and what was written stays.
TEST_F(ProgramsTest, AFileSizeLimitIsReportedNotFatal)
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer's runtime takes the signal itself and ends the
    // program with it whatever the program asked; the plain and the
    // address-sanitizer builds check this.
    GTEST_SKIP() << "the thread sanitizer's runtime does not let a program ignore SIGXFSZ";
#endif
    std::string out;
    // Nothing fits (the shell's limit is in blocks of 512 bytes).
    ASSERT_EQ(Pack("fill a.tsdx3 30000\nfill b.tsdx3 30000\n", R"({"properties":[],"files":[]})"), 0)
        << m_output;
    fs::remove_all(m_t / "Edition/Paradigm");
    EXPECT_EQ(RunCommand("ulimit -f 0; " + m_env + (m_t / "Edition/Bin/x64/tessaly-pack") + " --script " +
                             (m_t / "src/task.qzs") + " --manifest " + (m_t / "src/manifest.json") +
                             " --out " + (m_t / "Edition/Paradigm"),
                         &out),
              1)
        << out;
    EXPECT_NE(
        out.find("cannot write the task file " + (m_t / "Edition/Paradigm/task.qzt") + ": File too large"),
        std::string::npos)
        << out;
    EXPECT_FALSE(Exists(m_t / "Edition/Paradigm/task.qzt"));

    // Both data files (30 KB) fit in 40 KB, their archive does not.
    ASSERT_EQ(Pack("fill a.tsdx3 30000\nfill b.tsdx3 30000\n", R"({"properties":[],"files":[]})"), 0)
        << m_output;
    EXPECT_EQ(
        RunCommand("ulimit -f 80; " + m_env + (m_t / "Edition/Bin/x64/TrialPlayer") + " </dev/null", &out), 1)
        << out;
    EXPECT_NE(
        out.find("The task ended, and the data files it wrote are kept, but they could not be archived."),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("The files the run wrote stay in " + (m_t / "Edition/Paradigm")), std::string::npos)
        << out;
    EXPECT_EQ(ReadFile(m_t / "Edition/Paradigm/a.tsdx3").size(), 30000u);
    EXPECT_EQ(ReadFile(m_t / "Edition/Paradigm/b.tsdx3").size(), 30000u);
}
