// TempraKit's registration numbering, its dispatch table and the pieces of
// the script surface that need no box: response texts, percent texts and
// the result reporters' errors and hints.
#include "tempra/objects/tempra_advisor.h"
#include "tempra/objects/tempra_bindings.h"
#include "tempra/objects/tempra_echo.h"
#include "tempra/objects/tempra_features.h"
#include "tempra/objects/tempra_module.h"
#include "tempra/objects/tempra_responses.h"
#include "tempra/objects/tempra_results.h"
#include "tempra/objects/tempra_strings.h"
#include "tests/support/raised_numbers.h"

#include "core/advisor/advisor_module_definition.h"
#include "core/advisor/advisor_module_manager.h"
#include "core/advisor/experiment_advisor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>

using namespace temprakit;

TEST(TempraModule, EveryIndexFromOneTo294ReachesOneBinding)
{
    // DispatchTable is indexed directly by registration number, so slot 0 is a placeholder and the
    // usable numbers run from 1 to size minus one.
    const auto table = DispatchTable();
    // 295 slots means registration numbers 1 through 294, with slot 0 unused.
    ASSERT_EQ(table.size(), 295u);
    // Slot 0 must stay empty, so a registration number of zero never reaches a binding.
    EXPECT_EQ(table[0].binding, nullptr);
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_NE(table[i].binding, nullptr) << i;
    // The registered constants are counted apart from the dispatch slots, so the 265 here is a
    // separate figure from the 294 bindings.
    EXPECT_EQ(RegisteredConstantCount(), 265);
}

TEST(TempraModule, IndicesFollowTheRegistrationOrder)
{
    const auto table = DispatchTable();
    // One expected slot: the binding function and the argument-count bounds stored with it.
    struct Case
    {
        int index;
        devices::DeviceBinding binding;
        // Most entries here pair -1 with -1 or have equal bounds; unequal bounds such as 3 to 11
        // give the accepted range of argument counts.
        int minCount, maxCount;
    };
    // The rows are not in index order (240 comes before 227, and 1 comes after 294) because each
    // row is looked up by its own index. Each row still pins one binding to one number, so
    // inserting a registration would shift these numbers and fail the matching rows.
    const Case cases[] = {
        {176, &BindAbstract, -1, -1},
        {177, &BindBoxFriendlyName, 1, 1},
        {185, &BindBoxLedCalibration, 2, 2},
        {186, &BindCastBoxInfo, -1, -1},
        {187, &BindDeviceLifeCycle, -1, -1},
        {192, &BindDeviceBoxInfo, 1, 1},
        {193, &BindDeviceSetCacheProperties, 2, 2},
        {194, &BindDeviceGetCacheProperties, 1, 1},
        {195, &BindDeviceIndex, 1, 1},
        {210, &BindDeviceEchoClients, 1, 1},
        {211, &BindDeviceSetDebounce, 3, 3},
        {212, &BindDeviceSync, 1, 2},
        {213, &BindDeviceOpen, 2, 2},
        {214, &BindDeviceLogDriftSamples, 1, 2},
        {219, &BindDeviceGetDebounce, 2, 2},
        {221, &BindDeviceToPercent, 2, 3},
        {222, &BindDeviceGetPseudoButton, 2, 2},
        {223, &BindCastDevice, -1, -1},
        {224, &BindEchoClientLifeCycle, -1, -1},
        {240, &BindEchoManagerLifeCycle, -1, -1},
        {227, &BindEchoSetColor<1>, 2, 2},
        {236, &BindEchoGetColor<5>, 1, 1},
        {241, &BindEchoCreateClient, 1, 1},
        {283, &BindAbstract, -1, -1},
        {284, &BindResponseDataRaw, 1, 1},
        {293, &BindResponseIsButton, 2, 3},
        {294, &BindCastResponseData, -1, -1},
        {1, &BindAbstract, -1, -1},
        {7, &BindItem, 2, 2},
        {265, &BindLedSetColorPairs, 3, 11},
        {248, &BindCastDigitalIn, -1, -1},
        {260, &BindCastDigitalOut, -1, -1},
        {273, &BindCastLED, -1, -1},
        {282, &BindCastPulseGenerator, -1, -1},
        {266, &BindLedSetStateMask, 2, 2},
        {268, &BindLedSetStateFive, 6, 6},
        {269, &BindLedSetStatePairs, 3, 11},
    };
    // Each field is checked separately, and the index is streamed into the message so a failure
    // names the slot.
    for (const Case& c : cases)
    {
        // Template bindings such as BindEchoSetColor<1> and BindEchoGetColor<5> are distinct
        // functions, so comparing pointers also checks the template argument.
        EXPECT_EQ(table[c.index].binding, c.binding) << c.index;
        EXPECT_EQ(table[c.index].minCount, c.minCount) << c.index;
        EXPECT_EQ(table[c.index].maxCount, c.maxCount) << c.index;
    }
}

