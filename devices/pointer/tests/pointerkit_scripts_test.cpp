// PointerKit under the real script engine: a mouse opened from a
// MouseDeviceInfo record, a mask on a Wait that collects the click made
// once the mask is armed (RESP, RT, ACC, the response's buttons and
// position), the cursor's limits and position from the script, and the
// module's errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/input_device.h"
#include "core/runtime/runnable_input.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/system_input.h"
#include "core/script/tests/quill/support/basekit_scripts.h"
#include "devices/common/tests/support/fake_display_calls.h"
#include "devices/input_support/tests/input_test_support.h"
#include "devices/pointer/pointerkit_module.h"
#include "platform/input/input_sources.h"
#include "tests/fake_clock/fake_clock.h"

namespace
{

struct Click
{
    uint8_t button;
    bool down;
    int32_t x;
    int32_t y;
};

class PointerKitScripts : public basekit_test::BaseKitScripts
{
protected:
    void SetUp() override
    {
        m_clock.SetMilliseconds(10000);
        m_clock.SetAdvancePerRead(100);
        CRteRunnableInputObject::SetVerticalBlankWaitOverride(nullptr);
        CRteRunnableInputObject::SetDisplayModuleFolder("/nonexistent-display-folder");
        tessaly::input::SystemPointer().Reset();
        StartEngine({{"PointerKit", &pointerkit::Init, &pointerkit::Register, &pointerkit::RuntimeCallback,
                      &pointerkit::Term}});
        qzxSetRealtimeClock(&m_clock);
    }
    void TearDown() override
    {
        tessaly::input::SystemPointer().SetReadHook({});
        StopEngine();
        qzxSetRealtimeClock(nullptr);
        tessaly::input::SystemPointer().Reset();
        CRteRunnableInputObject::SetDisplayModuleFolder({});
    }

    // The subject clicks at the third look at the pointer after a mask of
    // the default mouse was armed, 200 ms after it on the fake clock.
    void ClickOnceArmed(std::vector<Click> clicks)
    {
        tessaly::input::SystemPointer().SetReadHook(input_test::OnceArmed(
            &qzxGetDefaultMouseDevice,
            [this, clicks]
            {
                // A click is dated by its age on the real clock; on a starved
                // machine that age can exceed the fake time since the arming.
                m_clock.AdvanceMilliseconds(200);
                for (const Click& c : clicks)
                    tessaly::input::SystemPointer().PostButton(c.button, c.down, c.x, c.y);
            }));
    }

