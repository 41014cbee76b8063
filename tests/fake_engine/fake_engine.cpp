// Fake engine: instances, modules, control codes and the test interface's direct member calls.
#include "tests/fake_engine/fake_internal.h"

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>

using namespace fake_engine;

// Declared here and defined elsewhere. QzvmControl sends thread handles to it.
intptr_t ThreadControl(QzvmThread* thread, int32_t code, intptr_t wParam, intptr_t lParam);

namespace
{

// Compares case-insensitively, one character at a time through tolower, and only when the lengths
// match, so "Foo" equals "FOO" but not "Foo ". The unsigned char cast keeps tolower defined for
// bytes above 127.
bool SameEngineName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

// The module and its empty declaration slot are added before init runs. The registering instance
// and module index (size minus one, the slot just added) are set only around registerModule, so
// what registers lands in this module's declarations. They are cleared afterwards.
void LoadModule(QzvmInstance* instance, const ModuleEntryPoints& entry, std::string name, std::string path,
                void* library)
{
    instance->modules.push_back(LoadedModule{entry, library});
    ModuleDecl decl;
    decl.name = std::move(name);
    decl.path = std::move(path);
    instance->declarations.push_back(std::move(decl));
    if (entry.init)
        entry.init(instance);
    RegisteringInstance() = instance;
    RegisteringModule() = instance->declarations.size() - 1;
    if (entry.registerModule)
        entry.registerModule();
    RegisteringInstance() = nullptr;
}

// Defaults: strings and arrays are capped at 1<<24 (16,777,216) characters or elements.
// settings.size is filled in so the size checks in QZCI_GET_SETTINGS and QZCI_SET_SETTINGS accept
// it. Each new instance becomes the active one.
QzvmInstance* NewInstance()
{
    auto* instance = new QzvmInstance;
    instance->settings.size = sizeof(QzvmSettings);
    instance->settings.maxStringChars = 1u << 24;
    instance->settings.maxArrayElements = 1u << 24;
    instance->settings.yieldInterval = 1000;
    instance->mainThread = std::make_unique<QzvmThread>();
    instance->mainThread->instance = instance;
    ActiveInstance() = instance;
    return instance;
}

// A name may be qualified as "Module.Class" and is split at the first dot, so "Mod.Cls" searches
// for Cls only in module Mod. An unqualified name matches in any module. Modules are searched in
// load order, the first match wins, and the module index is written back when asked for.
const ClassDecl* ClassOf(QzvmInstance* instance, std::string_view name, size_t* module = nullptr)
{
    std::string_view shortName = name;
    std::string_view moduleName;
    if (size_t dot = name.find('.'); dot != std::string_view::npos)
    {
        moduleName = name.substr(0, dot);
        shortName = name.substr(dot + 1);
    }
    for (size_t m = 0; m < instance->declarations.size(); ++m)
        for (const auto& cls : instance->declarations[m].classes)
            if (SameEngineName(cls.name, shortName) &&
                (moduleName.empty() || SameEngineName(cls.module, moduleName)))
            {
                if (module)
                    *module = m;
                return &cls;
            }
    return nullptr;
}

// Calls one dispatch index of a module with the given slots (slot 0 is the result).
CallResult Dispatch(QzvmInstance* instance, size_t module, int32_t index, int32_t count,
                    std::vector<qzVARIANT> slots)
{
    // Every dispatch runs on the instance's main thread.
    QzvmThread* thread = instance->mainThread.get();
    QzvmArgBlock block;
    block.thread = thread;
    block.slots = std::move(slots);
    // The raised flag is cleared before the call so the result reflects only this call. It is
    // cleared again after copying, so the next call starts fresh.
    thread->raised = false;
    // The index is narrowed to 16 bits. at() throws out_of_range for a bad module index.
    instance->modules.at(module).entry.runtimeCallback(thread, static_cast<uint16_t>(index), count, &block);
    CallResult result;
    result.raised = thread->raised;
    result.number = thread->raisedNumber;
    result.text = thread->raisedText;
    result.fatal = thread->raisedFatal;
    thread->raised = false;
    // Slot 0 holds the result. A string result is copied into resultText and its handle is nulled
    // in the returned copy, because the loop below frees that same handle.
    result.result = block.slots.at(0);
    if (result.result.type == QZVT_STRING)
    {
        result.resultText = QzvmLockString(thread, result.result.strVal);
        result.result.strVal = nullptr;
    }
    // Each slot is copied with any string freed and its pointer set to null. Callers can still see
    // slot types and non-string values written back into arguments, but not string contents.
    for (auto& slot : block.slots)
    {
        qzVARIANT copy = slot;
        if (copy.type == QZVT_STRING)
        {
            QzvmFreeString(thread, copy.strVal);
            copy.strVal = nullptr;
        }
        result.slots.push_back(copy);
    }
    return result;
}

// Slot 0 is an empty result. Methods put the object in slot 1, and the arguments follow, so a
// method with two arguments gets four slots. Each string argument gets a new engine string made
// from its text.
std::vector<qzVARIANT> Slots(const std::vector<Value>& args, bool method, void* object)
{
    std::vector<qzVARIANT> slots(1);
    if (method)
    {
        qzVARIANT self{};
        self.type = QZVT_OBJECT;
        self.objVal = object;
        slots.push_back(self);
    }
    for (const Value& arg : args)
    {
        qzVARIANT v = arg.variant;
        if (v.type == QZVT_STRING)
            v.strVal = NewString(arg.text);
        slots.push_back(v);
    }
    return slots;
}

// Whether the values fit the member's declared argument types exactly (an
// overload is chosen by its types, as the compiler does; Variant and
// arrays of any type take anything).
bool TypesFit(const MemberDecl& member, const std::vector<Value>* values)
{
    // No values means the untyped pass, which accepts any overload.
    if (!values)
        return true;
    for (size_t i = 0; i < values->size() && i < member.args.size(); ++i)
    {
        // The BYREF bit is masked off, so a ByRef Long declaration matches a given Long. Only
        // positions present in both lists are compared, and extra values are left to the argument
        // count check.
        const uint32_t declared = member.args[i].type & ~static_cast<uint32_t>(QZTW_BYREF);
        const uint16_t given = (*values)[i].variant.type;
        // Empty values fit any declared type.
        if (declared == QZVT_VARIANT || (declared & QZTW_ARRAY) || given == QZVT_EMPTY)
            continue;
        if (declared != given)
            return false;
    }
    return true;
}

// Searches the named class and then its base chain, each base resolved through ClassOf, which also
// updates module to the class where the member was found. Properties skip the count and type
// checks. If neither pass finds a member, it throws invalid_argument.
const MemberDecl* FindMember(QzvmInstance* instance, std::string_view className, std::string_view name,
                             MemberKind kind1, MemberKind kind2, size_t argCount, size_t& module,
                             const std::vector<Value>* values = nullptr)
{
    // First the overload whose types fit the values, then any whose count does.
    for (const std::vector<Value>* typed : {values, static_cast<const std::vector<Value>*>(nullptr)})
    {
        // Each step resolves the base by name, so a qualified base such as "Mod.Base" is looked up
        // in that module only.
        for (const ClassDecl* cls = ClassOf(instance, className, &module); cls;
             cls = cls->base.empty() ? nullptr : ClassOf(instance, cls->base, &module))
        {
            for (const auto& member : cls->members)
                if (SameEngineName(member.name, name) && (member.kind == kind1 || member.kind == kind2) &&
                    (member.kind == MemberKind::Property ||
                     (static_cast<int32_t>(argCount) >= member.minArgs &&
                      static_cast<int32_t>(argCount) <= member.maxArgs && TypesFit(member, typed))))
                    return &member;
        }
        // Without values the first pass was already untyped, so a second pass would only repeat
        // it.
        if (!values)
            break;
    }
    throw std::invalid_argument("no such member: " + std::string(className) + "." + std::string(name));
}

} // namespace

