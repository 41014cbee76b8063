// The run-time state API: termination modes, cursor, management mode, the
// clocks' pause state, qzxSleep on a fake clock, automatic responses, the
// default devices and the jump error.
#include <gtest/gtest.h>

#include <map>

#include "common/rte_exception.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/simple_context.h"
#include "core/runtime/tests/task_fixture.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_devices/fake_input_device.h"

namespace
{

// A shared record of what the installed service callbacks saw. calls names each signal in order,
// and yields counts yield calls. Each yield moves clock on by yieldAdvanceMs when clock is set.
struct ServiceLog
{
    std::vector<std::string> calls;
    tessaly::FakeClock* clock = nullptr;
    uint32_t yieldAdvanceMs = 0;
    int yields = 0;
};
ServiceLog g_log;

// Starts from the current services so that the other members keep their values, resets g_log, and
// replaces the signal, flush and yield services with recorders.
void InstallServices()
{
    g_log = ServiceLog{};
    RuntimeStateServices services = GetRuntimeStateServices();
    services.signalManagementMode = [](bool enter) {
        g_log.calls.push_back(enter ? "enter" : "exit");
        // Checked inside the callback, so on enter the mode must not be set yet and on exit it
        // must already be cleared.
        EXPECT_FALSE(qzxGetManagementMode()) << "devices are told before the mode is set and after it is cleared";
    };
    services.signalClockStop = [](bool stopped) { g_log.calls.push_back(stopped ? "stop" : "go"); };
    services.flushPendingTasks = [] { g_log.calls.push_back("flush"); };
    services.yield = [](bool full) {
        // qzxSleep is expected to ask only for full yields.
        EXPECT_TRUE(full);
        ++g_log.yields;
        if (g_log.clock)
        {
            g_log.clock->AdvanceMilliseconds(g_log.yieldAdvanceMs);
        }
    };
    SetRuntimeStateServices(services);
}

// A context whose attributes live in a plain map. SetAttrib expects mode 0, so the auto response
// warning must be written with that mode.
class RuntimeStateContext : public CSimpleContext
{
public:
    std::map<std::string, std::string> attributes;
    bool GetAttrib(const std::string& name, std::string& value, int32_t) override
    {
        auto it = attributes.find(name);
        if (it == attributes.end())
            return false;
        value = it->second;
        return true;
    }
    void SetAttrib(const std::string& name, const std::string& value, int32_t mode) override
    {
        EXPECT_EQ(mode, 0);
        attributes[name] = value;
    }
    bool AttribExists(const std::string& name, bool) override { return attributes.count(name) != 0; }
};

// A run-time object that is not a context. It is made before the contexts, so auto response has to
// pass over it to reach the first context.
class RuntimeStatePlain : public CRteObject
{
};

class RuntimeStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = GetRuntimeStateServices();
        InstallServices();
    }
    // The saved services come back only after management mode is exited and the state is reset, so
    // the "exit" signal still goes to the recorder.
    void TearDown() override
    {
        // Devices made here list their events: none is left for the next test.
        tasktest::DropEventsAndSchedule();
        qzxSetRealtimeClock(nullptr);
        qzxExitManagementMode();
        ResetRuntimeState();
        SetRuntimeStateServices(m_saved);
        // The first device made the device manager.
        if (m_saved.releaseDeviceManager)
        {
            m_saved.releaseDeviceManager();
        }
    }

    // The services in place before the test, restored in TearDown.
    RuntimeStateServices m_saved{};
};

} // namespace

TEST_F(RuntimeStateTest, TerminationModeOfAMask)
{
    const struct
    {
        int32_t before;
        int32_t mode;
        bool endsOnTerminate;
        int32_t after;
    } cases[] = {
        {0, 1, true, 0}, {0, 1, false, 1}, {0, 2, true, 2}, {0, 2, false, 2}, {1, 0, false, 1}, {2, 0, true, 2},
    };
    // Each row gives the starting mode, the requested mode, endsOnTerminate and the result. Mode 1
    // takes effect only when endsOnTerminate is false, mode 2 always replaces, and mode 0 leaves
    // the previous value.
    for (const auto& c : cases)
    {
        qzxSetTerminateMode(c.before);
        qzxDoTerminationMode(c.mode, c.endsOnTerminate);
        EXPECT_EQ(qzxGetTerminateMode(), c.after) << c.mode << " " << c.endsOnTerminate;
    }
}

