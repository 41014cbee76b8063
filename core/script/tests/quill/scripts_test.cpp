// BaseKit under the real script engine: Quill scripts that create and use
// the module's objects, collections with For Each, summations, events,
// PRNG, Clock, Debug, casts and colours, end to end.
#include <gtest/gtest.h>

#include <cstring>

#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/script/debug.h"
#include "core/script/module_state.h"
#include "quill/engine.h"
#include "tests/fake_clock/fake_clock.h"

namespace
{

class QuillScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_instance = quill::CreateInstanceWithModules({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
        ASSERT_NE(m_instance, nullptr);
        quill::SetDebugOutput(m_instance, [this](std::string_view text, bool newline) {
            m_output += text;
            if (newline)
            {
                m_output += "\n";
            }
        });
        QzvmControl(m_instance, QZCI_SET_RUNTIME_ERROR_CALLBACK, reinterpret_cast<intptr_t>(this),
                    reinterpret_cast<intptr_t>(&OnError));
    }
    void TearDown() override
    {
        qzxSetRealtimeClock(nullptr);
        QzvmDestroyInstance(m_instance);
    }

    static void OnError(void* data, const char* text, int32_t number, int32_t line, int32_t, int32_t, qzHTHREAD,
                        intptr_t)
    {
        static_cast<QuillScripts*>(data)->m_error = std::to_string(number) + " at " + std::to_string(line) + ": " + text;
    }

    int32_t Run(const std::string& source)
    {
        QzvmCompileRequest request{};
        request.version = 1;
        request.size = sizeof request;
        request.source = source.c_str();
        request.instance = m_instance;
        if (int32_t n = QzvmCompile(&request))
        {
            m_error = "compile " + std::to_string(n) + " at " + std::to_string(request.errorLine) + ":" +
                      std::to_string(request.errorColumn);
            return n;
        }
        QzvmEntry entry{};
        std::strcpy(entry.name, "Main");
        qzHSCRIPT script = QzvmCreateScript(m_instance, request.code, nullptr, nullptr, 0);
        QzvmFreeCode(request.code);
        qzHTHREAD thread = QzvmCreateThread(script, &entry, 0, nullptr);
        const int32_t result = QzvmRunThread(thread);
        QzvmDestroyScript(script);
        return result;
    }

    qzHINSTANCE m_instance = nullptr;
    std::string m_output;
    std::string m_error;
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
    EXPECT_EQ(m_output, " 3 \nS1 2 \nS2 4 \nS3 6 \nS2\nS3\nTrue\nTrue\nTrue\nFalseTrue\n");
}

TEST_F(QuillScripts, AbstractClassesCannotBeCreated)
{
    EXPECT_EQ(Run("Sub Main()\n Dim t As Task\n Set t = New Task\nEnd Sub\n"), 10069) << m_error;
}

TEST_F(QuillScripts, PrngClockDebugAndColours)
{
    tessaly::FakeClock clock;
    clock.SetMilliseconds(4321);
    qzxSetRealtimeClock(&clock);
    CDebug* debug = qzxGetDebugObjectPtr(true);
    std::vector<std::string> printed;
    auto callback = [](void* data, const char* text) { static_cast<std::vector<std::string>*>(data)->push_back(text); };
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
    EXPECT_EQ(m_output, " 11 \n 4 \n 4321 \n 165  128 AliceBlue\n 255  197121 \n00000101 5 \nTrue\n");
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NE(printed[0].find("hello"), std::string::npos);
    debug->UnRegisterPrintCallback(callback, &printed);
}

} // namespace
