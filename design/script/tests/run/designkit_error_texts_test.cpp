// DesignKit's errors as a script under the real engine reads them through
// tessaly-run: each number with its published text, with its fields filled,
// the factor errors with their "Factor Error:" head. The numbers of the
// module's code that have no case yet are named, so that a new number is
// either given a case here or named there.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/raised_numbers.h"
#include "tests/support/script_error_cases.h"

namespace fs = std::filesystem;
using testsupport::ScriptErrorCase;

namespace
{
const fs::path kBin = RUN_BIN_DIR;

const std::vector<ScriptErrorCase>& Cases()
{
    static const std::vector<ScriptErrorCase> cases = {
        {10069, "    Set x = New FactorSpace\r\n", "Can not create new instance of abstract object"},
        {12002, "    f.AddAttrib \"1st\"\r\n", "Illegal Attribute Name: \"1st\"\nMarker: 254"},
        {12007, "    f.AddAttrib \"made\"\r\n",
         "Attribute Name: \"made\" is the same as Object Name: \"Made\""},
        {10039, "    Set x = f.Attribs.Item(\"Nope\")\r\n",
         "The value for the KEY parameter is either invalid or cannot be found in this collection"},
        {-999, "    f.SetAttrib 1, \"Stim\", \"[open\"\r\n", "Factor Error:\nIllegal Attribute Value"},
        {-990, "    x = f.GetAttrib(1, \"Nope\")\r\n", "Factor Error:\nNo such attribute \"Nope\""},
        {-999, "    x = f.GetAttrib(9, \"Stim\")\r\n", "Factor Error:\nLevel specified is not valid"},
        {-988, "    x = f.GetAttrib(\"zz\", \"Stim\")\r\n", "Factor Error:\nNo such level \"zz\""},
        // A context's frame refuses what a factor's cells would read wrongly.
        {12003, "    c.SetAttrib \"Stim\", \"[open\"\r\n", "Illegal Attribute Value: \"[open\"\nMarker: 93"},
    };
    return cases;
}

// A factor space's task can only be made with one of its two actions (any
// other is refused as it is made, with BaseKit's 10080) and a task's action
// cannot be changed afterwards: the refusal of any other action as the task
// runs is a guard no script reaches.
const std::set<int32_t> kNotFromAScript = {12105};
} // namespace

TEST(DesignKitErrorTexts, AScriptReadsEachErrorWithItsPublishedText)
{
    const std::string setUp =
        "    Dim x\r\n"
        "    Dim f As Factor\r\n"
        "    Set f = Factor(\"Made\", NoDeletion, SequentialOrder, Cycles(1), Samples(2))\r\n"
        "    f.AddAttrib \"Stim\"\r\n"
        "    f.AddLevel \"a\"\r\n"
        "    f.AddLevel \"b\"\r\n"
        "    Dim c As New Context\r\n"
        "    c.PushNewFrame\r\n";
    for (const std::string& fault : testsupport::RunScriptErrorCases(kBin / "tessaly-run", setUp, Cases()))
        ADD_FAILURE() << fault;
}

TEST(DesignKitErrorTexts, EveryNumberTheModuleRaisesHasACaseOrIsNamed)
{
    // This folder is design/script/tests/run: the module's sources are the
    // design folder's.
    // Two numbers are raised through names of their own.
    const std::set<int32_t> raised = testsupport::RaisedNumbers(
        fs::path(TESSALY_TEST_DIR) / "../../..", {{"kNoSuchKey", 10039}, {"kInvalidAction", 12105}});
    ASSERT_FALSE(raised.empty()) << "the module's sources were not found";
    for (const int32_t number : testsupport::NumbersWithoutCase(raised, Cases(), kNotFromAScript))
        ADD_FAILURE() << number << " is raised by the module but neither has a script case nor is named";
}
