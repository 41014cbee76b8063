// Engine threads through the interface: nested runs from bindings, interrupts resumable and fatal, errors
// raised in the yield callback, the line while a binding waits, and suspension at Stop.
#include "quill/engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Probe holds state that the callbacks and the tests share. The callbacks are plain function
// pointers with no user data, so they reach it through P(). SetUp assigns a fresh Probe, so each
// test starts from zeros, with interruptResumable set to true.
struct Probe
{
    int errorCalls = 0;
    int32_t errorNumber = 0;
    int32_t errorLine = 0;
    bool errorFatal = false;
    std::vector<int32_t> nestedResults;
    // This is the line that QZCT_GET_LINE reports while the WhereAmI binding runs, so it shows
    // where the script stands while a binding is still executing.
    int32_t lineInBinding = 0;
    // Yield behaviour.
    int yields = 0;
    // When this is nonzero, OnYield interrupts the thread on its first yield with this number.
    // interruptResumable decides the flag passed as the control's first argument: 1 for resumable,
    // 0 for fatal.
    int32_t interruptNumber = 0;
    bool interruptResumable = true;
    // When this is nonzero, the first yield raises this error number through QzvmRaiseError. If
    // interruptNumber is also set, both act on that same yield.
    int32_t raiseNumber = 0;
};

// A function-local static gives a single Probe that the free callbacks and the fixture both see,
// without a global whose initialisation order matters.
Probe& P()
{
    static Probe probe;
    return probe;
}

// These are the binding indices passed to QzvmRegisterFunction and QzvmRegisterSub.
// EngineThreadsCallback switches on the same values, so the two places must agree.
enum : uint16_t
{
    kRunNested = 1,
    kWhereAmI = 2
};

// The entry is value-initialised, and strncpy copies at most sizeof name - 1 bytes. The last byte
// therefore stays zero, and a long procedure name is cut short but still terminated.
QzvmEntry EngineThreadsEntry(const char* name)
{
    QzvmEntry entry{};
    std::strncpy(entry.name, name, sizeof entry.name - 1);
    return entry;
}

// Only kWhereAmI is tested by value. Every other index falls through to the RunNested path, which
// reads a string argument from slot 1 and writes a Long into slot 0.
void EngineThreadsCallback(qzHTHREAD thread, uint16_t index, int32_t, qzARGS* args)
{
    if (index == kWhereAmI)
    {
        P().lineInBinding = static_cast<int32_t>(QzvmControl(thread, QZCT_GET_LINE, 0, 0));
        return;
    }
    // Runs another procedure of the same script on a thread of its own, to completion, and answers its
    // result.
    qzHSTRING name = QzvmGetArgString(args, 1);
    // The text is copied into a std::string before the unlock, so the procedure name is still
    // usable once the engine's string is released.
    std::string text = QzvmLockString(thread, name);
    QzvmUnlockString(thread, name);
    // The nested thread is made on the same script as the calling thread, which the engine reports
    // through QZCT_GET_SCRIPT. This is why RunNested can name any procedure of the running source.
    auto* script = reinterpret_cast<qzHSCRIPT>(QzvmControl(thread, QZCT_GET_SCRIPT, 0, 0));
    QzvmEntry entry = EngineThreadsEntry(text.c_str());
    qzHTHREAD nested = QzvmCreateThread(script, &entry, QZTC_PROCEDURE, nullptr);
    // QZTO_NESTED is set before the run. With it, the three-deep test expects the innermost error
    // to reach OnError only once, and End in the nested thread to end the outermost run.
    QzvmControl(nested, QZCT_SET_OPTIONS, QZTO_NESTED, 0);
    // This runs the nested thread synchronously to its end. The result is recorded and then handed
    // back as RunNested's value. In the three-deep test Three ends with error 1005, so Two sees
    // 1005; Two ends normally, so Main sees 0.
    int32_t result = QzvmRunThread(nested);
    P().nestedResults.push_back(result);
    QzvmDestroyThread(nested);
    QzvmSetArgLong(args, 0, result);
}

qzHMODULE EngineThreadsRegister()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    // RunNested is a function that answers a Long and takes one String. WhereAmI is a sub with no
    // parameters. The indices given here are the ones the callback receives.
    QzvmRegisterFunction(list, 0, "RunNested", kRunNested, QZVT_LONG, nullptr, 1, 1, QZVT_STRING);
    QzvmRegisterSub(list, 0, "WhereAmI", kWhereAmI, 0, 0);
    qzHMODULE module = nullptr;
    QzvmEndPrototypes(list, &module, 0);
    return module;
}

int32_t EngineThreadsInit(qzHINSTANCE)
{
    return 1;
}

