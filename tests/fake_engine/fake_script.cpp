// Fake engine: the tiny script language, compile, scripts, threads, running and the debugger's calls.
#include "tests/fake_engine/fake_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

using namespace fake_engine;

namespace
{

// The error number for every compile failure, including the `syntax` statement's.
constexpr int32_t kUnknownStatement = 1001;

// This is the case-insensitive comparison used for keywords, procedure names, entry names and
// global names alike.
bool SameScriptName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Splits a line into words; "quoted text" is one word (quotes kept).
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size())
            break;
        size_t start = i;
        if (line[i] == '"')
        {
            // An unterminated quote runs to the end of the line. For example, `call F "a b" 3`
            // splits into call, F, "a b" and 3.
            i = line.find('"', i + 1);
            i = i == std::string::npos ? line.size() : i + 1;
        }
        else
        {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                ++i;
        }
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

TypeSpec ParseType(const std::string& word)
{
    static const std::pair<const char*, uint32_t> types[] = {
        {"Integer", QZVT_INTEGER}, {"Long", QZVT_LONG},     {"Single", QZVT_SINGLE},  {"Double", QZVT_DOUBLE},
        {"String", QZVT_STRING},   {"Boolean", QZVT_BOOLEAN}, {"Variant", QZVT_VARIANT}, {"Date", QZVT_DATE}};
    for (const auto& [name, code] : types)
        if (SameScriptName(word, name))
            return TypeSpec{code, ""};
    // Any word that is not one of the listed type names compiles as an object type whose class
    // name is that word.
    return TypeSpec{QZVT_OBJECT, word};
}

struct CompileFailure
{
    int32_t number;
    int32_t line;
    int32_t column;
    std::string text;
};

std::shared_ptr<Program> CompileText(const char* source, CompileFailure& failure)
{
    // Main is always procedure 0 and takes no parameters. Lines outside any sub are appended to
    // its body.
    auto program = std::make_shared<Program>();
    program->procedures.push_back(ProcedureCode{"Main", {}, {}});
    ProcedureCode* current = &program->procedures.front();
    bool inSub = false;
    std::istringstream in(source ? source : "");
    std::string line;
    int32_t lineNumber = 0;
    auto fail = [&](int32_t number, int32_t column, std::string text) {
        failure = {number, lineNumber, column, std::move(text)};
        return nullptr;
    };
    while (std::getline(in, line))
    {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> w = Words(line);
        // Words never answers an empty word, so w[0][0] exists.
        if (w.empty() || w[0][0] == '\'' || w[0][0] == '#')
            continue;
        // This is the 1-based column of the first non-blank character; for example, "  call X"
        // gives 3.
        size_t column = line.find_first_not_of(" \t") + 1;
        Statement s;
        s.line = lineNumber;
        // "sub Main" reopens Main and appends parameters to it, while any other repeated name
        // fails. A `sub` written inside a sub falls through to "Unknown statement", because inSub
        // blocks this branch.
        if (SameScriptName(w[0], "sub") && w.size() >= 2 && !inSub)
        {
            auto found = std::find_if(program->procedures.begin(), program->procedures.end(),
                                      [&](const ProcedureCode& p) { return SameScriptName(p.name, w[1]); });
            if (found != program->procedures.end() && !SameScriptName(w[1], "Main"))
                return fail(kUnknownStatement, static_cast<int32_t>(column), "Duplicate procedure");
            if (found == program->procedures.end())
                found = program->procedures.insert(program->procedures.end(), ProcedureCode{w[1], {}, {}});
            for (size_t i = 2; i < w.size(); ++i)
                found->params.push_back(ParseType(w[i]));
            // current is re-pointed after the insert, since an insert may move the vector's
            // elements.
            current = &*found;
            inSub = true;
            continue;
        }
        if (SameScriptName(w[0], "end") && w.size() == 2 && SameScriptName(w[1], "sub") && inSub)
        {
            current = &program->procedures.front();
            inSub = false;
            continue;
        }
        if (SameScriptName(w[0], "call") && w.size() >= 2)
        {
            s.kind = Statement::Kind::Call;
            s.name = w[1];
            s.args.assign(w.begin() + 2, w.end());
        }
        else if (SameScriptName(w[0], "yield") && w.size() <= 2)
        {
            s.kind = Statement::Kind::Yield;
            // atoi answers 0 for a non-numeric count, so such a yield calls nothing.
            s.number = w.size() == 2 ? std::atoi(w[1].c_str()) : 1;
        }
        else if (SameScriptName(w[0], "raise") && w.size() >= 2)
        {
            s.kind = Statement::Kind::Raise;
            s.number = std::atoi(w[1].c_str());
            size_t next = 2;
            if (w.size() > 2 && SameScriptName(w[2], "fatal"))
            {
                s.fatal = true;
                next = 3;
            }
            // The remaining words are rejoined with single spaces, so the original spacing is lost
            // and quoted words keep their quotes.
            for (size_t i = next; i < w.size(); ++i)
                s.text += (i > next ? " " : "") + w[i];
        }
        else if (SameScriptName(w[0], "suspend") && w.size() == 1)
        {
            s.kind = Statement::Kind::Suspend;
        }
        else if (SameScriptName(w[0], "syntax") && w.size() >= 3)
        {
            std::string text;
            for (size_t i = 3; i < w.size(); ++i)
                text += (i > 3 ? " " : "") + w[i];
            // The failure line and column come from the statement's own words, not from where it
            // stands. The whole compile fails at the first `syntax` line.
            failure = {kUnknownStatement, std::atoi(w[1].c_str()), std::atoi(w[2].c_str()), text};
            return nullptr;
        }
        else
        {
            return fail(kUnknownStatement, static_cast<int32_t>(column), "Unknown statement");
        }
        current->body.push_back(std::move(s));
    }
    if (inSub)
        return fail(kUnknownStatement, 1, "Expected: end sub");
    return program;
}

