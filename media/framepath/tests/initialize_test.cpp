// Initialize and Close: every failing step reports its stage, number, text
// and result and leaves the target closed; the mode choice and the mode
// file; the interfaces' bookkeeping (queries, reserved values, histories).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "media/framepath/display_modes.h"
#include "media/framepath/error_table.h"
#include "media/framepath/tests/support/target_fakes.h"
#include "platform/text/utf.h"

using namespace framepath_test;
using namespace tessaly::display;
using FramePath::CDxTarget;

namespace
{

// Converts a BSTR returned by a getter to UTF-8 and then frees it, so every call through this
// helper frees its string once. A null string gives an empty result.
std::string TextOf(DxTarget::BSTR text)
{
    std::string s = text ? tessaly::Utf16ToUtf8(text) : std::string();
    DxTarget::FreeBstr(text);
    return s;
}

} // namespace

// The test runs once for each of the 30 table entries. Each failure number is injected in turn,
// and the target must report that entry's stage, number and text, along with the injected result
// unchanged. It must end up closed, and it must have given back its clock references.
TEST(Initialize, EveryFailingStepReportsItselfAndLeavesTheTargetClosed)
{
    size_t count = 0;
    const FramePath::ErrorEntry* entries = FramePath::ErrorEntries(count);
    ASSERT_EQ(count, 30u);
    for (size_t i = 0; i < count; ++i)
    {
        const auto& e = entries[i];
        SCOPED_TRACE(e.number);
        TargetRig rig;
        // The same fixed result is used for every entry, so the reported result can be compared
        // directly.
        constexpr DxTarget::HRESULT kInjected = static_cast<DxTarget::HRESULT>(0x80070005u);
        rig.target->InjectInitFailure(e.number, kInjected);
        EXPECT_FALSE(rig.Initialize());
        EXPECT_EQ(rig.target->GetErrorStage(), e.stage);
        EXPECT_EQ(rig.target->GetErrorNumber(), e.number);
        EXPECT_EQ(rig.target->GetErrorResult(), kInjected);
        EXPECT_EQ(TextOf(rig.target->GetErrorText()), FramePath::ErrorText(e.number));
        EXPECT_TRUE(DxTarget::WaitUntilClosed(*rig.target, std::chrono::seconds(10)));
        EXPECT_EQ(rig.clock.References(), 1u);
    }
}

TEST(Initialize, ErrorTextsKeepTheirWording)
{
    EXPECT_EQ(FramePath::ErrorText(1001), "Unexpected.  Contact Technical Support");
    EXPECT_EQ(FramePath::ErrorText(2004), "Unable to compile vertex shader");
    // Only the first 30 characters of entry 1009 are fixed here.
    EXPECT_EQ(FramePath::ErrorText(1009).substr(0, 30), "Unable to create DX11 device. ");
    EXPECT_EQ(FramePath::ErrorText(2222), "Init Texture Shader");
    // Zero and numbers missing from the table give an empty text rather than a failure.
    EXPECT_EQ(FramePath::ErrorText(0), "");
    EXPECT_EQ(FramePath::ErrorText(4711), "");
}

TEST(Initialize, AnUnknownMonitorHasNoAdapter)
{
    TargetRig rig;
    // Index 3 is not a monitor of the back-end, and a null monitor is also tried. Both fail at
    // number 1002 in stage 1111 with E_FAIL.
    DxTarget::Monitor nowhere{&rig.backend, 3};
    EXPECT_FALSE(rig.target->Initialize(&rig.clock, &nowhere, nullptr, 64, 48, 60));
    EXPECT_EQ(rig.target->GetErrorStage(), 1111);
    EXPECT_EQ(rig.target->GetErrorNumber(), 1002);
    EXPECT_EQ(rig.target->GetErrorResult(), DxTarget::E_FAIL);
    EXPECT_FALSE(rig.target->Initialize(&rig.clock, nullptr, nullptr, 64, 48, 60));
    EXPECT_EQ(rig.target->GetErrorNumber(), 1002);
}

