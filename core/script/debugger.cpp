/*
 * Runs the debugger's pause and its immediate-mode snippets. When a thread stops, RteDebug_Main
 * freezes the clocks, reads the thread's variables of three scopes into records and sends them to
 * the display window. It then pumps the script thread's messages until a step request,
 * RteDebug_Exit or a conditional exit ends the pause, with g_debugging marking the pause for the
 * other entry points. RteDebug_ExecScript builds from such records and the user's statements a
 * source whose prelude redeclares the variables, then compiles it, copies the values in and runs
 * it on its own thread, mapping error lines back to the statements.
 */
#include "core/script/debugger.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/rte_exception.h"
#include "core/object/rte_object.h"
#include "core/runtime/context_values.h"
#include "core/runtime/module_singletons.h"
#include "core/runtime/runtime_state.h"
#include "core/runtime/yield.h"
#include "core/script/debug.h"
#include "core/script/thread_runner.h"
#include "platform/text/format.h"
#include "platform/window/window_queue.h"

namespace
{

// RteDebug_Main sets this just before reading the variables and clears it after telling the window
// the pause is over. Clearing it from RteDebug_Exit ends the message loop on its next pass.
std::atomic<bool> g_debugging{false};

// Indexed by the low four bits of a type word. The list holds 15 names, so type 15 gets no name.
const char* const kTypeNames[] = {"Empty",  "Null",     "Integer", "Long",   "Single",
                                  "Double", "Currency", "Date",    "String", "Object",
                                  "Error",  "Boolean",  "Variant", "",       "Dialog"};

void CopyDebuggerText(char* target, size_t size, const std::string& text)
{
    // Longer text is cut to size - 1 bytes and the target is always terminated, so size must be at
    // least 1.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

bool IsListed(uint16_t typeWord)
{
    // Arrays, hidden entries, constants and records never reach the window's list.
    return (typeWord & (QZVF_ARRAY | QZVF_HIDDEN | QZVF_CONSTANT)) == 0 && typeWord != QZVT_RECORD;
}

void SendToWindow(WindowHandle window, const RteDebugWindowInfo* info)
{
    tessaly::WindowMessage message;
    message.window = window;
    message.message = kDebuggerWindowMessage;
    message.wParam = 0;
    // The record's address travels in lParam; a null pointer is sent when the pause ends.
    message.lParam = reinterpret_cast<intptr_t>(info);
    tessaly::ScriptThreadMessages().Dispatch(message);
}

// The line in the author's statements: lines of the prelude count as line 1.
uint32_t StatementLine(int32_t line, int32_t preludeLines)
{
    return line > preludeLines ? static_cast<uint32_t>(line - preludeLines) : 1u;
}

struct CompileReport
{
    int32_t preludeLines = 0;
    std::string text;
};

void SnippetCompileError(void* data, const char* text, int32_t number, int32_t line, int32_t column, int32_t,
                         qzHTHREAD, intptr_t)
{
    auto* report = static_cast<CompileReport*>(data);
    if (!report->text.empty())
    {
        return; // the first error is the one that counts
    }
    report->text = tessaly::Format("Compile Error (Line %u, Col %d)\r\n%u: %s",
                                   StatementLine(line, report->preludeLines), column,
                                   static_cast<uint32_t>(number), text ? text : "");
    if (report->text.size() > 411)
    {
        report->text.resize(411);
    }
}

// The object's id in the object table, or 0 for a pointer the table does
// not hold (the snippet then gets Nothing).
int32_t ObjectIdOf(const void* pointer)
{
    if (!pointer)
    {
        return 0;
    }
    const int32_t count = CRteObject::GetRteObjectCount();
    for (int32_t i = 1; i <= count; ++i)
    {
        CRteObject* object = CRteObject::GetRteObject(i);
        if (!object)
        {
            continue;
        }
        const bool same = object == pointer;
        const int32_t id = object->GetID();
        // Every object fetched is released, the match included, so only its id leaves the
        // function.
        object->Release();
        if (same)
        {
            return id;
        }
    }
    return 0;
}

bool IsDeclarable(uint16_t typeWord, const char* typeName)
{
    switch (typeWord & QZVT_TYPEMASK)
    {
    case QZVT_INTEGER:
    case QZVT_LONG:
    case QZVT_SINGLE:
    case QZVT_DOUBLE:
    case QZVT_CURRENCY:
    case QZVT_DATE:
    case QZVT_STRING:
    case QZVT_DISPATCH:
    case QZVT_BOOLEAN:
    case QZVT_VARIANT:
        return true;
    case QZVT_OBJECT:
        // An object is declarable only when it has a class name to put after As.
        return typeName[0] != '\0';
    default:
        return false;
    }
}

bool IsSnippetVariable(const RteDebugVariable& r)
{
    return r.typeWord < 16 && r.typeWord != QZVT_RECORD;
}

int32_t CompileSnippet(qzHINSTANCE instance, const std::string& source, int32_t preludeLines, qzHCODE& code,
                       CompileReport& report)
{
    report.preludeLines = preludeLines;
    report.text.clear();
    QzvmCompileRequest request{};
    request.version = 1;
    request.size = sizeof(request);
    request.source = source.c_str();
    request.instance = instance;
    request.flags = QZCR_SNIPPET | QZCR_QUIET;
    request.errorCallback = &SnippetCompileError;
    request.errorContext = &report;
    // The engine reports errors through SnippetCompileError into report. Success needs a zero
    // result, a zero error number and code, all three.
    const int32_t result = QzvmCompile(&request);
    code = request.code;
    if (result == 0 && request.errorNumber == 0 && code)
    {
        return 0;
    }
    if (report.text.empty())
    {
        // When the engine failed without calling back, the report is built from the request's
        // error fields, with an empty message.
        SnippetCompileError(&report, "", request.errorNumber, request.errorLine, request.errorColumn, 0,
                            nullptr, 0);
    }
    if (code)
    {
        // Code from a failed compile is freed here, so on failure the caller never owns code.
        QzvmFreeCode(code);
        code = nullptr;
    }
    // The engine's error number comes first, then the compile result, and 10110 when both are
    // zero, which means only the code was missing.
    return request.errorNumber != 0 ? request.errorNumber : (result != 0 ? result : 10110);
}

} // namespace

void RteDebug_Enter()
{
    // While the loop runs the script is stopped already: a break condition
    // met by a value edited in the pause, or a second Pause, must not stop
    // the held thread once more (a suspended thread asked to stop is
    // abandoned, and the rest of the run with it).
    if (!qzxGetWindowed() || g_debugging)
    {
        return;
    }
    StopCurrentRunnerForDebugger();
}

bool RteDebug_IsDebugging()
{
    return g_debugging.load();
}

void RteDebug_Exit()
{
    // The loop in RteDebug_Main sees this on its next pass and leaves.
    g_debugging = false;
}

int32_t RteDebug_GetVariables(qzHTHREAD thread, int32_t scope, RteDebugVariable* records, int32_t capacity)
{
    qzHVARLIST list = QzvmBeginVariableList(thread, scope);
    if (!list)
    {
        return 0;
    }
    int32_t count = 0;
    QzvmVariableInfo info{};
    while (QzvmNextVariable(list, &info) != 0)
    {
        // In counting mode every variable is counted, listed or not, so the count is an upper
        // bound for the filling pass.
        if (!records)
        {
            ++count;
            continue;
        }
        if (!IsListed(info.typeWord))
        {
            continue;
        }
        if (count >= capacity)
        {
            break;
        }
        RteDebugVariable& r = records[count++];
        std::memset(&r, 0, sizeof(r));
        CopyDebuggerText(r.name, sizeof(r.name), info.name);
        r.typeWord = info.typeWord;
        r.info1 = info.info1;
        r.info2 = info.info2;
        r.scope = info.scope;
        // A string read here belongs to the record; RteDebug_Main frees it after the pause.
        r.valueResult = QzvmGetVariableValue(thread, &info, &r.value);
        const uint16_t type = info.typeWord & 0x0F;
        if ((info.typeWord & QZVT_TYPEMASK) == QZVT_OBJECT)
        {
            char name[QZVM_NAME_BYTES] = {};
            if (QzvmGetObjectClassName(thread, &info, name, sizeof(name)) < 0)
            {
                name[0] = '\0';
            }
            CopyDebuggerText(r.typeName, sizeof(r.typeName), name);
        }
        else if (type < std::size(kTypeNames))
        {
            CopyDebuggerText(r.typeName, sizeof(r.typeName), kTypeNames[type]);
        }
    }
    QzvmEndVariableList(list);
    return count;
}

void RteDebug_Main(qzHTHREAD thread, ThreadErrorRecord* error)
{
    CDebug* debug = qzxGetDebugObjectPtr(false);
    const WindowHandle window = qzxGetDefaultHWnd();
    // Without a window, a realtime clock or the debug object, the thread is not paused at all.
    if (!qzxGetWindowed() || !qzxGetRealtimeClock() || !debug || !window)
    {
        return;
    }
    // The clocks stop and management mode begins before the pause; the end of the function undoes
    // both in reverse order.
    qzxPauseClocks();
    qzxEnterManagementMode();
    // The step request is cleared, so only a step asked for during this pause ends the loop.
    debug->SetDebugStep(0);
    g_debugging = true;

    RteDebugWindowInfo info{};
    std::vector<RteDebugVariable> records;
    int32_t line = 0;
    try
    {
        int32_t callLevel = 0;
        int32_t column = 0;
        QzvmGetThreadPosition(thread, &line, &callLevel, &column);
        const int32_t scopes[] = {QZVM_SCOPE_PUBLIC, QZVM_SCOPE_PRIVATE, callLevel};
        int32_t total = 0;
        for (int32_t scope : scopes)
        {
            // This first pass only counts, so records is sized once and its data pointer stays
            // fixed while the window holds it.
            total += RteDebug_GetVariables(thread, scope, nullptr, 0);
        }
        records.resize(static_cast<size_t>(total));
        int32_t filled = 0;
        for (int32_t scope : scopes)
        {
            // Each scope fills in behind the previous one, using the capacity that is left, so
            // filled can end below total.
            filled += RteDebug_GetVariables(thread, scope, records.data() + filled, total - filled);
        }
        info.thread = thread;
        info.instance = reinterpret_cast<qzHINSTANCE>(QzvmControl(thread, QZCT_GET_INSTANCE, 0, 0));
        info.column = column;
        info.suspended = QzvmControl(thread, QZCT_GET_STATE, 0, 0) == QZTS_SUSPENDED ? 1 : 0;
        info.line = static_cast<uint16_t>(line);
        info.callLevel = callLevel;
        info.count = filled;
        info.variables = records.data();
        SendToWindow(window, &info);

        tessaly::WindowMessageQueue& queue = tessaly::ScriptThreadMessages();
        while (g_debugging)
        {
            // A kill or a closed display window ends a paused run as it
            // ends a running one: the error leaves the loop through the
            // record, the runner ends the thread, and the run's files are
            // closed as on any abort.
            RteYield_CheckStop();
            tessaly::WindowMessage message;
            const bool handled = queue.Peek(message, true);
            if (handled)
            {
                queue.Translate(message);
                queue.Dispatch(message);
            }
            RteYield_Poll();
            // A system abort state of -2 hands over to the abort handling; otherwise a conditional
            // exit state of -1 ends the pause.
            if (qzxGetSystemAbortWatchState() == -2)
            {
                RteYield_HandleAbort();
            }
            else if (qzxGetConditionalExitState() == -1)
            {
                break;
            }
            if (debug->GetDebugStep() != 0)
            {
                // A nonzero step stops the engine thread and leaves the loop; the step value stays
                // as set.
                QzvmStopThread(thread);
                break;
            }
            // The clocks stand still and the user is reading: an idle pass
            // gives the core back instead of spinning for the whole pause.
            if (!handled && g_debugging)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    catch (const CRteException& e)
    {
        if (error)
        {
            // The error's position is the line where the thread paused; the column is not kept.
            error->number = static_cast<int32_t>(e.ErrNum());
            error->text = e.ErrMsg();
            error->fatal = e.IsFatal() ? 1 : 0;
            error->line = static_cast<uint16_t>(line);
            error->column = 0;
        }
    }
    catch (...)
    {
        if (error)
        {
            error->number = 10111;
            error->text = "Internal Error: Undefined error type";
            error->fatal = 1;
            error->line = static_cast<uint16_t>(line);
            error->column = 0;
        }
    }
    // A null record tells the window the pause is over, before the flag and the modes are reset.
    SendToWindow(window, nullptr);
    g_debugging = false;
    qzxExitManagementMode();
    qzxResumeClocks();
    // Strings read for the window belong to the records.
    for (RteDebugVariable& r : records)
    {
        if (r.value.type == QZVT_STRING && r.value.strVal)
        {
            QzvmFreeString(thread, r.value.strVal);
        }
        r.value = qzVARIANT{};
    }
}

std::string BuildDebugSnippet(const char* statements, const RteDebugVariable* records, int32_t count,
                              bool castObjects, int32_t& preludeLines)
{
    // Source layout: one declaration per snippet variable, then Sub InitObjects with a Set for
    // each non-public object, then DebugMain, which calls InitObjects and runs the statements.
    std::string source;
    int32_t lines = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const RteDebugVariable& r = records[i];
        if (!IsSnippetVariable(r))
        {
            continue;
        }
        // Scope values other than public and private, such as a call level, are declared with Dim.
        const char* scope = r.scope == QZVM_SCOPE_PUBLIC    ? "Public"
                            : r.scope == QZVM_SCOPE_PRIVATE ? "Private"
                                                            : "Dim";
        const bool isObject = (r.typeWord & QZVT_TYPEMASK) == QZVT_OBJECT;
        // A type the language cannot declare, or an object without a cast,
        // becomes a Variant.
        const char* type =
            IsDeclarable(r.typeWord, r.typeName) && (!isObject || castObjects) ? r.typeName : "Variant";
        source += tessaly::Format("%s %s As %s\r\n", scope, r.name, type);
        ++lines;
    }
    source += "Sub InitObjects()\r\n";
    for (int32_t i = 0; i < count; ++i)
    {
        const RteDebugVariable& r = records[i];
        if (!IsSnippetVariable(r) || (r.typeWord & QZVT_TYPEMASK) != QZVT_OBJECT ||
            r.scope == QZVM_SCOPE_PUBLIC)
        {
            continue;
        }
        // The id is written as eight hex digits: id 26 gives &H0000001A&.
        const uint32_t id = static_cast<uint32_t>(ObjectIdOf(r.value.objVal));
        if (castObjects && r.typeName[0] != '\0')
        {
            // With a class name, the object passes through that class's cast function, named with
            // a C prefix: typeName X gives CX(...).
            source +=
                tessaly::Format("\tSet %s = C%s(CRteObjectFromAddress(&H%08X&))\r\n", r.name, r.typeName, id);
        }
        else
        {
            source += tessaly::Format("\tSet %s = CRteObjectFromAddress(&H%08X&)\r\n", r.name, id);
        }
        ++lines;
    }
    source += "End Sub\r\n";
    source += "Sub DebugMain(c As Context)\r\n";
    source += "    InitObjects\r\n";
    source += statements ? statements : "";
    source += "\r\nEnd Sub\r\n";
    preludeLines = lines + 4;
    return source;
}

int32_t RteDebug_ExecScript(qzHINSTANCE instance, const char* statements, const RteDebugVariable* records,
                            int32_t count, qzHTHREAD thread)
{
    try
    {
        int32_t preludeLines = 0;
        CompileReport report;
        qzHCODE code = nullptr;
        std::string source = BuildDebugSnippet(statements, records, count, true, preludeLines);
        int32_t result = CompileSnippet(instance, source, preludeLines, code, report);
        if (result != 0)
        {
            // A class without a cast function stops the prelude from
            // compiling: then every object goes in as a Variant.
            int32_t fallbackLines = 0;
            const std::string fallback = BuildDebugSnippet(statements, records, count, false, fallbackLines);
            CompileReport second;
            // When no object had a cast to drop, the fallback equals the source and is not
            // compiled again; a failed fallback keeps the first compile's result.
            if (fallback != source && CompileSnippet(instance, fallback, fallbackLines, code, second) == 0)
            {
                result = 0;
                source = fallback;
                preludeLines = fallbackLines;
            }
        }
        if (result != 0)
        {
            // The printed report is always the first attempt's, even when the fallback was also
            // tried.
            qzxDebugPrint("%s", report.text);
            return result;
        }
        int32_t error = 0;
        qzHSCRIPT script = QzvmCreateScript(instance, code, &error, nullptr, 0);
        // The code is freed whether or not the script was created.
        QzvmFreeCode(code);
        if (!script)
        {
            qzxDebugPrint("Compile Error %i: %s", error, "Internal script creation error");
            return error != 0 ? error : 10110;
        }
        QzvmEntry entry{};
        std::strcpy(entry.name, "DebugMain");
        entry.argCount = 1;
        entry.args[0].type = QZVT_OBJECT;
        std::strcpy(entry.args[0].className, "Context");
        // The entry describes DebugMain with one Context object argument, matching the source
        // built above.
        qzHTHREAD snippet = QzvmCreateThread(script, &entry, QZTC_PROCEDURE, &error);
        if (!snippet)
        {
            qzxDebugPrint("Compile Error %i: Internal thread creation error", error);
            QzvmDestroyScript(script);
            return error != 0 ? error : 10110;
        }
        for (int32_t i = 0; i < count; ++i)
        {
            const RteDebugVariable& r = records[i];
            // InitObjects sets the objects and public variables are not copied, so only
            // non-object, non-public values are copied in here.
            if (!IsSnippetVariable(r) || (r.typeWord & QZVT_TYPEMASK) == QZVT_OBJECT ||
                r.scope == QZVM_SCOPE_PUBLIC)
            {
                continue;
            }
            qzVARIANT value = r.value;
            qzHSTRING copy = nullptr;
            if (value.type == QZVT_STRING)
            {
                // The text is read under a lock on the paused thread and remade as a string of the
                // snippet thread; a null string becomes the empty one.
                const char* text = value.strVal ? QzvmLockString(thread, value.strVal) : "";
                copy = QzvmCreateString(snippet, text ? text : "");
                if (value.strVal)
                {
                    QzvmUnlockString(thread, value.strVal);
                }
                value.strVal = copy;
            }
            else if (value.type == QZVT_OBJECT || value.type == QZVT_DISPATCH)
            {
                // Variants holding an object are not copied.
                continue;
            }
            QzvmSetVariable(snippet, r.name, &value);
            if (copy)
            {
                // The snippet's temporary copy is freed once QzvmSetVariable has returned.
                QzvmFreeString(snippet, copy);
            }
        }
        if (qzVARIANT* slot = QzvmGetThreadArgSlot(snippet, 1))
        {
            slot->type = QZVT_OBJECT;
            slot->reserved1 = 0;
            slot->objVal = qzxGetContext(); // the engine takes the reference
        }
        ThreadErrorRecord run;
        // A runtime error line is mapped back with StatementLine, so its number counts from the
        // user's first statement.
        result = RunScriptThread(snippet, ThreadRunResumeAtOnce | ThreadRunOwnYield, run, nullptr, nullptr);
        if (result != 0)
        {
            qzxDebugPrint("Runtime Error (Line %u) %i: %s", StatementLine(run.line, preludeLines), result,
                          run.text);
        }
        QzvmDestroyThread(snippet);
        QzvmDestroyScript(script);
        return result;
    }
    catch (const CRteException& e)
    {
        // An exception's number becomes the return value without anything printed here; any other
        // exception returns 10110.
        return static_cast<int32_t>(e.ErrNum());
    }
    catch (...)
    {
        return 10110;
    }
}
