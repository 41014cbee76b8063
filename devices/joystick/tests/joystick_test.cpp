// The joystick device on SDL's virtual joysticks (no window): buttons into
// press and release records with the position they were seen in, the
// button names, axes, sliders and hats as positions, the cursor mapping,
// attaching to the cursor, target observations and the open's refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/rte_ptr.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/target.h"
#include "core/runtime/target_manager.h"
#include "devices/common/tests/support/fake_display_calls.h"
#include "devices/common/tests/support/queued_records.h"
#include "devices/joystick/joystick_device.h"
#include "devices/joystick/joystick_responses.h"
#include "devices/pointer/mouse_input_device_proxy.h"
#include "tests/fake_clock/fake_clock.h"
#include "tests/fake_devices/fake_input_device.h"

#ifdef TESSALY_HAVE_SDL2
#include <SDL.h>
#endif

namespace
{

// Axes run from -10000 to 10000: x at -10000 reads -1.0, a slider at 0 gives 10000 * 11 / 20001 =
// 5, and a hat of 9000 gives 90 degrees.
TEST(JoystickPositionData, ValuesFromTheState)
{
    tessaly::JoystickState state;
    state.x = -10000;
    state.y = 10000;
    state.sliders = {-10000, 0};
    // The first hat's low 16 bits are all set, so it reads as centred, -1.
    state.hats = {0xFFFFFFFFu, 9000, 0, 0};
    state.buttons[0] = 0x80;
    state.buttons[2] = 0x80;
    // Button 41 lies beyond GetButtons' 31 bits, but IsButton still sees it.
    state.buttons[40] = 0x80;
    const JoystickRect screen{0, 0, 1024, 768};
    CRef<CJoystickPositionData> data;
    data.Attach(new CJoystickPositionData(state, screen, screen));
    EXPECT_FLOAT_EQ(data->GetX(), -1.0f);
    EXPECT_FLOAT_EQ(data->GetY(), 1.0f);
    EXPECT_EQ(data->GetSlider1(), 0);
    EXPECT_EQ(data->GetSlider2(), 5);
    EXPECT_EQ(data->GetPointOfView1(), -1);
    EXPECT_EQ(data->GetPointOfView2(), 90);
    EXPECT_EQ(data->GetButtons(), 5); // buttons 1 and 3; 41 is beyond the bits
    EXPECT_TRUE(data->IsButton(41));
    EXPECT_FALSE(data->IsButton(0));
    EXPECT_FALSE(data->IsButton(129));
    EXPECT_EQ(data->GetCursorX(), 0);
    // y at 10000 maps to 768 * 20000 / 20001 = 767, the last row.
    EXPECT_EQ(data->GetCursorY(), 767);

    // The wider bounds put 10000 at 2047, past the 1024 limit, so it falls to 1023; with limits
    // 100 to 200 the two ends clamp to 100 and 199.
    const struct
    {
        int32_t axis;
        JoystickRect bounds;
        JoystickRect limits;
        int32_t x;
    } cases[] = {
        {-10000, {0, 0, 1024, 768}, {0, 0, 1024, 768}, 0},
        {0, {0, 0, 1024, 768}, {0, 0, 1024, 768}, 511},
        {10000, {0, 0, 1024, 768}, {0, 0, 1024, 768}, 1023},
        {10000, {0, 0, 2048, 768}, {0, 0, 1024, 768}, 1023},
        {-10000, {0, 0, 1024, 768}, {100, 100, 200, 200}, 100},
        {10000, {0, 0, 1024, 768}, {100, 100, 200, 200}, 199},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CJoystickPositionData::Cursor(c.axis, c.bounds.left, c.bounds.right, c.limits.left,
                                                c.limits.right),
                  c.x)
            << c.axis;
}

// Single digits stand alone or in braces, with a minus for a release; from 10 up only the JOY form
// is taken, so "{12}" and "{JOY9}" fail, as do 0, 129 and an unclosed brace.
TEST(JoystickResponses, ButtonNames)
{
    const struct
    {
        const char* text;
        int32_t button; // 0: none
        bool press;
    } cases[] = {
        {"1", 1, true},           {"9", 9, true},        {"{3}", 3, true},
        {"{-3}", 3, false},       {"{JOY10}", 10, true}, {"{-JOY128}", 128, false},
        {"{-JOY10}x", 10, false}, {"0", 0, true},        {"10", 0, true},
        {"{JOY9}", 0, true},      {"{12}", 0, true},     {"{JOY129}", 0, true},
        {"{JOY10", 0, true},      {"", 0, true},
    };
    for (const auto& c : cases)
    {
        const auto parsed = CJoystickInputDevice::ParseButtonResponse(c.text, 128);
        // A zero button marks a text that must be refused; its press flag is unused.
        if (c.button == 0)
        {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->first, c.button) << c.text;
        EXPECT_EQ(parsed->second, c.press) << c.text;
    }
}

#ifdef TESSALY_HAVE_SDL2

// A virtual joystick attached for the test, the device open on it.
class VirtualJoystick : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Lets SDL report the joystick's changes though the test has no focused window.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // A virtual game controller with 6 axes, 12 buttons and one hat; the test is skipped where
        // SDL cannot attach one.
        m_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 12, 1);
        if (m_index < 0)
            GTEST_SKIP() << "SDL cannot attach a virtual joystick: " << SDL_GetError();
        m_stick = SDL_JoystickOpen(m_index);
        ASSERT_NE(m_stick, nullptr) << SDL_GetError();
        // The module keeps its joystick list from the first open, so it is forgotten here for the
        // coming open to include the virtual joystick.
        CJoystickInputDevice::ForgetJoystickList();
        // Record times come from this fake clock, so they can be checked exactly.
        m_clock.SetMilliseconds(1000);
        qzxSetRealtimeClock(&m_clock);
        m_device = new CJoystickInputDevice();
        m_device->SetName("Stick");
        m_device->SetCollectionMode(3);
        // The device counts joysticks from 1, SDL from 0.
        m_device->SetJoystickIndex(m_index + 1);
        ASSERT_EQ(m_device->Open(), 0u) << m_device->GetLastErrorMessage();
        m_device->Init();
        // This poll takes in the starting state, so later polls report only what each test
        // changes.
        Poll();
    }
    void TearDown() override
    {
        if (m_device)
        {
            // Closed before the release and before the virtual joystick is detached below.
            m_device->Close();
            m_device->Release();
        }
        qzxSetRealtimeClock(nullptr);
        if (m_stick)
            SDL_JoystickClose(m_stick);
        if (m_index >= 0)
            SDL_JoystickDetachVirtual(m_index);
        // Forgotten again, so the next test's open does not find the detached joystick in the kept
        // list.
        CJoystickInputDevice::ForgetJoystickList();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    std::vector<devices_test::QueuedRecord> Poll()
    {
        // Polls once and takes the records that poll queued.
        m_device->UpdateRawInputData(false);
        return devices_test::TakeQueuedRecords(*m_device);
    }

    devices_test::NoDisplayModule m_noDisplay;
    int m_index = -1;
    SDL_Joystick* m_stick = nullptr;
    tessaly::FakeClock m_clock;
    CJoystickInputDevice* m_device = nullptr;
};