TEST(TempraResponses, TextsOfButtonRecords)
{
    // A press (second argument 1) gives the bare character, and a release (0) wraps it as "{-6}".
    EXPECT_EQ(ResponseTextOf('6', 1), "6");
    EXPECT_EQ(ResponseTextOf('6', 0), "{-6}");
    EXPECT_EQ(ResponseTextOf('G', 1), "G");
    // 'H' and lower-case 'a' give empty text, so only some characters have a response text.
    EXPECT_EQ(ResponseTextOf('H', 1), "");
    EXPECT_EQ(ResponseTextOf('a', 1), "");
    struct Case
    {
        const char* text;
        bool ok;
        char c;
        bool press;
    };
    // A release text needs at least "{-" and a character: "{-A" fails, but "{-AX" passes as 'A',
    // so a trailing character in place of the brace is accepted. The empty string, "0", "a" and
    // "H" are all rejected.
    const Case cases[] = {{"{-A}", true, 'A', false}, {"{-A", false, 0, false},   {"{-AX", true, 'A', false},
                          {"a", false, 0, false},     {"G", true, 'G', true},     {"0", false, 0, false},
                          {"H", false, 0, false},     {"{-G}", true, 'G', false}, {"", false, 0, false}};
    for (const Case& c : cases)
    {
        char got = 0;
        bool press = false;
        EXPECT_EQ(ParseResponseText(c.text, got, press), c.ok) << c.text;
        // got and press are only compared when parsing succeeds, because nothing here fixes what
        // ParseResponseText leaves in them on failure.
        if (c.ok)
        {
            EXPECT_EQ(got, c.c) << c.text;
            EXPECT_EQ(press, c.press) << c.text;
        }
    }
}

TEST(TempraBindings, PercentTexts)
{
    // A trailing percent sign divides by 100, so "50%" gives 0.5 and "-5%" gives -0.05.
    EXPECT_DOUBLE_EQ(PercentTextToNumber("50%"), 0.5);
    EXPECT_DOUBLE_EQ(PercentTextToNumber("-5%"), -0.05);
    // When the number stops before the sign, as in "5.5.5%" or "5-%", the value read so far is
    // returned without the division. A lone "%" gives zero, and text with no sign, such as "0.25",
    // is taken as it stands.
    EXPECT_DOUBLE_EQ(PercentTextToNumber("5.5.5%"), 5.5);
    EXPECT_DOUBLE_EQ(PercentTextToNumber("0.25"), 0.25);
    EXPECT_DOUBLE_EQ(PercentTextToNumber("%"), 0.0);
    EXPECT_DOUBLE_EQ(PercentTextToNumber("5-%"), 5.0);
    // The second argument sets the decimal places after scaling by 100, so 0.125 with 1 gives
    // "12.5%".
    EXPECT_EQ(NumberToPercentText(0.5, 0), "50%");
    EXPECT_EQ(NumberToPercentText(0.125, 1), "12.5%");
}