// Setting lastError is what makes QzvmRunThread end the run after the current statement. A
// thread's own callback takes precedence over the instance's runtime callback, and the column is
// always 0.
void ReportError(QzvmThread* thread, int32_t number, const std::string& text, bool fatal)
{
    thread->lastError = number;
    if (thread->errorCallback)
        thread->errorCallback(thread->errorData, text.c_str(), number, thread->line, 0, fatal, thread, 0);
    else if (thread->instance->runtimeErrorCallback)
        thread->instance->runtimeErrorCallback(thread->instance->runtimeErrorData, text.c_str(), number,
                                               thread->line, 0, fatal, thread, 0);
}

// Answers the first global with that name, in module load order; argument counts are not checked.
const MemberDecl* FindGlobal(QzvmInstance* instance, std::string_view name, size_t& module)
{
    for (size_t m = 0; m < instance->declarations.size(); ++m)
        for (const auto& member : instance->declarations[m].globals)
            if (SameScriptName(member.name, name))
            {
                module = m;
                return &member;
            }
    return nullptr;
}

qzVARIANT ArgumentValue(QzvmThread* thread, const std::string& word)
{
    qzVARIANT v{};
    // A quoted word becomes a new engine string without its quotes; RunCall frees it after the
    // call.
    if (word.size() >= 2 && word.front() == '"')
    {
        v.type = QZVT_STRING;
        v.strVal = NewString(word.substr(1, word.size() - 2));
    }
    else if (word.size() > 3 && SameScriptName(word.substr(0, 3), "arg"))
    {
        size_t n = static_cast<size_t>(std::atoi(word.c_str() + 3));
        if (n >= 1 && n <= thread->args.size())
        {
            v = thread->args[n - 1];
            if (v.type == QZVT_STRING)
                v.strVal = NewString(v.strVal ? v.strVal->text : std::string());
        }
    }
    else
    {
        v.type = QZVT_LONG;
        // Any other word is a Long; atoi makes a non-numeric word 0.
        v.lVal = std::atoi(word.c_str());
    }
    return v;
}

