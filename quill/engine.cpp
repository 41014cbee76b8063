// The engine interface: instances and their modules, control codes, compiling, scripts and threads.
#include "quill/engine.h"

#include "quill/array.h"
#include "quill/engine_host.h"
#include "quill/value_abi.h"
#include "quill/value_convert.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <type_traits>
#include <unordered_map>

namespace quill
{

namespace
{

// dlsym returns null for a name the library does not export. That null passes through the cast
// unchanged, which lets QzvmCreateInstance check the required exports one by one.
template <typename F> F Symbol(void* library, const char* name)
{
    return reinterpret_cast<F>(dlsym(library, name));
}

// Registers one module in two steps. First its init runs, and the module is added to the registry
// only if init returns 1; otherwise loaded.info stays null, and QzvmDestroyInstance then skips the
// module's term. Second, the module's register function runs while CurrentRegistration names this
// instance and this module, so the declarations it makes land in the right place.
void RegisterModule(QzvmInstance& instance, QzvmInstance::Loaded& loaded)
{
    // A module without an init function is registered unconditionally.
    if (loaded.entry.init && loaded.entry.init(&instance) != 1)
        return;
    ModuleInfo& info = instance.registry.AddModule(loaded.entry.name, loaded.entry.runtimeCallback);
    loaded.info = &info;
    // The whole current registration is saved and put back afterwards, so a registration that runs
    // while another is in progress leaves the outer one intact.
    Registering& r = CurrentRegistration();
    Registering saved = r;
    r = Registering{&instance, &info, false};
    if (loaded.entry.registerModule)
        loaded.entry.registerModule();
    r = saved;
}

// The instance and thread handles handed out and not yet freed, by kind. A
// module may keep a thread handle past the end of its script (a task held in
// a script variable is released after QzvmDestroyScript freed the thread), so
// a handle is looked up here and never through the memory it points at. A
// module's static destructor may still ask after every handle is gone, so the
// lock has no destructor to run and an empty table is no table: it is made
// with the first handle and freed with the last, so that nothing is left
// behind when this library is unloaded.
std::mutex g_handlesLock;
static_assert(std::is_trivially_destructible_v<std::mutex>,
              "the handle lock outlives every static destructor");
// Null whenever no handle is live. Every read and write of this table happens under g_handlesLock.
std::unordered_map<const void*, uint32_t>* g_liveHandles = nullptr;

// The first handle creates the table. Adding an address that is already present overwrites its
// kind, so memory reused by a new object of the other kind is looked up under the new kind.
void AddHandle(const void* handle, uint32_t kind)
{
    std::lock_guard lock(g_handlesLock);
    if (!g_liveHandles)
        g_liveHandles = new std::unordered_map<const void*, uint32_t>;
    (*g_liveHandles)[handle] = kind;
}

// Erasing an address that is not in the table does nothing. Freeing the table when it becomes
// empty means the null check in IsLiveHandle also covers the empty case.
void DropHandle(const void* handle)
{
    std::lock_guard lock(g_handlesLock);
    if (!g_liveHandles)
        return;
    g_liveHandles->erase(handle);
    if (g_liveHandles->empty())
    {
        delete g_liveHandles;
        g_liveHandles = nullptr;
    }
}

// Both the presence of the address and its kind must match. For example, passing an instance
// handle to AsThread yields null, because the stored kind is kInstanceMagic and not kThreadMagic.
bool IsLiveHandle(const void* handle, uint32_t kind)
{
    if (!handle)
        return false;
    std::lock_guard lock(g_handlesLock);
    if (!g_liveHandles)
        return false;
    auto it = g_liveHandles->find(handle);
    return it != g_liveHandles->end() && it->second == kind;
}

// The handle is registered before the host is built, and the host keeps a reference to the
// instance. The default settings copy the current string limit and the array limit, and set a
// yield interval of 1000.
QzvmInstance* NewInstance()
{
    InstallObjectHooks();
    auto* instance = new QzvmInstance();
    AddHandle(instance, kInstanceMagic);
    instance->host = std::make_unique<EngineHost>(*instance);
    // Stamping size here means that a later QZCI_GET_SETTINGS hands back a structure whose size
    // field already matches this build.
    instance->settings.size = sizeof(QzvmSettings);
    instance->settings.maxStringChars = static_cast<uint32_t>(MaxStringLength());
    instance->settings.maxArrayElements = static_cast<uint32_t>(kMaxArrayElements);
    instance->settings.yieldInterval = 1000;
    return instance;
}

// Runs only after every module has registered. The registry resolves its declarations, and the
// text of each warning is kept so that RegistrationWarnings can return it.
void FinishInstance(QzvmInstance& instance)
{
    for (auto& w : instance.registry.Resolve())
        instance.warnings.push_back(w.text);
}

// Callers that go through this function get null for a freed handle, an unknown handle or a thread
// handle, and then do nothing.
QzvmInstance* AsInstance(qzHANDLE handle)
{
    return IsLiveHandle(handle, kInstanceMagic) ? static_cast<QzvmInstance*>(handle) : nullptr;
}

QzvmThread* AsThread(qzHANDLE handle)
{
    return IsLiveHandle(handle, kThreadMagic) ? static_cast<QzvmThread*>(handle) : nullptr;
}

// Writes the stored data and callback to the caller's out pointers: wParam addresses a void* and
// lParam addresses a function pointer. Either pointer may be 0 to skip that value.
template <typename Fn> void ReadPair(intptr_t wParam, intptr_t lParam, void* data, Fn fn)
{
    if (wParam)
        *reinterpret_cast<void**>(wParam) = data;
    if (lParam)
        *reinterpret_cast<Fn*>(lParam) = fn;
}

// Unknown codes return 0, the same value the setters return, so a caller cannot tell an
// unsupported code from a successful one.
intptr_t InstanceControl(QzvmInstance& in, int32_t code, intptr_t wParam, intptr_t lParam)
{
    switch (code)
    {
    case QZCI_STACK_LIMIT:
        // Only threads created after this call pick up the value: QzvmCreateThread divides these
        // bytes by sizeof(Value) to size the thread's stack, and only when the value is positive.
        in.stackBytes = wParam;
        return 0;
    case QZCI_SET_RUNTIME_ERROR_CALLBACK:
        in.runtimeErrorData = reinterpret_cast<void*>(wParam);
        in.runtimeErrorCallback = reinterpret_cast<QzvmErrorCallback>(lParam);
        return 0;
    case QZCI_SET_DIALOG_WINDOW:
        // This setter, unlike the others, takes its value from lParam.
        in.dialogWindow = lParam;
        return 0;
    case QZCI_TRACE:
        in.trace = wParam != 0;
        return 0;
    case QZCI_GET_DIALOG_WINDOW:
        return in.dialogWindow;
    case QZCI_SET_COMPILE_ERROR_CALLBACK:
        in.compileErrorData = reinterpret_cast<void*>(wParam);
        in.compileErrorCallback = reinterpret_cast<QzvmErrorCallback>(lParam);
        return 0;
    case QZCI_GET_RUNTIME_ERROR_CALLBACK:
        ReadPair(wParam, lParam, in.runtimeErrorData, in.runtimeErrorCallback);
        return 0;
    case QZCI_SET_YIELD_CALLBACK:
        in.yieldData = reinterpret_cast<void*>(wParam);
        in.yieldCallback = reinterpret_cast<QzvmYieldCallback>(lParam);
        return 0;
    case QZCI_GET_YIELD_CALLBACK:
        ReadPair(wParam, lParam, in.yieldData, in.yieldCallback);
        return 0;
    // The caller must first set s->size to at least sizeof(QzvmSettings), or the call returns 1.
    // On success the copy overwrites the caller's size with the engine's.
    case QZCI_GET_SETTINGS:
    {
        auto* s = reinterpret_cast<QzvmSettings*>(lParam);
        if (!s || s->size < sizeof(QzvmSettings))
            return 1;
        *s = in.settings;
        return 0;
    }
    // After the copy the size is stamped again and fileFolder is forced to end in a terminator, so
    // that building the path in QzvmCreateScript stays inside the array. A limit of 0 is stored in
    // the settings but is not pushed to the limit setters, so the current limit stays in force. A
    // string limit above INT32_MAX is clamped: 0xFFFFFFFF becomes 2147483647.
    case QZCI_SET_SETTINGS:
    {
        auto* s = reinterpret_cast<const QzvmSettings*>(lParam);
        if (!s || s->size < sizeof(QzvmSettings))
            return 1;
        in.settings = *s;
        in.settings.size = sizeof(QzvmSettings);
        in.settings.fileFolder[QZVM_MAX_PATH - 1] = 0;
        if (in.settings.maxStringChars)
            SetMaxStringLength(
                static_cast<int32_t>(std::min<uint32_t>(in.settings.maxStringChars, INT32_MAX)));
        if (in.settings.maxArrayElements)
            SetMaxArrayElements(in.settings.maxArrayElements);
        return 0;
    }
    // One is subtracted for each non-shared string constant of each script of this instance. The
    // result is floored at 0 in case the constants outnumber the strings counted as live.
    case QZCI_RELEASE_UNUSED:
    {
        // The strings compiled code holds as constants are part of the code, not strings in use.
        int64_t count = LiveStringCount();
        for (QzvmScript* s : in.scripts)
            for (const Value& c : s->state->program->constants)
                if (c.IsString() && c.RawStringRep() && !IsSharedString(c.RawStringRep()))
                    --count;
        return static_cast<intptr_t>(std::max<int64_t>(count, 0));
    }
    case QZCI_SET_HOST_STRING_CALLBACK:
        in.hostStringValue = wParam;
        in.hostStringCallback = reinterpret_cast<QzvmHostStringCallback>(lParam);
        return 0;
    case QZCI_SET_CONTEXT:
        in.context = lParam;
        return 0;
    case QZCI_GET_CONTEXT:
        return in.context;
    case QZCI_SET_APPLICATION_NAME:
        in.applicationName = lParam ? reinterpret_cast<const char*>(lParam) : "";
        return 0;
    // Existing threads of every script of this instance get the new setting at once; threads
    // created later read it in QzvmCreateThread.
    case QZCI_LOOP_YIELDS:
        in.loopYields = wParam != 0;
        for (QzvmScript* s : in.scripts)
            for (QzvmThread* t : s->threads)
                t->vm->SetLoopYields(in.loopYields);
        return 0;
    default:
        return 0;
    }
}

// Checks a caller-built entry descriptor against a compiled procedure, in this order: the name is
// terminated, the argument count is within the limit, the procedure exists, the parameter counts
// are equal, then each argument's class name is terminated, its array flag matches, its type
// matches, and its object class matches. The first failing check decides the result, and procOut
// is written only on success.
int32_t CheckEntryAgainst(const Program& program, const QzvmEntry* entry, int* procOut)
{
    // memchr confirms that the fixed-size name array contains a terminator before it is used as a
    // C string.
    if (!entry || !std::memchr(entry->name, 0, sizeof entry->name) || entry->argCount > QZVM_MAX_ENTRY_ARGS)
        return QZVM_ENTRY_BAD_DESCRIPTOR;
    int proc = program.FindProc(entry->name);
    if (proc < 0)
        return QZVM_ENTRY_NOT_FOUND;
    const ProcInfo& info = program.procs[static_cast<size_t>(proc)];
    if (info.params.size() != entry->argCount)
        return QZVM_ENTRY_COUNT_DIFFERS;
    for (size_t i = 0; i < info.params.size(); ++i)
    {
        const DeclType& want = info.params[i].type;
        const QzvmEntryArg& arg = entry->args[i];
        if (!std::memchr(arg.className, 0, sizeof arg.className))
            return QZVM_ENTRY_BAD_DESCRIPTOR;
        auto code = static_cast<VType>(arg.type & QZVT_TYPEMASK);
        // Either array bit marks the argument as an array.
        bool isArray = (arg.type & (QZTW_ARRAY | QZVT_ARRAY)) != 0;
        if (want.isArray != isArray)
            return QZVM_ENTRY_TYPES_DIFFER;
        // A scalar Variant parameter accepts any type. The array flags were already compared
        // above, so a Variant array parameter still needs an array argument of type Variant.
        if (want.type == VType::Variant && !want.isArray)
            continue;
        if (want.type != code)
            return QZVM_ENTRY_TYPES_DIFFER;
        // The class is compared only when the parameter declares a class and the caller names one;
        // an empty className accepts any object. Either the short name or the full name satisfies
        // the check.
        if (code == VType::Object && want.cls && arg.className[0] &&
            !NamesEqual(want.cls->name, arg.className) && !NamesEqual(want.cls->FullName(), arg.className))
            return QZVM_ENTRY_TYPES_DIFFER;
    }
    if (procOut)
        *procOut = proc;
    return QZVM_ENTRY_OK;
}

// A callback set on the thread takes precedence over the instance callback, and its data comes
// from the same source so the two are never mixed. The column is always passed as 0.
void ReportRunError(QzvmThread& thread, const VmError& error)
{
    QzvmInstance& in = *thread.script->instance;
    QzvmErrorCallback callback = thread.errorCallback ? thread.errorCallback : in.runtimeErrorCallback;
    void* data = thread.errorCallback ? thread.errorData : in.runtimeErrorData;
    if (callback)
        callback(data, error.text.c_str(), error.number, error.line, 0, error.fatal ? 1 : 0, &thread, 0);
}

// Empty argument slots for the entry, and the classes it names for its object arguments.
void TakeEntry(QzvmThread& thread, const QzvmEntry& entry)
{
    const auto& params = thread.script->state->program->procs[static_cast<size_t>(thread.proc)].params;
    // One empty variant per declared parameter. The host fills these through QzvmGetThreadArgSlot
    // before the first run. Reassigning the vector invalidates slot pointers handed out earlier.
    thread.args.assign(params.size(), qzVARIANT{});
    thread.argClasses.assign(params.size(), nullptr);
    // Only arguments of type object that name a class get a lookup. QzvmRunThread uses these
    // classes only where the parameter itself declares no class.
    for (size_t i = 0; i < params.size() && i < entry.argCount; ++i)
        if ((entry.args[i].type & QZVT_TYPEMASK) == QZVT_OBJECT && entry.args[i].className[0])
            thread.argClasses[i] = thread.script->instance->registry.FindClass(entry.args[i].className);
}

// Each variant is cleared in place without resizing the vector, so the slot count stays the same
// for the next run.
void ClearArgs(QzvmThread& thread)
{
    for (auto& a : thread.args)
        ClearVariant(a);
}

} // namespace

// Gives the rest of the engine the same validated lookup that the interface functions use.
QzvmThread* LiveThread(qzHANDLE handle)
{
    return AsThread(handle);
}

// For modules linked into the process: none of them has a library handle, each one is registered
// in the order given, and registration is resolved once at the end.
qzHINSTANCE CreateInstanceWithModules(const std::vector<InProcessModule>& modules)
{
    QzvmInstance* instance = NewInstance();
    for (const auto& m : modules)
    {
        instance->modules.push_back({m, nullptr, nullptr});
        RegisterModule(*instance, instance->modules.back());
    }
    FinishInstance(*instance);
    return instance;
}

// An unknown handle is ignored without any report.
void SetDebugOutput(qzHINSTANCE instance, std::function<void(std::string_view, bool)> sink)
{
    if (QzvmInstance* in = AsInstance(instance))
        in->debugOutput = std::move(sink);
}

std::vector<std::string> RegistrationWarnings(qzHINSTANCE instance)
{
    QzvmInstance* in = AsInstance(instance);
    return in ? in->warnings : std::vector<std::string>{};
}

} // namespace quill

