// The bundled Stroop example run by the real engine in the test's own
// process, so that keys can be injected into BaseKit's keyboard: the abort
// sequence (Ctrl+Alt+Shift) held down mid-run ends the run as stopped by
// the user, and every trial logged before it stays in a log that converts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/input/input_sources.h"
#include "platform/module/module.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/in_process_engine.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kBin = E2E_BIN_DIR;
const fs::path kSource = E2E_SOURCE_DIR;

// Scan codes of the left Ctrl, Alt and Shift keys.
constexpr uint8_t kCtrl = 0x1D;
constexpr uint8_t kAlt = 0x38;
constexpr uint8_t kShift = 0x2A;

} // namespace

TEST(StroopAbort, TheAbortKeysEndTheRunAndKeepItsTrials)
{
    e2e::TempFolder t;
    ASSERT_FALSE(t.Path().empty());
    // BaseKit first, so that the engine's load of it finds this one and the
    // test reaches the keyboard the devices read.
    tessaly::Module baseKit;
    ASSERT_TRUE(baseKit.Open(kBin / "BaseKit.qzn")) << baseKit.GetError();
    auto getKeyboard = baseKit.SymbolAs<tessaly::input::KeyboardSource* (*)()>("qzxGetSystemKeyboard");
    ASSERT_TRUE(getKeyboard);
    tessaly::input::KeyboardSource* keyboard = getKeyboard();
    std::string output;
    e2e::InProcessEngine engine;
    std::string why;
    ASSERT_TRUE(engine.Open(kBin / "TrialCore.so", &output, why)) << why;

    // Automatic responses answer the trials; short times keep the test quick.
    std::string script = e2e::ReadFile(kSource / "examples/stroop/stroop.qzs");
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"Const AutoResponse As Boolean = False",
                                              "Const AutoResponse As Boolean = True"},
          {"<Duration>500</Duration>", "<Duration>30</Duration>"},
          {"<Duration>500</Duration>", "<Duration>30</Duration>"},
          {"<Duration>2000</Duration>", "<Duration>300</Duration>"}})
    {
        const size_t at = script.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        script.replace(at, from.size(), to);
    }

    // The keys go down once the log holds three complete trials.
    const fs::path log = t.Path() / "Stroop-1-1.txt";
    std::atomic<bool> pressed{false};
    keyboard->SetReadHook(
        [&]
        {
            if (pressed.load())
                return;
            const std::string text = e2e::ReadFile(log);
            size_t frames = 0;
            const std::string end = std::string("*\0*\0*\0 \0L\0o\0g\0F\0r\0a\0m\0e\0 \0E\0n\0d\0", 28);
            for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, at + 1))
                ++frames;
            if (frames >= 3)
            {
                pressed = true;
                keyboard->Post(kCtrl, true);
                keyboard->Post(kAlt, true);
                keyboard->Post(kShift, true);
            }
        });

    const fs::path before = fs::current_path();
    fs::current_path(t.Path());
    int32_t line = 0;
    int32_t number = 0;
    std::string error;
    std::string files;
    tessaly::VARIANT_BOOL succeeded = tessaly::VariantTrue;
    ::testing::internal::CaptureStdout();
    engine.Engine()->Run(script.c_str(), &line, &number, &error, &files, &succeeded);
    output += ::testing::internal::GetCapturedStdout();
    fs::current_path(before);
    keyboard->SetReadHook({});
    keyboard->Reset();

    ASSERT_TRUE(pressed.load()) << output;
    EXPECT_NE(succeeded, tessaly::VariantTrue) << output;
    EXPECT_EQ(number, 10004) << error << "\n" << output;
    EXPECT_TRUE(e2e::Contains(error, "Experiment terminated by user")) << error;

    // The log is kept with its complete trials, and converts.
    ASSERT_TRUE(fs::exists(log)) << output;
    std::string converted;
    const int rc =
        e2e::RunCommand(e2e::Quote(kBin / "tessaly-convert") + " -q -e " + e2e::Quote(log), converted);
    EXPECT_TRUE(rc == 0 || rc == 2) << converted;
    EXPECT_TRUE(fs::exists(t.Path() / "Stroop-1-1.tsdx3"));
    EXPECT_TRUE(fs::exists(t.Path() / "Stroop-1-1-Export.txt"));
}