// Runs one call statement; an error its binding raised is reported on the thread.
void RunCall(QzvmThread* thread, const Statement& s)
{
    size_t module = 0;
    const MemberDecl* member = FindGlobal(thread->instance, s.name, module);
    if (!member)
    {
        ReportError(thread, 35, "Sub or Function not defined", false);
        return;
    }
    QzvmArgBlock block;
    block.thread = thread;
    // Slot 0 holds the result and the statement's arguments start at slot 1.
    block.slots.resize(s.args.size() + 1);
    for (size_t i = 0; i < s.args.size(); ++i)
        block.slots[i + 1] = ArgumentValue(thread, s.args[i]);
    // raised is cleared first because QzvmRaiseError ignores every raise after the first while it
    // is set.
    thread->raised = false;
    thread->instance->modules[module].entry.runtimeCallback(thread, static_cast<uint16_t>(member->index),
                                                            static_cast<int32_t>(s.args.size()), &block);
    // Only string slots are freed here, the result in slot 0 included.
    for (auto& slot : block.slots)
        if (slot.type == QZVT_STRING)
            QzvmFreeString(thread, slot.strVal);
    if (thread->raised)
    {
        thread->raised = false;
        ReportError(thread, thread->raisedNumber, thread->raisedText, thread->raisedFatal);
    }
}

// Each argument is released, but the vector keeps its size, so the slots stay addressable through
// QzvmGetThreadArgSlot.
void ClearArgs(QzvmThread* thread)
{
    for (auto& arg : thread->args)
        ReleaseVariant(thread->instance, arg);
}

bool SetEntry(QzvmThread* thread, const QzvmEntry* entry, int32_t& result)
{
    // The entry is checked before the thread is changed, so a rejected entry leaves the old entry
    // and arguments as they were. An accepted one also drops a suspended run.
    QzvmCode code{thread->script->program};
    result = QzvmCheckEntry(&code, entry);
    if (result != QZVM_ENTRY_OK)
        return false;
    ClearArgs(thread);
    thread->entry = thread->script->program->Find(entry->name);
    thread->args.assign(entry->argCount, qzVARIANT{});
    thread->pc = 0;
    thread->state = QZTS_IDLE;
    return true;
}

} // namespace

const ProcedureCode* fake_engine::Program::Find(std::string_view name) const
{
    for (const auto& p : procedures)
        if (SameScriptName(p.name, name))
            return &p;
    return nullptr;
}

// ---- Compile and scripts ---------------------------------------------------------------------------------

QZVM_API int32_t QzvmCompile(QzvmCompileRequest* request)
{
    // A null request answers 5 and writes nothing.
    if (!request)
        return 5;
    request->code = nullptr;
    request->errorLine = request->errorColumn = 0;
    request->errorNumber = 0;
    CompileFailure failure{};
    std::shared_ptr<Program> program = CompileText(request->source, failure);
    if (!program)
    {
        request->errorLine = static_cast<uint16_t>(std::clamp(failure.line, 0, 65535));
        request->errorColumn = static_cast<uint16_t>(std::clamp(failure.column, 0, 65535));
        request->errorNumber = failure.number;
        QzvmInstance* instance = request->instance;
        // The request's callback takes precedence over the instance's compile callback. The fatal
        // flag is always 1 and no thread is passed.
        if (request->errorCallback)
            request->errorCallback(request->errorContext, failure.text.c_str(), failure.number, failure.line,
                                   failure.column, 1, nullptr, 0);
        else if (instance && instance->compileErrorCallback)
            instance->compileErrorCallback(instance->compileErrorData, failure.text.c_str(), failure.number,
                                           failure.line, failure.column, 1, nullptr, 0);
        return failure.number;
    }
    // The code shares the program through shared_ptr with scripts made from it, so QzvmFreeCode
    // leaves those scripts running.
    request->code = new QzvmCode{program};
    return 0;
}

QZVM_API void QzvmFreeCode(qzHCODE code)
{
    delete code;
}

