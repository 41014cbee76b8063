// Nested script threads through the thread runner, on the shared fake
// engine: errors reported once and carried up, signalled errors, a
// suspension resumed without a debugger, and the runner stack left clean
// when an exception passes through a run.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/object/rte_object.h"
#include "core/script/module_state.h"
#include "core/script/script_thread.h"
#include "core/script/thread_interrupt.h"
#include "core/script/thread_runner.h"
#include "tests/fake_engine/fake_engine.h"

namespace
{

// One report from the runtime error callback. A null text is stored as empty.
struct HostError
{
    int32_t number;
    std::string text;
};
std::vector<HostError> g_threadRunnerHostErrors;
std::vector<std::string> g_trace;
// Whether yielding was allowed while Signal ran, set on each Signal call.
bool g_allowYieldInside = false;

void ThreadRunnerHostErrorCallback(void*, const char* text, int32_t number, int32_t, int32_t, int32_t,
                                   qzHTHREAD, intptr_t)
{
    g_threadRunnerHostErrors.push_back({number, text ? text : ""});
}

// Index 1 records Mark's argument as "markN". Index 2 records whether yielding is allowed, then
// signals an error. The error takes its number from the first argument and passes the second
// argument as the last parameter. Signalled passes 1 there and is treated as fatal; Resumable's 0
// reads back as record.fatal 0.
void ThreadRunnerProbeCallback(qzHTHREAD, uint16_t index, int32_t, qzARGS* args)
{
    switch (index)
    {
    case 1:
        g_trace.push_back("mark" + std::to_string(QzvmGetArgLong(args, 1)));
        break;
    case 2:
        g_allowYieldInside = qzxThreadAllowYield(nullptr);
        qzxThreadSignalError(nullptr, QzvmGetArgLong(args, 1), "signalled", 4, 2, QzvmGetArgLong(args, 2));
        break;
    default:
        break;
    }
}

qzHMODULE ThreadRunnerProbeRegister()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    QzvmRegisterSub(list, 0, "Mark", 1, 1, 1, QZVT_LONG);
    QzvmRegisterSub(list, 0, "Signal", 2, 2, 2, QZVT_LONG, QZVT_LONG);
    qzHMODULE module = nullptr;
    return QzvmEndPrototypes(list, &module, 0) ? module : nullptr;
}

int32_t ThreadRunnerProbeInit(qzHINSTANCE)
{
    return 1;
}

class ThreadRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The globals outlive each test, so they are cleared before the instance is made.
        g_threadRunnerHostErrors.clear();
        g_trace.clear();
        m_instance = fake_engine::CreateInstance({
            {"BaseKit", &Init, &Register, &RuntimeCallback, &Term},
            {"Probe", &ThreadRunnerProbeInit, &ThreadRunnerProbeRegister, &ThreadRunnerProbeCallback,
             nullptr},
        });
        ASSERT_NE(m_instance, nullptr);
        QzvmControl(m_instance, QZCI_SET_RUNTIME_ERROR_CALLBACK, 0,
                    reinterpret_cast<intptr_t>(&ThreadRunnerHostErrorCallback));
    }
    void TearDown() override
    {
        // Tests that never call Load have no caller thread or script, so each is checked before it
        // is destroyed.
        if (m_caller)
        {
            QzvmDestroyThread(m_caller);
        }
        if (m_script)
        {
            QzvmDestroyScript(m_script);
        }
        QzvmDestroyInstance(m_instance);
    }
    // Compiles the source and makes the caller thread (Main) in it.
    void Load(const char* source)
    {
        QzvmCompileRequest request{};
        request.version = 1;
        request.size = sizeof(request);
        request.source = source;
        request.instance = m_instance;
        ASSERT_EQ(QzvmCompile(&request), 0);
        m_script = QzvmCreateScript(m_instance, request.code, nullptr, nullptr, 0);
        QzvmFreeCode(request.code);
        ASSERT_NE(m_script, nullptr);
        QzvmEntry main{};
        std::strcpy(main.name, "Main");
        m_caller = QzvmCreateThread(m_script, &main, QZTC_PROCEDURE, nullptr);
        ASSERT_NE(m_caller, nullptr);
    }

    qzHINSTANCE m_instance = nullptr;
    qzHSCRIPT m_script = nullptr;
    qzHTHREAD m_caller = nullptr;
};

// Inner raises 91 between two marks, so only mark1 can appear. Signalled signals 7 with the fatal
// argument before Mark 3. Resumable signals 8 with it at 0. Pauses suspends between marks 4 and 5.
const char* const kThreadRunnerScript = R"(call Mark 0
sub Inner Context
call Mark 1
raise 91 Object variable not set
call Mark 2
end sub
sub Signalled Context
call Signal 7 1
call Mark 3
end sub
sub Resumable Context
call Signal 8 0
end sub
sub Pauses Context
call Mark 4
suspend
call Mark 5
end sub
sub Yields Context
yield
end sub
)";

} // namespace

// Outside any run, yielding is refused, a signal returns 0, and the runner stack is empty.
TEST_F(ThreadRunnerTest, NoRunnerNoYieldNoSignal)
{
    EXPECT_FALSE(qzxThreadAllowYield(nullptr));
    EXPECT_EQ(qzxThreadSignalError(nullptr, 5, "x", 1, 1, 0), 0);
    EXPECT_EQ(GetThreadRunnerDepth(), 0);
}

