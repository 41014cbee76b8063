// The bundled Stroop example run by the real engine in the test's own
// process, so that keys can be injected into BaseKit's keyboard: the abort
// sequence (Ctrl+Alt+Shift) held down mid-run ends the run as stopped by
// the user, every trial logged before it stays in a log that converts, and
// the launcher converts and archives what the stopped run wrote. The same
// keys end a run held by a task's procedure that never returns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "launcher/paradigm_info.h"
#include "launcher/script_key.h"
#include "launcher/task_run.h"
#include "platform/input/input_sources.h"
#include "platform/module/module.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/in_process_engine.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kStroopAbortBin = E2E_BIN_DIR;
const fs::path kStroopAbortSource = E2E_SOURCE_DIR;

// Scan codes of the left Ctrl, Alt and Shift keys.
constexpr uint8_t kCtrl = 0x1D;
constexpr uint8_t kAlt = 0x38;
constexpr uint8_t kShift = 0x2A;

// The shipped example with automatic responses answering the trials; short
// times keep the test quick.
std::string QuickExample()
{
    std::string script = e2e::ReadFile(kStroopAbortSource / "examples/stroop/stroop.qzs");
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"Const AutoResponse As Boolean = False",
                                              "Const AutoResponse As Boolean = True"},
          {"<Duration>500</Duration>", "<Duration>30</Duration>"},
          {"<Duration>500</Duration>", "<Duration>30</Duration>"},
          {"<Duration>2000</Duration>", "<Duration>300</Duration>"}})
    {
        const size_t at = script.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            script.replace(at, from.size(), to);
    }
    return script;
}

// The frames written to their end in a UTF-16 text log.
size_t CompleteFrames(const fs::path& log)
{
    const std::string text = e2e::ReadFile(log);
    size_t frames = 0;
    const std::string end = std::string("*\0*\0*\0 \0L\0o\0g\0F\0r\0a\0m\0e\0 \0E\0n\0d\0", 28);
    for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, at + 1))
        ++frames;
    return frames;
}

class StroopAbort : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_t.Path().empty());
        // BaseKit first, so that the engine's load of it finds this one and
        // the test reaches the keyboard the devices read.
        ASSERT_TRUE(m_baseKit.Open(kStroopAbortBin / "BaseKit.qzn")) << m_baseKit.GetError();
        auto getKeyboard = m_baseKit.SymbolAs<tessaly::input::KeyboardSource* (*)()>("qzxGetSystemKeyboard");
        ASSERT_TRUE(getKeyboard);
        m_keyboard = getKeyboard();
        m_before = fs::current_path();
        // The example asks for the participant's and the session's number
        // in this process: the defaults, whatever display or terminal the
        // test has.
        ::setenv("TESSALY_DIALOGS", "scripted", 1);
    }

    void TearDown() override
    {
        fs::current_path(m_before);
        if (m_keyboard)
        {
            m_keyboard->SetReadHook({});
            m_keyboard->Reset();
        }
    }

    // The abort keys go down once `log` holds three complete (trial) frames.
    void PressAbortAfterThreeTrials(const fs::path& log)
    {
        m_keyboard->SetReadHook(
            [this, log]
            {
                if (m_pressed.load() || CompleteFrames(log) < 3)
                    return;
                m_pressed = true;
                m_keyboard->Post(kCtrl, true);
                m_keyboard->Post(kAlt, true);
                m_keyboard->Post(kShift, true);
            });
    }

    e2e::TempFolder m_t;
    tessaly::Module m_baseKit;
    tessaly::input::KeyboardSource* m_keyboard = nullptr;
    std::atomic<bool> m_pressed{false};
    fs::path m_before;
};

} // namespace