QZVM_API int32_t QzvmCheckEntry(qzHCODE code, const QzvmEntry* entry)
{
    // The name must end with a NUL inside its fixed array; otherwise the descriptor is refused
    // before any lookup.
    if (!code || !entry || entry->argCount > QZVM_MAX_ENTRY_ARGS ||
        std::memchr(entry->name, '\0', sizeof entry->name) == nullptr)
        return QZVM_ENTRY_BAD_DESCRIPTOR;
    const Program* program = code->program.get();
    const ProcedureCode* procedure = program->Find(entry->name);
    if (!procedure)
        return QZVM_ENTRY_NOT_FOUND;
    if (procedure->params.size() != entry->argCount)
        return QZVM_ENTRY_COUNT_DIFFERS;
    for (size_t i = 0; i < procedure->params.size(); ++i)
    {
        const TypeSpec& want = procedure->params[i];
        const QzvmEntryArg& got = entry->args[i];
        // Modifiers are masked from the given type only. Object parameters also need a class name
        // that matches case-insensitively.
        if ((got.type & QZVT_TYPEMASK) != want.type ||
            (want.type == QZVT_OBJECT && !SameScriptName(want.className, got.className)))
            return QZVM_ENTRY_TYPES_DIFFER;
    }
    return QZVM_ENTRY_OK;
}

QZVM_API qzHSCRIPT QzvmCreateScript(qzHINSTANCE instance, qzHCODE code, int32_t* error, void*, size_t)
{
    if (error)
        *error = 0;
    if (!instance || !code)
    {
        if (error)
            *error = 5;
        return nullptr;
    }
    auto* script = new QzvmScript{instance, code->program};
    instance->scripts.push_back(script);
    return script;
}

QZVM_API void QzvmDestroyScript(qzHSCRIPT script)
{
    if (!script)
        return;
    // The loop walks a copy of the threads list, because QzvmDestroyThread erases from the
    // original.
    for (QzvmThread* thread : std::vector<QzvmThread*>(script->instance->threads))
        if (thread->script == script)
            QzvmDestroyThread(thread);
    auto& scripts = script->instance->scripts;
    scripts.erase(std::remove(scripts.begin(), scripts.end(), script), scripts.end());
    delete script;
}

QZVM_API qzHTHREAD QzvmCreateThread(qzHSCRIPT script, const QzvmEntry* entry, int32_t, int32_t* error)
{
    if (error)
        *error = 0;
    if (!script)
    {
        if (error)
            *error = QZVM_ENTRY_BAD_DESCRIPTOR;
        return nullptr;
    }
    auto thread = std::make_unique<QzvmThread>();
    thread->instance = script->instance;
    thread->script = script;
    QzvmCode code{script->program};
    int32_t result = QzvmCheckEntry(&code, entry);
    if (result != QZVM_ENTRY_OK)
    {
        if (error)
            *error = result;
        return nullptr;
    }
    thread->entry = script->program->Find(entry->name);
    // The arguments start empty; the host fills them through QzvmGetThreadArgSlot before each run.
    thread->args.assign(entry->argCount, qzVARIANT{});
    script->instance->threads.push_back(thread.get());
    return thread.release();
}

QZVM_API void QzvmDestroyThread(qzHTHREAD thread)
{
    if (!thread)
        return;
    ClearArgs(thread);
    auto& threads = thread->instance->threads;
    threads.erase(std::remove(threads.begin(), threads.end(), thread), threads.end());
    delete thread;
}

QZVM_API qzVARIANT* QzvmGetThreadArgSlot(qzHTHREAD thread, int32_t n)
{
    // Slots are 1-based: n 1 is args[0], and 0 or anything past the count answers null.
    if (!thread || n < 1 || static_cast<size_t>(n) > thread->args.size())
        return nullptr;
    return &thread->args[static_cast<size_t>(n) - 1];
}

