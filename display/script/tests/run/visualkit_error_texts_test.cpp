// Every error VisualKit raises, as a script under the real engine reads it
// through tessaly-run: its number and its published text, with any fields
// filled. Numbers that only a fault of the machine, the drawing layer or the
// decoder can raise are listed apart, and so are those a case here cannot
// fix (a second monitor, a damaged file), so that a new number in the
// module's code is either given a case here or named there.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/runtime/device.h"
#include "display/movies/tests/support/movie_fixtures.h"
#include "platform/text/format.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/device_error_cases.h"
#include "tests/support/environment_variable.h"
#include "tests/support/raised_numbers.h"
#include "tests/support/script_error_cases.h"

namespace fs = std::filesystem;
using testsupport::ScriptErrorCase;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

// The published texts, each under its number.
const char* const kKeyNotFound =
    "The value for the KEY parameter is either invalid or cannot be found in this collection";
const char* const kAbstractObject = "Can not create new instance of abstract object";
const char* const kNotAcceptable = "The value supplied is not acceptable for this property";
// The drawing layer's general failure, as the copy errors give it.
constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);

// A slide made from the definition in the data section of that number.
std::string LoadSlideLines(const std::string& name, const std::string& section)
{
    return "    Set x = New Slide\r\n"
           "    x.Name = \"" +
           name + "\"\r\n    x.Guid = \"{5A0C1B11-000" + section +
           "-4C1E-9A52-5D1E7F0000AA}\"\r\n"
           "    x.LoadProperties\r\n";
}

// The definition of a slide of one state with one sub-object of the type.
std::string SlideSection(const std::string& name, const std::string& section, const std::string& type)
{
    return "  <DataSection Guid=\"{5A0C1B11-000" + section +
           "-4C1E-9A52-5D1E7F0000AA}\">\r\n    <ComposaItem><Name>" + name +
           "</Name><ObjectData><SlideStates><SlideState><Name>Default</Name><SlideObjects><SlideObject>"
           "<TypeName>" +
           type +
           "</TypeName><Name>Inner</Name></SlideObject></SlideObjects></SlideState></SlideStates>"
           "</ObjectData></ComposaItem>\r\n  </DataSection>\r\n";
}

// A published movie text with its "%." fields read as the type's name, as
// the movie's load-required texts fill them.
std::string MovieText(std::string text)
{
    for (size_t at = text.find("%."); at != std::string::npos; at = text.find("%.", at + 3))
        text.insert(at + 1, "s");
    return text;
}

// What the display's open errors add about the mode, and the line every
// display setting error ends with.
const std::string kSupportLine =
    "\nSee the display section of the Tessaly support pages for help with this setting.";
const std::string kModeAdvice =
    "\n\nThis can be due to a system using Windows 8 or DirectX 11 or the graphics adapter not supporting "
    "the "
    "mode selected.\nUpdate the DisplayDevice in the Experiment Object / Devices tab.\nIn Tessaly 3.0, a "
    ".startupInfo3 file can be used to override the Composa settings.";