namespace fake_engine
{

// A single static pointer shared by the whole process. NewInstance sets it, and
// QzvmDestroyInstance clears it when it points at the instance being destroyed.
QzvmInstance*& ActiveInstance()
{
    static QzvmInstance* instance = nullptr;
    return instance;
}

// Does nothing for classes with no life-cycle index or with QZCF_PREDECLARED. The module is found
// by exact, case-sensitive name. The last match wins, and module 0 is used if nothing matches. The
// operation code goes in the count parameter, and any string in the returned result already has
// its handle nulled.
void CallLifeCycle(QzvmInstance* instance, const ClassDecl& cls, int32_t operation, void* object,
                   qzVARIANT* result)
{
    if (cls.lifeIndex == QZVM_NO_INDEX || (cls.flags & QZCF_PREDECLARED))
        return;
    size_t module = 0;
    for (size_t m = 0; m < instance->declarations.size(); ++m)
        if (instance->declarations[m].name == cls.module)
            module = m;
    // Two slots: slot 0 for the result and slot 1 for the object.
    std::vector<qzVARIANT> slots(2);
    slots[1].type = QZVT_OBJECT;
    slots[1].objVal = object;
    CallResult r = Dispatch(instance, module, cls.lifeIndex, operation, std::move(slots));
    if (result)
        *result = r.result;
}

Value Value::Empty()
{
    return Value{};
}

Value Value::Integer(int16_t v)
{
    Value value;
    value.variant.type = QZVT_INTEGER;
    value.variant.iVal = v;
    return value;
}

Value Value::Long(int32_t v)
{
    Value value;
    value.variant.type = QZVT_LONG;
    value.variant.lVal = v;
    return value;
}

Value Value::Boolean(bool v)
{
    Value value;
    value.variant.type = QZVT_BOOLEAN;
    // True is stored as -1 and false as 0.
    value.variant.boolVal = v ? -1 : 0;
    return value;
}

Value Value::Double(double v)
{
    Value value;
    value.variant.type = QZVT_DOUBLE;
    value.variant.dblVal = v;
    return value;
}

Value Value::String(std::string v)
{
    Value value;
    value.variant.type = QZVT_STRING;
    value.text = std::move(v);
    return value;
}

Value Value::Object(void* object, uint16_t classId)
{
    Value value;
    value.variant.type = QZVT_OBJECT;
    // The class id is kept in reserved1 next to the object pointer.
    value.variant.reserved1 = classId;
    value.variant.objVal = object;
    return value;
}

Value Value::Record(void* record)
{
    Value value;
    value.variant.type = QZVT_RECORD;
    value.variant.recVal = record;
    return value;
}

Value Value::Array(qzHARRAY array)
{
    Value value;
    // The type combines the QZVT_ARRAY flag with the element type from the array's descriptor. A
    // null array gets the bare QZVT_ARRAY.
    value.variant.type = static_cast<uint16_t>(QZVT_ARRAY | (array ? array->desc.type : 0));
    value.variant.arrVal = array;
    return value;
}

// Modules with no name are named by their 1-based position, so the second unnamed entry becomes
// "Module2". They get an empty path and no library handle.
qzHINSTANCE CreateInstance(const std::vector<ModuleEntryPoints>& modules)
{
    QzvmInstance* instance = NewInstance();
    size_t n = 0;
    for (const auto& module : modules)
    {
        ++n;
        LoadModule(instance, module, module.name ? module.name : "Module" + std::to_string(n), "", nullptr);
    }
    return instance;
}

const std::vector<ModuleDecl>& Declarations(qzHINSTANCE instance)
{
    return instance->declarations;
}

const ClassDecl* FindClass(qzHINSTANCE instance, std::string_view name)
{
    return ClassOf(instance, name);
}

qzHTHREAD MainThread(qzHINSTANCE instance)
{
    return instance->mainThread.get();
}

CallResult CallGlobal(qzHINSTANCE instance, std::string_view name, const std::vector<Value>& args)
{
    // Runs two passes: first a global whose argument types fit, then any whose count fits. Modules
    // are searched in load order. Globals get no object slot, and count is the number of
    // arguments.
    for (bool typed : {true, false})
        for (size_t m = 0; m < instance->declarations.size(); ++m)
            for (const auto& member : instance->declarations[m].globals)
                if (SameEngineName(member.name, name) &&
                    static_cast<int32_t>(args.size()) >= member.minArgs &&
                    static_cast<int32_t>(args.size()) <= member.maxArgs &&
                    (!typed || TypesFit(member, &args)))
                    return Dispatch(instance, m, member.index, static_cast<int32_t>(args.size()),
                                    Slots(args, false, nullptr));
    throw std::invalid_argument("no such global: " + std::string(name));
}

CallResult CallMethod(qzHINSTANCE instance, std::string_view className, void* object, std::string_view name,
                      const std::vector<Value>& args)
{
    size_t module = 0;
    const MemberDecl* member = FindMember(instance, className, name, MemberKind::MethodFunction,
                                          MemberKind::MethodSub, args.size(), module, &args);
    // The count includes the object slot, so a call with two arguments passes 3.
    return Dispatch(instance, module, member->index, static_cast<int32_t>(args.size()) + 1,
                    Slots(args, true, object));
}

CallResult GetProperty(qzHINSTANCE instance, std::string_view className, void* object, std::string_view name)
{
    size_t module = 0;
    const MemberDecl* member =
        FindMember(instance, className, name, MemberKind::Property, MemberKind::Property, 0, module);
    // The getter is dispatched at member->index with count 1, the object alone.
    return Dispatch(instance, module, member->index, 1, Slots({}, true, object));
}

CallResult SetProperty(qzHINSTANCE instance, std::string_view className, void* object, std::string_view name,
                       const Value& value)
{
    size_t module = 0;
    const MemberDecl* member =
        FindMember(instance, className, name, MemberKind::Property, MemberKind::Property, 1, module);
    // A negative setIndex marks a property with no setter.
    if (member->setIndex < 0)
        throw std::invalid_argument("read-only property: " + std::string(name));
    // Count 2 covers the object and the new value.
    return Dispatch(instance, module, member->setIndex, 2, Slots({value}, true, object));
}

// Unlike CallLifeCycle, this does not skip predeclared classes, and it throws when the class is
// unknown or has no life-cycle index. The operation code is passed as the count.
static CallResult LifeCycle(qzHINSTANCE instance, std::string_view className, int32_t operation, void* object)
{
    size_t module = 0;
    const ClassDecl* cls = ClassOf(instance, className, &module);
    if (!cls || cls->lifeIndex == QZVM_NO_INDEX)
        throw std::invalid_argument("no life cycle: " + std::string(className));
    std::vector<qzVARIANT> slots(2);
    // Create passes QZVT_EMPTY because there is no object yet.
    slots[1].type = object ? QZVT_OBJECT : QZVT_EMPTY;
    slots[1].objVal = object;
    return Dispatch(instance, module, cls->lifeIndex, operation, std::move(slots));
}

CallResult CreateObject(qzHINSTANCE instance, std::string_view className)
{
    return LifeCycle(instance, className, QZVM_LIFE_CREATE, nullptr);
}

CallResult AddRefObject(qzHINSTANCE instance, std::string_view className, void* object)
{
    return LifeCycle(instance, className, QZVM_LIFE_ADDREF, object);
}

CallResult ReleaseObject(qzHINSTANCE instance, std::string_view className, void* object)
{
    return LifeCycle(instance, className, QZVM_LIFE_RELEASE, object);
}

} // namespace fake_engine

