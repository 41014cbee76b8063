// The slide controls under the real engine through tessaly-run: a slide
// whose definition holds three buttons in a theme from the experiment's
// data section, answered by automatic responses through a button device
// on the mouse, with every script member of the button classes called and
// the buttons' pixels checked in the presented frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "display/controls/tests/run/dialog_text_box.h"
#include "display/controls/tests/run/questionnaire.h"
#include "platform/display/surface.h"
#include "platform/gfx/image_file.h"
#include "sound/tests/run/graph_map.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace
{
// The folder that holds the tessaly-run binary. Every RunCommand below joins "tessaly-run" to it,
// and the media-graph cases also pass it to MapExtensionToGraph. It goes through e2e::Quote
// wherever it enters a shell command, so a folder name with spaces still runs.
const fs::path kControlsRunBin = RUN_BIN_DIR;

// The slide: three buttons in the theme Blue, each with its own text.
std::string SlideSection()
{
    // Builds one button's SlideObject. The name serves as both the object's Name and the Normal
    // style's Text, so the yellow pixels counted later are the button's own name. X comes in as a
    // percentage; Y is fixed at 50% and the size at 200 by 100. The ParentThemeName Blue ties each
    // button to the theme in the second data section, which gives the white six-pixel border and
    // blue fill checked in the frame.
    auto button = [](const char* name, const char* x)
    {
        // The leading std::string makes the whole chain of + a string concatenation. A literal
        // plus the const char* name would otherwise be a pointer plus a pointer, which does not
        // compile.
        return std::string("<SlideObject><TypeName>SlideButton</TypeName><Name>") + name + "</Name><X>" + x +
               "</X><Y>50%</Y><Width>200</Width><Height>100</Height><Theme><ParentThemeName>Blue</"
               "ParentThemeName>"
               "<Styles><Style><Name>Normal</Name><Properties><Property><Name>Text</Name><Value>" +
               name + "</Value></Property></Properties></Style></Styles></Theme></SlideObject>";
    };
    // Holds two data sections. The first holds the slide "Choose" under the GUID that the script
    // also assigns to sl.Guid before LoadProperties. Its Duration of -1 keeps the slide up until a
    // response ends it, so the script sets AutoResponseTimeLimitWhenInfinite. The second is the
    // experiment object, whose theme manager defines Blue with a Normal style only. The Theme
    // output line still reads border width 6 from Hover and the white border colour from
    // CheckedFixated.
    return "  <DataSection Guid=\"{5A0C1B11-0001-4C1E-9A52-5D1E7F0000AA}\">\r\n"
           "    <ComposaItem><Name>Choose</Name><ObjectData><Duration>-1</Duration><OnsetSync>1</OnsetSync>"
           "<SlideStates><SlideState><Name>Default</Name><BackColor>black</BackColor><SlideObjects>" +
           button("Left", "25%") + button("Middle", "50%") + button("Right", "75%") +
           "</SlideObjects></SlideState></SlideStates></ObjectData></ComposaItem>\r\n"
           "  </DataSection>\r\n"
           "  <DataSection Guid=\"{D1CEAC34-EA7F-48b9-943D-C34DD79F3AF3}\">\r\n"
           "    <ExperimentObject><SlideButtonThemeManager><Themes><Theme><Name>Blue</Name><Styles><Style>"
           "<Name>Normal</Name><Properties>"
           "<Property><Name>BackColor</Name><Value>blue</Value></Property>"
           "<Property><Name>BorderWidth</Name><Value>6</Value></Property>"
           "<Property><Name>BorderColor</Name><Value>white</Value></Property>"
           "<Property><Name>TextColor</Name><Value>yellow</Value></Property>"
           "</Properties></Style></Styles></Theme></Themes></SlideButtonThemeManager></ExperimentObject>\r\n"
           "  </DataSection>\r\n";
}

// Wraps the design with e2e::Sectioned, then puts the slide and theme sections in front of the
// closing DataSections tag. ReplaceEvery inserts them before each occurrence, so the sections
// appear once only while Sectioned writes that tag once.
std::string WithSections(const std::string& design)
{
    std::string script = e2e::Sectioned(design);
    e2e::ReplaceEvery(script, "</DataSections>", SlideSection() + "</DataSections>");
    return script;
}

// Sets every style property to a value of its kind and prints it back
// after the theme's update.
std::string StyleLines()
{
    // Lists the properties that take a number. Each is set to 1 and read back, so the expected
    // Style line starts with 28 ones, in this array's order, before the text values.
    const char* longs[] = {"BorderColor",      "BorderWidth",      "BackColor",       "PaddingLeft",
                           "PaddingRight",     "PaddingTop",       "PaddingBottom",   "TextColor",
                           "FontBold",         "FontItalic",       "FontUnderline",   "FontStrikeout",
                           "ImgMirrorX",       "ImgMirrorY",       "ImgStretch",      "ImgUseColorKey",
                           "IconWrapContentX", "IconWrapContentY", "IconUseColorKey", "IconColorKey",
                           "BackBorderLeft",   "BackBorderRight",  "BackBorderTop",   "BackBorderBottom",
                           "BackUseColorKey",  "BackColorKey",     "MaskColorKey",    "ImgColorKey"};
    // Lists the properties that take text, each with the value it is given. The expected Style
    // line shows what comes back: keywords are capitalised ("transparent" as Transparent, "fit" as
    // Fit, "right" as Right), and percentages and plain numbers stay as written. The FontSize
    // "12.25" reads back as 12.5.
    const std::pair<const char*, const char*> texts[] = {
        {"BackStyle", "transparent"}, {"Text", "Go"},
        {"TextAlignX", "right"},      {"TextAlignY", "top"},
        {"FontName", "DejaVu Sans"},  {"FontSize", "12.25"},
        {"ImgFilename", "a.png"},     {"ImgAlignX", "left"},
        {"ImgAlignY", "bottom"},      {"ImgStretchMode", "fit"},
        {"IconFilename", "i.png"},    {"IconWidth", "25%"},
        {"IconHeight", "40"},         {"IconAlignX", "right"},
        {"IconAlignY", "top"},        {"IconMarginX", "12.5%"},
        {"IconMarginY", "3"},         {"IconStretchMode", "fill"},
        {"BackFilename", "b.png"},    {"MaskFilename", "m.png"}};
    // Builds both scripts in the same pass over the arrays, so the printed values line up with the
    // order in which the properties were set.
    std::string set;
    // s starts with the label "Style" that begins the expected output line; each property then
    // adds a space and its value.
    std::string get = "    s = \"Style\"\r\n";
    for (const char* p : longs)
    {
        // st is the Hover style of the script-made button's theme, set just before these lines
        // with CSlideButtonStyle(th.Hover), so every assignment lands in that one style.
        set += std::string("    st.") + p + " = 1\r\n";
        get += std::string("    s = s & \" \" & st.") + p + "\r\n";
    }
    for (const auto& [p, v] : texts)
    {
        // Wraps text values in the script's string quotes. None of them holds a quote itself, so
        // nothing needs escaping.
        set += std::string("    st.") + p + " = \"" + v + "\"\r\n";
        get += std::string("    s = s & \" \" & st.") + p + "\r\n";
    }
    // th.Update comes after all the assignments and before any read, so each value is read from
    // the updated theme. Design turns th.AutoUpdate back on just before these lines.
    return set + "    th.Update\r\n" + get + "    Print s\r\n";
}

// Builds the script the first test runs, with one Print per part, each matched by a line in the
// test's expected list. It opens a 1920 by 1080 display d and the button device b, then reads the
// theme Blue from its data section. It runs the slide three times with automatic responses. Then
// it walks the response data, the display's button collection, a button and theme built in the
// script, and the feedback entries. Next come setters that must raise errors under On Error Resume
// Next, and last the device's remaining members before b is closed.
std::string Design()
{
    // The second argument to MouseButtonDeviceLines holds lines on binfo, which the Device line
    // reads back as 400 900 2500; the Or of Click and Down reads back as 6. In the slide loop,
    // InputMasks.Reset comes before each Add so each run answers one fresh mask. That mask names
    // {Middle} as the correct one of the three, so with AutoResponseCorrectProbability at 100%
    // every trial prints {Middle} with ACC 1.
    return std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(1920, 1080) + "    Dim s As String\r\n" +
           controlsrun::MouseButtonDeviceLines("qzButtonResponseTypeClick Or qzButtonResponseTypeDown",
                                               "    binfo.DblClickTime = 400\r\n"
                                               "    binfo.LongpressTime = 900\r\n"
                                               "    binfo.FixationTime = 2500\r\n") +
           "    Print \"Device \" & b.DblClickTime & \" \" & b.LongpressTime & \" \" & b.FixationTime & \" "
           "\" & "
           "b.ResponseTypes & \" \" & (CButtonDevice(b) Is b)\r\n"
           // ---- the theme from the data section
           "    Dim blue As New SlideButtonTheme\r\n"
           "    blue.Name = \"Blue\"\r\n"
           "    blue.LoadProperties\r\n"
           "    blue.Update\r\n"
           "    Print \"Theme \" & (GetSlideButtonTheme(\"blue\") Is blue) & \" \" & blue.Normal.BackColor & "
           "\" \" & "
           "blue.Hover.BorderWidth & \" \" & blue.CheckedFixated.BorderColor & \" \" & "
           "(CSlideButtonTheme(blue) Is "
           "blue)\r\n"
           // ---- the slide, answered three times
           "    Rte.AutoResponseEnabled = True\r\n"
           "    b.AutoResponseCorrectProbability = \"100%\"\r\n"
           "    b.AutoResponseTimeLimitWhenInfinite = 300\r\n"
           "    Dim sl As New Slide\r\n"
           "    sl.Name = \"Choose\"\r\n"
           "    sl.Guid = \"{5A0C1B11-0001-4C1E-9A52-5D1E7F0000AA}\"\r\n"
           "    sl.LoadProperties\r\n"
           "    Dim mask As InputMask\r\n"
           "    Dim i As Long\r\n"
           "    For i = 1 To 3\r\n"
           "        sl.InputMasks.Reset\r\n"
           "        Set mask = b.CreateInputMask(\"{Left}{Middle}{Right}\", \"{Middle}\", -1, 1, "
           "qzEndResponseActionTerminate, True, \"\", \"\")\r\n"
           "        sl.InputMasks.Add mask\r\n"
           "        sl.Run\r\n"
           "        Print \"Trial \" & i & \" \" & sl.RESP & \" \" & sl.ACC & \" \" & (sl.RT >= 0)\r\n"
           "    Next\r\n"
           // ---- the response data of the last answer
           "    Dim r As ButtonResponseData\r\n"
           "    Set r = CButtonResponseData(mask.Responses.Item(1))\r\n"
           "    Print \"Response \" & r.Button.Name & \" \" & r.InputResponse & \" \" & r.InputKey & \" \" & "
           "r.InputKeys & \" \" & r.StartTime & \" \" & r.EndTime & \" \" & (r.CursorX > 0) & \" \" & "
           "(r.CursorY > 0)\r\n"
           "    Print \"Flags \" & r.IsPress & r.IsDown & r.IsClick & r.IsDblClick & r.IsLongpress & "
           "r.IsHover & "
           "r.IsFixation & r.IsCheck & r.IsSecondaryKey & r.IsInactive & r.IsDisabled\r\n"
           // ---- the display's buttons
           "    Dim bs As SlideButtonCollection\r\n"
           "    Set bs = CSlideButtonCollection(d.Buttons)\r\n"
           "    Print \"Buttons \" & bs.Count & \" \" & bs.Item(1).Name & \" \" & "
           "bs.Item(\"middle\").Name\r\n"
           "    bs.BringToFront bs.Item(\"Left\")\r\n"
           "    Dim o As RteObject\r\n"
           "    Set o = bs.Item(\"Middle\")\r\n"
           "    bs.SendToBack o\r\n"
           "    bs.BringToFront \"right\"\r\n"
           "    Print \"Order \" & bs.Item(1).Name & bs.Item(2).Name & bs.Item(3).Name\r\n"
           "    bs.SendToBack bs.Item(3)\r\n"
           "    bs.SendToBack \"Left\"\r\n"
           "    bs.BringToFront o\r\n"
           "    Print \"Order \" & bs.Item(1).Name & bs.Item(2).Name & bs.Item(3).Name\r\n"
           "    On Error Resume Next\r\n"
           "    bs.BringToFront \"Nobody\"\r\n"
           "    Print \"Missing \" & Err.Number\r\n"
           "    Err.Clear\r\n"
           "    On Error GoTo 0\r\n"
           // ---- a button made by the script
           "    Dim btn As New SlideButton\r\n"
           "    btn.DefaultResponseType = qzButtonResponseTypeDown\r\n"
           "    btn.Enabled = False\r\n"
           "    btn.AutoCheck = True\r\n"
           "    btn.InitialCheck = True\r\n"
           "    btn.CheckGroup = \"G\"\r\n"
           "    btn.Checked = True\r\n"
           "    btn.WordWrap = False\r\n"
           "    btn.Response = \"Go\"\r\n"
           "    btn.TabStop = False\r\n"
           "    btn.SetHover True\r\n"
           "    btn.SetFixated True\r\n"
           "    btn.SetDown True\r\n"
           "    btn.SetDown False\r\n"
           "    Print \"Button \" & btn.DefaultResponseType & \" \" & btn.Enabled & \" \" & btn.AutoCheck & "
           "\" \" & "
           "btn.InitialCheck & \" \" & btn.CheckGroup & \" \" & btn.Checked & \" \" & btn.WordWrap & \" \" & "
           "btn.Response & \" \" & btn.TabStop & \" \" & (btn.Style Is btn.Theme) & \" \" & "
           "(CSlideButton(btn) Is "
           "btn)\r\n"
           "    btn.Load\r\n"
           // ---- a theme and its members
           "    Dim th As SlideButtonTheme\r\n"
           "    Set th = btn.Theme\r\n"
           "    Set th.Parent = blue\r\n"
           "    th.AutoUpdate = False\r\n"
           "    Print \"ThemeMembers \" & th.AutoUpdate & \" \" & (th.Parent Is blue) & \" \" & "
           "(th.GetStyle(\"checkedhover\") Is th.CheckedHover) & \" \" & (th.GetStyle(\"Other\") Is Nothing) "
           "& \" \" & "
           "th.Normal.BackColor & th.Hover.BorderWidth & th.Fixated.BorderWidth & th.Down.BorderWidth & "
           "th.Disabled.BorderWidth & th.Checked.BorderWidth & th.CheckedHover.BorderWidth & "
           "th.CheckedFixated.BorderWidth & th.CheckedDown.BorderWidth & th.CheckedDisabled.BorderWidth\r\n"
           "    th.AutoUpdate = True\r\n"
           "    Dim st As SlideButtonStyle\r\n"
           "    Set st = CSlideButtonStyle(th.Hover)\r\n" +
           StyleLines() +
           // ---- feedback entries
           "    Dim fb As SlideButtonFeedback\r\n"
           "    Set fb = th.Feedback.GetOrAdd(qzButtonResponseTypeClick Or qzButtonResponseTypeDblClick, 0, "
           "0)\r\n"
           "    fb.SoundFilename = \"click.wav\"\r\n"
           "    Print \"Feedback \" & th.Feedback.Count & \" \" & fb.ResponseBase & \" \" & "
           "Hex(fb.ResponseMask) & \" \" & "
           "(th.Feedback.FindMatch(qzButtonResponseTypeClick, 0, 0) Is fb) & \" \" & (th.Feedback.Item(1) Is "
           "fb) & "
           "\" \" & (CSlideButtonFeedbackCollection(th.Feedback) Is th.Feedback)\r\n"
           "    th.Update\r\n"
           "    Print \"Effective \" & th.GetEffectiveFeedback(qzButtonResponseTypeClick Or 1).SoundFilename "
           "& \" \" & "
           "th.GetEffectiveFeedback(qzButtonResponseTypeDblClick, -1).SoundFilename & \" \" & "
           "(th.GetEffectiveFeedback(qzButtonResponseTypeDown) Is Nothing) & \" \" & "
           "(th.GetEffectiveFeedback(qzButtonResponseTypeDown, -1) Is Nothing)\r\n"
           "    Dim nf As New SlideButtonFeedback\r\n"
           "    nf.ResponseBase = 4\r\n"
           "    nf.ResponseMask = 254\r\n"
           "    nf.SoundFilename = \"x.wav\"\r\n"
           "    Print \"NewFeedback \" & nf.ResponseBase & \" \" & nf.ResponseMask & \" [\" & "
           "nf.SoundFilename & \"] \" & "
           "(CSlideButtonFeedback(nf) Is nf)\r\n"
           "    On Error Resume Next\r\n"
           "    Dim bare As New SlideButtonTheme\r\n"
           "    Set fb = bare.Feedback.FindMatch(qzButtonResponseTypeHover, 0, 0)\r\n"
           "    Print \"NoMatch \" & Err.Number\r\n"
           "    Err.Clear\r\n"
           "    Set fb = th.Feedback.Item(\"x\")\r\n"
           "    Print \"NoKey \" & Err.Number\r\n"
           "    Err.Clear\r\n"
           "    Set th.Parent = th\r\n"
           "    Print \"Circular \" & Err.Number\r\n"
           "    Err.Clear\r\n"
           "    b.DblClickTime = 120000\r\n"
           "    Print \"Range \" & Err.Number & \" \" & b.DblClickTime\r\n"
           "    Err.Clear\r\n"
           "    Dim unnamed As New SlideButtonTheme\r\n"
           "    unnamed.LoadProperties\r\n"
           "    Print \"Unnamed \" & Err.Number\r\n"
           "    Err.Clear\r\n"
           "    On Error GoTo 0\r\n"
           // ---- the device's remaining members
           "    Set b.DisplayDevice = d\r\n"
           "    b.DisplayName = \"Display\"\r\n"
           "    b.PrimaryKeys = 3\r\n"
           "    b.SecondaryKeys = 4\r\n"
           "    b.ResponseTypes = 196862\r\n"
           "    b.DblClickTime = 300\r\n"
           "    b.LongpressTime = 800\r\n"
           "    b.FixationTime = 2000\r\n"
           "    b.ShowHover = False\r\n"
           "    b.ShowFixated = False\r\n"
           "    b.ShowDown = False\r\n"
           "    b.UseStartTime = False\r\n"
           "    b.ReservedA = \"a\"\r\n"
           "    b.ReservedB = \"b\"\r\n"
           "    b.ReservedC = \"c\"\r\n"
           "    b.ReservedD = \"d\"\r\n"
           "    Print \"DeviceMembers \" & (b.DisplayDevice Is d) & \" \" & b.DisplayName & \" \" & "
           "b.PrimaryKeys & \" \" & "
           "b.SecondaryKeys & \" \" & b.ResponseTypes & \" \" & b.DblClickTime & \" \" & b.LongpressTime & "
           "\" \" & "
           "b.FixationTime & \" \" & b.ShowHover & b.ShowFixated & b.ShowDown & b.UseStartTime & \" \" & "
           "b.ReservedA & b.ReservedB & b.ReservedC & b.ReservedD & \" \" & (b.ActiveButton Is Nothing) & \" "
           "\" & "
           "(b.HoverButton Is Nothing)\r\n"
           "    b.Close\r\n"
           "    Print \"Closed \" & b.GetState\r\n"
           "End Sub\r\n";
}

// Runs the script in virtual time with the chosen presented frames (every
// one unless told) kept as images in the folder. A test that looks at one
// frame keeps only that one: a full-size image is costly to write.
int RunWithFrames(const fs::path& script, const fs::path& frames, std::string& output,
                  const std::string& choice = "all")
{
    // Passes the display and frame settings as environment assignments in front of the command, so
    // they hold for this one tessaly-run process only. The choice is "all" or a frame number;
    // callers passing "2" then load only monitor1-000002.png. RunCommand returns the command's
    // exit status, which each caller asserts is 0 before reading the output.
    return e2e::RunCommand("TESSALY_DISPLAY_BLANK=virtual TESSALY_DISPLAY_FRAMES=" + choice +
                               " TESSALY_DISPLAY_FRAMES_FOLDER=" + e2e::Quote(frames) + " " +
                               e2e::Quote(kControlsRunBin / "tessaly-run") + " " + e2e::Quote(script),
                           output);
}

// Returns a pixel as 0xRRGGBB, with red in the high byte and no alpha. Every comparison in this
// file relies on that layout: 0xFF0000 for red, 0x0000FF for blue, and the shifts in the yellow
// count.
uint32_t PixelAt(const tessaly::display::Surface& s, int32_t x, int32_t y)
{
    return controlsrun::ScreenPixel(s, x, y);
}

// Runs the design with the data sections added to the script's, in
// virtual time, every frame written to the folder's "frames"; the exit
// status.
int RunDesignWithFrames(const fs::path& folder, const std::string& design, const std::string& sections,
                        std::string& output)
{
    // Does the same insertion as WithSections, but with any sections, then writes script.qzs into
    // the folder. Every frame is kept in the folder's "frames" for FrameImages to read back.
    std::string script = e2e::Sectioned(design);
    e2e::ReplaceEvery(script, "</DataSections>", sections + "</DataSections>");
    e2e::WriteFile(folder / "script.qzs", script);
    return RunWithFrames(folder / "script.qzs", folder / "frames", output);
}

// A run's frame images in the order they were shown.
std::vector<std::shared_ptr<tessaly::display::Surface>> FrameImages(const fs::path& frames)
{
    // Loads monitor1-000001.png, monitor1-000002.png and so on until the first number that cannot
    // be loaded. A run that wrote no frame gives an empty vector, and a gap in the numbering ends
    // the list there.
    std::vector<std::shared_ptr<tessaly::display::Surface>> images;
    for (int i = 1;; ++i)
    {
        // "monitor1-", six digits and ".png" take 19 characters plus the terminator, well within
        // 32.
        char name[32];
        std::snprintf(name, sizeof name, "monitor1-%06d.png", i);
        std::shared_ptr<tessaly::display::Surface> image;
        std::string error;
        // Drops the load's error text: a failed load only marks the end of the sequence.
        if (!tessaly::gfx::LoadImageFile(frames / name, image, error))
            return images;
        images.push_back(image);
    }
}

// Runs the whole script once, then checks its output line by line and its second frame pixel by
// pixel. This ties the display size, the slide's three buttons and the Blue theme to what is
// drawn.
TEST(ControlsRun, AThreeButtonSlideIsAnsweredAndEveryButtonMemberAnswers)
{
    // Gives the script and its frames a folder of their own for this run.
    e2e::TempFolder t;
    e2e::WriteFile(t.Path() / "script.qzs", WithSections(Design()));
    const fs::path frames = t.Path() / "frames";
    std::string output;
    // Writes only frame 2; the pixel checks below load it by that name.
    const int rc = RunWithFrames(t.Path() / "script.qzs", frames, output, "2");
    ASSERT_EQ(rc, 0) << output;
    // Several lines trace through the script. "Buttons 3 Left Middle" shows that Item(1) is Left
    // and that names match whatever their case ("middle"). The Order lines show that Item(1) is
    // the back-most button. From Left Middle Right, BringToFront Left gives Middle Right Left,
    // SendToBack Middle leaves it, and BringToFront right gives Middle Left Right. Then SendToBack
    // Item(3) gives Right Middle Left, SendToBack Left gives Left Right Middle, and BringToFront o
    // leaves it.
    const std::vector<std::string> expected = {
        "Device 400 900 2500 6 True\n",
        "Theme True 16711680 6 16777215 True\n",
        "Trial 1 {Middle} 1 True\n",
        "Trial 2 {Middle} 1 True\n",
        "Trial 3 {Middle} 1 True\n",
        "Response Middle 32 32 -1 0 0 True True\n",
        "Flags TrueFalseTrueFalseFalseFalseFalseFalseFalseFalseFalse\n",
        "Buttons 3 Left Middle\n",
        "Order MiddleLeftRight\n",
        "Order LeftRightMiddle\n",
        "Missing 10039\n",
        "Button 2 False True True G True False Go False True True\n",
        "ThemeMembers False True True True 16711680666666666\n",
        "Style 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 Transparent Go Right Top DejaVu Sans "
        "12.5 a.png Left Bottom Fit i.png 25% 40 Right Top 12.5% 3 Fill b.png m.png\n",
        "Feedback 1 0 F2 True True True\n",
        "Effective click.wav click.wav True True\n",
        "NewFeedback 0 0 [] True\n",
        "NoMatch 10039\n",
        "NoKey 10039\n",
        "Circular 11129\n",
        "Range 11142 400\n",
        "Unnamed 11130\n",
        "DeviceMembers True Display 3 4 196862 300 800 2000 FalseFalseFalseFalse abcd True True\n",
        "Closed 0\n",
    };
    // Looks for each expected line anywhere in the output, newline included, so the list's order
    // is not checked. Each line must still end where an output line ends. "ThemeMembers" ends with
    // blue's BackColor and then a 6 for each of the nine other styles. "Range 11142 400" shows
    // that the rejected DblClickTime of 120000 leaves the earlier 400 in place.
    for (const std::string& line : expected)
        EXPECT_TRUE(e2e::Contains(output, line)) << "missing: " << line << "\n" << output;

    // The first picture of the slide: each button blue inside a white
    // border six pixels wide, on the black state.
    std::shared_ptr<tessaly::display::Surface> image;
    std::string error;
    // ASSERT rather than EXPECT, since every check below reads this image.
    ASSERT_TRUE(tessaly::gfx::LoadImageFile(frames / "monitor1-000002.png", image, error)) << error;
    // The coordinates below assume the 1920-wide display; a frame of another size would put the
    // buttons elsewhere.
    ASSERT_EQ(image->GetWidth(), 1920);
    // 25%, 50% and 75% of 1920. The buttons' Y of 50% on 1080 rows puts their middles on row 540.
    const int32_t centres[] = {480, 960, 1440};
    for (int32_t cx : centres)
    {
        // The buttons are 200 by 100 and centred on their X and Y, so each spans columns cx - 100
        // to cx + 99 and rows 490 to 589.
        const int32_t left = cx - 100;
        const int32_t top = 540 - 50;
        // With BorderWidth 6, the border takes columns left to left + 5, rows top to top + 5, and
        // rows top + 94 to top + 99. left + 6 is the first blue column, and left + 200 is the
        // first column past the button.
        EXPECT_EQ(PixelAt(*image, left + 1, top + 50), 0xFFFFFFu) << cx;   // border
        EXPECT_EQ(PixelAt(*image, left + 5, top + 50), 0xFFFFFFu) << cx;   // border, last column
        EXPECT_EQ(PixelAt(*image, left + 6, top + 20), 0x0000FFu) << cx;   // inside: blue
        EXPECT_EQ(PixelAt(*image, left + 100, top + 3), 0xFFFFFFu) << cx;  // top border
        EXPECT_EQ(PixelAt(*image, left + 100, top + 97), 0xFFFFFFu) << cx; // bottom border
        EXPECT_EQ(PixelAt(*image, left - 1, top + 50), 0x000000u) << cx;   // outside
        EXPECT_EQ(PixelAt(*image, left + 200, top + 50), 0x000000u) << cx; // right edge excluded
        // The name, in yellow, centred in the button.
        int32_t yellow = 0;
        // Scans only the inside of the border, columns left + 6 to left + 193 and rows top + 6 to
        // top + 93, so the white border cannot count.
        for (int32_t y = top + 6; y < top + 94; ++y)
            for (int32_t x = left + 6; x < left + 194; ++x)
            {
                const uint32_t p = PixelAt(*image, x, y);
                // Counts a pixel as yellow when red and green are both above 0xC0 and blue is
                // below 0x60, so near-yellow pixels count as well as 0xFFFF00. White fails the
                // blue test, and the blue fill fails the red one.
                if ((p >> 16) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) < 0x60)
                    ++yellow;
            }
        // More than 50 such pixels: enough to show text was drawn in the text colour, though not
        // which letters.
        EXPECT_GT(yellow, 50) << cx;
    }
}
} // namespace