TEST_F(VirtualJoystick, ButtonsArePressesAndReleasesWithTheirPosition)
{
    // SDL's button 2 is the device's button 3, so the record's data is 3 and its response "3"; the
    // time is the fake clock's 1500.
    SDL_JoystickSetVirtualButton(m_stick, 2, 1);
    // The axis changes in the same poll, and the record's snapshot shows it: X reads -1.0.
    SDL_JoystickSetVirtualAxis(m_stick, 0, -32768);
    m_clock.SetMilliseconds(1500);
    m_device->UpdateRawInputData(false);
    CRawInputDataQueue& queue = m_device->GetRawInputDataQueue();
    ASSERT_EQ(queue.GetCount(), 1);
    CRawInputData* record = queue.GetItem();
    EXPECT_EQ(record->GetData(), 3u);
    EXPECT_EQ(record->GetTime(), 1500u);
    EXPECT_EQ(m_device->ConvertRawInputDataToResponse(record), "3");
    auto* response = new CJoystickResponseData();
    ASSERT_TRUE(response->Initialize(m_device, record));
    // The position is built from the snapshot the record carried.
    CRtePtr<CJoystickPosition> position;
    position.Attach(response->GetPosition());
    ASSERT_TRUE(position);
    EXPECT_TRUE(position->Data().IsButton(3));
    EXPECT_FLOAT_EQ(position->Data().GetX(), -1.0f);
    response->Release();
    CReferencedObject::DropReference(record);
    queue.DeleteAll();

    SDL_JoystickSetVirtualButton(m_stick, 9, 1);
    // SDL's button 9 is button 10, past the single digits, so its response takes the JOY form.
    EXPECT_EQ(devices_test::ResponsesOf(Poll()), std::vector<std::string>{"{JOY10}"});
    SDL_JoystickSetVirtualButton(m_stick, 9, 0);
    SDL_JoystickSetVirtualButton(m_stick, 2, 0);
    // Button 10 is released first, yet the records come out as 3 then 10.
    EXPECT_EQ(devices_test::ResponsesOf(Poll()), (std::vector<std::string>{"{-3}", "{-JOY10}"}));
    // No change, no records.
    EXPECT_TRUE(Poll().empty());
}