TEST(Initialize, ANullClockFailsWithoutAnError)
{
    TargetRig rig;
    // With a null clock, Initialize fails before any error is recorded. Stage, number and result
    // all stay 0, and the target stays closed.
    EXPECT_FALSE(rig.target->Initialize(nullptr, &rig.monitor, nullptr, 64, 48, 60));
    EXPECT_EQ(rig.target->GetErrorStage(), 0);
    EXPECT_EQ(rig.target->GetErrorNumber(), 0);
    EXPECT_EQ(rig.target->GetErrorResult(), 0);
    EXPECT_TRUE(rig.target->IsClosed());
}

TEST(Initialize, SuccessClearsTheErrorAndCloseLetsEverythingGo)
{
    TargetRig rig;
    rig.target->InjectInitFailure(2005, DxTarget::E_FAIL);
    EXPECT_FALSE(rig.Initialize());
    EXPECT_EQ(rig.target->GetErrorNumber(), 2005);
    ASSERT_TRUE(DxTarget::WaitUntilClosed(*rig.target, std::chrono::seconds(10)));
    // The context is set again before each Initialize, because the failed Initialize and Close
    // both let go of it.
    rig.target->SetContextValue(&rig.context);
    ASSERT_TRUE(rig.Initialize());
    EXPECT_EQ(rig.target->GetErrorNumber(), 0);
    EXPECT_EQ(rig.target->GetErrorStage(), 0);
    EXPECT_EQ(TextOf(rig.target->GetErrorText()), "");
    EXPECT_FALSE(rig.target->IsClosed());
    EXPECT_GT(rig.clock.References(), 1u);
    rig.target->Close();
    ASSERT_TRUE(DxTarget::WaitUntilClosed(*rig.target, std::chrono::seconds(10)));
    EXPECT_EQ(rig.clock.References(), 1u);
    // AddRef returns the new count. A value of 2 means only the rig held the context before this
    // call.
    EXPECT_EQ(rig.context.AddRef(), 2u); // the target let go of it
    rig.context.Release();
    // The vertical-blank history outlives Close, and the target opens again.
    EXPECT_EQ(rig.target->GetVerticalBlankCount(), 1u);
    rig.target->SetContextValue(&rig.context);
    EXPECT_TRUE(rig.Initialize());
}

TEST(Initialize, InitializingARunningTargetAgainStopsItsThreadsFirst)
{
    TargetRig rig;
    ASSERT_TRUE(rig.Initialize());
    // A second Initialize on a running target succeeds, and a flip afterwards is still shown with
    // sound timing.
    ASSERT_TRUE(rig.Initialize());
    rig.SetSource(0x00010203);
    DxTarget::IFlipRequest* r = rig.FlipAndWait();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->IsTimingSuspect());
    r->Release();
}

TEST(DisplayModes, TheRefreshRateIsChosenByTheWholeRate)
{
    using FramePath::ModeDesc;
    auto mode = [](int32_t w, int32_t h, uint32_t n, uint32_t d)
    {
        ModeDesc m;
        m.width = w, m.height = h, m.refreshNumerator = n, m.refreshDenominator = d;
        return m;
    };
    const std::vector<ModeDesc> modes = {mode(800, 600, 75, 1),    mode(1920, 1080, 60000, 1001),
                                         mode(1920, 1080, 60, 1),  mode(1920, 1080, 144, 1),
                                         mode(1920, 1080, 120, 1), mode(1920, 1080, 7, 0)};
    struct Case
    {
        uint32_t rate;
        uint32_t num, den;
    };
    // Rate 0 picks the 144 Hz mode. An exact 60 picks 60/1 over 60000/1001. A rate of 59 picks
    // 60000/1001, whose whole rate is 59. Rates of 100 and 75 pick 120 and 60. A rate of 2000
    // gives 0/0.
    for (Case c : {Case{0, 144, 1}, Case{60, 60, 1}, Case{59, 60000, 1001}, Case{100, 120, 1},
                   Case{75, 60, 1}, Case{2000, 0, 0}})
    {
        SCOPED_TRACE(c.rate);
        const auto r = FramePath::ChooseRefreshRate(modes, 1920, 1080, c.rate);
        EXPECT_EQ(r.numerator, c.num);
        EXPECT_EQ(r.denominator, c.den);
    }
    // When the fractional mode is the only one, asking for 60 still returns it.
    const auto only = FramePath::ChooseRefreshRate({mode(1920, 1080, 60000, 1001)}, 1920, 1080, 60);
    EXPECT_EQ(only.numerator, 60000u);
    // No mode has this size, so the result is 0/0.
    const auto none = FramePath::ChooseRefreshRate(modes, 1024, 768, 60);
    EXPECT_EQ(none.numerator, 0u);
    EXPECT_EQ(none.denominator, 0u);
}

