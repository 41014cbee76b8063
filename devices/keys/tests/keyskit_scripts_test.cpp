// KeysKit under the real script engine, as a researcher's script uses it:
// a keyboard opened from a KeyboardDeviceInfo record, a mask on a Wait that
// collects the key typed once the mask is armed (RESP, RT, ACC and the
// response's modifiers), releases, backspace processing, the abort sequence
// ending the run, and the module's errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/runtime/input_device.h"
#include "core/runtime/runnable_input.h"
#include "core/runtime/runtime_state.h"
#include "core/script/tests/quill/support/basekit_scripts.h"
#include "devices/input_support/tests/input_test_support.h"
#include "devices/keys/keyskit_module.h"
#include "platform/input/input_sources.h"
#include "tests/fake_clock/fake_clock.h"

namespace
{

struct Stroke
{
    uint8_t code;
    bool down;
};

class KeysKitScripts : public basekit_test::BaseKitScripts
{
protected:
    void SetUp() override
    {
        m_clock.SetMilliseconds(10000);
        m_clock.SetAdvancePerRead(100);
        CRteRunnableInputObject::SetVerticalBlankWaitOverride(nullptr);
        CRteRunnableInputObject::SetDisplayModuleFolder("/nonexistent-display-folder");
        tessaly::input::SystemKeyboard().Reset();
        StartEngine(
            {{"KeysKit", &keyskit::Init, &keyskit::Register, &keyskit::RuntimeCallback, &keyskit::Term}});
        qzxSetRealtimeClock(&m_clock);
    }
    void TearDown() override
    {
        tessaly::input::SystemKeyboard().SetReadHook({});
        StopEngine();
        qzxSetRealtimeClock(nullptr);
        qzxSetSystemAbortWatchState(0);
        tessaly::input::SystemKeyboard().Reset();
        CRteRunnableInputObject::SetDisplayModuleFolder({});
    }

    // The subject types the strokes at the third look at the keyboard after
    // a mask of the default keyboard was armed, 200 ms after it on the fake
    // clock.
    void TypeOnceArmed(std::vector<Stroke> strokes)
    {
        tessaly::input::SystemKeyboard().SetReadHook(
            input_test::OnceArmed(&qzxGetDefaultKeyboardDevice,
                                  [this, strokes]
                                  {
                                      // A stroke is dated by its age on the real
                                      // clock; on a starved machine that age can
                                      // exceed the fake time since the arming.
                                      m_clock.AdvanceMilliseconds(200);
                                      for (const Stroke& s : strokes)
                                          tessaly::input::SystemKeyboard().Post(s.code, s.down);
                                  }));
    }

    static std::string Script(const std::string& mask, const std::string& after = "", int mode = 1)
    {
        return R"(
Sub Main()
    Dim k As New KeyboardDevice
    k.Name = "Keyboard"
    Dim info As KeyboardDeviceInfo
    info.CollectionMode = )" +
               std::to_string(mode) + R"(
    info.CapsLock = qzCapsLockOff
    info.NumLock = qzNumLockOn
    k.Open info
    Dim stim As New Wait
    stim.Name = "Stim"
    stim.Duration = 5000
    stim.OnsetSync = 0
    Dim m As InputMask
    Set m = )" +
               mask + R"(
    stim.InputMasks.Add m
    stim.Run
    Print m.RESP; "|"; m.ACC; "|"; m.RT > 0; m.RT = m.RTTime - stim.OnsetTime
)" + after + R"(
    k.Close
End Sub
)";
    }

    tessaly::FakeClock m_clock;
};