// ---- the display's dialogs, shown as slides

namespace
{
// A display with a keyboard, a mouse and a button device on both; what
// comes before the button device and after it.
std::string DialogDesign(const std::string& beforeButtons, const std::string& body)
{
    // Builds the script for the dialog tests on a 640 by 480 display. It creates a keyboard k and
    // a mouse m, then runs the lines in beforeButtons, then opens the button device b, taking
    // clicks from both. Lines in beforeButtons run while no button device exists, which the
    // NoButtons check needs. The body runs after b is attached and can use k, m, b and d.
    return std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(640, 480) +
           "    Dim k As New KeyboardDevice\r\n"
           "    k.Name = \"Keyboard\"\r\n"
           "    Dim kinfo As KeyboardDeviceInfo\r\n"
           "    kinfo.CollectionMode = 1\r\n"
           "    k.Open kinfo\r\n"
           "    Dim m As New MouseDevice\r\n"
           "    m.Name = \"Mouse\"\r\n"
           "    Dim minfo As MouseDeviceInfo\r\n"
           "    m.Open minfo\r\n" +
           beforeButtons +
           "    Dim b As New ButtonDevice\r\n"
           "    b.Name = \"Buttons\"\r\n"
           "    Dim binfo As ButtonDeviceInfo\r\n"
           "    binfo.ResponseTypes = qzButtonResponseTypeClick\r\n"
           "    b.Open binfo\r\n"
           "    b.AttachDevice m\r\n"
           "    b.AttachDevice k\r\n" +
           body + "End Sub\r\n";
}

// Compares the first 640 by 480 pixels, the size every design using it opens, and returns at the
// first difference.
bool SameImage(const tessaly::display::Surface& a, const tessaly::display::Surface& b)
{
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            if (PixelAt(a, x, y) != PixelAt(b, x, y))
                return false;
    return true;
}
} // namespace

