// Debugger hooks: the snippet's source (declarations that compile, objects
// reached by id), error lines counted from the author's statements, and the
// loop's guards.
#include <gtest/gtest.h>

#include <cstring>

#include "core/object/rte_object.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/script/debug.h"
#include "core/script/debugger.h"
#include "core/script/module_state.h"
#include "core/script/thread_runner.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

// A CRteObject subclass that adds nothing; the test needs only its object-table id.
class DebuggerPlain : public CRteObject
{
};

// Zero-fills the record, then strcpy copies the name and type name into its fixed arrays, so both
// must fit. The value's type tag is set to the declared type.
RteDebugVariable Variable(const char* name, uint16_t type, const char* typeName, int32_t scope)
{
    RteDebugVariable v{};
    std::strcpy(v.name, name);
    std::strcpy(v.typeName, typeName);
    v.typeWord = type;
    v.scope = scope;
    v.value.type = type;
    return v;
}

std::vector<std::string> g_printed;
void Capture(void*, const char* text)
{
    g_printed.push_back(text);
}

} // namespace

TEST(Debugger, SnippetDeclaresWhatCompilesAndReachesObjectsById)
{
    auto* object = new DebuggerPlain();
    RteDebugVariable records[] = {
        Variable("n", QZVT_LONG, "Long", QZVM_SCOPE_PUBLIC),
        Variable("e", QZVT_ERROR, "Error", QZVM_SCOPE_PRIVATE),
        Variable("t", QZVT_OBJECT, "Task", 3),
        Variable("r", QZVT_RECORD, "", 3),
    };
    records[2].value.objVal = object;
    int32_t prelude = 0;
    // Error is declared as Variant, the record variable is left out, and the object is declared by
    // its type name and set through a CTask cast in InitObjects. The author's statement follows 8
    // prelude lines, which prelude reports.
    const std::string withCasts = BuildDebugSnippet("Debug.Print n", records, 4, true, prelude);
    // The id is written as "&H", eight upper-case hex digits, then "&".
    const std::string id = [&]
    {
        char text[16];
        std::snprintf(text, sizeof text, "&H%08X&", static_cast<unsigned>(object->GetID()));
        return std::string(text);
    }();
    EXPECT_EQ(withCasts, "Public n As Long\r\n"
                         "Private e As Variant\r\n"
                         "Dim t As Task\r\n"
                         "Sub InitObjects()\r\n"
                         "\tSet t = CTask(CRteObjectFromAddress(" +
                             id +
                             "))\r\n"
                             "End Sub\r\n"
                             "Sub DebugMain(c As Context)\r\n"
                             "    InitObjects\r\n"
                             "Debug.Print n\r\n"
                             "End Sub\r\n");
    EXPECT_EQ(prelude, 8);
    // Without casts the object is declared Variant and set straight from CRteObjectFromAddress.
    const std::string plain = BuildDebugSnippet("x", records, 4, false, prelude);
    EXPECT_NE(plain.find("Dim t As Variant\r\n"), std::string::npos);
    EXPECT_NE(plain.find("\tSet t = CRteObjectFromAddress(" + id + ")\r\n"), std::string::npos);

    // A pointer the object table does not hold becomes Nothing (id 0).
    records[2].value.objVal = &records[0];
    EXPECT_NE(BuildDebugSnippet("x", records, 4, true, prelude).find("(&H00000000&)"), std::string::npos);
    object->Release();
}

TEST(Debugger, CompileErrorInsideThePreludeIsLineOne)
{
    qzHINSTANCE instance =
        fake_engine::CreateInstance({{"BaseKit", &Init, &Register, &RuntimeCallback, &Term}});
    ASSERT_NE(instance, nullptr);
    CDebug* debug = qzxGetDebugObject();
    debug->SetEnabled(true);
    debug->RegisterPrintCallback(&Capture, nullptr);
    g_printed.clear();
    // The test engine compiles none of the prelude, so the error lands on
    // its first line, above the author's statements.
    const int32_t result =
        RteDebug_ExecScript(instance, "x = 1", nullptr, 0, fake_engine::MainThread(instance));
    EXPECT_NE(result, 0);
    ASSERT_FALSE(g_printed.empty());
    EXPECT_EQ(g_printed.back().rfind("Compile Error (Line 1, Col ", 0), 0u) << g_printed.back();
    debug->UnRegisterPrintCallback(&Capture, nullptr);
    // Drops the counted reference that qzxGetDebugObject added.
    debug->Release();
    QzvmDestroyInstance(instance);
}

TEST(Debugger, GuardsOfEnterAndTheLoop)
{
    // With windowed mode off, Enter does nothing.
    qzxSetWindowed(false);
    RteDebug_Enter(); // not windowed: nothing
    EXPECT_FALSE(RteDebug_IsDebugging());
    ThreadErrorRecord record;
    RteDebug_Main(nullptr, &record); // no clock, no debug object: returns at once
    EXPECT_FALSE(RteDebug_IsDebugging());
    EXPECT_FALSE(qzxGetManagementMode());
    EXPECT_EQ(record.number, 0);
    // Exit without a session leaves debugging off.
    RteDebug_Exit();
    EXPECT_FALSE(RteDebug_IsDebugging());
}