// Only the most recent error's number, line and fatal flag are kept. errorCalls counts every call,
// so a test can tell a single report from repeated ones.
void OnError(void*, const char*, int32_t number, int32_t line, int32_t, int32_t fatal, qzHTHREAD, intptr_t)
{
    ++P().errorCalls;
    P().errorNumber = number;
    P().errorLine = line;
    P().errorFatal = fatal != 0;
}

// A long loop yields many times, but only the first yield acts. Later yields are merely counted,
// so the interrupt or the raised error happens once per run until SetUp or the test resets the
// Probe.
void OnYield(qzHTHREAD thread, void*)
{
    ++P().yields;
    if (P().yields != 1)
        return;
    if (P().interruptNumber)
        QzvmControl(thread, QZCT_INTERRUPT, P().interruptResumable ? 1 : 0, P().interruptNumber);
    if (P().raiseNumber)
        QzvmRaiseError(thread, 0, P().raiseNumber, "raised in the yield");
}

class EngineThreads : public ::testing::Test
{
protected:
    // The Probe is reset before the instance exists. The callbacks are then installed by casting
    // their addresses to intptr_t for QzvmControl.
    void SetUp() override
    {
        P() = Probe{};
        m_instance = quill::CreateInstanceWithModules(
            {{"Runner", &EngineThreadsInit, &EngineThreadsRegister, &EngineThreadsCallback, nullptr}});
        // Script Print output goes to this sink. The text is appended, plus "\n" when the engine
        // asks for a newline, so tests can compare m_output with exact strings.
        quill::SetDebugOutput(m_instance,
                              [this](std::string_view text, bool newline)
                              {
                                  m_output += text;
                                  if (newline)
                                      m_output += "\n";
                              });
        QzvmControl(m_instance, QZCI_SET_RUNTIME_ERROR_CALLBACK, 0, reinterpret_cast<intptr_t>(&OnError));
        QzvmControl(m_instance, QZCI_SET_YIELD_CALLBACK, 0, reinterpret_cast<intptr_t>(&OnYield));
    }

    // The script is destroyed before its instance. m_script may be null when a test has already
    // destroyed the script itself and cleared the member.
    void TearDown() override
    {
        QzvmDestroyScript(m_script);
        QzvmDestroyInstance(m_instance);
    }

    // Load compiles the source, makes a script from the compiled code, frees the code buffer and
    // answers a thread positioned at Main. Each call overwrites m_script, so a test that loads
    // twice must destroy the earlier script itself.
    qzHTHREAD Load(const std::string& source)
    {
        QzvmCompileRequest request{};
        request.version = 1;
        request.size = sizeof request;
        request.source = source.c_str();
        request.instance = m_instance;
        // A compile failure is only recorded as a failed expectation. Execution carries on to
        // QzvmCreateScript with whatever request.code holds.
        EXPECT_EQ(QzvmCompile(&request), 0);
        m_script = QzvmCreateScript(m_instance, request.code, nullptr, nullptr, 0);
        QzvmFreeCode(request.code);
        QzvmEntry entry = EngineThreadsEntry("Main");
        return QzvmCreateThread(m_script, &entry, 0, nullptr);
    }

    qzHINSTANCE m_instance = nullptr;
    qzHSCRIPT m_script = nullptr;
    std::string m_output;
};

TEST_F(EngineThreads, NestedRunsThreeDeepReportTheInnermostErrorOnce)
{
    qzHTHREAD main = Load("Sub Main()\n"
                          "Print \"main\"; RunNested(\"Two\")\n"
                          "Print \"main again\"\n"
                          "End Sub\n"
                          "Sub Two()\n"
                          "Print \"two\"; RunNested(\"Three\")\n"
                          "End Sub\n"
                          "Sub Three()\n"
                          "Print \"three\"\n"
                          "Error 1005\n"
                          "End Sub\n");
    EXPECT_EQ(QzvmRunThread(main), 0);
    EXPECT_EQ(m_output, "three\ntwo 1005 \nmain 0 \nmain again\n");
    EXPECT_EQ(P().nestedResults, (std::vector<int32_t>{1005, 0}));
    EXPECT_EQ(P().errorCalls, 1);
    EXPECT_EQ(P().errorNumber, 1005);
    EXPECT_EQ(P().errorLine, 10);
}

// End in Two stops everything: Main's Print never completes, so "main" never appears. The outer
// run returns 0, no error is reported and the thread goes back to idle.
TEST_F(EngineThreads, EndInANestedThreadEndsTheOutermostRun)
{
    qzHTHREAD main = Load("Sub Main()\n"
                          "Print \"main\"; RunNested(\"Two\")\n"
                          "Print \"not reached\"\n"
                          "End Sub\n"
                          "Sub Two()\n"
                          "Print \"two\"\n"
                          "End\n"
                          "End Sub\n");
    EXPECT_EQ(QzvmRunThread(main), 0);
    EXPECT_EQ(m_output, "two\n");
    EXPECT_EQ(P().errorCalls, 0);
    EXPECT_EQ(QzvmControl(main, QZCT_GET_STATE, 0, 0), QZTS_IDLE);
}