// The body draws a green rectangle with a yellow pen over the middle of the screen before any
// dialog. The centre pixel then tells a picture frame (green) from a dialog frame (silver or
// white). Its last line reads the canvas back. GetPixel gives the script's colour long, with blue
// in the high byte, so the green centre reads 8000 and the yellow corner FFFF. The frame images
// hold that same yellow as 0xFFFF00.
TEST(ControlsRun, DialogsAreSlidesAnsweredThroughTheButtonsAndTheScreenComesBack)
{
    // Automatic responses answer through the button device only (the
    // keyboard's ESCAPE is off); each dialog stays up a while.
    const std::string body =
        "    Rte.AutoResponseEnabled = True\r\n"
        "    k.AutoResponseEnabled = False\r\n"
        "    b.AutoResponseTimeLimitWhenInfinite = 300\r\n"
        "    b.AutoResponseTimeLimitLowerBound = \"50%\"\r\n"
        "    Dim cnv As Canvas\r\n"
        "    Set cnv = d.Canvas\r\n"
        "    cnv.FillColor = CColor(\"green\")\r\n"
        "    cnv.PenColor = CColor(\"yellow\")\r\n"
        "    cnv.Rectangle 100, 100, 440, 280\r\n"
        "    Print \"Close \" & d.MsgBox(\"Only the close button\", 7)\r\n"
        "    Print \"Close3 \" & d.MsgBox(\"Only the close button\", 23, \"Title\")\r\n"
        "    Print \"Msg \" & d.MsgBox(\"Hello\")\r\n"
        "    d.MsgBox \"Yes or no\", 4\r\n"
        "    d.MsgBox \"Yes or no\", 4, \"Question\"\r\n"
        "    Print \"Answer1 \" & d.AnswerBox(\"Ready?\")\r\n"
        "    Print \"Answer2 \" & d.AnswerBox(\"Ready?\", \"Go\")\r\n"
        "    Print \"Answer3 \" & d.AnswerBox(\"Ready?\", \"Go\", \"Stop\")\r\n"
        "    Print \"Answer4 \" & d.AnswerBox(\"Ready?\", \"A\", \"\", \"C\")\r\n"
        "    Print \"Answer5 \" & d.AnswerBox(\"Ready?\", \"A\", \"B\", \"C\", \"Title\")\r\n"
        "    Print \"Input1 [\" & d.InputBox(\"Name?\") & \"]\"\r\n"
        "    Print \"Input2 [\" & d.InputBox(\"Name?\", \"a b\") & \"]\"\r\n"
        "    Print \"Input3 [\" & d.InputBox(\"Name?\", \"x\", \"Title\") & \"]\"\r\n"
        "    Print \"Ask1 [\" & d.AskBox(\"Name?\") & \"]\"\r\n"
        "    Print \"Ask2 [\" & d.AskBox(\"Name?\", \"q\") & \"]\"\r\n"
        "    Print \"Ask3 [\" & d.AskBox(\"Name?\", \"q\", \"Title\") & \"]\"\r\n"
        "    Print \"After \" & Hex(cnv.GetPixel(320, 240)) & \" \" & Hex(cnv.GetPixel(100, 100))\r\n";
    // Without a button device a dialog cannot be answered: its error, and
    // nothing shown.
    const std::string before = "    On Error Resume Next\r\n"
                               "    d.MsgBox \"Nobody\"\r\n"
                               "    Print \"NoButtons \" & Err.Number & \" \" & Err.Description\r\n"
                               "    Err.Clear\r\n"
                               "    On Error GoTo 0\r\n";
    // The script places beforeButtons ahead of the button device, so the first MsgBox has no
    // device to answer it.
    e2e::TempFolder t;
    e2e::WriteFile(t.Path() / "script.qzs", e2e::Sectioned(DialogDesign(before, body)));
    const fs::path frames = t.Path() / "frames";
    std::string output;
    const int rc = RunWithFrames(t.Path() / "script.qzs", frames, output);
    ASSERT_EQ(rc, 0) << output;
    // The dialog with no button device raises -999 with this description, and the script goes on
    // past it.
    EXPECT_TRUE(e2e::Contains(output, "NoButtons -999 Slide Dialogs require at least one button device\n"))
        << output;
    // With only the close button there is one answer.
    EXPECT_TRUE(e2e::Contains(output, "Close 0\n")) << output;
    // Both calls leave only the close button, whose answer is 0, so each has a single possible
    // value.
    EXPECT_TRUE(e2e::Contains(output, "Close3 0\n")) << output;
    // The others: the close button or one of the captions shown.
    const auto answer = [&](const std::string& label, int most)
    {
        for (int v = 0; v <= most; ++v)
            if (e2e::Contains(output, label + " " + std::to_string(v) + "\n"))
                return true;
        return false;
    };
    EXPECT_TRUE(answer("Msg", 1)) << output;
    EXPECT_TRUE(answer("Answer1", 2)) << output;
    EXPECT_TRUE(answer("Answer2", 1)) << output;
    EXPECT_TRUE(answer("Answer3", 2)) << output;
    EXPECT_TRUE(answer("Answer4", 2)) << output; // the empty caption is left out
    EXPECT_TRUE(answer("Answer5", 3)) << output;
    // OK, Cancel and the close button give the default text; after Clear
    // and OK the box is empty.
    const auto text = [&](const std::string& label, const std::string& dflt)
    { return e2e::Contains(output, label + " [" + dflt + "]\n") || e2e::Contains(output, label + " []\n"); };
    EXPECT_TRUE(text("Input1", "")) << output;
    EXPECT_TRUE(text("Input2", "a b")) << output;
    EXPECT_TRUE(text("Input3", "x")) << output;
    EXPECT_TRUE(text("Ask1", "")) << output;
    EXPECT_TRUE(text("Ask2", "q")) << output;
    EXPECT_TRUE(text("Ask3", "q")) << output;

    // Every frame is either a dialog (silver inside a navy border around the
    // middle) or the picture drawn before the first dialog, pixel for pixel.
    const std::vector<std::shared_ptr<tessaly::display::Surface>> images = FrameImages(frames);
    // More than four frames shows that the picture and some dialogs were presented.
    ASSERT_GT(images.size(), 4u);
    // The screen after the last dialog, as the script reads it back.
    EXPECT_TRUE(e2e::Contains(output, "After 8000 FFFF\n")) << output;
    // Counts white as well as silver, so a frame whose centre falls inside a dialog's text box is
    // also a dialog.
    const auto isDialog = [](uint32_t p) { return p == 0xC0C0C0u || p == 0xFFFFFFu; };
    // Keeps the first frame whose centre is green as the picture every later green frame must
    // match. Each dialog, once answered, must leave the screen exactly as it found it.
    const tessaly::display::Surface* reference = nullptr;
    int dialogs = 0;
    for (size_t i = 0; i < images.size(); ++i)
    {
        const tessaly::display::Surface& image = *images[i];
        const uint32_t centre = PixelAt(image, 320, 240);
        // Any centre colour that is neither green nor a dialog's is passed over.
        if (centre == 0x008000u)
        {
            if (!reference)
            {
                reference = &image;
                EXPECT_EQ(PixelAt(image, 100, 100), 0xFFFF00u); // the rectangle's yellow edge
            }
            else
                EXPECT_TRUE(SameImage(image, *reference)) << "frame " << i + 1;
        }
        else if (isDialog(centre))
        {
            // A dialog frame before any picture frame fails here, so the picture must be presented
            // before the first dialog.
            ASSERT_TRUE(reference) << "frame " << i + 1;
            ++dialogs;
            // The border of the dialog: navy, three pixels wide, somewhere
            // on the way from the middle to the left edge (past a text
            // box's grey frame), the picture around it.
            int32_t x = 320;
            // Walks left from the centre across the dialog's face and any grey 0xA9A9A9 text-box
            // frame, stopping at the first other colour. x > 3 keeps x - 3 on the screen even if
            // the walk reaches the edge.
            while (x > 3 && (isDialog(PixelAt(image, x, 240)) || PixelAt(image, x, 240) == 0xA9A9A9u))
                --x;
            // Where the walk stops, x and x - 2 must be navy and x - 3 green: the border's outer
            // edge with the picture right outside it. This also puts the dialog's left edge inside
            // the green rectangle.
            EXPECT_EQ(PixelAt(image, x, 240), 0x000080u) << i;
            EXPECT_EQ(PixelAt(image, x - 2, 240), 0x000080u) << i;
            EXPECT_EQ(PixelAt(image, x - 3, 240), 0x008000u) << i;
        }
    }
    // Requires at least four frames that showed a dialog.
    EXPECT_GT(dialogs, 3);
}

// Asks one InputBox with the default "abc". The output only needs the Asked line, since the
// answer's length depends on which button the automatic response picks. The 600 ms limit and the
// 100% lower bound are both higher than in the test above.
TEST(ControlsRun, AnInputDialogShowsItsTextAndCaretInTheFrameImages)
{
    // The default text is typed into the box as the dialog begins; the
    // button device answers after a while (the keyboard's ESCAPE is off).
    const std::string body = "    Rte.AutoResponseEnabled = True\r\n"
                             "    k.AutoResponseEnabled = False\r\n"
                             "    b.AutoResponseTimeLimitWhenInfinite = 600\r\n"
                             "    b.AutoResponseTimeLimitLowerBound = \"100%\"\r\n"
                             "    Print \"Asked \" & Len(d.InputBox(\"Name?\", \"abc\", \"Title\")) \r\n";
    e2e::TempFolder t;
    e2e::WriteFile(t.Path() / "script.qzs", e2e::Sectioned(DialogDesign("", body)));
    const fs::path frames = t.Path() / "frames";
    std::string output;
    const int rc = RunWithFrames(t.Path() / "script.qzs", frames, output);
    ASSERT_EQ(rc, 0) << output;
    ASSERT_TRUE(e2e::Contains(output, "Asked ")) << output;
    std::string seen;
    bool shown = false;
    const std::vector<std::shared_ptr<tessaly::display::Surface>> images = FrameImages(frames);
    for (const auto& image : images)
    {
        // ReadTextBox looks for the text box in one frame. It reports whether the box was found,
        // how many text pixels it holds, whether a caret shows, and a text picture of it that seen
        // collects for the failure message.
        const controlsrun::TextBoxLook look = controlsrun::ReadTextBox(*image);
        // One frame with the box, at least 20 text pixels and the caret is enough; the other
        // frames are not checked for it.
        shown = shown || (look.found && look.textPixels >= 20 && look.caret);
        seen += look.picture + "\n";
    }
    EXPECT_TRUE(shown) << "no frame shows the text and the caret in the box:\n" << seen;
    // The run ends with the screen put back as it was before the dialog:
    // the last frame image is the first.
    ASSERT_GE(images.size(), 3u);
    // The first frame, written before the dialog, is the reference: after InputBox returns, the
    // display must be back to exactly that picture.
    EXPECT_TRUE(SameImage(*images.back(), *images.front())) << "the last frame still shows the dialog";
}

// At 40% and 60% of 640 the buttons are centred on x 256 and 384 and are 200 wide. They span 156
// to 355 and 284 to 483, overlapping from 284 to 355. (320, 240) lies in both, on the Y of 50% of
// 480 rows. The Sleep 100 after the run and after each change gives each stacking order time to be
// presented in a frame.
TEST(ControlsRun, AButtonBroughtToTheFrontOrSentToTheBackIsDrawnThereOnTheScreen)
{
    // Two buttons that overlap in the middle of the screen, the blue one
    // defined last and so drawn over the red; the slide ends at its onset
    // and leaves them shown.
    const auto button = [](const char* name, const char* x, const char* colour)
    {
        // Each button sets only its Normal BackColor and has no parent theme, so the colour at the
        // overlap tells which one is on top.
        return std::string("<SlideObject><TypeName>SlideButton</TypeName><Name>") + name + "</Name><X>" + x +
               "</X><Y>50%</Y><Width>200</Width><Height>100</Height><Theme><Styles><Style><Name>Normal</Name>"
               "<Properties><Property><Name>BackColor</Name><Value>" +
               colour + "</Value></Property></Properties></Style></Styles></Theme></SlideObject>";
    };
    // Duration 0 ends the slide at its onset, so sl.Run returns while the buttons stay on the
    // screen and the script can restack them.
    const std::string section =
        "  <DataSection Guid=\"{5A0C1B11-0009-4C1E-9A52-5D1E7F0000AB}\">\r\n"
        "    <ComposaItem><Name>Stack</Name><ObjectData><Duration>0</Duration><OnsetSync>1</OnsetSync>"
        "<SlideStates><SlideState><Name>Default</Name><BackColor>black</BackColor><SlideObjects>" +
        button("Under", "40%", "red") + button("Over", "60%", "blue") +
        "</SlideObjects></SlideState></SlideStates></ObjectData></ComposaItem>\r\n  </DataSection>\r\n";
    // BringToFront gets the name "Under" and SendToBack the object itself; both forms reach the
    // same button.
    const std::string design = std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(640, 480) +
                               "    Dim sl As New Slide\r\n"
                               "    sl.Name = \"Stack\"\r\n"
                               "    sl.Guid = \"{5A0C1B11-0009-4C1E-9A52-5D1E7F0000AB}\"\r\n"
                               "    sl.LoadProperties\r\n"
                               "    sl.Run\r\n"
                               "    Sleep 100\r\n"
                               "    Dim bs As SlideButtonCollection\r\n"
                               "    Set bs = CSlideButtonCollection(d.Buttons)\r\n"
                               "    bs.BringToFront \"Under\"\r\n"
                               "    Sleep 100\r\n"
                               "    bs.SendToBack bs.Item(\"Under\")\r\n"
                               "    Sleep 100\r\n"
                               "End Sub\r\n";
    e2e::TempFolder t;
    const fs::path frames = t.Path() / "frames";
    std::string output;
    // RunDesignWithFrames writes every frame to the folder's "frames".
    ASSERT_EQ(RunDesignWithFrames(t.Path(), design, section, output), 0) << output;
    // Where the two overlap: blue, red once the red one is in front, blue
    // again once it is at the back.
    std::string seen;
    // Records the overlap's colour only when it changes and ignores pixels that are neither red
    // nor blue. "brb" therefore means blue, then red, then blue, each for one or more frames.
    for (const auto& frame : FrameImages(frames))
    {
        const uint32_t p = PixelAt(*frame, 320, 240);
        if (p == 0xFF0000u || p == 0x0000FFu)
            if (seen.empty() || seen.back() != (p == 0xFF0000u ? 'r' : 'b'))
                seen += p == 0xFF0000u ? 'r' : 'b';
    }
    EXPECT_EQ(seen, "brb") << "the overlap's colours in the frames, in order (b blue, r red)";
}

TEST(ControlsRun, AStoppedDialogEndsTheRunAsStoppedByTheUserWithItsFilesKept)
{
    // No automatic responses: the dialog waits until the run is stopped.
    const std::string body = "    Open \"data.txt\" For Output As #1\r\n"
                             "    Print #1, \"trial 1\"\r\n"
                             "    Close #1\r\n"
                             "    Print \"asking\"\r\n"
                             "    Print d.InputBox(\"Name?\", \"anon\")\r\n"
                             "    Print \"never\"\r\n";
    // Uses no automatic responses, so the InputBox can only end by the run being stopped.
    e2e::TempFolder t;
    e2e::WriteFile(t.Path() / "script.qzs", e2e::Sectioned(DialogDesign("", body)));
    // The run is stopped by the host's signal once the dialog is up.
    std::string output;
    // The shell starts tessaly-run in the background from the temp folder, so the relative
    // data.txt is written there. It polls every 0.02 s, at most 500 times, until data.txt holds
    // "trial". It then waits a further second for the dialog, sends SIGTERM and waits for the
    // process. The echoed status and the run's own output from out.txt both end up in output.
    const int rc =
        e2e::RunCommand("cd " + e2e::Quote(t.Path()) + " && (" + e2e::Quote(kControlsRunBin / "tessaly-run") +
                            " script.qzs > out.txt 2>&1 & pid=$!; for i in $(seq 500); do grep -q "
                            "trial data.txt 2>/dev/null && break; sleep 0.02; done; sleep 1; "
                            "kill -TERM $pid; "
                            "wait $pid; echo status=$?) ; cat out.txt",
                        output);
    // This 0 is the status of the whole shell line, which ends with cat. The status of tessaly-run
    // itself is the echoed one.
    ASSERT_EQ(rc, 0) << output;
    // 143 is 128 plus SIGTERM's 15, the status the shell's wait reports for a process ended by
    // that signal.
    EXPECT_TRUE(e2e::Contains(output, "status=143")) << output;
    EXPECT_TRUE(e2e::Contains(output, "Error number: 10004\nError text: Experiment terminated by user\n"))
        << output;
    // "never" prints only if InputBox returns, so its absence shows the stop came while the dialog
    // was waiting.
    EXPECT_FALSE(e2e::Contains(output, "never")) << output;
    // The file was closed before the dialog, so its line, with the CRLF the script's Print #
    // writes, was on disk before the stop.
    EXPECT_EQ(e2e::ReadFile(t.Path() / "data.txt"), "trial 1\r\n");
}

// ---- a questionnaire slide with a choice