TEST_F(StroopAbort, TheAbortKeysEndTheRunAndKeepItsTrials)
{
    std::string output;
    e2e::InProcessEngine engine;
    std::string why;
    ASSERT_TRUE(engine.Open(kStroopAbortBin / "TrialCore.so", why)) << why;
    const std::string script = QuickExample();

    const fs::path log = m_t.Path() / "Stroop-1-1.txt";
    PressAbortAfterThreeTrials(log);
    fs::current_path(m_t.Path());
    int32_t line = 0;
    int32_t number = 0;
    std::string error;
    std::string files;
    tessaly::VARIANT_BOOL succeeded = tessaly::VariantTrue;
    ::testing::internal::CaptureStdout();
    engine.Engine()->Run(script.c_str(), &line, &number, &error, &files, &succeeded);
    output = engine.DebugOutput() + ::testing::internal::GetCapturedStdout();
    fs::current_path(m_before);

    ASSERT_TRUE(m_pressed.load()) << output;
    EXPECT_NE(succeeded, tessaly::VariantTrue) << output;
    EXPECT_EQ(number, 10004) << error << "\n" << output;
    EXPECT_TRUE(e2e::Contains(error, "Experiment terminated by user")) << error;

    // The log is kept with its complete trials, and converts.
    ASSERT_TRUE(fs::exists(log)) << output;
    std::string converted;
    const int rc = e2e::RunCommand(
        e2e::Quote(kStroopAbortBin / "tessaly-convert") + " -q -e " + e2e::Quote(log), converted);
    EXPECT_TRUE(rc == 0 || rc == 2) << converted;
    EXPECT_TRUE(fs::exists(m_t.Path() / "Stroop-1-1.tsdx3"));
    EXPECT_TRUE(fs::exists(m_t.Path() / "Stroop-1-1-Export.txt"));
}

// The procedure of a task may not yield and this one never returns: the
// abort keys still end the run, and the file it wrote stays.
TEST_F(StroopAbort, TheAbortKeysEndATaskProcedureThatNeverReturns)
{
    const fs::path ready = m_t.Path() / "ready.txt";
    const std::string script = e2e::Sectioned(
        "Sub Spin(c As Context)\r\n"
        "    Open \"ready.txt\" For Output As #1\r\n"
        "    Print #1, \"ready\"\r\n"
        "    Close #1\r\n"
        "    Do\r\n"
        "    Loop\r\n"
        "End Sub\r\n"
        "Sub Main()\r\n"
        "    Dim k As New KeyboardDevice\r\n"
        "    k.Name = \"Keyboard\"\r\n"
        "    Dim kinfo As KeyboardDeviceInfo\r\n"
        "    k.Open kinfo\r\n"
        "    Rte.DeviceManager.Init\r\n"
        "    Dim e As ScriptEvent, t As Task\r\n"
        "    Set e = CreateScriptEvent(\"Go\")\r\n"
        "    Set t = CreateScriptTask(\"Script.Go\", 0, \"Spin\", \"(custom)\", \"\", \"\", True)\r\n"
        "    Dim p As New Procedure\r\n"
        "    p.Name = \"Runs\"\r\n"
        "    p.Tasks.Add t\r\n"
        "    p.ArmTasks\r\n"
        "    e.Fire\r\n"
        "End Sub\r\n");
    m_keyboard->SetReadHook(
        [this, ready]
        {
            if (m_pressed.load() || !fs::exists(ready))
                return;
            m_pressed = true;
            m_keyboard->Post(kCtrl, true);
            m_keyboard->Post(kAlt, true);
            m_keyboard->Post(kShift, true);
        });
    e2e::InProcessEngine engine;
    std::string why;
    ASSERT_TRUE(engine.Open(kStroopAbortBin / "TrialCore.so", why)) << why;
    int32_t line = 0;
    int32_t number = 0;
    std::string error;
    std::string files;
    tessaly::VARIANT_BOOL succeeded = tessaly::VariantTrue;
    fs::current_path(m_t.Path());
    ::testing::internal::CaptureStdout();
    engine.Engine()->Run(script.c_str(), &line, &number, &error, &files, &succeeded);
    const std::string output = engine.DebugOutput() + ::testing::internal::GetCapturedStdout();
    fs::current_path(m_before);

    ASSERT_TRUE(m_pressed.load()) << output;
    EXPECT_NE(succeeded, tessaly::VariantTrue) << output;
    EXPECT_EQ(number, 10004) << error << "\n" << output;
    EXPECT_EQ(e2e::ReadFile(ready), "ready\r\n");
}

