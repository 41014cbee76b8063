// VisualKit's script classes under the real engine through tessaly-run: a
// script opens a display, builds a text display, an image display and a
// slide, sets their properties, runs them on the display's vertical blank,
// reads their timing audit and draws on the display's canvas.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/guid.h"
#include "common/persist_xml.h"
#include "display/movies/tests/support/movie_fixtures.h"
#include "media/codecmap/codec_configuration.h"
#include "media/graph/media_graph.h"
#include "platform/gfx/image_file.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/environment_variable.h"

namespace fs = std::filesystem;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

// The output of a run of the design; a run that fails ends with exit code 1.
std::string RunScript(const fs::path& folder, const std::string& design, int exitCode = 0)
{
    e2e::WriteFile(folder / "script.qzs", e2e::Sectioned(design));
    std::string output;
    const int rc =
        e2e::RunCommand(e2e::Quote(kBin / "tessaly-run") + " " + e2e::Quote(folder / "script.qzs"), output);
    EXPECT_EQ(rc, exitCode) << output;
    return output;
}

// The output of a run of the design in its own folder, where the script's
// files and the data folder are, with the environment given ("NAME=value"
// words, or "-u NAME" to leave one out).
std::string RunInFolder(const fs::path& folder, const std::string& design, const std::string& environment)
{
    e2e::WriteFile(folder / "script.qzs", e2e::Sectioned(design));
    std::string output;
    const int rc = e2e::RunCommand("cd " + e2e::Quote(folder) + " && env " + environment + " " +
                                       e2e::Quote(kBin / "tessaly-run") + " script.qzs",
                                   output);
    EXPECT_EQ(rc, 0) << output;
    return output;
}

const char* const kOpenDisplay = "    Dim info As DisplayDeviceInfo\r\n"
                                 "    info.XRes = 640\r\n"
                                 "    info.YRes = 480\r\n"
                                 "    info.ColorDepth = 32\r\n"
                                 "    info.DisplayIndex = 1\r\n"
                                 "    Dim d As New DisplayDevice\r\n"
                                 "    d.Name = \"Display\"\r\n"
                                 "    d.Open info\r\n";
} // namespace

TEST(VisualKitScriptRun, TextAndImageDisplaysRunAndReportTheirTiming)
{
    e2e::TempFolder t;
    e2e::WriteBmp(t.Path() / "red.bmp", 40, 30);
    const std::string design =
        std::string("Sub Main()\r\n") + kOpenDisplay +
        "    Dim txt As New TextDisplay\r\n"
        "    Set txt.DisplayDevice = d\r\n"
        "    txt.Text = \"Hello\"\r\n"
        "    txt.Width = \"50%\"\r\n"
        "    txt.FontSize = \"24\"\r\n"
        "    txt.Duration = 50\r\n"
        "    txt.OnsetSync = 1\r\n"
        "    txt.Run\r\n"
        "    Print \"Text \" & txt.Text & \" \" & txt.Width & \" \" & txt.FontSize\r\n"
        "    Print \"TextRan \" & (txt.OnsetTime > 0) & \" \" & (txt.OnsetDelay >= 0) & \" \" & "
        "(txt.DurationError <> -999999)\r\n"
        "    Dim img As New ImageDisplay\r\n"
        "    img.DisplayName = \"Display\"\r\n"
        "    img.Filename = \"" +
        (t.Path() / "red.bmp").string() +
        "\"\r\n"
        "    img.StretchMode = \"fitx\"\r\n"
        "    img.Load\r\n"
        "    img.Duration = 50\r\n"
        "    img.Run\r\n"
        "    Print \"Image \" & img.NativeWidth & \"x\" & img.NativeHeight & \" \" & "
        "img.StretchMode & \" \" & (img.OnsetTime > 0)\r\n"
        "    Print \"Cast \" & (CTextDisplay(img) Is Nothing) & \" \" & "
        "(CStimDisplay(img) Is img)\r\n"
        "    Dim c As Canvas\r\n"
        "    Set c = d.Canvas\r\n"
        "    c.FillColor = 255\r\n"
        "    c.Clear\r\n"
        "    txt.Draw\r\n"
        "    Print \"Canvas \" & c.FillColor\r\n"
        "End Sub\r\n";
    const std::string output = RunScript(t.Path(), design);
    EXPECT_NE(output.find("Text Hello 50% 24\n"), std::string::npos) << output;
    EXPECT_NE(output.find("TextRan True True True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Image 40x30 LeftRight True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Cast True True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Canvas 255\n"), std::string::npos) << output;
}

TEST(VisualKitScriptRun, ASlideWithAStateAndATextRuns)
{
    e2e::TempFolder t;
    const std::string design = std::string("Sub Main()\r\n") + kOpenDisplay +
                               "    Dim sl As New Slide\r\n"
                               "    Dim st As New SlideState\r\n"
                               "    st.Name = \"Default\"\r\n"
                               "    sl.States.Add st, \"Default\"\r\n"
                               "    sl.DisplayName = \"Display\"\r\n"
                               "    Dim tx As New SlideText\r\n"
                               "    tx.Name = \"Text1\"\r\n"
                               "    st.Objects.Add tx, \"Text1\"\r\n"
                               "    tx.Text = \"Hi\"\r\n"
                               "    sl.Duration = 50\r\n"
                               "    sl.Run\r\n"
                               "    Print \"Slide \" & (sl.OnsetTime > 0) & \" \" & sl.ActiveState & \" \" & "
                               "(sl.ActiveObjects.Item(\"Text1\") Is tx) & \" \" & tx.Text\r\n"
                               "End Sub\r\n";
    const std::string output = RunScript(t.Path(), design);
    EXPECT_NE(output.find("Slide True Default True Hi\n"), std::string::npos) << output;
}