// Every member of the choice classes, on the loaded choice and on one the
// script makes.
std::string ChoiceMemberLines()
{
    // Builds the lines for the choice test, run after its two trials, with q as the loaded choice.
    // They rewrite the second of its five items, set and read the font and colour members, and
    // build and read a new choice c. Ten setters that must fail print as one Errors line. Each
    // Print ending in ";" leaves the line open, so the ten Err.Number values join into that single
    // line until the final Print ends it.
    return "    Print \"Choice \" & q.Rows & \" \" & q.Columns & \" \" & q.DisplayOrder & \" \" & q.Layout & "
           "\" \" & "
           "q.SingleSelection & \" \" & q.RESPSource & \" \" & q.AccuracyMode & \" [\" & q.DefaultValue & "
           "\"]\"\r\n"
           "    Print \"Values \" & q.RESP & \" \" & q.Value & \" \" & q.ValueLabel & \" [\" & "
           "q.ValueDataTag & \"] \" & "
           "q.ValueOrdinal & \" \" & q.ACC & \" \" & (q.RT > 0) & \" \" & (q.RTTime > 0) & \" \" & "
           "q.ResponseCount & "
           "\" \" & q.ChangeCount\r\n"
           "    Dim r As SlideChoiceResponse\r\n"
           "    Set r = CSlideChoiceResponse(q.Responses.Item(1))\r\n"
           "    Print \"Response \" & (r.RT > 0) & \" \" & (r.RTTime > 0) & \" \" & r.State & \" \" & "
           "r.Item.Value & \" \" "
           "& (r.Device Is Nothing) & \" \" & (CSlideChoiceResponseCollection(q.Responses) Is "
           "q.Responses)\r\n"
           "    Print \"Label \" & q.Items.Item(5).Label\r\n"
           "    Dim it As SlideChoiceItem\r\n"
           "    Set it = CSlideChoiceItem(q.Items.Item(2))\r\n"
           "    it.Value = \"two\"\r\n"
           "    it.Label = \"Two\"\r\n"
           "    it.DataTag = \"t2\"\r\n"
           "    it.IncludeACC = True\r\n"
           "    Print \"Item \" & it.Value & \" \" & it.Label & \" \" & it.DataTag & \" \" & it.IncludeACC & "
           "\" \" & "
           "it.Ordinal & \" \" & q.Items.Count & \" \" & (CSlideChoiceItemManager(q.Items) Is q.Items)\r\n"
           "    q.ItemColor = RGB(255, 0, 0)\r\n"
           "    q.FontName = \"DejaVu Sans\"\r\n"
           "    q.FontSize = \"14\"\r\n"
           "    q.FontBold = 1\r\n"
           "    q.FontItalic = 1\r\n"
           "    q.FontUnderline = True\r\n"
           "    q.BackColor = RGB(0, 255, 0)\r\n"
           "    q.BackStyle = \"opaque\"\r\n"
           "    q.WordWrap = True\r\n"
           "    Print \"Styles \" & q.ItemColor & \" \" & q.FontName & \" \" & q.FontSize & \" \" & "
           "q.FontBold & \" \" & "
           "q.FontItalic & \" \" & q.FontUnderline & \" \" & q.BackColor & \" \" & q.BackStyle & \" \" & "
           "q.WordWrap & "
           "\" \" & q.ItemsTheme.Name\r\n"
           "    Dim c As New SlideChoice\r\n"
           "    c.Rows = 2\r\n"
           "    c.Columns = 3\r\n"
           "    c.DisplayOrder = qzSlideChoiceDisplayOrderLeftRightTopBottom\r\n"
           "    c.Layout = qzSlideChoiceLayoutTop\r\n"
           "    c.SingleSelection = False\r\n"
           "    c.RESPSource = qzSlideChoiceRESPSourceDataTag\r\n"
           "    c.AccuracyMode = qzSlideChoiceAccuracyModeAll\r\n"
           "    c.DefaultValue = \"1|2\"\r\n"
           "    Set c.ItemsTheme = q.ItemsTheme\r\n"
           "    Print \"New \" & c.Rows & \" \" & c.Columns & \" \" & c.DisplayOrder & \" \" & c.Layout & \" "
           "\" & "
           "c.SingleSelection & \" \" & c.RESPSource & \" \" & c.AccuracyMode & \" \" & c.DefaultValue & \" "
           "\" & "
           "(c.ItemsTheme Is q.ItemsTheme) & \" [\" & c.RESP & \"] \" & c.Items.Count & \" \" & "
           "c.Responses.Count & \" \" "
           "& (CSlideChoice(c) Is c)\r\n"
           "    Dim ic As New SlideChoiceItemCollection\r\n"
           "    ic.Add it\r\n"
           "    Dim rc As New SlideChoiceResponseCollection\r\n"
           "    rc.Add r\r\n"
           "    Print \"Collections \" & (ic.Item(1) Is it) & \" \" & (rc.Item(1) Is r) & \" \" & "
           "(CSlideChoiceItemCollection(ic) Is ic)\r\n"
           "    On Error Resume Next\r\n"
           "    c.Rows = 0\r\n"
           "    Print \"Errors \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    c.Columns = 0\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    c.DisplayOrder = \"\"\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    c.Layout = \"x\"\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    c.AccuracyMode = \"x\"\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    c.RESPSource = \"x\"\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    it.Value = \"a|b\"\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    Dim bare As New SlideChoice\r\n"
           "    bare.ItemColor = 5\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    q.Items.Add it\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    Dim made As SlideChoiceItem\r\n"
           "    Set made = New SlideChoiceItem\r\n"
           "    Print \" \" & Err.Number\r\n"
           "    Err.Clear\r\n"
           "    On Error GoTo 0\r\n";
}

// Builds five items, v1 to v5 with labels 1 to 5. Only item 4 has IncludeACC yes, so with
// AccuracyMode Any only a check of item 4 scores ACC 1. The fifth label and the column count are
// context references. [TopLabel] and [Points]:5 stay unresolved until LoadVaryingProperties, which
// is why the loaded choice reads Columns 1 and the later Label line reads Always.
TEST(ControlsRun, AChoiceFromItsDefinitionIsAnsweredAndTheSlideLogsItsValues)
{
    const std::string item = "<Item><Value>v%d</Value><Label>%d</Label><IncludeACC>%s</IncludeACC></Item>";
    std::string items;
    for (int n = 1; n <= 5; ++n)
    {
        std::string one = item;
        e2e::ReplaceEvery(one, "v%d", "v" + std::to_string(n));
        // "v%d" is replaced first, so "%d" then meets only the label's placeholder.
        e2e::ReplaceEvery(one, "%d", std::to_string(n));
        e2e::ReplaceEvery(one, "%s", n == 4 ? "yes" : "no");
        // The last label and the number of columns come from the context.
        if (n == 5)
            e2e::ReplaceEvery(one, "<Label>5</Label>", "<Label>[TopLabel]</Label>");
        items += one;
    }
    // The InputSource elements take the slide's RESP, ACC and RT from Q1, so sl.RESP in the trials
    // is the choice's value. X and Y at 50%, width 600 and height 60 put the choice across columns
    // 20 to 619 and rows 210 to 269, the area the pixel checks scan.
    const std::string section =
        "  <DataSection Guid=\"{5A0C1B11-0002-4C1E-9A52-5D1E7F0000AB}\">\r\n"
        "    <ComposaItem><Name>Survey</Name><ObjectData><Duration>-1</Duration><OnsetSync>1</OnsetSync>"
        "<InputSourceRESP>Q1</InputSourceRESP><InputSourceACC>Q1</InputSourceACC>"
        "<InputSourceRT>Q1</InputSourceRT>"
        "<SlideStates><SlideState><Name>Default</Name><BackColor>white</BackColor><SlideObjects>"
        "<SlideObject><TypeName>SlideChoice</TypeName><Name>Q1</Name><X>50%</X><Y>50%</Y><Width>600</Width>"
        "<Height>60</Height><Rows>1</Rows><Columns>[Points]:5</Columns><DisplayOrder>LeftRightTopBottom</"
        "DisplayOrder>"
        "<Layout>Left</Layout><RESPSource>Value</RESPSource><AccuracyMode>Any</AccuracyMode>"
        "<ItemsTheme><Theme><Styles><Style><Name>Normal</Name><Properties>"
        "<Property><Name>TextColor</Name><Value>blue</Value></Property>"
        "</Properties></Style></Styles></Theme></ItemsTheme>"
        "<Items>" +
        items +
        "</Items></SlideObject>"
        "</SlideObjects></SlideState></SlideStates></ObjectData></ComposaItem>\r\n"
        "  </DataSection>\r\n";
    // A fresh context frame without Points makes the first LoadVaryingProperties fail with the
    // Unknown line's 11146; once Points and TopLabel are set, the loads in the loop succeed. The
    // mask lists all five checks and names item i + 2 as correct. Trial 1 therefore answers item 3
    // (ACC 0) and trial 2 item 4 (ACC 1).
    const std::string design =
        std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(640, 480) +
        controlsrun::MouseButtonDeviceLines("qzButtonResponseTypeClick Or qzButtonResponseTypeCheck", "") +
        "    Rte.AutoResponseEnabled = True\r\n"
        "    b.AutoResponseCorrectProbability = \"100%\"\r\n"
        "    b.AutoResponseTimeLimitWhenInfinite = 300\r\n"
        "    b.AutoResponseTimeLimitLowerBound = \"50%\"\r\n"
        "    Dim sl As New Slide\r\n"
        "    sl.Name = \"Survey\"\r\n"
        "    sl.Guid = \"{5A0C1B11-0002-4C1E-9A52-5D1E7F0000AB}\"\r\n"
        "    sl.LoadProperties\r\n"
        "    Dim q As SlideChoice\r\n"
        "    Set q = CSlideChoice(sl.States.Item(\"Default\").Objects.Item(\"Q1\"))\r\n"
        "    Print \"Loaded \" & q.Columns & \" \" & q.Items.Count\r\n"
        "    Dim cx As New Context\r\n"
        "    cx.PushNewFrame\r\n"
        "    On Error Resume Next\r\n"
        "    q.LoadVaryingProperties cx\r\n"
        "    Print \"Unknown \" & Err.Number & \" \" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    On Error GoTo 0\r\n"
        "    cx.SetAttrib \"Points\", \"5\"\r\n"
        "    cx.SetAttrib \"TopLabel\", \"Always\"\r\n"
        "    Dim mask As InputMask\r\n"
        "    Dim i As Long\r\n"
        "    For i = 1 To 2\r\n"
        "        q.LoadVaryingProperties cx\r\n"
        "        sl.InputMasks.Reset\r\n"
        "        Set mask = b.CreateInputMask(\"{Q1Item1.Check}{Q1Item2.Check}{Q1Item3.Check}"
        "{Q1Item4.Check}{Q1Item5.Check}\", \"{Q1Item\" & (i + 2) & \".Check}\", -1, 1, "
        "qzEndResponseActionTerminate, True, \"\", \"\")\r\n"
        "        sl.InputMasks.Add mask\r\n"
        "        sl.Run\r\n"
        "        Print \"Trial \" & i & \" [\" & sl.RESP & \"] \" & sl.ACC & \" \" & (sl.RT > 0)\r\n"
        "    Next\r\n" +
        ChoiceMemberLines() + "End Sub\r\n";
    e2e::TempFolder t;
    std::string script = e2e::Sectioned(design);
    e2e::ReplaceEvery(script, "</DataSections>", section + "</DataSections>");
    e2e::WriteFile(t.Path() / "script.qzs", script);
    const fs::path frames = t.Path() / "frames";
    std::string output;
    // Writes only the second frame, the one loaded below.
    const int rc = RunWithFrames(t.Path() / "script.qzs", frames, output, "2");
    ASSERT_EQ(rc, 0) << output;
    // Item 3 (not correct), then item 4 (correct).
    EXPECT_TRUE(e2e::Contains(output, "Trial 1 [v3] 0 True\n")) << output;
    EXPECT_TRUE(e2e::Contains(output, "Trial 2 [v4] 1 True\n")) << output;
    // The Values line comes from the second trial: RESP and Value v4, ValueLabel 4, ValueOrdinal
    // 4, ACC 1, one response and one change. Styles shows RGB(255, 0, 0) and RGB(0, 255, 0) as the
    // colour longs 255 and 65280, and "opaque" read back as Opaque. The items theme is named after
    // the slide, its state and the object. The Errors line holds ChoiceMemberLines' ten codes in
    // order.
    const std::vector<std::string> members = {
        "Loaded 1 5\n",
        "Unknown 11146 The attribute '[Points]' could either not be resolved or is not available at the "
        "current "
        "Context log level\n",
        "Label Always\n",
        "Choice 1 5 LeftRightTopBottom Left True Value Any []\n",
        "Values v4 v4 4 [] 4 1 True True 1 1\n",
        "Response True True 1 v4 True True\n",
        "Item two Two t2 True 2 5 True\n",
        "Styles 255 DejaVu Sans 14 1 1 True 65280 Opaque False SurveyDefaultQ1\n",
        "New 2 3 LeftRightTopBottom Top False DataTag All 1|2 True [] 0 0 True\n",
        "Collections True True True\n",
        "Errors 11134 11135 11136 11137 11138 11139 11147 11132 10030 10069\n",
    };
    // Each member line may stand anywhere in the output.
    for (const std::string& line : members)
        EXPECT_TRUE(e2e::Contains(output, line)) << "missing: " << line << "\n" << output;

    // The first picture: five radio circles in blue on white, one in the
    // left part of each fifth of the choice's 600 pixels.
    std::shared_ptr<tessaly::display::Surface> image;
    std::string error;
    // ASSERT, since every check below reads this image.
    ASSERT_TRUE(tessaly::gfx::LoadImageFile(frames / "monitor1-000002.png", image, error)) << error;
    for (int n = 0; n < 5; ++n)
    {
        // The choice spans columns 20 to 619 in five columns of 120 pixels, so column n starts at
        // 20 + 120n. Within its first 50 pixels and the choice's 60 rows, more than 30 pixels must
        // be exactly the circle's blue.
        const int32_t left = 20 + n * 120;
        int32_t blue = 0;
        for (int32_t y = 210; y < 270; ++y)
            for (int32_t x = left; x < left + 50; ++x)
                if (PixelAt(*image, x, y) == 0x0000FFu)
                    ++blue;
        EXPECT_GT(blue, 30) << n;
        EXPECT_EQ(PixelAt(*image, left + 100, 215), 0xFFFFFFu) << n; // the state's white
    }
}