TEST_F(KeysKitScripts, AMaskOnTheKeyboardRecordsTheTypedKeyWithRtAndAcc)
{
    TypeOnceArmed({{0x2A, true}, {0x1E, true}, {0x1E, false}, {0x2A, false}});
    const std::string after = R"(
    Dim r As KeyboardResponseData
    Set r = CKeyboardResponseData(m.Responses(1))
    Print r.Modifiers = qzModifierShift + qzModifierNumLock; r.RESP
    Print CKeyboardDevice(m) Is Nothing; CKeyboardDevice(k) Is Nothing
)";
    ASSERT_EQ(
        Run(Script(R"(k.CreateInputMask("A", "A", 3000, 1, qzEndResponseActionTerminate, True, "", ""))",
                   after)),
        0)
        << m_error;
    EXPECT_EQ(m_output, "A| 1 |TrueTrue\nTrueA\nTrueFalse\n");
}

TEST_F(KeysKitScripts, AWrongKeyIsAnIncorrectResponse)
{
    TypeOnceArmed({{0x30, true}});
    ASSERT_EQ(
        Run(Script(R"(k.CreateInputMask("abc", "a", 3000, 1, qzEndResponseActionTerminate, True, "", ""))")),
        0)
        << m_error;
    EXPECT_EQ(m_output, "b| 0 |TrueTrue\n");
}

TEST_F(KeysKitScripts, AReleaseIsNamedWithItsReleaseForm)
{
    TypeOnceArmed({{0x1E, true}, {0x1E, false}});
    ASSERT_EQ(Run(Script(
                  R"(k.CreateInputMask("{-a}", "{-a}", 3000, 1, qzEndResponseActionTerminate, True, "", ""))",
                  "", 3)),
              0)
        << m_error;
    EXPECT_EQ(m_output, "{-a}| 1 |TrueTrue\n");
}

TEST_F(KeysKitScripts, BackspaceTakesOutTheCharacterBeforeIt)
{
    // a, b, Backspace, c, Enter as the termination.
    TypeOnceArmed({{0x1E, true}, {0x30, true}, {0x0E, true}, {0x2E, true}, {0x1C, true}});
    ASSERT_EQ(
        Run(Script(
            R"(k.CreateInputMask("{ANY}", "ac", 3000, 10, qzEndResponseActionTerminate, True, "{ENTER}", "", "ProcessBackspace:yes ResponseMode:AlphaNumeric"))")),
        0)
        << m_error;
    EXPECT_EQ(m_output, "ac| 1 |TrueTrue\n");
}

TEST_F(KeysKitScripts, TheAbortSequenceEndsTheRun)
{
    qzxSetSystemAbortWatchEnabled(true);
    qzxSetSystemAbortPromptEnabled(false);
    TypeOnceArmed({{0x1D, true}, {0x38, true}, {0x2A, true}});
    EXPECT_NE(
        Run(Script(R"(k.CreateInputMask("a", "a", 3000, 1, qzEndResponseActionTerminate, True, "", ""))")),
        0);
    EXPECT_EQ(m_error.rfind("10004 ", 0), 0u) << m_error;
    EXPECT_EQ(m_output, "");
}

TEST_F(KeysKitScripts, ModuleErrorsReachTheScript)
{
    const char* source = R"(
Sub Main()
    Dim k As New KeyboardDevice
    k.Name = "Keys"
    On Error Resume Next
    Print k.GetKeyState("a")
    Print Err.Number
    Err.Clear
    Dim info As KeyboardDeviceInfo
    info.CollectionMode = 1
    info.EmulateDeviceName = "NoSuchDevice"
    k.Open info
    Print Err.Number
    Err.Clear
    info.EmulateDeviceName = ""
    k.Open info
    Print Err.Number; k.GetKeyState("{F1}")
    k.GetKeyState("{PAUSE}")
    Print Err.Number
    Err.Clear
    k.SystemAbortWatchSequence = "{CONTROL}{NOPE}"
    Print Err.Number; k.SystemAbortWatchSequence
    k.Close
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    EXPECT_EQ(m_output, " 10053 \n 10052 \n 0  0 \n 4201 \n 4202 {CONTROL}{ALT}{SHIFT}\n");
}

} // namespace
