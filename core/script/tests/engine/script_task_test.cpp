// Script tasks on the shared fake engine: the entry checks with their
// reasons, the data types, a performance that runs the procedure, and an
// error of the procedure reported once and raised.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "common/rte_exception.h"
#include "core/script/module_state.h"
#include "core/script/script_task.h"
#include "core/script/thread_runner.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

// Arguments of the Probe module's Mark calls, in call order. They are cleared in SetUp.
std::vector<int32_t> g_scriptTaskMarks;
// Error numbers that the engine reports through the runtime error callback, one entry per report.
std::vector<int32_t> g_scriptTaskHostErrors;
// Holds what qzxThreadAllowYield answered during the last Mark call. The test sets it to true
// beforehand, so a false value shows the call saw yielding off.
bool g_mayYield = true;

void ScriptTaskHostErrorCallback(void*, const char*, int32_t number, int32_t, int32_t, int32_t, qzHTHREAD,
                                 intptr_t)
{
    g_scriptTaskHostErrors.push_back(number);
}

// Handles every Probe call the same way: it records the Long argument and asks whether the running
// thread may yield right now.
void ScriptTaskProbeCallback(qzHTHREAD, uint16_t, int32_t, qzARGS* args)
{
    g_scriptTaskMarks.push_back(QzvmGetArgLong(args, 1));
    g_mayYield = qzxThreadAllowYield(nullptr);
}

// Registers the one sub, Mark, with a Long argument. Returns null if the prototypes cannot be
// ended.
qzHMODULE ScriptTaskProbeRegister()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    QzvmRegisterSub(list, 0, "Mark", 1, 1, 1, QZVT_LONG);
    qzHMODULE module = nullptr;
    return QzvmEndPrototypes(list, &module, 0) ? module : nullptr;
}

int32_t ScriptTaskProbeInit(qzHINSTANCE)
{
    return 1;
}

// The subs give the signatures the task checks against: Context alone, Context with Long, and
// Context with String. Fails raises error 5 as fatal.
const char* const kScriptTaskScript = R"(call Mark 0
sub OnlyContext Context
call Mark 1
end sub
sub WithLong Context Long
call Mark 2
end sub
sub WithString Context String
call Mark 3
end sub
sub Fails Context
raise 5 fatal Invalid procedure call
end sub
)";

// Returns the number of a CRteException thrown by f, and fills text with its message when text is
// given. Returns 0 when nothing is thrown; other exceptions pass through.
int32_t ScriptTaskErrorOf(const std::function<void()>& f, std::string* text = nullptr)
{
    try
    {
        f();
    }
    catch (const CRteException& e)
    {
        if (text)
            *text = e.ErrMsg();
        return static_cast<int32_t>(e.ErrNum());
    }
    return 0;
}

class ScriptTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The globals outlive each test, so they are cleared before the instance is made.
        g_scriptTaskMarks.clear();
        g_scriptTaskHostErrors.clear();
        m_instance = fake_engine::CreateInstance({
            {"BaseKit", &Init, &Register, &RuntimeCallback, &Term},
            {"Probe", &ScriptTaskProbeInit, &ScriptTaskProbeRegister, &ScriptTaskProbeCallback, nullptr},
        });
        ASSERT_NE(m_instance, nullptr);
        QzvmControl(m_instance, QZCI_SET_RUNTIME_ERROR_CALLBACK, 0,
                    reinterpret_cast<intptr_t>(&ScriptTaskHostErrorCallback));
        QzvmCompileRequest request{};
        request.version = 1;
        request.size = sizeof(request);
        request.source = kScriptTaskScript;
        request.instance = m_instance;
        ASSERT_EQ(QzvmCompile(&request), 0);
        m_script = QzvmCreateScript(m_instance, request.code, nullptr, nullptr, 0);
        QzvmFreeCode(request.code);
        QzvmEntry main{};
        std::strcpy(main.name, "Main");
        // Main is the caller thread every CScriptTask in these tests is created against.
        m_caller = QzvmCreateThread(m_script, &main, QZTC_PROCEDURE, nullptr);
        ASSERT_NE(m_caller, nullptr);
    }
    void TearDown() override
    {
        QzvmDestroyThread(m_caller);
        QzvmDestroyScript(m_script);
        QzvmDestroyInstance(m_instance);
    }
    // Constructs and drops the task; the error number and text of the attempt.
    int32_t Attempt(const char* procedure, const char* type, std::string* text = nullptr)
    {
        // The task is released at once because only the checks made on construction matter. A
        // constructor that throws leaves nothing to release.
        return ScriptTaskErrorOf([&] { (new CScriptTask(m_caller, procedure, type))->Release(); }, text);
    }

    qzHINSTANCE m_instance = nullptr;
    qzHSCRIPT m_script = nullptr;
    qzHTHREAD m_caller = nullptr;
};

} // namespace

