// TrialPlayer and tessaly-pack as programs: a packed paradigm run end to end
// through a stand-in TrialCore installed beside a copy of TrialPlayer.
#include "support/launcher_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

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
        fs::create_directories(m_t / "home");
        m_env = "env -u XDG_CONFIG_HOME HOME='" + (m_t / "home") + "' ";
    }

    int Pack(const std::string& script, const std::string& manifest, const std::string& extra = "")
    {
        WriteFile(m_t / "src/task.qzs", script);
        WriteFile(m_t / "src/manifest.json", manifest);
        std::string out;
        int rc =
            RunCommand(m_env + TESSALY_PACK_PATH + " --script " + (m_t / "src/task.qzs") + " --manifest " +
                           (m_t / "src/manifest.json") + " --out " + (m_t / "Edition/Paradigm") + " " + extra,
                       &out);
        m_output = out;
        return rc;
    }

    int Play(const std::string& arguments)
    {
        return RunCommand(m_env + (m_t / "Edition/Bin/x64/TrialPlayer") + " " + arguments + " </dev/null",
                          &m_output);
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