TEST(TempraResults, ErrorsCarryTheOperationTheValueAndTheHint)
{
    struct Case
    {
        int32_t result;
        const char* operation;
        const char* value;
        uint32_t number;
        const char* text;
    };
    // Across all these cases the error number is 19500 minus the result, so -33 gives 19533 and
    // -42 gives 19542. The hint after the newline depends on the operation name, and an operation
    // with no hint, such as "Other", gets only the first sentence.
    const Case cases[] = {
        {-33, "Debounce", "300", 19533,
         "Error while trying to perform Debounce with 300\nValid values for this operation are: Response "
         "1-16, "
         "Debounce 0-255"},
        {-33, "PhotoSensorGain", "2.000000", 19533,
         "Error while trying to perform PhotoSensorGain with 2.000000\nValid values for this operation range "
         "from 0% to 100%"},
        {-33, "AudioIn.Duration", "70000", 19533,
         "Error while trying to perform AudioIn.Duration with 70000\nValid values for this operation range "
         "from "
         "-1 (infinite) to 65534"},
        {-42, "PseudoButtonEnabled", "True", 19542,
         "Error while trying to perform PseudoButtonEnabled with True\nValid values for this operation are: "
         "6,9,10,11,12,13,14"},
        {-43, "AnalogInChannel.SampleRate", "5", 19543,
         "Error while trying to perform AnalogInChannel.SampleRate with 5\nNot supported for Aggregate"},
        {-33, "Other", "1", 19533, "Error while trying to perform Other with 1"},
    };
    for (const Case& c : cases)
    {
        try
        {
            // A negative result must throw, so reaching the next line records a failure naming the
            // operation.
            ReportResultWithValue(c.result, c.operation, c.value);
            ADD_FAILURE() << c.operation;
        }
        catch (const CRteException& e)
        {
            EXPECT_EQ(e.ErrNum(), c.number);
            EXPECT_STREQ(e.ErrMsg(), c.text);
            // None of these errors is fatal, so a script can catch them.
            EXPECT_FALSE(e.IsFatal());
        }
    }
    try
    {
        // ReportResult without a value leaves out the "with" part, and -12 maps to 19512 in the
        // same way.
        ReportResult(-12, "BoxInfo.USBConnectionRoute");
        ADD_FAILURE();
    }
    catch (const CRteException& e)
    {
        EXPECT_EQ(e.ErrNum(), 19512u);
        EXPECT_STREQ(e.ErrMsg(), "Error while trying to perform BoxInfo.USBConnectionRoute");
    }
    // Zero and warnings without the advisor module raise nothing.
    EXPECT_NO_THROW(ReportResult(0, "X"));
    // 5 is positive, and 2.0 is within the 0% to 100% hint shown above only if read as a fraction,
    // yet nothing is raised.
    EXPECT_NO_THROW(ReportResultWithDouble(5, "PhotoSensorGain", 2.0));
}

TEST(TempraFeatures, ColoursChangeRedAndBlueOnTheirWayToTheBox)
{
    // The lowest and third-lowest bytes swap places. In 0x12345678, 0x78 and 0x34 trade places and
    // the top byte 0x12 is kept, which gives 0x12785634.
    EXPECT_EQ(SwapRedBlue(0x0000FF), 0xFF0000);
    EXPECT_EQ(SwapRedBlue(0xFF0000), 0x0000FF);
    EXPECT_EQ(SwapRedBlue(0x00FF00), 0x00FF00);
    EXPECT_EQ(SwapRedBlue(0x12345678), 0x12785634);
    // -1 has every byte at 0xFF, so swapping leaves it unchanged.
    EXPECT_EQ(SwapRedBlue(-1), -1);
}

TEST(TempraEcho, ColourTextsAreCheckedBeforeTheyAreKept)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    // Colour names may carry surrounding spaces and differ in case ("Red", " red "), yet
    // "Unaltered" fails where "unaltered" passes. A triple needs three components of 0 to 255, may
    // have spaces after commas, and accepts trailing letters after the third number
    // ("255,0,0xyz"). Empty or non-numeric components fail.
    const Case cases[] = {{"Red", true},         {" red ", true},     {"0,128,255", true},
                          {"0, 128, 255", true}, {"unaltered", true}, {"255,0,0xyz", true},
                          {"256,0,0", false},    {"0,1000,0", false}, {"0,128", false},
                          {"Unaltered", false},  {"", false},         {"notacolour", false},
                          {"0,1a,0", false},     {"0,,0", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsValidEchoColor(c.text), c.valid) << c.text;
}

TEST(TempraAdvisor, ClockFindingsStartPastTheirLimits)
{
    // Both limits are strict: 200.0 gives nothing and 200.5 gives a finding, printed with four
    // decimals.
    EXPECT_EQ(LargeFlightFinding(200.0), "");
    EXPECT_EQ(LargeFlightFinding(200.5), "Large Flight Time 200.5000");
    EXPECT_EQ(LargeOffsetFinding(500.0), "");
    // The offset is judged by its magnitude: -500 is at the limit and silent, while -600 exceeds
    // it and keeps its sign in the text.
    EXPECT_EQ(LargeOffsetFinding(-500.0), "");
    EXPECT_EQ(LargeOffsetFinding(-600.0), "Large LCO -600.0000");
    // A count of zero disables nothing, so no finding is given.
    EXPECT_EQ(AutoSyncDisabledFinding(0), "");
    EXPECT_EQ(AutoSyncDisabledFinding(2), "The clock auto sync was set to disabled 2 times");
}

