// Scripts run through tessaly-run take their responses from a simulated
// Tempra box served by tempra-sim: a press of button 3 ends an armed mask
// with the response 3 timed on the box's clock, the response data tell the
// button masks, and the device's members answer with and without their
// optional arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/text/format.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/device_error_cases.h"
#include "tests/support/raised_numbers.h"
#include "tests/support/script_error_cases.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kBin = RUN_BIN_DIR;

// One simulator process, stopped by its pid when the test ends.
class Simulator
{
public:
    Simulator(const fs::path& dir, const std::string& serial, const std::string& buttons,
              const std::vector<std::string>& extra = {})
    {
        fs::create_directories(dir);
        const std::string exe = (kBin / "tempra-sim").string();
        std::vector<std::string> words = {exe,    "--dir",     dir.string(), "--serial",
                                          serial, "--buttons", buttons};
        words.insert(words.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0)
        {
            freopen("/dev/null", "w", stdout);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        const fs::path discovery = dir / (serial + ".device");
        for (int i = 0; i < 500 && !fs::exists(discovery); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Ends the simulator at once, as a box pulled out or a crashed
    // simulator would.
    void Kill()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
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

// The experiment's data section with the advisor's settings: its report
// without the progress display.
const char* const kAdvisorSection =
    "  <DataSection>\r\n"
    "    <Guid>{D1CEAC34-EA7F-48B9-943D-C34DD79F3AF3}</Guid>\r\n"
    "    <ExperimentObject>\r\n"
    "      <AdvisorModuleInstanceManager>\r\n"
    "        <RuntimeReportProgressEnabled>0</RuntimeReportProgressEnabled>\r\n"
    "      </AdvisorModuleInstanceManager>\r\n";

std::string RunScript(const e2e::TempFolder& t, const std::string& design, int& rc, bool advisor = false)
{
    std::string script = e2e::Sectioned(design);
    if (advisor)
        e2e::ReplaceEvery(script, "  <DataSection>\r\n    <ExperimentObject>\r\n", kAdvisorSection);
    e2e::WriteFile(t.Path() / "tempra.qzs", script);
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

// Every test here has its own folder, the simulated box it starts there
// (stopped by its pid before the folder goes) and its script's run.
class TempraRun : public ::testing::Test
{
protected:
    void StartBox(const std::string& serial, const std::string& buttons,
                  const std::vector<std::string>& extra = {})
    {
        m_box = std::make_unique<Simulator>(t.Path() / "sim", serial, buttons, extra);
    }
    void StopBox() { m_box.reset(); }
    void KillBox()
    {
        if (m_box)
            m_box->Kill();
    }
    // Runs the script against the box; rc takes its exit status.
    std::string Run(const std::string& design, bool advisor = false)
    {
        return RunScript(t, design, rc, advisor);
    }
    // The same, then stops the box: what it wrote is complete then.
    std::string RunAndStopBox(const std::string& design)
    {
        std::string output = Run(design);
        StopBox();
        return output;
    }
    // Each of the lines is in the script's output.
    static void ExpectLines(const std::string& output, std::initializer_list<const char*> lines)
    {
        for (const char* line : lines)
            EXPECT_TRUE(e2e::Contains(output, line)) << line << "\n" << output;
    }

    e2e::TempFolder t;
    int rc = 0;

private:
    std::unique_ptr<Simulator> m_box;
};

TEST_F(TempraRun, APressOfButtonThreeEndsTheArmedMaskWithTheBoxsTime)
{
    // The box's session opens with the host's open; the device then
    // settles for 900 ms before the script goes on.
    StartBox("TKRUN1", "1800:+3,2000:-3");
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
    const std::string output = Run(design);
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

namespace
{

// The script with its context `c` made at the start of Main, then `first`
// (whole lines), then the box's open.
std::string TempraContextOpen(const std::string& first = "")
{
    std::string open = kOpen;
    e2e::ReplaceEvery(open, "Sub Main()\r\n", "Sub Main()\r\n    Set c = New Context\r\n" + first);
    return kWithContext + open;
}

// A trial's frame, logged only into a data file.
const std::string kTempraTrialFrame =
    "    Dim df As New DataFile\r\n"
    "    df.Filename = \"frames.txt\"\r\n    Set c.DataFile = df\r\n    df.Open\r\n"
    "    c.PushNewFrame\r\n    c.SetAttrib \"Trial\", \"1\"\r\n";

} // namespace

TEST_F(TempraRun, DeviceMembersAnswerWithAndWithoutTheirOptionalArguments)
{
    StartBox("TKRUN2", "60000:+1");
    const std::string design =
        TempraContextOpen() +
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
        "    box.PhotoSensorOnsetThreshold = 0.7\r\n"
        "    box.PhotoSensorOffsetThreshold = 0.3\r\n"
        "    Print \"photo=\" & Err.Number & \" \" & Format(box.PhotoSensorOnsetThreshold, \"0.00\") & \" \" "
        "& "
        "Format(box.PhotoSensorOffsetThreshold, \"0.00\") & \" \" & Format(box.AnalogIn(4).OnsetThreshold, "
        "\"0.00\") & \" \" & Format(box.AnalogIn(4).OffsetThreshold, \"0.00\") & \" \" & "
        "Format(box.AnalogIn(3).OnsetThreshold, \"0.00\")\r\n"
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
    const std::string output = Run(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(
        output,
        {"index=0 startup=False sync=True\n", "debounce=20\n", "pseudo=True\n", "cache=True\n", "gain=True\n",
         "startup=True sync=False\n", "pct=0.5 -0.05 50% 12.5%\n", "cast=False boxinfo=True\n",
         "err=19533|Error while trying to perform Debounce with 300\nValid values for this operation are: "
         "Response 1-16, Debounce 0-255\n",
         "err=19542\n", "photo=0 0.70 0.30 0.70 0.30 0.50\n", "err=10069\n",
         "err=19023|TempraBoxInfo is unable to communicate with Tempra\n", "err=19009\n"});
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

TEST_F(TempraRun, LampsLinesAndPulsesReachTheBox)
{
    // Buttons 2 and 10 are held down: the box's input lines 1 and 9.
    StartBox("TKRUN3", "100:+2,100:+10");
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
    const std::string output = Run(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(output, {"color2=255 s1=True s3=False reset=True\n",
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
                         "e6=19023\n"});
    // The box keeps what the script left: lamp 1 lit in red, the others
    // as configured, the lines as written, the pulses stopped at close.
    const std::string dump = Dump(t, "TKRUN3");
    EXPECT_TRUE(e2e::Contains(dump, "\"digital_out\":4448")) << dump;
    EXPECT_TRUE(e2e::Contains(dump, "\"pulse\":{\"idle_high\":true,\"period_us\":2000,\"running\":false}"))
        << dump;
    EXPECT_TRUE(e2e::Contains(dump, "\"leds\":[{\"blue\":0,\"green\":0,\"on\":true,\"red\":255}")) << dump;
}

TEST_F(TempraRun, TheExperimentsFinishSwitchesTheLampsOffAndSetsTheLines)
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

TEST_F(TempraRun, AnEchoClientLightsTheLedsOfTheResponses)
{
    StartBox("TKECHO", "1600:+1,1700:-1,1800:+3");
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
        "    after.OnsetSync = 0\r\n"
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
    const std::string output = Run(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(
        output,
        {"mode=toggle\n", "mode=[]\n", "colors=Red|unaltered|0, 128, 255 clear=False\n",
         "count=1 item=True cast=FalseFalse\n",
         "err=19035|Invalid Color '256,0,0'.  Specify a color that can be parsed by CColor or use the "
         "\"unaltered\" constant value\n",
         "led1=True led3=True led2=False c1=255 c3=16744448\n", "closed=True\n", "loose=blue normal\n"});
}

TEST_F(TempraRun, AnOpenOfABoxThatIsNotThereSaysWhy)
{
    StartBox("TKOPEN", "60000:+1");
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
    const std::string output = Run(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(output, {"e1=19039|The Tempra requested at device index 200 is not available (status 3)",
                         "e2=10052\n", "e3=19009\n"});
}

TEST_F(TempraRun, WithoutABoxTheOpenSaysNoneIsDetected)
{
    fs::create_directories(t.Path() / "sim");
    const std::string output = Run(kOpen + "End Sub\r\n");
    EXPECT_NE(rc, 0);
    EXPECT_TRUE(e2e::Contains(output, "19041: No Tempra detected.")) << output;
}

// A box whose every command write fails is there but takes nothing: the
// open says none is detected, and why, as soon as its first exchange fails
// (not after every step of the open has waited out its answer).
TEST_F(TempraRun, ABoxThatTakesNoCommandIsNamedWithTheReason)
{
    StartBox("TKFAIL", "60000:+1");
    std::string said;
    ASSERT_EQ(e2e::RunCommand("TESSALY_TEMPRA_SIM_DIR=" + e2e::Quote(t.Path() / "sim") + " " +
                                  e2e::Quote(kBin / "tempra-sim") + " ctl TKFAIL fail 0x01 1000000",
                              said),
              0)
        << said;
    const std::string output = Run("Sub Main()\r\n"
                                   "    Dim box As New TempraDevice\r\n"
                                   "    box.Name = \"Tempra\"\r\n"
                                   "    Dim info As TempraDeviceInfo\r\n"
                                   "    On Error Resume Next\r\n"
                                   "    box.Open info\r\n"
                                   "    Print \"e=\" & Err.Number & \"|\" & Err.Description\r\n"
                                   "End Sub\r\n");
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(output,
                {"e=19041|No Tempra detected.  Ensure Tempra is attached to the computer. Check the "
                 "Tempra Device Properties in Composa Experiment Object to confirm the status and "
                 "avaialability of the Tempra requested. (the Tempra TKFAIL takes no command: a command "
                 "written to it failed (the transfer failed), so it could not be opened (error -38))\n"});
}

TEST_F(TempraRun, AnalogInputRecordsSamplesIntoTheHistoryAndTheLog)
{
    // Channel 1 holds a quarter of full scale, channel 2 rises in a ramp.
    StartBox("TKANA1", "60000:+1", {"--analog1", "constant,1,0,0.25", "--analog2", "ramp,5,0.5,0.5"});
    const std::string design =
        TempraContextOpen("    c.PushNewFrame\r\n    c.SetAttrib "
                          "\"Experiment\", \"Exp\"\r\n") +
        "    Dim ai As TempraAnalogIn\r\n"
        "    Set ai = box.AnalogIn\r\n"
        "    Print \"count=\" & ai.Count & \" uni=\" & ai.Unicode & \" pump=\" & ai.StreamPumpInterval\r\n"
        "    ai.StreamPumpInterval = 2\r\n"
        "    ai.Unicode = True\r\n"
        "    Print \"pump=\" & ai.StreamPumpInterval & \" uni=\" & ai.Unicode\r\n"
        "    ai.Unicode = False\r\n"
        "    Dim ch As TempraAnalogInChannel\r\n"
        "    Set ch = ai.Item(1)\r\n"
        "    Print \"idx=\" & ch.ChannelIndex & \" rate=\" & ch.SampleRate & \" on=\" & ch.OnsetThreshold & "
        "\" off=\" & ch.OffsetThreshold & \" min=\" & ch.ScaledMin & \" max=\" & ch.ScaledMax & \" agg=\" & "
        "ch.Aggregate & \" sal=\" & ch.StopAfterLog & \" sub=\" & ch.SubSamplingRate & \" filt=\" & "
        "ch.Filter\r\n"
        "    Print \"r1=\" & ch.Resolve(\"[Experiment]-@Channel-@Increment\") & \" r2=\" & "
        "ch.Resolve(\"[Experiment]-@Channel-@Increment\", 0) & \" r3=\" & "
        "ch.Resolve(\"[Experiment]-@Channel-@Increment\", 1) & \" r4=\" & "
        "ch.Resolve(\"[Experiment]-@Channel-@Increment\", 2)\r\n"
        "    ch.SampleRate = 1000\r\n"
        "    ch.ScaledMax = 10\r\n"
        "    ch.ScaledMin = 2\r\n"
        "    ch.AutoDefinition = \"ai@Channel\"\r\n"
        "    ch.Filename = \"@Auto_@Serial.txt\"\r\n"
        "    ch.LogName = \"AnalogLog\"\r\n"
        "    ch.ColumnHeadings = \"t\tv\"\r\n"
        "    ch.RowDefinition = \"@RTTimeMicro\t@Sample.INT\"\r\n"
        "    Print \"texts=\" & ch.AutoDefinition & \"|\" & ch.Filename & \"|\" & ch.LogName & \"|\" & "
        "ch.ColumnHeadings & \"|\" & ch.RowDefinition\r\n"
        "    Print \"path=\" & ch.GetPath & \" abs=\" & (Len(ch.GetPath(True)) > Len(ch.GetPath(False)))\r\n"
        "    ch.Record\r\n"
        "    Print \"rec=\" & ch.IsRecording & \" stream=\" & ch.IsStreaming & \" log=\" & "
        "c.GetAttrib(\"AnalogLog\")\r\n"
        // Channel 2 records too: the box sends every channel in one stream.
        "    ai.Item(2).Record\r\n"
        "    Dim w As New Wait\r\n"
        "    w.Duration = 5\r\n"
        "    w.OnsetSync = 0\r\n"
        // The samples come as the box sends them, however loaded the
        // machine: waited for (bounded), not slept for.
        "    Dim tries As Long\r\n"
        "    Do While ch.History.Count <= 100 And tries < 2000\r\n"
        "        w.Run\r\n"
        "        tries = tries + 1\r\n"
        "    Loop\r\n"
        "    ch.Flush\r\n"
        "    ch.Stop\r\n"
        // Once channel 2 has a sample the box took after channel 1 stopped,
        // everything channel 1 recorded has come before it: its history
        // takes no more samples.
        "    Dim stoppedAt As Long\r\n"
        "    stoppedAt = Clock.Read + 5\r\n"
        "    tries = 0\r\n"
        "    Do While ai.Item(2).GetCurrentSample.RTTime <= stoppedAt And tries < 2000\r\n"
        "        w.Run\r\n"
        "        tries = tries + 1\r\n"
        "    Loop\r\n"
        "    Print \"drained=\" & (tries < 2000)\r\n"
        "    ai.Item(2).Stop\r\n"
        "    Dim h As TempraAnalogInSampleManager\r\n"
        "    Set h = ch.History\r\n"
        "    Print \"rec=\" & ch.IsRecording & \" many=\" & (h.Count > 100) & \" max=\" & h.MaxCount & \" "
        "hch=\" & h.Channel.ChannelIndex\r\n"
        "    Dim s As TempraAnalogInSample\r\n"
        "    Set s = h.Item(1)\r\n"
        "    Print \"vi=\" & s.ValueInteger & \" vf=\" & Format$(s.ValueFloat, \"0.000\") & \" v=\" & "
        "Format$(s.Value, \"0.00\") & \" flags=\" & s.Flags & \" ch=\" & s.Channel.ChannelIndex & \" t=\" & "
        "(s.RTTime > 0) & (s.RTTimeMicro \\ 1000 = s.RTTime) & \" seq=\" & s.SEQH\r\n"
        "    Set s = h.Item(\"2\")\r\n"
        "    Print \"seq2=\" & s.SEQH & \" cur=\" & (ch.GetCurrentSample.SEQH = h.Item(h.Count).SEQH) & \" "
        "none=\" & "
        "(s.GetValue(3).ValueInteger) & \" own=\" & s.GetValue(1).ValueInteger\r\n"
        "    Print \"now=\" & Format$(ch.GetCurrentSampleValue(1), \"0.000\") & \" \" & "
        "ch.GetCurrentSampleValue(2) & \" \" & Format$(ch.GetCurrentSampleValue, \"0.00\") & \" \" & "
        "ch.GetCurrentSampleValue(3)\r\n"
        "    h.MaxCount = 10\r\n"
        "    Print \"emptied=\" & h.Count & \" max=\" & h.MaxCount & \" blank=\" & "
        "ai.Item(3).GetCurrentSample.Value & \" \" & ai.Item(3).GetCurrentSample.ValueInteger\r\n"
        "    Dim threshold As Double, hyst As Double\r\n"
        "    ch.SetThresholdHysteresis 0.5\r\n"
        "    ch.GetThresholdHysteresis threshold, hyst\r\n"
        "    Print \"th=\" & Format$(threshold, \"0.00\") & \" \" & Format$(hyst, \"0.00\")\r\n"
        "    ch.SetThresholdHysteresis 0.4, 0.2\r\n"
        "    ch.GetThresholdHysteresis threshold, hyst\r\n"
        "    Print \"th=\" & Format$(threshold, \"0.00\") & \" \" & Format$(hyst, \"0.00\")\r\n"
        "    ch.Filter = 0.5\r\n"
        "    ch.SubSamplingRate = 4\r\n"
        "    ch.Aggregate = True\r\n"
        "    ch.StopAfterLog = False\r\n"
        "    ch.OnsetThreshold = 0.7\r\n"
        "    ch.OffsetThreshold = 0.3\r\n"
        "    Print \"set=\" & Format$(ch.Filter, \"0.00\") & \" \" & ch.SubSamplingRate & \" \" & "
        "ch.Aggregate & \" \" & ch.StopAfterLog & \" \" & Format$(ch.OnsetThreshold, \"0.00\") & \" \" & "
        "Format$(ch.OffsetThreshold, \"0.00\")\r\n"
        "    Print \"agg5=\" & ai.Item(5).Aggregate & \" rate5=\" & ai.Item(5).SampleRate & \" casts=\" & "
        "(CTempraAnalogIn(ai) Is Nothing) & (CTempraAnalogInChannel(ch) Is Nothing) & "
        "(CTempraAnalogInSample(s) Is Nothing) & (CTempraAnalogInSampleManager(h) Is Nothing) & "
        "(CTempraAnalogInSampleCollection(h) Is Nothing) & (CTempraAnalogInChannelCollection(ai) Is Nothing) "
        "& (CTempraAnalogInChannel(ai) Is Nothing)\r\n"
        "    On Error Resume Next\r\n"
        "    h.MaxCount = 0\r\n"
        "    Print \"e1=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    ai.Item(5).Aggregate = True\r\n"
        "    Print \"e3=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    ch.AutoDefinition = \"@auto\"\r\n"
        "    Print ch.Resolve(\"@Auto\")\r\n"
        "    Print \"e4=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    ch.SubSamplingRate = 256\r\n"
        "    Print \"e5=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    Set s = h.Item(11)\r\n"
        "    Print \"e6=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    ch.Filename = \"missing/x.txt\"\r\n"
        "    ch.Record\r\n"
        "    Print \"e8=\" & Err.Number & \"|\" & Err.Description & \"|\" & ch.IsRecording\r\n"
        "    Err.Clear\r\n"
        "    box.Close\r\n"
        "    Print ch.SampleRate\r\n"
        "    Print \"e7=\" & Err.Number\r\n"
        "End Sub\r\n";
    const std::string output = Run(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(output, {"count=5 uni=False pump=",
                         "pump=2 uni=True\n",
                         "idx=1 rate=",
                         " min=0 max=1 agg=False sal=True sub=",
                         "r1=Exp-1-1 r2=Exp-1-2 r3=Exp-1-2 r4=Exp-1-3\n",
                         "texts=ai@Channel|@Auto_@Serial.txt|AnalogLog|t\tv|@RTTimeMicro\t@Sample.INT\n",
                         "path=ai1_TKANA1.txt abs=True\n",
                         "rec=True stream=True log=ai1_TKANA1.txt\n",
                         "drained=True\n",
                         "rec=False many=True max=5000 hch=1\n",
                         "vi=1024 vf=0.250 v=4.00 flags=257 ch=1 t=TrueTrue seq=1\n",
                         "seq2=2 cur=True none=13825 own=1024\n",
                         "now=0.250 1024 4.00 0\n",
                         "emptied=0 max=10 blank=-999999999 13825\n",
                         "th=0.50 0.05\n",
                         "th=0.40 0.20\n",
                         "set=0.50 4 True False 0.70 0.30\n",
                         "agg5=False rate5=0 casts=FalseFalseFalseFalseFalseFalseTrue\n",
                         "e1=19030|Invalid MaxCount.  Specify a value from 1 to 10,000,000.\n",
                         "e3=19543|",
                         "e4=19034\n",
                         "e5=19533\n",
                         "e6=10041\n",
                         "e8=19510|Error while trying to perform AnalogInChannel.Record with ",
                         "missing/x.txt|False\n",
                         "e7=19023\n"});
    // The driver wrote the log where the template put it.
    const std::string log = e2e::ReadFile(t.Path() / "ai1_TKANA1.txt");
    EXPECT_EQ(log.rfind("t\tv", 0), 0u) << log;
    EXPECT_TRUE(e2e::Contains(log, "\t1024\r\n")) << log;
}

// A Unicode log starts with the UTF-16 byte-order mark, although starting
// the recording created the file first; a second run that records into the
// same log appends its rows without a second mark.
TEST_F(TempraRun, AUnicodeAnalogLogStartsWithItsByteOrderMarkOnce)
{
    StartBox("TKUNI1", "60000:+1", {"--analog1", "constant,1,0,0.25"});
    const std::string design = kOpen + "    box.AnalogIn.Unicode = True\r\n"
                                       "    Dim ch As TempraAnalogInChannel\r\n"
                                       "    Set ch = box.AnalogIn.Item(1)\r\n"
                                       "    ch.SampleRate = 1000\r\n"
                                       "    ch.Filename = \"unicode.txt\"\r\n"
                                       "    ch.ColumnHeadings = \"t\tv\"\r\n"
                                       "    ch.RowDefinition = \"@RTTimeMicro\t@Sample.INT\"\r\n"
                                       "    ch.Record\r\n"
                                       "    Dim w As New Wait\r\n"
                                       "    w.Duration = 5\r\n"
                                       "    w.OnsetSync = 0\r\n"
                                       // Waited for as the box sends them, however
                                       // loaded the machine (bounded).
                                       "    Dim tries As Long\r\n"
                                       "    Do While ch.History.Count < 10 And tries < 2000\r\n"
                                       "        w.Run\r\n"
                                       "        tries = tries + 1\r\n"
                                       "    Loop\r\n"
                                       "    Print \"samples=\" & (ch.History.Count >= 10)\r\n"
                                       "    ch.Flush\r\n"
                                       "    ch.Stop\r\n"
                                       "    box.Close\r\n"
                                       "End Sub\r\n";
    const std::string heading = std::string("t\0\t\0v\0\r\0\n\0", 10);
    const std::string row = std::string("\t\0"
                                        "1\0"
                                        "0\0"
                                        "2\0"
                                        "4\0\r\0\n\0",
                                        14);
    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string output = Run(design);
        ASSERT_EQ(rc, 0) << output;
        ExpectLines(output, {"samples=True\n"});
        const std::string log = e2e::ReadFile(t.Path() / "unicode.txt");
        ASSERT_GE(log.size(), 2u + heading.size());
        EXPECT_EQ(log.substr(0, 2 + heading.size()), "\xFF\xFE" + heading);
        EXPECT_EQ(log.find("\xFF\xFE", 2), std::string::npos) << "one mark, at the start";
        EXPECT_TRUE(e2e::Contains(log, row));
        // Each run's recording starts with its own headings.
        size_t headings = 0;
        for (size_t at = log.find(heading); at != std::string::npos; at = log.find(heading, at + 1))
            ++headings;
        EXPECT_EQ(headings, static_cast<size_t>(run));
        // Every character is two bytes: the rows are whole.
        EXPECT_EQ(log.size() % 2, 0u);
    }
}

TEST_F(TempraRun, AnalogChannelsConfiguredTogetherRecordIntoTheAggregateAndStopWithTheirFrame)
{
    StartBox("TKANA2", "60000:+1", {"--analog1", "constant,1,0,0.25", "--analog2", "constant,1,0,0.75"});
    const std::string design =
        TempraContextOpen(kTempraTrialFrame) +
        "    Dim ai As TempraAnalogIn\r\n"
        "    Set ai = box.AnalogIn\r\n"
        "    Dim infos(2) As TempraAnalogInChannelInfo\r\n"
        "    Dim i As Long\r\n"
        "    For i = 0 To 1\r\n"
        "        infos(i).ChannelIndex = i + 1\r\n"
        "        infos(i).Aggregate = 1\r\n"
        "        infos(i).SampleRate = 500\r\n"
        "        infos(i).OnsetThreshold = 0.6\r\n"
        "        infos(i).OffsetThreshold = 0.4\r\n"
        "        infos(i).ScaledMax = 1\r\n"
        "        infos(i).ScaledMin = 0\r\n"
        "        infos(i).HistoryMaxCount = 100\r\n"
        "        infos(i).StopAfterLog = 1\r\n"
        "    Next\r\n"
        "    infos(2).ChannelIndex = 5\r\n"
        "    infos(2).Filename = \"agg.txt\"\r\n"
        "    infos(2).HistoryMaxCount = 300\r\n"
        "    infos(2).StopAfterLog = 1\r\n"
        "    infos(2).SampleRate = 9\r\n"
        "    ai.Configure infos\r\n"
        "    Dim agg As TempraAnalogInChannel\r\n"
        "    Set agg = ai.Item(5)\r\n"
        "    Print \"conf=\" & ai.Item(1).Aggregate & ai.Item(2).Aggregate & ai.Item(3).Aggregate & \" \" & "
        "ai.Item(1).SampleRate & \" \" & ai.Item(1).History.MaxCount & \" \" & agg.History.MaxCount & \" \" "
        "& "
        "agg.Filename & \" \" & agg.SampleRate\r\n"
        "    agg.Record\r\n"
        "    Dim w As New Wait\r\n"
        "    w.Duration = 300\r\n"
        "    w.OnsetSync = 0\r\n"
        "    w.Run\r\n"
        "    Print \"before=\" & agg.IsRecording\r\n"
        "    c.Log\r\n"
        "    Print \"after=\" & agg.IsRecording\r\n"
        "    w.Duration = 50\r\n"
        "    w.Run\r\n"
        "    Dim h As TempraAnalogInSampleManager\r\n"
        "    Set h = agg.History\r\n"
        "    Dim ones As Long, twos As Long, k As Long, s As TempraAnalogInSample\r\n"
        "    For k = 1 To h.Count\r\n"
        "        Set s = h.Item(k)\r\n"
        "        If s.Channel.ChannelIndex = 1 And s.Flags >= &H800 And s.ValueInteger = 1024 Then ones = "
        "ones + 1\r\n"
        "        If s.Channel.ChannelIndex = 2 And s.Flags >= &H800 And s.ValueInteger = 3071 Then twos = "
        "twos + 1\r\n"
        "    Next\r\n"
        "    Print \"mixed=\" & (ones > 20) & (twos > 20) & \" all=\" & (ones + twos = h.Count) & \" own=\" "
        "& "
        "(ai.Item(1).History.Count > 20) & \" of1=\" & (h.Item(h.Count).GetValue(1).ValueInteger = 1024)\r\n"
        "    Set s = ai.Item(1).History.Item(1)\r\n"
        "    Print \"flags1=\" & s.Flags\r\n"
        "    Dim bad(0) As TempraAnalogInChannelInfo\r\n"
        "    bad(0).ChannelIndex = 6\r\n"
        "    On Error Resume Next\r\n"
        "    ai.Configure bad\r\n"
        "    Print \"e1=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    Print \"rate=\" & ai.Item(1).SampleRate\r\n"
        "    box.Close\r\n"
        "End Sub\r\n";
    const std::string output = Run(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(output, {"conf=TrueTrueFalse 500 100 300 agg.txt 0\n", "before=True\n", "after=False\n",
                         "mixed=TrueTrue all=True own=True of1=True\n", "flags1=",
                         "e1=19028|Invalid Channel.  Specify a channel from 1 to 5.  Invalid Channel "
                         "Requested: 6\n",
                         "rate=0\n"});
    EXPECT_TRUE(fs::exists(t.Path() / "agg.txt")) << output;
}

TEST_F(TempraRun, AnalogOutputLoadsPlaysAndStopsWaveforms)
{
    StartBox("TKAOUT", "60000:+1");
    const std::string design =
        kOpen +
        "    Dim ao As TempraAnalogOut\r\n"
        "    Set ao = box.AnalogOut\r\n"
        "    Dim ch As TempraAnalogOutChannel\r\n"
        "    Set ch = ao.Item(2)\r\n"
        "    Print \"idx=\" & ch.ChannelIndex & \" size=\" & ch.BufferSize & \" cycles=\" & ch.CyclesPerLoop "
        "& \" "
        "count=\" & ao.Count\r\n"
        "    ch.LoadWaveform \"sine\", 1000, 0.5, 0.5\r\n"
        "    Print \"loop=\" & ch.LoopPosition & \" rate=\" & ch.PlaybackRate & \" freq=\" & "
        "ch.CalculatedFrequency\r\n"
        "    ch.LoadWaveform \"Square\", 1000.5, 0.5, 0.5\r\n"
        "    Print \"loop=\" & ch.LoopPosition & \" freq=\" & Format$(ch.CalculatedFrequency, \"0.000\")\r\n"
        "    ch.CyclesPerLoop = 2\r\n"
        "    Print \"cycles=\" & ch.CyclesPerLoop & \" freq=\" & Format$(ch.CalculatedFrequency, "
        "\"0.000\")\r\n"
        "    ch.Play\r\n"
        "    Print \"playing=\" & ch.IsPlaying\r\n"
        "    ch.Stop\r\n"
        "    Print \"playing=\" & ch.IsPlaying\r\n"
        "    Dim vals(9) As Double\r\n"
        "    Dim i As Long\r\n"
        "    For i = 0 To 9\r\n"
        "        vals(i) = i / 10\r\n"
        "    Next\r\n"
        "    vals(1) = 1.2\r\n"
        "    vals(2) = -0.1\r\n"
        "    Dim c3 As TempraAnalogOutChannel\r\n"
        "    Set c3 = ao.Item(3)\r\n"
        "    c3.LoadWaveform vals\r\n"
        "    Print \"arr=\" & c3.LoopPosition & \" \" & vals(1) & \" \" & vals(2)\r\n"
        "    c3.LoadWaveform vals, 0, 4\r\n"
        "    Print \"five=\" & c3.LoopPosition\r\n"
        "    c3.LoadWaveform vals, 2\r\n"
        "    Print \"from2=\" & c3.LoopPosition\r\n"
        "    c3.LoadWaveform vals, 0, 4, False\r\n"
        "    Print \"keep=\" & c3.LoopPosition\r\n"
        "    c3.WriteValue 0.5\r\n"
        "    c3.PlaybackRate = 10000\r\n"
        "    c3.LoopPosition = 100\r\n"
        "    Print \"set=\" & c3.PlaybackRate & \" \" & c3.LoopPosition\r\n"
        "    c3.Play\r\n"
        "    c3.Stop 0.25\r\n"
        "    Dim gen() As Double\r\n"
        "    ao.GenerateWaveform gen, \"triangle\", 0.5, 0.5, 100\r\n"
        "    Print \"gen=\" & LBound(gen) & \" \" & UBound(gen) & \" \" & Format$(gen(50), \"0.00\")\r\n"
        "    Dim fixed(49) As Double\r\n"
        "    ao.GenerateWaveform fixed, \"sine\", 0.5, 0.25\r\n"
        "    Print \"fixed=\" & Format$(fixed(0), \"0.00\") & \" \" & Format$(fixed(12), \"0.00\")\r\n"
        "    Dim cfg(0) As TempraAnalogOutChannelInfo\r\n"
        "    cfg(0).ChannelIndex = 1\r\n"
        "    cfg(0).Duration = -1\r\n"
        "    cfg(0).LoopPosition = -5\r\n"
        "    ao.Configure cfg\r\n"
        "    Print \"cfg=\" & ao.Item(1).PlaybackRate & \" \" & ao.Item(1).LoopPosition\r\n"
        "    cfg(0).WaveformType = \"sine\"\r\n"
        "    cfg(0).WaveformFrequency = 1000\r\n"
        "    cfg(0).WaveformAmplitude = 0.5\r\n"
        "    cfg(0).WaveformOffset = 0.5\r\n"
        "    cfg(0).LoopPosition = 99\r\n"
        "    ao.Configure cfg\r\n"
        "    Print \"cfg=\" & ao.Item(1).PlaybackRate & \" \" & ao.Item(1).LoopPosition\r\n"
        "    Print \"casts=\" & (CTempraAnalogOut(ao) Is Nothing) & (CTempraAnalogOutChannel(ch) Is Nothing) "
        "& "
        "(CTempraAnalogOutChannelCollection(ao) Is Nothing) & (CTempraAnalogOutChannel(ao) Is Nothing)\r\n"
        "    On Error Resume Next\r\n"
        "    Dim none() As Double\r\n"
        "    ao.GenerateWaveform none, \"sine\", 0.5, 0.5\r\n"
        "    Print \"e1=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    ch.LoadWaveform \"sine\", 3.8297, 0.5, 0.5\r\n"
        "    Print \"e2=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    ch.Play\r\n"
        "    ch.Stop 1.5\r\n"
        "    Print \"e3=\" & Err.Number & \" \" & ch.IsPlaying\r\n"
        "    Err.Clear\r\n"
        "    ch.LoadWaveform vals\r\n"
        "    Print \"e4=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    ch.Stop -2\r\n"
        "    cfg(0).ChannelIndex = 5\r\n"
        "    ao.Configure cfg\r\n"
        "    Print \"e5=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    cfg(0).ChannelIndex = 4\r\n"
        "    cfg(0).Duration = 5\r\n"
        "    ao.Configure cfg\r\n"
        "    Print \"e6=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    ch.LoopPosition = -1\r\n"
        "    Print \"e7=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    ao.GenerateWaveform gen, \"zigzag\", 0.5, 0.5, 10\r\n"
        "    Print \"e8=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    box.Close\r\n"
        "    ch.Play\r\n"
        "    Print \"e9=\" & Err.Number\r\n"
        "End Sub\r\n";
    const std::string output = Run(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(output,
                {"idx=2 size=1024 cycles=1 count=4\n",
                 "loop=199 rate=200000 freq=1000\n",
                 "loop=110 freq=1001.001\n",
                 "cycles=2 freq=2002.002\n",
                 "playing=True\n",
                 "playing=False\n",
                 "arr=9 1 0\n",
                 "five=4\n",
                 "from2=9\n",
                 "keep=9\n",
                 "set=10000 100\n",
                 "gen=0 99 ",
                 "fixed=0.50 0.75\n",
                 "cfg=4000 0\n",
                 "cfg=200000 99\n",
                 "casts=FalseFalseFalseTrue\n",
                 "e1=10063\n",
                 "e2=19032|Unable to load the waveform.",
                 "e3=19533 True\n",
                 "e4=19540\n",
                 "e5=19033|Invalid Channel.  Specify a channel from 1 to 4.  Invalid Channel Requested: 5\n",
                 "e6=19542\n",
                 "e7=19533\n",
                 "e8=19533|Error while trying to perform AnalogOut.GenerateWaveform with zigzag\n",
                 "e9=19023\n"});
    // The box holds what the script left: channel 3 stopped at a quarter,
    // channel 1 looping the configured sine.
    const std::string dump = Dump(t, "TKAOUT");
    EXPECT_TRUE(e2e::Contains(dump, "\"direct_value\":1023")) << dump;
    EXPECT_TRUE(e2e::Contains(dump, "\"loop_position\":99")) << dump;
}

TEST_F(TempraRun, TheAdvisorReportsWhatTheAnalogChannelsCounted)
{
    StartBox("TKADV", "60000:+1");
    const std::string design = kOpen + "    Rte.ExperimentAdvisor.LoadProperties\r\n"
                                       "    Rte.ExperimentAdvisor.Filename = \"advisor.xml\"\r\n"
                                       "    box.AnalogIn.StreamPumpInterval = 0\r\n"
                                       "    box.AnalogIn.Item(2).ScaledMin = 5\r\n"
                                       "    box.AnalogIn.Item(2).ScaledMax = 1\r\n"
                                       "    Dim vals(3) As Double\r\n"
                                       "    vals(0) = 2\r\n"
                                       "    box.AnalogOut.Item(4).LoadWaveform vals\r\n"
                                       "    box.AnalogOut.Item(4).LoopPosition = 0\r\n"
                                       "    box.AnalogOut.Item(4).Play\r\n"
                                       "    box.AnalogOut.Item(4).Stop\r\n"
                                       // Reads of the history right behind line writes; one of twenty
                                       // comes within the two milliseconds.
                                       "    Dim k As Long\r\n"
                                       "    For k = 1 To 20\r\n"
                                       "        box.DigitalOut.WriteByte k\r\n"
                                       "        box.History.RemoveAll\r\n"
                                       "    Next\r\n"
                                       "    box.Close\r\n"
                                       "    Rte.ExperimentAdvisor.GenerateReport\r\n"
                                       "End Sub\r\n";
    const std::string output = Run(design, true);
    EXPECT_EQ(rc, 0) << output;
    const std::string report = e2e::ReadFile(t.Path() / "advisor.xml");
    for (
        const char* finding :
        {"AnalogIn StreamPumpInterval set to zero 1 times",
         "AnalogIn made adjustments to ScaledMax when setting ScaledMin greater than ScaledMax at channel 2, "
         "number of instances 1",
         "AnalogIn made adjustments to ScaledMin when setting ScaledMin greater than ScaledMax at channel 2, "
         "number of instances 1",
         "AnalogOut generate or load waveform clipped at channel 4, number of instances 1",
         "AnalogOut play with loop position of zero at channel 4, number of instances 1",
         "has been accessed during a time when data changes made from DigitalOut or analog input streaming "
         "may "
         "be in transit.  Instances occurred at ("})
        EXPECT_TRUE(e2e::Contains(report, finding)) << finding << "\n" << report.substr(0, 2000);
    // Channels the script left alone report nothing.
    EXPECT_FALSE(e2e::Contains(report, "at channel 1,")) << report.substr(0, 2000);
}

// A script's tasks on the box: each fires on a script event, from the
// event's parameter or from its own list of items.
const std::string kTaskScript =
    "Dim c As Context\r\n"
    "Dim box As TempraDevice\r\n"
    "Dim go As ScriptEvent\r\n"
    "Sub Once(ByVal action As String, ByVal source As String, ByVal custom As "
    "String, ByVal kind As String, ByVal value As String)\r\n"
    "    Dim t As Task\r\n"
    "    Set t = box.CreateTask(\"Script.Go\", 0, action, source, custom, kind, True)\r\n"
    "    Dim pr As New Procedure\r\n"
    "    pr.Tasks.Add t\r\n"
    "    pr.ArmTasks\r\n"
    "    go.Fire value\r\n"
    "    pr.Tasks.Terminate\r\n"
    "End Sub\r\n"
    "Sub Try(ByVal label As String, ByVal action As String, ByVal source As String, "
    "ByVal custom As String, ByVal kind As String, ByVal value As String)\r\n"
    "    On Error Resume Next\r\n"
    "    Once action, source, custom, kind, value\r\n"
    "    Print label & \"=\" & Err.Number & \"|\" & Err.Description\r\n"
    "End Sub\r\n"
    "Sub Main()\r\n"
    "    Set c = New Context\r\n"
    "    c.PushNewFrame\r\n"
    "    c.SetAttrib \"Tempra.TaskStatFilename\", \"stats.txt\"\r\n"
    "    Set box = New TempraDevice\r\n"
    "    box.Name = \"Tempra\"\r\n"
    "    Dim info As TempraDeviceInfo\r\n"
    "    info.DeviceIndex = 0\r\n"
    "    info.CollectionMode = qzPressesOnly\r\n"
    "    box.Open info\r\n"
    "    Set go = CreateScriptEvent(\"Go\")\r\n";

TEST_F(TempraRun, TasksDriveTheBoxsOutputsAndRecordersWhenTheirEventFires)
{
    StartBox("TKTASK", "60000:+1");
    const std::string design =
        kTaskScript +
        // Lines: from the event's parameter, then from custom values.
        // The task is BaseKit's to the script: its members read what was given.
        "    Dim made As Task\r\n"
        "    Set made = box.CreateTask(\"Script.Go\", 5, \"LEDState\", \"(custom)\", \"1, on\", "
        "\"ParameterList\", "
        "False)\r\n"
        "    Print \"made=\" & made.Action & \"|\" & made.ParameterSource & \"|\" & "
        "made.ParameterCustomValue & "
        "\"|\" & made.ParameterDataType & \"|\" & made.Delay & \"|\" & made.Enabled & \"|\" & made.Status & "
        "\"|\" "
        "& (made.Event Is Nothing)\r\n"
        // The task's event is the script's: its name, as the script gave it.
        "    Print \"event=\" & made.Event.Name & \"|\" & made.Event.FullName & \"|\" & go.Name & \"|\" & "
        "CreateScriptEvent(\"Other\", box).Name\r\n"
        "    Once \"digitaloutwriteinteger\", \"Parameter\", \"\", \"Long\", \"4660\"\r\n"
        "    Print \"lines=\" & box.DigitalOut.Read\r\n"
        "    Once \"DigitalOutSetBit\", \"(custom)\", \"0\", \"Long\", \"\"\r\n"
        "    Once \"DigitalOutToggleBit\", \"(custom)\", \"2\", \"Integer\", \"\"\r\n"
        "    Print \"bits=\" & box.DigitalOut.Read\r\n"
        "    Once \"DigitalOutResetBit\", \"(custom)\", \"0\", \"Long\", \"\"\r\n"
        "    Once \"DigitalOutWriteByte\", \"(custom)\", \"&HFF\", \"Byte\", \"\"\r\n"
        "    Print \"byte=\" & box.DigitalOut.Read\r\n"
        // Lamps: colours by every data type and list form.
        "    Once \"LEDColor\", \"(custom)\", \"Red\", \"Color\", \"\"\r\n"
        "    Print \"red=\" & box.LED.GetColor(1) & \",\" & box.LED.GetColor(5)\r\n"
        "    Once \"LEDColor\", \"Parameter\", \"\", \"Long\", \"65280\"\r\n"
        "    Print \"green=\" & box.LED.GetColor(3)\r\n"
        "    Once \"LEDColor\", \"(custom)\", \"1,2,3,4,5\", \"ParameterList\", \"\"\r\n"
        "    Print \"five=\" & box.LED.GetColor(1) & box.LED.GetColor(2) & box.LED.GetColor(5)\r\n"
        "    Once \"LEDColor\", \"(custom)\", \"3, 9, 2, \"\"0,0,255\"\", , 4, \"\"0,255,0\"\"\", "
        "\"ParameterList\", \"\"\r\n"
        "    Print \"pairs=\" & box.LED.GetColor(1) & \",\" & box.LED.GetColor(2) & \",\" & "
        "box.LED.GetColor(3) & \",\" & box.LED.GetColor(4)\r\n"
        "    Once \"LEDColor\", \"(custom)\", \"@Parameter, 255, \"\"0,0,255\"\"\", \"ParameterList\", "
        "\"1{-3}\"\r\n"
        "    Print \"resp=\" & box.LED.GetColor(1) & \",\" & box.LED.GetColor(2) & \",\" & "
        "box.LED.GetColor(3) & \",\" & box.LED.GetColor(4)\r\n"
        "    Once \"LEDColor\", \"(custom)\", \"7\", \"ParameterList\", \"\"\r\n"
        "    Print \"all=\" & box.LED.GetColor(4)\r\n"
        // Lamps: states.
        "    Once \"LEDState\", \"(custom)\", \"yes\", \"Logical\", \"\"\r\n"
        "    Print \"on=\" & box.LED.GetState(1) & box.LED.GetState(5)\r\n"
        "    Once \"LEDState\", \"(custom)\", \"off\", \"Boolean\", \"\"\r\n"
        "    Print \"off=\" & box.LED.GetState(1) & box.LED.GetState(5)\r\n"
        "    Once \"LEDState\", \"Parameter\", \"\", \"String\", \"?1?1\"\r\n"
        "    Print \"mask=\" & box.LED.GetState(1) & box.LED.GetState(2) & box.LED.GetState(4)\r\n"
        "    Once \"LEDState\", \"(custom)\", \"0,1,0,1,0\", \"ParameterList\", \"\"\r\n"
        "    Print \"list5=\" & box.LED.GetState(1) & box.LED.GetState(2) & box.LED.GetState(5)\r\n"
        "    Once \"LEDState\", \"(custom)\", \"5, true, , 1, 2, off\", \"ParameterList\", \"\"\r\n"
        "    Print \"lpairs=\" & box.LED.GetState(1) & box.LED.GetState(2) & box.LED.GetState(4) & "
        "box.LED.GetState(5)\r\n"
        "    Once \"LEDState\", \"(custom)\", \"false\", \"ParameterList\", \"\"\r\n"
        "    Print \"lone=\" & box.LED.GetState(2)\r\n"
        // The pulse generator: rate and idle value each only when given.
        "    Once \"PulseGeneratorPlay\", \"(custom)\", \"500, true\", \"ParameterList\", \"\"\r\n"
        "    Print \"pulse=\" & box.PulseGenerator.PlaybackRate & \" \" & box.PulseGenerator.IdleValue & \" "
        "\" "
        "& box.PulseGenerator.IsPlaying\r\n"
        "    Once \"PulseGeneratorStop\", \"(custom)\", \"\", \"ParameterList\", \"\"\r\n"
        "    Once \"PulseGeneratorPlay\", \"(custom)\", \"\", \"ParameterList\", \"\"\r\n"
        "    Print \"again=\" & box.PulseGenerator.PlaybackRate & \" \" & box.PulseGenerator.IsPlaying\r\n"
        "    Once \"PulseGeneratorStop\", \"(custom)\", \"\", \"ParameterList\", \"\"\r\n"
        "    Print \"stopped=\" & box.PulseGenerator.IsPlaying\r\n"
        // Analog output.
        "    Once \"AnalogOutLoadWaveform\", \"(custom)\", \"1, sine, 10, , 0.5\", \"ParameterList\", "
        "\"\"\r\n"
        "    Print \"wave=\" & box.AnalogOut(1).CalculatedFrequency\r\n"
        "    Once \"AnalogOutPlay\", \"Parameter\", \"\", \"Long\", \"1\"\r\n"
        "    Print \"playing=\" & box.AnalogOut(1).IsPlaying\r\n"
        "    Once \"AnalogOutStop\", \"(custom)\", \"1, 50%\", \"ParameterList\", \"\"\r\n"
        "    Print \"outstop=\" & box.AnalogOut(1).IsPlaying\r\n"
        "    Once \"AnalogOutPlay\", \"(custom)\", \"1\", \"Integer\", \"\"\r\n"
        "    Once \"AnalogOutStop\", \"Parameter\", \"\", \"Long\", \"1\"\r\n"
        "    Once \"AnalogOutWriteValue\", \"(custom)\", \"2, 0.25\", \"ParameterList\", \"\"\r\n"
        "    Print \"outs=\" & box.AnalogOut(1).IsPlaying & box.AnalogOut(2).IsPlaying\r\n"
        // Analog input: a recording with some settings, stopped from the event.
        "    c.PushNewFrame\r\n"
        "    Once \"AnalogInRecord\", \"(custom)\", \"2, 1000, log.txt\", \"ParameterList\", \"\"\r\n"
        "    Print \"rec=\" & box.AnalogIn(2).IsRecording & \" \" & box.AnalogIn(2).SampleRate & \" \" & "
        "box.AnalogIn(2).Filename\r\n"
        "    Once \"AnalogInRecord\", \"(custom)\", \"3\", \"ParameterList\", \"\"\r\n"
        "    Once \"AnalogInStop\", \"Parameter\", \"\", \"Long\", \"2\"\r\n"
        "    Once \"AnalogInStop\", \"(custom)\", \"3\", \"ParameterList\", \"\"\r\n"
        "    Print \"recstop=\" & box.AnalogIn(2).IsRecording & box.AnalogIn(3).IsRecording\r\n"
        "    c.PopFrame\r\n"
        // What a task refuses, at Create or when its event fires.
        "    Try \"e1\", \"NoSuchAction\", \"(custom)\", \"1\", \"Long\", \"\"\r\n"
        "    Try \"e2\", \"AnalogInRecord\", \"(custom)\", \"6\", \"ParameterList\", \"\"\r\n"
        "    Try \"e3\", \"AnalogInStop\", \"(custom)\", \"5\", \"ParameterList\", \"\"\r\n"
        "    Try \"e4\", \"AnalogInStop\", \"(custom)\", \"1, 2\", \"ParameterList\", \"\"\r\n"
        "    Try \"e5\", \"AnalogOutWriteValue\", \"(custom)\", \"1\", \"ParameterList\", \"\"\r\n"
        "    Try \"e6\", \"AnalogOutPlay\", \"(custom)\", \"9\", \"Long\", \"\"\r\n"
        "    Try \"e7\", \"LEDColor\", \"(custom)\", \"@Nope, red\", \"ParameterList\", \"\"\r\n"
        "    Try \"e8\", \"AudioOutLoad\", \"(custom)\", \"a.wav,b.wav\", \"ParameterList\", \"\"\r\n"
        "    Try \"e9\", \"AnalogOutLoadWaveform\", \"(custom)\", \"1, sine\", \"ParameterList\", \"\"\r\n"
        "    Try \"e10\", \"AnalogInStop\", \"Parameter\", \"\", \"ParameterList\", \"1\"\r\n"
        "    Try \"e11\", \"AnalogOutLoadWaveform\", \"(custom)\", "
        "\"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33\", "
        "\"ParameterList\", \"\"\r\n"
        // A task whose box has closed meets no lines to write.
        "    Dim late As Task\r\n"
        "    Set late = box.CreateTask(\"Script.Go\", 0, \"DigitalOutWriteInteger\", \"(custom)\", \"1\", "
        "\"Long\", True)\r\n"
        "    Dim latePr As New Procedure\r\n"
        "    latePr.Tasks.Add late\r\n"
        "    latePr.ArmTasks\r\n"
        "    box.Close\r\n"
        "    On Error Resume Next\r\n"
        "    go.Fire 1\r\n"
        "    Print \"closed=\" & Err.Number & \"|\" & Err.Description\r\n"
        "End Sub\r\n";
    const std::string output = Run(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(
        output,
        {"made=LEDState|(custom)|1, on|ParameterList|5|False|1|False\n",
         "event=Go|Script.Go|Go|Other\n",
         "lines=4660\n",
         "bits=4657\n",
         "byte=4863\n",
         "red=255,255\n",
         "green=65280\n",
         "five=125\n",
         "pairs=1,16711680,9,65280\n",
         "resp=255,16711680,16711680,65280\n",
         "all=7\n",
         "on=TrueTrue\n",
         "off=FalseFalse\n",
         "mask=FalseTrueTrue\n",
         "list5=FalseTrueFalse\n",
         "lpairs=FalseFalseTrueTrue\n",
         "lone=False\n",
         "pulse=500 True True\n",
         "again=500 True\n",
         "stopped=False\n",
         "playing=True\n",
         "outstop=False\n",
         "outs=FalseFalse\n",
         "rec=True 1000 log.txt\n",
         "recstop=FalseFalse\n",
         "e1=19037|Invalid Task Action 'NoSuchAction' 1\n",
         "e2=19028|Invalid Channel.  Specify a channel from 1 to 5.  Invalid Channel Requested: 6\n",
         "e3=19047|Invalid Channel.  Specify a channel from 1 to 4.  Invalid Channel Requested: 5\n",
         "e4=19038|Task 'Task.AnalogIn.Stop' requires minimum of 1 parameters and max of 1 parameters.  "
         "Parameters specified: 2\n",
         "e5=19049|The Task Action 'AnalogOutWriteValue' with a data type of 'ParameterList' does not have "
         "a "
         "configuration with the number of parameters specified: 1\n",
         "e6=19033|Invalid Channel.  Specify a channel from 1 to 4.  Invalid Channel Requested: 9\n",
         "e7=19050|The @macro 'Nope' requested for data source for Task Action 'LEDColor' is not found or "
         "available\n",
         "e8=-999|Unexpected number of parameters specified\n",
         "e9=19049|",
         "e10=10087|",
         "e11=19049|",
         "closed=19027|"});
    EXPECT_TRUE(e2e::Contains(output, "Category: 'Task.DigitalOut.WriteInteger'\nMarker: 3\n")) << output;

    // Each performed task left one line: action, parameter, start, finish
    // and the time between them, the finish never before the start.
    const std::string stats = e2e::ReadFile(t.Path() / "stats.txt");
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end = stats.find('\n'); end != std::string::npos;
         from = end + 1, end = stats.find('\n', from))
        lines.push_back(stats.substr(from, end - from));
    ASSERT_GE(lines.size(), 30u) << stats;
    EXPECT_EQ(lines[0].substr(0, lines[0].find('\t', lines[0].find('\t') + 1)), "DigitalOutWriteInteger\t")
        << stats;
    EXPECT_EQ(lines[1].substr(0, 19), "DigitalOutSetBit\t0\t") << stats;
    for (const std::string& line : lines)
    {
        std::vector<std::string> fields;
        size_t f = 0;
        for (size_t tab = line.find('\t'); tab != std::string::npos; f = tab + 1, tab = line.find('\t', f))
            fields.push_back(line.substr(f, tab - f));
        fields.push_back(line.substr(f));
        ASSERT_EQ(fields.size(), 5u) << line;
        const long long start = std::stoll(fields[2]);
        const long long finish = std::stoll(fields[3]);
        EXPECT_GE(finish, start) << line;
        EXPECT_EQ(std::stoll(fields[4]), finish - start) << line;
    }
}

// A box closed and opened again at once is free for the script, and every
// open starts the analog front end at the settings' defaults, whatever the
// session before left on it.
TEST_F(TempraRun, AScriptThatClosesAndReopensTheBoxFindsItFreeAndAtItsDefaults)
{
    StartBox("TKREOPEN", "60000:+1");
    std::string open = kOpen;
    e2e::ReplaceEvery(open, "    box.Open info\r\n", "");
    const std::string design =
        open + "    Dim n As Long\r\n"
               "    For n = 1 To 4\r\n"
               "        box.Open info\r\n"
               "        Print \"open\" & n & \" rate=\" & box.AnalogIn(1).SampleRate & \" onset=\" & "
               "Format(box.AnalogIn(3).OnsetThreshold, \"0.00\") & \" offset=\" & "
               "Format(box.AnalogIn(4).OffsetThreshold, \"0.00\")\r\n"
               "        box.AnalogIn(1).SampleRate = 1000\r\n"
               "        box.AnalogIn(3).OnsetThreshold = 0.9\r\n"
               "        box.AnalogIn(4).OffsetThreshold = 0.1\r\n"
               "        box.Close\r\n"
               "    Next\r\n"
               "End Sub\r\n";
    const std::string output = Run(design);
    EXPECT_EQ(rc, 0) << output;
    for (int n = 1; n <= 4; ++n)
    {
        const std::string line = "open" + std::to_string(n) + " rate=4000 onset=0.50 offset=0.50\n";
        EXPECT_TRUE(e2e::Contains(output, line)) << line << output;
    }
}

namespace
{

// A quarter of a second of stereo samples that are never silent.
std::vector<int16_t> TempraToneSamples()
{
    std::vector<int16_t> samples(48000 / 4 * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((i * 7) % 20000 + 1);
    return samples;
}

const std::string kTempraWaitLine = "    Dim w As New Wait\r\n    w.OnsetSync = 0\r\n    Dim waitedForEnd As Long\r\n";

std::string TempraWaitFor(int ms)
{
    return "    w.Duration = " + std::to_string(ms) + "\r\n    w.Run\r\n";
}

// Runs the wait `w` in steps of `stepMs` while `condition` holds, at most
// 500 steps: what a loaded machine (the sanitizer stage's) makes late is
// waited for, not slept for.
std::string TempraWaitWhile(const std::string& condition, int stepMs)
{
    return "    w.Duration = " + std::to_string(stepMs) +
           "\r\n"
           "    waitedForEnd = 0\r\n"
           "    Do While " +
           condition +
           " And waitedForEnd < 500\r\n"
           "        w.Run\r\n"
           "        waitedForEnd = waitedForEnd + 1\r\n"
           "    Loop\r\n";
}

// tone.wav beside the script in a folder, for a box that plays into
// heard.wav there.
struct TempraToneFolder
{
    std::vector<int16_t> tone = TempraToneSamples();
    fs::path heard;

    explicit TempraToneFolder(const fs::path& dir) : heard(dir / "heard.wav")
    {
        e2e::WriteFile(dir / "tone.wav", e2e::Wave(tone));
    }
    // The box played the tone, sample for sample to its last; with
    // `thenSilence` what followed it until the sound was stopped is silent.
    void ExpectHeard(const std::string& output, bool thenSilence = false) const
    {
        const std::vector<int16_t> played = e2e::Samples(e2e::ReadFile(heard));
        if (!thenSilence)
        {
            ASSERT_EQ(played.size(), tone.size()) << output;
        }
        ASSERT_GE(played.size(), tone.size()) << output;
        for (size_t i = 0; i < tone.size(); ++i)
            ASSERT_EQ(played[i], tone[i]) << i;
        for (size_t i = tone.size(); i < played.size(); ++i)
            ASSERT_EQ(played[i], 0) << i << " of " << played.size();
    }
};

} // namespace

TEST_F(TempraRun, AudioOutputSettingsAndABufferTheBoxPlaysSampleForSample)
{
    TempraToneFolder folder(t.Path());
    const fs::path& heard = folder.heard;
    StartBox("TKAUD1", "60000:+1", {"--audio-out-wav", heard.string()});
    // The open record's audio-out settings reach the output.
    std::string open = kOpen;
    e2e::ReplaceEvery(
        open, "    box.Open info\r\n",
        "    info.AudioOutBufferSize = 6\r\n    info.AudioOutMixMode = 2\r\n"
        "    info.AudioOutMixSize = 6\r\n    box.Open info\r\n"
        "    Print \"opened=\" & box.AudioOut.BufferSize & \" \" & box.AudioOut.MixMode & \" \" & "
        "box.AudioOut.MixSize\r\n    box.AudioOut.MixMode = 1\r\n");
    const std::string design =
        open + kTempraWaitLine +
        "    Dim ao As TempraAudioOut\r\n"
        "    Set ao = box.AudioOut\r\n"
        "    Dim b As TempraAudioOutBuffer\r\n"
        "    Set b = ao.Buffers(1)\r\n"
        "    Print \"new=\" & ao.Buffers.Count & \" \" & ao.ActiveBuffer & \" [\" & b.Filename & \"] \" "
        "& "
        "b.Status & \" \" & ao.MixSize & \" \" & ao.MixMode & \" \" & ao.IsPlaying\r\n"
        "    ao.BufferSize = 5\r\n"
        "    ao.DigitalGain = -9\r\n"
        "    ao.OnsetThresholdLeft = 0.5\r\n"
        "    ao.OnsetThresholdRight = 0.6\r\n"
        "    ao.OffsetThresholdLeft = 0.2\r\n"
        "    ao.OffsetThresholdRight = 0.3\r\n"
        "    ao.PostOffsetIntervalLeft = 10\r\n"
        "    ao.PostOffsetIntervalRight = 20\r\n"
        "    Print \"set=\" & ao.BufferSize & \" \" & ao.DigitalGain & \" \" & "
        "Format$(ao.OnsetThresholdLeft, "
        "\"0.00\") & \" \" & Format$(ao.OnsetThresholdRight, \"0.00\") & \" \" & "
        "Format$(ao.OffsetThresholdLeft, \"0.00\") & \" \" & Format$(ao.OffsetThresholdRight, \"0.00\") "
        "& "
        "\" \" & (ao.PostOffsetIntervalLeft > 0) & (ao.PostOffsetIntervalRight > "
        "ao.PostOffsetIntervalLeft)\r\n"
        "    ao.MixSize = 6\r\n"
        "    ao.MixMode = 2\r\n"
        "    Print \"mix=\" & ao.MixSize & \" \" & ao.MixMode\r\n"
        "    ao.MixMode = 1\r\n"
        "    ao.ActiveBuffer = 0\r\n"
        "    ao.ActiveBuffer = -1\r\n"
        "    ao.ActiveBuffer = 2\r\n"
        "    Print \"active=\" & ao.ActiveBuffer & \" \" & ao.MixMode\r\n"
        "    b.Filename = \"tone.wav\"\r\n"
        "    b.Load\r\n"
        "    b.Play\r\n"
        "    Print \"status=\" & b.Status\r\n" +
        TempraWaitFor(800) +
        "    b.Stop\r\n"
        "    Print \"stopped=\" & b.Status & \" casts=\" & (CTempraAudioOut(ao) Is Nothing) & "
        "(CTempraAudioOutBuffer(b) Is Nothing) & (CTempraAudioOutBufferCollection(ao.Buffers) Is "
        "Nothing) & "
        "(CTempraAudioOutBuffer(ao) Is Nothing)\r\n"
        "    On Error Resume Next\r\n"
        "    ao.MixSize = 5\r\n"
        "    Print \"e1=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    ao.MixSize = 501\r\n"
        "    Print \"e2=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    ao.MixMode = 3\r\n"
        "    Print \"e3=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    ao.DigitalGain = 7\r\n"
        "    Print \"e4=\" & Err.Number & \" \" & ao.DigitalGain\r\n"
        "    Err.Clear\r\n"
        "    ao.BufferSize = 11\r\n"
        "    Print \"e5=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    b.Filename = \"missing.wav\"\r\n"
        "    b.Load\r\n"
        "    Print \"e6=\" & Err.Number & \"|\" & (InStr(Err.Description, \"missing.wav\") > 0)\r\n"
        "    Err.Clear\r\n"
        "    box.Close\r\n"
        "    Print ao.MixSize\r\n"
        "    Print \"e7=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    b.Load\r\n"
        "    Print \"e8=\" & Err.Number\r\n"
        "End Sub\r\n";
    const std::string output = RunAndStopBox(design);
    EXPECT_EQ(rc, 0) << output;
    // The open's settings reached the output before the script changed them
    // (the mix size reads what the emulation took for 6, as after the
    // setter below).
    EXPECT_TRUE(e2e::Contains(output, "opened=6 2 80\n")) << output;
    ExpectLines(output, {"new=1 1 [] 0 80 1 False\n", "set=5 -9 0.50 0.60 0.20 0.30 TrueTrue\n", "mix=80 2\n",
                         "active=1 1\n", "status=1\n", "stopped=0 casts=FalseFalseFalseTrue\n",
                         "e1=19533|Error while trying to perform AudioOut.MixSize\n", "e2=19533\n",
                         "e3=19533|Error while trying to perform AudioOut.MixMode with 3\n",
                         "Valid values for this operation are: 1, 2\n", "e4=19533 -9\n", "e5=19533\n",
                         "e6=19533|True\n", "e7=19023\n", "e8=19023\n"});
    // The box played the file's samples, each as it was sent.
    folder.ExpectHeard(output);
}

TEST_F(TempraRun, AudioInputRecordsTheBoxsInputIntoNumberedTakes)
{
    const fs::path boxSide = t.Path() / "box-side.wav";
    StartBox("TKAUD2", "60000:+1",
             {"--audio-in-wav", boxSide.string(), "--tone-hz", "1000", "--tone-amplitude", "0.4"});
    const std::string design =
        TempraContextOpen("    c.PushNewFrame\r\n") + kTempraWaitLine +
        "    Dim ain As TempraAudioIn\r\n"
        "    Set ain = box.AudioIn\r\n"
        "    Print \"texts=\" & ain.Filename & \"|\" & ain.AutoDefinition & \"|\" & ain.LogName & \"|\" "
        "& "
        "ain.StopAfterLog\r\n"
        "    ain.Format = 1\r\n"
        "    Print \"fmt=\" & ain.Format & \" \" & ain.Channels & \" \" & ain.BitsPerSample & \" \" & "
        "ain.SamplesPerSecond\r\n"
        "    ain.Duration = -1\r\n"
        "    Print \"forever=\" & ain.Duration\r\n"
        "    ain.Duration = 200\r\n"
        "    ain.DigitalGain = -5\r\n"
        "    ain.PreAmpGain = \"HIGH\"\r\n"
        "    Print \"gain=\" & ain.DigitalGain & \" \" & ain.PreAmpGain & \" \" & ain.IsHighGain\r\n"
        "    ain.PreAmpGain = \"low\"\r\n"
        "    ain.StartMode = \"Immediate\"\r\n"
        "    ain.StopMode = \"NORMAL\"\r\n"
        "    ain.OnsetThreshold = 0.5\r\n"
        "    ain.OffsetThreshold = 0.25\r\n"
        "    ain.PreOnsetInterval = 100\r\n"
        "    ain.PostOffsetInterval = 300\r\n"
        "    Print \"modes=\" & ain.Duration & \" \" & ain.PreAmpGain & \" \" & ain.IsHighGain & \" \" & "
        "ain.StartMode & \" \" & ain.StopMode & \" \" & Format$(ain.OnsetThreshold, \"0.00\") & \" \" & "
        "Format$(ain.OffsetThreshold, \"0.00\") & \" \" & ain.PreOnsetInterval & \" \" & "
        "ain.PostOffsetInterval\r\n"
        "    ain.Filename = \"take@Increment\"\r\n"
        "    ain.LogName = \"Take.File\"\r\n"
        "    ain.StopAfterLog = False\r\n"
        "    ain.AutoDefinition = \"@Device-x\"\r\n"
        "    Print \"set=\" & ain.Filename & \"|\" & ain.LogName & \"|\" & ain.StopAfterLog & \"|\" & "
        "ain.AutoDefinition & \"|\" & ain.Resolve(\"@Auto\")\r\n"
        "    ain.Record\r\n"
        "    Print \"rec=\" & ain.IsRecordingPending & \" path=\" & ain.GetPath & \" abs=\" & "
        "(ain.GetPath(True) <> ain.GetPath(False)) & \" log=\" & c.GetAttrib(\"Take.File\")\r\n" +
        TempraWaitWhile("ain.IsRecordingPending", 20) +
        "    Print \"done=\" & ain.IsRecording & ain.IsRecordingPending\r\n"
        "    ain.Record\r\n" +
        TempraWaitWhile("ain.IsRecordingPending", 20) +
        "    ain.Stop\r\n"
        "    Print \"res=\" & ain.Resolve(\"x@Increment\") & \" \" & ain.Resolve(\"x@Increment\", 1) & "
        "\" \" & "
        "ain.Resolve(\"x@Increment\", 2) & \" \" & ain.Resolve(\"a[Take.File]c\") & \" \" & "
        "ain.Resolve(\"@LogLevel\")\r\n"
        "    Print \"cast=\" & (CTempraAudioIn(ain) Is Nothing)\r\n"
        "    On Error Resume Next\r\n"
        "    ain.Duration = -2\r\n"
        "    Print \"e1=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    ain.PreAmpGain = \"loud\"\r\n"
        "    Print \"e2=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    ain.Format = 2\r\n"
        "    Print \"e3=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    ain.AutoDefinition = \"@auto\"\r\n"
        "    Print ain.Resolve(\"@Auto\")\r\n"
        "    Print \"e4=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    ain.PostOffsetInterval = 30001\r\n"
        "    Print \"e6=\" & Err.Number & \"|\" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    ain.PostOffsetInterval = 0\r\n"
        "    Print \"e7=\" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    box.Close\r\n"
        "    Print ain.Duration\r\n"
        "    Print \"e5=\" & Err.Number\r\n"
        "End Sub\r\n";
    const std::string output = RunAndStopBox(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(
        output,
        {"texts=@Auto|[DataFile.BaseName]-@Device-@LogLevel-@Increment|@Device.Filename|True\n",
         "fmt=1 1 16 48000\n", "forever=-1\n", "gain=-5 high True\n",
         "modes=200 low False immediate normal 0.50 0.25 100 300\n",
         "set=take@Increment|Take.File|False|@Device-x|Tempra-x\n",
         "rec=True path=take1.wav abs=True log=take1.wav\n", "done=FalseFalse\n",
         "res=x3 x3 x4 atake2.wavc Session\n", "cast=False\n",
         "e1=19533|Error while trying to perform AudioIn.Duration with -2\n",
         "e2=19533|Error while trying to perform AudioIn.PreAmpGain with loud\n", "e3=19533\n", "e4=19034\n",
         "e5=19023\n",
         "e6=19533|Error while trying to perform AudioIn.PostOffsetInterval with 30001\nValid values for "
         "this operation range from 0 to 30000\n",
         "e7=0\n"});
    // Each take holds 200 ms of the box's input at 48 kHz; the latest is
    // the box's own recording, sample for sample.
    const std::vector<int16_t> first = e2e::Samples(e2e::ReadFile(t.Path() / "take1.wav"));
    const std::vector<int16_t> second = e2e::Samples(e2e::ReadFile(t.Path() / "take2.wav"));
    const std::vector<int16_t> box = e2e::Samples(e2e::ReadFile(boxSide));
    EXPECT_EQ(first.size(), 9600u) << output;
    ASSERT_EQ(second.size(), 9600u) << output;
    ASSERT_EQ(box.size(), second.size());
    for (size_t i = 0; i < box.size(); ++i)
        ASSERT_EQ(second[i], box[i]) << i;
    int16_t peak = 0;
    for (int16_t s : second)
        peak = std::max<int16_t>(peak, s);
    EXPECT_GT(peak, 5000);
}

// ToneKit ends a sound when its play cursor reaches the end: nothing the
// box still holds is cut, whatever the box's buffer, also when the box
// plays slower than the host's clock and so behind the cursor.
struct ToneKitBoxCase
{
    const char* what;
    const char* setBuffer; // script lines after the open
    const char* bufferLine;
    const char* boxRatePpm = nullptr; // the box's output rate error
};

class TempraToneKitRun : public TempraRun, public ::testing::WithParamInterface<ToneKitBoxCase>
{
};

INSTANTIATE_TEST_SUITE_P(
    Buffers, TempraToneKitRun,
    ::testing::Values(ToneKitBoxCase{"the box's own", "", "buffer=10\n"},
                      ToneKitBoxCase{"4 ms", "    box.AudioOut.BufferSize = 4\r\n", "buffer=4\n"},
                      // Ends some ms behind the cursor: the tail was cut
                      // every time when the end stopped the box at once.
                      ToneKitBoxCase{"a box at 70% of the rate", "", "buffer=10\n", "-300000"}),
    // Named by the buffer and the box, so a case keeps its name from one
    // run to the next.
    [](const ::testing::TestParamInfo<ToneKitBoxCase>& info)
    {
        return std::string(info.param.boxRatePpm   ? "BoxBehindTheHost"
                           : *info.param.setBuffer ? "ScriptSetBuffer"
                                                   : "BoxDefaultBuffer");
    });

TEST_P(TempraToneKitRun, ASoundPlaysThroughTheBoxSampleForSampleToItsLast)
{
    const ToneKitBoxCase& c = GetParam();
    SCOPED_TRACE(c.what);
    TempraToneFolder folder(t.Path());
    std::vector<std::string> box = {"--audio-out-wav", folder.heard.string()};
    if (c.boxRatePpm)
        box.insert(box.end(), {"--audio-out-rate-ppm", c.boxRatePpm});
    StartBox("TKAUD3", "60000:+1", box);
    const std::string design =
        kOpen + std::string(c.setBuffer) + kTempraWaitLine +
        "    Print \"buffer=\" & box.AudioOut.BufferSize\r\n"
        "    Dim dev As New SoundDevice\r\n"
        "    dev.Name = \"Sound\"\r\n"
        "    Dim sinfo As SoundDeviceInfo\r\n"
        "    sinfo.API = qzSoundApiTempra\r\n"
        "    dev.Open sinfo\r\n"
        "    Print \"dev=\" & dev.SamplesPerSecond & \" \" & dev.Channels & \" buffers=\" & "
        "box.AudioOut.Buffers.Count & \" mode=\" & box.AudioOut.MixMode & \" playing=\" & "
        "box.AudioOut.IsPlaying\r\n"
        "    Dim binfo As SoundBufferInfo\r\n"
        "    binfo.MaxLength = 1000\r\n"
        "    binfo.VolumeControl = 1\r\n"
        "    binfo.PanControl = 1\r\n"
        "    Dim b As SoundBuffer\r\n"
        "    Set b = dev.CreateBuffer(binfo)\r\n"
        "    b.Filename = \"tone.wav\"\r\n"
        "    b.Load\r\n"
        "    b.Play\r\n" +
        TempraWaitFor(150) + "    Print \"playing=\" & box.AudioOut.IsPlaying\r\n" + TempraWaitFor(500) +
        // A new mix size is taken with the next block the mixer makes.
        "    box.AudioOut.MixSize = 6\r\n"
        "    Print \"size=\" & box.AudioOut.MixSize & \" status=\" & b.Status\r\n"
        "    b.Stop\r\n" +
        TempraWaitFor(300) +
        "    Print \"after=\" & box.AudioOut.IsPlaying & \" size=\" & box.AudioOut.MixSize\r\n"
        "    dev.Close\r\n"
        "    box.Close\r\n"
        "End Sub\r\n";
    const std::string output = RunAndStopBox(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(output, {c.bufferLine, "dev=48000 2 buffers=0 mode=1 playing=False\n", "playing=True\n",
                         "size=80 status=0\n", "after=False size=5\n"});
    // Nothing went out before the sound (the mixer idles), then the sound
    // itself to its last sample, then silence until ToneKit saw the box
    // reach the end (the mixer idles again).
    folder.ExpectHeard(output, true);
}

// ToneKit's device on the box, and a buffer's description and variable.
const std::string kTempraToneKitOpen = "    Dim dev As New SoundDevice\r\n"
                                       "    dev.Name = \"Sound\"\r\n"
                                       "    Dim sinfo As SoundDeviceInfo\r\n"
                                       "    sinfo.API = qzSoundApiTempra\r\n"
                                       "    dev.Open sinfo\r\n"
                                       "    Dim binfo As SoundBufferInfo\r\n"
                                       "    Dim b As SoundBuffer\r\n";

// Waits `ms`, then on until the buffer `b` has stopped: the box can report
// a sound's end later than its length and a margin.
std::string TempraWaitForTheEnd(int ms)
{
    return TempraWaitFor(ms) + TempraWaitWhile("b.Status <> 0", 20);
}

// Waits until the box's mixer has taken the mix size `ms` (it takes a new
// one with its next block).
std::string TempraWaitForMixSize(int ms)
{
    return TempraWaitWhile("box.AudioOut.MixSize <> " + std::to_string(ms), 10);
}

// What the box played, cut at its silences: one run of samples for each
// sound it heard (the test sounds hold no 0).
std::vector<std::vector<int16_t>> TempraHeardRuns(const fs::path& heard)
{
    return e2e::RunsBetweenSilences(e2e::Samples(e2e::ReadFile(heard)));
}

// Closes ToneKit's device and the box, and ends the script.
const std::string kTempraToneKitClose = "    dev.Close\r\n"
                                        "    box.Close\r\n"
                                        "End Sub\r\n";

// The script ran to its end and printed each of the lines.
void ExpectTempraRunLines(const std::string& output, int rc, const std::vector<std::string>& lines)
{
    EXPECT_EQ(rc, 0) << output;
    for (const std::string& line : lines)
        EXPECT_TRUE(e2e::Contains(output, line)) << line << "\n" << output;
}

// What the box played against the sounds it was given, in order: each
// sample for sample, silence only before, between and after them, never
// inside one. With `lastLooped` the last goes round its tone until silence
// ends it; the samples heard of it.
size_t TempraExpectHeardInOrder(const std::vector<int16_t>& played,
                                const std::vector<std::vector<int16_t>>& tones, bool lastLooped)
{
    size_t k = 0, at = 0, loopHeard = 0;
    for (size_t i = 0; i < played.size(); ++i)
    {
        const int16_t s = played[i];
        if (k == tones.size())
        {
            EXPECT_EQ(s, 0) << "sample " << i << ", after the last sound";
            if (s != 0)
                break;
            continue;
        }
        const bool looping = lastLooped && k + 1 == tones.size();
        if (s == 0)
        {
            if (looping && loopHeard > 0)
                k = tones.size();
            else if (at != 0)
            {
                ADD_FAILURE() << "silence inside sound " << k << " at its frame " << at / 2;
                break;
            }
            continue;
        }
        if (s != tones[k][at])
        {
            ADD_FAILURE() << "sound " << k << " departs at its frame " << at / 2 << " (sample " << i << ")";
            break;
        }
        if (looping)
        {
            ++loopHeard;
            at = (at + 1) % tones[k].size();
        }
        else if (++at == tones[k].size())
        {
            ++k;
            at = 0;
        }
    }
    EXPECT_GE(k, lastLooped ? tones.size() - 1 : tones.size()) << "the sounds heard to their ends";
    return loopHeard;
}

// A sound that does not loop is heard once and ends, never wraps round to
// its start, whether its data fills the whole buffer (MaxLength), falls a
// frame short of it, or a block short; a looping one starts again until
// the script stops it. Also when the box plays behind the host's clock.
class TempraToneKitOnceRun : public TempraRun, public ::testing::WithParamInterface<const char*>
{
};

INSTANTIATE_TEST_SUITE_P(Boxes, TempraToneKitOnceRun, ::testing::Values("", "-300000"),
                         [](const ::testing::TestParamInfo<const char*>& info)
                         { return std::string(*info.param ? "BoxBehindTheHost" : "BoxAtItsRate"); });

TEST_P(TempraToneKitOnceRun, ASoundThatDoesNotLoopIsHeardOnceALoopingOneAgain)
{
    // 250 ms of 48 kHz stereo, MaxLength's buffer exactly; a mix block is
    // 80 ms. Every sample is not 0, and each sound's differ.
    struct Sound
    {
        const char* file;
        size_t frames;
    };
    const Sound sounds[] = {{"full.wav", 12000}, {"frame.wav", 11999}, {"block.wav", 12000 - 3840}};
    std::vector<std::vector<int16_t>> tones;
    for (size_t k = 0; k < std::size(sounds); ++k)
    {
        std::vector<int16_t>& tone = tones.emplace_back(2 * sounds[k].frames);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t>((i * 7 + 5000 * k) % 20000 + 1);
        e2e::WriteFile(t.Path() / sounds[k].file, e2e::Wave(tone));
    }
    const fs::path heard = t.Path() / "heard.wav";
    std::vector<std::string> box = {"--audio-out-wav", heard.string()};
    if (*GetParam())
        box.insert(box.end(), {"--audio-out-rate-ppm", GetParam()});
    StartBox("TKAUD6", "60000:+1", box);
    std::string design = kOpen + kTempraWaitLine + kTempraToneKitOpen + "    binfo.MaxLength = 250\r\n";
    for (const Sound& sound : sounds)
        design += "    Set b = dev.CreateBuffer(binfo)\r\n"
                  "    b.SoundMode = qzSoundModeBuffered\r\n"
                  "    b.Filename = \"" +
                  std::string(sound.file) +
                  "\"\r\n"
                  "    b.Load\r\n"
                  "    b.Play\r\n" +
                  TempraWaitForTheEnd(800) + "    Print \"" + sound.file + "=\" & b.Status\r\n";
    design += "    Set b = dev.CreateBuffer(binfo)\r\n"
              "    b.Loop = True\r\n"
              "    b.Filename = \"full.wav\"\r\n"
              "    b.Load\r\n"
              "    b.Play\r\n" +
              TempraWaitFor(1000) +
              "    Print \"looped=\" & b.Status\r\n"
              "    b.Stop\r\n" +
              TempraWaitFor(200) +
              "    dev.Close\r\n"
              "    box.Close\r\n"
              "End Sub\r\n";
    const std::string output = RunAndStopBox(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(output, {"full.wav=0\n", "frame.wav=0\n", "block.wav=0\n", "looped=1\n"});
    // What the box played, cut at its silences: each sound once, sample
    // for sample, then the looping one over and over.
    const std::vector<std::vector<int16_t>> runs = TempraHeardRuns(heard);
    ASSERT_EQ(runs.size(), std::size(sounds) + 1) << output;
    for (size_t k = 0; k < std::size(sounds); ++k)
        EXPECT_EQ(runs[k], tones[k]) << sounds[k].file << ": " << runs[k].size() << " samples";
    const std::vector<int16_t>& looped = runs.back();
    EXPECT_GE(looped.size(), 2 * tones[0].size());
    for (size_t i = 0; i < looped.size(); ++i)
        ASSERT_EQ(looped[i], tones[0][i % tones[0].size()]) << i << " of " << looped.size();
}

// `count` sounds of 1.2 s of 48 kHz stereo, written as `name`0.wav,
// `name`1.wav and on: every sample is not 0, and each sound's differ.
std::vector<std::vector<int16_t>> TempraWriteStreamTones(const fs::path& folder, const std::string& name,
                                                         size_t count, size_t step, size_t apart)
{
    std::vector<std::vector<int16_t>> tones;
    for (size_t k = 0; k < count; ++k)
    {
        std::vector<int16_t>& tone = tones.emplace_back(2 * 57600);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t>((i * step + apart * k) % 20000 + 1);
        e2e::WriteFile(folder / (name + std::to_string(k) + ".wav"), e2e::Wave(tone));
    }
    return tones;
}

// A streaming sound (ToneKit's default) is heard sample for sample whatever
// its MaxLength against the box's mix block: the box reads a block and what
// it holds ahead of the play cursor, and ToneKit refills its ring behind
// that cursor, so a ring not much longer than the block gave stretches of
// the ring's last pass (part of the sound twice, part never), and one
// shorter than the block gave silence.
TEST_F(TempraRun, AStreamingSoundIsHeardSampleForSampleWhateverItsMaxLengthAndTheMixSize)
{
    struct StreamCase
    {
        int maxLength;
        int mixSize; // ms
    };
    const StreamCase cases[] = {{100, 80}, {110, 80}, {120, 80}, {130, 80}, {100, 120}, {250, 200}};
    // 1.2 s each, so that the ring goes round more than once however long
    // the output needs it.
    const std::vector<std::vector<int16_t>> tones =
        TempraWriteStreamTones(t.Path(), "stream", std::size(cases), 11, 2500);
    const fs::path heard = t.Path() / "heard.wav";
    StartBox("TKAUD7", "60000:+1", {"--audio-out-wav", heard.string()});
    std::string design = kOpen + kTempraWaitLine + kTempraToneKitOpen;
    std::vector<std::string> expected;
    for (size_t k = 0; k < std::size(cases); ++k)
    {
        const std::string name = "stream" + std::to_string(k);
        design += "    box.AudioOut.MixSize = " + std::to_string(cases[k].mixSize) +
                  "\r\n"
                  "    binfo.MaxLength = " +
                  std::to_string(cases[k].maxLength) +
                  "\r\n"
                  "    Set b = dev.CreateBuffer(binfo)\r\n"
                  "    b.Filename = \"" +
                  name +
                  ".wav\"\r\n"
                  "    b.Load\r\n"
                  "    b.Play\r\n" +
                  TempraWaitForTheEnd(1600) + "    Print \"" + name +
                  "=\" & b.Status & \" \" & b.MaxLength\r\n";
        expected.push_back(name + "=0 " + std::to_string(cases[k].maxLength) + "\n");
    }
    const std::string output = RunAndStopBox(design + kTempraToneKitClose);
    // The script still sees the MaxLength it asked for.
    ExpectTempraRunLines(output, rc, expected);
    if (e2e::kSanitized)
        GTEST_SKIP() << "what the box heard of a streaming sound, under a sanitizer";
    const std::vector<std::vector<int16_t>> runs = TempraHeardRuns(heard);
    ASSERT_EQ(runs.size(), std::size(cases)) << output;
    for (size_t k = 0; k < std::size(cases); ++k)
    {
        SCOPED_TRACE("MaxLength " + std::to_string(cases[k].maxLength) + ", MixSize " +
                     std::to_string(cases[k].mixSize));
        const auto differ = std::mismatch(tones[k].begin(), tones[k].end(), runs[k].begin(), runs[k].end());
        EXPECT_EQ(differ.first, tones[k].end()) << "from frame " << (differ.first - tones[k].begin()) / 2;
        EXPECT_EQ(runs[k].size(), tones[k].size());
    }
}

// A streaming sound's ring is sized at its load for how far the box then
// reads ahead; a mix size the script raised after the load, before the play
// or while the sound plays, made the box read past what the ring had
// refilled (part of the sound twice, part never), or a whole block past the
// ring. The sound is still heard sample for sample: the box gets blocks no
// larger than the ring allows while it plays (the script reads that mix
// size then), and the mix size the script set once nothing plays. A short
// sound looped through its ring at a large mix size is heard over and over
// without a gap. (The mixer takes a mix size at its next block: the idle
// switch wakes it before each load.)
TEST_F(TempraRun, AStreamingSoundIsHeardSampleForSampleWhenTheMixSizeIsRaisedAfterItsLoad)
{
    struct RaiseCase
    {
        const char* what;
        int maxLength;
        // ms, as the box takes them: whole 512-byte units of what is set
        int loadMixSize;
        int playMixSize;
        bool whilePlaying;
        size_t frames; // 0: 1.2 s, heard once; else looped
    };
    // A ring of 335 ms for 48 ms blocks: it holds three quarters, 251 ms,
    // ahead of the play cursor.
    const RaiseCase cases[] = {
        {"raised before the play", 100, 48, 298, false, 0},
        {"raised past the ring", 100, 48, 498, false, 0},
        {"raised while it plays", 120, 48, 298, true, 0},
        {"a 5 ms sound looped at the largest mix size", 100, 498, 498, false, 240},
    };
    std::vector<std::vector<int16_t>> tones;
    for (size_t k = 0; k < std::size(cases); ++k)
    {
        std::vector<int16_t>& tone = tones.emplace_back(2 * (cases[k].frames ? cases[k].frames : 57600));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t>((i * 13 + 3000 * k) % 20000 + 1);
        e2e::WriteFile(t.Path() / ("raise" + std::to_string(k) + ".wav"), e2e::Wave(tone));
    }
    const fs::path heard = t.Path() / "heard.wav";
    StartBox("TKAUD8", "60000:+1", {"--audio-out-wav", heard.string()});
    std::string design = kOpen + kTempraWaitLine + kTempraToneKitOpen;
    std::vector<std::string> expected;
    for (size_t k = 0; k < std::size(cases); ++k)
    {
        const RaiseCase& c = cases[k];
        const std::string name = "raise" + std::to_string(k);
        const std::string raise = "    box.AudioOut.MixSize = " + std::to_string(c.playMixSize + 1) + "\r\n";
        const std::string size = " & box.AudioOut.MixSize\r\n";
        design += "    box.AudioOut.MixSize = " + std::to_string(c.loadMixSize + 1) +
                  "\r\n    box.AudioOut.MixMode = 1\r\n" + TempraWaitForMixSize(c.loadMixSize) +
                  "    Print \"" + name + " load=\"" + size +
                  "    binfo.MaxLength = " + std::to_string(c.maxLength) +
                  "\r\n    Set b = dev.CreateBuffer(binfo)\r\n" + (c.frames ? "    b.Loop = True\r\n" : "") +
                  "    b.Filename = \"" + name + ".wav\"\r\n    b.Load\r\n" + (c.whilePlaying ? "" : raise) +
                  "    b.Play\r\n" + TempraWaitFor(300) + (c.whilePlaying ? raise : "") + TempraWaitFor(50) +
                  "    Print \"" + name + " playing=\"" + size +
                  (c.frames ? TempraWaitFor(500) : TempraWaitForTheEnd(1300)) +
                  (c.frames ? "    b.Stop\r\n" + TempraWaitFor(200) : "") + "    Print \"" + name +
                  "=\" & b.Status & \" \"" + size;
        expected.push_back(name + " load=" + std::to_string(c.loadMixSize) + "\n");
        // While the sound plays, the block its ring allows.
        expected.push_back(name + " playing=" + std::to_string(c.loadMixSize) + "\n");
        expected.push_back(name + "=0 " + std::to_string(c.playMixSize) + "\n");
    }
    const std::string output = RunAndStopBox(design + kTempraToneKitClose);
    ExpectTempraRunLines(output, rc, expected);
    if (e2e::kSanitized)
        GTEST_SKIP() << "what the box heard of a streaming sound, under a sanitizer";
    // The sounds in order, the last looped until the script stopped it:
    // silence between them, where a loaded machine may leave none, never
    // inside one. However starved the host, the box hears the loop round
    // twice before its stop.
    const size_t looped = TempraExpectHeardInOrder(e2e::Samples(e2e::ReadFile(heard)), tones, true);
    EXPECT_GE(looped, 2 * tones.back().size()) << output;
}

// A box that plays slower than the host's clock is behind the play cursor
// the clock gives, and each of its reports took the cursor back, most at a
// wake that aborts the queued block and mixes again from where the box is.
// A cursor taken back over the start of the quarter ToneKit refills next
// looked a ring lap ahead to it: it refilled the quarters the box had not
// been given yet with the next lap's data, and counted a lap too many, so
// that it ended the sound a lap early. A streaming sound is still heard
// sample for sample, with no wake while it plays and with a dozen.
TEST_F(TempraRun, AStreamingSoundIsHeardSampleForSampleFromABoxBehindTheHostsClock)
{
    // A pan set to where it is changes nothing heard, but wakes the mixer.
    std::string wakes;
    for (int i = 0; i < 12; ++i)
        wakes += "    b.Pan = 0\r\n" + TempraWaitFor(90);
    const std::string duringPlay[] = {"", wakes};
    const std::vector<std::vector<int16_t>> tones =
        TempraWriteStreamTones(t.Path(), "behind", std::size(duringPlay), 17, 4000);
    const fs::path heard = t.Path() / "heard.wav";
    StartBox("TKAUD9", "60000:+1", {"--audio-out-wav", heard.string(), "--audio-out-rate-ppm", "-300000"});
    std::string design = kOpen + kTempraWaitLine + kTempraToneKitOpen + "    box.AudioOut.MixSize = 49\r\n" +
                         TempraWaitFor(50) + "    binfo.MaxLength = 100\r\n    binfo.PanControl = 1\r\n";
    std::vector<std::string> expected;
    for (size_t k = 0; k < std::size(duringPlay); ++k)
    {
        const std::string name = "behind" + std::to_string(k);
        design += "    Set b = dev.CreateBuffer(binfo)\r\n    b.Filename = \"" + name +
                  ".wav\"\r\n    b.Load\r\n    b.Play\r\n" + TempraWaitFor(200) + duringPlay[k] +
                  TempraWaitForTheEnd(1800) + "    Print \"" + name + "=\" & b.Status\r\n";
        expected.push_back(name + "=0\n");
    }
    const std::string output = RunAndStopBox(design + kTempraToneKitClose);
    ExpectTempraRunLines(output, rc, expected);
    if (e2e::kSanitized)
        GTEST_SKIP() << "what the box heard of a streaming sound, under a sanitizer";
    TempraExpectHeardInOrder(e2e::Samples(e2e::ReadFile(heard)), tones, false);
}

TEST_F(TempraRun, AnAudioTakeEndsWithItsLoggedFrameAndTheAdvisorReportsWhatTheInputCounted)
{
    // A take that replaces a file of an earlier session.
    e2e::WriteFile(t.Path() / "take1.wav", "old");
    // The voice key is down when the frame is logged.
    StartBox("TKAUD4", "1500:+6");
    const std::string design =
        TempraContextOpen(kTempraTrialFrame) + kTempraWaitLine +
        "    Rte.ExperimentAdvisor.LoadProperties\r\n"
        "    Rte.ExperimentAdvisor.Filename = \"advisor.xml\"\r\n"
        "    Dim ain As TempraAudioIn\r\n"
        "    Set ain = box.AudioIn\r\n"
        "    ain.Filename = \"take@Increment\"\r\n"
        "    ain.PostOffsetInterval = 20\r\n"
        "    ain.Record\r\n" +
        TempraWaitFor(800) +
        "    Print \"before=\" & ain.IsRecording\r\n"
        "    c.Log\r\n"
        "    Print \"after=\" & ain.IsRecording & \" interval=\" & ain.PostOffsetInterval\r\n"
        "    ain.StopAfterLog = False\r\n"
        "    ain.Record\r\n" +
        TempraWaitFor(100) +
        "    c.Log\r\n"
        "    Print \"kept=\" & ain.IsRecording\r\n"
        "    ain.Stop\r\n"
        "    box.Close\r\n"
        "    Rte.ExperimentAdvisor.GenerateReport\r\n"
        "End Sub\r\n";
    const std::string output = Run(design, true);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(output, {"before=True\n", "after=False interval=20\n", "kept=True\n"});
    const std::string report = e2e::ReadFile(t.Path() / "advisor.xml");
    for (const std::string& finding :
         {"AudioIn File already existed before recording '" + (t.Path() / "take1.wav").string() + "'",
          std::string("AudioIn PostOffsetInterval was set below 50 2 times."),
          std::string("AudioIn detected VoiceKey pressed in stop after log 1 times")})
        EXPECT_TRUE(e2e::Contains(report, finding)) << finding << "\n" << report.substr(0, 3000);
    EXPECT_GT(e2e::Samples(e2e::ReadFile(t.Path() / "take1.wav")).size(), 1000u);
}

TEST_F(TempraRun, AudioTasksRecordTheInputAndPlayTheActiveBuffer)
{
    TempraToneFolder folder(t.Path());
    const fs::path& heard = folder.heard;
    StartBox("TKAUD5", "60000:+1", {"--audio-out-wav", heard.string()});
    const std::string design =
        kTaskScript + kTempraWaitLine +
        "    c.SetAttrib \"Take\", \"task\"\r\n"
        "    box.AudioIn.LogName = \"Take.File\"\r\n"
        "    Once \"AudioInRecord\", \"(custom)\", \"200,immediate,normal,[Take].wav,50%,25%,10,300\", "
        "\"ParameterList\", \"\"\r\n" +
        TempraWaitWhile("box.AudioIn.IsRecordingPending", 20) +
        "    Print \"rec=\" & box.AudioIn.IsRecording & \" \" & box.AudioIn.Filename & \" \" & "
        "box.AudioIn.Duration & \" \" & box.AudioIn.PreOnsetInterval & \" \" & "
        "box.AudioIn.PostOffsetInterval & \" \" & Format$(box.AudioIn.OnsetThreshold, \"0.00\") & \" \" "
        "& "
        "c.GetAttrib(\"Take.File\")\r\n"
        "    c.SetAttrib \"Take\", \"second\"\r\n"
        "    Once \"AudioInRecord\", \"(custom)\", \"\", \"ParameterList\", \"\"\r\n"
        "    Once \"AudioInStop\", \"(custom)\", \"\", \"ParameterList\", \"\"\r\n"
        // The take stays pending until the box's last chunk of it is written
        // out, which a loaded machine takes its time over: waited for
        // (bounded, 15 s: the box is a process of its own, starved beside a
        // sanitized suite), not expected at once.
        "    Dim tries As Long\r\n"
        "    w.Duration = 5\r\n"
        "    Do While box.AudioIn.IsRecordingPending And tries < 3000\r\n"
        "        w.Run\r\n"
        "        tries = tries + 1\r\n"
        "    Loop\r\n"
        "    Print \"stopped=\" & box.AudioIn.IsRecordingPending\r\n"
        "    Once \"AudioOutLoad\", \"(custom)\", \"tone.wav\", \"ParameterList\", \"\"\r\n"
        "    Once \"AudioOutPlay\", \"(custom)\", \"\", \"ParameterList\", \"\"\r\n"
        "    Print \"play=\" & box.AudioOut.Buffers(1).Status & \" \" & "
        "box.AudioOut.Buffers(1).Filename\r\n" +
        TempraWaitFor(800) +
        "    Once \"AudioOutStop\", \"(custom)\", \"\", \"ParameterList\", \"\"\r\n"
        "    Print \"stop=\" & box.AudioOut.Buffers(1).Status\r\n"
        "    Try \"e1\", \"AudioInRecord\", \"(custom)\", \"200,sideways\", \"ParameterList\", \"\"\r\n"
        "    Try \"e3\", \"AudioOutLoad\", \"(custom)\", \"missing.wav\", \"ParameterList\", \"\"\r\n"
        "    box.Close\r\n"
        "End Sub\r\n";
    const std::string output = RunAndStopBox(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(output,
                {"rec=False [Take].wav 200 10 300 0.50 task.wav\n", "stopped=False\n", "play=1 tone.wav\n",
                 "stop=0\n", "e1=19533|Error while trying to perform AudioIn.Record\n", "e3=19533|"});
    EXPECT_EQ(e2e::Samples(e2e::ReadFile(t.Path() / "task.wav")).size(), 9600u) << output;
    EXPECT_TRUE(fs::exists(t.Path() / "second.wav")) << output;
    folder.ExpectHeard(output);
}

// A packed paradigm that uses the box runs through TrialPlayer with the
// simulator attached: the launcher finds the box (its access rule stands
// installed in a rules folder of the test's own), the task takes a press of
// button 3 from it, and the data the task wrote reaches the archive.
TEST_F(TempraRun, AParadigmThatUsesTheBoxRunsThroughTrialPlayerWithTheSimulatorAttached)
{
    struct TempraParadigmCase
    {
        const char* mode;
        bool attached;
        int status;
        const char* said;
    };
    const TempraParadigmCase cases[] = {
        {"None", true, 0, "Task Run Successful"},
        {"Emulate", true, 0, "Task Run Successful"},
        // Required and not attached: the program ends before the task.
        {"None", false, 1, "No Tempra detected.  Ensure Tempra is attached to the computer."},
    };
    int n = 0;
    for (const TempraParadigmCase& c : cases)
    {
        e2e::TempFolder t;
        const fs::path bin = t.Path() / "Edition/Bin/x64";
        const fs::path paradigm = t.Path() / "Edition/Paradigm";
        fs::create_directories(bin);
        fs::create_directories(t.Path() / "home");
        // No access rule is installed and the edition carries none: the
        // simulator's boxes need neither, so nothing asks for privileges.
        fs::create_directories(t.Path() / "rules");
        fs::copy_file(kBin / "TrialPlayer", bin / "TrialPlayer");
        for (const fs::directory_entry& entry : fs::directory_iterator(kBin))
        {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".so" || extension == ".qzn"))
                fs::copy_file(entry.path(), bin / entry.path().filename());
        }
        const std::string serial = "TKPLAY" + std::to_string(++n);
        std::unique_ptr<Simulator> sim;
        if (c.attached)
            sim = std::make_unique<Simulator>(t.Path() / "sim", serial, "1800:+3,2000:-3");
        const fs::path data = paradigm / "Run-1-1.tsdx3";
        const std::string design = kOpen +
                                   "    Dim stim As New Wait\r\n"
                                   "    stim.Name = \"Stim\"\r\n"
                                   "    stim.Duration = 20000\r\n"
                                   "    stim.OnsetSync = 0\r\n"
                                   "    Dim m As InputMask\r\n"
                                   "    Set m = box.CreateInputMask(\"123\", \"3\", 20000, 1, "
                                   "qzEndResponseActionTerminate, True, \"\", \"box\")\r\n"
                                   "    stim.InputMasks.Add m\r\n"
                                   "    stim.Run\r\n"
                                   "    Open \"" +
                                   data.string() +
                                   "\" For Output As #1\r\n"
                                   "    Print #1, \"RESP=\" & m.RESP & \" ACC=\" & m.ACC & \" serial=\" & "
                                   "box.BoxInfo.SerialNumber\r\n"
                                   "    Print #1, \"usb=\" & box.BoxInfo.USBHostControllerVersion.Major & "
                                   "\".\" & box.BoxInfo.USBHostControllerVersion.Minor\r\n"
                                   "    Print #1, box.BoxInfo.Summary\r\n"
                                   "    Close #1\r\n"
                                   "    box.Close\r\n"
                                   "End Sub\r\n";
        e2e::WriteFile(t.Path() / "src/task.qzs", e2e::Sectioned(design));
        e2e::WriteFile(t.Path() / "src/manifest.json",
                       std::string(R"({"properties":[{"name":"TempraEmulation","value":")") + c.mode +
                           R"("}],"files":[]})");
        const std::string env =
            "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME=" + e2e::Quote(t.Path() / "home") +
            " TESSALY_TEMPRA_SIM=1 TESSALY_TEMPRA_SIM_DIR=" + e2e::Quote(t.Path() / "sim") +
            " TESSALY_UDEV_RULES_DIR=" + e2e::Quote(t.Path() / "rules") + " ";
        std::string output;
        ASSERT_EQ(e2e::RunCommand(env + e2e::Quote(kBin / "tessaly-pack") + " --script " +
                                      e2e::Quote(t.Path() / "src/task.qzs") + " --manifest " +
                                      e2e::Quote(t.Path() / "src/manifest.json") + " --out " +
                                      e2e::Quote(paradigm),
                                  output),
                  0)
            << output;
        // Without an argument it opens the paradigm two folders above itself.
        EXPECT_EQ(e2e::RunCommand(env + e2e::Quote(bin / "TrialPlayer") + " </dev/null", output), c.status)
            << c.mode << "\n"
            << output;
        EXPECT_TRUE(e2e::Contains(output, c.said)) << c.mode << "\n" << output;
        std::vector<fs::path> archives;
        std::error_code ec;
        for (fs::directory_iterator it(t.Path() / "home/Desktop/Tessalite", ec), end; !ec && it != end;
             it.increment(ec))
            archives.push_back(it->path());
        if (!c.attached)
        {
            EXPECT_TRUE(archives.empty()) << output;
            continue;
        }
        ASSERT_EQ(archives.size(), 1u) << c.mode << "\n" << output;
        std::string read;
        ASSERT_EQ(e2e::RunCommand("python3 -c 'import sys, zipfile\n"
                                  "print(zipfile.ZipFile(sys.argv[1]).read(\"Run-1-1.tsdx3\").decode())' " +
                                      e2e::Quote(archives[0]),
                                  read),
                  0)
            << read;
        EXPECT_TRUE(e2e::Contains(read, "RESP=3 ACC=1 serial=" + serial)) << c.mode << "\n" << read;
        // The simulated box answers where it hangs as a box on USB would.
        EXPECT_TRUE(e2e::Contains(read, "usb=2.0\r\n")) << c.mode << "\n" << read;
        EXPECT_TRUE(e2e::Contains(read, "<SerialNumber>" + serial + "</SerialNumber>")) << read;
        EXPECT_TRUE(e2e::Contains(read,
                                  "<USBHostControllerVersion>2.0</USBHostControllerVersion>"
                                  "<USBConnectionRoute>usb1 + VID_2266&PID_0007(1)</USBConnectionRoute>"))
            << c.mode << "\n"
            << read;
        EXPECT_FALSE(fs::exists(t.Path() / "rules/70-tempra.rules")) << c.mode;
    }
}

// What the audio tasks refuse: a duration the box cannot hold (not cut to
// one it can), and the output's buffer while the sound module has the box.
TEST_F(TempraRun, AudioTasksRefuseALongDurationAndABoxWhoseSoundIsToneKits)
{
    StartBox("TKAUD6", "60000:+1");
    const std::string design =
        kTaskScript +
        "    Try \"e1\", \"AudioInRecord\", \"(custom)\", \"70000\", \"ParameterList\", \"\"\r\n"
        "    Print \"rec=\" & box.AudioIn.IsRecordingPending & box.AudioIn.IsRecording\r\n"
        "    Dim dev As New SoundDevice\r\n"
        "    dev.Name = \"Sound\"\r\n"
        "    Dim sinfo As SoundDeviceInfo\r\n"
        "    sinfo.API = qzSoundApiTempra\r\n"
        "    dev.Open sinfo\r\n"
        "    Try \"e2\", \"AudioOutPlay\", \"(custom)\", \"\", \"ParameterList\", \"\"\r\n"
        "    Try \"e3\", \"AudioOutLoad\", \"(custom)\", \"tone.wav\", \"ParameterList\", \"\"\r\n"
        "    dev.Close\r\n"
        "    box.Close\r\n"
        "End Sub\r\n";
    const std::string output = Run(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(
        output,
        {"e1=19533|Error while trying to perform AudioIn.Duration with 70000\n", "rec=FalseFalse\n",
         "e2=-999|Audio Out Buffer Not Available.  To perform this task, the Sound.API cannot be set to "
         "Tempra.\n",
         "e3=-999|Audio Out Buffer Not Available."});
}

// What the box's event log says mid-run ends the run with its own error,
// and a box that is unplugged or whose simulator dies says it was lost; the
// trial logged before stays in the data file.
struct EventLogCase
{
    int32_t number;
    const char* serial;
    const char* buttons;
    std::vector<std::string> box; // the simulator's settings beyond its serial and buttons
    std::string lines;            // script lines before the wait
    bool kill;                    // the simulator is killed while the script waits
    const char* error;            // the run's report (its start, where it holds times)
};

// The box's commands after its session opened, and its other settings.
std::vector<std::string> BoxSettings(std::initializer_list<const char*> at,
                                     std::initializer_list<const char*> more = {})
{
    std::vector<std::string> settings;
    for (const char* command : at)
    {
        settings.push_back("--at");
        settings.push_back(command);
    }
    settings.insert(settings.end(), more.begin(), more.end());
    return settings;
}

const std::vector<EventLogCase>& EventLogCases()
{
    static const std::vector<EventLogCase> cases = {
        {19103, "TKLOG1", "60000:+1", BoxSettings({"1300:count 0", "1400:wrong-count"}), "", false,
         "Error number: 19103\nError text: Tempra Event Log Message: SEQH Mismatch\n"},
        {19105, "TKLOG2", "60000:+1", BoxSettings({"1300:overflow"}), "", false,
         "Error number: 19105\nError text: Tempra Event Log Message: Input Overflow\n"},
        {19044, "TKLOG3", "60000:+1", BoxSettings({"1300:status 10"}), "", false,
         "Error number: 19044\nError text: An unexpected event has been issued to the Tempra Event Log. "
         "Message: 10\n"},
        {19044, "TKLOG4", "60000:+1", BoxSettings({"1300:remove"}), "", false,
         "Error number: 19044\nError text: The Tempra box was lost: it stopped answering"},
        {19044,
         "TKLOG5",
         "60000:+1",
         {},
         "",
         true,
         "Error number: 19044\nError text: The Tempra box was lost: it stopped answering"},
        // A gap in the analog-in stream's sequence while a channel records.
        {19106, "TKLOG6", "60000:+1", BoxSettings({"2500:analog-gap 1"}, {"--analog1", "constant,1,0,0.25"}),
         "    box.AnalogIn.Item(1).SampleRate = 1000\r\n"
         "    box.AnalogIn.Item(1).Record\r\n",
         false, "Error number: 19106\nError text: Tempra Event Log Message: ASEQH Mismatch\n"},
        // The audio-in take's file cannot be made: its folder is missing.
        {19104,
         "TKLOG7",
         "60000:+1",
         {},
         "    box.AudioIn.Duration = 200\r\n"
         "    box.AudioIn.Filename = \"nofolder/take.wav\"\r\n"
         "    box.AudioIn.Record\r\n",
         false,
         "Error number: 19104\nError text: Tempra Event Log Message: VoiceKey File Failed\nPath was: "
         "\"@DIR@/nofolder/take.wav\"\n"},
        // A box that starts its event count again mid-session numbers its
        // next press as its first: two presses were taken, one accepted.
        {19042, "TKLOG8", "1200:+1,1250:-1,1500:+2",
         BoxSettings({"1350:count 0"}, {"--count-interval-us", "60000000"}), "", false,
         "Error number: 19042\nError text: Hardware Sequence Mismatch.  A unexpected communication error "
         "with Tempra and Tessaly has occurred.  Error Information: 2, 1, "},
    };
    return cases;
}

TEST_F(TempraRun, EventLogMessagesAndALostBoxEndTheRunWithTheirTextsAndKeepTheLoggedTrial)
{
    for (const EventLogCase& c : EventLogCases())
    {
        StartBox(c.serial, c.buttons, c.box);
        const std::string design = TempraContextOpen() + kTempraTrialFrame +
                                   "    c.Log\r\n"
                                   "    Print \"logged\"\r\n" +
                                   c.lines + kTempraWaitLine + TempraWaitFor(c.kill ? 60000 : 6000) +
                                   "    Print \"not ended\"\r\n"
                                   "End Sub\r\n";
        std::string output;
        if (c.kill)
        {
            // Killed while the script waits: the run sees its connection go.
            std::thread killer(
                [this]
                {
                    for (int i = 0; i < 1000 && !fs::exists(t.Path() / "frames.txt"); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    KillBox();
                });
            output = Run(design);
            killer.join();
        }
        else
            output = Run(design);
        StopBox();
        std::string error = c.error;
        e2e::ReplaceEvery(error, "@DIR@", t.Path().string());
        EXPECT_NE(rc, 0) << c.serial << "\n" << output;
        EXPECT_TRUE(e2e::Contains(output, "logged\n")) << c.serial << "\n" << output;
        EXPECT_FALSE(e2e::Contains(output, "not ended")) << c.serial << "\n" << output;
        EXPECT_TRUE(e2e::Contains(output, error)) << c.serial << "\n" << output;
        const size_t text = output.find("Error text: ");
        EXPECT_FALSE(text != std::string::npos && testsupport::HoldsFormatField(output.substr(
                                                      text, output.find("\nFile line", text) - text)))
            << c.serial << "\n"
            << output;
        // The trial logged before the end is in the data file.
        EXPECT_TRUE(e2e::Contains(e2e::NarrowUtf16(e2e::ReadFile(t.Path() / "frames.txt")), "Trial"))
            << c.serial;
        fs::remove(t.Path() / "frames.txt");
    }
}

// A box that this run holds already is not available to a second device
// object: the next available one finds every box in use, and the box's own
// index reports its status.
TEST_F(TempraRun, ABoxInUseIsReportedAsBusy)
{
    StartBox("TKBUSY", "60000:+1");
    const std::string design = kOpen +
                               "    Dim other As New TempraDevice\r\n"
                               "    other.Name = \"Other\"\r\n"
                               "    On Error Resume Next\r\n"
                               "    other.Open info\r\n"
                               "    Print \"next=\" & Err.Number & \"|\" & Left$(Err.Description, 80)\r\n"
                               "    Err.Clear\r\n"
                               "    info.DeviceIndex = 1\r\n"
                               "    other.Open info\r\n"
                               "    Print \"index=\" & Err.Number & \"|\" & Left$(Err.Description, 66)\r\n"
                               "    Err.Clear\r\n"
                               "    box.Close\r\n"
                               "End Sub\r\n";
    const std::string output = Run(design);
    EXPECT_EQ(rc, 0) << output;
    ExpectLines(
        output,
        {"next=19040|No Tempra is available for (next available) requested.  Tempra already in use: 1\n",
         "index=19039|The Tempra requested at device index 1 is not available (status 2)\n"});
}

// With releases collected, a button's release is the response: the mask
// ends at the release, timed after the press.
TEST_F(TempraRun, ReleasesAreTheResponsesWhenTheBoxCollectsThem)
{
    StartBox("TKREL1", "1800:+3,2100:-3");
    std::string open = kOpen;
    e2e::ReplaceEvery(open, "qzPressesOnly", "qzReleasesOnly");
    const std::string design =
        open +
        "    Dim stim As New Wait\r\n"
        "    stim.Name = \"Stim\"\r\n"
        "    stim.Duration = 20000\r\n"
        "    stim.OnsetSync = 0\r\n"
        "    Dim m As InputMask\r\n"
        "    Set m = box.CreateInputMask(\"{-1}{-2}{-3}\", \"{-3}\", 20000, 1, qzEndResponseActionTerminate, "
        "True, \"\", \"box\")\r\n"
        "    stim.InputMasks.Add m\r\n"
        "    stim.Run\r\n"
        "    Dim r As TempraResponseData\r\n"
        "    Set r = CTempraResponseData(m.Responses(1))\r\n"
        "    Print \"RESP=\" & m.RESP & \" ACC=\" & m.ACC & \" count=\" & m.Responses.Count & \" released=\" "
        "& r.IsReleasing(3) & "
        "\" pressing=\" & r.IsPressing(3)\r\n"
        "    box.Close\r\n"
        "End Sub\r\n";
    const std::string output = Run(design);
    EXPECT_EQ(rc, 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "RESP={-3} ACC=1 count=1 released=True pressing=False\n")) << output;
}

// The box keeps its analog outputs at what the last session wrote: the next
// session's open sets every one to 0.0 before the script goes on, so no
// output drives the lab's equipment at an old level.
TEST_F(TempraRun, AnOpenSetsEveryAnalogOutputToZeroWhateverTheLastSessionLeft)
{
    StartBox("TKAZERO", "60000:+1");
    const std::string first = kOpen + "    box.AnalogOut.Item(2).WriteValue 0.75\r\n"
                                      "    box.AnalogOut.Item(4).WriteValue 0.5\r\n"
                                      "    box.Close\r\n"
                                      "End Sub\r\n";
    std::string output = Run(first);
    ASSERT_EQ(rc, 0) << output;
    std::string dump = Dump(t, "TKAZERO");
    ASSERT_TRUE(e2e::Contains(dump, "\"direct_value\":3071")) << dump;
    ASSERT_TRUE(e2e::Contains(dump, "\"direct_value\":2047")) << dump;
    // The next session only opens and closes the box.
    output = Run(kOpen + "    box.Close\r\nEnd Sub\r\n");
    ASSERT_EQ(rc, 0) << output;
    dump = Dump(t, "TKAZERO");
    size_t zeros = 0;
    for (size_t at = dump.find("\"direct_value\":"); at != std::string::npos;
         at = dump.find("\"direct_value\":", at + 1))
    {
        const std::string value = dump.substr(at + 15, dump.find_first_of(",}", at) - at - 15);
        EXPECT_EQ(value, "0") << dump;
        zeros += value == "0";
    }
    EXPECT_EQ(zeros, 4u) << dump;
}

// TempraKit's errors as a script reads them from the box's objects and its
// tasks: each number with its published text, with its fields filled. The
// script is the tasks' one, its box open; the last cases close the box.
const std::vector<testsupport::ScriptErrorCase>& ErrorCases()
{
    using tessaly::Format;
    static const std::vector<testsupport::ScriptErrorCase> cases = {
        {10054, "    For Each x In h\r\n    Next\r\n", "The operation invoked is currently not supported"},
        // A channel list never dimensioned.
        {10063, "    box.AnalogIn.Configure noChannels\r\n", "Invalid Array Parameter"},
        {10069, "    Set x = New TempraLED\r\n", "Can not create new instance of abstract object"},
        {19009, "    x = closed.DeviceIndex\r\n",
         "The operation cannot be performed when the Tempra is closed"},
        {19028, "    Once \"AnalogInRecord\", \"(custom)\", \"6\", \"ParameterList\", \"\"\r\n",
         Format("Invalid Channel.  Specify a channel from 1 to 5.  Invalid Channel Requested: %i", 6)},
        {19029, "    Set x = CRteCollection(h).Item(\"first\")\r\n",
         "Access to collection members by string key not supported.  Specify an integer index."},
        {19030, "    h.MaxCount = 0\r\n", "Invalid MaxCount.  Specify a value from 1 to 10,000,000."},
        {19032, "    box.AnalogOut.Item(1).LoadWaveform \"sine\", 0.001, 0.5, 0.25\r\n",
         Format(
             "Unable to load the waveform.  Specify a frequency the Tempra can play with a period that fits "
             "its buffer.\n\nWaveform Type: '%s'\nFrequency: %f\nAmplitude: %f\nOffset: %f",
             "sine", 0.001, 0.5, 0.25)},
        {19033, "    Once \"AnalogOutPlay\", \"(custom)\", \"9\", \"Long\", \"\"\r\n",
         Format("Invalid Channel.  Specify a channel from 1 to 4.  Invalid Channel Requested: %i", 9)},
        {19034,
         "    ain.AutoDefinition = \"@auto\"\r\n"
         "    x = ain.Resolve(\"@Auto\")\r\n",
         "@Auto recursive loop.  Ensure that @Auto is not part of the result in AutoDefinition"},
        {19035, "    echo.LEDColor1 = \"256,0,0\"\r\n",
         Format("Invalid Color '%s'.  Specify a color that can be parsed by CColor or use the \"unaltered\" "
                "constant value",
                "256,0,0")},
        {19037, "    Once \"NoSuchAction\", \"(custom)\", \"1\", \"Long\", \"\"\r\n",
         Format("Invalid Task Action '%s' %i", "NoSuchAction", 1)},
        {19038, "    Once \"AnalogInStop\", \"(custom)\", \"1, 2\", \"ParameterList\", \"\"\r\n",
         Format("Task '%s' requires minimum of %i parameters and max of %i parameters.  Parameters "
                "specified: %i",
                "Task.AnalogIn.Stop", 1, 1, 2)},
        {19047, "    Once \"AnalogInStop\", \"(custom)\", \"5\", \"ParameterList\", \"\"\r\n",
         Format("Invalid Channel.  Specify a channel from 1 to 4.  Invalid Channel Requested: %i", 5)},
        {19049, "    Once \"AnalogOutWriteValue\", \"(custom)\", \"1\", \"ParameterList\", \"\"\r\n",
         Format(
             "The Task Action '%s' with a data type of '%s' does not have a configuration with the number of "
             "parameters specified: %i",
             "AnalogOutWriteValue", "ParameterList", 1)},
        {19050, "    Once \"LEDColor\", \"(custom)\", \"@Nope, red\", \"ParameterList\", \"\"\r\n",
         Format("The @macro '%s' requested for data source for Task Action '%s' is not found or available",
                "Nope", "LEDColor")},
        {19533, "    ain.PostOffsetInterval = 30001\r\n",
         "Error while trying to perform AudioIn.PostOffsetInterval with 30001\nValid values for this "
         "operation range from 0 to 30000"},
        // The driver's refusals: a button without a pseudo-button switch, a
        // setting the aggregate channel does not have.
        {19542, "    x = box.GetPseudoButtonEnabled(2)\r\n",
         "Error while trying to perform PseudoButtonEnabled"},
        {19543, "    box.AnalogIn.Item(5).SampleRate = 5\r\n",
         Format("Error while trying to perform %s with %s\nNot supported for Aggregate",
                "AnalogInChannel.SampleRate", "5.000000")},
        // A second device. The device table was read before the box was
        // opened, so the box's own slot still lists it as free: the driver
        // finds it taken (-8). The next available one reads the table anew
        // and finds every box in use; there is no box 200.
        {10051, "    oinfo.DeviceIndex = 1\r\n    other.Open oinfo\r\n",
         testsupport::DeviceOpenFailedText(
             "Other", 9001,
             Format("Unable to open the Tempra\n\nLast Error: %d\nLast Error Message: %s", -8, "n/a"))},
        {19040, "    oinfo.DeviceIndex = 0\r\n    other.Open oinfo\r\n",
         Format(
             "No Tempra is available for (next available) requested.  Tempra already in use: %i.  Check the "
             "Tempra Device Properties in Composa Experiment Object to confirm the status and "
             "availability of the Tempra requested.",
             1)},
        {19039, "    oinfo.DeviceIndex = 200\r\n    other.Open oinfo\r\n",
         Format(
             "The Tempra requested at device index %i is not available (status %i).  Check the Tempra Device "
             "Properties in Composa Experiment Object to confirm the status and availability of the Tempra "
             "requested.",
             200, 3)},
        {10052,
         "    oinfo.DeviceIndex = 0\r\n    oinfo.EmulateDeviceName = \"Nope\"\r\n    other.Open oinfo\r\n",
         testsupport::kEmulationInvalidText},
        // A task armed while the box was open fires after it closed.
        {19027,
         "    Set late = box.CreateTask(\"Script.Go\", 0, \"DigitalOutWriteInteger\", \"(custom)\", \"1\", "
         "\"Long\", True)\r\n"
         "    latePr.Tasks.Add late\r\n"
         "    latePr.ArmTasks\r\n"
         "    box.Close\r\n"
         "    go.Fire 1\r\n",
         Format(
             "An internal error has occurred.  Report the following error codes to Zvk Product Services and "
             "Support.\n\nCategory: '%s'\nMarker: %i",
             "Task.DigitalOut.WriteInteger", 3)},
        {19023, "    ain.Record\r\n", Format("%s is unable to communicate with Tempra", "TempraAudioIn")},
    };
    return cases;
}

// With no box attached the next available one is none.
const std::vector<testsupport::ScriptErrorCase>& NoBoxErrorCases()
{
    static const std::vector<testsupport::ScriptErrorCase> cases = {
        {19041, "    box.Open info\r\n",
         "No Tempra detected.  Ensure Tempra is attached to the computer. Check the Tempra Device "
         "Properties in Composa Experiment Object to confirm the status and avaialability of the Tempra "
         "requested."},
    };
    return cases;
}

// Numbers no script can make the module raise. 19024: every device object
// a script makes holds its client driver from birth, only a C++ test can
// build one without. 19046 and 19048: a task takes its parameter from an
// event only as a data type the event offers (Long or String, refused at
// CreateTask otherwise), and every action reads those. 19051: the serial
// number the box was opened with is the one the device table listed.
// 19025 and 19026 are warnings: they go to the advisor and the member goes
// on. From the device code every device module shares: 10009 is what a
// line device records when its port driver cannot be made, 10048 a method
// given no record (the engine always passes one), 10110 an exception no
// binding expected.
const std::set<int32_t> kNotFromAScript = {10009, 10048, 10110, 19024, 19025, 19026, 19046, 19048, 19051};

TEST_F(TempraRun, ErrorsReachTheScriptWithTheirPublishedTexts)
{
    StartBox("TKERR1", "60000:+1");
    const std::string setUp = "    Dim x\r\n"
                              "    Dim ain As TempraAudioIn\r\n"
                              "    Set ain = box.AudioIn\r\n"
                              "    Dim h As TempraAnalogInSampleManager\r\n"
                              "    Set h = box.AnalogIn.Item(1).History\r\n"
                              "    Dim closed As New TempraDevice\r\n"
                              "    closed.Name = \"Closed\"\r\n"
                              "    Dim other As New TempraDevice\r\n"
                              "    other.Name = \"Other\"\r\n"
                              "    Dim oinfo As TempraDeviceInfo\r\n"
                              "    Dim echo As New TempraDeviceEchoClient\r\n"
                              "    Dim noChannels() As TempraAnalogInChannelInfo\r\n"
                              "    Dim late As Task\r\n"
                              "    Dim latePr As New Procedure\r\n";
    const std::string design = kTaskScript + setUp + testsupport::ScriptErrorCaseLines(ErrorCases()) +
                               "    Print \"Done\"\r\nEnd Sub\r\n";
    const std::string output = RunAndStopBox(design);
    ASSERT_EQ(rc, 0) << output;
    ASSERT_TRUE(e2e::Contains(output, "Done\n")) << output;
    for (const std::string& fault : testsupport::ScriptErrorCaseFaults(output, ErrorCases()))
        ADD_FAILURE() << fault;
}

TEST_F(TempraRun, WithNoBoxAttachedTheScriptReadsTheOpensPublishedText)
{
    fs::create_directories(t.Path() / "sim");
    std::string design = kOpen;
    e2e::ReplaceEvery(design, "    box.Open info\r\n", "");
    const std::string output = Run(design + testsupport::ScriptErrorCaseLines(NoBoxErrorCases()) +
                                   "    Print \"Done\"\r\nEnd Sub\r\n");
    ASSERT_EQ(rc, 0) << output;
    ASSERT_TRUE(e2e::Contains(output, "Done\n")) << output;
    for (const std::string& fault : testsupport::ScriptErrorCaseFaults(output, NoBoxErrorCases()))
        ADD_FAILURE() << fault;
}

// Every number TempraKit's objects, the driver and the device code they
// link raise, passed as a number or through a named message, has a script
// case here or is named as out of a script's reach.
TEST(TempraKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamedAsUnreachable)
{
    // This folder is tempra/objects/tests/run.
    const fs::path root = fs::path(TESSALY_TEST_DIR) / "../../../..";
    ASSERT_TRUE(fs::is_directory(root / "tempra/objects")) << "the module's sources were not found";
    std::map<std::string, int32_t> constants =
        testsupport::MessageConstants(root / "tempra/objects/tempra_strings.h");
    // The base the driver's result codes are added to, no message itself.
    constants.erase("kResultBase");
    constants.merge(testsupport::MessageConstants(root / "devices/common/device_strings.h"));
    std::set<int32_t> raised;
    for (const char* folder : {"tempra/objects", "tempra/driver", "devices/common"})
    {
        raised.merge(testsupport::RaisedNumbers(root / folder, constants));
        raised.merge(testsupport::UsedMessageConstants(root / folder, constants));
        raised.merge(testsupport::EngineRaisedNumbers(root / folder, constants));
    }
    std::set<int32_t> reached = kNotFromAScript;
    for (const testsupport::ScriptErrorCase& c : NoBoxErrorCases())
        reached.insert(c.number);
    for (const EventLogCase& c : EventLogCases())
        reached.insert(c.number);
    for (const int32_t number : testsupport::NumbersWithoutCase(raised, ErrorCases(), reached))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
}