// ---- Instances -------------------------------------------------------------------------------------------

QZVM_API qzHINSTANCE QzvmCreateInstance(int32_t, QzvmModuleNameCallback names, int32_t* result, void* context,
                                        int32_t maxModules)
{
    // Set to 0 up front, and no path in this function changes it.
    if (result)
        *result = 0;
    QzvmInstance* instance = NewInstance();
    char path[QZVM_MAX_PATH];
    // The callback is asked for one path at a time until it returns 0 or maxModules is reached. A
    // maxModules of 0 or less means no limit. taken counts every name given, including ones that
    // fail to load.
    for (int32_t taken = 0; names && (maxModules <= 0 || taken < maxModules); ++taken)
    {
        path[0] = '\0';
        if (names(path, sizeof path, context) == 0)
            break;
        // Forces a terminator in case the callback filled the whole buffer.
        path[sizeof path - 1] = '\0';
        // A library that fails to open is skipped without any report.
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            continue;
        ModuleEntryPoints entry;
        entry.init = reinterpret_cast<QzvmModuleInitFn>(dlsym(library, "Init"));
        entry.registerModule = reinterpret_cast<QzvmModuleRegisterFn>(dlsym(library, "Register"));
        entry.runtimeCallback = reinterpret_cast<QzvmRuntimeCallbackFn>(dlsym(library, "RuntimeCallback"));
        entry.term = reinterpret_cast<QzvmModuleTermFn>(dlsym(library, "Term"));
        // Term is optional. Init, Register and RuntimeCallback are required, and a library missing
        // any of them is closed and skipped.
        if (!entry.init || !entry.registerModule || !entry.runtimeCallback)
        {
            dlclose(library);
            continue;
        }
        std::string name = path;
        // The module name is the file name without its directory and without everything from the
        // first dot, so "/opt/mods/Foo.Bar.so" gives "Foo".
        name = name.substr(name.find_last_of("/\\") + 1);
        name = name.substr(0, name.find('.'));
        LoadModule(instance, entry, name, path, library);
    }
    return instance;
}

