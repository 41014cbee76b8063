// Order, deletion, trigger, cell and context bindings through the engine,
// and what reaches the script when a list's procedure fails in every way a
// binding can fail.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/integer.h"
#include "core/script/thread_interrupt.h"
#include "design/lists/context.h"
#include "design/lists/design_state.h"
#include "design/script/tests/support/module_fixture.h"

namespace
{
using designtest::DesignModuleTest;
using fake_engine::Value;

TEST_F(DesignModuleTest, OrderMembersCountFromOneAndAnswerScriptBooleans)
{
    CRteObject* list = MakeList("Blocks");
    // The offset order is made with 1. Its Offset is then set to 3, read back, and set to 2 before
    // the order is given to the list.
    CRteObject* offset = ObjectOf(Global("OffsetOrder", {Value::Long(1)}));
    Set("OffsetOrder", offset, "Offset", Value::Long(3));
    EXPECT_EQ(Get("OffsetOrder", offset, "Offset").result.lVal, 3);
    Set("OffsetOrder", offset, "Offset", Value::Long(2));
    Set("List", list, "Order", Value::Object(offset));
    Method("List", list, "Reset");
    // With offset 2, the first step after Reset lands on the second level, "b".
    EXPECT_EQ(Method("List", list, "GetNextAttrib", {Value::String("Stim")}).resultText, "b");

    // A count of 0 or a negative count gives a null object instead of raising.
    EXPECT_EQ(ObjectOf(Method("OffsetOrder", offset, "PeekAhead", {Value::Integer(0)})), nullptr);
    EXPECT_EQ(ObjectOf(Method("OffsetOrder", offset, "PeekAhead", {Value::Integer(-2)})), nullptr);
    // PeekAhead with no count is compared with a count of 1 through the two objects' CString text.
    CRteObject* peeked = ObjectOf(Method("OffsetOrder", offset, "PeekAhead"));
    EXPECT_EQ(
        Global("CString", {Value::Object(peeked)}).resultText,
        Global("CString",
               {Value::Object(ObjectOf(Method("OffsetOrder", offset, "PeekAhead", {Value::Integer(1)})))})
            .resultText);
    peeked->Release();
    // IsEmpty answers script booleans: 0 for the offset order now serving the list, and -1 for a
    // newly made SequentialOrder.
    EXPECT_EQ(Method("OffsetOrder", offset, "IsEmpty").result.boolVal, 0);
    CRteObject* sequential = New("SequentialOrder");
    EXPECT_EQ(Method("SequentialOrder", sequential, "IsEmpty").result.boolVal, -1);

    CRteObject* pick = ObjectOf(Global("PickOne", {Value::Long(2)}));
    // PickOne keeps the index it was made with.
    EXPECT_EQ(Get("PickOne", pick, "Index").result.lVal, 2);
    CRteObject* random = New("RandomOrder");
    Set("RandomOrder", random, "NoRepeatAfterReset", Value::Boolean(true));
    // True reads back as the script boolean -1.
    EXPECT_EQ(Get("RandomOrder", random, "NoRepeatAfterReset").result.boolVal, -1);
    for (CRteObject* o : {sequential, pick, random, offset})
        o->Release();
    list->Release();
}

TEST_F(DesignModuleTest, ContextNamesGoIntoAStringArrayOrAreRefused)
{
    CRteObject* context = New("Context");
    // Two frames are pushed, each holding one attribute: Subject in the lower frame and Stim in
    // the top frame.
    Method("Context", context, "PushNewFrame");
    Method("SimpleContext", context, "SetAttrib", {Value::String("Subject"), Value::String("1")});
    Method("Context", context, "PushNewFrame");
    Method("SimpleContext", context, "SetAttrib", {Value::String("Stim"), Value::String("red")});

    // A string array with bounds 0 to 0, whose element count after each call shows how many names
    // came back.
    qzHARRAY names = fake_engine::MakeArray(QZVT_STRING, 0, 0);
    auto all = Method("Context", context, "GetAttribNames", {Value::Array(names)});
    ASSERT_FALSE(all.raised) << all.text;
    QzvmArrayDesc* desc = QzvmLockArray(nullptr, names);
    ASSERT_NE(desc, nullptr);
    // Without the flag, both frames' names come back, so upper minus lower plus one gives 2.
    EXPECT_EQ(desc->bounds[0].upper - desc->bounds[0].lower + 1, 2);
    QzvmUnlockArray(nullptr, names);
    // Passing true limits the names to the top frame, so only "Stim" comes back.
    Method("Context", context, "GetAttribNames", {Value::Array(names), Value::Boolean(true)});
    desc = QzvmLockArray(nullptr, names);
    EXPECT_EQ(desc->bounds[0].upper - desc->bounds[0].lower + 1, 1);
    // The element string is locked inside the data lock, which is inside the array lock. The locks
    // are undone in the reverse order.
    auto* elements = static_cast<qzHSTRING*>(QzvmLockArrayData(nullptr, desc));
    EXPECT_STREQ(QzvmLockString(nullptr, elements[0]), "Stim");
    QzvmUnlockString(nullptr, elements[0]);
    QzvmUnlockArrayData(nullptr, desc);
    QzvmUnlockArray(nullptr, names);
    fake_engine::FreeArray(names);

    // An integer array, a string array made with true as its last argument, and a null handle are
    // each refused with 12004, and the refusal is not fatal.
    qzHARRAY integers = fake_engine::MakeArray(QZVT_INTEGER, 0, 3);
    qzHARRAY fixed = fake_engine::MakeArray(QZVT_STRING, 0, 3, true);
    for (qzHARRAY bad : {integers, fixed, static_cast<qzHARRAY>(nullptr)})
    {
        auto refused = Method("Context", context, "GetAttribNames", {Value::Array(bad)});
        EXPECT_TRUE(refused.raised);
        EXPECT_FALSE(refused.fatal);
        EXPECT_EQ(refused.number, 12004);
        EXPECT_EQ(refused.text, "Names array parameter not acceptable");
    }
    fake_engine::FreeArray(integers);
    fake_engine::FreeArray(fixed);

    // An attribute no list provides still lands in the top frame.
    Method("Context", context, "SetAttribAtSource", {Value::String("Response"), Value::String("x")});
    EXPECT_EQ(Method("SimpleContext", context, "GetAttrib", {Value::String("Response")}).resultText, "x");
    // Level 1 reads "Session". Setting level 1 to "Other" is expected to leave it as "Session",
    // while level 3 takes "Item".
    EXPECT_EQ(Method("Context", context, "GetLogLevelName", {Value::Long(1)}).resultText, "Session");
    Method("Context", context, "SetLogLevelName", {Value::Long(1), Value::String("Other")});
    Method("Context", context, "SetLogLevelName", {Value::Long(3), Value::String("Item")});
    EXPECT_EQ(Method("Context", context, "GetLogLevelName", {Value::Long(1)}).resultText, "Session");
    EXPECT_EQ(Method("Context", context, "GetLogLevelName", {Value::Long(3)}).resultText, "Item");
    context->Release();
}

// SetAttribAtSource writes the value into the level the providing list
// stands at, as well as into the top frame.
TEST_F(DesignModuleTest, SetAttribAtSourceWritesTheRunningListsLevel)
{
    CRteObject* list = MakeList("Source");
    Method("List", list, "SetProc", {Value::String("Anything")});
    CRteObject* context = New("Context");
    // The runner does nothing, so Run steps through the levels without calling any procedure.
    designkit::SetProcedureRunner([](const std::string&, CContext*, qzHTHREAD) {});
    Method("List", list, "Run", {Value::Object(context)});
    // After the run, at the session level, the list is no longer in a frame.
    Method("Context", context, "PushNewFrame");
    // Adding the list to the new frame makes it the provider that SetAttribAtSource finds for
    // Stim.
    Method("Context", context, "Add", {Value::Object(list)});
    Method("Context", context, "SetAttribAtSource", {Value::String("Stim"), Value::String("changed")});
    EXPECT_EQ(Method("SimpleContext", context, "GetAttrib", {Value::String("Stim")}).resultText, "changed");
    EXPECT_EQ(Method("List", list, "GetAttrib", {Value::Long(3), Value::String("Stim")}).resultText,
              "changed")
        << "the level the list stands at (its last, C) takes the value";

    // The cell spec shows the list at level C. After adding level A, both terms appear joined by
    // "+", with A first.
    CRteObject* spec = ObjectOf(Method("Context", context, "GetCellSpec"));
    EXPECT_EQ(Global("CString", {Value::Object(spec)}).resultText, "((Source(C)))");
    Method("CellSpec", spec, "Add", {Value::Object(list), Value::String("A")});
    EXPECT_EQ(Global("CString", {Value::Object(spec)}).resultText, "((Source(A))+(Source(C)))");
    spec->Release();
    context->Release();
    list->Release();
}

TEST_F(DesignModuleTest, ConvertAnswersTheScriptsStatusCodes)
{
    CRteObject* file = New("DataFile");
    EXPECT_EQ(Method("DataFile", file, "Convert", {Value::Long(0)}).result.lVal, 254) << "no file name";
    // The file name set here reads back unchanged. The second Convert call then runs with a name
    // present.
    Set("DataFile", file, "Filename", Value::String("x.txt"));
    EXPECT_EQ(Get("DataFile", file, "Filename").resultText, "x.txt");
    EXPECT_EQ(Method("DataFile", file, "Convert", {Value::Long(3)}).result.lVal, 253) << "progress above 2";
    file->Release();
}

// Every way a level's procedure can fail reaches the script as one error;
// none escapes into the engine.
TEST_F(DesignModuleTest, EveryKindOfFailureInAListRunBecomesOneScriptError)
{
    // Static so the capture-less lambda can read it. Each case sets it before its run.
    static int kind = 0;
    // Each kind throws a different type: a script interrupt, an integer exception, a standard
    // exception, an RTE exception, and a plain int.
    designkit::SetProcedureRunner(
        [](const std::string&, CContext*, qzHTHREAD)
        {
            switch (kind)
            {
            case 0:
                throw CThreadInterrupt(91, "Object variable not set");
            case 1:
                throw CInteger::CIntegerException(CInteger::CIntegerException::Overflow);
            case 2:
                throw std::runtime_error("not a script error");
            case 3:
                throw CRteException(75, "Can not open data file. Check security permissions.", true);
            default:
                throw 42;
            }
        });
    // Every case is expected to be fatal. The standard exception and the int both map to 10110
    // "Internal Error", while the other kinds keep their own number and text.
    struct Case
    {
        int kind;
        int32_t number;
        bool fatal;
        const char* text;
    } cases[] = {
        {0, 91, true, "Object variable not set"},
        {1, 10098, true, "An integer operation resulted in overflow"},
        {2, 10110, true, "Internal Error"},
        {3, 75, true, "Can not open data file. Check security permissions."},
        {4, 10110, true, "Internal Error"},
    };
    CRteObject* list = MakeList("Failing");
    Method("List", list, "SetProc", {Value::String("Anything")});
    // Every run starts from the first level again.
    Set("List", list, "ResetEveryRun", Value::Boolean(true));
    CRteObject* context = New("Context");
    for (const auto& c : cases)
    {
        kind = c.kind;
        auto run = Method("List", list, "Run", {Value::Object(context)});
        EXPECT_TRUE(run.raised) << c.kind;
        EXPECT_EQ(run.number, c.number) << c.kind;
        EXPECT_EQ(run.fatal, c.fatal) << c.kind;
        EXPECT_EQ(run.text, c.text) << c.kind;
        // Depth 0 after each failed run shows that the run's frame is popped even when the
        // procedure throws, so each case starts from an empty context.
        EXPECT_EQ(Method("Context", context, "Depth").result.iVal, 0) << "the run's frame is gone";
    }
    context->Release();
    list->Release();
}

// Without the display module beside DesignKit there is no window for the
// dialog: the list's run stops with the order's error before anything is
// drawn, and the list can be made non-interactive again.
TEST_F(DesignModuleTest, AnInteractiveListWithoutTheDisplayModuleSaysSo)
{
    CRteObject* list = MakeList("Chosen");
    Method("List", list, "SetProc", {Value::String("Anything")});
    // MakeInteractive swaps the list's order for an InteractiveOrder, as the type name below
    // confirms.
    EXPECT_FALSE(Method("List", list, "MakeInteractive").raised);
    CRteObject* order = ObjectOf(Get("List", list, "Order"));
    EXPECT_EQ(order->GetTypeName(), "InteractiveOrder");
    CRteObject* context = New("Context");
    auto run = Method("List", list, "Run", {Value::Object(context)});
    EXPECT_TRUE(run.raised);
    EXPECT_FALSE(run.fatal);
    EXPECT_EQ(run.text, "Factor Error:\nDisplay Name does not exist");
    // Calling Prompt directly raises the same text as the run.
    auto prompt = Method("InteractiveOrder", order, "Prompt");
    EXPECT_EQ(prompt.text, "Factor Error:\nDisplay Name does not exist");
    // Reverting puts a SequentialOrder back. The InteractiveOrder reference taken earlier is still
    // held and is released at the end.
    EXPECT_FALSE(Method("List", list, "MakeNonInteractiveAndReset").raised);
    CRteObject* restored = ObjectOf(Get("List", list, "Order"));
    EXPECT_EQ(restored->GetTypeName(), "SequentialOrder");
    for (CRteObject* o : {restored, order, context, list})
        o->Release();
}

TEST_F(DesignModuleTest, ALevelWithoutProcedureOrWithAnotherObjectEndsTheRun)
{
    CRteObject* list = MakeList("NoProc");
    CRteObject* context = New("Context");
    // A list with no procedure set fails the run with the procedure-definition error.
    auto run = Method("List", list, "Run", {Value::Object(context)});
    EXPECT_EQ(run.text, "Factor Error:\nCan't find procedure definition");
    // A second list named "NotAProc" gives SetProc an existing object that is not a procedure.
    CRteObject* other = MakeList("NotAProc");
    Method("List", list, "SetProc", {Value::String("NotAProc")});
    run = Method("List", list, "Run", {Value::Object(context)});
    EXPECT_EQ(run.text, "Factor Error:\n\"NotAProc\" is not a procedure object.");
    EXPECT_FALSE(run.fatal);
    for (CRteObject* l : {list, other})
    {
        l->Release();
    }
    context->Release();
}
} // namespace
