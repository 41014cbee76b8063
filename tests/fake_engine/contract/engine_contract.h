// The engine contract: what modules and the host rely on from any engine behind quill/qzvm.h, as a typed
// test suite. Each engine instantiates it with an adapter that knows how to write its scripts:
//
//   struct Adapter {
//       static qzHINSTANCE CreateInstance(const std::vector<fake_engine::ModuleEntryPoints>& modules);
//       // A program whose entry is Main(c As Context), running the statements in order, one a line, after
//       // `preludeLines` lines that do nothing (the host's #Const prelude).
//       static std::string Program(const std::vector<std::string>& statements, int preludeLines = 0);
//       // A call of a module's global sub; args are integers, "quoted texts" or "c" (Main's argument).
//       static std::string Call(const std::string& name, const std::vector<std::string>& args);
//       static std::string Busy();              // a statement during which the yield callback runs
//       static std::string BadStatement(int& column); // a statement whose first error is at `column`
//   };
#pragma once

#include "quill/qzvm.h"
#include "tests/fake_engine/fake_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace engine_contract
{

// A small module: what it declares and what its bindings saw.
struct ModuleLog
{
    // One binding call as ModuleCallback saw it; only the fields for its index are filled.
    struct Call
    {
        uint16_t index;
        int32_t count;
        std::vector<int32_t> longs;
        std::string text;
        void* object = nullptr;
    };
    std::vector<Call> calls;
    // QzvmEndPrototypes' result, -1 until ModuleRegister runs; terms counts ModuleTerm calls.
    int32_t registerResult = -1;
    int terms = 0;
};

// One log shared by every test and engine; SetUp and the looping tests reset it by assignment.
inline ModuleLog& Log()
{
    static ModuleLog log;
    return log;
}

enum : int32_t
{
    // Binding indexes passed to the Register calls and switched on in ModuleCallback; they stay
    // distinct, as switch cases require.
    kAdd = 1,     // Add(Long, Long) As Long
    kFail = 2,    // Fail(Long): raises that number, not fatal, text "Failed"
    kEcho = 3,    // Echo(String) As String
    kTake = 4,    // Take(Context)
    kSuspend = 5, // Suspend(): asks the calling thread to suspend
    kFatal = 6    // Fatal(Long): raises that number, fatal
};

inline int32_t ModuleInit(qzHINSTANCE)
{
    return 1;
}

inline qzHMODULE ModuleRegister()
{
    // A null list ends registration with no module; ModulesRegisterOnceAndTermOnDestroy expects a
    // list only inside Register.
    qzHPROTOLIST list = QzvmBeginPrototypes();
    if (!list)
        return nullptr;
    QzvmRegisterConstant(list, "qzAnswer", QZVT_LONG, nullptr, 42);
    QzvmRegisterClassEx(list, 0, "Context", QZVM_NO_INDEX, nullptr);
    // Functions give a return type before the two argument counts, subs do not; Take's object
    // argument names the Context class registered just above.
    QzvmRegisterFunction(list, 0, "Add", kAdd, QZVT_LONG, nullptr, 2, 2, QZVT_LONG, QZVT_LONG);
    QzvmRegisterSub(list, 0, "Fail", kFail, 1, 1, QZVT_LONG);
    QzvmRegisterFunction(list, 0, "Echo", kEcho, QZVT_STRING, nullptr, 1, 1, QZVT_STRING);
    QzvmRegisterSub(list, 0, "Take", kTake, 1, 1, QZVT_OBJECT, "Context");
    QzvmRegisterSub(list, 0, "Suspend", kSuspend, 0, 0);
    QzvmRegisterSub(list, 0, "Fatal", kFatal, 1, 1, QZVT_LONG);
    qzHMODULE module = nullptr;
    Log().registerResult = QzvmEndPrototypes(list, &module, 0);
    return module;
}

inline void ModuleCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    ModuleLog::Call call{index, count, {}, {}, nullptr};
    switch (index)
    {
    case kAdd:
        // Slot 0 of args is the return value and arguments start at 1, so Add reads slots 1 and 2
        // and writes their sum to 0: Add(2, 3) leaves 5.
        call.longs = {QzvmGetArgLong(args, 1), QzvmGetArgLong(args, 2)};
        QzvmSetArgLong(args, 0, call.longs[0] + call.longs[1]);
        break;
    case kFail:
    case kFatal:
        call.longs = {QzvmGetArgLong(args, 1)};
        QzvmRaiseError(thread, index == kFatal, call.longs[0], "Failed");
        // This second raise checks that only the first error of a call reaches the error callback,
        // which BindingErrorsEndTheRunAtTheirLine expects as "Failed". The call is still logged
        // below, so a run stopped here has this call in the log.
        QzvmRaiseError(thread, 0, 1, "a second error is ignored");
        break;
    case kEcho:
    {
        qzHSTRING text = QzvmGetArgString(args, 1);
        // The text is copied into the log before unlocking, and the answer is a new engine string
        // built from that copy.
        call.text = QzvmLockString(thread, text);
        QzvmUnlockString(thread, text);
        QzvmSetArgString(args, 0, QzvmCreateString(thread, call.text.c_str()));
        break;
    }
    case kTake:
        call.object = QzvmGetArgObject(args, 1);
        break;
    case kSuspend:
        // Interrupting with number 0 from inside a call is what leaves the thread suspended in
        // SuspendedThreadsResumeOrAreAbandoned.
        QzvmControl(thread, QZCT_INTERRUPT, 0, 0);
        break;
    default:
        break;
    }
    // Logged after the switch, so every index, unknown ones included, adds one entry.
    Log().calls.push_back(call);
}

