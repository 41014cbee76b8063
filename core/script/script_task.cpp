/*
 * Builds a task whose action runs a named procedure of the calling script on a script thread made
 * for it, passing the context and, when a data type was given, the event's parameter. The
 * constructor resolves the data type, builds the entry from the procedure name, and creates and
 * configures the thread. Arm raises 10081 when no thread is held, and Disarm destroys the thread,
 * so arming again after a disarm raises. Perform fills the argument slots and runs the thread
 * without yielding while PollDevices keeps stops and abort keys working, then reports any failure
 * and throws it.
 */
#include "core/script/script_task.h"

#include <algorithm>
#include <cstring>

#include "common/resource_strings.h"
#include "core/object/basekit_strings.h"
#include "core/runtime/context_values.h"
#include "core/runtime/input_device.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/yield.h"
#include "core/script/thread_runner.h"
#include "platform/text/format.h"

namespace
{

// These are the data types the "ScriptTask" action lists. kOwn ends with null and is chained after
// CTask's map in GetThisParameterMap.
constexpr const char* kTypes[] = {"Long", "String", "Byte", "Integer"};
constexpr EVENT_PARAMETER kAction{"ScriptTask", 4, kTypes};
constexpr const EVENT_PARAMETER* kOwn[] = {&kAction, nullptr};

// Input devices keep being polled while the procedure runs: it may not
// yield, so the yield loop does not run meanwhile. A stop asked from
// outside (a signal, a closed window) and the abort keys are taken here as
// the yield loop takes them: a procedure that never returns would hold the
// run for ever. What they raise ends the procedure through its runner, as
// an error of the yield loop ends a waiting script.
void PollDevices(qzHTHREAD thread, void*)
{
    try
    {
        CInputDevice::PollAll();
        RteYield_CheckStop();
        // The abort handling runs only when the watch is enabled and reports a nonzero state.
        if (qzxGetSystemAbortWatchEnabled() && qzxGetSystemAbortWatchState() != 0)
        {
            RteYield_HandleAbort();
        }
    }
    catch (const CRteException& error)
    {
        // The error is signalled on this thread with the current line, taken from the low 16 bits
        // of QZCT_GET_LINE, and column 0, so the procedure ends through its runner.
        qzxThreadSignalError(thread, static_cast<int32_t>(error.ErrNum()), error.ErrMsg(),
                             static_cast<int32_t>(QzvmControl(thread, QZCT_GET_LINE, 0, 0) & 0xFFFF), 0,
                             error.IsFatal() ? 1 : 0);
    }
    catch (...)
    {
        // Nothing may leave the callback into the engine.
    }
}

// Gives the reason text for error 10105. argCount is the count the entry asked for, so a "Long"
// type reads "expected 2". Any other code, such as QZVM_ENTRY_BAD_DESCRIPTOR, shows only as its
// number in parentheses.
std::string EntryReason(int32_t result, std::string_view dataType, int32_t argCount)
{
    switch (result)
    {
    case QZVM_ENTRY_NOT_FOUND:
        return "function does not exist";
    case QZVM_ENTRY_TYPES_DIFFER:
        return tessaly::Format("function arguments don't match (expected Context, %s)",
                               std::string(dataType));
    case QZVM_ENTRY_COUNT_DIFFERS:
        return tessaly::Format("function has the wrong number of arguments (expected %i)", argCount);
    default:
        return tessaly::Format("(%i)", result);
    }
}

} // namespace

const EVENT_PARAMETER_MAP* CScriptTask::GetThisParameterMap()
{
    static const EVENT_PARAMETER_MAP map{&CTask::GetThisParameterMap, kOwn};
    return &map;
}

CScriptTask::CScriptTask(qzHTHREAD caller, std::string_view procedure, std::string_view dataType)
{
    EnsureBaseKitStrings();
    // A null caller and a caller whose thread gives no script both raise 10081.
    auto* script = caller ? reinterpret_cast<qzHSCRIPT>(QzvmControl(caller, QZCT_GET_SCRIPT, 0, 0)) : nullptr;
    if (!script)
    {
        ThrowRteException(10081);
    }
    // An empty data type leaves m_nParameterType at 0, so the procedure takes only the Context.
    // Byte is passed as an Integer, and any other name raises 10107.
    if (dataType == "Long")
    {
        m_nParameterType = QZVT_LONG;
    }
    else if (dataType == "Integer" || dataType == "Byte")
    {
        m_nParameterType = QZVT_INTEGER;
    }
    else if (dataType == "String")
    {
        m_nParameterType = QZVT_STRING;
    }
    else if (!dataType.empty())
    {
        ThrowRteException(10107, std::string(dataType));
    }
    QzvmEntry entry{};
    // At most 80 characters of the name are used.
    size_t bytes = 0;
    // This counts up to QZVM_MAX_NAME_CHARS UTF-8 characters and skips continuation bytes of the
    // form 10xxxxxx, so no character is split. For example, "Aé" gives bytes = 3.
    for (int chars = 0; bytes < procedure.size() && chars < QZVM_MAX_NAME_CHARS; ++chars)
    {
        ++bytes;
        while (bytes < procedure.size() && (static_cast<unsigned char>(procedure[bytes]) & 0xC0) == 0x80)
        {
            ++bytes;
        }
    }
    // entry was zero-filled, and the copy stops one byte short of the buffer, so the name stays
    // terminated even when bytes is larger.
    std::memcpy(entry.name, procedure.data(), std::min(bytes, sizeof(entry.name) - 1));
    // The entry takes one argument without a parameter type and two with one. args[1] is set
    // either way but only counted when argCount is 2.
    entry.argCount = m_nParameterType == 0 ? 1 : 2;
    entry.args[0].type = QZVT_OBJECT;
    std::strcpy(entry.args[0].className, "Context");
    entry.args[1].type = m_nParameterType;

    int32_t error = 0;
    m_hThread = QzvmCreateThread(script, &entry, 0, &error);
    if (!m_hThread)
    {
        // Entry mismatches raise 10105 with the name as cut and a reason. Every other failure
        // raises 10106 with the engine's code.
        if (error == QZVM_ENTRY_NOT_FOUND || error == QZVM_ENTRY_TYPES_DIFFER ||
            error == QZVM_ENTRY_COUNT_DIFFERS || error == QZVM_ENTRY_BAD_DESCRIPTOR)
        {
            ThrowRteException(10105, std::string(entry.name), EntryReason(error, dataType, entry.argCount));
        }
        ThrowRteException(10106, error);
    }
    const auto result =
        static_cast<int32_t>(QzvmControl(m_hThread, QZCT_SET_ENTRY, 0, reinterpret_cast<intptr_t>(&entry)));
    if (result != 0)
    {
        // The thread is destroyed here because a constructor that throws never runs the
        // destructor.
        QzvmDestroyThread(m_hThread);
        m_hThread = nullptr;
        ThrowRteException(10106, result);
    }
    QzvmControl(m_hThread, QZCT_SET_OPTIONS, QZTO_NESTED, 0);
    // The thread calls its yield callback, which its runner makes the poll
    // below: the procedure may not yield (its runner says so to every wait),
    // but without the poll a procedure that never returns would hold the run
    // past a signal and the abort keys.
    QzvmControl(m_hThread, QZCT_SET_YIELD_MODE, 1, 0);
}