// A copy of an MPEG-4 movie whose stream names a codec no decoder knows
// ("QQQQ" in place of its "FMP4"), as a file from another machine's codecs
// would.
std::string UncodedCopy(const std::string& movie, const fs::path& folder)
{
    std::ifstream in(movie, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    e2e::ReplaceEvery(bytes, "FMP4", "QQQQ");
    const fs::path copy = folder / "uncoded.avi";
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy.string();
}

// A button on a slide's state, its normal picture the image, loaded.
std::string PicturedButtonLines(const std::string& image)
{
    return "    Dim shown As New Slide\r\n"
           "    Dim shownState As New SlideState\r\n"
           "    shownState.Name = \"Default\"\r\n"
           "    shown.States.Add shownState, \"Default\"\r\n"
           "    Dim pictured As New SlideButton\r\n"
           "    shownState.Objects.Add pictured, \"B\"\r\n"
           "    pictured.Theme.Normal.ImgFilename = \"" +
           image + "\"\r\n    pictured.Load\r\n";
}

std::vector<ScriptErrorCase> Cases(const fs::path& folder)
{
    const std::string missingImage = (folder / "missing.bmp").string();
    // No movie is made when only the numbers of the cases are asked for.
    const std::string movie = folder.empty()
                                  ? std::string()
                                  : movietest::MakeMovie({"played.mp4", "libx264", "25", 10, 64, 32, ""});
    const std::string uncoded =
        folder.empty()
            ? std::string()
            : UncodedCopy(movietest::MakeMovie({"coded.avi", "mpeg4", "25", 5, 64, 32, ""}), folder);
    const std::string absentMovie = (folder / "absent.mp4").string();
    const std::string cut = folder.empty() ? std::string() : movietest::TruncatedCopy(movie, 0.5);
    const std::string tone = (folder / "tone.wav").string();
    // Every key picture claims a size the decoder refuses.
    const std::string refused =
        folder.empty() ? std::string()
                       : movietest::HugeKeyPictureCopy(
                             movietest::MakeMovie({"keyed.webm", "libvpx", "25", 10, 64, 32, "-g 5"}), 1);
    if (!folder.empty())
        movietest::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.5 '" +
                       tone + "'");
    const auto sourceText = [](const char* text) { return tessaly::Format(text, "C"); };
    return {
        // The display's buttons, the themes and their feedback.
        {10039, "    Set x = d.Buttons.Item(\"nope\")\r\n", kKeyNotFound},
        {10039, "    d.Buttons.BringToFront \"nope\"\r\n", kKeyNotFound},
        {10039, "    d.Buttons.SendToBack \"nope\"\r\n", kKeyNotFound},
        {10039, "    Set x = GetSlideButtonTheme(\"absent\")\r\n", kKeyNotFound},
        {10039, "    Set x = th.Feedback.FindMatch(1, 0, 0)\r\n", kKeyNotFound},
        {10039, "    Set x = th.Feedback.GetOrAdd(0, 0, 0)\r\n", kKeyNotFound},
        {10039, "    Set x = th.Feedback.Item(\"nope\")\r\n", kKeyNotFound},
        {10069, "    Set x = New SlideButtonCollection\r\n", kAbstractObject},
        {11129, "    Set th.Parent = th\r\n", "Circular Reference"},
        {11130, "    th.LoadProperties\r\n", "The object must have a name for LoadProperties to complete"},
        {11131, "    named.LoadProperties\r\n",
         "Unable to find properties.  Generate the SlideButtonTheme from Composa and try again."},
        // Slides, their states and sub-objects.
        {11018, "    sl.ActiveState = \"Nope\"\r\n", "Invalid ActiveState"},
        {11095, "    sl.DisplayName = \"Display\"\r\n",
         "DisplayName unavailable when Slide has no SlideState objects"},
        {11020, "    sl.States.Add tx, \"T\"\r\n", "Collection only supports SlideState objects"},
        {11022, "    st.Objects.Add st, \"S\"\r\n", "Collection only supports SlideStim objects"},
        {11099, "    sl.States.BringToFront Nothing\r\n", "Invalid Parameter"},
        {11100, "    sl.States.SendToBack st\r\n",
         "Add the object to the collection prior to calling this method"},
        {11021,
         "    For i = 1 To 11\r\n"
         "        Set x = New SlideState\r\n"
         "        x.Name = \"S\" & i\r\n"
         "        full.States.Add x, x.Name\r\n"
         "    Next\r\n",
         "Collection only supports up to ten SlideState objects"},
        // Choices, sliders and the button device.
        {11134, "    ch.Rows = 0\r\n", "The number of rows must be greater or equal to 1"},
        {11135, "    ch.Columns = 0\r\n", "The number of columns must be greater or equal to 1"},
        {11150, "    sld.TickLabelSize = \"x\"\r\n", "Value must be Auto, a %, or an integer pixel >= 0"},
        {11151, "    sld.MajorTickUnits = -1\r\n", "Value must be greater or equal to zero"},
        {11152, "    sld.AxisThickness = \"x\"\r\n", "Value must be a %, or an integer pixel >= 0"},
        {11153, "    sld.NumberOfDecimals = 7\r\n", "Value must be one of (0,1,2,3)"},
        {11154, "    sld.ValueCustomSnapToUnits = 0\r\n", "Value must be greater than or equal to 0.001"},
        {11149, "    sld.Layout = \"diagonal\"\r\n",
         tessaly::Format("The value must be one of: %s", "horizontal, vertical")},
        {11084, "    bd.DisplayName = \"Nope\"\r\n", "Invalid Display Name"},
        {10052,
         "    Dim binfo As ButtonDeviceInfo\r\n"
         "    binfo.EmulateDeviceName = \"Nobody\"\r\n"
         "    bd.Open binfo\r\n",
         "Emulation Device is invalid or not open\n\tThe order in which the devices load may need to be "
         "changed"},
        {11142, "    bd.DblClickTime = 200000\r\n", "DblClick time out of range (valid range is 0 - 120000)"},
        {11143, "    bd.FixationTime = 200000\r\n", "Fixation time out of range (valid range is 0 - 120000)"},
        {11144, "    bd.LongpressTime = 200000\r\n",
         "Longpress time out of range (valid range is 0 - 120000)"},
        // Sounds and movies on a slide or a display.
        {18007, "    so.ActiveBuffer = 5\r\n", "Invalid Buffer Index"},
        {11045, "    mv.Load\r\n", "Filename on MovieDisplay has not been set"},
        {11106, "    mv.StartPosition = \"a:b\"\r\n", "Invalid Frame Time, use HH:MM:SS:XX!"},
        {11026,
         "    Set x = mv.CurrentPosition\r\n"
         "    x.Seconds = 1\r\n",
         tessaly::Format("Unable to perform this operation when no movie is loaded\nMarker: %i", 33)},
        // Slides loaded from their definitions.
        {11097, LoadSlideLines("Odd", "2"), "Unable to load a slide object due to unknown type"},
        {18043, LoadSlideLines("Loud", "3"), "Unable to load because no SoundDevice avaliable"},
        {11096, LoadSlideLines("Listening", "4"), "Unable to load because no SoundCaptureDevice avaliable"},
        {11123,
         "    Set x = New Slide\r\n"
         "    Set st = New SlideState\r\n"
         "    st.Name = \"Default\"\r\n"
         "    x.States.Add st, \"Default\"\r\n"
         "    st.Objects.Add tx, \"Words\"\r\n"
         "    x.InputSourceRESP = \"Words\"\r\n",
         tessaly::Format("The value requested: '%s' must be (input masks) or the name of a SlideChoice or "
                         "SlideSlider on one of the requested SlideState objects",
                         "Words")},
        {11107,
         "    played.Filename = \"" + movie +
             "\"\r\n"
             "    played.Load\r\n"
             "    played.StartPosition = \"1\"\r\n"
             "    played.Play\r\n",
         tessaly::Format(
             MovieText("Movie requires a call to .Load before being played\nThe %s.%s property changed "
                       "which requires a call to %s.Load before %.Run or %.Play"),
             "MovieDisplay", "StartPosition", "MovieDisplay", "MovieDisplay", "MovieDisplay")},
        {11108,
         "    played.Filename = \"" + movie +
             "\"\r\n"
             "    played.Load\r\n"
             "    played.Play\r\n"
             "    played.Stop\r\n"
             "    played.Play\r\n",
         tessaly::Format(
             MovieText("Movie requires a call to .Load before being played\nThe %s was stopped which "
                       "requires a call to %s.Load before %.Run or %.Play"),
             "MovieDisplay", "MovieDisplay", "MovieDisplay", "MovieDisplay")},
        // Display stimuli and the display itself.
        {10048, "    sl.RTAdjustmentModality = \"Nope\"\r\n",
         "A parameter passed to the method/function is invalid"},
        {11074,
         "    Dim unsynced As New TextDisplay\r\n"
         "    Set unsynced.DisplayDevice = d\r\n"
         "    unsynced.Text = \"x\"\r\n"
         "    unsynced.OnsetSync = 0\r\n"
         "    unsynced.Duration = 0\r\n"
         "    unsynced.Run\r\n",
         "Current Display mode requires objects to be synchronized to the vertical blank"},
        {11042, "    img.Load\r\n", "Filename on ImageDisplay has not been set"},
        {11052, "    img.DisplayName = \"Nope\"\r\n",
         tessaly::Format(
             "Attempt to assign DisplayName property failed because DisplayDevice specified ('%s') "
             "is not valid.",
             "Nope")},
        {11073, "    x = loose.DisplayName\r\n", "DisplayDevice is not set or open"},
        {11077, "    closedDisplay.UseForDialogs = True\r\n", "Error when setting display for dialogs."},
        {11049, "    d.Canvas.LoadImage \"" + missingImage + "\"\r\n",
         tessaly::Format("LoadImage Failed: Unable to load image file: \"%s\"", missingImage)},
        {11066,
         "    Set x = New DisplayDevice\r\n"
         "    x.Name = \"Ninth\"\r\n"
         "    Dim ninth As DisplayDeviceInfo\r\n"
         "    ninth.DisplayIndex = 9\r\n"
         "    x.Open ninth\r\n",
         tessaly::Format(
             "Invalid Display Index\nIndex: %i\n\nTo resolve this error ensure that the Display Index "
             "property for the DisplayDevice is unique and that DirectX recognizes the display.",
             9)},
        {11085,
         "    Set x = New DisplayDevice\r\n"
         "    x.Name = \"Second\"\r\n"
         "    x.Open info\r\n",
         tessaly::Format("This display index is already in use: %i", 1)},
        {11043,
         "    Dim absentImage As New ImageDisplay\r\n"
         "    Set absentImage.DisplayDevice = d\r\n"
         "    absentImage.Filename = \"absent.bmp\"\r\n"
         "    absentImage.Load\r\n",
         tessaly::Format(
             "Unable to load image file\n\nFilename: '%s'\nCurrent Folder: '%s'\nOpen: %i\nFound: "
             "%i\nLast Error: %i (0x%x)\nReturn Code: %i\nReturn Code2: %i\nFilename2: '%s'\nOpen2: "
             "%i\nFound2: %i\nLast Error2: %i (0x%x)",
             "absent.bmp", testsupport::kRunFolder, 0, 0, ENOENT, ENOENT, 2107, 0,
             std::string(testsupport::kRunFolder) + "/absent.bmp", 0, 0, ENOENT, ENOENT)},
        {11019, "    DisplayDeviceStartup 0, \"" + missingImage + "\", 1\r\n",
         "Invalid file for background image"},
        // An image and a movie on a display that is not open.
        {11041,
         "    Dim unopenedImage As New ImageDisplay\r\n"
         "    Set unopenedImage.DisplayDevice = closedDisplay\r\n"
         "    unopenedImage.Filename = \"" +
             missingImage +
             "\"\r\n"
             "    unopenedImage.Load\r\n",
         tessaly::Format("ImageDisplay Internal Error has occurred\nMarker: %i", 2001)},
        {11044,
         "    Dim unopenedMovie As New MovieDisplay\r\n"
         "    Set unopenedMovie.DisplayDevice = closedDisplay\r\n"
         "    unopenedMovie.Filename = \"" +
             movie +
             "\"\r\n"
             "    unopenedMovie.Load\r\n",
         tessaly::Format("MovieDisplay Internal Error has occurred\nMarker: %i", 78)},
        // Canvases: one the script makes has no surface until a display
        // makes one for it.
        {11001, "    d.Canvas.Copy Nothing\r\n", "Invalid Source Canvas"},
        {11002, "    d.Canvas.Copy bare\r\n", "Internal Error: Invalid Source Canvas Surface"},
        {11004, "    bare.Copy d.Canvas\r\n", "Internal Error: Invalid DDS"},
        {11006, "    r.Right = 641\r\n    d.Canvas.Copy d.Canvas, r\r\n", "Invalid Source Rect"},
        {11007,
         "    r.Right = 10\r\n"
         "    r2.Left = 10\r\n"
         "    r2.Top = 10\r\n"
         "    r2.Right = 10\r\n"
         "    r2.Bottom = 20\r\n"
         "    d.Canvas.Copy d.Canvas, r, r2\r\n",
         "Invalid Destination Rect"},
        {11008, "    bare.SaveImage \"bare.bmp\"\r\n",
         tessaly::Format("SaveImage Failed\nMarker: %i\nLast Error: 0x%08x", 0, 0u)},
        {11048, "    bare.LoadImage \"" + missingImage + "\"\r\n",
         "LoadImage Failed: The Canvas has not been initialized"},
        // A button's picture, on a display with a name.
        {11114, PicturedButtonLines(missingImage),
         tessaly::Format("An invalid file image file was specified (Marker %i): '%s'", 2101, missingImage)},
        // Movies that cannot be played.
        {11067,
         "    Dim absentMovie As New MovieDisplay\r\n"
         "    Set absentMovie.DisplayDevice = d\r\n"
         "    absentMovie.Filename = \"" +
             absentMovie +
             "\"\r\n"
             "    absentMovie.Load\r\n",
         tessaly::Format("Unable to load movie.  File not found.\n\nName: %s\nPath: %s\nLastError: %i",
                         absentMovie, absentMovie, ENOENT)},
        {11119,
         "    Dim uncoded As New MovieDisplay\r\n"
         "    Set uncoded.DisplayDevice = d\r\n"
         "    uncoded.Filename = \"" +
             uncoded +
             "\"\r\n"
             "    uncoded.Load\r\n",
         tessaly::Format("Could not load '%s' because the system has no codec for '%s' (0x%04X) '%s'",
                         uncoded, "QQQQ", 0x51515151u, "none")},
        {11094,
         "    Dim late As New MovieDisplay\r\n"
         "    Set late.DisplayDevice = d\r\n"
         "    late.Filename = \"" +
             movie +
             "\"\r\n"
             "    late.StartPosition = \"2\"\r\n"
             "    late.Load\r\n",
         tessaly::Format(
             "Unable to buffer movie - too many retries - %i, %i %i %i %i -- Is the movie position "
             "start greater than its duration?",
             0, -1, -1, -1, -1)},
        {10061, LoadSlideLines("Film", "6"), "Unable to load property"},
        {10061,
         "    Set x = New MovieDisplay\r\n"
         "    x.Name = \"Reel\"\r\n"
         "    x.Guid = \"{5A0C1B11-0007-4C1E-9A52-5D1E7F0000AA}\"\r\n"
         "    x.LoadProperties\r\n",
         "Unable to load property"},
        // A device opened twice.
        {10051,
         "    Dim twice As New ButtonDevice\r\n"
         "    twice.Name = \"Twice\"\r\n"
         "    Dim twiceInfo As ButtonDeviceInfo\r\n"
         "    twiceInfo.DblClickTime = 500\r\n"
         "    twice.Open twiceInfo\r\n"
         "    twice.Open twiceInfo\r\n",
         testsupport::DeviceOpenFailedText("Twice", EBUSY, CDevice::kAlreadyOpenMessage)},
        // Controls: a choice's item, a slider at its onset, a sound without
        // buffers on a running slide.
        {11147,
         LoadSlideLines("Varying", "5") +
             "    CSlideChoice(x.States.Item(\"Default\").Objects.Item(\"Q\")).Items.Item(1).Value = "
             "\"a|b\"\r\n",
         "The | character is not allowed for this property"},
        {11148,
         "    Set x = New Slide\r\n"
         "    Dim rated As New SlideState\r\n"
         "    rated.Name = \"Default\"\r\n"
         "    x.States.Add rated, \"Default\"\r\n"
         "    Dim coarse As New SlideSlider\r\n"
         "    rated.Objects.Add coarse, \"S\"\r\n"
         "    coarse.MajorTickUnits = 0.5\r\n"
         "    coarse.ValueSnapTo = qzSlideSliderValueSnapToMajor\r\n"
         "    coarse.NumberOfDecimals = 0\r\n"
         "    x.Duration = 10\r\n"
         "    x.Run\r\n",
         "The value for NumberOfDecimals is not precise enough for the ValueSnapTo.\nIncrease the "
         "NumberOfDecimals "
         "or decrease the precision of the MajorTickUnits, MinorTickUnits, or CustomValueSnapToUnits and try "
         "again."},
        {18006,
         "    Set x = New Slide\r\n"
         "    Dim sounding As New SlideState\r\n"
         "    sounding.Name = \"Default\"\r\n"
         "    x.States.Add sounding, \"Default\"\r\n"
         "    Dim silent As New SlideSoundOut\r\n"
         "    sounding.Objects.Add silent, \"Snd\"\r\n"
         "    x.Duration = 10\r\n"
         "    x.Run\r\n",
         "Invalid Active Buffer"},
        // A copy onto the screen from a task's procedure, which may not wait
        // for the display.
        {11145,
         "    Set onScreen = d.Canvas\r\n"
         "    Set x = CreateScriptEvent(\"CopyNow\")\r\n"
         "    Dim copying As New Procedure\r\n"
         "    copying.Name = \"Copies\"\r\n"
         "    copying.Tasks.Add CreateScriptTask(\"Script.CopyNow\", 0, \"CopyInTask\", \"(custom)\", \"\", "
         "\"\", "
         "True)\r\n"
         "    copying.ArmTasks\r\n"
         "    x.Fire\r\n",
         tessaly::Format(
             "The command '%s' is not allowed in this context or not supported as a Script Task Event",
             "Canvas.Copy")},
        // Choices' and sliders' values out of their lists, and a slider taken
        // out of its state, which leaves its theme behind.
        {11136, "    ch.DisplayOrder = \"\"\r\n", kNotAcceptable},
        {11137, "    ch.Layout = \"x\"\r\n", kNotAcceptable},
        {11138, "    ch.AccuracyMode = \"x\"\r\n", kNotAcceptable},
        {11139, "    ch.RESPSource = \"x\"\r\n", kNotAcceptable},
        {11132,
         "    Dim removed As New SlideSlider\r\n"
         "    st.Objects.Add removed, \"Gone\"\r\n"
         "    st.Objects.Remove \"Gone\"\r\n"
         "    removed.FontName = \"Arial\"\r\n",
         "Theme not available"},
        // A slide whose response sources left its state (the choice taken
        // out), then named a text.
        {11122,
         "    Dim sourced As New Slide\r\n"
         "    Dim sourcedState As New SlideState\r\n"
         "    sourcedState.Name = \"Default\"\r\n"
         "    sourced.States.Add sourcedState, \"Default\"\r\n"
         "    Dim source As New SlideChoice\r\n"
         "    source.Name = \"C\"\r\n"
         "    sourcedState.Objects.Add source, \"C\"\r\n"
         "    sourced.InputSourceRESP = \"C\"\r\n"
         "    sourced.InputSourceACC = \"C\"\r\n"
         "    sourced.InputSourceRT = \"C\"\r\n"
         "    sourcedState.Objects.Remove \"C\"\r\n"
         "    x = sourced.RESP\r\n",
         sourceText("The value of InputSourcRESP is associated with the name of an object not on the active "
                    "SlideState.  Requested: %s.  Expected: Name of SlideChoice or SlideSlider")},
        {11125, "    x = sourced.ACC\r\n",
         sourceText("The value of InputSourcACC is associated with the name of an object not on the active "
                    "SlideState.  Requested: %s.  Expected: Name of SlideChoice or SlideSlider")},
        {11127, "    x = sourced.RT\r\n",
         sourceText("The value of InputSourcRT is associated with the name of an object not on the active "
                    "SlideState.  Requested: %s.  Expected: Name of SlideChoice or SlideSlider")},
        {11121,
         "    Dim notSource As New SlideText\r\n"
         "    notSource.Name = \"C\"\r\n"
         "    sourcedState.Objects.Add notSource, \"C\"\r\n"
         "    x = sourced.RESP\r\n",
         sourceText(
             "The value of InputSourcRESP is associated with the name an unsupported object.  Requested: "
             "%s.  Expected: Name of SlideChoice or SlideSlider")},
        {11124, "    x = sourced.ACC\r\n",
         sourceText(
             "The value of InputSourcACC is associated with the name an unsupported object.  Requested: %s. "
             " Expected: Name of SlideChoice or SlideSlider")},
        {11126, "    x = sourced.RTTime\r\n",
         sourceText(
             "The value of InputSourceRT is associated with the name an unsupported object.  Requested: %s. "
             " Expected: Name of SlideChoice or SlideSlider")},
        // A movie's frames copied to and drawn from a canvas without a
        // surface, a movie shown zero pixels wide, a file cut short and one
        // with sound only.
        {11109,
         "    Dim framed As New MovieDisplay\r\n"
         "    Set framed.DisplayDevice = d\r\n"
         "    framed.Filename = \"" +
             movie +
             "\"\r\n"
             "    framed.Load\r\n"
             "    Set x = framed.Frames.Item(1)\r\n"
             "    x.Copy bare\r\n",
         tessaly::Format("Unable to copy.\nMarker: %i\nError: %i", 3, kEFail)},
        {11109, "    x.Draw bare\r\n", tessaly::Format("Unable to copy.\nMarker: %i\nError: %i", 2, kEFail)},
        {11030,
         "    Dim flat As New MovieDisplay\r\n"
         "    Set flat.DisplayDevice = d\r\n"
         "    flat.Filename = \"" +
             movie +
             "\"\r\n"
             "    flat.Width = 0\r\n"
             "    flat.Load\r\n",
         tessaly::Format("Unable to create surface for display frame host\nMarker: %i\nResult: 0x%x\nExtra1: "
                         "%i\nExtra2: %i\nExtra3: %i",
                         158, 0x80070057u, 32, 0, 0x840)},
        {11116,
         "    Dim cut As New MovieDisplay\r\n"
         "    Set cut.DisplayDevice = d\r\n"
         "    cut.Filename = \"" +
             cut +
             "\"\r\n"
             "    cut.Load\r\n",
         tessaly::Format("The multimedia file is invalid: '%s'", cut)},
        {11117,
         "    cut.Filename = \"" + tone +
             "\"\r\n"
             "    cut.Load\r\n",
         tessaly::Format("The file does not contain a video stream: '%s'", tone)},
        {11120,
         "    cut.Filename = \"" + refused +
             "\"\r\n"
             "    cut.Load\r\n",
         "Unable to play movie - could not render any frames"},
        // Last: once the script has made a context, a display stimulus run
        // above would log into it, and it has no frame.
        {11140, "    Set ctx = New Context\r\n    ch.LoadVaryingProperties ctx\r\n",
         "No SlideState Available"},
        // A choice whose definition names an attribute the context lacks;
        // the text names where the definition holds it.
        {11146,
         "    ctx.PushNewFrame\r\n" + LoadSlideLines("Varying", "5") +
             "    CSlideChoice(x.States.Item(\"Default\").Objects.Item(\"Q\")).LoadVaryingProperties ctx\r\n",
         tessaly::Format("The attribute '%s' could either not be resolved or is not available at the current "
                         "Context log level",
                         "[Nope]") +
             "\n\nSlide: Varying\nObject: Q\nElement: Rows"},
    };
}

