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

// A design context, whose context log the device's sync task follows.
const std::string kWithContext = "Dim c As Context\r\n";

TEST(TempraRun, DeviceMembersAnswerWithAndWithoutTheirOptionalArguments)
{
    e2e::TempFolder t;
    Simulator sim(t.Path() / "sim", "TKRUN2", "60000:+1");
    std::string open = kOpen;
    e2e::ReplaceEvery(open, "Sub Main()\r\n", "Sub Main()\r\n    Set c = New Context\r\n");
    const std::string design =
        kWithContext + open +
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

// What the simulator says of its state, through its control socket.
std::string Dump(const e2e::TempFolder& t, const std::string& serial)
{
    std::string output;
    e2e::RunCommand("TESSALY_TEMPRA_SIM_DIR=" + e2e::Quote(t.Path() / "sim") + " " +
                        e2e::Quote(kBin / "tempra-sim") + " ctl " + serial + " dump",
                    output);
    return output;
}

TEST(TempraRun, LampsLinesAndPulsesReachTheBox)
{
    e2e::TempFolder t;
    // Buttons 2 and 10 are held down: the box's input lines 1 and 9.
    Simulator sim(t.Path() / "sim", "TKRUN3", "100:+2,100:+10");
    const std::string design =
        kOpen +
        "    Dim led As TempraLED\r\n"
        "    Set led = box.LED\r\n"
        "    led.SetState \"1?0\"\r\n"
        "    led.SetColor 2, 255\r\n"
        "    Print \"color2=\" & led.GetColor(2) & \" s1=\" & led.GetState(1) & \" s3=\" & led.GetState(3) & "
        "\" "
        "reset=\" & led.ResetAtFinish\r\n"
        "    led.SetColor 65280\r\n"
        "    Print \"all=\" & led.GetColor(5)\r\n"
        "    led.SetColor 1, 2, 3, 4, 5\r\n"
        "    led.SetColor 4, 16711680, 5\r\n"
        "    Print \"c4=\" & led.GetColor(4) & \" c5=\" & led.GetColor(5) & \" c3=\" & led.GetColor(3)\r\n"
        "    led.SetState False\r\n"
        "    led.SetState True, False, True, False, True\r\n"
        "    Print \"five=\" & led.GetState(1) & led.GetState(2) & led.GetState(5)\r\n"
        "    led.SetState 2, True, 9, True\r\n"
        "    led.SetState 4, False, 5\r\n"
        "    Print \"pairs=\" & led.GetState(2) & led.GetState(4) & led.GetState(5)\r\n"
        "    led.SetState True\r\n"
        "    Dim infos(1) As TempraLEDInfo\r\n"
        "    infos(0).Color = 255\r\n"
        "    infos(0).State = 1\r\n"
        "    infos(1).Color = -1\r\n"
        "    infos(1).State = 0\r\n"
        "    led.Configure infos\r\n"
        "    Print \"conf=\" & led.GetState(1) & led.GetState(2) & led.GetState(3) & \" \" & "
        "led.GetColor(1)\r\n"
        "    led.ResetAtFinish = False\r\n"
        "    Dim dout As TempraDigitalOut\r\n"
        "    Set dout = box.DigitalOut\r\n"
        "    dout.SetBit 3\r\n"
        "    Print \"set3=\" & dout.Read\r\n"
        "    dout.ToggleBit 3\r\n"
        "    Print \"toggle3=\" & dout.Read\r\n"
        "    dout.SetBit 15\r\n"
        "    Print \"set15=\" & dout.Read\r\n"
        "    dout.WriteByte &H1FF\r\n"
        "    Print \"byte=\" & dout.Read\r\n"
        "    dout.WriteInteger 70000\r\n"
        "    Print \"int=\" & dout.Read\r\n"
        "    dout.ResetBit 4\r\n"
        "    dout.ValueAtFinish = -2\r\n"
        "    Print \"finish=\" & dout.ValueAtFinish\r\n"
        "    Dim din As TempraDigitalIn\r\n"
        "    Set din = box.DigitalIn\r\n"
        "    Print \"in=\" & din.ReadInteger & \" \" & din.ReadByte & \" \" & din.ReadBit(1) & "
        "din.ReadBit(9) & "
        "din.ReadBit(2) & din.ReadBit(16)\r\n"
        "    Dim pg As TempraPulseGenerator\r\n"
        "    Set pg = box.PulseGenerator\r\n"
        "    pg.PlaybackRate = 1000\r\n"
        "    pg.IdleValue = True\r\n"
        "    pg.Play\r\n"
        "    Print \"pulse=\" & pg.PlaybackRate & \" \" & pg.IdleValue & \" \" & pg.IsPlaying & \" \" & "
        "dout.PulseGeneratorRate\r\n"
        "    pg.Stop\r\n"
        "    Print \"stopped=\" & pg.IsPlaying\r\n"
        "    dout.PulseGeneratorRate = 500\r\n"
        "    Print \"rate=\" & pg.PlaybackRate & \" cast=\" & (CTempraLED(led) Is Nothing) & (CTempraLED(pg) "
        "Is "
        "Nothing) & (CTempraDigitalIn(din) Is Nothing) & (CTempraDigitalOut(dout) Is Nothing) & "
        "(CTempraPulseGenerator(pg) Is Nothing)\r\n"
        "    On Error Resume Next\r\n"
        "    dout.SetBit 16\r\n"
        "    Print \"e1=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    led.SetColor 1, 255, 7, 0\r\n"
        "    Print \"e2=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    led.SetState \"101010\"\r\n"
        "    Print \"e3=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    pg.PlaybackRate = 0\r\n"
        "    Print \"e4=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    Print led.GetState(6)\r\n"
        "    Print \"e5=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    led.SetColor 3, 65535\r\n"
        "    led.SetState \"??1\"\r\n"
        "    box.Close\r\n"
        "    Print led.GetState(1)\r\n"
        "    Print \"e6=\" & Err.Number\r\n"
        "End Sub\r\n";
    int rc = 0;
    const std::string output = RunScript(t, design, rc);
    EXPECT_EQ(rc, 0) << output;
    for (const char* line : {"color2=255 s1=True s3=False reset=True\n",
                             "all=65280\n",
                             "c4=16711680 c5=5 c3=3\n",
                             "five=TrueFalseTrue\n",
                             "pairs=TrueFalseFalse\n",
                             "conf=TrueFalseFalse 255\n",
                             "set3=8\n",
                             "toggle3=0\n",
                             "set15=32768\n",
                             "byte=33023\n",
                             "int=4464\n",
                             "finish=-2\n",
                             "in=514 2 TrueTrueFalseFalse\n",
                             "pulse=1000 True True 1000\n",
                             "stopped=False\n",
                             "rate=500 cast=FalseTrueFalseFalseFalse\n",
                             "e1=19533|Error while trying to perform DigitalOut.SetBit with 16\nValid values "
                             "for this operation range "
                             "from 0 to 15\n",
                             "e2=19533\n",
                             "e3=19533\n",
                             "e4=19533|Error while trying to perform PulseGenerator.PlaybackRate with "
                             "0.000000\nValid values for this "
                             "operation range from 1 to 500000\n",
                             "e5=19533\n",
                             "e6=19023\n"})
        EXPECT_TRUE(e2e::Contains(output, line)) << line << "\n" << output;
    // The box keeps what the script left: lamp 1 lit in red, the others
    // as configured, the lines as written, the pulses stopped at close.
    const std::string dump = Dump(t, "TKRUN3");
    EXPECT_TRUE(e2e::Contains(dump, "\"digital_out\":4448")) << dump;
    EXPECT_TRUE(e2e::Contains(dump, "\"pulse\":{\"idle_high\":true,\"period_us\":2000,\"running\":false}"))
        << dump;
    EXPECT_TRUE(e2e::Contains(dump, "\"leds\":[{\"blue\":0,\"green\":0,\"on\":true,\"red\":255}")) << dump;
}

TEST(TempraRun, TheExperimentsFinishSwitchesTheLampsOffAndSetsTheLines)
{
    struct Case
    {
        const char* settings;
        const char* lamps;
        const char* lines;
    };
    // By default the lamps go off and the lines to 0; a script may keep both.
    const Case cases[] = {
        {"", "\"on\":false", "\"digital_out\":0"},
        {"    box.LED.ResetAtFinish = False\r\n    box.DigitalOut.ValueAtFinish = -2\r\n", "\"on\":true",
         "\"digital_out\":255"},
        {"    box.DigitalOut.ValueAtFinish = 4096\r\n", "\"on\":false", "\"digital_out\":4096"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        e2e::TempFolder t;
        const std::string serial = "TKFIN" + std::to_string(++n);
        Simulator sim(t.Path() / "sim", serial, "60000:+1");
        const std::string design = kOpen +
                                   "    box.LED.SetState True\r\n"
                                   "    box.DigitalOut.WriteByte 255\r\n" +
                                   c.settings +
                                   "    Rte.ExperimentFinish\r\n"
                                   "End Sub\r\n";
        int rc = 0;
        const std::string output = RunScript(t, design, rc);
        EXPECT_EQ(rc, 0) << output;
        const std::string dump = Dump(t, serial);
        const size_t leds = dump.find("\"leds\":[");
        ASSERT_NE(leds, std::string::npos) << dump;
        EXPECT_NE(dump.find(c.lamps, leds), std::string::npos) << c.settings << dump;
        EXPECT_TRUE(e2e::Contains(dump, c.lines)) << c.settings << dump;
    }
}

TEST(TempraRun, AnEchoClientLightsTheLedsOfTheResponses)
{
    e2e::TempFolder t;
    Simulator sim(t.Path() / "sim", "TKECHO", "1600:+1,1700:-1,1800:+3");
    const std::string design =
        kOpen +
        "    Dim ec As TempraDeviceEchoClient\r\n"
        "    Set ec = box.EchoClients.CreateEchoClient()\r\n"
        "    ec.Mode = \"Toggle\"\r\n"
        "    Print \"mode=\" & ec.Mode\r\n"
        "    ec.Mode = \"bogus\"\r\n"
        "    Print \"mode=[\" & ec.Mode & \"]\"\r\n"
        "    ec.Mode = \"sticky\"\r\n"
        "    ec.LEDColor1 = \"Red\"\r\n"
        "    ec.LEDColor3 = \"0, 128, 255\"\r\n"
        "    ec.ClearAfter = False\r\n"
        "    Print \"colors=\" & ec.LEDColor1 & \"|\" & ec.LEDColor2 & \"|\" & ec.LEDColor3 & \" clear=\" & "
        "ec.ClearAfter\r\n"
        "    Print \"count=\" & box.EchoClients.Count & \" item=\" & (box.EchoClients.Item(1) Is ec) & \" "
        "cast=\" & "
        "(CTempraDeviceEchoClient(ec) Is Nothing) & (CTempraDeviceEchoClientManager(box.EchoClients) Is "
        "Nothing)\r\n"
        "    On Error Resume Next\r\n"
        "    ec.LEDColor2 = \"256,0,0\"\r\n"
        "    Print \"err=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    On Error GoTo 0\r\n"
        "    Dim stim As New Wait\r\n"
        "    stim.Name = \"Stim\"\r\n"
        "    stim.Duration = 20000\r\n"
        "    stim.OnsetSync = 0\r\n"
        "    Dim m As InputMask\r\n"
        "    Set m = box.CreateInputMask(\"123{-1}\", \"3\", 20000, 3, qzEndResponseActionTerminate, True, "
        "\"3\", "
        "\"box\", \"\", box.EchoClients)\r\n"
        "    stim.InputMasks.Add m\r\n"
        "    stim.Run\r\n"
        "    Dim after As New Wait\r\n"
        "    after.Duration = 200\r\n"
        "    after.Run\r\n"
        "    Print \"RESP=\" & m.RESP & \" led1=\" & box.LED.GetState(1) & \" led3=\" & box.LED.GetState(3) "
        "& \" "
        "led2=\" & box.LED.GetState(2) & \" c1=\" & box.LED.GetColor(1) & \" c3=\" & box.LED.GetColor(3)\r\n"
        "    box.Close\r\n"
        "    Print \"closed=\" & (box.EchoClients Is Nothing)\r\n"
        "    Dim loose As New TempraDeviceEchoClient\r\n"
        "    loose.LEDColor5 = \"blue\"\r\n"
        "    Print \"loose=\" & loose.LEDColor5 & \" \" & loose.Mode\r\n"
        "End Sub\r\n";
    int rc = 0;
    const std::string output = RunScript(t, design, rc);
    EXPECT_EQ(rc, 0) << output;
    for (const char* line :
         {"mode=toggle\n", "mode=[]\n", "colors=Red|unaltered|0, 128, 255 clear=False\n",
          "count=1 item=True cast=FalseFalse\n",
          "err=19035|Invalid Color '256,0,0'.  Specify a color that can be parsed by CColor or use the "
          "\"unaltered\" constant value\n",
          "led1=True led3=True led2=False c1=255 c3=16744448\n", "closed=True\n", "loose=blue normal\n"})
        EXPECT_TRUE(e2e::Contains(output, line)) << line << "\n" << output;
}

TEST(TempraRun, AnOpenOfABoxThatIsNotThereSaysWhy)
{
    e2e::TempFolder t;
    Simulator sim(t.Path() / "sim", "TKOPEN", "60000:+1");
    const std::string design = "Sub Main()\r\n"
                               "    Dim box As New TempraDevice\r\n"
                               "    box.Name = \"Tempra\"\r\n"
                               "    Dim info As TempraDeviceInfo\r\n"
                               "    On Error Resume Next\r\n"
                               "    info.DeviceIndex = 200\r\n"
                               "    box.Open info\r\n"
                               "    Print \"e1=\" & Err.Number & \"|\" & Left$(Err.Description, 69)\r\n"
                               "    Err.Clear\r\n"
                               "    info.DeviceIndex = 0\r\n"
                               "    info.EmulateDeviceName = \"Nope\"\r\n"
                               "    box.Open info\r\n"
                               "    Print \"e2=\" & Err.Number\r\n"
                               "    Err.Clear\r\n"
                               "    Print box.BoxInfo Is Nothing\r\n"
                               "    Print \"e3=\" & Err.Number\r\n"
                               "End Sub\r\n";
    int rc = 0;
    const std::string output = RunScript(t, design, rc);
    EXPECT_EQ(rc, 0) << output;
    for (const char* line : {"e1=19039|The Tempra requested at device index 200 is not available (status 3)",
                             "e2=10052\n", "e3=19009\n"})
        EXPECT_TRUE(e2e::Contains(output, line)) << line << "\n" << output;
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