// The 100000-step loop guarantees yields. In the resumable case, interrupt 18 reaches Main's On
// Error handler. The second case destroys the first script by hand, because Load replaces
// m_script. It then resets the Probe and makes the interrupt fatal: the run answers 18 and the
// handler never prints.
TEST_F(EngineThreads, InterruptsAreCatchableWhenResumableAndEndTheRunWhenNot)
{
    const char* source = "Sub Main()\n"
                         "On Error GoTo H\n"
                         "Dim i As Long\n"
                         "For i = 1 To 100000: Next\n"
                         "Print \"finished\"\n"
                         "Exit Sub\n"
                         "H:\n"
                         "Print \"caught\"; Err.Number\n"
                         "End Sub\n";
    P().interruptNumber = 18;
    qzHTHREAD thread = Load(source);
    EXPECT_EQ(QzvmRunThread(thread), 0);
    EXPECT_EQ(m_output, "caught 18 \n");

    QzvmDestroyScript(m_script);
    m_output.clear();
    P() = Probe{};
    P().interruptNumber = 18;
    P().interruptResumable = false;
    thread = Load(source);
    EXPECT_EQ(QzvmRunThread(thread), 18);
    EXPECT_EQ(m_output, "") << "a fatal interrupt passes every handler";
    EXPECT_EQ(P().errorCalls, 1);
    EXPECT_TRUE(P().errorFatal);
    EXPECT_EQ(QzvmControl(thread, QZCT_GET_STATE, 0, 0), QZTS_IDLE);
}

TEST_F(EngineThreads, AnErrorRaisedInTheYieldCallbackIsTheScriptsAtItsLine)
{
    P().raiseNumber = 10042;
    qzHTHREAD thread =
        Load("Sub Main()\nDim i As Long\nPrint \"start\"\nFor i = 1 To 100000: Next\nEnd Sub\n");
    EXPECT_EQ(QzvmRunThread(thread), 10042);
    EXPECT_EQ(P().errorNumber, 10042);
    EXPECT_EQ(P().errorLine, 4);
}

TEST_F(EngineThreads, TheLineIsKnownWhileABindingWaitsAndStopSuspends)
{
    qzHTHREAD thread = Load("Sub Main()\nPrint \"a\"\nWhereAmI\nStop\nPrint \"b\"\nEnd Sub\n");
    EXPECT_EQ(QzvmRunThread(thread), 0);
    EXPECT_EQ(P().lineInBinding, 3);
    EXPECT_EQ(QzvmControl(thread, QZCT_GET_STATE, 0, 0), QZTS_SUSPENDED);
    int32_t line = 0;
    int32_t level = 0;
    EXPECT_EQ(QzvmGetThreadPosition(thread, &line, &level, nullptr), 0);
    EXPECT_EQ(line, 4);
    EXPECT_EQ(level, QZVM_SCOPE_FIRST_LEVEL);
    EXPECT_EQ(m_output, "a\n");
    EXPECT_EQ(QzvmRunThread(thread), 0);
    EXPECT_EQ(m_output, "a\nb\n");
    EXPECT_EQ(QzvmControl(thread, QZCT_GET_STATE, 0, 0), QZTS_IDLE);
}

// The same thread runs twice, and the module-level gCount keeps its value between runs. Setting it
// as the string "41" under the lower-case name "gcount" makes the second run print 42, so the name
// is matched regardless of case and the string is converted to Long. Print pads each number with
// spaces on both sides.
TEST_F(EngineThreads, AThreadRunsAgainAfterItsRunEndedAndSetVariableReachesIt)
{
    qzHTHREAD thread = Load("Dim gCount As Long\nSub Main()\ngCount = gCount + 1\nPrint gCount\nEnd Sub\n");
    EXPECT_EQ(QzvmRunThread(thread), 0);
    qzVARIANT v{};
    v.type = QZVT_STRING;
    v.strVal = QzvmCreateString(nullptr, "41");
    EXPECT_EQ(QzvmSetVariable(thread, "gcount", &v), 0);
    QzvmClearVariant(&v);
    EXPECT_EQ(QzvmRunThread(thread), 0);
    EXPECT_EQ(m_output, " 1 \n 42 \n");
}

} // namespace

