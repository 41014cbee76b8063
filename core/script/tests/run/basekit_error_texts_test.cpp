// BaseKit's errors as a script under the real engine reads them through
// tessaly-run: each number with its published text, with its fields filled.
// The numbers of the module's code that have no case yet are named, so that
// a new number is either given a case here or named there.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/text/format.h"
#include "tests/support/raised_numbers.h"
#include "tests/support/script_error_cases.h"

namespace fs = std::filesystem;
using testsupport::ScriptErrorCase;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

// A new object whose name the case then sets.
std::string Named(const std::string& name)
{
    return "    Set x = New Wait\r\n    x.Name = " + name + "\r\n";
}

// A keyboard mask with these allowable, correct, termination and option
// texts.
std::string Mask(const std::string& allowable, const std::string& correct, const std::string& termination,
                 const std::string& options)
{
    return "    Set x = k.CreateInputMask(\"" + allowable + "\", \"" + correct +
           "\", 1000, 1, qzEndResponseActionNone, True, \"" + termination + "\", \"\", \"" + options +
           "\")\r\n";
}

const std::vector<ScriptErrorCase>& Cases()
{
    static const std::vector<ScriptErrorCase> cases = {
        // Names.
        {10042, "    named.Name = \"Second\"\r\n", "Name can only be set once"},
        {10043, Named("\"\""), "Name cannot be empty"},
        {10044, Named("String$(81, \"a\")"), "The name cannot be longer than 80 characters!"},
        {10045, Named("\"1st\""), "Name must begin with a letter."},
        {10046, Named("\"a b\""), "Name contains an invalid character."},
        // Collections.
        {10029, "    w.InputMasks.Add Nothing\r\n", "Cannot add null to a collection"},
        {10041, "    Set x = w.InputMasks.Item(5)\r\n",
         "The value for the INDEX parameter is either invalid or is not within range for this collection"},
        {10026, "    w.InputMasks.Add mask, \"m\", 1, 1\r\n", "Cannot specify both before and after index"},
        {10033,
         "    w.InputMasks.Add mask, \"twice\"\r\n"
         "    w.InputMasks.Add mask, \"twice\"\r\n",
         "This key is already associated with an element of this collection"},
        // Input masks.
        {10036, "    w.InputMasks.Remove 9\r\n", "Unable to remove item from collection"},
        {10040,
         "    Dim keyed As New Wait\r\n"
         "    Set x = k.CreateInputMask(\"abc\", \"a\", 1000, 1, qzEndResponseActionNone, True, \"\", "
         "\"\")\r\n"
         "    keyed.InputMasks.Add x, \"k\"\r\n"
         "    keyed.InputMasks.Remove x\r\n",
         "Unable to remove by object when any element added with key"},
        // The mask is w's since the duplicate key's case.
        {10049,
         "    Dim another As New Wait\r\n"
         "    another.InputMasks.Add mask\r\n",
         "The InputMask cannot be added to this InputMaskManager because it already has been previously "
         "added to "
         "another InputMaskManager"},
        {10000, Mask("{NOKEY}", "", "", ""),
         tessaly::Format("The allowable response was unrecognized: %s", "{NOKEY}")},
        {10017, Mask("abc", "a", "{NOKEY}", ""), "Invalid Termination Response"},
        {10019, Mask("abc", "a", "d", ""), "Termination Response is not part of Allowable"},
        {10018, Mask("abc", "z", "", ""), "Correct Response is not part of Allowable"},
        {10020, Mask("abc", "a", "", "Bogus:Yes"), tessaly::Format("Unknown Custom Option: '%s'", "Bogus")},
        // Functions.
        {10070, "    x = LShift(1, 0)\r\n", "Number of bits to shift must be a positive integer"},
        {10054, "    x = Replace(\"a\", \"a\", \"b\", 1, 1)\r\n",
         "The operation invoked is currently not supported"},
        {10091, "    x = NTPToRTTime(big)\r\n",
         "The use of NTPToRTTime and RTTimeToNTP requires the Tessaly SNTP Realtime Clock."},
        {10063,
         "    Dim numbers(2) As Long\r\n"
         "    SplitStrings numbers, \"a b\"\r\n",
         "Invalid Array Parameter"},
    };
    return cases;
}

// Raised by BaseKit's code, reached from a script, but without a case yet;
// each is to move into the cases.
const std::set<int32_t> kNoCaseYet = {
    32,    32,    32,    10001, 10002, 10003, 10004, 10005, 10006, 10007, 10009, 10010, 10011, 10012, 10013,
    10014, 10015, 10016, 10021, 10022, 10023, 10024, 10025, 10027, 10028, 10030, 10031, 10032, 10034, 10035,
    10037, 10038, 10039, 10047, 10048, 10050, 10053, 10055, 10056, 10057, 10058, 10059, 10060, 10069, 10071,
    10072, 10073, 10074, 10075, 10076, 10079, 10080, 10081, 10082, 10083, 10084, 10085, 10086, 10087, 10088,
    10089, 10090, 10092, 10094, 10100, 10101, 10104, 10105, 10106, 10107, 10108, 10109};
} // namespace

TEST(BaseKitErrorTexts, AScriptReadsEachErrorWithItsPublishedText)
{
    const std::string setUp =
        "    Dim x\r\n"
        "    Dim named As New Wait\r\n"
        "    named.Name = \"First\"\r\n"
        "    Dim w As New Wait\r\n"
        "    Dim k As New KeyboardDevice\r\n"
        "    k.Name = \"Keyboard\"\r\n"
        "    Dim kinfo As KeyboardDeviceInfo\r\n"
        "    kinfo.CollectionMode = 1\r\n"
        "    k.Open kinfo\r\n"
        "    Dim mask As InputMask\r\n"
        "    Set mask = k.CreateInputMask(\"abc\", \"a\", 1000, 1, qzEndResponseActionNone, "
        "True, \"\", \"\")\r\n";
    for (const std::string& fault :
         testsupport::RunScriptErrorCases(kBin / "tessaly-run", setUp, Cases(), "    k.Close\r\n"))
        ADD_FAILURE() << fault;
}

TEST(BaseKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamed)
{
    // This folder is core/script/tests/run: the module's sources are core's.
    const std::set<int32_t> raised = testsupport::RaisedNumbers(fs::path(TESSALY_TEST_DIR) / "../../..");
    ASSERT_GT(raised.size(), 50u) << "the module's sources were not found";
    for (const int32_t number : testsupport::NumbersWithoutCase(raised, Cases(), kNoCaseYet))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
    for (const ScriptErrorCase& c : Cases())
        EXPECT_FALSE(kNoCaseYet.count(c.number)) << c.number;
}
