// BaseKit driven through the engine from Init to Term, twice in one
// process, beside a probe module whose bindings read their arguments with
// CBSArgs and throw what bindings throw, dispatched as BaseKit dispatches.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/rte_exception.h"
#include "core/runtime/runtime_state.h"
#include "core/script/binding_table.h"
#include "core/script/bs_args.h"
#include "core/script/module_state.h"
#include "core/script/thread_interrupt.h"
#include "tests/fake_engine/fake_engine.h"

using fake_engine::CallGlobal;
using fake_engine::Value;

namespace
{

// Format "sl" makes argument 1 a string and argument 2 a long, so ("text", -4) returns "text/-4".
void Echo(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "sl", thread, false);
    a.ReturnStr(a.Str(1) + "/" + std::to_string(a.Long(2)));
}

// Throws a non-fatal CRteException whose number is the caller's long argument; the test passes
// 10043 and expects that number and text back.
void Fail(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "l", thread, false);
    throw CRteException(a.Long(1), "failed on purpose", false);
}

// The test expects the dispatch to report interrupt 91 as a non-fatal error with empty text.
void Interrupt(qzHTHREAD, int32_t, qzARGS*)
{
    throw CThreadInterrupt(91);
}

// A std::exception that is not a script error; the test expects the dispatch to turn it into fatal
// 10110 "Internal Error".
void Boom(qzHTHREAD, int32_t, qzARGS*)
{
    throw std::logic_error("not a script error");
}

// The test expects -998, non-fatal, with the full jump message.
void Jump(qzHTHREAD, int32_t, qzARGS*)
{
    qzxRaiseJump();
}

// Format "s" declares a single argument, so reading argument 2 raises 10003 "Internal Error
// accessing string argument".
void ReadsTooFar(qzHTHREAD thread, int32_t, qzARGS* args)
{
    CBSArgs a(args, "s", thread, false);
    a.ReturnStr(a.Str(2));
}

// Slots are indexed by the binding number given to each prototype in ModuleCycleProbeRegister:
// Echo 1 through ReadsTooFar 6, with slot 0 unused. "Missing" is registered as 7, past the table's
// end, and the test expects it to raise fatal 10110.
constexpr BindingFunction kProbeTable[] = {nullptr, &Echo, &Fail, &Interrupt, &Boom, &Jump, &ReadsTooFar};

// Every probe binding goes through DispatchBindingCall, so the error translation the test checks
// is the same one BaseKit bindings get.
void ModuleCycleProbeCallback(qzHTHREAD thread, uint16_t index, int32_t count, qzARGS* args)
{
    DispatchBindingCall(kProbeTable, nullptr, thread, index, count, args);
}

int32_t ModuleCycleProbeInit(qzHINSTANCE)
{
    return 1;
}

// Each prototype's fourth argument is its binding number. Echo takes two to two arguments (string,
// long) and returns a string. A failed QzvmEndPrototypes yields a null module.
qzHMODULE ModuleCycleProbeRegister()
{
    qzHPROTOLIST list = QzvmBeginPrototypes();
    QzvmRegisterFunction(list, 0, "Echo", 1, QZVT_STRING, nullptr, 2, 2, QZVT_STRING, QZVT_LONG);
    QzvmRegisterSub(list, 0, "Fail", 2, 1, 1, QZVT_LONG);
    QzvmRegisterSub(list, 0, "Interrupt", 3, 0, 0);
    QzvmRegisterSub(list, 0, "Boom", 4, 0, 0);
    QzvmRegisterSub(list, 0, "Jump", 5, 0, 0);
    QzvmRegisterFunction(list, 0, "ReadsTooFar", 6, QZVT_STRING, nullptr, 1, 1, QZVT_STRING);
    QzvmRegisterSub(list, 0, "Missing", 7, 0, 0);
    qzHMODULE module = nullptr;
    return QzvmEndPrototypes(list, &module, 0) ? module : nullptr;
}

// BaseKit is given its Term; the probe has none, so only BaseKit's teardown runs at instance
// destruction.
qzHINSTANCE CreateEngine()
{
    return fake_engine::CreateInstance({
        {"BaseKit", &Init, &Register, &RuntimeCallback, &Term},
        {"Probe", &ModuleCycleProbeInit, &ModuleCycleProbeRegister, &ModuleCycleProbeCallback, nullptr},
    });
}

void ModuleCycleExpectError(const fake_engine::CallResult& r, int32_t number, bool fatal,
                            const std::string& text)
{
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.number, number);
    EXPECT_EQ(r.fatal, fatal);
    EXPECT_EQ(r.text, text);
}

} // namespace

// Two full cycles in one process check that Term puts module state back so a second Init starts
// clean.
TEST(ModuleCycle, InitRegisterCallsTermTwice)
{
    for (int cycle = 1; cycle <= 2; ++cycle)
    {
        SCOPED_TRACE(cycle);
        qzHINSTANCE instance = CreateEngine();
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(GetEngineInstance(), instance);
        const auto& modules = fake_engine::Declarations(instance);
        ASSERT_EQ(modules.size(), 2u);
        EXPECT_TRUE(modules[0].registered);
        EXPECT_TRUE(modules[1].registered);

        auto r = CallGlobal(instance, "Echo", {Value::String("text"), Value::Long(-4)});
        EXPECT_FALSE(r.raised);
        EXPECT_EQ(r.resultText, "text/-4");

        ModuleCycleExpectError(CallGlobal(instance, "Fail", {Value::Long(10043)}), 10043, false,
                               "failed on purpose");
        ModuleCycleExpectError(CallGlobal(instance, "Interrupt", {}), 91, false, "");
        ModuleCycleExpectError(CallGlobal(instance, "Boom", {}), 10110, true, "Internal Error");
        ModuleCycleExpectError(
            CallGlobal(instance, "Jump", {}), -998, false,
            "Jump.  A jump has occurred in the experiment where no Label object or On Error in Quill script "
            "can handle.  Add a Label object or appropriate Quill to rectify.");
        ModuleCycleExpectError(CallGlobal(instance, "ReadsTooFar", {Value::String("only")}), 10003, false,
                               "Internal Error accessing string argument");
        ModuleCycleExpectError(CallGlobal(instance, "Missing", {}), 10110, true, "Internal Error");

        // The default window reaches the engine instance as its dialogs' owner.
        auto* window = reinterpret_cast<WindowHandle>(0x4321);
        qzxSetDefaultHWnd(window);
        // The window set through qzxSetDefaultHWnd is what the instance reports as its dialog
        // owner.
        EXPECT_EQ(QzvmControl(instance, QZCI_GET_DIALOG_WINDOW, 0, 0), reinterpret_cast<intptr_t>(window));

        // A non-default terminate mode is set before destruction so the check below proves Term
        // resets it to RteTerminateNone.
        qzxSetTerminateMode(RteTerminateAndJump);
        QzvmDestroyInstance(instance);
        EXPECT_EQ(GetEngineInstance(), nullptr);
        EXPECT_EQ(qzxGetDefaultHWnd(), nullptr);
        EXPECT_EQ(qzxGetTerminateMode(), RteTerminateNone);
        // Zero live strings means every string the bindings returned was freed by the end of the
        // cycle.
        EXPECT_EQ(fake_engine::LiveStrings(), 0);
    }
}