namespace
{
// Every private definition with the identifier and caption published for
// it, and every listener filing under one of them: a listener whose module
// the advisor does not know never reports.
void ExpectPublishedDefinitionsAndListeners(CAdvisorModuleManager& manager)
{
    struct DefinitionRow
    {
        const char* guid;
        const char* caption;
    };
    // Captions are compared exactly, and the identifiers mix case; each is normalised through
    // AdvisorGuidKey before lookup.
    const DefinitionRow rows[] = {
        {"{1CC68AD9-9438-409b-A105-5B218BB3F075}", "Tempra Successive Operation"},
        {"{B58CD1E7-0C3D-48e4-9F7F-7E4AF6ED529D}", "Tempra Analog In Record with Zero Sample Rate"},
        {"{93EA49FD-02F6-44c3-9DD6-90B23A8B5159}", "Tempra Large Clock Offset"},
        {"{F3DF547D-3C61-48b7-9CED-D8629097A5E7}", "Tempra Large Clock Flight Time"},
        {"{56473C9A-D762-4971-8C68-3F40CF95913F}", "Tempra Clock Auto Sync Disabled"},
        {"{2C9CB03D-BEBB-426e-95E1-2C736FC7F15C}", "Tempra Audio Out Buffer Underrun in MixMode1"},
        {"{8556A1B2-3719-453a-9743-7198CA060CBB}", "Tempra Audio In Voicekey Pressed During Logging"},
        {"{6299EFBA-0C5C-406f-A623-F34955F7F672}", "Tempra Audio In PostOffsetInterval too small"},
        {"{697EBA0D-7964-4df0-B5D7-4B4BD3AD2BE1}", "Tempra Audio In File Exists"},
        {"{FE528C64-376A-4331-BF01-77E9E867CB59}", "Tempra Analog Out Waveform Clipped"},
        {"{D08A5A1A-8F24-4f0d-AF48-E6F933E669CF}", "Tempra Analog Out playback with zero loop position"},
        {"{C1921951-EE48-422b-A69A-3A4E3A7121AE}", "Tempra Analog In Threshold Adjustment"},
        {"{4740D917-941D-4afb-9EF2-7BC1E493C892}", "Tempra Analog In StreamPumpInterval zero"},
        {"{FC70F24A-3FDD-4856-98DF-C1874C8A3454}", "Tempra Analog In ScaledMin greater than ScaledMax"},
        {"{7B1BF17D-8E5E-4f45-92C7-5249F77C09CD}", "Tempra Analog In First File Overwrite"},
        {"{B98F4776-9372-4ee4-8B41-7D7118704F29}", "Tempra Analog In Excessive Definition"},
    };
    std::set<std::string> published;
    for (const DefinitionRow& row : rows)
    {
        // The key is built from the parsed GUID value, so the text's letter case does not affect
        // lookup.
        const std::string key = AdvisorGuidKey(CGuid(row.guid).GetValue());
        published.insert(key);
        CRtePtr<CAdvisorModule> module;
        module.Attach(manager.GetAdvisorModule(std::string_view(key)));
        // ASSERT inside this void helper returns from it, so the remaining rows go unchecked after
        // the first missing module.
        ASSERT_TRUE(module) << row.caption;
        EXPECT_EQ(module->GetCaption(), row.caption);
        // Every published module must report this same runtime event at index 1.
        EXPECT_EQ(module->GetRuntimeEvent(1).ToString("B", true), "{61ECBB49-8F4B-4F4D-A5B1-A2958DFDA843}")
            << row.caption;
    }
    // Every listener's module is a published one; all but the underrun
    // definition, which no check of this module reports, have a listener.
    std::set<std::string> listened;
    // A definition may come back more than once; listened is a set, so repeats count once.
    for (const GUID& definition : AdvisorListenerDefinitions())
    {
        EXPECT_TRUE(published.count(AdvisorGuidKey(definition))) << AdvisorGuidKey(definition);
        listened.insert(AdvisorGuidKey(definition));
    }
    // rows holds 16 definitions, so 15 distinct listened definitions means every one but one has a
    // listener.
    EXPECT_EQ(listened.size(), std::size(rows) - 1);
    EXPECT_FALSE(listened.count("{2C9CB03D-BEBB-426E-95E1-2C736FC7F15C}"));
}
} // namespace

