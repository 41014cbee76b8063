// Fake engine: the registration operations a module's Register calls, recorded as declarations.
#include "tests/fake_engine/fake_internal.h"

#include <cstdarg>

namespace fake_engine
{

// QzvmBeginPrototypes reads this shared pointer to decide which instance a new prototype list
// belongs to. While it is null, QzvmBeginPrototypes answers null, and every registration call made
// with that null list then fails with 1.
QzvmInstance*& RegisteringInstance()
{
    static QzvmInstance* instance = nullptr;
    return instance;
}

// The index into the instance's declarations that QzvmBeginPrototypes copies into each new list.
// Module() later reaches it with at(), so an index past the end throws rather than writing into
// another module.
size_t& RegisteringModule()
{
    static size_t module = 0;
    return module;
}

} // namespace fake_engine

using namespace fake_engine;

namespace
{

// The most argument type words one declaration may list; ReadArgs refuses a larger maxArgs before
// it reads any variadic argument.
constexpr int32_t kMaxArgs = 64;

// A list closed by QzvmEndPrototypes resolves to null here, so every registration call on it
// afterwards answers 1.
ModuleDecl* Module(qzHPROTOLIST list)
{
    if (!list || list->closed || !list->instance)
        return nullptr;
    return &list->instance->declarations.at(list->module);
}

// The type is masked first, so an object or record type still needs its name when it carries
// QZTW_* modifiers.
bool NeedsName(uint32_t type)
{
    uint32_t code = type & QZVT_TYPEMASK;
    return code == QZVT_OBJECT || code == QZVT_RECORD;
}

std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

// Reads maxArgs type words, each object or record type followed by its name.
bool ReadArgs(va_list args, int32_t minArgs, int32_t maxArgs, std::vector<TypeSpec>& out)
{
    // The bounds are checked before the va_list is touched. For example, minArgs 2 with maxArgs 1
    // fails without reading anything, and the caller adds no member.
    if (minArgs < 0 || maxArgs < minArgs || maxArgs > kMaxArgs)
        return false;
    // maxArgs type words are read, not minArgs, so optional arguments must list their types too.
    // For example, (QZVT_LONG, QZVT_OBJECT, "Foo") with maxArgs 2 yields two specs, and the second
    // has className "Foo".
    for (int32_t i = 0; i < maxArgs; ++i)
    {
        TypeSpec spec;
        spec.type = va_arg(args, uint32_t);
        if (NeedsName(spec.type))
            spec.className = Text(va_arg(args, const char*));
        out.push_back(spec);
    }
    return true;
}

// Answers 0 on success and 1 on failure. Methods and properties attach to the class registered
// last in this module, so a class must be registered before its members.
int32_t AddMember(qzHPROTOLIST list, MemberDecl member, bool method)
{
    ModuleDecl* module = Module(list);
    // Text turns a null name into an empty one, so a null name fails here as well.
    if (!module || member.name.empty())
        return 1;
    if (!method)
    {
        module->globals.push_back(std::move(member));
        return 0;
    }
    if (module->classes.empty())
        return 1;
    module->classes.back().members.push_back(std::move(member));
    return 0;
}

} // namespace

QZVM_API qzHPROTOLIST QzvmBeginPrototypes(void)
{
    QzvmInstance* instance = RegisteringInstance();
    if (!instance)
        return nullptr;
    // The instance owns the list through unique_ptr, so the raw handle returned below keeps its
    // address while the lists vector grows.
    auto list = std::make_unique<QzvmPrototypeList>();
    list->instance = instance;
    list->module = RegisteringModule();
    instance->lists.push_back(std::move(list));
    return instance->lists.back().get();
}

QZVM_API int32_t QzvmRegisterConstant(qzHPROTOLIST list, const char* name, uint32_t type, const char* className,
                                      intptr_t value)
{
    ModuleDecl* module = Module(list);
    if (!module || !name)
        return 1;
    ConstantDecl constant;
    constant.name = name;
    constant.type = type;
    constant.className = Text(className);
    constant.value = value;
    // For string constants, value holds a char pointer. The text is copied now, so the caller's
    // buffer need not outlive registration.
    if ((type & QZVT_TYPEMASK) == QZVT_STRING)
        constant.text = Text(reinterpret_cast<const char*>(value));
    module->constants.push_back(std::move(constant));
    return 0;
}

QZVM_API int32_t QzvmRegisterType(qzHPROTOLIST list, const char* name)
{
    ModuleDecl* module = Module(list);
    if (!module || !name)
        return 1;
    // Fields attach to the most recently registered record of this module. QzvmRegisterTypeField
    // called before any QzvmRegisterType fails.
    module->records.push_back(RecordDecl{name, {}});
    return 0;
}