namespace
{
// Prints every member of the slider s, its ticks, responses and
// collections, then the errors its setters raise.
std::string SliderMemberLines()
{
    // Builds the lines for the slider test, with s as the loaded slider and cx as the test's
    // context. The Slider line shows ValueSnapTo Custom, ValueCustomSnapToUnits 1 and
    // NumberOfDecimals 0. Setting Value to "37.6" therefore snaps to the whole unit 38, and
    // ChangeCount goes from 2 to 3. Setting it to "" leaves 38 and 3. BackStyle " Transparent "
    // reads back trimmed and in lower case. Fourteen failing calls print one Errors line through
    // Prints ending in ";", in call order.
    return "    Print \"Slider \" & s.ValueMin & \" \" & s.ValueMax & \" \" & s.ValueDefault & \" \" & "
           "s.MajorTickUnits & \" \" & s.MinorTickUnits & \" \" & s.ValueSnapTo & \" \" & "
           "s.ValueCustomSnapToUnits & \" \" & s.NumberOfDecimals & \" \" & s.DisplayOrder & \" \" & "
           "s.Layout & \" \" & s.IndicatorType & \" \" & s.TickPosition & \" \" & s.ValuePosition\r\n"
           "    Print \"Sizes \" & s.AxisPadding & \" \" & s.AxisThickness & \" \" & s.MajorTickSize & \" \" "
           "& "
           "s.MajorTickPadding & \" \" & s.MajorTickThickness & \" \" & s.MinorTickSize & \" \" & "
           "s.MinorTickPadding & \" \" & s.MinorTickThickness & \" \" & s.TickLabelSize & \" \" & "
           "s.TickLabelPadding & \" \" & s.ValuePadding\r\n"
           "    Print \"Colors \" & s.AxisColor & \" \" & s.IndicatorColor & \" \" & s.MajorTickColor & \" "
           "\" & "
           "s.MinorTickColor & \" \" & s.ValueColor & \" \" & s.MajorTickVisible & \" \" & "
           "s.MinorTickVisible & \" \" & s.ValueVisible & \" \" & s.IsEditing\r\n"
           "    Print \"Logged \" & s.RESP & \" \" & s.Value & \" \" & s.ACC & \" \" & (s.RT > 0) & \" \" & "
           "(s.RTTime > 0) & \" \" & s.ResponseCount & \" \" & s.ChangeCount & \" \" & "
           "s.AccuracyRange.Count\r\n"
           "    Dim r As SlideSliderResponse\r\n"
           "    Set r = CSlideSliderResponse(s.Responses.Item(s.Responses.Count))\r\n"
           "    Print \"Response \" & r.Value & \" \" & (r.RT > 0) & \" \" & (r.RTTime > 0) & \" \" & "
           "(r.Device Is Nothing) & \" \" & (CSlideSliderResponseCollection(s.Responses) Is s.Responses)\r\n"
           "    Dim tk As SlideSliderTick\r\n"
           "    Set tk = CSlideSliderTick(s.Ticks.Item(2))\r\n"
           "    Print \"Tick \" & s.Ticks.Count & \" \" & tk.Value & \" \" & tk.TickType & \" \" & "
           "tk.Visible & "
           "\" \" & tk.SlideButton.Name & \" \" & tk.ValueDouble & \" \" & "
           "(CSlideSliderTickCollection(s.Ticks) Is s.Ticks)\r\n"
           "    s.Value = \"37.6\"\r\n"
           "    Print \"Set \" & s.Value & \" \" & s.RESP & \" \" & s.ACC & \" \" & s.ChangeCount\r\n"
           "    s.Value = \"\"\r\n"
           "    Print \"Cleared [\" & s.Value & \"] \" & s.ChangeCount\r\n"
           "    s.FontName = \"DejaVu Sans\"\r\n"
           "    s.FontSize = \"12\"\r\n"
           "    s.FontBold = 1\r\n"
           "    s.FontItalic = 0\r\n"
           "    s.FontUnderline = 1\r\n"
           "    s.BackColor = RGB(0, 255, 0)\r\n"
           "    s.BackStyle = \" Transparent \"\r\n"
           "    Print \"Fonts \" & s.FontName & \" \" & s.FontSize & \" \" & s.FontBold & \" \" & "
           "s.FontItalic & "
           "\" \" & s.FontUnderline & \" \" & s.BackColor & \" \" & s.BackStyle\r\n"
           "    Dim n As New SlideSlider\r\n"
           "    n.ValueMin = 2\r\n"
           "    n.ValueMax = 8\r\n"
           "    n.ValueDefault = 3\r\n"
           "    n.MajorTickUnits = 2\r\n"
           "    n.MinorTickUnits = 0.5\r\n"
           "    n.ValueSnapTo = qzSlideSliderValueSnapToMinor\r\n"
           "    n.ValueCustomSnapToUnits = 0.001\r\n"
           "    n.NumberOfDecimals = 3\r\n"
           "    n.DisplayOrder = \"reversed\"\r\n"
           "    n.Layout = qzSlideSliderLayoutVertical\r\n"
           "    n.IndicatorType = qzSlideSliderIndicatorTypeRound\r\n"
           "    n.TickPosition = qzSlideSliderTickPositionBelowLeft\r\n"
           "    n.ValuePosition = qzSlideSliderLabelAndValuePositionBelowLeft\r\n"
           "    n.AxisPadding = \"-10%\"\r\n"
           "    n.AxisThickness = \"12\"\r\n"
           "    n.MajorTickSize = \"20%\"\r\n"
           "    n.MajorTickPadding = \"1\"\r\n"
           "    n.MajorTickThickness = \"3\"\r\n"
           "    n.MinorTickSize = \"4\"\r\n"
           "    n.MinorTickThickness = \"2\"\r\n"
           "    n.TickLabelSize = \"50\"\r\n"
           "    n.TickLabelPadding = \"2\"\r\n"
           "    n.ValuePadding = \"0\"\r\n"
           "    n.AxisColor = 1\r\n"
           "    n.IndicatorColor = 2\r\n"
           "    n.MajorTickColor = 3\r\n"
           "    n.MinorTickColor = 4\r\n"
           "    n.ValueColor = 5\r\n"
           "    n.MajorTickVisible = False\r\n"
           "    n.MinorTickVisible = False\r\n"
           "    n.ValueVisible = False\r\n"
           "    Print \"New \" & n.ValueMin & \" \" & n.ValueMax & \" \" & n.ValueDefault & \" \" & "
           "n.MajorTickUnits & \" \" & n.MinorTickUnits & \" \" & n.ValueSnapTo & \" \" & "
           "n.ValueCustomSnapToUnits & \" \" & n.NumberOfDecimals & \" \" & n.DisplayOrder & \" \" & "
           "n.Layout & "
           "\" \" & n.IndicatorType & \" \" & n.TickPosition & \" \" & n.ValuePosition & \" \" & "
           "n.AxisPadding & "
           "\" \" & n.AxisThickness & \" \" & n.MajorTickSize & \" \" & n.MajorTickPadding & \" \" & "
           "n.MajorTickThickness & \" \" & n.MinorTickSize & \" \" & n.MinorTickThickness & \" \" & "
           "n.TickLabelSize & \" \" & n.TickLabelPadding & \" \" & n.ValuePadding & \" \" & n.AxisColor & "
           "n.IndicatorColor & n.MajorTickColor & n.MinorTickColor & n.ValueColor & \" \" & "
           "n.MajorTickVisible & \" \" & n.MinorTickVisible & \" \" & n.ValueVisible & \" [\" & n.RESP & "
           "\"] \" & n.Ticks.Count & \" \" & n.IsEditing & \" \" & (CSlideSlider(n) Is n)\r\n"
           "    Dim tc As New SlideSliderTickCollection\r\n"
           "    tc.Add tk\r\n"
           "    Dim rc As New SlideSliderResponseCollection\r\n"
           "    rc.Add r\r\n"
           "    Dim ac As New SlideSliderAccuracyRangeCollection\r\n"
           "    ac.Add s.AccuracyRange.Item(1)\r\n"
           "    Print \"Collections \" & (tc.Item(1) Is tk) & \" \" & (rc.Item(1) Is r) & \" \" & ac.Count & "
           "\" \" & "
           "(CSlideSliderAccuracyRangeCollection(ac) Is ac) & \" \" & (CSlideSliderTick(tk) Is tk) & \" \" & "
           "(CSlideSliderResponse(r) Is r)\r\n"
           "    On Error Resume Next\r\n"
           "    n.NumberOfDecimals = 4\r\n"
           "    Print \"Errors \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    n.NumberOfDecimals = -1\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    n.ValueCustomSnapToUnits = 0.0009\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    n.MajorTickUnits = -1\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    n.DisplayOrder = \"Up\"\r\n"
           "    Print \" \" & Err.Number & \" \" & Err.Description;\r\n"
           "    Err.Clear\r\n"
           "    n.TickLabelSize = \"Auto\"\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    n.AxisPadding = \"12px\"\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    n.FontName = \"x\"\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    tc.Add r\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    Dim made As SlideSliderTick\r\n"
           "    Set made = New SlideSliderTick\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    Dim madeResponse As SlideSliderResponse\r\n"
           "    Set madeResponse = New SlideSliderResponse\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    n.LoadVaryingProperties cx\r\n"
           "    Print \" \" & Err.Number & \" \" & Err.Description;\r\n"
           "    Err.Clear\r\n"
           "    Set tk = s.Ticks.Item(\"none\")\r\n"
           "    Print \" \" & Err.Number;\r\n"
           "    Err.Clear\r\n"
           "    Set tk = s.Ticks.Item(99)\r\n"
           "    Print \" \" & Err.Number\r\n"
           "    Err.Clear\r\n"
           "    On Error GoTo 0\r\n";
}
} // namespace

// The slider S1 comes from controlsrun::SliderObject, with [Minor] and [High] references in its
// definition. Before LoadVaryingProperties, MinorTickUnits reads 0.5 and AccuracyRange is empty. A
// High of "6O" fails with type mismatch 13, and a Nothing context with -999. Once High is 60 the
// load succeeds, and the automatic response presses the axis at its middle, giving 50 and ACC 1.
TEST(ControlsRun, ASliderFromItsDefinitionIsAnsweredOnItsAxisAndEverySliderMemberAnswers)
{
    const std::string section =
        "  <DataSection Guid=\"{5A0C1B11-0003-4C1E-9A52-5D1E7F0000AB}\">\r\n"
        "    <ComposaItem><Name>Rate</Name><ObjectData><Duration>-1</Duration><OnsetSync>1</OnsetSync>"
        "<InputSourceRESP>S1</InputSourceRESP><InputSourceACC>S1</InputSourceACC>"
        "<InputSourceRT>S1</InputSourceRT>"
        "<SlideStates><SlideState><Name>Default</Name><BackColor>white</BackColor><SlideObjects>" +
        controlsrun::SliderObject("S1", "50%") +
        "</SlideObjects></SlideState></SlideStates></ObjectData></ComposaItem>\r\n"
        "  </DataSection>\r\n";
    const std::string design =
        std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(640, 480) +
        controlsrun::MouseButtonDeviceLines("qzButtonResponseTypeClick Or qzButtonResponseTypeDown", "") +
        "    Rte.AutoResponseEnabled = True\r\n"
        "    b.AutoResponseCorrectProbability = \"100%\"\r\n"
        "    b.AutoResponseTimeLimitWhenInfinite = 300\r\n"
        "    b.AutoResponseTimeLimitLowerBound = \"50%\"\r\n"
        "    Dim sl As New Slide\r\n"
        "    sl.Name = \"Rate\"\r\n"
        "    sl.Guid = \"{5A0C1B11-0003-4C1E-9A52-5D1E7F0000AB}\"\r\n"
        "    sl.LoadProperties\r\n"
        "    Dim s As SlideSlider\r\n"
        "    Set s = CSlideSlider(sl.States.Item(\"Default\").Objects.Item(\"S1\"))\r\n"
        "    Print \"Loaded \" & s.MinorTickUnits & \" \" & s.AccuracyRange.Count & \" \" & s.Ticks.Count\r\n"
        "    Dim cx As New Context\r\n"
        "    cx.PushNewFrame\r\n"
        "    cx.SetAttrib \"Minor\", \"12.5\"\r\n"
        "    cx.SetAttrib \"High\", \"6O\"\r\n"
        "    On Error Resume Next\r\n"
        "    s.LoadVaryingProperties cx\r\n"
        "    Print \"Bad \" & Err.Number & \" \" & Err.Description\r\n"
        "    Err.Clear\r\n"
        // References read without a context.
        "    s.LoadVaryingProperties Nothing\r\n"
        "    Print \"No context \" & Err.Number & \" \" & Err.Description\r\n"
        "    Err.Clear\r\n"
        "    On Error GoTo 0\r\n"
        "    cx.SetAttrib \"High\", \"60\"\r\n"
        "    Dim mask As InputMask\r\n"
        "    s.LoadVaryingProperties cx\r\n"
        "    sl.InputMasks.Reset\r\n"
        "    Set mask = b.CreateInputMask(\"{S1Axis.Down}\", \"{S1Axis.Down}\", -1, 1, "
        "qzEndResponseActionTerminate, True, \"\", \"\")\r\n"
        "    sl.InputMasks.Add mask\r\n"
        "    sl.Run\r\n"
        "    Print \"Trial [\" & sl.RESP & \"] \" & sl.ACC & \" \" & (sl.RT > 0)\r\n" +
        SliderMemberLines() + "End Sub\r\n";
    e2e::TempFolder t;
    std::string script = e2e::Sectioned(design);
    e2e::ReplaceEvery(script, "</DataSections>", section + "</DataSections>");
    e2e::WriteFile(t.Path() / "script.qzs", script);
    const fs::path frames = t.Path() / "frames";
    std::string output;
    // Writes only the onset frame, loaded below as frame 2.
    const int rc = RunWithFrames(t.Path() / "script.qzs", frames, output, "2");
    ASSERT_EQ(rc, 0) << output;
    // The Slider line is read after the context load: range 0 to 100, starting value 20, major
    // ticks every 25 and minor every 12.5. Colors gives the script's colour longs. The indicator's
    // 255 is the frame's red 0xFF0000, the major ticks' 16711680 is its blue 0x0000FF, and the
    // value's 8421504 is the grey 0x808080 counted for the value label. The New line's "12345" is
    // the five colour longs 1 to 5 printed side by side.
    const std::vector<std::string> expected = {
        // A text holding a reference is the context's: not loaded.
        "Loaded 0.5 0 206\n",
        "Bad 13 Type Mismatch\nThe value '6O' is not an appopriate value for this operation\n",
        "No context -999 Invalid Context\n",
        // The automatic response presses the axis button's middle: 50.
        "Trial [50] 1 True\n",
        "Slider 0 100 20 25 12.5 Custom 1 0 Default horizontal rectangle Crossed AboveRight\n",
        "Sizes 10% 3 30% 5% 2 10% 5% 1 15% 3% 1%\n",
        "Colors 0 255 16711680 8421504 8421504 True True True False\n",
        "Logged 50 50 1 True True 1 2 1\n",
        "Response 50 True True True True\n",
        "Tick 14 0 Major True S1MajorLabel1 0 True\n",
        "Set 38 38 0 3\n",
        "Cleared [38] 3\n",
        "Fonts DejaVu Sans 12 1 0 1 65280 transparent\n",
        "New 2 8 3 2 0.5 Minor 0.001 3 Reversed vertical round BelowLeft BelowLeft -10% 12 20% 1 3 4 2 50 2 "
        "0 "
        "12345 False False False [] 0 False True\n",
        "Collections True True 1 True True True\n",
        "Errors 11153 11153 11154 11151 11149 The value must be one of: Default, Reversed 11150 11152 11132 "
        "10035 "
        "10069 10069 -999 No SlideState Available 10039 10041\n",
    };
    for (const std::string& line : expected)
        EXPECT_TRUE(e2e::Contains(output, line)) << "missing: " << line << "\n" << output;

    // The onset frame at the display's size: the 400 by 100 slider centred,
    // its axis from x 130 to 510 on y 240, the red indicator on 20 (x 206),
    // blue major ticks every 25 and their labels below on the state's
    // white, which shows through the labels' boxes.
    std::shared_ptr<tessaly::display::Surface> image;
    std::string error;
    ASSERT_TRUE(tessaly::gfx::LoadImageFile(frames / "monitor1-000002.png", image, error)) << error;
    // Checks the frame's rect matches the 640 by 480 display, since every coordinate below assumes
    // it.
    EXPECT_EQ(image->GetRect().right, 640);
    EXPECT_EQ(image->GetRect().bottom, 480);
    // The axis runs from x 130 to 510, 380 pixels for the range 0 to 100, so the starting value 20
    // lies at 130 + 0.2 × 380 = 206. The indicator covers that column on the axis row and 10 rows
    // above it.
    EXPECT_EQ(PixelAt(*image, 206, 240), 0xFF0000u);
    EXPECT_EQ(PixelAt(*image, 206, 230), 0xFF0000u);
    // At x 280, between two ticks, the axis row is black and 10 rows above it is the state's
    // white.
    EXPECT_EQ(PixelAt(*image, 280, 240), 0x000000u);
    EXPECT_EQ(PixelAt(*image, 280, 230), 0xFFFFFFu);
    // Major ticks at 0, 25, 50, 75 and 100 fall on 130 + k × 95: 130, 225, 320, 415 and 510. The
    // last is checked one column in, at 509.
    for (int32_t x : {130, 225, 320, 415, 509})
        EXPECT_EQ(PixelAt(*image, x, 230), 0x0000FFu) << x;
    // Counts the pixels of one exact colour in the half-open box left ≤ x < right, top ≤ y <
    // bottom.
    const auto count = [&](int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color)
    {
        int32_t n = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x)
                n += PixelAt(*image, x, y) == color ? 1 : 0;
        return n;
    };
    // The tick labels sit below the axis from row 258: "0" under x 130 and "100" under x 510,
    // whose wider text is given the higher count.
    EXPECT_GT(count(120, 258, 140, 290, 0x0000FFu), 10); // "0"
    EXPECT_GT(count(490, 258, 530, 290, 0x0000FFu), 20); // "100"
    // The strip 100 ≤ x < 120, 250 ≤ y < 295 lies left of the "0" label. All 20 × 45 of its pixels
    // must stay white, so the label's box does not paint over the state's white.
    EXPECT_EQ(count(100, 250, 120, 295, 0xFFFFFFu), 20 * 45);
    // Looks for the value label "20" above the axis, drawn in the ValueColor grey.
    EXPECT_GT(count(300, 190, 340, 225, 0x808080u), 10); // the value "20"
}

namespace
{
// Each of two trials answers the choice, then the slider, by automatic
// responses, and logs both controls' RESP, ACC and RT to the data file.
// The display, a button device on the mouse answering the slide by
// automatic responses (each after at least lowerBound of 300 ms), and the
// questionnaire slide with its choice q and its slider s.
std::string AnsweredQuestionnaireLines(const std::string& lowerBound)
{
    // The response types Click, Check and Down cover both answers: a check on a choice item and a
    // press on the slider's axis.
    return e2e::OpenDisplayLines(640, 480) +
           controlsrun::MouseButtonDeviceLines("qzButtonResponseTypeClick Or qzButtonResponseTypeCheck Or "
                                               "qzButtonResponseTypeDown",
                                               "") +
           "    Rte.AutoResponseEnabled = True\r\n"
           "    b.AutoResponseCorrectProbability = \"100%\"\r\n"
           "    b.AutoResponseTimeLimitWhenInfinite = 300\r\n"
           "    b.AutoResponseTimeLimitLowerBound = \"" +
           lowerBound + "\"\r\n" + controlsrun::QuestionnaireSlideLines();
}

std::string QuestionnaireDesign()
{
    // Opens the data file Questionnaire-1-1.txt through the context, whose header frame holds
    // Experiment, Subject and Session. Each trial pushes its own frame and loads both controls'
    // varying properties from it. It then runs the slide with one mask expecting two responses in
    // order, item i + 2 of the choice and then the axis. Last, it logs the six attributes and pops
    // the frame.
    return std::string("Sub Main()\r\n") +
           "    Dim df As New DataFile\r\n"
           "    Dim c As New Context\r\n"
           "    df.Filename = \"Questionnaire-1-1.txt\"\r\n"
           "    Set c.DataFile = df\r\n"
           "    df.Open\r\n"
           "    c.PushNewFrame\r\n"
           "    c.SetAttrib \"Experiment\", \"Questionnaire\"\r\n"
           "    c.SetAttrib \"Subject\", \"1\"\r\n"
           "    c.SetAttrib \"Session\", \"1\"\r\n"
           "    c.LogHeader\r\n" +
           AnsweredQuestionnaireLines("50%") +
           "    Dim i As Long\r\n"
           "    For i = 1 To 2\r\n"
           "        c.PushNewFrame\r\n"
           "        q.LoadVaryingProperties c\r\n"
           "        s.LoadVaryingProperties c\r\n"
           "        sl.InputMasks.Reset\r\n"
           // One mask for both answers, in order: the choice's point, then
           // the slider's axis.
           "        sl.InputMasks.Add b.CreateInputMask(\"{Q1Item\" & (i + 2) & \".Check}{S1Axis.Down}\", "
           "\"{Q1Item\" & (i + 2) & \".Check}{S1Axis.Down}\", -1, 2, qzEndResponseActionTerminate, True, "
           "\"\", "
           "\"\")\r\n"
           "        sl.Run\r\n"
           "        c.SetAttrib \"Trial\", i\r\n"
           "        c.SetAttrib \"Q1.RESP\", q.RESP\r\n"
           "        c.SetAttrib \"Q1.ACC\", q.ACC\r\n"
           "        c.SetAttrib \"Q1.RT\", q.RT\r\n"
           "        c.SetAttrib \"S1.RESP\", s.RESP\r\n"
           "        c.SetAttrib \"S1.ACC\", s.ACC\r\n"
           "        c.SetAttrib \"S1.RT\", s.RT\r\n"
           "        c.Log\r\n"
           "        Print \"Trial \" & i & \" \" & q.RESP & \" \" & q.ACC & \" \" & (q.RT > 0) & \" \" & "
           "s.RESP & "
           "\" \" & s.ACC & \" \" & (s.RT > 0) & \" \" & (s.RT >= q.RT)\r\n"
           "        c.PopFrame\r\n"
           "    Next\r\n"
           "    c.PopFrame\r\n"
           "    df.Close\r\n"
           "End Sub\r\n";
}
} // namespace