// A slide of one state with a choice of one item whose rows are read from
// the context, and a movie display whose definition lacks its end action.
const std::string kVaryingSection =
    "  <DataSection Guid=\"{5A0C1B11-0005-4C1E-9A52-5D1E7F0000AA}\">\r\n    <ComposaItem><Name>Varying</Name>"
    "<ObjectData><SlideStates><SlideState><Name>Default</Name><SlideObjects><SlideObject>"
    "<TypeName>SlideChoice</TypeName><Name>Q</Name><Rows>[Nope]:1</Rows><Columns>1</Columns>"
    "<DisplayOrder>LeftRightTopBottom</DisplayOrder><Layout>Left</Layout><RESPSource>Value</RESPSource>"
    "<AccuracyMode>Any</AccuracyMode><Items><Item><Value>v1</Value><Label>1</Label></Item></Items>"
    "</SlideObject></SlideObjects></SlideState></SlideStates></ObjectData></ComposaItem>\r\n  "
    "</DataSection>\r\n";
const std::string kReelSection =
    "  <DataSection Guid=\"{5A0C1B11-0007-4C1E-9A52-5D1E7F0000AA}\">\r\n    <ComposaItem><Name>Reel</Name>"
    "<ObjectData><Filename>reel.mp4</Filename></ObjectData></ComposaItem>\r\n  </DataSection>\r\n";