QZVM_API int32_t QzvmRegisterTypeField(qzHPROTOLIST list, const char* name, uint32_t type, const char* className)
{
    ModuleDecl* module = Module(list);
    if (!module || !name || module->records.empty())
        return 1;
    module->records.back().fields.push_back({name, TypeSpec{type, Text(className)}});
    return 0;
}

QZVM_API int32_t QzvmRegisterFunction(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t index,
                                      uint32_t resultType, const char* resultClass, int32_t minArgs,
                                      int32_t maxArgs, ...)
{
    MemberDecl member{MemberKind::Function, Text(name), flags, index, -1, {resultType, Text(resultClass)}, minArgs,
                      maxArgs, {}};
    va_list args;
    va_start(args, maxArgs);
    // A rejected argument list answers 1 before anything is added, and va_end still runs first.
    bool ok = ReadArgs(args, minArgs, maxArgs, member.args);
    va_end(args);
    return ok ? AddMember(list, std::move(member), false) : 1;
}

QZVM_API int32_t QzvmRegisterSub(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t index,
                                 int32_t minArgs, int32_t maxArgs, ...)
{
    MemberDecl member{MemberKind::Sub, Text(name), flags, index, -1, {}, minArgs, maxArgs, {}};
    va_list args;
    va_start(args, maxArgs);
    bool ok = ReadArgs(args, minArgs, maxArgs, member.args);
    va_end(args);
    return ok ? AddMember(list, std::move(member), false) : 1;
}

QZVM_API int32_t QzvmRegisterClass(qzHPROTOLIST list, const char* name, int32_t lifeIndex, const char* base)
{
    return QzvmRegisterClassEx(list, 0, name, lifeIndex, base);
}

QZVM_API int32_t QzvmRegisterClassEx(qzHPROTOLIST list, uint32_t classFlags, const char* name, int32_t lifeIndex,
                                     const char* base)
{
    ModuleDecl* module = Module(list);
    if (!module || !name)
        return 1;
    ClassDecl cls;
    // Class ids count every class already declared in all of the instance's modules, plus one, so
    // id 0 is never handed out. For example, with 2 classes in an earlier module, this module's
    // first class gets id 3.
    size_t count = 0;
    for (const auto& m : list->instance->declarations)
        count += m.classes.size();
    cls.id = static_cast<uint16_t>(count + 1);
    cls.name = name;
    cls.module = module->name;
    cls.flags = classFlags;
    // Any negative life index is stored as QZVM_NO_INDEX.
    cls.lifeIndex = lifeIndex < 0 ? QZVM_NO_INDEX : lifeIndex;
    cls.base = Text(base);
    module->classes.push_back(std::move(cls));
    return 0;
}

QZVM_API int32_t QzvmRegisterMethodSub(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t index,
                                       int32_t minArgs, int32_t maxArgs, ...)
{
    MemberDecl member{MemberKind::MethodSub, Text(name), flags, index, -1, {}, minArgs, maxArgs, {}};
    va_list args;
    va_start(args, maxArgs);
    bool ok = ReadArgs(args, minArgs, maxArgs, member.args);
    va_end(args);
    return ok ? AddMember(list, std::move(member), true) : 1;
}

QZVM_API int32_t QzvmRegisterMethodFunction(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t index,
                                            uint32_t resultType, const char* resultClass, int32_t minArgs,
                                            int32_t maxArgs, ...)
{
    MemberDecl member{MemberKind::MethodFunction, Text(name), flags, index, -1, {resultType, Text(resultClass)},
                      minArgs, maxArgs, {}};
    va_list args;
    va_start(args, maxArgs);
    bool ok = ReadArgs(args, minArgs, maxArgs, member.args);
    va_end(args);
    return ok ? AddMember(list, std::move(member), true) : 1;
}

QZVM_API int32_t QzvmRegisterProperty(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t setIndex,
                                      int32_t getIndex, uint32_t type, const char* className)
{
    // The get index goes into index and the set index is kept as given. A property takes no
    // arguments, so both counts stay 0.
    MemberDecl member{MemberKind::Property, Text(name), flags, getIndex, setIndex, {type, Text(className)}, 0, 0, {}};
    return AddMember(list, std::move(member), true);
}

// Unlike the register calls, this answers 1 on success and 0 on failure; the third argument is
// ignored. Because closing the list makes Module() fail, a second call on the same list answers 0.
QZVM_API int16_t QzvmEndPrototypes(qzHPROTOLIST list, qzHMODULE* module, int32_t)
{
    ModuleDecl* decl = Module(list);
    if (!decl)
        return 0;
    decl->registered = true;
    list->closed = true;
    if (module)
        *module = reinterpret_cast<qzHMODULE>(list);
    return 1;
}