TEST_F(RuntimeStateTest, CursorFollowsVisibilityAndWindowedMode)
{
    CursorImage own{};
    // The set cursor is kept. Hidden in full screen gives null, hidden in windowed mode gives the
    // hidden image, and visible gives the set cursor.
    qzxSetCursor(&own);
    qzxSetCursorVisible(0);
    qzxSetWindowed(false);
    EXPECT_EQ(qzxGetCursor(), nullptr) << "hidden and not windowed";

    qzxSetWindowed(true);
    CursorHandle hidden = qzxGetCursor();
    EXPECT_EQ(hidden, GetHiddenCursorImage());

    EXPECT_EQ(qzxSetCursorVisible(1), 0) << "returns the previous visibility";
    EXPECT_EQ(qzxGetCursor(), &own);
    // qzxSetCursor returns the cursor it replaces.
    EXPECT_EQ(qzxSetCursor(nullptr), &own);

    qzxSetCursorVisible(0);
    qzxSetWindowed(false);
    EXPECT_EQ(qzxGetCursor(), nullptr);
}

TEST(HiddenCursor, InvertingDiamondAroundTheHotSpot)
{
    const CursorImage& image = *GetHiddenCursorImage();
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);
    EXPECT_EQ(image.hotSpotX, 15);
    EXPECT_EQ(image.hotSpotY, 15);
    std::vector<int> rowCounts(32, 0);
    for (int y = 0; y < 32; ++y)
    {
        for (int x = 0; x < 32; ++x)
        {
            // Each mask is 32 rows of 4 bytes, with the most significant bit leftmost. For x = 10
            // that is byte 1 with bit 0x80 >> 2 = 0x20.
            const int bit = 0x80 >> (x % 8);
            const bool andBit = image.andMask[y * 4 + x / 8] & bit;
            const bool xorBit = image.xorMask[y * 4 + x / 8] & bit;
            EXPECT_TRUE(andBit) << "every pixel keeps the screen or inverts it";
            if (xorBit)
            {
                ++rowCounts[y];
                // Set XOR bits lie within Manhattan distance 2 of (15,15). The row counts 1, 3, 5,
                // 3, 1 below then require every such pixel to be set, 13 in all.
                EXPECT_LE(std::abs(x - 15) + std::abs(y - 15), 2) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(rowCounts[13], 1);
    EXPECT_EQ(rowCounts[14], 3);
    EXPECT_EQ(rowCounts[15], 5);
    EXPECT_EQ(rowCounts[16], 3);
    EXPECT_EQ(rowCounts[17], 1);
}

TEST_F(RuntimeStateTest, ManagementModeSignalsOncePerChange)
{
    qzxExitManagementMode();
    EXPECT_TRUE(g_log.calls.empty()) << "exit without enter does nothing";

    qzxEnterManagementMode();
    EXPECT_TRUE(qzxGetManagementMode());
    qzxEnterManagementMode();
    qzxExitManagementMode();
    EXPECT_FALSE(qzxGetManagementMode());
    // The repeated enter sends no second "enter", and the single flush lands between enter and
    // exit.
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"enter", "flush", "exit"}));
}

TEST_F(RuntimeStateTest, PauseAndResumeOnlyChangeTheClockOnce)
{
    EXPECT_FALSE(qzxIsClockPaused()) << "no clock";
    // With no realtime clock, pausing signals nothing.
    qzxPauseClocks();
    EXPECT_TRUE(g_log.calls.empty());

    tessaly::FakeClock clock;
    qzxSetRealtimeClock(&clock);
    qzxPauseClocks();
    EXPECT_TRUE(qzxIsClockPaused());
    qzxPauseClocks();
    qzxResumeClocks();
    EXPECT_FALSE(qzxIsClockPaused());
    qzxResumeClocks();
    // Repeated pauses and resumes each signal only when the state actually changes.
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"stop", "go"}));
}