using namespace quill;

// Returns null and sets *result to 1 only when the version differs. Otherwise an instance is
// always returned, even when no module loads. Library paths are pulled from the callback until it
// returns 0 or maxModules libraries have been taken; a maxModules of 0 or less means no limit.
QZVM_API qzHINSTANCE QzvmCreateInstance(int32_t version, QzvmModuleNameCallback names, int32_t* result,
                                        void* context, int32_t maxModules)
{
    if (result)
        *result = 0;
    if (version != QZVM_INSTANCE_VERSION)
    {
        if (result)
            *result = 1;
        return nullptr;
    }
    QzvmInstance* instance = NewInstance();
    char buffer[QZVM_MAX_PATH];
    int count = 0;
    // count counts every library that had the required exports, including one whose Init then
    // refused registration. Libraries that fail to open or lack an export are not counted.
    while (names && (maxModules <= 0 || count < maxModules))
    {
        // The buffer is zeroed beforehand and its last byte is cleared afterwards, so a callback
        // that fills the whole buffer still yields a terminated path.
        std::memset(buffer, 0, sizeof buffer);
        if (names(buffer, sizeof buffer, context) == 0)
            break;
        buffer[sizeof buffer - 1] = 0;
        void* library = dlopen(buffer, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            continue;
        InProcessModule entry;
        // The module name is the file name without its directory and its last extension:
        // "/opt/mods/files.so" gives "files".
        entry.name = std::filesystem::path(buffer).stem().string();
        entry.init = Symbol<QzvmModuleInitFn>(library, "Init");
        entry.registerModule = Symbol<QzvmModuleRegisterFn>(library, "Register");
        entry.runtimeCallback = Symbol<QzvmRuntimeCallbackFn>(library, "RuntimeCallback");
        entry.term = Symbol<QzvmModuleTermFn>(library, "Term");
        // Init, Register and RuntimeCallback are required; Term is optional.
        if (!entry.init || !entry.registerModule || !entry.runtimeCallback)
        {
            dlclose(library);
            continue;
        }
        instance->modules.push_back({entry, library, nullptr});
        RegisterModule(*instance, instance->modules.back());
        ++count;
    }
    FinishInstance(*instance);
    return instance;
}

QZVM_API int32_t QzvmListDeclarations(qzHINSTANCE instance, QzvmDeclarationCallback visit, void* context)
{
    QzvmInstance* in = AsInstance(instance);
    if (!in || !visit)
        return 0;
    try
    {
        return ListDeclarations(in->registry, visit, context);
    }
    catch (...)
    {
        return 0; // no exception leaves the interface; a listing cut short says so by its count
    }
}

// Each call to QzvmDestroyScript removes that script from in->scripts, so the loop ends once the
// list is empty. Term runs in reverse registration order, and only for modules that registered.
QZVM_API void QzvmDestroyInstance(qzHINSTANCE instance)
{
    QzvmInstance* in = AsInstance(instance);
    if (!in)
        return;
    while (!in->scripts.empty())
        QzvmDestroyScript(in->scripts.back());
    for (auto it = in->modules.rbegin(); it != in->modules.rend(); ++it)
        if (it->entry.term && it->info)
            it->entry.term(0);
    // The libraries are collected now but closed only after the instance is deleted, so their code
    // stays mapped while the instance's members are destroyed.
    std::vector<void*> libraries;
    for (auto& m : in->modules)
        if (m.library)
            libraries.push_back(m.library);
    // The handle is dropped before the memory is freed, so any later lookup of this address fails.
    in->magic = 0;
    DropHandle(in);
    delete in;
    for (void* library : libraries)
        dlclose(library);
}

// A handle is tried as an instance first and then as a thread. A handle that is neither returns 0.
QZVM_API intptr_t QzvmControl(qzHANDLE handle, int32_t code, intptr_t wParam, intptr_t lParam)
{
    if (QzvmInstance* in = AsInstance(handle))
        return InstanceControl(*in, code, wParam, lParam);
    QzvmThread* t = AsThread(handle);
    if (!t)
        return 0;
    switch (code)
    {
    case QZCT_GET_LAST_ERROR:
        return t->lastError;
    // A thread that has not been started, or whose run was abandoned or has ended, reports idle
    // even if the VM's last state was Suspended.
    case QZCT_GET_STATE:
        if (t->vm->Running())
            return QZTS_RUNNING;
        return t->vm->State() == RunState::Suspended && t->started ? QZTS_SUSPENDED : QZTS_IDLE;
    case QZCT_SET_USER_DATA:
        t->userData = lParam;
        return 0;
    case QZCT_GET_USER_DATA:
        return t->userData;
    case QZCT_GET_INSTANCE:
        return reinterpret_cast<intptr_t>(t->script->instance);
    case QZCT_SET_OPTIONS:
        t->options = static_cast<int32_t>(wParam);
        return 0;
    case QZCT_SET_YIELD_MODE:
        t->vm->SetMayYield(wParam != 0);
        return 0;
    case QZCT_INTERRUPT:
        // With both parameters 0 this means stop. A suspended run is abandoned and reset so that
        // the next QzvmRunThread starts afresh, a running thread is asked to suspend, and an idle
        // thread is left alone. Otherwise a nonzero lParam is delivered as the interrupt number;
        // with lParam 0 and a nonzero wParam nothing happens.
        if (wParam == 0 && lParam == 0)
        {
            if (!t->vm->Running() && t->started && t->vm->State() == RunState::Suspended)
            {
                t->vm->Abandon();
                t->started = false;
                ClearArgs(*t);
            }
            else if (t->vm->Running())
                t->vm->RequestSuspend();
            return 0;
        }
        if (lParam != 0)
            t->vm->Interrupt(static_cast<int32_t>(lParam), wParam != 0);
        return 0;
    case QZCT_SET_ENTRY:
    {
        // A running thread refuses a new entry. If validation fails, the thread keeps its current
        // entry and its current run state.
        if (t->vm->Running())
            return QZVM_ENTRY_BAD_DESCRIPTOR;
        int proc = -1;
        int32_t r =
            CheckEntryAgainst(*t->script->state->program, reinterpret_cast<const QzvmEntry*>(lParam), &proc);
        if (r == QZVM_ENTRY_OK)
        {
            t->vm->Abandon();
            t->started = false;
            ClearArgs(*t);
            t->proc = proc;
            TakeEntry(*t, *reinterpret_cast<const QzvmEntry*>(lParam));
        }
        return r;
    }
    case QZCT_SET_ERROR_CALLBACK:
        t->errorData = reinterpret_cast<void*>(wParam);
        t->errorCallback = reinterpret_cast<QzvmErrorCallback>(lParam);
        return 0;
    case QZCT_GET_ERROR_CALLBACK:
        ReadPair(wParam, lParam, t->errorData, t->errorCallback);
        return 0;
    case QZCT_GET_SCRIPT:
        return reinterpret_cast<intptr_t>(t->script);
    case QZCT_GET_LINE:
        return t->vm->Line();
    default:
        return 0;
    }
}

// A malformed request returns 5 without touching any output field. Otherwise the outputs are
// cleared first. A null or unknown instance compiles without a registry.
QZVM_API int32_t QzvmCompile(QzvmCompileRequest* request)
{
    if (!request || request->size < sizeof(QzvmCompileRequest) || !request->source)
        return 5;
    request->code = nullptr;
    request->errorLine = 0;
    request->errorColumn = 0;
    request->errorNumber = 0;
    QzvmInstance* in = AsInstance(request->instance);
    CompileOptions options;
    options.registry = in ? &in->registry : nullptr;
    options.snippet = (request->flags & QZCR_SNIPPET) != 0;
    if (request->progress && !(request->flags & QZCR_QUIET))
    {
        // The answer is ignored: a host may report the status window's result, which is no request.
        QzvmProgressCallback progress = request->progress;
        void* context = request->progressContext;
        options.progress = [progress, context](int32_t line) { progress(context, line); };
    }
    CompileOutput out;
    try
    {
        // Any exception from the compiler is reported as Out of memory, with no position.
        out = CompileSource(request->source, options);
    }
    catch (const std::exception&)
    {
        out.error = Diagnostic{ErrorNumber(ErrorCode::OutOfMemory), ErrorText(ErrorCode::OutOfMemory), 0, 0};
    }
    if (out.error)
    {
        const Diagnostic& d = *out.error;
        request->errorNumber = d.number;
        // The request fields are 16-bit, so a line of 70000 is stored as 65535, while the callback
        // receives the full 70000.
        request->errorLine = static_cast<uint16_t>(std::clamp(d.line, 0, 0xFFFF));
        request->errorColumn = static_cast<uint16_t>(std::clamp(d.column, 0, 0xFFFF));
        QzvmErrorCallback callback =
            request->errorCallback ? request->errorCallback : (in ? in->compileErrorCallback : nullptr);
        void* data = request->errorCallback ? request->errorContext : (in ? in->compileErrorData : nullptr);
        if (callback)
            callback(data, d.text.c_str(), d.number, d.line, d.column, 0, nullptr, 0);
        return d.number;
    }
    // The compiled code belongs to the caller until it is passed to QzvmFreeCode.
    auto* code = new QzvmCode();
    code->program = std::move(out.program);
    request->code = code;
    return 0;
}

QZVM_API void QzvmFreeCode(qzHCODE code)
{
    delete code;
}

QZVM_API int32_t QzvmCheckEntry(qzHCODE code, const QzvmEntry* entry)
{
    if (!code)
        return QZVM_ENTRY_BAD_DESCRIPTOR;
    return CheckEntryAgainst(*code->program, entry, nullptr);
}

// Returns error 5 for an unknown instance or a null code; the last two parameters are unused. The
// file folder is read now, so later changes to the settings affect only scripts created
// afterwards.
QZVM_API qzHSCRIPT QzvmCreateScript(qzHINSTANCE instance, qzHCODE code, int32_t* error, void*, size_t)
{
    if (error)
        *error = 0;
    QzvmInstance* in = AsInstance(instance);
    if (!in || !code)
    {
        if (error)
            *error = 5;
        return nullptr;
    }
    auto* script = new QzvmScript();
    script->instance = in;
    script->state =
        std::make_unique<ScriptState>(code->program, std::filesystem::path(in->settings.fileFolder));
    in->scripts.push_back(script);
    return script;
}

QZVM_API void QzvmDestroyScript(qzHSCRIPT script)
{
    if (!script)
        return;
    // QzvmDestroyThread unlinks each thread from script->threads, so the list shrinks from the
    // back.
    while (!script->threads.empty())
        QzvmDestroyThread(script->threads.back());
    auto& list = script->instance->scripts;
    list.erase(std::remove(list.begin(), list.end(), script), list.end());
    // Closing the files after the threads are gone means no running code still uses them.
    try
    {
        script->state->files.CloseAll();
    }
    catch (const std::exception&)
    {
        // No exception leaves the engine; what the files hold stays in them.
    }
    delete script;
}

// The third parameter is unused. A yieldInterval of 0 falls back to 1000. The handle is registered
// last, so it becomes valid only once the thread is fully built.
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
    int proc = -1;
    int32_t r = CheckEntryAgainst(*script->state->program, entry, &proc);
    if (r != QZVM_ENTRY_OK)
    {
        if (error)
            *error = r;
        return nullptr;
    }
    QzvmInstance& in = *script->instance;
    VmLimits limits;
    if (in.stackBytes > 0)
        limits.stackValues = static_cast<size_t>(in.stackBytes) / sizeof(Value);
    limits.yieldInterval = in.settings.yieldInterval ? static_cast<int32_t>(in.settings.yieldInterval) : 1000;
    auto* thread = new QzvmThread();
    thread->script = script;
    thread->vm = std::make_unique<VmThread>(*script->state, *in.host, limits);
    // Points the VM back to its wrapper, so code that only holds the VM can reach the thread.
    thread->vm->userData = thread;
    thread->vm->SetLoopYields(in.loopYields);
    thread->proc = proc;
    TakeEntry(*thread, *entry);
    script->threads.push_back(thread);
    AddHandle(thread, kThreadMagic);
    return thread;
}