// Runs without the frame settings, from the temp folder so the data file is written there, and
// checks both the printed and the logged values.
TEST(ControlsRun, AQuestionnaireOfAChoiceAndASliderIsAnsweredAndLogged)
{
    e2e::TempFolder t;
    std::string script = e2e::Sectioned(QuestionnaireDesign());
    e2e::ReplaceEvery(script, "</DataSections>", controlsrun::QuestionnaireSection() + "</DataSections>");
    e2e::WriteFile(t.Path() / "script.qzs", script);
    std::string output;
    const int rc = e2e::RunCommand("cd " + e2e::Quote(t.Path()) + " && TESSALY_DISPLAY_BLANK=virtual " +
                                       e2e::Quote(kControlsRunBin / "tessaly-run") + " script.qzs",
                                   output);
    ASSERT_EQ(rc, 0) << output;
    // Point 3 (not correct) then point 4 (correct); the slider at its axis's
    // middle, 50, inside 40 to 60, answered after the choice.
    EXPECT_TRUE(e2e::Contains(output, "Trial 1 3 0 True 50 1 True True\n")) << output;
    EXPECT_TRUE(e2e::Contains(output, "Trial 2 4 1 True 50 1 True True\n")) << output;
    // The data file is decoded from UTF-16 before the search, so the tab-separated attribute lines
    // can be matched as narrow text.
    const std::string log = e2e::NarrowUtf16(e2e::ReadFile(t.Path() / "Questionnaire-1-1.txt"));
    for (const char* line : {"\tQ1.RESP: 3\r\n", "\tQ1.ACC: 0\r\n", "\tQ1.RESP: 4\r\n", "\tQ1.ACC: 1\r\n",
                             "\tS1.RESP: 50\r\n", "\tS1.ACC: 1\r\n"})
        EXPECT_TRUE(e2e::Contains(log, line)) << line << "\n" << log;
    size_t rts = 0;
    // Counts the S1.RT entries whose value is not exactly 0. The 10-character compare covers the
    // tab, "S1.RT: ", one digit and the carriage return, so only "0\r" counts as zero. Both trials
    // must log a nonzero slider RT.
    for (size_t at = log.find("\tS1.RT: "); at != std::string::npos; at = log.find("\tS1.RT: ", at + 1))
        rts += log.compare(at, 10, "\tS1.RT: 0\r") == 0 ? 0 : 1;
    EXPECT_EQ(rts, 2u) << log;
}

TEST(ControlsRun, AChoiceCheckedAndASliderMovedByResponsesAreInTheFrameImages)
{
    // The automatic responses check the choice's second point, then set
    // the slider to its axis's middle; the slide ends with the second and
    // the screen stays as it is a while.
    const std::string design =
        std::string("Sub Main()\r\n") + AnsweredQuestionnaireLines("100%") +
        "    sl.InputMasks.Add b.CreateInputMask(\"{Q1Item2.Check}{S1Axis.Down}\", "
        "\"{Q1Item2.Check}{S1Axis.Down}\", -1, 2, qzEndResponseActionTerminate, True, \"\", \"\")\r\n"
        "    sl.Run\r\n"
        "    Print \"Answered \" & q.RESP & \" \" & s.RESP\r\n"
        "    Sleep 200\r\n"
        "End Sub\r\n";
    e2e::TempFolder t;
    const fs::path frames = t.Path() / "frames";
    std::string output;
    ASSERT_EQ(RunDesignWithFrames(t.Path(), design, controlsrun::QuestionnaireSection(), output), 0)
        << output;
    // ASSERT: without both answers the frame checks would have nothing to find.
    ASSERT_TRUE(e2e::Contains(output, "Answered 2 50\n")) << output;
    // The second point's circle is at (152, 144), black in its middle once
    // checked; the slider's red indicator starts on 20 (x 206) and is
    // moved to 50 (x 320) on the axis at y 336.
    const auto checked = [](const tessaly::display::Surface& f) { return PixelAt(f, 152, 144) == 0u; };
    const auto at = [](const tessaly::display::Surface& f, int32_t x)
    { return PixelAt(f, x, 336) == 0xFF0000u; };
    std::string seen;
    bool checkedFirst = false, moved = false;
    // Adds each frame's three pixels to seen for the failure message. checkedFirst needs a frame
    // with the point checked while the indicator still sits on 20. moved needs one with the point
    // checked and the indicator on 50. Together they show the choice was answered before the
    // slider moved.
    for (const auto& frame : FrameImages(frames))
    {
        char line[40];
        std::snprintf(line, sizeof line, "%06x %06x %06x\n", PixelAt(*frame, 152, 144),
                      PixelAt(*frame, 206, 336), PixelAt(*frame, 320, 336));
        seen += line;
        checkedFirst = checkedFirst || (checked(*frame) && at(*frame, 206));
        moved = moved || (checked(*frame) && at(*frame, 320));
    }
    EXPECT_TRUE(checkedFirst) << "no frame shows the point checked before the slider moved:\n" << seen;
    EXPECT_TRUE(moved) << "no frame shows the slider's indicator moved:\n" << seen;
}

// ---- definitions that load but cannot work as meant, themes made after
// the slide, and a slider left untouched

namespace
{
// A slide whose buttons name a theme the script makes only after loading
// the slide ("Blue") and one it never makes ("Ghost"), beside a slider
// whose ValueMin lies above its ValueMax, a choice without items and a
// slider left untouched; a second slide whose slider's AxisPadding is no
// size.
std::string LookSections()
{
    // The buttons sit at Y 15% of 480, row 72: Themed at 30% of 640 (x 192) and Lost at 70% (x
    // 448), the two points the test reads.
    const auto button = [](const char* name, const char* x, const char* theme)
    {
        return std::string("<SlideObject><TypeName>SlideButton</TypeName><Name>") + name + "</Name><X>" + x +
               "</X><Y>15%</Y><Width>100</Width><Height>60</Height><Theme><ParentThemeName>" + theme +
               "</ParentThemeName></Theme></SlideObject>";
    };
    // Replaces the slider's context references with plain values, so the slide loads without a
    // context.
    std::string crossed = controlsrun::SliderObject("Crossed", "45%");
    e2e::ReplaceEvery(crossed, "[Minor]:5", "5");
    e2e::ReplaceEvery(crossed, "[High]", "60");
    // Replaces the exact text of SliderObject's range elements to put ValueMin 10 above ValueMax
    // 1. If that text were written differently nothing would change, and the warning check would
    // fail.
    e2e::ReplaceEvery(crossed, "<ValueMax>100</ValueMax><ValueMin>0</ValueMin>",
                      "<ValueMax>1</ValueMax><ValueMin>10</ValueMin>");
    std::string untouched = controlsrun::SliderObject("Untouched", "80%");
    e2e::ReplaceEvery(untouched, "[Minor]:5", "5");
    e2e::ReplaceEvery(untouched, "[High]", "60");
    std::string broken = controlsrun::SliderObject("Wide", "50%");
    e2e::ReplaceEvery(broken, "[Minor]:5", "5");
    e2e::ReplaceEvery(broken, "[High]", "60");
    // "wide" is no size, so loading the second slide fails on its AxisPadding.
    e2e::ReplaceEvery(broken, "<AxisPadding>10%</AxisPadding>", "<AxisPadding>wide</AxisPadding>");
    const auto section = [](const char* guid, const char* name, const std::string& objects)
    {
        // Duration 300 lets each slide end on its own; the design has no input device.
        return std::string("  <DataSection Guid=\"") + guid + "\">\r\n    <ComposaItem><Name>" + name +
               "</Name><ObjectData><Duration>300</Duration><OnsetSync>1</OnsetSync><SlideStates><SlideState>"
               "<Name>Default</Name><BackColor>black</BackColor><SlideObjects>" +
               objects +
               "</SlideObjects></SlideState></SlideStates></ObjectData></ComposaItem>\r\n  "
               "</DataSection>\r\n";
    };
    // The first slide holds every object whose problem is reported while it still loads; the
    // second holds only the slider whose load fails.
    return section("{5A0C1B11-0007-4C1E-9A52-5D1E7F0000AB}", "Look",
                   button("Themed", "30%", "Blue") + button("Lost", "70%", "Ghost") + crossed +
                       "<SlideObject><TypeName>SlideChoice</TypeName><Name>Empty</Name><X>50%</X><Y>62%</Y>"
                       "<Width>500</Width><Height>40</Height><Rows>1</Rows><Columns>5</Columns>"
                       "<DisplayOrder>LeftRightTopBottom</DisplayOrder><Layout>Left</Layout>"
                       "<RESPSource>Value</RESPSource><AccuracyMode>Any</AccuracyMode><Items></Items>"
                       "</SlideObject>" +
                       untouched) +
           section("{5A0C1B11-0008-4C1E-9A52-5D1E7F0000AB}", "Broken", broken);
}

std::string LookDesign()
{
    // The theme Blue is made after sl.LoadProperties but before sl.Run, so the button Themed loads
    // naming a parent theme that does not yet exist. The untouched slider's RT is 0, its RTTime
    // equals the slide's onset, and its RESP is its starting value 20. The second slide loads
    // under On Error Resume Next, and its description's line feeds become "|" to fit on one output
    // line.
    return std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(640, 480) +
           "    Dim sl As New Slide\r\n"
           "    sl.Name = \"Look\"\r\n"
           "    sl.Guid = \"{5A0C1B11-0007-4C1E-9A52-5D1E7F0000AB}\"\r\n"
           "    sl.LoadProperties\r\n"
           "    Dim th As New SlideButtonTheme\r\n"
           "    th.Name = \"Blue\"\r\n"
           "    th.Normal.BackColor = CColor(\"blue\")\r\n"
           "    Dim s As SlideSlider\r\n"
           "    Set s = CSlideSlider(sl.States.Item(\"Default\").Objects.Item(\"Untouched\"))\r\n"
           "    sl.Run\r\n"
           "    Print \"Untouched \" & s.RT & \" \" & (s.RTTime = sl.OnsetTime) & \" \" & s.RESP\r\n"
           "    On Error Resume Next\r\n"
           "    Dim bad As New Slide\r\n"
           "    bad.Name = \"Broken\"\r\n"
           "    bad.Guid = \"{5A0C1B11-0008-4C1E-9A52-5D1E7F0000AB}\"\r\n"
           "    bad.LoadProperties\r\n"
           "    Print \"Broken \" & Err.Number & \" [\" & Replace(Err.Description, vbLf, \"|\") & \"]\"\r\n"
           "End Sub\r\n";
}
} // namespace

TEST(ControlsRun, DefinitionsThatCannotWorkAreNamedAndAThemeMadeAfterTheSlideGivesItsLook)
{
    e2e::TempFolder t;
    std::string script = e2e::Sectioned(LookDesign());
    e2e::ReplaceEvery(script, "</DataSections>", LookSections() + "</DataSections>");
    e2e::WriteFile(t.Path() / "script.qzs", script);
    const fs::path frames = t.Path() / "frames";
    // In real time: the slider's starting value stands from the onset,
    // however late the onset notice comes.
    std::string output;
    const int rc =
        e2e::RunCommand("TESSALY_DISPLAY_BLANK=simulated TESSALY_DISPLAY_FRAMES=all "
                        "TESSALY_DISPLAY_FRAMES_FOLDER=" +
                            e2e::Quote(frames) + " " + e2e::Quote(kControlsRunBin / "tessaly-run") + " " +
                            e2e::Quote(t.Path() / "script.qzs"),
                        output);
    ASSERT_EQ(rc, 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Untouched 0 True 20\n")) << output;
    // The load goes on past what cannot work, telling each by its names.
    EXPECT_TRUE(
        e2e::Contains(output, "Slide \"Look\", slider \"Crossed\": ValueMin 10.00 lies above ValueMax 1.00"))
        << output;
    // The empty Items element is reported with the slide's and the choice's names.
    EXPECT_TRUE(e2e::Contains(output, "Slide \"Look\", choice \"Empty\": its Items element holds no item"))
        << output;
    EXPECT_TRUE(e2e::Contains(output, "Slide \"Look\", button \"Lost\": the theme \"Ghost\"")) << output;
    // Blue exists by the time the slide runs, so no warning names it.
    EXPECT_FALSE(e2e::Contains(output, "the theme \"Blue\"")) << output;
    // This is the same 11152 that AxisPadding "12px" raises in the slider test. The joined lines
    // of the description name the slide, the object and the element.
    EXPECT_TRUE(e2e::Contains(output, "Broken 11152 [Value must be a %, or an integer pixel >= 0||Slide: "
                                      "Broken|Object: Wide|Element: AxisPadding]\n"))
        << output;
    // The theme the script made after the slide gives the button its
    // look: blue inside, where the button without its theme is white (the
    // first frame that shows the slide).
    std::shared_ptr<tessaly::display::Surface> image;
    // Looks through the first nine frames for the first one where the Lost button at (448, 72) is
    // white, stopping early at the first frame that is missing.
    for (int i = 1; i < 10; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "monitor1-%06d.png", i);
        std::string error;
        std::shared_ptr<tessaly::display::Surface> frame;
        if (!tessaly::gfx::LoadImageFile(frames / name, frame, error))
            break;
        if (PixelAt(*frame, 448, 72) == 0xFFFFFFu)
        {
            image = frame;
            break;
        }
    }
    ASSERT_TRUE(image) << "no frame shows the slide";
    // In that frame the Themed button at (192, 72) must show Blue's back colour.
    EXPECT_EQ(PixelAt(*image, 192, 72), 0x0000FFu);
}