TEST_F(VirtualJoystick, AxesAndHatsMakeThePosition)
{
    // 32767 reaches 1.0 and column 1023 of the default 1024 by 768 screen; a centred y gives 768 *
    // 10000 / 20001 = 383; a hat to the right reads 90 degrees.
    SDL_JoystickSetVirtualAxis(m_stick, 0, 32767);
    SDL_JoystickSetVirtualAxis(m_stick, 1, 0);
    SDL_JoystickSetVirtualHat(m_stick, 0, SDL_HAT_RIGHT);
    Poll();
    CRtePtr<CJoystickPosition> position;
    position.Attach(m_device->GetPosition());
    EXPECT_FLOAT_EQ(position->Data().GetX(), 1.0f);
    EXPECT_EQ(position->Data().GetCursorX(), 1023);
    EXPECT_EQ(position->Data().GetCursorY(), 383);
    EXPECT_EQ(position->Data().GetPointOfView1(), 90);
}

TEST_F(VirtualJoystick, MasksTakeButtonNames)
{
    // The mask's names pass the joystick's own response check; "{JOY9}" is refused, and the mask's
    // creation throws.
    CRteObject* mask =
        m_device->CreateInputMask("3{JOY10}{-1}", "3", 1000, 1, 0, true, "", "", "", nullptr, nullptr);
    ASSERT_NE(mask, nullptr);
    mask->Release();
    EXPECT_THROW(m_device->CreateInputMask("{JOY9}", "", 1000, 1, 0, true, "", "", "", nullptr, nullptr),
                 CRteException);
}

// Attaching one device detaches the one attached before, and releasing the later one does not hand
// the cursor back.
TEST_F(VirtualJoystick, OnlyTheLastAttachedDeviceDrivesTheCursor)
{
    auto* other = new CJoystickInputDevice();
    m_device->SetAttachToMouseCursor(true);
    other->SetAttachToMouseCursor(true);
    EXPECT_FALSE(m_device->GetAttachToMouseCursor());
    EXPECT_TRUE(other->GetAttachToMouseCursor());
    other->Release();
    EXPECT_FALSE(m_device->GetAttachToMouseCursor());
}

uint32_t ObservationCount(CTargetManager& targets)
{
    CRtePtr<CTargetObservationManager> observations;
    observations.Attach(targets.GetTargetObservationManager());
    return observations ? observations->GetCount() : 0;
}

// With a 20 ms interval, polls 50 ms apart make one observation each, three in all; an interval of
// 0 makes none.
TEST_F(VirtualJoystick, TargetObservationsFollowTheSampleInterval)
{
    CRtePtr<CTargetManager> targets;
    targets.Attach(m_device->GetTargetManager());
    ASSERT_TRUE(targets);
    targets->SetEnabled(true);
    const uint32_t before = ObservationCount(*targets);
    m_device->SetTargetSampleInterval(20);
    for (int i = 1; i <= 3; ++i)
    {
        m_clock.SetMilliseconds(1000 + 50 * i);
        Poll();
    }
    EXPECT_EQ(ObservationCount(*targets) - before, 3u);
    m_device->SetTargetSampleInterval(0);
    m_clock.SetMilliseconds(2000);
    Poll();
    EXPECT_EQ(ObservationCount(*targets) - before, 3u);
}