TEST_F(RuntimeStateTest, SleepYieldsUntilTheClockReachesTheTarget)
{
    qzxSleep(100);
    EXPECT_EQ(g_log.yields, 0) << "without a clock it returns at once";

    tessaly::FakeClock clock;
    clock.SetMilliseconds(1);
    qzxSetRealtimeClock(&clock);
    g_log.clock = &clock;

    // Each row gives the sleep in ms, the clock advance per yield and the expected yields. The
    // clock stays where the previous row left it. At 10 ms and 10 per yield, one yield lands
    // exactly on the target and ends the wait, so reaching the target counts as done. At least one
    // yield always happens.
    const struct
    {
        int32_t ms;
        uint32_t advanceMs;
        int yields;
    } cases[] = {
        {0, 0, 1},   // the clock has already passed the start: one yield
        {-5, 0, 1},  // negative: like 0, even while the clock is below 5 ms
        {10, 3, 4},  // 3, 6, 9, 12 ms
        {10, 10, 1}, // exactly at the target
    };
    for (const auto& c : cases)
    {
        g_log.yields = 0;
        g_log.yieldAdvanceMs = c.advanceMs;
        qzxSleep(c.ms);
        EXPECT_EQ(g_log.yields, c.yields) << c.ms << " ms, " << c.advanceMs << " per yield";
    }
}

TEST_F(RuntimeStateTest, AutoResponseMarksOnlyTheFirstContext)
{
    // With no context only the flag changes, and the call reports true.
    EXPECT_TRUE(qzxSetAutoResponseEnabled(true)) << "no context: the flag only";
    EXPECT_TRUE(qzxGetAutoResponseEnabled());
    qzxSetAutoResponseEnabled(false);

    auto* plain = new RuntimeStatePlain();
    auto* first = new RuntimeStateContext();
    auto* second = new RuntimeStateContext();
    qzxSetAutoResponseEnabled(false);
    EXPECT_TRUE(first->attributes.empty()) << "switching off sets nothing";
    // Only the first context gets the warning attribute. The plain object made earlier is skipped,
    // and second stays empty.
    qzxSetAutoResponseEnabled(true);
    EXPECT_EQ(first->attributes["AutoResponseWarning"],
              "WARNING: AutoResponse generates invalid data; do not use for research");
    EXPECT_TRUE(second->attributes.empty());
    second->Release();
    first->Release();
    plain->Release();
}

TEST_F(RuntimeStateTest, DefaultDevicesHoldOneReference)
{
    auto* keyboard = new tessaly::FakeInputDevice();
    qzxSetDefaultKeyboardDevice(keyboard);
    CInputDevice* got = qzxGetDefaultKeyboardDevice();
    EXPECT_EQ(got, keyboard);
    // Release returning 2 shows the getter added a reference of its own on top of the creator's
    // and the slot's.
    EXPECT_EQ(got->Release(), 2u) << "creator and the module's slot";
    EXPECT_EQ(qzxGetDefaultMouseDevice(), nullptr);

    // Setting the same device again takes no extra reference, so AddRef gives 3: creator, slot and
    // this call.
    qzxSetDefaultKeyboardDevice(keyboard); // the same object again keeps it
    EXPECT_EQ(keyboard->AddRef(), 3u);
    keyboard->Release();
    // ReleaseDefaultDevices drops the slot's reference. After Close, the creator's Release brings
    // the count to 0.
    ReleaseDefaultDevices();
    EXPECT_EQ(qzxGetDefaultKeyboardDevice(), nullptr);
    keyboard->Close();
    EXPECT_EQ(keyboard->Release(), 0u);
}

TEST_F(RuntimeStateTest, TimingModeRecordCarriesTheNextOnset)
{
    const RteTimingModeInfo set{123, 4567};
    qzxSetTimingModeInfo(&set);
    RteTimingModeInfo got{99, 0};
    // The getter returns the next target onset and also copies it into the record.
    EXPECT_EQ(qzxGetTimingModeInfo(&got), 4567u);
    EXPECT_EQ(got.nextTargetOnsetTime, 4567u);
    EXPECT_EQ(got.reserved, 99) << "the reserved word is not touched";
}

TEST_F(RuntimeStateTest, RaiseJumpThrowsTheJumpError)
{
    try
    {
        qzxRaiseJump();
        FAIL() << "returned";
    }
    catch (const CRteException& e)
    {
        // The jump error is number -998, is not fatal, and carries the fixed message below.
        EXPECT_EQ(static_cast<int32_t>(e.ErrNum()), -998);
        EXPECT_FALSE(e.IsFatal());
        EXPECT_STREQ(e.ErrMsg(), "Jump.  A jump has occurred in the experiment where no Label object or On Error in "
                                 "Quill script can handle.  Add a Label object or appropriate Quill to rectify.");
    }
}
