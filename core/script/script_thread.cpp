/*
 * Wraps a script thread that runs a procedure of the caller's script with the context as its only
 * argument. Init creates the thread for the stored entry, which is "Main" until changed, and
 * stores this object as its user data. SetThreadFunction replaces the entry and sets it on the
 * thread, and m_state records whether it was accepted (Ready) or refused (Created). Run fills the
 * context slot and runs the thread, raising a nonzero error as CThreadInterrupt.
 */
#include "core/script/script_thread.h"

#include <cstring>

#include "core/object/rte_object.h"
#include "core/script/thread_interrupt.h"
#include "core/script/thread_runner.h"

CThread::CThread()
{
    std::strcpy(m_entry.name, "Main");
}

CThread::~CThread()
{
    if (m_hThread)
    {
        QzvmDestroyThread(m_hThread);
    }
}

// Returns 1 on success and 0 without a caller, script or thread. The old thread is replaced only
// after a new one exists, so a failure keeps it.
int32_t CThread::Init(qzHTHREAD caller)
{
    if (!caller)
    {
        return 0;
    }
    m_hScript = reinterpret_cast<qzHSCRIPT>(QzvmControl(caller, QZCT_GET_SCRIPT, 0, 0));
    if (!m_hScript)
    {
        return 0;
    }
    qzHTHREAD thread = QzvmCreateThread(m_hScript, &m_entry, QZTC_PROCEDURE, nullptr);
    if (!thread)
    {
        return 0;
    }
    if (m_hThread)
    {
        QzvmDestroyThread(m_hThread);
    }
    m_hThread = thread;
    QzvmControl(m_hThread, QZCT_SET_OPTIONS, QZTO_NESTED, 0);
    QzvmControl(m_hThread, QZCT_SET_USER_DATA, 0, reinterpret_cast<intptr_t>(this));
    QzvmControl(m_hThread, QZCT_SET_YIELD_MODE, 1, 0);
    return 1;
}

bool CThread::SetThreadFunction(const std::string& name)
{
    // A name that does not fit is refused rather than cut to another
    // procedure's name.
    if (name.empty() || name.size() >= sizeof(m_entry.name))
    {
        return false;
    }
    QzvmEntry entry{};
    std::memcpy(entry.name, name.data(), name.size());
    entry.argCount = 1;
    entry.args[0].type = QZVT_OBJECT;
    std::strcpy(entry.args[0].className, "Context");
    m_entry = entry;
    // The state drops to Created before the thread is asked, so a refused entry leaves Run doing
    // nothing.
    m_state = Created;
    if (!m_hThread)
    {
        return false;
    }
    if (QzvmControl(m_hThread, QZCT_SET_ENTRY, 0, reinterpret_cast<intptr_t>(&m_entry)) == QZVM_ENTRY_OK)
    {
        m_state = Ready;
        return true;
    }
    return false;
}

void CThread::Run(CRteObject* context)
{
    // A thread whose procedure was refused would still hold its previous
    // entry; it must not run that instead.
    if (!m_hThread || m_state == Created)
    {
        return;
    }
    // A runner stopped for the debugger enters it before the procedure starts.
    if (CurrentThreadRunnerStoppedForDebugger())
    {
        EnterDebuggerForCurrentRunner();
    }
    if (qzVARIANT* slot = QzvmGetThreadArgSlot(m_hThread, 1))
    {
        slot->type = QZVT_OBJECT;
        slot->reserved1 = 0;
        if (context)
        {
            context->AddRef(); // the engine owns the slot's reference
        }
        slot->objVal = context;
    }
    m_state = Running;
    std::string text;
    const int32_t number = RunScriptThreadReported(m_hThread, text);
    // The state returns to Ready before any throw, so a failed run can be run again.
    m_state = Ready;
    if (number != 0)
    {
        throw CThreadInterrupt(number, std::move(text));
    }
}