    devices_test::NoDisplayModule m_noDisplay;
    tessaly::FakeClock m_clock;
};

TEST_F(PointerKitScripts, AMaskOnTheMouseRecordsTheClickWithRtAndAcc)
{
    ClickOnceArmed({{2, true, 40, 50}, {0, true, -5, 60}});
    const char* source = R"(
Sub Main()
    Dim m As New MouseDevice
    m.Name = "Mouse"
    Dim info As MouseDeviceInfo
    info.OpenMode = qzMouseOpenModeDirect
    info.CollectionMode = 1
    info.ShowCursor = 1
    m.Open info
    Print m.OpenMode; m.ShowCursorOnOpen; m.IsCursorVisible
    Dim stim As New Wait
    stim.Duration = 5000
    stim.OnsetSync = 0
    Dim mask As InputMask
    Set mask = m.CreateInputMask("1", "1", 3000, 1, qzEndResponseActionTerminate, True, "", "")
    stim.InputMasks.Add mask
    stim.Run
    Print mask.RESP; "|"; mask.ACC; "|"; mask.RT > 0; mask.RT = mask.RTTime - stim.OnsetTime
    Dim r As MouseResponseData
    Set r = CMouseResponseData(mask.Responses(1))
    Print r.Buttons = qzMouseButton1 + qzMiddleButton; r.IsButton3; r.IsButton2; r.CursorScreenX; r.CursorScreenY
    Print m.Buttons
    Print CMouseDevice(r) Is Nothing; CMouseDevice(m) Is Nothing
    m.Close
    Print m.Buttons
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    EXPECT_EQ(m_output, " 0 TrueTrue\n1| 1 |TrueTrue\nTrueTrueFalse-5  60 \n 5 \nTrueFalse\n 0 \n");
}

// A record whose CollectionMode was never set holds 0, a mode that collects
// nothing: the participant's click would be dropped and a mask without a
// time limit would never end. Such a mouse collects presses, as a mouse that
// was never opened does; a mode the script sets is kept.
TEST_F(PointerKitScripts, AMouseOpenedWithoutACollectionModeCollectsPresses)
{
    const struct
    {
        const char* line;
        const char* printed;
    } cases[] = {
        {"", " 1 \n1|TrueTrue\n"},
        {"info.CollectionMode = qzPressesOnly", " 1 \n1|TrueTrue\n"},
        {"info.CollectionMode = qzReleasesOnly", " 2 \n|FalseFalse\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        ClickOnceArmed({{0, true, 10, 10}});
        const std::string source = std::string(R"(
Sub Main()
    Dim m As New MouseDevice
    m.Name = "Mouse"
    Dim info As MouseDeviceInfo
    )") + c.line + R"(
    m.Open info
    Print m.CollectionMode
    Dim stim As New Wait
    stim.Duration = 1000
    stim.OnsetSync = 0
    Dim mask As InputMask
    Set mask = m.CreateInputMask("1", "1", 1000, 1, qzEndResponseActionTerminate, True, "", "")
    stim.InputMasks.Add mask
    stim.Run
    Print mask.RESP; "|"; mask.RT > 0; mask.Responses.Count = 1
    m.Close
End Sub
)";
        m_output.clear();
        ASSERT_EQ(Run(source), 0) << m_error;
        EXPECT_EQ(m_output, c.printed);
        tessaly::input::SystemPointer().SetReadHook({});
        tessaly::input::SystemPointer().Reset();
    }
}

TEST_F(PointerKitScripts, TheCursorFromTheScript)
{
    const char* source = R"(
Sub Main()
    Dim m As New MouseDevice
    Dim info As MouseDeviceInfo
    info.CollectionMode = 1
    m.Open info
    Print m.IsCursorVisible
    m.SetCursorLimits 0, 0, 100, 100
    Dim l As Long, t As Long, r As Long, b As Long
    m.GetCursorLimits l, t, r, b
    Print l; t; r; b
    m.SetCursorPos 30, 40
    Dim x As Long, y As Long
    m.GetCursorPos x, y
    Print x; y; m.CursorX; m.CursorScreenY
    m.TargetSampleInterval = 20
    Print m.TargetSampleInterval; m.Cursor
    m.Close
    m.GetCursorLimits l, t, r, b
    Print l; t; r; b
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    EXPECT_EQ(m_output, "False\n 0  0  100  100 \n 30  40  30  40 \n 20  1 \n 0  0  0  0 \n");
    EXPECT_FALSE(qzxGetScriptThreadCursor()->GetClip().has_value());
}

// On a display whose window lies at (100, 50) and shows twice its size,
// the script's cursor and the response's position are the experiment's;
// the screen members stay the screen's.
TEST_F(PointerKitScripts, PositionsAreExperimentCoordinatesOfTheDisplay)
{
    devices_test::FakeDisplay display;
    ClickOnceArmed({{0, true, 300, 200}});
    const char* source = R"(
Sub Main()
    Dim m As New MouseDevice
    Dim info As MouseDeviceInfo
    info.CollectionMode = 1
    m.Open info
    m.SetCursorPos 400, 300
    Dim x As Long, y As Long
    m.GetCursorPos x, y
    Print x; y; m.CursorX; m.CursorY; m.CursorScreenX; m.CursorScreenY
    m.SetCursorScreenPos 100, 50
    Print m.CursorX; m.CursorY
    Dim stim As New Wait
    stim.Duration = 5000
    stim.OnsetSync = 0
    Dim mask As InputMask
    Set mask = m.CreateInputMask("1", "1", 3000, 1, qzEndResponseActionTerminate, True, "", "")
    stim.InputMasks.Add mask
    stim.Run
    Dim r As MouseResponseData
    Set r = CMouseResponseData(mask.Responses(1))
    Print r.CursorX; r.CursorY; r.CursorScreenX; r.CursorScreenY
    m.Close
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    EXPECT_EQ(m_output, " 400  300  400  300  300  200 \n"
                        " 0  0 \n"
                        " 400  300  300  200 \n");
}

TEST_F(PointerKitScripts, ErrorsReachTheScript)
{
    const char* source = R"(
Sub Main()
    Dim m As New MouseDevice
    On Error Resume Next
    m.SystemAbortWatchSequence = "{-1}"
    Print Err.Number
    Err.Clear
    Dim info As MouseDeviceInfo
    info.EmulateDeviceName = "Nobody"
    m.Open info
    Print Err.Number
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    EXPECT_EQ(m_output, " 5009 \n 10052 \n");
}

} // namespace
