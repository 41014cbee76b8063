// TrialCore.so as a host program loads it: its exports, a run through the
// real BaseKit and TickKit modules of the output folder (the engine is the
// fake one this program exports), compile errors counted in script lines
// after the prelude of the library's own version, and unloading.
#include <gtest/gtest.h>

#include <string>

#include "host/iquill_engine.h"
#include "platform/module/module.h"

namespace
{

// Wraps a body in begin and end marker lines, with a line feed before and after each, so sections
// can be joined back to back.
std::string TrialcoreModuleSection(const std::string& name, const std::string& body)
{
    return "\n********** !" + name + " BEGIN! **********\n" + body + "\n********** !" + name +
           " END! **********\n";
}

// A clock section followed by the design section; the design text is the script under test.
std::string TickKitScript(const std::string& design)
{
    return TrialcoreModuleSection(
               "CLOCK INFO", "<ClockInfo><Description>Tessaly Primary Realtime Clock</Description>"
                             "<ClockIndex>0</ClockIndex><ClockGuid>{10343DBD-55BE-45c7-AA62-A5239F6918AB}"
                             "</ClockGuid></ClockInfo>") +
           TrialcoreModuleSection("EXPERIMENT DESIGN SCRIPT", design);
}

TEST(TrialCoreModule, RunsThroughTheModulesBesideItAndUnloadsWhenReleased)
{
    tessaly::Module library(TRIALCORE_MODULE_PATH);
    ASSERT_TRUE(library.IsOpen()) << library.GetError();
    auto persist = library.SymbolAs<tessaly::GetRuntimeVersionPersistFunction>("GetRuntimeVersionPersist");
    auto canUnload = library.SymbolAs<tessaly::DllCanUnloadNowFunction>("DllCanUnloadNow");
    auto getEngine = library.SymbolAs<tessaly::GetQuillEngineFunction>("GetQuillEngine");
    ASSERT_TRUE(persist && canUnload && getEngine);
    // The library reports persist version 301, and with no engine object alive it may unload.
    EXPECT_EQ(persist(), 301);
    EXPECT_EQ(canUnload(), tessaly::HrOk);

    tessaly::HRESULT result = tessaly::HrFail;
    tessaly::IUnknown* unknown = getEngine(&result);
    ASSERT_EQ(result, tessaly::HrOk);
    ASSERT_NE(unknown, nullptr);
    // While the engine object lives, DllCanUnloadNow answers HrFalse; it only returns to HrOk
    // after every interface obtained below is released.
    EXPECT_EQ(canUnload(), tessaly::HrFalse);
    void* queried = nullptr;
    // Both interfaces come from the same object through QueryInterface, so each needs its own
    // Release at the end.
    ASSERT_EQ(unknown->QueryInterface(tessaly::IID_IQuillEngine, &queried), tessaly::HrOk);
    auto* engine = static_cast<tessaly::IQuillEngine*>(queried);
    ASSERT_EQ(unknown->QueryInterface(tessaly::IID_IQuillEngineHost, &queried), tessaly::HrOk);
    auto* host = static_cast<tessaly::IQuillEngineHost*>(queried);
    std::string output;
    // The callback appends each debug text to `output`, which is searched later for the runtime
    // error line.
    host->SetDebugOutputCallback(
        [](void* data, const char* text) { *static_cast<std::string*>(data) += text; }, &output);

    // The prelude has its eight lines: the script's first line is line 1.
    int32_t line = -1;
    int32_t column = -1;
    std::string text;
    tessaly::VARIANT_BOOL succeeded = tessaly::VariantTrue;
    engine->Compile(TickKitScript("syntax 9 2 Expected: expression").c_str(), &line, &column, &text,
                    &succeeded);
    EXPECT_EQ(succeeded, tessaly::VariantFalse);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(text, "Expected: expression");

    int32_t number = -1;
    std::string files;
    engine->Run(TickKitScript("yield 2").c_str(), &line, &number, &text, &files, &succeeded);
    EXPECT_EQ(succeeded, tessaly::VariantTrue) << text;
    EXPECT_EQ(number, 0);
    engine->Run(TickKitScript("yield\nraise 1002 Bad thing").c_str(), &line, &number, &text, &files,
                &succeeded);
    EXPECT_EQ(succeeded, tessaly::VariantFalse);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(number, 1002);
    EXPECT_NE(output.find("Runtime Error (Line 2)"), std::string::npos) << output;

    // The callback is cleared before releasing, so the engine keeps no pointer to `output`. After
    // all three Releases no live object remains and the library may unload.
    host->SetDebugOutputCallback(nullptr, nullptr);
    host->Release();
    engine->Release();
    unknown->Release();
    EXPECT_EQ(canUnload(), tessaly::HrOk);
}

} // namespace