// A device with the mouse's cursor interface that notes what it is asked.
class FakeCursorDevice final : public tessaly::FakeInputDevice, public IMouseInputDeviceProxy
{
public:
    void ShowCursor(bool visible) override { m_visible = visible; }
    int32_t GetCursorX() override { return m_x; }
    int32_t GetCursorY() override { return m_y; }
    void GetCursorLimits(tessaly::WindowRect* rect) override
    {
        if (rect)
            *rect = m_limits;
    }
    void SetCursorLimits(const tessaly::WindowRect* rect) override
    {
        m_limits = rect ? *rect : tessaly::WindowRect{};
    }
    void GetCursorPos(int32_t* x, int32_t* y) override
    {
        if (x && y)
            *x = m_x, *y = m_y;
    }
    void SetCursorPos(int32_t x, int32_t y) override
    {
        m_x = x;
        m_y = y;
        // Counts moves, so the test can tell a poll that left the cursor alone.
        ++m_moves;
    }
    int32_t GetCursor() override { return m_shape; }
    void SetCursor(int32_t shape) override { m_shape = shape; }
    bool IsCursorVisible() override { return m_visible; }

    int32_t m_x = 0, m_y = 0, m_shape = 0, m_moves = 0;
    bool m_visible = false;
    tessaly::WindowRect m_limits;

protected:
    ~FakeCursorDevice() override = default;
};

TEST_F(VirtualJoystick, TheAttachedJoystickDrivesTheCursor)
{
    // The cursor device must exist before Init, which looks for the provider.
    auto* cursor = new FakeCursorDevice();
    cursor->SetName("Mouse");
    m_device->Init();
    m_device->SetCursorLimits({0, 0, 1024, 768});
    EXPECT_FALSE(m_device->IsCursorVisible());
    // Attaching hands the device's cursor limits to the provider.
    m_device->SetAttachToMouseCursor(true);
    EXPECT_EQ(cursor->m_limits, (tessaly::WindowRect{0, 0, 1024, 768}));
    SDL_JoystickSetVirtualAxis(m_stick, 0, 32767);
    // Full right and full up put the cursor at 1023, 0.
    SDL_JoystickSetVirtualAxis(m_stick, 1, -32768);
    Poll();
    EXPECT_EQ(cursor->m_x, 1023);
    EXPECT_EQ(cursor->m_y, 0);
    // Moves so far, to show that the next poll adds none.
    const int32_t moves = cursor->m_moves;
    SDL_JoystickSetVirtualButton(m_stick, 0, 1); // the position stays
    Poll();
    EXPECT_EQ(cursor->m_moves, moves);

    // Suspended: the arrow, shown; resumed: hidden again, the chosen shape.
    m_device->SetCursor(5);
    EXPECT_EQ(cursor->m_shape, 5);
    m_device->Suspend();
    EXPECT_TRUE(cursor->m_visible);
    EXPECT_EQ(cursor->m_shape, 1);
    m_device->Resume();
    EXPECT_FALSE(cursor->m_visible);
    EXPECT_EQ(cursor->m_shape, 5);
    m_device->ShowCursor(true);
    EXPECT_TRUE(m_device->IsCursorVisible());
    // Detached and closed before the cursor device is released, so the joystick lets go of its
    // provider first.
    m_device->SetAttachToMouseCursor(false);
    m_device->Close();
    cursor->Release();
}