QZVM_API int32_t QzvmRunThread(qzHTHREAD thread)
{
    // Answers 5 for a missing thread or entry, and for a run started while this thread is already
    // running.
    if (!thread || !thread->entry || thread->state == QZTS_RUNNING)
        return 5;
    // As the real engine steps: a resumed thread runs the statement it was
    // stopped at before it takes a new stop request.
    bool resuming = thread->state == QZTS_SUSPENDED;
    // Only a fresh run restarts at the first statement and clears the last error; a suspended
    // thread keeps both.
    if (!resuming)
    {
        thread->pc = 0;
        thread->lastError = 0;
    }
    thread->state = QZTS_RUNNING;
    // Every finished run releases its arguments, so the host must fill the slots again before the
    // next run.
    auto end = [thread](int32_t error) {
        thread->state = QZTS_IDLE;
        thread->pc = 0;
        ClearArgs(thread);
        return error;
    };
    const auto& body = thread->entry->body;
    while (thread->pc < body.size())
    {
        const Statement& s = body[thread->pc];
        thread->line = s.line;
        // A pending stop request is skipped once on resuming. For example, a thread suspended
        // before statement 3 and stopped again resumes, runs statement 3, and then suspends before
        // statement 4.
        const bool stepOver = resuming && thread->interruptNumber == 0;
        resuming = false;
        if (thread->interruptPending && !stepOver)
        {
            thread->interruptPending = false;
            if (thread->interruptNumber == 0)
            {
                thread->state = QZTS_SUSPENDED;
                return 0;
            }
            ReportError(thread, thread->interruptNumber, "", !thread->interruptResumable);
            return end(thread->interruptNumber);
        }
        // pc advances before the statement runs, so after a suspend the next run continues with
        // the following line.
        ++thread->pc;
        switch (s.kind)
        {
        case Statement::Kind::Call:
            RunCall(thread, s);
            break;
        case Statement::Kind::Raise:
            ReportError(thread, s.number, s.text, s.fatal);
            break;
        case Statement::Kind::Suspend:
            thread->state = QZTS_SUSPENDED;
            return 0;
        case Statement::Kind::Yield:
            // A stop request made during a yield is not handled here. It waits for the check
            // before the next statement, while an error interrupt ends the run at once.
            for (int32_t i = 0; i < s.number && thread->mayYield; ++i)
            {
                if (thread->instance->yieldCallback)
                    thread->instance->yieldCallback(thread, thread->instance->yieldData);
                if (thread->interruptPending && thread->interruptNumber != 0)
                {
                    thread->interruptPending = false;
                    ReportError(thread, thread->interruptNumber, "", !thread->interruptResumable);
                    return end(thread->interruptNumber);
                }
            }
            break;
        }
        // Any reported error ends the run, a non-fatal raise included; there is no continuing past
        // it.
        if (thread->lastError != 0)
            return end(thread->lastError);
    }
    // As the real engine: a signal during the last statement is raised as
    // the thread ends.
    if (thread->interruptPending && thread->interruptNumber != 0)
    {
        thread->interruptPending = false;
        ReportError(thread, thread->interruptNumber, "", !thread->interruptResumable);
        return end(thread->interruptNumber);
    }
    return end(0);
}

// ---- Threads' control codes -----------------------------------------------------------------------------