// Each test gets its own folder, named after the process and the test, and made the current
// directory, because the mode file is written there. TearDown restores the previous directory and
// then removes the folder.
class ModeFile : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("framepath_modes_" + std::to_string(::getpid()) + "_" +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder);
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path m_folder;
    std::filesystem::path m_previous;
};

TEST_F(ModeFile, IsWrittenOnlyWhenAskedAndStaysInTheDataFolder)
{
    struct Case
    {
        const char* dump;
        const char* base;
        bool written;
    };
    // Dump values "Off", "" and "disable" write nothing, while "1" and "yes" do. A base name that
    // climbs out of the folder or contains a backslash writes nothing, even with dumping on.
    for (Case c : {Case{"Off", "Exp-1-1", false}, Case{"", "Exp-1-1", false},
                   Case{"disable", "Exp-1-1", false}, Case{"1", "Exp-1-1", true},
                   Case{"yes", "Exp-1-2", true}, Case{"1", "../escape", false}, Case{"1", "sub\\dir", false}})
    {
        SCOPED_TRACE(std::string(c.dump) + " " + c.base);
        TargetRig rig;
        rig.context.Set("Display.DumpModes", c.dump);
        rig.context.Set("DataFile.BaseName", c.base);
        ASSERT_TRUE(rig.Initialize());
        const auto path = m_folder / (std::string(c.base) + "-Display-Modes.txt");
        EXPECT_EQ(std::filesystem::exists(path), c.written);
        if (c.written)
        {
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            // The expected text is a header line followed by the offscreen back-end's three modes:
            // 64x48, 640x480 and 1024x768, each at 60/1.
            EXPECT_EQ(text.str(), "Width\tHeight\tRefresh Numerator\tRefresh Denominator\tRefresh Frequency\t"
                                  "Format\tScaling\tScanline Ordering\n64\t48\t60\t1\t60\t28\t0\t0\n"
                                  "640\t480\t60\t1\t60\t28\t0\t0\n1024\t768\t60\t1\t60\t28\t0\t0\n");
            // The file is removed after each case so that the final emptiness check catches only
            // files left over by the writer.
            std::filesystem::remove(path);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder.parent_path() / "escape-Display-Modes.txt"));
    // Nothing else was left in the folder (no temporary files).
    EXPECT_TRUE(std::filesystem::is_empty(m_folder));
}

// The header is 102 bytes and each mode line is 25, so the 40 modes need 102 + 40 × 25 = 1102
// bytes, which is far past the 256-byte size limit.
TEST_F(ModeFile, AFullDiskLeavesNoFileBehind)
{
    std::vector<FramePath::ModeDesc> modes(40, FramePath::ModeDesc{1920, 1080, 60, 1, 28, 0, 0});
    const auto path = m_folder / "Exp-Display-Modes.txt";
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // process.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = FramePath::WriteModeFile(path, modes);
    // The limit and the signal handler are restored before any expectation is checked, so a
    // failing check cannot leave the process restricted.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    // The failed write must leave neither the file nor any partial or temporary file behind.
    EXPECT_TRUE(std::filesystem::is_empty(m_folder));
    EXPECT_TRUE(FramePath::WriteModeFile(path, modes));
    const size_t header =
        std::string_view("Width\tHeight\tRefresh Numerator\tRefresh Denominator\tRefresh Frequency\t"
                         "Format\tScaling\tScanline Ordering\n")
            .size();
    const size_t line = std::string_view("1920\t1080\t60\t1\t60\t28\t0\t0\n").size();
    EXPECT_EQ(std::filesystem::file_size(path), header + 40 * line);
}