// The axes spread over the display window, in experiment coordinates, to
// its last pixel (the fake display shows two experiment pixels on each of
// its screen pixels: the last one shows 798, 598); without a display the
// default screen stands in.
TEST_F(VirtualJoystick, TheAxesSpreadOverTheDisplayWindow)
{
    // Bounds reach 799 on the display, and 799 * 20000 / 20001 truncates to 798; without one, 1024
    // gives 1023 and 768 gives 767.
    struct Row
    {
        int16_t axis;
        int32_t displayX, displayY; // the cursor on the display (800 by 600)
        int32_t plainX, plainY;     // without a display
    };
    const Row rows[] = {{-32768, 0, 0, 0, 0}, {32767, 798, 598, 1023, 767}};
    for (bool withDisplay : {true, false})
    {
        std::unique_ptr<devices_test::FakeDisplay> display;
        if (withDisplay)
            display = std::make_unique<devices_test::FakeDisplay>();
        // Init recomputes bounds and limits, so each pass sees whether a display exists at that
        // moment.
        m_device->Init();
        const JoystickRect bounds = m_device->GetBounds();
        const JoystickRect limits = m_device->GetCursorLimits();
        EXPECT_EQ(bounds.right, withDisplay ? 799 : 1024);
        EXPECT_EQ(bounds.bottom, withDisplay ? 599 : 768);
        EXPECT_EQ(limits.right, bounds.right);
        EXPECT_EQ(limits.bottom, bounds.bottom);
        for (const Row& r : rows)
        {
            SCOPED_TRACE(testing::Message() << r.axis << (withDisplay ? " on the display" : " without one"));
            SDL_JoystickSetVirtualAxis(m_stick, 0, r.axis);
            SDL_JoystickSetVirtualAxis(m_stick, 1, r.axis);
            Poll();
            CRtePtr<CJoystickPosition> position;
            position.Attach(m_device->GetPosition());
            EXPECT_EQ(position->Data().GetCursorX(), withDisplay ? r.displayX : r.plainX);
            EXPECT_EQ(position->Data().GetCursorY(), withDisplay ? r.displayY : r.plainY);
        }
    }
}

// The filters see the state at every poll and each button's change, with
// its record when the change is collected; in a windowed run at the screen
// position of the cursor.
TEST_F(VirtualJoystick, FiltersSeeTheStateAndEachButtonChange)
{
    // The display exists before Init, so the axes spread over its window.
    devices_test::FakeDisplay display;
    m_device->Init();
    SDL_JoystickSetVirtualAxis(m_stick, 0, -32768);
    SDL_JoystickSetVirtualAxis(m_stick, 1, -32768);
    Poll();
    using Event = tessaly::FakeFilterDevice::Event;
    struct Case
    {
        int32_t collection;
        bool windowed;
        std::vector<Event> expected;
    };
    // Each poll gives the state (action 0) then the button's change, 1 for the press and 2 for the
    // release; collection mode 1 gives the release no record, and the windowed run reports 100, 50
    // for the same corner position.
    const Case cases[] = {
        {3, false, {{0, 0, 0, 0, false}, {1, 1, 0, 0, true}, {0, 0, 0, 0, false}, {2, 1, 0, 0, true}}},
        {1, false, {{0, 0, 0, 0, false}, {1, 1, 0, 0, true}, {0, 0, 0, 0, false}, {2, 1, 0, 0, false}}},
        {3,
         true,
         {{0, 0, 100, 50, false}, {1, 1, 100, 50, true}, {0, 0, 100, 50, false}, {2, 1, 100, 50, true}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "collection " << c.collection << (c.windowed ? ", windowed" : ""));
        m_device->SetCollectionMode(c.collection);
        // Windowed is a global setting, reset after the loop.
        qzxSetWindowed(c.windowed);
        CRtePtr<tessaly::FakeFilterDevice> filter;
        filter.Attach(new tessaly::FakeFilterDevice());
        // A fresh filter per case, so each case's events are its own.
        ASSERT_TRUE(filter->AttachDevice(m_device));
        SDL_JoystickSetVirtualButton(m_stick, 0, 1);
        Poll();
        SDL_JoystickSetVirtualButton(m_stick, 0, 0);
        Poll();
        EXPECT_EQ(filter->GetEvents(), c.expected);
        // Detached so the next case's filter is the only one attached.
        filter->DetachAllDevices();
    }
    qzxSetWindowed(false);
}

TEST_F(VirtualJoystick, AnIndexBeyondTheAttachedJoysticksFailsTheOpen)
{
    // Closed first so the new index is used by a fresh open.
    m_device->Close();
    const int count = SDL_NumJoysticks();
    m_device->SetJoystickIndex(count + 1);
    // Open returns 1 and keeps error 6005, whose text has the requested index and the count found;
    // the device stays closed.
    EXPECT_EQ(m_device->Open(), 1u);
    EXPECT_EQ(m_device->GetLastErrorNumber(), 6005);
    EXPECT_EQ(m_device->GetLastErrorMessage(), "No joystick is available with index " +
                                                   std::to_string(count + 1) + " (found " +
                                                   std::to_string(count) + ")");
    EXPECT_EQ(m_device->GetState(), CDevice::StateClosed);
}

#endif

} // namespace
