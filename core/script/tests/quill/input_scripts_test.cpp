// Input masks under the real script engine, as a researcher's script uses
// them: a mask made on the keyboard collects the subject's key press during
// a wait, and its RESP, RT and ACC are read from the mask and from the wait
// that owns it; the masks of a wait walked with For Each; refused masks as
// script errors with the system's numbers. The keyboard is a fake device
// whose masks are real input masks; time is a fake clock that moves a
// little on every reading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/runtime/runnable_input.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/tests/mask_fixture.h"
#include "core/script/module_state.h"
#include "core/script/tests/quill/support/basekit_scripts.h"
#include "quill/engine.h"
#include "tests/fake_clock/fake_clock.h"

namespace
{

class InputScripts : public basekit_test::BaseKitScripts
{
protected:
    void SetUp() override
    {
        // The clock starts at 10000 ms and moves 100 ms on every reading, so waits in a script end
        // without real time passing.
        m_clock.SetMilliseconds(10000);
        m_clock.SetAdvancePerRead(100);
        // Without a display the run does not wait for a vertical blank.
        CRteRunnableInputObject::SetVerticalBlankWaitOverride(nullptr);
        // The folder does not exist, so no display module is found and the run goes on without
        // one.
        CRteRunnableInputObject::SetDisplayModuleFolder("/nonexistent-display-folder");
        StartEngine();
        // The clock is installed after the engine has started and taken off in TearDown only after
        // it has stopped.
        qzxSetRealtimeClock(&m_clock);
        m_keyboard = new TestKeyboard();
        m_keyboard->SetName("Keyboard");
        // Open answers 0 on success; the device named "Keyboard" is the one the scripts look up
        // through Rte.DeviceManager.
        ASSERT_EQ(m_keyboard->Open(), 0u);
    }
    void TearDown() override
    {
        // A script in this suite turns the module-wide auto-response switch on, so it is switched
        // off here before the next test.
        qzxSetAutoResponseEnabled(false);
        StopEngine();
        qzxSetRealtimeClock(nullptr);
        CRteRunnableInputObject::SetDisplayModuleFolder({});
    }

    // The subject presses the key at the second poll after the masks were
    // armed (arming flushes the keyboard's buffer).
    void PressOnceArmed(char key)
    {
        m_keyboard->SetOnUpdate(
            [this, key, armed = false, polls = 0](tessaly::FakeInputDevice& device, bool flush) mutable
            {
                // A flush comes when the masks are armed. It starts the count of polls over and
                // enables one press.
                if (flush)
                {
                    armed = true;
                    polls = 0;
                }
                else if (armed && ++polls == 2)
                {
                    // The press takes the clock's current time, which lies after the wait's onset
                    // and moves on with every reading. Setting armed to false makes it a single
                    // press.
                    device.Push(key, true, m_clock.GetTime());
                    armed = false;
                }
            });
    }