inline int32_t ModuleTerm(int32_t)
{
    ++Log().terms;
    return 0;
}

inline fake_engine::ModuleEntryPoints ContractModule()
{
    // The module's name and its init, register, callback and term entry points, in the order
    // ModuleEntryPoints takes them.
    return {"Contract", &ModuleInit, &ModuleRegister, &ModuleCallback, &ModuleTerm};
}

// What the error callbacks received.
struct ErrorRecord
{
    int calls = 0;
    int32_t number = 0;
    int32_t line = 0;
    int32_t column = 0;
    int32_t fatal = 0;
    std::string text;

    // Keeps only the latest error's details while counting every call; a null text reads as empty.
    static void Callback(void* data, const char* text, int32_t number, int32_t line, int32_t column, int32_t fatal,
                         qzHTHREAD, intptr_t)
    {
        auto* record = static_cast<ErrorRecord*>(data);
        ++record->calls;
        record->number = number;
        record->line = line;
        record->column = column;
        record->fatal = fatal;
        record->text = text ? text : "";
    }
};

template <typename Adapter>
class EngineContract : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset before creating the instance so registerResult reflects this instance's
        // registration, which ModulesRegisterOnceAndTermOnDestroy checks.
        Log() = ModuleLog{};
        m_instance = Adapter::CreateInstance({ContractModule()});
        ASSERT_NE(m_instance, nullptr);
        // The record's address is the callback data, so runtime and compile errors land in
        // separate records.
        QzvmControl(m_instance, QZCI_SET_RUNTIME_ERROR_CALLBACK, reinterpret_cast<intptr_t>(&m_runtimeErrors),
                    reinterpret_cast<intptr_t>(&ErrorRecord::Callback));
        QzvmControl(m_instance, QZCI_SET_COMPILE_ERROR_CALLBACK, reinterpret_cast<intptr_t>(&m_compileErrors),
                    reinterpret_cast<intptr_t>(&ErrorRecord::Callback));
    }

    void TearDown() override
    {
        // Destroyed in reverse order of creation: thread, then script, then instance.
        if (m_thread)
            QzvmDestroyThread(m_thread);
        if (m_script)
            QzvmDestroyScript(m_script);
        QzvmDestroyInstance(m_instance);
    }

    static QzvmEntry MainEntry(const char* name = "Main", uint32_t argType = QZVT_OBJECT, uint16_t count = 1)
    {
        QzvmEntry entry{};
        // Copying at most size-1 characters into the zeroed entry keeps the name terminated even
        // when it is too long.
        std::strncpy(entry.name, name, sizeof entry.name - 1);
        entry.argCount = count;
        // Every argument gets the same type; object arguments also name the Context class,
        // matching Main(c As Context).
        for (uint16_t i = 0; i < count && i < QZVM_MAX_ENTRY_ARGS; ++i)
        {
            entry.args[i].type = argType;
            if (argType == QZVT_OBJECT)
                std::strncpy(entry.args[i].className, "Context", sizeof entry.args[i].className - 1);
        }
        return entry;
    }

    int32_t Compile(const std::string& source, QzvmCompileRequest& request)
    {
        request = QzvmCompileRequest{};
        // The request is zeroed, stamped with version 1 and its own size, and points at the
        // caller's source, which must outlive QzvmCompile.
        request.version = 1;
        request.size = sizeof request;
        request.source = source.c_str();
        request.instance = m_instance;
        return QzvmCompile(&request);
    }

    // Compiles the statements into Main and makes a thread for it.
    void Load(const std::vector<std::string>& statements)
    {
        std::string source = Adapter::Program(statements);
        QzvmCompileRequest request;
        // An ASSERT failing in this helper ends Load, not the calling test.
        ASSERT_EQ(Compile(source, request), 0) << source;
        QzvmEntry entry = MainEntry();
        ASSERT_EQ(QzvmCheckEntry(request.code, &entry), QZVM_ENTRY_OK);
        int32_t error = -1;
        char buffer[412];
        m_script = QzvmCreateScript(m_instance, request.code, &error, buffer, sizeof buffer);
        QzvmFreeCode(request.code); // the script keeps what it needs
        ASSERT_NE(m_script, nullptr);
        EXPECT_EQ(error, 0);
        // The thread is made from the same entry the check accepted, so its one argument slot is
        // Main's c.
        m_thread = QzvmCreateThread(m_script, &entry, QZTC_PROCEDURE, &error);
        ASSERT_NE(m_thread, nullptr);
        EXPECT_EQ(error, 0);
    }

    qzHINSTANCE m_instance = nullptr;
    qzHSCRIPT m_script = nullptr;
    qzHTHREAD m_thread = nullptr;
    ErrorRecord m_runtimeErrors;
    ErrorRecord m_compileErrors;
};