QZVM_API void QzvmDestroyThread(qzHTHREAD thread)
{
    QzvmThread* t = AsThread(thread);
    // A running thread is left untouched and no error is reported.
    if (!t || t->vm->Running())
        return;
    t->vm->Abandon();
    ClearArgs(*t);
    auto& list = t->script->threads;
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
    t->magic = 0;
    DropHandle(t);
    delete t;
}

// n is 1-based: with two parameters, n=1 returns args[0] and n=3 returns null.
QZVM_API qzVARIANT* QzvmGetThreadArgSlot(qzHTHREAD thread, int32_t n)
{
    QzvmThread* t = AsThread(thread);
    if (!t || n < 1 || n > static_cast<int32_t>(t->args.size()))
        return nullptr;
    return &t->args[static_cast<size_t>(n) - 1];
}

// Returns 5 for an unknown or running thread. On the first run, or after a reset, each argument is
// converted and given a class: the parameter's declared class if it has one, otherwise the class
// the entry named. A conversion error clears the arguments and returns its number without calling
// any error callback. A start failure that carries no error number is reported as 28.
QZVM_API int32_t QzvmRunThread(qzHTHREAD thread)
{
    QzvmThread* t = AsThread(thread);
    if (!t || t->vm->Running())
        return 5;
    if (!t->started)
    {
        std::vector<Value> args;
        try
        {
            const auto& params = t->script->state->program->procs[static_cast<size_t>(t->proc)].params;
            for (size_t i = 0; i < t->args.size(); ++i)
            {
                args.push_back(AdoptVariant(t->args[i]));
                if (i < params.size())
                    StampClass(args.back(), params[i].type.cls ? params[i].type.cls : t->argClasses[i]);
            }
        }
        catch (const RuntimeError& e)
        {
            ClearArgs(*t);
            t->lastError = e.Number();
            return e.Number();
        }
        if (!t->vm->Start(t->proc, std::move(args)))
        {
            const VmError& e = t->vm->LastError();
            t->lastError = e.number ? e.number : 28;
            ReportRunError(*t, e);
            return t->lastError;
        }
        t->started = true;
    }
    // The current thread is set only for the duration of Run and then restored, so a run started
    // from inside another run leaves the outer one's setting intact.
    QzvmThread* saved = CurrentThread();
    CurrentThread() = t;
    RunState state = t->vm->Run();
    CurrentThread() = saved;
    if (t->vm->EndedByEnd() && (t->options & QZTO_NESTED))
    {
        // `End` in a nested thread ends the outermost run: every thread of the instance running now stops.
        for (QzvmScript* s : t->script->instance->scripts)
            for (QzvmThread* other : s->threads)
                if (other->vm->Running())
                    other->vm->RequestEnd();
    }
    // A suspended run also returns 0 and keeps started set, so the next call resumes it; callers
    // use QZCT_GET_STATE to tell suspension from completion.
    if (state == RunState::Suspended)
        return 0;
    t->started = false;
    ClearArgs(*t);
    if (state == RunState::Failed)
    {
        const VmError& e = t->vm->LastError();
        t->lastError = e.number;
        ReportRunError(*t, e);
        return e.number;
    }
    t->lastError = 0;
    return 0;
}