    tessaly::FakeClock m_clock;
    TestKeyboard* m_keyboard = nullptr;
};

TEST_F(InputScripts, AMaskCollectsTheKeyPressOfAWait)
{
    PressOnceArmed('b');
    // The host's context of the run, where a mask that ends leaves the owner's device.
    auto* context = new MapContext();
    // This name is the one the script passes to Rte.GetObject to fetch its SimpleContext.
    context->SetName("TrialContext");
    const char* source = R"(
Dim Keyboard As InputDevice

Sub Main()
    Set Keyboard = CInputDevice(Rte.DeviceManager.GetDevice("Keyboard"))
    Dim stim As New Wait
    stim.Name = "Stim"
    stim.Duration = 5000
    stim.OnsetSync = 0
    Dim m As InputMask
    Set m = Keyboard.CreateInputMask("abc", "b", 3000, 1, qzEndResponseActionNone, True, "", "trial 1")
    stim.InputMasks.Add m
    Print m.Status = qzStatusUnarmed; m.IsPending; m.TimeLimit; m.MaxCount; m.UserTag
    Dim c As SimpleContext
    Set c = CSimpleContext(Rte.GetObject("TrialContext"))
    stim.Run c
    Print m.RESP; m.CRESP; m.ACC; m.Status = qzStatusMaxCount; m.IsPending
    Print m.RT = m.RTTime - stim.OnsetTime; m.RT > 0; m.RT < m.TimeLimit
    Print stim.RESP; stim.CRESP; stim.ACC; stim.RT = m.RT; stim.RTTime = m.RTTime; stim.DEVICE
    Dim r As ResponseDataCollection
    Set r = m.Responses
    Print r.Count; r(1).RESP; r(1).UserTag; r.Item(1).RT = m.RT; r(1).Device.Name
    Print stim.InputMasks.Responses.Count; stim.InputMasks.IsPending
    Print c.GetAttrib("Stim.DEVICE")
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    // The first line has Status unarmed True, IsPending False, TimeLimit 3000, MaxCount 1 and tag
    // "trial 1". Once 'b' is pressed, RESP and CRESP are both b and ACC is 1. The wait copies the
    // mask's RT, RTTime and device. The last line is the context attribute Stim.DEVICE, which
    // holds the device name.
    EXPECT_EQ(m_output, "TrueFalse 3000  1 trial 1\n"
                        "bb 1 TrueFalse\n"
                        "TrueTrueTrue\n"
                        "bb 1 TrueTrueKeyboard\n"
                        " 1 btrial 1TrueKeyboard\n"
                        " 1 False\n"
                        "Keyboard\n");
    // The test drops its own reference to the context once the run is over.
    context->Release();
}

TEST_F(InputScripts, AnUnattendedRunAnswersWithAutomaticResponses)
{
    // The device has to support auto responses before the script can switch them on.
    m_keyboard->SetAutoResponseSupported(true);
    const char* source = R"(
Sub Main()
    Dim kbd As InputDevice
    Set kbd = CInputDevice(Rte.DeviceManager.GetDevice("Keyboard"))
    Rte.AutoResponseEnabled = True
    kbd.AutoResponseEnabled = True
    kbd.AutoResponseCorrectProbability = "100%"
    kbd.AutoResponseTimeLimitLowerBound = "10%"
    kbd.AutoResponseTimeLimitUpperBound = "10"
    Print kbd.AutoResponseEnabled; kbd.AutoResponseCorrectProbability; kbd.AutoResponseTimeLimitUpperBound
    Dim stim As New Wait, m As InputMask
    stim.Name = "Unattended"
    stim.Duration = 3000
    stim.OnsetSync = 0
    Set m = kbd.CreateInputMask("abc", "c", 2000, 1, 0, True)
    stim.InputMasks.Add m
    stim.Run
    Dim planned As AutoResponseCollection
    Set planned = m.AutoResponses
    Print planned.Count; planned(1).RESP; planned(1).Delay; planned(1).RTTime >= stim.OnsetTime + 200
    Print m.RESP; m.ACC; m.RT >= 200; stim.RESP; stim.ACC
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    // The upper bound "10" reads back as "10%". With both bounds at 10% of the 2000 ms time limit,
    // the planned delay is 200. At 100% correct probability the automatic answer is CRESP c, with
    // ACC 1.
    EXPECT_EQ(m_output, "True100%10%\n"
                        " 1 c 200 True\n"
                        "c 1 Truec 1 \n");
}

TEST_F(InputScripts, TheMasksOfAWaitWithForEach)
{
    const char* source = R"(
Sub Main()
    Dim kbd As InputDevice
    Set kbd = CInputDevice(Rte.DeviceManager.GetDevice("Keyboard"))
    Dim stim As New Wait, x As InputMask, o As RteObject
    stim.InputMasks.Add kbd.CreateInputMask("abc", "a", 1000, 1, 0, True)
    stim.InputMasks.Add kbd.CreateInputMask("xyz", "y", 2000, 2, 0, True)
    stim.InputMasks.CustomInputMasks.Add kbd.CreateInputMask("def", "f", -1, 1, 0, True), "late"
    For Each o In stim.InputMasks
        Set x = CInputMask(o)
        Print x.AllowableResponse; x.CRESP; x.TimeLimit
    Next
    For Each o In stim.InputMasks.CustomInputMasks
        Print CInputMask(o).AllowableResponse
    Next
    Dim masks As InputMaskManager, custom As InputMaskCollection
    Set masks = stim.InputMasks
    Set custom = masks.CustomInputMasks
    Print masks(2).CRESP; masks.Item(1).CRESP; custom("late").CRESP; custom(1).CRESP
    Print stim.InputMasks.Count; stim.InputMasks.CustomInputMasks.Count
    Print CInputMaskManager(stim.InputMasks) Is Nothing; CInputMask(stim.InputMasks) Is Nothing
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    // Only the mask with the tag appears in the custom loop. "yaff" is masks(2) giving y, Item(1)
    // giving a, then f by name and f by index. The custom mask is not counted in InputMasks.Count.
    // Casting the manager to InputMask gives Nothing.
    EXPECT_EQ(m_output, "abca 1000 \n"
                        "xyzy 2000 \n"
                        "def\n"
                        "yaff\n"
                        " 2  1 \n"
                        "FalseTrue\n");
}

TEST_F(InputScripts, RefusedMasksAreScriptErrors)
{
    const struct
    {
        const char* what;
        const char* statement;
        int32_t error;
        const char* text;
    } cases[] = {
        {"unknown key", "Set m = kbd.CreateInputMask(\"abq\", \"a\", 1000, 1, 0, True)", 10000,
         "The allowable response was unrecognized: q"},
        {"empty allowable", "Set m = kbd.CreateInputMask(\"\", \"\", 1000, 1, 0, True)", 10001,
         "The allowable response cannot be empty"},
        {"correct not allowable", "Set m = kbd.CreateInputMask(\"abc\", \"z\", 1000, 1, 0, True)", 10018,
         "Correct Response is not part of Allowable"},
        {"end action", "Set m = kbd.CreateInputMask(\"abc\", \"a\", 1000, 1, -1, True)", 10016,
         "Invalid EndResponseAction"},
        {"echo clients", "Set m = kbd.CreateInputMask(\"abc\", \"a\", 1000, 1, 0, True, \"\", \"\", \"\", 5)",
         10015, "Invalid EchoClients Parameter"},
        {"not armed", "Set m = kbd.CreateInputMask(\"abc\", \"a\", 1000, 1, 0, True): m.Terminate", 10022,
         "Cannot terminate a mask that is not armed"},
    };
    for (const auto& c : cases)
    {
        m_error.clear();
        const std::string source = "Sub Main()\n"
                                   "    Dim kbd As InputDevice, m As InputMask\n"
                                   "    Set kbd = CInputDevice(Rte.DeviceManager.GetDevice(\"Keyboard\"))\n"
                                   "    " +
                                   std::string(c.statement) + "\nEnd Sub\n";
        // Run answers the script error's number, and m_error holds "<number> at <line>: <text>".
        EXPECT_EQ(Run(source), c.error) << c.what << ": " << m_error;
        EXPECT_EQ(m_error, std::to_string(c.error) + " at 4: " + c.text) << c.what;
    }

    // The errors are not fatal: a script catches them and goes on.
    const char* handled = R"(
Sub Main()
    Dim kbd As InputDevice, m As InputMask
    Set kbd = CInputDevice(Rte.DeviceManager.GetDevice("Keyboard"))
    On Error Resume Next
    Set m = kbd.CreateInputMask("abc", "a", 1000, 1, 3, True)
    Print Err.Number; m Is Nothing
    Err.Clear
    Set m = kbd.CreateInputMask("abc", "a", 1000, 1, 2, True)
    Print Err.Number; m.EndResponseAction
End Sub
)";
    m_output.clear();
    ASSERT_EQ(Run(handled), 0) << m_error;
    // End action 3 is refused with 10016 and m stays Nothing. End action 2 is accepted, and
    // Err.Number is 0 after Err.Clear.
    EXPECT_EQ(m_output, " 10016 True\n 0  2 \n");

    // No such device: the manager answers Nothing, and the script's own call on Nothing fails.
    const char* noDevice = R"(
Sub Main()
    Dim kbd As InputDevice, m As InputMask
    Set kbd = CInputDevice(Rte.DeviceManager.GetDevice("Joystick"))
    Print kbd Is Nothing
    Set m = kbd.CreateInputMask("abc", "a", 1000, 1, 0, True)
End Sub
)";
    m_output.clear();
    m_error.clear();
    EXPECT_EQ(Run(noDevice), 91);
    EXPECT_EQ(m_output, "True\n");
    EXPECT_EQ(m_error, "91 at 6: Object variable or With block variable not set");
}

} // namespace