TEST(TempraAdvisor, EveryDefinitionIsPrivateAndBecomesAModule)
{
    // A null advisor is refused with -1 before anything is registered.
    EXPECT_EQ(RegisterAdvisorListeners(nullptr), -1);
    CRtePtr<CExperimentAdvisor> advisor;
    advisor.Attach(qzxGetExperimentAdvisor());
    ASSERT_TRUE(advisor);
    // The first registration on a fresh advisor returns 1, and its modules must then be found by
    // the manager.
    EXPECT_EQ(RegisterAdvisorListeners(advisor.Get()), 1);
    CRtePtr<CAdvisorModuleManager> manager;
    manager.Attach(advisor->GetAdvisorModuleManager());
    ASSERT_TRUE(manager);
    // These identifiers are written in upper case, unlike the rows in the helper, so lookup by
    // text must accept them.
    for (const char* guid :
         {"{1CC68AD9-9438-409B-A105-5B218BB3F075}", "{93EA49FD-02F6-44C3-9DD6-90B23A8B5159}",
          "{F3DF547D-3C61-48B7-9CED-D8629097A5E7}", "{56473C9A-D762-4971-8C68-3F40CF95913F}",
          "{B98F4776-9372-4EE4-8B41-7D7118704F29}"})
        EXPECT_TRUE(manager->HasAdvisorModule(guid)) << guid;
    ExpectPublishedDefinitionsAndListeners(*manager);
    // Registering again finds the definitions taken.
    EXPECT_EQ(RegisterAdvisorListeners(advisor.Get()), -2);
    // The advisor is closed only after the second registration has been tried.
    advisor->Close();
}

TEST(TempraAdvisor, AHistoryReadSoonAfterALineWriteIsASuccessiveOperation)
{
    struct SuccessiveCase
    {
        uint64_t readUs, writeUs;
        bool successive;
    };
    // A read counts as successive when it comes 0 to 1999 microseconds after the write. 101999
    // against 100000 is inside the window, 102000 is outside it, and a read before the write
    // (100000 against 100500) never counts.
    const SuccessiveCase cases[] = {
        {101500, 100000, true},  {102500, 100000, false}, {101999, 100000, true},
        {102000, 100000, false}, {100000, 100000, true},  {100000, 100500, false},
    };
    for (const SuccessiveCase& c : cases)
        EXPECT_EQ(IsSuccessiveOperation(c.readUs, c.writeUs), c.successive) << c.readUs << " " << c.writeUs;
    // With no instances there is no finding; instances are listed in parentheses, separated by
    // commas.
    EXPECT_EQ(SuccessiveOperationFinding({}), "");
    EXPECT_EQ(
        SuccessiveOperationFinding({12, 345}),
        "A call to Tempra.History or Tempra.AnalogIn(x).History has been accessed during a time when data "
        "changes made from DigitalOut or analog input streaming may be in transit.  Instances occurred at "
        "(12,345)");
}

// Every error number TempraKit's objects raise, by number or by the
// module's named message, has its text in the module's table.
TEST(TempraStrings, EveryNumberTheModuleRaisesHasItsText)
{
    // Maps each named message to its number, so raises written by name can be resolved to the
    // numbers checked against the table.
    const std::map<std::string, int32_t> named = {
        {"kNotSupported", kNotSupported},
        {"kAbstractObject", kAbstractObject},
        {"kWhenOpen", kWhenOpen},
        {"kWhenClosed", kWhenClosed},
        {"kNoDevice", kNoDevice},
        {"kNoClientDriver", kNoClientDriver},
        {"kInternalMarker", kInternalMarker},
        {"kInvalidChannel", kInvalidChannel},
        {"kStringKey", kStringKey},
        {"kInvalidMaxCount", kInvalidMaxCount},
        {"kWaveformLoad", kWaveformLoad},
        {"kInvalidOutChannel", kInvalidOutChannel},
        {"kAutoRecursive", kAutoRecursive},
        {"kInvalidColor", kInvalidColor},
        {"kIndexNotAvailable", kIndexNotAvailable},
        {"kNoneAvailable", kNoneAvailable},
        {"kNoneDetected", kNoneDetected},
        {"kSequenceMismatch", kSequenceMismatch},
        {"kUnexpectedEvent", kUnexpectedEvent},
        {"kSerialNumber", kSerialNumber},
    };
    // This folder is tempra/objects/tests.
    const std::set<int32_t> raised =
        testsupport::RaisedNumbers(std::filesystem::path(TESSALY_TEST_DIR) / "..", named);
    // Without this floor, a scan that found no sources would leave raised empty and the check
    // below would pass vacuously.
    ASSERT_GT(raised.size(), 20u) << "the module's sources were not found";
    std::set<int32_t> table;
    for (const ResourceString& s : TempraStrings())
        if (s.text != nullptr && *s.text != '\0')
            table.insert(static_cast<int32_t>(s.id));
    // Each number a source raises must be in the table; numbers in the table that no source raises
    // are allowed.
    for (const int32_t number : raised)
        EXPECT_TRUE(table.count(number)) << number;
}
