// The list bindings through the engine: optional arguments chosen by the
// count, level numbers counted from 1, the errors the bindings raise
// themselves, and the views of a list's attributes and levels.
#include <gtest/gtest.h>

#include "core/object/rte_object.h"
#include "design/lists/context.h"
#include "design/lists/design_state.h"
#include "design/script/tests/support/module_fixture.h"

namespace
{
using designtest::DesignModuleTest;
using fake_engine::Value;

// Every test gets a list named "Trials" from MakeList. As the checks below show, it has three
// levels, the first named "A", and an attribute Stim holding "a" and "b" on the first two levels.
class ListBindings : public DesignModuleTest
{
protected:
    void SetUp() override
    {
        DesignModuleTest::SetUp();
        m_list = MakeList("Trials");
    }
    void TearDown() override
    {
        // m_list starts null, so it is released only if a list was made.
        if (m_list)
        {
            m_list->Release();
        }
        DesignModuleTest::TearDown();
    }
    // If the call raised, a failure is recorded together with the raised text. The result text is
    // still returned, so the caller's comparison also runs.
    std::string Text(const fake_engine::CallResult& r)
    {
        EXPECT_FALSE(r.raised) << r.text;
        return r.resultText;
    }

    CRteObject* m_list = nullptr;
};

TEST_F(ListBindings, AddAttribLogsUnlessToldOtherwise)
{
    // Without a second argument AddAttrib logs the attribute; passing false turns logging off.
    Method("List", m_list, "AddAttrib", {Value::String("Logged")});
    Method("List", m_list, "AddAttrib", {Value::String("Quiet"), Value::Boolean(false)});
    // Script booleans come back as -1 for true and 0 for false.
    EXPECT_EQ(Method("List", m_list, "GetAttribLogFlag", {Value::String("Logged")}).result.boolVal, -1);
    EXPECT_EQ(Method("List", m_list, "GetAttribLogFlag", {Value::String("Quiet")}).result.boolVal, 0);
}

TEST_F(ListBindings, LevelNumbersCountFromOne)
{
    // Level 1 here is the list's first level, because the bindings take level numbers starting at
    // one.
    Method("List", m_list, "SetAttrib", {Value::Long(1), Value::String("Stim"), Value::String("first")});
    EXPECT_EQ(Text(Method("List", m_list, "GetAttrib", {Value::Long(1), Value::String("Stim")})), "first");
    auto missing = Method("List", m_list, "GetAttrib", {Value::Long(1), Value::String("Nope")});
    EXPECT_TRUE(missing.raised);
    EXPECT_EQ(missing.text, "Factor Error:\nNo such attribute \"Nope\"");
}

TEST_F(ListBindings, PrevAndPeekDefaultToOneStep)
{
    // Get hands back a counted reference, which is released at the end of the test.
    CRteObject* order = ObjectOf(Get("List", m_list, "Order"));
    ASSERT_NE(order, nullptr);
    Method("List", m_list, "Reset");
    // After Reset, a peek with no count looks one step ahead and gives "a". A count of 2 gives
    // "b". Peeking does not move the list.
    EXPECT_EQ(Text(Method("List", m_list, "PeekAttrib", {Value::String("Stim")})), "a");
    EXPECT_EQ(Text(Method("List", m_list, "PeekAttrib", {Value::String("Stim"), Value::Integer(2)})), "b");
    EXPECT_EQ(Text(Method("List", m_list, "GetNextAttrib", {Value::String("Stim")})), "a");
    EXPECT_EQ(Text(Method("List", m_list, "GetNextAttrib", {Value::String("Stim")})), "b");
    // Two steps leave the list on the second level. Prev with no count and Prev with 1 both read
    // one step back ("a"), and neither moves the current level, which stays "b".
    EXPECT_EQ(Text(Method("List", m_list, "GetPrevAttrib", {Value::String("Stim")})), "a");
    EXPECT_EQ(Text(Method("List", m_list, "GetPrevAttrib", {Value::String("Stim"), Value::Integer(1)})), "a");
    EXPECT_EQ(Text(Method("List", m_list, "GetCurrentAttrib", {Value::String("Stim")})), "b");
    order->Release();
}

TEST_F(ListBindings, RunWithoutAContextIsAFactorError)
{
    // A missing context argument and a null object both raise the same non-fatal factor error.
    for (const auto& args : {std::vector<Value>{}, std::vector<Value>{Value::Object(nullptr)}})
    {
        auto run = Method("List", m_list, "Run", args);
        EXPECT_TRUE(run.raised);
        EXPECT_FALSE(run.fatal);
        EXPECT_EQ(run.text, "Factor Error:\nInvalid Context");
    }
}

TEST_F(ListBindings, GetAttribByCellsOfAListIsEmptyButOfATableAnError)
{
    // PeekAhead with no count returns the next cell spec. The Order getter used inside this call
    // also hands back a reference.
    CRteObject* spec = ObjectOf(Method("Order", ObjectOf(Get("List", m_list, "Order")), "PeekAhead"));
    // The order above was taken with a reference the test drops at once.
    CRteObject* order = ObjectOf(Get("List", m_list, "Order"));
    // Two releases: one for the reference taken on the line above and one for the reference taken
    // by the getter inside the PeekAhead call.
    order->Release();
    order->Release();
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(Text(Method("List", m_list, "GetAttrib", {Value::Object(spec), Value::String("Stim")})), "a");
    // For a list, an attribute the cell spec cannot supply reads as an empty string. The table
    // below, given the same spec, raises instead.
    EXPECT_EQ(Text(Method("List", m_list, "GetAttrib", {Value::Object(spec), Value::String("Nope")})), "");

    CRteObject* table = New("FactorTable");
    Method("FactorTable", table, "AddFactor", {Value::Object(m_list)});
    auto missing = Method("FactorTable", table, "GetAttrib", {Value::Object(spec), Value::String("Nope")});
    EXPECT_TRUE(missing.raised);
    EXPECT_EQ(missing.text, "Factor Error:\nNo such attribute \"Nope\"");
    table->Release();
    spec->Release();
}

TEST_F(ListBindings, ListsAreFoundByNameWithoutRegardToCase)
{
    // "TRIALS" finds the list named "Trials". The returned object carries a reference, which is
    // released here.
    CRteObject* found = ObjectOf(Global("GetFactorSpaceByName", {Value::String("TRIALS")}));
    EXPECT_EQ(found, m_list);
    if (found)
        found->Release();
    // An unknown name gives a null object, not an error.
    EXPECT_EQ(ObjectOf(Global("GetFactorSpaceByName", {Value::String("NoSuchList")})), nullptr);
}

TEST_F(ListBindings, SetProcWithOneArgumentSetsEveryLevel)
{
    // With one argument, the procedure is set on all three levels.
    Method("List", m_list, "SetProc", {Value::String("TrialProc")});
    for (int16_t level = 1; level <= 3; ++level)
        EXPECT_EQ(
            Text(Method("List", m_list, "GetAttrib", {Value::Long(level), Value::String("Procedure")})),
            "TrialProc");
}

TEST_F(ListBindings, AttributeViewsKeepNamesWithDotsAndUnderscoresOutOfTheObjectTable)
{
    Method("List", m_list, "AddAttrib", {Value::String("Stim.Color_2")});
    // Integer 2 targets the second level, counted from one.
    Method("List", m_list, "SetAttrib",
           {Value::Integer(2), Value::String("Stim.Color_2"), Value::String("red")});
    CRteObject* attribs = ObjectOf(Get("List", m_list, "Attribs"));
    ASSERT_NE(attribs, nullptr);
    auto item = Method("FactorAttribCollection", attribs, "Item", {Value::String("Stim.Color_2")});
    ASSERT_FALSE(item.raised) << item.text;
    CRteObject* view = ObjectOf(item);
    // The view has an empty object name, and no object is registered under the attribute's name. A
    // name with a dot and an underscore therefore never enters the named-object table.
    EXPECT_EQ(view->GetName(), "");
    CRteObject* named = CRteObject::GetRteObject("Stim.Color_2");
    EXPECT_EQ(named, nullptr);
    // Two steps put the list on level 2, where "red" was set.
    Method("List", m_list, "Reset");
    Method("List", m_list, "GetNextAttrib", {Value::String("Stim")});
    Method("List", m_list, "GetNextAttrib", {Value::String("Stim")});
    EXPECT_EQ(Text(Get("FactorAttrib", view, "Current")), "red");
    // Prev with 0 reads the current level.
    EXPECT_EQ(Text(Method("FactorAttrib", view, "Prev", {Value::Integer(0)})), "red");
    // The level before has no value of its own for the attribute.
    EXPECT_EQ(Text(Method("FactorAttrib", view, "Prev")), "???");
    view->Release();

    auto unknown = Method("FactorAttribCollection", attribs, "Item", {Value::String("Nope")});
    // An unknown key raises with number 10039 rather than with a factor error.
    EXPECT_EQ(unknown.number, 10039);
    attribs->Release();
}

TEST_F(ListBindings, LevelViewsCountFromOneAndReportTheRange)
{
    CRteObject* levels = ObjectOf(Get("List", m_list, "Levels"));
    ASSERT_NE(levels, nullptr);
    // Count is 3. Item takes positions from 1, while a level's Index counts from 0, so Item(1) has
    // Index 0.
    EXPECT_EQ(Get("FactorLevelCollection", levels, "Count").result.lVal, 3);
    CRteObject* first = ObjectOf(Method("FactorLevelCollection", levels, "Item", {Value::Long(1)}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Get("FactorLevel", first, "Index").result.lVal, 0);
    EXPECT_EQ(Get("FactorLevel", first, "Name").resultText, "A");
    EXPECT_EQ(Method("FactorLevel", first, "GetAttrib", {Value::String("Stim")}).resultText, "a");
    Set("FactorLevel", first, "Weight", Value::Long(3));
    EXPECT_EQ(Get("FactorLevel", first, "Weight").result.lVal, 3);
    auto missing = Method("FactorLevel", first, "GetAttrib", {Value::String("Nope")});
    EXPECT_EQ(missing.text, "Factor Error:\nNo such attribute \"Nope\"");
    first->Release();

    // Positions 0 and 4 fall outside 1 to 3. The message reports the zero-based position, so 0
    // shows as -1 and 4 shows as 3.
    for (auto [position, text] : {std::pair{0, "Factor Error:\nLevel out of range: -1"},
                                  std::pair{4, "Factor Error:\nLevel out of range: 3"}})
    {
        auto out = Method("FactorLevelCollection", levels, "Item", {Value::Long(position)});
        EXPECT_TRUE(out.raised);
        EXPECT_EQ(out.text, text);
    }
    // Before any Reset or step, the collection has no current level, so Current raises the history
    // error.
    auto beforeFirst = Get("FactorLevelCollection", levels, "Current");
    EXPECT_TRUE(beforeFirst.raised);
    EXPECT_EQ(beforeFirst.text, "Factor Error:\nHistory index out of bounds");
    levels->Release();
}
} // namespace
