// BaseKit under the real script engine: Quill scripts that create and use
// the module's objects, collections with For Each, summations, events,
// PRNG, Clock, Debug, casts and colours, end to end.
#include <gtest/gtest.h>

#include <cstring>

#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/script/debug.h"
#include "core/script/module_state.h"
#include "core/script/tests/quill/support/basekit_scripts.h"
#include "quill/engine.h"
#include "tests/fake_clock/fake_clock.h"

namespace
{

// Each test gets a fresh engine. PrngClockDebugAndColours points the realtime clock at a clock
// local to its body, so TearDown clears it before stopping the engine.
class QuillScripts : public basekit_test::BaseKitScripts
{
protected:
    void SetUp() override { StartEngine(); }
    void TearDown() override
    {
        qzxSetRealtimeClock(nullptr);
        StopEngine();
    }
};

TEST_F(QuillScripts, CollectionsSummationsAndCasts)
{
    const char* source = R"(
Sub Main()
    Dim coll As New RteCollection
    Dim s As Summation, o As RteObject
    Dim i As Long
    For i = 1 To 3
        Set s = New Summation
        s.Name = "S" & i
        s.AddObservation i * 2
        coll.Add s, "k" & i
    Next
    Print coll.Count
    For Each o In coll
        Print o.Name; CSummation(o).Mean
    Next
    Print coll("k2").Name
    Print coll.Item(3).Name
    Print CTask(coll.Item(1)) Is Nothing
    Print CRteObjectFromAddress(0) Is Nothing
    Print CRteObjectFromAddress(coll.ID).Name = coll.Name
    coll.Remove "k1"
    Print coll.HasItem("k1"); coll.HasItem("k2")
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    // Each summation has one observation i*2, so its Mean is 2, 4 or 6. A summation cast to Task
    // gives Nothing. Address 0 gives Nothing. After removing "k1", only "k2" is found.
    EXPECT_EQ(m_output, " 3 \nS1 2 \nS2 4 \nS3 6 \nS2\nS3\nTrue\nTrue\nTrue\nFalseTrue\n");
}

TEST_F(QuillScripts, AnItemGoesAfterAnotherWhenTheBeforeIsLeftOut)
{
    const char* source = R"(
Sub Main()
    Dim coll As New RteCollection
    Dim s As Summation, o As RteObject
    Dim i As Long
    For i = 1 To 4
        Set s = New Summation
        s.Name = "S" & i
        If i <= 2 Then coll.Add s, "k" & i
    Next
    Set s = New Summation
    s.Name = "AfterFirst"
    coll.Add s, "a1", , 1
    Set s = New Summation
    s.Name = "AfterK2"
    coll.Add s, "a2", , "k2"
    For Each o In coll
        Print o.Name
    Next
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    // The fourth argument is the after position. Index 1 places AfterFirst behind S1, and key "k2"
    // places AfterK2 behind S2. S3 and S4 are never added.
    EXPECT_EQ(m_output, "S1\nAfterFirst\nS2\nAfterK2\n");
}

TEST_F(QuillScripts, AbstractClassesCannotBeCreated)
{
    // Task is abstract, so New fails with 10069 and Run returns it unhandled.
    EXPECT_EQ(Run("Sub Main()\n Dim t As Task\n Set t = New Task\nEnd Sub\n"), 10069) << m_error;
}

TEST_F(QuillScripts, PrngClockDebugAndColours)
{
    tessaly::FakeClock clock;
    clock.SetMilliseconds(4321);
    qzxSetRealtimeClock(&clock);
    // Debug.Print output goes to the registered callback, not to m_output, so "hello" is missing
    // from the expected output.
    CDebug* debug = qzxGetDebugObjectPtr(true);
    std::vector<std::string> printed;
    auto callback = [](void* data, const char* text)
    { static_cast<std::vector<std::string>*>(data)->push_back(text); };
    debug->RegisterPrintCallback(callback, &printed);
    const char* source = R"(
Sub Main()
    PRNG.SetSeed 11
    Print PRNG.GetSeed
    Print PRNG.Random(4, 4)
    Print Clock.Read
    Debug.Enabled = True
    Debug.Print "hello"
    Print Color.Orange.Green; Color.Item("navy").Blue; Color.Item(1).Text
    Print CColor("red"); RGB(1, 2, 3)
    Print Bin(5); InStrRev("abcabc", "bc")
    Dim e As ScriptEvent
    Set e = CreateScriptEvent("Ping")
    e.FireBlanks = True
    Print e.IsLoaded
End Sub
)";
    ASSERT_EQ(Run(source), 0) << m_error;
    // RGB(1, 2, 3) is 1 + 2*256 + 3*65536 = 197121. Bin(5) is padded to eight digits. InStrRev
    // finds the last "bc" at position 5. Clock.Read gives the fixed 4321.
    EXPECT_EQ(m_output, " 11 \n 4 \n 4321 \n 165  128 AliceBlue\n 255  197121 \n00000101 5 \nTrue\n");
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NE(printed[0].find("hello"), std::string::npos);
    // The callback holds the address of printed, so it is removed before printed goes out of
    // scope.
    debug->UnRegisterPrintCallback(callback, &printed);
}

} // namespace
