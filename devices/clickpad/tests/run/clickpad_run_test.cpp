// A Quill script run through tessaly-run, on TickKit's clock, takes its
// response from the simulated Clickpad box: the box holds key 1 down a
// little after the script opened it (the host's first command), and the
// device's input mask ends the wait with that press. The box then sees the
// lamps go out and the host's goodbye.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tools/clickpad-sim/clickpad_box.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kBin = RUN_BIN_DIR;

} // namespace

TEST(ClickpadRun, AScriptTakesAResponseFromTheSimulatedBox)
{
    tessaly::sim::ClickpadBox box;
    ASSERT_TRUE(box.IsRunning());
    box.ScheduleAfterOpen(std::chrono::milliseconds(400), 0x01, std::chrono::milliseconds(200), 0x00);
    const std::string design =
        "Sub Main()\r\n"
        "    Dim box As New ClickpadDevice\r\n"
        "    box.Name = \"Box\"\r\n"
        "    Dim info As ClickpadDeviceInfo\r\n"
        "    info.CommPort = 21\r\n"
        "    info.BaudRate = 19200\r\n"
        "    info.CharacterRate = 800\r\n"
        "    info.Configuration = qzConfigStandard\r\n"
        "    info.CollectionMode = qzPressesOnly\r\n"
        "    box.Open info\r\n"
        "    Dim stim As New Wait\r\n"
        "    stim.Name = \"Stim\"\r\n"
        "    stim.Duration = 20000\r\n"
        "    stim.OnsetSync = 0\r\n"
        "    Dim m As InputMask\r\n"
        "    Set m = box.CreateInputMask(\"12345\", \"1\", 20000, 1, "
        "qzEndResponseActionTerminate, True, \"\", \"box\")\r\n"
        "    stim.InputMasks.Add m\r\n"
        "    stim.Run\r\n"
        "    Print \"RESP=\" & m.RESP & \" ACC=\" & m.ACC & \" timed=\" & (m.RT > 0 And m.RT < "
        "20000)\r\n"
        "    Dim r As ClickpadResponseData\r\n"
        "    Set r = CClickpadResponseData(m.Responses(1))\r\n"
        "    Print \"raw=\" & Chr$(r.DataRaw)\r\n"
        "    box.Close\r\n"
        "End Sub\r\n";
    e2e::TempFolder t;
    e2e::WriteFile(t.Path() / "clickpad.qzs", e2e::Sectioned(design));
    std::string output;
    const int rc =
        e2e::RunCommand("TESSALY_COM21=" + e2e::Quote(box.DevicePath()) + " " +
                            e2e::Quote(kBin / "tessaly-run") + " " + e2e::Quote(t.Path() / "clickpad.qzs"),
                        output);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_NE(output.find("RESP=1 ACC=1 timed=True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("raw=1\n"), std::string::npos) << output;
    ASSERT_TRUE(box.WaitForCommands(4, std::chrono::seconds(5)));
    EXPECT_TRUE(box.HasClosed());
    EXPECT_EQ(box.GetCommands().back(), 0x60);
}
