// Every error VisualKit raises, as a script under the real engine reads it
// through tessaly-run: its number and its published text, with any fields
// filled. Numbers that only a fault of the machine, the drawing layer or the
// decoder can raise are listed apart, and so are those still without a
// case, so that a new number in the module's code is either given a case
// here or named there.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "display/movies/tests/support/movie_fixtures.h"
#include "platform/text/format.h"
#include "tests/e2e/e2e_support.h"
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

std::vector<ScriptErrorCase> Cases(const fs::path& folder)
{
    const std::string missingImage = (folder / "missing.bmp").string();
    // No movie is made when only the numbers of the cases are asked for.
    const std::string movie = folder.empty()
                                  ? std::string()
                                  : movietest::MakeMovie({"played.mp4", "libx264", "25", 10, 64, 32, ""});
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
        // Last: once the script has made a context, a display stimulus run
        // above would log into it, and it has no frame.
        {11140, "    Set ctx = New Context\r\n    ch.LoadVaryingProperties ctx\r\n",
         "No SlideState Available"},
    };
}

// What the cases share: the display d (opened as a run opens it), a theme
// th without a name and a named one whose properties the experiment lacks,
// an empty slide, a state, a text, an image display, a text display on a
// display that is not open, a choice, a slider and a button device.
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
                           "    Set played.DisplayDevice = d\r\n";

// Raised only where the machine, the drawing layer, the decoder or the
// module's own bookkeeping fails (out of memory, a surface or a frame host
// that cannot be made, a lost vertical blank), or by steps no script calls
// (the layout's reordering of a control's parts, a control's parent and its
// themes, which the control sets itself): the module's C++ tests drive these
// with fakes.
const std::set<int32_t> kFaultsOnly = {
    32,    1005,  1007,  1014,  1015,  10090, 10110, 11001, 11002, 11004, 11005, 11006, 11007, 11008,
    11009, 11010, 11011, 11012, 11013, 11014, 11023, 11025, 11027, 11028, 11029, 11030, 11031, 11032,
    11033, 11034, 11035, 11036, 11041, 11044, 11053, 11055, 11078, 11079, 11090, 11091, 11093, 11094,
    11101, 11103, 11104, 11105, 11109, 11113, 11115, 11120, 11128, 11132, 11133, 11155, 11157};

// A script can raise these, but they have no case here yet; each is to move
// into the cases.
const std::set<int32_t> kNoCaseYet = {32,    32,    32,    32,    10051, 10054, 10061, 11019, 11043, 11048,
                                      11051, 11067, 11075, 11076, 11077, 11083, 11092, 11098, 11102, 11110,
                                      11111, 11112, 11114, 11119, 11141, 11145, 11146, 11147, 11148, 18006};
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
                              SlideSection("Listening", "4", "SlideSoundIn") + "</DataSections>");
    };
    for (const std::string& fault : testsupport::RunScriptErrorCases(
             kBin / "tessaly-run", e2e::OpenDisplayLines() + kSetUp, cases, "", sections))
        ADD_FAILURE() << fault;
}

TEST(VisualKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamedAsUnreachable)
{
    // This folder is display/script/tests/run: the module's sources are the
    // display folder's.
    const std::set<int32_t> raised = testsupport::RaisedNumbers(fs::path(TESSALY_TEST_DIR) / "../../..");
    ASSERT_GT(raised.size(), 100u) << "the module's sources were not found";
    std::set<int32_t> named = kFaultsOnly;
    named.insert(kNoCaseYet.begin(), kNoCaseYet.end());
    for (const int32_t number : testsupport::NumbersWithoutCase(raised, Cases({}), named))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
    // A number given a case leaves the list of those still without one.
    for (const ScriptErrorCase& c : Cases({}))
        EXPECT_FALSE(kNoCaseYet.count(c.number)) << c.number;
}
