// LptKit and BusIoKit under the real script engine beside BaseKit, on a
// loopback fake: the raw port device polls the parallel port's data
// register, so what a script writes through the parallel port comes back as
// the raw port's responses, with their port values; the modules' errors
// reach the script with the system's numbers.
#include <gtest/gtest.h>

#include <string>

#include "core/runtime/runnable_input.h"
#include "core/runtime/runtime_state.h"
#include "core/script/tests/quill/support/basekit_scripts.h"
#include "devices/busio/busiokit_module.h"
#include "devices/lpt/lptkit_module.h"
#include "devices/lpt/tests/support/lpt_fixture.h"
#include "tests/support/device_error_cases.h"
#include "tests/support/script_error_cases.h"

namespace
{

class LoopbackScripts : public basekit_test::BaseKitScripts
{
protected:
    void SetUp() override
    {
        CRteRunnableInputObject::SetVerticalBlankWaitOverride(nullptr);
        CRteRunnableInputObject::SetDisplayModuleFolder("/nonexistent-display-folder");
        m_fixture.Use(tessaly::ParallelPersonality::Ps2);
        // Every reading moves the clock on, so waits come to their end.
        m_fixture.Clock().SetAdvancePerRead(500);
        StartEngine({{"LptKit", &lptkit::Init, &lptkit::Register, &lptkit::RuntimeCallback, &lptkit::Term},
                     {"BusIoKit", &busiokit::Init, &busiokit::Register, &busiokit::RuntimeCallback,
                      &busiokit::Term}});
        qzxSetRealtimeClock(&m_fixture.Clock());
    }
    void TearDown() override
    {
        StopEngine();
        m_fixture.Reset();
        CRteRunnableInputObject::SetDisplayModuleFolder({});
    }

    lpt_test::LoopbackSpace m_fixture;
};

TEST_F(LoopbackScripts, WhatTheParallelPortWritesTheRawPortReads)
{
    const char* source = R"(
Sub Main()
    Dim lpt As New ParallelPortDevice
    lpt.Name = "Lpt"
    Dim li As ParallelPortDeviceInfo
    li.LPT = 1: li.Mask = 255: li.CollectionMode = 3
    lpt.Open li
    Dim port As New PortDevice
    port.Name = "Raw"
    Dim pi As PortDeviceInfo
    pi.Address = &H378: pi.Size = 8: pi.Mask = &HFF: pi.CollectionMode = 3
    port.Open pi
    lpt.WriteByte 5
    Dim w As New Wait
    w.Duration = 5
    w.OnsetSync = 0
    w.Run
    Dim h As InputHistoryManager
    Set h = port.History
    Print h.Count; h(1).RESP; h(2).RESP; CPortResponseData(h(2)).DataRaw; CPortResponseData(h(2)).DataMasked
    lpt.SetBit 1
    lpt.ResetBit 0
    w.Run
    Print h.Count; h(3).RESP; h(4).RESP
    Print lpt.Debounce; port.Debounce
    lpt.Debounce = 25
    port.Debounce = 7
    Print lpt.Debounce; port.Debounce
    Print CParallelPortDevice(port) Is Nothing; CPortDevice(port) Is Nothing; CPortDevice(lpt) Is Nothing
    Print CParallelPortResponseData(h(1)) Is Nothing; CPortResponseData(h(1)) Is Nothing
    On Error Resume Next
    lpt.ResetBit -1
    Print Err.Number; Err.Description: Err.Clear
    lpt.Close
    lpt.WriteByte 1
    Print Err.Number; InStr(Err.Description, "Method: WriteByte") > 0: Err.Clear
    Dim bad As PortDeviceInfo
    bad.Size = 12
    Dim other As New PortDevice
    other.Open bad
    Print Err.Number; Err.Description: Err.Clear
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    EXPECT_EQ(m_output, " 2 13 5  5 \n"
                        " 4 {-1}2\n"
                        " 0  0 \n"
                        " 25  7 \n"
                        "TrueFalseTrue\n"
                        "TrueFalse\n"
                        " 16003 Bit -1 is out of range (expected 0 - 7)\n"
                        " 10053 True\n"
                        " 16001 Invalid Size\n");
}

// The errors only a port behind the driver raises, as a script reads them:
// a port whose addresses cannot be found (its open fails with 16000), a
// write to a port set for input, a mask on an open port with a response the
// port does not have. tessaly-run has no port a test can give it, so
// LptKit's error texts test names 16000 and 16002 as reached here.
TEST_F(LoopbackScripts, ThePortsOwnErrorsReachTheScriptWithTheirTexts)
{
    const testsupport::ScriptErrorCase cases[] = {
        {16002, "    lpt.ConfigurePortForInput\r\n    lpt.WriteByte 1\r\n",
         "An attempt was made to write to a port configured for input"},
        {10051, "    lost.Open lostInfo\r\n",
         testsupport::DeviceOpenFailedText("Lost", 16000, "Address Invalid")},
        // Each port's own rule for allowable responses, read through
        // BaseKit's mask: the parallel port has no line "9", the raw port no
        // bit "X".
        {10000,
         "    Set m = lpt.CreateInputMask(\"9\", \"9\", 1000, 1, qzEndResponseActionTerminate, True, \"\", "
         "\"\")\r\n",
         "The allowable response was unrecognized: 9"},
        {10000,
         "    Set m = port.CreateInputMask(\"X\", \"X\", 1000, 1, qzEndResponseActionTerminate, True, \"\", "
         "\"\")\r\n",
         "The allowable response was unrecognized: X"},
    };
    const std::string source = "Sub Main()\r\n"
                               "    Dim lpt As New ParallelPortDevice\r\n"
                               "    lpt.Name = \"Lpt\"\r\n"
                               "    Dim li As ParallelPortDeviceInfo\r\n"
                               "    li.LPT = 1: li.Mask = 255: li.CollectionMode = 3\r\n"
                               "    lpt.Open li\r\n"
                               "    Dim lost As New ParallelPortDevice\r\n"
                               "    lost.Name = \"Lost\"\r\n"
                               "    Dim lostInfo As ParallelPortDeviceInfo\r\n"
                               "    lostInfo.LPT = 2\r\n"
                               "    Dim port As New PortDevice\r\n"
                               "    port.Name = \"Raw\"\r\n"
                               "    Dim pi As PortDeviceInfo\r\n"
                               "    pi.Address = &H378: pi.Size = 8\r\n"
                               "    port.Open pi\r\n"
                               "    Dim m As InputMask\r\n" +
                               testsupport::ScriptErrorCaseLines(cases) + "End Sub\r\n";
    // LPT1 is found; the second device asks for LPT2, which the driver does
    // not know, and no base address is set for it.
    ASSERT_EQ(Run(source), 0) << m_error;
    for (const std::string& fault : testsupport::ScriptErrorCaseFaults(m_output, cases))
        ADD_FAILURE() << fault;
}

} // namespace