// ---- Debugger -------------------------------------------------------------------------------------

struct QzvmVariableList
{
    // A snapshot taken when the list is begun; next is the cursor that QzvmNextVariable advances.
    std::vector<QzvmVariableInfo> items;
    size_t next = 0;
};

namespace
{

// Variables without a name or without storage are skipped. The name is truncated to leave room for
// a terminator, and the zeroed info keeps the final byte 0. The type word combines the type code
// with the array flag, and info1 carries the class id, or 0 when there is no class.
void AddVariable(QzvmVariableList& list, const VarInfo& var, int32_t scope, const Value* where)
{
    if (var.name.empty() || !where)
        return;
    QzvmVariableInfo info{};
    std::strncpy(info.name, var.name.c_str(), sizeof info.name - 1);
    info.typeWord = static_cast<uint16_t>(var.type.type) | (var.type.isArray ? QZVF_ARRAY : 0);
    info.info1 = var.type.cls ? var.type.cls->id : 0;
    info.scope = scope;
    info.variable = where;
    list.items.push_back(info);
}

// The stored address is accepted only if the thread's VM still reports owning it, so an entry from
// an earlier list whose storage is gone yields null.
const Value* ListedValue(QzvmThread* t, const QzvmVariableInfo* info)
{
    if (!t || !info)
        return nullptr;
    auto* v = static_cast<const Value*>(info->variable);
    return t->vm->OwnsVariable(v) ? v : nullptr;
}

} // namespace