// The launcher's own run of the packed example, stopped by the abort keys:
// the run ends as stopped, and its log, the binary data file and the export
// converted from it are archived on the desktop, none left behind.
TEST_F(StroopAbort, TheLauncherArchivesTheStoppedRun)
{
    const fs::path paradigm = m_t.Path() / "Lab folder (ü)" / "Stroop";
    e2e::WriteFile(m_t.Path() / "src/stroop.qzs", QuickExample());
    e2e::WriteFile(m_t.Path() / "src/manifest.json", R"({"properties":[],"files":[]})");
    std::string output;
    ASSERT_EQ(e2e::RunCommand(e2e::Quote(kStroopAbortBin / "tessaly-pack") + " --script " +
                                  e2e::Quote(m_t.Path() / "src/stroop.qzs") + " --manifest " +
                                  e2e::Quote(m_t.Path() / "src/manifest.json") + " --out " +
                                  e2e::Quote(paradigm),
                              output),
              0)
        << output;

    trialplayer::CParadigmInfo info;
    info.Load(paradigm.string());
    ASSERT_FALSE(info.IsDamaged());
    trialplayer::ScriptKey key;
    std::string keyError;
    ASSERT_TRUE(trialplayer::LoadScriptKey(key, keyError)) << keyError;
    const fs::path desktop = m_t.Path() / "Desktop";
    trialplayer::CTaskRun run(info, trialplayer::TaskRunSetup{kStroopAbortBin.string(), paradigm.string(),
                                                              paradigm.parent_path().string(),
                                                              desktop.string(), key});
    PressAbortAfterThreeTrials(paradigm / "Stroop-1-1.txt");
    ::testing::internal::CaptureStdout();
    const trialplayer::TaskRunResult result = run.Run("done", "call the lab");
    output = ::testing::internal::GetCapturedStdout();
    fs::current_path(m_before);

    ASSERT_TRUE(m_pressed.load()) << output;
    ASSERT_TRUE(result.stopped) << result.text << "\n" << output;
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.code, 10004);
    EXPECT_TRUE(e2e::Contains(result.text, "Experiment terminated by user")) << result.text;
    EXPECT_EQ(fs::path(result.archivePath).parent_path(), desktop / "Tessalite");
    std::string check;
    ASSERT_EQ(e2e::RunCommand("unzip -t " + e2e::Quote(result.archivePath), check), 0) << check;
    for (const char* name : {"Stroop-1-1.txt", "Stroop-1-1.tsdx3", "Stroop-1-1-Export.txt"})
    {
        EXPECT_TRUE(e2e::Contains(check, std::string("testing: ") + name + " ")) << name << "\n" << check;
        EXPECT_FALSE(fs::exists(paradigm / name)) << name;
    }
    const fs::path out = m_t.Path() / "unpacked";
    ASSERT_EQ(e2e::RunCommand("unzip -q " + e2e::Quote(result.archivePath) + " -d " + e2e::Quote(out), check),
              0)
        << check;
    // Every trial frame of the log is a row of the export: the trials run
    // to their end, and the one the keys cut short with what it had.
    const std::string log = e2e::NarrowUtf16(e2e::ReadFile(out / "Stroop-1-1.txt"));
    const size_t trialFrames = e2e::CompleteTrialFrames(log);
    const std::string exported = e2e::NarrowUtf16(e2e::ReadFile(out / "Stroop-1-1-Export.txt"));
    size_t rows = 0;
    size_t answered = 0;
    for (size_t at = exported.find('\n'); at != std::string::npos; at = exported.find('\n', at + 1))
    {
        const size_t next = exported.find('\n', at + 1);
        const std::string row = exported.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        if (row.empty())
            continue;
        ++rows;
        answered += e2e::Contains(row, "\tKeyboard\t") ? 1 : 0;
    }
    EXPECT_EQ(rows, trialFrames);
    EXPECT_GE(answered, 3u);
    EXPECT_LE(rows, answered + 1);
    // That one says it was cut short; the trials before it do not.
    const e2e::ExportTable table = e2e::ReadExport(out / "Stroop-1-1-Export.txt");
    const int aborted = table.Column("Aborted");
    ASSERT_GE(aborted, 0) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    ASSERT_FALSE(table.rows.empty());
    for (size_t i = 0; i < table.rows.size(); ++i)
        EXPECT_EQ(table.rows[i][static_cast<size_t>(aborted)], i + 1 == table.rows.size() ? "1" : "NULL")
            << i;
}