namespace
{

// Helper stops with Main's frame still below it. FIRST_LEVEL is Main's frame, FIRST_LEVEL + 1 is
// Helper's, and FIRST_LEVEL + 2 lists nothing. Public and private module variables are listed
// under separate scopes, one each here.
TEST_F(EngineThreads, TheDebuggerListsAndReadsVariablesOfAStoppedThread)
{
    qzHTHREAD thread =
        Load("Public gTotal As Long\nPrivate gName As String\n"
             "Sub Main()\nDim n As Long, o As Object, a(2) As Double\nn = 5\ngTotal = 7\nHelper n\nEnd Sub\n"
             "Sub Helper(k As Long)\nDim s As String\ns = \"x\"\nStop\nEnd Sub\n");
    ASSERT_EQ(QzvmRunThread(thread), 0);
    ASSERT_EQ(QzvmControl(thread, QZCT_GET_STATE, 0, 0), QZTS_SUSPENDED);

    // Each list is walked with Begin, Next until false, then End. The infos are copied out before
    // QzvmEndVariableList.
    auto list = [&](int32_t scope)
    {
        std::vector<QzvmVariableInfo> found;
        qzHVARLIST l = QzvmBeginVariableList(thread, scope);
        QzvmVariableInfo info{};
        while (QzvmNextVariable(l, &info))
            found.push_back(info);
        QzvmEndVariableList(l);
        return found;
    };
    // Strings are read by locking and unlocking with a null thread. Every other type is read
    // through lVal, so only Long and String variables give meaningful text here.
    auto value = [&](const QzvmVariableInfo& info)
    {
        qzVARIANT v{};
        EXPECT_EQ(QzvmGetVariableValue(thread, &info, &v), 0);
        std::string text = v.type == QZVT_STRING ? QzvmLockString(nullptr, v.strVal) : std::to_string(v.lVal);
        if (v.type == QZVT_STRING)
            QzvmUnlockString(nullptr, v.strVal);
        QzvmClearVariant(&v);
        return text;
    };

    auto publics = list(QZVM_SCOPE_PUBLIC);
    ASSERT_EQ(publics.size(), 1u);
    EXPECT_STREQ(publics[0].name, "gTotal");
    EXPECT_EQ(value(publics[0]), "7");
    EXPECT_EQ(list(QZVM_SCOPE_PRIVATE).size(), 1u);

    auto main = list(QZVM_SCOPE_FIRST_LEVEL);
    ASSERT_EQ(main.size(), 3u);
    EXPECT_STREQ(main[0].name, "n");
    EXPECT_EQ(main[0].typeWord, QZVT_LONG);
    // An array's typeWord combines its element type with the QZVF_ARRAY flag. For a(2) As Double
    // this gives QZVT_DOUBLE | QZVF_ARRAY.
    EXPECT_EQ(main[2].typeWord, static_cast<int>(QZVT_DOUBLE) | static_cast<int>(QZVF_ARRAY));
    char name[32];
    // An object that was never set reports the class name "Nothing". The call answers 7, the
    // length of that name.
    EXPECT_EQ(QzvmGetObjectClassName(thread, &main[1], name, sizeof name), 7);
    EXPECT_STREQ(name, "Nothing");

    auto helper = list(QZVM_SCOPE_FIRST_LEVEL + 1);
    ASSERT_EQ(helper.size(), 2u);
    EXPECT_EQ(value(helper[0]), "5") << "a ByRef parameter shows the caller's variable";
    EXPECT_EQ(value(helper[1]), "x");
    EXPECT_TRUE(list(QZVM_SCOPE_FIRST_LEVEL + 2).empty());
    // Running again resumes Helper after Stop and finishes normally.
    EXPECT_EQ(QzvmRunThread(thread), 0);
}

} // namespace

// A module may release a thread it made after the script that owned it is
// gone (a task object kept in a script variable): the stale handle must be
// refused, never read.
TEST_F(EngineThreads, AThreadHandleOutlivedByItsScriptIsRefusedNotRead)
{
    // After its script is destroyed, the thread handle is stale. DestroyThread leaves it alone,
    // QZCT_GET_STATE answers 0, the argument slot is null and a run answers nonzero.
    qzHTHREAD thread = Load("Sub Main()\nEnd Sub\n");
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(QzvmRunThread(thread), 0);
    QzvmDestroyScript(m_script);
    m_script = nullptr;
    QzvmDestroyThread(thread); // must do nothing
    EXPECT_EQ(QzvmControl(thread, QZCT_GET_STATE, 0, 0), 0);
    EXPECT_EQ(QzvmGetThreadArgSlot(thread, 1), nullptr);
    EXPECT_NE(QzvmRunThread(thread), 0);

    // A destroyed instance handle is refused in the same way: its control query answers 0, and a
    // second destroy has no effect.
    qzHINSTANCE gone = quill::CreateInstanceWithModules({});
    QzvmDestroyInstance(gone);
    EXPECT_EQ(QzvmControl(gone, QZCI_GET_RUNTIME_ERROR_CALLBACK, 0, 0), 0);
    QzvmDestroyInstance(gone); // twice: nothing
}
