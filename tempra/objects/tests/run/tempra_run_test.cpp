// Scripts run through tessaly-run take their responses from a simulated
// Tempra box served by tempra-sim: a press of button 3 ends an armed mask
// with the response 3 timed on the box's clock, the response data tell the
// button masks, and the device's members answer with and without their
// optional arguments.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kBin = RUN_BIN_DIR;

// One simulator process, stopped by its pid when the test ends.
class Simulator
{
public:
    Simulator(const fs::path& dir, const std::string& serial, const std::string& buttons)
    {
        fs::create_directories(dir);
        m_pid = fork();
        if (m_pid == 0)
        {
            const std::string exe = (kBin / "tempra-sim").string();
            freopen("/dev/null", "w", stdout);
            execl(exe.c_str(), exe.c_str(), "--dir", dir.c_str(), "--serial", serial.c_str(), "--buttons",
                  buttons.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const fs::path discovery = dir / (serial + ".device");
        for (int i = 0; i < 500 && !fs::exists(discovery); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Simulator()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }

private:
    pid_t m_pid = -1;
};

std::string RunScript(const e2e::TempFolder& t, const std::string& design, int& rc)
{
    e2e::WriteFile(t.Path() / "tempra.qzs", e2e::Sectioned(design));
    const std::string env = "TESSALY_TEMPRA_SIM=1 TESSALY_TEMPRA_SIM_DIR=" + e2e::Quote(t.Path() / "sim") +
                            " XDG_DATA_HOME=" + e2e::Quote(t.Path() / "data") + " ";
    std::string output;
    rc = e2e::RunCommand("cd " + e2e::Quote(t.Path()) + " && " + env + e2e::Quote(kBin / "tessaly-run") +
                             " " + e2e::Quote(t.Path() / "tempra.qzs"),
                         output);
    return output;
}

const std::string kOpen = "Sub Main()\r\n"
                          "    Dim box As New TempraDevice\r\n"
                          "    box.Name = \"Tempra\"\r\n"
                          "    Dim info As TempraDeviceInfo\r\n"
                          "    info.DeviceIndex = 0\r\n"
                          "    info.CollectionMode = qzPressesOnly\r\n"
                          "    box.Open info\r\n";

} // namespace

TEST(TempraRun, APressOfButtonThreeEndsTheArmedMaskWithTheBoxsTime)
{
    e2e::TempFolder t;
    // The box's session opens with the host's open; the device then
    // settles for 900 ms before the script goes on.
    Simulator sim(t.Path() / "sim", "TKRUN1", "1800:+3,2000:-3");
    const std::string design =
        kOpen +
        "    Print \"serial=\" & box.BoxInfo.SerialNumber & \" slot=\" & box.BoxInfo.DeviceIndex\r\n"
        "    Dim stim As New Wait\r\n"
        "    stim.Name = \"Stim\"\r\n"
        "    stim.Duration = 20000\r\n"
        "    stim.OnsetSync = 0\r\n"
        "    Dim m As InputMask\r\n"
        "    Set m = box.CreateInputMask(\"123\", \"3\", 20000, 1, qzEndResponseActionTerminate, True, \"\", "
        "\"box\")\r\n"
        "    stim.InputMasks.Add m\r\n"
        "    stim.Run\r\n"
        "    Print \"RESP=\" & m.RESP & \" ACC=\" & m.ACC & \" timed=\" & (m.RT > 0 And m.RT < 20000)\r\n"
        "    Dim r As TempraResponseData\r\n"
        "    Set r = CTempraResponseData(m.Responses(1))\r\n"
        "    Print \"raw=\" & r.DataRaw & \" states=\" & r.ButtonStates & \" deltas=\" & r.ButtonDeltas\r\n"
        "    Print \"pressing=\" & r.IsPressing(3) & \" button=\" & r.IsButton(3) & \" releasing=\" & "
        "r.IsButton(3, qzTempraButtonReleasing) & \" other=\" & r.IsButton(3, 7) & \" p17=\" & "
        "r.IsPressed(17)\r\n"
        "    Print \"released=\" & r.IsReleased(2) & \" changing=\" & r.IsChanging(3) & \" releasing3=\" & "
        "r.IsReleasing(3) & \" micro=\" & (r.RTTimeMicro > 0)\r\n"
        "    box.Close\r\n"
        "End Sub\r\n";
    int rc = 0;
    const std::string output = RunScript(t, design, rc);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "serial=TKRUN1 slot=1\n")) << output;
    EXPECT_TRUE(e2e::Contains(output, "RESP=3 ACC=1 timed=True\n")) << output;
    EXPECT_TRUE(e2e::Contains(output, "raw=3 states=4 deltas=4\n")) << output;
    EXPECT_TRUE(e2e::Contains(output, "pressing=True button=True releasing=False other=False p17=False\n"))
        << output;
    EXPECT_TRUE(e2e::Contains(output, "released=True changing=True releasing3=False micro=True\n")) << output;
}