TEST(VisualKitScriptRun, AStateOrSubObjectMovedToTheFrontOrBackIsFoundByItsName)
{
    // Each item is added under a key other than its name; moved, it is
    // found by its name. T3's name is T4's key: T3, moved, keeps its own
    // key rather than be lost to a duplicate.
    e2e::TempFolder t;
    const std::string design =
        std::string("Sub Main()\r\n") + kOpenDisplay +
        "    Dim sl As New Slide\r\n"
        "    Dim a As New SlideState\r\n"
        "    a.Name = \"A\"\r\n"
        "    Dim b As New SlideState\r\n"
        "    b.Name = \"B\"\r\n"
        "    sl.States.Add a, \"first\"\r\n"
        "    sl.States.Add b, \"second\"\r\n"
        "    sl.States.BringToFront b\r\n"
        "    Print \"Front \" & sl.States.Item(1).Name & \" \" & (sl.States.Item(\"B\") Is b)\r\n"
        "    sl.States.SendToBack b\r\n"
        "    Print \"Back \" & sl.States.Item(2).Name & \" \" & (sl.States.Item(\"B\") Is b)\r\n"
        "    Dim t1 As New SlideText\r\n"
        "    t1.Name = \"T1\"\r\n"
        "    Dim t2 As New SlideText\r\n"
        "    t2.Name = \"T2\"\r\n"
        "    a.Objects.Add t1, \"k1\"\r\n"
        "    a.Objects.Add t2, \"k2\"\r\n"
        "    a.Objects.SendToBack t1\r\n"
        "    Print \"Objects \" & a.Objects.Item(2).Name & \" \" & (a.Objects.Item(\"T1\") Is t1)\r\n"
        "    Dim t3 As New SlideText\r\n"
        "    t3.Name = \"T3\"\r\n"
        "    Dim t4 As New SlideText\r\n"
        "    t4.Name = \"T4\"\r\n"
        "    b.Objects.Add t4, \"T3\"\r\n"
        "    b.Objects.Add t3, \"T4\"\r\n"
        "    b.Objects.BringToFront t3\r\n"
        "    Print \"Held \" & b.Objects.Count & \" \" & (b.Objects.Item(1) Is t3) & \" \" & "
        "(b.Objects.Item(\"T4\") Is t3) & \" \" & (b.Objects.Item(\"T3\") Is t4)\r\n"
        "End Sub\r\n";
    const std::string output = RunScript(t.Path(), design);
    for (const char* line :
         {"Front B True\n", "Back B True\n", "Objects T1 True\n", "Held 2 True True True\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
}

TEST(VisualKitScriptRun, ErrorsOfTheBindingsReachOnError)
{
    e2e::TempFolder t;
    const std::string design = "Sub Main()\r\n"
                               "    On Error Resume Next\r\n"
                               "    Dim s As StimDisplay\r\n"
                               "    Set s = New StimDisplay\r\n"
                               "    Print \"New \" & Err.Number\r\n"
                               "    Err.Clear\r\n"
                               "    Dim txt As New TextDisplay\r\n"
                               "    Print \"Name \" & txt.DisplayName\r\n"
                               "    Print \"NameErr \" & Err.Number\r\n"
                               "    Err.Clear\r\n"
                               "    Dim theme As SlideButtonTheme\r\n"
                               "    Set theme = GetSlideButtonTheme(\"x\")\r\n"
                               "    Print \"Theme \" & Err.Number\r\n"
                               "End Sub\r\n";
    const std::string output = RunScript(t.Path(), design);
    EXPECT_NE(output.find("New 10069\n"), std::string::npos) << output;
    EXPECT_NE(output.find("NameErr 11073\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Theme 10039\n"), std::string::npos) << output;
}

TEST(VisualKitScriptRun, EchoClientsFeedbackAndDialogsOfAHeadlessRun)
{
    e2e::TempFolder t;
    const std::string design =
        std::string("Sub Main()\r\n") + kOpenDisplay +
        // Started, the display has its surfaces and with them its echo clients.
        "    d.FlippingEnabled = True\r\n"
        "    d.Init\r\n"
        "    Dim ec As DisplayDeviceEchoClient\r\n"
        "    Set ec = d.EchoClients.CreateEchoClient(\"10\", \"10%\", \"50%\", \"40\")\r\n"
        "    ec.FontSize = \"24\"\r\n"
        "    ec.BackStyle = \"Transparent\"\r\n"
        "    ec.Draw\r\n"
        "    Print \"Echo \" & ec.FontSize & \" \" & ec.BackStyle & \" \" & (d.EchoClients.Item(1) Is ec)\r\n"
        "    Dim fb As New FeedbackDisplay\r\n"
        "    fb.RTStats.AddObservation 500\r\n"
        "    fb.RTStats.AddObservation 700\r\n"
        "    Print \"Feedback \" & fb.RTStats.Mean & \" \" & fb.RTDivisor\r\n"
        "    fb.Reset\r\n"
        "    Print \"Reset \" & fb.RTStats.N\r\n"
        "    Print \"Scan \" & (d.GetScanLine() >= -2)\r\n"
        // The dialogs are slides answered through button devices: a run
        // without one cannot ask.
        "    On Error Resume Next\r\n"
        "    d.MsgBox \"Hello\"\r\n"
        "    Print \"Msg \" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    Dim answer As Integer\r\n"
        "    answer = d.AnswerBox(\"Ready?\", \"Go\", \"Stop\")\r\n"
        "    Print \"Answer \" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    Dim typed As String\r\n"
        "    typed = d.InputBox(\"Name?\", \"anon\")\r\n"
        "    Print \"Input \" & Err.Number\r\n"
        "End Sub\r\n";
    const std::string output = RunScript(t.Path(), design);
    EXPECT_NE(output.find("Echo 24 transparent True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Feedback 600 1000\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Reset 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Scan True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Msg -999\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Answer -999\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Input -999\n"), std::string::npos) << output;
}

TEST(VisualKitScriptRun, DialogsOfADisplayThatIsNotOpenAreAskedThroughTheDialogLayer)
{
    // No screen to show a slide on: each form of each dialog is asked as
    // the process asks its dialogs, here (no one to ask) by its default
    // answer, which it writes to standard error.
    e2e::TempFolder t;
    const std::string design =
        "Sub Main()\r\n"
        "    Dim d As New DisplayDevice\r\n"
        "    d.MsgBox \"Hello\"\r\n"
        "    Print \"Msg1 \" & d.MsgBox(\"Go?\")\r\n"
        "    Print \"Msg2 \" & d.MsgBox(\"Go?\", 4)\r\n"
        "    Print \"Msg3 \" & d.MsgBox(\"Go?\", 3, \"Title\")\r\n"
        "    Print \"Msg7 \" & d.MsgBox(\"Nothing to press\", 7)\r\n"
        "    Print \"Answer1 \" & d.AnswerBox(\"Ready?\")\r\n"
        "    Print \"Answer3 \" & d.AnswerBox(\"Ready?\", \"Go\", \"Stop\")\r\n"
        "    Print \"Answer5 \" & d.AnswerBox(\"Ready?\", \"A\", \"B\", \"C\", \"T\")\r\n"
        "    Print \"Input1 [\" & d.InputBox(\"Name?\") & \"]\"\r\n"
        "    Print \"Input2 [\" & d.InputBox(\"Name?\", \"anon\") & \"]\"\r\n"
        "    Print \"Input3 [\" & d.InputBox(\"Name?\", \"anon\", \"T\") & \"]\"\r\n"
        "    Print \"Ask2 [\" & d.AskBox(\"Age?\", \"30\") & \"]\"\r\n"
        "    Print \"Ask3 [\" & d.AskBox(\"Age?\", \"30\", \"T\") & \"]\"\r\n"
        "End Sub\r\n";
    const std::string output = RunScript(t.Path(), design);
    for (const char* line :
         {"Msg1 1\n", "Msg2 1\n", "Msg3 1\n", "Msg7 0\n", "Answer1 1\n", "Answer3 1\n", "Answer5 1\n",
          "Input1 []\n", "Input2 [anon]\n", "Input3 [anon]\n", "Ask2 [30]\n", "Ask3 [30]\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
    EXPECT_NE(output.find("dialog: Title: Go? -> Yes (no one to ask: default answer)"), std::string::npos)
        << output;
    EXPECT_NE(output.find("dialog: T: Name? -> OK, text \"anon\""), std::string::npos) << output;
}

namespace
{

// A movie whose pictures carry their numbers, as the movie tests make them.
fs::path MakeNumberedMovie(const fs::path& folder, int32_t frames, const std::string& rate)
{
    const fs::path path = folder / "numbers.mp4";
    std::string output;
    const int rc =
        e2e::RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=64x32:r=" + rate +
                            " -frames:v " + std::to_string(frames) +
                            " -vf "
                            "\"geq=lum='if(lt(X,64),255*mod(trunc(N/pow(2,trunc(X/"
                            "8))),2),64)':cb=128:cr=128,format=yuv420p\" "
                            "-c:v libx264 " +
                            e2e::Quote(path),
                        output);
    EXPECT_EQ(rc, 0) << output;
    return path;
}

// The sound device of runs in the folder is the callback-driver output,
// which the run's sound switch sends to out.wav; the command's environment
// for it.
std::string WavSoundOutput(const fs::path& folder)
{
    const fs::path home = folder / "home";
    fs::create_directories(home / "Documents" / "My Experiments" / "3.0");
    return "HOME=" + e2e::Quote(home) + " XDG_CONFIG_HOME=" + e2e::Quote(folder / "xdg") +
           " XDG_DATA_HOME=" + e2e::Quote(folder / "data") +
           " TESSALY_SOUND_OUTPUT=" + e2e::Quote("file:" + (folder / "out.wav").string()) +
           " JACK_NO_START_SERVER=1 ";
}

// Runs the design in the folder with that output, on the simulated blank.
// Gives ".mov" to the media graph in the codec map of runs in the folder.
void MapMovToTheMediaGraph(const fs::path& folder)
{
    EnvironmentVariable dataHome("XDG_DATA_HOME");
    dataHome.Set((folder / "data").c_str());
    fs::create_directories(CZvkGraphBuilder::GetConfigurationFolder());
    std::ofstream(CZvkGraphBuilder::GetCodecMapPath())
        << "<CodecMap><Extensions><Extension><When>.mov</When><Use>"
        << CanonicalGuidText(mediagraph::FactoryClassId("filesrc"))
        << "</Use></Extension></Extensions></CodecMap>";
}

int RunWithSound(const fs::path& folder, const std::string& design, std::string& output)
{
    const std::string environment = WavSoundOutput(folder);
    e2e::WriteFile(folder / "script.qzs", e2e::Sectioned(design));
    return e2e::RunCommand(environment + "TESSALY_DISPLAY_BLANK=simulated " +
                               e2e::Quote(kBin / "tessaly-run") + " " + e2e::Quote(folder / "script.qzs"),
                           output);
}

// The script lines that open that output as the device "Sound".
const char* const kOpenSoundLines = "    Dim dev As New SoundDevice\r\n"
                                    "    dev.Name = \"Sound\"\r\n"
                                    "    Dim sinfo As SoundDeviceInfo\r\n"
                                    "    sinfo.API = qzSoundApiASIO\r\n"
                                    "    sinfo.DeviceIndex = 3\r\n"
                                    "    dev.Open sinfo\r\n";

// A movie of plain pictures and a sound track of 16-bit PCM in both
// channels, from ffmpeg's generators ("-f lavfi -i" each), with more output
// options for the pictures.
fs::path MakeMovieWithSound(const fs::path& path, const std::string& pictures, const std::string& sound,
                            const std::string& pictureOptions = "")
{
    std::string output;
    const int rc = e2e::RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i " + pictures +
                                       " -f lavfi -i " + sound + " " + pictureOptions +
                                       " -c:v libx264 -c:a pcm_s16le -ac 2 " + e2e::Quote(path),
                                   output);
    EXPECT_EQ(rc, 0) << output;
    return path;
}

// The script lines that make the movie display "Movie" (mv) on the display
// d, 64 x 32 pixels with its top left corner at (300, 200).
const char* const kMovieAt300By200 = "    Dim mv As New MovieDisplay\r\n"
                                     "    mv.Name = \"Movie\"\r\n"
                                     "    Set mv.DisplayDevice = d\r\n"
                                     "    mv.X = \"300\"\r\n"
                                     "    mv.Y = \"200\"\r\n"
                                     "    mv.XAlign = \"left\"\r\n"
                                     "    mv.YAlign = \"top\"\r\n"
                                     "    mv.Width = \"64\"\r\n"
                                     "    mv.Height = \"32\"\r\n";

// Samples of the output louder than the level (either sign), counting
// both channels.
size_t LoudSamples(const fs::path& wavPath, int16_t level)
{
    std::string wav;
    {
        std::ifstream in(wavPath, std::ios::binary);
        wav.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t loud = 0;
    for (size_t at = 44; at + 2 <= wav.size(); at += 2)
    {
        int16_t sample;
        std::memcpy(&sample, wav.data() + at, 2);
        if (sample > level || sample < -level)
            ++loud;
    }
    return loud;
}

int RunWithFrames(const fs::path& folder, const std::string& design, std::string& output)
{
    e2e::WriteFile(folder / "script.qzs", e2e::Sectioned(design));
    return e2e::RunCommand(
        "TESSALY_DISPLAY_BLANK=virtual TESSALY_DISPLAY_FRAMES=all TESSALY_DISPLAY_FRAMES_FOLDER=" +
            e2e::Quote(folder / "frames") + " " + e2e::Quote(kBin / "tessaly-run") + " " +
            e2e::Quote(folder / "script.qzs"),
        output);
}

// The numbers the presented frames show at (x, y), in order, -1 where a
// frame shows none; each image is the display at its own size.
std::vector<int32_t> NumbersInFrames(const fs::path& frames, int32_t x, int32_t y, int32_t width,
                                     int32_t height)
{
    std::vector<int32_t> numbers;
    for (int i = 1;; ++i)
    {
        char name[64];
        std::snprintf(name, sizeof name, "monitor1-%06d.png", i);
        std::shared_ptr<tessaly::display::Surface> image;
        std::string error;
        if (!tessaly::gfx::LoadImageFile(frames / name, image, error))
            break;
        EXPECT_EQ(image->GetWidth(), width);
        EXPECT_EQ(image->GetHeight(), height);
        uint8_t row[64 * 4];
        for (int32_t k = 0; k < 64; ++k)
        {
            const uint32_t pixel = image->GetPixel(x + k, y);
            row[k * 4] = static_cast<uint8_t>(pixel);
            row[k * 4 + 1] = static_cast<uint8_t>(pixel >> 8);
            row[k * 4 + 2] = static_cast<uint8_t>(pixel >> 16);
        }
        numbers.push_back(movietest::ReadFrameNumber(row));
    }
    return numbers;
}

} // namespace

TEST(VisualKitScriptRun, ASlideMoviePlaysHeadlessWithItsFramesInTheImages)
{
    e2e::TempFolder t;
    const fs::path movie = MakeNumberedMovie(t.Path(), 30, "30");
    const std::string design =
        std::string("Sub Main()\r\n") + e2e::OpenDisplayLines() +
        "    Dim sl As New Slide\r\n"
        "    Dim st As New SlideState\r\n"
        "    st.Name = \"Default\"\r\n"
        "    sl.States.Add st, \"Default\"\r\n"
        "    sl.DisplayName = \"Display\"\r\n"
        "    Dim mv As New SlideMovie\r\n"
        "    mv.Name = \"Movie1\"\r\n"
        "    st.Objects.Add mv, \"Movie1\"\r\n"
        "    mv.X = \"100\"\r\n"
        "    mv.Y = \"50\"\r\n"
        "    mv.XAlign = \"left\"\r\n"
        "    mv.YAlign = \"top\"\r\n"
        "    mv.Width = \"64\"\r\n"
        "    mv.Height = \"32\"\r\n"
        "    Print \"Before \" & mv.Status & \" \" & mv.FrameRate & \" \" & mv.CurrentPosition.FrameTime & "
        "\" \" & "
        "mv.Frames.Count\r\n"
        "    mv.Filename = \"" +
        movie.string() +
        "\"\r\n"
        "    mv.StopAfter = False\r\n"
        "    mv.StopAfterMode = \"OffsetTime\"\r\n"
        "    mv.Load\r\n"
        "    Print \"Loaded \" & mv.NativeWidth & \"x\" & mv.NativeHeight & \" \" & mv.Stretch & \" \" & "
        "mv.StopAfter & \" \" & mv.StopAfterMode & \" \" & mv.StretchMode & \" \" & mv.EndMovieAction\r\n"
        "    sl.Duration = 1500\r\n"
        "    sl.Run\r\n"
        "    Print \"Played \" & mv.FramesDisplayed & \" \" & mv.FramesDropped & \" \" & (mv.FrameRate > 0) "
        "& \" \" & "
        "(mv.FirstFrameTime >= 0) & \" \" & mv.Status\r\n"
        "    Dim f As MovieDisplayFrame\r\n"
        "    Set f = mv.Frames.Item(2)\r\n"
        "    Print \"Frame \" & f.Position.MilliSeconds & \" \" & f.Status & \" \" & (f.BufferCount > 0) & "
        "\" \" & "
        "f.SoundPosition.MicroSeconds & \" \" & f.RenderedCount & \" \" & f.BufferState & \" \" & "
        "f.FreeBufferCount & \" \" & (f.Position Is f.Position)\r\n"
        "    Dim tm As New MovieFrameTime\r\n"
        "    tm.MilliSeconds = 1500\r\n"
        "    Print \"Time \" & tm.FrameTime & \" \" & tm.MicroSeconds & \" \" & tm.Seconds\r\n"
        "    tm.Seconds = 2.5\r\n"
        "    tm.MicroSeconds = -1\r\n"
        "    Print \"Time2 \" & tm.MilliSeconds & \" \" & tm.MicroSeconds\r\n"
        "    tm.FrameTime = \"00:01:02.250\"\r\n"
        "    Print \"Time3 \" & tm.MilliSeconds & \" \" & tm.FrameTime\r\n"
        "    Print \"Same \" & (mv.CurrentPosition Is mv.CurrentPosition)\r\n"
        "    mv.StartPosition = \"00:00:00.500\"\r\n"
        "    mv.StopPosition = \"0.8\"\r\n"
        "    Print \"Positions \" & mv.StartPosition & \" \" & mv.StopPosition\r\n"
        "    On Error Resume Next\r\n"
        "    mv.Play\r\n"
        "    Print \"NeedsLoad \" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    mv.StartPosition = \"x:y\"\r\n"
        "    Print \"BadTime \" & Err.Number & \" \" & mv.StartPosition\r\n"
        "    Err.Clear\r\n"
        "    mv.Stop\r\n"
        "    mv.Play\r\n"
        "    Print \"Stopped \" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    Dim pos As MovieFrameTime\r\n"
        "    Set pos = mv.CurrentPosition\r\n"
        "    Dim m2 As New SlideMovie\r\n"
        "    m2.CurrentPosition.MilliSeconds = 5\r\n"
        "    Print \"NoMovie \" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    m2.Load\r\n"
        "    Print \"NoFile \" & Err.Number\r\n"
        "    Print \"Cast \" & (CSlideMovie(mv) Is mv) & \" \" & (CMovieFrameTime(tm) Is tm) & \" \" & "
        "(CMovieDisplayFrame(f) Is f) & \" \" & (CMovieDisplayFrameManager(mv.Frames) Is Nothing)\r\n"
        "End Sub\r\n";
    std::string output;
    ASSERT_EQ(RunWithFrames(t.Path(), design, output), 0) << output;
    EXPECT_NE(output.find("Before 0 0 00:00:00.000 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Loaded 64x32 False False OffsetTime Both 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Played 30 0 True True"), std::string::npos) << output;
    // The frame's line ends with its position read twice: two objects, so
    // that a script keeping one cannot move the frame's own.
    const size_t frameLine = output.find("\nFrame 33 3 True 0 ");
    ASSERT_NE(frameLine, std::string::npos) << output;
    const std::string frame = output.substr(frameLine + 1, output.find('\n', frameLine + 1) - frameLine - 1);
    EXPECT_TRUE(frame.size() > 6 && frame.compare(frame.size() - 6, 6, " False") == 0) << frame;
    EXPECT_NE(output.find("Time 00:00:01.500 1500000 1.5\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Time2 0 -1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Time3 62250 00:01:02.250\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Same True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Positions 00:00:00.500 0.8\n"), std::string::npos) << output;
    EXPECT_NE(output.find("NeedsLoad 11107\n"), std::string::npos) << output;
    EXPECT_NE(output.find("BadTime 11106 00:00:00.500\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Stopped 11108\n"), std::string::npos) << output;
    EXPECT_NE(output.find("NoMovie 11026\n"), std::string::npos) << output;
    EXPECT_NE(output.find("NoFile 11045\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Cast True True True False\n"), std::string::npos) << output;

    // What the participant saw: the movie's pictures in order at the
    // slide's place, from the first to the last, none skipped.
    const std::vector<int32_t> numbers = NumbersInFrames(t.Path() / "frames", 100, 66, 640, 480);
    std::vector<int32_t> seen;
    for (int32_t n : numbers)
        if (n >= 0 && (seen.empty() || seen.back() != n))
            seen.push_back(n);
    std::vector<int32_t> all;
    for (int32_t n = 0; n < 30; ++n)
        all.push_back(n);
    EXPECT_EQ(seen, all);
}

TEST(VisualKitScriptRun, AMovieDisplayPlaysHeadlessWithItsFramesInTheImages)
{
    e2e::TempFolder t;
    const fs::path movie = MakeNumberedMovie(t.Path(), 20, "25");
    const std::string design =
        std::string("Sub Main()\r\n") + e2e::OpenDisplayLines() +
        "    Dim mv As New MovieDisplay\r\n"
        "    mv.Name = \"Movie\"\r\n"
        "    Print \"Before \" & mv.Status & \" \" & mv.FrameRate & \" \" & mv.NativeWidth & \" \" & "
        "mv.CurrentPosition.FrameTime & \" \" & mv.Frames.Count\r\n"
        "    Set mv.DisplayDevice = d\r\n"
        "    mv.X = \"300\"\r\n"
        "    mv.Y = \"200\"\r\n"
        "    mv.XAlign = \"left\"\r\n"
        "    mv.YAlign = \"top\"\r\n"
        "    mv.Width = \"64\"\r\n"
        "    mv.Height = \"32\"\r\n"
        "    On Error Resume Next\r\n"
        "    mv.Load\r\n"
        "    Print \"NoFile \" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    mv.Play\r\n"
        "    Print \"NotLoaded \" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    mv.Filename = \"" +
        (t.Path() / "missing.mp4").string() +
        "\"\r\n"
        "    mv.Load\r\n"
        "    Print \"Missing \" & Err.Number\r\n"
        "    Err.Clear\r\n"
        "    On Error GoTo 0\r\n"
        "    mv.Filename = \"" +
        movie.string() +
        "\"\r\n"
        "    mv.Stretch = True\r\n"
        "    mv.StretchMode = \"FitY\"\r\n"
        "    mv.StopAfterMode = \"OffsetTime\"\r\n"
        "    mv.EndMovieAction = 0\r\n"
        "    mv.Load\r\n"
        "    Print \"Loaded \" & mv.NativeWidth & \"x\" & mv.NativeHeight & \" \" & mv.Stretch & \" \" & "
        "mv.StretchMode & \" \" & mv.StopAfter & \" \" & mv.StopAfterMode & \" \" & mv.EndMovieAction & \" "
        "\" & "
        "(mv.Filename = \"" +
        movie.string() +
        "\") & \" \" & (mv.LoadTime >= 0)\r\n"
        "    mv.StretchMode = \"Both\"\r\n"
        "    mv.Duration = 1200\r\n"
        "    mv.Run\r\n"
        "    Print \"Played \" & mv.FramesDisplayed & \" \" & mv.FramesDropped & \" \" & (mv.OnsetTime > 0) "
        "& \" \" "
        "& mv.Status & \" \" & (mv.FrameRate > 0) & \" \" & mv.Frames.Count\r\n"
        "    Print \"Cast \" & (CMovieDisplay(mv) Is mv) & \" \" & (CStimDisplay(mv) Is mv)\r\n"
        "    mv.Stop\r\n"
        "    Print \"Stopped \" & mv.Status & \" \" & mv.StartPosition & \"|\" & mv.StopPosition\r\n"
        "End Sub\r\n";
    std::string output;
    ASSERT_EQ(RunWithFrames(t.Path(), design, output), 0) << output;
    EXPECT_NE(output.find("Before 0 0 0 00:00:00.000 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("NoFile 11045\n"), std::string::npos) << output;
    EXPECT_NE(output.find("NotLoaded 11108\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Missing 11067\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Loaded 64x32 True UpDown True OffsetTime 0 True True\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("Played 20 0 True 0 True 20\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Cast True True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Stopped 0 |\n"), std::string::npos) << output;

    const std::vector<int32_t> numbers = NumbersInFrames(t.Path() / "frames", 300, 216, 640, 480);
    std::vector<int32_t> seen;
    for (int32_t n : numbers)
        if (n >= 0 && (seen.empty() || seen.back() != n))
            seen.push_back(n);
    std::vector<int32_t> all;
    for (int32_t n = 0; n < 20; ++n)
        all.push_back(n);
    EXPECT_EQ(seen, all);
}

// A display closed and opened again is ready as it opens, and so is one
// opened after it: each shows its movie whole. The update-host log asked
// for under the display's name is written when the display closes, one
// line of 17 values per refresh pass.
TEST(VisualKitScriptRun, ADisplayOpenedAgainShowsItsMovieAndWritesItsUpdateHostLog)
{
    e2e::TempFolder t;
    const fs::path movie = MakeNumberedMovie(t.Path(), 10, "25");
    const std::string log = "hosts.txt";
    const std::string design =
        "Dim c As Context\r\n"
        "Sub Play(dev As DisplayDevice, tag As String)\r\n"
        "    Dim mv As New MovieDisplay\r\n"
        "    mv.Name = \"Movie\" & tag\r\n"
        "    Set mv.DisplayDevice = dev\r\n"
        "    mv.Filename = \"" +
        movie.string() +
        "\"\r\n"
        "    mv.Load\r\n"
        "    mv.Duration = 1000\r\n"
        "    mv.Run\r\n"
        "    Print tag & \" \" & mv.FramesDisplayed & \" \" & mv.FramesDropped\r\n"
        "End Sub\r\n"
        "Sub ReadLog()\r\n"
        "    Dim n As Long, passes As Long, line As String\r\n"
        "    If Dir$(\"" +
        log +
        "\") = \"\" Then\r\n"
        "        Print \"No log\"\r\n"
        "        Exit Sub\r\n"
        "    End If\r\n"
        "    Open \"" +
        log +
        "\" For Input As #1\r\n"
        "    Do While Not EOF(1)\r\n"
        "        Line Input #1, line\r\n"
        "        n = n + 1\r\n"
        "        If UBound(Split(line, vbTab)) <> 16 Then Print \"Bad line \" & line\r\n"
        "        If Split(line, vbTab)(1) = \"4321\" Then passes = passes + 1\r\n"
        "    Loop\r\n"
        "    Close #1\r\n"
        "    Kill \"" +
        log +
        "\"\r\n"
        "    Print \"Log \" & (n > 1) & \" \" & (passes > 0)\r\n"
        "End Sub\r\n"
        "Sub Main()\r\n"
        "    Set c = New Context\r\n"
        "    c.PushNewFrame\r\n"
        "    c.SetAttrib \"Display.UpdateHostInfoFilename\", \"hosts.txt\"\r\n" +
        e2e::OpenDisplayLines() +
        "    Play d, \"First\"\r\n"
        "    Play d, \"Again\"\r\n"
        "    d.Close\r\n"
        "    ReadLog\r\n"
        "    d.Open info\r\n"
        "    Play d, \"Reopened\"\r\n"
        "    d.Close\r\n"
        "    ReadLog\r\n"
        "    Dim other As New DisplayDevice\r\n"
        "    other.Name = \"Other\"\r\n"
        "    other.FlippingEnabled = True\r\n"
        "    other.Open info\r\n"
        "    Play other, \"Other\"\r\n"
        "    other.Close\r\n"
        "    ReadLog\r\n"
        "End Sub\r\n";
    // The script's files and the log are in the run's folder, the data folder.
    const std::string output = RunInFolder(t.Path(), design, "TESSALY_DISPLAY_BLANK=virtual");
    for (const char* line : {"First 10 0\n", "Again 10 0\n", "Reopened 10 0\n", "Other 10 0\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
    // The log of each open of "Display", and none for "Other".
    EXPECT_EQ(output.find("Bad line"), std::string::npos) << output;
    const size_t first = output.find("Log True True\n");
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_NE(output.find("Log True True\n", first + 1), std::string::npos) << output;
    EXPECT_NE(output.find("No log\n"), std::string::npos) << output;
}

// The display's palette is one object, made when first asked for, that
// sets and reads the palette of an 8-bit display; a theme asked for by no
// name is Nothing, one asked for by a name no theme has is 10039.
// A display's Handle names its window without handing the script an
// address: it is the display's ID while the display is open, 0 once closed.
TEST(VisualKitScriptRun, TheDisplaysHandleIsItsIdWhileOpen)
{
    e2e::TempFolder t;
    const std::string design = "Sub Main()\r\n" + e2e::OpenDisplayLines() +
                               "    Print \"Open \" & (d.Handle = d.ID) & \" \" & (d.Handle <> 0)\r\n"
                               "    d.Close\r\n"
                               "    Print \"Closed \" & d.Handle\r\n"
                               "End Sub\r\n";
    const std::string output = RunScript(t.Path(), design);
    EXPECT_NE(output.find("Open True True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Closed 0\n"), std::string::npos) << output;
}

TEST(VisualKitScriptRun, ThePaletteIsTheDisplaysOwnAndNoThemeNameGivesNothing)
{
    e2e::TempFolder t;
    const std::string design =
        "Dim c As Context\r\n"
        "Sub Main()\r\n"
        "    Set c = New Context\r\n"
        "    c.PushNewFrame\r\n"
        "    c.SetAttrib \"Display.API\", \"DX7\"\r\n"
        "    Dim info As DisplayDeviceInfo\r\n"
        "    info.XRes = 640\r\n"
        "    info.YRes = 480\r\n"
        "    info.ColorDepth = 8\r\n"
        "    info.DisplayIndex = 1\r\n"
        "    Dim d As New DisplayDevice\r\n"
        "    d.Name = \"Display\"\r\n"
        "    d.FlippingEnabled = True\r\n"
        "    d.Open info\r\n"
        "    Rte.DeviceManager.Init\r\n"
        "    Dim p As Palette\r\n"
        "    Set p = d.Palette\r\n"
        "    Print \"Same \" & (p Is d.Palette)\r\n"
        // Entries from 200 are read from the records at 200 on.
        "    Dim e(201) As PaletteEntry\r\n"
        "    e(200).R = 10: e(200).G = 20: e(200).B = 30\r\n"
        "    e(201).R = 40: e(201).G = 50: e(201).B = 60\r\n"
        "    d.Palette.SetEntries 200, 2, e\r\n"
        "    Dim back(201) As PaletteEntry\r\n"
        "    p.GetEntries 200, 2, back\r\n"
        "    Print \"Entries \" & back(200).R & \" \" & back(200).B & \" \" & back(201).G\r\n"
        "    On Error Resume Next\r\n"
        "    Dim th As SlideButtonTheme\r\n"
        "    Set th = GetSlideButtonTheme(\"\")\r\n"
        "    Print \"No name \" & (th Is Nothing) & \" \" & Err.Number\r\n"
        "    Set th = GetSlideButtonTheme(\"Nope\")\r\n"
        "    Print \"Unknown \" & Err.Number\r\n"
        "End Sub\r\n";
    const std::string output = RunScript(t.Path(), design);
    EXPECT_NE(output.find("Same True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Entries 10 30 50\n"), std::string::npos) << output;
    EXPECT_NE(output.find("No name True 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Unknown 10039\n"), std::string::npos) << output;
}

// A picture that is not there shows the experiments folder's placeholder
// with the missing name written on it: an image display writes the name
// with its extension ("photo.png"), a slide's image the name alone
// ("photo"), so its label is narrower. "Canvas." and a canvas's ID take
// that canvas's picture.
TEST(VisualKitScriptRun, AMissingPictureShowsThePlaceholderWithItsName)
{
    e2e::TempFolder t;
    const fs::path experiments = t.Path() / "home" / "Documents" / "My Experiments" / "3.0";
    fs::create_directories(experiments);
    e2e::WriteBmp(experiments / "PlaceholderImage.bmp", 200, 50);
    const std::string design =
        // Columns of the 200 x 50 canvas that hold a pixel other than the
        // placeholder's own colour: the label's width.
        "Function LabelColumns(cv As Canvas) As Long\r\n"
        "    Dim x As Long, y As Long, n As Long, hit As Boolean, ground As Long\r\n"
        "    ground = cv.GetPixel(0, 0)\r\n"
        "    For x = 0 To cv.Width - 1\r\n"
        "        hit = False\r\n"
        "        For y = 0 To cv.Height - 1\r\n"
        "            If cv.GetPixel(x, y) <> ground Then hit = True\r\n"
        "        Next\r\n"
        "        If hit Then n = n + 1\r\n"
        "    Next\r\n"
        "    LabelColumns = n\r\n"
        "End Function\r\n"
        "Sub Main()\r\n" +
        e2e::OpenDisplayLines() +
        "    Dim cv As Canvas\r\n"
        "    Set cv = d.CreateCanvas(0, 200, 50)\r\n"
        "    Dim im As New ImageDisplay\r\n"
        "    Set im.DisplayDevice = d\r\n"
        "    im.ForeColor = RGB(255, 255, 255)\r\n"
        "    im.X = \"0\": im.Y = \"0\": im.XAlign = \"left\": im.YAlign = \"top\"\r\n"
        "    im.Width = \"200\": im.Height = \"50\"\r\n"
        "    im.Filename = \"photo.png\"\r\n"
        "    im.Load\r\n"
        "    im.Draw cv\r\n"
        "    Dim shown As Long\r\n"
        "    shown = LabelColumns(cv)\r\n"
        "    Dim sl As New Slide\r\n"
        "    Dim st As New SlideState\r\n"
        "    st.Name = \"Default\"\r\n"
        "    sl.States.Add st, \"Default\"\r\n"
        "    Dim si As New SlideImage\r\n"
        "    si.Name = \"Pic\"\r\n"
        "    st.Objects.Add si, \"Pic\"\r\n"
        "    si.ForeColor = RGB(255, 255, 255)\r\n"
        "    si.X = \"0\": si.Y = \"0\": si.XAlign = \"left\": si.YAlign = \"top\"\r\n"
        "    si.Width = \"200\": si.Height = \"50\"\r\n"
        "    si.Filename = \"photo.png\"\r\n"
        "    si.Load\r\n"
        "    sl.Draw cv\r\n"
        "    Print \"Placeholder \" & im.NativeWidth & \" \" & si.NativeWidth & \" \" & (shown > 0) & \" \" "
        "& "
        "(LabelColumns(cv) > 0) & \" \" & (LabelColumns(cv) < shown)\r\n"
        "    Dim small As Canvas\r\n"
        "    Set small = d.CreateCanvas(0, 30, 20)\r\n"
        "    im.Filename = \"Canvas.\" & small.ID\r\n"
        "    im.Load\r\n"
        "    Print \"Canvas \" & im.NativeWidth & \"x\" & im.NativeHeight\r\n"
        "End Sub\r\n";
    const std::string output = RunInFolder(t.Path(), design,
                                           "-u XDG_DOCUMENTS_DIR HOME=" + e2e::Quote(t.Path() / "home") +
                                               " TESSALY_DISPLAY_BLANK=virtual");
    EXPECT_NE(output.find("Placeholder 200 200 True True True\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Canvas 30x20\n"), std::string::npos) << output;
}

TEST(VisualKitScriptRun, AMovieDisplayPlaysItsSoundAndTellsWhenItStopped)
{
    e2e::TempFolder t;
    // A numbered movie with a 440 Hz tone as its sound track.
    const fs::path movie = t.Path() / "tone.mp4";
    std::string made;
    ASSERT_EQ(e2e::RunCommand(
                  "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=64x32:r=30:d=1 -f lavfi "
                  "-i sine=frequency=440:sample_rate=48000:duration=1 "
                  "-vf \"geq=lum='if(lt(X,64),255*mod(trunc(N/pow(2,trunc(X/8))),2),64)':cb=128:cr=128,"
                  "format=yuv420p\" -c:v libx264 -c:a aac -ac 2 " +
                      e2e::Quote(movie),
                  made),
              0)
        << made;
    // The sound device is the callback-driver output writing a WAV file.
    const std::string design = std::string("Sub OnStopped(c As Context, s As String)\r\n"
                                           "    Print \"AfterMovieStopped \"; s\r\n"
                                           "End Sub\r\n"
                                           "Sub Main()\r\n") +
                               e2e::OpenDisplayLines() + kOpenSoundLines +
                               "    Dim mv As New MovieDisplay\r\n"
                               "    mv.Name = \"Movie\"\r\n"
                               "    Dim tk As Task\r\n"
                               "    Set tk = CreateScriptTask(\"Movie.AfterMovieStopped\", 0, \"OnStopped\", "
                               "\"(custom)\", \"fired\", "
                               "\"String\", True)\r\n"
                               "    Dim pr As New Procedure\r\n"
                               "    pr.Name = \"Watch\"\r\n"
                               "    pr.Tasks.Add tk\r\n"
                               "    pr.ArmTasks\r\n"
                               "    Set mv.DisplayDevice = d\r\n"
                               "    mv.X = \"10\"\r\n"
                               "    mv.Y = \"10\"\r\n"
                               "    mv.XAlign = \"left\"\r\n"
                               "    mv.YAlign = \"top\"\r\n"
                               "    mv.Width = \"64\"\r\n"
                               "    mv.Height = \"32\"\r\n"
                               "    mv.Filename = \"" +
                               movie.string() +
                               "\"\r\n"
                               "    mv.StopAfter = False\r\n"
                               "    mv.Load\r\n"
                               "    mv.Duration = 1500\r\n"
                               "    mv.Run\r\n"
                               "    Print \"Played \" & mv.FramesDisplayed & \" \" & mv.Status\r\n"
                               "    Print \"Sound \" & (mv.Frames.Item(20).SoundPosition.MicroSeconds > "
                               "mv.Frames.Item(5).SoundPosition.MicroSeconds) & \" \" & "
                               "(mv.Frames.Item(5).SoundPosition.MicroSeconds > 0)\r\n"
                               "    mv.Stop\r\n"
                               "    Sleep 0\r\n"
                               "    Print \"NotPlaying\"\r\n"
                               "    mv.CurrentPosition.MilliSeconds = 300\r\n"
                               "    mv.Load\r\n"
                               "    mv.Play\r\n"
                               "    Sleep 200\r\n"
                               "    mv.CurrentPosition.MilliSeconds = 100\r\n"
                               "    mv.CurrentPosition.FrameTime = \"00:00:00.200\"\r\n"
                               "    Print \"Playing \" & mv.Status\r\n"
                               "    mv.Stop\r\n"
                               "    Sleep 0\r\n"
                               "    Print \"End \" & mv.Status\r\n"
                               "End Sub\r\n";
    std::string output;
    ASSERT_EQ(RunWithSound(t.Path(), design, output), 0) << output;
    // In real time on a busy machine a frame may be late; the frames
    // themselves are checked in virtual time above. The movie has ended.
    EXPECT_NE(output.find("Played "), std::string::npos) << output;
    EXPECT_NE(output.find(" 0\nSound True True\n"), std::string::npos) << output;
    // A movie that had ended fires nothing; stopping a playing one fires once.
    EXPECT_NE(output.find("NotPlaying\nPlaying 1\nAfterMovieStopped fired\nEnd 0\n"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("AfterMovieStopped"), output.rfind("AfterMovieStopped")) << output;
    EXPECT_TRUE(fs::exists(movie.string() + "-VideoLoadReport.xml"));

    // What the participant heard: the tone, for as long as the movie played.
    EXPECT_GT(LoudSamples(t.Path() / "out.wav", 1000), 48000u)
        << "at least half a second of the tone in both channels";
}

// A movie's sound lasts past its last picture's start by that picture's
// length: the sound plays to its end after the pictures have ended. Its
// last 50 ms, a marker tone after silence, reach the output whole.
TEST(VisualKitScriptRun, AMoviesSoundPlaysToItsEndAfterTheLastPicture)
{
    e2e::TempFolder t;
    // Ten pictures a second for one second; the sound is silent but for
    // its last 50 ms, which start after the last picture does (at 0.9 s).
    const fs::path movie =
        MakeMovieWithSound(t.Path() / "tail.mkv", "color=c=black:s=64x32:r=10:d=1",
                           "\"aevalsrc='if(gte(t,0.95),0.8*sin(2*PI*1000*t),0)':s=48000:d=1\"");
    const std::string design = std::string("Sub Main()\r\n") + e2e::OpenDisplayLines() + kOpenSoundLines +
                               "    Dim mv As New MovieDisplay\r\n"
                               "    mv.Name = \"Movie\"\r\n"
                               "    Set mv.DisplayDevice = d\r\n"
                               "    mv.Filename = \"" +
                               movie.string() +
                               "\"\r\n"
                               "    mv.StopAfter = False\r\n"
                               "    mv.Load\r\n"
                               "    mv.Duration = 1200\r\n"
                               "    mv.Run\r\n"
                               "    Print \"Played \" & mv.FramesDisplayed & \" \" & mv.Status\r\n"
                               "    Sleep 500\r\n"
                               "End Sub\r\n";
    std::string output;
    ASSERT_EQ(RunWithSound(t.Path(), design, output), 0) << output;
    EXPECT_NE(output.find("Played "), std::string::npos) << output;
    EXPECT_NE(output.find(" 0\n"), std::string::npos) << "the pictures ended by themselves\n" << output;
    // 50 ms at 48 kHz in two channels is 4800 samples, nearly all of them
    // well above the level: at least 45 ms of the marker.
    EXPECT_GE(LoudSamples(t.Path() / "out.wav", 1000), 4320u);
}

// A start position past the end of a movie's sound track but inside its
// pictures plays the pictures from there without sound, where the sound's
// refusal of the position failed the load; a start past the whole movie
// still fails with 11094, in either player: the picture decides (the
// media graph's player gave its sound presenter's 18056). Through the
// graph the sound took the movie's length for its own and, moved past its
// end, waited for an end of stream that never came: the load failed after
// ten seconds with 18032.
TEST(VisualKitScriptRun, AStartPastTheEndOfTheSoundTrackPlaysThePicturesWithoutSound)
{
    e2e::TempFolder t;
    MapMovToTheMediaGraph(t.Path());
    const std::string pastTheSound =
        "    mv.StartPosition = \"00:00:01.500\"\r\n"
        "    mv.Load\r\n"
        "    mv.Duration = 2000\r\n"
        "    mv.Run\r\n"
        "    Print \"Played \" & (mv.FramesDisplayed > 5) & \" \" & mv.Status\r\n";
    for (const char* name : {"short-sound.mkv", "short-sound.mov"})
    {
        SCOPED_TRACE(name);
        const fs::path movie = MakeMovieWithSound(t.Path() / name, "color=c=black:s=64x32:r=10:d=3",
                                                  "\"aevalsrc='0.5*sin(2*PI*440*t)':s=48000:d=1\"", "-t 3");
        const std::string design = std::string("Sub Main()\r\n") + e2e::OpenDisplayLines() + kOpenSoundLines +
                                   "    Dim mv As New MovieDisplay\r\n"
                                   "    mv.Name = \"Movie\"\r\n"
                                   "    Set mv.DisplayDevice = d\r\n"
                                   "    mv.Filename = \"" +
                                   movie.string() +
                                   "\"\r\n"
                                   "    mv.StopAfter = False\r\n" + pastTheSound +
                                   "    mv.StartPosition = \"00:00:09.000\"\r\n"
                                   "    On Error Resume Next\r\n"
                                   "    mv.Load\r\n"
                                   "    Print \"Past its end: \" & Err.Number\r\n"
                                   "End Sub\r\n";
        std::string output;
        ASSERT_EQ(RunWithSound(t.Path(), design, output), 0) << output;
        EXPECT_NE(output.find("Played True 0\n"), std::string::npos) << output;
        // Through the graph the sound's own end, not the movie's, tells
        // that it is over.
        if (fs::path(name).extension() == ".mov")
        {
            EXPECT_NE(output.find("its sound track ends before it"), std::string::npos) << output;
        }
        EXPECT_NE(output.find("Past its end: 11094\n"), std::string::npos) << output;
    }
}

// A still picture with its narration: one picture lasting as long as the
// sound, or one picture of a frame's length before a longer sound, is
// shown until the sound ends, and the sound is heard whole. The movie
// ended at its only picture before its sound had started, silently. (The
// media graph's QuickTime demuxer gives no video track of a single
// picture, so only the first is played in both players.)
TEST(VisualKitScriptRun, AStillPictureWithItsSoundIsShownWhileTheSoundPlays)
{
    e2e::TempFolder t;
    MapMovToTheMediaGraph(t.Path());
    const std::string tone = "\"sine=frequency=440:sample_rate=48000:duration=2\"";
    const fs::path stills[] = {
        MakeMovieWithSound(t.Path() / "still.mkv", "color=c=white:s=64x32:r=0.5:d=2", tone),
        MakeMovieWithSound(t.Path() / "still.mov", "color=c=white:s=64x32:r=0.5:d=2", tone),
        MakeMovieWithSound(t.Path() / "one-picture.mkv", "color=c=white:s=64x32:r=25:d=0.04", tone),
    };
    for (const fs::path& movie : stills)
    {
        SCOPED_TRACE(movie.filename().string());
        fs::remove(t.Path() / "out.wav");
        const std::string design = std::string("Sub Main()\r\n") + e2e::OpenDisplayLines() + kOpenSoundLines +
                                   kMovieAt300By200 + "    mv.Filename = \"" + movie.string() +
                                   "\"\r\n"
                                   "    mv.StopAfter = False\r\n"
                                   "    mv.Load\r\n"
                                   "    mv.Duration = 3000\r\n"
                                   "    mv.Run\r\n"
                                   "    Print \"Shown \" & mv.FramesDisplayed & \" \" & mv.Status\r\n"
                                   "    Sleep 200\r\n"
                                   "End Sub\r\n";
        std::string output;
        ASSERT_EQ(RunWithSound(t.Path(), design, output), 0) << output;
        EXPECT_NE(output.find("Shown 1 0\n"), std::string::npos) << output;
        // 2 s of a tone at 48 kHz in two channels: three quarters of a
        // sine's samples lie above a quarter of its peak (4096).
        EXPECT_GE(LoudSamples(t.Path() / "out.wav", 1000), 2u * 48000 * 2 * 7 / 10) << output;
    }
}

// Writing a movie display's current position from a script moves its
// picture, in either player: the run shows the movie from the written
// position on. The codec map of the run gives ".mov" to the media graph.
TEST(VisualKitScriptRun, AMovieDisplaysCurrentPositionMovesThePictureInEitherPlayer)
{
    e2e::TempFolder t;
    const fs::path movie = MakeNumberedMovie(t.Path(), 20, "25");
    const fs::path graphMovie = t.Path() / "numbers.mov";
    fs::copy_file(movie, graphMovie);
    EnvironmentVariable dataHome("XDG_DATA_HOME");
    dataHome.Set((t.Path() / "data").c_str());
    fs::create_directories(CZvkGraphBuilder::GetConfigurationFolder());
    std::ofstream(CZvkGraphBuilder::GetCodecMapPath())
        << "<CodecMap><Extensions><Extension><When>.mov</When><Use>"
        << CanonicalGuidText(mediagraph::FactoryClassId("filesrc"))
        << "</Use></Extension></Extensions></CodecMap>";
    for (const fs::path& file : {movie, graphMovie})
    {
        SCOPED_TRACE(file.filename().string());
        fs::remove_all(t.Path() / "frames");
        const std::string design = std::string("Sub Main()\r\n") + e2e::OpenDisplayLines() +
                                   kMovieAt300By200 + "    mv.Filename = \"" + file.string() +
                                   "\"\r\n"
                                   "    mv.EndMovieAction = 0\r\n"
                                   "    mv.Load\r\n"
                                   "    mv.CurrentPosition.MilliSeconds = 400\r\n"
                                   "    Print \"Moved \" & mv.CurrentPosition.FrameTime\r\n"
                                   "    mv.Duration = 1000\r\n"
                                   "    mv.Run\r\n"
                                   "    Print \"Played \" & mv.FramesDisplayed & \" \" & mv.FramesDropped\r\n"
                                   "End Sub\r\n";
        std::string output;
        ASSERT_EQ(RunWithFrames(t.Path(), design, output), 0) << output;
        EXPECT_NE(output.find("Moved 00:00:00.400\n"), std::string::npos) << output;
        EXPECT_NE(output.find("Played 10 0\n"), std::string::npos) << output;
        // The dark screen before the movie reads as 0.
        std::vector<int32_t> seen;
        for (int32_t n : NumbersInFrames(t.Path() / "frames", 300, 216, 640, 480))
            if (n > 0 && (seen.empty() || seen.back() != n))
                seen.push_back(n);
        std::vector<int32_t> from;
        for (int32_t n = 10; n < 20; ++n)
            from.push_back(n);
        EXPECT_EQ(seen, from);
        // Which player it was: FFmpeg's load report names its own pseudo-filter.
        std::ifstream in(file.string() + "-VideoLoadReport.xml");
        const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(report.empty());
        EXPECT_EQ(report.find("{777B09FE-3980-4F01-BD77-F7F9A08A9594}") == std::string::npos,
                  file == graphMovie);
    }
}

namespace
{
// A script that sets FFmpeg's switches in its context and plays the movie
// in a movie display, in virtual time.
std::string DiagnosedMovieDesign(const fs::path& movie, const char* hide, const char* dump)
{
    return std::string("Dim c As Context\r\n"
                       "Sub Main()\r\n"
                       "    Set c = New Context\r\n"
                       "    c.PushNewFrame\r\n"
                       "    c.SetAttrib \"FFmpeg.HideWarnings\", \"") +
           hide +
           "\"\r\n"
           "    c.SetAttrib \"FFmpeg.Video.show_packets\", \"" +
           dump +
           "\"\r\n"
           "    c.SetAttrib \"FFmpeg.Video.show_frames\", \"" +
           dump + "\"\r\n" + e2e::OpenDisplayLines() +
           "    Dim mv As New MovieDisplay\r\n"
           "    mv.Name = \"Movie\"\r\n"
           "    Set mv.DisplayDevice = d\r\n"
           "    mv.Filename = \"" +
           movie.string() +
           "\"\r\n"
           "    mv.Load\r\n"
           "    mv.Duration = 1500\r\n"
           "    mv.Run\r\n"
           "    Print \"Done \" & mv.FramesDisplayed\r\n"
           "End Sub\r\n";
}
} // namespace

// FFmpeg's diagnostics of a movie, switched by the script's context: every
// packet and picture printed (the first packet's numbers as ffprobe reads
// them), and the decoding warnings of a damaged movie, which
// "FFmpeg.HideWarnings" hides; the faults reach the load report either way.
TEST(VisualKitScriptRun, FFmpegPrintsAMoviesPacketsFramesAndWarningsAsAsked)
{
    e2e::TempFolder t;
    const fs::path movie = MakeNumberedMovie(t.Path(), 25, "25");
    std::string output;
    ASSERT_EQ(RunWithFrames(t.Path(), DiagnosedMovieDesign(movie, "0", "1"), output), 0) << output;
    EXPECT_NE(output.find("Done 2"), std::string::npos) << output;
    const size_t packet = output.find("[PACKET]\ncodec_type video\nstream_index 0\npts ");
    ASSERT_NE(packet, std::string::npos) << output;
    const std::string block = output.substr(packet, output.find("[/PACKET]", packet) - packet);
    EXPECT_NE(block.find("\nsize " + e2e::FirstPacketField(movie, "size") + "\npos " +
                         e2e::FirstPacketField(movie, "pos") + "\nflags 1\n"),
              std::string::npos)
        << block;
    // Each picture is printed as the next one arrives, as the picture
    // before it: the first block describes the still empty one.
    const size_t empty = output.find("[FRAME]\n");
    ASSERT_NE(empty, std::string::npos) << output;
    const std::string first = output.substr(empty, output.find("[/FRAME]", empty) - empty);
    EXPECT_NE(first.find("\nwidth 0\nheight 0\npix_fmt -1\n"), std::string::npos) << first;
    const size_t frame = output.find("[FRAME]\ncodec_type video\nstream_index 0\nkey_frame 1\n", empty + 1);
    ASSERT_NE(frame, std::string::npos) << output;
    EXPECT_NE(output.find("\nwidth 64\nheight 32\npix_fmt 0\npict_type I\n", frame), std::string::npos)
        << output;
    EXPECT_EQ(output.find("Bad decode"), std::string::npos) << "a sound movie decodes without faults";

    // A damaged movie, whose pictures from its second key picture on the
    // decoder refuses, warns of each, unless the warnings are hidden;
    // either way its load report counts them.
    const std::string keyed = movietest::MakeMovie({"warn.webm", "libvpx", "25", 20, 64, 32, "-g 5"});
    ASSERT_FALSE(keyed.empty());
    const fs::path damaged = movietest::HugeKeyPictureCopy(keyed, 2);
    ASSERT_EQ(RunWithFrames(t.Path(), DiagnosedMovieDesign(damaged, "0", "0"), output), 0) << output;
    EXPECT_NE(output.find("Bad decode ("), std::string::npos) << output;
    EXPECT_NE(output.find("), skipping video frame\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("[PACKET]"), std::string::npos) << "no dump unless asked";
    XmlDocument report;
    ASSERT_TRUE(report.LoadFile(damaged.string() + "-VideoLoadReport.xml"));
    const int32_t counted = PersistXML_GetLong(report.AsNode(), "MediaFile/Reports/Report/NumWarnings", -1);
    EXPECT_GT(counted, 0);
    fs::remove(damaged.string() + "-VideoLoadReport.xml");
    ASSERT_EQ(RunWithFrames(t.Path(), DiagnosedMovieDesign(damaged, "1", "0"), output), 0) << output;
    EXPECT_EQ(output.find("Bad decode"), std::string::npos) << output;
    ASSERT_TRUE(report.LoadFile(damaged.string() + "-VideoLoadReport.xml"));
    EXPECT_EQ(PersistXML_GetLong(report.AsNode(), "MediaFile/Reports/Report/NumWarnings", -1), counted);
}

// The researcher's page shows a script that prints a movie's packets and
// pictures: it runs as shown, beside its movie, and prints them.
TEST(VisualKitScriptRun, TheResearchersDiagnosticsScriptRunsAsShown)
{
    const std::string page = e2e::ReadFile(fs::path(DOCS_DIR) / "researcher.md");
    const size_t begin = page.find("    Dim c As Context\n    Sub Main()\n        Set c = New Context\n");
    ASSERT_NE(begin, std::string::npos);
    const size_t end = page.find("\n    End Sub\n", begin);
    ASSERT_NE(end, std::string::npos);
    std::string design;
    for (size_t at = begin; at < end + 12;)
    {
        const size_t next = page.find('\n', at);
        design += page.substr(at + 4, next - at - 4) + "\r\n";
        at = next + 1;
    }
    e2e::TempFolder t;
    fs::copy_file(MakeNumberedMovie(t.Path(), 25, "25"), t.Path() / "movie.mp4");
    e2e::WriteFile(t.Path() / "script.qzs", e2e::Sectioned(design));
    std::string output;
    ASSERT_EQ(e2e::RunCommand("cd " + e2e::Quote(t.Path()) + " && TESSALY_DISPLAY_BLANK=virtual " +
                                  e2e::Quote(kBin / "tessaly-run") + " script.qzs",
                              output),
              0)
        << design << output;
    EXPECT_NE(output.find("[PACKET]\ncodec_type video\n"), std::string::npos) << output;
    EXPECT_NE(output.find("[FRAME]\ncodec_type video\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Shown 25, dropped 0"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(t.Path() / "movie.mp4-VideoLoadReport.xml"));
}

namespace
{
// A movie of 25 numbered pictures a second for three seconds whose sound is
// noise (the same in both channels): where a stretch of it lies in the
// movie is found by cross-correlation with ffmpeg's own decoding.
fs::path MakeNoiseMovie(const fs::path& path, int seconds = 3)
{
    const std::string d = std::to_string(seconds);
    return MakeMovieWithSound(path, "color=c=black:s=64x32:r=25:d=" + d,
                              "anoisesrc=color=white:amplitude=0.5:seed=7:sample_rate=48000:duration=" + d,
                              "-vf \"geq=lum='if(lt(X,64),255*mod(trunc(N/pow(2,trunc(X/8))),2),64)':cb=128:"
                              "cr=128,format=yuv420p\"");
}

// The left channel of a 16-bit WAV file and its sample rate.
std::vector<int16_t> WavLeftChannel(const fs::path& path, int32_t& rate)
{
    const std::string wav = e2e::ReadFile(path);
    std::vector<int16_t> left;
    rate = 0;
    int32_t channels = 0;
    for (size_t at = 12; at + 8 <= wav.size();)
    {
        uint32_t size = 0;
        std::memcpy(&size, wav.data() + at + 4, 4);
        const std::string id = wav.substr(at, 4);
        if (id == "fmt " && at + 16 <= wav.size())
        {
            uint16_t count = 0;
            std::memcpy(&count, wav.data() + at + 10, 2);
            std::memcpy(&rate, wav.data() + at + 12, 4);
            channels = count;
        }
        else if (id == "data" && channels > 0)
        {
            const size_t end = std::min<size_t>(wav.size(), at + 8 + size);
            for (size_t s = at + 8; s + 2 * channels <= end; s += 2 * channels)
            {
                int16_t sample;
                std::memcpy(&sample, wav.data() + s, 2);
                left.push_back(sample);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return left;
}

// Where in the movie (milliseconds) the sound heard first lies: the
// stretch after the first loud sample of the output, placed by
// cross-correlation with ffmpeg's decoding at the output's rate; -1 when
// nothing was heard.
double HeardSoundStartMs(const fs::path& movie, const fs::path& heard)
{
    int32_t rate = 0;
    const std::vector<int16_t> out = WavLeftChannel(heard, rate);
    size_t onset = 0;
    while (onset < out.size() && std::abs(out[onset]) < 3000)
        ++onset;
    constexpr size_t kWindow = 512;
    if (rate <= 0 || onset + kWindow > out.size())
        return -1;
    const fs::path raw = heard.parent_path() / "reference.raw";
    std::string output;
    EXPECT_EQ(e2e::RunCommand("ffmpeg -nostdin -loglevel error -y -i " + e2e::Quote(movie) +
                                  " -vn -ac 1 -ar " + std::to_string(rate) + " -f s16le " + e2e::Quote(raw),
                              output),
              0)
        << output;
    const std::string bytes = e2e::ReadFile(raw);
    std::vector<int16_t> reference(bytes.size() / 2);
    std::memcpy(reference.data(), bytes.data(), reference.size() * 2);
    // Starts of noise a few samples apart hardly correlate: the peak is sharp.
    double best = 0;
    size_t bestLag = 0;
    for (size_t lag = 0; lag + kWindow <= reference.size(); ++lag)
    {
        double sum = 0;
        for (size_t k = 0; k < kWindow; ++k)
            sum += static_cast<double>(out[onset + k]) * reference[lag + k];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return 1000.0 * static_cast<double>(bestLag) / rate;
}

// Runs the design with its frames as images and its sound in out.wav, on
// the virtual or the simulated blank.
int RunWithFramesAndSound(const fs::path& folder, const std::string& design, const std::string& blank,
                          std::string& output)
{
    e2e::WriteFile(folder / "script.qzs", e2e::Sectioned(design));
    return e2e::RunCommand(
        WavSoundOutput(folder) + "TESSALY_DISPLAY_BLANK=" + blank +
            " TESSALY_DISPLAY_FRAMES=all TESSALY_DISPLAY_FRAMES_FOLDER=" + e2e::Quote(folder / "frames") +
            " " + e2e::Quote(kBin / "tessaly-run") + " " + e2e::Quote(folder / "script.qzs"),
        output);
}

} // namespace

// A movie positioned before it runs, by its start position or by writing
// its current position while it stands, starts its picture and its sound
// together at that position, in either player and on either clock: the
// first picture shown is the one at the position, no earlier picture
// flashes by, none is counted as dropped, and the first sound heard is the
// movie's sound at the same place.
TEST(VisualKitScriptRun, AMoviePositionedBeforeItRunsStartsPictureAndSoundThere)
{
    e2e::TempFolder t;
    MapMovToTheMediaGraph(t.Path());
    const fs::path ffmpegMovie = MakeNoiseMovie(t.Path() / "noise.mkv");
    const fs::path graphMovie = MakeNoiseMovie(t.Path() / "noise.mov");
    // Longer than what a movie's sound reads ahead at its load.
    const fs::path longMovie = MakeNoiseMovie(t.Path() / "long.mkv", 10);
    const fs::path longGraphMovie = MakeNoiseMovie(t.Path() / "long.mov", 10);
    struct Case
    {
        fs::path movie;
        const char* blank;
        const char* before; // script lines before the load
        const char* after;  // and after it
        int32_t firstPicture;
    };
    const Case cases[] = {
        {ffmpegMovie, "virtual", "    mv.StartPosition = \"00:00:02.040\"\r\n", "", 51},
        {ffmpegMovie, "simulated", "    mv.StartPosition = \"00:00:02.040\"\r\n", "", 51},
        {ffmpegMovie, "virtual", "", "    mv.CurrentPosition.MilliSeconds = 1200\r\n", 30},
        {ffmpegMovie, "simulated", "", "    mv.CurrentPosition.MilliSeconds = 1200\r\n", 30},
        {graphMovie, "virtual", "    mv.StartPosition = \"00:00:02.040\"\r\n", "", 51},
        {graphMovie, "virtual", "", "    mv.CurrentPosition.MilliSeconds = 1200\r\n", 30},
        {graphMovie, "simulated", "", "    mv.CurrentPosition.MilliSeconds = 1200\r\n", 30},
        // Rewound to the start while it stands: the sound of the graph's
        // movie ran 3 s ahead (4 s after a 1 s start position).
        {longMovie, "virtual", "", "    mv.CurrentPosition.MilliSeconds = 0\r\n", 0},
        {longMovie, "virtual", "    mv.StartPosition = \"00:00:01.000\"\r\n",
         "    mv.CurrentPosition.MilliSeconds = 0\r\n", 0},
        {longGraphMovie, "virtual", "", "    mv.CurrentPosition.MilliSeconds = 0\r\n", 0},
        {longGraphMovie, "virtual", "    mv.StartPosition = \"00:00:01.000\"\r\n",
         "    mv.CurrentPosition.MilliSeconds = 0\r\n", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.movie.filename().string() + " " + c.blank + " " + c.before + c.after);
        fs::remove_all(t.Path() / "frames");
        fs::remove(t.Path() / "out.wav");
        const std::string design = std::string("Sub Main()\r\n") + e2e::OpenDisplayLines() + kOpenSoundLines +
                                   kMovieAt300By200 + "    mv.Filename = \"" + c.movie.string() + "\"\r\n" +
                                   c.before + "    mv.Load\r\n" + c.after +
                                   "    mv.Duration = 500\r\n"
                                   "    mv.Run\r\n"
                                   "    Print \"Played \" & mv.FramesDisplayed & \" dropped \" & "
                                   "mv.FramesDropped\r\n"
                                   "    mv.Stop\r\n"
                                   "End Sub\r\n";
        std::string output;
        ASSERT_EQ(RunWithFramesAndSound(t.Path(), design, c.blank, output), 0) << output;
        std::vector<int32_t> seen;
        for (int32_t n : NumbersInFrames(t.Path() / "frames", 300, 216, 640, 480))
            if (n > 0 && (seen.empty() || seen.back() != n))
                seen.push_back(n);
        ASSERT_FALSE(seen.empty()) << output;
        // Picture 0 is black: the first one read is picture 1.
        EXPECT_EQ(seen.front(), std::max(c.firstPicture, 1)) << ::testing::PrintToString(seen);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << ::testing::PrintToString(seen);
        if (std::string(c.blank) == "virtual")
        {
            EXPECT_NE(output.find(" dropped 0\n"), std::string::npos) << output;
        }
        const double heard = HeardSoundStartMs(c.movie, t.Path() / "out.wav");
        EXPECT_NEAR(heard, c.firstPicture * 40.0, 50.0) << output;
        // Which player it was: FFmpeg's load report names its own pseudo-filter.
        const std::string report = e2e::ReadFile(c.movie.string() + "-VideoLoadReport.xml");
        EXPECT_EQ(report.find("{777B09FE-3980-4F01-BD77-F7F9A08A9594}") == std::string::npos,
                  c.movie.extension() == ".mov");
    }
}

// The errors a movie's load and start give a script, each with its own
// text: a start past the movie's end names that cause in either player; a
// media-graph movie told to stop before it starts refuses to load; a movie
// started before it was loaded names the calls to make with its type's
// name. A movie named in the resources folder as images and sounds are
// ("@Resources\..."), loads and plays.
TEST(VisualKitScriptRun, AMoviesLoadAndStartErrorsReachTheScriptWithTheirTexts)
{
    e2e::TempFolder t;
    MapMovToTheMediaGraph(t.Path());
    const fs::path movie = MakeNumberedMovie(t.Path(), 20, "25");
    const fs::path graphMovie = t.Path() / "numbers.mov";
    fs::copy_file(movie, graphMovie);
    const fs::path resources = kBin.parent_path() / "Resources";
    fs::create_directories(resources);
    const std::string resourceName = "movie-" + std::to_string(::getpid()) + ".mp4";
    fs::copy_file(movie, resources / resourceName, fs::copy_options::overwrite_existing);
    struct Removed
    {
        fs::path path;
        ~Removed()
        {
            std::error_code ec;
            fs::remove(path, ec);
        }
    } removed{resources / resourceName};
    // Files the media graph cannot play: an empty one and a text are named
    // (11116, as the FFmpeg player names them), a movie of 4:4:4 pictures
    // fails with 11053 (marker 242) and the debug output says why.
    const fs::path empty = t.Path() / "empty.mov";
    const fs::path text = t.Path() / "text.mov";
    e2e::WriteFile(empty, "");
    e2e::WriteFile(text, "Not a movie at all\n");
    const fs::path full = t.Path() / "full.mov";
    std::string made;
    ASSERT_EQ(e2e::RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=s=64x32:r=25:d=0.4 "
                              "-c:v libx264 -pix_fmt yuv444p " +
                                  e2e::Quote(full),
                              made),
              0)
        << made;

    // Each case loads a movie display (or starts one unloaded) and prints
    // the error it met.
    const auto attempt = [](const std::string& label, const std::string& lines)
    {
        return lines + "    Print \"" + label + " \" & Err.Number & \"|\" & Err.Description & \"|\"\r\n" +
               "    Err.Clear\r\n";
    };
    const auto movieLines =
        [](const std::string& name, const fs::path& file, const std::string& start, const std::string& stop)
    {
        std::string lines = "    Dim " + name + " As New MovieDisplay\r\n    " + name + ".Name = \"" + name +
                            "\"\r\n    Set " + name + ".DisplayDevice = d\r\n    " + name + ".Filename = \"" +
                            file.string() + "\"\r\n";
        if (!start.empty())
            lines += "    " + name + ".StartPosition = \"" + start + "\"\r\n";
        if (!stop.empty())
            lines += "    " + name + ".StopPosition = \"" + stop + "\"\r\n";
        return lines;
    };
    const std::string design =
        std::string("Sub Main()\r\n") + e2e::OpenDisplayLines() + "    On Error Resume Next\r\n" +
        movieLines("PastFFmpeg", movie, "00:00:02.000", "") +
        attempt("PastFFmpeg", "    PastFFmpeg.Load\r\n") +
        movieLines("PastGraph", graphMovie, "00:00:02.000", "") +
        attempt("PastGraph", "    PastGraph.Load\r\n") +
        movieLines("Backwards", graphMovie, "00:00:00.600", "00:00:00.200") +
        attempt("Backwards", "    Backwards.Load\r\n") + movieLines("EmptyFile", empty, "", "") +
        attempt("EmptyFile", "    EmptyFile.Load\r\n") + movieLines("TextFile", text, "", "") +
        attempt("TextFile", "    TextFile.Load\r\n") + movieLines("FullChroma", full, "", "") +
        attempt("FullChroma", "    FullChroma.Load\r\n") +
        "    Dim Unloaded As New MovieDisplay\r\n    Set Unloaded.DisplayDevice = d\r\n" +
        attempt("Unloaded", "    Unloaded.Play\r\n") +
        attempt("Changed", "    Unloaded.Filename = \"" + movie.string() +
                               "\"\r\n    Unloaded.Load\r\n    Unloaded.StartPosition = \"0.1\"\r\n"
                               "    Unloaded.Play\r\n") +
        "    Dim sm As New SlideMovie\r\n" + attempt("Slide", "    sm.Play\r\n") +
        movieLines("Resource", fs::path("@Resources\\" + resourceName), "", "") +
        attempt("Resource", "    Resource.Load\r\n    Resource.Duration = 400\r\n    Resource.Run\r\n") +
        "    Print \"Shown \" & Resource.FramesDisplayed\r\n"
        "End Sub\r\n";
    std::string output;
    ASSERT_EQ(RunWithFramesAndSound(t.Path(), design, "virtual", output), 0) << output;
    const std::string pastEnd = " -- Is the movie position start greater than its duration?|\n";
    EXPECT_NE(output.find("PastFFmpeg 11094|Unable to buffer movie - too many retries - "), std::string::npos)
        << output;
    EXPECT_NE(output.find(pastEnd, output.find("PastFFmpeg ")), std::string::npos) << output;
    EXPECT_NE(output.find("PastGraph 11094|Unable to buffer movie - too many retries - "), std::string::npos)
        << output;
    EXPECT_NE(output.find("Backwards 11092|Start/Stop positions for movie specify nothing to display|\n"),
              std::string::npos)
        << output;
    for (const fs::path& file : {empty, text})
        EXPECT_NE(
            output.find(file.stem().string() == "empty"
                            ? "EmptyFile 11116|The multimedia file is invalid: '" + empty.string() + "'|\n"
                            : "TextFile 11116|The multimedia file is invalid: '" + text.string() + "'|\n"),
            std::string::npos)
            << output;
    EXPECT_NE(
        output.find("FullChroma 11053|An error occurred while attempting to load the movie\nMarker: 242"),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("The media graph cannot show the pictures of '" + full.string() +
                          "' (video/x-raw Y444); the FFmpeg player plays them"),
              std::string::npos)
        << output;
    EXPECT_NE(
        output.find("Unloaded 11108|Movie requires a call to .Load before being played\nThe MovieDisplay "
                    "was stopped which requires a call to MovieDisplay.Load before MovieDisplay.Run or "
                    "MovieDisplay.Play|\n"),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("Changed 11107|Movie requires a call to .Load before being played\nThe "
                          "MovieDisplay.StartPosition property changed which requires a call to "
                          "MovieDisplay.Load before MovieDisplay.Run or MovieDisplay.Play|\n"),
              std::string::npos)
        << output;
    EXPECT_NE(
        output.find("Slide 11108|Movie requires a call to .Load before being played\nThe SlideMovie was "
                    "stopped which requires a call to SlideMovie.Load before SlideMovie.Run or "
                    "SlideMovie.Play|\n"),
        std::string::npos)
        << output;
    const size_t shown = output.find("Resource 0||\nShown ");
    ASSERT_NE(shown, std::string::npos) << output;
    EXPECT_GT(std::atoi(output.c_str() + shown + 19), 5) << output;
}

// A session loads movie after movie with a sound device open: what each
// load took is given back at the next, so the process's memory stays flat.
// The same script runs with few loads and with many; the peak resident size
// of the second lies above the first's by far less than a movie's sound for
// every load added.
TEST(VisualKitScriptRun, LoadingAMovieAgainAndAgainKeepsMemoryFlat)
{
    e2e::TempFolder t;
    const fs::path movie = MakeMovieWithSound(t.Path() / "tone.mkv", "color=c=black:s=64x32:r=25:d=2",
                                              "sine=frequency=440:sample_rate=48000:duration=2");
    // The peak resident size (kB) of a run loading the movie that often.
    const auto peakOfLoads = [&](int32_t loads)
    {
        const std::string design = std::string("Sub Main()\r\n") + e2e::OpenDisplayLines() + kOpenSoundLines +
                                   "    Dim mv As New MovieDisplay\r\n"
                                   "    mv.Name = \"Movie\"\r\n"
                                   "    Set mv.DisplayDevice = d\r\n"
                                   "    mv.Filename = \"" +
                                   movie.string() +
                                   "\"\r\n"
                                   "    Dim i As Long\r\n"
                                   "    For i = 1 To " +
                                   std::to_string(loads) +
                                   "\r\n"
                                   "        mv.Load\r\n"
                                   "    Next\r\n"
                                   "    Print \"Loaded \" & i - 1\r\n"
                                   "End Sub\r\n";
        e2e::WriteFile(t.Path() / "script.qzs", e2e::Sectioned(design));
        // Under the address sanitizer freed memory is held back for a while
        // before it is used again, which would read as growth. On a busy
        // machine the decode and load threads contend for the allocator,
        // which then opens arenas of their own: growth that no load leaves
        // behind, so the run keeps to two.
        std::string output;
        EXPECT_EQ(e2e::RunCommand(WavSoundOutput(t.Path()) +
                                      "MALLOC_ARENA_MAX=2 "
                                      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0\" "
                                      "TESSALY_DISPLAY_BLANK=virtual /usr/bin/time -f \"peak %M kB\" " +
                                      e2e::Quote(kBin / "tessaly-run") + " " +
                                      e2e::Quote(t.Path() / "script.qzs"),
                                  output),
                  0)
            << output;
        EXPECT_NE(output.find("Loaded " + std::to_string(loads) + "\n"), std::string::npos) << output;
        const size_t at = output.rfind("peak ");
        return at == std::string::npos ? -1L : std::atol(output.c_str() + at + 5);
    };
    const long few = peakOfLoads(5);
    const long many = peakOfLoads(45);
    ASSERT_GT(few, 0);
    ASSERT_GT(many, 0);
    // A load of this movie's sound alone takes about 700 kB.
    EXPECT_LT((many - few) / 40, 150) << few << " kB after 5 loads, " << many << " kB after 45";
}

// A variable of a class takes the object at its Set: a device the device
// manager hands out as a Device works through a DisplayDevice variable,
// the feedback display's statistics through a variable of either module's
// Summation, and an object of another class fails at the Set itself, with
// both classes named, leaving the variable as it was.
TEST(VisualKitScriptRun, ObjectVariablesOfAClassTakeTheirObjectAtTheSet)
{
    e2e::TempFolder t;
    const std::string design =
        std::string("Sub Main()\r\n") + kOpenDisplay +
        "    d.FlippingEnabled = True\r\n"
        "    Rte.DeviceManager.Init\r\n"
        "    Dim dd As DisplayDevice\r\n"
        "    Set dd = Rte.DeviceManager.GetDevice(\"Display\")\r\n"
        "    Print \"Display \" & TypeName(dd) & \" \" & dd.XRes & \" \" & (dd Is d)\r\n"
        "    Dim dev As Device\r\n"
        "    Set dev = dd\r\n"
        "    Print \"Device \" & TypeName(dev) & \" \" & dev.Name\r\n"
        "    Dim fb As New FeedbackDisplay\r\n"
        "    Dim r As Summation\r\n"
        "    Set r = fb.RTStats\r\n"
        "    r.AddObservation 250\r\n"
        "    Print \"Summation \" & r.N & \" \" & fb.RTStats.N & \" \" & fb.RTStats.Mean\r\n"
        "    Dim v As VisualKit.Summation\r\n"
        "    Set v = fb.RTStats\r\n"
        "    Print \"VisualKit \" & v.N\r\n"
        "    Dim w As TextDisplay\r\n"
        "    On Error Resume Next\r\n"
        "    Set w = dd\r\n"
        "    Print \"Wrong class \" & Err.Number & \" \" & (w Is Nothing) & \": \" & "
        "Err.Description\r\n"
        "    On Error GoTo 0\r\n"
        "    Set w = Rte.DeviceManager.GetDevice(\"Display\")\r\n"
        "    Print \"not reached\"\r\n"
        "End Sub\r\n";
    const std::string output = RunScript(t.Path(), design, 1);
    for (const char* line : {"Display DisplayDevice 640 True\n", "Device DisplayDevice Display\n",
                             "Summation 1 1 250\n", "VisualKit 1\n",
                             "Wrong class 13 True: Type mismatch: an object of class VisualKit.DisplayDevice "
                             "cannot be set into a "
                             "variable of class VisualKit.TextDisplay\n",
                             "Error line: 31\nError number: 13\nError text: Type mismatch: an object of "
                             "class VisualKit.DisplayDevice cannot "
                             "be set into a variable of class VisualKit.TextDisplay\n"})
        EXPECT_TRUE(e2e::Contains(output, line)) << line << "\n" << output;
    EXPECT_FALSE(e2e::Contains(output, "not reached")) << output;
}

// A parameter of a class takes its object at the call, as a Set does: the
// Device the device manager hands out works through a DisplayDevice
// parameter, by reference (the variable gets back what the procedure left
// there), by value and in a function, Nothing passes, a variable of one
// module's Summation serves a parameter of the other's and keeps its own
// class, and an object of another class fails at the call with both
// classes named.
TEST(VisualKitScriptRun, ParametersOfAClassTakeTheirObjectAtTheCall)
{
    e2e::TempFolder t;
    const std::string design =
        std::string("Sub ByRefDisplay(dd As DisplayDevice)\r\n"
                    "    Print \"ByRef \" & TypeName(dd) & \" \" & dd.XRes\r\n"
                    "End Sub\r\n"
                    "Sub ByValDisplay(ByVal dd As DisplayDevice)\r\n"
                    "    Print \"ByVal \" & TypeName(dd) & \" \" & dd.XRes\r\n"
                    "End Sub\r\n"
                    "Function WidthOf(dd As DisplayDevice) As Long\r\n"
                    "    WidthOf = dd.XRes\r\n"
                    "End Function\r\n"
                    "Sub NoDisplay(dd As DisplayDevice)\r\n"
                    "    Print \"Nothing \" & (dd Is Nothing)\r\n"
                    "End Sub\r\n"
                    "Sub Observe(r As BaseKit.Summation)\r\n"
                    "    r.AddObservation 300\r\n"
                    "End Sub\r\n"
                    "Sub TakeText(w As TextDisplay)\r\n"
                    "    Print \"not reached\"\r\n"
                    "End Sub\r\n"
                    "Sub Main()\r\n") +
        kOpenDisplay +
        "    d.FlippingEnabled = True\r\n"
        "    Rte.DeviceManager.Init\r\n"
        "    Dim dev As Device\r\n"
        "    Set dev = Rte.DeviceManager.GetDevice(\"Display\")\r\n"
        "    ByRefDisplay dev\r\n"
        "    Print \"After \" & TypeName(dev) & \" \" & (dev Is d) & \" \" & dev.Name\r\n"
        "    ByValDisplay Rte.DeviceManager.GetDevice(\"Display\")\r\n"
        "    Print \"Function \" & WidthOf(Rte.DeviceManager.GetDevice(\"Display\"))\r\n"
        "    Dim none As Device\r\n"
        "    NoDisplay none\r\n"
        "    Dim fb As New FeedbackDisplay\r\n"
        "    Dim v As VisualKit.Summation\r\n"
        "    Set v = fb.RTStats\r\n"
        "    Observe v\r\n"
        "    Dim stats(1) As VisualKit.Summation\r\n"
        "    Set stats(1) = fb.RTStats\r\n"
        "    Observe stats(1)\r\n"
        "    Print \"Summation \" & v.N & \" \" & stats(1).N & \" \" & v.Mean\r\n"
        "    On Error Resume Next\r\n"
        "    TakeText dev\r\n"
        "    Print \"Wrong class \" & Err.Number & \": \" & Err.Description\r\n"
        "    On Error GoTo 0\r\n"
        "    TakeText d\r\n"
        "    Print \"not reached\"\r\n"
        "End Sub\r\n";
    const std::string output = RunScript(t.Path(), design, 1);
    const std::string mismatch =
        "Type mismatch: an object of class VisualKit.DisplayDevice cannot be set into a variable of class "
        "VisualKit.TextDisplay\n";
    for (const std::string& line :
         {std::string("ByRef DisplayDevice 640\n"), std::string("After DisplayDevice True Display\n"),
          std::string("ByVal DisplayDevice 640\n"), std::string("Function 640\n"),
          std::string("Nothing True\n"), std::string("Summation 2 2 300\n"), "Wrong class 13: " + mismatch,
          "Error line: 50\nError number: 13\nError text: " + mismatch})
        EXPECT_TRUE(e2e::Contains(output, line)) << line << "\n" << output;
    EXPECT_FALSE(e2e::Contains(output, "not reached")) << output;
}