QZVM_API void QzvmDestroyInstance(qzHINSTANCE instance)
{
    if (!instance)
        return;
    // Loops over copies of the lists, so they stay valid even if the destroy calls erase entries.
    for (QzvmThread* thread : std::vector<QzvmThread*>(instance->threads))
        QzvmDestroyThread(thread);
    for (QzvmScript* script : std::vector<QzvmScript*>(instance->scripts))
        QzvmDestroyScript(script);
    // Modules are terminated in reverse load order, each with term(0) before its library is
    // closed.
    for (auto it = instance->modules.rbegin(); it != instance->modules.rend(); ++it)
    {
        if (it->entry.term)
            it->entry.term(0);
        if (it->library)
            dlclose(it->library);
    }
    // Clears the active pointer so it cannot dangle once the instance is deleted.
    if (ActiveInstance() == instance)
        ActiveInstance() = nullptr;
    delete instance;
}

// Setters take their data pointer in wParam and the callback in lParam. Getters write through
// whichever out-pointers are non-null. Unknown codes return 0.
static intptr_t InstanceControl(QzvmInstance* instance, int32_t code, intptr_t wParam, intptr_t lParam)
{
    switch (code)
    {
    case QZCI_SET_RUNTIME_ERROR_CALLBACK:
        instance->runtimeErrorData = reinterpret_cast<void*>(wParam);
        instance->runtimeErrorCallback = reinterpret_cast<QzvmErrorCallback>(lParam);
        return 0;
    case QZCI_GET_RUNTIME_ERROR_CALLBACK:
        if (wParam)
            *reinterpret_cast<void**>(wParam) = instance->runtimeErrorData;
        if (lParam)
            *reinterpret_cast<QzvmErrorCallback*>(lParam) = instance->runtimeErrorCallback;
        return 0;
    case QZCI_SET_COMPILE_ERROR_CALLBACK:
        instance->compileErrorData = reinterpret_cast<void*>(wParam);
        instance->compileErrorCallback = reinterpret_cast<QzvmErrorCallback>(lParam);
        return 0;
    case QZCI_SET_YIELD_CALLBACK:
        instance->yieldData = reinterpret_cast<void*>(wParam);
        instance->yieldCallback = reinterpret_cast<QzvmYieldCallback>(lParam);
        return 0;
    case QZCI_GET_YIELD_CALLBACK:
        if (wParam)
            *reinterpret_cast<void**>(wParam) = instance->yieldData;
        if (lParam)
            *reinterpret_cast<QzvmYieldCallback*>(lParam) = instance->yieldCallback;
        return 0;
    case QZCI_SET_DIALOG_WINDOW:
        instance->dialogWindow = lParam;
        return 0;
    case QZCI_GET_DIALOG_WINDOW:
        return instance->dialogWindow;
    case QZCI_GET_SETTINGS:
    {
        auto* out = reinterpret_cast<QzvmSettings*>(lParam);
        // The caller must set out->size to at least sizeof(QzvmSettings) first; otherwise this
        // returns 1 and copies nothing.
        if (!out || out->size < sizeof(QzvmSettings))
            return 1;
        *out = instance->settings;
        return 0;
    }
    case QZCI_SET_SETTINGS:
    {
        const auto* in = reinterpret_cast<const QzvmSettings*>(lParam);
        if (!in || in->size < sizeof(QzvmSettings))
            return 1;
        instance->settings = *in;
        // Forces fileFolder to end with a terminator whatever the caller passed.
        instance->settings.fileFolder[sizeof instance->settings.fileFolder - 1] = '\0';
        return 0;
    }
    case QZCI_RELEASE_UNUSED:
        // Returns the value of LiveStrings() instead of 0.
        return LiveStrings();
    case QZCI_SET_HOST_STRING_CALLBACK:
        instance->hostStringValue = wParam;
        instance->hostStringCallback = reinterpret_cast<QzvmHostStringCallback>(lParam);
        return 0;
    case QZCI_SET_CONTEXT:
        instance->context = lParam;
        return 0;
    case QZCI_GET_CONTEXT:
        return instance->context;
    case QZCI_SET_APPLICATION_NAME:
        // A null lParam stores an empty name.
        instance->applicationName = lParam ? reinterpret_cast<const char*>(lParam) : "";
        return 0;
    default:
        return 0;
    }
}

QZVM_API intptr_t QzvmControl(qzHANDLE handle, int32_t code, intptr_t wParam, intptr_t lParam)
{
    if (!handle)
        return 0;
    // The first 32-bit word of the handle identifies the kind, so instances and threads must both
    // begin with their magic value. A null handle or an unknown magic returns 0.
    uint32_t magic = *static_cast<const uint32_t*>(handle);
    if (magic == kInstanceMagic)
        return InstanceControl(static_cast<QzvmInstance*>(handle), code, wParam, lParam);
    if (magic == kThreadMagic)
        return ThreadControl(static_cast<QzvmThread*>(handle), code, wParam, lParam);
    return 0;
}