// What the cases share: the display d (opened as a run opens it), a theme
// th without a name and a named one whose properties the experiment lacks,
// an empty slide, a state, a text, an image display, a text display on a
// display that is not open, a choice, a slider, a button device, a sound,
// two movie displays, a canvas the script made (without a surface) and two
// rectangles.
const char* const kSetUp = "    Dim x\r\n"
                           "    Dim i As Long\r\n"
                           "    Dim th As New SlideButtonTheme\r\n"
                           "    Dim named As New SlideButtonTheme\r\n"
                           "    named.Name = \"NotInTheExperiment\"\r\n"
                           "    Dim sl As New Slide\r\n"
                           "    Dim full As New Slide\r\n"
                           "    Dim st As New SlideState\r\n"
                           "    Dim tx As New SlideText\r\n"
                           "    Dim img As New ImageDisplay\r\n"
                           "    Set img.DisplayDevice = d\r\n"
                           "    Dim loose As New TextDisplay\r\n"
                           "    Dim closedDisplay As New DisplayDevice\r\n"
                           "    Set loose.DisplayDevice = closedDisplay\r\n"
                           "    Dim ch As New SlideChoice\r\n"
                           "    Dim ctx As Context\r\n"
                           "    Dim sld As New SlideSlider\r\n"
                           "    Dim bd As New ButtonDevice\r\n"
                           "    Dim so As New SlideSoundOut\r\n"
                           "    Dim mv As New MovieDisplay\r\n"
                           "    Set mv.DisplayDevice = d\r\n"
                           "    Dim played As New MovieDisplay\r\n"
                           "    Set played.DisplayDevice = d\r\n"
                           "    Dim bare As Canvas\r\n"
                           "    Set bare = New Canvas\r\n"
                           "    Dim r As Rect\r\n"
                           "    r.Right = 10\r\n"
                           "    r.Bottom = 10\r\n"
                           "    Dim r2 As Rect\r\n";

