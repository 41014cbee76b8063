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
        {12004, "    Dim notNames(3) As Integer\r\n    c.GetAttribNames notNames\r\n",
         "Names array parameter not acceptable"},
        // The factor errors of lists, orders, deletions, the context and the
        // list run, each kind with its own text.
        {-999, "    f.Run\r\n", "Factor Error:\nInvalid Context"},
        {-999, "    Dim taken As New List\r\n    taken.Name = \"made\"\r\n",
         "Factor Error:\nThe name made is already in use."},
        {-999, "    f.AddLevel \"\"\r\n", "Factor Error:\nLevel name is illegal"},
        {-999, "    f.AddLevel \"7\"\r\n",
         "Factor Error:\nLevel name that is an integer with level count mismatch"},
        {-988, "    f.SetWeight 9, 1\r\n", "Factor Error:\nLevel out of range: 8"},
        {-988, "    Set x = f.Levels.Item(0)\r\n", "Factor Error:\nLevel out of range: -1"},
        {-999, "    f.Load\r\n",
         "Factor Error:\nLoad function only permitted with LoadMethod of qzLoadMethodFile (12101)"},
        {-999, "    x = f.GetPrevAttrib(\"Stim\")\r\n", "Factor Error:\nHistory index out of bounds"},
        {-999, "    x = f.PeekAttrib(\"Stim\", 0)\r\n", "Factor Error:\nPeek ahead out of bounds"},
        {-996, "    Dim alone As Order\r\n    Set alone = SequentialOrder()\r\n    Set x = alone.GetNext\r\n",
         "Factor Error:\nOrder because it doesn't have a FactorSpace."},
        {-994,
         "    Dim squared As New List\r\n    Set squared.Deletion = LatinSquares(0)\r\n    squared.Reset\r\n",
         "Factor Error:\nLatinSquares deletion only operates on FactorTable objects"},
        {-992, "    c.SetAttrib \"Loop\", \"[Loop]\"\r\n    x = c.GetAttrib(\"Loop\")\r\n",
         "Factor Error:\nCircular attribute reference: \"Loop\" references itself in this context."},
        {-989, "    c.SetAttrib \"Dangling\", \"[Missing]\"\r\n    x = c.GetAttrib(\"Dangling\")\r\n",
         "Factor Error:\nCan't resolve [Missing] in this context"},
        {-991,
         "    Dim nester As New List\r\n    nester.AddLevel \"1\"\r\n    nester.SetNested 1, \"Nope\"\r\n"
         "    nester.Run c\r\n",
         "Factor Error:\nThere is no factor or table called \"Nope\""},
        {-987,
         "    Dim other As New List\r\n    other.Name = \"Other\"\r\n    other.AddAttrib \"Stim\"\r\n"
         "    Dim crossed As New FactorTable\r\n    crossed.Name = \"Crossed\"\r\n    crossed.AddFactor f\r\n"
         "    crossed.AddFactor other\r\n",
         "Factor Error:\nCan't add \"Other\" to \"Crossed\" because attribute \"Stim\" already exists"},
        {-999,
         "    Dim byIndex As New List\r\n    byIndex.AddLevel \"1\"\r\n    Set byIndex.Order = "
         "ExplicitOrder(\"1,9\")\r\n"
         "    byIndex.Reset\r\n",
         "Factor Error:\nExplicitOrder: 8 is not a valid index"},
        {-999,
         "    Set f.Order = ExplicitOrderByName(\"a zz\")\r\n    f.Reset\r\n    Set f.Order = "
         "SequentialOrder()\r\n",
         "Factor Error:\nExplicitOrderByName: zz is not a level"},
        {-999,
         "    Dim table As New FactorTable\r\n    Set table.Order = ExplicitOrderByName(\"a\")\r\n    "
         "table.Reset\r\n",
         "Factor Error:\nExplictOrderByName requires a Factor or List"},
        {-999, "    Dim unrun As New List\r\n    unrun.AddLevel \"1\"\r\n    unrun.Run c\r\n",
         "Factor Error:\nCan't find procedure definition"},
        {-999,
         "    Dim misnamed As New List\r\n    misnamed.AddLevel \"1\"\r\n    misnamed.SetProc \"Made\"\r\n"
         "    misnamed.Run c\r\n",
         "Factor Error:\n\"Made\" is not a procedure object."},
        {-999,
         "    Dim pushing As New List\r\n    pushing.AddLevel \"1\"\r\n    pushing.SetProc \"Pusher\"\r\n"
         "    pushing.Run c\r\n",
         "Factor Error:\nThe context has been corrupted"},
        {-999,
         "    Dim frameless As Context\r\n    Set frameless = New Context\r\n    frameless.SetAttrib \"A\", "
         "\"1\"\r\n",
         "Factor Error:\nAttempt to use empty context."},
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
        "    c.PushNewFrame\r\n"
        "    Dim pusherProc As New Procedure\r\n"
        "    pusherProc.Name = \"Pusher\"\r\n"
        "    pusherProc.Subroutine = \"PushAFrame\"\r\n";
    // A level's procedure that leaves a frame pushed.
    const auto addProcedure = [](std::string& script)
    {
        const std::string begin = "!EXPERIMENT DESIGN SCRIPT BEGIN! **********\r\n";
        script.insert(script.find(begin) + begin.size(), "Sub PushAFrame(c As Context)\r\n"
                                                         "    c.PushNewFrame\r\n"
                                                         "End Sub\r\n");
    };
    for (const std::string& fault :
         testsupport::RunScriptErrorCases(kBin / "tessaly-run", setUp, Cases(), "", addProcedure))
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
