// VisualKit's script classes under the real engine through tessaly-run: a
// script opens a display, builds a text display, an image display and a
// slide, sets their properties, runs them on the display's vertical blank,
// reads their timing audit and draws on the display's canvas.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

// A small 24-bit BMP of one colour.
void WriteBmp(const fs::path& path, int32_t width, int32_t height)
{
    const int32_t row = (width * 3 + 3) & ~3;
    const uint32_t pixels = static_cast<uint32_t>(row * height);
    std::vector<uint8_t> b(54 + pixels, 0);
    auto put32 = [&b](size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    put32(34, pixels);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            b[54 + y * row + x * 3 + 2] = 0xFF; // red
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string RunScript(const fs::path& folder, const std::string& design)
{
    e2e::WriteFile(folder / "script.qzs", e2e::Sectioned(design));
    std::string output;
    const int rc =
        e2e::RunCommand(e2e::Quote(kBin / "tessaly-run") + " " + e2e::Quote(folder / "script.qzs"), output);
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
    WriteBmp(t.Path() / "red.bmp", 40, 30);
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
