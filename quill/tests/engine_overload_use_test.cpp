// A member registered both as a Sub and as a Function with the same
// arguments (as a display device's MsgBox is): a call whose value is used
// reaches the Function, a call that stands as a statement the Sub, whether
// the call is bound when the script compiles or when it runs.
#include "quill/engine.h"
#include "quill/tests/engine_script_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

enum : uint16_t
{
    kAskSub = 1,
    kAskFunction,
    kPromptSub,
    kPromptFunction,
    kLoadArraySub,
    kLoadTextSub,
};

std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

int g_token = 5;

void EngineOverloadUseCallback(qzHTHREAD, uint16_t index, int32_t, qzARGS* args)
{
    switch (index)
    {
    case kAskSub:
        Calls().push_back("Ask Sub");
        break;
    case kAskFunction:
        Calls().push_back("Ask Function");
        QzvmSetArgInteger(args, 0, 6);
        break;
    case kPromptSub:
        Calls().push_back("Prompt Sub");
        break;
    case kPromptFunction:
        Calls().push_back("Prompt Function");
        QzvmSetArgInteger(args, 0, 7);
        break;
    case kLoadArraySub:
        Calls().push_back("Load Array");
        break;
    case kLoadTextSub:
        Calls().push_back("Load Text");
        break;
    default:
        break;
    }
}

qzHMODULE EngineOverloadUseRegister()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    QzvmRegisterClassEx(list, QZCF_PREDECLARED, "AskBox", QZVM_NO_INDEX, nullptr);
    // The Sub first: registration order alone must not decide.
    QzvmRegisterMethodSub(list, 0, "Ask", kAskSub, 1, 2, QZVT_VARIANT, QZVT_INTEGER);
    QzvmRegisterMethodFunction(list, 0, "Ask", kAskFunction, QZVT_INTEGER, nullptr, 1, 2, QZVT_VARIANT,
                               QZVT_INTEGER);
    // An array form and a text form that both take four arguments, as an
    // analog output channel's LoadWaveform does.
    QzvmRegisterMethodSub(list, 0, "Load", kLoadArraySub, 1, 4, QZVT_DOUBLE | QZTW_ARRAY, QZVT_LONG,
                          QZVT_LONG, QZVT_BOOLEAN);
    QzvmRegisterMethodSub(list, 0, "Load", kLoadTextSub, 4, 4, QZVT_STRING, QZVT_DOUBLE, QZVT_DOUBLE,
                          QZVT_DOUBLE);
    QzvmRegisterConstant(list, "Asker", QZVT_OBJECT, "AskBox", reinterpret_cast<intptr_t>(&g_token));
    // Here the Function first.
    QzvmRegisterFunction(list, 0, "Prompt", kPromptFunction, QZVT_INTEGER, nullptr, 1, 1, QZVT_STRING);
    QzvmRegisterSub(list, 0, "Prompt", kPromptSub, 1, 1, QZVT_STRING);
    qzHMODULE module = nullptr;
    QzvmEndPrototypes(list, &module, 0);
    return module;
}

class EngineOverloadUse : public quill_test::EngineScripts
{
protected:
    void SetUp() override
    {
        StartEngine({{"AskKit", &quill_test::NoInit, &EngineOverloadUseRegister, &EngineOverloadUseCallback,
                      &quill_test::NoTerm}});
    }
};

} // namespace

TEST_F(EngineOverloadUse, AUsedValueCallsTheFunctionAStatementTheSub)
{
    struct Case
    {
        const char* body;
        const char* called;
        const char* printed;
    } cases[] = {
        // Bound when compiled.
        {"x = Asker.Ask(\"q\", 4)\nPrint x", "Ask Function", " 6 \n"},
        {"Asker.Ask \"q\", 4", "Ask Sub", ""},
        {"Call Asker.Ask(\"q\", 4)", "Ask Sub", ""},
        {"Asker.Ask(\"q\")", "Ask Sub", ""},
        {"Print Asker.Ask(\"q\", 4) + 1", "Ask Function", " 7 \n"},
        {"Print Len(CStr(Asker.Ask(\"q\")))", "Ask Function", " 1 \n"},
        {"If Asker.Ask(\"q\", 4) = 6 Then Print \"six\"", "Ask Function", "six\n"},
        {"With Asker\nx = .Ask(\"q\", 4)\nEnd With\nPrint x", "Ask Function", " 6 \n"},
        {"With Asker\n.Ask \"q\", 4\nEnd With", "Ask Sub", ""},
        {"x = Prompt(\"q\")\nPrint x", "Prompt Function", " 7 \n"},
        {"Prompt \"q\"", "Prompt Sub", ""},
        {"Call Prompt(\"q\")", "Prompt Sub", ""},
        {"Print Prompt(\"q\") * 2", "Prompt Function", " 14 \n"},
        // A Variant argument leaves the choice to the run.
        {"v = \"q\"\nx = Asker.Ask(v, 4)\nPrint x", "Ask Function", " 6 \n"},
        {"v = \"q\"\nAsker.Ask v, 4", "Ask Sub", ""},
        // An object whose class shows only when the call runs.
        {"Dim o As Object\nSet o = Asker\nx = o.Ask(\"q\", 4)\nPrint x", "Ask Function", " 6 \n"},
        {"Dim o As Object\nSet o = Asker\no.Ask \"q\", 4", "Ask Sub", ""},
        {"Dim o As Object\nSet o = Asker\nPrint o.Ask(\"q\") + 1", "Ask Function", " 7 \n"},
        // An array argument reaches the overload that takes the array, also
        // when another one of the same count could convert its arguments.
        {"Dim a(3) As Double\nAsker.Load a", "Load Array", ""},
        {"Dim a(3) As Double\nAsker.Load a, 0, 4, False", "Load Array", ""},
        {"Dim a(3) As Double\nDim o As Object\nSet o = Asker\no.Load a, 0, 4, True", "Load Array", ""},
        {"Asker.Load \"sine\", 1, 2, 3", "Load Text", ""},
        // A Variant parameter still takes an array bound at run time.
        {"Dim a(3) As Double\nDim o As Object\nSet o = Asker\no.Ask a", "Ask Sub", ""},
    };
    for (const Case& c : cases)
    {
        Calls().clear();
        m_output.clear();
        const std::string source = std::string("Sub Main()\n") + c.body + "\nEnd Sub\n";
        ASSERT_EQ(Run(source), 0) << c.body;
        EXPECT_EQ(Calls(), std::vector<std::string>{c.called}) << c.body;
        EXPECT_EQ(m_output, c.printed) << c.body;
    }
}