TEST_F(ThreadRunnerTest, ProcedureErrorIsReportedOnceAndThrown)
{
    Load(kThreadRunnerScript);
    CThread thread;
    ASSERT_EQ(thread.Init(m_caller), 1);
    // An unknown name fails and leaves the thread in Created. A valid name moves it to Ready.
    EXPECT_FALSE(thread.SetThreadFunction("NoSuchSub"));
    EXPECT_EQ(thread.GetState(), CThread::Created);
    ASSERT_TRUE(thread.SetThreadFunction("Inner"));
    EXPECT_EQ(thread.GetState(), CThread::Ready);
    try
    {
        // Run throws CThreadInterrupt carrying the 91 raised in Inner. Mark 2 never runs.
        thread.Run(nullptr);
        ADD_FAILURE() << "no interrupt";
    }
    catch (const CThreadInterrupt& e)
    {
        EXPECT_EQ(e.GetNumber(), 91);
        EXPECT_EQ(e.GetText(), "Object variable not set"); // the caller's Err.Description
    }
    // After the error the thread is back in Ready.
    EXPECT_EQ(thread.GetState(), CThread::Ready);
    ASSERT_EQ(g_threadRunnerHostErrors.size(), 1u);
    EXPECT_EQ(g_threadRunnerHostErrors[0].number, 91);
    EXPECT_EQ(g_threadRunnerHostErrors[0].text, "Object variable not set");
    EXPECT_EQ(g_trace, (std::vector<std::string>{"mark1"}));
    EXPECT_EQ(GetThreadRunnerDepth(), 0);
}

TEST_F(ThreadRunnerTest, SignalledErrorsKeepTheirTextAndFatalFlag)
{
    Load(kThreadRunnerScript);
    CThread thread;
    ASSERT_EQ(thread.Init(m_caller), 1);
    ASSERT_TRUE(thread.SetThreadFunction("Signalled"));
    // The fatal signal 7 ends Signalled before Mark 3, yet yielding was allowed while Signal ran.
    EXPECT_THROW(thread.Run(nullptr), CThreadInterrupt);
    EXPECT_TRUE(g_allowYieldInside);
    ASSERT_EQ(g_threadRunnerHostErrors.size(), 1u); // the engine's own report of 7 is not a second one
    EXPECT_EQ(g_threadRunnerHostErrors[0].number, 7);
    EXPECT_EQ(g_threadRunnerHostErrors[0].text, "signalled");
    EXPECT_TRUE(g_trace.empty()); // fatal: the thread did not go on

    g_threadRunnerHostErrors.clear();
    // The same thread is pointed at a second function.
    ASSERT_TRUE(thread.SetThreadFunction("Resumable"));
    ThreadErrorRecord record;
    EXPECT_EQ(RunScriptThread(thread.GetEngineThread(), 0, record), 8);
    EXPECT_EQ(record.fatal, 0);
    EXPECT_EQ(record.text, "signalled");
    EXPECT_EQ(record.line, 4);
    EXPECT_TRUE(g_threadRunnerHostErrors.empty()); // the runner alone reports nothing
}

TEST_F(ThreadRunnerTest, SuspensionWithoutDebuggerResumes)
{
    Load(kThreadRunnerScript);
    CThread thread;
    ASSERT_EQ(thread.Init(m_caller), 1);
    ASSERT_TRUE(thread.SetThreadFunction("Pauses"));
    // With no debugger, the suspend does not end the run: Run returns after mark5.
    thread.Run(nullptr);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"mark4", "mark5"}));
    EXPECT_EQ(GetThreadRunnerDepth(), 0);
}

TEST_F(ThreadRunnerTest, ExceptionThroughARunLeavesNoRunnerBehind)
{
    Load(kThreadRunnerScript);
    CThread thread;
    ASSERT_EQ(thread.Init(m_caller), 1);
    ASSERT_TRUE(thread.SetThreadFunction("Yields"));
    auto throwing = [](qzHTHREAD, void*) { throw std::runtime_error("from the yield"); };
    // The unary + turns the captureless lambda into a plain function pointer. The same pointer can
    // then be set on the instance and compared later.
    QzvmControl(m_instance, QZCI_SET_YIELD_CALLBACK, 0, reinterpret_cast<intptr_t>(+throwing));
    ThreadErrorRecord record;
    // The exception escapes RunScriptThread, and the runner stack must still unwind to empty with
    // yielding refused afterwards.
    EXPECT_THROW(RunScriptThread(thread.GetEngineThread(), ThreadRunOwnYield, record, nullptr, +throwing),
                 std::runtime_error);
    EXPECT_EQ(GetThreadRunnerDepth(), 0);
    EXPECT_FALSE(qzxThreadAllowYield(nullptr));
    // The instance's own callback is back in place.
    void* data = nullptr;
    QzvmYieldCallback callback = nullptr;
    QzvmControl(m_instance, QZCI_GET_YIELD_CALLBACK, reinterpret_cast<intptr_t>(&data),
                reinterpret_cast<intptr_t>(&callback));
    EXPECT_EQ(callback, +throwing);
    // The callback is cleared before TearDown destroys the instance.
    QzvmControl(m_instance, QZCI_SET_YIELD_CALLBACK, 0, 0);
}