// A movie played by the media-graph player, which the lab's codec map names
// for the movie's extension (the file source element), from a start that is
// already its stop.
std::vector<ScriptErrorCase> MediaGraphCases(const fs::path& folder)
{
    const std::string movie = folder.empty()
                                  ? std::string()
                                  : movietest::MakeMovie({"graphed.mp4", "libx264", "25", 10, 64, 32, ""});
    return {
        {11092,
         "    Dim graphed As New MovieDisplay\r\n"
         "    Set graphed.DisplayDevice = d\r\n"
         "    graphed.Filename = \"" +
             movie +
             "\"\r\n"
             "    graphed.StartPosition = \"0.2\"\r\n"
             "    graphed.StopPosition = \"0.2\"\r\n"
             "    graphed.Load\r\n",
         "Start/Stop positions for movie specify nothing to display"},
    };
}

// The display's own opening and start, in a run that opens no display
// first: each case opens the display (or another) as the case before left
// it, under the context the display reads its settings from.
std::vector<ScriptErrorCase> OpeningCases(const fs::path& folder)
{
    const std::string missingImage = (folder / "missing.bmp").string();
    return {
        // A display index without a monitor: the open names the monitors
        // there are.
        {10051, "    info.DisplayIndex = 2\r\n    d.Open info\r\n    info.DisplayIndex = 1\r\n",
         testsupport::DeviceOpenFailedText(
             "Display", 11066,
             "Invalid Display Index\nIndex: 2\n\nTo resolve this error ensure that the Display Index property "
             "for the DisplayDevice is unique and that DirectX recognizes the display.\nNo monitor answers "
             "display index 2: the offscreen display has 1 monitor (1: OFFSCREEN-1, 1920x1080 at 0,0).")},
        {11110, "    info.ColorDepth = 16\r\n    d.Open info\r\n",
         "32-bit Color Bit Depth required." + kModeAdvice + kSupportLine},
        {10051, "    info.ColorDepth = 32\r\n    info.XRes = 0\r\n    d.Open info\r\n",
         testsupport::DeviceOpenFailedText(
             "Display", 1004,
             tessaly::Format(
                 "Unable to set display mode: 0x%08x\nReview the Width, Height, Color Bit Depth, and "
                 "Refresh Rate Requested properties in the Experiment Object \xE2\x80\x93 Devices tab "
                 "to ensure the settings are compatible with the graphics display adapter, version of "
                 "operating system and DirectX on the machine.",
                 0x80070057u) +
                 kSupportLine)},
        {11075,
         "    info.XRes = 640\r\n"
         "    ctx.SetAttrib \"Display.DisplayFrameThresholdSchedule\", \"60%\"\r\n"
         "    d.Open info\r\n"
         "    Rte.DeviceManager.Init\r\n",
         "DisplayFrameThresholdSchedule is larger than DisplayFrameThresholdUpdate"},
        {11076,
         "    d.Close\r\n"
         "    ctx.SetAttrib \"Display.DisplayFrameThresholdSchedule\", \"25%\"\r\n"
         "    ctx.SetAttrib \"Display.DisplayFrameThresholdStimDisplay\", \"90%\"\r\n"
         "    d.Open info\r\n"
         "    Rte.DeviceManager.Init\r\n",
         "Invalid DisplayFrameThresholdStimDisplay value"},
        {11111,
         "    d.Close\r\n"
         "    ctx.SetAttrib \"Display.DisplayFrameThresholdStimDisplay\", \"30%\"\r\n"
         "    d.FlippingEnabled = False\r\n"
         "    d.Open info\r\n"
         "    Rte.DeviceManager.Init\r\n",
         "Flipping required." + kModeAdvice + kSupportLine},
        {11111, "    d.FlippingEnabled = True\r\n    d.FlippingEnabled = False\r\n",
         "Flipping required." + kModeAdvice + kSupportLine},
        // A button's picture on a display opened without a name is loaded
        // for that display as on a named one: a missing file reads the same.
        {11114,
         "    d.Close\r\n"
         "    Dim nameless As New DisplayDevice\r\n"
         "    nameless.FlippingEnabled = True\r\n"
         "    nameless.Open info\r\n"
         "    Rte.DeviceManager.Init\r\n" +
             PicturedButtonLines(missingImage),
         tessaly::Format("An invalid file image file was specified (Marker %i): '%s'", 2101, missingImage)},
        {1007,
         "    nameless.Close\r\n"
         "    ctx.SetAttrib \"Display.VerticalBlankDx7\", \"No\"\r\n"
         "    ctx.SetAttrib \"Display.VerticalBlankDxgi\", \"No\"\r\n"
         "    ctx.SetAttrib \"Display.VerticalBlankKernel\", \"No\"\r\n"
         "    d.Open info\r\n",
         "The experiment cannot proceed because a method to detect the vertical blank of the display device "
         "cannot be obtained."},
        // Once a display has opened in the compatibility mode, every later
        // one must too.
        {1005,
         "    ctx.SetAttrib \"Display.VerticalBlankDx7\", \"Yes\"\r\n"
         "    ctx.SetAttrib \"Display.VerticalBlankDxgi\", \"Yes\"\r\n"
         "    ctx.SetAttrib \"Display.VerticalBlankKernel\", \"Yes\"\r\n"
         "    ctx.SetAttrib \"Display.API\", \"DX7C\"\r\n"
         "    d.Open info\r\n"
         "    d.Close\r\n"
         "    ctx.SetAttrib \"Display.API\", \"DX11\"\r\n"
         "    d.Open info\r\n",
         "The specified Display API is not compatible with the current compatibility settings."},
        // A windowed run whose window scale no monitor can show.
        {10051,
         "    ctx.SetAttrib \"Display.API\", \"DX7C\"\r\n"
         "    DisplayDeviceStartupWindowed 0\r\n"
         "    ctx.SetAttrib \"Experiment.WindowScale\", \"100\"\r\n"
         "    d.Open info\r\n",
         testsupport::DeviceOpenFailedText(
             "Display", 1013,
             tessaly::Format("Scale was too large for any monitor in the system\nLargest Width %i, Height "
                             "%i\nScaled Width %i, Height %i",
                             1920, 1080, 64000, 48000))},
    };
}

