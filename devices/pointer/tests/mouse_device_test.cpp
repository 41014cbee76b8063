// The mouse device without the script engine: button events of the
// pointer source named "1" to "8" and "{-1}" to "{-8}" with the buttons
// held and the packed position, stamped with their own time; the
// emulation host's buttons in Emulate mode; button sequences (a bad name
// leaves the old one in force); the cursor's confinement, freed on close
// and when a device goes without being closed; target samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/rte_exception.h"
#include "core/runtime/clock.h"
#include "core/runtime/mouse_emulation_host.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/system_input.h"
#include "core/runtime/target.h"
#include "core/runtime/target_manager.h"
#include "devices/common/tests/support/fake_display_calls.h"
#include "devices/input_support/tests/input_test_support.h"
#include "devices/pointer/mouse_input_device.h"
#include "devices/pointer/mouse_responses.h"
#include "platform/clock/counter.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_context/fake_context.h"
#include "tests/fake_devices/fake_input_device.h"

namespace
{

class MouseDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_clock.SetMilliseconds(10000);
        qzxSetRealtimeClock(&m_clock);
        m_device.Attach(new CMouseInputDevice());
        m_device->SetName("Mouse");
        m_device->SetSource(&m_source);
        m_device->SetCollectionMode(3);
        ASSERT_EQ(m_device->Open(), 0u);
        qzxSetUserBreakState(0);
    }
    void TearDown() override
    {
        if (m_device)
            m_device->Close();
        m_device = nullptr;
        qzxSetUserBreakState(0);
        qzxSetRealtimeClock(nullptr);
        qzxGetScriptThreadCursor()->SetClip(std::nullopt);
    }
    std::vector<std::string> Take(std::vector<CRef<CRawInputData>>* records = nullptr)
    {
        return input_test::TakeQueued(*m_device, records);
    }

    devices_test::NoDisplayModule m_noDisplay;
    tessaly::FakeClock m_clock;
    tessaly::input::PointerSource m_source;
    CRtePtr<CMouseInputDevice> m_device;
};

TEST_F(MouseDevice, ButtonEventsBecomeRecordsWithButtonsAndPosition)
{
    m_source.PostButton(0, true, -5, 7);
    m_source.PostButton(1, true, 20, 30);
    m_source.PostButton(1, false, 20, 30);
    m_source.PostButton(0, false, 20, 30);
    m_source.PostButton(3, true, 1, 1);
    std::vector<CRef<CRawInputData>> records;
    EXPECT_EQ(Take(&records), (std::vector<std::string>{"1", "2", "{-2}", "{-1}", "4"}));
    EXPECT_EQ(records[1]->GetExtra1(), 3u);
    EXPECT_EQ(records[1]->GetData(), uint32_t('2'));
    CRtePtr<CResponseData> response;
    response.Attach(m_device->GetCurrentResponse());
    auto* mouse = dynamic_cast<CMouseResponseData*>(response.Get());
    ASSERT_NE(mouse, nullptr);
    ASSERT_TRUE(mouse->Initialize(m_device.Get(), records[0].Get()));
    EXPECT_EQ(mouse->GetCursorScreenX(), -5);
    EXPECT_EQ(mouse->GetCursorScreenY(), 7);
    EXPECT_TRUE(mouse->IsButton(1));
    EXPECT_FALSE(mouse->IsButton(2));
    EXPECT_EQ(m_device->GetButtons(), 8u);
}

