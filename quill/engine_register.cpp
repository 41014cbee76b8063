// Registration: what a module declares inside its Register, through the engine interface.
#include "quill/engine.h"

#include "quill/value_convert.h"

#include <cstdarg>
#include <cstring>

namespace quill
{

// One registration state for the whole process: QzvmBeginPrototypes takes the instance and module
// from it and marks it opened, so a second Begin under the same state returns null.
Registering& CurrentRegistration()
{
    static Registering registering;
    return registering;
}

namespace
{

bool ValidList(qzHPROTOLIST list)
{
    // A list is usable only while it has a module and QzvmEndPrototypes has not closed it; every
    // Register call on a closed or null list returns 1.
    return list && !list->closed && list->module;
}

TypeWordInfo MakeWord(uint32_t word, const char* className)
{
    TypeWordInfo info;
    info.word = word;
    uint32_t code = word & QZVT_TYPEMASK;
    // A class or record name is kept only for object and record codes; any name passed with
    // another type is dropped.
    if ((code == QZVT_OBJECT || code == QZVT_RECORD) && className)
        info.className = className;
    return info;
}

// Reads maxArgs type words, each 13 or 15 followed by its class or record name.
std::vector<TypeWordInfo> ReadArgs(int32_t maxArgs, va_list args)
{
    std::vector<TypeWordInfo> list;
    for (int32_t i = 0; i < maxArgs; ++i)
    {
        // The variadic arguments must follow exactly this pattern: one uint32_t per argument, plus
        // a name pointer only after an object or record word, since each va_arg reads the next
        // argument in turn.
        uint32_t word = va_arg(args, uint32_t);
        uint32_t code = word & QZVT_TYPEMASK;
        const char* name = nullptr;
        if (code == QZVT_OBJECT || code == QZVT_RECORD)
            name = va_arg(args, const char*);
        list.push_back(MakeWord(word, name));
    }
    return list;
}

MemberInfo* AddMember(qzHPROTOLIST list, MemberKind kind, bool method, uint32_t flags, const char* name,
                      int32_t index, int32_t minArgs, int32_t maxArgs)
{
    // Methods and properties need a class registered before them on this list.
    if (!ValidList(list) || !name || !*name || (method && !list->currentClass))
        return nullptr;
    // Argument counts must satisfy 0 <= minArgs <= maxArgs <= 64; for example, min 2 with max 1
    // returns null, and the caller reports 1.
    if (minArgs < 0 || maxArgs < minArgs || maxArgs > 64)
        return nullptr;
    auto member = std::make_unique<MemberInfo>();
    member->name = name;
    member->kind = kind;
    member->flags = flags;
    member->index = index;
    member->minArgs = minArgs;
    member->maxArgs = maxArgs;
    member->module = list->module;
    MemberInfo* raw = member.get();
    // The module owns every member; the class member list and the module's globals hold only raw
    // pointers to it.
    list->module->members.push_back(std::move(member));
    if (method)
    {
        // A method attaches to the class most recently registered on this list, so a class's
        // members must follow its QzvmRegisterClassEx call.
        raw->owner = list->currentClass;
        list->currentClass->members.push_back(raw);
    }
    else
        list->module->globals.push_back(raw);
    return raw;
}

} // namespace

} // namespace quill

using namespace quill;

QZVM_API qzHPROTOLIST QzvmBeginPrototypes(void)
{
    Registering& r = CurrentRegistration();
    // Begin succeeds only once per registration, and only after an instance and module have been
    // set.
    if (!r.instance || !r.module || r.opened)
        return nullptr;
    r.opened = true;
    auto list = std::make_unique<QzvmPrototypeList>();
    list->instance = r.instance;
    list->module = r.module;
    list->handle.info = r.module;
    qzHPROTOLIST raw = list.get();
    // The instance owns the list; the handle given out by QzvmEndPrototypes lives inside it and
    // refers to the module through handle.info.
    r.instance->lists.push_back(std::move(list));
    return raw;
}

QZVM_API int32_t QzvmRegisterConstant(qzHPROTOLIST list, const char* name, uint32_t type,
                                      const char* className, intptr_t value)
{
    if (!ValidList(list) || !name || !*name)
        return 1;
    ConstantInfo c;
    c.name = name;
    // `value` is read according to the type: a UTF-8 pointer for strings (null gives ""), an
    // opaque token for objects, or the number itself otherwise.
    switch (type & QZVT_TYPEMASK)
    {
    case QZVT_STRING:
        c.value = Value::Utf8(value ? reinterpret_cast<const char*>(value) : "");
        break;
    case QZVT_OBJECT:
        c.className = className ? className : "Object";
        c.token = reinterpret_cast<void*>(value);
        break;
    case QZVT_INTEGER:
        // Truncated to 16 bits: 70000 becomes 4464.
        c.value = Value::Integer(static_cast<int16_t>(value));
        break;
    case QZVT_BOOLEAN:
        c.value = Value::Boolean(value != 0);
        break;
    case QZVT_BYTE:
        c.value = Value::Byte(static_cast<uint8_t>(value));
        break;
    case QZVT_DOUBLE:
    case QZVT_SINGLE:
        // Single and Double constants come from the integer value, so no fraction can be
        // registered: 3 becomes 3.0.
        c.value = Value::Double(static_cast<double>(value));
        break;
    default:
        // Any other type code is stored as a Long.
        c.value = Value::Long(static_cast<int32_t>(value));
        break;
    }
    list->module->constants.push_back(std::move(c));
    return 0;
}

