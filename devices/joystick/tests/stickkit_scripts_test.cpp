// StickKit under the real script engine beside BaseKit: its constants and
// classes as a script meets them, and its refusals as script errors.
#include <gtest/gtest.h>

#include "core/runtime/runtime_state.h"
#include "core/script/tests/quill/support/basekit_scripts.h"
#include "devices/common/tests/support/fake_display_calls.h"
#include "devices/joystick/joystick_device.h"
#include "devices/joystick/stickkit_module.h"
#include "tests/fake_clock/fake_clock.h"

namespace
{

// Runs scripts under the engine with StickKit registered as a module beside BaseKit, and holds a
// fake clock and a no-display module for each test.
class StickKitScripts : public basekit_test::BaseKitScripts
{
protected:
    void SetUp() override
    {
        // The module is given as its name with its init, register, runtime callback and term entry
        // points, and the clock is installed once the engine has started.
        StartEngine({{"StickKit", &stickkit::Init, &stickkit::Register, &stickkit::RuntimeCallback,
                      &stickkit::Term}});
        qzxSetRealtimeClock(&m_clock);
    }
    void TearDown() override
    {
        // The engine is stopped before the clock is removed and the joystick list is forgotten, so
        // no running script still reads either.
        StopEngine();
        qzxSetRealtimeClock(nullptr);
        CJoystickInputDevice::ForgetJoystickList();
    }

    devices_test::NoDisplayModule m_noDisplay;
    // Installed as the realtime clock in SetUp and removed in TearDown.
    tessaly::FakeClock m_clock;
};

TEST_F(StickKitScripts, TheSurfaceAndItsErrors)
{
    const char* source = R"(
Sub Main()
    Print qzJoystickButton1 + qzJoystickButton3; qzJoystickButton8; qzMiddleButton
    Dim j As New JoystickDevice
    j.Name = "Stick"
    Print j.JoystickIndex; j.ShowCursorOnOpen; j.AttachToMouseCursor; j.TargetSampleInterval
    j.SetBounds 0, 0, 800, 600
    j.SetCursorLimits 10, 20, 30, 40
    Dim a As Long, b As Long, c As Long, d As Long
    j.GetBounds a, b, c, d
    Print a; b; c; d
    j.GetCursorLimits a, b, c, d
    Print a; b; c; d
    j.TargetSampleInterval = 20
    j.Cursor = 3
    Print j.TargetSampleInterval; j.Cursor; j.IsCursorVisible
    Dim p As JoystickPosition
    Set p = j.GetPosition()
    Print p.X; p.CursorX; p.CursorY; p.PointOfView1; p.Slider1; p.Buttons; p.IsButton(1)
    Print CJoystickDevice(j) Is Nothing; CJoystickPosition(j) Is Nothing; CJoystickPosition(p) Is Nothing
    On Error Resume Next
    Dim info As JoystickDeviceInfo
    info.JoystickIndex = 99
    info.CollectionMode = 3
    j.Open info
    Print Err.Number; InStr(Err.Description, "No joystick is available with index 99") > 0: Err.Clear
    Dim q As JoystickPosition
    Set q = New JoystickPosition
    Print Err.Number; Err.Description
End Sub
)";
    // Run returns 0 when the script ends without an unhandled error; otherwise m_error holds the
    // engine's text.
    ASSERT_EQ(Run(source), 0) << m_error;
    // The lines follow the script's Print statements in order; the last two come from the handled
    // errors, 10051 from Open with the absent index 99 and 10069 from New on the abstract
    // JoystickPosition.
    EXPECT_EQ(m_output, " 5  128  4 \n"
                        " 1 FalseFalse 0 \n"
                        " 0  0  800  600 \n"
                        " 10  20  30  40 \n"
                        " 20  3 False\n"
                        " 0  29  39 -1  5  0 False\n"
                        "FalseTrueFalse\n"
                        " 10051 True\n"
                        " 10069 Can not create new instance of abstract object\n");
}

} // namespace