TEST_F(MouseDevice, ARecordCarriesTheClicksOwnTime)
{
    tessaly::FakeCounter counter(10'000'000, 1'000'000'000);
    tessaly::ScopedCounterForTesting scope(counter);
    m_source.PostButton(2, true, 0, 0, 1'000'000'000 - 120'000);
    std::vector<CRef<CRawInputData>> records;
    ASSERT_EQ(Take(&records), std::vector<std::string>{"3"});
    EXPECT_EQ(records[0]->GetTime(), 9988u);
    EXPECT_EQ(records[0]->GetExtra1(), 4u);
}

// A poll that comes late (a busy machine) finds a whole drag and more in
// the pointer's buffer: the filter devices still see the pointer where it
// was at each press and release and between them, in order, before where
// it is now.
TEST_F(MouseDevice, APollThatComesLateReplaysTheMovesAndButtonsInOrder)
{
    using Event = tessaly::FakeFilterDevice::Event;
    CRtePtr<tessaly::FakeFilterDevice> filter;
    filter.Attach(new tessaly::FakeFilterDevice());
    ASSERT_TRUE(filter->AttachDevice(m_device));
    m_source.PostMove(10, 10);
    m_source.PostButton(0, true, 10, 10);
    m_source.PostMove(20, 10);
    m_source.PostMove(30, 10);
    m_source.PostButton(0, false, 30, 10);
    m_source.PostMove(50, 60);
    m_device->UpdateRawInputData(false);
    EXPECT_EQ(filter->GetEvents(), (std::vector<Event>{{0, 0, 10, 10, false},
                                                       {1, 1, 10, 10, true},
                                                       {0, 0, 30, 10, false},
                                                       {2, 1, 30, 10, true},
                                                       {0, 0, 50, 60, false},
                                                       {0, 0, 50, 60, false}}));
    filter->DetachAllDevices();
}

TEST_F(MouseDevice, NamesConvertBothWays)
{
    for (const char* name : {"1", "8", "{-1}", "{-8}"})
    {
        CRawInputData* record = m_device->ConvertResponseToRawInputData(name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(m_device->ConvertRawInputDataToResponse(record), name);
        CReferencedObject::DropReference(record);
    }
    for (const char* name : {"9", "{-0}", "0", "", "{-1", "a"})
        EXPECT_EQ(m_device->ConvertResponseToRawInputData(name), nullptr) << name;
}

TEST_F(MouseDevice, ButtonSequencesMergeTheirAlternatives)
{
    m_device->SetUserBreakSequence("1,2");
    EXPECT_EQ(m_device->GetButtonMask(2), 3u);
    m_source.PostButton(0, true, 0, 0);
    Take();
    EXPECT_EQ(qzxGetUserBreakState(), 0);
    m_source.PostButton(1, true, 0, 0);
    Take();
    EXPECT_EQ(qzxGetUserBreakState(), -1);
    for (const char* bad : {"{-1}", "a", "9"})
    {
        try
        {
            m_device->SetUserBreakSequence(bad);
            ADD_FAILURE() << bad;
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(e.ErrNum(), 5009u);
        }
    }
    EXPECT_EQ(m_device->GetUserBreakSequence(), "1,2");
    EXPECT_EQ(m_device->GetButtonMask(2), 3u);
}

TEST_F(MouseDevice, TheConfinementIsFreedOnCloseAndWhenTheDeviceGoes)
{
    const tessaly::WindowRect rect{0, 0, 100, 100};
    m_device->SetCursorLimits(&rect);
    tessaly::WindowRect read;
    m_device->GetCursorLimits(&read);
    EXPECT_EQ(read, rect);
    m_device->Close();
    EXPECT_FALSE(qzxGetScriptThreadCursor()->GetClip().has_value());

    // A device shut down while open (the script's end, an error) frees it too.
    ASSERT_EQ(m_device->Open(), 0u);
    m_device->SetCursorLimits(&rect);
    CRteObject::ShutdownAll();
    EXPECT_FALSE(qzxGetScriptThreadCursor()->GetClip().has_value());
    m_device = nullptr;

    // What is left when a run breaks off goes with the module's end.
    m_device.Attach(new CMouseInputDevice());
    m_device->SetCursorLimits(&rect);
    CMouseInputDevice::ReleaseCursorConfinement();
    EXPECT_FALSE(qzxGetScriptThreadCursor()->GetClip().has_value());
}

TEST_F(MouseDevice, CursorVisibilityAndWarp)
{
    m_device->ShowCursor(false);
    EXPECT_FALSE(m_device->IsCursorVisible());
    int32_t warpedX = 0;
    m_source.SetWarpHandler([&](int32_t x, int32_t) { warpedX = x; });
    m_device->SetCursorPos(321, 123);
    EXPECT_EQ(warpedX, 321);
    int32_t x = 0;
    int32_t y = 0;
    m_device->GetCursorPos(&x, &y);
    EXPECT_EQ(y, 123);
    m_device->SetCursor(14);
    EXPECT_EQ(m_device->GetCursor(), 1);
    m_device->Close();
    EXPECT_TRUE(m_device->IsCursorVisible());
    m_device->ShowCursor(false); // closed: nothing
    EXPECT_TRUE(m_device->IsCursorVisible());
    ASSERT_EQ(m_device->Open(), 0u);
}

// The cursor a script reads and sets is in the display's experiment
// coordinates, however the display window is placed and scaled.
TEST_F(MouseDevice, CursorPositionsAreExperimentCoordinates)
{
    devices_test::FakeDisplay display;
    struct Row
    {
        int32_t screenX, screenY; // where the cursor is
        int32_t x, y;             // what the script reads
    };
    const Row rows[] = {
        {100, 50, 0, 0},            // the window's corner
        {300, 200, 400, 300},       // its middle
        {499, 349, 798, 598},       // its last pixel
        {99, 50, -32768, -32768},   // just beside it
        {600, 400, -32768, -32768}, // far away
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.screenX << "," << r.screenY);
        m_source.PostMove(r.screenX, r.screenY);
        EXPECT_EQ(m_device->GetCursorX(), r.x);
        EXPECT_EQ(m_device->GetCursorY(), r.y);
        int32_t x = 0;
        int32_t y = 0;
        m_device->GetCursorPos(&x, &y);
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
        EXPECT_EQ(m_device->GetCursorScreenX(), r.screenX);
    }

    struct Warp
    {
        int32_t x, y;             // what the script sets
        int32_t screenX, screenY; // where the cursor goes; unmoved when off every display
    };
    const Warp warps[] = {
        {0, 0, 100, 50}, {400, 300, 300, 200}, {799, 599, 499, 349}, {800, 0, 499, 349}, {-1, 10, 499, 349},
    };
    for (const Warp& w : warps)
    {
        SCOPED_TRACE(testing::Message() << w.x << "," << w.y);
        m_device->SetCursorPos(w.x, w.y);
        EXPECT_EQ(m_device->GetCursorScreenX(), w.screenX);
        EXPECT_EQ(m_device->GetCursorScreenY(), w.screenY);
    }
}

// In a windowed run a click counts only on the display window: one beside
// it (the control panel) or on a dialog over it makes no response and
// reaches no filter, though the buttons held are still known.
TEST_F(MouseDevice, AWindowedRunCountsOnlyClicksOnTheDisplayWindow)
{
    devices_test::FakeDisplay display;
    struct Row
    {
        const char* where;
        int32_t x, y;
        bool counts;
    };
    const Row rows[] = {
        {"the display window", 200, 100, true},
        {"beside it, on the control panel", 50, 60, false},
        {"a dialog over it", 400, 300, false},
        {"past its right edge", 500, 100, false},
    };
    for (bool windowed : {true, false})
    {
        qzxSetWindowed(windowed);
        for (const Row& r : rows)
        {
            SCOPED_TRACE(testing::Message() << r.where << (windowed ? ", windowed" : ", full screen"));
            m_source.PostButton(0, true, r.x, r.y);
            const std::vector<std::string> pressed = Take();
            EXPECT_EQ(m_device->GetButtons(), 1u);
            m_source.PostButton(0, false, r.x, r.y);
            const std::vector<std::string> released = Take();
            EXPECT_EQ(m_device->GetButtons(), 0u);
            const bool counts = r.counts || !windowed;
            EXPECT_EQ(pressed, counts ? std::vector<std::string>{"1"} : std::vector<std::string>{});
            EXPECT_EQ(released, counts ? std::vector<std::string>{"{-1}"} : std::vector<std::string>{});
        }
    }
    qzxSetWindowed(false);
}

TEST_F(MouseDevice, EmulateModeReadsTheEmulationHost)
{
    m_device->Close();
    MouseDeviceInfo info{qzMouseOpenModeEmulate, 3, 1, nullptr};
    m_device->Open(info);
    CMouseEmulationHost* host = qzxGetMouseEmulationHost();
    ASSERT_NE(host, nullptr);
    host->Process(tessaly::kMsgLButtonDown, 1, 0);
    EXPECT_EQ(Take(), std::vector<std::string>{"1"});
    host->Process(tessaly::kMsgLButtonUp, 0, 0);
    EXPECT_EQ(Take(), std::vector<std::string>{"{-1}"});
    m_device->Close();
    EXPECT_EQ(qzxGetMouseEmulationHost(), nullptr);
}

TEST_F(MouseDevice, TargetSamplesFollowTheInterval)
{
    m_device->SetTargetSampleInterval(20);
    CRtePtr<CTargetManager> targets;
    targets.Attach(m_device->GetTargetManager());
    ASSERT_TRUE(targets);
    targets->SetEnabled(true);
    // Each poll after the due time adds one observation.
    for (int i = 0; i < 3; ++i)
    {
        m_clock.AdvanceMilliseconds(50);
        Take();
    }
    CRtePtr<CTargetObservationManager> observations;
    observations.Attach(targets->GetTargetObservationManager());
    ASSERT_TRUE(observations);
    EXPECT_EQ(observations->GetCount(), 3u);
}

} // namespace

