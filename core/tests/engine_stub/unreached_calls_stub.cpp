// Engine calls that bindings make but the slot-level tests never reach
// (arrays, dates): present so that the module's code links, inert here.
// Tests of those bindings use the shared fake engine.
#include <cstdlib>

#include "quill/qzvm.h"

qzHARRAY QzvmGetArgArray(qzARGS*, int32_t)
{
    return nullptr;
}

void QzvmSetArgDate(qzARGS*, int32_t, double)
{
}

QzvmArrayDesc* QzvmLockArray(qzHTHREAD, qzHARRAY)
{
    return nullptr;
}

void QzvmUnlockArray(qzHTHREAD, qzHARRAY)
{
}

void* QzvmLockArrayData(qzHTHREAD, QzvmArrayDesc*)
{
    return nullptr;
}

void QzvmUnlockArrayData(qzHTHREAD, QzvmArrayDesc*)
{
}

int32_t QzvmRedimArray(qzHTHREAD, qzHARRAY, int32_t)
{
    return 1;
}

void* QzvmGetArgRecord(qzARGS*, int32_t)
{
    return nullptr;
}


// Script tasks and the thread runner they bring (with the debugger's
// snippets) reach the engine's scripts, threads and variables; no
// slot-level test makes a script, so reaching one of these is a test fault.
namespace
{
[[noreturn]] void Unreached()
{
    std::abort();
}
} // namespace

int32_t QzvmCompile(QzvmCompileRequest*)
{
    Unreached();
}

void QzvmFreeCode(qzHCODE)
{
    Unreached();
}

qzHSCRIPT QzvmCreateScript(qzHINSTANCE, qzHCODE, int32_t*, void*, size_t)
{
    Unreached();
}

void QzvmDestroyScript(qzHSCRIPT)
{
    Unreached();
}

qzHTHREAD QzvmCreateThread(qzHSCRIPT, const QzvmEntry*, int32_t, int32_t*)
{
    Unreached();
}

void QzvmDestroyThread(qzHTHREAD)
{
    Unreached();
}

qzVARIANT* QzvmGetThreadArgSlot(qzHTHREAD, int32_t)
{
    Unreached();
}

int32_t QzvmRunThread(qzHTHREAD)
{
    Unreached();
}

void QzvmStopThread(qzHTHREAD)
{
    Unreached();
}

int32_t QzvmGetThreadPosition(qzHTHREAD, int32_t*, int32_t*, int32_t*)
{
    Unreached();
}

qzHVARLIST QzvmBeginVariableList(qzHTHREAD, int32_t)
{
    Unreached();
}

int32_t QzvmNextVariable(qzHVARLIST, QzvmVariableInfo*)
{
    Unreached();
}

void QzvmEndVariableList(qzHVARLIST)
{
    Unreached();
}

int32_t QzvmGetVariableValue(qzHTHREAD, const QzvmVariableInfo*, qzVARIANT*)
{
    Unreached();
}

int32_t QzvmGetObjectClassName(qzHTHREAD, const QzvmVariableInfo*, char*, size_t)
{
    Unreached();
}

int32_t QzvmSetVariable(qzHTHREAD, const char*, const qzVARIANT*)
{
    Unreached();
}