TEST_F(ScriptTaskTest, EntryChecksAndDataTypes)
{
    std::string text;
    const struct
    {
        const char* procedure;
        const char* type;
        int32_t error;
        const char* text;
    } cases[] = {
        {"OnlyContext", "", 0, nullptr},
        {"WithLong", "Long", 0, nullptr},
        {"WithString", "String", 0, nullptr},
        {"WithLong", "long", 10107,
         "Unable to create Script Task: The data type for the parameter is not supported.\nRequested: long\n"
         "Supported: Long, Integer, Byte, String, None."},
        {"Missing", "", 10105, "Script Task entry point 'Missing' is invalid: function does not exist"},
        {"OnlyContext", "Long", 10105,
         "Script Task entry point 'OnlyContext' is invalid: function has the wrong number of arguments "
         "(expected 2)"},
        {"WithString", "Long", 10105,
         "Script Task entry point 'WithString' is invalid: function arguments don't match (expected Context, "
         "Long)"},
    };
    for (const auto& c : cases)
    {
        text.clear();
        EXPECT_EQ(Attempt(c.procedure, c.type, &text), c.error) << c.procedure << "/" << c.type;
        if (c.text)
        {
            EXPECT_EQ(text, c.text);
        }
    }
    // A null caller raises 10081.
    EXPECT_EQ(ScriptTaskErrorOf([&] { new CScriptTask(nullptr, "OnlyContext", ""); }), 10081);

    // Only the first 80 characters of a name are checked.
    const std::string longName = "OnlyContext" + std::string(69, 'x') + "Tail";
    EXPECT_EQ(Attempt(longName.c_str(), "", &text), 10105);
    EXPECT_EQ(text,
              "Script Task entry point '" + longName.substr(0, 80) + "' is invalid: function does not exist");
}

TEST_F(ScriptTaskTest, PerformRunsTheProcedureWithoutYielding)
{
    auto* task = new CScriptTask(m_caller, "OnlyContext", "");
    // Supports answers true only for the "ScriptTask" kind tested here.
    EXPECT_TRUE(task->Supports("ScriptTask", ""));
    EXPECT_FALSE(task->Supports("Other", ""));
    g_mayYield = true;
    // Both performs call OnlyContext on the task's thread, giving the marks 1, 1.
    task->Perform(nullptr);
    task->Perform(nullptr); // the thread is reused
    EXPECT_EQ(g_scriptTaskMarks, (std::vector<int32_t>{1, 1}));
    EXPECT_FALSE(g_mayYield);
    // After each perform the runner stack is back to empty.
    EXPECT_EQ(GetThreadRunnerDepth(), 0);
    task->Release();
}

TEST_F(ScriptTaskTest, ProcedureErrorIsReportedAndRaised)
{
    auto* task = new CScriptTask(m_caller, "Fails", "");
    std::string text;
    // Error 5 from Fails is thrown as a CRteException with its number and text, and it is also
    // reported exactly once to the host callback.
    EXPECT_EQ(ScriptTaskErrorOf([&] { task->Perform(nullptr); }, &text), 5);
    EXPECT_EQ(text, "Invalid procedure call");
    EXPECT_EQ(g_scriptTaskHostErrors, (std::vector<int32_t>{5}));
    EXPECT_EQ(GetThreadRunnerDepth(), 0);
    task->Release();
}