TEST(ControlsRun, ADialogPromptWithAnEmptyLineIsDrawnWholeInBlack)
{
    const std::string body = "    Rte.AutoResponseEnabled = True\r\n"
                             "    k.AutoResponseEnabled = False\r\n"
                             "    b.AutoResponseTimeLimitWhenInfinite = 100\r\n"
                             "    Print \"Msg \" & d.MsgBox(\"Line one\" & vbLf & vbLf & \"Line three\")\r\n";
    e2e::TempFolder t;
    e2e::WriteFile(t.Path() / "script.qzs", e2e::Sectioned(DialogDesign("", body)));
    const fs::path frames = t.Path() / "frames";
    std::string output;
    const int rc = RunWithFrames(t.Path() / "script.qzs", frames, output, "2");
    ASSERT_EQ(rc, 0) << output;
    std::shared_ptr<tessaly::display::Surface> image;
    std::string error;
    ASSERT_TRUE(tessaly::gfx::LoadImageFile(frames / "monitor1-000002.png", image, error)) << error;
    // Down the middle: the navy title, then the silver prompt up to the
    // answer buttons' row.
    int32_t y = 0;
    // Walks down column 320 to the navy title bar and then past its last navy row, leaving y on
    // the first row below the title.
    while (y < 480 && PixelAt(*image, 320, y) != 0x000080u)
        ++y;
    while (y < 480 && PixelAt(*image, 320, y) == 0x000080u)
        ++y;
    // The title must end above row 400 so that most of the 80 rows scanned below it lie on the
    // screen.
    ASSERT_LT(y, 400);
    // The rows of the prompt that hold black text, in bands: two lines of
    // text around an empty one, the second as high as the first.
    std::vector<std::pair<int32_t, int32_t>> bands;
    bool inBand = false;
    // A row is dark when any pixel from x 260 to 379 is below 0x303030. Consecutive dark rows form
    // a band, stored as its first and last row.
    for (int32_t row = y; row < y + 80; ++row)
    {
        bool dark = false;
        for (int32_t x = 260; x < 380 && !dark; ++x)
            dark = PixelAt(*image, x, row) < 0x303030u;
        if (dark && !inBand)
            bands.push_back({row, row});
        if (dark)
            bands.back().second = row;
        inBand = dark;
    }
    ASSERT_GE(bands.size(), 2u) << "the prompt's lines are not drawn in black";
    // Band heights are taken as the last row minus the first row.
    const int32_t first = bands[0].second - bands[0].first;
    const int32_t last = bands[1].second - bands[1].first;
    // The second line may be up to 3 rows shorter than the first and still pass.
    EXPECT_GE(last, first - 3) << "the last line is clipped";
    // The gap between the first band's last row and the second band's first must exceed the first
    // line's height, which shows the empty line kept its room.
    EXPECT_GT(bands[1].first - bands[0].second, first) << "no empty line between the two";
}

namespace
{
// Two choices of four items in 700 pixels: Wide in a wide face, Fitting
// with a smaller font from its ItemsTheme; and buttons whose text is wider
// or taller than the button.
std::string LabelFitSection()
{
    // Each choice is 700 wide in four columns, 175 pixels to a cell. Each holds Boring, Fine,
    // Interesting and Too hard and takes its RESP from the label; the theme passed in is the only
    // difference.
    auto choice = [](const char* name, const char* y, const std::string& theme)
    {
        return std::string("<SlideObject><TypeName>SlideChoice</TypeName><Name>") + name +
               "</Name><X>50%</X><Y>" + y +
               "</Y><Width>700</Width><Height>50</Height><Rows>1</Rows><Columns>4</Columns>"
               "<DisplayOrder>LeftRightTopBottom</DisplayOrder><Layout>Left</Layout><RESPSource>Label</"
               "RESPSource>"
               "<AccuracyMode>Any</AccuracyMode>" +
               theme +
               "<Items><Item><Value>1</Value><Label>Boring</Label></Item><Item><Value>2</Value><Label>Fine</"
               "Label>"
               "</Item><Item><Value>3</Value><Label>Interesting</Label></Item><Item><Value>4</"
               "Value><Label>Too "
               "hard</Label></Item></Items></SlideObject>";
    };
    // The wide one names its face: the default look's face is whichever the system maps Consolas to.
    const std::string wide = "<ItemsTheme><Theme><Styles><Style><Name>Normal</Name><Properties>"
                             "<Property><Name>FontName</Name><Value>DejaVu Sans Mono</Value></Property>"
                             "<Property><Name>FontSize</Name><Value>18</Value></Property>"
                             "</Properties></Style></Styles></Theme></ItemsTheme>";
    const std::string small = "<ItemsTheme><Theme><Styles><Style><Name>Normal</Name><Properties>"
                              "<Property><Name>FontName</Name><Value>DejaVu Sans</Value></Property>"
                              "<Property><Name>FontSize</Name><Value>14</Value></Property>"
                              "</Properties></Style></Styles></Theme></ItemsTheme>";
    // Narrow is 60 by 40 for the word "Continue"; Low is 200 by 30 for a sentence that wraps onto
    // lines below its height.
    return "  <DataSection Guid=\"{5A0C1B11-0001-4C1E-9A52-5D1E7F0000AF}\">\r\n"
           "    <ComposaItem><Name>Rating</Name><ObjectData><Duration>300</Duration><OnsetSync>1</OnsetSync>"
           "<SlideStates><SlideState><Name>Default</Name><BackColor>white</BackColor><SlideObjects>" +
           choice("Wide", "20%", wide) + choice("Fitting", "45%", small) +
           "<SlideObject><TypeName>SlideButton</TypeName><Name>Narrow</Name><X>50%</X><Y>75%</Y><Width>60</"
           "Width>"
           "<Height>40</Height><Theme><Styles><Style><Name>Normal</Name><Properties><Property><Name>Text</"
           "Name>"
           "<Value>Continue</Value></Property></Properties></Style></Styles></Theme></SlideObject>"
           "<SlideObject><TypeName>SlideButton</TypeName><Name>Low</Name><X>50%</X><Y>90%</Y><Width>200</"
           "Width>"
           "<Height>30</Height><Theme><Styles><Style><Name>Normal</Name><Properties><Property><Name>Text</"
           "Name>"
           "<Value>Go on to the next page of the questions</Value></Property></Properties></Style></Styles>"
           "</Theme></SlideObject>"
           "</SlideObjects></SlideState></SlideStates></ObjectData></ComposaItem>\r\n"
           "  </DataSection>\r\n";
}
} // namespace

// A label or a button's text that the participant sees cut is named in
// the debug output, once, with the room it needs and has; one that fits
// is not.
TEST(ControlsRun, ALabelThatDoesNotFitItsCellIsNamedInTheDebugOutput)
{
    // s.Run runs twice, so the check that the message appears once holds across runs as well as
    // frames.
    const std::string design = std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(800, 600) +
                               "    Dim s As New Slide\r\n"
                               "    s.Name = \"Rating\"\r\n"
                               "    s.Guid = \"{5A0C1B11-0001-4C1E-9A52-5D1E7F0000AF}\"\r\n"
                               "    s.LoadProperties\r\n"
                               "    s.Run\r\n"
                               "    s.Run\r\n"
                               "    Print \"Shown\"\r\n"
                               "End Sub\r\n";
    std::string script = e2e::Sectioned(design);
    e2e::ReplaceEvery(script, "</DataSections>", LabelFitSection() + "</DataSections>");
    e2e::TempFolder t;
    e2e::WriteFile(t.Path() / "script.qzs", script);
    std::string output;
    // Runs with the virtual blank and no frame settings; only the output is read.
    const int rc =
        e2e::RunCommand("TESSALY_DISPLAY_BLANK=virtual " + e2e::Quote(kControlsRunBin / "tessaly-run") + " " +
                            e2e::Quote(t.Path() / "script.qzs"),
                        output);
    ASSERT_EQ(rc, 0) << output;
    // The item is named WideItem3, the choice's name followed by Item and the ordinal. The sizes
    // after "(it is " are left out of the match.
    const std::string wide =
        "Slide \"Rating\", choice \"Wide\": the label \"Interesting\" of its item \"WideItem3\" "
        "does not fit its cell (it is ";
    EXPECT_TRUE(e2e::Contains(output, wide)) << output;
    // Told once, though the slide is drawn in many frames and run twice.
    EXPECT_EQ(output.find(wide), output.rfind(wide)) << output;
    // Boring fits its cell even in the wide face, so it is never named.
    EXPECT_FALSE(e2e::Contains(output, "\"Boring\"")) << output;
    EXPECT_FALSE(e2e::Contains(output, "choice \"Fitting\"")) << output;
    EXPECT_TRUE(e2e::Contains(output,
                              "Slide \"Rating\", button \"Narrow\": its text \"Continue\" does not fit the "
                              "button (it is "))
        << output;
    // Words wrapped onto lines below the button are cut too.
    EXPECT_TRUE(e2e::Contains(output,
                              "button \"Low\": its text \"Go on to the next page of the questions\" does "
                              "not fit the button (it is "))
        << output;
}

// ---- a display opened without a name

namespace
{
// The script lines that open the 640 x 480 display, named "Display" or
// left without a name.
std::string OpenLines(bool named)
{
    std::string lines = e2e::OpenDisplayLines(640, 480);
    if (!named)
    {
        // EXPECT_TRUE fails the test if OpenDisplayLines no longer holds the naming line; the
        // unnamed cases would then open a named display too.
        EXPECT_TRUE(e2e::ReplaceEvery(lines, "    d.Name = \"Display\"\r\n", ""));
    }
    return lines;
}
} // namespace

// A button's picture shows on a display opened with or without a name, and
// a picture file that is not there stops the run with its error on both.
TEST(ControlsRun, AButtonsPictureShowsOnADisplayOpenedWithOrWithoutAName)
{
    // Each case pairs a named or unnamed display with a picture file that is there or absent.
    const struct
    {
        bool named;
        const char* file;
    } cases[] = {{true, "red.bmp"}, {false, "red.bmp"}, {true, "absent.bmp"}, {false, "absent.bmp"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.named ? "named" : "without a name") + ", " + c.file);
        e2e::TempFolder t;
        // Writes red.bmp in every case, so absent.bmp names the same folder with only the file
        // missing.
        e2e::WriteBmp(t.Path() / "red.bmp", 80, 40);
        const std::string picture = (t.Path() / c.file).string();
        // A blue button with the red picture in its middle; the slide ends
        // at its onset and leaves it shown.
        const std::string section =
            "  <DataSection Guid=\"{5A0C1B11-000A-4C1E-9A52-5D1E7F0000AB}\">\r\n"
            "    <ComposaItem><Name>Picture</Name><ObjectData><Duration>0</Duration><OnsetSync>1</OnsetSync>"
            "<SlideStates><SlideState><Name>Default</Name><BackColor>black</BackColor><SlideObjects>"
            "<SlideObject><TypeName>SlideButton</TypeName><Name>Pictured</Name><X>50%</X><Y>50%</Y>"
            "<Width>200</Width><Height>100</Height><Theme><Styles><Style><Name>Normal</Name><Properties>"
            "<Property><Name>BackColor</Name><Value>blue</Value></Property>"
            "<Property><Name>ImgFilename</Name><Value>" +
            picture +
            "</Value></Property></Properties></Style></Styles></Theme></SlideObject>"
            "</SlideObjects></SlideState></SlideStates></ObjectData></ComposaItem>\r\n  </DataSection>\r\n";
        const std::string design = "Sub Main()\r\n" + OpenLines(c.named) +
                                   "    Dim sl As New Slide\r\n"
                                   "    sl.Name = \"Picture\"\r\n"
                                   "    sl.Guid = \"{5A0C1B11-000A-4C1E-9A52-5D1E7F0000AB}\"\r\n"
                                   "    sl.LoadProperties\r\n"
                                   "    sl.Run\r\n"
                                   "    Print \"Shown\"\r\n"
                                   "    Sleep 100\r\n"
                                   "End Sub\r\n";
        std::string output;
        const int rc = RunDesignWithFrames(t.Path(), design, section, output);
        // With the file absent, the run must stop with 11114 and the path before the Print of
        // "Shown" is reached.
        if (std::string(c.file) == "absent.bmp")
        {
            EXPECT_NE(rc, 0) << output;
            EXPECT_TRUE(e2e::Contains(output, "Error number: 11114\n")) << output;
            EXPECT_TRUE(e2e::Contains(output, "An invalid file image file was specified (Marker 2101): '" +
                                                  picture + "'"))
                << output;
            EXPECT_FALSE(e2e::Contains(output, "Shown")) << output;
            continue;
        }
        // The frame checks need a run that finished.
        ASSERT_EQ(rc, 0) << output;
        const auto frames = FrameImages(t.Path() / "frames");
        ASSERT_FALSE(frames.empty()) << output;
        // The last frame: the picture's middle and the button around it.
        EXPECT_EQ(PixelAt(*frames.back(), 320, 240), 0xFF0000u);
        EXPECT_EQ(PixelAt(*frames.back(), 230, 200), 0x0000FFu);
    }
}

// The choice's circles and the slider's axis, ticks and indicator, which
// the controls draw as pictures of their own, show on a display opened
// without a name as on a named one.
TEST(ControlsRun, AChoiceAndASliderShowOnADisplayOpenedWithoutAName)
{
    for (const bool named : {true, false})
    {
        SCOPED_TRACE(named ? "named" : "without a name");
        std::string section = controlsrun::QuestionnaireSection();
        // With Duration 0, sl.Run returns at the onset and the Sleep keeps a last frame showing
        // both controls. EXPECT_TRUE fails if the section no longer holds Duration -1.
        EXPECT_TRUE(e2e::ReplaceEvery(section, "<Duration>-1</Duration>", "<Duration>0</Duration>"));
        const std::string design = "Sub Main()\r\n" + OpenLines(named) +
                                   controlsrun::QuestionnaireSlideLines() +
                                   "    sl.Run\r\n"
                                   "    Print \"Shown\"\r\n"
                                   "    Sleep 100\r\n"
                                   "End Sub\r\n";
        e2e::TempFolder t;
        std::string output;
        ASSERT_EQ(RunDesignWithFrames(t.Path(), design, section, output), 0) << output;
        const auto frames = FrameImages(t.Path() / "frames");
        ASSERT_FALSE(frames.empty()) << output;
        const tessaly::display::Surface& last = *frames.back();
        // The second point's circle at (152, 144), its rim 10 pixels to the
        // left; the axis at y 336 with the red indicator on 20 (x 206) and
        // the blue major tick of 0 at x 130.
        EXPECT_EQ(PixelAt(last, 142, 144), 0x000000u) << "the choice's circle";
        EXPECT_EQ(PixelAt(last, 160, 336), 0x000000u) << "the slider's axis";
        EXPECT_EQ(PixelAt(last, 206, 336), 0xFF0000u) << "the slider's indicator";
        EXPECT_EQ(PixelAt(last, 130, 320), 0x0000FFu) << "the slider's tick";
    }
}

// ---- the pictures of looks the participant brings about

namespace
{
// A slide "Pick" on white, holding the objects, that stays a second.
std::string PickSection(const std::string& objects)
{
    // The slide stays up 1000 ms on white, so a white pixel at (5, 5) in a frame shows it was
    // presented.
    return "  <DataSection Guid=\"{5A0C1B11-000C-4C1E-9A52-5D1E7F0000AB}\">\r\n"
           "    <ComposaItem><Name>Pick</Name><ObjectData><Duration>1000</Duration><OnsetSync>1</OnsetSync>"
           "<SlideStates><SlideState><Name>Default</Name><BackColor>white</BackColor><SlideObjects>" +
           objects +
           "</SlideObjects></SlideState></SlideStates></ObjectData></ComposaItem>\r\n  </DataSection>\r\n";
}

// A theme's style with its properties.
std::string StyleXml(const std::string& name, const std::string& properties)
{
    return "<Style><Name>" + name + "</Name><Properties>" + properties + "</Properties></Style>";
}

std::string PropertyXml(const std::string& name, const std::string& value)
{
    return "<Property><Name>" + name + "</Name><Value>" + value + "</Value></Property>";
}

// A 200 x 100 button "Go" in the middle, blue, with the further
// properties of its Normal style and its other styles.
std::string GoButton(const std::string& normal, const std::string& styles)
{
    // The button covers columns 220 to 419 and rows 190 to 289 of the 640 by 480 display.
    return "<SlideObject><TypeName>SlideButton</TypeName><Name>Go</Name><X>50%</X><Y>50%</Y>"
           "<Width>200</Width><Height>100</Height><Theme><Styles>" +
           StyleXml("Normal", PropertyXml("BackColor", "blue") + normal) + styles +
           "</Styles></Theme></SlideObject>";
}

// The design: the slide answered by the automatic response `answer`,
// which leaves it shown, after the lines; then what the run gave.
std::string PickDesign(const std::string& lines, const std::string& answer)
{
    // The mask's only answer is also its correct one, and qzEndResponseActionNone leaves the slide
    // up for its full second after the response. On Error Resume Next before sl.Run turns a
    // failing run into the Run line. That line holds the error number, the description, RESP, and
    // whether OnsetTime became positive, which tells whether the slide reached its onset.
    return std::string("Sub Main()\r\n") + e2e::OpenDisplayLines(640, 480) +
           controlsrun::MouseButtonDeviceLines(
               "qzButtonResponseTypeClick Or qzButtonResponseTypeCheck Or qzButtonResponseTypeDown", "") +
           "    Rte.AutoResponseEnabled = True\r\n"
           "    b.AutoResponseCorrectProbability = \"100%\"\r\n"
           "    b.AutoResponseTimeLimitWhenInfinite = 300\r\n"
           "    Dim sl As New Slide\r\n"
           "    sl.Name = \"Pick\"\r\n"
           "    sl.Guid = \"{5A0C1B11-000C-4C1E-9A52-5D1E7F0000AB}\"\r\n"
           "    sl.LoadProperties\r\n" +
           lines + "    sl.InputMasks.Add b.CreateInputMask(\"" + answer + "\", \"" + answer +
           "\", -1, 1, qzEndResponseActionNone, True, \"\", \"\")\r\n"
           "    On Error Resume Next\r\n"
           "    sl.Run\r\n"
           "    Print \"Run \" & Err.Number & \" [\" & Err.Description & \"] [\" & sl.RESP & \"] \" & "
           "(sl.OnsetTime > 0)\r\n"
           "End Sub\r\n";
}
} // namespace