TEST(Interfaces, QueriesAnswerTheTargetsIdentifiersOnly)
{
    TargetRig rig;
    void* p = nullptr;
    ASSERT_EQ(rig.target->QueryInterface(DxTarget::IID_IReservedValue, &p), DxTarget::S_OK);
    auto* reserved = static_cast<DxTarget::IReservedValue*>(p);
    // IReservedValue and IDxTarget are both answered by the same object, so the pointer equals the
    // target itself.
    ASSERT_EQ(reserved->QueryInterface(DxTarget::IID_IDxTarget, &p), DxTarget::S_OK);
    EXPECT_EQ(static_cast<DxTarget::IDxTarget*>(p), static_cast<DxTarget::IDxTarget*>(rig.target));
    static_cast<DxTarget::IDxTarget*>(p)->Release();
    reserved->Release();
    // An identifier the target does not implement gives E_NOINTERFACE and clears the out pointer,
    // while a null out pointer gives E_POINTER.
    EXPECT_EQ(rig.target->QueryInterface(DxTarget::IID_IFlipRequest, &p), DxTarget::E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(rig.target->QueryInterface(DxTarget::IID_IDxTarget, nullptr), DxTarget::E_POINTER);
}

TEST(Interfaces, ReservedValuesDefaultToZeroAndEmpty)
{
    TargetRig rig;
    // Index 12 has never been set, so the getters return 0 and a null string.
    EXPECT_EQ(rig.target->GetReservedLong(12), 0);
    EXPECT_EQ(rig.target->GetReservedInt64(12), 0);
    EXPECT_EQ(rig.target->GetReservedString(12), nullptr);
    rig.target->SetReservedLong(12, -5);
    rig.target->SetReservedInt64(12, int64_t(1) << 40);
    rig.target->SetReservedString(12, u"Bildschirm \u00e9");
    EXPECT_EQ(rig.target->GetReservedLong(12), -5);
    EXPECT_EQ(rig.target->GetReservedInt64(12), int64_t(1) << 40);
    // The string goes in as UTF-16 and comes back out as UTF-8, with é encoded as the two bytes C3
    // A9.
    EXPECT_EQ(TextOf(rig.target->GetReservedString(12)), "Bildschirm \xC3\xA9");
}

TEST(Interfaces, OptionsPriorityAndCallerInterfacesAreKept)
{
    TargetRig rig;
    // The defaults are option 256, present-thread priority 2, 100 flip requests and 1000 vertical
    // blanks.
    EXPECT_EQ(rig.target->GetOption(), 256u);
    rig.target->SetOption(7);
    EXPECT_EQ(rig.target->GetOption(), 7u);
    EXPECT_EQ(rig.target->GetPresentThreadPriority(), 2);
    rig.target->SetPresentThreadPriority(15);
    EXPECT_EQ(rig.target->GetPresentThreadPriority(), 15);
    EXPECT_EQ(rig.target->GetFlipRequestHistoryLength(), 100u);
    EXPECT_EQ(rig.target->GetVerticalBlankHistoryLength(), 1000u);
    // SetContextValue(null) and the same interface again change nothing.
    const uint32_t before = rig.context.AddRef() - 1;
    rig.context.Release();
    rig.target->SetContextValue(nullptr);
    rig.target->SetContextValue(&rig.context);
    EXPECT_EQ(rig.context.AddRef() - 1, before);
    rig.context.Release();
}