// Returns 1 for a thread that has not started. The call level is the frame depth shifted onto the
// scope numbering: depth 1 gives QZVM_SCOPE_FIRST_LEVEL, and depth 3 gives QZVM_SCOPE_FIRST_LEVEL
// + 2. The column is always 0.
QZVM_API int32_t QzvmGetThreadPosition(qzHTHREAD thread, int32_t* line, int32_t* callLevel, int32_t* column)
{
    QzvmThread* t = AsThread(thread);
    if (!t || !t->started)
        return 1;
    if (line)
        *line = t->vm->Line();
    if (callLevel)
        *callLevel = QZVM_SCOPE_FIRST_LEVEL + t->vm->Depth() - 1;
    if (column)
        *column = 0;
    return 0;
}

// The public and private scopes select globals by their isPublic flag. Any other scope is taken as
// a frame level counted from QZVM_SCOPE_FIRST_LEVEL, and an unknown level yields an empty list
// rather than null. Each list must be freed with QzvmEndVariableList.
QZVM_API qzHVARLIST QzvmBeginVariableList(qzHTHREAD thread, int32_t scope)
{
    QzvmThread* t = AsThread(thread);
    if (!t)
        return nullptr;
    auto* list = new QzvmVariableList();
    const Program& program = *t->script->state->program;
    if (scope == QZVM_SCOPE_PUBLIC || scope == QZVM_SCOPE_PRIVATE)
    {
        for (size_t i = 0; i < program.globals.size(); ++i)
        {
            const VarInfo& var = program.globals[i];
            // Static locals live among the globals under a dotted name; they belong to their procedure.
            if (var.isPublic == (scope == QZVM_SCOPE_PUBLIC) && var.name.find('.') == std::string::npos)
                AddVariable(*list, var, scope, &t->script->state->globals[i]);
        }
    }
    else if (const ProcInfo* proc = t->vm->FrameProc(scope - QZVM_SCOPE_FIRST_LEVEL))
    {
        for (size_t i = 0; i < proc->locals.size(); ++i)
            AddVariable(*list, proc->locals[i], scope,
                        t->vm->FrameVariable(scope - QZVM_SCOPE_FIRST_LEVEL, static_cast<int>(i)));
    }
    return list;
}

