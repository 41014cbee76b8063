/*
 * Drives CRuntimeClient against the fake runtime library, whose scripts are lines such as write,
 * compile-error and run-error. The tests check the number and message RunTask hands back, the
 * files the script wrote and the current folder the run leaves. A failure before the run must
 * leave both outputs untouched. A separate table checks how ReadNodeBytes turns the typed
 * ScriptContents of the QZS node into bytes.
 */
#include "launcher/launcher_xml.h"
#include "launcher/runtime_client.h"
#include "support/launcher_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace trialplayer;
using namespace trialplayer::fixture;

namespace
{

class RuntimeClientTest : public ::testing::Test
{
protected:
    // RunTask changes the process's current folder, so each test saves it here and gets it back in
    // TearDown; without that, later tests would start inside a temporary folder that has been
    // removed.
    void SetUp() override { m_cwd = std::filesystem::current_path(); }
    void TearDown() override { std::filesystem::current_path(m_cwd); }

    // Runs a script through the fake host with the task file at `taskName`.
    void RunScript(const std::string& taskName, const std::string& script)
    {
        // The same key enciphers the script here and deciphers it in RunTask. The manifest names
        // the task file, so the file lands at taskName, sub-folders included.
        WriteParadigm(m_folder.Path(), MakeManifest(taskName), script, DefaultScriptKey());
        CRuntimeClient client;
        client.RunTask(FAKE_TRIALCORE_PATH, m_folder / taskName, DefaultScriptKey(), m_number, m_message);
    }

    TempFolder m_folder;
    std::filesystem::path m_cwd;
    // Starts at -1 so a test can tell whether RunTask wrote it at all.
    int32_t m_number = -1;
    std::string m_message;
};

} // namespace

TEST_F(RuntimeClientTest, SuccessRunsInTheTaskFolder)
{
    // The task sits in sub, so out.tsdx3 appearing there, and sub being current afterwards, shows
    // that the script runs in the task's own folder.
    RunScript("sub/Colours.qzt", "write out.tsdx3 trial 1\n");
    EXPECT_EQ(m_number, 0);
    EXPECT_EQ(m_message, "");
    EXPECT_EQ(ReadFile(m_folder / "sub/out.tsdx3"), "trial 1\n");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(m_folder / "sub"));
}

TEST_F(RuntimeClientTest, CompileAndRunErrorsComeBack)
{
    RunScript("t.qzt", "compile-error Expected: End Sub\n");
    EXPECT_EQ(m_number, 1001);
    EXPECT_EQ(m_message, "Expected: End Sub");
    // Reset so that the second run's number is judged on its own.
    m_number = -1;
    // A file written before run-error does not hide the error: 10045 and its message come back
    // exactly as the script gave them.
    RunScript("t.qzt", "write a.txt x\nrun-error 10045 Object not set\n");
    EXPECT_EQ(m_number, 10045);
    EXPECT_EQ(m_message, "Object not set");
    // The current folder is the task's whatever the run returned.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(m_folder.Path()));
}

TEST_F(RuntimeClientTest, EarlyFailuresLeaveTheNumber)
{
    CRuntimeClient client;
    auto expectUntouched = [&](const std::string& runtime, const std::string& task)
    {
        int32_t number = -1;
        std::string message = "unchanged";
        client.RunTask(runtime, task, DefaultScriptKey(), number, message);
        EXPECT_EQ(number, -1) << task;
        EXPECT_EQ(message, "unchanged") << task;
    };
    WriteParadigm(m_folder.Path(), MakeManifest("t.qzt"), "write a.txt x\n", DefaultScriptKey());
    // The cases in turn are an absent core library, an absent task file, text that is not XML, XML
    // without a QZS root, and an empty ScriptContents.
    expectUntouched(m_folder / "NoSuchCore.so", m_folder / "t.qzt");
    expectUntouched(FAKE_TRIALCORE_PATH, m_folder / "missing.qzt");
    WriteFile(m_folder / "notxml.qzt", "not xml at all <");
    expectUntouched(FAKE_TRIALCORE_PATH, m_folder / "notxml.qzt");
    WriteFile(m_folder / "noqzs.qzt", "<?xml version=\"1.0\"?><Other/>");
    expectUntouched(FAKE_TRIALCORE_PATH, m_folder / "noqzs.qzt");
    WriteFile(m_folder / "empty.qzt",
              "<?xml version=\"1.0\"?><QZS><ScriptContents dt:dt=\"bin.base64\" "
              "xmlns:dt=\"urn:schemas-microsoft-com:datatypes\"></ScriptContents></QZS>");
    expectUntouched(FAKE_TRIALCORE_PATH, m_folder / "empty.qzt");
    // No a.txt means that even the valid task never ran, since the core library was missing in the
    // only case with a real script.
    EXPECT_FALSE(Exists(m_folder / "a.txt"));
}

TEST(ReadNodeBytes, TypedValues)
{
    struct Case
    {
        const char* xml;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"<QZS xmlns:dt='urn:schemas-microsoft-com:datatypes'><ScriptContents "
         "dt:dt='bin.hex'>00ff10</ScriptContents></QZS>",
         {0x00, 0xFF, 0x10}},
        {"<QZS xmlns:dt='urn:schemas-microsoft-com:datatypes'><ScriptContents "
         "dt:dt='bin.base64'>AAEC</ScriptContents></QZS>",
         {0, 1, 2}},
        {"<QZS><ScriptContents>A\xC3\xA9</ScriptContents></QZS>", {'A', 0, 0xE9, 0, 0, 0}},
        {"<QZS><ScriptContents></ScriptContents></QZS>", {}},
        {"<QZS xmlns:dt='urn:schemas-microsoft-com:datatypes'><ScriptContents "
         "dt:dt='i4'>258</ScriptContents></QZS>",
         {2, 1, 0, 0}},
        {"<QZS xmlns:dt='urn:schemas-microsoft-com:datatypes'><ScriptContents "
         "dt:dt='bin.base64'>not*base64</ScriptContents></QZS>",
         {}},
        {"<QZS/>", {}},
    };
    // A missing node and malformed base64 both read as no bytes; the i4 case writes the number as
    // four little-endian bytes, so 258 gives 2, 1, 0, 0.
    for (const auto& c : cases)
    {
        XmlDocument doc;
        ASSERT_TRUE(doc.LoadText(c.xml)) << c.xml;
        std::string type;
        EXPECT_EQ(ReadNodeBytes(doc.AsNode().SelectSingleNode("QZS"), type), c.bytes) << c.xml;
    }
}