// The display of the opening cases, as the other runs have it but not
// opened, and the context.
std::string ClosedDisplaySetUp()
{
    std::string lines = e2e::OpenDisplayLines();
    e2e::ReplaceEvery(lines, "    d.Open info\r\n    Rte.DeviceManager.Init\r\n", "");
    return "    Dim x\r\n" + lines + "    Dim ctx As New Context\r\n    ctx.PushNewFrame\r\n";
}

// Errors that end the run whatever the script's handlers.
std::vector<ScriptErrorCase> FatalCases(const fs::path& folder)
{
    const std::string unwritable = (folder / "no-such-folder" / "shot.bmp").string();
    return {
        {11009, "    d.Canvas.SaveImage \"" + unwritable + "\"\r\n",
         tessaly::Format("Unable to create output file for SaveImage call\nMarker: %i\nLast Error: 0x%08x",
                         104, static_cast<uint32_t>(ENOENT))},
    };
}

// Numbers the module hands to helpers of its own that raise them (the open
// failure a display records, the decoder's failures, a slide's response
// sources, a choice's and a slider's lists and sizes, a failed flip, a
// member this build lacks), which the scan of raising calls cannot see.
const std::set<int32_t> kRaisedThroughHelpers = {
    901,   904,   905,   1004,  1011,  1012,  1013,  11080, 11116, 11117, 11118, 11121, 11122,
    11124, 11125, 11126, 11127, 11136, 11137, 11138, 11139, 11150, 11152, 11158, 11900};