TEST(TempraRun, DeviceMembersAnswerWithAndWithoutTheirOptionalArguments)
{
    e2e::TempFolder t;
    Simulator sim(t.Path() / "sim", "TKRUN2", "60000:+1");
    const std::string design =
        kOpen +
        "    Print \"index=\" & box.DeviceIndex & \" startup=\" & box.StartupSequenceEnabled & \" sync=\" & "
        "box.AutoSyncEnabled\r\n"
        "    box.SetDebounce 3, 20\r\n"
        "    Print \"debounce=\" & box.GetDebounce(3)\r\n"
        "    box.SetPseudoButtonEnabled 6, True\r\n"
        "    Print \"pseudo=\" & box.GetPseudoButtonEnabled(6)\r\n"
        "    box.CacheProperties = True\r\n"
        "    Print \"cache=\" & box.CacheProperties\r\n"
        "    box.PhotoSensorGain = 0.5\r\n"
        "    Print \"gain=\" & (Abs(box.PhotoSensorGain - 0.5) < 0.01)\r\n"
        "    box.Sync\r\n"
        "    box.Sync 5\r\n"
        "    box.AddDriftSample\r\n"
        "    box.LogDriftSamples \"drift.txt\"\r\n"
        "    box.UnSync\r\n"
        "    box.StartupSequenceEnabled = True\r\n"
        "    box.AutoSyncEnabled = False\r\n"
        "    Print \"startup=\" & box.StartupSequenceEnabled & \" sync=\" & box.AutoSyncEnabled\r\n"
        "    Print \"pct=\" & box.CPercent(\"50%\") & \" \" & box.CPercent(\"-5%\") & \" \" & "
        "box.ToPercent(0.5) & \" \" & box.ToPercent(0.125, 1)\r\n"
        "    Print \"fw=\" & box.BoxInfo.FirmwareVersion.Major & \" api=\" & box.BoxInfo.APIVersion.Minor & "
        "\" "
        "name=\" & box.BoxInfo.FriendlyName & \" led=\" & (box.BoxInfo.GetLEDCalibrationValue(0) >= 0)\r\n"
        "    Dim d As TempraDevice\r\n"
        "    Set d = CTempraDevice(box)\r\n"
        "    Print \"cast=\" & (d Is Nothing) & \" boxinfo=\" & (CTempraBoxInfo(box) Is Nothing)\r\n"
        "    On Error Resume Next\r\n"
        "    box.SetDebounce 3, 300\r\n"
        "    Print \"err=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    Print box.GetPseudoButtonEnabled(2)\r\n"
        "    Print \"err=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    Dim x As Double\r\n"
        "    x = box.PhotoSensorOnsetThreshold\r\n"
        "    Print \"err=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    Dim led As TempraLED\r\n"
        "    Set led = New TempraLED\r\n"
        "    Print \"err=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    box.LogDriftSamples\r\n"
        "    Dim info2 As TempraBoxInfo\r\n"
        "    Set info2 = box.BoxInfo\r\n"
        "    box.Close\r\n"
        "    Print \"closed=\" & info2.SerialNumber\r\n"
        "    Print \"err=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    Print box.DeviceIndex\r\n"
        "    Print \"err=\" & Err.Number\r\n"
        "End Sub\r\n";
    int rc = 0;
    const std::string output = RunScript(t, design, rc);
    EXPECT_EQ(rc, 0) << output;
    for (const char* line :
         {"index=0 startup=False sync=True\n", "debounce=20\n", "pseudo=True\n", "cache=True\n",
          "gain=True\n", "startup=True sync=False\n", "pct=0.5 -0.05 50% 12.5%\n",
          "cast=False boxinfo=True\n",
          "err=19533|Error while trying to perform Debounce with 300\nValid values for this operation are: "
          "Response 1-16, Debounce 0-255\n",
          "err=19542\n", "err=19027\n", "err=10069\n",
          "err=19023|TempraBoxInfo is unable to communicate with Tempra\n", "err=19009\n"})
        EXPECT_TRUE(e2e::Contains(output, line)) << line << "\n" << output;
    EXPECT_TRUE(e2e::Contains(output, "led=True")) << output;
    EXPECT_TRUE(fs::exists(t.Path() / "drift.txt")) << output;
}

TEST(TempraRun, WithoutABoxTheOpenSaysNoneIsDetected)
{
    e2e::TempFolder t;
    fs::create_directories(t.Path() / "sim");
    int rc = 0;
    const std::string output = RunScript(t, kOpen + "End Sub\r\n", rc);
    EXPECT_NE(rc, 0);
    EXPECT_TRUE(e2e::Contains(output, "19041: No Tempra detected.")) << output;
}
