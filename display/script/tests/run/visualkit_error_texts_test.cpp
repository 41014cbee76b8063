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

std::vector<ScriptErrorCase> Cases(const fs::path& folder)
{
    const std::string missingImage = (folder / "missing.bmp").string();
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
        {11142, "    bd.DblClickTime = 200000\r\n", "DblClick time out of range (valid range is 0 - 120000)"},
        {11143, "    bd.FixationTime = 200000\r\n", "Fixation time out of range (valid range is 0 - 120000)"},
        {11144, "    bd.LongpressTime = 200000\r\n",
         "Longpress time out of range (valid range is 0 - 120000)"},
        // Display stimuli and the display itself.
        {11042, "    img.Load\r\n", "Filename on ImageDisplay has not been set"},
        {11052, "    img.DisplayName = \"Nope\"\r\n",
         tessaly::Format(
             "Attempt to assign DisplayName property failed because DisplayDevice specified ('%s') "
             "is not valid.",
             "Nope")},
        {11073, "    x = loose.DisplayName\r\n", "DisplayDevice is not set or open"},
        {11049, "    d.Canvas.LoadImage \"" + missingImage + "\"\r\n",
         tessaly::Format("LoadImage Failed: Unable to load image file: \"%s\"", missingImage)},
        {11085,
         "    Set x = New DisplayDevice\r\n"
         "    x.Name = \"Second\"\r\n"
         "    x.Open info\r\n",
         tessaly::Format("This display index is already in use: %i", 1)},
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
                           "    Dim sld As New SlideSlider\r\n"
                           "    Dim bd As New ButtonDevice\r\n";

// Raised only where the machine, the drawing layer, the decoder or the
// module's own bookkeeping fails (out of memory, a surface or a frame host
// that cannot be made, a lost vertical blank): the module's C++ tests drive
// these with fakes.
const std::set<int32_t> kFaultsOnly = {1005,  1007,  1014,  1015,  10090, 10110, 11001, 11002, 11004, 11005,
                                       11006, 11007, 11008, 11009, 11010, 11011, 11012, 11013, 11014, 11023,
                                       11025, 11027, 11028, 11029, 11030, 11031, 11032, 11033, 11034, 11035,
                                       11036, 11041, 11044, 11053, 11055, 11078, 11079, 11090, 11091, 11093,
                                       11094, 11101, 11103, 11104, 11105, 11109, 11113, 11115, 11120};

// A script can raise these, but they have no case here yet; each is to move
// into the cases. The movie reload texts (11107, 11108) are being mended
// with the movie errors.
const std::set<int32_t> kNoCaseYet = {10048, 10051, 10052, 10054, 10061, 11019, 11026, 11043, 11045, 11048,
                                      11051, 11066, 11067, 11074, 11075, 11076, 11077, 11083, 11084, 11092,
                                      11096, 11097, 11098, 11102, 11106, 11107, 11108, 11110, 11111, 11112,
                                      11114, 11119, 11123, 11128, 11132, 11133, 11140, 11141, 11145, 11146,
                                      11147, 11148, 11149, 11155, 11157, 18006, 18007, 18043};
} // namespace

TEST(VisualKitErrorTexts, AScriptReadsEachErrorWithItsPublishedText)
{
    e2e::TempFolder t;
    const std::vector<ScriptErrorCase> cases = Cases(t.Path());
    const std::string design = std::string("Sub Main()\r\n") + e2e::OpenDisplayLines() + kSetUp +
                               testsupport::ScriptErrorCaseLines(cases) + "    Print \"Done\"\r\nEnd Sub\r\n";
    // The experiment's themes, without the one the script names.
    std::string script = e2e::Sectioned(design);
    e2e::ReplaceEvery(script, "</DataSections>",
                      "  <DataSection Guid=\"{D1CEAC34-EA7F-48b9-943D-C34DD79F3AF3}\">\r\n"
                      "    <ExperimentObject><SlideButtonThemeManager><Themes><Theme><Name>Lab</Name>"
                      "</Theme></Themes></SlideButtonThemeManager></ExperimentObject>\r\n"
                      "  </DataSection>\r\n</DataSections>");
    e2e::WriteFile(t.Path() / "script.qzs", script);
    std::string output;
    const int rc = e2e::RunCommand("cd " + e2e::Quote(t.Path()) + " && TESSALY_DISPLAY_BLANK=virtual " +
                                       e2e::Quote(kBin / "tessaly-run") + " script.qzs",
                                   output);
    ASSERT_EQ(rc, 0) << output;
    ASSERT_TRUE(e2e::Contains(output, "Done\n")) << output;
    for (const std::string& fault : testsupport::ScriptErrorCaseFaults(output, cases))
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