CScriptTask::~CScriptTask()
{
    if (m_hThread)
    {
        QzvmDestroyThread(m_hThread);
    }
}

// With no data type, any action GetAction finds is accepted. Otherwise the base check decides.
bool CScriptTask::Supports(std::string_view action, std::string_view dataType) const
{
    if (dataType.empty())
    {
        return GetAction(action) != nullptr;
    }
    return CTask::Supports(action, dataType);
}

bool CScriptTask::Arm()
{
    if (!CTask::Arm())
    {
        return false;
    }
    if (!m_hThread)
    {
        ThrowRteException(10081);
    }
    return true;
}

bool CScriptTask::Disarm()
{
    if (!CTask::Disarm())
    {
        return false;
    }
    if (m_hThread)
    {
        QzvmDestroyThread(m_hThread);
        m_hThread = nullptr;
    }
    return true;
}

void CScriptTask::Perform(CEventData* data)
{
    // A disarmed task holds no thread, so the action does nothing.
    if (!m_hThread)
    {
        return;
    }
    if (qzVARIANT* slot = QzvmGetThreadArgSlot(m_hThread, 1))
    {
        slot->type = QZVT_OBJECT;
        slot->reserved1 = 0;
        slot->objVal = qzxGetContext(); // carries its reference into the slot
    }
    if (m_nParameterType != 0)
    {
        if (qzVARIANT* slot = QzvmGetThreadArgSlot(m_hThread, 2))
        {
            slot->reserved1 = 0;
            slot->type = m_nParameterType;
            if (m_nParameterType == QZVT_INTEGER)
            {
                // The value is cut to 16 bits, so 70000 becomes 4464.
                slot->iVal = static_cast<int16_t>(GetParameterInteger(data));
            }
            else if (m_nParameterType == QZVT_LONG)
            {
                slot->lVal = GetParameterInteger(data);
            }
            else
            {
                slot->strVal = QzvmCreateString(m_hThread, GetParameterString(data).c_str());
            }
        }
    }
    ThreadErrorRecord error;
    // The thread resumes at once, may not yield, and calls PollDevices as its own yield. A result
    // of 0 means the procedure ended without error.
    const int32_t number =
        RunScriptThread(m_hThread, ThreadRunResumeAtOnce | ThreadRunNoYield | ThreadRunOwnYield, error,
                        nullptr, &PollDevices);
    if (number == 0)
    {
        return;
    }
    // With a runner current, the error is signalled to it. Otherwise it goes to the instance's
    // runtime error callback when one is set. Either way it is then thrown, and it is fatal when
    // the record says so.
    if (IsThreadRunnerCurrent())
    {
        qzxThreadSignalError(nullptr, number, error.text.c_str(), error.line, error.column, error.fatal);
    }
    else
    {
        auto* instance = reinterpret_cast<qzHINSTANCE>(QzvmControl(m_hThread, QZCT_GET_INSTANCE, 0, 0));
        void* callbackData = nullptr;
        QzvmErrorCallback callback = nullptr;
        QzvmControl(instance, QZCI_GET_RUNTIME_ERROR_CALLBACK, reinterpret_cast<intptr_t>(&callbackData),
                    reinterpret_cast<intptr_t>(&callback));
        if (callback)
        {
            callback(callbackData, error.text.c_str(), number, error.line, error.column, error.fatal, nullptr,
                     0);
        }
    }
    throw CRteException(number, error.text, error.fatal != 0);
}

CScriptTask* CreateScriptTask(qzHTHREAD caller, std::string_view eventName, uint32_t delay,
                              std::string_view procedure, std::string_view parameterSource,
                              std::string_view parameterCustomValue, std::string_view dataType, bool enabled)
{
    // If the constructor throws, no task exists and nothing needs releasing. After that, a refused
    // Create and any exception both drop the only reference.
    auto* task = new CScriptTask(caller, procedure, dataType);
    try
    {
        if (!task->Create(nullptr, eventName, static_cast<int32_t>(delay), "ScriptTask", parameterSource,
                          parameterCustomValue, dataType, enabled))
        {
            task->Release();
            return nullptr;
        }
    }
    catch (...)
    {
        task->Release();
        throw;
    }
    return task;
}