// Raised only where the machine, the window system, the drawing layer, the
// decoder or the module's own bookkeeping fails (out of memory, a surface or
// a frame host that cannot be made, a lost vertical blank or flip, a display
// that never becomes ready for the next frame, the saved surfaces of a
// suspended display, a display adapter of the basic driver), or by steps no
// script calls (the layout's reordering of a control's parts, a control's
// parent and its themes, which the control sets itself): the module's C++
// tests drive these with fakes. The guards no script passes are named with
// them: a bitmap the reader took is always drawn (11051), a slide's object
// types are all made, the controls by the factory the module installs
// (11098), a control is in a state only while the state is in a slide
// (11141), a control's theme keeps its styles as long as the control holds
// it (11133), the pictures of a display without a name are kept under a key
// of its own, so the display list is never asked for an empty name (11083),
// and no member of this build is bound to the entry of a missing one
// (11900).
const std::set<int32_t> kFaultsOnly = {901,   904,   905,   1011,  1012,  10090, 10110, 11005, 11010, 11011,
                                       11012, 11013, 11014, 11023, 11025, 11027, 11028, 11029, 11031, 11032,
                                       11033, 11034, 11035, 11036, 11051, 11055, 11078, 11079, 11080, 11083,
                                       11090, 11091, 11093, 11098, 11101, 11102, 11103, 11104, 11105, 11112,
                                       11113, 11115, 11118, 11128, 11133, 11141, 11155, 11157, 11158, 11900};

// What a failed open records: the script reads it inside the text of 10051
// (the opening cases read both).
const std::set<int32_t> kReadInsideTheOpenError = {1004, 1013};

// A movie file damaged in its headers reaches this, with a marker that
// tells which of the decoder library's steps refused the damage; which one
// refuses a given damage is the library's own, so no case here fixes it.
// The module's movie tests load damaged files.
const std::set<int32_t> kOnlyFromDamagedFiles = {11053};