QZVM_API int32_t QzvmNextVariable(qzHVARLIST list, QzvmVariableInfo* info)
{
    // Returns 0 once every entry has been handed out; each entry is returned only once.
    if (!list || !info || list->next >= list->items.size())
        return 0;
    *info = list->items[list->next++];
    return 1;
}

QZVM_API void QzvmEndVariableList(qzHVARLIST list)
{
    delete list;
}

QZVM_API int32_t QzvmGetVariableValue(qzHTHREAD thread, const QzvmVariableInfo* info, qzVARIANT* value)
{
    if (!value)
        return 5;
    *value = qzVARIANT{};
    const Value* v = ListedValue(AsThread(thread), info);
    if (!v)
        return 5;
    // The copy is what gets released to the caller, so the variable itself keeps its value.
    Value copy = *v;
    *value = ReleaseToVariant(std::move(copy));
    return 0;
}

// Returns the name's length without its terminator. It returns -1 when there is no value, the
// value is not an object, or the buffer is null or shorter than the length plus one. An object
// without a registered class is named "Object", and a null object is named "Nothing".
QZVM_API int32_t QzvmGetObjectClassName(qzHTHREAD thread, const QzvmVariableInfo* info, char* buffer,
                                        size_t size)
{
    const Value* v = ListedValue(AsThread(thread), info);
    if (!v || !v->IsObject())
        return -1;
    const ClassInfo* cls = Registry::ClassById(v->ClassId());
    std::string name = cls ? cls->name : (v->RawObject() ? "Object" : "Nothing");
    if (!buffer || name.size() + 1 > size)
        return -1;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return static_cast<int32_t>(name.size());
}