namespace
{
// The system's touch screen as the display module reports it.
bool g_digitizer = false;
int32_t TouchMetrics(uint32_t* digitizer, int32_t* maxTouches)
{
    *digitizer = g_digitizer ? 0xC1u : 0u;
    *maxTouches = 0;
    return 1;
}
} // namespace

TEST_F(MouseDevice, WithTouchThePollShowsTheCursorTheSystemHidForATouch)
{
    devices::DisplayCalls calls;
    calls.getSystemTouchMetrics = &TouchMetrics;
    const devices::DisplayCalls* previous = devices::SetDisplayCallsForTesting(&calls);
    CRtePtr<tessaly::FakeContext> context;
    context.Attach(new tessaly::FakeContext());
    struct Row
    {
        const char* enable;
        const char* unsuppress;
        bool digitizer;
        bool shown;
    } rows[] = {
        {"1", "", false, true},   // touch on
        {"", "", true, true},     // the system has a touch screen
        {"0", "", false, false},  // neither
        {"-1", "", true, false},  // touch off whatever the system has
        {"-1", "1", false, true}, // asked for by the experiment
    };
    tessaly::CursorState* cursor = qzxGetScriptThreadCursor();
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "Touch.Enable " << r.enable << ", unsuppress " << r.unsuppress
                                        << (r.digitizer ? ", digitizer" : ""));
        context->values["Touch.Enable"] = r.enable;
        context->values["Mouse.UnsuppressTouchCursor"] = r.unsuppress;
        g_digitizer = r.digitizer;
        CMouseInputDevice::ForgetProcessSettings();
        CRtePtr<CMouseInputDevice> device;
        device.Attach(new CMouseInputDevice());
        device->SetSource(&m_source);
        ASSERT_EQ(device->Open(), 0u);
        cursor->SetSuppressed(true);
        device->UpdateRawInputData(false);
        EXPECT_EQ(r.shown, !cursor->IsSuppressed());
        device->Close();
        cursor->SetSuppressed(false);
    }
    CMouseInputDevice::ForgetProcessSettings();
    devices::SetDisplayCallsForTesting(previous);
}