// A script reaches these only on a machine with two monitors (two open
// displays that present or detect blanks differently, a copy between the
// canvases of two displays): the display back-ends of the tests, the
// virtual one and an X server's, show one.
const std::set<int32_t> kNeedsASecondMonitor = {1014, 1015, 10054};

} // namespace

TEST(VisualKitErrorTexts, AScriptReadsEachErrorWithItsPublishedText)
{
    e2e::TempFolder t;
    const std::vector<ScriptErrorCase> cases = Cases(t.Path());
    // The experiment's themes, without the one the script names, and the
    // slides loaded by the cases.
    const auto sections = [](std::string& script)
    {
        e2e::ReplaceEvery(script, "</DataSections>",
                          "  <DataSection Guid=\"{D1CEAC34-EA7F-48b9-943D-C34DD79F3AF3}\">\r\n"
                          "    <ExperimentObject><SlideButtonThemeManager><Themes><Theme><Name>Lab</Name>"
                          "</Theme></Themes></SlideButtonThemeManager></ExperimentObject>\r\n"
                          "  </DataSection>\r\n" +
                              SlideSection("Odd", "2", "Bogus") + SlideSection("Loud", "3", "SlideSoundOut") +
                              SlideSection("Listening", "4", "SlideSoundIn") + kVaryingSection +
                              SlideSection("Film", "6", "SlideMovie") + kReelSection + "</DataSections>");
        // The procedure of the task that copies onto the screen.
        e2e::ReplaceEvery(
            script, "Sub Main()",
            "Dim onScreen As Canvas\r\nSub CopyInTask(c As Context)\r\n    onScreen.Copy onScreen\r\n"
            "End Sub\r\nSub Main()");
    };
    for (const std::string& fault : testsupport::RunScriptErrorCases(
             kBin / "tessaly-run", e2e::OpenDisplayLines() + kSetUp, cases, "", sections))
        ADD_FAILURE() << fault;
}

TEST(VisualKitErrorTexts, AScriptOpeningTheDisplayReadsEachErrorWithItsPublishedText)
{
    e2e::TempFolder t;
    for (const std::string& fault :
         testsupport::RunScriptErrorCases(kBin / "tessaly-run", ClosedDisplaySetUp(), OpeningCases(t.Path())))
        ADD_FAILURE() << fault;
}

TEST(VisualKitErrorTexts, AScriptReadsTheMediaGraphPlayersErrorsWithTheirPublishedTexts)
{
    e2e::TempFolder t;
    // The user's codec map sends ".mp4" to the media graphs' file source.
    const fs::path maps = t.Path() / "Zvk" / "Tessaly" / "3.0" / "Mapwright";
    fs::create_directories(maps);
    std::ofstream(maps / "CodecMap.xml") << "<CodecMap><Extensions><Extension><When>.mp4</When>"
                                            "<Use>{FCFF6EF2-055D-5B80-84E9-D0D001E185FE}</Use>"
                                            "</Extension></Extensions></CodecMap>";
    EnvironmentVariable data("XDG_DATA_HOME");
    data.Set(t.Path().c_str());
    for (const std::string& fault : testsupport::RunScriptErrorCases(
             kBin / "tessaly-run", e2e::OpenDisplayLines(), MediaGraphCases(t.Path())))
        ADD_FAILURE() << fault;
}

TEST(VisualKitErrorTexts, AFatalErrorEndsTheRunWithItsPublishedText)
{
    e2e::TempFolder t;
    for (const std::string& fault :
         testsupport::RunFatalScriptErrorCases(kBin / "tessaly-run", e2e::OpenDisplayLines(),
                                               FatalCases(t.Path()), "TESSALY_DISPLAY_BLANK=virtual"))
        ADD_FAILURE() << fault;
}

TEST(VisualKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamedAsUnreachable)
{
    // This folder is display/script/tests/run: the module's sources are the
    // display folder's.
    const fs::path sources = fs::path(TESSALY_TEST_DIR) / "../../..";
    std::set<int32_t> raised = testsupport::RaisedNumbers(sources);
    ASSERT_GT(raised.size(), 100u) << "the module's sources were not found";
    // The numbers handed to the module's own helpers are in its code.
    std::set<int32_t> handed;
    const std::regex number(R"(\b\d{3,5}\b)");
    testsupport::ForEachSourceFile(
        sources,
        [&](const fs::path& path)
        {
            if (path.filename() == "display_strings.cpp")
                return;
            const std::string source = testsupport::ReadText(path);
            for (std::sregex_iterator m(source.begin(), source.end(), number), none; m != none; ++m)
                if (kRaisedThroughHelpers.count(std::stoi(m->str())))
                    handed.insert(std::stoi(m->str()));
        });
    EXPECT_EQ(handed, kRaisedThroughHelpers) << "a number named as handed to a helper is not in the code";
    raised.insert(kRaisedThroughHelpers.begin(), kRaisedThroughHelpers.end());
    std::vector<ScriptErrorCase> cases = Cases({});
    for (const auto& more : {OpeningCases({}), MediaGraphCases({}), FatalCases({})})
        cases.insert(cases.end(), more.begin(), more.end());
    std::set<int32_t> named = kFaultsOnly;
    for (const auto& set : {kReadInsideTheOpenError, kOnlyFromDamagedFiles, kNeedsASecondMonitor})
        named.insert(set.begin(), set.end());
    for (const int32_t number : testsupport::NumbersWithoutCase(raised, cases, named))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
    // A number given a case leaves the named ones, and a named one is one
    // the module raises.
    for (const ScriptErrorCase& c : cases)
        EXPECT_FALSE(named.count(c.number)) << c.number;
    for (const int32_t number : named)
        EXPECT_TRUE(raised.count(number)) << number << " is named but the module does not raise it";
}