intptr_t ThreadControl(QzvmThread* thread, int32_t code, intptr_t wParam, intptr_t lParam)
{
    // Unknown control codes answer 0.
    switch (code)
    {
    case QZCT_GET_LAST_ERROR:
        return thread->lastError;
    case QZCT_GET_STATE:
        return thread->state;
    case QZCT_SET_USER_DATA:
        thread->userData = lParam;
        return 0;
    case QZCT_GET_USER_DATA:
        return thread->userData;
    case QZCT_GET_INSTANCE:
        return reinterpret_cast<intptr_t>(thread->instance);
    case QZCT_SET_OPTIONS:
        thread->options = static_cast<int32_t>(wParam);
        return 0;
    case QZCT_SET_YIELD_MODE:
        thread->mayYield = wParam != 0;
        return 0;
    case QZCT_INTERRUPT:
        if (thread->state == QZTS_SUSPENDED && wParam == 0 && lParam == 0)
        {
            // A suspended thread is abandoned.
            thread->state = QZTS_IDLE;
            thread->pc = 0;
            ClearArgs(thread);
            return 0;
        }
        // A nonzero wParam marks the interrupt as resumable, which is reported as not fatal. A
        // request made while the thread is idle waits for the next run.
        thread->interruptPending = true;
        thread->interruptResumable = wParam != 0;
        thread->interruptNumber = static_cast<int32_t>(lParam);
        return 0;
    case QZCT_SET_ENTRY:
    {
        int32_t result = 0;
        // The answer is QzvmCheckEntry's code, and QZVM_ENTRY_OK when the entry was set.
        SetEntry(thread, reinterpret_cast<const QzvmEntry*>(lParam), result);
        return result;
    }
    case QZCT_SET_ERROR_CALLBACK:
        thread->errorData = reinterpret_cast<void*>(wParam);
        thread->errorCallback = reinterpret_cast<QzvmErrorCallback>(lParam);
        return 0;
    case QZCT_GET_ERROR_CALLBACK:
        // Either out pointer may be null, and only the non-null ones are written.
        if (wParam)
            *reinterpret_cast<void**>(wParam) = thread->errorData;
        if (lParam)
            *reinterpret_cast<QzvmErrorCallback*>(lParam) = thread->errorCallback;
        return 0;
    case QZCT_GET_SCRIPT:
        return reinterpret_cast<intptr_t>(thread->script);
    case QZCT_GET_LINE:
        return thread->line;
    default:
        return 0;
    }
}

// ---- Errors and the debugger ----------------------------------------------------------------------------

QZVM_API void QzvmRaiseError(qzHTHREAD thread, int32_t fatal, int32_t number, const char* text)
{
    // The first raise stands until RunCall reports and clears it, so later raises from the same
    // binding are dropped.
    if (!thread || thread->raised)
        return;
    thread->raised = true;
    thread->raisedFatal = fatal != 0;
    thread->raisedNumber = number;
    thread->raisedText = text ? text : "";
}

QZVM_API int32_t QzvmGetThreadPosition(qzHTHREAD thread, int32_t* line, int32_t* callLevel, int32_t* column)
{
    if (!thread)
        return 1;
    if (line)
        *line = thread->line;
    if (callLevel)
        *callLevel = QZVM_SCOPE_FIRST_LEVEL;
    if (column)
        *column = 1;
    // Answers 0 only once a statement has set the line; before that it answers 1. The column is
    // always 1.
    return thread->line > 0 ? 0 : 1;
}

// The fake's scripts have no variables: every listing is empty.
QZVM_API qzHVARLIST QzvmBeginVariableList(qzHTHREAD, int32_t)
{
    // A static object gives a non-null handle that needs no freeing.
    static int empty;
    return reinterpret_cast<qzHVARLIST>(&empty);
}

QZVM_API int32_t QzvmNextVariable(qzHVARLIST, QzvmVariableInfo*)
{
    return 0;
}

QZVM_API void QzvmEndVariableList(qzHVARLIST) {}

QZVM_API int32_t QzvmGetVariableValue(qzHTHREAD, const QzvmVariableInfo*, qzVARIANT* value)
{
    if (value)
        *value = qzVARIANT{};
    // Reading a variable always fails with 5 and leaves an empty value.
    return 5;
}

QZVM_API int32_t QzvmGetObjectClassName(qzHTHREAD, const QzvmVariableInfo*, char* buffer, size_t size)
{
    if (buffer && size)
        buffer[0] = '\0';
    return -1;
}

QZVM_API int32_t QzvmSetVariable(qzHTHREAD, const char*, const qzVARIANT*)
{
    return 5;
}

QZVM_API void QzvmStopThread(qzHTHREAD thread)
{
    if (!thread)
        return;
    // A stop is an interrupt with number 0: QzvmRunThread suspends before the next statement. If
    // the thread is idle, its next run suspends before the first statement.
    thread->interruptPending = true;
    thread->interruptNumber = 0;
}