TYPED_TEST_SUITE_P(EngineContract);

TYPED_TEST_P(EngineContract, ModulesRegisterOnceAndTermOnDestroy)
{
    EXPECT_NE(Log().registerResult, 0);
    EXPECT_EQ(QzvmBeginPrototypes(), nullptr) << "outside Register there is no list";
    // Destroying the instance must call the module's term exactly once; a new instance without
    // modules is made so TearDown has a live one to destroy.
    QzvmDestroyInstance(this->m_instance);
    this->m_instance = TypeParam::CreateInstance({});
    EXPECT_EQ(Log().terms, 1);
}

TYPED_TEST_P(EngineContract, CallsReachTheBindingWithTheirSlots)
{
    // Echo's quoted text must reach the binding unchanged.
    this->Load({TypeParam::Call("Add", {"2", "3"}), TypeParam::Call("Echo", {"\"h\xC3\xA9llo\""})});
    EXPECT_EQ(QzvmRunThread(this->m_thread), 0);
    ASSERT_EQ(Log().calls.size(), 2u);
    EXPECT_EQ(Log().calls[0].index, kAdd);
    EXPECT_EQ(Log().calls[0].count, 2);
    EXPECT_EQ(Log().calls[0].longs, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(Log().calls[1].text, "h\xC3\xA9llo");
    // A finished run leaves the thread idle with last error 0 and no runtime error reported.
    EXPECT_EQ(QzvmControl(this->m_thread, QZCT_GET_STATE, 0, 0), QZTS_IDLE);
    EXPECT_EQ(QzvmControl(this->m_thread, QZCT_GET_LAST_ERROR, 0, 0), 0);
    EXPECT_EQ(this->m_runtimeErrors.calls, 0);
}

TYPED_TEST_P(EngineContract, BindingErrorsEndTheRunAtTheirLine)
{
    for (bool fatal : {false, true})
    {
        // Each pass starts with a fresh log, error record, script and thread, since Load
        // overwrites m_script and m_thread without freeing them.
        Log() = ModuleLog{};
        this->m_runtimeErrors = ErrorRecord{};
        if (this->m_thread)
            QzvmDestroyThread(this->m_thread);
        if (this->m_script)
            QzvmDestroyScript(this->m_script);
        this->Load({TypeParam::Call("Add", {"1", "1"}), TypeParam::Call(fatal ? "Fatal" : "Fail", {"7"}),
                    TypeParam::Call("Add", {"1", "1"})});
        EXPECT_EQ(QzvmRunThread(this->m_thread), 7);
        EXPECT_EQ(Log().calls.size(), 2u) << "nothing runs after an unhandled error";
        EXPECT_EQ(this->m_runtimeErrors.calls, 1);
        EXPECT_EQ(this->m_runtimeErrors.number, 7);
        EXPECT_EQ(this->m_runtimeErrors.text, "Failed") << "the first error raised in a call counts";
        EXPECT_EQ(this->m_runtimeErrors.fatal != 0, fatal);
        EXPECT_EQ(this->m_runtimeErrors.line, 3) << "Main's header is line 1";
        EXPECT_EQ(QzvmControl(this->m_thread, QZCT_GET_LAST_ERROR, 0, 0), 7);
    }
}

TYPED_TEST_P(EngineContract, ThreadErrorCallbackReplacesTheInstances)
{
    this->Load({TypeParam::Call("Fail", {"11"})});
    ErrorRecord threadErrors;
    // A callback set on the thread takes its errors, and the instance's runtime callback is not
    // called for them.
    QzvmControl(this->m_thread, QZCT_SET_ERROR_CALLBACK, reinterpret_cast<intptr_t>(&threadErrors),
                reinterpret_cast<intptr_t>(&ErrorRecord::Callback));
    void* data = nullptr;
    QzvmErrorCallback callback = nullptr;
    QzvmControl(this->m_thread, QZCT_GET_ERROR_CALLBACK, reinterpret_cast<intptr_t>(&data),
                reinterpret_cast<intptr_t>(&callback));
    EXPECT_EQ(data, &threadErrors);
    EXPECT_EQ(callback, &ErrorRecord::Callback);

    EXPECT_EQ(QzvmRunThread(this->m_thread), 11);
    EXPECT_EQ(threadErrors.calls, 1);
    EXPECT_EQ(threadErrors.number, 11);
    EXPECT_EQ(this->m_runtimeErrors.calls, 0);
}

struct YieldProbe
{
    int calls = 0;
    qzHTHREAD thread = nullptr;
    intptr_t line = 0;
    int32_t interruptNumber = 0; // nonzero: interrupt the thread with it on the first yield
    bool resumable = true;

    // Stores the thread and its current line on each yield, and only the first yield interrupts;
    // resumable goes as 1 or 0 in the first argument and the number in the second.
    static void Callback(qzHTHREAD thread, void* context)
    {
        auto* probe = static_cast<YieldProbe*>(context);
        ++probe->calls;
        probe->thread = thread;
        probe->line = QzvmControl(thread, QZCT_GET_LINE, 0, 0);
        if (probe->interruptNumber && probe->calls == 1)
            QzvmControl(thread, QZCT_INTERRUPT, probe->resumable ? 1 : 0, probe->interruptNumber);
    }
};

TYPED_TEST_P(EngineContract, YieldCallbackSeesTheThreadAndItsLine)
{
    this->Load({TypeParam::Call("Add", {"1", "1"}), TypeParam::Busy()});
    YieldProbe probe;
    QzvmControl(this->m_instance, QZCI_SET_YIELD_CALLBACK, reinterpret_cast<intptr_t>(&probe),
                reinterpret_cast<intptr_t>(&YieldProbe::Callback));
    void* data = nullptr;
    QzvmYieldCallback callback = nullptr;
    QzvmControl(this->m_instance, QZCI_GET_YIELD_CALLBACK, reinterpret_cast<intptr_t>(&data),
                reinterpret_cast<intptr_t>(&callback));
    EXPECT_EQ(data, &probe);
    EXPECT_EQ(callback, &YieldProbe::Callback);

    EXPECT_EQ(QzvmRunThread(this->m_thread), 0);
    EXPECT_GE(probe.calls, 1);
    EXPECT_EQ(probe.thread, this->m_thread);
    EXPECT_EQ(probe.line, 3);

    // A thread that may not yield never calls it.
    probe = YieldProbe{};
    // Yield mode 0 is set on the same idle thread and the program runs again, now without a single
    // yield.
    QzvmControl(this->m_thread, QZCT_SET_YIELD_MODE, 0, 0);
    EXPECT_EQ(QzvmRunThread(this->m_thread), 0);
    EXPECT_EQ(probe.calls, 0);
}

TYPED_TEST_P(EngineContract, InterruptFromTheYieldCallbackEndsTheRunWithItsNumber)
{
    this->Load({TypeParam::Busy(), TypeParam::Call("Add", {"1", "1"})});
    YieldProbe probe;
    probe.interruptNumber = 10109;
    QzvmControl(this->m_instance, QZCI_SET_YIELD_CALLBACK, reinterpret_cast<intptr_t>(&probe),
                reinterpret_cast<intptr_t>(&YieldProbe::Callback));
    EXPECT_EQ(QzvmRunThread(this->m_thread), 10109);
    EXPECT_TRUE(Log().calls.empty());
    EXPECT_EQ(this->m_runtimeErrors.number, 10109);
    EXPECT_EQ(this->m_runtimeErrors.line, 2);
}

TYPED_TEST_P(EngineContract, SuspendedThreadsResumeOrAreAbandoned)
{
    for (bool abandon : {false, true})
    {
        Log() = ModuleLog{};
        if (this->m_thread)
            QzvmDestroyThread(this->m_thread);
        if (this->m_script)
            QzvmDestroyScript(this->m_script);
        this->Load({TypeParam::Call("Suspend", {}), TypeParam::Call("Add", {"4", "5"})});
        // Running returns 0 with the thread suspended after Suspend's call and before Add. A
        // second QzvmRunThread resumes it and runs Add with 4 and 5, while an interrupt with
        // number 0 instead drops it to idle without running Add.
        EXPECT_EQ(QzvmRunThread(this->m_thread), 0);
        EXPECT_EQ(QzvmControl(this->m_thread, QZCT_GET_STATE, 0, 0), QZTS_SUSPENDED);
        EXPECT_EQ(Log().calls.size(), 1u);
        if (abandon)
        {
            QzvmControl(this->m_thread, QZCT_INTERRUPT, 0, 0);
            EXPECT_EQ(QzvmControl(this->m_thread, QZCT_GET_STATE, 0, 0), QZTS_IDLE);
            EXPECT_EQ(Log().calls.size(), 1u);
            continue;
        }
        EXPECT_EQ(QzvmRunThread(this->m_thread), 0);
        EXPECT_EQ(QzvmControl(this->m_thread, QZCT_GET_STATE, 0, 0), QZTS_IDLE);
        ASSERT_EQ(Log().calls.size(), 2u);
        EXPECT_EQ(Log().calls[1].longs, (std::vector<int32_t>{4, 5}));
    }
}

TYPED_TEST_P(EngineContract, CompileErrorsCountEveryLineOfTheSource)
{
    int column = 0;
    std::string bad = TypeParam::BadStatement(column);
    // The adapter's BadStatement returns the column its first error is at, which the request and
    // the callback must both report.
    std::string source = TypeParam::Program({TypeParam::Call("Add", {"1", "2"}), bad}, 8);
    QzvmCompileRequest request;
    int32_t number = this->Compile(source, request);
    EXPECT_NE(number, 0);
    // A failed compile leaves no code and returns the same number it stores in the request.
    EXPECT_EQ(request.code, nullptr);
    EXPECT_EQ(request.errorNumber, number);
    EXPECT_EQ(request.errorLine, 11) << "8 prelude lines, Main's header, one good statement";
    EXPECT_EQ(request.errorColumn, column);
    EXPECT_EQ(this->m_compileErrors.calls, 1);
    EXPECT_EQ(this->m_compileErrors.line, 11);
    EXPECT_EQ(this->m_compileErrors.column, column);
    EXPECT_FALSE(this->m_compileErrors.text.empty());

    // The request's own callback takes the error instead of the instance's.
    ErrorRecord own;
    request = QzvmCompileRequest{};
    request.version = 1;
    request.size = sizeof request;
    request.source = source.c_str();
    request.instance = this->m_instance;
    // The request's own callback and context replace the instance's compile callback for this
    // compile only, so the instance count stays at 1.
    request.errorCallback = &ErrorRecord::Callback;
    request.errorContext = &own;
    EXPECT_NE(QzvmCompile(&request), 0);
    EXPECT_EQ(own.calls, 1);
    EXPECT_EQ(this->m_compileErrors.calls, 1);
}

TYPED_TEST_P(EngineContract, CheckEntryNamesTheMismatch)
{
    std::string source = TypeParam::Program({TypeParam::Call("Add", {"1", "2"})});
    QzvmCompileRequest request;
    ASSERT_EQ(this->Compile(source, request), 0);
    auto entry = this->MainEntry();
    EXPECT_EQ(QzvmCheckEntry(request.code, &entry), QZVM_ENTRY_OK);
    entry = this->MainEntry("Missing");
    EXPECT_EQ(QzvmCheckEntry(request.code, &entry), QZVM_ENTRY_NOT_FOUND);
    // Each change to the descriptor trips one check: name, argument count, then argument type; a
    // null descriptor has its own code.
    entry = this->MainEntry("Main", QZVT_OBJECT, 2);
    EXPECT_EQ(QzvmCheckEntry(request.code, &entry), QZVM_ENTRY_COUNT_DIFFERS);
    entry = this->MainEntry("Main", QZVT_LONG, 1);
    EXPECT_EQ(QzvmCheckEntry(request.code, &entry), QZVM_ENTRY_TYPES_DIFFER);
    EXPECT_EQ(QzvmCheckEntry(request.code, nullptr), QZVM_ENTRY_BAD_DESCRIPTOR);

    // A thread for a missing entry is refused with the same code.
    int32_t error = 0;
    // A script made from the same code with a null work buffer and size 0 must still succeed; it
    // is kept local so TearDown does not touch it, and is destroyed before its code is freed.
    qzHSCRIPT script = QzvmCreateScript(this->m_instance, request.code, &error, nullptr, 0);
    ASSERT_NE(script, nullptr) << "any work buffer size, null included";
    entry = this->MainEntry("Missing");
    EXPECT_EQ(QzvmCreateThread(script, &entry, 0, &error), nullptr);
    EXPECT_EQ(error, QZVM_ENTRY_NOT_FOUND);
    QzvmDestroyScript(script);
    QzvmFreeCode(request.code);
}

TYPED_TEST_P(EngineContract, EntryArgumentsReachTheScriptAndAreClearedAfterTheRun)
{
    this->Load({TypeParam::Call("Take", {"c"})});
    int token = 0;
    // Argument slots are numbered from 1, one per entry argument, so Main's single argument has
    // slot 1 and slots 0 and 2 do not exist.
    qzVARIANT* slot = QzvmGetThreadArgSlot(this->m_thread, 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(QzvmGetThreadArgSlot(this->m_thread, 2), nullptr);
    EXPECT_EQ(QzvmGetThreadArgSlot(this->m_thread, 0), nullptr);
    slot->type = QZVT_OBJECT;
    slot->objVal = &token; // reserved1 0: a class the engine does not count
    EXPECT_EQ(QzvmRunThread(this->m_thread), 0);
    ASSERT_EQ(Log().calls.size(), 1u);
    EXPECT_EQ(Log().calls[0].object, &token);
    // After the run the engine clears the argument slot back to empty.
    EXPECT_EQ(QzvmGetThreadArgSlot(this->m_thread, 1)->type, QZVT_EMPTY);
}

TYPED_TEST_P(EngineContract, StringsAreOwnedOnceAndBalance)
{
    // The value QZCI_RELEASE_UNUSED gives here must come back after the run, showing the strings
    // made below and by Echo were all released.
    intptr_t before = QzvmControl(this->m_instance, QZCI_RELEASE_UNUSED, 0, 0);
    qzHSTRING s = QzvmCreateString(nullptr, "abc"); // strings belong to the engine, not to a thread
    EXPECT_STREQ(QzvmLockString(nullptr, s), "abc");
    QzvmUnlockString(nullptr, s);
    EXPECT_EQ(QzvmGetStringLength(nullptr, s), 3u);
    EXPECT_STREQ(QzvmLockString(nullptr, nullptr), "") << "a null handle reads as the empty string";
    // The length comes from the count, not a terminator, so the embedded zero is kept and the
    // length is 3.
    qzHSTRING n = QzvmCreateStringN(nullptr, "a\0b", 3);
    EXPECT_EQ(QzvmGetStringLength(nullptr, n), 3u);
    QzvmFreeString(nullptr, n);
    QzvmFreeString(nullptr, s);

    qzVARIANT v{};
    v.type = QZVT_LONG;
    v.lVal = 42;
    // Converting the long 42 to a string returns 0 and replaces the value with the text "42";
    // clearing frees it and leaves the variant empty.
    EXPECT_EQ(QzvmConvertVariant(&v, QZVT_STRING), 0);
    EXPECT_STREQ(QzvmLockString(nullptr, v.strVal), "42");
    QzvmClearVariant(&v);
    EXPECT_EQ(v.type, QZVT_EMPTY);

    this->Load({TypeParam::Call("Echo", {"\"x\""}), TypeParam::Call("Echo", {"\"y\""})});
    EXPECT_EQ(QzvmRunThread(this->m_thread), 0);
    EXPECT_EQ(QzvmControl(this->m_instance, QZCI_RELEASE_UNUSED, 0, 0), before);
}

TYPED_TEST_P(EngineContract, ControlCodesKeepWhatTheySet)
{
    int context = 0;
    int window = 0;
    // An unknown code returns 0, and a null instance reads as no context.
    EXPECT_EQ(QzvmControl(this->m_instance, 9999, 1, 2), 0) << "an unknown code is harmless";
    EXPECT_EQ(QzvmControl(nullptr, QZCI_GET_CONTEXT, 0, 0), 0);
    QzvmControl(this->m_instance, QZCI_SET_CONTEXT, 0, reinterpret_cast<intptr_t>(&context));
    EXPECT_EQ(QzvmControl(this->m_instance, QZCI_GET_CONTEXT, 0, 0), reinterpret_cast<intptr_t>(&context));
    QzvmControl(this->m_instance, QZCI_SET_DIALOG_WINDOW, 0, reinterpret_cast<intptr_t>(&window));
    EXPECT_EQ(QzvmControl(this->m_instance, QZCI_GET_DIALOG_WINDOW, 0, 0), reinterpret_cast<intptr_t>(&window));

    void* data = nullptr;
    QzvmErrorCallback callback = nullptr;
    QzvmControl(this->m_instance, QZCI_GET_RUNTIME_ERROR_CALLBACK, reinterpret_cast<intptr_t>(&data),
                reinterpret_cast<intptr_t>(&callback));
    EXPECT_EQ(data, &this->m_runtimeErrors);
    EXPECT_EQ(callback, &ErrorRecord::Callback);

    // The host reads the settings record, writes the file folder and hands it back.
    QzvmSettings settings{};
    // The host sets size before each settings call; a record of size 4 is too small and the read
    // returns nonzero.
    settings.size = sizeof settings;
    EXPECT_EQ(QzvmControl(this->m_instance, QZCI_GET_SETTINGS, 0, reinterpret_cast<intptr_t>(&settings)), 0);
    std::strcpy(settings.fileFolder, ".");
    EXPECT_EQ(QzvmControl(this->m_instance, QZCI_SET_SETTINGS, 0, reinterpret_cast<intptr_t>(&settings)), 0);
    QzvmSettings again{};
    again.size = sizeof again;
    QzvmControl(this->m_instance, QZCI_GET_SETTINGS, 0, reinterpret_cast<intptr_t>(&again));
    EXPECT_STREQ(again.fileFolder, ".");
    QzvmSettings tooSmall{};
    tooSmall.size = 4;
    EXPECT_NE(QzvmControl(this->m_instance, QZCI_GET_SETTINGS, 0, reinterpret_cast<intptr_t>(&tooSmall)), 0);
}

// Every TYPED_TEST_P above must be listed here for an adapter's INSTANTIATE_TYPED_TEST_SUITE_P to
// run it.
REGISTER_TYPED_TEST_SUITE_P(EngineContract, ModulesRegisterOnceAndTermOnDestroy, CallsReachTheBindingWithTheirSlots,
                            BindingErrorsEndTheRunAtTheirLine, ThreadErrorCallbackReplacesTheInstances,
                            YieldCallbackSeesTheThreadAndItsLine, InterruptFromTheYieldCallbackEndsTheRunWithItsNumber,
                            SuspendedThreadsResumeOrAreAbandoned, CompileErrorsCountEveryLineOfTheSource,
                            CheckEntryNamesTheMismatch, EntryArgumentsReachTheScriptAndAreClearedAfterTheRun,
                            StringsAreOwnedOnceAndBalance, ControlCodesKeepWhatTheySet);

} // namespace engine_contract