// Only globals are searched, and the first name match wins; static locals can be reached by their
// dotted name. A scalar declared type gets a converted value, while Variant, Object, Record and
// array variables store the value as given. Returns 35 when no global matches, or the conversion
// error's number.
QZVM_API int32_t QzvmSetVariable(qzHTHREAD thread, const char* name, const qzVARIANT* value)
{
    QzvmThread* t = AsThread(thread);
    if (!t || !name || !value)
        return 5;
    const Program& program = *t->script->state->program;
    for (size_t i = 0; i < program.globals.size(); ++i)
        if (NamesEqual(program.globals[i].name, name))
        {
            try
            {
                Value v = CopyVariant(*value);
                const DeclType& type = program.globals[i].type;
                if (!type.isArray && type.type != VType::Variant && type.type != VType::Object &&
                    type.type != VType::Record)
                    v = ConvertTo(v, type.type);
                t->script->state->globals[i] = std::move(v);
                return 0;
            }
            catch (const RuntimeError& e)
            {
                return e.Number();
            }
        }
    return 35;
}

// This only asks a running thread to suspend. Unlike QZCT_INTERRUPT with both parameters 0, it
// never abandons a suspended run.
QZVM_API void QzvmStopThread(qzHTHREAD thread)
{
    if (QzvmThread* t = AsThread(thread))
        t->vm->RequestSuspend();
}