// A picture file of a look that only the participant's input brings about
// (a checked button, a checked choice item, a pressed slider part) that
// cannot be read stops the slide before it is shown, not after the answer:
// no frame shows the slide and no response is taken.
TEST(ControlsRun, APictureOfALookNotYetShownThatCannotBeReadStopsTheSlideBeforeItIsShown)
{
    // Gives the choice an ItemsTheme whose Checked style names the missing picture, inserted just
    // before its Items. EXPECT_TRUE makes sure that tag was there.
    std::string choice = controlsrun::QuestionnaireChoiceObject();
    EXPECT_TRUE(e2e::ReplaceEvery(choice, "<Items>",
                                  "<ItemsTheme><Theme><Styles>" +
                                      StyleXml("Checked", PropertyXml("ImgFilename", "[absent]")) +
                                      "</Styles></Theme></ItemsTheme><Items>"));
    // Replaces the slider's context references with plain values, so the slide needs no context.
    std::string slider = controlsrun::SliderObject("S1", "50%");
    e2e::ReplaceEvery(slider, "[Minor]:5", "5");
    e2e::ReplaceEvery(slider, "[High]", "60");
    // "[absent]" stands for the path of a file that is not there.
    const struct
    {
        const char* what;
        std::string objects;
        const char* lines;
        const char* answer;
    } cases[] = {
        {"a button's Checked picture",
         GoButton("", StyleXml("Checked", PropertyXml("ImgFilename", "[absent]"))),
         "    CSlideButton(sl.States.Item(\"Default\").Objects.Item(\"Go\")).AutoCheck = True\r\n",
         "{Go.Check}"},
        {"a choice item's Checked picture", choice, "", "{Q1Item2.Check}"},
        // The automatic response does not press the axis as a participant's
        // does; its Down picture is read before the slide all the same.
        {"the Down picture of a slider's axis", slider,
         "    CSlideButton(sl.States.Item(\"Default\").Objects.Item(\"S1Axis\")).Theme.Down.BackFilename = "
         "\"[absent]\"\r\n",
         "{S1Axis.Down}"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        e2e::TempFolder t;
        const std::string absent = (t.Path() / "absent.bmp").string();
        std::string objects = c.objects;
        std::string lines = c.lines;
        // The placeholder may sit in the objects' XML or in the script lines, and at least one of
        // them must have held it.
        const bool inObjects = e2e::ReplaceEvery(objects, "[absent]", absent);
        const bool inLines = e2e::ReplaceEvery(lines, "[absent]", absent);
        EXPECT_TRUE(inObjects || inLines);
        std::string output;
        // The exit status is 0 because On Error Resume Next catches the slide's error inside the
        // script.
        ASSERT_EQ(RunDesignWithFrames(t.Path(), PickDesign(lines, c.answer), PickSection(objects), output), 0)
            << output;
        // Expects error 11114 with the path, an empty RESP and no onset: the run stopped before
        // the slide was shown.
        EXPECT_TRUE(
            e2e::Contains(output, "Run 11114 [An invalid file image file was specified (Marker 2101): '" +
                                      absent + "'] [] False\n"))
            << output;
        // A white pixel at (5, 5) would mean the slide's white state was presented.
        for (const auto& frame : FrameImages(t.Path() / "frames"))
            EXPECT_NE(PixelAt(*frame, 5, 5), 0xFFFFFFu) << "a frame shows the slide";
    }
}

// A button whose pictures are all there shows its Normal picture (wide)
// until the answer checks it, then its Checked one (tall).
TEST(ControlsRun, AButtonWithItsPicturesThereShowsEachLookWhenItComes)
{
    e2e::TempFolder t;
    // The two pictures differ in shape only: 80 by 40 for the Normal look, 40 by 80 for the
    // Checked one.
    e2e::WriteBmp(t.Path() / "wide.bmp", 80, 40);
    e2e::WriteBmp(t.Path() / "tall.bmp", 40, 80);
    const std::string objects =
        GoButton(PropertyXml("ImgFilename", (t.Path() / "wide.bmp").string()),
                 StyleXml("Checked", PropertyXml("ImgFilename", (t.Path() / "tall.bmp").string())));
    const std::string design =
        PickDesign("    CSlideButton(sl.States.Item(\"Default\").Objects.Item(\"Go\")).AutoCheck = True\r\n",
                   "{Go.Check}");
    std::string output;
    ASSERT_EQ(RunDesignWithFrames(t.Path(), design, PickSection(objects), output), 0) << output;
    EXPECT_TRUE(e2e::Contains(output, "Run 0 [] [{Go.Check}] True\n")) << output;
    // The wide picture reaches 35 pixels right of the middle, the tall one
    // 35 pixels down; around them the button is blue.
    std::string seen;
    bool wideFirst = false, tallAfter = false;
    for (const auto& frame : FrameImages(t.Path() / "frames"))
    {
        // (355, 240) lies inside the wide picture (280 to 359) but right of the tall one (300 to
        // 339). (320, 275) lies below the wide one (220 to 259) but inside the tall one (200 to
        // 279). Red at the right with blue below means wide; the reverse means tall.
        const uint32_t right = PixelAt(*frame, 355, 240), below = PixelAt(*frame, 320, 275);
        char line[40];
        std::snprintf(line, sizeof line, "%06x %06x\n", right, below);
        seen += line;
        // Skips frames taken before the slide is shown.
        if (PixelAt(*frame, 5, 5) != 0xFFFFFFu)
            continue;
        const bool wide = right == 0xFF0000u && below == 0x0000FFu;
        const bool tall = right == 0x0000FFu && below == 0xFF0000u;
        EXPECT_TRUE(wide || tall) << seen;
        // Once the tall look has followed the wide one, the wide one must not come back.
        EXPECT_FALSE(wide && tallAfter) << "the Normal look came back:\n" << seen;
        wideFirst = wideFirst || (wide && !tallAfter);
        tallAfter = tallAfter || (tall && wideFirst);
    }
    EXPECT_TRUE(wideFirst) << seen;
    EXPECT_TRUE(tallAfter) << seen;
}

// A slider given no width has no axis picture to draw, though its look
// names one; reading the pictures before the slide leaves the pictures a
// control draws itself to the control, and the slide runs.
TEST(ControlsRun, ASliderWithoutWidthRunsThoughItsAxisPictureIsNeverDrawn)
{
    std::string slider = controlsrun::SliderObject("S1", "50%");
    e2e::ReplaceEvery(slider, "[Minor]:5", "5");
    e2e::ReplaceEvery(slider, "[High]", "60");
    // EXPECT_TRUE makes sure the width element was found and set to 0.
    EXPECT_TRUE(e2e::ReplaceEvery(slider, "<Width>400</Width>", "<Width>0</Width>"));
    e2e::TempFolder t;
    std::string output;
    ASSERT_EQ(RunDesignWithFrames(t.Path(), PickDesign("", "{S1Axis.Down}"), PickSection(slider), output), 0)
        << output;
    // Expects error 0 and an empty description; RESP is not checked.
    EXPECT_TRUE(e2e::Contains(output, "Run 0 [] [")) << output;
}

// ---- the sounds of looks the participant brings about

namespace
{
// Lines giving the button a feedback sound for being checked.
std::string CheckSoundLines(const std::string& button, const std::string& file)
{
    // Finds the button or item by name and lets a check response check it. Then it gives its theme
    // a Check feedback entry through GetOrAdd and sets that entry's sound file.
    return "    Dim go As SlideButton\r\n"
           "    Set go = CSlideButton(sl.States.Item(\"Default\").Objects.Item(\"" +
           button +
           "\"))\r\n"
           "    go.AutoCheck = True\r\n"
           "    Dim fb As SlideButtonFeedback\r\n"
           "    Set fb = go.Theme.Feedback.GetOrAdd(qzButtonResponseTypeCheck, 0, 0)\r\n"
           "    fb.SoundFilename = \"" +
           file + "\"\r\n";
}
} // namespace

// A feedback sound that its playing could not load stops the slide before
// it is shown, with the error its playing would raise, not after the
// answer that plays it: no frame shows the slide and no response is taken.
// A sound file that is there, with a sound device to play it (closed here,
// so nothing is heard), leaves the slide to be shown and answered.
TEST(ControlsRun, AFeedbackSoundThatCannotBeLoadedStopsTheSlideBeforeItIsShown)
{
    // Makes and names the device but never opens it.
    const char* const closedDevice = "    Dim dev As New SoundDevice\r\n"
                                     "    dev.Name = \"Sound\"\r\n";
    // "[file]" stands for the sound file's path.
    const struct
    {
        const char* what;
        bool there;
        const char* device;
        const char* run;
    } cases[] = {
        {"a file that is not there", false, closedDevice,
         "Run 18028 [Unable to find the sound file specified\n\nName: [file]\nPath: [file]] [] False\n"},
        {"no sound device", true, "",
         "Run 18043 [Unable to load because no SoundDevice avaliable] [] False\n"},
        {"a file that is there", true, closedDevice, "Run 0 [] [{Go.Check}] True\n"},
    };
    // The same for an item of a choice.
    {
        // The choice item case runs on its own, since its objects and answer differ from the
        // button cases.
        SCOPED_TRACE("a choice item's file that is not there");
        e2e::TempFolder t;
        const std::string file = (t.Path() / "click.wav").string();
        std::string output;
        ASSERT_EQ(RunDesignWithFrames(
                      t.Path(),
                      PickDesign(closedDevice + CheckSoundLines("Q1Item2", file), "{Q1Item2.Check}"),
                      PickSection(controlsrun::QuestionnaireChoiceObject()), output),
                  0)
            << output;
        EXPECT_TRUE(e2e::Contains(output, "Run 18028 [Unable to find the sound file specified\n\nName: " +
                                              file + "\nPath: " + file + "] [] False\n"))
            << output;
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        e2e::TempFolder t;
        const std::string file = (t.Path() / "click.wav").string();
        // Writes the file only in the cases where it should exist: 480 samples of one constant
        // value.
        if (c.there)
            e2e::WriteFile(file, e2e::Wave(std::vector<int16_t>(480, 1000)));
        std::string run = c.run;
        e2e::ReplaceEvery(run, "[file]", file);
        std::string output;
        ASSERT_EQ(RunDesignWithFrames(t.Path(),
                                      PickDesign(c.device + CheckSoundLines("Go", file), "{Go.Check}"),
                                      PickSection(GoButton("", "")), output),
                  0)
            << output;
        EXPECT_TRUE(e2e::Contains(output, run)) << output;
        // Only the case with both the file and a device shows the slide. Every other case must
        // leave no frame with the slide's white.
        if (c.there && *c.device)
            continue;
        for (const auto& frame : FrameImages(t.Path() / "frames"))
            EXPECT_NE(PixelAt(*frame, 5, 5), 0xFFFFFFu) << "a frame shows the slide";
    }
}

// A feedback sound file that is there but holds no sound (a text file named
// .wav, an empty file) or one too long to be loaded stops the slide before
// it is shown as a missing one does, when a sound device is open to play
// it: its first playing would fail after the answer. A sound file that is
// there and fits plays as before.
TEST(ControlsRun, AFeedbackSoundFileWithoutASoundThatFitsStopsTheSlideBeforeItIsShown)
{
    // Opens this device, so each file's contents and length are what decide the run.
    const char* const openDevice = "    Dim dev As New SoundDevice\r\n"
                                   "    dev.Name = \"Sound\"\r\n"
                                   "    Dim sinfo As SoundDeviceInfo\r\n"
                                   "    dev.Open sinfo\r\n";
    // "[file]" stands for the sound file's path.
    const char* const noSound =
        "Run -999 [Could not load [file] because it is not a valid multimedia file] [] False\n";
    const char* const tooLong =
        "Run -999 [Sound file is too large for buffer\nSound: '[file]'\nMax Duration 4000ms] [] False\n";
    // name defaults to click.wav; the two graph cases give click.graph instead.
    const struct
    {
        const char* what;
        std::string contents;
        const char* button;
        std::string objects;
        const char* run;
        // A .graph file is decoded by the media graph, which the run's codec map sends it to.
        const char* name = "click.wav";
    } cases[] = {
        {"a text file", "not a sound\n", "Go", GoButton("", ""), noSound},
        {"an empty file", "", "Go", GoButton("", ""), noSound},
        {"a choice item's text file", "not a sound\n", "Q1Item2", controlsrun::QuestionnaireChoiceObject(),
         noSound},
        {"a sound", e2e::Wave(std::vector<int16_t>(480, 1000)), "Go", GoButton("", ""),
         "Run 0 [] [{Go.Check}] True\n"},
        // A feedback sound holds 4 s at most (two channels of 48000 samples a second).
        {"a sound of 4 s", e2e::Wave(std::vector<int16_t>(2 * 4 * 48000, 1000)), "Go", GoButton("", ""),
         "Run 0 [] [{Go.Check}] True\n"},
        {"a sound of 5 s", e2e::Wave(std::vector<int16_t>(2 * 5 * 48000, 1000)), "Go", GoButton("", ""),
         tooLong},
        {"a sound of 4 s through the media graph", e2e::Wave(std::vector<int16_t>(2 * 4 * 48000, 1000)), "Go",
         GoButton("", ""), "Run 0 [] [{Go.Check}] True\n", "click.graph"},
        {"a sound of 5 s through the media graph", e2e::Wave(std::vector<int16_t>(2 * 5 * 48000, 1000)), "Go",
         GoButton("", ""), tooLong, "click.graph"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        e2e::TempFolder t;
        const std::string file = (t.Path() / c.name).string();
        e2e::WriteFile(file, c.contents);
        // Gives each case a home folder of its own. The command below runs with HOME pointing at
        // it and XDG_DATA_HOME unset. In the graph cases, MapExtensionToGraph writes the .graph
        // mapping into it before the run.
        fs::create_directories(t.Path() / "home");
        if (fs::path(file).extension() == ".graph")
        {
            // The graph cases go on only if the mapping gave a result.
            ASSERT_FALSE(tonerun::MapExtensionToGraph(kControlsRunBin, t.Path() / "home", ".graph").empty());
        }
        std::string run = c.run;
        e2e::ReplaceEvery(run, "[file]", file);
        // The answer is a check of the chosen button or item.
        const std::string answer = std::string("{") + c.button + ".Check}";
        std::string script =
            e2e::Sectioned(PickDesign(std::string(openDevice) + CheckSoundLines(c.button, file), answer));
        e2e::ReplaceEvery(script, "</DataSections>", PickSection(c.objects) + "</DataSections>");
        e2e::WriteFile(t.Path() / "script.qzs", script);
        std::string output;
        // Sound goes to heard.wav in the temp folder, and every frame is kept for the check below.
        ASSERT_EQ(e2e::RunCommand(
                      "env -u XDG_DATA_HOME HOME=" + e2e::Quote(t.Path() / "home") +
                          " TESSALY_SOUND_OUTPUT=" + e2e::Quote("file:" + (t.Path() / "heard.wav").string()) +
                          " TESSALY_DISPLAY_BLANK=virtual TESSALY_DISPLAY_FRAMES=all"
                          " TESSALY_DISPLAY_FRAMES_FOLDER=" +
                          e2e::Quote(t.Path() / "frames") + " " +
                          e2e::Quote(kControlsRunBin / "tessaly-run") + " " +
                          e2e::Quote(t.Path() / "script.qzs"),
                      output),
                  0)
            << output;
        EXPECT_TRUE(e2e::Contains(output, run)) << output;
        // rfind with position 0 tests whether the expected line starts with "Run 0". Those cases
        // show the slide, so the frame check is skipped for them.
        if (std::string(c.run).rfind("Run 0", 0) == 0)
            continue;
        for (const auto& frame : FrameImages(t.Path() / "frames"))
            EXPECT_NE(PixelAt(*frame, 5, 5), 0xFFFFFFu) << "a frame shows the slide";
    }
}