QZVM_API int32_t QzvmRegisterType(qzHPROTOLIST list, const char* name)
{
    if (!ValidList(list) || !name || !*name)
        return 1;
    // Opens a record type with no fields; the fields registered afterwards go to the type opened
    // last.
    list->module->recordFields.emplace_back(name, std::vector<TypeWordInfo>{});
    return 0;
}

QZVM_API int32_t QzvmRegisterTypeField(qzHPROTOLIST list, const char* name, uint32_t type,
                                       const char* className)
{
    // A field registered before any type returns 1.
    if (!ValidList(list) || !name || !*name || list->module->recordFields.empty())
        return 1;
    // The field's name travels in className until the layout is built.
    TypeWordInfo field = MakeWord(type, nullptr);
    field.className = name;
    (void)className;
    list->module->recordFields.back().second.push_back(field);
    return 0;
}

QZVM_API int32_t QzvmRegisterFunction(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t index,
                                      uint32_t resultType, const char* resultClass, int32_t minArgs,
                                      int32_t maxArgs, ...)
{
    // The result type word is set after AddMember, and the argument type words are read from the
    // variadic list: maxArgs words, each name-bearing one followed by its name.
    MemberInfo* m = AddMember(list, MemberKind::Function, false, flags, name, index, minArgs, maxArgs);
    if (!m)
        return 1;
    m->result = MakeWord(resultType, resultClass);
    va_list args;
    va_start(args, maxArgs);
    m->args = ReadArgs(maxArgs, args);
    va_end(args);
    return 0;
}

QZVM_API int32_t QzvmRegisterSub(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t index,
                                 int32_t minArgs, int32_t maxArgs, ...)
{
    MemberInfo* m = AddMember(list, MemberKind::Sub, false, flags, name, index, minArgs, maxArgs);
    if (!m)
        return 1;
    va_list args;
    va_start(args, maxArgs);
    m->args = ReadArgs(maxArgs, args);
    va_end(args);
    return 0;
}

QZVM_API int32_t QzvmRegisterClassEx(qzHPROTOLIST list, uint32_t classFlags, const char* name,
                                     int32_t lifeIndex, const char* base)
{
    if (!ValidList(list) || !name || !*name)
        return 1;
    auto cls = std::make_unique<ClassInfo>();
    cls->name = name;
    cls->module = list->module;
    cls->flags = classFlags;
    cls->lifeIndex = lifeIndex;
    cls->baseName = base ? base : "";
    // The id comes from the registry; the class then becomes currentClass, and its base is kept
    // only by name (empty when none).
    Registry::AssignClassId(*cls);
    list->currentClass = cls.get();
    list->module->classes.push_back(std::move(cls));
    return 0;
}

QZVM_API int32_t QzvmRegisterClass(qzHPROTOLIST list, const char* name, int32_t lifeIndex, const char* base)
{
    // The same as QzvmRegisterClassEx with no class flags.
    return QzvmRegisterClassEx(list, 0, name, lifeIndex, base);
}

QZVM_API int32_t QzvmRegisterMethodSub(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t index,
                                       int32_t minArgs, int32_t maxArgs, ...)
{
    MemberInfo* m = AddMember(list, MemberKind::Sub, true, flags, name, index, minArgs, maxArgs);
    if (!m)
        return 1;
    va_list args;
    va_start(args, maxArgs);
    m->args = ReadArgs(maxArgs, args);
    va_end(args);
    return 0;
}

QZVM_API int32_t QzvmRegisterMethodFunction(qzHPROTOLIST list, uint32_t flags, const char* name,
                                            int32_t index, uint32_t resultType, const char* resultClass,
                                            int32_t minArgs, int32_t maxArgs, ...)
{
    MemberInfo* m = AddMember(list, MemberKind::Function, true, flags, name, index, minArgs, maxArgs);
    if (!m)
        return 1;
    m->result = MakeWord(resultType, resultClass);
    va_list args;
    va_start(args, maxArgs);
    m->args = ReadArgs(maxArgs, args);
    va_end(args);
    return 0;
}

QZVM_API int32_t QzvmRegisterProperty(qzHPROTOLIST list, uint32_t flags, const char* name, int32_t setIndex,
                                      int32_t getIndex, uint32_t type, const char* className)
{
    // A property takes no arguments; its get index is stored in `index` and its set index is kept
    // separately.
    MemberInfo* m = AddMember(list, MemberKind::Property, true, flags, name, getIndex, 0, 0);
    if (!m)
        return 1;
    m->setIndex = setIndex;
    m->result = MakeWord(type, className);
    return 0;
}

QZVM_API int16_t QzvmEndPrototypes(qzHPROTOLIST list, qzHMODULE* module, int32_t)
{
    if (!ValidList(list))
        return 0;
    // Closing the list makes any later Register call on it, and a second End, fail; End returns 1
    // with the module handle on success and 0 otherwise.
    list->closed = true;
    list->module->closed = true;
    if (module)
        *module = &list->handle;
    return 1;
}
